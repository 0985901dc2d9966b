/*
 * Adapts hidapi to HidServices. Each Open takes a number from a counter and stores the hid_device
 * under it in FDevices, together with the vendor, product and release numbers read from
 * enumeration. Every other call looks its handle up there first and fails with EBADF when the
 * handle is unknown or closed. Failures go through Fail, which stores an errno value in
 * FLastError; calls that succeed set it to 0. The library is initialised in the constructor, and
 * the destructor closes any devices still open before hid_exit.
 */
#include "HidapiServices.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <cwchar>

namespace {
constexpr uint32_t ErrorInvalidHandle = EBADF;
constexpr uint32_t ErrorNotFound = ENOENT;
constexpr uint32_t ErrorIo = EIO;
constexpr std::size_t MaxStringUnits = 256;
} // namespace

HidapiServices::HidapiServices() {
    hid_init();
}

HidapiServices::~HidapiServices() {
    for (auto& [handle, device] : FDevices)
        hid_close(device.Hid);
    hid_exit();
}

std::vector<std::string> HidapiServices::EnumerateInterfaces() {
    std::vector<std::string> paths;
    // Vendor and product 0 ask hidapi for every HID device present.
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* info = list; info != nullptr; info = info->next)
        paths.emplace_back(info->path);
    hid_free_enumeration(list);
    return paths;
}

HidHandle HidapiServices::Open(const std::string& path) {
    HidAttributes attributes;
    // Opening requires the path to appear in a fresh enumeration; the attributes are taken from
    // there once, and GetAttributes later returns this copy.
    bool known = false;
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* info = list; info != nullptr && !known; info = info->next) {
        if (path == info->path) {
            attributes = {info->vendor_id, info->product_id, info->release_number};
            known = true;
        }
    }
    hid_free_enumeration(list);
    if (!known) {
        Fail(ErrorNotFound);
        return InvalidHidHandle;
    }
    hid_device* hid = hid_open_path(path.c_str());
    if (hid == nullptr) {
        // The system's errno when it is set, otherwise EIO.
        Fail(errno != 0 ? static_cast<uint32_t>(errno) : ErrorIo);
        return InvalidHidHandle;
    }
    // Handles only count up, so Open does not give out a closed handle's number again.
    const HidHandle handle = FNextHandle++;
    FDevices[handle] = {hid, attributes};
    FLastError = 0;
    return handle;
}

// An unknown handle is ignored and leaves FLastError as it was.
void HidapiServices::Close(HidHandle handle) {
    if (Device* device = Find(handle)) {
        hid_close(device->Hid);
        FDevices.erase(handle);
    }
}

bool HidapiServices::GetAttributes(HidHandle handle, HidAttributes& attributes) {
    const Device* device = Find(handle);
    if (device == nullptr)
        return Fail(ErrorInvalidHandle);
    attributes = device->Attributes;
    return true;
}

bool HidapiServices::GetManufacturerString(HidHandle handle, uint8_t* buffer, std::size_t length) {
    return GetString(handle, true, buffer, length);
}

bool HidapiServices::GetProductString(HidHandle handle, uint8_t* buffer, std::size_t length) {
    return GetString(handle, false, buffer, length);
}

bool HidapiServices::GetString(HidHandle handle, bool manufacturer, uint8_t* buffer, std::size_t length) {
    Device* device = Find(handle);
    if (device == nullptr)
        return Fail(ErrorInvalidHandle);
    wchar_t text[MaxStringUnits] = {};
    const int result = manufacturer ? hid_get_manufacturer_string(device->Hid, text, MaxStringUnits)
                                    : hid_get_product_string(device->Hid, text, MaxStringUnits);
    if (result != 0)
        return Fail(ErrorIo);
    std::u16string units;
    // With a 32-bit wchar_t, a code point above 0xFFFF becomes a surrogate pair: U+1F600 gives
    // 0xF600 after subtracting 0x10000, so the units are D83D and DE00.
    for (const wchar_t* c = text; *c != 0; ++c) {
        const auto code = static_cast<char32_t>(*c);
        if (code < 0x10000) {
            units.push_back(static_cast<char16_t>(code));
        } else {
            units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
    }
    CopyUtf16Le(units, buffer, length);
    FLastError = 0;
    return true;
}

bool HidapiServices::SetFeature(HidHandle handle, const uint8_t* report, std::size_t length) {
    Device* device = Find(handle);
    if (device == nullptr)
        return Fail(ErrorInvalidHandle);
    if (hid_send_feature_report(device->Hid, report, length) < 0)
        return Fail(ErrorIo);
    FLastError = 0;
    return true;
}

bool HidapiServices::GetFeature(HidHandle handle, uint8_t* report, std::size_t length) {
    Device* device = Find(handle);
    if (device == nullptr)
        return Fail(ErrorInvalidHandle);
    if (hid_get_feature_report(device->Hid, report, length) < 0)
        return Fail(ErrorIo);
    FLastError = 0;
    return true;
}

// The pointer stays valid until Close erases the entry.
HidapiServices::Device* HidapiServices::Find(HidHandle handle) {
    const auto it = FDevices.find(handle);
    return it == FDevices.end() ? nullptr : &it->second;
}

// Returns false so a caller can fail and record the cause in one return statement.
bool HidapiServices::Fail(uint32_t error) {
    FLastError = error;
    return false;
}
