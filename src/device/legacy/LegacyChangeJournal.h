#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// This host's record of the legacy changes it has under way, one entry per dongle (identity word and
// serial number) between marking a change on the dongle and reading its completion back. An entry
// left behind tells a change this program cut short from damage it did not cause. It holds nothing
// secret. The file is replaced whole (a temporary file renamed over it); callers hold the device
// mutex, so one process at a time writes it.
class TLegacyChangeJournal {
public:
    explicit TLegacyChangeJournal(std::filesystem::path file);

    // $XDG_STATE_HOME/quil-hid-manager/legacy-changes, else ~/.local/state/...; none without a home.
    static std::shared_ptr<TLegacyChangeJournal> Default();

    // Each is false when the file could not be read or replaced; the reason is in LastError.
    bool Add(uint16_t identityWord, const std::string& serialNumber);
    bool Remove(uint16_t identityWord, const std::string& serialNumber);
    bool Holds(uint16_t identityWord, const std::string& serialNumber) const;

    const std::filesystem::path& File() const { return FFile; }
    const std::string& LastError() const { return FLastError; }

private:
    bool Replace(const std::string& content);

    std::filesystem::path FFile;
    mutable std::string FLastError;
};
