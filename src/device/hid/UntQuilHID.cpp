/*
 * Maps the fields of an HID or Plus dongle onto memory words and reads and writes them through the
 * driver, the word cache and the 202 word cipher. The QuilHIDMap helpers list the words each
 * checksum covers and turn text into words and back. Every TQuilHID read ends in ReadMain or
 * ReadInfo, which serve a cached word when one is known and otherwise ask the driver and remember
 * the answer; every write ends in WriteMain. LoadKeys must run once a dongle is open and before
 * enciphered fields are used, because deciphering depends on FKeys and memory addresses depend on
 * FBaseAddress. Writes to summed words refresh the checksum that covers them.
 */
#include "UntQuilHID.h"

#include "ConvertsByte.h"
#include "untStringProcess.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <stdexcept>

namespace QuilHIDMap {

namespace {

// Word addresses step by two, so a part of 3 words at address 0x10 yields 0x10, 0x12 and 0x14. The
// third field is 0 because checksums read these words raw.
void AppendText(std::vector<Word>& words, const TextPart& part) {
    for (uint8_t i = 0; i < part.Words; ++i)
        words.push_back({part.Area, static_cast<uint8_t>(part.Address + 2 * i), 0});
}

} // namespace

// Checksum A is checksum B's list with the Counter inserted right after the password words. For
// example, with 4 password words the Counter lands at index 4, ahead of ModelCode.
std::vector<Word> ChecksumAWords() {
    std::vector<Word> words = ChecksumBWords();
    words.insert(words.begin() + Password.Words, Counter);
    return words;
}

std::vector<Word> ChecksumBWords() {
    std::vector<Word> words;
    AppendText(words, Password);
    words.insert(words.end(), {ModelCode, Reserved1, Reserved2});
    return words;
}

std::vector<Word> ChecksumCWords() {
    std::vector<Word> words{Marker};
    AppendText(words, SpecialId);
    return words;
}

// The words checksum D covers are ChecksumDLength consecutive main-area words from the Plus
// block's address, with the block words first; ChecksumsD relies on that order.
std::vector<Word> ChecksumDWords() {
    std::vector<Word> words;
    AppendText(words, {MainArea, PlusBlock.Address, 0, ChecksumDLength});
    return words;
}

// The 16-bit sum wraps, and only its low byte is kept, so high bytes never affect the result. For
// example, 0x12FF + 0x0002 = 0x1301 gives 0x01, and so does 0x00FF + 0x0002.
uint8_t LowByteSum(const std::vector<uint16_t>& words) {
    uint16_t sum = 0;
    for (const uint16_t word : words)
        sum = static_cast<uint16_t>(sum + word);
    return static_cast<uint8_t>(sum & 0xFF);
}

// Returns length spaces for an empty or all-space text. Otherwise it trims outer spaces and pads
// on the right, so "  ab " with length 4 gives "ab  ". A trimmed text longer than length gives
// nullopt.
std::optional<std::string> AreaText(const std::string& text, std::size_t length) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string(length, ' ');
    std::string trimmed = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (trimmed.size() > length)
        return std::nullopt;
    trimmed.resize(length, ' ');
    return trimmed;
}

// Each nibble becomes one digit character, and nibbles 10 to 15 are shown as '9'. The result is
// therefore always a string of decimal digits.
std::string SerialDigits(uint16_t word) {
    std::string digits;
    for (const uint8_t nibble : TConvertsByte::WordToNibbles(word))
        digits += static_cast<char>('0' + std::min<uint8_t>(nibble, 9));
    return digits;
}

// Bytes pair up as high byte then low byte, and an odd last byte is dropped.
std::vector<uint16_t> TextWords(const std::string& text) {
    const std::vector<uint8_t> bytes = TStringProcess::TextToBytes(text);
    std::vector<uint16_t> words;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        words.push_back(TConvertsByte::MakeWord(bytes[i], bytes[i + 1]));
    return words;
}

