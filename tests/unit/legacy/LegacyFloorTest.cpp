/*
 * Checks LegacyFloorOf, which turns a dongle's access log into the least work the logged accesses
 * need. A table of logs has known floors. Each lock-manager operation then runs once without and
 * once with the device mutex held: the floor must match between the runs, and the held run must
 * need no more transfers.
 */
#include "LegacyFloor.h"
#include "DeviceMutex.h"
#include "LegacyDongleFactory.h"
#include "LegacyTestPort.h"
#include "NamedMutex.h"
#include "RandomSource.h"
#include "untLockManager.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>

namespace {

using Kind = SimLegacyAccess::Kind;

// Builders for log entries: an information-byte read of an index, or a data-byte read or write of
// an address with the value seen or written.
SimLegacyAccess Info(uint8_t index) {
    return {Kind::ReadInfo, index, 0};
}
SimLegacyAccess Read(uint8_t address, uint8_t value = 0) {
    return {Kind::ReadByte, address, value};
}
SimLegacyAccess Wrote(uint8_t address, uint8_t value = 0) {
    return {Kind::WriteByte, address, value};
}

} // namespace

TEST(LegacyFloor, CountsEachByteTouchedOnceAtItsKindsCost) {
    using Model = LegacyDeviceModel;
    // Each row gives a model, the identity checks to add, the expected reads, writes, read-backs
    // and total transfers, and the log to count.
    struct Case {
        const char* Name;
        Model Dongle;
        unsigned IdentityChecks;
        // Reads, writes, read-backs, transfers.
        std::array<uint64_t, 4> Floor;
        std::vector<SimLegacyAccess> Log;
    };
    const Case cases[] = {
        {"nothing", Model::Model202, 0, {0, 0, 0, 0}, {}},
        {"a byte read twice", Model::Model202, 0, {1, 0, 0, 1}, {Read(5), Read(5, 1)}},
        {"data and information byte of one address",
         Model::Model202,
         0,
         {2, 0, 0, 2},
         {Read(0), Info(0), Info(0)}},
        {"read, written, read back", Model::Model202, 0, {1, 1, 1, 3}, {Read(5), Wrote(5), Read(5)}},
        {"written and never read back", Model::Model202, 0, {0, 1, 0, 1}, {Wrote(5)}},
        {"written twice, read back after each",
         Model::Model202,
         0,
         {0, 1, 1, 2},
         {Wrote(5), Read(5), Wrote(5, 1), Read(5, 1), Read(5, 1)}},
        {"model 230 writes in three transfers",
         Model::Model230,
         0,
         {0, 2, 2, 8},
         {Wrote(5), Read(5), Wrote(6), Read(6)}},
        {"model 2.0.1 writes in one", Model::Model201, 0, {0, 1, 1, 2}, {Wrote(5), Read(5)}},
        {"identity checks", Model::Model202, 2, {2, 0, 0, 6}, {Info(0), Info(1), Info(0), Info(1)}},
    };
    // A byte read before any write of it counts as a read, a read after a write as a read-back,
    // and repeats add nothing. "Written twice, read back after each" gives one write, one
    // read-back and two transfers. On model 230 a write costs three transfers, so two writes and
    // two read-backs give 2×3+2 = 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const LegacyFloor floor = LegacyFloorOf(c.Log, c.Dongle, c.IdentityChecks);
        EXPECT_EQ((std::array<uint64_t, 4>{floor.Reads, floor.Writes, floor.ReadBacks, floor.Transfers()}),
                  c.Floor);
    }
}

// The same operation from the same dongle, once wasteful (no hold: every byte asked as often as the
// code reads it) and once under a hold: the floor is the same, only the transfers differ.
TEST(LegacyFloor, WasteDoesNotRaiseTheFloor) {
    struct Operation {
        const char* Name;
        std::function<bool(TLockManager&)> Run;
    };
    const Operation operations[] = {
        {"content and damage check",
         [](TLockManager& m) {
             DongleContent content;
             m.ReadContent(content);
             return !m.IsDamaged();
         }},
        {"counter", [](TLockManager& m) { return m.WriteCounter(0xA5A5); }},
        {"users", [](TLockManager& m) { return m.WriteSpecifiedNetUsers(150); }},
        {"data", [](TLockManager& m) { return m.WriteData("new data"); }},
        {"reset", [](TLockManager& m) { return m.ResetDongle(); }},
    };
    uint64_t wasted = 0;
    for (const auto model :
         {LegacyDeviceModel::Model202, LegacyDeviceModel::Model230, LegacyDeviceModel::Model201}) {
        LegacyProfile profile;
        profile.Model = model;
        profile.MaxNetworkUsers = 200;
        // Each model is formatted and saved once, so both runs of an operation load the same
        // bytes.
        const std::string formatted = LegacyDongleFactory::Format(profile)->Save();
        for (const Operation& operation : operations) {
            SCOPED_TRACE(testing::Message() << operation.Name << " on model " << static_cast<int>(model));
            LegacyFloor floors[2];
            uint64_t transfers[2] = {};
            // The bool is the array index: slot 0 is the run without the hold, slot 1 the run
            // under it.
            for (const bool held : {false, true}) {
                auto dongle = SimLegacyDongle::Load(formatted);
                TestLegacyPort port;
                port.Dongle = dongle.get();
                RandomSource random{5};
                TLockManager manager(port, random);
                ASSERT_TRUE(manager.OpenLegacyDongle());
                std::vector<SimLegacyAccess> log;
                // Recording and the transfer baseline start after OpenLegacyDongle, so connecting
                // is left out of both the log and the count.
                dongle->RecordAccesses(&log);
                // The lock is taken after opening and released when the optional is destroyed at
                // the end of the iteration.
                std::optional<NamedMutexLock> hold;
                if (held)
                    hold.emplace(DeviceMutexName);
                const uint64_t before = dongle->TransferCount();
                ASSERT_TRUE(operation.Run(manager));
                transfers[held] = dongle->TransferCount() - before;
                floors[held] = LegacyFloorOf(log, model, 0);
            }
            EXPECT_EQ(floors[0].Reads, floors[1].Reads);
            EXPECT_EQ(floors[0].Writes, floors[1].Writes);
            EXPECT_EQ(floors[0].ReadBacks, floors[1].ReadBacks);
            EXPECT_GE(transfers[0], transfers[1]);
            // The held run may save transfers, but never below its floor, the fewest its own log
            // allows.
            EXPECT_GE(transfers[1], floors[1].Transfers());
            wasted += transfers[0] - transfers[1];
        }
    }
    // Summed over all models and operations, the unheld runs must cost over 100 extra transfers,
    // or no waste was met.
    EXPECT_GT(wasted, 100u) << "the operations read nothing twice even without a hold: no waste was tested";
}
