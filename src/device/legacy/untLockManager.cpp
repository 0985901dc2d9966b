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
    try {
        return FQuil.ReadMaxNetUsers();
    } catch (...) {
        return 0;
    }
}

std::string TLockManager::ReadSpecialId() {
    try {
        return FQuil.ReadSpecialId();
    } catch (...) {
        return {};
    }
}

bool TLockManager::IsDamaged() {
    return FQuil.IsDamaged();
}

bool TLockManager::StoredImageIs(const std::string& password) {
    std::vector<uint8_t> stored;
    try {
        stored =
            TStringProcess::TextToBytes(FQuil.ReadPasswordImage().substr(0, LegacyProtocol::PasswordLength));
    } catch (...) {
        return false;
    }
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
        FQuil.EnableWrite(LegacyProtocol::WriteEnableValue);
        FQuil.WriteProgrammedState();
        FQuil.WritePassword(password);
        SerialText = ReadSerialNumber();
        return FQuil.ReadStateWord() == LegacyProtocol::ProgrammedState && StoredImageIs(password) &&
               ChecksumAHolds();
    } catch (...) {
        return false;
    }
}

bool TLockManager::WriteData(const std::string& text) {
    try {
        const auto stored = FQuil.DataText(text);
        if (!stored)
            return false;
        FQuil.EnableWrite(LegacyProtocol::WriteEnableValue);
        FQuil.WriteData(text);
        return FQuil.ReadData() == *stored;
    } catch (...) {
        return false;
    }
}

bool TLockManager::WriteCounter(uint16_t value) {
    try {
        FQuil.EnableWrite(LegacyProtocol::WriteEnableValue);
        FQuil.WriteCounter(value);
        return FQuil.ReadCounter() == value && ChecksumAHolds();
    } catch (...) {
        return false;
    }
}

bool TLockManager::WriteTimer(uint16_t value) {
    try {
        FQuil.EnableWrite(LegacyProtocol::WriteEnableValue);
        FQuil.WriteTimer(value);
        return FQuil.ReadTimer() == value;
    } catch (...) {
        return false;
    }
}

bool TLockManager::WriteExeCounter(uint16_t value) {
    try {
        FQuil.WriteExeCounter(value);
        return FQuil.ReadExeCounter() == value;
    } catch (...) {
        return false;
    }
}

bool TLockManager::WriteSpecifiedNetUsers(uint16_t value) {
    try {
        if (FQuil.ReadMaxNetUsers() < value)
            return false;
        FQuil.EnableWrite(LegacyProtocol::WriteEnableValue);
        FQuil.WriteSpecifiedNetUsers(value);
        return FQuil.ReadSpecifiedNetUsers() == value;
    } catch (...) {
        return false;
    }
}

void TLockManager::WriteKeyBlock(const TQuil::KeyBlock& block) {
    FQuil.WriteKeyBlock(block);
}

void TLockManager::WriteKeyFlag(uint8_t value) {
    FQuil.WriteKeyFlag(value);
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
               FQuil.ReadExeCounter() == 0 && !FQuil.IsDamaged();
    } catch (...) {
        return false;
    }
}
