/*
 * Writes each UTF-16 unit low byte first, then two zero bytes; when space runs out, the bytes
 * already copied stay, unterminated.
 */
#include "HidServices.h"

bool CopyUtf16Le(const std::u16string& text, uint8_t* buffer, std::size_t length) {
    std::size_t at = 0;
    for (const char16_t unit : text) {
        if (at + 2 > length)
            return false;
        buffer[at++] = static_cast<uint8_t>(unit & 0xFF);
        buffer[at++] = static_cast<uint8_t>(unit >> 8);
    }
    if (at + 2 > length)
        return false;
    buffer[at++] = 0;
    buffer[at] = 0;
    return true;
}
