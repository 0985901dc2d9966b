#include "HidServices.h"
#include "HidapiServices.h"

#include <gtest/gtest.h>

TEST(CopyUtf16Le, WritesLittleEndianUnitsAndATerminatingZero) {
    uint8_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    EXPECT_TRUE(CopyUtf16Le(u"Q\u0101", buffer, sizeof buffer));
    const uint8_t expected[] = {'Q', 0, 0x01, 0x01, 0, 0, 0xEE, 0xEE};
    EXPECT_TRUE(std::equal(std::begin(buffer), std::end(buffer), expected));
}

TEST(CopyUtf16Le, NeverWritesPastTheBuffer) {
    uint8_t buffer[6] = {};
    EXPECT_FALSE(CopyUtf16Le(u"abc", buffer, 5)); // the zero would not fit
    EXPECT_FALSE(CopyUtf16Le(u"abcd", buffer, 6));
    EXPECT_TRUE(CopyUtf16Le(u"", buffer, 2));
}

TEST(HidapiServices, UnknownPathsAndHandlesFailAsValues) {
    HidapiServices hid;
    hid.EnumerateInterfaces(); // whatever the machine has; must not fail
    EXPECT_EQ(hid.Open("/dev/quil-no-such-device"), InvalidHidHandle);
    EXPECT_NE(hid.LastError(), 0u);

    HidAttributes attributes;
    uint8_t report[7] = {0x13};
    uint8_t text[16];
    EXPECT_FALSE(hid.GetAttributes(InvalidHidHandle, attributes));
    EXPECT_FALSE(hid.SetFeature(InvalidHidHandle, report, sizeof report));
    EXPECT_FALSE(hid.GetFeature(12345, report, sizeof report));
    EXPECT_FALSE(hid.GetProductString(12345, text, sizeof text));
    EXPECT_NE(hid.LastError(), 0u);
    hid.Close(12345);
}
