#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// What a USB device reports about itself when it is enumerated as a HID interface.
struct HidIdentity {
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
    uint16_t VersionNumber = 0;
    std::string Manufacturer;
    std::string Product;
};

// A virtual device plugged into the bench: the device's side of every transfer, and its whole
// state as bytes, so that a bench directory can keep it in a file between transfers and several
// processes can share it.
class BenchDevice {
public:
    virtual ~BenchDevice() = default;

    // The family the bench serves it as: "hid" (HID interfaces, dongles or not) or "legacy".
    virtual std::string Kind() const = 0;
    // The whole state; LoadBenchDevice(Kind(), Save()) gives back an equal device.
    virtual std::string Save() const = 0;

    // True once the device has unplugged itself (fault injection); the bench then empties its slot.
    virtual bool Unplugged() const { return false; }
    // How long each transfer takes; devices that are no dongle answer at once.
    virtual void SetLatency(std::chrono::microseconds /*latency*/) {}

    // HID devices.
    virtual HidIdentity Identity() const { return {}; }
    virtual bool SetFeature(const uint8_t* /*report*/, std::size_t /*length*/) { return false; }
    virtual bool GetFeature(uint8_t* /*report*/, std::size_t /*length*/) { return false; }

    // Legacy dongles: one device-control request.
    virtual bool DeviceControl(uint32_t /*controlCode*/, const uint8_t* /*input*/,
                               std::size_t /*inputLength*/, uint8_t* /*output*/, std::size_t /*outputLength*/,
                               uint32_t& bytesReturned) {
        bytesReturned = 0;
        return false;
    }
};

// The longest latency a bench device takes: a second per transfer is slow enough for any test.
constexpr std::chrono::microseconds MaxBenchLatency{1000000};

// Rebuilds a device from its kind and saved state; nullptr for an unknown kind or damaged state.
std::unique_ptr<BenchDevice> LoadBenchDevice(const std::string& kind, const std::string& state);
