#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the legacy dongle driver needs of the kernel: open the driver's named device object, send
// it one device-control request, close it.
using LegacyHandle = std::intptr_t;
inline constexpr LegacyHandle InvalidLegacyHandle = -1;

class LegacyPort {
public:
    virtual ~LegacyPort() = default;

    // InvalidLegacyHandle when no such device object exists.
    virtual LegacyHandle Open(const std::string& deviceName) = 0;
    virtual bool DeviceControl(LegacyHandle handle, uint32_t controlCode, const uint8_t* input,
                               std::size_t inputLength, uint8_t* output, std::size_t outputLength,
                               uint32_t& bytesReturned) = 0;
    virtual void Close(LegacyHandle handle) = 0;
};
