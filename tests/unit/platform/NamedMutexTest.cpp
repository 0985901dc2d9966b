#include "NamedMutex.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

std::string UniqueName(const char* what) {
    return std::string("test-") + what + "-" + std::to_string(::getpid());
}

// Another process running mutex_holder; killed when the object goes.
class Holder : public ChildProcess {
public:
    explicit Holder(std::vector<std::string> args) : ChildProcess(MUTEX_HOLDER, std::move(args)) {}
};

} // namespace

TEST(NamedMutex, RejectsNamesThatCouldLeaveTheLockDirectory) {
    for (const char* name : {"", "../x", "a/b", "with space", "semi;colon"})
        EXPECT_FALSE(NamedMutex(name).IsValid()) << name;
    EXPECT_TRUE(NamedMutex("HID1").IsValid());
}

TEST(NamedMutex, OwningThreadReentersAndMustReleaseAsOften) {
    const std::string name = UniqueName("reenter");
    NamedMutex mutex(name);
    ASSERT_TRUE(mutex.Wait());
    ASSERT_TRUE(mutex.Wait());
    NamedMutex second(name); // another handle of the same mutex, same thread
    ASSERT_TRUE(second.TryWait(0ms));

    auto otherThreadGetsIt = [&] {
        bool got = false;
        std::thread([&] {
            NamedMutex other(name);
            got = other.TryWait(20ms);
            if (got)
                other.Release();
        }).join();
        return got;
    };
    EXPECT_TRUE(mutex.Release());
    EXPECT_TRUE(second.Release());
    EXPECT_FALSE(otherThreadGetsIt()); // still held once
    EXPECT_TRUE(mutex.Release());
    EXPECT_FALSE(mutex.Release()); // not owned any more
    EXPECT_TRUE(otherThreadGetsIt());
}

// What was read under one hold is trusted only within it: every hold gets a number of its own,
// nested waits keep it, and no other thread sees it.
TEST(NamedMutex, EachHoldOfTheOwningThreadHasItsOwnNumber) {
    const std::string name = UniqueName("hold");
    NamedMutex mutex(name);
    EXPECT_EQ(mutex.HoldOfThisThread(), 0u);
    ASSERT_TRUE(mutex.Wait());
    const uint64_t first = mutex.HoldOfThisThread();
    EXPECT_NE(first, 0u);
    ASSERT_TRUE(mutex.Wait());
    EXPECT_EQ(NamedMutex(name).HoldOfThisThread(), first);
    uint64_t seenByOther = 1;
    std::thread([&] { seenByOther = NamedMutex(name).HoldOfThisThread(); }).join();
    EXPECT_EQ(seenByOther, 0u);
    ASSERT_TRUE(mutex.Release());
    EXPECT_EQ(mutex.HoldOfThisThread(), first);
    ASSERT_TRUE(mutex.Release());
    EXPECT_EQ(mutex.HoldOfThisThread(), 0u);
    ASSERT_TRUE(mutex.Wait());
    EXPECT_NE(mutex.HoldOfThisThread(), first);
    EXPECT_NE(mutex.HoldOfThisThread(), 0u);
    ASSERT_TRUE(mutex.Release());
}

TEST(NamedMutex, AnotherThreadWaitsUntilReleased) {
    const std::string name = UniqueName("thread");
    NamedMutex mutex(name);
    ASSERT_TRUE(mutex.Wait());
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        NamedMutex other(name);
        EXPECT_FALSE(other.Release()); // a thread that does not own it cannot release it
        ASSERT_TRUE(other.Wait());
        acquired = true;
        other.Release();
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(acquired);
    mutex.Release();
    waiter.join();
    EXPECT_TRUE(acquired);
}

TEST(NamedMutex, TimedTryTimesOut) {
    const std::string name = UniqueName("timeout");
    NamedMutex mutex(name);
    ASSERT_TRUE(mutex.Wait());
    std::thread([&] {
        NamedMutex other(name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(other.TryWait(60ms));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
    }).join();
    mutex.Release();
}

TEST(NamedMutex, AnotherProcessWaitsWhileThisOneHoldsIt) {
    const std::string name = UniqueName("process");
    NamedMutex mutex(name);
    ASSERT_TRUE(mutex.Wait());
    EXPECT_EQ(Holder({name, "try", "100"}).Exit(), 1);
    mutex.Release();
    EXPECT_EQ(Holder({name, "try", "2000"}).Exit(), 0);
}

TEST(NamedMutex, ThisProcessWaitsForAnotherAndAKilledOwnerReleasesIt) {
    const std::string name = UniqueName("killed");
    Holder holder({name, "hold"});
    ASSERT_EQ(holder.Line(), "held");
    NamedMutex mutex(name);
    EXPECT_FALSE(mutex.TryWait(100ms));
    holder.Kill();
    EXPECT_TRUE(mutex.TryWait(5000ms));
    mutex.Release();
}

TEST(NamedMutexLock, ReleasesOnLeavingTheScope) {
    const std::string name = UniqueName("scope");
    {
        NamedMutexLock lock(name);
        EXPECT_TRUE(lock.Owns());
        EXPECT_EQ(Holder({name, "try", "50"}).Exit(), 1);
    }
    EXPECT_EQ(Holder({name, "try", "2000"}).Exit(), 0);
}
