#pragma once

// What the windows rely on in what a lock manager reads, whatever the dongle answered.

#include "DongleContent.h"
#include "FuzzSupport.h"

#include <cstddef>
#include <string>

namespace Fuzz {

inline void RequireShapes(const DongleContent& content, std::size_t dataLength, std::size_t specialIdLength) {
    // "NNNN-NNNN-NNNN", or nothing when it was not reached.
    const std::string& serial = content.SerialNumber;
    if (!serial.empty()) {
        Require(serial.size() == 14 && serial[4] == '-' && serial[9] == '-',
                "a serial number of another shape");
        for (std::size_t i = 0; i < serial.size(); ++i)
            Require(i == 4 || i == 9 || (serial[i] >= '0' && serial[i] <= '9'), "a serial number digit");
    }
    Require(content.Data.size() <= dataLength, "Data longer than the dongle keeps");
    const std::string& special = content.SpecialId;
    const auto visible = [](char c) { return static_cast<unsigned char>(c) > ' '; };
    Require(special.size() <= specialIdLength, "a Special ID longer than the dongle keeps");
    Require(special.empty() || (visible(special.front()) && visible(special.back())),
            "a Special ID not trimmed");
}

} // namespace Fuzz
