// The window's device thread: jobs in order and alone, detection passes between them, pauses that
// end for plugs and pulls, a stop that unwinds the work in progress, the device mutex taken with a
// notice, and the transfer gate.
#include "device/DeviceThread.h"
#include "BenchHidServices.h"
#include "BenchTestSupport.h"
#include "DeviceMutex.h"
#include "HidDongleFactory.h"
#include "MemoryBench.h"
#include "device/DeviceMutexHold.h"
#include "device/TransferGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits, with a limit, until `condition` holds.
template <typename Condition> bool Eventually(Condition condition, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The device mutex held by another thread, as another program would, until released.
class ForeignHolder {
public:
    ForeignHolder() {
        std::promise<void> held;
        FThread = std::thread([this, &held] {
            NamedMutex device(DeviceMutexName);
            device.Wait();
            held.set_value();
            FRelease.get_future().wait();
            device.Release();
        });
        held.get_future().wait();
    }
    ~ForeignHolder() {
        Release();
        FThread.join();
    }
    void Release() {
        if (!FReleased.exchange(true))
            FRelease.set_value();
    }

private:
    std::promise<void> FRelease;
    std::atomic<bool> FReleased{false};
    std::thread FThread;
};

TEST(DeviceThread, RunsJobsInOrderAloneAndPassesBetweenThem) {
    std::mutex guard;
    std::vector<std::string> ran;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    const auto note = [&](const std::string& what) {
        if (++inside > 1)
            overlapped = true;
        std::this_thread::sleep_for(1ms);
        {
            const std::lock_guard lock(guard);
            ran.push_back(what);
        }
        --inside;
    };
    DeviceThread thread([&] { note("pass"); });
    for (int job = 0; job < 5; ++job)
        thread.Post([&, job] {
            EXPECT_TRUE(thread.OnThread());
            note("job" + std::to_string(job));
        });
    thread.SetDetectionActive(true);
    ASSERT_TRUE(Eventually([&] {
        const std::lock_guard lock(guard);
        return ran.size() >= 8;
    }));
    thread.SetDetectionActive(false);
    ASSERT_TRUE(Eventually([&] { return !thread.Busy(); }));
    const std::lock_guard lock(guard);
    std::vector<std::string> jobs;
    for (const std::string& what : ran)
        if (what != "pass")
            jobs.push_back(what);
    EXPECT_EQ(jobs, (std::vector<std::string>{"job0", "job1", "job2", "job3", "job4"}));
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(thread.OnThread());
}

// The detection pause gives way: to a job, to deactivation and to the stop.
TEST(DeviceThread, APassPauseEndsEarlyForAJobADeactivationOrTheStop) {
    enum class Cause { Job, Deactivation, Stop };
    for (const Cause cause : {Cause::Job, Cause::Deactivation, Cause::Stop}) {
        std::promise<DeviceThread::PauseEnd> paused;
        std::atomic<bool> first{true};
        DeviceThread thread([&] {
            if (first.exchange(false))
                paused.set_value(thread.DetectionPause(60s));
        });
        thread.SetDetectionActive(true);
        std::this_thread::sleep_for(20ms);
        const auto start = std::chrono::steady_clock::now();
        switch (cause) {
        case Cause::Job:
            thread.Post([] {});
            break;
        case Cause::Deactivation:
            thread.SetDetectionActive(false);
            break;
        case Cause::Stop:
            thread.RequestStop();
            break;
        }
        auto result = paused.get_future();
        ASSERT_EQ(result.wait_for(5s), std::future_status::ready) << static_cast<int>(cause);
        EXPECT_EQ(result.get(), DeviceThread::PauseEnd::GaveWay);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        thread.SetDetectionActive(false);
    }
}

// Detection passes that pause and then search for a while, noting how each pause ended and when.
class PausingPasses {
public:
    using Clock = std::chrono::steady_clock;
    struct Pause {
        DeviceThread::PauseEnd End;
        Clock::time_point Ended;
    };

    explicit PausingPasses(std::chrono::milliseconds pause, std::chrono::milliseconds search = 0ms)
        : FPause(pause), FSearch(search) {}

    std::vector<Pause> Pauses() const {
        const std::lock_guard lock(FGuard);
        return FPauses;
    }
    std::size_t Count() const { return Pauses().size(); }
    bool Searching() const { return FSearching; }
    bool Pausing() const { return FPausing; }

private:
    void Pass() {
        FPausing = true;
        const DeviceThread::PauseEnd end = Thread.DetectionPause(FPause);
        FPausing = false;
        {
            const std::lock_guard lock(FGuard);
            FPauses.push_back({end, Clock::now()});
        }
        if (end == DeviceThread::PauseEnd::GaveWay)
            return;
        FSearching = true;
        std::this_thread::sleep_for(FSearch);
        FSearching = false;
    }

    const std::chrono::milliseconds FPause;
    const std::chrono::milliseconds FSearch;
    mutable std::mutex FGuard;
    std::vector<Pause> FPauses;
    std::atomic<bool> FSearching{false};
    std::atomic<bool> FPausing{false};

public:
    // Last, so that it ends first.
    DeviceThread Thread{[this] { Pass(); }};
};

TEST(DeviceThread, AQuietPauseRunsItsWholeLength) {
    PausingPasses passes(100ms);
    const auto start = std::chrono::steady_clock::now();
    passes.Thread.SetDetectionActive(true);
    ASSERT_TRUE(Eventually([&] { return passes.Count() >= 2; }));
    passes.Thread.SetDetectionActive(false);
    const auto pauses = passes.Pauses();
    EXPECT_EQ(pauses[0].End, DeviceThread::PauseEnd::Elapsed);
    EXPECT_EQ(pauses[1].End, DeviceThread::PauseEnd::Elapsed);
    EXPECT_GE(pauses[0].Ended - start, 100ms);
    EXPECT_GE(pauses[1].Ended - pauses[0].Ended, 100ms);
}

// A plug or pull ends the pause in progress, or, when it comes while the pass searches (after its
// look, say), the next pause. Either way it is searched for once: the pause after waits again.
TEST(DeviceThread, APlugOrPullEndsThePauseAndIsSearchedForOnce) {
    for (const bool whileSearching : {false, true}) {
        SCOPED_TRACE(whileSearching ? "while the pass searches" : "while the pass pauses");
        PausingPasses passes(60s, 300ms);
        passes.Thread.SetDetectionActive(true);
        ASSERT_TRUE(Eventually([&] { return passes.Pausing(); }));
        std::size_t woken = 1;
        if (whileSearching) {
            passes.Thread.DevicesChanged();
            ASSERT_TRUE(Eventually([&] { return passes.Searching(); }));
            woken = 2;
        }
        const auto changed = std::chrono::steady_clock::now();
        passes.Thread.DevicesChanged();
        ASSERT_TRUE(Eventually([&] { return passes.Count() >= woken; }));
        const auto pauses = passes.Pauses();
        EXPECT_EQ(pauses.back().End, DeviceThread::PauseEnd::DevicesChanged);
        EXPECT_LT(pauses.back().Ended - changed, 2s);
        std::this_thread::sleep_for(600ms);
        EXPECT_EQ(passes.Count(), woken);
        passes.Thread.SetDetectionActive(false);
    }
}

// Changes that come close together wake one pass, not one each.
TEST(DeviceThread, ChangesCloseTogetherWakeOnePass) {
    // A machine so busy that the changes were not close together cannot judge it: try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        PausingPasses passes(60s);
        passes.Thread.SetDetectionActive(true);
        ASSERT_TRUE(Eventually([&] { return passes.Pausing(); }));
        const auto first = std::chrono::steady_clock::now();
        for (int change = 0; change < 4; ++change) {
            if (change > 0)
                std::this_thread::sleep_for(3ms);
            passes.Thread.DevicesChanged();
        }
        if (std::chrono::steady_clock::now() - first >= DeviceThread::DeviceSettle / 2)
            continue;
        ASSERT_TRUE(Eventually([&] { return passes.Count() >= 1; }));
        std::this_thread::sleep_for(300ms);
        const auto pauses = passes.Pauses();
        ASSERT_EQ(pauses.size(), 1u);
        EXPECT_EQ(pauses[0].End, DeviceThread::PauseEnd::DevicesChanged);
        passes.Thread.SetDetectionActive(false);
        return;
    }
    FAIL() << "the changes never came close together";
}

