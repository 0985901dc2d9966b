/*
 * One std::thread drains a queue of jobs and, between jobs, runs the detection pass while
 * detection is active. FMutex guards the queue and the flags, and FChanged is notified on each
 * change. That notification wakes Loop(), DetectionPause(), Sleep() and WaitEnded(). Jobs come
 * first: Loop() takes a queued job before a pass, and a pause gives way when a job arrives. A stop
 * empties the queue and lets Loop() end after the current work, setting FEnded.
 */
#include "DeviceThread.h"

#include <algorithm>

DeviceThread::DeviceThread(Job detectionPass)
    : FDetectionPass(std::move(detectionPass)), FThread([this] { Loop(); }) {}

DeviceThread::~DeviceThread() {
    RequestStop();
    FThread.join();
}

void DeviceThread::SetDetectionActive(bool active) {
    {
        const std::lock_guard lock(FMutex);
        FDetectionActive = active;
    }
    FChanged.notify_all();
}

bool DeviceThread::DetectionActive() const {
    const std::lock_guard lock(FMutex);
    return FDetectionActive;
}

void DeviceThread::Post(Job job) {
    {
        const std::lock_guard lock(FMutex);
        // Jobs posted after a stop request are dropped, not queued.
        if (FStopping)
            return;
        FJobs.push_back(std::move(job));
    }
    FChanged.notify_all();
}

void DeviceThread::RequestStop() {
    {
        const std::lock_guard lock(FMutex);
        FStopping = true;
        FJobs.clear();
    }
    FChanged.notify_all();
}

bool DeviceThread::StopRequested() const {
    const std::lock_guard lock(FMutex);
    return FStopping;
}

bool DeviceThread::WaitEnded(std::chrono::milliseconds limit) {
    std::unique_lock lock(FMutex);
    // The longest limit means none: it would overflow the clock's arithmetic.
    if (limit == std::chrono::milliseconds::max()) {
        FChanged.wait(lock, [this] { return FEnded; });
        return true;
    }
    return FChanged.wait_for(lock, limit, [this] { return FEnded; });
}

bool DeviceThread::Busy() const {
    const std::lock_guard lock(FMutex);
    return FRunning || !FJobs.empty();
}

bool DeviceThread::OnThread() const {
    return std::this_thread::get_id() == FThread.get_id();
}

void DeviceThread::DevicesChanged() {
    {
        const std::lock_guard lock(FMutex);
        // Only the first change is recorded, so a burst settles DeviceSettle after its first
        // change instead of being pushed back by each later one.
        if (!FDevicesChangedAt)
            FDevicesChangedAt = std::chrono::steady_clock::now();
    }
    FChanged.notify_all();
}

DeviceThread::PauseEnd DeviceThread::DetectionPause(std::chrono::milliseconds duration) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(FMutex);
    const Clock::time_point end = Clock::now() + duration;
    for (;;) {
        // Checked before the timing, so a waiting job or a stop wins even when the pause is also
        // over. FDevicesChangedAt is kept for a later pause.
        if (FStopping || !FDetectionActive || !FJobs.empty())
            return PauseEnd::GaveWay;
        const Clock::time_point now = Clock::now();
        const std::optional<Clock::time_point> due =
            FDevicesChangedAt ? std::optional(*FDevicesChangedAt + DeviceSettle) : std::nullopt;
        if (due && now >= *due) {
            FDevicesChangedAt.reset();
            return PauseEnd::DevicesChanged;
        }
        if (now >= end) {
            // The search that follows sees whatever changed meanwhile.
            FDevicesChangedAt.reset();
            return PauseEnd::Elapsed;
        }
        // Sleeps until the earlier of the settle time and the end. Any notify wakes it early so
        // that the checks above run again.
        FChanged.wait_until(lock, due ? std::min(*due, end) : end);
    }
}

void DeviceThread::Sleep(std::chrono::milliseconds duration) {
    std::unique_lock lock(FMutex);
    if (FChanged.wait_for(lock, duration, [this] { return FStopping; }))
        throw Stopping();
}

void DeviceThread::Loop() {
    std::unique_lock lock(FMutex);
    for (;;) {
        // While detection is active and no job waits, this is always true, so passes run back to
        // back; only the pass's own pause spaces them.
        FChanged.wait(lock, [this] { return FStopping || !FJobs.empty() || FDetectionActive; });
        if (FStopping)
            break;
        Job job;
        if (!FJobs.empty()) {
            job = std::move(FJobs.front());
            FJobs.pop_front();
        }
        FRunning = true;
        lock.unlock();
        try {
            // An empty job means the queue was empty and detection is active, so the pass runs.
            if (job)
                job();
            else
                FDetectionPass();
        } catch (...) {
            // A failed job or pass must not end the thread; a stopping one ends it below.
        }
        lock.lock();
        FRunning = false;
        FChanged.notify_all();
    }
    // Set under the lock after the loop breaks. WaitEnded() waits for this flag.
    FEnded = true;
    FChanged.notify_all();
}
