// Any process of the user can put anything at the names the bench and the programming report use.
// Every kind of file at every such name ends in bounded time, touches nothing outside the bench
// and gives a plain result: a slot skipped, a failure value, or the file replaced.
#include "BenchHidServices.h"
#include "BenchTestSupport.h"
#include "untLogFile.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <tuple>

namespace fs = std::filesystem;
using std::chrono::microseconds;

namespace {

constexpr unsigned WatchdogSeconds = 10;
constexpr off_t HugeSize = off_t{300} * 1024 * 1024;
const std::string OutsideText = "outside the bench\n";

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `body` in a child process that an alarm ends after WatchdogSeconds, so that a hang fails the
// test instead of stalling it. The child's failed expectations are printed by the child and fail
// the test through its exit code.
void Bounded(const std::function<void()>& body) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(WatchdogSeconds);
        body();
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        << "did not end within " << WatchdogSeconds << " s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed in the child, see above";
}

enum class Kind { Fifo, LinkOutside, Directory, Huge, CharDevice, Unreadable };

struct HostileKind {
    const char* Name;
    Kind What;
};

const HostileKind Kinds[] = {
    {"Fifo", Kind::Fifo},     {"LinkToAFileOutside", Kind::LinkOutside}, {"Directory", Kind::Directory},
    {"HugeFile", Kind::Huge}, {"CharacterDevice", Kind::CharDevice},     {"UnreadableFile", Kind::Unreadable},
};

class HostileFile;

struct Place {
    const char* Name;
    const char* File; // in the bench directory
    // What a genuine file there would begin with; a huge or unreadable file holds it too.
    std::string (*Plausible)(HostileFile&);
    void (*Check)(HostileFile&, Kind);
};

class HostileFile : public testing::TestWithParam<std::tuple<HostileKind, Place>> {
public:
    void SetUp() override {
        ASSERT_EQ(bench.Plug(std::make_unique<SimHidDongle>(1)), "hid-1");
        std::ofstream(outside) << OutsideText;
        ::chmod(outside.c_str(), 0644);
    }

    // Puts the hostile file in place; false when this system cannot make it.
    bool Make(Kind kind, const std::string& path, const std::string& plausible) {
        ::unlink(path.c_str()); // plug-ids is there already
        switch (kind) {
        case Kind::Fifo:
            return ::mkfifo(path.c_str(), 0600) == 0;
        case Kind::LinkOutside:
            return ::symlink(outside.c_str(), path.c_str()) == 0;
        case Kind::Directory:
            return ::mkdir(path.c_str(), 0700) == 0;
        case Kind::CharDevice:
            // The null device: reads end at once, writes vanish.
            return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
        case Kind::Huge:
        case Kind::Unreadable: {
            std::ofstream(path, std::ios::binary) << plausible;
            if (kind == Kind::Huge)
                return ::truncate(path.c_str(), HugeSize) == 0;
            return ::chmod(path.c_str(), 0) == 0 && ::geteuid() != 0; // nothing is unreadable to root
        }
        }
        return false;
    }

    std::string Path(const std::string& file) const { return directory.Path() + "/bench/" + file; }

    // Names in the bench ending in ".tmp", the hostile file aside.
    std::vector<std::string> Temporaries(const std::string& hostile) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(Path("")))
            if (entry.path().extension() == ".tmp" && entry.path().filename() != hostile)
                found.push_back(entry.path().filename().string());
        return found;
    }

    TestDirectory directory;
    const std::string outside = directory.Path() + "/outside.txt";
    DirectoryBench bench{directory.Path() + "/bench"};
};

std::vector<std::string> Names(const std::vector<BenchSlot>& slots) {
    std::vector<std::string> names;
    for (const BenchSlot& slot : slots)
        names.push_back(slot.Name);
    return names;
}

// The genuine dongle keeps working, and a new dongle can be plugged beside the hostile file.
void GenuineDongleWorks(DirectoryBench& bench) {
    EXPECT_TRUE(WithDongle(bench, "hid-1", [](SimHidDongle& dongle) { dongle.SetMemoryWord(0x20, 0x4321); }));
    const auto dongle = DongleIn(bench, "hid-1");
    ASSERT_TRUE(dongle);
    EXPECT_EQ(dongle->MemoryWord(0x20), 0x4321);
}

microseconds LatencyOf(DirectoryBench& bench, const std::string& slot) {
    const auto dongle = DongleIn(bench, slot);
    return dongle ? dongle->Faults().LatencyUs : microseconds(-1);
}

