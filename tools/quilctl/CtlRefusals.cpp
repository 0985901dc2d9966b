/*
 * Keeps a count of refused passwords per dongle in a text file, one line "IIII serial count" per
 * dongle. Refused reads the count before this refusal, stores it advanced by CountRefusal and
 * returns the RefusalDelay for that earlier count; Taken drops the dongle's line. Each Store
 * rereads the whole file, leaves out the key's old line, appends the new one and replaces the
 * file, so the most recently changed lines come last. Without a file, every count reads 0 and
 * nothing is stored.
 */
#include "CtlRefusals.h"

#include "BenchFiles.h"
#include "LoginDelays.h"
#include "RuntimeDirectory.h"
#include "Timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Far more than one host meets; the oldest lines go first.
constexpr std::size_t MostLines = 4096;

// Four hex digits, a space, then the serial: identity 0x1A2B with serial "X9" gives "1A2B X9".
std::string Key(uint16_t identity, const std::string& serial) {
    char word[5];
    std::snprintf(word, sizeof word, "%04X", identity);
    return std::string(word) + " " + serial;
}

} // namespace

std::optional<fs::path> CtlRefusals::DefaultFile() {
    const std::optional<fs::path> state = StateDirectory();
    return state ? std::optional(*state / "quilctl-refusals") : std::nullopt;
}

CtlRefusals::CtlRefusals(std::optional<fs::path> file) : FFile(std::move(file)) {}

// Takes the first line that starts with the key and a space and has more after it; the line "1A2B
// X9 3" gives 3, and counts above 255 are capped at 255. A missing file or line gives 0.
uint8_t CtlRefusals::Count(const std::string& key) const {
    if (!FFile)
        return 0;
    std::ifstream in(*FFile);
    for (std::string line; std::getline(in, line);)
        if (line.size() > key.size() + 1 && line.starts_with(key + " "))
            return static_cast<uint8_t>(std::min(255, std::atoi(line.c_str() + key.size() + 1)));
    return 0;
}

void CtlRefusals::Store(const std::string& key, uint8_t count) {
    if (!FFile)
        return;
    std::vector<std::string> lines;
    {
        std::ifstream in(*FFile);
        for (std::string line; std::getline(in, line);)
            if (!line.starts_with(key + " "))
                lines.push_back(line);
    }
    // A count of 0 writes no line, so Taken's Store(key, 0) deletes the dongle's entry.
    if (count > 0)
        lines.push_back(key + " " + std::to_string(count));
    // Keeps the last 4096 lines. A changed key has moved to the end, so the lines dropped are the
    // ones left unchanged longest.
    if (lines.size() > MostLines)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(MostLines));
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";

    // A directory that cannot be made shows up as Replace's error below.
    std::error_code ignored;
    fs::create_directories(FFile->parent_path(), ignored);
    if (const int error = BenchFiles::Replace(*FFile, text); error != 0) {
        // The count only slows guessing down: quilctl goes on without it, and says so.
        std::fprintf(stderr, "quilctl: cannot keep the count of refused passwords in %s: %s\n",
                     FFile->c_str(), BenchFiles::ErrorText(error).c_str());
    }
}

std::chrono::milliseconds CtlRefusals::Refused(uint16_t identity, const std::string& serial) {
    const std::string key = Key(identity, serial);
    const uint8_t before = Count(key);
    Store(key, CountRefusal(before));
    // The delay follows the count before this refusal, so a first refusal is judged with a count
    // of 0.
    return RefusalDelay(Timing(), before);
}

void CtlRefusals::Taken(uint16_t identity, const std::string& serial) {
    const std::string key = Key(identity, serial);
    // The file is rewritten only when there was a count, so a password taken with no earlier
    // refusals leaves the file alone.
    if (Count(key) > 0)
        Store(key, 0);
}