// Inverse of TextWords: each word contributes its high byte and then its low byte.
std::string WordsText(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes(2 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        TConvertsByte::SplitWord(words[i], bytes[2 * i], bytes[2 * i + 1]);
    return TStringProcess::BytesToText(bytes);
}

// The digest is HMAC-MD5 keyed with the password over the special ID, padded with spaces to
// SpecialIdLength; a longer ID is used whole. It throws when HMAC fails or does not give exactly
// 16 bytes.
std::array<uint8_t, 16> PlusDigest(const std::string& password, const std::string& specialId) {
    std::string message = specialId;
    if (message.size() < SpecialIdLength)
        message.resize(SpecialIdLength, ' ');
    std::array<uint8_t, 16> block{};
    unsigned int length = 0;
    if (HMAC(EVP_md5(), password.data(), static_cast<int>(password.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), block.data(),
             &length) == nullptr ||
        length != block.size())
        throw std::runtime_error("HMAC-MD5 is not available");
    return block;
}

} // namespace QuilHIDMap

using namespace QuilHIDMap;

// The value is taken by copy and returned, so the in-place cipher call leaves the caller's word
// untouched. The same holds for DecipherWord.
uint16_t EncipherWord(EncryptHID::TEncrypt202& cipher, const THidKeys& keys, uint16_t value,
                      uint16_t selector) {
    cipher.EncryptWord(value, selector, keys.KeyByte, keys.KeyA, keys.KeyB, keys.KeyC, keys.KeyD, keys.KeyE,
                       keys.KeyF);
    return value;
}

uint16_t DecipherWord(EncryptHID::TEncrypt202& cipher, const THidKeys& keys, uint16_t value,
                      uint16_t selector) {
    cipher.DecryptWord(value, selector, keys.KeyByte, keys.KeyA, keys.KeyB, keys.KeyC, keys.KeyD, keys.KeyE,
                       keys.KeyF);
    return value;
}

namespace {

uint8_t High(uint16_t word) {
    return static_cast<uint8_t>(word >> 8);
}

uint8_t Low(uint16_t word) {
    return static_cast<uint8_t>(word & 0xFF);
}

} // namespace

// The cipher and the driver draw on the same random source.
TQuilHID::TQuilHID(HidServices& services, RandomSource& random)
    : FCipher(random), FDriver(services, random) {}

uint8_t TQuilHID::OpenDongle(uint8_t index, bool& opened) {
    // Clearing the cache keeps words of a previously open dongle from being served for the new
    // one. OpenCounted and CloseDongle clear it for the same reason.
    FWords.Clear();
    return FDriver.ScanDevices(index, opened);
}

bool TQuilHID::OpenCounted(uint8_t n) {
    FWords.Clear();
    return FDriver.OpenCounted(n);
}

void TQuilHID::CloseDongle() {
    FWords.Clear();
    FDriver.CloseDevice();
}

void TQuilHID::LoadKeys() {
    // Each step may already use the keys loaded before it.
    FKeys.KeyF = ReadIdentityWord();
    // Read before the base address is known, so a dongle whose base moves the word into another
    // area refuses it; every search reads the state again once all keys are there.
    const uint16_t stateKey =
        THidWordCache::MemoryKey(State.Area, static_cast<uint8_t>(FBaseAddress + State.Address));
    // If the state word is unknown and ProbeWord yields nothing, the state byte becomes 0, which
    // StateValid rejects.
    std::optional<uint16_t> state = FWords.Find(stateKey);
    if (!state) {
        state = FDriver.ProbeWord(State.Area, FBaseAddress, State.Address);
        if (state)
            FWords.Read(stateKey, *state);
    }
    // At this point only KeyF is fresh; the other keys are whatever FKeys held from before.
    FStateByte = state ? Low(DecipherWord(FCipher, FKeys, *state, State.Selector)) : 0;
    // KeyC must come before KeyD, because ReadSerialParts deciphers the serial words with KeyC's
    // low byte.
    FKeys.KeyC =
        TConvertsByte::MakeWord(High(ReadInfo(KeyCHighBaseIndex)), High(ReadInfo(KeyCLowHardwareIndex)));
    // The third serial part is read as a decimal number, so digits "0123" give a KeyD of 123.
    FKeys.KeyD = static_cast<uint16_t>(std::stoi(ReadSerialParts()[2]));
    // The low byte of the same info word whose high byte went into KeyC. From here on, memory
    // words are addressed from this base.
    FBaseAddress = Low(ReadInfo(KeyCHighBaseIndex));
    FKeys.KeyE = ReadRaw(Marker);
    FKeys.KeyB = ReadRaw(KeyBWord);
    FKeys.KeyA = ReadRaw(KeyAWord);
    // KeyByte is loaded last, since this word is deciphered with KeyA to KeyF as loaded above.
    FKeys.KeyByte = Low(ReadEnciphered(MaxUsersLowChecksumC));
}

