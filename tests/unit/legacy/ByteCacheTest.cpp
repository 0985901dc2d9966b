#include "DeviceMutex.h"
#include "LegacyDongleFactory.h"
#include "LegacyTestPort.h"
#include "NamedMutex.h"
#include "RandomSource.h"
#include "UntQuil.h"
#include "untLockManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

using namespace LegacyProtocol;

namespace {

const LegacyDeviceModel AllModels[] = {LegacyDeviceModel::Model202, LegacyDeviceModel::Model230,
                                       LegacyDeviceModel::Model201};

struct Write {
    const char* Name;
    std::function<bool(TLockManager&)> Run;
};

// Every verified write of the facade, with values that differ from those Prepare leaves.
const Write Writes[] = {
    {"counter", [](TLockManager& m) { return m.WriteCounter(0xA5A5); }},
    {"timer", [](TLockManager& m) { return m.WriteTimer(0x5A5A); }},
    {"exe counter", [](TLockManager& m) { return m.WriteExeCounter(0x1234); }},
    {"users", [](TLockManager& m) { return m.WriteSpecifiedNetUsers(150); }},
    {"data", [](TLockManager& m) { return m.WriteData("new data"); }},
    {"password", [](TLockManager& m) { return m.StorePassword("new password"); }},
    {"reset", [](TLockManager& m) { return m.ResetDongle(); }},
};

// One legacy dongle whose every transfer is logged, and a facade over it. A hold of the device mutex
// is what the window's jobs take around their dongle work.
class ByteCacheTest : public ::testing::Test {
protected:
    void Plug(LegacyDeviceModel model) {
        LegacyProfile profile;
        profile.Model = model;
        profile.MaxNetworkUsers = 200;
        FDongle = LegacyDongleFactory::Format(profile);
        FDongle->RecordAccesses(&FLog);
        FPort.Dongle = FDongle.get();
        ASSERT_TRUE(FManager.OpenLegacyDongle());
    }
    // A dongle in use: every field differs from what Writes write, and from a blank dongle.
    void Prepare() {
        ASSERT_TRUE(FManager.StorePassword("old password"));
        ASSERT_TRUE(FManager.WriteData("old data"));
        ASSERT_TRUE(FManager.WriteSpecifiedNetUsers(2));
        ASSERT_TRUE(FManager.WriteCounter(11));
        ASSERT_TRUE(FManager.WriteTimer(22));
        ASSERT_TRUE(FManager.WriteExeCounter(33));
    }
    uint64_t Transfers() const { return FDongle->TransferCount(); }
    // The transfers a full read of the content takes.
    uint64_t ReadContentTransfers(TLockManager& manager, DongleContent& content) {
        const uint64_t before = Transfers();
        manager.ReadContent(content);
        return Transfers() - before;
    }

    std::vector<SimLegacyAccess> FLog;
    RandomSource FRandom{5};
    TestLegacyPort FPort;
    TLockManager FManager{FPort, FRandom};
    std::unique_ptr<SimLegacyDongle> FDongle;
};

using Kind = SimLegacyAccess::Kind;

} // namespace

// Within one hold a byte is asked of the dongle once, and again only after a write, as that write's
// verification; a new hold asks again, and so sees what another process changed in between.
TEST_F(ByteCacheTest, EachHoldAsksTheDongleOnceAndSeesChangesMadeBetweenHolds) {
    for (const auto model : AllModels) {
        SCOPED_TRACE(static_cast<int>(model));
        Plug(model);
        DongleContent content;
        const uint64_t unheld = ReadContentTransfers(FManager, content);
        EXPECT_EQ(ReadContentTransfers(FManager, content), unheld) << "without a hold nothing is kept";
        uint64_t full = 0;
        {
            const NamedMutexLock hold(DeviceMutexName);
            full = ReadContentTransfers(FManager, content);
            EXPECT_GT(full, 100u);
            EXPECT_LE(full, unheld);
            EXPECT_EQ(ReadContentTransfers(FManager, content), 0u);
            EXPECT_FALSE(FManager.IsDamaged());
        }
        {
            // Another process, with a facade of its own, under its own hold.
            RandomSource random{9};
            TLockManager other(FPort, random);
            const NamedMutexLock hold(DeviceMutexName);
            ASSERT_TRUE(other.OpenLegacyDongle());
            ASSERT_TRUE(other.WriteCounter(4321));
            ASSERT_TRUE(other.WriteData("changed elsewhere"));
        }
        const NamedMutexLock hold(DeviceMutexName);
        EXPECT_EQ(ReadContentTransfers(FManager, content), full);
        EXPECT_EQ(content.Counter, 4321);
        EXPECT_EQ(content.Data.substr(0, 17), "changed elsewhere");
        EXPECT_FALSE(FManager.IsDamaged());
    }
}

