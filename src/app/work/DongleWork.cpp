#include "DongleWork.h"

#include "RandomSource.h"
#include "Timing.h"
#include "untCoding.h"
#include "untLockManager.h"
#include "untLockManagerHID.h"
#include "untLogFile.h"
#include "untStringProcess.h"

#include <algorithm>
#include <iostream>

#include <optional>

namespace {

// Every model takes passwords of this length.
constexpr std::size_t PasswordLength = QuilHIDMap::PasswordLength;
static_assert(PasswordLength == LegacyProtocol::PasswordLength);

// The change stamp of a Plus password change: 1 to 65533.
constexpr uint32_t ChangeStampRange = 65533;

// Plus dongles up to this version cannot take a batch-programmed password.
constexpr uint8_t LastTooOldPlusVersion = 8;

// Legacy dongles other than model 230 keep Data1 only and a one-byte Specified Network Users.
constexpr uint16_t LegacyWideModel = 230;
constexpr uint16_t OneByteNetworkUsers = 255;

void ShowProgress(const BatchHooks& hooks, int percent) {
    if (hooks.Progress)
        hooks.Progress(percent);
}

void ShowStatus(const BatchHooks& hooks, const std::string& status) {
    if (hooks.Status)
        hooks.Status(status);
}

void PauseFor(const BatchHooks& hooks, std::chrono::milliseconds pause) {
    if (hooks.Pause)
        hooks.Pause(pause);
    else
        Sleep(pause);
}

// The HID model's steps: a progress value, then the step pause.
void Step(const BatchHooks& hooks, int percent, const Timing& timing) {
    ShowProgress(hooks, percent);
    PauseFor(hooks, timing.BatchStepPause);
}

SaveValues Saved(const BatchValues& values) {
    return {values.Data, values.Counter, values.Timer, values.ExeCounter, values.SpecifiedNetworkUsers};
}

} // namespace

bool BatchValuesFit(DongleModel model, uint16_t legacyModel, const BatchValues& values) {
    if (model != DongleModel::Legacy || legacyModel == LegacyWideModel)
        return values.Data.size() <= QuilHIDMap::DataLength;
    return values.Data.size() <= LegacyProtocol::Data1Length &&
           values.SpecifiedNetworkUsers <= OneByteNetworkUsers;
}

DongleWork::DongleWork(TLockManagerHID& hid, TLockManager& legacy, RandomSource& random)
    : FHid(hid), FLegacy(legacy), FRandom(random) {}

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

std::string StepNames(const std::vector<PasswordChange::Step>& steps) {
    using Step = PasswordChange::Step;
    const auto name = [](Step step) -> std::string {
        switch (step) {
        case Step::ProgrammedState:
            return "the programmed state";
        case Step::PlusBlock:
            return "the Plus block";
        case Step::ChangeStamp:
            return "the change stamp";
        case Step::ModelCode:
            return "the model code";
        case Step::Checksums:
            return "the checksums";
        case Step::UpdateFlag:
            return "the update flag";
        case Step::KeyBlock:
            return "the key block";
        case Step::KeyFlag:
            return "the key flag";
        }
        return "?";
    };
    std::string names;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const char* joint = i == 0 ? "" : i + 1 == steps.size() ? " and " : ", ";
        names += joint + name(steps[i]);
    }
    return names;
}

std::string CleanData(const std::string& data) {
    const auto isContent = [](char c) { return static_cast<unsigned char>(c) > ' '; };
    const auto first = std::find_if(data.begin(), data.end(), isContent);
    const auto last = std::find_if(data.rbegin(), data.rend(), isContent).base();
    return first < last ? TStringProcess::RemoveChar(std::string(first, last), '\0') : std::string();
}

bool DongleWork::TakesPassword(DongleModel model, const std::string& typed) {
    try {
        if (model == DongleModel::Legacy)
            return FLegacy.CheckPassword(typed);
        const bool encoded = model == DongleModel::Plus && FHid.ReadModelCode() == QuilHIDMap::PlusModelCode;
        return FHid.CheckPassword(encoded ? EncodeLoginPassword(typed) : typed);
    } catch (...) {
        return false;
    }
}

