#pragma once

#include "ForwardingHidServices.h"
#include "LegacyPort.h"

#include <atomic>

// Lets the program end soon even while a detection pass or login talks to a slow or stuck
// dongle: once closed, every further transfer fails at once, as if the dongle had been pulled, so
// the work in progress unwinds through its usual failure paths. A change that writes the dongle
// holds a WriteSection and is never cut: the gate closes for it only once it has ended.
class TransferGate {
public:
    class WriteSection {
    public:
        explicit WriteSection(TransferGate& gate) : FGate(gate) { ++FGate.FWriting; }
        ~WriteSection() { --FGate.FWriting; }
        WriteSection(const WriteSection&) = delete;
        WriteSection& operator=(const WriteSection&) = delete;

    private:
        TransferGate& FGate;
    };

    void Close() { FClosed = true; }
    bool Passes() const { return !FClosed || FWriting > 0; }
    bool Writing() const { return FWriting > 0; }

private:
    std::atomic<bool> FClosed{false};
    std::atomic<int> FWriting{0};
};

class GatedHidServices final : public ForwardingHidServices {
public:
    GatedHidServices(HidServices& inner, const TransferGate& gate) : ForwardingHidServices(inner), FGate(gate) {}

    std::vector<std::string> EnumerateInterfaces() override;
    HidHandle Open(const std::string& path) override;
    bool GetAttributes(HidHandle handle, HidAttributes& attributes) override;
    bool GetManufacturerString(HidHandle handle, uint8_t* buffer, std::size_t length) override;
    bool GetProductString(HidHandle handle, uint8_t* buffer, std::size_t length) override;
    bool SetFeature(HidHandle handle, const uint8_t* report, std::size_t length) override;
    bool GetFeature(HidHandle handle, uint8_t* report, std::size_t length) override;

private:
    const TransferGate& FGate;
};

class GatedLegacyPort final : public LegacyPort {
public:
    GatedLegacyPort(LegacyPort& inner, const TransferGate& gate) : FInner(inner), FGate(gate) {}

    LegacyHandle Open(const std::string& deviceName) override;
    bool DeviceControl(LegacyHandle handle, uint32_t controlCode, const uint8_t* input,
                       std::size_t inputLength, uint8_t* output, std::size_t outputLength,
                       uint32_t& bytesReturned) override;
    void Close(LegacyHandle handle) override { FInner.Close(handle); }

private:
    LegacyPort& FInner;
    const TransferGate& FGate;
};
