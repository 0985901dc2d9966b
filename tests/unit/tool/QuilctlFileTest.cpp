// The files quilctl reads (passwords, Data) and the results file it keeps: a file that is no plain
// file never blocks it, and a results row is kept whole or the run stops and says so.
#include "QuilctlFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace ToolProcess;
using namespace QuilctlFixture;
using namespace std::chrono_literals;

// Files written by processes started while it lives end at `bytes`, as on a disk that is full there.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &FSaved);
        rlimit limited = FSaved;
        limited.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &FSaved); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit FSaved{};
};

class QuilctlFiles : public Quilctl {
protected:
    // Ends the run when it takes longer than a file read should; false then.
    static bool EndsSoon(Process& run) {
        if (WaitFor([&] { return !run.Running(); }, 10s))
            return true;
        ::kill(run.Pid(), SIGKILL);
        return false;
    }
};

TEST_F(QuilctlFiles, AResultsFileThatTakesNoHeaderStopsTheRunBeforeAnyDongle) {
    const std::string slot = Plug({"hid"});
    const std::string blank = Memory(slot);
    const Outcome outcome = Ctl({"program", "--new-password-file", File("pw"), "--results", "/dev/full"});
    EXPECT_EQ(outcome.Exit, 1) << outcome.Out;
    ASSERT_EQ(Lines(outcome.Err).size(), 1u) << outcome.Err;
    EXPECT_NE(outcome.Err.find("--results"), std::string::npos) << outcome.Err;
    EXPECT_NE(outcome.Err.find("No space left on device"), std::string::npos) << outcome.Err;
    EXPECT_EQ(Memory(slot), blank);
    EXPECT_TRUE(Report().empty());
}

// The disk fills up with the first dongle's row: that dongle is programmed, its row is not kept
// (not even a part of it), the run says which dongle's row was lost and the next one stays blank.
TEST_F(QuilctlFiles, ARowThatCannotBeKeptLeavesNoPartAndStopsBeforeTheNextDongle) {
    const std::string first = Plug({"hid"});
    const std::string second = Plug({"hid"});
    const std::string blank = Memory(second);
    std::string kept = "time,slot,serial,identity,model,result\n";
    while (kept.size() < 256 * 1024)
        kept += "2026-01-01T00:00:00+0000,HID-1,0000-0000-0001,1234,hid,programmed\n";
    std::ofstream(FRoot / "work" / "results.csv", std::ios::binary) << kept;

    Outcome outcome;
    {
        // Room for a part of a row only.
        const FileSizeLimit full(kept.size() + 20);
        Process run = Start(QUILCTL, {"program", "--all", "--new-password-file", File("pw"), "--results",
                                      "results.csv", "--json"});
        outcome = run.Finish();
    }
    EXPECT_EQ(outcome.Exit, 1) << outcome.Err;
    ASSERT_EQ(Lines(outcome.Err).size(), 1u) << outcome.Err;
    EXPECT_NE(outcome.Err.find("--results"), std::string::npos) << outcome.Err;
    EXPECT_NE(outcome.Err.find("serial " + Serial(first)), std::string::npos) << outcome.Err;
    EXPECT_NE(outcome.Err.find("File too large"), std::string::npos) << outcome.Err;
    EXPECT_EQ(FileText(FRoot / "work" / "results.csv"), kept);
    EXPECT_TRUE(Takes(first, Password));
    EXPECT_EQ(Memory(second), blank);
    ASSERT_EQ(Lines(outcome.Out).size(), 1u) << outcome.Out;
    EXPECT_EQ(JsonObject(outcome.Out)["serial"], Serial(first));
}

// The programming report is a record as the results are: a line it cannot keep is said with the
// dongle's serial number and ends the run before the next dongle.
TEST_F(QuilctlFiles, AReportLineThatCannotBeKeptStopsBeforeTheNextDongle) {
    const std::string first = Plug({"hid"});
    const std::string second = Plug({"hid"});
    const std::string blank = Memory(second);
    std::string kept;
    while (kept.size() < 256 * 1024)
        kept += "0000-0000-0001 01/01/26 00:00:01 Lock Programmed- \r\n";
    std::ofstream(FRoot / "work" / "QuilReport.txt", std::ios::binary) << kept;

    Outcome outcome;
    {
        const FileSizeLimit full(kept.size() + 20);
        outcome = Start(QUILCTL, {"program", "--all", "--new-password-file", File("pw"), "--json"}).Finish();
    }
    EXPECT_EQ(outcome.Exit, 1) << outcome.Err;
    ASSERT_EQ(Lines(outcome.Err).size(), 1u) << outcome.Err;
    EXPECT_NE(outcome.Err.find("programming report QuilReport.txt"), std::string::npos) << outcome.Err;
    EXPECT_NE(outcome.Err.find("serial " + Serial(first)), std::string::npos) << outcome.Err;
    EXPECT_EQ(FileText(FRoot / "work" / "QuilReport.txt"), kept);
    EXPECT_TRUE(Takes(first, Password));
    EXPECT_EQ(Memory(second), blank);
}

