/*
 * Declares the bench-backed HidServices. Handle-based calls run through WithDevice, FHandles maps
 * each handle to the slot and plug it was opened on, and FLastError keeps the errno value of the
 * last call.
 */
#pragma once

#include "Bench.h"
#include "BenchHandles.h"
#include "HidServices.h"

#include <functional>
#include <string_view>

// The HID devices of a bench as the operating system would list them: paths "bench:<slot>" in
// slot order. Not thread-safe, as no HidServices backend is.
class BenchHidServices final : public HidServices {
public:
    // Paths are this prefix followed by the slot name, e.g. "bench:hid-2". Open rejects anything
    // not starting with it.
    static constexpr std::string_view PathPrefix = "bench:";

    explicit BenchHidServices(Bench& bench) : FBench(bench) {}

    std::vector<std::string> EnumerateInterfaces() override;
    HidHandle Open(const std::string& path) override;
    void Close(HidHandle handle) override;
    bool GetAttributes(HidHandle handle, HidAttributes& attributes) override;
    bool GetManufacturerString(HidHandle handle, uint8_t* buffer, std::size_t length) override;
    bool GetProductString(HidHandle handle, uint8_t* buffer, std::size_t length) override;
    bool SetFeature(HidHandle handle, const uint8_t* report, std::size_t length) override;
    bool GetFeature(HidHandle handle, uint8_t* report, std::size_t length) override;
    uint32_t LastError() const override { return FLastError; }

private:
    bool WithDevice(HidHandle handle, bool changes, const std::function<bool(BenchDevice&)>& use);
    bool GetString(HidHandle handle, bool manufacturer, uint8_t* buffer, std::size_t length);
    bool Fail(uint32_t error);

    Bench& FBench;
    // A handle stays in the map until Close, even after an unplug. Calls on it then fail with
    // ENODEV.
    BenchHandles FHandles;
    uint32_t FLastError = 0;
};
