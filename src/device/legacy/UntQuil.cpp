/*
 * Turns the dongle's fields into scrambled byte transfers through the driver. A byte read tries
 * the byte cache FKnown first; FetchByte scrambles the address with a random nonce and unscrambles
 * the reply. A write is one transfer on model 202, or three masked sub-transfers read back until
 * they hold on model 230. A word is two bytes at rotated addresses, enciphered by FCipher with
 * selector address / 2 and the keys that Initialize reads, so Initialize must run before any field
 * is used. Checksum A shares word 26 with the Specified Network Users, and while it is held open,
 * writes route through AvoidSumsOf and StoreChecksumWord so the stored byte never matches.
 */
#include "UntQuil.h"

#include "ConvertsByte.h"

#include <algorithm>
#include <span>

using namespace LegacyProtocol;

namespace {

// Blanks and control characters at both ends go.
std::string Trim(const std::string& text) {
    // Bytes at or below the space character are dropped, compared unsigned so bytes above 127 are
    // kept; for an empty or all-blank text `first` is not before `last`, and the result is empty.
    const auto kept = [](char c) { return static_cast<unsigned char>(c) > ' '; };
    const auto first = std::find_if(text.begin(), text.end(), kept);
    const auto last = std::find_if(text.rbegin(), text.rend(), kept).base();
    return first < last ? std::string(first, last) : std::string();
}

uint8_t High(uint16_t word) {
    return static_cast<uint8_t>(word >> 8);
}

uint8_t Low(uint16_t word) {
    return static_cast<uint8_t>(word & 0xFF);
}

// The cipher's selector is the word index, so both bytes of a word share it: addresses 26 and 27
// both give 13.
uint16_t Selector(unsigned address) {
    return static_cast<uint16_t>(address / 2);
}

} // namespace

// FCipher starts as the base cipher; Initialize replaces it with the 202 or 2.0.1 cipher when the
// version byte matches one.
TQuil::TQuil(LegacyPort& port, RandomSource& random)
    : FDriver(port), FRandom(random), FVersionCipher(random),
      FCipher(std::make_unique<Encrypt::TBaseEncrypt>(random)) {}

// Only addresses below 128 rotate, and they wrap within 0..127: with FRotation 10, address 120
// maps to (120 + 10) % 128 = 2, while 130 stays 130.
uint8_t TQuil::MapAddress(uint8_t address) const {
    if (address >= AddressModulus)
        return address;
    return static_cast<uint8_t>((address + FRotation) % AddressModulus);
}

uint8_t TQuil::ReadByte(uint8_t physical) {
    if (const auto known = FKnown.Data(physical))
        return *known;
    return FetchByte(physical);
}

// The nonce travels as the high byte of the DataWord beside the scrambled address, and the same
// nonce unscrambles the reply. Only replies whose transfer was taken enter the cache; a lost one
// clears it and still returns the unscrambled zero.
uint8_t TQuil::FetchByte(uint8_t physical) {
    const uint8_t nonce = FCipher->RandomByte(NonceRange);
    uint8_t scrambled = physical;
    Encrypt::TBaseEncrypt::ScrambleByteA(scrambled, nonce);
    uint8_t reply = 0;
    const bool taken =
        FDriver.ExecuteCommand(FSet.ReadCode, TConvertsByte::MakeWord(nonce, scrambled), 0, reply);
    Encrypt::TBaseEncrypt::ScrambleByteB(reply, nonce);
    if (taken)
        FKnown.ReadData(physical, reply);
    else
        TransferLost();
    return reply;
}

// The dongle may have gone, and the one answering next may be another: nothing known stays so.
void TQuil::TransferLost() {
    // FFailed is reset only by ClearTransferFailures and Initialize; the counter is never reset,
    // so a caller compares two readings of it.
    FFailed = true;
    ++FFailedTransfers;
    FKnown.Clear();
}

