// The wait for a plug or pull over a real bench directory: it ends as soon as a dongle comes or
// goes, sits out a rewrite of a dongle's file, and gives way to a signal at once.
#include "PlugWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough that a wait which ends before it was woken, short enough to fail quickly.
constexpr auto Long = 10s;
// "At once", with room for a sanitized build on a shared machine.
constexpr auto Soon = 3s;

void Write(const fs::path& path, const std::string& text = "x") {
    std::ofstream(path) << text;
}

class PlugWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quil-plugwatch-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FFolder = pattern;
        fs::create_directory(Bench());
        Write(Bench() / "hid-1.dev");
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(FFolder, error);
    }
    fs::path Bench() const { return FFolder / "bench"; }

    // Waits up to `timeout` while `act` runs on another thread shortly after the wait began.
    struct Outcome {
        bool Changed;
        Clock::duration Took;
    };
    static Outcome WaitWhile(PlugWatch& watch, std::chrono::milliseconds timeout,
                             const std::function<void()>& act) {
        std::jthread actor([&] {
            std::this_thread::sleep_for(100ms);
            act();
        });
        const auto start = Clock::now();
        const bool changed = watch.WaitForChange(timeout);
        return {changed, Clock::now() - start};
    }

    fs::path FFolder;
};

TEST_F(PlugWatchTest, APlugOrAPullEndsTheWaitAtOnceAndIsToldOnce) {
    PlugWatch watch(Bench().string());
    ASSERT_TRUE(watch.WatchesBench());
    ASSERT_FALSE(watch.Descriptors().empty());
    struct Change {
        const char* What;
        std::function<void()> Act;
    };
    const Change changes[] = {
        {"a dongle plugged", [&] { Write(Bench() / "hid-2.dev"); }},
        {"a dongle pulled", [&] { fs::remove(Bench() / "hid-1.dev"); }},
        {"the bench taken away with its dongle", [&] { fs::remove_all(Bench()); }},
        {"a dongle plugged on a new bench",
         [&] {
             fs::create_directory(Bench());
             Write(Bench() / "hid-1.dev");
         }},
    };
    for (const Change& change : changes) {
        const Outcome outcome = WaitWhile(watch, Long, change.Act);
        EXPECT_TRUE(outcome.Changed) << change.What;
        EXPECT_LT(outcome.Took, Soon) << change.What;
        EXPECT_FALSE(watch.WaitForChange(50ms)) << change.What << " told twice";
    }
}

TEST_F(PlugWatchTest, ARewriteOfADonglesFileIsNoPlug) {
    PlugWatch watch(Bench().string());
    ASSERT_TRUE(watch.WatchesBench());
    // As a transfer does: a temporary file renamed over the dongle's file.
    const Outcome outcome = WaitWhile(watch, 400ms, [&] {
        for (int transfer = 0; transfer < 20; ++transfer) {
            Write(Bench() / "hid-1.dev.tmp", std::to_string(transfer));
            fs::rename(Bench() / "hid-1.dev.tmp", Bench() / "hid-1.dev");
        }
    });
    EXPECT_FALSE(outcome.Changed);
    EXPECT_GE(outcome.Took, 400ms);
}

std::atomic<int> SignalsSeen{0};

void CountSignal(int) {
    SignalsSeen.fetch_add(1);
}

// A signal from another thread, caught by a handler installed without SA_RESTART, ends the wait
// with nothing plugged; with or without a bench watched.
TEST_F(PlugWatchTest, ASignalEndsTheWaitEarly) {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    for (const std::string& bench : {Bench().string(), std::string()}) {
        PlugWatch watch(bench);
        const pthread_t waiter = ::pthread_self();
        std::atomic<bool> done{false};
        SignalsSeen = 0;
        // Sent again until the wait ends: one sent before the wait began would be missed.
        std::jthread sender([&] {
            std::this_thread::sleep_for(100ms);
            while (!done) {
                ::pthread_kill(waiter, SIGUSR1);
                std::this_thread::sleep_for(20ms);
            }
        });
        const auto start = Clock::now();
        const bool changed = watch.WaitForChange(Long);
        const auto took = Clock::now() - start;
        done = true;
        sender.join();
        EXPECT_FALSE(changed) << "bench \"" << bench << '"';
        EXPECT_LT(took, Soon) << "bench \"" << bench << '"';
        EXPECT_GT(SignalsSeen.load(), 0);
    }
    ::sigaction(SIGUSR1, &previous, nullptr);
}

} // namespace
