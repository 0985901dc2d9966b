/*
 * Tests TLogFile's report. AddToReport queues a line, and WriteReport appends it with CRLF to
 * TLogFile::ReportFileName in the current directory, but only when that file already exists. A
 * failed or cut-short write returns false, empties ReportLine, leaves text in LastFailure and
 * keeps the file to whole lines. A later good write clears LastFailure. DateTimeText and
 * ProgrammedLine are checked for the date text and the line layout a programmed dongle gets.
 */
#include "untLogFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// Binary mode keeps the CRLF line ends byte for byte, as the exact comparisons below need.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

Clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // With tm_isdst set to -1, mktime decides whether daylight saving applies, so the result has
    // the given wall-clock fields in the local zone.
    tm.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&tm));
}

// Each test works in a fresh directory of its own as the current directory.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOld = fs::current_path();
        // The process id and the test name together keep parallel runs and different tests out of
        // each other's directory. Anything an earlier run left under the same name is removed
        // first.
        FDir = fs::temp_directory_path() / ("quil-log-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FDir);
        fs::create_directories(FDir);
        fs::current_path(FDir);
    }
    // The test leaves the directory before removing it, going back to where it started.
    void TearDown() override {
        fs::current_path(FOld);
        fs::remove_all(FDir);
    }
    // One dongle's cycle: add its programmed line, write it, then clear it so the next dongle
    // starts from an empty line.
    void Program(TLogFile& log, const std::string& serial) {
        log.AddToReport(TLogFile::ProgrammedLine(serial, Clock::now()));
        log.WriteReport();
        log.ClearReport();
    }

    fs::path FOld, FDir;
};

} // namespace

TEST_F(LogFileTest, NoReportFileMeansNoOutputAndNoFileCreated) {
    TLogFile log;
    log.AddToReport("0123-4567-8901 line");
    EXPECT_FALSE(log.WriteReport());
    EXPECT_FALSE(fs::exists(TLogFile::ReportFileName));
    EXPECT_EQ(log.LastFailure(), ""); // no report is wanted: nothing failed
    EXPECT_EQ(log.ReportLine, "0123-4567-8901 line"); // left for the caller to clear
}

TEST_F(LogFileTest, ThreeProgrammingsGiveThreeLinesInOrder) {
    // An empty report file must exist first, since without it WriteReport writes nothing.
    std::ofstream(TLogFile::ReportFileName).close();
    TLogFile log;
    for (const char* serial : {"0001-0002-0003", "0004-0005-0006", "0007-0008-0009"})
        Program(log, serial);

    const std::string content = ReadFile(TLogFile::ReportFileName);
    std::vector<std::string> lines;
    // This splits on CRLF only, so a trailing fragment without CRLF is not collected and the size
    // check below catches it.
    for (size_t start = 0, end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(content.substr(start, end - start));
    ASSERT_EQ(lines.size(), 3u);
    // The total is 3 lines plus 3 two-byte CRLFs.
    EXPECT_EQ(content.size(), lines[0].size() + lines[1].size() + lines[2].size() + 6); // nothing else
    const char* serials[] = {"0001-0002-0003 ", "0004-0005-0006 ", "0007-0008-0009 "};
    for (int i = 0; i < 3; ++i) {
        // rfind from position 0 succeeds only if the line starts with the serial and its space.
        EXPECT_EQ(lines[i].rfind(serials[i], 0), 0u) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(" Lock Programmed- ")) << lines[i];
        EXPECT_EQ(lines[i].find('\n'), std::string::npos);
    }
}

TEST_F(LogFileTest, AppendsToWhatTheFileAlreadyHolds) {
    std::ofstream(TLogFile::ReportFileName, std::ios::binary) << "earlier\r\n";
    TLogFile log;
    log.AddToReport("next");
    EXPECT_TRUE(log.WriteReport());
    EXPECT_EQ(ReadFile(TLogFile::ReportFileName), "earlier\r\nnext\r\n");
}

TEST_F(LogFileTest, EachWorkingDirectoryUsesItsOwnReport) {
    fs::create_directories("a");
    fs::create_directories("b");
    std::ofstream("a/QuilReport.txt").close();
    std::ofstream("b/QuilReport.txt").close();
    TLogFile log;
    // A single TLogFile writes to the report of whichever directory is current when WriteReport
    // runs.
    fs::current_path("a");
    Program(log, "1111-1111-1111");
    fs::current_path("../b");
    Program(log, "2222-2222-2222");
    fs::current_path("..");
    EXPECT_EQ(ReadFile("a/QuilReport.txt").rfind("1111-1111-1111 ", 0), 0u);
    EXPECT_EQ(ReadFile("b/QuilReport.txt").rfind("2222-2222-2222 ", 0), 0u);
    EXPECT_EQ(ReadFile("a/QuilReport.txt").find("2222"), std::string::npos);
}