void TQuil::WriteByte(uint8_t physical, uint8_t value) {
    // Before Initialize the model flag is 0, and nothing is written.
    if (FModelFlag != ModelFlag202 && FModelFlag != ModelFlag230)
        return;
    // A lost transfer ends the change where it stands: going on would sum checksums over bytes the
    // dongle never got, or store bytes built on an answer that never came.
    const auto taken = [this](bool ok) {
        if (!ok)
            TransferLost();
        if (TransferFailedSince())
            throw TransferFailed();
    };
    // Throws before any transfer when a failure is already pending since the last clearance, or
    // the keys were read while one failed.
    taken(true);
    const uint8_t nonce = FCipher->RandomByte(NonceRange);
    uint8_t scrambledValue = value;
    Encrypt::TBaseEncrypt::ScrambleByteA(scrambledValue, nonce);
    uint8_t scrambledAddress = physical;
    Encrypt::TBaseEncrypt::ScrambleByteA(scrambledAddress, nonce);
    uint8_t ignored = 0;
    if (FModelFlag == ModelFlag202) {
        // Marking the byte written makes its next read go to the dongle, which is the verification
        // of this write.
        FKnown.Wrote(physical);
        taken(FDriver.ExecuteCommand(FSet.WriteCode, TConvertsByte::MakeWord(nonce, scrambledAddress),
                                     scrambledValue, ignored));
        return;
    }
    // Each sub-transfer gets the scrambled address and value XORed with its own mask, and the
    // nonce byte gets a check nibble over the masked address; these stay the same across the
    // attempts.
    std::array<uint16_t, 3> addressWords{};
    std::array<uint16_t, 3> dataWords{};
    for (std::size_t k = 0; k < SubWriteCodes.size(); ++k) {
        const uint8_t masked = scrambledAddress ^ SubWriteMasks[k];
        uint8_t checked = nonce;
        Encrypt::TBaseEncrypt::CheckNibble(checked, masked, CheckPolynomial);
        addressWords[k] = TConvertsByte::MakeWord(checked, masked);
        dataWords[k] = static_cast<uint8_t>(scrambledValue ^ SubWriteMasks[k]);
    }
    for (int attempt = 1; attempt <= MaxWriteAttempts; ++attempt) {
        // Each attempt leaves the byte unknown until it is read back: the last one, never read back,
        // may be stored although those before it were not.
        FKnown.Wrote(physical);
        for (std::size_t k = 0; k < SubWriteCodes.size(); ++k)
            taken(FDriver.ExecuteCommand(SubWriteCodes[k], addressWords[k], dataWords[k], ignored));
        if (attempt == MaxWriteAttempts)
            return;
        // The read-back is compared with the unscrambled value; a match leaves the fetched byte
        // known in the cache.
        const uint8_t stored = FetchByte(physical);
        // FetchByte reports a lost answer only through TransferLost, so this rethrows it here
        // rather than comparing a reply that never came.
        taken(true);
        if (stored == value)
            return;
    }
}

uint8_t TQuil::ReadInfoByte(uint16_t address) {
    if (const auto known = FKnown.Info(address))
        return *known;
    return FetchInfoByte(address);
}

// A lost transfer returns zero without caching; the first reply for an address is cached, and a
// later differing reply clears the whole cache before being stored.
uint8_t TQuil::FetchInfoByte(uint16_t address) {
    uint8_t reply = 0;
    if (!FDriver.ExecuteCommand(FSet.InfoCode, address, 0, reply)) {
        TransferLost();
        return reply;
    }
    // The information area never changes: a byte that differs comes from another dongle.
    const auto known = FKnown.Info(address);
    if (known && *known != reply)
        FKnown.Clear();
    FKnown.ReadInfo(address, reply);
    return reply;
}

uint16_t TQuil::ReadInfoWord(uint8_t address) {
    // Reading the high byte in its own statement fixes the transfer order, which an argument list
    // would leave unspecified; the same holds for ReadRawWord.
    const uint8_t high = ReadInfoByte(address);
    return TConvertsByte::MakeWord(high, ReadInfoByte(address + 1));
}

