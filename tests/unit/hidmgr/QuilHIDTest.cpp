/*
 * Tests the TQuilHID command set against simulated HID dongles held on a bench. Each test builds a
 * dongle with HidDongleFactory, either formatted or programmed, and opens it through Connect. It
 * then drives reads and writes through Quil and checks the results against words taken straight
 * from the dongle with Stored, MemoryWord or InfoWord. Parameterised suites cover dongle profiles,
 * data texts, both models for the counter checksum, single-word damage and model codes. The damage
 * tests change words behind Quil's back, then expect either IsContentDamaged or IsSpecialAreaBad
 * to report the change.
 */
#include "HidBench.h"
#include "untStringProcess.h"

#include <gtest/gtest.h>

using namespace QuilHIDMap;

namespace {

// The command set connected to one dongle on the bench, keys loaded.
class QuilHIDTest : public ::testing::Test {
protected:
    // Must run before any other Quil call in a test: it plugs the dongle, opens it as dongle 1,
    // loads the keys, and only then re-reads the state.
    void Connect(std::unique_ptr<SimHidDongle> dongle) {
        // The shared handle lets a test read and poke the dongle's words directly while Quil
        // reaches the same dongle through the bench.
        Dongle = Bench.Plug(std::move(dongle));
        bool opened = false;
        Quil.OpenDongle(1, opened);
        ASSERT_TRUE(opened);
        Quil.LoadKeys();
        // As every search does: the state byte that LoadKeys read before all keys were there is
        // read again.
        Quil.IsHidModel();
    }

    HidBench Bench;
    // Quil is built from Bench's services and random source, so Bench has to be declared above it;
    // members are initialised in declaration order.
    TQuilHID Quil{Bench.Services, Bench.Random};
    std::shared_ptr<SimHidDongle> Dongle;
};

// Builds blank padding for expected values; for example, Spaces(16) is the blank password that a
// formatted dongle holds.
std::string Spaces(std::size_t n) {
    return std::string(n, ' ');
}

} // namespace

// --- keys and a formatted dongle -----------------------------------------------------------

class FormattedDongleTest : public QuilHIDTest, public ::testing::WithParamInterface<HidProfile> {};

// Every key must follow from the profile. KeyC joins the two bytes, so a high byte of 0x12 and a
// low byte of 0x34 give 0x1234. KeyD is the decimal value of the third serial word's digits, and
// KeyByte is the low-byte sum of the stored checksum C words.
TEST_P(FormattedDongleTest, LoadsItsKeysAndReadsBackBlank) {
    const HidProfile& profile = GetParam();
    Connect(HidDongleFactory::Format(profile));

    const THidKeys& keys = Quil.Keys();
    EXPECT_EQ(keys.KeyF, profile.IdentityWord);
    EXPECT_EQ(keys.KeyC, profile.KeyCHigh << 8 | profile.KeyCLow);
    EXPECT_EQ(keys.KeyD, std::stoi(SerialDigits(profile.SerialWords[2])));
    EXPECT_EQ(keys.KeyA, profile.KeyA);
    EXPECT_EQ(keys.KeyB, profile.KeyB);
    // KeyE is compared with the Marker word exactly as it is stored, not with a deciphered value.
    EXPECT_EQ(keys.KeyE, Stored(*Dongle, Marker));
    std::vector<uint16_t> summedC;
    for (const Word& word : ChecksumCWords())
        summedC.push_back(Stored(*Dongle, word));
    EXPECT_EQ(keys.KeyByte, LowByteSum(summedC));
    EXPECT_EQ(Quil.BaseAddress(), profile.BaseAddress);

    EXPECT_TRUE(Quil.IsHidModel());
    // The model code on a formatted dongle is the HID one, so the Plus model also shows only when
    // the version is above 8. ModelTest shows that 8 itself does not qualify.
    EXPECT_EQ(Quil.IsPlusModel(), profile.Version > 8);
    EXPECT_FALSE(Quil.IsSpecialAreaBad());
    EXPECT_FALSE(Quil.IsContentDamaged());

    const auto parts = Quil.ReadSerialParts();
    EXPECT_EQ(parts[0] + "-" + parts[1] + "-" + parts[2], SerialDigits(profile.SerialWords[0]) + "-" +
                                                              SerialDigits(profile.SerialWords[1]) + "-" +
                                                              SerialDigits(profile.SerialWords[2]));
    EXPECT_EQ(Quil.ReadIdentityWord(), profile.IdentityWord);
    EXPECT_EQ(Quil.ReadVersion(), profile.Version);
    // Only the low nibble is checked; the upper bits of the hardware word are not.
    EXPECT_EQ(Quil.ReadHardwareNibble() & 0x0F, HardwareNibble);
    EXPECT_EQ(Quil.ReadModelCode(), HidModelCode);
    EXPECT_EQ(Quil.ReadStateWord(), StateDelivered);
    EXPECT_EQ(Quil.ReadSpecialId(), profile.SpecialId);
    EXPECT_EQ(Quil.ReadMaxNetworkUsers(), profile.MaxNetworkUsers);
    EXPECT_EQ(Quil.ReadSpecifiedNetworkUsers(), 0);
    EXPECT_EQ(Quil.ReadCounter(), 0);
    EXPECT_EQ(Quil.ReadTimer(), 0);
    EXPECT_EQ(Quil.ReadExeCounter(), 0);
    // A blank data area reads back as DataLength spaces.
    EXPECT_EQ(Quil.ReadData(), Spaces(DataLength));
    // The stored password is compared byte for byte with the enciphered 16-blank password.
    EXPECT_EQ(TStringProcess::TextToBytes(Quil.ReadStoredPassword()), Quil.EncipherPassword(Spaces(16)));
}

