#include "MemoryBench.h"

std::vector<BenchSlot> MemoryBench::Slots() {
    std::lock_guard lock(FGuard);
    std::vector<BenchSlot> slots;
    for (const auto& [name, plugged] : FSlots)
        slots.push_back({name, plugged.Device->Kind(), plugged.PlugId});
    SortSlots(slots);
    return slots;
}

std::string MemoryBench::Plug(std::unique_ptr<BenchDevice> device) {
    if (!device || !IsValidKind(device->Kind()))
        return {};
    std::lock_guard lock(FGuard);
    std::string name;
    for (unsigned number = 1; name.empty() || FSlots.count(name) != 0; ++number)
        name = SlotName(device->Kind(), number);
    FSlots[name] = {++FLastPlugId, std::move(device)};
    return name;
}

bool MemoryBench::Unplug(const std::string& slot) {
    std::lock_guard lock(FGuard);
    return FSlots.erase(slot) != 0;
}

bool MemoryBench::Transfer(const std::string& slot, uint64_t plugId,
                           const std::function<bool(BenchDevice&)>& transfer) {
    std::lock_guard lock(FGuard);
    const auto it = FSlots.find(slot);
    if (it == FSlots.end() || it->second.PlugId != plugId)
        return false;
    transfer(*it->second.Device);
    if (it->second.Device->Unplugged())
        FSlots.erase(it);
    return true;
}