bool DongleWork::AsksPassword(DongleModel model) {
    if (model == DongleModel::Legacy)
        return FLegacy.HasPassword();
    return FHid.HasPassword() && !TakesPassword(model, "");
}

PasswordChange DongleWork::ChangePassword(DongleModel model, uint16_t keptLockId, const std::string& current,
                                          const std::string& newPassword, const std::string& confirm) {
    using Outcome = PasswordChange::Outcome;
    const DongleFamily family = FamilyOf(model);
    try {
        // A dongle whose password was set through the Plus model stores the encoding.
        const bool encoded = model == DongleModel::Plus && FHid.ReadModelCode() == QuilHIDMap::PlusModelCode;
        const std::string typedCurrent = encoded ? EncodeLoginPassword(current) : current;
        if (ReadIdentity(family) != keptLockId)
            return {Outcome::LockChanged, {}};
        if (!CurrentPasswordHolds(model, typedCurrent)) {
            // A dongle pulled after the lock check fails the check as well.
            return {ReadIdentity(family) == keptLockId ? Outcome::CurrentInvalid : Outcome::NoAnswer, {}};
        }
        if (newPassword != confirm || newPassword.size() != PasswordLength)
            return {Outcome::NewPasswordRefused, {}};
        bool reported = false;
        std::string reportFailure;
        std::vector<PasswordChange::Step> notHeld;
        std::string stored = newPassword;
        switch (model) {
        case DongleModel::Hid:
            reported = WriteHidPassword(stored, notHeld);
            break;
        case DongleModel::Plus:
            stored = EncodeLoginPassword(newPassword);
            reported = WritePlusPassword(stored, notHeld);
            break;
        case DongleModel::Legacy:
            reported = WriteLegacyPassword(stored, notHeld);
            break;
        }
        if (reported)
            reportFailure = family == DongleFamily::Legacy ? FLegacy.ReportFailure() : FHid.ReportFailure();
        // Which password opens the dongle decides what the change is told as, whatever step after
        // the password failed.
        const bool opens = OpensWith(model, stored);
        if (ReadIdentity(family) != keptLockId)
            return {Outcome::NoAnswer, {}};
        if (!opens)
            return {Outcome::NotStored, {}};
        if (!reported) {
            // The facade reports only a password it read back with its programmed state; this one
            // opens the dongle all the same, so the report has its line.
            const std::string serial =
                family == DongleFamily::Legacy ? FLegacy.ReadSerialNumber() : FHid.ReadSerialNumber();
            TLogFile report;
            report.AddToReport(TLogFile::ProgrammedLine(serial, std::chrono::system_clock::now()));
            report.WriteReport();
            reportFailure = report.LastFailure();
            if (family == DongleFamily::Hid)
                notHeld.insert(notHeld.begin(), PasswordChange::Step::ProgrammedState);
        }
        return {notHeld.empty() ? Outcome::Changed : Outcome::StoredIncomplete,
                model == DongleModel::Plus ? stored : std::string(), notHeld, reportFailure};
    } catch (...) {
        return {Outcome::NoAnswer, {}};
    }
}

ResetOutcome DongleWork::Reset(DongleFamily family, uint16_t keptLockId) {
    try {
        if (ReadIdentity(family) != keptLockId)
            return ResetOutcome::LockChanged;
        bool blank = false;
        if (family == DongleFamily::Legacy) {
            // The legacy reset reads back the Data, the password, the counts and the damage state
            // itself; the key block and flag are left.
            blank = FLegacy.ResetDongle() && LegacyKeysHold(0);
        } else {
            FHid.ResetDongle();
            const Holding holding = ReadHolding(family, SaveValues{});
            blank = holding.Holds() && !holding.HasPassword &&
                    FHid.ReadModelCode() == QuilHIDMap::HidModelCode && FHid.ReadUpdateFlag() == 0;
        }
        if (ReadIdentity(family) != keptLockId)
            return ResetOutcome::NoAnswer;
        return blank ? ResetOutcome::Reset : ResetOutcome::NotCompleted;
    } catch (...) {
        return ResetOutcome::NoAnswer;
    }
}

