/*
 * Converts between strings and byte vectors one byte per char, and copies a string with every
 * occurrence of one character removed.
 */
#include "untStringProcess.h"

#include <algorithm>

std::vector<uint8_t> TStringProcess::TextToBytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string TStringProcess::BytesToText(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::string TStringProcess::RemoveChar(const std::string& text, char ch) {
    std::string result = text;
    std::erase(result, ch);
    return result;
}
