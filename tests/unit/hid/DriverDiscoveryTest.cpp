#include "HidTestSupport.h"
#include "HidapiServices.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace QuilProtocol;

namespace {

// D: a dongle; M: the shared IDs with another manufacturer text; P: the dongle's manufacturer and
// its product text without the trailing blanks; V: another vendor with the dongle's texts.
HidIdentity IdentityOf(char device) {
    const std::string manufacturer(ExpectedManufacturer);
    const std::string product(ExpectedProduct);
    switch (device) {
    case 'M':
        return {VendorID, ProductID, 1, "quil-dev.org", product};
    case 'P':
        return {VendorID, ProductID, 1, manufacturer, "Quil HID"};
    default:
        return {0x046D, ProductID, 1, manufacturer, product};
    }
}

struct DiscoveryCase {
    const char* Devices;            // in enumeration order, slots hid-1, hid-2, ...
    uint8_t Count;                  // what ScanDevices(0) returns
    const char* DeviceAfterCount;   // the slot left open by counting, "" for none
    std::vector<const char*> Opens; // the slot ScanDevices(n) opens for n = 1, 2, ..., "" for none
};

std::ostream& operator<<(std::ostream& out, const DiscoveryCase& c) {
    return out << '"' << c.Devices << '"';
}

class Discovery : public testing::TestWithParam<DiscoveryCase> {
protected:
    void SetUp() override {
        for (const char* d = GetParam().Devices; *d != 0; ++d) {
            if (*d == 'D')
                bench.PlugDongle(static_cast<uint64_t>(d - GetParam().Devices + 1));
            else
                bench.PlugDevice(IdentityOf(*d));
        }
    }
    // The slot the driver's reads go to now.
    std::string OpenSlot() {
        bench.Recorder.Transfers.clear();
        try {
            driver.ReadInfoWord(0);
        } catch (const std::system_error&) {
            // A device that is no dongle gives no sound answer; the path still tells the slot.
        }
        const std::string path = bench.Recorder.Transfers.back().Path;
        return path.empty() ? "" : path.substr(BenchHidServices::PathPrefix.size());
    }

    HidBench bench;
    RandomSource random{7};
    TQuilHIDDriver driver{bench.Recorder, random};
};

TEST_P(Discovery, CountsAndOpensAsTheRulesSay) {
    const DiscoveryCase& c = GetParam();
    bool opened = false;
    EXPECT_EQ(driver.ScanDevices(0, opened), c.Count);
    EXPECT_TRUE(opened);
    EXPECT_EQ(OpenSlot(), c.DeviceAfterCount);
    for (std::size_t n = 1; n <= c.Opens.size(); ++n) {
        opened = !*c.Opens[n - 1];
        driver.ScanDevices(static_cast<uint8_t>(n), opened);
        EXPECT_EQ(opened, *c.Opens[n - 1] != 0) << "index " << n;
        EXPECT_EQ(OpenSlot(), c.Opens[n - 1]) << "index " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Discovery,
    testing::Values(DiscoveryCase{"", 0, "", {""}}, DiscoveryCase{"DD", 2, "hid-2", {"hid-1", "hid-2", ""}},
                    DiscoveryCase{"VDV", 1, "hid-2", {"hid-2", ""}},
                    // A foreign manufacturer after a dongle ends the count; its ordinal still opens.
                    DiscoveryCase{"DMD", 1, "hid-1", {"hid-1", "hid-3", ""}},
                    // Before any dongle it is only skipped.
                    DiscoveryCase{"MDD", 2, "hid-3", {"hid-2", "hid-3", ""}},
                    // Not counted, not opened, yet left open by the count.
                    DiscoveryCase{"DP", 1, "hid-2", {"hid-1", ""}},
                    DiscoveryCase{"PD", 1, "hid-2", {"hid-2", ""}},
                    DiscoveryCase{"DVD", 2, "hid-3", {"hid-1", "hid-3", ""}}));

TEST(Discovery, OpenedDongleAnswersWithItsOwnWords) {
    HidBench bench;
    bench.PlugDongle(1).SetInfoWord(0, 0x1111);
    bench.PlugDevice(IdentityOf('M'));
    bench.PlugDongle(2).SetInfoWord(0, 0x3333);
    RandomSource random(3);
    TQuilHIDDriver driver(bench.Services, random);
    bool opened = false;
    driver.ScanDevices(2, opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(driver.ReadInfoWord(0), 0x3333);
    driver.ScanDevices(1, opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(driver.ReadInfoWord(0), 0x1111);
    driver.CloseDevice();
    EXPECT_EQ(driver.ReadInfoWord(0), 0);
}

TEST(Discovery, UnpluggedDongleIsNotOpenedAgain) {
    HidBench bench;
    bench.PlugDongle();
    RandomSource random(3);
    TQuilHIDDriver driver(bench.Services, random);
    bool opened = false;
    driver.ScanDevices(1, opened);
    ASSERT_TRUE(opened);
    bench.Bench.Unplug("hid-1");
    EXPECT_EQ(driver.ScanDevices(0, opened), 0);
    driver.ScanDevices(1, opened);
    EXPECT_FALSE(opened);
}

TEST(NarrowString, KeepsNonZeroBytesAndStopsAtADoubleZero) {
    struct Case {
        std::vector<uint8_t> Buffer;
        std::string Text;
    } cases[] = {
        {{'q', 0, 'u', 0, 'i', 0, 'l', 0, 0, 0, 'x', 0}, "quil"},
        {{'A', 0, 0x01, 0x01, 'B', 0, 0, 0},
         "A\x01\x01"
         "B"},
        {{'A', 0, 'B', 0}, "AB"}, // no terminator: stops at the end of the buffer
        {{0, 0, 'A', 0}, ""},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TQuilHIDDriver::NarrowString(c.Buffer), c.Text);
}

// This machine has no HID dongle: the real backend counts none and opens none.
TEST(Discovery, RealHidDevicesHoldNoDongleHere) {
    HidapiServices hid;
    RandomSource random;
    TQuilHIDDriver driver(hid, random);
    bool opened = false;
    EXPECT_EQ(driver.ScanDevices(0, opened), 0);
    EXPECT_TRUE(opened);
    driver.ScanDevices(1, opened);
    EXPECT_FALSE(opened);
    EXPECT_EQ(driver.ReadWord(MainArea, 0, 0x12), 0);
}

} // namespace