SaveResult DongleWork::Save(DongleFamily family, uint16_t keptLockId, const SaveValues& values) {
    using Outcome = SaveResult::Outcome;
    const bool legacy = family == DongleFamily::Legacy;
    try {
        if (ReadIdentity(family) != keptLockId)
            return {.Result = Outcome::LockChanged};
        // Nothing is written unless all of it can be: Data the model would cut is refused too.
        if (!(legacy ? FLegacy.DataText(values.Data) : TLockManagerHID::DataText(values.Data)))
            return {.Result = Outcome::DataTooLong};
        const uint16_t max = legacy ? FLegacy.ReadMaxNetUsers() : FHid.ReadMaxNetworkUsers();
        if (values.SpecifiedNetworkUsers > max) {
            // The maximum is told only when it came from the logged-in dongle.
            if (ReadIdentity(family) != keptLockId)
                return {.Result = Outcome::NoAnswer};
            return {.Result = Outcome::AboveMaxNetworkUsers, .MaxNetworkUsers = max};
        }
        if (legacy) {
            // Under one mark: a Save cut short reads as such, and a Save that completes makes a
            // dongle whose earlier change was cut short sound again.
            FLegacy.RunMarked([&] {
                return FLegacy.WriteData(values.Data) && FLegacy.WriteCounter(values.Counter) &&
                       FLegacy.WriteTimer(values.Timer) && FLegacy.WriteExeCounter(values.ExeCounter) &&
                       FLegacy.WriteSpecifiedNetUsers(values.SpecifiedNetworkUsers);
            });
        } else {
            FHid.WriteData(values.Data);
            FHid.WriteCounter(values.Counter);
            FHid.WriteTimer(values.Timer);
            FHid.WriteExeCounter(values.ExeCounter);
            FHid.WriteSpecifiedNetworkUsers(values.SpecifiedNetworkUsers);
        }
        const Holding holding = ReadHolding(family, values);
        if (ReadIdentity(family) != keptLockId)
            return {.Result = Outcome::NoAnswer};
        return {.Result = holding.Holds() ? Outcome::Saved : Outcome::Incomplete,
                .Held = holding.Values,
                .NotHeld = holding.NotHeld,
                .Damaged = holding.Damaged};
    } catch (...) {
        return {.Result = Outcome::NoAnswer};
    }
}

