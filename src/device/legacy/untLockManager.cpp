#include "untLockManager.h"

#include "untStringProcess.h"

#include <algorithm>
#include <chrono>

TLockManager::TLockManager(LegacyPort& port, RandomSource& random) : FQuil(port, random) {}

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

bool TLockManager::MarkedChange(uint8_t fields, const std::function<bool()>& change) {
    // Bits another change left stay set: only a change that rewrites their fields takes them off.
    const uint8_t before = FQuil.ReadChangePending();
    FQuil.WriteChangePending(static_cast<uint8_t>(before | fields));
    if (!change())
        return false;
    const auto after = static_cast<uint8_t>(before & ~fields);
    FQuil.WriteChangePending(after);
    // A mark left set by a write the dongle refused would make a dongle said written read as damaged.
    return FQuil.ReadChangePending() == after && !FQuil.TransferFailedSince();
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
        FQuil.ClearTransferFailures();
        FQuil.EnableWrite(LegacyProtocol::WriteEnableValue);
        if (!MarkedChange(LegacyProtocol::ChangePendingBits::State, [&] {
                FQuil.WriteProgrammedState();
                return FQuil.ReadStateWord() == LegacyProtocol::ProgrammedState;
            }))
            return false;
        FQuil.WritePassword(password);
        SerialText = ReadSerialNumber();
        return StoredImageIs(password) && ChecksumAHolds() && !FQuil.TransferFailedSince();
    } catch (...) {
        return false;
    }
}

bool TLockManager::WriteData(const std::string& text) {
    try {
        const auto stored = FQuil.DataText(text);
        if (!stored)
            return false;
        FQuil.ClearTransferFailures();
        FQuil.EnableWrite(LegacyProtocol::WriteEnableValue);
        return MarkedChange(LegacyProtocol::ChangePendingBits::Data, [&] {
            FQuil.WriteData(text);
            return FQuil.ReadData() == *stored;
        });
    } catch (...) {
        return false;
    }
}

bool TLockManager::WriteCounter(uint16_t value) {
    try {
        FQuil.ClearTransferFailures();
        FQuil.EnableWrite(LegacyProtocol::WriteEnableValue);
        FQuil.WriteCounter(value);
        return FQuil.ReadCounter() == value && ChecksumAHolds() && !FQuil.TransferFailedSince();
    } catch (...) {
        return false;
    }
}

bool TLockManager::WriteTimer(uint16_t value) {
    try {
        FQuil.ClearTransferFailures();
        FQuil.EnableWrite(LegacyProtocol::WriteEnableValue);
        return MarkedChange(LegacyProtocol::ChangePendingBits::Timer, [&] {
            FQuil.WriteTimer(value);
            return FQuil.ReadTimer() == value;
        });
    } catch (...) {
        return false;
    }
}

bool TLockManager::WriteExeCounter(uint16_t value) {
    try {
        FQuil.ClearTransferFailures();
        return MarkedChange(LegacyProtocol::ChangePendingBits::ExeCounter, [&] {
            FQuil.WriteExeCounter(value);
            return FQuil.ReadExeCounter() == value;
        });
    } catch (...) {
        return false;
    }
}

bool TLockManager::WriteSpecifiedNetUsers(uint16_t value) {
    try {
        FQuil.ClearTransferFailures();
        if (FQuil.ReadMaxNetUsers() < value)
            return false;
        FQuil.EnableWrite(LegacyProtocol::WriteEnableValue);
        // The count's word carries checksum A, written back as read: a dongle whose checksum A does
        // not hold is not written sound.
        return MarkedChange(LegacyProtocol::ChangePendingBits::NetUsers, [&] {
            FQuil.WriteSpecifiedNetUsers(value);
            return FQuil.ReadSpecifiedNetUsers() == value && ChecksumAHolds();
        });
    } catch (...) {
        return false;
    }
}

// The key block is covered by checksum C and the key flag is one byte: neither needs the mark. A
// failed transfer ends the write where it stands.
void TLockManager::WriteKeyBlock(const TQuil::KeyBlock& block) {
    try {
        FQuil.ClearTransferFailures();
        FQuil.WriteKeyBlock(block);
    } catch (const TQuil::TransferFailed&) {
    }
}

void TLockManager::WriteKeyFlag(uint8_t value) {
    try {
        FQuil.ClearTransferFailures();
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
        FQuil.ClearTransferFailures();
        // Every field is written, so the whole mark comes off: a reset repairs a change left pending.
        const bool blank = MarkedChange(LegacyProtocol::ChangePendingBits::All, [&] {
            FQuil.WriteData("");
            FQuil.WritePassword("");
            FQuil.WriteSpecifiedNetUsers(0);
            FQuil.WriteCounter(0);
            FQuil.WriteTimer(0);
            FQuil.WriteExeCounter(0);
            FQuil.WriteKeyBlock(BlankKeyBlock);
            FQuil.WriteKeyFlag(0);
            return FQuil.ReadData() == FQuil.DataText("") && StoredImageIs("") &&
                   FQuil.ReadSpecifiedNetUsers() == 0 && FQuil.ReadCounter() == 0 && FQuil.ReadTimer() == 0 &&
                   FQuil.ReadExeCounter() == 0;
        });
        return blank && !IsDamaged();
    } catch (...) {
        return false;
    }
}
