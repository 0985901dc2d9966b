#pragma once

#include "DeviceMutex.h"
#include "NamedMutex.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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

// While it lives the device mutex cannot be used: its lock file's place is taken by a folder.
// Made and undone while the window's device thread is idle, which reads the environment.
class UnusableDeviceMutex {
public:
    UnusableDeviceMutex()
        : FOld(qgetenv("XDG_RUNTIME_DIR")), FHadOld(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        QDir(FFolder.path()).mkdir(QStringLiteral("quil-%1.lock").arg(QLatin1String(DeviceMutexName)));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FFolder.path()));
    }
    ~UnusableDeviceMutex() {
        if (FHadOld)
            qputenv("XDG_RUNTIME_DIR", FOld);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    UnusableDeviceMutex(const UnusableDeviceMutex&) = delete;
    UnusableDeviceMutex& operator=(const UnusableDeviceMutex&) = delete;

private:
    QTemporaryDir FFolder;
    const QByteArray FOld;
    const bool FHadOld;
};