Programming DongleWork::ProgramAttachedDongle(DongleModel model, const BatchValues& values,
                                              const BatchHooks& hooks, const Timing& timing) {
    using Outcome = Programming::Outcome;
    const DongleFamily family = FamilyOf(model);
    ShowStatus(hooks, "Please Wait...");
    ShowProgress(hooks, 10);
    Programming programming;
    // The outcome stands only while the dongle that was read at first still answers (asked twice, as
    // one answer may be lost).
    const auto answered = [&](Outcome outcome) {
        const bool answers = ReadIdentity(family) == programming.IdentityWord ||
                             ReadIdentity(family) == programming.IdentityWord;
        programming.Result = answers ? outcome : Outcome::NoAnswer;
        return programming;
    };
    std::string stored;
    try {
        programming.IdentityWord = ReadIdentity(family);
        // The facades answer 0 for a dongle they cannot ask; a legacy answer lost part-way reads as
        // another identity, so the one kept is the one read twice alike.
        if (programming.IdentityWord == 0 || ReadIdentity(family) != programming.IdentityWord) {
            programming.IdentityWord = 0;
            return programming;
        }
        programming.SerialNumber =
            family == DongleFamily::Legacy ? FLegacy.ReadSerialNumber() : FHid.ReadSerialNumber();
        if (model == DongleModel::Plus && FHid.ReadVersion() <= LastTooOldPlusVersion)
            return answered(Outcome::VersionTooOld);
        if (values.Password != values.Confirm || values.Password.size() != PasswordLength)
            return answered(Outcome::PasswordMismatch);
        stored = model == DongleModel::Plus ? EncodeLoginPassword(values.Password) : values.Password;
        if (!BatchValuesFitDongle(family, values))
            return answered(Outcome::ValuesDoNotFit);
        // The caller refuses such a dongle too; this one read keeps a late swap from being written.
        switch (BatchState(model, stored)) {
        case BatchDongle::State::Blank:
        case BatchDongle::State::HoldsBatchPassword:
            break;
        case BatchDongle::State::HasPassword:
            return answered(Outcome::HasPassword);
        case BatchDongle::State::Damaged:
            return answered(Outcome::Damaged);
        case BatchDongle::State::NoAnswer:
            return programming;
        }
    } catch (...) {
        return programming;
    }
    // The whole programming runs under one change-pending mark, cleared only once the dongle reads
    // back all of it: a dongle holding the batch password without the mark was programmed whole.
    // The programmed state is read back only as the password is stored; no later write touches it.
    const auto program = [&] {
        bool passwordStored = false;
        switch (model) {
        case DongleModel::Hid:
            ProgramHid(values, hooks, timing, passwordStored);
            break;
        case DongleModel::Plus:
            ProgramPlus(stored, values, hooks, timing, passwordStored);
            break;
        case DongleModel::Legacy:
            ProgramLegacy(values, passwordStored);
            break;
        }
        return passwordStored && HoldsProgramming(model, stored, values);
    };
    bool programmed = false;
    try {
        // Under the legacy mark checksum A stays open until the end: the damage check comes after.
        programmed = family == DongleFamily::Legacy ? FLegacy.RunMarked(program) && !FLegacy.IsDamaged()
                                                    : FHid.RunMarked(program);
    } catch (const std::exception& failure) {
        // A write that passes an error on ends the writing, the mark left: not programmed.
        std::clog << "quil: batch programming ended: " << failure.what() << '\n';
    } catch (...) {
        std::clog << "quil: batch programming ended\n";
    }
    // A read-back that lost an answer is asked once more: a dongle that now reads back whole and
    // sound, its mark cleared, is programmed whatever the first read-back met.
    if (!programmed) {
        programmed = HoldsProgramming(model, stored, values) &&
                     (family != DongleFamily::Legacy || !FLegacy.IsDamaged());
    }
    answered(programmed ? Outcome::Programmed : Outcome::NotProgrammed);
    if (programming.Result == Outcome::Programmed) {
        TLogFile report;
        report.AddToReport(
            TLogFile::ProgrammedLine(programming.SerialNumber, std::chrono::system_clock::now()));
        report.WriteReport();
        programming.ReportFailure = report.LastFailure();
    }
    return programming;
}

BatchDongle DongleWork::ExamineForBatch(DongleModel model, const BatchValues& values) {
    const DongleFamily family = FamilyOf(model);
    BatchDongle dongle;
    try {
        dongle.IdentityWord = ReadIdentity(family);
        if (dongle.IdentityWord == 0)
            return dongle;
        dongle.SerialNumber =
            family == DongleFamily::Legacy ? FLegacy.ReadSerialNumber() : FHid.ReadSerialNumber();
        const std::string stored =
            model == DongleModel::Plus ? EncodeLoginPassword(values.Password) : values.Password;
        const BatchDongle::State state = BatchState(model, stored);
        dongle.Status = ReadIdentity(family) == dongle.IdentityWord ? state : BatchDongle::State::NoAnswer;
    } catch (...) {
        dongle.Status = BatchDongle::State::NoAnswer;
    }
    return dongle;
}

