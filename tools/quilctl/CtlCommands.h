#pragma once

#include "CtlOptions.h"

// Runs the command the options name; returns the exit code or throws CtlExit.
ExitCode RunCommand(const CtlOptions& options);
