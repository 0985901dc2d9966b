#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// A system-wide mutex known by name, as the session's processes share it. The owning thread may
// wait again and must release as often; other threads and processes wait until it is free; a
// process that dies releases what it held. Closing a handle (destroying the object) does not
// release ownership.
class NamedMutex {
public:
    // Creates the mutex, or opens it when it exists. Names are letters, digits, '.', '_' and '-'.
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool IsValid() const { return FState != nullptr; }
    // Waits without a time limit; false only when the mutex is unusable.
    bool Wait();
    // False when the time ran out or the mutex is unusable.
    bool TryWait(std::chrono::milliseconds timeout);
    // False when the calling thread does not own the mutex.
    bool Release();

    // Whether a thread of this process owns the mutex of that name now.
    static bool OwnedInThisProcess(const std::string& name);
    // While the calling thread owns the mutex: a number that names this hold of it, the same for
    // nested waits and never given to another hold in this process. 0 when it does not own it.
    // What was read under one hold is still so while the hold lasts.
    uint64_t HoldOfThisThread() const;

    struct State;

private:
    std::shared_ptr<State> FState;
};

// What is known only while one hold of a named mutex lasts: tells whether the calling thread holds
// it, and whether still under the hold seen last.
class NamedMutexHoldWatch {
public:
    explicit NamedMutexHoldWatch(const std::string& name) : FMutex(name) {}

    // True while the calling thread holds the mutex; `forget` runs first when the hold (or none) is
    // not the one seen at the last call.
    template <class Forget> bool Current(Forget&& forget) {
        const uint64_t hold = FMutex.HoldOfThisThread();
        if (hold != FHold) {
            forget();
            FHold = hold;
        }
        return hold != 0;
    }

private:
    NamedMutex FMutex;
    uint64_t FHold = 0;
};

// Holds a named mutex for a scope: create, wait without limit, release and close on every path.
class NamedMutexLock {
public:
    explicit NamedMutexLock(const std::string& name);
    ~NamedMutexLock();
    NamedMutexLock(const NamedMutexLock&) = delete;
    NamedMutexLock& operator=(const NamedMutexLock&) = delete;

    bool Owns() const { return FOwns; }

private:
    NamedMutex FMutex;
    bool FOwns;
};
