#pragma once

#include <cstdint>

class RandomSource;

// Word cipher of the HID and Plus dongles. Each operation transforms one 16-bit word in place,
// steered by a selector (the word's index in dongle memory) and by key material read from the
// dongle. Selector and key words are only read.
namespace EncryptHID {

class TBaseEncrypt {
public:
    // The random source serves RandomByte only; it must outlive the object.
    explicit TBaseEncrypt(RandomSource& random);
    virtual ~TBaseEncrypt() = default;

    // Both leave the value unchanged in the base class.
    virtual void EncryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t KeyByte, const uint16_t& KeyA,
                             const uint16_t& KeyB, const uint16_t& KeyC, const uint16_t& KeyD,
                             const uint16_t& KeyE, const uint16_t& KeyF);
    virtual void DecryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t KeyByte, const uint16_t& KeyA,
                             const uint16_t& KeyB, const uint16_t& KeyC, const uint16_t& KeyD,
                             const uint16_t& KeyE, const uint16_t& KeyF);

    // Bit index 0..15; an index above 15 selects no bit.
    static void SetBit(uint16_t& W, unsigned index, bool on);
    static bool GetBit(uint16_t W, unsigned index);
    static void SwapBits(uint16_t& W, unsigned i, unsigned j);
    static void SwapBytes(uint16_t& W);

    // A pseudo-random value in 0..range-1 (0 for a range of 0 or 1; ranges above 256 count as 256).
    uint8_t RandomByte(uint16_t range);

    // Serial number words: selectors 0 to 6 undo the encipherment of group M with keyLow in place
    // of the low byte of KeyC; other selectors leave W unchanged.
    static void DecryptSerialWord(uint16_t& W, uint16_t selector, uint8_t keyLow, uint16_t keyF);
    // Its inverse, as the dongle factory writes serial number words.
    static void EncryptSerialWord(uint16_t& W, uint16_t selector, uint8_t keyLow, uint16_t keyF);

private:
    RandomSource& FRandom;
};

class TEncrypt202 : public TBaseEncrypt {
public:
    using TBaseEncrypt::TBaseEncrypt;

    // Selector 48 discards the value and yields a word that depends on the keys only.
    void EncryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t KeyByte, const uint16_t& KeyA,
                     const uint16_t& KeyB, const uint16_t& KeyC, const uint16_t& KeyD, const uint16_t& KeyE,
                     const uint16_t& KeyF) override;
    // The inverse of EncryptWord for every selector but 48, which it leaves unchanged.
    void DecryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t KeyByte, const uint16_t& KeyA,
                     const uint16_t& KeyB, const uint16_t& KeyC, const uint16_t& KeyD, const uint16_t& KeyE,
                     const uint16_t& KeyF) override;
};

} // namespace EncryptHID