// What the dongle log shows of each write under a hold, after a login's reads: no byte asked twice
// unless written in between, and every byte written asked again after its last write, so each write
// is verified by the dongle itself. The key flag is the one byte the facade leaves to its caller
// to read back.
TEST_F(ByteCacheTest, UnderAHoldNoByteIsAskedTwiceAndEveryWriteIsReadBackFromTheDongle) {
    for (const auto model : AllModels) {
        for (const Write& write : Writes) {
            SCOPED_TRACE(testing::Message() << write.Name << " on model " << static_cast<int>(model));
            Plug(model);
            Prepare();
            FLog.clear();
            const NamedMutexLock hold(DeviceMutexName);
            DongleContent content;
            FManager.ReadContent(content);
            ASSERT_FALSE(FManager.IsDamaged());
            ASSERT_TRUE(write.Run(FManager));

            std::set<unsigned> asked, info;
            std::set<uint8_t> unverified;
            for (const SimLegacyAccess& access : FLog) {
                switch (access.What) {
                case Kind::ReadInfo:
                    EXPECT_TRUE(info.insert(access.Address).second)
                        << "information byte " << int(access.Address);
                    break;
                case Kind::ReadByte:
                    EXPECT_TRUE(asked.insert(access.Address).second) << "byte " << int(access.Address);
                    unverified.erase(access.Address);
                    break;
                case Kind::WriteByte:
                    asked.erase(access.Address);
                    unverified.insert(access.Address);
                    break;
                }
            }
            unverified.erase(Address::KeyFlag);
            EXPECT_TRUE(unverified.empty())
                << "first byte written and not read back: " << int(*unverified.begin());
        }
    }
}

// A dongle that acknowledges writes and keeps its old bytes: under a hold in which every field was
// read, no write says it is done, and the facade then reports what the dongle holds.
TEST_F(ByteCacheTest, AWriteTheDongleDropsIsCaughtUnderAHold) {
    for (const auto model : AllModels) {
        for (const Write& write : Writes) {
            SCOPED_TRACE(testing::Message() << write.Name << " on model " << static_cast<int>(model));
            Plug(model);
            Prepare();
            DongleContent held;
            {
                const NamedMutexLock hold(DeviceMutexName);
                FManager.ReadContent(held);
                ASSERT_FALSE(FManager.IsDamaged());
                FDongle->RefuseWrites(1000);
                EXPECT_FALSE(write.Run(FManager));
                FManager.ReadContent(held);
            }
            FDongle->RefuseWrites(0);
            RandomSource random{9};
            TLockManager fresh(FPort, random);
            ASSERT_TRUE(fresh.OpenLegacyDongle());
            DongleContent stored;
            fresh.ReadContent(stored);
            EXPECT_EQ(held.Counter, stored.Counter);
            EXPECT_EQ(held.Timer, stored.Timer);
            EXPECT_EQ(held.ExeCounter, stored.ExeCounter);
            EXPECT_EQ(held.SpecifiedNetworkUsers, stored.SpecifiedNetworkUsers);
            EXPECT_EQ(held.Data, stored.Data);
            EXPECT_EQ(held.HasPassword, stored.HasPassword);
            EXPECT_TRUE(fresh.CheckPassword("old password"));
        }
    }
}