// A change the passes could not search for at once is searched for as soon as a pass runs again:
// a job came right after it (while the pause waited for more changes), a job had the device, or
// detection was off.
TEST(DeviceThread, AChangeWhileNoPassRunsIsSearchedForFirst) {
    enum class Meanwhile { JobRightAfter, JobRunning, DetectionOff };
    for (const Meanwhile meanwhile :
         {Meanwhile::JobRightAfter, Meanwhile::JobRunning, Meanwhile::DetectionOff}) {
        SCOPED_TRACE(static_cast<int>(meanwhile));
        // A machine so busy that the job did not come right after the change cannot judge it.
        bool judged = false;
        for (int attempt = 0; attempt < 5 && !judged; ++attempt) {
            PausingPasses passes(60s);
            std::promise<void> release;
            std::atomic<bool> jobRuns{false};
            const auto job = [&] {
                jobRuns = true;
                release.get_future().wait();
            };
            if (meanwhile != Meanwhile::DetectionOff) {
                passes.Thread.SetDetectionActive(true);
                ASSERT_TRUE(Eventually([&] { return passes.Pausing(); }));
            }
            if (meanwhile == Meanwhile::JobRightAfter) {
                const auto changed = std::chrono::steady_clock::now();
                passes.Thread.DevicesChanged();
                passes.Thread.Post(job);
                if (std::chrono::steady_clock::now() - changed >= DeviceThread::DeviceSettle / 2) {
                    release.set_value();
                    continue;
                }
                ASSERT_TRUE(Eventually([&] { return jobRuns.load(); }));
            } else if (meanwhile == Meanwhile::JobRunning) {
                passes.Thread.Post(job);
                ASSERT_TRUE(Eventually([&] { return jobRuns.load(); }));
                passes.Thread.DevicesChanged();
            } else {
                passes.Thread.DevicesChanged();
            }
            judged = true;
            std::this_thread::sleep_for(100ms);
            const auto resumed = std::chrono::steady_clock::now();
            if (meanwhile == Meanwhile::DetectionOff)
                passes.Thread.SetDetectionActive(true);
            else
                release.set_value();
            const std::size_t before = meanwhile == Meanwhile::DetectionOff ? 0 : 1;
            ASSERT_TRUE(Eventually([&] { return passes.Count() > before; }));
            const auto pauses = passes.Pauses();
            if (meanwhile != Meanwhile::DetectionOff) {
                EXPECT_EQ(pauses.front().End, DeviceThread::PauseEnd::GaveWay);
            }
            EXPECT_EQ(pauses.back().End, DeviceThread::PauseEnd::DevicesChanged);
            EXPECT_LT(pauses.back().Ended - resumed, 2s);
            passes.Thread.SetDetectionActive(false);
        }
        EXPECT_TRUE(judged);
    }
}

