/*
 * Integration tests that run the quil-bench tool as a child process against a bench directory
 * private to each test. The QuilBench fixture creates a fresh root under XDG_RUNTIME_DIR or /tmp.
 * Its helpers add "--dir <root>/bench" in front of every command and turn the tool's output into
 * lines, whitespace-split words or a key-to-text map through ToolProcess. Tests plug dongles, read
 * them back through list, show, check-password and the saved .dev files, and check the exit codes:
 * 0 for success, 1 for a password that does not match, 2 for anything refused. Some tests start
 * several processes before waiting on any, and some run the tool under a file size limit.
 */
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace ToolProcess;

// Splits on any run of whitespace, so "hid-1  hid" gives two words and a blank line gives none;
// list lines are compared field by field this way.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Each test has its own bench directory and working directory (which holds an empty programming
// report, so that any report line would show).
class QuilBench : public testing::Test {
protected:
    // The directory name joins the process id and the test name, so concurrent test binaries and
    // different tests never share a root; remove_all clears anything left by an earlier run that
    // had the same pid.
    void SetUp() override {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // Falls back to /tmp when XDG_RUNTIME_DIR is unset.
        FRoot = fs::path(runtime != nullptr ? runtime : "/tmp") /
                ("tool-test-" + std::to_string(::getpid()) + "-" + test->name());
        // FName is assigned and then edited in place: every character other than a letter, digit
        // or '-' becomes '_', so "tool-test-42-A/B" becomes "tool-test-42-A_B" and stays a single
        // path component.
        for (char& c : FName = FRoot.filename().string())
            c = std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
        FRoot = FRoot.parent_path() / FName;
        fs::remove_all(FRoot);
        fs::create_directories(FRoot / "work");
        // The report starts out existing and empty, so Report() reads "" rather than failing, and
        // any line the tool appends makes it non-empty.
        std::ofstream(FRoot / "work" / "QuilReport.txt").flush();
    }
    void TearDown() override { fs::remove_all(FRoot); }

    // SetUp never creates this directory; AnUnusableBenchDirectoryIsNamed relies on the tool
    // treating a bench that does not exist yet as empty.
    std::string Bench() const { return (FRoot / "bench").string(); }
    std::string Report() const { return FileText(FRoot / "work" / "QuilReport.txt"); }

    // ++FRuns gives each process its own path under the root. Standard input defaults to /dev/null
    // so that a command reading it gets end of file at once.
    Process Start(std::vector<std::string> args, const std::string& input = "/dev/null") {
        args.insert(args.begin(), {"--dir", Bench()});
        return Process(QUIL_BENCH, std::move(args), FRoot / ("run" + std::to_string(++FRuns)), FRoot / "work",
                       input);
    }
    Outcome Run(std::vector<std::string> args) { return Start(std::move(args)).Finish(); }
    // The tool where no file may grow beyond 512 bytes, as on a full disk; the kernel's signal for
    // it is ignored, so that writes fail instead.
    Outcome RunOnFullDisk(std::vector<std::string> args) {
        // Inside the script "$0" is QUIL_BENCH and "$@" holds the remaining arguments. exec
        // replaces the shell, so the tool inherits the limit and the ignored signal, and its exit
        // status becomes the outcome's.
        args.insert(args.begin(),
                    {"-c", "ulimit -f 1; trap '' XFSZ; exec \"$0\" \"$@\"", QUIL_BENCH, "--dir", Bench()});
        return Process("/bin/sh", std::move(args), FRoot / ("run" + std::to_string(++FRuns)), FRoot / "work")
            .Finish();
    }
    // Looks only at the top level of the bench, not at subdirectories.
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(Bench()))
            if (entry.path().extension() == ".tmp")
                found.push_back(entry.path().filename().string());
        return found;
    }

    // Plugs and returns the slot; the plug must print the slot's name and nothing else.
    std::string Plug(std::vector<std::string> args) {
        args.insert(args.begin(), "plug");
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.Exit, 0) << outcome.Err;
        EXPECT_EQ(outcome.Err, "");
        EXPECT_EQ(Lines(outcome.Out).size(), 1u) << outcome.Out;
        // Returns an empty string when the tool printed nothing, so callers that compare the slot
        // fail instead of calling front() on an empty vector.
        return Lines(outcome.Out).empty() ? std::string() : Lines(outcome.Out).front();
    }
    std::map<std::string, std::string> ShowJson(const std::string& slot) {
        const Outcome outcome = Run({"show", slot, "--json"});
        EXPECT_EQ(outcome.Exit, 0) << outcome.Err;
        // Values are compared as text, so booleans and null show up as "true", "false" and "null".
        return JsonObject(outcome.Out);
    }
    // The per-transfer latency the slot's dongle keeps in its file, in microseconds; -1 when absent.
    long long SavedLatency(const std::string& slot) {
        const std::string text = FileText(fs::path(Bench()) / (slot + ".dev"));
        // An hid- slot keeps its latency as the third number on its "state" line; every other slot
        // has a line of its own, "latency-us".
        const bool hid = slot.rfind("hid-", 0) == 0;
        // The leading "\n" means a match has to start a line, so the key is never found inside
        // another value. The first line of the file can never match.
        const std::size_t at = text.find(hid ? "\nstate " : "\nlatency-us ");
        if (at == std::string::npos)
            return -1;
        // Reads from the space after the key, so "\nstate 123 45 250" skips 123 and 45 and returns
        // 250.
        std::istringstream in(text.substr(text.find(' ', at + 1)));
        unsigned long long random = 0, transfers = 0;
        long long latency = -1;
        if (hid)
            in >> random >> transfers; // the numbers ahead of it in the dongle's state
        in >> latency;
        return latency;
    }
    std::vector<std::string> List() {
        const Outcome outcome = Run({"list"});
        EXPECT_EQ(outcome.Exit, 0) << outcome.Err;
        return Lines(outcome.Out);
    }

    // FRoot is the test's root, holding bench, work and every run path; FName is its sanitized
    // last component; FRuns counts processes so that their paths stay distinct.
    fs::path FRoot;
    std::string FName;
    int FRuns = 0;
};

