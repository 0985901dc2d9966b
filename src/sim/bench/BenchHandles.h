#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <string>

// Open handles of bench devices: each names a slot and the plug it was opened on, so that it
// fails once that plug is gone, even when another device takes the slot.
class BenchHandles {
public:
    struct Plug {
        std::string Slot;
        uint64_t PlugId = 0;
    };

    std::intptr_t Add(Plug plug) {
        FPlugs[FNext] = std::move(plug);
        return FNext++;
    }
    const Plug* Find(std::intptr_t handle) const {
        const auto it = FPlugs.find(handle);
        return it == FPlugs.end() ? nullptr : &it->second;
    }
    void Remove(std::intptr_t handle) { FPlugs.erase(handle); }

private:
    std::map<std::intptr_t, Plug> FPlugs;
    std::intptr_t FNext = 1;
};
