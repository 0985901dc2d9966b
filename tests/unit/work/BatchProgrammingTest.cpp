#include "FaultOperations.h"
#include "WorkStation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

// Batch programming of one attached blank dongle on every model: what a finished run leaves, the
// progress it shows, the dongles and values it refuses without writing, and runs cut short by a
// pull or by refused writes, which never pass for programmed and leave a report line only for a
// dongle verified whole.

namespace {

using Outcome = Programming::Outcome;

const char* Name(Outcome outcome) {
    switch (outcome) {
    case Outcome::Programmed:
        return "Programmed";
    case Outcome::PasswordMismatch:
        return "PasswordMismatch";
    case Outcome::VersionTooOld:
        return "VersionTooOld";
    case Outcome::HasPassword:
        return "HasPassword";
    case Outcome::Damaged:
        return "Damaged";
    case Outcome::ValuesDoNotFit:
        return "ValuesDoNotFit";
    case Outcome::NotProgrammed:
        return "NotProgrammed";
    case Outcome::NoAnswer:
        return "NoAnswer";
    }
    return "?";
}

// What a fresh manager finds missing of the programming, or "" when the dongle holds all of it.
std::string Missing(Model model, const std::string& state, const BatchValues& values) {
    Replugged after(model, state);
    if (!after.Found)
        return "not found through its model";
    if (after.Damaged())
        return "damaged";
    const std::string stored = StoredPassword(model, values.Password);
    if (!after.Takes(stored))
        return "password";
    const DongleContent content = after.Content();
    const auto data =
        IsHid(model) ? TLockManagerHID::DataText(values.Data) : after.Legacy().DataText(values.Data);
    const SaveValues expected{content.Data, values.Counter, values.Timer, values.ExeCounter,
                              values.SpecifiedNetworkUsers};
    if (content.Data != data)
        return "Data \"" + content.Data + "\"";
    if (Values(content) != expected)
        return "values";
    if (IsHid(model)) {
        const uint16_t code = model == Model::Plus ? QuilHIDMap::PlusModelCode : QuilHIDMap::HidModelCode;
        if (after.Hid().ReadModelCode() != code)
            return "model code";
        if (Stored(after.HidDongle(), QuilHIDMap::UpdateFlag) != 1)
            return "update flag";
        if (model == Model::Plus && !after.Hid().HoldsPlusDigest(stored, content.SpecialId))
            return "Plus digest";
    } else {
        if (after.LegacyDongle().Peek(LegacyProtocol::Address::KeyFlag) != 1)
            return "key flag";
        const auto block = after.Legacy().ReadKeyBlock();
        if (block && *block != TLockManager::BlankKeyBlock)
            return "key block";
    }
    return {};
}

// The hooks' calls in order, as "status <text>", "<n>%" and "pause <ms>".
struct Shown {
    std::vector<std::string> Steps;
    BatchHooks Hooks() {
        return {.Progress = [this](int percent) { Steps.push_back(std::to_string(percent) + "%"); },
                .Status = [this](const std::string& status) { Steps.push_back("status " + status); },
                .Pause =
                    [this](std::chrono::milliseconds pause) {
                        Steps.push_back("pause " + std::to_string(pause.count()));
                    }};
    }
};

std::vector<std::string> ExpectedSteps(Model model) {
    switch (model) {
    case Model::Hid:
        return {"status Please Wait...",
                "10%",
                "10%",
                "pause 100",
                "20%",
                "pause 100",
                "30%",
                "pause 100",
                "50%",
                "pause 100",
                "70%",
                "pause 100",
                "100%",
                "pause 100"};
    case Model::Plus:
        return {"status Please Wait...",
                "10%",
                "status Please Wait..",
                "20%",
                "status Please Wait..",
                "40%",
                "pause 200",
                "60%",
                "80%",
                "100%"};
    default:
        return {"status Please Wait...", "10%"};
    }
}

// This host's record of the legacy changes under way, in each test's own directory: the batch
// window keeps one, so that a legacy programming cut short is told from damage.
std::shared_ptr<TLegacyChangeJournal> HostJournal() {
    return std::make_shared<TLegacyChangeJournal>(std::filesystem::current_path() / "legacy-changes");
}

struct BatchStation : Station {
    BatchStation(Model model, const std::string& state) : Station(model, state, HostJournal()) {}
};

// A dongle an earlier batch programmed with the same values, since given its customer's content.
std::string ProgrammedEarlier(const ModelCase& m) {
    BatchStation station(m.Kind, Blank(m.Kind, IdentityA, m.MaxUsers));
    EXPECT_EQ(station.Program(Batch(m)).Result, Outcome::Programmed);
    const SaveResult save = station.Save({"customer", 3, 0, 0, 0});
    EXPECT_EQ(save.Result, SaveResult::Outcome::Saved) << Name(save.Result);
    return station.State();
}

// A programming whose dongle stored its writes up to the batch password and no further. Another
// identity than the other dongles', as this host's record of legacy changes tells dongles apart.
std::string CutAfterThePassword(const ModelCase& m) {
    const std::string stored = StoredPassword(m.Kind, NewPassword);
    for (uint32_t kept = 0; kept < 1000; ++kept) {
        BatchStation station(m.Kind, Blank(m.Kind, IdentityB, m.MaxUsers));
        station.RefuseWritesAfter(kept);
        const Outcome result = station.Program(Batch(m)).Result;
        EXPECT_NE(result, Outcome::Programmed);
        if (result == Outcome::NotProgrammed && Replugged(m.Kind, station.State()).Takes(stored))
            return station.State();
    }
    ADD_FAILURE() << "the password never stored";
    return {};
}

class BatchProgrammingTest : public InReportDirectory, public ::testing::WithParamInterface<ModelCase> {};

// Only a programming cut short is taken up again: a sound dongle holding a password, the batch's
// own included, holds a customer's licence.
TEST_P(BatchProgrammingTest, OnlyAProgrammingCutShortIsResumed) {
    const ModelCase& m = GetParam();
    using State = BatchDongle::State;
    struct Case {
        const char* Name;
        std::string Dongle;
        State Expected;
    };
    const Case cases[] = {
        {"blank", Blank(m.Kind, IdentityA, m.MaxUsers), State::Blank},
        {"another password", Owned(m), State::HasPassword},
        {"the batch password, programmed earlier", ProgrammedEarlier(m), State::HasPassword},
        {"the batch password, cut short", CutAfterThePassword(m), State::HoldsBatchPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BatchStation station(m.Kind, c.Dongle);
        const BatchDongle examined = station.Examine(Batch(m));
        EXPECT_EQ(examined.Status, c.Expected) << Name(examined.Status);
        EXPECT_EQ(examined.IdentityWord, c.Expected == State::HoldsBatchPassword ? IdentityB : IdentityA);
        EXPECT_EQ(examined.SerialNumber, Replugged(m.Kind, c.Dongle).Content().SerialNumber);

        const std::size_t lines = ReportLines();
        const bool writes = c.Expected == State::Blank || c.Expected == State::HoldsBatchPassword;
        const Programming programming = station.Program(Batch(m));
        EXPECT_EQ(programming.Result, writes ? Outcome::Programmed : Outcome::HasPassword)
            << Name(programming.Result);
        EXPECT_EQ(ReportLines() - lines, writes ? 1u : 0u);
        if (writes) {
            EXPECT_EQ(Missing(m.Kind, station.State(), Batch(m)), "");
        } else {
            EXPECT_EQ(station.Memory(), BatchStation(m.Kind, c.Dongle).Memory());
        }
    }
}

TEST_P(BatchProgrammingTest, ABlankDongleEndsProgrammedWithOneReportLine) {
    const ModelCase& m = GetParam();
    BatchStation station(m.Kind, Blank(m.Kind, IdentityA, m.MaxUsers));
    Shown shown;
    const Programming programming = station.Program(Batch(m), shown.Hooks());
    ASSERT_EQ(programming.Result, Outcome::Programmed) << Name(programming.Result);
    EXPECT_EQ(shown.Steps, ExpectedSteps(m.Kind));
    EXPECT_EQ(Missing(m.Kind, station.State(), Batch(m)), "");

    EXPECT_EQ(programming.IdentityWord, IdentityA);
    EXPECT_EQ(programming.SerialNumber, Replugged(m.Kind, station.State()).Content().SerialNumber);
    EXPECT_FALSE(programming.SerialNumber.empty());
    EXPECT_EQ(ReportLines(), 1u);
    EXPECT_TRUE(LastReportLine().starts_with(programming.SerialNumber + " ")) << LastReportLine();
    if (m.Kind == Model::Plus) {
        EXPECT_FALSE(Replugged(Model::Hid, station.State()).Found)
            << "a Plus dongle found through the HID model";
    }
}

// Refusals that write nothing at all, and leave no report line.
TEST_P(BatchProgrammingTest, ARefusedDongleIsLeftUntouched) {
    const ModelCase& m = GetParam();
    struct Refusal {
        const char* Name;
        // The dongle holds a password (the batch's own, programmed earlier) rather than none.
        std::function<std::string()> Dongle;
        std::function<void(BatchValues&)> Change;
        Outcome Expected;
    };
    const Refusal refusals[] = {
        {"confirmation differs", {}, [](BatchValues& v) { v.Confirm.back() = 'X'; },
         Outcome::PasswordMismatch},
        {"15 characters", {},
         [](BatchValues& v) {
             v.Password.pop_back();
             v.Confirm = v.Password;
         },
         Outcome::PasswordMismatch},
        {"17 characters", {},
         [](BatchValues& v) {
             v.Password += "7";
             v.Confirm = v.Password;
         },
         Outcome::PasswordMismatch},
        {"holds a password", [&] { return Owned(m); }, [](BatchValues&) {}, Outcome::HasPassword},
        {"holds the batch password, programmed earlier", [&] { return ProgrammedEarlier(m); },
         [](BatchValues&) {}, Outcome::HasPassword},
        {"above Max. Network Users", {},
         [&](BatchValues& v) { v.SpecifiedNetworkUsers = static_cast<uint16_t>(m.MaxUsers + 1); },
         Outcome::ValuesDoNotFit},
        {"Data too long", {}, [&](BatchValues& v) { v.Data = std::string(DataCapacity(m.Kind) + 1, 'D'); },
         Outcome::ValuesDoNotFit},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.Name);
        BatchStation station(m.Kind,
                             refusal.Dongle ? refusal.Dongle() : Blank(m.Kind, IdentityA, m.MaxUsers));
        BatchValues values = Batch(m);
        refusal.Change(values);
        const std::string before = station.Memory();
        const uint64_t writes = station.Writes();
        const std::size_t lines = ReportLines();
        const Programming programming = station.Program(values);
        EXPECT_EQ(programming.Result, refusal.Expected) << Name(programming.Result);
        EXPECT_EQ(programming.IdentityWord, IdentityA);
        EXPECT_FALSE(programming.SerialNumber.empty());
        EXPECT_EQ(station.Writes(), writes);
        EXPECT_EQ(station.Memory(), before);
        EXPECT_EQ(ReportLines(), lines);
    }
}

// The dongle is pulled after every transfer (HID family with a stride, as a pull there costs a
// session of its own), then plugged back and programmed again.
TEST_P(BatchProgrammingTest, APullAtAnyTransferNeverPassesForProgrammed) {
    const ModelCase& m = GetParam();
    const BatchValues values = Batch(m);
    const std::string blank = Blank(m.Kind, IdentityA, m.MaxUsers);
    const std::string blankMemory = BatchStation(m.Kind, blank).Memory();
    uint64_t transfers = 0;
    {
        BatchStation station(m.Kind, blank);
        const uint64_t start = station.Transfers();
        ASSERT_EQ(station.Program(values).Result, Outcome::Programmed);
        transfers = station.Transfers() - start;
    }
    const uint64_t stride = IsHid(m.Kind) ? 1 + transfers / 150 : 1;
    std::vector<uint64_t> cuts;
    for (uint64_t cut = 0; cut < transfers; cut += stride)
        cuts.push_back(cut);
    cuts.push_back(transfers);
    std::map<std::string, int> again;
    std::set<std::string> seen;
    for (const uint64_t cut : cuts) {
        SCOPED_TRACE(testing::Message() << "pulled after " << cut << " of " << transfers << " transfers");
        const std::size_t lines = ReportLines();
        BatchStation station(m.Kind, blank);
        station.PullAfter(static_cast<uint32_t>(cut));
        const Programming programming = station.Program(values);
        // Only a run served to its end can tell the dongle holds it all.
        EXPECT_EQ(programming.Result, cut == transfers ? Outcome::Programmed : Outcome::NoAnswer)
            << Name(programming.Result);
        // The report names only a dongle verified whole.
        EXPECT_EQ(ReportLines() - lines, programming.Result == Outcome::Programmed ? 1u : 0u);

        // Many cuts leave the same memory; each is plugged again once. The dongle is old (blank),
        // new (all of it, sound), or reads as cut short: never sound with the batch password and
        // part of the values.
        if (!seen.insert(station.Memory()).second)
            continue;
        BatchStation replugged(m.Kind, station.State());
        const BatchDongle examined = replugged.Examine(values);
        {
            Replugged look(m.Kind, station.State());
            ASSERT_TRUE(look.Found);
            if (look.Takes(StoredPassword(m.Kind, values.Password)) && !look.Damaged()) {
                EXPECT_EQ(Missing(m.Kind, station.State(), values), "")
                    << "a sound dongle with part of the batch";
            }
            // An HID or Plus dongle is left as it was, programmed whole, or under the mark of a
            // change cut short, wherever the cut: never merely damaged.
            if (IsHid(m.Kind) && station.Memory() != blankMemory &&
                Missing(m.Kind, station.State(), values) != "") {
                EXPECT_TRUE(look.Hid().ChangeCutShort()) << "neither old, new nor cut short";
            }
        }
        // Blank or cut short, it is then programmed and reported once; whole, it holds a password
        // and is left; a legacy dongle whose password write was cut off part-way reads as damaged
        // and is left.
        const std::size_t linesBefore = ReportLines();
        const Programming second = replugged.Program(values);
        ++again[std::string(Name(examined.Status)) + " " + Name(second.Result)];
        switch (examined.Status) {
        case BatchDongle::State::Blank:
        case BatchDongle::State::HoldsBatchPassword:
            EXPECT_EQ(second.Result, Outcome::Programmed) << Name(second.Result);
            EXPECT_EQ(Missing(m.Kind, replugged.State(), values), "");
            EXPECT_EQ(ReportLines() - linesBefore, 1u);
            break;
        case BatchDongle::State::HasPassword:
            EXPECT_EQ(second.Result, Outcome::HasPassword) << Name(second.Result);
            EXPECT_EQ(Missing(m.Kind, station.State(), values), "");
            EXPECT_EQ(replugged.Memory(), station.Memory());
            EXPECT_EQ(ReportLines(), linesBefore);
            break;
        case BatchDongle::State::Damaged:
        case BatchDongle::State::NoAnswer:
            EXPECT_FALSE(IsHid(m.Kind)) << "an HID or Plus programming cut short that cannot be finished";
            EXPECT_EQ(examined.Status, BatchDongle::State::Damaged) << Name(examined.Status);
            EXPECT_EQ(second.Result, Outcome::Damaged) << Name(second.Result);
            EXPECT_TRUE(Replugged(m.Kind, station.State()).Damaged());
            EXPECT_EQ(replugged.Memory(), station.Memory());
            EXPECT_EQ(ReportLines(), linesBefore);
            break;
        }
    }
    EXPECT_GT(again["Blank Programmed"] + again["HoldsBatchPassword Programmed"], 1);
    for (const auto& [outcome, count] : again)
        std::cout << "[ replugged, distinct memories ] " << m.Name << ": " << outcome << " " << count << "\n";
}

// A dongle that still answers but stores no more writes after the first k, for every k up to the
// whole run: not programmed, or programmed with the dongle holding all of it.
TEST_P(BatchProgrammingTest, AWriteRefusedPartWayIsNeverProgrammed) {
    const ModelCase& m = GetParam();
    const BatchValues values = Batch(m);
    Outcome result = Outcome::NoAnswer;
    for (uint32_t kept = 0; result != Outcome::Programmed; ++kept) {
        SCOPED_TRACE(testing::Message() << "refused after " << kept << " writes");
        ASSERT_LT(kept, 1000u) << "never programmed";
        const std::size_t lines = ReportLines();
        BatchStation station(m.Kind, Blank(m.Kind, IdentityA, m.MaxUsers));
        station.RefuseWritesAfter(kept);
        result = station.Program(values).Result;
        if (result == Outcome::Programmed) {
            EXPECT_EQ(Missing(m.Kind, station.State(), values), "");
        } else {
            EXPECT_EQ(result, Outcome::NotProgrammed) << Name(result);
            EXPECT_NE(Missing(m.Kind, station.State(), values), "");
        }
        EXPECT_EQ(ReportLines() - lines, result == Outcome::Programmed ? 1u : 0u);
        if (result == Outcome::Programmed)
            break;
        // Plugged in again, a dongle left not programmed is never taken for a customer's: it is
        // blank or cut short and then programmed, or its password was cut off part-way.
        BatchStation replugged(m.Kind, station.State());
        const BatchDongle examined = replugged.Examine(values);
        ASSERT_NE(examined.Status, BatchDongle::State::HasPassword);
        if (examined.Status != BatchDongle::State::Damaged) {
            EXPECT_EQ(replugged.Program(values).Result, Outcome::Programmed);
            EXPECT_EQ(Missing(m.Kind, replugged.State(), values), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, BatchProgrammingTest, ::testing::ValuesIn(Models),
                         [](const auto& info) { return std::string(info.param.Name); });

// A Plus dongle given the encoding of the empty password through its own model (as a blank
// password set through the Plus model leaves it) holds no password: the login opens it without
// asking, so the batch programs it as blank.
std::string PlusEncodedEmpty() {
    HidProgram program;
    program.Plus = true;
    program.Data = "x";
    return HidDongleFactory::Programmed(HidProfileOf(Model::Plus, IdentityA, Models[1].MaxUsers), program)
        ->Save();
}

class PasswordViewTest : public InReportDirectory {};

// Whether a dongle holds a password is one answer, from the login's question to the batch's state
// and what programming it does.
TEST_F(PasswordViewTest, TheLoginAndTheBatchGiveOneAnswer) {
    struct Case {
        const char* Name;
        const ModelCase& M;
        std::string Dongle;
        bool Asks;
    };
    const Case cases[] = {
        {"HID blank", Models[0], Blank(Model::Hid, IdentityA, Models[0].MaxUsers), false},
        {"HID with a password", Models[0], Formatted(Model::Hid, IdentityA, Models[0].MaxUsers), true},
        {"Plus blank", Models[1], Blank(Model::Plus, IdentityA, Models[1].MaxUsers), false},
        {"Plus with the encoded empty password", Models[1], PlusEncodedEmpty(), false},
        {"Plus with a password", Models[1], Formatted(Model::Plus, IdentityA, Models[1].MaxUsers), true},
        {"legacy blank", Models[3], Blank(Model::Legacy230, IdentityA, Models[3].MaxUsers), false},
        {"legacy with a password", Models[3], Owned(Models[3]), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BatchStation station(c.M.Kind, c.Dongle);
        EXPECT_EQ(station.AsksPassword(), c.Asks);
        const BatchDongle::State state = station.Examine(Batch(c.M)).Status;
        EXPECT_EQ(state, c.Asks ? BatchDongle::State::HasPassword : BatchDongle::State::Blank) << Name(state);
        const Programming programming = station.Program(Batch(c.M));
        EXPECT_EQ(programming.Result, c.Asks ? Outcome::HasPassword : Outcome::Programmed)
            << Name(programming.Result);
    }
}

// One answer lost anywhere in the programming, as the batch window runs it: a dongle that then holds
// all of it, whole and sound, is said programmed (and is reported), whatever the loss met.
class LostAnswerBatchTest : public InReportDirectory, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(LostAnswerBatchTest, ADongleLeftWholeIsSaidProgrammed) {
    const ModelCase& m = GetParam();
    const Operation& program = *OperationNamed("program");
    std::string problem;
    const Reference ref = Prepare(program, m, problem);
    ASSERT_EQ(problem, "");
    int whole = 0;
    for (uint64_t answer = 0; answer < ref.Answers; ++answer) {
        SCOPED_TRACE(testing::Message() << "answer " << answer << " of " << ref.Answers << " lost");
        FaultRig rig(m.Kind, ref.Prepared);
        ASSERT_TRUE(rig.LoggedIn());
        rig.Plan().Arm({{answer, Spoil::Drop, 0}});
        const Claim claim = RunOperation(program, m, rig);
        rig.Plan().Disarm();
        std::string why;
        if (Judge(ref, LookAt(ref, m.Kind, rig.State()), why) != Ending::New)
            continue;
        ++whole;
        EXPECT_EQ(claim.Outcome, "Programmed");
    }
    EXPECT_GT(whole, 0);
}

INSTANTIATE_TEST_SUITE_P(Legacy, LostAnswerBatchTest, ::testing::Values(Models[2], Models[3]),
                         [](const auto& info) { return std::string(info.param.Name); });

// The Plus model programs only dongles of a version above 8; older ones are found through the HID
// model and left as they are.
class PlusBatchVersionTest : public InReportDirectory {};

TEST_F(PlusBatchVersionTest, OnlyVersionsAbove8AreWritten) {
    const ModelCase plus = Models[1];
    for (const uint8_t version : {uint8_t{5}, uint8_t{8}, uint8_t{9}}) {
        SCOPED_TRACE(testing::Message() << "version " << int{version});
        HidProfile profile = HidProfileOf(Model::Plus, IdentityB, plus.MaxUsers);
        profile.Version = version;
        BatchStation station(Model::Hid, HidDongleFactory::Format(profile)->Save());
        const std::string before = station.Memory();
        const Programming programming = station.ProgramAs(DongleModel::Plus, Batch(plus));
        EXPECT_EQ(programming.IdentityWord, IdentityB);
        if (version <= 8) {
            EXPECT_EQ(programming.Result, Outcome::VersionTooOld) << Name(programming.Result);
            EXPECT_EQ(station.Memory(), before);
        } else {
            EXPECT_EQ(programming.Result, Outcome::Programmed) << Name(programming.Result);
            EXPECT_EQ(Missing(Model::Plus, station.State(), Batch(plus)), "");
        }
    }
    EXPECT_EQ(ReportLines(), 1u);
}

TEST(BatchValuesFitTest, DataAndNetworkUsersWithinWhatTheModelKeeps) {
    struct Case {
        DongleModel Model;
        uint16_t LegacyModel;
        std::size_t DataLength;
        uint16_t Users;
        bool Fits;
    };
    const Case cases[] = {
        {DongleModel::Hid, 0, 150, 65535, true},      {DongleModel::Hid, 0, 151, 0, false},
        {DongleModel::Plus, 0, 150, 65535, true},     {DongleModel::Plus, 0, 151, 0, false},
        {DongleModel::Legacy, 230, 150, 65535, true}, {DongleModel::Legacy, 230, 151, 0, false},
        {DongleModel::Legacy, 202, 60, 255, true},    {DongleModel::Legacy, 202, 61, 0, false},
        {DongleModel::Legacy, 202, 0, 256, false},    {DongleModel::Legacy, 0, 60, 255, true},
        {DongleModel::Legacy, 0, 61, 0, false},       {DongleModel::Legacy, 0, 0, 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "legacy model " << c.LegacyModel << ", Data " << c.DataLength
                                        << ", users " << c.Users);
        BatchValues values{
            .Password = NewPassword, .Confirm = NewPassword, .Data = std::string(c.DataLength, 'D')};
        values.SpecifiedNetworkUsers = c.Users;
        EXPECT_EQ(BatchValuesFit(c.Model, c.LegacyModel, values), c.Fits);
    }
}

// A blank legacy dongle whose byte 132, which the memory map gives no field, holds something (here
// what an earlier build left there) is blank: programmed, verified, reported once.
class LegacyUnassignedBatchTest : public InReportDirectory {};

TEST_F(LegacyUnassignedBatchTest, ABlankDongleWithByte132SetIsProgrammed) {
    for (const ModelCase& m : {Models[2], Models[3], Models[4]}) {
        SCOPED_TRACE(m.Name);
        auto dongle = SimLegacyDongle::Load(Blank(m.Kind, IdentityA, m.MaxUsers));
        dongle->Poke(132, 0x5A);
        BatchStation station(m.Kind, dongle->Save());
        EXPECT_EQ(station.Examine(Batch(m)).Status, BatchDongle::State::Blank);
        const std::size_t lines = ReportLines();
        EXPECT_EQ(station.Program(Batch(m)).Result, Outcome::Programmed);
        EXPECT_EQ(ReportLines() - lines, 1u);
        EXPECT_EQ(Missing(m.Kind, station.State(), Batch(m)), "");
        EXPECT_EQ(SimLegacyDongle::Load(station.State())->Peek(132), 0x5A);
    }
}

} // namespace
