#include "RuntimeDirectory.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string PrivateTmpDirectory() {
    const std::string dir = "/tmp/quil-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    struct stat info{};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0)
        return {};
    return dir;
}

} // namespace

std::string RuntimeDirectory() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        return runtime;
    // Named mutexes ask for every single transfer: check the fallback once per process.
    static const std::string fallback = PrivateTmpDirectory();
    return fallback;
}
