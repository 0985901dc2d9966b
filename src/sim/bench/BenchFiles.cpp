/*
 * Gives a bench directory its file access: OpenRegular is the open used for reading and locking,
 * and it refuses links, FIFOs and other non-regular files. Read loads a bounded whole file.
 * Replace publishes new content by writing a temporary file it created itself and renaming it over
 * the target. FileLock holds a blocking flock on an open file. Results are errno values or
 * NotRegularFile, and ErrorText turns them into text.
 */
#include "BenchFiles.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BenchFiles {

namespace {

// Names a writer tries before it gives up: each is taken only when someone put a file there.
constexpr int TemporaryNameAttempts = 16;

int WriteAll(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
        // An interrupted write is retried. A write that stores nothing counts as EIO, which keeps
        // the loop from spinning forever.
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return EIO;
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

} // namespace

UniqueFd::~UniqueFd() {
    Reset();
}

void UniqueFd::Reset(int fd) {
    if (FFd >= 0)
        ::close(FFd);
    FFd = fd;
}

int UniqueFd::Close() {
    const int result = ::close(FFd);
    FFd = -1;
    return result == 0 ? 0 : errno;
}

int OpenRegular(const std::string& path, int flags, UniqueFd& file) {
    // O_NONBLOCK changes nothing for a regular file once it is open.
    file.Reset(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (file.Get() < 0)
        return errno;
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        return errno;
    // A directory, FIFO or device at the name is closed at once and reported as NotRegularFile.
    if (!S_ISREG(status.st_mode)) {
        file.Reset();
        return NotRegularFile;
    }
    return 0;
}

int Read(const std::string& path, std::string& content) {
    UniqueFd file;
    if (const int error = OpenRegular(path, O_RDONLY, file))
        return error;
    content.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got == 0)
            return 0;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        content.append(buffer, static_cast<std::size_t>(got));
        // Stops once more than MaxFileSize bytes have arrived, leaving partial content and
        // returning EFBIG.
        if (content.size() > MaxFileSize)
            return EFBIG;
    }
}

int Replace(const std::string& path, const std::string& content) {
    // Unique to this writer within the process; the process id sets it apart from other processes.
    static std::atomic<unsigned> counter{0};
    UniqueFd file;
    std::string temporary;
    for (int attempt = 1; file.Get() < 0; ++attempt) {
        // E.g. path "d/hid-1.dev", process 812 and counter 3 give "d/hid-1.dev.812-3.tmp". O_EXCL
        // makes creation fail with EEXIST rather than open whatever is already there.
        temporary = path + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
        file.Reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.Get() < 0 && (errno != EEXIST || attempt == TemporaryNameAttempts))
            return errno;
    }
    int error = WriteAll(file.Get(), content);
    // A close error also counts, because a close can be the first report of a write error. The
    // rename is tried only when both the write and the close succeeded.
    const int closed = file.Close();
    if (error == 0)
        error = closed;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.c_str());
    return error;
}

std::string ErrorText(int error) {
    switch (error) {
    case NotRegularFile:
        return "not a regular file";
    case ELOOP:
        return "a symbolic link, not followed";
    default:
        return std::strerror(error);
    }
}

FileLock::FileLock(const std::string& path) {
    FError = OpenRegular(path, O_RDWR | O_CREAT, FFile);
    if (FError != 0)
        return;
    int result;
    // Blocks until the exclusive lock is granted and retries when a signal interrupts the wait.
    // The lock lasts as long as FFile stays open.
    while ((result = ::flock(FFile.Get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    FError = result == 0 ? 0 : errno;
}

} // namespace BenchFiles
