#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class RandomSource;
struct Timing;
class TLockManager;
class TLockManagerHID;

// Which facade speaks to the logged-in dongle: TLockManagerHID for HID and Plus dongles,
// TLockManager for legacy ones.
enum class DongleFamily { Hid, Legacy };

// The model selected in the window. A Plus dongle speaks the HID protocol but may take its
// passwords in their login encoding.
enum class DongleModel { Hid, Plus, Legacy };

inline DongleFamily FamilyOf(DongleModel model) {
    return model == DongleModel::Legacy ? DongleFamily::Legacy : DongleFamily::Hid;
}

// Data as shown: control characters and blanks cut off at both ends, zero characters removed.
std::string CleanData(const std::string& data);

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

struct PasswordChange {
    enum class Outcome {
        // The dongle holds the new password and everything that goes with it (model code, Plus
        // block and stamp, update flag, key block and flag), reads as sound, and the programming
        // report has had its line.
        Changed,
        // The new password opens the dongle and the programming report has had its line, but the
        // dongle does not hold every step that goes with it (NotCompleted). The old password no
        // longer opens it.
        StoredIncomplete,
        // The dongle answering is not the one logged in (or none answers): nothing written.
        LockChanged,
        // The current password is not the dongle's: nothing written.
        CurrentInvalid,
        // The new password and its confirmation differ, or it is not 16 characters: nothing written.
        NewPasswordRefused,
        // The dongle answered but the new password does not open it.
        NotStored,
        // The dongle stopped answering during the change (or a facade passed an error on): what it
        // holds is unknown.
        NoAnswer,
    };
    // The steps of a change after the password itself, in the order the models write them.
    enum class Step {
        ProgrammedState,
        PlusBlock,
        ChangeStamp,
        ModelCode,
        Checksums,
        UpdateFlag,
        KeyBlock,
        KeyFlag
    };

    Outcome Result = Outcome::NoAnswer;
    // Plus model, Changed and StoredIncomplete: the encoded new password, which the window keeps
    // for the next login.
    std::string KeptPassword;
    // StoredIncomplete: the steps the dongle does not hold.
    std::vector<Step> NotCompleted{};
    // Changed and StoredIncomplete: why the programming report has no line for the change although
    // the report file is there (a full disk); empty when it has its line or there is no report.
    std::string ReportFailure{};
};

// The steps as a message names them: "the update flag", "the key block and the key flag".
std::string StepNames(const std::vector<PasswordChange::Step>& steps);

enum class ResetOutcome {
    // The dongle reads blank and sound.
    Reset,
    // The dongle answering is not the one logged in (or none answers): nothing erased.
    LockChanged,
    // The dongle answered but does not read blank.
    NotCompleted,
    // The dongle stopped answering during the reset: what it holds is unknown.
    NoAnswer,
};

// What "Save Data" writes, and what a dongle holds of it.
struct SaveValues {
    std::string Data;
    uint16_t Counter = 0;
    uint16_t Timer = 0;
    uint16_t ExeCounter = 0;
    uint16_t SpecifiedNetworkUsers = 0;
    bool operator==(const SaveValues&) const = default;
};

// A set of the fields of SaveValues.
struct SaveFields {
    bool Data = false;
    bool Counter = false;
    bool Timer = false;
    bool ExeCounter = false;
    bool SpecifiedNetworkUsers = false;
    bool Any() const { return Data || Counter || Timer || ExeCounter || SpecifiedNetworkUsers; }
    bool operator==(const SaveFields&) const = default;
};

struct SaveResult {
    enum class Outcome {
        // The dongle holds every value as written and reads as sound.
        Saved,
        // The dongle answering is not the one logged in (or none answers): nothing written.
        LockChanged,
        // Specified Network Users above the dongle's Max. Network Users: nothing written.
        AboveMaxNetworkUsers,
        // Data longer than the dongle stores: nothing written.
        DataTooLong,
        // The dongle answered but does not hold everything as written, or reads as damaged.
        Incomplete,
        // The dongle stopped answering during the save: what it holds is unknown.
        NoAnswer,
    };
    Outcome Result = Outcome::NoAnswer;
    // Saved, Incomplete: what the dongle holds afterwards, Data as ReadContent gives it (padded
    // with blanks to the model's length).
    SaveValues Held{};
    // AboveMaxNetworkUsers: the dongle's maximum.
    uint16_t MaxNetworkUsers = 0;
    // Incomplete: the fields the dongle does not hold as written, and whether it reads as damaged.
    SaveFields NotHeld{};
    bool Damaged = false;
};

