#pragma once

#include "DongleWork.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// How quilctl ends; the codes are documented in its help and the README.
enum ExitCode : int {
    Done = 0,
    // Refused or not verified: wrong password, not blank, a write the dongle did not take.
    Refused = 1,
    BadUsage = 2,
    // No such dongle, or several and no --device.
    NoDongle = 3,
    // The dongles stayed busy past --timeout.
    Busy = 4,
};

// Ends the command: the message goes to standard error on one line, the code is the exit code.
class CtlExit : public std::runtime_error {
public:
    CtlExit(ExitCode code, const std::string& message) : std::runtime_error(message), Code(code) {}
    ExitCode Code;
};

struct CtlOptions {
    std::string Command;
    std::optional<DongleModel> Model;
    // A serial number or a slot ("HID-2", "legacy").
    std::optional<std::string> Device;
    // Without one, quilctl waits for the dongles as long as it takes.
    std::optional<std::chrono::seconds> Timeout;
    std::optional<std::string> PasswordFile;
    std::optional<std::string> NewPasswordFile;
    bool Json = false;
    bool Yes = false;
    bool All = false;
    bool Wait = false;
    bool Help = false;
    bool Version = false;
    std::optional<unsigned> Count;
    // Dongle bytes, one per character.
    std::optional<std::string> Data;
    std::optional<uint16_t> Counter;
    std::optional<uint16_t> Timer;
    std::optional<uint16_t> ExeCounter;
    std::optional<uint16_t> SpecifiedUsers;
    std::optional<std::string> Results;
    std::chrono::milliseconds Interval{3000};

    bool AnyValue() const { return Data || Counter || Timer || ExeCounter || SpecifiedUsers; }
};

extern const char* const UsageText;
// "quilctl 5.1.3": the program's version.
extern const char* const VersionText;

// Throws CtlExit(BadUsage) for anything it does not take; no dongle is touched before.
CtlOptions ParseOptions(int argc, char** argv);

std::string ModelText(DongleModel model);
