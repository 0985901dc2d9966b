#pragma once

#include "Encrypt.h"
#include "LegacyByteCache.h"
#include "LegacyProtocol.h"
#include "UntQuilDriver.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class RandomSource;

// The legacy dongle's command set: turns the driver's byte transfers into the dongle's fields, with
// the address rotation, the byte scrambling of every transfer, the word cipher and the checksums.
// A missing device reads as zeros throughout; the validity check rejects it.
//
// A failed transfer is remembered: a byte write raises TransferFailed when its own transfer fails or
// when one has failed since ClearTransferFailures (what it writes may be built on a lost answer), and
// for good when one failed while Initialize read the connection's keys.
//
// Within one hold of the device mutex a byte read is not read again (TLegacyByteCache), and a byte
// written is read again once, from the dongle, as the verification of the write. The identity word
// is always asked of the dongle: it tells whether the dongle that answers is still the one opened.
// A failed transfer, Initialize and an identity word that changed forget every byte known.
class TQuil {
public:
    struct TransferFailed : std::runtime_error {
        TransferFailed() : std::runtime_error("legacy dongle transfer failed") {}
    };

    using PasswordImage = std::array<uint8_t, LegacyProtocol::PasswordLength>;
    using KeyBlock = std::array<uint8_t, LegacyProtocol::KeyBlockLength>;

    TQuil(LegacyPort& port, RandomSource& random);

    // Byte level.
    uint8_t MapAddress(uint8_t address) const;
    uint8_t ReadByte(uint8_t physical);
    // Model 230 writes are read back from the dongle and repeated until they hold (at most 7
    // attempts).
    void WriteByte(uint8_t physical, uint8_t value);
    // Whether a transfer failed since ClearTransferFailures (or while Initialize ran).
    bool TransferFailedSince() const { return FFailed || FKeysSuspect; }
    void ClearTransferFailures() { FFailed = false; }
    // Every failed transfer so far, for a caller that checks a span of reads.
    uint64_t FailedTransfers() const { return FFailedTransfers; }
    uint8_t ReadInfoByte(uint16_t address);

    // Connection and checks.
    void Initialize();
    bool IsValidDongle();
    bool IsDamaged();
    // Every check of IsDamaged but checksum A's.
    bool IsDamagedBesidesChecksumA();
    uint16_t ReadModel() const;

    // Fields.
    uint16_t ReadLockId();
    std::array<std::string, 3> ReadSerialNumber();
    uint16_t ReadCounter();
    void WriteCounter(uint16_t value);
    uint16_t ReadTimer();
    void WriteTimer(uint16_t value);
    uint16_t ReadExeCounter();
    void WriteExeCounter(uint16_t value);
    uint16_t ReadSpecifiedNetUsers();
    void WriteSpecifiedNetUsers(uint16_t value);
    uint16_t ReadMaxNetUsers();
    std::string ReadData();
    void WriteData(const std::string& text);
    // The Data text as WriteData stores it (trimmed, padded to the model's capacity); nothing when
    // the text does not fit.
    std::optional<std::string> DataText(const std::string& text) const;
    std::string ReadSpecialId();
    std::optional<PasswordImage> EncodePasswordImage(const std::string& password);
    std::string ReadPasswordImage();
    void WritePassword(const std::string& password);
    uint16_t ReadStateWord();
    void WriteProgrammedState();
    void EnableWrite(uint8_t value);
    void WriteKeyBlock(const KeyBlock& block);
    void WriteKeyFlag(uint8_t value);
    // Only model 230 keeps a key block; none on the others.
    std::optional<KeyBlock> ReadKeyBlock();
    uint8_t ReadKeyFlag();

    // Checksums of the stored bytes.
    uint8_t ChecksumA();
    uint8_t ChecksumB();
    uint8_t ChecksumC();
    // Checksum A as the dongle keeps it, beside the Specified Network Users.
    uint8_t StoredChecksumA();
    void UpdatePasswordChecksum();
    void UpdateExtendedChecksum();

