#include "untLockManager.h"

#include "untStringProcess.h"

#include <algorithm>
#include <chrono>
#include <iostream>

TLockManager::TLockManager(LegacyPort& port, RandomSource& random,
                           std::shared_ptr<TLegacyChangeJournal> journal)
    : FQuil(port, random), FJournal(std::move(journal)) {}

bool TLockManager::OpenLegacyDongle() {
    FQuil.Initialize();
    try {
        return FQuil.IsValidDongle();
    } catch (...) {
        return false;
    }
}

void TLockManager::ReadContent(DongleContent& content) {
    try {
        content.SerialNumber = ReadSerialNumber();
        content.Data = FQuil.ReadData();
        content.MaxNetworkUsers = FQuil.ReadMaxNetUsers();
        content.SpecifiedNetworkUsers = FQuil.ReadSpecifiedNetUsers();
        content.Counter = FQuil.ReadCounter();
        content.ExeCounter = FQuil.ReadExeCounter();
        content.Timer = FQuil.ReadTimer();
        content.VersionText = std::to_string(FQuil.ReadModel());
    } catch (...) {
    }
    content.SpecialId = ReadSpecialId();
    content.HasPassword = HasPassword();
}

uint16_t TLockManager::ReadLockId() {
    return FQuil.ReadLockId();
}

uint16_t TLockManager::ReadModel() {
    try {
        return FQuil.ReadModel();
    } catch (...) {
        return 0;
    }
}

uint16_t TLockManager::ReadCounter() {
    try {
        return FQuil.ReadCounter();
    } catch (...) {
        return 0;
    }
}

uint16_t TLockManager::ReadTimer() {
    try {
        return FQuil.ReadTimer();
    } catch (...) {
        return 0;
    }
}

uint16_t TLockManager::ReadExeCounter() {
    return FQuil.ReadExeCounter();
}

uint16_t TLockManager::ReadSpecifiedNetUsers() {
    try {
        return FQuil.ReadSpecifiedNetUsers();
    } catch (...) {
        return 0;
    }
}

uint16_t TLockManager::ReadMaxNetUsers() {
    const uint64_t failed = FQuil.FailedTransfers();
    const uint16_t max = FQuil.ReadMaxNetUsers();
    // A number built on a lost answer would refuse or allow a count wrongly.
    if (FQuil.FailedTransfers() != failed)
        throw TQuil::TransferFailed();
    return max;
}

std::string TLockManager::ReadSpecialId() {
    try {
        return FQuil.ReadSpecialId();
    } catch (...) {
        return {};
    }
}

// A check that lost an answer cannot vouch for the dongle.
bool TLockManager::IsDamaged() {
    const uint64_t failed = FQuil.FailedTransfers();
    const bool damaged = FQuil.IsDamaged();
    return damaged || FQuil.FailedTransfers() != failed;
}

bool TLockManager::StoredImageIs(const std::string& password) {
    std::vector<uint8_t> stored;
    const uint64_t failed = FQuil.FailedTransfers();
    try {
        stored =
            TStringProcess::TextToBytes(FQuil.ReadPasswordImage().substr(0, LegacyProtocol::PasswordLength));
    } catch (...) {
        return false;
    }
    if (FQuil.FailedTransfers() != failed)
        return false;
    const auto image = FQuil.EncodePasswordImage(password);
    return image && std::equal(stored.begin(), stored.end(), image->begin(), image->end());
}

bool TLockManager::CheckPassword(const std::string& password) {
    return StoredImageIs(password);
}

bool TLockManager::HasPassword() {
    return !StoredImageIs(std::string(LegacyProtocol::PasswordLength, ' '));
}

std::string TLockManager::ReadSerialNumber() {
    const auto groups = FQuil.ReadSerialNumber();
    return groups[0] + "-" + groups[1] + "-" + groups[2];
}

bool TLockManager::ChecksumAHolds() {
    return FQuil.ChecksumA() == FQuil.StoredChecksumA();
}

bool TLockManager::ChangeCutShort() {
    if (!FJournal)
        return false;
    // Reads raise nothing; a lost answer is seen in the count.
    const uint64_t failed = FQuil.FailedTransfers();
    const bool cutShort = !ChecksumAHolds() && !FQuil.IsDamagedBesidesChecksumA() &&
                          FJournal->Holds(FQuil.ReadLockId(), ReadSerialNumber());
    return cutShort && FQuil.FailedTransfers() == failed;
}

