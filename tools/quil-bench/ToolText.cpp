/*
 * Parses command-line numbers and serial numbers strictly, converts between UTF-8 and the dongle's
 * one-byte text (code points U+0000 to U+00FF, one byte each), and renders dongle text as a JSON
 * string. The parsers and the text check throw ToolError naming the field and the accepted form.
 */
#include "ToolText.h"

#include <charconv>
#include <cstdio>

namespace ToolText {

namespace {

// Accepts only ASCII digits, plus hex letters of either case when base is 16. It accepts no sign,
// space or prefix, and it refuses empty text.
bool Digits(const std::string& text, int base) {
    for (const char c : text) {
        const bool digit =
            (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit)
            return false;
    }
    return !text.empty();
}

} // namespace

uint32_t Number(const std::string& what, const std::string& text, uint32_t maximum) {
    uint64_t value = 0;
    // At most ten decimal digits keeps the value below 10^10, inside uint64_t, so "4294967296"
    // parses and is refused only by the maximum check.
    const bool digits = Digits(text, 10) && text.size() <= 10;
    if (!digits || std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc() ||
        value > maximum)
        throw ToolError("bad number for " + what + ": \"" + text + "\" (0 to " + std::to_string(maximum) +
                        ")");
    return static_cast<uint32_t>(value);
}

uint16_t HexWord(const std::string& what, const std::string& text) {
    uint16_t value = 0;
    // Four hex digits always fit a uint16_t, with "FFFF" giving 65535, so only the character and
    // length checks can refuse the text.
    if (!Digits(text, 16) || text.size() > 4 ||
        std::from_chars(text.data(), text.data() + text.size(), value, 16).ec != std::errc())
        throw ToolError("bad number for " + what + ": \"" + text + "\" (one to four hexadecimal digits)");
    return value;
}

std::array<uint16_t, 3> SerialWords(const std::string& text) {
    const ToolError bad("bad serial number \"" + text + "\" (NNNN-NNNN-NNNN, digits only)");
    // The layout is fixed, so the three groups start at offsets 0, 5 and 10.
    if (text.size() != 14 || text[4] != '-' || text[9] != '-')
        throw bad;
    std::array<uint16_t, 3> words{};
    for (std::size_t group = 0; group < words.size(); ++group) {
        const char* first = text.data() + group * 5;
        // Each decimal digit is one nibble of the stored word.
        if (!Digits(std::string(first, 4), 10))
            throw bad;
        // For example, "1234-0050-9999" gives the words 0x1234, 0x0050 and 0x9999.
        std::from_chars(first, first + 4, words[group], 16);
    }
    return words;
}

std::string DongleText(const std::string& what, const std::string& utf8, std::size_t maxLength) {
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            bytes += static_cast<char>(lead);
            continue;
        }
        // Two-byte sequences C2 80 .. C3 BF are exactly U+0080 .. U+00FF.
        const bool twoByte = (lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size() &&
                             (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80;
        if (!twoByte)
            throw ToolError("text for " + what +
                            " has a character the dongle cannot keep (only U+0000 to U+00FF)");
        bytes += static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    }
    // The limit counts decoded dongle bytes, not UTF-8 bytes, so "éé" is 2 characters, not 4.
    if (bytes.size() > maxLength)
        throw ToolError("text too long for " + what + ": " + std::to_string(bytes.size()) +
                        " characters (at most " + std::to_string(maxLength) + ")");
    return bytes;
}

std::string Utf8(const std::string& dongleText) {
    std::string out;
    for (const char c : dongleText) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // This reverses DongleText, so 0xE9 becomes C3 A9 again.
            out += static_cast<char>(0xC0 | byte >> 6);
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::string JsonString(const std::string& dongleText) {
    std::string out = "\"";
    for (const char c : dongleText) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace ToolText
