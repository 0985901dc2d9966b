/*
 * Builds a named mutex from two parts: an in-process record that tracks the owning thread and its
 * depth, and an flock on a lock file in the runtime directory. Lookup gives every NamedMutex of
 * one name the same State. Acquire first claims the name for a thread under State's guard, then
 * takes the file lock with the guard released. Release drops the file lock once the depth is back
 * to zero, and each new outermost hold gets a fresh Hold number.
 */
#include "NamedMutex.h"

#include "RuntimeDirectory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// In-process ownership (which thread, how deep) lives in one record per name; across processes
// the owner holds an flock on the name's lock file, which the kernel drops when the process dies.
struct NamedMutex::State {
    std::string Path;
    std::mutex Guard;
    std::condition_variable Freed;
    std::thread::id Owner;
    unsigned Depth = 0;
    // Numbers the current outermost hold from a process-wide counter, so no two holds in this
    // process share a number.
    uint64_t Hold = 0;
    int Fd = -1;
    pid_t FdPid = 0;
};

namespace {

bool ValidName(const std::string& name) {
    // "a.b-c_1" passes and "a/b" fails, so a name can never add parts to the lock file's path.
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

// One lock file descriptor per name and process; reopened in a forked child, whose inherited
// descriptor would share its parent's lock.
bool EnsureFd(NamedMutex::State& state) {
    if (state.Fd >= 0 && state.FdPid == ::getpid())
        return true;
    // O_NOFOLLOW makes the open fail when the path is a symbolic link, and O_CLOEXEC keeps the
    // descriptor out of programs this process executes.
    state.Fd = ::open(state.Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    state.FdPid = ::getpid();
    return state.Fd >= 0;
}

std::shared_ptr<NamedMutex::State> Lookup(const std::string& name) {
    static std::mutex registryGuard;
    static std::map<std::string, std::shared_ptr<NamedMutex::State>> registry;
    if (!ValidName(name))
        return nullptr;
    const std::string dir = RuntimeDirectory();
    if (dir.empty())
        return nullptr;
    const std::string path = dir + "/quil-" + name + ".lock";
    std::lock_guard lock(registryGuard);
    // Keyed by the full path, so every NamedMutex of one name in this process shares one owner and
    // one descriptor.
    auto& state = registry[path];
    if (!state) {
        state = std::make_shared<NamedMutex::State>();
        state->Path = path;
    }
    std::lock_guard stateLock(state->Guard);
    if (!EnsureFd(*state))
        return nullptr;
    return state;
}

using Clock = std::chrono::steady_clock;

// Takes the cross-process lock for a thread that already owns the name in this process.
bool LockFile(int fd, const Clock::time_point* deadline) {
    if (deadline == nullptr) {
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }
    // With a deadline the lock is retried every millisecond, because flock itself has no timeout.
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (Clock::now() >= *deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool Acquire(NamedMutex::State& state, const Clock::time_point* deadline) {
    const auto self = std::this_thread::get_id();
    int fd;
    {
        std::unique_lock lock(state.Guard);
        // A nested wait by the owner only deepens the count and does not touch the file lock
        // again.
        if (state.Owner == self) {
            ++state.Depth;
            return true;
        }
        const auto free = [&] { return state.Owner == std::thread::id(); };
        if (deadline == nullptr)
            state.Freed.wait(lock, free);
        else if (!state.Freed.wait_until(lock, *deadline, free))
            return false;
        if (!EnsureFd(state))
            return false;
        state.Owner = self; // claims the name in this process while the file lock is taken
        fd = state.Fd;
    }
    // Taken with the guard released, so a blocking flock does not stall other threads that check
    // ownership or the hold.
    const bool locked = LockFile(fd, deadline);
    std::lock_guard lock(state.Guard);
    if (locked) {
        static std::atomic<uint64_t> holds{0};
        state.Depth = 1;
        state.Hold = ++holds;
    } else {
        // Owner was set before the file lock was tried, so a failure has to undo that claim and
        // wake one waiting thread.
        state.Owner = {};
        state.Freed.notify_one();
    }
    return locked;
}

} // namespace

NamedMutex::NamedMutex(const std::string& name) : FState(Lookup(name)) {}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::Wait() {
    return FState && Acquire(*FState, nullptr);
}

bool NamedMutex::TryWait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    return FState && Acquire(*FState, &deadline);
}

bool NamedMutex::Release() {
    if (!FState)
        return false;
    std::lock_guard lock(FState->Guard);
    if (FState->Owner != std::this_thread::get_id() || FState->Depth == 0)
        return false;
    // Only the outermost release unlocks the file: after Wait, Wait, the first Release leaves
    // Depth at 1 and the lock still held.
    if (--FState->Depth == 0) {
        ::flock(FState->Fd, LOCK_UN);
        FState->Owner = {};
        FState->Freed.notify_one();
    }
    return true;
}

NamedMutexLock::NamedMutexLock(const std::string& name) : FMutex(name), FOwns(FMutex.Wait()) {}

NamedMutexLock::~NamedMutexLock() {
    if (FOwns)
        FMutex.Release();
}

bool NamedMutex::OwnedInThisProcess(const std::string& name) {
    const std::shared_ptr<State> state = Lookup(name);
    if (!state)
        return false;
    std::lock_guard lock(state->Guard);
    // Depth becomes nonzero only once the file lock is held, so a thread still inside flock does
    // not count as owning the name.
    return state->Depth > 0;
}

uint64_t NamedMutex::HoldOfThisThread() const {
    if (!FState)
        return 0;
    std::lock_guard lock(FState->Guard);
    return FState->Owner == std::this_thread::get_id() && FState->Depth > 0 ? FState->Hold : 0;
}
