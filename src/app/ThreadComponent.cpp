/*
 * Runs a handler as repeated passes on a QThread of its own, controlled by an active flag, and
 * lets other threads wait for it while the user-interface thread keeps serving events. FActive,
 * FRunning and FQuitting are guarded by FMutex. Each change to them notifies FChanged, which wakes
 * Loop(), WaitWhilePainting() and PauseWhileActive(). The thread is created by the first
 * SetActive(true) that has a handler, and it lives until the destructor sets FQuitting.
 */
#include "ThreadComponent.h"

#include "UiWait.h"

#include <QThread>

#include <exception>

using UiWait::ServeEvents;
using UiWait::WaitSlice;

ThreadComponent::ThreadComponent(QString name, Handler onRun)
    : FName(std::move(name)), FOnRun(std::move(onRun)) {}

ThreadComponent::~ThreadComponent() {
    {
        std::lock_guard lock(FMutex);
        FActive = false;
        FQuitting = true;
    }
    FChanged.notify_all();
    if (!FThread)
        return;
    // Slices: the pass may be waiting for a hand-over to this very thread.
    while (!FThread->wait(QDeadlineTimer(WaitSlice.count())))
        ServeEvents();
}

void ThreadComponent::Start() {
    SetActive(true);
}

void ThreadComponent::Stop() {
    SetActive(false);
}

void ThreadComponent::SetActive(bool active) {
    {
        std::lock_guard lock(FMutex);
        FActive = active;
        if (active && FOnRun && !FThread) {
            // Created once: a later Start() after Stop() reuses the sleeping thread. The lambda
            // captures this, which is why the destructor waits for the thread before the members
            // go.
            FThread.reset(QThread::create([this] { Loop(); }));
            FThread->setObjectName(FName);
            FThread->start();
        }
    }
    FChanged.notify_all();
}

bool ThreadComponent::Active() const {
    std::lock_guard lock(FMutex);
    return FActive;
}

bool ThreadComponent::Stopped() const {
    std::lock_guard lock(FMutex);
    return !FActive && !FRunning;
}

void ThreadComponent::WaitWhilePainting() const {
    WaitWhilePainting(std::chrono::milliseconds::max());
}

bool ThreadComponent::WaitWhilePainting(std::chrono::milliseconds limit) const {
    if (OnOwnThread())
        return Stopped();
    // The longest limit means no limit; it would overflow the clock's arithmetic.
    const bool limited = limit != std::chrono::milliseconds::max();
    const auto deadline = std::chrono::steady_clock::now() + (limited ? limit : std::chrono::milliseconds(0));
    std::unique_lock lock(FMutex);
    while (FActive || FRunning) {
        if (limited && std::chrono::steady_clock::now() >= deadline)
            return false;
        lock.unlock();
        ServeEvents();
        lock.lock();
        // Wakes on a change or after WaitSlice, whichever comes first, so events are still served
        // about every 10 ms while a pass runs.
        FChanged.wait_for(lock, WaitSlice, [this] { return !FActive && !FRunning; });
    }
    return true;
}

bool ThreadComponent::PauseWhileActive(std::chrono::milliseconds duration) const {
    std::unique_lock lock(FMutex);
    // The predicate turns true on Stop() or quitting, and the negation is true only if the whole
    // duration passed while still active. For example, Stop() 30 ms into a 100 ms pause wakes the
    // wait at once and returns false.
    return !FChanged.wait_for(lock, duration, [this] { return !FActive || FQuitting; });
}

bool ThreadComponent::OnOwnThread() const {
    std::lock_guard lock(FMutex);
    return FThread && QThread::currentThread() == FThread.get();
}

void ThreadComponent::Loop() {
    std::unique_lock lock(FMutex);
    for (;;) {
        FChanged.wait(lock, [this] { return FActive || FQuitting; });
        if (FQuitting)
            return;
        FRunning = true;
        // The handler runs unlocked so that Stop(), Active() and the waits can take the mutex
        // during a pass.
        lock.unlock();
        try {
            FOnRun();
        } catch (...) {
            // A failed pass must not end the worker; the next pass starts as usual.
        }
        lock.lock();
        FRunning = false;
        FChanged.notify_all();
    }
}

void HandOver(QObject* context, const std::function<void()>& change) {
    // On the context's own thread a blocking queued call would deadlock, so the change runs
    // directly.
    if (QThread::currentThread() == context->thread()) {
        change();
        return;
    }
    std::exception_ptr failure;
    // The caller sleeps until the lambda has run, which keeps the captured references valid. The
    // exception is caught there so that it is not thrown into the event loop.
    QMetaObject::invokeMethod(
        context,
        [&] {
            try {
                change();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}
