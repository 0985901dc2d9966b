#pragma once

#include <cstdint>
#include <string>

// The values a lock manager reads from a dongle as one unit and the windows show and edit.
struct DongleContent {
    // HID: 150 characters. Legacy: 60 (model 202) or 150 (model 230), untrimmed as stored.
    std::string Data;
    // Three groups joined by "-".
    std::string SerialNumber;
    // The stored password differs from 16 blanks.
    bool HasPassword = false;
    // A 16-bit count.
    uint32_t Timer = 0;
    uint16_t ExeCounter = 0;
    uint16_t Counter = 0;
    // 0 .. 255 on legacy model 202.
    uint16_t SpecifiedNetworkUsers = 0;
    uint16_t MaxNetworkUsers = 0;
    // Up to 16 characters, trimmed.
    std::string SpecialId;
    // HID and Plus dongles: the dongle version, 0 .. 31.
    uint8_t Version = 0;
    // Legacy dongles: the model, "202" or "230", or "0" when none was recognised.
    std::string VersionText;
    // Read with its own operation when a dongle is selected.
    uint16_t IdentityWord = 0;
};