uint16_t TQuil::ReadRawWord(uint8_t address) {
    const uint8_t high = ReadByte(MapAddress(address));
    return TConvertsByte::MakeWord(high, ReadByte(MapAddress(address + 1)));
}

uint16_t TQuil::ReadWord(uint8_t address) {
    return Decipher(ReadRawWord(address), Selector(address));
}

void TQuil::WriteRawWord(uint8_t address, uint16_t raw) {
    WriteByte(MapAddress(address), High(raw));
    WriteByte(MapAddress(address + 1), Low(raw));
}

void TQuil::WriteWord(uint8_t address, uint16_t value) {
    WriteRawWord(address, Encipher(value, Selector(address)));
}

// The keys go in this fixed order; FVariant comes from the low byte of the state word, so a word
// enciphered before ReadVariant uses the previous value.
uint16_t TQuil::Encipher(uint16_t value, uint16_t selector) {
    FCipher->EncryptWord(value, selector, FVariant, FKeyByte, FKeyA, FKeyB, FKeyC, FKeyD, FKeyE, FKeyF);
    return value;
}

uint16_t TQuil::Decipher(uint16_t value, uint16_t selector) {
    FCipher->DecryptWord(value, selector, FVariant, FKeyByte, FKeyA, FKeyB, FKeyC, FKeyD, FKeyE, FKeyF);
    return value;
}

uint8_t TQuil::ReadVersionByte() {
    // The version word sits at information address 10, so its selector is 64 + 5 = 69; the version
    // is the low byte once deciphered.
    uint16_t word = ReadInfoWord(Info::Version);
    FVersionCipher.DecryptWord69(word, InfoSelectorBase + Info::Version / 2, FKeyF);
    return Low(word);
}

uint16_t TQuil::ReadStateWord() {
    return ReadWord(Address::State);
}

void TQuil::ReadVariant() {
    FVariant = Low(ReadStateWord());
}

void TQuil::Initialize() {
    // Flags and cache are reset so nothing from the dongle opened before survives; the keys are
    // overwritten below.
    FFailed = FKeysSuspect = false;
    FKnown.Clear();
    // Every dongle is first asked with the 202 codes; only a version whose low nibble differs
    // leads to the 2.0.1 set.
    FSet = Set202;
    FKeyF = ReadInfoWord(Info::Identity);
    uint8_t version = ReadVersionByte();
    // Version 187 alone selects model 230; every other version, a 2.0.1 dongle's included, leaves
    // the flag at 202.
    FModelFlag = version == Model230Version ? ModelFlag230 : ModelFlag202;
    if ((version & 0x0F) == (Set202.ExpectedVersion & 0x0F)) {
        // With the previous dongle's keys; the checks read it again. A 2.0.1 dongle, whose cipher
        // takes no variant, is not asked with codes it does not answer.
        ReadVariant();
        FCipher = std::make_unique<Encrypt::TEncrypt202>(FRandom);
    } else {
        // The bytes read so far were asked with the other set's codes.
        FKnown.Clear();
        FSet = Set201;
        FKeyF = ReadInfoWord(Info::Identity);
        version = ReadVersionByte();
        if (version == Set201.ExpectedVersion)
            FCipher = std::make_unique<Encrypt::TEncrypt201>(FRandom);
    }

    // The selectors are 64 + 4 = 68 for the key word and 64 + 5 = 69 for the version word.
    const uint16_t keySelector = InfoSelectorBase + Info::KeyHigh / 2;
    const uint16_t versionSelector = InfoSelectorBase + Info::Version / 2;
    // On the 202 set, KeyC's low byte is the high byte of the version word deciphered with key 0,
    // and its high byte comes from the key word deciphered under that low byte.
    if (FSet.SetId == Set202.SetId) {
        uint16_t low = ReadInfoWord(Info::Version);
        Encrypt::TBaseEncrypt::DecryptKeyWord(low, versionSelector, 0, FKeyF);
        FKeyC = High(low);
        uint16_t high = ReadInfoWord(Info::KeyHigh);
        Encrypt::TBaseEncrypt::DecryptKeyWord(high, keySelector, Low(FKeyC), FKeyF);
        FKeyC |= high & 0xFF00;
    } else {
        FKeyC = Decipher(ReadInfoWord(Info::KeyHigh), keySelector);
    }

    const std::string third = ReadSerialNumber()[2];
    // Each digit is 0..9 because ReadSerialNumber caps nibbles at 9, so a group "0417" gives KeyD
    // 417.
    FKeyD = 0;
    for (const char digit : third)
        FKeyD = static_cast<uint16_t>(FKeyD * 10 + (digit - '0'));

    // An odd information address names the low byte of its word, an even one the high byte.
    const uint8_t rotationWord = FSet.RotationInfoAddress & ~1u;
    uint16_t rotation = ReadInfoWord(rotationWord);
    Encrypt::TBaseEncrypt::DecryptKeyWord(rotation, InfoSelectorBase + rotationWord / 2, Low(FKeyC), FKeyF);
    FRotation = FSet.RotationInfoAddress % 2 ? Low(rotation) : High(rotation);

    // These words are read raw, since they are keys themselves; KeyByte is then deciphered under
    // the keys just set.
    FKeyE = ReadRawWord(Address::KeyE);
    FKeyB = ReadRawWord(FSet.KeyBAddress);
    FKeyA = ReadRawWord(FSet.KeyAAddress);
    FKeyByte = Low(ReadWord(Address::MaxNetUsers));
    // Keys read from a lost answer would encipher every byte written under them wrongly.
    FKeysSuspect = FFailed;
}

