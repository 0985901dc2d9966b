#pragma once

#include "Encrypt.h"
#include "EncryptHID.h"
#include "RandomSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

// Everything a cipher call takes besides value and selector. Variant is ignored by the HID cipher.
struct KeySet {
    uint8_t Variant;
    uint8_t KeyByte;
    uint16_t KeyA, KeyB, KeyC, KeyD, KeyE, KeyF;
};

// One cipher as the tests drive it, so the same properties run over all of them.
class CipherUnderTest {
public:
    virtual ~CipherUnderTest() = default;
    virtual uint16_t Encipher(uint16_t value, uint16_t selector, const KeySet& k) = 0;
    virtual uint16_t Decipher(uint16_t value, uint16_t selector, const KeySet& k) = 0;
};

class HidCipher : public CipherUnderTest {
public:
    uint16_t Encipher(uint16_t value, uint16_t selector, const KeySet& k) override {
        FCipher.EncryptWord(value, selector, k.KeyByte, k.KeyA, k.KeyB, k.KeyC, k.KeyD, k.KeyE, k.KeyF);
        return value;
    }
    uint16_t Decipher(uint16_t value, uint16_t selector, const KeySet& k) override {
        FCipher.DecryptWord(value, selector, k.KeyByte, k.KeyA, k.KeyB, k.KeyC, k.KeyD, k.KeyE, k.KeyF);
        return value;
    }

private:
    RandomSource FRandom{1};
    EncryptHID::TEncrypt202 FCipher{FRandom};
};

// TEncrypt202 or TEncrypt201 of the legacy unit.
template <class TCipher> class LegacyCipher : public CipherUnderTest {
public:
    uint16_t Encipher(uint16_t value, uint16_t selector, const KeySet& k) override {
        FCipher.EncryptWord(value, selector, k.Variant, k.KeyByte, k.KeyA, k.KeyB, k.KeyC, k.KeyD, k.KeyE,
                            k.KeyF);
        return value;
    }
    uint16_t Decipher(uint16_t value, uint16_t selector, const KeySet& k) override {
        FCipher.DecryptWord(value, selector, k.Variant, k.KeyByte, k.KeyA, k.KeyB, k.KeyC, k.KeyD, k.KeyE,
                            k.KeyF);
        return value;
    }

private:
    RandomSource FRandom{1};
    TCipher FCipher{FRandom};
};

using Legacy202 = LegacyCipher<Encrypt::TEncrypt202>;
using Legacy201 = LegacyCipher<Encrypt::TEncrypt201>;

inline constexpr uint8_t SecondSequence = 0xD6;

// The parts of the key material a group may depend on.
enum class KeyPart { Variant, KeyByte, KeyA, KeyB, KeyCHigh, KeyCLow, KeyDLow, KeyDHigh, KeyE, KeyF };

inline constexpr KeyPart AllKeyParts[] = {
    KeyPart::Variant, KeyPart::KeyByte, KeyPart::KeyA,     KeyPart::KeyB, KeyPart::KeyCHigh,
    KeyPart::KeyCLow, KeyPart::KeyDLow, KeyPart::KeyDHigh, KeyPart::KeyE, KeyPart::KeyF};

inline std::string KeyPartName(KeyPart part) {
    static const char* const names[] = {"Variant", "KeyByte", "KeyA",     "KeyB", "KeyCHigh",
                                        "KeyCLow", "KeyDLow", "KeyDHigh", "KeyE", "KeyF"};
    return names[static_cast<int>(part)];
}

class KeyRandom {
public:
    explicit KeyRandom(uint32_t seed) : FEngine(seed) {}

    uint16_t Word() { return static_cast<uint16_t>(FEngine()); }
    uint8_t Byte() { return static_cast<uint8_t>(FEngine()); }

    // Any Variant but the one that selects the second sequence.
    uint8_t FirstSequenceVariant() {
        uint8_t v = Byte();
        return v == SecondSequence ? uint8_t{0} : v;
    }

    KeySet Keys(uint8_t variant) {
        return KeySet{variant, Byte(), Word(), Word(), Word(), Word(), Word(), Word()};
    }

