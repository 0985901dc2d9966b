#pragma once

#include <cstdint>

class TLockManager;
class TLockManagerHID;

// Which facade speaks to the logged-in dongle: TLockManagerHID for HID and Plus dongles,
// TLockManager for legacy ones.
enum class DongleFamily { Hid, Legacy };

// The single values a dongle holds and the value dialogs set.
enum class DongleValue { Counter, Timer, SpecifiedNetworkUsers, ExeCounter };

struct ValueWrite {
    enum class Outcome {
        // The dongle holds the number, and no checksum over it was left stale.
        Written,
        // Specified Network Users above the dongle's Max. Network Users: refused, nothing written.
        AboveMaxNetworkUsers,
        // The dongle answered but does not hold the number, or holds it under a stale checksum:
        // the write did not complete.
        NotWritten,
        // The dongle answering is not the one logged in (or none answers): nothing written.
        LockChanged,
        // The dongle stopped answering during the write (or a facade passed an error on): what
        // it holds is unknown, and ReadBack means nothing.
        NoAnswer,
    };
    Outcome Result = Outcome::NoAnswer;
    // What the dongle holds after the write, for every outcome but LockChanged and NoAnswer.
    uint16_t ReadBack = 0;
};

// The dongle-work sequences that the windows and the command-line tools share, over the two
// facades. Runs on the caller's thread; the caller holds the device mutex around each call.
class DongleWork {
public:
    DongleWork(TLockManagerHID& hid, TLockManager& legacy);

    // Checks that the dongle still has the identity word kept at login, writes the number and
    // reads the value back. The identity word is asked again after the read-back: a dongle whose
    // transfers go unanswered reads as noise, so only the kept identity tells that what was read
    // came from the logged-in dongle.
    ValueWrite WriteValue(DongleFamily family, uint16_t keptLockId, DongleValue value, uint16_t number);

private:
    // Whether the dongle holds the number after the write, and what it holds.
    struct Held {
        bool Written;
        uint16_t Value;
    };

    uint16_t ReadIdentity(DongleFamily family);
    Held WriteHid(DongleValue value, uint16_t number);
    Held WriteLegacy(DongleValue value, uint16_t number);
    uint16_t ReadHid(DongleValue value);
    uint16_t ReadLegacy(DongleValue value);

    TLockManagerHID& FHid;
    TLockManager& FLegacy;
};
