// The legacy dongles' unit: byte operations and scramblers, the check nibble, the
// information-area words, which key material its ciphers take, and the frozen known answers that
// pin its wire format.
#include "CipherTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>

namespace {

using Base = Encrypt::TBaseEncrypt;

// Each row names its case, the starting byte, an operation that edits the byte in place, and the
// byte expected afterwards; `what` is streamed on failure so that a mismatch names its row.
struct ByteOpCase {
    const char* what;
    uint8_t before;
    std::function<void(uint8_t&)> op;
    uint8_t after;
};

// The table pins the edge cases as well as the plain ones. Bit indices past 7 (8 for SetBit8, 9
// for SwapBits8) must leave the byte unchanged. Swapping two equal bits is a no-op: 0x44 has bits
// 2 and 6 both set. The nibble swap moves whole nibbles without reversing their bits, so 0x12
// becomes 0x21.
TEST(EncryptByteOperations, ChangeExactlyTheBitsNamed) {
    const ByteOpCase cases[] = {
        {"set bit 7", 0x00, [](uint8_t& b) { Base::SetBit8(b, 7, true); }, 0x80},
        {"clear bit 0", 0xFF, [](uint8_t& b) { Base::SetBit8(b, 0, false); }, 0xFE},
        {"bit 8 is none", 0x0F, [](uint8_t& b) { Base::SetBit8(b, 8, true); }, 0x0F},
        {"swap differing bits", 0x04, [](uint8_t& b) { Base::SwapBits8(b, 2, 6); }, 0x40},
        {"swap equal bits", 0x44, [](uint8_t& b) { Base::SwapBits8(b, 2, 6); }, 0x44},
        {"swap with bit 9 changes nothing", 0x02, [](uint8_t& b) { Base::SwapBits8(b, 1, 9); }, 0x02},
        {"nibble swap", 0x3C, [](uint8_t& b) { Base::SwapNibbles(b); }, 0xC3},
        {"nibble swap keeps bit order", 0x12, [](uint8_t& b) { Base::SwapNibbles(b); }, 0x21},
    };
    // Each case works on a copy, so the table's `before` values stay intact for the failure
    // message.
    for (const auto& c : cases) {
        uint8_t b = c.before;
        c.op(b);
        EXPECT_EQ(b, c.after) << c.what;
    }
    // Bit 7 is the top bit: 0x80 has it and 0x7F lacks it, and bit 8 reads as false even in 0xFF.
    EXPECT_TRUE(Base::GetBit8(0x80, 7));
    EXPECT_FALSE(Base::GetBit8(0x7F, 7));
    EXPECT_FALSE(Base::GetBit8(0xFF, 8));
}

using Scrambler = void (*)(uint8_t&, uint8_t);

// Applies the scrambler of one type to every byte value and records each image. The counter is
// unsigned because a uint8_t counter could never reach 256 and the loop would not end.
std::array<uint8_t, 256> ScrambleMap(Scrambler scramble, uint8_t type) {
    std::array<uint8_t, 256> map{};
    for (unsigned b = 0; b < 256; ++b) {
        auto x = static_cast<uint8_t>(b);
        scramble(x, type);
        map[b] = x;
    }
    return map;
}

// A map whose 256 images form a set of 256 distinct values is a permutation, so every type can be
// undone. For the same type, A and B must give different maps. A of each type must also differ
// from A of the next type taken modulo 3: 0 against 1, 1 against 2, and 2 against 0.
TEST(EncryptScramblers, EachTypeIsABijectionAndTheTwoScramblersDiffer) {
    for (uint8_t type = 0; type < 3; ++type) {
        const auto a = ScrambleMap(Base::ScrambleByteA, type);
        const auto b = ScrambleMap(Base::ScrambleByteB, type);
        EXPECT_EQ(std::set<uint8_t>(a.begin(), a.end()).size(), 256u) << "A, type " << int(type);
        EXPECT_EQ(std::set<uint8_t>(b.begin(), b.end()).size(), 256u) << "B, type " << int(type);
        EXPECT_NE(a, b) << "type " << int(type);
        EXPECT_NE(a, ScrambleMap(Base::ScrambleByteA, static_cast<uint8_t>((type + 1) % 3)))
            << "type " << int(type);
    }
}

// Types 3 and above, including 0x80 and 0xFF, are expected to pass every one of the 256 bytes
// through both scramblers unchanged.
TEST(EncryptScramblers, OtherTypesLeaveTheByte) {
    for (uint8_t type : {uint8_t{3}, uint8_t{4}, uint8_t{0x80}, uint8_t{0xFF}})
        for (unsigned b = 0; b < 256; ++b) {
            auto a = static_cast<uint8_t>(b);
            auto c = static_cast<uint8_t>(b);
            Base::ScrambleByteA(a, type);
            Base::ScrambleByteB(c, type);
            EXPECT_EQ(a, b);
            EXPECT_EQ(c, b);
        }
}

// Worked out by hand: c = (P·256 + A)·16; eight rounds of "XOR poly·2048 when bit 15 is set,
// then double"; the top four bits of c are ORed into the high nibble of P.
TEST(EncryptCheckNibble, MatchesHandWorkedValues) {
    struct Case {
        uint8_t p, a, poly, expected;
    };
    const Case cases[] = {
        {0x00, 0x00, 19, 0x00}, // nothing to divide
        {0x01, 0x00, 19, 0x51}, // c = 1000 -> 3000 -> C000 -> B000 -> 5000
        {0x02, 0x80, 19, 0x12}, // c = 2800 -> ... -> 1000
        {0x31, 0x00, 19, 0x71}, // the high nibble of P takes no part and is ORed onto
        {0xF0, 0x00, 19, 0xF0}, // (F000·16) mod 65536 = 0
        {0x01, 0x00, 0, 0x01},  // no polynomial: the lone bit is shifted out, P stays
    };
    // CheckNibble rewrites P in place; A and the polynomial are only read, so all three inputs are
    // streamed to tell the rows apart.
    for (const auto& c : cases) {
        uint8_t p = c.p;
        Base::CheckNibble(p, c.a, c.poly);
        EXPECT_EQ(p, c.expected) << "P " << int(c.p) << ", A " << int(c.a) << ", poly " << int(c.poly);
    }
}

// For 500 random key sets, every selector from 64 to 70 must round-trip: EncryptKeyWord has to
// change the word and DecryptKeyWord has to restore it. Selectors 66, 68 and 69 must also match
// Legacy202::Decipher given the full key set. Selectors outside 64 to 70 must leave the word
// unchanged.
TEST(EncryptKeyWords, InformationWordsAreDecipheredByTheirSelectorsAndOthersLeft) {
    KeyRandom random(77);
    Legacy202 cipher;
    for (int n = 0; n < 500; ++n) {
        KeySet keys = random.Keys(random.FirstSequenceVariant());
        // Only the low byte of KeyC enters the information-area words; for example, a KeyC of
        // 0x12AB gives 0xAB.
        const auto keyLow = static_cast<uint8_t>(keys.KeyC & 0xFF);
        const uint16_t value = random.Word();
        for (uint16_t selector = 64; selector <= 70; ++selector) {
            uint16_t w = value;
            Base::EncryptKeyWord(w, selector, keyLow, keys.KeyF);
            EXPECT_NE(w, value) << "selector " << selector;
            Base::DecryptKeyWord(w, selector, keyLow, keys.KeyF);
            EXPECT_EQ(w, value) << "selector " << selector;
        }
        // Selectors 66, 68 and 69 are the cipher's own groups M and O.
        for (uint16_t selector : {uint16_t{66}, uint16_t{68}, uint16_t{69}}) {
            uint16_t w = value;
            Base::DecryptKeyWord(w, selector, keyLow, keys.KeyF);
            EXPECT_EQ(w, cipher.Decipher(value, selector, keys)) << "selector " << selector;
        }
        // The neighbours 63 and 71 on either side of the range, plus 0 and the largest selector,
        // must all pass through DecryptKeyWord untouched.
        for (uint16_t selector : {uint16_t{0}, uint16_t{63}, uint16_t{71}, uint16_t{0xFFFF}}) {
            uint16_t w = value;
            Base::DecryptKeyWord(w, selector, keyLow, keys.KeyF);
            EXPECT_EQ(w, value) << "selector " << selector;
        }
    }
}

// DecryptWord69 with selector 69 must equal group O. Passing 70 instead must give a different
// word, which shows that the selector argument enters the result rather than 69 being built in.
TEST(EncryptKeyWords, VersionWordIsGroupOWithTheSelectorGiven) {
    KeyRandom random(78);
    Legacy202 cipher;
    for (int n = 0; n < 500; ++n) {
        const KeySet keys = random.Keys(random.FirstSequenceVariant());
        const uint16_t value = random.Word();
        uint16_t w = value;
        Base::DecryptWord69(w, 69, keys.KeyF);
        EXPECT_EQ(w, cipher.Decipher(value, 69, keys));

        uint16_t other = value;
        Base::DecryptWord69(other, 70, keys.KeyF);
        EXPECT_NE(other, w);
    }
}

// The information-area decoders take only KeyF and the low byte of KeyC, so the cipher's groups
// M and O must not reach for more.
TEST(EncryptKeys, LegacyGroupsMAndOTakeOnlyTheInformationKeys) {
    Legacy202 cipher;
    KeyRandom random(515);
    constexpr int samples = 40;
    // Each selector is paired with the exact set of key parts allowed to influence its result;
    // selector 69 takes KeyF alone.
    const std::pair<uint16_t, std::set<KeyPart>> groups[] = {
        {66, {KeyPart::KeyCLow, KeyPart::KeyF}},
        {68, {KeyPart::KeyCLow, KeyPart::KeyF}},
        {69, {KeyPart::KeyF}},
    };
    // Every part in the selector's set must report a change in all 40 samples, and every other
    // part must report none, so the test catches both a missing dependency and an extra one.
    for (const auto& [selector, used] : groups)
        for (KeyPart part : AllKeyParts) {
            const int changes = ChangesFromKeyPart(cipher, selector, part, 0, random, samples);
            EXPECT_EQ(changes, used.count(part) ? samples : 0)
                << "selector " << selector << ", " << KeyPartName(part);
        }
}

// Across selectors 0 to 80, Legacy201 must report no change from the Variant, KeyA, KeyB or either
// half of KeyC in any of 20 samples.
TEST(EncryptKeys, Cipher201IgnoresVariantAndKeysAToC) {
    Legacy201 cipher;
    KeyRandom random(616);
    for (unsigned s = 0; s <= 80; ++s)
        for (KeyPart part :
             {KeyPart::Variant, KeyPart::KeyA, KeyPart::KeyB, KeyPart::KeyCHigh, KeyPart::KeyCLow})
            EXPECT_EQ(ChangesFromKeyPart(cipher, static_cast<uint16_t>(s), part, 0, random, 20), 0)
                << "selector " << s << ", " << KeyPartName(part);
    // The second-sequence Variant as well.
    for (unsigned s = 0; s <= 80; ++s) {
        // The keys start from Variant 0, and only the Variant is then replaced, so equal Encipher
        // outputs show that SecondSequence is ignored as well.
        const KeySet keys = random.Keys(0);
        KeySet second = keys;
        second.Variant = SecondSequence;
        const uint16_t value = random.Word();
        EXPECT_EQ(cipher.Encipher(value, static_cast<uint16_t>(s), keys),
                  cipher.Encipher(value, static_cast<uint16_t>(s), second));
    }
}

// Across all 256 selectors, replacing a first-sequence Variant with SecondSequence must change the
// enciphered word in at least 38 of 40 samples for selectors 1 to 8. For every other selector it
// must change the word in none of them.
TEST(EncryptKeys, Variant0xD6ChangesOnlySelectorsOneToEight) {
    Legacy202 cipher;
    KeyRandom random(717);
    for (unsigned s = 0; s <= 255; ++s) {
        int differ = 0;
        for (int n = 0; n < 40; ++n) {
            const KeySet first = random.Keys(random.FirstSequenceVariant());
            KeySet second = first;
            second.Variant = SecondSequence;
            const uint16_t value = random.Word();
            const auto selector = static_cast<uint16_t>(s);
            // For selector 48, the round-trip check expects Decipher to return the enciphered word
            // itself rather than the original value.
            const uint16_t enciphered = cipher.Encipher(value, selector, second);
            differ += cipher.Encipher(value, selector, first) != enciphered;
            // Each Variant deciphers what it enciphered, never the other's.
            EXPECT_EQ(cipher.Decipher(enciphered, selector, second), s == 48 ? enciphered : value);
        }
        if (s >= 1 && s <= 8)
            EXPECT_GE(differ, 38) << "selector " << s;
        else
            EXPECT_EQ(differ, 0) << "selector " << s;
    }
    // Any other Variant keeps the first sequence.
    for (uint16_t selector = 1; selector <= 8; ++selector)
        EXPECT_EQ(ChangesFromKeyPart(cipher, selector, KeyPart::Variant, 0x00, random, 40), 0);
}

// Known answers, frozen: a change to any constant or step of these ciphers changes them, and
// every dongle programmed before the change would no longer read.
// clang-format off
const KnownAnswer Legacy202KnownAnswers[] = {
    {0, 0x68, 0, 0xFB33, 0xA4B0}, {1, 0xBA, 12, 0x6282, 0xBBF6}, {2, 0x10, 118, 0x7963, 0x2F5D}, // A
    {0, 0xED, 1, 0x6673, 0x3A4D}, {1, 0x24, 5, 0x78AB, 0x5FA8}, {2, 0x80, 8, 0x11BE, 0xA85E}, // B, first sequence
    {0, 0xD6, 1, 0xFE35, 0xB6C2}, {1, 0xD6, 5, 0x001C, 0x3E43}, {2, 0xD6, 8, 0xD4F5, 0x29CE}, // B, second sequence
    {0, 0x5C, 9, 0x3AE5, 0x2F17}, {1, 0xF8, 11, 0xC8DD, 0x0A9F}, {2, 0xE1, 16, 0xA914, 0x7936}, // C
    {0, 0x97, 10, 0x748A, 0xAE6F}, {1, 0xE4, 10, 0xA77A, 0xDE66}, {2, 0x4A, 10, 0x0604, 0x800F}, // D
    {0, 0x50, 13, 0x0D69, 0x91D0}, {1, 0x64, 13, 0x3075, 0x325F}, {2, 0x10, 13, 0x4155, 0xD691}, // E
    {0, 0xD8, 18, 0x0D8F, 0x3C25}, {1, 0x00, 70, 0x27BE, 0xB55C}, {2, 0x35, 114, 0x06B7, 0xC75F}, // F
    {0, 0xD9, 48, 0xAFB6, 0x5A80}, {1, 0x2E, 48, 0x36BD, 0x1281}, {2, 0x74, 48, 0x8B77, 0x5C0E}, // G
    {0, 0x11, 49, 0x6508, 0xD38B}, {1, 0x09, 55, 0x7C6C, 0xB76E}, {2, 0x10, 58, 0x0055, 0x2CE1}, // H
    {0, 0xBE, 57, 0x9A5F, 0xF5D8}, {1, 0xB6, 57, 0xFC22, 0x4F0C}, {2, 0x5F, 57, 0x64C3, 0xFD82}, // I
    {0, 0xEB, 61, 0xA47D, 0x0878}, {1, 0x3A, 62, 0xA625, 0x571A}, {2, 0x17, 63, 0xABD8, 0x1D91}, // K
    {0, 0x2C, 65, 0xB85B, 0x118E}, {1, 0x6D, 123, 0x9B8E, 0xF988}, {2, 0x84, 127, 0x93D7, 0x0154}, // L
    {0, 0x3E, 66, 0x3817, 0xA1DB}, {1, 0x29, 68, 0xB01E, 0x5A6B}, {2, 0x83, 66, 0x7CC7, 0xBC14}, // M
    {0, 0x07, 69, 0x6F80, 0xAF38}, {1, 0x1F, 69, 0x4C63, 0xB131}, {2, 0x53, 69, 0x2156, 0x90F4}, // O
};
// clang-format on

// clang-format off
const KnownAnswer Legacy201KnownAnswers[] = {
    {0, 0x00, 0, 0x7C14, 0xEB83}, {1, 0x00, 0, 0x3743, 0xB8E8}, {2, 0x00, 0, 0x6327, 0xD89C}, // 0
    {0, 0x00, 1, 0x8950, 0x0CC1}, {1, 0x00, 4, 0x5DBF, 0x79EC}, {2, 0x00, 8, 0x0124, 0x2E8E}, // 1 to 8
    {0, 0x00, 9, 0x45C8, 0xC1EA}, {1, 0x00, 10, 0xA67D, 0x7FCB}, {2, 0x00, 15, 0x8247, 0x5925}, // 9, 10, 14 to 17
    {0, 0x00, 11, 0xAD7F, 0x6B66}, {1, 0x00, 12, 0x8631, 0x06CA}, {2, 0x00, 60, 0x8377, 0x0D50}, // 11, 12, 59 to 63
    {0, 0x00, 13, 0x0908, 0x012E}, {1, 0x00, 13, 0x7AB5, 0xB523}, {2, 0x00, 13, 0xA9EF, 0xEF52}, // 13
    {0, 0x00, 18, 0x5B57, 0xA2D6}, {1, 0x00, 30, 0x64FB, 0x4CE4}, {2, 0x00, 47, 0x4AA4, 0x9F27}, // 18 to 47
    {0, 0x00, 48, 0x05C5, 0xAB3E}, {1, 0x00, 48, 0xFCB7, 0xB9B2}, {2, 0x00, 48, 0x2577, 0x9DA6}, // 48
    {0, 0x00, 49, 0x0014, 0xB4F7}, {1, 0x00, 52, 0x4BC3, 0x50E7}, {2, 0x00, 58, 0xBE7E, 0xCC07}, // 49 to 56, 58
    {0, 0x00, 57, 0xD28E, 0x87BD}, {1, 0x00, 57, 0x75C3, 0xCB20}, {2, 0x00, 57, 0xC8C6, 0xC793}, // 57
    {0, 0x00, 64, 0x40E3, 0xACCC}, {1, 0x00, 66, 0x9B5B, 0x3040}, {2, 0x00, 69, 0xD2BA, 0x6D8E}, // 64 to 69
};
// clang-format on

TEST(EncryptKnownAnswers, Cipher202GivesTheFrozenWords) {
    // Every row of the frozen Legacy202 table goes through CheckKnownAnswers on a freshly built
    // cipher.
    Legacy202 cipher;
    CheckKnownAnswers(cipher, Legacy202KnownAnswers);
}

TEST(EncryptKnownAnswers, Cipher201GivesTheFrozenWords) {
    Legacy201 cipher;
    CheckKnownAnswers(cipher, Legacy201KnownAnswers);
}

TEST(EncryptKnownAnswers, InformationWordsGiveTheFrozenWords) {
    // One frozen case: the selector, the two information keys, the word as stored, and the word
    // DecryptKeyWord must produce from it.
    struct Row {
        uint16_t selector;
        uint8_t keyLow;
        uint16_t keyF;
        uint16_t stored;
        uint16_t deciphered;
    };
    const Row rows[] = {
        {64, 0x48, 0x1AB7, 0x42C3, 0x2FC6}, {65, 0xC9, 0x738B, 0x1526, 0xFD70},
        {66, 0xE4, 0x4F29, 0x2576, 0x0F4E}, {67, 0x48, 0x1AB7, 0x818B, 0x7806},
        {68, 0xC9, 0x738B, 0xF12A, 0xF089}, {69, 0xE4, 0x4F29, 0xC68E, 0x57AC},
        {70, 0x48, 0x1AB7, 0xCE68, 0x9F48},
    };
    // The three key pairs repeat in turn across selectors 64 to 70, so each pair is exercised
    // under more than one selector.
    for (const auto& row : rows) {
        uint16_t w = row.stored;
        Base::DecryptKeyWord(w, row.selector, row.keyLow, row.keyF);
        EXPECT_EQ(w, row.deciphered) << "selector " << row.selector;
    }
}

// The scramblers are made of bit swaps, a nibble swap and a complement, so the images of 0 and of
// the eight single bits fix every byte's image.
TEST(EncryptKnownAnswers, ScramblersGiveTheFrozenBytes) {
    using Images = std::array<uint8_t, 9>; // of 0, then of bit 0 to bit 7
    const Images a[3] = {
        {0x00, 0x02, 0x20, 0x08, 0x80, 0x01, 0x10, 0x04, 0x40},
        {0xFF, 0xFE, 0xBF, 0xFB, 0xEF, 0xF7, 0xDF, 0xFD, 0x7F},
        {0xFF, 0x7F, 0xDF, 0xBF, 0xEF, 0xFE, 0xFB, 0xFD, 0xF7},
    };
    const Images b[3] = {
        {0xFF, 0xFE, 0x7F, 0xEF, 0xF7, 0xFB, 0xDF, 0xBF, 0xFD},
        {0x00, 0x04, 0x20, 0x40, 0x02, 0x01, 0x80, 0x10, 0x08},
        {0xFF, 0xEF, 0xBF, 0xDF, 0x7F, 0xFB, 0xFD, 0xFE, 0xF7},
    };
    // Rebuilds a byte's image from the nine stored images. It starts from the image of 0 and, for
    // each set bit, XORs in that bit's image XORed with the image of 0. With the second row of
    // `a`, byte 1 gives 0xFF ^ (0xFE ^ 0xFF) = 0xFE. Byte 3 gives 0xFF ^ 0x01 ^ 0x40 = 0xBE.
    auto expected = [](const Images& images, unsigned x) {
        uint8_t y = images[0];
        for (unsigned bit = 0; bit < 8; ++bit)
            if (x & (1u << bit))
                y ^= images[bit + 1] ^ images[0];
        return y;
    };
    // All 256 bytes of all three types are compared with the rebuilt images, so a change to any
    // single swap or to the complement fails at least one byte.
    for (uint8_t type = 0; type < 3; ++type) {
        const auto mapA = ScrambleMap(Base::ScrambleByteA, type);
        const auto mapB = ScrambleMap(Base::ScrambleByteB, type);
        for (unsigned x = 0; x < 256; ++x) {
            EXPECT_EQ(mapA[x], expected(a[type], x)) << "A, type " << int(type) << ", byte " << x;
            EXPECT_EQ(mapB[x], expected(b[type], x)) << "B, type " << int(type) << ", byte " << x;
        }
    }
}

} // namespace
