#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class QTemporaryDir;

// How the main window answers while dongle work runs: the longest gap of its event loop (between
// two turns of a 1 ms timer) during an operation, with every transfer taking 1 ms. The window
// runs offscreen over a bench of its own, its pauses scaled down as in the GUI tests, its dialogs
// and message boxes answered by a script; the caller provides the QApplication.
namespace WindowProbe {

struct Figure {
    std::string Operation;
    // The operation reached its end within the time allowed (the window showed what it ends
    // with) and the dongles hold what it wrote.
    bool Done = false;
    std::string Failure; // what went wrong when not Done
    std::chrono::microseconds LongestGap{0};
    // The user-interface thread's CPU time within the longest gap: near the gap when the thread
    // was busy for that long, near nothing when it was not given the processor.
    std::chrono::microseconds LongestGapBusy{0};
    // The most CPU time the user-interface thread spent between two turns of the timer, wherever
    // it was: the window's own longest stretch of work, whatever the machine's load.
    std::chrono::microseconds LongestBusy{0};
    std::chrono::milliseconds Duration{0};
};

// The operations, in the order MeasureAll() runs them: the logins per model, the pick from the
// list, the four value writes, the password change, the two resets, "Save Data" and batch
// programming (one dongle polled, three in one pass).
std::vector<std::string> Operations();

// One operation on a fresh window; not Done for a name Operations() does not give.
Figure Measure(const std::string& operation);

std::vector<Figure> MeasureAll();

// The same look at the event loop with no window and nothing to do, for `duration`: the stalls the
// machine itself gives any process, against which the operations' gaps are read.
Figure MeasureIdleLoop(std::chrono::milliseconds duration);

// While one lives, the windows' device mutex (and every other lock of the runtime directory) is
// private to this process: other programs' dongle work on the machine holds nothing up.
class PrivateRuntime {
public:
    PrivateRuntime();
    ~PrivateRuntime();
    PrivateRuntime(const PrivateRuntime&) = delete;
    PrivateRuntime& operator=(const PrivateRuntime&) = delete;

private:
    std::unique_ptr<QTemporaryDir> FDirectory;
    std::string FBefore;
    bool FWasSet = false;
};

} // namespace WindowProbe
