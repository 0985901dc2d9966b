#pragma once

#include <chrono>

class QWidget;

// Waits on the user-interface thread that keep the windows painted and the workers' hand-overs
// served, without a busy loop and without letting the user start another command meanwhile.
namespace UiWait {

// How long such a wait sleeps between two turns of serving events.
inline constexpr std::chrono::milliseconds WaitSlice{10};

// On the user-interface thread, runs the pending events other than user input (painting, timers,
// hand-overs from workers); elsewhere does nothing.
void ServeEvents();

// Lets `duration` pass with the window painted but disabled, so that it takes no input; input
// given meanwhile is dropped, not kept for afterwards.
void PaintedPause(QWidget& window, std::chrono::milliseconds duration);

} // namespace UiWait