// Exactly 16 characters with no blanks; BadInputIsRefusedWithAMessage shows that both shorter and
// longer passwords are refused.
const char* const Password = "Quil2026Passw0rd";

// Kind is the slot prefix the model is filed under, Expected holds show --json values, and
// DataLength is the length of the model's whole Data area as show returns it.
struct ModelCase {
    const char* Model;
    const char* Kind;
    std::vector<std::string> Options; // besides the serial number, identity word and password
    std::map<std::string, std::string> Expected;
    std::size_t DataLength;
};

// The order matters: DamageAndUnplug expects these models in the slots hid-1, hid-2, legacy-1,
// legacy-2 and legacy-3. legacy201 reports Version 202. legacy202 reports SpecialId "QUIL LEGACY"
// although none is passed. plus's counter of 65535 is the highest value accepted, since 65536 is
// refused.
const std::vector<ModelCase> ModelCases{
    {"hid",
     "hid",
     {"--data", "Site licence", "--counter", "5", "--timer", "365", "--exe-counter", "9", "--max-users", "20",
      "--specified-users", "3", "--version", "7", "--special-id", "ACME HID"},
     {{"Model", "hid"},
      {"ModelCode", "6839"},
      {"Counter", "5"},
      {"Timer", "365"},
      {"ExeCounter", "9"},
      {"MaxNetworkUsers", "20"},
      {"SpecifiedNetworkUsers", "3"},
      {"Version", "7"},
      {"SpecialId", "ACME HID"}},
     150},
    {"plus",
     "hid",
     {"--special-id", "ACME PLUS", "--counter", "65535", "--version", "12"},
     {{"Model", "plus"},
      {"ModelCode", "29579"},
      {"Counter", "65535"},
      {"Version", "12"},
      {"SpecialId", "ACME PLUS"}},
     150},
    {"legacy202",
     "legacy",
     {"--data", "Legacy 202", "--counter", "7", "--max-users", "255", "--specified-users", "255"},
     {{"Model", "legacy202"},
      {"ModelCode", "null"},
      {"Counter", "7"},
      {"MaxNetworkUsers", "255"},
      {"SpecifiedNetworkUsers", "255"},
      {"Version", "202"},
      {"SpecialId", "QUIL LEGACY"}},
     60},
    {"legacy230",
     "legacy",
     {"--data", "Legacy 230", "--timer", "1000", "--exe-counter", "3", "--max-users", "300",
      "--specified-users", "299"},
     {{"Model", "legacy230"},
      {"ModelCode", "null"},
      {"Timer", "1000"},
      {"ExeCounter", "3"},
      {"MaxNetworkUsers", "300"},
      {"SpecifiedNetworkUsers", "299"},
      {"Version", "230"}},
     150},
    {"legacy201",
     "legacy",
     {"--special-id", "OLD ONE", "--counter", "12"},
     {{"Model", "legacy201"},
      {"ModelCode", "null"},
      {"Counter", "12"},
      {"Version", "202"},
      {"SpecialId", "OLD ONE"}},
     60},
};

} // namespace

