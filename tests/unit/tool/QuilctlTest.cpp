// quilctl as scripts run it: a process of its own on a bench directory that quil-bench plugs,
// damages and swaps dongles in, sharing the device mutex with them through the runtime directory.
#include "QuilctlFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace {

using namespace ToolProcess;
using namespace QuilctlFixture;
using namespace std::chrono_literals;

struct ModelCase {
    const char* Kind;  // as quil-bench plugs it
    const char* Model; // as quilctl takes it
};

class EveryModel : public Quilctl, public testing::WithParamInterface<ModelCase> {};

// A blank dongle programmed, shown, set, given a new password and reset, each step read back.
TEST_P(EveryModel, EveryCommandDoesItsWorkAndSaysWhatTheDongleHolds) {
    const ModelCase& m = GetParam();
    const std::string slot = Plug({m.Kind, "--max-users", "20"});
    const std::string serial = Serial(slot);
    const std::vector<std::string> model{"--model", m.Model};
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), model.begin(), model.end());
        return args;
    };

    const Outcome listed = Ctl({"list", "--json"});
    ASSERT_EQ(listed.Exit, 0) << listed.Err;
    EXPECT_NE(listed.Out.find("\"model\":\"" + std::string(m.Model) + "\""), std::string::npos) << listed.Out;
    EXPECT_NE(listed.Out.find("\"password\":false"), std::string::npos);

    const Outcome programmed = Ctl(
        with({"program", "--new-password-file", File("pw"), "--data", "Line one", "--counter", "5", "--timer",
              "6", "--exe-counter", "7", "--specified-users", "2", "--results", "results.csv"}));
    ASSERT_EQ(programmed.Exit, 0) << programmed.Out << programmed.Err;
    EXPECT_EQ(Count(Lines(programmed.Out), "programmed"), 1) << programmed.Out;
    const std::vector<std::string> results = Lines(FileText(FRoot / "work" / "results.csv"));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], "time,slot,serial,identity,model,result");
    EXPECT_TRUE(results[1].ends_with("," + serial + "," + Listed(slot)[3] + "," + m.Model + ",programmed"))
        << results[1];
    EXPECT_TRUE(Takes(slot, Password));
    ASSERT_EQ(Report().size(), 1u);
    EXPECT_TRUE(Report()[0].starts_with(serial + " "));
    ExpectNoPassword(programmed);

    Outcome shown = Ctl(with({"show", "--json", "--password-file", File("pw")}));
    ASSERT_EQ(shown.Exit, 0) << shown.Err;
    auto content = JsonObject(shown.Out);
    EXPECT_EQ(content["data"], "Line one");
    EXPECT_EQ(content["serial"], serial);
    EXPECT_EQ(content["model"], m.Model);
    EXPECT_EQ(content["counter"] + " " + content["timer"] + " " + content["exeCounter"] + " " +
                  content["specifiedNetworkUsers"],
              "5 6 7 2");

    const Outcome counted = Ctl(with({"set", "--json", "--password-file", File("pw"), "--counter", "9"}));
    ASSERT_EQ(counted.Exit, 0) << counted.Err;
    EXPECT_EQ(JsonObject(counted.Out)["counter"], "9");
    const Outcome saved =
        Ctl(with({"set", "--json", "--password-file", "-", "--data", "Second"}), File("pw"));
    ASSERT_EQ(saved.Exit, 0) << saved.Err;
    content = JsonObject(saved.Out);
    EXPECT_EQ(content["data"] + " " + content["counter"] + " " + content["timer"], "Second 9 6");

    const Outcome changed =
        Ctl(with({"passwd", "--password-file", File("pw"), "--new-password-file", File("pw2")}));
    ASSERT_EQ(changed.Exit, 0) << changed.Err;
    EXPECT_TRUE(Takes(slot, OtherPassword));
    EXPECT_EQ(Ctl(with({"show", "--password-file", File("pw")})).Exit, 1);
    EXPECT_EQ(Report().size(), 2u);
    ExpectNoPassword(changed);

    const Outcome reset = Ctl(with({"reset", "--yes"}));
    ASSERT_EQ(reset.Exit, 0) << reset.Err;
    EXPECT_EQ(Count(Lines(Bench({"list"}).Out), " blank"), 1);
    shown = Ctl(with({"show", "--json"}));
    ASSERT_EQ(shown.Exit, 0) << shown.Err;
    EXPECT_EQ(JsonObject(shown.Out)["data"], "");
    EXPECT_EQ(JsonObject(shown.Out)["counter"], "0");
}

