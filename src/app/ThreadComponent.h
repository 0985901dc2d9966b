#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QObject;
class QThread;

// A worker that runs its handler as one pass after another while it is active. Stopping lets the
// pass in progress end and starts no further pass (a pass that has not begun yet does not run);
// the thread then sleeps until the component is started again. A pass is never killed: the
// destructor stops the component and waits for the pass in progress.
//
// A pass never touches a window itself: it hands each change to the user-interface thread with
// HandOver(), so the user-interface thread must never block on a worker without serving those
// hand-overs; WaitWhilePainting() is the way to wait for one.
class ThreadComponent {
public:
    using Handler = std::function<void()>;

    // Without a handler the component keeps its active flag but runs no thread.
    explicit ThreadComponent(QString name, Handler onRun = {});
    ~ThreadComponent();
    ThreadComponent(const ThreadComponent&) = delete;
    ThreadComponent& operator=(const ThreadComponent&) = delete;

    void Start();
    void Stop();
    void SetActive(bool active);
    bool Active() const;
    // Inactive and no pass in progress.
    bool Stopped() const;
    // Waits until Stopped(). On the user-interface thread, events other than user input (painting,
    // timers, hand-overs from workers) run meanwhile, so the window stays painted and a worker that
    // hands a change over is served; input waits until afterwards. From the component's own
    // thread it returns at once: a pass cannot wait for itself.
    void WaitWhilePainting() const;
    // The same, giving up after `limit`; true when the component has stopped.
    bool WaitWhilePainting(std::chrono::milliseconds limit) const;

    // For the handler: sleeps up to `duration`, ending early when the component is stopped.
    // True when the whole pause passed with the component still active.
    bool PauseWhileActive(std::chrono::milliseconds duration) const;

private:
    void Loop();
    bool OnOwnThread() const;

    const QString FName;
    const Handler FOnRun;
    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    bool FActive = false;
    bool FRunning = false;
    bool FQuitting = false;
    std::unique_ptr<QThread> FThread;
};

// Runs `change` on the thread that owns `context` (for a window, the user-interface thread) and
// returns when it is done; on that thread itself it runs at once. An exception thrown by `change`
// comes back to the caller.
void HandOver(QObject* context, const std::function<void()>& change);