// Plug every model with values, then see them as the program reads them: list, show --json with
// exactly the documented keys, the password checks. Plugging writes no programming report.
TEST_F(QuilBench, EveryModelShowsWhatWasPlugged) {
    const std::vector<std::string> keys{
        "Data",       "SerialNumber", "HasPassword",           "Timer",
        "ExeCounter", "Counter",      "SpecifiedNetworkUsers", "MaxNetworkUsers",
        "SpecialId",  "Version",      "IdentityWord",          "Model",
        "ModelCode",  "Damaged",      "SpecialAreaBad"};
    unsigned number = 0;
    std::map<std::string, unsigned> perKind;
    std::vector<std::vector<std::string>> expectedList;
    for (const ModelCase& c : ModelCases) {
        SCOPED_TRACE(c.Model);
        ++number;
        // The last group stays at four digits only while there are no more than nine cases.
        const std::string serial = "1000-2000-300" + std::to_string(number);
        const std::string id = "A1B" + std::to_string(number);
        std::vector<std::string> args{c.Model, "--serial", serial, "--id", id, "--password", Password};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const std::string slot = Plug(args);
        // Numbering is per Kind, so the plus model takes hid-2; the five cases fill hid-1, hid-2,
        // legacy-1, legacy-2 and legacy-3.
        EXPECT_EQ(slot, std::string(c.Kind) + "-" + std::to_string(++perKind[c.Kind]));
        // Five words per list line: slot, model, serial, identity word as given in hex, and
        // "password" or "blank".
        expectedList.push_back({slot, c.Model, serial, id, "password"});

        const auto shown = ShowJson(slot);
        std::vector<std::string> shownKeys;
        for (const auto& [key, value] : shown)
            shownKeys.push_back(key);
        EXPECT_EQ(shownKeys.size(), keys.size());
        for (const std::string& key : keys)
            EXPECT_EQ(shown.count(key), 1u) << key;
        for (const auto& [key, value] : c.Expected)
            EXPECT_EQ(shown.at(key), value) << key;
        EXPECT_EQ(shown.at("SerialNumber"), serial);
        // show reports the identity word in decimal: "A1B1" is 0xA1B1, which is 41393.
        EXPECT_EQ(shown.at("IdentityWord"), std::to_string(std::stoi(id, nullptr, 16)));
        EXPECT_EQ(shown.at("HasPassword"), "true");
        EXPECT_EQ(shown.at("Damaged"), "false");
        EXPECT_EQ(shown.at("SpecialAreaBad"), "false");
        // Data is shown untrimmed: the whole area of the model.
        EXPECT_EQ(shown.at("Data").size(), c.DataLength);

        EXPECT_EQ(Run({"check-password", slot, Password}).Exit, 0);
        // Differs from Password only in the case of the last letter, so the check has to be case
        // sensitive.
        EXPECT_EQ(Run({"check-password", slot, "Quil2026Passw0rD"}).Exit, 1);
        EXPECT_EQ(Run({"check-password", slot, ""}).Exit, 1);
    }
    // One line per dongle, in slot order: hid-1, hid-2, legacy-1, ...
    std::vector<std::vector<std::string>> listed;
    for (const std::string& line : List())
        listed.push_back(Words(line));
    EXPECT_EQ(listed, expectedList);
    // The report is still the empty file SetUp wrote.
    EXPECT_EQ(Report(), "");
}

