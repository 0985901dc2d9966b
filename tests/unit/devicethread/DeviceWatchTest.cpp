// The watch on plugs and pulls over a real bench directory: plugging and pulling are told, the
// rewrites of the dongles' files by transfers and the bench's other files are not.
#include "device/DeviceWatch.h"
#include "DirectoryBench.h"
#include "HidDongleFactory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The watch reads its events in Qt's event loop.
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "test_device_watch";
    static char* argv[] = {name, nullptr};
    static auto* application = new QCoreApplication(argc, argv);
    (void)application;
}

// A folder of its own for a bench, removed with it.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "quil-watch-XXXXXX").string();
        FPath = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~Folder() {
        std::error_code error;
        fs::remove_all(FPath, error);
    }
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

std::unique_ptr<BenchDevice> Dongle(uint16_t identityWord) {
    HidProfile profile;
    profile.IdentityWord = identityWord;
    profile.Seed = identityWord;
    return HidDongleFactory::Format(profile);
}

// A watch whose changes are counted.
class CountedWatch {
public:
    explicit CountedWatch(const fs::path& bench) : FWatch(bench.string()) {
        QObject::connect(&FWatch, &DeviceWatch::DevicesChanged, [this] { ++FTold; });
    }
    bool WatchesBench() const { return FWatch.WatchesBench(); }

    // True when what `act` does is told within a few seconds, false when a quiet while passes
    // without a word.
    bool Tells(const std::function<void()>& act) {
        QTest::qWait(20);
        const int before = FTold;
        act();
        return QTest::qWaitFor([&] { return FTold > before; }, Quiet);
    }
    // True when what `act` does is not told during a quiet while.
    bool Ignores(const std::function<void()>& act) {
        QTest::qWait(20);
        const int before = FTold;
        act();
        QTest::qWait(Quiet);
        return FTold == before;
    }

private:
    static constexpr int Quiet = 300;
    DeviceWatch FWatch;
    int FTold = 0;
};

void Touch(const fs::path& path, const std::string& text = "x") {
    std::ofstream(path) << text;
}

class DeviceWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_FALSE(FFolder.Path().empty());
    }
    fs::path BenchPath() const { return FFolder.Path() / "quil-bench"; }

    Folder FFolder;
};

TEST_F(DeviceWatchTest, PlugsAndPullsAreToldAndTransfersAreNot) {
    fs::create_directory(BenchPath());
    DirectoryBench bench(BenchPath().string());
    const std::string first = bench.Plug(Dongle(0x1111));
    CountedWatch watch(BenchPath());
    ASSERT_TRUE(watch.WatchesBench());
    const auto plugId = [&](const std::string& slot) { return bench.Find(slot).value().PlugId; };

    std::string second;
    EXPECT_TRUE(watch.Tells([&] { second = bench.Plug(Dongle(0x2222)); }));
    ASSERT_FALSE(second.empty());
    // What the program's own work and the bench's keeping do.
    struct Quiet {
        const char* What;
        std::function<void()> Act;
    };
    const Quiet quiet[] = {
        {"transfers rewriting the dongles' files",
         [&] {
             for (int transfer = 0; transfer < 50; ++transfer)
                 for (const std::string& slot : {first, second})
                     ASSERT_TRUE(bench.Transfer(slot, plugId(slot), [](BenchDevice&) { return true; }));
         }},
        {"the latency kept and given to every dongle",
         [&] { ASSERT_TRUE(bench.SetLatency(std::chrono::microseconds(5))); }},
        {"a journal written in the bench directory",
         [&] {
             ::setenv("QUIL_BENCH_JOURNAL", (BenchPath() / "journal").c_str(), 1);
             DirectoryBench journalled(BenchPath().string());
             ::unsetenv("QUIL_BENCH_JOURNAL");
             for (int transfer = 0; transfer < 10; ++transfer)
                 journalled.Transfer(first, plugId(first), [](BenchDevice&) { return true; });
             ASSERT_TRUE(fs::exists(BenchPath() / "journal"));
         }},
        {"a temporary file left by a killed writer",
         [&] { Touch(BenchPath() / (first + ".dev.999-1.tmp")); }},
        {"other files", [&] { Touch(BenchPath() / "notes.txt"); }},
    };
    for (const Quiet& change : quiet)
        EXPECT_TRUE(watch.Ignores(change.Act)) << change.What;

    // Pulled and another plugged in its place at once: the slot's name comes back.
    EXPECT_TRUE(watch.Tells([&] {
        ASSERT_TRUE(bench.Unplug(first));
        ASSERT_EQ(bench.Plug(Dongle(0x3333)), first);
    }));
    EXPECT_TRUE(watch.Tells([&] { ASSERT_TRUE(bench.Unplug(second)); }));
    // A dongle's file put there or taken away by hand.
    EXPECT_TRUE(watch.Tells([&] { fs::rename(BenchPath() / (first + ".dev"), FFolder.Path() / "kept"); }));
    EXPECT_TRUE(watch.Tells([&] { fs::rename(FFolder.Path() / "kept", BenchPath() / "hid-7.dev"); }));
    EXPECT_TRUE(watch.Tells([&] { fs::copy_file(BenchPath() / "hid-7.dev", BenchPath() / "hid-8.dev"); }));
    EXPECT_TRUE(watch.Ignores([&] {
        for (int transfer = 0; transfer < 10; ++transfer)
            bench.Transfer("hid-8", plugId("hid-8"), [](BenchDevice&) { return true; });
    }));
}

// No dongle was ever plugged: the bench directory appears with the first plug, and may go and
// come back.
TEST_F(DeviceWatchTest, ABenchDirectoryMadeLaterIsWatchedFromItsFirstPlug) {
    CountedWatch watch(BenchPath());
    ASSERT_TRUE(watch.WatchesBench());
    DirectoryBench bench(BenchPath().string());
    std::string slot;
    EXPECT_TRUE(watch.Tells([&] { slot = bench.Plug(Dongle(0x1111)); }));
    ASSERT_FALSE(slot.empty());
    EXPECT_TRUE(watch.Ignores(
        [&] { bench.Transfer(slot, bench.Find(slot)->PlugId, [](BenchDevice&) { return true; }); }));
    EXPECT_TRUE(watch.Tells([&] { fs::remove_all(BenchPath()); }));
    EXPECT_TRUE(watch.Ignores([&] { fs::create_directory(BenchPath()); }));
    EXPECT_TRUE(watch.Tells([&] { slot = bench.Plug(Dongle(0x2222)); }));
    EXPECT_TRUE(watch.Tells([&] { bench.Unplug(slot); }));
}

TEST_F(DeviceWatchTest, WithoutABenchThereIsNoBenchWatch) {
    EnsureApplication();
    EXPECT_FALSE(DeviceWatch("").WatchesBench());
    // Neither the directory nor its parent: nothing to watch.
    EXPECT_FALSE(DeviceWatch((FFolder.Path() / "missing" / "quil-bench").string()).WatchesBench());
}

} // namespace
