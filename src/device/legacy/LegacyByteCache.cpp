/*
 * Keeps the legacy dongle's bytes known under the current device-mutex hold. Each lookup or store
 * checks the hold first, and a changed hold clears every byte.
 */
#include "LegacyByteCache.h"

#include "DeviceMutex.h"

TLegacyByteCache::TLegacyByteCache() : FDeviceHold(DeviceMutexName) {}

bool TLegacyByteCache::Current() {
    return FDeviceHold.Current([this] { Clear(); });
}

std::optional<uint8_t> TLegacyByteCache::Find(std::size_t key) {
    if (!Current())
        return std::nullopt;
    return FBytes[key];
}

void TLegacyByteCache::Store(std::size_t key, uint8_t value) {
    if (Current())
        FBytes[key] = value;
}

std::optional<uint8_t> TLegacyByteCache::Info(uint16_t address) {
    if (address >= LegacyProtocol::InfoSize)
        return std::nullopt;
    // Information bytes sit after the data bytes, under DataSize plus their address.
    return Find(InfoKey + address);
}

void TLegacyByteCache::ReadInfo(uint16_t address, uint8_t value) {
    if (address < LegacyProtocol::InfoSize)
        Store(InfoKey + address, value);
}