INSTANTIATE_TEST_SUITE_P(Models, EveryModel,
                         testing::Values(ModelCase{"hid", "hid"}, ModelCase{"plus", "plus"},
                                         ModelCase{"legacy202", "legacy"}, ModelCase{"legacy230", "legacy"}),
                         [](const testing::TestParamInfo<ModelCase>& info) {
                             return std::string(info.param.Kind);
                         });

TEST_F(Quilctl, RefusesAWrongPasswordAndADongleThatIsNotBlank) {
    const std::string slot = Plug({"hid", "--password-file", File("pw"), "--data", "Kept"});
    const std::string before = Bench({"show", slot, "--json"}).Out;

    // An HID refusal holds the next try back, as the window's wait after it does.
    const auto start = std::chrono::steady_clock::now();
    const Outcome wrong = Ctl({"show", "--password-file", File("wrong")});
    EXPECT_GE(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(wrong.Exit, 1);
    EXPECT_EQ(wrong.Err, "quilctl: wrong password for HID-1\n");
    EXPECT_EQ(wrong.Out, "");

    const Outcome refused = Ctl({"program", "--new-password-file", File("pw2"), "--json"});
    EXPECT_EQ(refused.Exit, 1);
    EXPECT_EQ(JsonObject(refused.Out)["result"], "has password");
    EXPECT_EQ(Bench({"show", slot, "--json"}).Out, before);
    EXPECT_TRUE(Takes(slot, Password));
    EXPECT_TRUE(Report().empty());

    // A damaged dongle is not logged in to.
    ASSERT_EQ(Bench({"damage", slot}).Exit, 0);
    const Outcome damaged = Ctl({"show", "--password-file", File("pw")});
    EXPECT_EQ(damaged.Exit, 1);
    EXPECT_NE(damaged.Err.find("damaged"), std::string::npos) << damaged.Err;
}

TEST_F(Quilctl, DeviceChoosesByTheProgramsSlotOrBySerialNumber) {
    Plug({"hid"});
    const std::string second = Plug({"plus"});
    const std::string serial = Serial(second);

    const Outcome several = Ctl({"show"});
    EXPECT_EQ(several.Exit, 3);
    EXPECT_NE(several.Err.find("HID-1"), std::string::npos);
    EXPECT_NE(several.Err.find("HID-2 (serial " + serial + ")"), std::string::npos) << several.Err;

    for (const std::string& device : {std::string("HID-2"), std::string("hid-2"), serial}) {
        const Outcome chosen = Ctl({"show", "--json", "--device", device});
        ASSERT_EQ(chosen.Exit, 0) << device << ": " << chosen.Err;
        EXPECT_EQ(JsonObject(chosen.Out)["serial"], serial);
        EXPECT_EQ(JsonObject(chosen.Out)["slot"], "HID-2");
    }
    EXPECT_EQ(Ctl({"show", "--device", "HID-3"}).Exit, 3);
    EXPECT_EQ(Ctl({"show", "--model", "legacy"}).Exit, 3);
    // The Plus model finds only the Plus dongle.
    EXPECT_EQ(JsonObject(Ctl({"show", "--json", "--model", "plus"}).Out)["serial"], serial);
}

TEST_F(Quilctl, ProgramAllVisitsEveryDongleAndAccountsForEach) {
    const std::vector<std::string> slots{Plug({"hid"}), Plug({"hid", "--password-file", File("pw2")}),
                                         Plug({"hid"}), Plug({"hid"})};
    const Outcome outcome = Ctl({"program", "--all", "--new-password-file", "-", "--json", "--results",
                                 "results.csv", "--counter", "3"},
                                File("pw"));
    EXPECT_EQ(outcome.Exit, 1);
    const std::vector<std::string> rows = Lines(outcome.Out);
    ASSERT_EQ(rows.size(), 4u) << outcome.Out;
    const char* expected[] = {"programmed", "has password", "programmed", "programmed"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto row = JsonObject(rows[i]);
        EXPECT_EQ(row["result"], expected[i]) << rows[i];
        EXPECT_EQ(row["slot"], "HID-" + std::to_string(i + 1));
        EXPECT_EQ(row["serial"], Serial(slots[i]));
        EXPECT_EQ(row["model"], "hid");
        EXPECT_EQ(row["identity"].size(), 4u);
    }
    EXPECT_EQ(Lines(FileText(FRoot / "work" / "results.csv")).size(), 5u);
    EXPECT_EQ(Report().size(), 3u);
    EXPECT_TRUE(Takes(slots[1], OtherPassword));
    for (const std::size_t i : {0u, 2u, 3u})
        EXPECT_TRUE(Takes(slots[i], Password));
    ExpectNoPassword(outcome);

    // Run again with the same password: the dongles it programmed hold a password now, and are
    // left as they are.
    std::vector<std::string> before;
    for (const std::string& slot : slots)
        before.push_back(Memory(slot));
    const Outcome again = Ctl({"program", "--all", "--new-password-file", "-", "--json"}, File("pw"));
    EXPECT_EQ(again.Exit, 1);
    const std::vector<std::string> againRows = Lines(again.Out);
    ASSERT_EQ(againRows.size(), 4u) << again.Out;
    for (std::size_t i = 0; i < againRows.size(); ++i) {
        EXPECT_EQ(JsonObject(againRows[i])["result"], "has password") << againRows[i];
        EXPECT_EQ(Memory(slots[i]), before[i]);
    }
    EXPECT_EQ(Report().size(), 3u);
}

// Dongles plugged one after another by another process, one of them swapped for the next within
// a look: each is programmed once, and the run ends after the count.
TEST_F(Quilctl, ProgramWaitTakesEachDonglePluggedAfterAnother) {
    Process run = Start(QUILCTL, {"program", "--wait", "--count", "3", "--interval", "100",
                                  "--new-password-file", File("pw"), "--json", "--results", "results.csv"});
    const std::string first = Plug({"hid"});
    ASSERT_TRUE(WaitFor([&] { return Takes(first, Password); }));
    // Swapped: the next one is in before the first is out.
    const std::string second = Plug({"hid"});
    ASSERT_EQ(Bench({"unplug", first}).Exit, 0);
    ASSERT_TRUE(WaitFor([&] { return Takes(second, Password); }));
    ASSERT_EQ(Bench({"unplug", second}).Exit, 0);
    const std::string third = Plug({"legacy230"});
    ASSERT_TRUE(WaitFor([&] { return !run.Running(); }));
    const Outcome outcome = run.Finish();
    EXPECT_EQ(outcome.Exit, 0) << outcome.Err;
    const std::vector<std::string> rows = Lines(outcome.Out);
    ASSERT_EQ(rows.size(), 3u) << outcome.Out;
    std::set<std::string> serials;
    for (const std::string& row : rows) {
        EXPECT_EQ(JsonObject(row)["result"], "programmed") << row;
        serials.insert(JsonObject(row)["serial"]);
    }
    EXPECT_EQ(serials.size(), 3u);
    EXPECT_TRUE(Takes(third, Password));
    EXPECT_EQ(Report().size(), 3u);
}

// Programming holds the device mutex from the first transfer to the last, as the program's own
// operations do, so neither the program nor any other tool cuts into it; a pull meanwhile gives
// "not verified", no report line and exit 1.
TEST_F(Quilctl, APullDuringProgrammingIsNotVerifiedAndNothingCutsIn) {
    ASSERT_EQ(Bench({"latency", "2000"}).Exit, 0);
    const std::string slot = Plug({"hid"});
    const std::string blank = Memory(slot);
    Process run = Start(QUILCTL, {"program", "--new-password-file", File("pw"), "--results", "results.csv"});
    ASSERT_TRUE(WaitFor([&] { return Memory(slot) != blank; }));
    EXPECT_EQ(Start(MUTEX_HOLDER, {"HID1", "try", "0"}).Finish().Exit, 1);
    ASSERT_EQ(Bench({"unplug", slot}).Exit, 0);
    const Outcome outcome = run.Finish();
    EXPECT_EQ(outcome.Exit, 1);
    EXPECT_EQ(Count(Lines(outcome.Out), "not verified"), 1) << outcome.Out;
    EXPECT_NE(FileText(FRoot / "work" / "results.csv").find(",not verified\n"), std::string::npos);
    EXPECT_TRUE(Report().empty());
    EXPECT_EQ(Start(MUTEX_HOLDER, {"HID1", "try", "0"}).Finish().Exit, 0);
}

TEST_F(Quilctl, WaitsForTheDevicesAndGivesUpAfterTheTimeout) {
    const std::string slot = Plug({"hid"});
    Process holder = Start(MUTEX_HOLDER, {"HID1", "hold"});
    ASSERT_TRUE(
        WaitFor([&] { return FileText(FRoot / ("run" + std::to_string(FRuns) + ".out")) == "held\n"; }));
    const std::string before = DeviceFile(slot);

    const Outcome busy = Ctl({"list", "--timeout", "1"});
    EXPECT_EQ(busy.Exit, 4);
    EXPECT_EQ(Count(Lines(busy.Err), "waiting for the dongles"), 1) << busy.Err;
    EXPECT_EQ(DeviceFile(slot), before);

    Process waiting = Start(QUILCTL, {"list"});
    const fs::path waitingErr = FRoot / ("run" + std::to_string(FRuns) + ".err");
    // Released only once quilctl says it waits: a process slow to start would find it free.
    ASSERT_TRUE(
        WaitFor([&] { return FileText(waitingErr).find("waiting for the dongles") != std::string::npos; }));
    EXPECT_TRUE(waiting.Running());
    ::kill(holder.Pid(), SIGKILL);
    const Outcome listed = waiting.Finish();
    EXPECT_EQ(listed.Exit, 0);
    EXPECT_EQ(Count(Lines(listed.Err), "waiting for the dongles"), 1) << listed.Err;
    EXPECT_EQ(Count(Lines(listed.Out), "HID-1"), 1) << listed.Out;
    holder.Finish();
}

// Bad input is one line on standard error and exit 2, before any dongle is touched.
TEST_F(Quilctl, BadInputTouchesNoDongle) {
    const std::string slot = Plug({"hid", "--max-users", "20"});
    const std::string before = DeviceFile(slot);
    const std::vector<std::vector<std::string>> cases{
        {"frobnicate"},
        {},
        {"list", "--model", "gold"},
        {"set", "--counter", "70000"},
        {"set"},
        {"set", "--data", "x", "--data-file", File("pw")},
        {"show", "--data", "x"},
        {"reset"},
        {"program", "--all", "--wait", "--new-password-file", File("pw")},
        {"program", "--new-password-file", File("short")},
        {"program", "--count", "2", "--new-password-file", File("pw")},
        {"passwd"},
        {"list", "--timeout"},
        {"program", "--data", std::string(151, 'd'), "--new-password-file", File("pw")},
    };
    for (const auto& args : cases) {
        const Outcome outcome = Ctl(args);
        std::string shown;
        for (const std::string& arg : args)
            shown += arg + " ";
        EXPECT_EQ(outcome.Exit, 2) << shown << outcome.Err;
        EXPECT_EQ(Lines(outcome.Err).size(), 1u) << shown << outcome.Err;
        EXPECT_EQ(outcome.Out, "") << shown;
    }
    EXPECT_EQ(DeviceFile(slot), before);

    // Values the dongle itself cannot take are refused before anything is written.
    const std::string content = Bench({"show", slot, "--json"}).Out;
    const Outcome above = Ctl({"set", "--specified-users", "21"});
    EXPECT_EQ(above.Exit, 2);
    EXPECT_EQ(Lines(above.Err).size(), 1u);
    EXPECT_EQ(Bench({"show", slot, "--json"}).Out, content);
}

TEST_F(Quilctl, HelpAndVersionSayWhatALineEngineerNeeds) {
    const Outcome help = Ctl({"--help"});
    EXPECT_EQ(help.Exit, 0);
    for (const char* part : {"list", "show", "set", "passwd", "reset", "program", "exit codes",
                             "--password-file", "time,slot,serial,identity,model,result", "\"dongles\"",
                             "\"exeCounter\"", "QuilReport.txt", "example", "SIGINT", "130"})
        EXPECT_NE(help.Out.find(part), std::string::npos) << part;
    const Outcome version = Ctl({"--version"});
    EXPECT_EQ(version.Exit, 0);
    EXPECT_TRUE(version.Out.starts_with("quilctl ")) << version.Out;
    EXPECT_NE(version.Out.find('.'), std::string::npos) << version.Out;
}

// A word in a wrong place may be a password: no error line repeats it.
TEST_F(Quilctl, ErrorLinesNeverRepeatAStrayWord) {
    Plug({"hid"});
    const std::string secret = "Alpha#Password01";
    const std::vector<std::vector<std::string>> cases{
        {"--device", "HID-1", "show", secret},
        {secret},
        {"--" + secret, "list"},
        {"list", "--model", secret},
        {"show", "--device", secret},
        {"set", "--counter", secret},
    };
    for (const auto& args : cases) {
        const Outcome outcome = Ctl(args);
        EXPECT_NE(outcome.Exit, 0) << args.size();
        EXPECT_EQ(Lines(outcome.Err).size(), 1u) << outcome.Err;
        EXPECT_EQ(outcome.Err.find(secret), std::string::npos) << outcome.Err;
    }
}

// Control characters cannot be typed into the window's password fields; no tool writes them.
TEST_F(Quilctl, NewPasswordsWithControlCharactersAreRefusedBeforeAnyWrite) {
    const std::string slot = Plug({"legacy202", "--password-file", File("pw")});
    const std::string before = DeviceFile(slot);
    for (const char control : {'\t', '\x1b', '\x7f', '\0', '\r'}) {
        std::string password = OtherPassword;
        password[5] = control;
        std::ofstream(FRoot / "bad", std::ios::binary) << password << '\n';
        const Outcome changed =
            Ctl({"passwd", "--password-file", File("pw"), "--new-password-file", File("bad")});
        EXPECT_EQ(changed.Exit, 2) << int(control) << changed.Err;
        EXPECT_EQ(Lines(changed.Err).size(), 1u) << changed.Err;
        const Outcome programmed = Ctl({"program", "--new-password-file", File("bad")});
        EXPECT_EQ(programmed.Exit, 2) << int(control) << programmed.Err;
        const Outcome plugged = Bench({"plug", "hid", "--password-file", File("bad")});
        EXPECT_EQ(plugged.Exit, 2) << int(control) << plugged.Err;
    }
    EXPECT_EQ(DeviceFile(slot), before);
    EXPECT_TRUE(Takes(slot, Password));
}

TEST_F(Quilctl, ASerialNumberTwoDonglesShareIsSaidSo) {
    Plug({"hid", "--serial", "1234-5678-9012"});
    Plug({"hid", "--serial", "1234-5678-9012"});
    const Outcome shown = Ctl({"show", "--device", "1234-5678-9012"});
    EXPECT_EQ(shown.Exit, 3);
    EXPECT_NE(shown.Err.find("2 dongles have that serial number"), std::string::npos) << shown.Err;
    EXPECT_NE(shown.Err.find("HID-2"), std::string::npos) << shown.Err;
    EXPECT_EQ(Ctl({"show", "--device", "HID-2"}).Exit, 0);
}

// A core dump or another process of the user reading quilctl's memory would see the passwords.
TEST_F(Quilctl, KeepsItsMemoryFromOtherProcesses) {
    const fs::path input = FRoot / "stdin";
    ASSERT_EQ(::mkfifo(input.c_str(), 0666), 0);
    // Held open for writing and never written: quilctl waits for its password there.
    const int writer = ::open(input.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    // As root every process is the owner; an unprivileged user shows what non-dumpable changes.
    std::vector<std::string> args{"passwd", "--password-file", "-", "--new-password-file", "-"};
    const bool root = ::geteuid() == 0;
    if (root)
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", QUILCTL});
    Process run = Start(root ? "/usr/bin/setpriv" : QUILCTL, args, input.string());
    struct stat memory {};
    const std::string mem = "/proc/" + std::to_string(run.Pid()) + "/mem";
    // Once quilctl runs (not setpriv), its memory belongs to root alone.
    ASSERT_TRUE(WaitFor(
        [&] {
            std::error_code gone;
            return fs::read_symlink("/proc/" + std::to_string(run.Pid()) + "/exe", gone).filename() ==
                   "quilctl";
        },
        10s));
    // Made so at its start: a moment after exec, at most.
    EXPECT_TRUE(WaitFor([&] { return ::stat(mem.c_str(), &memory) == 0 && memory.st_uid == 0; }, 5s))
        << memory.st_uid;
    ::kill(run.Pid(), SIGTERM);
    ::close(writer);
    const Outcome outcome = run.Finish();
    EXPECT_EQ(outcome.Exit, 143) << outcome.Err;
}

// Each refused password after the first is told only after the window's wait, across runs, and a
// password taken starts the count again.
TEST_F(Quilctl, RefusedPasswordsWaitAsTheWindowMakesAPersonWait) {
    Plug({"legacy202", "--password-file", File("pw")});
    const auto timed = [&](const char* file) {
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = Ctl({"show", "--password-file", File(file)});
        return std::pair(outcome.Exit, std::chrono::steady_clock::now() - start);
    };
    const auto first = timed("wrong");
    EXPECT_EQ(first.first, 1);
    const auto second = timed("wrong");
    EXPECT_EQ(second.first, 1);
    EXPECT_GE(second.second, 2s);
    EXPECT_EQ(timed("pw").first, 0);
    const auto afterTaken = timed("wrong");
    EXPECT_EQ(afterTaken.first, 1);
    EXPECT_LT(afterTaken.second, second.second - 1s);
}

// program --wait wakes when a dongle is plugged, whatever its interval, and says once that it waits
// for dongles another program holds.
TEST_F(Quilctl, ProgramWaitWakesOnAPlugAndSaysOnceThatItWaits) {
    // Another program busy with the dongles for a while at a time, as the window is: every look of
    // program --wait meets it.
    Process holder = Start(MUTEX_HOLDER, {"HID1", "busy", "400"});
    ASSERT_TRUE(
        WaitFor([&] { return FileText(FRoot / ("run" + std::to_string(FRuns) + ".out")) == "held\n"; }));
    Process run = Start(QUILCTL, {"program", "--wait", "--count", "1", "--interval", "100",
                                  "--new-password-file", File("pw"), "--json"});
    const fs::path err = FRoot / ("run" + std::to_string(FRuns) + ".err");
    ASSERT_TRUE(WaitFor([&] { return FileText(err).find("waiting for the dongles") != std::string::npos; }));
    std::this_thread::sleep_for(2s);
    ::kill(holder.Pid(), SIGKILL);
    holder.Finish();
    const std::string slot = Plug({"hid"});
    ASSERT_TRUE(WaitFor([&] { return !run.Running(); }, 20s));
    const Outcome outcome = run.Finish();
    EXPECT_EQ(outcome.Exit, 0) << outcome.Err;
    EXPECT_EQ(Count(Lines(outcome.Err), "waiting for the dongles"), 1) << outcome.Err;
    EXPECT_TRUE(Takes(slot, Password));
    ASSERT_EQ(Bench({"unplug", slot}).Exit, 0);

    // Looking once in ten minutes, it still takes a dongle at once when it is plugged.
    Process slow = Start(QUILCTL, {"program", "--wait", "--count", "1", "--interval", "600000",
                                   "--new-password-file", File("pw"), "--json"});
    std::this_thread::sleep_for(500ms);
    const std::string next = Plug({"plus"});
    ASSERT_TRUE(WaitFor([&] { return !slow.Running(); }, 30s)) << "no wake on the plug";
    EXPECT_EQ(slow.Finish().Exit, 0);
    EXPECT_TRUE(Takes(next, Password));
}

// A stop during a dongle's programming waits for it: the dongle ends programmed whole, with its row.
TEST_F(Quilctl, AStopDuringProgrammingFinishesTheDongleFirst) {
    ASSERT_EQ(Bench({"latency", "1000"}).Exit, 0);
    const std::string slot = Plug({"plus"});
    const std::string blank = Memory(slot);
    Process run = Start(QUILCTL, {"program", "--new-password-file", File("pw"), "--json"});
    ASSERT_TRUE(WaitFor([&] { return Memory(slot) != blank || !run.Running(); }));
    ::kill(run.Pid(), SIGTERM);
    const Outcome outcome = run.Finish();
    EXPECT_EQ(outcome.Exit, 128 + SIGTERM) << outcome.Err;
    EXPECT_EQ(JsonObject(outcome.Out)["result"], "programmed") << outcome.Out;
    EXPECT_NE(outcome.Err.find("stopped by SIGTERM: 1 of 1 dongle programmed"), std::string::npos) << outcome.Err;
    EXPECT_TRUE(Takes(slot, Password));
    EXPECT_EQ(Report().size(), 1u);
}

TEST_F(Quilctl, AnInterruptedProgramWaitSaysHowManyWereProgrammed) {
    Process run = Start(QUILCTL, {"program", "--wait", "--count", "5", "--interval", "100",
                                  "--new-password-file", File("pw"), "--json"});
    const std::string first = Plug({"hid"});
    const std::string second = Plug({"hid"});
    ASSERT_TRUE(WaitFor([&] { return Takes(first, Password) && Takes(second, Password); }));
    std::this_thread::sleep_for(300ms);
    ::kill(run.Pid(), SIGINT);
    const Outcome outcome = run.Finish();
    EXPECT_EQ(outcome.Exit, 130);
    EXPECT_EQ(Lines(outcome.Out).size(), 2u) << outcome.Out;
    EXPECT_NE(outcome.Err.find("stopped by SIGINT: 2 of 5 dongles programmed"), std::string::npos)
        << outcome.Err;
}

// A Plus dongle holding the login encoding of the empty password opens without one: every view
// says it is blank, and the batch programs it.
TEST_F(Quilctl, EveryViewOfADongleGivesOneAnswerOnItsPassword) {
    const std::string slot = Plug({"plus", "--data", "x"});
    EXPECT_EQ(Listed(slot)[4], "blank");
    const Outcome listed = Ctl({"list", "--json"});
    EXPECT_NE(listed.Out.find("\"password\":false"), std::string::npos) << listed.Out;
    const Outcome shown = Ctl({"show", "--json"});
    ASSERT_EQ(shown.Exit, 0) << shown.Err;
    EXPECT_EQ(JsonObject(shown.Out)["password"], "false");
    const Outcome programmed = Ctl({"program", "--new-password-file", File("pw"), "--json"});
    EXPECT_EQ(programmed.Exit, 0) << programmed.Out << programmed.Err;
    EXPECT_EQ(JsonObject(programmed.Out)["result"], "programmed");
    EXPECT_EQ(JsonObject(Ctl({"show", "--json", "--password-file", File("pw")}).Out)["password"], "true");
}

// A programming killed at any moment leaves a dongle that reads old, new or as a change cut short,
// which list and show name and a second program finishes.
TEST_F(Quilctl, AProgrammingKilledAnywhereIsFinishedByTheNext) {
    ASSERT_EQ(Bench({"latency", "1000"}).Exit, 0);
    std::mt19937 random(std::random_device{}());
    for (const char* kind : {"plus", "hid", "plus"}) {
        const std::string slot = Plug({kind});
        const std::string blank = Memory(slot);
        Process run = Start(QUILCTL, {"--model", kind, "program", "--new-password-file", File("pw")});
        ASSERT_TRUE(WaitFor([&] { return Memory(slot) != blank || !run.Running(); }));
        const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 2500)(random));
        std::this_thread::sleep_for(delay);
        ::kill(run.Pid(), SIGKILL);
        run.Finish();
        const std::string when = std::string(kind) + " killed " + std::to_string(delay.count()) + " ms in";
        const auto listed = JsonObject(Ctl({"--model", kind, "list", "--json"}).Out);
        EXPECT_TRUE(listed.at("damaged") == "false" || listed.at("cutShort") == "true") << when;
        if (listed.at("cutShort") == "true") {
            const Outcome shown = Ctl({"--model", kind, "show", "--password-file", File("pw")});
            EXPECT_NE(shown.Err.find("cut short"), std::string::npos) << when << shown.Err;
        }
        const Outcome again = Ctl({"--model", kind, "program", "--new-password-file", File("pw"), "--json"});
        // Sound with a password: the first run had programmed it whole.
        const bool whole = listed.at("damaged") == "false" && listed.at("password") == "true";
        EXPECT_EQ(JsonObject(again.Out)["result"], whole ? "has password" : "programmed")
            << when << again.Out << again.Err;
        EXPECT_TRUE(Takes(slot, Password)) << when;
        // One report line for the dongle, whichever run wrote it; a kill between the read-back and
        // the report line may leave none.
        const std::string serial = Serial(slot);
        const int lines = Count(Report(), serial);
        EXPECT_TRUE(whole ? lines <= 1 : lines == 1) << when << ": " << lines << " report lines";
        ASSERT_EQ(Bench({"unplug", slot}).Exit, 0);
    }
}

