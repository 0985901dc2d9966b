#include "RuntimeDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// The directory to use, or empty with the reason.
struct Choice {
    std::string Directory;
    std::string Problem;
};

std::string ErrorText() {
    return std::generic_category().message(errno);
}

// Why the variable's directory cannot hold our locks; empty when it can.
std::string Unusable(const char* dir) {
    if (dir[0] != '/')
        return "not an absolute path";
    struct stat info {};
    if (::stat(dir, &info) != 0)
        return ErrorText();
    if (!S_ISDIR(info.st_mode))
        return "not a directory";
    // Locks made by another user's program (or by root in the user's) would shut the other out.
    if (info.st_uid != ::getuid())
        return "owned by another user";
    if (::access(dir, W_OK | X_OK) != 0)
        return ErrorText();
    return {};
}

Choice PrivateTmpDirectory() {
    const std::string dir = "/tmp/quil-" + std::to_string(::getuid());
    struct stat info {};
    if ((::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) || ::lstat(dir.c_str(), &info) != 0)
        return {{}, dir + ": " + ErrorText()};
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return {{}, dir + ": not a private directory of the user's"};
    return {dir, {}};
}

Choice Choose() {
    std::string problem;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] != '\0') {
        const std::string why = Unusable(runtime);
        if (why.empty())
            return {runtime, {}};
        problem = "XDG_RUNTIME_DIR " + std::string(runtime) + ": " + why;
    }
    // Named mutexes ask for every single transfer: check the fallback once per process.
    static const Choice fallback = PrivateTmpDirectory();
    if (!fallback.Problem.empty())
        problem += (problem.empty() ? "" : "; ") + fallback.Problem;
    return {fallback.Directory, problem};
}

} // namespace

std::string RuntimeDirectory() {
    return Choose().Directory;
}

std::string RuntimeDirectoryProblem() {
    return Choose().Problem;
}

std::optional<std::filesystem::path> StateDirectory() {
    namespace fs = std::filesystem;
    fs::path base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && fs::path(state).is_absolute())
        base = state;
    else if (const char* home = std::getenv("HOME"); home && fs::path(home).is_absolute())
        base = fs::path(home) / ".local" / "state";
    else
        return std::nullopt;
    return base / "quil-hid-manager";
}
