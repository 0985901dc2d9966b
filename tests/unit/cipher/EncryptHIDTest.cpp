// The HID dongles' cipher: bit operations, random draws, serial number words, which key material
// each selector group takes, and the frozen known answers that pin its wire format.
#include "CipherTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace {

struct WordOpCase {
    const char* what;
    uint16_t before;
    std::function<void(uint16_t&)> hid;
    std::function<void(uint16_t&)> legacy;
    uint16_t after;
};

TEST(CipherWordOperations, ChangeExactlyTheBitsNamed) {
    using H = EncryptHID::TBaseEncrypt;
    using L = Encrypt::TBaseEncrypt;
    const WordOpCase cases[] = {
        {"set bit 0", 0x0000, [](uint16_t& w) { H::SetBit(w, 0, true); },
         [](uint16_t& w) { L::SetBit(w, 0, true); }, 0x0001},
        {"set bit 15", 0x1234, [](uint16_t& w) { H::SetBit(w, 15, true); },
         [](uint16_t& w) { L::SetBit(w, 15, true); }, 0x9234},
        {"clear bit 4", 0xFFFF, [](uint16_t& w) { H::SetBit(w, 4, false); },
         [](uint16_t& w) { L::SetBit(w, 4, false); }, 0xFFEF},
        {"bit 16 is none", 0x5555, [](uint16_t& w) { H::SetBit(w, 16, true); },
         [](uint16_t& w) { L::SetBit(w, 16, true); }, 0x5555},
        {"swap differing bits", 0x0001, [](uint16_t& w) { H::SwapBits(w, 0, 15); },
         [](uint16_t& w) { L::SwapBits(w, 0, 15); }, 0x8000},
        {"swap equal bits", 0x8001, [](uint16_t& w) { H::SwapBits(w, 0, 15); },
         [](uint16_t& w) { L::SwapBits(w, 0, 15); }, 0x8001},
        {"swap in the middle", 0x0020, [](uint16_t& w) { H::SwapBits(w, 5, 9); },
         [](uint16_t& w) { L::SwapBits(w, 5, 9); }, 0x0200},
        {"swap with bit 20 changes nothing", 0x0008, [](uint16_t& w) { H::SwapBits(w, 3, 20); },
         [](uint16_t& w) { L::SwapBits(w, 3, 20); }, 0x0008},
        {"byte swap", 0x12AB, [](uint16_t& w) { H::SwapBytes(w); }, [](uint16_t& w) { L::SwapBytes(w); },
         0xAB12},
    };
    for (const auto& c : cases) {
        uint16_t hid = c.before;
        uint16_t legacy = c.before;
        c.hid(hid);
        c.legacy(legacy);
        EXPECT_EQ(hid, c.after) << c.what;
        EXPECT_EQ(legacy, c.after) << c.what;
    }
    EXPECT_TRUE(H::GetBit(0x8000, 15));
    EXPECT_FALSE(H::GetBit(0x7FFF, 15));
    EXPECT_FALSE(H::GetBit(0xFFFF, 16));
    EXPECT_TRUE(L::GetBit(0x0004, 2));
    EXPECT_FALSE(L::GetBit(0xFFFF, 31));
}

// Every draw takes the next number of the program's generator: two objects made at the same
// moment, or draws in quick succession, do not repeat one another.
TEST(CipherRandomByte, StaysInRangeAndReachesEveryValue) {
    RandomSource random(99);
    EncryptHID::TBaseEncrypt hid(random);
    Encrypt::TBaseEncrypt legacy(random);
    for (uint16_t range : {uint16_t{3}, uint16_t{255}, uint16_t{256}}) {
        std::set<int> seen;
        for (int n = 0; n < 20000; ++n) {
            const int a = hid.RandomByte(range);
            const int b = legacy.RandomByte(range);
            ASSERT_LT(a, range);
            ASSERT_LT(b, range);
            seen.insert(a);
            seen.insert(b);
        }
        EXPECT_EQ(seen.size(), range) << "range " << range;
    }
    EXPECT_EQ(hid.RandomByte(0), 0);
    EXPECT_EQ(legacy.RandomByte(1), 0);
}

