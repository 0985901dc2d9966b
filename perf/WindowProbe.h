#pragma once

#include <chrono>
#include <string>
#include <vector>

// How the main window answers while dongle work runs: the longest gap of its event loop (between
// two turns of a 1 ms timer) during an operation, with every transfer taking 1 ms. The window
// runs offscreen over a bench of its own; the caller provides the QApplication.
namespace WindowProbe {

struct Figure {
    std::string Operation;
    bool Done = false; // the operation reached its end within the time allowed
    std::chrono::microseconds LongestGap{0};
    std::chrono::milliseconds Duration{0};
};

// "hid: log in", "plus: log in", "hid: pick from the list", "hid: Reset Lock".
std::vector<Figure> MeasureAll();

} // namespace WindowProbe