// The text form of show, a Data text with blanks inside, and defaults: blank dongles with new serial
// numbers and identity words.
TEST_F(QuilBench, DefaultsAreBlankAndNewForEveryDongle) {
    // All three are plugged without options, so each serial and identity word comes from the tool.
    for (int i = 0; i < 2; ++i)
        Plug({"hid"});
    Plug({"legacy230"});
    const auto listed = List();
    ASSERT_EQ(listed.size(), 3u);
    std::map<std::string, int> serials, ids;
    for (const std::string& line : listed) {
        const auto words = Words(line);
        ASSERT_EQ(words.size(), 5u) << line;
        EXPECT_EQ(words[4], "blank");
        ++serials[words[2]];
        ++ids[words[3]];
    }
    // Three distinct keys in each map means no serial or identity word was reused.
    EXPECT_EQ(serials.size(), 3u);
    EXPECT_EQ(ids.size(), 3u);

    const Outcome shown = Run({"show", "hid-1"});
    EXPECT_EQ(shown.Exit, 0);
    // Surrounding each expected line with newlines keeps "Counter: 0" from matching inside
    // "ExeCounter: 0", and the "\n" prepended to Out lets the first line match.
    for (const char* line : {"Model: hid", "ModelCode: 6839", "HasPassword: false", "Counter: 0",
                             "MaxNetworkUsers: 10", "Damaged: false"})
        EXPECT_NE(("\n" + shown.Out).find(std::string("\n") + line + "\n"), std::string::npos) << line;
    // A blank dongle opens with the empty password.
    EXPECT_EQ(Run({"check-password", "hid-1", ""}).Exit, 0);

    // A Plus dongle without password stores the encoding of the empty one, which opens it: it
    // holds no password, in show as in list.
    const std::string plus = Plug({"plus", "--data", " two  words "});
    const auto content = ShowJson(plus);
    // The leading blank is dropped, the inner pair is kept, and the rest of the area reads as
    // blanks.
    EXPECT_EQ(content.at("Data").substr(0, 12), "two  words  ");
    EXPECT_EQ(content.at("ModelCode"), "29579");
    EXPECT_EQ(content.at("HasPassword"), "false");
    // Slots are listed in order, hid-1, hid-2, hid-3, legacy-1, so the plus dongle in hid-3 is at
    // index 2.
    const auto plusLine = Words(List().at(2));
    ASSERT_EQ(plusLine.size(), 5u);
    EXPECT_EQ(plusLine[0], plus);
    EXPECT_EQ(plusLine[1], "plus");
    EXPECT_EQ(plusLine[4], "blank");
}

// Damage leaves each model reported as damaged; unplug removes exactly that dongle.
TEST_F(QuilBench, DamageAndUnplug) {
    for (const ModelCase& c : ModelCases)
        Plug({c.Model, "--password", Password});
    // Gives each dongle from ModelCases, plugged in order, a damaged state.
    for (const char* slot : {"hid-1", "hid-2", "legacy-1", "legacy-2", "legacy-3"}) {
        SCOPED_TRACE(slot);
        const Outcome damaged = Run({"damage", slot});
        EXPECT_EQ(damaged.Exit, 0) << damaged.Err;
        // A successful damage prints nothing.
        EXPECT_EQ(damaged.Out, "");
        const Outcome shown = Run({"show", slot});
        EXPECT_NE(shown.Out.find("\nDamaged: true\n"), std::string::npos) << shown.Out;
    }
    EXPECT_EQ(Run({"unplug", "hid-2"}).Exit, 0);
    EXPECT_EQ(Run({"unplug", "legacy-1"}).Exit, 0);
    std::vector<std::string> slots;
    for (const std::string& line : List())
        slots.push_back(Words(line).front());
    EXPECT_EQ(slots, (std::vector<std::string>{"hid-1", "legacy-2", "legacy-3"}));
    // A slot that has been removed is refused the same way as bad input, with exit 2.
    EXPECT_EQ(Run({"show", "hid-2"}).Exit, 2);
    // The freed hid-2 is handed out again in preference to hid-3.
    EXPECT_EQ(Plug({"hid"}), "hid-2");
}

