#pragma once

#include "Bench.h"

// One slot of another bench as a bench of its own, so that the managers' searches find exactly the
// dongle in that slot. Nothing can be plugged or unplugged through it.
class SlotView final : public Bench {
public:
    SlotView(Bench& inner, BenchSlot slot) : FInner(inner), FSlot(std::move(slot)) {}

    std::vector<BenchSlot> Slots() override { return {FSlot}; }
    std::string Plug(std::unique_ptr<BenchDevice>) override { return {}; }
    bool Unplug(const std::string&) override { return false; }
    bool Transfer(const std::string& slot, uint64_t plugId,
                  const std::function<bool(BenchDevice&)>& transfer) override {
        return slot == FSlot.Name && FInner.Transfer(slot, plugId, transfer);
    }

private:
    Bench& FInner;
    BenchSlot FSlot;
};

// A device the caller owns, plugged for a while into a bench of its own (slot "<kind>-1"), so that
// the managers can program and check it before it goes onto a shared bench.
class BorrowedDeviceBench final : public Bench {
public:
    explicit BorrowedDeviceBench(BenchDevice& device) : FDevice(device) {}

    std::vector<BenchSlot> Slots() override { return {{SlotName(FDevice.Kind(), 1), FDevice.Kind(), 1}}; }
    std::string Plug(std::unique_ptr<BenchDevice>) override { return {}; }
    bool Unplug(const std::string&) override { return false; }
    bool Transfer(const std::string& slot, uint64_t plugId,
                  const std::function<bool(BenchDevice&)>& transfer) override {
        if (slot != SlotName(FDevice.Kind(), 1) || plugId != 1)
            return false;
        transfer(FDevice);
        return true;
    }

private:
    BenchDevice& FDevice;
};
