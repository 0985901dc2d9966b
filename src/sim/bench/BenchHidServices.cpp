/*
 * Serves the "hid" slots of a Bench through HidServices, as PathPrefix plus the slot name. Open
 * checks that the device loads, then records the slot and plug id in FHandles. Every later handle
 * call goes through WithDevice, which runs one Bench::Transfer on exactly that plug. Each call
 * leaves an errno value in FLastError: ENOENT for an unknown path, EBADF for an unknown handle,
 * ENODEV when the plug is gone or its state cannot be loaded or kept, EIO when the device refuses,
 * and ENOBUFS when CopyUtf16Le returns false.
 */
#include "BenchHidServices.h"

#include <cerrno>

namespace {
constexpr const char* HidKind = "hid";
}

std::vector<std::string> BenchHidServices::EnumerateInterfaces() {
    std::vector<std::string> paths;
    for (const BenchSlot& slot : FBench.Slots()) {
        if (slot.Kind == HidKind)
            paths.push_back(std::string(PathPrefix) + slot.Name);
    }
    FLastError = 0;
    return paths;
}

HidHandle BenchHidServices::Open(const std::string& path) {
    if (path.rfind(PathPrefix, 0) != 0) {
        Fail(ENOENT);
        return InvalidHidHandle;
    }
    const auto slot = FBench.Find(path.substr(PathPrefix.size()));
    if (!slot || slot->Kind != HidKind) {
        Fail(ENOENT);
        return InvalidHidHandle;
    }
    // A device whose state cannot be loaded cannot be opened.
    if (!FBench.Transfer(slot->Name, slot->PlugId, [](BenchDevice&) { return false; })) {
        Fail(ENODEV);
        return InvalidHidHandle;
    }
    const HidHandle handle = FHandles.Add({slot->Name, slot->PlugId});
    FLastError = 0;
    return handle;
}

void BenchHidServices::Close(HidHandle handle) {
    FHandles.Remove(handle);
}

// Runs `use` on the device behind the handle; its result false means the device refused.
bool BenchHidServices::WithDevice(HidHandle handle, bool changes,
                                  const std::function<bool(BenchDevice&)>& use) {
    const BenchHandles::Plug* plug = FHandles.Find(handle);
    if (plug == nullptr)
        return Fail(EBADF);
    bool done = false;
    // The callback's result is `changes`, which tells the bench whether to save the device
    // afterwards. The device's own answer travels out through `done`.
    const bool reached = FBench.Transfer(plug->Slot, plug->PlugId, [&](BenchDevice& device) {
        done = use(device);
        return changes;
    });
    // ENODEV also covers a new state that could not be written after `use` had already run.
    if (!reached)
        return Fail(ENODEV);
    if (!done)
        return Fail(EIO);
    FLastError = 0;
    return true;
}

bool BenchHidServices::GetAttributes(HidHandle handle, HidAttributes& attributes) {
    return WithDevice(handle, false, [&](BenchDevice& device) {
        const HidIdentity identity = device.Identity();
        attributes = {identity.VendorID, identity.ProductID, identity.VersionNumber};
        return true;
    });
}

bool BenchHidServices::GetManufacturerString(HidHandle handle, uint8_t* buffer, std::size_t length) {
    return GetString(handle, true, buffer, length);
}

bool BenchHidServices::GetProductString(HidHandle handle, uint8_t* buffer, std::size_t length) {
    return GetString(handle, false, buffer, length);
}

// Texts are one byte per character; each becomes one UTF-16 unit.
bool BenchHidServices::GetString(HidHandle handle, bool manufacturer, uint8_t* buffer, std::size_t length) {
    std::string text;
    if (!WithDevice(handle, false, [&](BenchDevice& device) {
            const HidIdentity identity = device.Identity();
            text = manufacturer ? identity.Manufacturer : identity.Product;
            return true;
        }))
        return false;
    std::u16string units;
    // Going through unsigned char maps byte 0xE9 to U+00E9 instead of sign-extending it to U+FFE9.
    for (const char c : text)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return CopyUtf16Le(units, buffer, length) || Fail(ENOBUFS);
}

bool BenchHidServices::SetFeature(HidHandle handle, const uint8_t* report, std::size_t length) {
    return WithDevice(handle, true, [&](BenchDevice& device) { return device.SetFeature(report, length); });
}

bool BenchHidServices::GetFeature(HidHandle handle, uint8_t* report, std::size_t length) {
    // Passes true like SetFeature: GetFeature takes the device as non-const, so whatever it
    // changed is saved.
    return WithDevice(handle, true, [&](BenchDevice& device) { return device.GetFeature(report, length); });
}

bool BenchHidServices::Fail(uint32_t error) {
    FLastError = error;
    return false;
}