void TLockManager::JournalAdd() {
    if (FJournal && !FJournal->Add(FQuil.ReadLockId(), ReadSerialNumber()))
        std::clog << "quil: the change goes on unjournalled; cut short it reads as damage: "
                  << FJournal->LastError() << '\n';
}

void TLockManager::JournalRemove() {
    if (FJournal && !FJournal->Remove(FQuil.ReadLockId(), ReadSerialNumber()))
        std::clog << "quil: a completed change stays in the journal: " << FJournal->LastError() << '\n';
}

// Inside a marked change a failed transfer stays known to its end: a write would otherwise go on
// over it, and the mark come off a change that did not complete.
void TLockManager::StartWrite() {
    if (FMarkDepth == 0)
        FQuil.ClearTransferFailures();
}

bool TLockManager::Marked(const std::function<bool()>& change, Restore restore) {
    if (FMarkDepth > 0)
        return change();
    const bool held = ChecksumAHolds();
    const bool restores =
        held || restore == Restore::Always || (restore == Restore::IfItHeldOrCutShort && ChangeCutShort());
    // What the mark and its restoring are built on must be the dongle's answer.
    if (FQuil.TransferFailedSince())
        return false;
    struct Span {
        TLockManager& Manager;
        explicit Span(TLockManager& manager) : Manager(manager) { ++Manager.FMarkDepth; }
        ~Span() {
            --Manager.FMarkDepth;
            Manager.FQuil.HoldChecksumAOpen(false);
        }
    } span(*this);
    if (held) {
        // The entry goes first: a mark on the dongle without it would read as damage of its own.
        JournalAdd();
        // The mark reads back before anything it guards is written.
        if (!FQuil.MarkChecksumA() || ChecksumAHolds() || FQuil.TransferFailedSince()) {
            JournalRemove();
            return false;
        }
    }
    FQuil.HoldChecksumAOpen(true);
    if (!change())
        return false;
    if (!restores)
        return !FQuil.TransferFailedSince();
    FQuil.RestoreChecksumA();
    if (!ChecksumAHolds() || FQuil.TransferFailedSince())
        return false;
    JournalRemove();
    return true;
}

bool TLockManager::RunMarked(const std::function<bool()>& change) {
    try {
        StartWrite();
        return Marked(change, Restore::IfItHeldOrCutShort);
    } catch (const std::exception& failure) {
        std::clog << "quil: a marked legacy change ended: " << failure.what() << '\n';
        return false;
    }
}

// A cut of a field under checksum A leaves a checksum that does not match of its own; the journal
// tells that this program cut it.
bool TLockManager::SummedWrite(const std::function<bool()>& change) {
    if (FMarkDepth > 0 || !ChecksumAHolds())
        return Marked(change, Restore::IfItHeld);
    JournalAdd();
    if (!change() || !ChecksumAHolds() || FQuil.TransferFailedSince())
        return false;
    JournalRemove();
    return true;
}

bool TLockManager::WritePassword(const std::string& password) {
    if (!StorePassword(password))
        return false;
    FLog.AddToReport(TLogFile::ProgrammedLine(SerialText, std::chrono::system_clock::now()));
    FLog.WriteReport();
    FLog.ClearReport();
    return true;
}

bool TLockManager::StorePassword(const std::string& password) {
    try {
        // Writing the programmed state alone would re-key a stored password under another variant.
        if (!FQuil.EncodePasswordImage(password))
            return false;
        StartWrite();
        FQuil.EnableWrite(LegacyProtocol::WriteEnableValue);
        if (!Marked(
                [&] {
                    FQuil.WriteProgrammedState();
                    return FQuil.ReadStateWord() == LegacyProtocol::ProgrammedState;
                },
                Restore::IfItHeld))
            return false;
        const bool stored = SummedWrite([&] {
            FQuil.WritePassword(password);
            return StoredImageIs(password) && (FQuil.ChecksumAOpen() || ChecksumAHolds());
        });
        SerialText = ReadSerialNumber();
        return stored && !FQuil.TransferFailedSince();
    } catch (...) {
        return false;
    }
}

