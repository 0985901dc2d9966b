#pragma once

#include "NamedMutex.h"

#include <chrono>
#include <functional>
#include <string>

class DeviceThread;

// What a window says when the device mutex cannot be used at all, with what is known of why.
std::string DeviceMutexUnusableText();

// The device thread's hold of the device mutex for one job or pass: waited for in short tries, so
// that a thread asked to stop gives up (throwing DeviceThread::Stopping), and released on every
// path. A wait that lasts is reported once through `waiting(true)`, its end through
// `waiting(false)`, so that the window can say why nothing happens.
class DeviceMutexHold {
public:
    using WaitNotice = std::function<void(bool waiting)>;

    DeviceMutexHold(DeviceThread& thread, const WaitNotice& waiting,
                    std::chrono::milliseconds patience = std::chrono::milliseconds(250));
    ~DeviceMutexHold();
    DeviceMutexHold(const DeviceMutexHold&) = delete;
    DeviceMutexHold& operator=(const DeviceMutexHold&) = delete;

    // False only when the mutex cannot be used at all.
    bool Owns() const { return FOwns; }

    // Runs `wait` with the mutex let go, so that other programs reach the dongles meanwhile, and
    // takes it again afterwards as the constructor does. What was known of a dongle before is not
    // known any more: the caller checks that the dongle is still the one it worked with.
    void Without(const std::function<void()>& wait);

private:
    void Take();

    DeviceThread& FThread;
    const WaitNotice FWaiting;
    const std::chrono::milliseconds FPatience;
    NamedMutex FMutex;
    bool FOwns = false;
};
