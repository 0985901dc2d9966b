#pragma once

#include "BenchDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct BenchSlot {
    std::string Name; // "<kind>-<number>", e.g. "hid-1"
    std::string Kind;
    uint64_t PlugId = 0;
};

// A set of virtual USB ports. Each plug of a device gets a plug id never used on the bench
// before, so that whoever opened the device before an unplug can tell it is gone.
class Bench {
public:
    virtual ~Bench() = default;

    // The plugged devices, ordered by kind, then slot number.
    virtual std::vector<BenchSlot> Slots() = 0;
    // Plugs the device into the lowest free slot of its kind; the slot's name, "" on failure.
    virtual std::string Plug(std::unique_ptr<BenchDevice> device) = 0;
    // False when the slot was empty.
    virtual bool Unplug(const std::string& slot) = 0;
    // Runs one transfer on plug `plugId` in `slot`, alone among all users of the bench; `transfer`
    // returns whether it changed the device. False when that plug is gone or its new state could
    // not be kept. `transfer` must not call back into the bench.
    virtual bool Transfer(const std::string& slot, uint64_t plugId,
                          const std::function<bool(BenchDevice&)>& transfer) = 0;

    std::optional<BenchSlot> Find(const std::string& slot);
};

// Kinds are lower-case letters only, so that slot names are safe as file names.
bool IsValidKind(const std::string& kind);
std::string SlotName(const std::string& kind, unsigned number);
// Accepts exactly the names SlotName makes (kind of lower-case letters, number from 1).
bool ParseSlotName(const std::string& name, std::string& kind, unsigned& number);
// Orders slots by kind, then by number ("hid-2" before "hid-10").
void SortSlots(std::vector<BenchSlot>& slots);
