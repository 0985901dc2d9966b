#include "CtlFiles.h"

#include "BenchFiles.h"
#include "CtlOptions.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

const std::string TooLarge = "larger than " + std::to_string(MostFileBytes / 1024) + " KiB";

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

// Why a file cannot be opened, in the words of a user who gave its name.
std::string WhyNot(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return "no such file";
    case EACCES:
    case EPERM:
        return "not allowed";
    case EISDIR:
        return "a directory";
    case ENXIO:
        // A FIFO opened for writing without waiting, with no reader.
        return "nothing reads it";
    default:
        return ErrorText(error);
    }
}

// The file is named by its option: a name given in the wrong place may be a password, and error
// lines end up in logs.
[[noreturn]] void Refuse(const char* verb, const char* option, const std::string& why) {
    throw CtlExit(BadUsage, std::string("cannot ") + verb + " the file of " + option + ": " + why);
}

} // namespace

std::string ReadSmallFile(const std::string& path, const char* option) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer; fstat then tells it from a file.
    const BenchFiles::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0)
        Refuse("read", option, WhyNot(errno));
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        Refuse("read", option, ErrorText(errno));
    if (!S_ISREG(status.st_mode))
        Refuse("read", option, "not a regular file");
    if (static_cast<std::size_t>(status.st_size) > MostFileBytes)
        Refuse("read", option, TooLarge);
    // One byte more than the most taken: a file that grew meanwhile is seen as too large.
    std::string text(MostFileBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t read = ::read(file.Get(), text.data() + got, text.size() - got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            Refuse("read", option, ErrorText(errno));
        if (read == 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    if (got > MostFileBytes)
        Refuse("read", option, TooLarge);
    text.resize(got);
    return text;
}

std::string ReadFirstLine(std::istream& in, const char* what) {
    std::string line;
    for (int c = in.get(); c != std::istream::traits_type::eof() && c != '\n'; c = in.get()) {
        if (line.size() == MostFileBytes)
            throw CtlExit(BadUsage, std::string(what) + " is longer than " +
                                        std::to_string(MostFileBytes / 1024) + " KiB");
        line += static_cast<char>(c);
    }
    if (line.ends_with('\r'))
        line.pop_back();
    return line;
}

ResultsFile::ResultsFile(const std::string& path) {
    FFd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (FFd < 0)
        Refuse("write", "--results", WhyNot(errno));
    // Only the open must not wait; a row goes whole to a FIFO whose reader is slow.
    const int flags = ::fcntl(FFd, F_GETFL);
    if (flags >= 0)
        ::fcntl(FFd, F_SETFL, flags & ~O_NONBLOCK);
}

ResultsFile::~ResultsFile() {
    ::close(FFd);
}

bool ResultsFile::Empty() const {
    struct stat status {};
    return ::fstat(FFd, &status) == 0 && status.st_size == 0;
}

std::string ResultsFile::Append(const std::string& row) {
    struct stat before {};
    if (::fstat(FFd, &before) != 0)
        return ErrorText(errno);
    int error = 0;
    std::size_t written = 0;
    while (written < row.size()) {
        const ssize_t wrote = ::write(FFd, row.data() + written, row.size() - written);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            error = wrote < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(wrote);
    }
    // Pipes and terminals have nothing to sync (EINVAL).
    if (error == 0 && ::fsync(FFd) != 0 && errno != EINVAL)
        error = errno;
    if (error == 0)
        return {};
    std::string why = ErrorText(error);
    // What went in of a row that is not kept is taken back, so that no torn row is left.
    if (written > 0 &&
        !(S_ISREG(before.st_mode) && ::ftruncate(FFd, before.st_size) == 0 && ::fsync(FFd) == 0))
        why += "; a part of the row is left at its end";
    return why;
}
