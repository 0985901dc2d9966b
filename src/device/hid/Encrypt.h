#pragma once

#include <cstdint>

class RandomSource;

// Word cipher and byte scrambling of the legacy dongles (also used by the password coding). A
// cipher of its own, apart from the HID dongles' one. Selector and key words are only read.
namespace Encrypt {

class TBaseEncrypt {
public:
    // The random source serves RandomByte only; it must outlive the object.
    explicit TBaseEncrypt(RandomSource& random);
    virtual ~TBaseEncrypt() = default;

    // Both leave the value unchanged in the base class.
    virtual void EncryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t Variant, uint8_t KeyByte,
                             const uint16_t& KeyA, const uint16_t& KeyB, const uint16_t& KeyC,
                             const uint16_t& KeyD, const uint16_t& KeyE, const uint16_t& KeyF);
    virtual void DecryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t Variant, uint8_t KeyByte,
                             const uint16_t& KeyA, const uint16_t& KeyB, const uint16_t& KeyC,
                             const uint16_t& KeyD, const uint16_t& KeyE, const uint16_t& KeyF);

    // Word operations, bit index 0..15; an index above 15 selects no bit.
    static void SetBit(uint16_t& W, unsigned index, bool on);
    static bool GetBit(uint16_t W, unsigned index);
    static void SwapBits(uint16_t& W, unsigned i, unsigned j);
    static void SwapBytes(uint16_t& W);

    // Byte operations, bit index 0..7; an index above 7 selects no bit.
    static void SetBit8(uint8_t& B, unsigned index, bool on);
    static bool GetBit8(uint8_t B, unsigned index);
    static void SwapBits8(uint8_t& B, unsigned i, unsigned j);
    // Swaps bit i with bit i+4 for i = 0..3.
    static void SwapNibbles(uint8_t& B);

    // The transfer scramblers, type 0, 1 or 2 (any other type leaves the byte unchanged). Each
    // type is a bijection on bytes.
    static void ScrambleByteA(uint8_t& B, uint8_t type);
    static void ScrambleByteB(uint8_t& B, uint8_t type);

    // A pseudo-random value in 0..range-1 (0 for a range of 0 or 1; ranges above 256 count as 256).
    uint8_t RandomByte(uint16_t range);

    // Undoes the encipherment of selector group O (the version byte word) with the given selector.
    static void DecryptWord69(uint16_t& W, const uint16_t& Selector, const uint16_t& KeyF);
    // Information-area words: selectors 64 to 68 and 70 undo group M with keyLow in place of the
    // low byte of KeyC, 69 undoes group O; other selectors leave W unchanged.
    static void DecryptKeyWord(uint16_t& W, uint16_t selector, uint8_t keyLow, uint16_t keyF);
    // Its inverse, as the dongle factory writes information-area words.
    static void EncryptKeyWord(uint16_t& W, uint16_t selector, uint8_t keyLow, uint16_t keyF);

    // ORs a 4-bit check value of (P, A) under polynomial poly into the high nibble of P.
    static void CheckNibble(uint8_t& P, uint8_t A, uint8_t poly);

private:
    RandomSource& FRandom;
};

// Cipher of legacy dongles of version 2.0.2 and later. Variant 0xD6 selects the second step
// sequence of selectors 1 to 8.
class TEncrypt202 : public TBaseEncrypt {
public:
    using TBaseEncrypt::TBaseEncrypt;

    // Selector 48 discards the value and yields a word that depends on the keys only.
    void EncryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t Variant, uint8_t KeyByte,
                     const uint16_t& KeyA, const uint16_t& KeyB, const uint16_t& KeyC, const uint16_t& KeyD,
                     const uint16_t& KeyE, const uint16_t& KeyF) override;
    // The inverse of EncryptWord for every selector but 48, which it leaves unchanged.
    void DecryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t Variant, uint8_t KeyByte,
                     const uint16_t& KeyA, const uint16_t& KeyB, const uint16_t& KeyC, const uint16_t& KeyD,
                     const uint16_t& KeyE, const uint16_t& KeyF) override;
};

// Cipher of legacy dongles of version 2.0.1. Ignores Variant, KeyA, KeyB and KeyC.
class TEncrypt201 : public TBaseEncrypt {
public:
    using TBaseEncrypt::TBaseEncrypt;

    void EncryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t Variant, uint8_t KeyByte,
                     const uint16_t& KeyA, const uint16_t& KeyB, const uint16_t& KeyC, const uint16_t& KeyD,
                     const uint16_t& KeyE, const uint16_t& KeyF) override;
    void DecryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t Variant, uint8_t KeyByte,
                     const uint16_t& KeyA, const uint16_t& KeyB, const uint16_t& KeyC, const uint16_t& KeyD,
                     const uint16_t& KeyE, const uint16_t& KeyF) override;
};

} // namespace Encrypt
