#pragma once

#include "Bench.h"
#include "BenchHandles.h"
#include "LegacyPort.h"

#include <string_view>

// The legacy driver's device object over a bench: it reaches the first plugged legacy device.
class BenchLegacyPort final : public LegacyPort {
public:
    static constexpr std::string_view DeviceName = "\\\\.\\IgorPlugUSB_0";

    explicit BenchLegacyPort(Bench& bench) : FBench(bench) {}

    LegacyHandle Open(const std::string& deviceName) override;
    bool DeviceControl(LegacyHandle handle, uint32_t controlCode, const uint8_t* input,
                       std::size_t inputLength, uint8_t* output, std::size_t outputLength,
                       uint32_t& bytesReturned) override;
    void Close(LegacyHandle handle) override;

private:
    Bench& FBench;
    BenchHandles FHandles;
};
