#include "LegacyByteCache.h"

#include "DeviceMutex.h"

TLegacyByteCache::TLegacyByteCache() : FDeviceMutex(DeviceMutexName) {}

bool TLegacyByteCache::Current() {
    const uint64_t hold = FDeviceMutex.HoldOfThisThread();
    if (hold != FHold) {
        Clear();
        FHold = hold;
    }
    return hold != 0;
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
    return Find(InfoKey + address);
}

void TLegacyByteCache::ReadInfo(uint16_t address, uint8_t value) {
    if (address < LegacyProtocol::InfoSize)
        Store(InfoKey + address, value);
}
