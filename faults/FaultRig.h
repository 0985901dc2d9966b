#pragma once

// One simulated dongle on a link that can be pulled or can spoil answers, with the window's two
// facades and the dongle work over them; and what a fresh facade reads of a dongle afterwards.

#include "FaultLinks.h"
#include "WorkStation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A dongle plugged in and logged in to as the window does it: found through the facade of its
// model, its identity word kept.
class FaultRig {
public:
    FaultRig(Model model, const std::string& state);
    FaultRig(const FaultRig&) = delete;
    FaultRig& operator=(const FaultRig&) = delete;

    bool LoggedIn() const { return FLoggedIn; }
    Model Kind() const { return FModel; }
    DongleFamily Family() const { return IsHid(FModel) ? DongleFamily::Hid : DongleFamily::Legacy; }
    uint16_t KeptId() const { return FKeptId; }
    DongleWork& Work() { return FWork; }

    // The dongle stops answering after `transfers` more.
    void PullAfter(uint32_t transfers);
    // The answers of the link from now on.
    AnswerPlan& Plan() { return IsHid(FModel) ? FSpoilingHid.Plan : FSpoilingPort.Plan; }
    // Every transfer the dongle has served.
    uint64_t Transfers() const;
    std::string State() const;
    // The stored bytes only, which no read changes.
    std::string Memory() const;

private:
    bool Find();

    Model FModel;
    HidBench FHidBench;
    TestLegacyPort FPort;
    SpoilingHidServices FSpoilingHid{FHidBench.Services};
    SpoilingLegacyPort FSpoilingPort{FPort};
    RandomSource FLegacyRandom{11};
    TLockManagerHID FHidManager{FSpoilingHid, FHidBench.Random};
    TLockManager FLegacyManager{FSpoilingPort, FLegacyRandom};
    // Draws the Plus change stamp: the same in every run.
    RandomSource FWorkRandom{17};
    DongleWork FWork{FHidManager, FLegacyManager, FWorkRandom};
    std::shared_ptr<SimHidDongle> FHidDongle;
    std::unique_ptr<SimLegacyDongle> FLegacyDongle;
    bool FLoggedIn = false;
    uint16_t FKeptId = 0;
};

// What a fresh facade reads of a dongle plugged in again, fact by fact.
struct Look {
    bool Found = false;
    // The program's damage checks (and, for a batch, its examination) say so, and which of them.
    bool Damaged = false;
    std::string DamageSeen;
    bool TakesNewPassword = false;
    SaveValues Held;
    std::vector<std::pair<std::string, std::string>> Facts;
};

// `oldStored` and `newStored` are the passwords the operation starts from and ends with, as the
// dongle stores them; with `batch`, the dongle is also examined as a batch with these values would.
Look LookAt(Model model, const std::string& state, const std::string& oldStored, const std::string& newStored,
            const BatchValues* batch);

// The stored bytes of a saved dongle state, as FaultRig::Memory gives them.
std::string MemoryOf(Model model, const std::string& state);