// The password prompt turns the terminal's echo off; a stop at the prompt turns it on again.
TEST_F(Quilctl, AStopAtThePasswordPromptGivesTheTerminalItsEchoBack) {
    Plug({"hid", "--password-file", File("pw")});
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string side = ::ptsname(terminal);
    const int user = ::open(side.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(user, 0);
    const auto echoing = [&] {
        termios now{};
        return ::tcgetattr(user, &now) == 0 && (now.c_lflag & ECHO) != 0;
    };
    ASSERT_TRUE(echoing());
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        Process run = Start(QUILCTL, {"show"}, side);
        ASSERT_TRUE(WaitFor([&] { return !echoing() || !run.Running(); })) << "no prompt";
        ::kill(run.Pid(), signal);
        const Outcome outcome = run.Finish();
        EXPECT_EQ(outcome.Exit, 128 + signal) << outcome.Err;
        EXPECT_TRUE(echoing()) << signal;
    }
    ::close(user);
    ::close(terminal);
}

struct WriteCase {
    const char* Kind;
    const char* Command;
};

class SignalDuringWrite : public Quilctl, public testing::WithParamInterface<WriteCase> {
protected:
    // The command's arguments; "pw" opens the dongle before, "pw2" after a password change.
    std::vector<std::string> Args() const {
        const std::string command = GetParam().Command;
        if (command == "passwd")
            return {"passwd", "--password-file", File("pw"), "--new-password-file", File("pw2")};
        if (command == "set")
            return {"set", "--password-file", File("pw"), "--counter", "5", "--timer", "6", "--json"};
        return {"reset", "--yes"};
    }
    // Old, new or, for set, each value old or new; never damaged.
    void ExpectOldOrNew(const std::string& slot, const std::string& when) {
        const std::string command = GetParam().Command;
        const Outcome listed = Ctl({"list", "--json"});
        EXPECT_NE(listed.Out.find("\"damaged\":false"), std::string::npos) << when << listed.Out;
        if (command == "passwd") {
            EXPECT_TRUE(Takes(slot, Password) || Takes(slot, OtherPassword)) << when;
            return;
        }
        const bool blank = listed.Out.find("\"password\":false") != std::string::npos;
        const Outcome shown = Ctl({"show", "--json", "--password-file", File("pw")});
        ASSERT_EQ(shown.Exit, 0) << when << shown.Err;
        auto content = JsonObject(shown.Out);
        if (command == "reset") {
            EXPECT_EQ(content["data"], blank ? "" : "Kept") << when;
            return;
        }
        EXPECT_TRUE(content["counter"] == "0" || content["counter"] == "5") << when << shown.Out;
        EXPECT_TRUE(content["timer"] == "0" || content["timer"] == "6") << when << shown.Out;
    }
};