// Bad input: a one-line message, a non-zero exit, no crash, and the bench unchanged.
TEST_F(QuilBench, BadInputIsRefusedWithAMessage) {
    // The bench holds hid-1 alone; the cases name slots that are absent and values just past each
    // limit, for example 151 data bytes where 150 fit, or a serial with a letter in it.
    Plug({"hid"});
    const std::vector<std::vector<std::string>> cases{
        {},
        {"frob"},
        {"plug"},
        {"plug", "hid3"},
        {"plug", "hid", "--counter", "65536"},
        {"plug", "hid", "--counter", "-1"},
        {"plug", "hid", "--timer", "1e3"},
        {"plug", "hid", "--exe-counter"},
        {"plug", "hid", "--data", std::string(151, 'x')},
        {"plug", "legacy202", "--data", std::string(61, 'x')},
        {"plug", "hid", "--special-id", std::string(17, 'x')},
        {"plug", "hid", "--password", "short"},
        {"plug", "hid", "--password", "sixteen with gap"},
        {"plug", "hid", "--password", std::string(17, 'p')},
        {"plug", "hid", "--serial", "1234-5678-901"},
        {"plug", "hid", "--serial", "1234-5678-90a1"},
        {"plug", "hid", "--id", "12345"},
        {"plug", "hid", "--id", "g1"},
        {"plug", "legacy202", "--max-users", "256"},
        {"plug", "hid", "--max-users", "4", "--specified-users", "5"},
        {"plug", "hid", "--version", "9"},
        {"plug", "plus", "--version", "32"},
        {"plug", "legacy230", "--version", "1"},
        {"plug", "hid", "--colour", "red"},
        {"plug", "hid", "--data", "\xE2\x82\xAC"}, // a character outside the dongles' set
        {"show"},
        {"show", "hid-2"},
        {"show", "hid-0"},
        {"show", "../hid-1"},
        {"show", "hid-1", "--xml"},
        {"check-password", "hid-1"},
        {"check-password", "legacy-1", "x"},
        {"unplug", "plus-1"},
        {"damage", "hid-7"},
        {"latency", "fast"},
        {"latency", "-1"},
        {"latency", "1000001"},
        {"list", "--dir"},
        // Values with control characters are shown escaped, on the one line.
        {"plug", "hid", "--counter", "1\n2"},
        {"plug", "hid\x1b[2J"},
        {"plug", "hid", "--data\n", "x"},
        {"plug", "hid", "--serial", "1234-5678-9\r01"},
        {"show", "hid-1\nquil-bench: forged"},
        {"unplug", "hid-1\x1b]0;title\x07"},
        {"plug", "hid", "--password-file", "/nonexistent/password"},
        {"plug", "hid", "--password-file"},
    };
    for (const auto& args : cases) {
        const Outcome outcome = Run(args);
        const std::string shown = testing::PrintToString(args);
        EXPECT_EQ(outcome.Exit, 2) << shown;
        EXPECT_EQ(outcome.Out, "") << shown;
        EXPECT_EQ(Lines(outcome.Err).size(), 1u) << shown << outcome.Err;
        EXPECT_EQ(outcome.Err.rfind("quil-bench: ", 0), 0u) << shown << outcome.Err;
        // The sample values carry newlines, escape sequences and carriage returns; they have to
        // appear escaped, or the count goes above one.
        EXPECT_EQ(std::count_if(outcome.Err.begin(), outcome.Err.end(),
                                [](char c) { return std::iscntrl(static_cast<unsigned char>(c)); }),
                  1)
            << shown << outcome.Err; // the line end only
    }
    // Bench unchanged: hid-1 is still the only dongle, and it is not damaged.
    EXPECT_EQ(List().size(), 1u);
    EXPECT_EQ(ShowJson("hid-1").at("Damaged"), "false");
}

// Latency, to the microsecond, applies to the dongles plugged and to those plugged later, is kept
// in their saved state and slows every transfer down.
TEST_F(QuilBench, LatencySlowsEveryDongleOfTheBench) {
    Plug({"legacy202"});
    // Each round plugs a new hid dongle after setting latency, so the value has to reach both
    // legacy-1, plugged earlier, and the fresh slot.
    for (const int microseconds : {250, 2000}) {
        ASSERT_EQ(Run({"latency", std::to_string(microseconds)}).Exit, 0);
        const std::string later = Plug({"hid"});
        for (const std::string& slot : {std::string("legacy-1"), later}) {
            EXPECT_EQ(SavedLatency(slot), microseconds) << slot;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(Run({"check-password", slot, ""}).Exit, 0);
            // Finding and checking takes far more than 25 transfers.
            EXPECT_GE(std::chrono::steady_clock::now() - start, 25 * std::chrono::microseconds(microseconds))
                << slot;
        }
    }
    // Zero has to reach every dongle, including hid-1 from the first round.
    ASSERT_EQ(Run({"latency", "0"}).Exit, 0);
    for (const char* slot : {"legacy-1", "hid-1", "hid-2"})
        EXPECT_EQ(SavedLatency(slot), 0) << slot;
    EXPECT_EQ(ShowJson("hid-1").at("Damaged"), "false");
}

