#pragma once

#include <optional>
#include <string>

// Passwords, never from the command line: read without echo from the terminal, or from the first
// line of a file or of standard input ("-"). Each comes back as dongle bytes, one per character.
class CtlSecrets {
public:
    // The current password of a dongle.
    std::string Current(const std::optional<std::string>& file);
    // A new password: asked twice on a terminal; from a file, its one line stands for both.
    // Refused (bad input) unless it is 16 characters without a blank.
    std::string New(const std::optional<std::string>& file);

private:
    std::string Read(const std::optional<std::string>& file, const char* prompt, const char* option);
};