// Stops at random moments, and twice within the write: every dongle ends old or new, read back,
// and the exit code is the signal's.
TEST_P(SignalDuringWrite, EveryDongleEndsOldOrNew) {
    ASSERT_EQ(Bench({"latency", "1000"}).Exit, 0);
    std::mt19937 random(std::random_device{}());
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int round = 0; round < 3; ++round) {
        const std::string slot = Plug({GetParam().Kind, "--password-file", File("pw"), "--data", "Kept"});
        const std::string before = Memory(slot);
        const int signal = signals[round % 3];
        Process run = Start(QUILCTL, Args());
        std::string when = "round " + std::to_string(round);
        bool second = false;
        if (round == 0) {
            // Within the write: the first signal is kept, the second says the write is finishing.
            ASSERT_TRUE(WaitFor([&] { return Memory(slot) != before || !run.Running(); }));
            ::kill(run.Pid(), SIGINT);
            const fs::path err = FRoot / ("run" + std::to_string(FRuns) + ".err");
            WaitFor([&] { return FileText(err).find("stopping once") != std::string::npos || !run.Running(); });
            second = run.Running();
            if (second)
                ::kill(run.Pid(), SIGINT);
        } else {
            const auto delay =
                std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 900)(random));
            when += " after " + std::to_string(delay.count()) + " ms";
            std::this_thread::sleep_for(delay);
            ::kill(run.Pid(), signal);
        }
        const Outcome outcome = run.Finish();
        EXPECT_TRUE(outcome.Exit == 128 + (round == 0 ? SIGINT : signal) || outcome.Exit == 0)
            << when << " exit " << outcome.Exit << outcome.Err;
        if (second) {
            EXPECT_NE(outcome.Err.find("finishing the dongle's write first"), std::string::npos)
                << outcome.Err;
        }
        ExpectOldOrNew(slot, when);
        ASSERT_EQ(Bench({"unplug", slot}).Exit, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, SignalDuringWrite,
                         testing::Values(WriteCase{"hid", "passwd"}, WriteCase{"hid", "set"},
                                         WriteCase{"hid", "reset"}, WriteCase{"plus", "passwd"},
                                         WriteCase{"legacy202", "passwd"}, WriteCase{"legacy202", "set"},
                                         WriteCase{"legacy230", "reset"}),
                         [](const testing::TestParamInfo<WriteCase>& info) {
                             return std::string(info.param.Kind) + "_" + info.param.Command;
                         });

} // namespace
