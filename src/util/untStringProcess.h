#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Texts are 8-bit strings, one byte per character; zero characters are ordinary characters.
class TStringProcess {
public:
    static std::vector<uint8_t> TextToBytes(const std::string& text);
    static std::string BytesToText(const std::vector<uint8_t>& bytes);
    static std::string RemoveChar(const std::string& text, char ch);
};