bool TQuil::VersionMatches() {
    // The 202 set compares only low nibbles, as Initialize did, so a model 230 version byte 187
    // passes against 139; the 2.0.1 set needs the exact byte.
    const uint8_t version = ReadVersionByte();
    if (FSet.SetId == Set202.SetId)
        return (version & 0x0F) == (FSet.ExpectedVersion & 0x0F);
    return version == FSet.ExpectedVersion;
}

// The 2.0.1 set needs the whole state word to be the programmed state; the 202 set accepts any of
// its first StateValueCount values by low byte.
bool TQuil::StateMatches(uint16_t state) const {
    if (FSet.SetId != Set202.SetId)
        return state == FSet.StateValues[0];
    const auto values = std::span(FSet.StateValues).first(FSet.StateValueCount);
    return std::any_of(values.begin(), values.end(),
                       [&](uint16_t value) { return Low(value) == Low(state); });
}

bool TQuil::FormatMatches() {
    const uint16_t format = ReadWord(FSet.FormatWordAddress);
    if (FSet.SetId == Set202.SetId)
        return Low(format) == Low(FSet.FormatValue);
    return format == FSet.FormatValue;
}

bool TQuil::MarkerMatches() {
    // The marker may sit at either address; the second is read only when the first does not match.
    return ReadWord(FSet.MarkerWordAddress) == FSet.MarkerValue ||
           ReadWord(Address::AlternativeMarker) == FSet.MarkerValue;
}

bool TQuil::IsValidDongle() {
    // The variant is taken from the state first because the expected KeyE is enciphered under it.
    const uint16_t state = ReadStateWord();
    FVariant = Low(state);
    // A formatted dongle stores zero enciphered at KeyE's selector 48; the expected word is built
    // before FKeyE is replaced with the stored one.
    const uint16_t expectedKeyE = Encipher(0, Selector(Address::KeyE));
    FKeyE = ReadRawWord(Address::KeyE);
    if (FKeyE != expectedKeyE || !VersionMatches() || !StateMatches(state))
        return false;
    return FSet.SetId == Set202.SetId ? FormatMatches() : MarkerMatches();
}

bool TQuil::IsDamaged() {
    if (IsDamagedBesidesChecksumA())
        return true;
    return ChecksumA() != StoredChecksumA();
}

