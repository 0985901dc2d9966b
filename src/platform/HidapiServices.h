/*
 * Maps the HidServices interface onto hidapi devices and gives callers HidHandle numbers in place
 * of hidapi pointers. Each open device lives in FDevices under its handle, with its hidapi pointer
 * and its attributes, and Find looks a handle up there. LastError reports FLastError.
 */
#pragma once

#include "HidServices.h"

#include <map>
#include <memory>

// Only declared, so this header needs no hidapi include; Device keeps just a pointer to it.
struct hid_device_;

// Real HID devices through hidapi's hidraw backend.
class HidapiServices final : public HidServices {
public:
    HidapiServices();
    ~HidapiServices() override;
    // Copying is deleted because a copied map would hold the same hidapi pointers as the original.
    HidapiServices(const HidapiServices&) = delete;
    HidapiServices& operator=(const HidapiServices&) = delete;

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
    struct Device {
        hid_device_* Hid = nullptr;
        HidAttributes Attributes;
    };
    Device* Find(HidHandle handle);
    bool Fail(uint32_t error);
    bool GetString(HidHandle handle, bool manufacturer, uint8_t* buffer, std::size_t length);

    std::map<HidHandle, Device> FDevices;
    HidHandle FNextHandle = 1;
    uint32_t FLastError = 0;
};