// Pushes the fields to their extremes: addresses that wrap past 0xFF, all-ones identity, users and
// KeyB, a zero KeyA, and version 31, which is above the Plus threshold.
HidProfile WrappingProfile() {
    HidProfile profile;
    profile.BaseAddress = 0xF1; // most addresses wrap past 0xFF
    profile.IdentityWord = 0xFFFF;
    profile.SerialWords = {0x0000, 0x9999, 0x0001};
    profile.SpecialId = "1234567890ABCDEF";
    profile.MaxNetworkUsers = 0xFFFF;
    profile.Version = 31;
    profile.KeyA = 0;
    profile.KeyB = 0xFFFF;
    return profile;
}

// Covers the lower edge: base address 0, a one-character special id and version 0.
HidProfile ZeroBaseProfile() {
    HidProfile profile;
    profile.BaseAddress = 0;
    profile.SpecialId = "A";
    profile.Version = 0;
    return profile;
}

INSTANTIATE_TEST_SUITE_P(Profiles, FormattedDongleTest,
                         ::testing::Values(HidProfile{}, PlusProfile(), WrappingProfile(),
                                           ZeroBaseProfile()));

// Each nibble above 9 is read as the digit 9. For example, 0x1A2B gives the nibbles 1, A, 2, B and
// so "1929", and 0x0E0D gives "0909", which makes KeyD 909.
TEST_F(QuilHIDTest, SerialNibblesAboveNineReadAsNine) {
    HidProfile profile;
    profile.SerialWords = {0x1A2B, 0xF0C0, 0x0E0D};
    Connect(HidDongleFactory::Format(profile));
    const auto parts = Quil.ReadSerialParts();
    EXPECT_EQ(parts[0], "1929");
    EXPECT_EQ(parts[1], "9090");
    EXPECT_EQ(parts[2], "0909");
    EXPECT_EQ(Quil.Keys().KeyD, 909);
}

// --- text areas ----------------------------------------------------------------------------

struct DataCase {
    const char* Name;
    std::string Written;
    // Padded with blanks to DataLength before the comparison.
    std::string Expected; // before padding; ignored when Unchanged
    // True when the write must be rejected and the previous data kept.
    bool Unchanged;
};

class DataTextTest : public QuilHIDTest, public ::testing::WithParamInterface<DataCase> {};

// Blanks are trimmed from both ends before the length check. 150 characters fit; 151 leave the
// previous data in place, still padded and with valid checksums.
TEST_P(DataTextTest, IsStoredTrimmedAndPaddedOrNotAtAll) {
    HidProgram program;
    program.Data = "previous data";
    Connect(HidDongleFactory::Programmed(HidProfile{}, program));
    const DataCase& c = GetParam();

    Quil.WriteData(c.Written);

    // The expected text is padded to DataLength whether the write was taken or rejected.
    std::string expected = c.Unchanged ? program.Data : c.Expected;
    expected.resize(DataLength, ' ');
    EXPECT_EQ(Quil.ReadData(), expected);
    EXPECT_FALSE(Quil.IsContentDamaged());
}

