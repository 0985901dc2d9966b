/*
 * Open takes the first legacy slot in slot order and remembers its slot and plug id. Each
 * device-control request then runs as one bench transfer on that plug.
 */
#include "BenchLegacyPort.h"

LegacyHandle BenchLegacyPort::Open(const std::string& deviceName) {
    if (deviceName != DeviceName)
        return InvalidLegacyHandle;
    for (const BenchSlot& slot : FBench.Slots()) {
        if (slot.Kind == "legacy")
            return FHandles.Add({slot.Name, slot.PlugId});
    }
    return InvalidLegacyHandle;
}

bool BenchLegacyPort::DeviceControl(LegacyHandle handle, uint32_t controlCode, const uint8_t* input,
                                    std::size_t inputLength, uint8_t* output, std::size_t outputLength,
                                    uint32_t& bytesReturned) {
    bytesReturned = 0;
    const BenchHandles::Plug* plug = FHandles.Find(handle);
    bool done = false;
    const bool reached =
        plug != nullptr && FBench.Transfer(plug->Slot, plug->PlugId, [&](BenchDevice& device) {
            done = device.DeviceControl(controlCode, input, inputLength, output, outputLength, bytesReturned);
            // Always true, so the device's state is saved after every request, whether it was
            // answered or not.
            return true;
        });
    // A gone plug or a failed save reports no bytes returned.
    if (!reached)
        bytesReturned = 0;
    return reached && done;
}

void BenchLegacyPort::Close(LegacyHandle handle) {
    FHandles.Remove(handle);
}
