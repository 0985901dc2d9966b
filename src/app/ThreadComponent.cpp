#include "ThreadComponent.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <exception>

namespace {

// How long a wait on the user-interface thread sleeps between two turns of serving events.
constexpr std::chrono::milliseconds WaitSlice{10};

bool OnUserInterfaceThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Serves everything but user input, so that a wait neither freezes the window nor lets the user
// start another command in the middle of one.
void ServeEventsIfUserInterfaceThread() {
    if (OnUserInterfaceThread())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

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
        ServeEventsIfUserInterfaceThread();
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
    if (OnOwnThread())
        return;
    std::unique_lock lock(FMutex);
    while (FActive || FRunning) {
        lock.unlock();
        ServeEventsIfUserInterfaceThread();
        lock.lock();
        FChanged.wait_for(lock, WaitSlice, [this] { return !FActive && !FRunning; });
    }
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
    if (QThread::currentThread() == context->thread()) {
        change();
        return;
    }
    std::exception_ptr failure;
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