// What batch programming writes into every blank dongle.
struct BatchValues {
    std::string Password, Confirm, Data;
    uint16_t SpecifiedNetworkUsers = 0, Counter = 0, ExeCounter = 0, Timer = 0;
};

// Whether the values fit every dongle of the model, before any is touched: Data within the
// characters the window's field takes, and Specified Network Users within the one byte a legacy
// dongle other than model 230 keeps. legacyModel is ReadModel's answer and counts for Legacy only.
// The dongle's own Max. Network Users is checked when it is programmed.
bool BatchValuesFit(DongleModel model, uint16_t legacyModel, const BatchValues& values);

// What batch programming shows while one dongle is programmed; each hook is called on the caller's
// thread between the steps, and may be left empty (Pause then sleeps).
struct BatchHooks {
    std::function<void(int percent)> Progress;
    std::function<void(const std::string& status)> Status;
    std::function<void(std::chrono::milliseconds)> Pause;
};

// What a dongle found by a batch holds, as far as programming it goes.
struct BatchDongle {
    enum class State {
        // No password a login asks for (AsksPassword): ready to be programmed.
        Blank,
        // Holds the batch's own password, or each password word either the batch's or the blank
        // one's, and reads as a programming cut short: programming it again completes it.
        HoldsBatchPassword,
        // Holds a password, the batch's own included, and reads as sound: never programmed.
        HasPassword,
        // Holds another password and reads as damaged, as a password write cut short leaves it:
        // only a reset makes it blank again.
        Damaged,
        // Did not answer.
        NoAnswer,
    };
    State Status = State::NoAnswer;
    uint16_t IdentityWord = 0;
    std::string SerialNumber;
};

struct Programming {
    enum class Outcome {
        // The dongle reads back the password and the programmed state, the model code, the update
        // flag, Data and the four numbers as written, and reads as sound; the programming report has
        // had its line.
        Programmed,
        // The password and its confirmation differ, or it is not 16 characters: nothing written.
        PasswordMismatch,
        // Plus model: a dongle of version 8 or less: nothing written.
        VersionTooOld,
        // The dongle holds a password, the batch's own included, and reads as sound: nothing
        // written.
        HasPassword,
        // The dongle holds a password other than the batch's and reads as damaged: nothing written.
        Damaged,
        // Data longer than the dongle keeps, or Specified Network Users above its Max. Network
        // Users: nothing written.
        ValuesDoNotFit,
        // The dongle answered to the end but does not hold all of it.
        NotProgrammed,
        // The dongle stopped answering (or never did): what it holds is unknown.
        NoAnswer,
    };
    Outcome Result = Outcome::NoAnswer;
    // Of the dongle worked on, read before anything else; 0 and empty when it never answered.
    uint16_t IdentityWord = 0;
    std::string SerialNumber;
    // Programmed: why the programming report has no line for it although the report file is there
    // (a full disk); empty when it has its line or there is no report.
    std::string ReportFailure{};
};

// The dongle-work sequences that the windows and the command-line tools share, over the two
// facades. Runs on the caller's thread; the caller holds the device mutex around each call.
class DongleWork {
public:
    // The random source draws the change stamp of a Plus password change.
    DongleWork(TLockManagerHID& hid, TLockManager& legacy, RandomSource& random);

    // The login's password check on the dongle open in the model's facade: a Plus dongle with the
    // Plus model code takes the login encoding of `typed`. A dongle without a password takes "".
    bool TakesPassword(DongleModel model, const std::string& typed);

    // Whether the dongle open in the model's facade holds a password that a login must ask for:
    // every view of a dongle (the window's login, the batch, the tools) says "blank" or "password"
    // by this. Legacy: the facade's answer. HID and Plus: not the blank password, nor one the
    // login opens with the empty password (a Plus dongle with the Plus model code holding the
    // encoding of the empty password).
    bool AsksPassword(DongleModel model);

    // Checks that the dongle still has the identity word kept at login, writes the number and
    // reads the value back. The identity word is asked again after the read-back: a dongle whose
    // transfers go unanswered reads as noise, so only the kept identity tells that what was read
    // came from the logged-in dongle.
    ValueWrite WriteValue(DongleFamily family, uint16_t keptLockId, DongleValue value, uint16_t number);

