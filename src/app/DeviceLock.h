#pragma once

#include "DeviceMutex.h"
#include "NamedMutex.h"

#include <chrono>
#include <functional>

class ThreadComponent;

// Holds a named mutex, taken in short tries so that the caller can give up or serve events in
// between; released on every path.
class SlicedMutexLock {
public:
    // Tries until the mutex is owned or `keepTrying` (called between tries) says false.
    SlicedMutexLock(const char* name, const std::function<bool()>& keepTrying);
    ~SlicedMutexLock();
    SlicedMutexLock(const SlicedMutexLock&) = delete;
    SlicedMutexLock& operator=(const SlicedMutexLock&) = delete;

    bool Owns() const { return FOwns; }

private:
    NamedMutex FMutex;
    bool FOwns = false;
};

// A user operation's turn at the dongles, on the user-interface thread: pauses the detection
// worker, waits for the pass in progress to end and then takes the device mutex, both with the
// window painted, hand-overs served and user input held back. At the end it releases the mutex
// and resumes the worker if it was running.
class DeviceHold {
public:
    // Without `slowPass` it waits as long as the pass takes; with it, `slowPass` runs each time
    // `patience` has passed with the pass still in progress, and the wait goes on.
    explicit DeviceHold(ThreadComponent& detection, std::chrono::milliseconds patience = {},
                        const std::function<void()>& slowPass = {});
    ~DeviceHold();
    DeviceHold(const DeviceHold&) = delete;
    DeviceHold& operator=(const DeviceHold&) = delete;

    bool Owns() const { return FDevice.Owns(); }

private:
    ThreadComponent& FDetection;
    const bool FWasActive;
    SlicedMutexLock FDevice;
};
