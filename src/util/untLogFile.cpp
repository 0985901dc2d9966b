#include "untLogFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The long time form of a locale may name the time zone; the report leaves it out.
std::string WithoutTimeZone(std::string format) {
    for (const char* zone : {" %Z", "%Z", " %z", "%z"}) {
        for (auto at = format.find(zone); at != std::string::npos; at = format.find(zone))
            format.erase(at, std::char_traits<char>::length(zone));
    }
    return format;
}

std::string Format(const std::tm& tm, const char* format, locale_t locale) {
    char buffer[128];
    const size_t length = strftime_l(buffer, sizeof buffer, format, &tm, locale);
    return {buffer, length};
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Appends the whole of `line` to the regular file open as `fd`, or nothing: a line cut short (disk or
// quota full) is taken back, so that the next line starts a line of its own.
// The reason why not is left in errno (EFTYPE-like EINVAL for a file that is not a regular one).
bool AppendWhole(int fd, const std::string& line) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return false;
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return false;
    }
    // On disk before it counts: a line the disk does not confirm is a line lost.
    if (WriteAll(fd, line) && ::fsync(fd) == 0)
        return true;
    const int error = errno != 0 ? errno : ENOSPC;
    // Should even this fail, nothing more can be done about it here.
    [[maybe_unused]] const int takenBack = ::ftruncate(fd, status.st_size);
    errno = error;
    return false;
}

} // namespace

void TLogFile::AddToReport(const std::string& text) {
    ReportLine += text;
}

bool TLogFile::WriteReport() {
    // Opening without O_CREAT appends only to a file the user has put in place; a link is not
    // followed and a FIFO not waited for, so nothing but a regular file takes the line.
    FFailure.clear();
    const int fd =
        ::open(ReportFileName, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT) {
            FFailure = std::strerror(errno);
            ClearReport();
        }
        return false;
    }
    errno = 0;
    const bool written = AppendWhole(fd, ReportLine + "\r\n");
    if (!written)
        FFailure = std::strerror(errno);
    const bool closed = ::close(fd) == 0;
    if (written && !closed)
        FFailure = std::strerror(errno);
    if (!written || !closed) {
        ClearReport();
        return false;
    }
    return true;
}

void TLogFile::ClearReport() {
    ReportLine.clear();
}

std::string TLogFile::ProgrammedLine(const std::string& serialNumber,
                                     std::chrono::system_clock::time_point when) {
    return serialNumber + " " + DateTimeText(when) + " Lock Programmed- ";
}

std::string TLogFile::DateTimeText(std::chrono::system_clock::time_point when,
                                   const std::string& localeName) {
    locale_t locale = newlocale(LC_TIME_MASK, localeName.c_str(), static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));

    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&seconds, &tm);

    std::string text = Format(tm, nl_langinfo_l(D_FMT, locale), locale);
    if (tm.tm_hour != 0 || tm.tm_min != 0 || tm.tm_sec != 0) {
        text += ' ';
        text += Format(tm, WithoutTimeZone(nl_langinfo_l(T_FMT, locale)).c_str(), locale);
    }
    freelocale(locale);
    return text;
}