TEST(CipherRandomByte, SuccessiveDrawsAreNotRepeats) {
    RandomSource random(5);
    EncryptHID::TBaseEncrypt cipher(random);
    int repeats = 0;
    uint8_t previous = cipher.RandomByte(256);
    for (int n = 0; n < 1000; ++n) {
        const uint8_t next = cipher.RandomByte(256);
        repeats += next == previous;
        previous = next;
    }
    EXPECT_LT(repeats, 20); // about 4 expected by chance
}

TEST(EncryptHIDSerialWord, SelectorsZeroToSixAreDecipheredAndOthersLeft) {
    KeyRandom random(31);
    for (int n = 0; n < 500; ++n) {
        const uint16_t value = random.Word();
        const uint8_t keyLow = random.Byte();
        const uint16_t keyF = random.Word();
        for (uint16_t selector = 0; selector <= 6; ++selector) {
            uint16_t w = value;
            EncryptHID::TBaseEncrypt::EncryptSerialWord(w, selector, keyLow, keyF);
            EXPECT_NE(w, value) << "selector " << selector;
            EncryptHID::TBaseEncrypt::DecryptSerialWord(w, selector, keyLow, keyF);
            EXPECT_EQ(w, value) << "selector " << selector;
        }
        for (uint16_t selector : {uint16_t{7}, uint16_t{8}, uint16_t{66}, uint16_t{0xFFFF}}) {
            uint16_t w = value;
            EncryptHID::TBaseEncrypt::DecryptSerialWord(w, selector, keyLow, keyF);
            EXPECT_EQ(w, value) << "selector " << selector;
            EncryptHID::TBaseEncrypt::EncryptSerialWord(w, selector, keyLow, keyF);
            EXPECT_EQ(w, value) << "selector " << selector;
        }
    }
}

// The key material each selector group of the HID cipher takes, from its steps.
std::set<KeyPart> HidGroupKeys(unsigned s) {
    using P = KeyPart;
    if (s == 0 || s == 12 || (s >= 115 && s <= 122)) // A
        return {P::KeyB, P::KeyCHigh};
    if (s >= 1 && s <= 8) // B
        return {P::KeyByte, P::KeyDLow, P::KeyB, P::KeyCHigh};
    if (s == 9 || s == 11 || (s >= 14 && s <= 17)) // C
        return {P::KeyB};
    if (s == 10) // D
        return {P::KeyCHigh};
    if (s == 13) // E
        return {P::KeyB, P::KeyCHigh};
    if ((s >= 18 && s <= 47) || (s >= 70 && s <= 114)) // F
        return {P::KeyB, P::KeyE, P::KeyCHigh};
    if (s == 48) // G
        return {P::KeyF, P::KeyDLow, P::KeyDHigh, P::KeyA, P::KeyCHigh};
    if ((s >= 49 && s <= 56) || s == 58) // H
        return {P::KeyE, P::KeyA, P::KeyCHigh};
    if (s == 57) // I
        return {P::KeyA, P::KeyCHigh};
    if (s >= 61 && s <= 63) // K
        return {P::KeyE, P::KeyA};
    if (s == 65 || (s >= 123 && s <= 127)) // L
        return {P::KeyF};
    if (s == 66 || s == 68) // M
        return {P::KeyF, P::KeyCLow};
    if (s == 69) // O
        return {P::KeyF};
    return {}; // J
}

// Every step is a bijection in each key word, so a group that takes a key part changes its
// output whenever that part changes, and one that does not take it never does. Among others,
// KeyA reaches only groups G, H, I and K, and KeyF only G, L, M and O.
TEST(EncryptHIDKeys, EachGroupTakesExactlyItsOwnKeyMaterial) {
    HidCipher cipher;
    KeyRandom random(4711);
    constexpr int samples = 40;
    for (unsigned s = 0; s <= 255; ++s) {
        const std::set<KeyPart> used = HidGroupKeys(s);
        for (KeyPart part : AllKeyParts) {
            const int changes =
                ChangesFromKeyPart(cipher, static_cast<uint16_t>(s), part, 0, random, samples);
            EXPECT_EQ(changes, used.count(part) ? samples : 0)
                << "selector " << s << ", " << KeyPartName(part);
        }
    }
}

