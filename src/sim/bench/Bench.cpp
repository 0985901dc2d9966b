/*
 * Slot names have the form "<kind>-<number>": SlotName builds them, ParseSlotName accepts exactly
 * those, and SortSlots orders slots by the parsed (kind, number) pair. Find scans one fresh
 * Slots() list for a name.
 */
#include "Bench.h"

#include <algorithm>
#include <charconv>
#include <tuple>

std::optional<BenchSlot> Bench::Find(const std::string& slot) {
    for (BenchSlot& found : Slots()) {
        if (found.Name == slot)
            return std::move(found);
    }
    return std::nullopt;
}

bool IsValidKind(const std::string& kind) {
    return !kind.empty() &&
           std::all_of(kind.begin(), kind.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string SlotName(const std::string& kind, unsigned number) {
    return kind + "-" + std::to_string(number);
}

bool ParseSlotName(const std::string& name, std::string& kind, unsigned& number) {
    const std::size_t dash = name.find('-');
    // Rejects a missing dash, an empty or non-lower-case kind, an empty number and a leading zero.
    // So "hid-0" and "hid-01" fail, while "hid-10" gives kind "hid" and number 10.
    if (dash == std::string::npos || !IsValidKind(name.substr(0, dash)) || dash + 1 == name.size() ||
        name[dash + 1] == '0')
        return false;
    const char* first = name.data() + dash + 1;
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last)
        return false;
    kind = name.substr(0, dash);
    return true;
}

void SortSlots(std::vector<BenchSlot>& slots) {
    const auto key = [](const BenchSlot& slot) {
        std::string kind;
        unsigned number = 0;
        // An unparsable name keeps kind "" and number 0, so it sorts before every valid name.
        ParseSlotName(slot.Name, kind, number);
        return std::make_tuple(kind, number);
    };
    std::sort(slots.begin(), slots.end(),
              [&](const BenchSlot& a, const BenchSlot& b) { return key(a) < key(b); });
}
