#include "untLockManagerHID.h"

#include "untStringProcess.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <type_traits>

using namespace QuilHIDMap;

namespace {

// A guarded step: a transport error ends it and is not passed on.
template <typename Step> void Guarded(Step step) {
    try {
        step();
    } catch (...) {
    }
}

template <typename Read, typename Value = std::invoke_result_t<Read>>
Value Guarded(Read read, Value fallback) {
    try {
        return read();
    } catch (...) {
        return fallback;
    }
}

// The driver's error for an exchange that got no sound answer after all its attempts, as opposed to
// a transfer mutex that cannot be had.
bool NoSoundAnswer(const std::system_error& error) {
    return error.code() == std::errc::io_error;
}

// An exchange with no sound answer (a write not confirmed, or a read of a read-modify-write) is not
// passed on: the caller reads back what it relies on.
template <typename Write> void Unconfirmed(Write write) {
    try {
        write();
    } catch (const std::system_error& error) {
        if (!NoSoundAnswer(error))
            throw;
    }
}

} // namespace

TLockManagerHID::TLockManagerHID(HidServices& services, RandomSource& random) : FQuil(services, random) {}

// --- search and device ---------------------------------------------------------------------

bool TLockManagerHID::FindHidDongle(bool recount, uint8_t index) {
    return FindDongle(recount, index, false);
}

bool TLockManagerHID::FindPlusDongle(bool recount, uint8_t index) {
    return FindDongle(recount, index, true);
}

bool TLockManagerHID::FindDongle(bool recount, uint8_t index, bool plus) {
    if (!recount)
        return StillAnswers(plus);
    FDongleCount = FQuil.OpenDongle(index, FOpened);
    if (index != 0)
        return FOpened && TryOpenDongle(plus);
    // Index 0 counts and leaves the last dongle found open; it is tried first, then "HID-" 1, 2, ...,
    // each opened by itself.
    if (TryOpenDongle(plus))
        return true;
    for (uint8_t n = 1; n <= FDongleCount; ++n) {
        if (FQuil.IsCountedOpen(n))
            continue; // tried first
        if (FQuil.OpenCounted(n) && TryOpenDongle(plus))
            return true;
    }
    return false;
}

// A dongle whose version is too old for the Plus model is passed over before its keys are read.
bool TLockManagerHID::TryOpenDongle(bool plus) {
    return Guarded(
        [&] {
            if (plus && !FQuil.HasPlusVersion())
                return false;
            FQuil.LoadKeys();
            return IsModel(plus);
        },
        false);
}

bool TLockManagerHID::IsModel(bool plus) {
    return plus ? FQuil.IsPlusModel() : FQuil.IsHidModel();
}

bool TLockManagerHID::StillAnswers(bool plus) {
    // The keys stay those of the dongle found last: a pulled dongle answers nothing sensible and
    // another dongle has another identity word and marker.
    return Guarded([&] { return FQuil.AskIdentityWord() == FQuil.Keys().KeyF && IsModel(plus); }, false);
}

uint8_t TLockManagerHID::CountDongles() {
    FDongleCount = FQuil.OpenDongle(0, FOpened);
    FQuil.CloseDongle();
    return FDongleCount;
}

void TLockManagerHID::CloseDongle() {
    FQuil.CloseDongle();
}

uint8_t TLockManagerHID::OpenEntry() const {
    for (int n = 1; n <= FDongleCount; ++n)
        if (FQuil.IsCountedOpen(static_cast<uint8_t>(n)))
            return static_cast<uint8_t>(n);
    return 0;
}

uint16_t TLockManagerHID::ReadIdentityWord() {
    return Guarded([&] { return FQuil.AskIdentityWord(); }, uint16_t{0});
}

// --- reading -------------------------------------------------------------------------------

void TLockManagerHID::ReadContent(DongleContent& content) {
    Guarded([&] {
        const std::string serialNumber = ReadSerialNumber();
        content.Data = FQuil.ReadData();
        content.SerialNumber = serialNumber;
        content.MaxNetworkUsers = FQuil.ReadMaxNetworkUsers();
        content.SpecifiedNetworkUsers = FQuil.ReadSpecifiedNetworkUsers();
        content.Counter = FQuil.ReadCounter();
        content.ExeCounter = FQuil.ReadExeCounter();
        content.Timer = FQuil.ReadTimer();
        content.SpecialId = ReadSpecialId();
        content.HasPassword = HasPassword();
    });
}

uint8_t TLockManagerHID::ReadVersion() {
    return Guarded([&] { return FQuil.ReadVersion(); }, uint8_t{0});
}

uint16_t TLockManagerHID::ReadCounter() {
    return Guarded([&] { return FQuil.ReadCounter(); }, uint16_t{0});
}

