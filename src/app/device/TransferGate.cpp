/*
 * Wraps each HID and legacy port call so that it asks the gate first. Once the gate no longer
 * passes, each call fails as a pulled dongle would: an empty list, an invalid handle or false. The
 * gate is checked on every call, so closing it takes effect at the next transfer, even in the
 * middle of an operation. GatedHidServices forwards to Inner() and GatedLegacyPort to FInner.
 */
#include "TransferGate.h"

std::vector<std::string> GatedHidServices::EnumerateInterfaces() {
    return FGate.Passes() ? Inner().EnumerateInterfaces() : std::vector<std::string>();
}

HidHandle GatedHidServices::Open(const std::string& path) {
    return FGate.Passes() ? Inner().Open(path) : InvalidHidHandle;
}

bool GatedHidServices::GetAttributes(HidHandle handle, HidAttributes& attributes) {
    // The && short-circuits, so no inner call is made while the gate is closed.
    return FGate.Passes() && Inner().GetAttributes(handle, attributes);
}

bool GatedHidServices::GetManufacturerString(HidHandle handle, uint8_t* buffer, std::size_t length) {
    return FGate.Passes() && Inner().GetManufacturerString(handle, buffer, length);
}

bool GatedHidServices::GetProductString(HidHandle handle, uint8_t* buffer, std::size_t length) {
    return FGate.Passes() && Inner().GetProductString(handle, buffer, length);
}

bool GatedHidServices::SetFeature(HidHandle handle, const uint8_t* report, std::size_t length) {
    return FGate.Passes() && Inner().SetFeature(handle, report, length);
}

bool GatedHidServices::GetFeature(HidHandle handle, uint8_t* report, std::size_t length) {
    return FGate.Passes() && Inner().GetFeature(handle, report, length);
}

LegacyHandle GatedLegacyPort::Open(const std::string& deviceName) {
    return FGate.Passes() ? FInner.Open(deviceName) : InvalidLegacyHandle;
}

bool GatedLegacyPort::DeviceControl(LegacyHandle handle, uint32_t controlCode, const uint8_t* input,
                                    std::size_t inputLength, uint8_t* output, std::size_t outputLength,
                                    uint32_t& bytesReturned) {
    return FGate.Passes() &&
           FInner.DeviceControl(handle, controlCode, input, inputLength, output, outputLength, bytesReturned);
}