// The identity word always comes from the dongle: it tells that another dongle answers now, and
// nothing read from the first one is then given for the second.
TEST_F(ByteCacheTest, AnotherDongleUnderTheSameHoldIsNotAnsweredFromTheFirst) {
    for (const auto model : AllModels) {
        SCOPED_TRACE(static_cast<int>(model));
        LegacyProfile profile;
        profile.Model = model;
        auto first = LegacyDongleFactory::Format(profile);
        const uint16_t firstId = profile.IdentityWord;
        profile.IdentityWord = static_cast<uint16_t>(firstId ^ 0x0BAD);
        auto second = LegacyDongleFactory::Format(profile);
        const uint8_t physical = 200;
        second->Poke(physical, static_cast<uint8_t>(first->Peek(physical) ^ 0x5A));

        const NamedMutexLock hold(DeviceMutexName);
        RandomSource random{3};
        TQuil quil(FPort, random);
        FPort.Dongle = first.get();
        quil.Initialize();
        ASSERT_TRUE(quil.IsValidDongle());
        EXPECT_EQ(quil.ReadByte(physical), first->Peek(physical));
        const uint64_t before = first->TransferCount();
        EXPECT_EQ(quil.ReadByte(physical), first->Peek(physical));
        EXPECT_EQ(quil.ReadLockId(), firstId);
        EXPECT_EQ(first->TransferCount() - before, 2u) << "only the identity word is asked again";

        FPort.Dongle = second.get();
        EXPECT_EQ(quil.ReadLockId(), profile.IdentityWord);
        EXPECT_EQ(quil.ReadByte(physical), second->Peek(physical));
    }
}

// A lost transfer may mean a dongle pulled and another (or the same, changed) plugged in: what was
// known before it is asked again.
TEST_F(ByteCacheTest, ALostTransferForgetsWhatWasKnown) {
    for (const auto model : AllModels) {
        SCOPED_TRACE(static_cast<int>(model));
        Plug(model);
        const NamedMutexLock hold(DeviceMutexName);
        RandomSource random{3};
        TQuil quil(FPort, random);
        quil.Initialize();
        ASSERT_TRUE(quil.IsValidDongle());
        const uint8_t physical = 200;
        const uint8_t before = quil.ReadByte(physical);
        FPort.Dongle = nullptr;
        quil.ReadByte(201);
        EXPECT_TRUE(quil.TransferFailedSince());
        FDongle->Poke(physical, static_cast<uint8_t>(before ^ 0x5A));
        FPort.Dongle = FDongle.get();
        EXPECT_EQ(quil.ReadByte(physical), before ^ 0x5A);
    }
}

// A model 230 write is tried up to seven times, each but the last read back: whatever attempt the
// dongle takes, the byte is then known as the dongle holds it.
TEST_F(ByteCacheTest, AModel230WriteTakenOnlyAtItsLastAttemptIsAskedAgain) {
    for (const uint32_t refused : {0u, 5u, 6u, 7u}) {
        SCOPED_TRACE(refused);
        Plug(LegacyDeviceModel::Model230);
        const NamedMutexLock hold(DeviceMutexName);
        RandomSource random{3};
        TQuil quil(FPort, random);
        quil.Initialize();
        ASSERT_TRUE(quil.IsValidDongle());
        const uint8_t physical = 200;
        const auto old = quil.ReadByte(physical);
        FDongle->RefuseWrites(refused);
        quil.WriteByte(physical, static_cast<uint8_t>(old ^ 0x5A));
        EXPECT_EQ(FDongle->Peek(physical) == (old ^ 0x5A), refused < 7);
        EXPECT_EQ(quil.ReadByte(physical), FDongle->Peek(physical));
    }
}

// Model 230 stores nothing while writes are disabled: the write-enable byte is written once per
// hold, and again in the next hold, in case another process disabled writes in between.
TEST_F(ByteCacheTest, Model230EnablesWritesOncePerHold) {
    Plug(LegacyDeviceModel::Model230);
    const auto enables = [&](const std::function<void()>& work) {
        FPort.Sent.clear();
        work();
        std::size_t count = 0;
        for (const unsigned address : FPort.WrittenAddresses())
            count += address == Address::WriteEnable;
        return count;
    };
    const auto writeTwo = [&] {
        EXPECT_TRUE(FManager.WriteCounter(7));
        EXPECT_TRUE(FManager.WriteTimer(8));
        EXPECT_TRUE(FManager.WriteData("nine"));
    };
    EXPECT_EQ(enables(writeTwo), 3u) << "without a hold each write enables";
    EXPECT_EQ(enables([&] {
                  const NamedMutexLock hold(DeviceMutexName);
                  writeTwo();
              }),
              1u);
    FDongle->Poke(Address::WriteEnable, 0);
    EXPECT_EQ(enables([&] {
                  const NamedMutexLock hold(DeviceMutexName);
                  EXPECT_TRUE(FManager.WriteTimer(10));
              }),
              1u);
    EXPECT_EQ(FManager.ReadTimer(), 10);
}
