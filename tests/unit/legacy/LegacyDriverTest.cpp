/*
 * Checks the requests TQuilDriver puts on the wire through a TestLegacyPort, that each command
 * opens and closes the device itself, and that with no dongle nothing is sent and the reply keeps
 * its value.
 */
#include "LegacyDongleFactory.h"
#include "LegacyTestPort.h"
#include "UntQuilDriver.h"

#include <gtest/gtest.h>

TEST(QuilDriver, SendsFunctionCodeThenDataWordThenAddressWordLittleEndian) {
    auto dongle = LegacyDongleFactory::Format({});
    TestLegacyPort port;
    port.Dongle = dongle.get();
    TQuilDriver driver(port);
    uint8_t reply = 0;
    driver.ExecuteCommand(0xE8, 0x0105, 0, reply);
    driver.ExecuteCommand(0x5D, 0x0203, 0xA1B2, reply);
    ASSERT_EQ(port.Sent.size(), 2u);
    // The third argument fills bytes 1–2 and the second fills bytes 3–4, low byte first. So 0x0105
    // gives 05 01 after two zero bytes, and in the next request 0xA1B2 gives B2 A1 before 0x0203
    // gives 03 02.
    EXPECT_EQ(port.Sent[0], (std::array<uint8_t, 5>{0xE8, 0x00, 0x00, 0x05, 0x01}));
    EXPECT_EQ(port.Sent[1], (std::array<uint8_t, 5>{0x5D, 0xB2, 0xA1, 0x03, 0x02}));
    // Each command opened the device and closed it again.
    EXPECT_EQ(port.Opens, 2);
    EXPECT_EQ(port.OpenHandles, 0);
}

TEST(QuilDriver, WithoutADeviceNothingIsSentAndTheReplyKeepsItsPreset) {
    TestLegacyPort port;
    TQuilDriver driver(port);
    EXPECT_FALSE(driver.OpenPort());
    driver.ClosePort(); // closing after a failed open closes nothing
    // A zero and a non-zero preset together show that the reply is left as it was, not overwritten
    // with zero.
    for (const uint8_t preset : {0x00, 0x5A}) {
        uint8_t reply = preset;
        driver.ExecuteCommand(LegacyProtocol::Set202.InfoCode, 0, 0, reply);
        EXPECT_EQ(reply, preset);
    }
    EXPECT_TRUE(port.Sent.empty());
    EXPECT_EQ(port.OpenHandles, 0);
}