// --- reads ---------------------------------------------------------------------------------

uint16_t TQuilHID::ReadIdentityWord() {
    return ReadInfo(IdentityIndex);
}

uint16_t TQuilHID::AskIdentityWord() {
    // Dropping the cached word makes ReadInfo ask the driver, so a change of dongle within one
    // hold is seen.
    FWords.Forget(THidWordCache::InfoKey(IdentityIndex));
    return ReadIdentityWord();
}

std::array<std::string, 3> TQuilHID::ReadSerialParts() {
    std::array<std::string, 3> parts;
    for (uint16_t k = 0; k < parts.size(); ++k) {
        uint16_t word = ReadInfo(SerialIndices[k]);
        // Part k is deciphered with selector k + 1, so the three parts use selectors 1, 2 and 3.
        EncryptHID::TBaseEncrypt::DecryptSerialWord(word, k + 1, Low(FKeys.KeyC), FKeys.KeyF);
        parts[k] = SerialDigits(word);
    }
    return parts;
}

uint8_t TQuilHID::ReadVersion() {
    // Only the low five bits count, giving 0 to 31; HasPlusVersion needs more than 8.
    return ReadInfo(VersionIndex) & 0x1F;
}

uint8_t TQuilHID::ReadHardwareNibble() {
    return Low(ReadInfo(KeyCLowHardwareIndex));
}

uint16_t TQuilHID::ReadModelCode() {
    return ReadEnciphered(ModelCode);
}

uint16_t TQuilHID::ReadStateWord() {
    return ReadEnciphered(State);
}

uint16_t TQuilHID::ReadCounter() {
    return ReadEnciphered(Counter);
}

uint16_t TQuilHID::ReadTimer() {
    return ReadEnciphered(Timer);
}

uint16_t TQuilHID::ReadExeCounter() {
    return ReadEnciphered(ExeCounter);
}

uint16_t TQuilHID::ReadMaxNetworkUsers() {
    // The high byte comes from UsersHigh's high byte and the low byte from MaxUsersLowChecksumC's
    // high byte. For example, 0x01 and 0x20 give 0x0120.
    return TConvertsByte::MakeWord(High(ReadEnciphered(UsersHigh)),
                                   High(ReadEnciphered(MaxUsersLowChecksumC)));
}

uint16_t TQuilHID::ReadSpecifiedNetworkUsers() {
    // Specified users keep their high byte in UsersHigh's low byte and their low byte in
    // UsersLowChecksumAB's high byte.
    return TConvertsByte::MakeWord(Low(ReadEnciphered(UsersHigh)), High(ReadEnciphered(UsersLowChecksumAB)));
}

std::string TQuilHID::ReadData() {
    std::string text;
    // Data parts are read and joined in array order; WriteData splits the same words across
    // Data[0] and Data[1].
    for (const TextPart& part : Data)
        text += WordsText(ReadTextWords(part, true));
    return text;
}

