#include "HidWordCache.h"

#include "DeviceMutex.h"

#include <iterator>

THidWordCache::THidWordCache() : FDeviceMutex(DeviceMutexName) {}

bool THidWordCache::Current() {
    const uint64_t hold = FDeviceMutex.HoldOfThisThread();
    if (hold != FHold) {
        FWords.clear();
        FHold = hold;
    }
    return hold != 0;
}

std::optional<uint16_t> THidWordCache::Find(uint16_t key) {
    if (!Current())
        return std::nullopt;
    const auto found = FWords.find(key);
    if (found == FWords.end())
        return std::nullopt;
    return found->second.Value;
}

void THidWordCache::Store(uint16_t key, uint16_t value, bool written) {
    if (Current())
        FWords[key] = {value, written};
}

void THidWordCache::ForgetWrites() {
    std::erase_if(FWords, [](const auto& word) { return word.second.Written; });
}