const Place Places[] = {
    {"SlotFile", "hid-2.dev", [](HostileFile& t) { return FileText(t.Path("hid-1.dev")); },
     [](HostileFile& t, Kind) {
         DirectoryBench bench(t.Path(""));
         EXPECT_EQ(Names(bench.Slots()), std::vector<std::string>{"hid-1"});
         BenchHidServices hid(bench);
         EXPECT_EQ(hid.Open("bench:hid-2"), InvalidHidHandle);
         EXPECT_FALSE(
             bench.Transfer("hid-2", bench.Find("hid-1")->PlugId, [](BenchDevice&) { return true; }));
         EXPECT_EQ(bench.Plug(std::make_unique<SimHidDongle>(2)), "hid-3"); // the name stays taken
         GenuineDongleWorks(bench);
     }},
    {"SlotTemporary", "hid-1.dev.tmp", [](HostileFile&) { return std::string("quil-bench-slot 1\n"); },
     [](HostileFile& t, Kind) {
         DirectoryBench bench(t.Path(""));
         GenuineDongleWorks(bench);
         EXPECT_EQ(t.Temporaries("hid-1.dev.tmp"), std::vector<std::string>{});
     }},
    {"PlugIds", "plug-ids", [](HostileFile&) { return std::string("7"); },
     [](HostileFile& t, Kind) {
         DirectoryBench bench(t.Path(""));
         EXPECT_EQ(bench.Plug(std::make_unique<SimHidDongle>(2)), "");
         EXPECT_NE(bench.LastFailure().find("plug-ids"), std::string::npos) << bench.LastFailure();
         GenuineDongleWorks(bench);
     }},
    {"Latency", "latency", [](HostileFile&) { return std::string("250\n"); },
     [](HostileFile& t, Kind kind) {
         DirectoryBench bench(t.Path(""));
         EXPECT_EQ(bench.Latency(), microseconds(0));
         // A directory cannot be replaced by a file; anything else can.
         const bool kept = bench.SetLatency(microseconds(300));
         EXPECT_EQ(kept, kind != Kind::Directory);
         if (kept) {
             EXPECT_EQ(bench.Latency(), microseconds(300));
             EXPECT_EQ(LatencyOf(bench, "hid-1"), microseconds(300));
         } else {
             EXPECT_NE(bench.LastFailure().find("latency"), std::string::npos) << bench.LastFailure();
         }
         EXPECT_EQ(t.Temporaries(""), std::vector<std::string>{});
     }},
    {"LatencyTemporary", "latency.tmp", [](HostileFile&) { return std::string("250\n"); },
     [](HostileFile& t, Kind) {
         DirectoryBench bench(t.Path(""));
         EXPECT_TRUE(bench.SetLatency(microseconds(300))) << bench.LastFailure();
         EXPECT_EQ(bench.Latency(), microseconds(300));
         EXPECT_EQ(LatencyOf(bench, "hid-1"), microseconds(300));
         EXPECT_EQ(t.Temporaries("latency.tmp"), std::vector<std::string>{});
     }},
    // The report is looked up in the current directory: the bench directory here.
    {"Report", TLogFile::ReportFileName, [](HostileFile&) { return std::string("earlier\r\n"); },
     [](HostileFile& t, Kind kind) {
         ASSERT_EQ(::chdir(t.Path("").c_str()), 0); // in the child only
         TLogFile log;
         log.AddToReport("0123-4567-8901 line");
         // A huge report is still a report: the line goes at its end.
         const bool huge = kind == Kind::Huge;
         EXPECT_EQ(log.WriteReport(), huge);
         EXPECT_EQ(log.ReportLine, huge ? "0123-4567-8901 line" : "");
         if (huge) {
             std::ifstream report(TLogFile::ReportFileName, std::ios::binary);
             report.seekg(HugeSize);
             std::string tail(64, '\0');
             tail.resize(static_cast<std::size_t>(report.read(tail.data(), 64).gcount()));
             EXPECT_EQ(tail, "0123-4567-8901 line\r\n");
         }
     }},
};

TEST_P(HostileFile, EndsInBoundedTimeAndTouchesNothingOutside) {
    const auto& [kind, place] = GetParam();
    const std::string path = Path(place.File);
    if (!Make(kind.What, path, place.Plausible(*this)))
        GTEST_SKIP() << "this system cannot make a " << kind.Name << " here";
    Bounded([&] { place.Check(*this, kind.What); });
    EXPECT_EQ(FileText(outside), OutsideText);
    struct stat status {};
    ASSERT_EQ(::stat(outside.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

INSTANTIATE_TEST_SUITE_P(KindsAndPlaces, HostileFile,
                         testing::Combine(testing::ValuesIn(Kinds), testing::ValuesIn(Places)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name) + "At" +
                                    std::get<1>(info.param).Name;
                         });

} // namespace
