#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the HID dongle driver needs of the operating system's HID class and device setup services.
// Every call reports failure as a value and leaves its cause in LastError().
using HidHandle = std::intptr_t;
inline constexpr HidHandle InvalidHidHandle = -1;

struct HidAttributes {
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
    uint16_t VersionNumber = 0;
};

class HidServices {
public:
    virtual ~HidServices() = default;

    // Paths of the HID device interfaces present now, in a stable order.
    virtual std::vector<std::string> EnumerateInterfaces() = 0;
    // InvalidHidHandle when the path cannot be opened.
    virtual HidHandle Open(const std::string& path) = 0;
    virtual void Close(HidHandle handle) = 0;
    virtual bool GetAttributes(HidHandle handle, HidAttributes& attributes) = 0;
    // The texts as UTF-16LE, zero-terminated when they fit into `length` bytes.
    virtual bool GetManufacturerString(HidHandle handle, uint8_t* buffer, std::size_t length) = 0;
    virtual bool GetProductString(HidHandle handle, uint8_t* buffer, std::size_t length) = 0;
    // Byte 0 of the report is the report ID.
    virtual bool SetFeature(HidHandle handle, const uint8_t* report, std::size_t length) = 0;
    virtual bool GetFeature(HidHandle handle, uint8_t* report, std::size_t length) = 0;
    virtual uint32_t LastError() const = 0;
};

// Writes `text` into `buffer` as UTF-16LE with a terminating zero, as far as `length` allows.
// Returns false when the text did not fit whole; backends share it so all fill buffers alike.
bool CopyUtf16Le(const std::u16string& text, uint8_t* buffer, std::size_t length);
