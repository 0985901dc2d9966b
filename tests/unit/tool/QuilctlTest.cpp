// quilctl as scripts run it: a process of its own on a bench directory that quil-bench plugs,
// damages and swaps dongles in, sharing the device mutex with them through the runtime directory.
#include "QuilctlFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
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

    const Outcome wrong = Ctl({"show", "--password-file", File("wrong")});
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

TEST_F(Quilctl, HelpNamesEveryCommandAndExitCode) {
    const Outcome help = Ctl({"--help"});
    EXPECT_EQ(help.Exit, 0);
    for (const char* part :
         {"list", "show", "set", "passwd", "reset", "program", "exit codes", "--password-file"})
        EXPECT_NE(help.Out.find(part), std::string::npos) << part;
}

} // namespace
