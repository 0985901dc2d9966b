/*
 * Splits 16-bit words into bytes or nibbles and joins two bytes into a word, high part always
 * first; every method is static and stands alone.
 */
#include "ConvertsByte.h"

void TConvertsByte::SplitWord(uint16_t value, uint8_t& high, uint8_t& low) {
    high = static_cast<uint8_t>(value >> 8);
    low = static_cast<uint8_t>(value & 0xFF);
}

uint16_t TConvertsByte::MakeWord(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>(high << 8 | low);
}

std::array<uint8_t, 2> TConvertsByte::SplitNibbles(uint8_t b) {
    return {static_cast<uint8_t>(b >> 4), static_cast<uint8_t>(b & 0x0F)};
}

std::array<uint8_t, 4> TConvertsByte::WordToNibbles(uint16_t value) {
    // Example: 0x1A2B gives the nibbles 0x1, 0xA, 0x2, 0xB in that order.
    return {static_cast<uint8_t>(value >> 12 & 0x0F), static_cast<uint8_t>(value >> 8 & 0x0F),
            static_cast<uint8_t>(value >> 4 & 0x0F), static_cast<uint8_t>(value & 0x0F)};
}
