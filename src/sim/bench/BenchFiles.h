#pragma once

#include <cstddef>
#include <string>

// Files of a bench directory. Any process of the user can put anything at their names, so the
// bench opens them without blocking and without following links, uses regular files only, reads
// small ones only and writes through temporary files of its own.
namespace BenchFiles {

// A dongle's file is about 1 KiB; anything far larger is not one of the bench's files.
constexpr std::size_t MaxFileSize = 64 * 1024;

// Results besides errno values.
constexpr int NotRegularFile = -1;

// An open file descriptor, closed with the object.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : FFd(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return FFd; }
    // Closes the descriptor held and holds `fd`.
    void Reset(int fd = -1);
    // Closes the descriptor now; 0 or the errno value.
    int Close();

private:
    int FFd;
};

// Opens a regular file with `flags` (O_NOFOLLOW and O_NONBLOCK added, so that neither a link nor a
// FIFO is followed or waited for); 0, NotRegularFile or the errno value.
int OpenRegular(const std::string& path, int flags, UniqueFd& file);

// The whole file, at most MaxFileSize bytes (EFBIG beyond); 0, NotRegularFile or the errno value.
int Read(const std::string& path, std::string& content);

// Gives `path` the new content at once: writes a new file (mode 0600) of this writer's own beside it
// and renames it over the old one; nothing is left behind on failure. 0 or the errno value.
int Replace(const std::string& path, const std::string& content);

// The reason for a result of these functions, for people.
std::string ErrorText(int error);

// An exclusive lock on a file that is never replaced; the kernel drops it when the process dies.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    // 0 when locked, else why not.
    int Error() const { return FError; }

private:
    UniqueFd FFile;
    int FError = 0;
};

} // namespace BenchFiles
