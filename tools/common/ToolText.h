#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

// Bad input or a bench that cannot do what was asked: the tool prints the message on one line and
// exits non-zero.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Command-line values; each throws ToolError naming `what` (the option) when the text is not valid.
// The text itself is not repeated: it may be a secret given in the wrong place.
namespace ToolText {

// A decimal number from 0 to `maximum`.
uint32_t Number(const std::string& what, const std::string& text, uint32_t maximum);
// One to four hexadecimal digits.
uint16_t HexWord(const std::string& what, const std::string& text);
// "NNNN-NNNN-NNNN" as the three serial number words, four digit nibbles each.
std::array<uint16_t, 3> SerialWords(const std::string& text);

// The dongles keep one byte per character: a UTF-8 argument becomes those bytes (code points up
// to U+00FF), at most `maxLength` of them.
std::string DongleText(const std::string& what, const std::string& utf8, std::size_t maxLength);
// A new password as the window's password fields take it: `length` characters, none of them a blank
// or a control character (C0, DEL, C1). Throws ToolError naming `what` otherwise.
void CheckNewPassword(const std::string& what, const std::string& dongleText, std::size_t length);
// Dongle bytes for the terminal as UTF-8, every control character (C0, DEL, C1) and the backslash
// escaped (\n, \x1b, \\), so that no text on a dongle acts on the terminal or starts a line.
std::string Printable(const std::string& dongleText);
// A command-line value (UTF-8) in quotes for a message on one line: quotes, backslashes and control
// characters escaped, bytes that are no UTF-8 as \xHH.
std::string Quoted(const std::string& text);
// A JSON string literal of dongle bytes; every byte outside printable ASCII is a \u escape.
std::string JsonString(const std::string& dongleText);

} // namespace ToolText
