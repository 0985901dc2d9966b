/*
 * Runs a window change on the context's thread while the device thread waits, but gives up if a
 * stop is requested before the change begins. A shared Call records Queued, Running, Done or
 * Abandoned under its own mutex, so whichever side comes second sees what the other did.
 */
#include "UiBridge.h"

#include "device/DeviceThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace {

// Shared by the waiting device thread and the queued call, which may outlive the wait.
struct Call {
    enum class State { Queued, Running, Done, Abandoned };
    std::mutex Mutex;
    std::condition_variable Changed;
    State Now = State::Queued;
    std::exception_ptr Failure;
};

constexpr std::chrono::milliseconds StopCheck{20};

} // namespace

void UiBridge::Run(const std::function<void()>& change) {
    if (QThread::currentThread() == FContext.thread()) {
        change();
        return;
    }
    // Shared rather than on the stack: after an abandoned wait the queued lambda still runs later
    // and must find live state.
    auto call = std::make_shared<Call>();
    // The change refers to the device thread's locals: it runs only while that thread waits.
    QMetaObject::invokeMethod(
        &FContext,
        [call, &change] {
            {
                const std::lock_guard lock(call->Mutex);
                // An abandoned waiter has already thrown, so its change may refer to destroyed
                // locals.
                if (call->Now == Call::State::Abandoned)
                    return;
                call->Now = Call::State::Running;
            }
            std::exception_ptr failure;
            try {
                change();
            } catch (...) {
                failure = std::current_exception();
            }
            {
                const std::lock_guard lock(call->Mutex);
                call->Failure = failure;
                call->Now = Call::State::Done;
            }
            call->Changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(call->Mutex);
    while (call->Now != Call::State::Done) {
        // Only a change not yet begun can be abandoned. Once it is Running, the waiter stays until
        // Done.
        if (call->Now == Call::State::Queued && FThread.StopRequested()) {
            call->Now = Call::State::Abandoned;
            throw DeviceThread::Stopping();
        }
        // A stop request does not notify this condition variable, so it is polled every 20 ms.
        call->Changed.wait_for(lock, StopCheck);
    }
    if (call->Failure)
        std::rethrow_exception(call->Failure);
}
