#pragma once

#include "Bench.h"

// A bench that several processes share: every plugged device is a file in the bench directory.
// A transfer locks the device's slot, loads the device, runs the device logic and replaces the
// file at once (a new file renamed over the old one), so a process that dies at any moment
// leaves the device as it was before or after a whole transfer.
//
// Files: <slot>.dev (the device), <slot>.lock (the slot's lock, never replaced), plug-ids (the
// last plug id given) under bench.lock.
class DirectoryBench final : public Bench {
public:
    explicit DirectoryBench(std::string directory = DefaultDirectory());

    // quil-bench in the user's runtime directory; "" when there is none (no bench then).
    static std::string DefaultDirectory();
    const std::string& Directory() const { return FDirectory; }

    std::vector<BenchSlot> Slots() override;
    std::string Plug(std::unique_ptr<BenchDevice> device) override;
    bool Unplug(const std::string& slot) override;
    bool Transfer(const std::string& slot, uint64_t plugId,
                  const std::function<bool(BenchDevice&)>& transfer) override;

private:
    std::string PathOf(const std::string& file) const;
    uint64_t NextPlugId();

    std::string FDirectory;
};
