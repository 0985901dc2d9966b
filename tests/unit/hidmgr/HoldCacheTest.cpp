// Within one hold of the device mutex the facade asks the dongle for a word once; identity checks,
// read-backs of writes and every new hold ask the dongle again.
#include "DeviceMutex.h"
#include "HidBench.h"
#include "NamedMutex.h"
#include "untLockManagerHID.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

class HoldCacheTest : public testing::Test {
protected:
    HoldCacheTest() {
        HidProgram program;
        program.Password = "Sixteen-chars-01";
        program.Counter = 10;
        FDongle = FBench.Plug(HidDongleFactory::Programmed(HidProfile{}, program));
        const NamedMutexLock hold(DeviceMutexName);
        EXPECT_TRUE(FManager.FindHidDongle(true, 0));
    }

    // Transfers the dongle took for `step`.
    template <class Step> uint64_t TransfersOf(Step step) {
        const uint64_t before = FDongle->Transfers();
        step();
        return FDongle->Transfers() - before;
    }

    HidBench FBench;
    std::shared_ptr<SimHidDongle> FDongle;
    TLockManagerHID FManager{FBench.Services, FBench.Random};
};

TEST_F(HoldCacheTest, AWordIsAskedOncePerHoldAndAgainUnderTheNext) {
    {
        const NamedMutexLock hold(DeviceMutexName);
        EXPECT_GT(TransfersOf([&] { EXPECT_EQ(FManager.ReadCounter(), 10); }), 0u);
        EXPECT_EQ(TransfersOf([&] { EXPECT_EQ(FManager.ReadCounter(), 10); }), 0u);
    }
    // Another program changes the dongle between the holds.
    {
        TLockManagerHID other(FBench.Services, FBench.Random);
        const NamedMutexLock hold(DeviceMutexName);
        ASSERT_TRUE(other.FindHidDongle(true, 0));
        other.WriteCounter(77);
    }
    const NamedMutexLock hold(DeviceMutexName);
    EXPECT_EQ(FManager.ReadCounter(), 77);
}

TEST_F(HoldCacheTest, WithoutAHoldEveryReadAsksTheDongle) {
    EXPECT_GT(TransfersOf([&] { FManager.ReadCounter(); }), 0u);
    EXPECT_GT(TransfersOf([&] { FManager.ReadCounter(); }), 0u);
}

TEST_F(HoldCacheTest, IdentityChecksReachTheDongleWithinAHold) {
    const NamedMutexLock hold(DeviceMutexName);
    const uint16_t identity = FManager.ReadIdentityWord();
    EXPECT_NE(identity, 0);
    EXPECT_GT(TransfersOf([&] { EXPECT_EQ(FManager.ReadIdentityWord(), identity); }), 0u);
    FDongle->Faults().UnplugAfter = 0;
    EXPECT_EQ(FManager.ReadIdentityWord(), 0);
}

// A dongle that lost the written word after confirming it: the read-back that verifies tells.
TEST_F(HoldCacheTest, AReadBackAfterForgetWritesAsksTheDongle) {
    const NamedMutexLock hold(DeviceMutexName);
    FManager.WriteCounter(55);
    EXPECT_EQ(TransfersOf([&] { EXPECT_EQ(FManager.ReadCounter(), 55); }), 0u);
    const uint16_t lost = static_cast<uint16_t>(~Stored(*FDongle, QuilHIDMap::Counter));
    FDongle->SetMemoryWord(QuilHIDMap::Counter.Address, lost);
    FManager.ForgetWrites();
    EXPECT_NE(FManager.ReadCounter(), 55);
}

// A word known to hold the value is not written again; the write of another value is.
TEST_F(HoldCacheTest, AWriteOfTheValueKnownIsLeftOut) {
    const NamedMutexLock hold(DeviceMutexName);
    FManager.ReadTimer();
    EXPECT_EQ(TransfersOf([&] { FManager.WriteTimer(0); }), 0u);
    EXPECT_GT(TransfersOf([&] { FManager.WriteTimer(5); }), 0u);
    FManager.ForgetWrites();
    EXPECT_EQ(FManager.ReadTimer(), 5);
}

} // namespace
