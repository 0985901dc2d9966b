#pragma once

#include "Beeper.h"

class QApplication;

// Application-wide settings made at start-up: title, look and hint timings.
namespace ApplicationSetup {

inline constexpr int HintPause = 1500;        // mouse rest before a hint shows
inline constexpr int HintSwitchPause = 500;   // the same, moving on from a control whose hint is up
inline constexpr int HintHidePause = 1000000; // how long a hint stays up

void Apply(QApplication& app);

} // namespace ApplicationSetup

// The desktop's beep.
class DesktopBeeper final : public Beeper {
public:
    void Beep() override;
};
