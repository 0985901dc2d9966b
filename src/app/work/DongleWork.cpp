#include "DongleWork.h"

#include "untLockManager.h"
#include "untLockManagerHID.h"

DongleWork::DongleWork(TLockManagerHID& hid, TLockManager& legacy) : FHid(hid), FLegacy(legacy) {}

ValueWrite DongleWork::WriteValue(DongleFamily family, uint16_t keptLockId, DongleValue value,
                                  uint16_t number) {
    using Outcome = ValueWrite::Outcome;
    const bool legacy = family == DongleFamily::Legacy;
    // Some reads of the facades pass errors on; they end the work as an unanswered dongle does.
    try {
        if (ReadIdentity(family) != keptLockId)
            return {Outcome::LockChanged, 0};
        const Held held = legacy ? WriteLegacy(value, number) : WriteHid(value, number);
        // The facades refuse such a number without writing; the Max. is read only to tell so.
        const bool refused = !held.Written && value == DongleValue::SpecifiedNetworkUsers &&
                             number > (legacy ? FLegacy.ReadMaxNetUsers() : FHid.ReadMaxNetworkUsers());
        if (ReadIdentity(family) != keptLockId)
            return {Outcome::NoAnswer, 0};
        const Outcome result = held.Written ? Outcome::Written
                               : refused    ? Outcome::AboveMaxNetworkUsers
                                            : Outcome::NotWritten;
        return {result, held.Value};
    } catch (...) {
        return {Outcome::NoAnswer, 0};
    }
}

uint16_t DongleWork::ReadIdentity(DongleFamily family) {
    return family == DongleFamily::Legacy ? FLegacy.ReadLockId() : FHid.ReadIdentityWord();
}

// The HID writes tell nothing; the read-back is their verification. Where a checksum covers the
// value (the Counter of an HID dongle, summed into checksum A) or the write spans several words
// (the Specified Network Users, under checksum D), the value counts as written only while the
// dongle reads as sound: it was at login, so damage now means a write cut short after the value.
DongleWork::Held DongleWork::WriteHid(DongleValue value, uint16_t number) {
    switch (value) {
    case DongleValue::Counter:
        FHid.WriteCounter(number);
        break;
    case DongleValue::Timer:
        FHid.WriteTimer(number);
        break;
    case DongleValue::SpecifiedNetworkUsers:
        FHid.WriteSpecifiedNetworkUsers(number);
        break;
    case DongleValue::ExeCounter:
        FHid.WriteExeCounter(number);
        break;
    }
    const uint16_t held = ReadHid(value);
    const auto checksummed = [&] {
        return value == DongleValue::SpecifiedNetworkUsers ||
               (value == DongleValue::Counter && FHid.ReadModelCode() == QuilHIDMap::HidModelCode);
    };
    return {held == number && !(checksummed() && FHid.IsContentDamaged()), held};
}

// The legacy writes read back themselves, with checksum A where it covers the field, so a value
// stored under a stale checksum is not taken for written; only a failed write is read again.
DongleWork::Held DongleWork::WriteLegacy(DongleValue value, uint16_t number) {
    bool written = false;
    switch (value) {
    case DongleValue::Counter:
        written = FLegacy.WriteCounter(number);
        break;
    case DongleValue::Timer:
        written = FLegacy.WriteTimer(number);
        break;
    case DongleValue::SpecifiedNetworkUsers:
        written = FLegacy.WriteSpecifiedNetUsers(number);
        break;
    case DongleValue::ExeCounter:
        written = FLegacy.WriteExeCounter(number);
        break;
    }
    return {written, written ? number : ReadLegacy(value)};
}

uint16_t DongleWork::ReadHid(DongleValue value) {
    switch (value) {
    case DongleValue::Counter:
        return FHid.ReadCounter();
    case DongleValue::Timer:
        return FHid.ReadTimer();
    case DongleValue::SpecifiedNetworkUsers:
        return FHid.ReadSpecifiedNetworkUsers();
    case DongleValue::ExeCounter:
        return FHid.ReadExeCounter();
    }
    return 0;
}

uint16_t DongleWork::ReadLegacy(DongleValue value) {
    switch (value) {
    case DongleValue::Counter:
        return FLegacy.ReadCounter();
    case DongleValue::Timer:
        return FLegacy.ReadTimer();
    case DongleValue::SpecifiedNetworkUsers:
        return FLegacy.ReadSpecifiedNetUsers();
    case DongleValue::ExeCounter:
        return FLegacy.ReadExeCounter();
    }
    return 0;
}
