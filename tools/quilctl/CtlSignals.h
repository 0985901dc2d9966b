#pragma once

#include <string>
#include <termios.h>

// The signals that stop quilctl: SIGINT, SIGTERM, SIGHUP and SIGQUIT. Outside a write to a dongle they end
// it at once, with the terminal's echo restored. Within a write (a Held section) the first is kept
// until the write has ended and been read back, so that no dongle is left half-written; each later
// one says that the write is being finished.
namespace CtlSignals {

void Install();

// While one lives, a stopping signal waits for the section's end. Sections may nest.
class Held {
public:
    Held();
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

// The stopping signal kept by a Held section; 0 for none.
int Pending();
// Readable once a stop is kept (-1 when it could not be made): for a wait to poll.
int WakeDescriptor();
// What a kept stop left undone, for the line that ends quilctl; the commands keep it current.
void SetUndone(std::string text);
const std::string& Undone();
// The exit code for a stop by `signal`: 128 and its number, as shells report it.
int ExitCode(int signal);
// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT".
std::string Name(int signal);

// The terminal's settings that a stop restores while its echo is off.
void EchoOff(const termios& saved);
void EchoOn();

} // namespace CtlSignals
