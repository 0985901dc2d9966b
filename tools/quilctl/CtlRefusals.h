#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// This host's count of refused passwords per dongle (identity word and serial number), so that
// every try from a script waits as the window makes a person wait: none after the first refusal,
// then 2 s, 3 s and 30 s for each later one. A password taken clears the dongle's count. The file
// holds nothing secret and is replaced whole; callers hold the device mutex.
class CtlRefusals {
public:
    // $XDG_STATE_HOME/quil-hid-manager/quilctl-refusals, else ~/.local/state/...; none without a home.
    static std::optional<std::filesystem::path> DefaultFile();
    explicit CtlRefusals(std::optional<std::filesystem::path> file);

    // Counts one more refusal and returns the wait before it is told.
    std::chrono::milliseconds Refused(uint16_t identity, const std::string& serial);
    void Taken(uint16_t identity, const std::string& serial);

private:
    uint8_t Count(const std::string& key) const;
    void Store(const std::string& key, uint8_t count);

    std::optional<std::filesystem::path> FFile;
};