// A report that cannot be written raises nothing and leaves no text behind to be glued to the
// next dongle's line.
TEST_F(LogFileTest, FailedWriteDropsTheLine) {
    struct Case {
        const char* name;
        void (*makeUnwritable)();
    };
    const Case cases[] = {
        {"directory in its place", [] { fs::create_directory(TLogFile::ReportFileName); }},
        {"read-only file",
         [] {
             std::ofstream(TLogFile::ReportFileName).close();
             fs::permissions(TLogFile::ReportFileName, fs::perms::owner_read);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "read-only file" && ::geteuid() == 0)
            continue; // permissions do not stop root
        c.makeUnwritable();
        TLogFile log;
        log.AddToReport("first dongle");
        // The inner check sits inside EXPECT_NO_THROW, so both an exception and a true result fail
        // the test.
        EXPECT_NO_THROW(EXPECT_FALSE(log.WriteReport()));
        EXPECT_EQ(log.ReportLine, "");
        EXPECT_NE(log.LastFailure(), "");

        // fs::remove also removes the empty directory case. A fresh writable file then shows that
        // the same object recovers.
        fs::remove(TLogFile::ReportFileName);
        std::ofstream(TLogFile::ReportFileName).close();
        log.AddToReport("second dongle");
        EXPECT_TRUE(log.WriteReport());
        EXPECT_EQ(log.LastFailure(), "");
        EXPECT_EQ(ReadFile(TLogFile::ReportFileName), "second dongle\r\n");
        fs::remove(TLogFile::ReportFileName);
    }
}

// A line cut short (disk or quota full) is taken back whole, so that the report holds complete lines
// only and the next dongle's line starts a line of its own.
TEST_F(LogFileTest, ALineCutShortIsTakenBack) {
    const std::string earlier = "0001-0002-0003 earlier Lock Programmed- \r\n";
    std::ofstream(TLogFile::ReportFileName, std::ios::binary) << earlier;
    // The file may grow by a few bytes only: the write stops inside the line.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of killing
        // the child.
        std::signal(SIGXFSZ, SIG_IGN);
        // Only 10 bytes past the earlier line are allowed, fewer than the new 42-character line
        // plus CRLF, so the write stops part-way.
        const rlimit limit{earlier.size() + 10, earlier.size() + 10};
        TLogFile log;
        log.AddToReport("0004-0005-0006 cut short Lock Programmed- ");
        const bool written = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 && log.WriteReport();
        ::_exit(written ? 1 : !log.ReportLine.empty() ? 2 : log.LastFailure().empty() ? 3 : 0);
    }
    int status = 0;
    // The child's exit code carries its verdict: 0 means the failure was reported, the line was
    // dropped and LastFailure was set.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: the write was reported whole; 2: the line was kept; 3: the failure was not told";
    // The partial bytes must be gone, leaving exactly the earlier content.
    EXPECT_EQ(ReadFile(TLogFile::ReportFileName), earlier);

    TLogFile log;
    log.AddToReport("0007-0008-0009 next");
    EXPECT_TRUE(log.WriteReport());
    // The next line starts cleanly after the earlier one, with no leftover fragment before it.
    EXPECT_EQ(ReadFile(TLogFile::ReportFileName), earlier + "0007-0008-0009 next\r\n");
}

TEST(ReportDateTime, ShortDateBlankLongTimeAndDateAloneAtMidnight) {
    // The C locale's short date is %m/%d/%y and its long time %H:%M:%S.
    EXPECT_EQ(TLogFile::DateTimeText(LocalTime(2026, 12, 11, 21, 41, 7), "C"), "12/11/26 21:41:07");
    // Exactly midnight prints the date alone, while one second later the zero-padded time comes
    // back.
    EXPECT_EQ(TLogFile::DateTimeText(LocalTime(2026, 12, 11, 0, 0, 0), "C"), "12/11/26");
    EXPECT_EQ(TLogFile::DateTimeText(LocalTime(2026, 12, 11, 0, 0, 1), "C"), "12/11/26 00:00:01");
    // Month and day are zero-padded, and the year has two digits.
    EXPECT_EQ(TLogFile::DateTimeText(LocalTime(2027, 1, 2, 12, 0, 0), "C"), "01/02/27 12:00:00");
}

TEST(ReportDateTime, UnknownLocaleFallsBackToTheCLocale) {
    const auto when = LocalTime(2026, 3, 4, 5, 6, 7);
    // An unknown locale name gives the same text as "C" rather than an error.
    EXPECT_EQ(TLogFile::DateTimeText(when, "xx_NOWHERE.UTF-8"), TLogFile::DateTimeText(when, "C"));
}

TEST(ReportDateTime, LineHasTheFourFieldsInOrder) {
    const std::string line = TLogFile::ProgrammedLine("0123-4567-8901", LocalTime(2026, 12, 11, 0, 0, 0));
    // The line is the serial, a space, the date text in the default locale, then the fixed tail.
    EXPECT_EQ(line, "0123-4567-8901 " + TLogFile::DateTimeText(LocalTime(2026, 12, 11, 0, 0, 0)) +
                        " Lock Programmed- ");
}
