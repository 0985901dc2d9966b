#pragma once

#include "Bench.h"

#include <map>
#include <mutex>

// A bench inside one process: the device objects themselves, one transfer at a time.
class MemoryBench final : public Bench {
public:
    std::vector<BenchSlot> Slots() override;
    std::string Plug(std::unique_ptr<BenchDevice> device) override;
    bool Unplug(const std::string& slot) override;
    bool Transfer(const std::string& slot, uint64_t plugId,
                  const std::function<bool(BenchDevice&)>& transfer) override;

private:
    struct Plugged {
        uint64_t PlugId = 0;
        std::unique_ptr<BenchDevice> Device;
    };
    std::mutex FGuard;
    std::map<std::string, Plugged> FSlots;
    uint64_t FLastPlugId = 0;
};
