// The window's device thread: jobs in order and alone, detection passes between them, a stop that
// unwinds the work in progress, the device mutex taken with a notice, and the transfer gate.
#include "BenchHidServices.h"
#include "DeviceMutex.h"
#include "HidDongleFactory.h"
#include "MemoryBench.h"
#include "device/DeviceMutexHold.h"
#include "device/DeviceThread.h"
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
        std::promise<bool> paused;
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
        EXPECT_FALSE(result.get());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        thread.SetDetectionActive(false);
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
        const DeviceMutexHold hold(thread, [&](bool waiting) { notices.push_back(waiting); }, 10ms);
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
