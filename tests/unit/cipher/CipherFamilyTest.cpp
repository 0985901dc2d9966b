// Properties every cipher of the family keeps: deciphering undoes enciphering, the marker word
// of selector 48 depends on the keys only, and the unchanged selectors stay unchanged.
#include "CipherTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One cipher with its expectations; the suite runs every test once per entry of Cases.
struct FamilyCase {
    const char* name;
    // Each test fixture builds its own cipher through this factory.
    std::function<std::unique_ptr<CipherUnderTest>()> make;
    bool secondSequence;                     // Variant 0xD6 (legacy TEncrypt202)
    std::function<bool(unsigned)> leftAlone; // selectors both operations leave unchanged
    uint32_t frozenDigest;                   // SweepDigest of the wire format
};

// Test listings name the case, not its bytes (which hold addresses and change from build to build).
void PrintTo(const FamilyCase& c, std::ostream* out) {
    *out << c.name;
}

bool LeftAloneBy202(unsigned s) {
    // Selectors 59, 60, 64, 67 and every one from 128 up pass through both operations unchanged.
    return s == 59 || s == 60 || s == 64 || s == 67 || s >= 128;
}

bool LeftAloneBy201(unsigned s) {
    return s >= 70;
}

// Every selector up to this one, and the largest, are tried.
constexpr unsigned HighestSelectorTried = 1100;

// The two Legacy202 entries differ only in secondSequence, so Variant 0xD6 is checked separately
// against its own digest.
const FamilyCase Cases[] = {
    {"Hid202", [] { return std::make_unique<HidCipher>(); }, false, LeftAloneBy202, 0x537EEA7A},
    {"Legacy202", [] { return std::make_unique<Legacy202>(); }, false, LeftAloneBy202, 0xD9B9CAFE},
    {"Legacy202SecondSequence", [] { return std::make_unique<Legacy202>(); }, true, LeftAloneBy202,
     0xBE0B4D73},
    {"Legacy201", [] { return std::make_unique<Legacy201>(); }, false, LeftAloneBy201, 0x8A46B8C8},
};

class CipherFamily : public ::testing::TestWithParam<FamilyCase> {
protected:
    uint8_t Variant(KeyRandom& random) const {
        // Outside the second-sequence case the variant is random but never 0xD6.
        return GetParam().secondSequence ? SecondSequence : random.FirstSequenceVariant();
    }

    std::unique_ptr<CipherUnderTest> FCipher = GetParam().make();
    // A fixed seed makes every run draw the same keys and words.
    KeyRandom FRandom{20240611};
};

TEST_P(CipherFamily, DecipherUndoesEncipherForEverySelectorButTheMarker) {
    for (unsigned s = 0; s <= 255; ++s) {
        // Selector 48 yields a word taken from the keys alone, so it cannot round-trip.
        if (s == 48)
            continue;
        const auto selector = static_cast<uint16_t>(s);
        for (int n = 0; n < 200; ++n) {
            const KeySet keys = FRandom.Keys(Variant(FRandom));
            const uint16_t value = FRandom.Word();
            const uint16_t enciphered = FCipher->Encipher(value, selector, keys);
            ASSERT_EQ(FCipher->Decipher(enciphered, selector, keys), value) << "selector " << s;
        }
    }
}

TEST_P(CipherFamily, EncipheringChangesTheWordsOfEveryOtherSelector) {
    for (unsigned s = 0; s <= 255; ++s) {
        if (GetParam().leftAlone(s))
            continue;
        int same = 0;
        for (int n = 0; n < 100; ++n) {
            const KeySet keys = FRandom.Keys(Variant(FRandom));
            const uint16_t value = FRandom.Word();
            same += FCipher->Encipher(value, static_cast<uint16_t>(s), keys) == value;
        }
        // Fewer than 5 of 100 random words may come out unchanged; a few may match by chance.
        EXPECT_LT(same, 5) << "selector " << s;
    }
}

TEST_P(CipherFamily, MarkerWordDependsOnTheKeysOnlyAndIsNotDeciphered) {
    for (int n = 0; n < 100; ++n) {
        const KeySet keys = FRandom.Keys(Variant(FRandom));
        // The marker is taken for value 0; any other value must give the same word.
        const uint16_t marker = FCipher->Encipher(0, 48, keys);
        const uint16_t value = FRandom.Word();
        EXPECT_EQ(FCipher->Encipher(value, 48, keys), marker);
        EXPECT_EQ(FCipher->Decipher(value, 48, keys), value);
        // Changing KeyF, or the high byte of KeyD, must change the marker.
        EXPECT_NE(FCipher->Encipher(0, 48, FRandom.Changed(keys, KeyPart::KeyF)), marker);
        EXPECT_NE(FCipher->Encipher(0, 48, FRandom.Changed(keys, KeyPart::KeyDHigh)), marker);
    }
}

TEST_P(CipherFamily, UnchangedSelectorsLeaveTheWordInBothDirections) {
    auto check = [this](unsigned s) {
        const auto selector = static_cast<uint16_t>(s);
        for (int n = 0; n < 20; ++n) {
            const KeySet keys = FRandom.Keys(Variant(FRandom));
            const uint16_t value = FRandom.Word();
            EXPECT_EQ(FCipher->Encipher(value, selector, keys), value) << "selector " << s;
            EXPECT_EQ(FCipher->Decipher(value, selector, keys), value) << "selector " << s;
        }
    };
    // The leftAlone functions answer true for every selector from 128 up, so all of 128 to 1100
    // and 0xFFFF are checked as unchanged.
    for (unsigned s = 0; s <= HighestSelectorTried; ++s)
        if (GetParam().leftAlone(s))
            check(s);
    check(0xFFFF);
}

TEST_P(CipherFamily, WireFormatMatchesTheFrozenDigest) {
    // First-sequence cases sweep with Variant 0x00.
    EXPECT_EQ(SweepDigest(*FCipher, GetParam().secondSequence ? SecondSequence : 0x00),
              GetParam().frozenDigest);
}

INSTANTIATE_TEST_SUITE_P(AllCiphers, CipherFamily, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
