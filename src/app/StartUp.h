#pragma once

#include "DongleServices.h"
#include "Timing.h"

#include <QString>

class Beeper;

// The program after the application object is set up: creates the main window over the given
// dongle services, shows the splash until it closes itself, pauses, shows the main window and runs
// the event loop until the window ends the program. Returns the exit code.
int RunProgram(const Timing& timing, Beeper& beeper, const DongleServices& services,
               const QString& settingsPath);