bool TQuil::IsDamagedBesidesChecksumA() {
    const uint16_t state = ReadStateWord();
    FVariant = Low(state);
    // Checksum B is kept as the low byte of the Max. Network Users word.
    if (ChecksumB() != Low(ReadWord(Address::MaxNetUsers)))
        return true;
    if (!VersionMatches() || !StateMatches(state) || !FormatMatches())
        return true;
    if (FSet.SetId != Set202.SetId)
        return !MarkerMatches();
    // Model 230 also sums 230..255 against the byte at 134, which is read unrotated and
    // unciphered.
    return Is230() && ChecksumC() != ReadByte(Address::ChecksumC);
}

uint16_t TQuil::ReadModel() const {
    switch (FModelFlag) {
    case ModelFlag202:
        return 202;
    case ModelFlag230:
        return 230;
    default:
        return 0;
    }
}

uint16_t TQuil::ReadLockId() {
    // FetchInfoByte bypasses the cache, so a changed identity byte from another dongle clears
    // every byte known.
    const uint8_t high = FetchInfoByte(Info::Identity);
    return TConvertsByte::MakeWord(high, FetchInfoByte(Info::Identity + 1));
}

std::array<std::string, 3> TQuil::ReadSerialNumber() {
    std::array<std::string, 3> groups;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // The groups lie at information addresses 2, 4 and 6, deciphered with selectors 65, 66 and
        // 67.
        const uint8_t address = static_cast<uint8_t>(Info::Serial + 2 * i);
        uint16_t word = ReadInfoWord(address);
        Encrypt::TBaseEncrypt::DecryptKeyWord(word, InfoSelectorBase + address / 2, Low(FKeyC), FKeyF);
        for (const uint8_t digit : TConvertsByte::WordToNibbles(word))
            groups[i] += static_cast<char>('0' + std::min<uint8_t>(digit, 9));
    }
    return groups;
}

uint16_t TQuil::ReadCounter() {
    return ReadWord(Address::Counter);
}

void TQuil::WriteCounter(uint16_t value) {
    // The raw bytes are computed first so AvoidSumsOf can walk the sum through them in write
    // order; the Counter at 18..19 lies inside 2..25, so checksum A is updated after.
    const uint16_t raw = Encipher(value, Selector(Address::Counter));
    AvoidSumsOf({{Address::Counter, High(raw)}, {Address::Counter + 1, Low(raw)}});
    WriteRawWord(Address::Counter, raw);
    UpdatePasswordChecksum();
}

uint16_t TQuil::ReadTimer() {
    return ReadWord(Address::Timer);
}

void TQuil::WriteTimer(uint16_t value) {
    WriteWord(Address::Timer, value);
}

uint16_t TQuil::ReadExeCounter() {
    return ReadWord(Address::ExeCounter);
}

void TQuil::WriteExeCounter(uint16_t value) {
    WriteWord(Address::ExeCounter, value);
}

uint16_t TQuil::ReadSpecifiedNetUsers() {
    // The low byte of the count is the high byte of word 26, whose low byte is checksum A; model
    // 230 takes the high byte from the low byte of word 138.
    uint16_t count = High(ReadWord(Address::NetUsers));
    if (Is230())
        count |= static_cast<uint16_t>(Low(ReadWord(Address::NetUsersHigh)) << 8);
    return count;
}

void TQuil::WriteSpecifiedNetUsers(uint16_t value) {
    // Word 26 lies outside 2..25, so the sum does not change and the stored checksum is carried
    // over; word 138 keeps the Max. Network Users high byte beside the new one.
    StoreChecksumWord(Low(value), StoredChecksumA());
    if (Is230())
        WriteWord(Address::NetUsersHigh, TConvertsByte::MakeWord(High(ReadMaxNetUsers()), High(value)));
}

uint16_t TQuil::ReadMaxNetUsers() {
    // The low byte of word 114 is checksum B, so only its high byte is the count.
    uint16_t count = High(ReadWord(Address::MaxNetUsers));
    if (Is230())
        count |= ReadWord(Address::NetUsersHigh) & 0xFF00;
    return count;
}

std::string TQuil::ReadText(uint8_t address, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; i += 2) {
        const uint16_t word = ReadWord(static_cast<uint8_t>(address + i));
        text += static_cast<char>(High(word));
        text += static_cast<char>(Low(word));
    }
    return text;
}

