#pragma once

#include <cstddef>
#include <istream>
#include <string>

// Passwords and Data are tiny: anything larger is not the file the user meant.
constexpr std::size_t MostFileBytes = 64 * 1024;

// The whole of a regular file of at most MostFileBytes, read without waiting on a FIFO or a device.
// Throws CtlExit(BadUsage) naming `option` and why the file cannot be read.
std::string ReadSmallFile(const std::string& path, const char* option);

// The first line of `in` without its line break, read no further than MostFileBytes. Throws
// CtlExit(BadUsage) naming `what` when the line is longer.
std::string ReadFirstLine(std::istream& in, const char* what);

// The results of a run as CSV, appended to the file. A row is kept whole, synced to the disk, or
// not at all: a write that fails leaves the file as it was before the row.
class ResultsFile {
public:
    // Opens for appending, creating it; a FIFO is not waited on. Throws CtlExit(BadUsage) saying
    // why it cannot be written.
    explicit ResultsFile(const std::string& path);
    ~ResultsFile();
    ResultsFile(const ResultsFile&) = delete;
    ResultsFile& operator=(const ResultsFile&) = delete;

    // True when the file holds nothing yet (so it needs its header row).
    bool Empty() const;
    // Appends one row, its line break included. Returns why it could not be kept, empty when it is.
    std::string Append(const std::string& row);

private:
    int FFd = -1;
};
