#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The one thread that does a window's dongle work. It runs jobs in the order they were posted
// and, while detection is active and no job waits, one detection pass after another. Nothing else
// calls the window's facades, so they need no lock of their own, and no transfer ever runs on
// the user-interface thread.
//
// Stopping is cooperative: RequestStop() drops the jobs not begun, and the job in progress sees
// StopRequested() (its waits end, its hand-overs to the window throw Stopping) and unwinds.
class DeviceThread {
public:
    using Job = std::function<void()>;

    // Thrown inside a job or pass to unwind it once the thread is asked to stop.
    struct Stopping {};

    explicit DeviceThread(Job detectionPass);
    // Asks the thread to stop and waits for the job in progress.
    ~DeviceThread();
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;

    // Detection passes run while active. A pass in progress is not cut short by deactivation; its
    // pause is.
    void SetDetectionActive(bool active);
    bool DetectionActive() const;

    // Queues a job behind the job or pass in progress; a detection pass still in its pause ends it.
    void Post(Job job);

    void RequestStop();
    bool StopRequested() const;
    // After RequestStop(): true once the thread has ended, waiting at most `limit` (the longest
    // duration: without a limit).
    bool WaitEnded(std::chrono::milliseconds limit);

    // True while a job or pass runs or a job waits.
    bool Busy() const;
    bool OnThread() const;

    // For a pass: sleeps up to `duration`; false when it ended early because a job is waiting,
    // detection was deactivated or the thread is stopping.
    bool DetectionPause(std::chrono::milliseconds duration);
    // For a job: sleeps `duration`; throws Stopping when the thread is asked to stop meanwhile.
    void Sleep(std::chrono::milliseconds duration);

private:
    void Loop();

    const Job FDetectionPass;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<Job> FJobs;
    bool FDetectionActive = false;
    bool FStopping = false;
    bool FRunning = false;
    bool FEnded = false;
    std::thread FThread;
};
