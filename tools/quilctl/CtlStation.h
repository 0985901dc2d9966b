#pragma once

#include "BenchLegacyPort.h"
#include "CombinedHidServices.h"
#include "CtlOptions.h"
#include "DirectoryBench.h"
#include "DongleWork.h"
#include "NamedMutex.h"
#include "RandomSource.h"
#include "untLockManager.h"
#include "untLockManagerHID.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A dongle as a listing finds it.
struct DongleEntry {
    // "HID-n" or "legacy".
    std::string Slot;
    // None: counted among the HID devices, but no model finds it.
    std::optional<DongleModel> Model;
    // The HID search's index n; 0 for the legacy dongle.
    uint8_t Index = 0;
    std::string Serial{};
    uint16_t Identity = 0;
    bool HasPassword = false;
    bool Damaged = false;
    // Its only damage is a change this program cut short: it can be finished or reset.
    bool CutShort = false;
};

// The program's devices (real HID dongles, then the bench's virtual ones; the bench's legacy
// dongle) with the program's facades and dongle-work sequences over them.
class CtlStation {
    // First, so that the facades over them are built after them.
    DefaultHidServices FHidServices;
    DirectoryBench FBench;
    BenchLegacyPort FLegacyPort{FBench};
    RandomSource FRandom;

public:
    CtlStation();

    // Takes the device mutex, as the program does around its dongle work, waiting at most
    // `timeout` (without one, as long as it takes, saying once on standard error that it waits).
    // Throws CtlExit(Busy) when the time runs out.
    // Within a held section, a stop ends the wait (CtlExit without a message).
    void Hold(const std::optional<std::chrono::seconds>& timeout);
    void Release();
    // Where the bench's virtual dongles are plugged.
    const std::string& BenchDirectory() const { return FBench.Directory(); }

    // Every dongle, or those the model finds; without `details`, HasPassword and Damaged are not
    // read. The device mutex is held.
    std::vector<DongleEntry> List(std::optional<DongleModel> only, bool details = true);
    // The one dongle the options name; throws CtlExit(NoDongle) for none or several.
    DongleEntry Choose(const CtlOptions& options);
    // Opens the listed dongle in its facade as `model`; false when another dongle or none answers.
    bool Open(const DongleEntry& entry, DongleModel model);
    void Close();

    // The password check as the program's login does it; the dongle is open, and `password` is
    // asked only when the dongle has one. Throws CtlExit(Refused) for a damaged dongle or a wrong
    // password. Returns the password taken.
    std::string LogIn(const DongleEntry& entry, DongleModel model,
                      const std::function<std::string()>& password);

    // The dongle open in the model's facade now.
    DongleContent Content(DongleModel model);
    bool Damaged(DongleModel model);
    // Damaged only by a change this program cut short, which can be finished.
    bool CutShort(DongleModel model);

    TLockManagerHID Hid{FHidServices, FRandom};
    TLockManager Legacy{FLegacyPort, FRandom, TLegacyChangeJournal::Default()};
    DongleWork Work{Hid, Legacy, FRandom};

private:
    DongleEntry Entry(std::string slot, DongleModel model, uint8_t index, bool details);

    NamedMutex FDeviceMutex;
    bool FHeld = false;
    bool FSaidWaiting = false;
};