// The job in progress unwinds from its wait; jobs not begun never run; the thread ends.
TEST(DeviceThread, AStopUnwindsTheJobInProgressAndDropsTheRest) {
    std::atomic<bool> unwound{false};
    std::atomic<bool> laterRan{false};
    std::atomic<bool> started{false};
    {
        DeviceThread thread([] {});
        thread.Post([&] {
            started = true;
            try {
                thread.Sleep(60s);
            } catch (const DeviceThread::Stopping&) {
                unwound = true;
                throw;
            }
        });
        thread.Post([&] { laterRan = true; });
        ASSERT_TRUE(Eventually([&] { return started.load(); }));
        thread.RequestStop();
        EXPECT_TRUE(thread.WaitEnded(5s));
        thread.Post([&] { laterRan = true; });
    }
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(laterRan);
}

TEST(DeviceThread, AFailingJobDoesNotEndTheThread) {
    DeviceThread thread([] {});
    std::atomic<bool> ran{false};
    thread.Post([] { throw std::runtime_error("no dongle"); });
    thread.Post([&] { ran = true; });
    EXPECT_TRUE(Eventually([&] { return ran.load(); }));
}

// Waiting for a device mutex held elsewhere is said once, and its end once.
TEST(DeviceMutexHold, AWaitThatLastsIsNoticedAndEnds) {
    DeviceThread thread([] {});
    std::vector<bool> notices;
    std::promise<bool> owned;
    auto holder = std::make_unique<ForeignHolder>();
    thread.Post([&] {
        const DeviceMutexHold hold(
            thread, [&](bool waiting) { notices.push_back(waiting); }, 10ms);
        owned.set_value(hold.Owns());
    });
    std::this_thread::sleep_for(100ms);
    holder.reset();
    auto result = owned.get_future();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(result.get());
    EXPECT_EQ(notices, (std::vector<bool>{true, false}));
}