void TQuil::WriteText(uint8_t address, std::string_view text) {
    // Each pair of characters becomes one enciphered word, the first character in the high byte.
    for (std::size_t i = 0; i < text.size(); i += 2)
        WriteWord(static_cast<uint8_t>(address + i),
                  TConvertsByte::MakeWord(static_cast<uint8_t>(text[i]), static_cast<uint8_t>(text[i + 1])));
}

std::string TQuil::ReadData() {
    std::string data = ReadText(Address::Data1, Data1Length);
    if (Is230())
        data += ReadText(Address::Data2, Data2Length);
    return data;
}

std::optional<std::string> TQuil::DataText(const std::string& text) const {
    // The capacity is 60 on model 202 and 150 on model 230; " abc " is stored as "abc" padded with
    // blanks to that length.
    const std::size_t capacity = Is230() ? Data1Length + Data2Length : Data1Length;
    std::string stored = Trim(text);
    if (stored.size() > capacity)
        return std::nullopt;
    stored.resize(capacity, ' ');
    return stored;
}

void TQuil::WriteData(const std::string& text) {
    const auto stored = DataText(text);
    // A text that does not fit writes nothing; model 230 stores the first 60 characters in Data1
    // and the other 90 in Data2.
    if (!stored)
        return;
    const std::string_view all(*stored);
    WriteText(Address::Data1, all.substr(0, Data1Length));
    if (Is230())
        WriteText(Address::Data2, all.substr(Data1Length));
}

std::string TQuil::ReadSpecialId() {
    return Trim(ReadText(Address::SpecialId, SpecialIdLength));
}

std::optional<TQuil::PasswordImage> TQuil::EncodePasswordImage(const std::string& password) {
    std::string text = Trim(password);
    if (text.size() > PasswordLength)
        return std::nullopt;
    text.resize(PasswordLength, ' ');
    PasswordImage image{};
    // Addresses 2..17 give selectors 1 to 8, one per character pair, with the first character in
    // the high byte.
    for (std::size_t i = 0; i < PasswordLength; i += 2) {
        const uint16_t word = Encipher(
            TConvertsByte::MakeWord(static_cast<uint8_t>(text[i]), static_cast<uint8_t>(text[i + 1])),
            Selector(Address::Password + i));
        TConvertsByte::SplitWord(word, image[i], image[i + 1]);
    }
    return image;
}

// The raw stored bytes, not deciphered, so they compare directly with EncodePasswordImage.
std::string TQuil::ReadPasswordImage() {
    std::string image;
    for (std::size_t i = 0; i < PasswordLength; ++i)
        image += static_cast<char>(ReadByte(MapAddress(static_cast<uint8_t>(Address::Password + i))));
    return image;
}

void TQuil::WritePassword(const std::string& password) {
    const auto image = EncodePasswordImage(password);
    if (!image)
        return;
    // The writes are listed in the order the loop below writes them, so AvoidSumsOf sees every
    // intermediate sum.
    std::vector<std::pair<uint8_t, uint8_t>> writes;
    for (std::size_t i = 0; i < image->size(); ++i)
        writes.emplace_back(static_cast<uint8_t>(Address::Password + i), (*image)[i]);
    AvoidSumsOf(writes);
    for (std::size_t i = 0; i < image->size(); ++i)
        WriteByte(MapAddress(static_cast<uint8_t>(Address::Password + i)), (*image)[i]);
    UpdatePasswordChecksum();
}

void TQuil::WriteProgrammedState() {
    // The variant is set first so the state word is enciphered under the variant it stores.
    FVariant = Low(ProgrammedState);
    WriteWord(Address::State, ProgrammedState);
}

void TQuil::EnableWrite(uint8_t value) {
    // An unknown cache byte compares unequal, so the byte is written unless it is already known to
    // hold the value; address 129 is not rotated.
    if (Is230() && FKnown.Data(Address::WriteEnable) != value)
        WriteByte(Address::WriteEnable, value);
}

