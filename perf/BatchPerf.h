#pragma once

#include "PerfRig.h"

#include <chrono>
#include <cstdint>

// Batch programming of ten blank dongles as the batch window does it: HID and Plus in one pass over
// all ten attached, legacy one plugged after another.
struct BatchFigure {
    uint64_t Transfers = 0;
    double CpuSeconds = 0;
    double WallSeconds = 0;
    // The window's pauses between the steps, not slept here: they are the same on any link.
    std::chrono::milliseconds Pauses{0};
    bool Done = false;
};

inline constexpr int BatchDongles = 10;

BatchFigure MeasureBatch(PerfModel model, std::chrono::microseconds latency);
