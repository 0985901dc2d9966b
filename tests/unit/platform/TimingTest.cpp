#include "Timing.h"
#include "RandomSource.h"

#include <gtest/gtest.h>

#include <set>

using namespace std::chrono_literals;

TEST(Timing, DefaultsAreTheProductsPauses) {
    const Timing t;
    EXPECT_EQ(t.DetectionPause, 3000ms);
    EXPECT_EQ(t.SplashShown, 2000ms);
    EXPECT_EQ(t.FirstRefusalDelay, 2000ms);
    EXPECT_EQ(t.SecondRefusalDelay, 3000ms);
    EXPECT_EQ(t.LaterRefusalDelay, 30000ms);
    EXPECT_EQ(t.HidRefusalWait, 5000ms);
    EXPECT_EQ(t.BatchPollInterval, 3000ms);
}

TEST(Timing, ScaledKeepsProportionsAndNeverReachesZero) {
    const Timing t = Timing().Scaled(0.01);
    EXPECT_EQ(t.DetectionPause, 30ms);
    EXPECT_EQ(t.LaterRefusalDelay, 300ms);
    EXPECT_EQ(t.SplashToMainWindow, 1ms);
    EXPECT_EQ(t.PasswordCheckPause, 1ms);
    EXPECT_EQ(Timing().Scaled(0).BatchStepPause, 1ms);
}

TEST(RandomSource, StaysInRangeAndReachesBothEnds) {
    RandomSource random;
    std::set<uint32_t> seen;
    for (int i = 0; i < 20000; ++i) {
        const uint32_t value = random.Random(255);
        ASSERT_LT(value, 255u);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 255u); // 0 .. 254, never 255
    EXPECT_EQ(random.Random(0), 0u);
    EXPECT_EQ(random.Random(1), 0u);
}

TEST(RandomSource, FixedSeedRepeatsAndEntropySeedsDiffer) {
    RandomSource a(42), b(42), c, d;
    std::vector<uint32_t> x, y, u, v;
    for (int i = 0; i < 32; ++i) {
        x.push_back(a.Random(1000000));
        y.push_back(b.Random(1000000));
        u.push_back(c.Random(1000000));
        v.push_back(d.Random(1000000));
    }
    EXPECT_EQ(x, y);
    EXPECT_NE(u, v);
}