void TQuil::WriteKeyBlock(const KeyBlock& block) {
    if (!Is230())
        return;
    // The ten bytes go as five enciphered words at 246..255, inside checksum C's range, so
    // checksum C is updated after.
    WriteText(Address::KeyBlock, std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
    UpdateExtendedChecksum();
}

void TQuil::WriteKeyFlag(uint8_t value) {
    WriteByte(Address::KeyFlag, value);
}

std::optional<TQuil::KeyBlock> TQuil::ReadKeyBlock() {
    if (!Is230())
        return std::nullopt;
    const std::string text = ReadText(Address::KeyBlock, KeyBlockLength);
    KeyBlock block{};
    std::copy(text.begin(), text.end(), block.begin());
    return block;
}

uint8_t TQuil::ReadKeyFlag() {
    return ReadByte(Address::KeyFlag);
}

uint8_t TQuil::Sum(unsigned first, unsigned last) {
    // The sum wraps to a byte: bytes 0xF0 and 0x20 give 0x10. Addresses are logical and rotated
    // before reading.
    unsigned sum = 0;
    for (unsigned address = first; address <= last; ++address)
        sum += ReadByte(MapAddress(static_cast<uint8_t>(address)));
    return static_cast<uint8_t>(sum);
}

uint8_t TQuil::ChecksumA() {
    return Sum(Address::ChecksumAFirst, Address::ChecksumALast);
}

uint8_t TQuil::ChecksumB() {
    return Sum(Address::ChecksumBFirst, Address::ChecksumBLast);
}

uint8_t TQuil::ChecksumC() {
    return Sum(Address::ExtendedFirst, DataSize - 1);
}

uint8_t TQuil::StoredChecksumA() {
    return Low(ReadWord(Address::NetUsers));
}

void TQuil::UpdatePasswordChecksum() {
    // The count is kept and the checksum recomputed; while checksum A is open, StoreChecksumWord
    // stores a non-matching one instead.
    const uint8_t checksum = ChecksumA();
    StoreChecksumWord(Low(ReadSpecifiedNetUsers()), checksum);
}

void TQuil::UpdateExtendedChecksum() {
    // Address 134 lies outside 230..255, so storing the sum does not change it.
    WriteByte(Address::ChecksumC, ChecksumC());
}

uint16_t TQuil::ChecksumWord(uint8_t users, uint8_t checksum) {
    return Encipher(TConvertsByte::MakeWord(users, checksum), Selector(Address::NetUsers));
}

std::optional<uint16_t> TQuil::NearbyWord(uint16_t near, uint8_t users, const Checksums& avoid,
                                          uint16_t from) {
    // The candidates change one byte of `near` at a time, the high byte first; value * 0x0101 puts
    // the value in both bytes and the mask keeps one. Candidates deciphering to other users or an
    // avoided checksum are skipped.
    const uint16_t selector = Selector(Address::NetUsers);
    const auto avoided = [&](uint16_t raw) { return avoid[Low(Decipher(raw, selector))]; };
    std::optional<uint16_t> best;
    int bestWrites = 3;
    for (const uint16_t byteMask : {uint16_t{0xFF00}, uint16_t{0x00FF}}) {
        for (unsigned value = 0; value < 256; ++value) {
            const auto raw = static_cast<uint16_t>((near & ~byteMask) | ((value * 0x0101u) & byteMask));
            const uint16_t word = Decipher(raw, selector);
            if (raw == near || High(word) != users || avoid[Low(word)])
                continue;
            // Writes counts the bytes differing from `from`, 0..2; with two, one of the two orders
            // must pass a step whose checksum is outside `avoid`. The fewest writes win, and on a
            // tie the first candidate found stays.
            const int writes = (High(raw) != High(from)) + (Low(raw) != Low(from));
            const bool safeStep = writes < 2 || !avoided(static_cast<uint16_t>((raw & 0xFF00) | Low(from))) ||
                                  !avoided(static_cast<uint16_t>((from & 0xFF00) | Low(raw)));
            if (safeStep && writes < bestWrites) {
                best = raw;
                bestWrites = writes;
            }
        }
    }
    return best;
}

void TQuil::WriteChecksumWord(uint16_t raw, const Checksums& avoid) {
    // Only bytes that differ from the stored word are written; one differing byte has no step
    // between, and an equal word writes nothing.
    const uint16_t from = ReadRawWord(Address::NetUsers);
    const bool high = High(raw) != High(from);
    const bool low = Low(raw) != Low(from);
    // The high byte first unless the word between would carry a checksum to avoid.
    const auto between = static_cast<uint16_t>((raw & 0xFF00) | Low(from));
    const bool lowFirst = high && low && avoid[Low(Decipher(between, Selector(Address::NetUsers)))];
    if (low && lowFirst)
        WriteByte(MapAddress(Address::NetUsers + 1), Low(raw));
    if (high)
        WriteByte(MapAddress(Address::NetUsers), High(raw));
    if (low && !lowFirst)
        WriteByte(MapAddress(Address::NetUsers + 1), Low(raw));
}

namespace {

// No byte of checksum A's word left to change without changing the count beside it: the ciphers of
// the dongles always leave one, so a dongle without is not written.
struct NoMarkPossible : std::runtime_error {
    NoMarkPossible() : std::runtime_error("checksum A's word cannot be marked") {}
};

} // namespace

void TQuil::StoreChecksumWord(uint8_t users, uint8_t checksum) {
    // Closed, the word is stored as given, checksum and all.
    if (!FChecksumAOpen) {
        WriteWord(Address::NetUsers, TConvertsByte::MakeWord(users, checksum));
        return;
    }
    // The true sum is avoided, and the target is one byte away from the word that would match it.
    const uint8_t sum = ChecksumA();
    Checksums avoid;
    avoid.set(sum);
    const auto marked = NearbyWord(ChecksumWord(users, sum), users, avoid, ReadRawWord(Address::NetUsers));
    if (!marked)
        throw NoMarkPossible();
    WriteChecksumWord(*marked, avoid);
}

void TQuil::AvoidSumsOf(const std::vector<std::pair<uint8_t, uint8_t>>& writes) {
    if (!FChecksumAOpen)
        return;
    // The running sum follows each planned write; the added 256 keeps the byte difference from
    // going below zero. With a sum of 0x40 and byte 18 going from 0x05 to 0x07, the next sum is
    // 0x42.
    unsigned sum = ChecksumA();
    Checksums avoid;
    avoid.set(sum & 0xFF);
    for (const auto& [address, stored] : writes) {
        sum += 256u + stored - ReadByte(MapAddress(address));
        avoid.set(sum & 0xFF);
    }
    const uint16_t raw = ReadRawWord(Address::NetUsers);
    const uint16_t word = Decipher(raw, Selector(Address::NetUsers));
    // The stored checksum moves only when it equals one of the sums passed, and the count it
    // stands beside is kept.
    if (!avoid[Low(word)])
        return;
    const auto moved = NearbyWord(raw, High(word), avoid, raw);
    if (!moved)
        throw NoMarkPossible();
    WriteChecksumWord(*moved, avoid);
}

bool TQuil::MarkChecksumA() {
    // Unlike StoreChecksumWord, a word that cannot be marked returns false rather than throwing.
    const uint16_t raw = ReadRawWord(Address::NetUsers);
    Checksums avoid;
    avoid.set(ChecksumA());
    const auto marked = NearbyWord(raw, High(Decipher(raw, Selector(Address::NetUsers))), avoid, raw);
    if (!marked)
        return false;
    WriteChecksumWord(*marked, avoid);
    return true;
}

void TQuil::RestoreChecksumA() {
    // Closing first makes later writes of the word store the matching checksum again.
    FChecksumAOpen = false;
    const uint8_t sum = ChecksumA();
    Checksums avoid;
    avoid.set(sum);
    // The step between two byte writes must not read as sound with a count nobody wrote.
    WriteChecksumWord(ChecksumWord(High(ReadWord(Address::NetUsers)), sum), avoid);
}
