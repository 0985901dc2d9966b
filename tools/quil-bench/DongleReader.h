#pragma once

#include "Bench.h"
#include "BenchHidServices.h"
#include "BenchLegacyPort.h"
#include "DongleContent.h"
#include "untLockManager.h"
#include "untLockManagerHID.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class RandomSource;

enum class DongleModel { Hid, Plus, Legacy202, Legacy230, Legacy201 };

std::string ModelName(DongleModel model);
std::optional<DongleModel> ModelByName(const std::string& name);
bool IsHidFamily(DongleModel model);
// What a plugged device is, as the device itself knows; nothing for a device that is no dongle.
std::optional<DongleModel> PluggedModel(BenchDevice& device);

// A dongle as the program reads it.
struct DongleReading {
    DongleModel Model = DongleModel::Hid;
    // Every field, Version (HID family) or VersionText (legacy) and IdentityWord included.
    DongleContent Content;
    // HID family only.
    std::optional<uint16_t> ModelCode;
    bool Damaged = false;
    bool SpecialAreaBad = false;
};

// Reads, checks and damages the one dongle of a bench through the program's own managers and
// command sets, so that what the tool shows is what the program sees. Throws ToolError when the
// dongle does not answer.
class DongleReader {
public:
    DongleReader(Bench& bench, DongleModel model, RandomSource& random);

    // Finds the dongle as the program's detection does; false when the program would not find it.
    bool Find();
    // After Find.
    DongleReading Read();
    uint16_t IdentityWord();
    // After Find. A dongle whose model code is the Plus code is given the login encoding of `typed`.
    bool CheckPassword(const std::string& typed);
    // After Find. The program's login opens the dongle without asking for a password.
    bool OpensWithoutPassword();
    // After Find. The dongle holds a password the program's login asks for, as every view of it
    // says; what Read gives as HasPassword.
    bool AsksPassword();
    // Spoils the dongle so that the program reports it as damaged, as by a flipped bit: HID dongles
    // in checksum D, legacy dongles in a byte under checksum A.
    void Damage();

private:
    [[noreturn]] void NoAnswer() const;

    std::string FSlot;
    uint64_t FPlugId;
    Bench& FBench;
    DongleModel FModel;
    RandomSource& FRandom;
    BenchHidServices FHidServices;
    BenchLegacyPort FLegacyPort;
    TLockManagerHID FHid;
    TLockManager FLegacy;
};