// Several processes at once on one bench directory: reads of the same dongles and plugs of new ones
// all succeed, and every dongle keeps its content.
TEST_F(QuilBench, ProcessesAtOnceKeepEveryDongleIntact) {
    Plug({"hid", "--password", Password, "--data", "shared", "--counter", "77"});
    Plug({"legacy230", "--password", Password, "--data", "shared too", "--counter", "78"});
    const auto hidBefore = ShowJson("hid-1");
    const auto legacyBefore = ShowJson("legacy-1");
    // Each round's plug takes the next hid slot: hid-2 in the first round, hid-3 in the second.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::unique_ptr<Process>> processes;
        // The path index is taken before each push, so the four shows use show0 to show3, and
        // outcomes 0 to 3 line up with the checks below.
        for (const char* slot : {"hid-1", "legacy-1", "hid-1", "legacy-1"})
            processes.push_back(std::make_unique<Process>(
                QUIL_BENCH, std::vector<std::string>{"--dir", Bench(), "show", slot, "--json"},
                FRoot / ("show" + std::to_string(processes.size())), FRoot / "work"));
        processes.push_back(std::make_unique<Process>(
            QUIL_BENCH, std::vector<std::string>{"--dir", Bench(), "plug", "plus", "--password", Password},
            FRoot / "plug1", FRoot / "work"));
        processes.push_back(std::make_unique<Process>(
            QUIL_BENCH, std::vector<std::string>{"--dir", Bench(), "check-password", "hid-1", Password},
            FRoot / "check", FRoot / "work"));
        std::vector<Outcome> outcomes;
        // Every process has been started before the first Finish, so all six run at the same time;
        // Finish then collects them in order.
        for (auto& process : processes)
            outcomes.push_back(process->Finish());
        for (std::size_t i = 0; i < outcomes.size(); ++i)
            EXPECT_EQ(outcomes[i].Exit, 0) << i << ": " << outcomes[i].Err;
        EXPECT_EQ(JsonObject(outcomes[0].Out), hidBefore);
        EXPECT_EQ(JsonObject(outcomes[1].Out), legacyBefore);
        EXPECT_EQ(JsonObject(outcomes[2].Out), hidBefore);
        EXPECT_EQ(JsonObject(outcomes[3].Out), legacyBefore);
    }
    EXPECT_EQ(ShowJson("hid-1"), hidBefore);
    EXPECT_EQ(ShowJson("legacy-1"), legacyBefore);
    const auto listed = List();
    ASSERT_EQ(listed.size(), 4u);
    // The list runs hid-1, hid-2, hid-3, legacy-1, the two plus dongles taking the hid numbers
    // between the original two.
    EXPECT_EQ(Words(listed[1]).front(), "hid-2");
    EXPECT_EQ(Words(listed[2]).front(), "hid-3");
    for (const char* slot : {"hid-2", "hid-3"})
        EXPECT_EQ(ShowJson(slot).at("Damaged"), "false");
}

// The demo set: seeded once into an empty bench, with the passwords printed that open the dongles.
TEST_F(QuilBench, DemoBenchIsSeededOnceWithItsPasswords) {
    // The seeder is its own program and is passed the tool's path.
    const auto seed = [&] {
        return Process(SEED_DEMO_BENCH, {"--dir", Bench(), "--tool", QUIL_BENCH}, FRoot / "seed",
                       FRoot / "work")
            .Finish();
    };
    const Outcome seeded = seed();
    ASSERT_EQ(seeded.Exit, 0) << seeded.Err;
    const auto listed = List();
    ASSERT_EQ(listed.size(), 4u);
    // hid-1 is seeded blank; each of the others has a password, which has to appear in the
    // seeder's output and open its dongle.
    const std::vector<std::pair<std::string, std::string>> dongles{{"hid-1", ""},
                                                                   {"hid-2", "QuilDemoHid12345"},
                                                                   {"hid-3", "QuilDemoPlus1234"},
                                                                   {"legacy-1", "QuilDemoLegacy23"}};
    for (std::size_t i = 0; i < dongles.size(); ++i) {
        const auto& [slot, password] = dongles[i];
        EXPECT_EQ(Words(listed[i]).front(), slot);
        EXPECT_EQ(Words(listed[i]).back(), password.empty() ? "blank" : "password");
        if (!password.empty()) {
            EXPECT_NE(seeded.Out.find(password), std::string::npos) << password;
            EXPECT_EQ(Run({"check-password", slot, password}).Exit, 0) << slot;
        }
    }
    EXPECT_EQ(Words(listed[1])[1], "hid");
    EXPECT_EQ(Words(listed[2])[1], "plus");
    EXPECT_EQ(ShowJson("hid-3").at("SpecialId"), "DEMO PLUS");
    EXPECT_EQ(Words(listed[3])[1], "legacy230");

    // A second seed on a bench that is no longer empty succeeds and adds nothing.
    EXPECT_EQ(seed().Exit, 0);
    EXPECT_EQ(List(), listed);
    EXPECT_EQ(Report(), "");
}

