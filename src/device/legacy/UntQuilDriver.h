#pragma once

#include "LegacyPort.h"

#include <cstdint>

// Moves one command to the legacy dongle and one byte back. The device is opened and closed around
// every transfer, so no handle stays open between commands.
class TQuilDriver {
public:
    explicit TQuilDriver(LegacyPort& port);
    ~TQuilDriver();
    TQuilDriver(const TQuilDriver&) = delete;
    TQuilDriver& operator=(const TQuilDriver&) = delete;

    bool OpenPort();
    void ClosePort();
    // True when the device took the request. Without a device nothing is sent; when the transfer
    // fails `reply` keeps what the caller put there.
    bool ExecuteCommand(uint8_t functionCode, uint16_t AddressWord, uint16_t DataWord, uint8_t& reply);

private:
    LegacyPort& FPort;
    LegacyHandle FHandle = InvalidLegacyHandle;
};
