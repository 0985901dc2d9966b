#pragma once

#include <cstdint>
#include <vector>

// What one detection pass of the main window costs with n HID dongles attached.
struct PassFigure {
    int Dongles = 0;
    bool PlusSelected = false; // the selected model is Plus: none of the dongles is of it
    bool Shown = false;        // a dongle is shown already: the pass only checks it still answers
    uint64_t Transfers = 0;
    uint64_t Opens = 0;
};

std::vector<PassFigure> MeasureDetectionPasses(const std::vector<int>& dongleCounts);
