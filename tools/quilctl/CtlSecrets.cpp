/*
 * Reads a password from "-" (standard input), from a named file through ReadSmallFile, or from the
 * terminal with a prompt on standard error and the echo off. Without a file and without a
 * terminal, it ends with BadUsage. The text is turned into dongle bytes by ToolText::DongleText
 * for 16 characters, and a ToolError becomes BadUsage. New asks twice only on a terminal, then
 * checks the password with CheckNewPassword.
 */
#include "CtlSecrets.h"

#include "CtlFiles.h"
#include "CtlOptions.h"
#include "CtlSignals.h"
#include "ToolText.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::size_t PasswordLength = 16;

// Echo off on the terminal for as long as it lives.
class NoEcho {
public:
    // When tcgetattr fails, nothing is changed and the destructor does nothing.
    NoEcho() {
        if (tcgetattr(STDIN_FILENO, &FSaved) != 0)
            return;
        termios quiet = FSaved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // A stop by a signal while the echo is off turns it on again.
        CtlSignals::EchoOff(FSaved);
        // TCSAFLUSH also discards typed-ahead input that has not been read yet.
        FActive = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        if (!FActive)
            CtlSignals::EchoOn();
    }
    ~NoEcho() {
        if (FActive) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &FSaved);
            CtlSignals::EchoOn();
        }
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    termios FSaved{};
    bool FActive = false;
};

// Drops a trailing '\r', so a file with CRLF line ends gives the same password. An empty stream
// gives an empty line.
std::string FirstLine(std::istream& in) {
    std::string line;
    std::getline(in, line);
    if (line.ends_with('\r'))
        line.pop_back();
    return line;
}

} // namespace

std::string CtlSecrets::Read(const std::optional<std::string>& file, const char* prompt, const char* option) {
    std::string typed;
    if (file && *file == "-") {
        typed = ReadFirstLine(std::cin, "the first line of standard input");
    } else if (file) {
        std::istringstream in(ReadSmallFile(*file, option));
        typed = ReadFirstLine(in, option);
    } else if (isatty(STDIN_FILENO)) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        {
            const NoEcho quiet;
            typed = FirstLine(std::cin);
        }
        // The echo is already back on here; the newline stands in for the Enter that was not
        // echoed.
        std::fputc('\n', stderr);
    } else {
        throw CtlExit(BadUsage, std::string("no password: standard input is no terminal to ask on; give ") +
                                    option + " FILE (or - for standard input)");
    }
    try {
        return ToolText::DongleText("the password", typed, PasswordLength);
    } catch (const ToolError& error) {
        throw CtlExit(BadUsage, error.what());
    }
}

std::string CtlSecrets::Current(const std::optional<std::string>& file) {
    return Read(file, "Password: ", "--password-file");
}

std::string CtlSecrets::New(const std::optional<std::string>& file) {
    const std::string password = Read(file, "New password: ", "--new-password-file");
    // From a file or "-", `!file` skips the second read, and the one line counts for both.
    if (!file && Read(file, "New password again: ", "--new-password-file") != password)
        throw CtlExit(BadUsage, "the two new passwords differ: nothing written");
    try {
        ToolText::CheckNewPassword("the new password", password, PasswordLength);
    } catch (const ToolError& error) {
        throw CtlExit(BadUsage, std::string(error.what()) + ": nothing written");
    }
    return password;
}