// show prints what a dongle holds, control characters escaped, so that no text on a dongle can
// reach the terminal as a command or forge a line; --json gives the bytes back exactly.
TEST_F(QuilBench, ShowEscapesControlCharacters) {
    // The data holds an escape sequence, a newline followed by a forged field line, a backslash, a
    // UTF-8 C1 control and an accented letter, the last of which show has to print unchanged.
    const std::string data = "a\x1b[2Jb\nSpecialId: forged\\ \xC2\x9B \xC3\xA9";
    const std::string slot = Plug({"hid", "--data", data, "--special-id", "X\nDamaged: true"});
    const Outcome shown = Run({"show", slot});
    ASSERT_EQ(shown.Exit, 0) << shown.Err;
    EXPECT_EQ(std::count(shown.Out.begin(), shown.Out.end(), '\x1b'), 0);
    EXPECT_EQ(shown.Out.find("\xC2\x9B"), std::string::npos); // a C1 control is one as well
    const auto lines = Lines(shown.Out);
    // As many lines as show --json has keys, so none of the embedded newlines started a line of
    // its own.
    EXPECT_EQ(lines.size(), 15u) << shown.Out;
    EXPECT_EQ(lines.at(2).rfind("Data: a\\x1b[2Jb\\nSpecialId: forged\\\\ \\u009b \xC3\xA9 ", 0), 0u)
        << lines.at(2);
    EXPECT_EQ(lines.at(10), "SpecialId: X\\nDamaged: true");
    const auto json = ShowJson(slot);
    EXPECT_EQ(json.at("Data").substr(0, 29), "a\x1b[2Jb\nSpecialId: forged\\ \x9B \xE9");
    EXPECT_EQ(json.at("SpecialId"), "X\nDamaged: true");
}

// A --dir the tool cannot use is named, with the reason, on one line; a bench not made yet is empty.
TEST_F(QuilBench, AnUnusableBenchDirectoryIsNamed) {
    // Four kinds of unusable directory: a plain file, a device, a path through a file, and a
    // directory with no permissions.
    std::ofstream(FRoot / "file") << "not a directory\n";
    fs::create_directories(FRoot / "closed");
    fs::permissions(FRoot / "closed", fs::perms::none);
    std::vector<std::string> directories{(FRoot / "file").string(), "/dev/null",
                                         (FRoot / "file" / "bench").string()};
    if (::geteuid() != 0) // permissions do not stop root
        directories.push_back((FRoot / "closed").string());
    const std::vector<std::vector<std::string>> commands{
        {"list"}, {"plug", "hid"}, {"show", "hid-1"}, {"unplug", "hid-1"}, {"latency", "5"}};
    for (const std::string& directory : directories) {
        for (std::vector<std::string> args : commands) {
            const std::string shown = directory + " " + testing::PrintToString(args);
            args.insert(args.begin(), {"--dir", directory});
            const Outcome outcome =
                Process(QUIL_BENCH, args, FRoot / ("run" + std::to_string(++FRuns)), FRoot / "work").Finish();
            EXPECT_EQ(outcome.Exit, 2) << shown;
            EXPECT_EQ(outcome.Out, "") << shown;
            EXPECT_EQ(Lines(outcome.Err).size(), 1u) << shown << outcome.Err;
            // The message has to name the directory the user gave.
            EXPECT_NE(outcome.Err.find(directory), std::string::npos) << shown << outcome.Err;
        }
    }
    // Permissions are restored so that TearDown can enter the directory and remove it.
    fs::permissions(FRoot / "closed", fs::perms::owner_all);
    EXPECT_EQ(FileText(FRoot / "file"), "not a directory\n");
    // The bench was never created, and list on it succeeds and prints nothing.
    const Outcome empty = Run({"list"});
    EXPECT_EQ(empty.Exit, 0) << empty.Err;
    EXPECT_EQ(empty.Out + empty.Err, "");
}

