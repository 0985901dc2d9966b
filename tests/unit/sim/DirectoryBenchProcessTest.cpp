#include "BenchClient.h"
#include "BenchHidServices.h"
#include "BenchTestSupport.h"
#include "ChildProcess.h"
#include "NamedMutex.h"
#include "UntQuilHIDDriver.h"

#include <atomic>
#include <thread>

using namespace QuilProtocol;

namespace {

// bench_client in another process; killed when the object goes.
class Client : public ChildProcess {
public:
    explicit Client(std::vector<std::string> args) : ChildProcess(BENCH_CLIENT, std::move(args)) {}
};

class SharedDongle : public testing::Test {
protected:
    void SetUp() override {
        slot = bench.Plug(std::make_unique<SimHidDongle>(1));
        ASSERT_EQ(slot, "hid-1");
        WithDongle(bench, slot, [](SimHidDongle& dongle) {
            for (uint8_t& b : dongle.Memory())
                b = static_cast<uint8_t>(b + (&b - dongle.Memory().data()) * 7);
        });
        before = DongleIn(bench, slot)->Memory();
    }
    std::vector<std::string> Args(std::initializer_list<std::string> more) {
        std::vector<std::string> args{directory.Path(), slot};
        args.insert(args.end(), more);
        return args;
    }

    TestDirectory directory;
    DirectoryBench bench{directory.Path()};
    std::string slot;
    SimHidDongle::TMemory before{};
};

// Every transfer is one whole step of the device: none is lost between two processes.
TEST_F(SharedDongle, TransfersOfTwoProcessesAreAllKept) {
    const uint64_t start = DongleIn(bench, slot)->Transfers();
    constexpr int Exchanges = 150;
    Client first(Args({"raw", std::to_string(Exchanges)}));
    Client second(Args({"raw", std::to_string(Exchanges)}));
    EXPECT_EQ(first.Exit(), 0);
    EXPECT_EQ(second.Exit(), 0);
    EXPECT_EQ(DongleIn(bench, slot)->Transfers(), start + 2 * 2 * Exchanges);
}

// With whole commands under "HID1" and single transfers under "MHID" and the slot's lock, two
// processes working on one dongle each read back every word they wrote.
TEST_F(SharedDongle, TwoProcessesReadAndWriteOneDongle) {
    constexpr int Words = 4;
    constexpr int Rounds = 8;
    Client first(Args({"words", "32", std::to_string(Words), std::to_string(Rounds)}));
    Client second(Args({"words", "64", std::to_string(Words), std::to_string(Rounds)}));
    // This process joins in, as a third user of the dongle.
    BenchHidServices hid(bench);
    RandomSource random(5);
    TQuilHIDDriver driver(hid, random);
    bool opened = false;
    driver.ScanDevices(1, opened);
    ASSERT_TRUE(opened);
    for (int i = 0; i < 20; ++i) {
        const NamedMutexLock device("HID1");
        driver.WriteWord(MainArea, 0, static_cast<uint16_t>(i), 0xA0);
        ASSERT_EQ(driver.ReadWord(MainArea, 0, 0xA0), i);
    }
    EXPECT_EQ(first.Exit(), 0);
    EXPECT_EQ(second.Exit(), 0);
    SimHidDongle::TMemory expected = before;
    for (const unsigned first : {32u, 64u}) {
        for (unsigned i = 0; i < Words; ++i) {
            const uint16_t value = ClientWordValue(Rounds - 1, first + 2 * i);
            expected[first + 2 * i] = static_cast<uint8_t>(value >> 8);
            expected[first + 2 * i + 1] = static_cast<uint8_t>(value & 0xFF);
        }
    }
    expected[0xA0] = 0;
    expected[0xA1] = 19;
    EXPECT_EQ(DongleIn(bench, slot)->Memory(), expected);
}

TEST_F(SharedDongle, AProcessKilledInsideATransferLeavesTheDongleAsItWas) {
    Client holder(Args({"hold"}));
    ASSERT_EQ(holder.Line(), "holding");
    // The slot stays locked while the holder lives.
    std::atomic<bool> reached = false;
    std::thread waiter([&] { reached = DongleIn(bench, slot) != nullptr; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(reached);
    holder.Kill();
    waiter.join();
    EXPECT_TRUE(reached);
    const auto dongle = DongleIn(bench, slot);
    ASSERT_TRUE(dongle);
    EXPECT_EQ(dongle->Memory(), before); // the holder's change never landed
}

TEST_F(SharedDongle, AProcessKilledAtAnyMomentLeavesAWholeDongle) {
    constexpr unsigned First = 0x40;
    constexpr unsigned Words = 8;
    for (int run = 0; run < 3; ++run) {
        Client hammer(Args({"hammer", std::to_string(First), std::to_string(Words)}));
        ASSERT_EQ(hammer.Line(), "started");
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 15 * run));
        hammer.Kill();
        const auto dongle = DongleIn(bench, slot);
        ASSERT_TRUE(dongle) << "run " << run;
        SimHidDongle::TMemory outside = dongle->Memory();
        std::copy(before.begin() + First, before.begin() + First + 2 * Words, outside.begin() + First);
        EXPECT_EQ(outside, before);
    }
    // And the dongle goes on working for the next process.
    BenchHidServices hid(bench);
    RandomSource random(6);
    TQuilHIDDriver driver(hid, random);
    bool opened = false;
    driver.ScanDevices(1, opened);
    const NamedMutexLock device("HID1");
    driver.WriteWord(MainArea, 0, 0x7E7E, First);
    EXPECT_EQ(driver.ReadWord(MainArea, 0, First), 0x7E7E);
}

} // namespace