uint16_t TLockManagerHID::ReadTimer() {
    return Guarded([&] { return FQuil.ReadTimer(); }, uint16_t{0});
}

uint16_t TLockManagerHID::ReadSpecifiedNetworkUsers() {
    return Guarded([&] { return FQuil.ReadSpecifiedNetworkUsers(); }, uint16_t{0});
}

uint16_t TLockManagerHID::ReadMaxNetworkUsers() {
    return Guarded([&] { return FQuil.ReadMaxNetworkUsers(); }, uint16_t{0});
}

std::string TLockManagerHID::ReadSpecialId() {
    return Guarded([&] { return FQuil.ReadSpecialId(); }, std::string());
}

uint16_t TLockManagerHID::ReadExeCounter() {
    return FQuil.ReadExeCounter();
}

uint16_t TLockManagerHID::ReadModelCode() {
    try {
        return FQuil.ReadModelCode();
    } catch (const std::system_error& error) {
        // Read before the lock check: a dongle pulled or replaced is no model, and the lock check
        // then tells which. The dongle found still answering passes the error on.
        if (!NoSoundAnswer(error) || StillTheDongleFound())
            throw;
        return 0;
    }
}

bool TLockManagerHID::StillTheDongleFound() {
    return Guarded([&] { return FQuil.AskIdentityWord() == FQuil.Keys().KeyF; }, false);
}

uint16_t TLockManagerHID::ReadUpdateFlag() {
    return FQuil.ReadUpdateFlag();
}

uint16_t TLockManagerHID::ReadChangeStamp() {
    return FQuil.ReadChangeStamp();
}

bool TLockManagerHID::HoldsPlusDigest(const std::string& password, const std::string& specialId) {
    return FQuil.ReadPlusBlock() == PlusDigest(password, specialId);
}

std::optional<std::string> TLockManagerHID::DataText(const std::string& text) {
    return AreaText(text, DataLength);
}

bool TLockManagerHID::CheckPassword(const std::string& password) {
    return StoredPasswordIs(FQuil.EncipherPassword(password));
}

bool TLockManagerHID::HasPassword() {
    // What a reset stores: 16 blanks.
    return !StoredPasswordIs(FQuil.EncipherPassword(std::string(PasswordLength, ' ')));
}

bool TLockManagerHID::StoredPasswordWordsOf(const std::vector<std::string>& passwords) {
    const std::vector<uint8_t> stored = StoredPassword();
    if (stored.size() != PasswordLength)
        return false;
    std::vector<std::vector<uint8_t>> candidates;
    for (const std::string& password : passwords) {
        if (const std::optional<std::string> text = AreaText(password, PasswordLength))
            candidates.push_back(FQuil.EncipherPassword(*text));
    }
    for (std::size_t at = 0; at < PasswordLength; at += 2) {
        const auto sameWord = [&](const std::vector<uint8_t>& candidate) {
            return candidate.size() == PasswordLength && candidate[at] == stored[at] &&
                   candidate[at + 1] == stored[at + 1];
        };
        if (std::none_of(candidates.begin(), candidates.end(), sameWord))
            return false;
    }
    return true;
}

bool TLockManagerHID::StoredPasswordIs(const std::vector<uint8_t>& enciphered) {
    const std::vector<uint8_t> stored = StoredPassword();
    return stored.size() == PasswordLength && stored == enciphered;
}

std::vector<uint8_t> TLockManagerHID::StoredPassword() {
    return TStringProcess::TextToBytes(
        Guarded([&] { return FQuil.ReadStoredPassword().substr(0, PasswordLength); }, std::string()));
}

bool TLockManagerHID::IsSpecialAreaBad() {
    return Guarded([&] { return FQuil.IsSpecialAreaBad(); }, true);
}

bool TLockManagerHID::IsContentDamaged() {
    return Guarded([&] { return FQuil.IsContentDamaged(); }, true);
}

std::string TLockManagerHID::ReadSerialNumber() {
    const std::array<std::string, 3> parts = FQuil.ReadSerialParts();
    return parts[0] + "-" + parts[1] + "-" + parts[2];
}

// --- changing ------------------------------------------------------------------------------

void TLockManagerHID::WriteCounter(uint16_t value) {
    Guarded([&] { FQuil.WriteCounter(value); });
}

void TLockManagerHID::WriteTimer(uint16_t value) {
    Guarded([&] { FQuil.WriteTimer(value); });
}

void TLockManagerHID::WriteExeCounter(uint16_t value) {
    Guarded([&] { FQuil.WriteExeCounter(value); });
}

void TLockManagerHID::WriteData(const std::string& text) {
    if (!AreaText(text, DataLength))
        return;
    Guarded([&] { PendingChange([&] { FQuil.WriteData(text); }); });
}