// When the bench cannot keep a change (here a file size limit; a full disk fails the same way), the
// tool says why on one line, leaves no temporary file and the dongles as they were.
TEST_F(QuilBench, ABenchThatCannotGrowSaysWhyAndLeavesNoTemporaryFile) {
    // 150 bytes fill the hid Data area, so the dongle's file exceeds the 512-byte limit. Even show
    // and list are expected to fail with File too large, which means they too write to the bench.
    const std::string slot = Plug({"hid", "--data", std::string(150, 'd')});
    const auto before = ShowJson(slot);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", slot}, {"list"}, {"plug", "hid"}, {"latency", "5"}}) {
        const std::string shown = testing::PrintToString(args);
        const Outcome outcome = RunOnFullDisk(args);
        EXPECT_EQ(outcome.Exit, 2) << shown;
        EXPECT_EQ(outcome.Out, "") << shown;
        EXPECT_EQ(Lines(outcome.Err).size(), 1u) << shown << outcome.Err;
        EXPECT_NE(outcome.Err.find("File too large"), std::string::npos) << shown << outcome.Err;
        // Checked after every failing command, not only at the end.
        EXPECT_EQ(Temporaries(), std::vector<std::string>{}) << shown;
    }
    EXPECT_EQ(List().size(), 1u);
    EXPECT_EQ(ShowJson(slot), before);
}

// The password can come from a file or standard input, where other users cannot see it.
TEST_F(QuilBench, PlugTakesThePasswordFromAFileOrStandardInput) {
    const fs::path file = FRoot / "password";
    // The file ends with a newline that is not part of the password, since Password alone opens
    // the dongle afterwards.
    std::ofstream(file) << Password << "\n";
    const std::string fromFile = Plug({"hid", "--password-file", file.string()});
    // "-" reads the password from standard input, which Start connects to the same file.
    const Outcome fromInput = Start({"plug", "legacy230", "--password-file", "-"}, file.string()).Finish();
    ASSERT_EQ(fromInput.Exit, 0) << fromInput.Err;
    for (const std::string& slot : {fromFile, Lines(fromInput.Out).at(0)}) {
        EXPECT_EQ(Run({"check-password", slot, Password}).Exit, 0) << slot;
        EXPECT_EQ(Run({"check-password", slot, ""}).Exit, 1) << slot;
    }
    // Truncates the file and writes a password that is too short.
    std::ofstream(file) << "too short\n";
    const Outcome bad = Run({"plug", "hid", "--password-file", file.string()});
    EXPECT_EQ(bad.Exit, 2);
    EXPECT_NE(bad.Err.find("16 characters"), std::string::npos) << bad.Err;
    // The refused plug added no dongle.
    EXPECT_EQ(List().size(), 2u);
}

// Latency calls at once each succeed, and the dongles end with the latency the bench keeps.
TEST_F(QuilBench, LatencyCallsAtOnceAllSucceed) {
    Plug({"hid"});
    std::vector<std::unique_ptr<Process>> calls;
    // 24 calls at once, with values from 10 to 33 µs; the test does not know which one wins.
    for (int i = 0; i < 24; ++i)
        calls.push_back(std::make_unique<Process>(
            QUIL_BENCH, std::vector<std::string>{"--dir", Bench(), "latency", std::to_string(10 + i)},
            FRoot / ("latency" + std::to_string(i)), FRoot / "work"));
    for (auto& call : calls) {
        const Outcome outcome = call->Finish();
        EXPECT_EQ(outcome.Exit, 0) << outcome.Err;
    }
    const std::string kept = FileText(fs::path(Bench()) / "latency");
    // The bench's latency file holds the number and a newline, and the dongle has to carry the
    // same value.
    EXPECT_EQ(std::to_string(SavedLatency("hid-1")) + "\n", kept);
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}