// TooLongAfterTrimming keeps its inner blank, so 75 + 1 + 75 = 151 characters remain after
// trimming and the write is rejected. EightBitAndZero uses the length-taking constructor so that
// the embedded zero byte is written and must come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Texts, DataTextTest,
    ::testing::Values(
        DataCase{"TenCharacters", "0123456789", "0123456789", false},
        DataCase{"Trimmed", "   inner  blanks kept   ", "inner  blanks kept", false},
        DataCase{"Full", std::string(150, 'x'), std::string(150, 'x'), false},
        DataCase{"FullAfterTrimming", "  " + std::string(150, 'y') + "  ", std::string(150, 'y'), false},
        DataCase{"Empty", "", "", false}, DataCase{"TooLong", std::string(151, 'z'), "", true},
        DataCase{"TooLongAfterTrimming", " " + std::string(75, 'z') + " " + std::string(75, 'z'), "", true},
        DataCase{"EightBitAndZero", std::string("\xE9t\xE9\0!", 5), std::string("\xE9t\xE9\0!", 5), false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Leading blanks are dropped and the password is padded with blanks to 16, so "secret" and
// "secret" followed by ten blanks encipher alike. Case still matters.
TEST_F(QuilHIDTest, PasswordIsStoredWithoutItsLeadingBlanks) {
    Connect(HidDongleFactory::Format(HidProfile{}));
    Quil.WritePassword("   secret");
    const std::vector<uint8_t> stored = TStringProcess::TextToBytes(Quil.ReadStoredPassword());
    EXPECT_EQ(stored, Quil.EncipherPassword("secret"));
    EXPECT_EQ(stored, Quil.EncipherPassword("secret" + Spaces(10)));
    EXPECT_NE(stored, Quil.EncipherPassword("   secret"));
    EXPECT_NE(stored, Quil.EncipherPassword("Secret"));
    EXPECT_FALSE(Quil.IsContentDamaged()); // checksum A refreshed

    // Too long: nothing is written and nothing can match.
    Quil.WritePassword(std::string(17, 'p'));
    // A 17-character password leaves the stored bytes as they were.
    EXPECT_EQ(TStringProcess::TextToBytes(Quil.ReadStoredPassword()), stored);
    EXPECT_TRUE(Quil.EncipherPassword(std::string(17, 'p')).empty());
    EXPECT_EQ(Quil.EncipherPassword(std::string(16, 'p')).size(), 16u);
}

// --- values and checksums ------------------------------------------------------------------

class CounterTest : public QuilHIDTest, public ::testing::WithParamInterface<bool> {};

// Run for both models. The counter write must leave the content checksums valid on each, and the
// raw checksum word shows which model's checksum covers the counter.
TEST_P(CounterTest, KeepsTheModelsChecksumValid) {
    const bool plus = GetParam();
    HidProgram program;
    program.Plus = plus;
    program.Password = "pw";
    Connect(HidDongleFactory::Programmed(plus ? PlusProfile() : HidProfile{}, program));
    // The raw word is captured before the write so the test can tell whether WriteCounter rewrote
    // it.
    const uint16_t checksumWord = Stored(*Dongle, UsersLowChecksumAB);

    Quil.WriteCounter(0xBEEF);

    EXPECT_EQ(Quil.ReadCounter(), 0xBEEF);
    EXPECT_FALSE(Quil.IsContentDamaged());
    // Checksum B leaves the Counter out, so a Plus dongle's checksum word is not rewritten.
    EXPECT_EQ(Stored(*Dongle, UsersLowChecksumAB) == checksumWord, plus);
}

INSTANTIATE_TEST_SUITE_P(Models, CounterTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Plus" : "Hid"; });

TEST_F(QuilHIDTest, SpecifiedNetworkUsersKeepTheirNeighbours) {
    HidProfile profile;
    profile.MaxNetworkUsers = 0x0305;
    HidProgram program;
    program.SpecifiedNetworkUsers = 0x0203;
    Connect(HidDongleFactory::Programmed(profile, program));

    // The max users value 0x0305 must survive a write of the specified users. The timer and exe
    // counter writes that follow, with 0xFFFF and 0x8001, must not disturb the users.
    Quil.WriteSpecifiedNetworkUsers(0x0102);

    EXPECT_EQ(Quil.ReadSpecifiedNetworkUsers(), 0x0102);
    EXPECT_EQ(Quil.ReadMaxNetworkUsers(), 0x0305);
    EXPECT_FALSE(Quil.IsContentDamaged()); // the checksum byte beside the users' low byte is kept
    Quil.WriteTimer(0xFFFF);
    Quil.WriteExeCounter(0x8001);
    EXPECT_EQ(Quil.ReadTimer(), 0xFFFF);
    EXPECT_EQ(Quil.ReadExeCounter(), 0x8001);
    EXPECT_EQ(Quil.ReadSpecifiedNetworkUsers(), 0x0102);
}

// Checksum D is the low-byte sum of the ChecksumDWords, held in the high byte of the ChecksumD
// word. Both that sum and the sum that also takes in the Zero word are accepted, but
// RefreshChecksumD writes only the first.
TEST_F(QuilHIDTest, ChecksumDOverFourteenWordsIsAccepted) {
    Connect(HidDongleFactory::Format(HidProfile{}));
    std::vector<uint16_t> words;
    for (const Word& word : ChecksumDWords())
        words.push_back(Stored(*Dongle, word));
    const uint8_t d = LowByteSum(words);
    words.push_back(Stored(*Dongle, Zero));
    const uint8_t older = LowByteSum(words);
    // If the two sums matched, the two accepted cases could not be told apart.
    ASSERT_NE(d, older);
    const uint8_t lowByte = Stored(*Dongle, ChecksumD) & 0xFF;

    const std::pair<uint8_t, bool> cases[] = {{d, false}, {older, false}, {uint8_t(d ^ older ^ 0x80), true}};
    for (const auto& [stored, damaged] : cases) {
        // The candidate goes in the high byte; the low byte is kept as it was read.
        Dongle->SetMemoryWord(ChecksumD.Address, static_cast<uint16_t>(stored << 8 | lowByte));
        EXPECT_EQ(Quil.IsContentDamaged(), damaged) << int(stored);
    }
    Quil.RefreshChecksumD();
    EXPECT_EQ(Stored(*Dongle, ChecksumD), d << 8 | lowByte);
}

// A pending change counts as content damage only; the special area stays sound until checksum D is
// refreshed.
TEST_F(QuilHIDTest, ChangePendingReadsAsDamagedUntilChecksumDIsRefreshed) {
    Connect(HidDongleFactory::Format(HidProfile{}));
    Quil.MarkChangePending();
    EXPECT_TRUE(Quil.IsContentDamaged());
    EXPECT_FALSE(Quil.IsSpecialAreaBad());
    Quil.RefreshChecksumD();
    EXPECT_FALSE(Quil.IsContentDamaged());
}

// --- damage done behind the program's back -------------------------------------------------

struct DamageCase {
    const char* Name;
    bool InInfoArea;
    uint8_t Address;
    // When nonzero, the word is deciphered with this selector, flipped and enciphered again, so
    // the stored value really changes instead of turning into raw noise.
    uint8_t Selector; // 0: the raw word is changed; else the deciphered value
    uint16_t Flip;
    bool ContentDamaged;
    bool SpecialAreaBad;
};

class DamageTest : public QuilHIDTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageTest, ChangedWordIsSeen) {
    const DamageCase& c = GetParam();
    HidProgram program;
    program.Password = "pw";
    program.Counter = 3;
    Connect(HidDongleFactory::Programmed(HidProfile{}, program));
    ASSERT_FALSE(Quil.IsContentDamaged());
    ASSERT_FALSE(Quil.IsSpecialAreaBad());

    if (c.InInfoArea) {
        // Information words are addressed by index, not by memory address.
        Dongle->SetInfoWord(c.Address, Dongle->InfoWord(c.Address) ^ c.Flip);
    } else if (c.Selector == 0) {
        Dongle->SetMemoryWord(c.Address, Dongle->MemoryWord(c.Address) ^ c.Flip);
    } else {
        // The cipher uses the bench's random source, the same one Quil was built with.
        EncryptHID::TEncrypt202 cipher(Bench.Random);
        const uint16_t value = DecipherWord(cipher, Quil.Keys(), Dongle->MemoryWord(c.Address), c.Selector);
        Dongle->SetMemoryWord(c.Address, EncipherWord(cipher, Quil.Keys(), value ^ c.Flip, c.Selector));
    }
    // Re-reads the state after the change, as Connect does after loading the keys.
    Quil.IsHidModel();

    EXPECT_EQ(Quil.IsContentDamaged(), c.ContentDamaged);
    EXPECT_EQ(Quil.IsSpecialAreaBad(), c.SpecialAreaBad);
}

// Damage to content words, such as the password, counter, checksum A, Plus block and checksum D,
// marks the content damaged. Damage to the marker, special id, checksum C, state word and hardware
// nibble marks the special area bad. The flip of 0x0100 on checksum D hits its high byte, where
// the sum is held.
INSTANTIATE_TEST_SUITE_P(Words, DamageTest,
                         ::testing::Values(DamageCase{"PasswordWord", false, 0x08, 0, 0x0001, true, false},
                                           DamageCase{"Counter", false, 0x12, 0, 0x0001, true, false},
                                           DamageCase{"DeviceWord", false, 0x18, 0, 0x0001, true, false},
                                           DamageCase{"ChecksumA", false, 0x1A, 13, 0x0001, true, false},
                                           DamageCase{"PlusBlock", false, 0xE6, 0, 0x0001, true, false},
                                           DamageCase{"LastWordOfD", false, 0xFE, 0, 0x0001, true, false},
                                           DamageCase{"ChecksumD", false, 0x86, 0, 0x0100, true, false},
                                           DamageCase{"Marker", false, 0x60, 0, 0x0001, false, true},
                                           DamageCase{"SpecialId", false, 0x6A, 0, 0x0001, false, true},
                                           DamageCase{"ChecksumC", false, 0x72, 57, 0x0001, false, true},
                                           DamageCase{"StateWord", false, 0x74, 58, 0x0002, false, true},
                                           DamageCase{"HardwareNibble", true, 10, 0, 0x0001, false, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- model tests ---------------------------------------------------------------------------

struct ModelCase {
    uint8_t Version;
    uint16_t ModelCode;
    bool Hid;
    bool Plus;
};

class ModelTest : public QuilHIDTest, public ::testing::WithParamInterface<ModelCase> {};

// The HID code makes a dongle HID at any version, and Plus as well above version 8. The Plus code
// counts only above 8. The last two rows try two further codes at version 12, one accepted as Plus
// and one not.
TEST_P(ModelTest, TellsTheModels) {
    const ModelCase& c = GetParam();
    HidProfile profile;
    profile.Version = c.Version;
    Connect(HidDongleFactory::Format(profile));
    Quil.WriteModelCodeA(c.ModelCode);
    EXPECT_EQ(Quil.IsHidModel(), c.Hid);
    EXPECT_EQ(Quil.IsPlusModel(), c.Plus);

    // Without the hardware nibble neither model is recognised.
    Dongle->SetInfoWord(KeyCLowHardwareIndex, Dongle->InfoWord(KeyCLowHardwareIndex) & 0xFFF0);
    // Clearing the nibble also breaks the special area, so neither model check may pass.
    EXPECT_FALSE(Quil.IsHidModel());
    EXPECT_FALSE(Quil.IsPlusModel());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ModelTest,
    ::testing::Values(ModelCase{5, HidModelCode, true, false}, ModelCase{9, HidModelCode, true, true},
                      ModelCase{9, PlusModelCode, false, true}, ModelCase{8, PlusModelCode, false, false},
                      ModelCase{12, 0x55B7, false, true}, ModelCase{12, 0x738C, false, false}));

// A state word that is neither delivered nor programmed fails both the model check and the special
// area. MarkProgrammed writes StateProgrammed, and both checks recover.
TEST_F(QuilHIDTest, UnprogrammedStateIsNeitherModel) {
    Connect(HidDongleFactory::Format(HidProfile{}));
    EncryptHID::TEncrypt202 cipher(Bench.Random);
    Dongle->SetMemoryWord(State.Address, EncipherWord(cipher, Quil.Keys(), 0x493E, State.Selector));
    EXPECT_FALSE(Quil.IsHidModel());
    EXPECT_TRUE(Quil.IsSpecialAreaBad());
    Quil.MarkProgrammed();
    EXPECT_TRUE(Quil.IsHidModel());
    EXPECT_EQ(Quil.ReadStateWord(), StateProgrammed);
    EXPECT_FALSE(Quil.IsSpecialAreaBad());
}

// --- the Plus block ------------------------------------------------------------------------

TEST_F(QuilHIDTest, PlusBlockIsAKeyedDigestNotThePassword) {
    // The Plus block is read as PlusBlockWords raw words at consecutive even addresses from
    // PlusBlock.Address.
    Connect(HidDongleFactory::Format(PlusProfile()));
    const auto block = [&] {
        std::vector<uint16_t> words;
        for (uint8_t i = 0; i < PlusBlockWords; ++i)
            words.push_back(Dongle->MemoryWord(static_cast<uint8_t>(PlusBlock.Address + 2 * i)));
        return WordsText(words);
    };
    const std::string password = "abcdefghijklmnop";

    Quil.WritePlusDigest(password, "PLUS-SPECIAL");
    const std::string first = block();
    // The password must not appear in plain form. A change to either input changes the block, and
    // the same inputs give the same block again.
    EXPECT_EQ(first.find("abcdefgh"), std::string::npos);
    EXPECT_FALSE(Quil.IsContentDamaged()); // checksum D refreshed

    Quil.WritePlusDigest(password, "OTHER-SPECIAL");
    EXPECT_NE(block(), first);
    Quil.WritePlusDigest("bbcdefghijklmnop", "PLUS-SPECIAL");
    EXPECT_NE(block(), first);
    Quil.WritePlusDigest(password, "PLUS-SPECIAL");
    EXPECT_EQ(block(), first);
}
