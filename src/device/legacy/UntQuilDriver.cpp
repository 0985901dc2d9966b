#include "UntQuilDriver.h"

#include "LegacyProtocol.h"

#include <array>

TQuilDriver::TQuilDriver(LegacyPort& port) : FPort(port) {}

TQuilDriver::~TQuilDriver() {
    ClosePort();
}

bool TQuilDriver::OpenPort() {
    FHandle = FPort.Open(LegacyProtocol::DeviceName);
    return FHandle != InvalidLegacyHandle;
}

void TQuilDriver::ClosePort() {
    if (FHandle == InvalidLegacyHandle)
        return;
    FPort.Close(FHandle);
    // Forgetting the closed handle keeps a second close from hitting a handle reused meanwhile.
    FHandle = InvalidLegacyHandle;
}

bool TQuilDriver::ExecuteCommand(uint8_t functionCode, uint16_t AddressWord, uint16_t DataWord,
                                 uint8_t& reply) {
    bool taken = false;
    if (OpenPort()) {
        const std::array<uint8_t, LegacyProtocol::RequestLength> request{
            functionCode, static_cast<uint8_t>(DataWord & 0xFF), static_cast<uint8_t>(DataWord >> 8),
            static_cast<uint8_t>(AddressWord & 0xFF), static_cast<uint8_t>(AddressWord >> 8)};
        uint32_t bytesReturned = 0;
        // The link checks its packets, so a transfer either arrives whole or fails. The count is not
        // examined: a silent device leaves the reply as the caller preset it.
        taken = FPort.DeviceControl(FHandle, LegacyProtocol::ControlCode, request.data(), request.size(),
                                    &reply, LegacyProtocol::ReplyLength, bytesReturned);
    }
    ClosePort();
    return taken;
}
