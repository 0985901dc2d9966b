#pragma once

#include "DeviceMutex.h"
#include "NamedMutex.h"

#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Holds the device mutex on a thread of its own, as another program would, until released. The
// window keeps serving its events while the holder waits for the mutex.
class ForeignHolder {
public:
    ForeignHolder()
        : FThread([this] {
              NamedMutex device(DeviceMutexName);
              device.Wait();
              FHeld = true;
              std::unique_lock lock(FGuard);
              FChanged.wait(lock, [this] { return FReleased; });
              device.Release();
          }) {
        if (!QTest::qWaitFor([this] { return FHeld.load(); }, 20000))
            qFatal("the device mutex never came free");
    }
    ~ForeignHolder() {
        Release();
        FThread.join();
    }
    ForeignHolder(const ForeignHolder&) = delete;
    ForeignHolder& operator=(const ForeignHolder&) = delete;

    void Release() {
        std::lock_guard lock(FGuard);
        FReleased = true;
        FChanged.notify_all();
    }

private:
    std::mutex FGuard;
    std::condition_variable FChanged;
    std::atomic<bool> FHeld{false};
    bool FReleased = false;
    std::thread FThread;
};