// Known answers, frozen: a change to any constant or step of the cipher changes them, and every
// dongle programmed before the change would no longer read.
// clang-format off
const KnownAnswer HidKnownAnswers[] = {
    {0, 0x00, 0, 0xF867, 0x775A}, {1, 0x00, 12, 0xBB2F, 0x752C}, {2, 0x00, 118, 0x3E3B, 0xA94C}, // A
    {0, 0x00, 1, 0xCBA6, 0x4FD9}, {1, 0x00, 5, 0x9E57, 0x7ADB}, {2, 0x00, 8, 0x8FB1, 0x100A}, // B
    {0, 0x00, 9, 0x6847, 0x4F26}, {1, 0x00, 11, 0xD69D, 0xB370}, {2, 0x00, 16, 0x2A7F, 0x3DF4}, // C
    {0, 0x00, 10, 0x7074, 0x1AC6}, {1, 0x00, 10, 0xADA7, 0xDDC3}, {2, 0x00, 10, 0x43D9, 0xA3A5}, // D
    {0, 0x00, 13, 0xF32E, 0xC558}, {1, 0x00, 13, 0x0DFA, 0xEE16}, {2, 0x00, 13, 0x2B18, 0x64C4}, // E
    {0, 0x00, 18, 0x6527, 0x0E73}, {1, 0x00, 70, 0x9F92, 0xCDC6}, {2, 0x00, 114, 0x198D, 0x38D4}, // F
    {0, 0x00, 48, 0x1A8E, 0xF26A}, {1, 0x00, 48, 0x3020, 0x6D09}, {2, 0x00, 48, 0x4F5B, 0x3724}, // G
    {0, 0x00, 49, 0x6941, 0x3F31}, {1, 0x00, 55, 0x4B52, 0x8E02}, {2, 0x00, 58, 0xA154, 0x69A4}, // H
    {0, 0x00, 57, 0xED45, 0x3080}, {1, 0x00, 57, 0xFF07, 0xC9BD}, {2, 0x00, 57, 0x2A41, 0xF283}, // I
    {0, 0x00, 61, 0x1E1F, 0x13D9}, {1, 0x00, 62, 0xFCBB, 0x46FD}, {2, 0x00, 63, 0xBC67, 0x68C9}, // K
    {0, 0x00, 65, 0x8C4A, 0xA605}, {1, 0x00, 123, 0xDB52, 0xDECE}, {2, 0x00, 127, 0x1632, 0x82DF}, // L
    {0, 0x00, 66, 0x3D3E, 0x7FAB}, {1, 0x00, 68, 0xB3C7, 0xBD0D}, {2, 0x00, 66, 0x416D, 0x9CAE}, // M
    {0, 0x00, 69, 0x0344, 0x0DD4}, {1, 0x00, 69, 0x5B38, 0x4DC5}, {2, 0x00, 69, 0xED46, 0xB143}, // O
};
// clang-format on

TEST(EncryptHIDKnownAnswers, EncipherAndDecipherGiveTheFrozenWords) {
    HidCipher cipher;
    CheckKnownAnswers(cipher, HidKnownAnswers);
}

struct SerialAnswer {
    uint16_t selector;
    uint8_t keyLow;
    uint16_t keyF;
    uint16_t stored;
    uint16_t deciphered;
};

const SerialAnswer SerialKnownAnswers[] = {
    {0, 0x48, 0x1AB7, 0xC942, 0x5188}, {1, 0xC9, 0x738B, 0xD0CA, 0xB0AD}, {2, 0xE4, 0x4F29, 0x103C, 0x2BB9},
    {3, 0x48, 0x1AB7, 0xB3C7, 0xD2B3}, {4, 0xC9, 0x738B, 0x1F0F, 0xF121}, {5, 0xE4, 0x4F29, 0x8378, 0x6734},
    {6, 0x48, 0x1AB7, 0x6E80, 0x092D},
};

TEST(EncryptHIDKnownAnswers, SerialWordsGiveTheFrozenWords) {
    for (const auto& row : SerialKnownAnswers) {
        uint16_t w = row.stored;
        EncryptHID::TBaseEncrypt::DecryptSerialWord(w, row.selector, row.keyLow, row.keyF);
        EXPECT_EQ(w, row.deciphered) << "selector " << row.selector;
    }
}

} // namespace