bool TLockManager::WriteData(const std::string& text) {
    try {
        const auto stored = FQuil.DataText(text);
        if (!stored)
            return false;
        StartWrite();
        FQuil.EnableWrite(LegacyProtocol::WriteEnableValue);
        return Marked(
            [&] {
                FQuil.WriteData(text);
                return FQuil.ReadData() == *stored;
            },
            Restore::IfItHeld);
    } catch (...) {
        return false;
    }
}

bool TLockManager::WriteCounter(uint16_t value) {
    try {
        StartWrite();
        FQuil.EnableWrite(LegacyProtocol::WriteEnableValue);
        return SummedWrite([&] {
                   FQuil.WriteCounter(value);
                   return FQuil.ReadCounter() == value && (FQuil.ChecksumAOpen() || ChecksumAHolds());
               }) &&
               !FQuil.TransferFailedSince();
    } catch (...) {
        return false;
    }
}

bool TLockManager::WriteTimer(uint16_t value) {
    try {
        StartWrite();
        FQuil.EnableWrite(LegacyProtocol::WriteEnableValue);
        return Marked(
            [&] {
                FQuil.WriteTimer(value);
                return FQuil.ReadTimer() == value;
            },
            Restore::IfItHeld);
    } catch (...) {
        return false;
    }
}

bool TLockManager::WriteExeCounter(uint16_t value) {
    try {
        StartWrite();
        return Marked(
            [&] {
                FQuil.WriteExeCounter(value);
                return FQuil.ReadExeCounter() == value;
            },
            Restore::IfItHeld);
    } catch (...) {
        return false;
    }
}

bool TLockManager::WriteSpecifiedNetUsers(uint16_t value) {
    try {
        StartWrite();
        if (FQuil.ReadMaxNetUsers() < value)
            return false;
        FQuil.EnableWrite(LegacyProtocol::WriteEnableValue);
        // The count's word carries checksum A: a dongle whose checksum A does not hold is not
        // written sound.
        return Marked(
            [&] {
                FQuil.WriteSpecifiedNetUsers(value);
                return FQuil.ReadSpecifiedNetUsers() == value;
            },
            Restore::IfItHeld);
    } catch (...) {
        return false;
    }
}

// The key block is covered by checksum C and the key flag is one byte: neither needs the mark. A
// failed transfer ends the write where it stands.
void TLockManager::WriteKeyBlock(const TQuil::KeyBlock& block) {
    try {
        StartWrite();
        FQuil.WriteKeyBlock(block);
    } catch (const TQuil::TransferFailed&) {
    }
}

void TLockManager::WriteKeyFlag(uint8_t value) {
    try {
        StartWrite();
        FQuil.WriteKeyFlag(value);
    } catch (const TQuil::TransferFailed&) {
    }
}

std::optional<TQuil::KeyBlock> TLockManager::ReadKeyBlock() {
    return FQuil.ReadKeyBlock();
}

uint8_t TLockManager::ReadKeyFlag() {
    return FQuil.ReadKeyFlag();
}

std::optional<std::string> TLockManager::DataText(const std::string& text) const {
    return FQuil.DataText(text);
}

bool TLockManager::ResetDongle() {
    try {
        StartWrite();
        // Every field is written, so checksum A is stored anew: a reset repairs a change cut short.
        const bool blank = Marked(
            [&] {
                FQuil.WriteData("");
                FQuil.WritePassword("");
                FQuil.WriteSpecifiedNetUsers(0);
                FQuil.WriteCounter(0);
                FQuil.WriteTimer(0);
                FQuil.WriteExeCounter(0);
                FQuil.WriteKeyBlock(BlankKeyBlock);
                FQuil.WriteKeyFlag(0);
                return FQuil.ReadData() == FQuil.DataText("") && StoredImageIs("") &&
                       FQuil.ReadSpecifiedNetUsers() == 0 && FQuil.ReadCounter() == 0 &&
                       FQuil.ReadTimer() == 0 && FQuil.ReadExeCounter() == 0;
            },
            Restore::Always);
        return blank && !IsDamaged();
    } catch (...) {
        return false;
    }
}