// A reader of the rows that goes away (a pipe into head) loses no row: the row it could not take is
// kept in the results file, and the run stops before the next dongle.
TEST_F(QuilctlFiles, AReaderOfTheRowsThatGoesAwayLosesNoRow) {
    const std::vector<std::string> slots{Plug({"hid"}), Plug({"hid"}), Plug({"hid"})};
    const std::string third = Memory(slots[2]);
    const std::string command = std::string(QUILCTL) + " program --all --json --results results.csv " +
                                "--new-password-file " + File("pw") + " | head -n 1; exit ${PIPESTATUS[0]}";
    const Outcome outcome = Start("/bin/bash", {"-c", command}).Finish();
    EXPECT_EQ(outcome.Exit, 1) << outcome.Err;
    EXPECT_NE(outcome.Err.find("cannot print the row of HID-2"), std::string::npos) << outcome.Err;
    const std::vector<std::string> rows = Lines(FileText(FRoot / "work" / "results.csv"));
    ASSERT_EQ(rows.size(), 3u) << FileText(FRoot / "work" / "results.csv");
    EXPECT_TRUE(rows[2].ends_with("," + Serial(slots[1]) + "," + Listed(slots[1])[3] + ",hid,programmed")) << rows[2];
    EXPECT_EQ(Memory(slots[2]), third);
}

// Each file option given a FIFO nobody writes, a directory, a huge file, a missing or an unreadable
// file: the run ends at once with one line saying why, exit 2, and no dongle touched.
TEST_F(QuilctlFiles, AFileThatIsNoSmallPlainFileIsRefusedAtOnce) {
    const std::string slot = Plug({"hid"});
    const std::string before = DeviceFile(slot);
    ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0600), 0);
    fs::create_directory(File("dir"));
    {
        const int huge = ::open(File("huge").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(huge, 0);
        // Sparse: no disk space, and no line break in it.
        EXPECT_EQ(::ftruncate(huge, 3LL << 30), 0);
        ::close(huge);
    }
    std::ofstream(File("locked")) << Password << '\n';
    ::chmod(File("locked").c_str(), 0);
    const bool locksBite = ::geteuid() != 0;

    struct Case {
        std::vector<std::string> Args;
        const char* File;
        const char* Reason;
    };
    const std::vector<std::string> show{"show", "--password-file"};
    const std::vector<std::string> program{"program", "--new-password-file"};
    const std::vector<std::string> data{"program", "--new-password-file", File("pw"), "--data-file"};
    const std::vector<std::string> results{"program", "--new-password-file", File("pw"), "--results"};
    const std::vector<Case> cases{
        {show, "fifo", "not a regular file"},   {show, "dir", "not a regular file"},
        {show, "huge", "larger than 64 KiB"},   {show, "missing", "no such file"},
        {show, "locked", "not allowed"},        {program, "fifo", "not a regular file"},
        {program, "dir", "not a regular file"}, {program, "huge", "larger than 64 KiB"},
        {program, "missing", "no such file"},   {program, "locked", "not allowed"},
        {data, "fifo", "not a regular file"},   {data, "dir", "not a regular file"},
        {data, "huge", "larger than 64 KiB"},   {data, "missing", "no such file"},
        {data, "locked", "not allowed"},        {results, "fifo", "nothing reads it"},
        {results, "dir", "a directory"},        {results, "locked", "not allowed"},
    };
    for (const Case& c : cases) {
        if (std::string(c.File) == "locked" && !locksBite)
            continue;
        std::vector<std::string> args = c.Args;
        args.push_back(File(c.File));
        const std::string shown = args[0] + " " + args[args.size() - 2] + " " + c.File;
        Process run = Start(QUILCTL, args);
        if (!EndsSoon(run)) {
            ADD_FAILURE() << shown << ": still running";
            continue;
        }
        const Outcome outcome = run.Finish();
        EXPECT_EQ(outcome.Exit, 2) << shown << ": " << outcome.Err;
        EXPECT_EQ(Lines(outcome.Err).size(), 1u) << shown << ": " << outcome.Err;
        EXPECT_NE(outcome.Err.find("the file of " + args[args.size() - 2] + ": " + c.Reason), std::string::npos)
            << shown << ": " << outcome.Err;
        // The name may be a password given in the wrong place: it is not repeated.
        EXPECT_EQ(outcome.Err.find(File(c.File)), std::string::npos) << shown << ": " << outcome.Err;
        EXPECT_EQ(outcome.Out, "") << shown;
    }

    // Standard input without a line break is read no further than any file.
    Process run = Start(QUILCTL, {"show", "--password-file", "-"}, File("huge"));
    ASSERT_TRUE(EndsSoon(run));
    const Outcome outcome = run.Finish();
    EXPECT_EQ(outcome.Exit, 2) << outcome.Err;
    EXPECT_NE(outcome.Err.find("longer than 64 KiB"), std::string::npos) << outcome.Err;

    EXPECT_EQ(DeviceFile(slot), before);
    EXPECT_TRUE(Report().empty());
}

} // namespace