    // A copy of k with one part set to a different value; Variant changes between two values of
    // the first sequence.
    KeySet Changed(KeySet k, KeyPart part) {
        const uint8_t delta = static_cast<uint8_t>(1 + FEngine() % 255);
        switch (part) {
        case KeyPart::Variant:
            do
                k.Variant = static_cast<uint8_t>(k.Variant + delta);
            while (k.Variant == SecondSequence);
            break;
        case KeyPart::KeyByte:
            k.KeyByte = static_cast<uint8_t>(k.KeyByte + delta);
            break;
        case KeyPart::KeyA:
            k.KeyA = static_cast<uint16_t>(k.KeyA + delta * 257);
            break;
        case KeyPart::KeyB:
            k.KeyB = static_cast<uint16_t>(k.KeyB + delta * 257);
            break;
        case KeyPart::KeyCHigh:
            k.KeyC = static_cast<uint16_t>(k.KeyC ^ (delta << 8));
            break;
        case KeyPart::KeyCLow:
            k.KeyC = static_cast<uint16_t>(k.KeyC ^ delta);
            break;
        case KeyPart::KeyDLow:
            k.KeyD = static_cast<uint16_t>(k.KeyD ^ delta);
            break;
        case KeyPart::KeyDHigh:
            k.KeyD = static_cast<uint16_t>(k.KeyD ^ (delta << 8));
            break;
        case KeyPart::KeyE:
            k.KeyE = static_cast<uint16_t>(k.KeyE + delta * 257);
            break;
        case KeyPart::KeyF:
            k.KeyF = static_cast<uint16_t>(k.KeyF + delta * 257);
            break;
        }
        return k;
    }

private:
    std::mt19937 FEngine;
};

// In how many of `samples` random trials changing `part` changes the enciphered word.
inline int ChangesFromKeyPart(CipherUnderTest& cipher, uint16_t selector, KeyPart part, uint8_t variant,
                              KeyRandom& random, int samples) {
    int changed = 0;
    for (int n = 0; n < samples; ++n) {
        const KeySet keys = random.Keys(variant);
        const uint16_t value = random.Word();
        if (cipher.Encipher(value, selector, keys) !=
            cipher.Encipher(value, selector, random.Changed(keys, part)))
            ++changed;
    }
    return changed;
}

// Key material of the frozen known answers.
inline constexpr KeySet FrozenKeys[3] = {
    {0, 0xA7, 0x3C91, 0xE25D, 0x7B48, 0x04D2, 0x9F06, 0x1AB7},
    {0, 0x3D, 0xC4E2, 0x1F73, 0xA5C9, 0x162E, 0x63B8, 0x738B},
    {0, 0xF1, 0x8E15, 0x6A3F, 0x2DE4, 0x2694, 0xD07C, 0x4F29},
};

struct KnownAnswer {
    int keys; // index into FrozenKeys
    uint8_t variant;
    uint16_t selector;
    uint16_t plain;
    uint16_t enciphered;
};

template <size_t N> void CheckKnownAnswers(CipherUnderTest& cipher, const KnownAnswer (&rows)[N]) {
    for (const KnownAnswer& row : rows) {
        KeySet keys = FrozenKeys[row.keys];
        keys.Variant = row.variant;
        EXPECT_EQ(cipher.Encipher(row.plain, row.selector, keys), row.enciphered)
            << "selector " << row.selector;
        if (row.selector != 48) {
            EXPECT_EQ(cipher.Decipher(row.enciphered, row.selector, keys), row.plain)
                << "selector " << row.selector;
        }
    }
}

// FNV-1a over the enciphered words of selectors 0 to 255, 48 words each, every word with its own
// value and key material from a fixed pseudo-random sequence. A frozen digest catches a changed
// constant or step that a few known answers may miss: a changed bit swap, say, goes unseen
// wherever the two bits happen to agree.
inline uint32_t SweepDigest(CipherUnderTest& cipher, uint8_t variant) {
    uint32_t state = 20240611u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint16_t>(state >> 16);
    };
    uint32_t hash = 2166136261u;
    auto mix = [&hash](uint8_t b) { hash = (hash ^ b) * 16777619u; };
    for (unsigned s = 0; s < 256; ++s)
        for (int n = 0; n < 48; ++n) {
            const KeySet keys{variant, static_cast<uint8_t>(next()), next(), next(), next(), next(), next(),
                              next()};
            const uint16_t enciphered = cipher.Encipher(next(), static_cast<uint16_t>(s), keys);
            mix(static_cast<uint8_t>(enciphered >> 8));
            mix(static_cast<uint8_t>(enciphered & 0xFF));
        }
    return hash;
}
