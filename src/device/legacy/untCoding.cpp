/*
 * Turns a typed password into its stored form: the MD5 digest is written as 32 upper-case hex
 * characters, then the codes of each pair of characters are summed into one byte, giving 16 bytes
 * as text.
 */
#include "untCoding.h"

#include "untStringProcess.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

std::string TCoding::HashPasswordHex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest raises instead of returning an empty or partial hash.
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, so the byte 0x3C becomes "3C".
        hex += Digits[digest[i] >> 4];
        hex += Digits[digest[i] & 0x0F];
    }
    return hex;
}

std::vector<uint8_t> TCoding::FoldHexPairs(const std::vector<uint8_t>& bytes) {
    // An odd last byte has no partner and is dropped: 5 input bytes give 2 outputs.
    std::vector<uint8_t> folded(bytes.size() / 2);
    for (size_t i = 0; i < folded.size(); ++i)
        folded[i] = static_cast<uint8_t>(bytes[2 * i] + bytes[2 * i + 1]);
    return folded;
}

std::string EncodeLoginPassword(const std::string& typed) {
    const std::vector<uint8_t> hex = TStringProcess::TextToBytes(TCoding::HashPasswordHex(typed));
    return TStringProcess::BytesToText(TCoding::FoldHexPairs(hex)).substr(0, 16);
}