TEST(DeviceMutexHold, AStopEndsTheWaitWithoutTheMutex) {
    ForeignHolder holder;
    std::promise<bool> unwound;
    {
        DeviceThread thread([] {});
        thread.Post([&] {
            try {
                const DeviceMutexHold hold(thread, {});
                unwound.set_value(false);
            } catch (const DeviceThread::Stopping&) {
                unwound.set_value(true);
            }
        });
        std::this_thread::sleep_for(50ms);
        thread.RequestStop();
        EXPECT_TRUE(thread.WaitEnded(5s));
    }
    EXPECT_TRUE(unwound.get_future().get());
}

// While a job waits for a person, another program gets the device mutex; the job holds it again
// afterwards, once the other has let go, and releases it at its end.
TEST(DeviceMutexHold, LettingGoForAWaitGivesOthersTheirTurnAndTakesItBack) {
    // Other test processes share the runtime directory, and with it the device mutex.
    const TestDirectory directory;
    const RuntimeDirectory runtime(directory.Path());
    DeviceThread thread([] {});
    const auto othersGetIt = [] {
        bool got = false;
        std::thread([&] {
            NamedMutex other(DeviceMutexName);
            got = other.TryWait(50ms);
            if (got)
                other.Release();
        }).join();
        return got;
    };
    std::promise<std::vector<bool>> seen;
    thread.Post([&] {
        std::vector<bool> result;
        {
            DeviceMutexHold hold(thread, {});
            result.push_back(othersGetIt());
            hold.Without([&] { result.push_back(othersGetIt()); });
            result.push_back(hold.Owns());
            result.push_back(othersGetIt());
        }
        result.push_back(othersGetIt());
        seen.set_value(result);
    });
    auto result = seen.get_future();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), (std::vector<bool>{false, true, true, false, true}));
}

// A stop requested while another program took the mutex meanwhile ends the job without it.
TEST(DeviceMutexHold, AStopWhileTakingItBackUnwindsWithoutTheMutex) {
    const TestDirectory directory;
    const RuntimeDirectory runtime(directory.Path());
    std::unique_ptr<ForeignHolder> holder;
    std::promise<bool> unwound;
    {
        DeviceThread thread([] {});
        thread.Post([&] {
            DeviceMutexHold hold(thread, {});
            try {
                hold.Without([&] { holder = std::make_unique<ForeignHolder>(); });
                unwound.set_value(false);
            } catch (const DeviceThread::Stopping&) {
                unwound.set_value(!hold.Owns());
                throw;
            }
        });
        std::this_thread::sleep_for(50ms);
        thread.RequestStop();
        EXPECT_TRUE(thread.WaitEnded(5s));
    }
    EXPECT_TRUE(unwound.get_future().get());
}

// A closed gate fails every transfer at once, as a pulled dongle would, but never cuts a change.
TEST(TransferGate, AClosedGateFailsTransfersOutsideAWriteSection) {
    MemoryBench bench;
    BenchHidServices inner(bench);
    HidProfile profile;
    bench.Plug(HidDongleFactory::Format(profile));
    TransferGate gate;
    GatedHidServices hid(inner, gate);
    ASSERT_EQ(hid.EnumerateInterfaces().size(), 1u);
    const std::string path = hid.EnumerateInterfaces().front();
    const HidHandle handle = hid.Open(path);
    ASSERT_NE(handle, InvalidHidHandle);
    HidAttributes attributes{};
    EXPECT_TRUE(hid.GetAttributes(handle, attributes));

    gate.Close();
    EXPECT_TRUE(hid.EnumerateInterfaces().empty());
    EXPECT_EQ(hid.Open(path), InvalidHidHandle);
    EXPECT_FALSE(hid.GetAttributes(handle, attributes));
    uint8_t report[7] = {};
    EXPECT_FALSE(hid.GetFeature(handle, report, sizeof report));
    {
        const TransferGate::WriteSection writing(gate);
        EXPECT_TRUE(hid.GetAttributes(handle, attributes));
    }
    EXPECT_FALSE(hid.GetAttributes(handle, attributes));
    hid.Close(handle);
}

} // namespace