    // The mark of a change under way is checksum A's stored byte made not to match the bytes it
    // covers, so that every damage check sees a change cut short. The mark changes one byte of
    // checksum A's word, chosen so that the Specified Network Users sharing the word read the same.
    // False when no byte can be changed so; nothing is written then.
    bool MarkChecksumA();
    // While checksum A is held open, every write of its word (Counter, password, Specified Network
    // Users) stores a checksum that does not match, one byte away from the matching word; and before
    // a change of the bytes it covers, the stored checksum is moved off every sum the change passes
    // through. No cut of such a change leaves a matching checksum.
    void HoldChecksumAOpen(bool open) { FChecksumAOpen = open; }
    bool ChecksumAOpen() const { return FChecksumAOpen; }
    // Stores the matching checksum A: one byte write after a mark.
    void RestoreChecksumA();

private:
    uint16_t ReadInfoWord(uint8_t address);
    // Always from the dongle.
    uint8_t FetchByte(uint8_t physical);
    uint8_t FetchInfoByte(uint16_t address);
    void TransferLost();
    uint16_t ReadRawWord(uint8_t address);
    uint16_t ReadWord(uint8_t address); // deciphered with selector address / 2
    void WriteWord(uint8_t address, uint16_t value);
    void WriteRawWord(uint8_t address, uint16_t raw);
    uint16_t Encipher(uint16_t value, uint16_t selector);
    uint16_t Decipher(uint16_t value, uint16_t selector);
    std::string ReadText(uint8_t address, std::size_t length);
    void WriteText(uint8_t address, std::string_view text);
    uint8_t ReadVersionByte();
    void ReadVariant();
    bool VersionMatches();
    bool StateMatches(uint16_t state) const;
    bool FormatMatches();
    bool MarkerMatches();
    uint8_t Sum(unsigned first, unsigned last);
    using Checksums = std::bitset<256>;
    // The raw word at 26 that deciphers to the two bytes.
    uint16_t ChecksumWord(uint8_t users, uint8_t checksum);
    // A raw word one byte away from `near` that deciphers to `users` and a checksum outside `avoid`,
    // reached from `from` in the fewest byte writes with no write between them leaving a checksum in
    // `avoid`; none when there is no such word.
    std::optional<uint16_t> NearbyWord(uint16_t near, uint8_t users, const Checksums& avoid, uint16_t from);
    // Writes checksum A's word byte by byte in an order whose step between leaves no checksum in
    // `avoid` where one exists.
    void WriteChecksumWord(uint16_t raw, const Checksums& avoid);
    void StoreChecksumWord(uint8_t users, uint8_t checksum);
    // Before writing these bytes (logical address, stored byte) in this order, moves an open checksum
    // A off every sum they pass through.
    void AvoidSumsOf(const std::vector<std::pair<uint8_t, uint8_t>>& writes);
    bool Is230() const { return FModelFlag == LegacyProtocol::ModelFlag230; }

    TQuilDriver FDriver;
    TLegacyByteCache FKnown;
    RandomSource& FRandom;
    Encrypt::TBaseEncrypt FVersionCipher;
    std::unique_ptr<Encrypt::TBaseEncrypt> FCipher;
    LegacyProtocol::TConfigurationSet FSet = LegacyProtocol::Set202;

    // Connection values, renewed by Initialize.
    uint16_t FKeyF = 0;
    uint8_t FVariant = 0;
    uint8_t FModelFlag = 0;
    uint16_t FKeyC = 0;
    uint16_t FKeyD = 0;
    uint8_t FRotation = 0;
    uint16_t FKeyE = 0;
    uint16_t FKeyB = 0;
    uint16_t FKeyA = 0;
    uint8_t FKeyByte = 0;

    bool FChecksumAOpen = false;
    bool FFailed = false;
    uint64_t FFailedTransfers = 0;
    bool FKeysSuspect = false;
};
