#include "DeviceMutexHold.h"

#include "DeviceMutex.h"
#include "DeviceThread.h"

namespace {

constexpr std::chrono::milliseconds Try{20};

} // namespace

DeviceMutexHold::DeviceMutexHold(DeviceThread& thread, const WaitNotice& waiting,
                                 std::chrono::milliseconds patience)
    : FMutex(DeviceMutexName) {
    if (!FMutex.IsValid())
        return;
    const auto noticeAt = std::chrono::steady_clock::now() + patience;
    bool noticed = false;
    while (!(FOwns = FMutex.TryWait(Try))) {
        if (thread.StopRequested())
            throw DeviceThread::Stopping();
        if (!noticed && waiting && std::chrono::steady_clock::now() >= noticeAt) {
            noticed = true;
            waiting(true);
        }
    }
    if (noticed && waiting)
        waiting(false);
}

DeviceMutexHold::~DeviceMutexHold() {
    if (FOwns)
        FMutex.Release();
}