std::string TQuilHID::ReadSpecialId() {
    const std::string text = WordsText(ReadTextWords(SpecialId, true));
    // Any byte at or below a space counts as blank, including NUL and control bytes. A text that
    // is blank throughout gives an empty string.
    const auto isContent = [](char c) { return static_cast<unsigned char>(c) > ' '; };
    const auto first = std::find_if(text.begin(), text.end(), isContent);
    const auto last = std::find_if(text.rbegin(), text.rend(), isContent).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string TQuilHID::ReadStoredPassword() {
    // Read without deciphering, so the text is in the enciphered form that EncipherPassword builds
    // from a password.
    return WordsText(ReadTextWords(Password, false));
}

uint16_t TQuilHID::ReadUpdateFlag() {
    return ReadRaw(UpdateFlag);
}

uint16_t TQuilHID::ReadChangeStamp() {
    return ReadRaw(ChangeStamp);
}

std::array<uint8_t, 16> TQuilHID::ReadPlusBlock() {
    std::array<uint8_t, 16> block{};
    // Each word gives two block bytes, high byte first.
    for (uint8_t i = 0; i < PlusBlockWords; ++i) {
        const uint16_t word = ReadMain(PlusBlock.Area, static_cast<uint8_t>(PlusBlock.Address + 2 * i));
        block[2 * i] = High(word);
        block[2 * i + 1] = Low(word);
    }
    return block;
}

std::vector<uint8_t> TQuilHID::EncipherPassword(const std::string& text) {
    // A text longer than PasswordLength gives an empty vector. Shorter texts are padded with
    // spaces on the right but, unlike WritePassword, not trimmed.
    if (text.size() > PasswordLength)
        return {};
    std::string padded = text;
    padded.resize(PasswordLength, ' ');
    std::vector<uint16_t> words = TextWords(padded);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = EncipherWord(FCipher, FKeys, words[i], static_cast<uint16_t>(Password.Selector + i));
    return TStringProcess::TextToBytes(WordsText(words));
}

// --- writes --------------------------------------------------------------------------------

void TQuilHID::WriteCounter(uint16_t value) {
    WriteEnciphered(Counter, value);
    // Checksum B of the Plus model leaves the Counter out.
    if (ReadModelCode() == HidModelCode)
        RefreshChecksumA();
}

void TQuilHID::WriteTimer(uint16_t value) {
    WriteEnciphered(Timer, value);
}

void TQuilHID::WriteExeCounter(uint16_t value) {
    WriteEnciphered(ExeCounter, value);
}

void TQuilHID::WriteSpecifiedNetworkUsers(uint16_t value) {
    // Both the checksum byte and the maximum-users high byte are kept. For example, the value
    // 0x0305 puts 0x05 into UsersLowChecksumAB's high byte and 0x03 into UsersHigh's low byte.
    WriteEnciphered(UsersLowChecksumAB,
                    TConvertsByte::MakeWord(Low(value), Low(ReadEnciphered(UsersLowChecksumAB))));
    WriteEnciphered(UsersHigh, TConvertsByte::MakeWord(High(ReadMaxNetworkUsers()), High(value)));
}

void TQuilHID::WriteData(const std::string& text) {
    const std::optional<std::string> stored = AreaText(text, DataLength);
    // A text that does not fit leaves the dongle unchanged.
    if (!stored)
        return;
    const std::vector<uint16_t> words = TextWords(*stored);
    // The first Data[0].Words words go to part 0, and the rest go to part 1 starting at that
    // index.
    WriteTextWords(Data[0], words, 0);
    WriteTextWords(Data[1], words, Data[0].Words);
}

void TQuilHID::WritePassword(const std::string& text) {
    const std::optional<std::string> stored = AreaText(text, PasswordLength);
    // A password that does not fit after trimming leaves the dongle and checksum A unchanged.
    if (!stored)
        return;
    WriteTextWords(Password, TextWords(*stored), 0);
    RefreshChecksumA();
}

void TQuilHID::WriteModelCodeA(uint16_t code) {
    // The model code is summed by both checksums: the A variant also sums the Counter, the B
    // variant does not.
    WriteEnciphered(ModelCode, code);
    RefreshChecksumA();
}

void TQuilHID::WriteModelCodeB(uint16_t code) {
    WriteEnciphered(ModelCode, code);
    RefreshChecksumB();
}

void TQuilHID::MarkProgrammed() {
    // FStateByte is not updated here; the next search or LoadKeys reads the state again.
    WriteEnciphered(State, StateProgrammed);
}

void TQuilHID::WriteUpdateFlag(uint16_t value) {
    // Only the low byte is kept, so 0x1234 is written as 0x0034.
    WriteRaw(UpdateFlag, Low(value));
}

void TQuilHID::WriteChangeStamp(uint16_t value) {
    WriteRaw(ChangeStamp, value);
}

// Under the change-pending mark the block is written so that the mark reads as such after every
// word. Checksum D sums only the low bytes of the words: each word first takes its own low byte
// into its high byte as well (the sum stays), then its new low byte (the mark then holds for the
// block as it was, which the high bytes keep), and once the mark is written for the new low bytes
// the high bytes follow (the sum stays again).
void TQuilHID::WritePlusDigest(const std::string& password, const std::string& specialId) {
    const std::array<uint8_t, 16> block = PlusDigest(password, specialId);
    const auto address = [](uint8_t i) { return static_cast<uint8_t>(PlusBlock.Address + 2 * i); };
    if (FMarkHeld) {
        // A block rewrite cut short before reads as a change only through its high bytes.
        WriteChangeMark();
        for (uint8_t i = 0; i < PlusBlockWords; ++i) {
            const uint8_t low = Low(ReadMain(PlusBlock.Area, address(i)));
            // For example, 0x3A7C becomes 0x7C7C.
            WriteMain(PlusBlock.Area, address(i), TConvertsByte::MakeWord(low, low));
        }
        for (uint8_t i = 0; i < PlusBlockWords; ++i) {
            const uint8_t before = High(ReadMain(PlusBlock.Area, address(i)));
            // Continuing the example, 0x7C7C with a new low byte of 0x15 becomes 0x7C15. The high
            // bytes still hold the old low bytes, which ChecksumsD(true) sums.
            WriteMain(PlusBlock.Area, address(i), TConvertsByte::MakeWord(before, block[2 * i + 1]));
        }
        WriteChangeMark();
    }
    // With the mark held, only the high bytes change in this pass. WriteMain skips any word that
    // already holds its value.
    for (uint8_t i = 0; i < PlusBlockWords; ++i)
        WriteMain(PlusBlock.Area, address(i), TConvertsByte::MakeWord(block[2 * i], block[2 * i + 1]));
    // With the mark held this only rewrites the mark; otherwise it stores the new checksum D.
    RefreshChecksumD();
}

void TQuilHID::RefreshChecksumA() {
    RefreshChecksumAB(ChecksumAWords());
}

void TQuilHID::RefreshChecksumB() {
    RefreshChecksumAB(ChecksumBWords());
}

void TQuilHID::RefreshChecksumD() {
    if (FMarkHeld) {
        WriteChangeMark();
        return;
    }
    const uint8_t d = Checksum(ChecksumDWords());
    // Checksum D goes into the high byte, and the low byte is kept as it was.
    WriteRaw(ChecksumD, TConvertsByte::MakeWord(d, Low(ReadRaw(ChecksumD))));
}

bool TQuilHID::MarkChangePending() {
    // The mark is placed only over a checksum D that reads as sound; otherwise nothing is written
    // and false is returned.
    const auto [d, older] = ChecksumsD();
    const uint16_t stored = ReadRaw(ChecksumD);
    if (High(stored) != d && High(stored) != older)
        return false;
    WriteRaw(ChecksumD, TConvertsByte::MakeWord(PendingMark(d, older), Low(stored)));
    return true;
}

void TQuilHID::WriteChangeMark() {
    const auto [d, older] = ChecksumsD();
    WriteRaw(ChecksumD, TConvertsByte::MakeWord(PendingMark(d, older), Low(ReadRaw(ChecksumD))));
}

bool TQuilHID::IsChangePending() {
    return IsMark(High(ReadRaw(ChecksumD)));
}

// A checksum D that reads as sound is never a mark.
bool TQuilHID::IsMark(uint8_t stored) {
    // Here d sums the checksum D words, and older also adds the Zero word, so the two are equal
    // when that word's low byte is 0.
    const auto [d, older] = ChecksumsD();
    if (stored == d || stored == older)
        return false;
    if (stored == PendingMark(d, older))
        return true;
    // A block rewrite cut short after its low bytes changed still carries the mark computed for
    // the old block, which the high bytes let this recompute.
    const auto [dBefore, olderBefore] = ChecksumsD(true);
    return stored == PendingMark(dBefore, olderBefore);
}

uint8_t TQuilHID::PendingMark(uint8_t d, uint8_t older) {
    // The mark is d + 1, wrapping at 256 and skipping older, so it never equals d or older. For
    // example, with d = 0xFF and older = 0x00, 0x00 is skipped and the mark is 0x01.
    uint8_t pending = static_cast<uint8_t>(d + 1);
    if (pending == older)
        ++pending;
    return pending;
}

// --- tests ---------------------------------------------------------------------------------

bool TQuilHID::IsHidModel() {
    // The state byte is reread here with the loaded keys. The model code must match HidModelCode
    // in all 16 bits.
    FStateByte = Low(ReadStateWord());
    return MarkerAndHardwareValid() && ReadModelCode() == HidModelCode && StateValid(FStateByte);
}

bool TQuilHID::HasPlusVersion() {
    return ReadVersion() > 8;
}

bool TQuilHID::IsPlusModel() {
    const bool plusVersion = HasPlusVersion();
    // FStateByte is refreshed even when the version already rules Plus out.
    FStateByte = Low(ReadStateWord());
    if (!plusVersion || !MarkerAndHardwareValid())
        return false;
    const uint8_t model = Low(ReadModelCode());
    // Only the low bytes of the model codes are compared, so either an HID or a Plus code passes.
    return (model == Low(HidModelCode) || model == Low(PlusModelCode)) && StateValid(FStateByte);
}

bool TQuilHID::IsSpecialAreaBad() {
    // Uses the state byte from the last search or LoadKeys. Checksum C sums the raw Marker and
    // special ID words and is compared with the low byte of the deciphered MaxUsersLowChecksumC.
    return !StateValid(FStateByte) || (ReadHardwareNibble() & 0x0F) != HardwareNibble ||
           Checksum(ChecksumCWords()) != Low(ReadEnciphered(MaxUsersLowChecksumC));
}

bool TQuilHID::IsContentDamaged() {
    const uint8_t stored = High(ReadRaw(ChecksumD));
    const auto [d, older] = ChecksumsD();
    // A stored checksum D matching neither sound value counts as damage, unless the mark is held
    // and the byte reads as a mark.
    const bool blockDamaged = d != stored && older != stored && !(FMarkHeld && IsMark(stored));

    const uint16_t model = ReadModelCode();
    if (model != HidModelCode && model != PlusModelCode)
        return blockDamaged;
    // An HID dongle is checked against checksum A and a Plus dongle against checksum B; any other
    // model code is judged by the block alone.
    const std::vector<Word> summed = model == HidModelCode ? ChecksumAWords() : ChecksumBWords();
    return blockDamaged || Low(ReadEnciphered(UsersLowChecksumAB)) != Checksum(summed);
}

// --- helpers -------------------------------------------------------------------------------

uint16_t TQuilHID::ReadMain(uint8_t area, uint8_t address) {
    // The cache key holds base plus address truncated to 8 bits; for example, base 0x40 and
    // address 0x12 give 0x52 in that area. The driver gets the two apart.
    const uint16_t key = THidWordCache::MemoryKey(area, static_cast<uint8_t>(FBaseAddress + address));
    if (const std::optional<uint16_t> known = FWords.Find(key))
        return *known;
    const uint16_t value = FDriver.ReadWord(area, FBaseAddress, address);
    FWords.Read(key, value);
    return value;
}

uint16_t TQuilHID::ReadInfo(uint8_t index) {
    // Info words do not depend on the base address.
    const uint16_t key = THidWordCache::InfoKey(index);
    if (const std::optional<uint16_t> known = FWords.Find(key))
        return *known;
    const uint16_t value = FDriver.ReadInfoWord(index);
    FWords.Read(key, value);
    return value;
}

// A word known to hold the value already is not written again; a write that fails leaves the word
// unknown.
void TQuilHID::WriteMain(uint8_t area, uint8_t address, uint16_t value) {
    const uint16_t key = THidWordCache::MemoryKey(area, static_cast<uint8_t>(FBaseAddress + address));
    // Find gives nullopt for an unknown word or outside a mutex hold, which never equals a value,
    // so the write goes out.
    if (FWords.Find(key) == value)
        return;
    FWords.Forget(key);
    FDriver.WriteWord(area, FBaseAddress, value, address);
    FWords.Wrote(key, value);
}

uint16_t TQuilHID::ReadRaw(const Word& word) {
    return ReadMain(word.Area, word.Address);
}

void TQuilHID::WriteRaw(const Word& word, uint16_t value) {
    WriteMain(word.Area, word.Address, value);
}

uint16_t TQuilHID::ReadEnciphered(const Word& word) {
    // The word's own selector steers the cipher.
    return DecipherWord(FCipher, FKeys, ReadRaw(word), word.Selector);
}

void TQuilHID::WriteEnciphered(const Word& word, uint16_t value) {
    WriteRaw(word, EncipherWord(FCipher, FKeys, value, word.Selector));
}

std::vector<uint16_t> TQuilHID::ReadTextWords(const TextPart& part, bool deciphered) {
    // Word i sits at address + 2i and is deciphered with selector part.Selector + i.
    std::vector<uint16_t> words(part.Words);
    for (uint8_t i = 0; i < part.Words; ++i) {
        words[i] = ReadMain(part.Area, static_cast<uint8_t>(part.Address + 2 * i));
        if (deciphered)
            words[i] = DecipherWord(FCipher, FKeys, words[i], static_cast<uint16_t>(part.Selector + i));
    }
    return words;
}

// The caller must supply at least first + part.Words words; each is enciphered with selector
// part.Selector + i.
void TQuilHID::WriteTextWords(const TextPart& part, const std::vector<uint16_t>& words, std::size_t first) {
    for (uint8_t i = 0; i < part.Words; ++i)
        WriteMain(part.Area, static_cast<uint8_t>(part.Address + 2 * i),
                  EncipherWord(FCipher, FKeys, words[first + i], static_cast<uint16_t>(part.Selector + i)));
}

// Words are summed as stored, still enciphered, so rewriting any listed word changes the sum until
// the checksum is refreshed.
uint8_t TQuilHID::Checksum(const std::vector<Word>& words) {
    std::vector<uint16_t> values;
    for (const Word& word : words)
        values.push_back(ReadRaw(word));
    return LowByteSum(values);
}

// With blockAsBefore set, each block word counts by its high byte, which during a WritePlusDigest
// rewrite under the mark still holds the old low byte.
std::pair<uint8_t, uint8_t> TQuilHID::ChecksumsD(bool blockAsBefore) {
    std::vector<uint16_t> words;
    for (const Word& word : ChecksumDWords())
        words.push_back(ReadRaw(word));
    if (blockAsBefore) {
        for (uint8_t i = 0; i < PlusBlockWords; ++i)
            words[i] = High(words[i]);
    }
    const uint8_t d = LowByteSum(words);
    words.push_back(ReadRaw(Zero));
    return {d, LowByteSum(words)};
}

void TQuilHID::RefreshChecksumAB(const std::vector<Word>& words) {
    const uint8_t checksum = Checksum(words);
    // The high byte is the low byte of Specified Network Users, kept as it is.
    const uint8_t usersLow = High(ReadEnciphered(UsersLowChecksumAB));
    // The checksum goes into the low byte, which IsContentDamaged compares after deciphering.
    WriteEnciphered(UsersLowChecksumAB, TConvertsByte::MakeWord(usersLow, checksum));
}

bool TQuilHID::MarkerAndHardwareValid() {
    // The raw marker must equal 0 enciphered under the loaded keys. KeyE is itself the raw Marker
    // word, so the expected value depends on it too.
    return ReadRaw(Marker) == EncipherWord(FCipher, FKeys, 0, MarkerSelector) &&
           (ReadHardwareNibble() & 0x0F) == HardwareNibble;
}

bool TQuilHID::StateValid(uint8_t stateByte) {
    // Only the low bytes of the two state constants are accepted.
    return stateByte == Low(StateDelivered) || stateByte == Low(StateProgrammed);
}