    // Takes the current password as the model does (a Plus dongle with the Plus model code takes
    // its encoding), checks the lock, the current password and the new one with its confirmation,
    // then writes the model's sequence and reads back that the dongle holds all of it. Nothing is
    // written unless every check passes.
    PasswordChange ChangePassword(DongleModel model, uint16_t keptLockId, const std::string& current,
                                  const std::string& newPassword, const std::string& confirm);

    // Checks the lock, erases the dongle and reads back that it is blank: no password, blank Data,
    // every count 0, HID family model code 6839 and update flag 0, legacy key block blank and key
    // flag 0.
    ResetOutcome Reset(DongleFamily family, uint16_t keptLockId);

    // Checks the lock and Specified Network Users against Max. Network Users before anything is
    // written, writes Data, Counter, Timer, EXE Counter and Specified Network Users in that order,
    // then reads every value back.
    SaveResult Save(DongleFamily family, uint16_t keptLockId, const SaveValues& values);

    // Identity, serial number and state of the dongle open in the model's facade, read before a
    // batch decides what to do with it. The values' password must be one the batch takes.
    BatchDongle ExamineForBatch(DongleModel model, const BatchValues& values);

    // Programs the dongle open in the model's facade with the batch values, in the model's order of
    // writes, progress steps and pauses, then reads back that it holds all of it, and only then
    // adds the dongle's line to the programming report. Nothing is written unless the password,
    // the version (Plus), the values and the dongle's state (blank, or holding the batch password
    // from a run cut short) pass. The whole programming runs under one change-pending mark (the
    // facade's), so a dongle cut off anywhere reads as cut short. The dongle is left open.
    Programming ProgramAttachedDongle(DongleModel model, const BatchValues& values, const BatchHooks& hooks,
                                      const Timing& timing);

private:
    // Whether the dongle holds the number after the write, and what it holds.
    struct Held {
        bool Written;
        uint16_t Value;
    };

    // What the dongle holds of the values, against what it should hold.
    struct Holding {
        SaveValues Values;
        SaveFields NotHeld;
        bool Damaged;
        bool HasPassword;
        bool Holds() const { return !NotHeld.Any() && !Damaged; }
    };

    uint16_t ReadIdentity(DongleFamily family);
    BatchDongle::State BatchState(DongleModel model, const std::string& stored);
    bool BatchValuesFitDongle(DongleFamily family, const BatchValues& values);
    // Each sets passwordStored as soon as the password and the programmed state read back as stored.
    void ProgramHid(const BatchValues& values, const BatchHooks& hooks, const Timing& timing,
                    bool& passwordStored);
    void ProgramPlus(const std::string& encoded, const BatchValues& values, const BatchHooks& hooks,
                     const Timing& timing, bool& passwordStored);
    void ProgramLegacy(const BatchValues& values, bool& passwordStored);
    // Under the change-pending mark: everything but the damage a legacy mark itself is.
    bool HoldsProgramming(DongleModel model, const std::string& stored, const BatchValues& values);
    bool CurrentPasswordHolds(DongleModel model, const std::string& current);
    // Each writes the model's sequence, then reads back the steps after the password and adds
    // those the dongle does not hold; true when the facade found the password stored and reported
    // it.
    bool WriteHidPassword(const std::string& password, std::vector<PasswordChange::Step>& notHeld);
    bool WritePlusPassword(const std::string& password, std::vector<PasswordChange::Step>& notHeld);
    bool WriteLegacyPassword(const std::string& password, std::vector<PasswordChange::Step>& notHeld);
    void HidStepsHeld(uint16_t modelCode, std::vector<PasswordChange::Step>& notHeld);
    bool OpensWith(DongleModel model, const std::string& stored);
    bool HidHoldsPassword(const std::string& password, uint16_t modelCode);
    bool LegacyKeysHold(uint8_t keyFlag);
    Holding ReadHolding(DongleFamily family, const SaveValues& expected);
    Held WriteHid(DongleValue value, uint16_t number);
    Held WriteLegacy(DongleValue value, uint16_t number);
    uint16_t ReadHid(DongleValue value);
    uint16_t ReadLegacy(DongleValue value);

    TLockManagerHID& FHid;
    TLockManager& FLegacy;
    RandomSource& FRandom;
};
