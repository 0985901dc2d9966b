/*
 * Converts between command-line text and dongle storage. Number, HexWord and SerialWords parse
 * arguments and throw ToolError with a message naming the input. DongleText narrows UTF-8 to one
 * byte per character, and Printable widens those bytes back to UTF-8 for display. Quoted and
 * JsonString render strings for messages and JSON. Printable and Quoted share Escape, so both
 * escape the same characters the same way.
 */
#include "ToolText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace ToolText {

namespace {

// True only for non-empty text made wholly of decimal digits, with a to f in either case also
// allowed when base is 16.
bool Digits(const std::string& text, int base) {
    for (const char c : text) {
        const bool digit =
            (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit)
            return false;
    }
    return !text.empty();
}

// The escape of a control character or backslash; "" for any other character.
std::string Escape(uint32_t character) {
    switch (character) {
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        break;
    }
    if (character >= 0x20 && character != 0x7F && (character < 0x80 || character >= 0xA0))
        return {};
    char escape[7];
    std::snprintf(escape, sizeof escape, character < 0x80 ? "\\x%02x" : "\\u%04x", character);
    return escape;
}

// The length of the UTF-8 sequence at `at` and its code point; 0 when the bytes there are no UTF-8.
std::size_t Utf8Sequence(const std::string& text, std::size_t at, uint32_t& character) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // Leads C0 and C1, leads above F4 and stray continuation bytes 80 to BF all get length 0.
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    // The lead keeps 5, 4 or 3 payload bits for lengths 2, 3 and 4, since 0x7F shifted right by
    // the length gives 0x1F, 0x0F or 0x07.
    character = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        character = character << 6 | (next & 0x3F);
    }
    // Overlong forms and surrogates are no UTF-8 either.
    const bool shortest = length < 3 || character >= (length == 3 ? 0x800u : 0x10000u);
    return shortest && (character < 0xD800 || character > 0xDFFF) && character <= 0x10FFFF ? length : 0;
}

} // namespace

uint32_t Number(const std::string& what, const std::string& text, uint32_t maximum) {
    uint64_t value = 0;
    // Ten digits at most keeps from_chars within uint64_t, and leading zeros count toward the ten.
    // For example, "4294967296" parses but fails against a maximum of 4294967295.
    const bool digits = Digits(text, 10) && text.size() <= 10;
    if (!digits || std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc() ||
        value > maximum)
        throw ToolError("bad number for " + what + ": a whole number from 0 to " + std::to_string(maximum));
    return static_cast<uint32_t>(value);
}

uint16_t HexWord(const std::string& what, const std::string& text) {
    uint16_t value = 0;
    // Four hex digits always fit uint16_t, so "FFFF" gives 0xFFFF and "12345" is refused by
    // length.
    if (!Digits(text, 16) || text.size() > 4 ||
        std::from_chars(text.data(), text.data() + text.size(), value, 16).ec != std::errc())
        throw ToolError("bad number for " + what + ": one to four hexadecimal digits");
    return value;
}

std::array<uint16_t, 3> SerialWords(const std::string& text) {
    // One error is built up front so every malformed shape throws the same message.
    const ToolError bad("bad serial number " + Quoted(text) + " (NNNN-NNNN-NNNN, digits only)");
    if (text.size() != 14 || text[4] != '-' || text[9] != '-')
        throw bad;
    std::array<uint16_t, 3> words{};
    for (std::size_t group = 0; group < words.size(); ++group) {
        // The groups start at offsets 0, 5 and 10, which skips the dashes checked above.
        const char* first = text.data() + group * 5;
        // Each decimal digit is one nibble of the stored word.
        if (!Digits(std::string(first, 4), 10))
            throw bad;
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
        // The low two bits of the lead become the top two bits of the byte, and ++i consumes the
        // continuation byte. For example, C3 A9 gives 0xE9.
        bytes += static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    }
    // The limit counts dongle bytes after decoding, so "é" counts as one.
    if (bytes.size() > maxLength)
        throw ToolError("text too long for " + what + ": " + std::to_string(bytes.size()) +
                        " characters (at most " + std::to_string(maxLength) + ")");
    return bytes;
}

void CheckNewPassword(const std::string& what, const std::string& dongleText, std::size_t length) {
    // Space itself is rejected, as are DEL and the bytes 0x80 to 0x9F.
    const bool fits = std::all_of(dongleText.begin(), dongleText.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > ' ' && byte != 0x7F && (byte < 0x80 || byte >= 0xA0);
    });
    if (!fits || dongleText.size() != length)
        throw ToolError(what + " must be " + std::to_string(length) +
                        " characters without blanks or control characters");
}

std::string Printable(const std::string& dongleText) {
    std::string out;
    for (const char c : dongleText) {
        const auto byte = static_cast<unsigned char>(c);
        const std::string escape = Escape(byte);
        if (!escape.empty()) {
            out += escape;
        } else if (byte < 0x80) {
            out += c;
        } else {
            // Bytes 0xA0 to 0xFF are re-encoded as two-byte UTF-8, e.g. 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | byte >> 6);
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        uint32_t character = 0;
        const std::size_t length = Utf8Sequence(text, at, character);
        // Each byte that starts no valid sequence is escaped alone, and scanning resumes at the
        // next byte.
        if (length == 0) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[at++]));
            out += escape;
            continue;
        }
        const std::string escape = character == '"' ? "\\\"" : Escape(character);
        // A valid character without an escape is copied as its original bytes.
        out += escape.empty() ? text.substr(at, length) : escape;
        at += length;
    }
    return out + "\"";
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
