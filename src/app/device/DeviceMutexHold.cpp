/*
 * Holds the named device mutex from construction to destruction, except around Without(). Take()
 * polls the mutex so that a stop request is noticed. FOwns records whether it is held. If the
 * mutex is unusable, FOwns stays false and Without() just runs the wait.
 */
#include "DeviceMutexHold.h"

#include "DeviceMutex.h"
#include "DeviceThread.h"
#include "RuntimeDirectory.h"

namespace {

constexpr std::chrono::milliseconds Try{20};

} // namespace

std::string DeviceMutexUnusableText() {
    const std::string text = std::string("The dongles cannot be reached: the device lock \"") +
                             DeviceMutexName + "\" cannot be used.";
    const std::string problem = RuntimeDirectoryProblem();
    return problem.empty() ? text : text + " (" + problem + ")";
}

DeviceMutexHold::DeviceMutexHold(DeviceThread& thread, const WaitNotice& waiting,
                                 std::chrono::milliseconds patience)
    : FThread(thread), FWaiting(waiting), FPatience(patience), FMutex(DeviceMutexName) {
    if (FMutex.IsValid())
        Take();
}

DeviceMutexHold::~DeviceMutexHold() {
    if (FOwns)
        FMutex.Release();
}

void DeviceMutexHold::Without(const std::function<void()>& wait) {
    if (!FOwns) {
        wait();
        return;
    }
    FMutex.Release();
    FOwns = false;
    wait();
    Take();
}

void DeviceMutexHold::Take() {
    const auto noticeAt = std::chrono::steady_clock::now() + FPatience;
    bool noticed = false;
    // Each try waits at most 20 ms, so a stop request ends the wait within about that time.
    while (!(FOwns = FMutex.TryWait(Try))) {
        if (FThread.StopRequested())
            throw DeviceThread::Stopping();
        // The notice is given once, only after FPatience (250 ms by default) and only if a
        // callback exists. Its end is reported only if its start was.
        if (!noticed && FWaiting && std::chrono::steady_clock::now() >= noticeAt) {
            noticed = true;
            FWaiting(true);
        }
    }
    if (noticed && FWaiting)
        FWaiting(false);
}
