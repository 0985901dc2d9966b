/*
 * Gives a user operation its turn at the dongles. DeviceHold's members are built in declaration
 * order, so the detection worker is always stopped and its pass waited out before the device mutex
 * is tried, 20 ms at a time, with events served between tries. The destructor body restarts the
 * worker only if it was running, and this happens before the mutex member is released.
 */
#include "DeviceLock.h"

#include "ThreadComponent.h"
#include "UiWait.h"

namespace {

constexpr std::chrono::milliseconds MutexTry{20};

// Pauses the worker and returns once its pass has ended.
bool PauseAndWait(ThreadComponent& detection, std::chrono::milliseconds patience,
                  const std::function<void()>& slowPass) {
    const bool wasActive = detection.Active();
    detection.Stop();
    // Each time a wait of `patience` ends with the pass still running, slowPass runs and the wait
    // starts again.
    while (!detection.WaitWhilePainting(slowPass ? patience : std::chrono::milliseconds::max()))
        slowPass();
    return wasActive;
}

} // namespace

SlicedMutexLock::SlicedMutexLock(const char* name, const std::function<bool()>& keepTrying) : FMutex(name) {
    while (FMutex.IsValid() && !(FOwns = FMutex.TryWait(MutexTry)))
        if (!keepTrying())
            return;
}

SlicedMutexLock::~SlicedMutexLock() {
    if (FOwns)
        FMutex.Release();
}

DeviceHold::DeviceHold(ThreadComponent& detection, std::chrono::milliseconds patience,
                       const std::function<void()>& slowPass)
    : FDetection(detection), FWasActive(PauseAndWait(detection, patience, slowPass)),
      FDevice(DeviceMutexName, [] {
          // Always true, so the hold goes on trying until it owns the mutex.
          UiWait::ServeEvents();
          return true;
      }) {}

DeviceHold::~DeviceHold() {
    if (FWasActive)
        FDetection.Start();
}
