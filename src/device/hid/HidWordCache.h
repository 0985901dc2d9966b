#pragma once

#include "NamedMutex.h"

#include <cstdint>
#include <optional>
#include <unordered_map>

// The words of the open dongle known within one hold of the device mutex: what was read, and what
// a confirmed write left. While the calling thread holds the mutex no other program changes the
// dongle, so such a word need not be read again; a new hold (or none) starts from nothing.
class THidWordCache {
public:
    THidWordCache();

    // Memory words by area and the address sent (base included); information words by index.
    static uint16_t MemoryKey(uint8_t area, uint8_t address) {
        return static_cast<uint16_t>(area << 8 | address);
    }
    static uint16_t InfoKey(uint8_t index) { return static_cast<uint16_t>(0x1000 | index); }

    std::optional<uint16_t> Find(uint16_t key);
    void Read(uint16_t key, uint16_t value) { Store(key, value, false); }
    void Wrote(uint16_t key, uint16_t value) { Store(key, value, true); }
    void Forget(uint16_t key) { FWords.erase(key); }
    // What writes left is asked of the dongle again: the read-back that verifies them.
    void ForgetWrites();
    void Clear() { FWords.clear(); }

private:
    struct Entry {
        uint16_t Value;
        bool Written;
    };
    // True while the caller holds the device mutex; a hold other than the one the words were
    // known under clears them first.
    bool Current();
    void Store(uint16_t key, uint16_t value, bool written);

    NamedMutexHoldWatch FDeviceHold;
    std::unordered_map<uint16_t, Entry> FWords;
};
