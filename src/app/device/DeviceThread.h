#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The one thread that does a window's dongle work. It runs jobs in the order they were posted
// and, while detection is active and no job waits, one detection pass after another. Nothing else
// calls the window's facades, so they need no lock of their own, and no transfer ever runs on
// the user-interface thread.
//
// A dongle plugged or pulled (DevicesChanged) ends the detection pause early, so that the pass
// searches at once instead of after the whole pause.
//
// Stopping is cooperative: RequestStop() drops the jobs not begun, and the job in progress sees
// StopRequested() (its waits end, its hand-overs to the window throw Stopping) and unwinds.
class DeviceThread {
public:
    using Job = std::function<void()>;

    // Thrown inside a job or pass to unwind it once the thread is asked to stop.
    struct Stopping {};

    // How a detection pause ended.
    enum class PauseEnd {
        Elapsed,        // the whole pause went by: search
        DevicesChanged, // a dongle was plugged or pulled: search now
        GaveWay,        // a job waits, detection was deactivated or the thread is stopping: do not search
    };

    // Changes that come within this time of the first one wake one pass: a plug or a script that
    // plugs several dongles is one event to the user.
    static constexpr std::chrono::milliseconds DeviceSettle{50};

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

    // A dongle was plugged or pulled: the detection pause in progress ends (DeviceSettle after
    // the first change), or, while a pass or job runs, the next one ends at once. Any thread.
    void DevicesChanged();

    // For a pass: sleeps up to `duration`, or less when the devices changed. A pause that ends in
    // a search takes every change reported so far as seen by that search; one that gives way keeps
    // them for the next pause.
    PauseEnd DetectionPause(std::chrono::milliseconds duration);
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
    // When the first change not yet searched for was reported.
    std::optional<std::chrono::steady_clock::time_point> FDevicesChangedAt;
    std::thread FThread;
};
