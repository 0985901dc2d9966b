#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The password coding of Plus dongles: such a dongle does not store the typed password but a
// 16-character fold of its MD5 digest.
class TCoding {
public:
    // The MD5 digest of the text's bytes as 32 upper-case hexadecimal characters.
    static std::string HashPasswordHex(const std::string& text);
    // Output byte i is the sum, modulo 256, of input bytes 2i and 2i+1.
    static std::vector<uint8_t> FoldHexPairs(const std::vector<uint8_t>& bytes);
};

// The encoded form of a typed password: 16 characters, each with a code from 96 to 140.
std::string EncodeLoginPassword(const std::string& typed);
