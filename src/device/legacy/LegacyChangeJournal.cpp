/*
 * Keeps a set of entries in a text file, one line each, where each entry is a dongle's identity
 * word and serial number. Each query or change reads the whole file again, so other processes'
 * edits are seen. Changes go through Replace, which swaps in a complete new file. Failures return
 * false and leave a message in FLastError.
 */
#include "LegacyChangeJournal.h"

#include "RuntimeDirectory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string EntryLine(uint16_t identityWord, const std::string& serialNumber) {
    // Eight bytes hold the four hex digits and the terminator. For example, identity 0x1A2B with
    // serial "0012-0034-0056" gives "1A2B 0012-0034-0056".
    char identity[8];
    std::snprintf(identity, sizeof identity, "%04X", identityWord);
    return std::string(identity) + ' ' + serialNumber;
}

// The entries, one a line; an absent file holds none.
bool ReadLines(const fs::path& file, std::string& content, std::string& error) {
    // The error code separates an absent file, which is an empty journal, from one whose existence
    // cannot be determined.
    std::error_code code;
    const bool exists = fs::exists(file, code);
    if (code) {
        error = file.string() + ": " + code.message();
        return false;
    }
    content.clear();
    if (!exists)
        return true;
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    // A file that exists but cannot be opened is an error, not an empty journal.
    if (!in.is_open() || in.bad()) {
        error = file.string() + ": cannot be read";
        return false;
    }
    content = all.str();
    return true;
}

bool HasLine(const std::string& content, const std::string& line) {
    std::istringstream lines(content);
    // Lines are matched exactly, so a line with trailing blanks or a carriage return does not
    // match.
    for (std::string each; std::getline(lines, each);)
        if (each == line)
            return true;
    return false;
}

} // namespace

TLegacyChangeJournal::TLegacyChangeJournal(fs::path file) : FFile(std::move(file)) {}

std::shared_ptr<TLegacyChangeJournal> TLegacyChangeJournal::Default() {
    // With no state directory there is no journal, and the caller gets null.
    const std::optional<fs::path> state = StateDirectory();
    return state ? std::make_shared<TLegacyChangeJournal>(*state / "legacy-changes") : nullptr;
}

bool TLegacyChangeJournal::Holds(uint16_t identityWord, const std::string& serialNumber) const {
    std::string content;
    // A read failure also answers false, with its message in FLastError.
    return ReadLines(FFile, content, FLastError) && HasLine(content, EntryLine(identityWord, serialNumber));
}

bool TLegacyChangeJournal::Add(uint16_t identityWord, const std::string& serialNumber) {
    std::string content;
    if (!ReadLines(FFile, content, FLastError))
        return false;
    const std::string line = EntryLine(identityWord, serialNumber);
    // An entry already present succeeds without a rewrite, so duplicates never build up.
    if (HasLine(content, line))
        return true;
    return Replace(content + line + '\n');
}

bool TLegacyChangeJournal::Remove(uint16_t identityWord, const std::string& serialNumber) {
    std::string content;
    if (!ReadLines(FFile, content, FLastError))
        return false;
    const std::string line = EntryLine(identityWord, serialNumber);
    std::string kept;
    bool found = false;
    std::istringstream lines(content);
    for (std::string each; std::getline(lines, each);) {
        // Every copy of the line is dropped, and blank lines are dropped as well.
        if (each == line)
            found = true;
        else if (!each.empty())
            kept += each + '\n';
    }
    // When the entry is absent, the file is left untouched.
    return !found || Replace(kept);
}

// Written to a temporary file beside it and renamed over it, so the journal is always whole.
bool TLegacyChangeJournal::Replace(const std::string& content) {
    std::error_code code;
    // A bare file name has an empty parent and needs no directory.
    if (!FFile.parent_path().empty())
        fs::create_directories(FFile.parent_path(), code);
    if (code) {
        FLastError = FFile.parent_path().string() + ": " + code.message();
        return false;
    }
    // The process id keeps two processes from writing the same temporary file.
    const fs::path temporary = FFile.string() + ".tmp." + std::to_string(::getpid());
    // The file is created readable and writable by its owner only.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        FLastError = temporary.string() + ": " + std::strerror(errno);
        return false;
    }
    bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    written = ::fsync(fd) == 0 && written;
    const int saved = errno;
    written = ::close(fd) == 0 && written;
    // On any failure the temporary file is removed and the old journal stays as it was.
    if (!written || std::rename(temporary.c_str(), FFile.c_str()) != 0) {
        FLastError = FFile.string() + ": " + std::strerror(written ? errno : saved);
        fs::remove(temporary, code);
        return false;
    }
    return true;
}
