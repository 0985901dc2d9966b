/*
 * Remembers dongle words across calls, but only within one hold of the device mutex. Find and
 * Store first check through Current that the hold is still the one the words were learned under.
 */
#include "HidWordCache.h"

#include "DeviceMutex.h"

#include <iterator>

THidWordCache::THidWordCache() : FDeviceHold(DeviceMutexName) {}

bool THidWordCache::Current() {
    return FDeviceHold.Current([this] { FWords.clear(); });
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
    // Outside a hold nothing is stored, so a word read without the mutex is asked of the dongle
    // again the next time.
    if (Current())
        FWords[key] = {value, written};
}

void THidWordCache::ForgetWrites() {
    std::erase_if(FWords, [](const auto& word) { return word.second.Written; });
}