void TLockManagerHID::WriteSpecifiedNetworkUsers(uint16_t value) {
    Guarded([&] {
        if (value <= FQuil.ReadMaxNetworkUsers())
            PendingChange([&] { FQuil.WriteSpecifiedNetworkUsers(value); });
    });
}

bool TLockManagerHID::ProgramDongle(const std::string& password) {
    if (!StorePassword(password))
        return false;
    return Guarded(
        [&] {
            FLogFile.AddToReport(
                TLogFile::ProgrammedLine(ReadSerialNumber(), std::chrono::system_clock::now()));
            FLogFile.WriteReport();
            FLogFile.ClearReport();
            return true;
        },
        false);
}

bool TLockManagerHID::StorePassword(const std::string& password) {
    const std::optional<std::string> stored = AreaText(password, PasswordLength);
    if (!stored)
        return false;
    return Guarded(
        [&] {
            // A word the dongle does not confirm ends neither part: what is read back decides.
            PendingChange([&] {
                Unconfirmed([&] { FQuil.MarkProgrammed(); });
                Unconfirmed([&] { FQuil.WritePassword(password); });
            });
            // A dongle pulled or refusing writes must not pass for programmed.
            FQuil.ForgetWrites();
            return FQuil.ReadStateWord() == StateProgrammed &&
                   StoredPasswordIs(FQuil.EncipherPassword(*stored));
        },
        false);
}

void TLockManagerHID::WritePlusDigest(const std::string& password, const std::string& specialId) {
    Guarded([&] { FQuil.WritePlusDigest(password, specialId); });
}

void TLockManagerHID::WriteChangeStamp(uint16_t value) {
    Guarded([&] { FQuil.WriteChangeStamp(value); });
}

void TLockManagerHID::ResetDongle() {
    // A reset makes checksum D sound whatever it was. It is refreshed last rather than before the
    // update flag and the model code: those two words are outside its sum, so the end result is
    // the same, and a reset cut off before its end still reads as damaged.
    Guarded([&] {
        FQuil.MarkChangePending();
        FQuil.WriteData("");
        FQuil.WritePassword("");
        FQuil.WriteSpecifiedNetworkUsers(0);
        FQuil.WriteCounter(0);
        FQuil.WriteTimer(0);
        FQuil.WriteExeCounter(0);
        FQuil.WriteUpdateFlag(0);
        FQuil.WriteModelCodeA(HidModelCode);
        FQuil.RefreshChecksumD();
    });
}

void TLockManagerHID::WriteModelCodeA(uint16_t code) {
    Unconfirmed([&] { FQuil.WriteModelCodeA(code); });
}

void TLockManagerHID::WriteModelCodeB(uint16_t code) {
    Unconfirmed([&] { FQuil.WriteModelCodeB(code); });
}

void TLockManagerHID::WriteUpdateFlag(uint16_t value) {
    Unconfirmed([&] { FQuil.WriteUpdateFlag(value); });
}

void TLockManagerHID::RefreshChecksumD() {
    Unconfirmed([&] { FQuil.RefreshChecksumD(); });
}

bool TLockManagerHID::RunMarked(const std::function<bool()>& change) {
    if (FQuil.ChangeMarkHeld())
        return change();
    // A change cut short before is taken up under the mark it left.
    const bool marked = Guarded(
        [&] {
            if (FQuil.IsChangePending())
                return true;
            Unconfirmed([&] { FQuil.WriteChangeMark(); });
            FQuil.ForgetWrites();
            return FQuil.IsChangePending();
        },
        false);
    if (!marked)
        return false;
    {
        struct MarkHeld {
            TQuilHID& Quil;
            explicit MarkHeld(TQuilHID& quil) : Quil(quil) { Quil.HoldChangeMark(true); }
            ~MarkHeld() { Quil.HoldChangeMark(false); }
        } held(FQuil);
        if (!change())
            return false;
    }
    return Guarded(
        [&] {
            Unconfirmed([&] { FQuil.RefreshChecksumD(); });
            FQuil.ForgetWrites();
            return !FQuil.IsContentDamaged();
        },
        false);
}

bool TLockManagerHID::ChangeCutShort() {
    return Guarded([&] { return FQuil.IsChangePending(); }, false);
}

void TLockManagerHID::PendingChange(const std::function<void()>& change) {
    const bool sound = FQuil.MarkChangePending();
    change();
    // Checksum D left pending by a refresh the dongle does not confirm reads as damaged, never as
    // mixed: the caller's read-back of what it wrote decides.
    if (sound)
        Unconfirmed([&] { FQuil.RefreshChecksumD(); });
}
