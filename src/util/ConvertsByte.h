#pragma once

#include <array>
#include <cstdint>

// Word, byte and nibble conversions in the program's byte order: the high byte always comes first.
class TConvertsByte {
public:
    static void SplitWord(uint16_t value, uint8_t& high, uint8_t& low);
    static uint16_t MakeWord(uint8_t high, uint8_t low);
    // First the high nibble, then the low nibble.
    static std::array<uint8_t, 2> SplitNibbles(uint8_t b);
    // The four nibbles of the word, most significant first.
    static std::array<uint8_t, 4> WordToNibbles(uint16_t value);
};