BatchDongle::State DongleWork::BatchState(DongleModel model, const std::string& stored) {
    using State = BatchDongle::State;
    if (!AsksPassword(model))
        return State::Blank;
    if (model == DongleModel::Legacy) {
        if (FLegacy.CheckPassword(stored) && FLegacy.ChangeCutShort())
            return State::HoldsBatchPassword;
        return FLegacy.IsDamaged() ? State::Damaged : State::HasPassword;
    }
    // A password write cut off part-way leaves each word the old one's or the new one's; the old
    // one is a password no login asks for.
    std::vector<std::string> programmable{stored, std::string(PasswordLength, ' ')};
    if (model == DongleModel::Plus)
        programmable.push_back(EncodeLoginPassword(""));
    if (FHid.ChangeCutShort() && FHid.StoredPasswordWordsOf(programmable))
        return State::HoldsBatchPassword;
    return FHid.IsContentDamaged() ? State::Damaged : State::HasPassword;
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
    FHid.ForgetWrites();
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

bool DongleWork::CurrentPasswordHolds(DongleModel model, const std::string& current) {
    switch (model) {
    case DongleModel::Hid:
        return FHid.CheckPassword(current);
    case DongleModel::Plus:
        // A Plus dongle without a password takes any current password: blank as stored, or the
        // encoding of the empty password that a blank password set through the Plus model leaves.
        return FHid.CheckPassword(current) || FHid.CheckPassword("") ||
               FHid.CheckPassword(EncodeLoginPassword(""));
    case DongleModel::Legacy:
        return FLegacy.CheckPassword(current);
    }
    return false;
}

// The password sequences write in the model's order and then read back every step they wrote
// after the password.

bool DongleWork::WriteHidPassword(const std::string& password, std::vector<PasswordChange::Step>& notHeld) {
    FHid.WriteModelCodeA(QuilHIDMap::HidModelCode);
    const bool programmed = FHid.ProgramDongle(password);
    FHid.RefreshChecksumD();
    FHid.WriteUpdateFlag(1);
    HidStepsHeld(QuilHIDMap::HidModelCode, notHeld);
    return programmed;
}

bool DongleWork::WritePlusPassword(const std::string& password, std::vector<PasswordChange::Step>& notHeld) {
    // A dongle without a password takes the Plus model code first: the encoded password is then
    // never stored under the HID model code, where no login encodes what is typed and so neither
    // password would open it. A cut after this leaves a blank dongle of the Plus model code.
    if (!AsksPassword(DongleModel::Plus) && FHid.ReadModelCode() != QuilHIDMap::PlusModelCode)
        FHid.WriteModelCodeB(QuilHIDMap::PlusModelCode);
    const bool programmed = FHid.ProgramDongle(password);
    const std::string specialId = FHid.ReadSpecialId();
    FHid.WritePlusDigest(password, specialId);
    const auto stamp = static_cast<uint16_t>(1 + FRandom.Random(ChangeStampRange));
    FHid.WriteChangeStamp(stamp);
    FHid.WriteModelCodeB(QuilHIDMap::PlusModelCode);
    FHid.RefreshChecksumD();
    FHid.WriteUpdateFlag(1);
    FHid.ForgetWrites();
    if (!FHid.HoldsPlusDigest(password, specialId))
        notHeld.push_back(PasswordChange::Step::PlusBlock);
    if (FHid.ReadChangeStamp() != stamp)
        notHeld.push_back(PasswordChange::Step::ChangeStamp);
    HidStepsHeld(QuilHIDMap::PlusModelCode, notHeld);
    return programmed;
}

void DongleWork::HidStepsHeld(uint16_t modelCode, std::vector<PasswordChange::Step>& notHeld) {
    FHid.ForgetWrites();
    if (FHid.ReadModelCode() != modelCode)
        notHeld.push_back(PasswordChange::Step::ModelCode);
    if (FHid.IsContentDamaged())
        notHeld.push_back(PasswordChange::Step::Checksums);
    if (FHid.ReadUpdateFlag() != 1)
        notHeld.push_back(PasswordChange::Step::UpdateFlag);
}

bool DongleWork::OpensWith(DongleModel model, const std::string& stored) {
    if (model == DongleModel::Legacy)
        return FLegacy.CheckPassword(stored);
    FHid.ForgetWrites();
    // Stored trimmed and padded, as ProgramDongle stores it.
    const std::optional<std::string> padded = QuilHIDMap::AreaText(stored, PasswordLength);
    return padded && FHid.CheckPassword(*padded);
}

bool DongleWork::HidHoldsPassword(const std::string& password, uint16_t modelCode) {
    FHid.ForgetWrites();
    // Stored trimmed and padded, as ProgramDongle stores it.
    const std::optional<std::string> stored = QuilHIDMap::AreaText(password, PasswordLength);
    return stored && FHid.CheckPassword(*stored) && FHid.ReadModelCode() == modelCode &&
           FHid.ReadUpdateFlag() == 1 && !FHid.IsContentDamaged();
}

// A new password gets the blank key block (only model 230 keeps one).
bool DongleWork::WriteLegacyPassword(const std::string& password,
                                     std::vector<PasswordChange::Step>& notHeld) {
    const bool programmed = FLegacy.WritePassword(password);
    FLegacy.WriteKeyBlock(TLockManager::BlankKeyBlock);
    FLegacy.WriteKeyFlag(1);
    const std::optional<TQuil::KeyBlock> block = FLegacy.ReadKeyBlock();
    if (block && *block != TLockManager::BlankKeyBlock)
        notHeld.push_back(PasswordChange::Step::KeyBlock);
    if (FLegacy.ReadKeyFlag() != 1)
        notHeld.push_back(PasswordChange::Step::KeyFlag);
    if (FLegacy.IsDamaged())
        notHeld.push_back(PasswordChange::Step::Checksums);
    return programmed;
}

bool DongleWork::BatchValuesFitDongle(DongleFamily family, const BatchValues& values) {
    if (family == DongleFamily::Legacy)
        return FLegacy.DataText(values.Data) && values.SpecifiedNetworkUsers <= FLegacy.ReadMaxNetUsers();
    return TLockManagerHID::DataText(values.Data) &&
           values.SpecifiedNetworkUsers <= FHid.ReadMaxNetworkUsers();
}

// The batch sequences write in the model's order, with its progress steps and pauses. The report
// line waits for the read-back of the whole dongle.

void DongleWork::ProgramHid(const BatchValues& values, const BatchHooks& hooks, const Timing& timing,
                            bool& passwordStored) {
    Step(hooks, 10, timing);
    passwordStored = FHid.StorePassword(values.Password);
    Step(hooks, 20, timing);
    FHid.RefreshChecksumD();
    FHid.WriteUpdateFlag(1);
    Step(hooks, 30, timing);
    FHid.WriteData(values.Data);
    FHid.WriteModelCodeA(QuilHIDMap::HidModelCode);
    Step(hooks, 50, timing);
    FHid.WriteCounter(values.Counter);
    FHid.WriteExeCounter(values.ExeCounter);
    Step(hooks, 70, timing);
    FHid.WriteTimer(values.Timer);
    Step(hooks, 100, timing);
    FHid.WriteSpecifiedNetworkUsers(values.SpecifiedNetworkUsers);
}

void DongleWork::ProgramPlus(const std::string& encoded, const BatchValues& values, const BatchHooks& hooks,
                             const Timing& timing, bool& passwordStored) {
    ShowStatus(hooks, "Please Wait..");
    ShowProgress(hooks, 20);
    // The Plus block and the Plus model code come before the password: the block's words are
    // summed by checksum D, whose mark then reads as such while any password word is stored, and
    // every password word is stored under the code with which the Plus login encodes what is
    // typed.
    FHid.WritePlusDigest(encoded, FHid.ReadSpecialId());
    FHid.WriteModelCodeB(QuilHIDMap::PlusModelCode);
    passwordStored = FHid.StorePassword(encoded);
    ShowStatus(hooks, "Please Wait..");
    ShowProgress(hooks, 40);
    PauseFor(hooks, timing.BatchMessagePause);
    ShowProgress(hooks, 60);
    // The password write summed checksum A; the Plus model code is under checksum B.
    FHid.WriteModelCodeB(QuilHIDMap::PlusModelCode);
    FHid.RefreshChecksumD();
    FHid.WriteUpdateFlag(1);
    ShowProgress(hooks, 80);
    FHid.WriteData(values.Data);
    FHid.WriteCounter(values.Counter);
    FHid.WriteExeCounter(values.ExeCounter);
    FHid.WriteTimer(values.Timer);
    FHid.WriteSpecifiedNetworkUsers(values.SpecifiedNetworkUsers);
    ShowProgress(hooks, 100);
}

// A new password gets the blank key block, as after a password change.
void DongleWork::ProgramLegacy(const BatchValues& values, bool& passwordStored) {
    passwordStored = FLegacy.StorePassword(values.Password);
    FLegacy.WriteKeyBlock(TLockManager::BlankKeyBlock);
    FLegacy.WriteKeyFlag(1);
    FLegacy.WriteData(values.Data);
    FLegacy.WriteCounter(values.Counter);
    FLegacy.WriteExeCounter(values.ExeCounter);
    FLegacy.WriteTimer(values.Timer);
    FLegacy.WriteSpecifiedNetUsers(values.SpecifiedNetworkUsers);
}

bool DongleWork::HoldsProgramming(DongleModel model, const std::string& stored, const BatchValues& values) {
    try {
        const Holding holding = ReadHolding(FamilyOf(model), Saved(values));
        // Called under the change-pending mark: the HID facade leaves the mark out of its damage
        // check, a legacy dongle is checked for damage once its mark is cleared.
        if (holding.NotHeld.Any() || (holding.Damaged && model != DongleModel::Legacy) ||
            !holding.HasPassword)
            return false;
        switch (model) {
        case DongleModel::Hid:
            return HidHoldsPassword(stored, QuilHIDMap::HidModelCode);
        case DongleModel::Plus:
            return HidHoldsPassword(stored, QuilHIDMap::PlusModelCode) &&
                   FHid.HoldsPlusDigest(stored, FHid.ReadSpecialId());
        case DongleModel::Legacy:
            return FLegacy.CheckPassword(stored) && LegacyKeysHold(1);
        }
        return false;
    } catch (...) {
        return false;
    }
}

// After a password change and after a reset the key block is blank (only model 230 keeps one).
bool DongleWork::LegacyKeysHold(uint8_t keyFlag) {
    const std::optional<TQuil::KeyBlock> block = FLegacy.ReadKeyBlock();
    return (!block || *block == TLockManager::BlankKeyBlock) && FLegacy.ReadKeyFlag() == keyFlag;
}

DongleWork::Holding DongleWork::ReadHolding(DongleFamily family, const SaveValues& expected) {
    const bool legacy = family == DongleFamily::Legacy;
    // A read stopped part-way leaves the fields it did not reach as they are: never as expected.
    DongleContent content;
    content.Counter = static_cast<uint16_t>(~expected.Counter);
    content.Timer = static_cast<uint16_t>(~expected.Timer);
    content.ExeCounter = static_cast<uint16_t>(~expected.ExeCounter);
    content.SpecifiedNetworkUsers = static_cast<uint16_t>(~expected.SpecifiedNetworkUsers);
    content.HasPassword = true;
    if (legacy) {
        FLegacy.ReadContent(content);
    } else {
        FHid.ForgetWrites();
        FHid.ReadContent(content);
    }
    const std::optional<std::string> data =
        legacy ? FLegacy.DataText(expected.Data) : TLockManagerHID::DataText(expected.Data);

    Holding holding;
    holding.Values = {content.Data, content.Counter, static_cast<uint16_t>(content.Timer), content.ExeCounter,
                      content.SpecifiedNetworkUsers};
    holding.NotHeld = {.Data = data != content.Data,
                       .Counter = content.Counter != expected.Counter,
                       .Timer = content.Timer != expected.Timer,
                       .ExeCounter = content.ExeCounter != expected.ExeCounter,
                       .SpecifiedNetworkUsers =
                           content.SpecifiedNetworkUsers != expected.SpecifiedNetworkUsers};
    holding.Damaged = legacy ? FLegacy.IsDamaged() : FHid.IsContentDamaged();
    holding.HasPassword = content.HasPassword;
    return holding;
}
