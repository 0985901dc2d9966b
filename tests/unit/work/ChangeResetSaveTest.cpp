#include "WorkStation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using ChangeOutcome = PasswordChange::Outcome;
using SaveOutcome = SaveResult::Outcome;

std::string Padded(const std::string& text, std::size_t length) {
    std::string padded = text;
    padded.resize(length, ' ');
    return padded;
}

// The content fields a password change leaves alone and a reset keeps.
struct Kept {
    std::string SerialNumber;
    std::string SpecialId;
    uint16_t MaxNetworkUsers;
    bool operator==(const Kept&) const = default;
};

Kept KeptOf(const DongleContent& content) {
    return {content.SerialNumber, content.SpecialId, content.MaxNetworkUsers};
}

const TQuil::KeyBlock TenBlanks{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// The key block only model 230 keeps.
std::optional<TQuil::KeyBlock> KeyBlockOf(Model model) {
    return model == Model::Legacy230 ? std::optional(TenBlanks) : std::nullopt;
}

class ChangeResetSaveTest : public InReportDirectory, public ::testing::WithParamInterface<ModelCase> {};
class PlusChangeTest : public InReportDirectory {};

// --- password change -----------------------------------------------------------------------

struct ChangeCase {
    const char* Name;
    bool Owned; // else blank
    std::string Current;
    ChangeOutcome Expected;
    ChangeOutcome ExpectedOnPlus; // a blank Plus dongle takes any current password
};

const ChangeCase ChangeCases[] = {
    {"BlankWithTheEmptyPassword", false, "", ChangeOutcome::Changed, ChangeOutcome::Changed},
    {"BlankWithAnyOtherPassword", false, "Wrong-password16", ChangeOutcome::CurrentInvalid,
     ChangeOutcome::Changed},
    {"OwnedWithItsPassword", true, OldPassword, ChangeOutcome::Changed, ChangeOutcome::Changed},
    {"OwnedWithAnotherPassword", true, "Wrong-password16", ChangeOutcome::CurrentInvalid,
     ChangeOutcome::CurrentInvalid},
    {"OwnedWithTheEmptyPassword", true, "", ChangeOutcome::CurrentInvalid, ChangeOutcome::CurrentInvalid},
    {"OwnedWithItsPasswordInOtherCase", true, "OWNER-PASSWORD16", ChangeOutcome::CurrentInvalid,
     ChangeOutcome::CurrentInvalid},
};

// What a changed dongle holds: the new password in the model's form and nothing else of its
// content changed; HID family: the model's code, the update flag and, Plus, the block and stamp;
// legacy: the blank key block and the key flag.
void ExpectChanged(const ModelCase& m, const std::string& state, const DongleContent& before) {
    Replugged after(m.Kind, state);
    ASSERT_TRUE(after.Found);
    EXPECT_FALSE(after.Damaged());
    const std::string stored = StoredPassword(m.Kind, NewPassword);
    EXPECT_TRUE(after.Takes(stored));
    EXPECT_FALSE(after.Takes(StoredPassword(m.Kind, OldPassword)));
    EXPECT_FALSE(after.Takes(""));
    const DongleContent content = after.Content();
    EXPECT_TRUE(content.HasPassword);
    EXPECT_EQ(Values(content), Values(before));
    EXPECT_EQ(KeptOf(content), KeptOf(before));
    if (IsHid(m.Kind)) {
        const SimHidDongle& dongle = after.HidDongle();
        EXPECT_EQ(after.Hid().ReadModelCode(),
                  m.Kind == Model::Plus ? QuilHIDMap::PlusModelCode : QuilHIDMap::HidModelCode);
        EXPECT_EQ(Stored(dongle, QuilHIDMap::UpdateFlag), 1);
        if (m.Kind == Model::Plus) {
            const std::array<uint8_t, 16> digest = QuilHIDMap::PlusDigest(stored, content.SpecialId);
            for (uint8_t i = 0; i < QuilHIDMap::PlusBlockWords; ++i) {
                EXPECT_EQ(dongle.MemoryWord(static_cast<uint8_t>(QuilHIDMap::PlusBlock.Address + 2 * i)),
                          digest[2 * i] << 8 | digest[2 * i + 1]);
            }
            const uint16_t stamp = Stored(dongle, QuilHIDMap::ChangeStamp);
            EXPECT_TRUE(stamp >= 1 && stamp <= 65533) << stamp;
        }
    } else {
        EXPECT_EQ(after.LegacyDongle().Peek(LegacyProtocol::Address::KeyFlag), 1);
        EXPECT_EQ(after.Legacy().ReadKeyBlock(), KeyBlockOf(m.Kind));
    }
}

// The current password is checked as the model takes it; the dongle then holds the new one and
// the report has one line for it. A refused change writes nothing and reports nothing.
TEST_P(ChangeResetSaveTest, APasswordChangeTakesTheCurrentPasswordAsTheModelDoes) {
    const ModelCase& m = GetParam();
    const std::string blank = Blank(m.Kind, IdentityA, m.MaxUsers);
    const std::string owned = Owned(m);
    for (const ChangeCase& c : ChangeCases) {
        SCOPED_TRACE(c.Name);
        Station station(m.Kind, c.Owned ? owned : blank);
        const DongleContent before = Replugged(m.Kind, station.State()).Content();
        const std::string memory = station.Memory();
        const std::size_t lines = ReportLines();

        const PasswordChange change = station.ChangePassword(c.Current, NewPassword, NewPassword);
        const ChangeOutcome expected = m.Kind == Model::Plus ? c.ExpectedOnPlus : c.Expected;
        ASSERT_EQ(change.Result, expected) << Name(change.Result);
        if (expected == ChangeOutcome::Changed) {
            ExpectChanged(m, station.State(), before);
            EXPECT_EQ(change.KeptPassword, m.Kind == Model::Plus ? EncodeLoginPassword(NewPassword) : "");
            ASSERT_EQ(ReportLines(), lines + 1);
            const std::string line = LastReportLine();
            EXPECT_TRUE(line.starts_with(before.SerialNumber + " ")) << line;
            EXPECT_TRUE(line.ends_with(" Lock Programmed- ")) << line;
        } else {
            EXPECT_EQ(station.Memory(), memory);
            EXPECT_EQ(ReportLines(), lines);
            EXPECT_EQ(change.KeptPassword, "");
        }
    }
}

// A blank dongle refuses the last write of a change (the update flag; legacy: the key flag), which
// a blank dongle holds as 0. The new password opens it and the blank one no longer does, so the
// change is told as stored with the step that did not complete, the report has its line, and a
// Plus window keeps the encoded password.
TEST_P(ChangeResetSaveTest, AChangeCutAfterThePasswordIsToldAsStoredWithWhatDidNotComplete) {
    using Step = PasswordChange::Step;
    const ModelCase& m = GetParam();
    const std::string blank = Blank(m.Kind, IdentityA, m.MaxUsers);
    uint64_t writes = 0;
    {
        Station whole(m.Kind, blank);
        const uint64_t before = whole.Writes();
        ASSERT_EQ(whole.ChangePassword("", NewPassword, NewPassword).Result, ChangeOutcome::Changed);
        writes = whole.Writes() - before;
    }
    ASSERT_GT(writes, 0u);
    Station station(m.Kind, blank);
    const std::size_t lines = ReportLines();
    station.RefuseWritesAfter(static_cast<uint32_t>(writes - 1));

    const PasswordChange change = station.ChangePassword("", NewPassword, NewPassword);
    ASSERT_EQ(change.Result, ChangeOutcome::StoredIncomplete) << Name(change.Result);
    EXPECT_EQ(change.NotCompleted, std::vector<Step>{IsHid(m.Kind) ? Step::UpdateFlag : Step::KeyFlag});
    EXPECT_EQ(StepNames(change.NotCompleted), IsHid(m.Kind) ? "the update flag" : "the key flag");
    EXPECT_EQ(change.KeptPassword, m.Kind == Model::Plus ? EncodeLoginPassword(NewPassword) : "");
    Replugged after(m.Kind, station.State());
    ASSERT_TRUE(after.Found);
    EXPECT_TRUE(after.Takes(StoredPassword(m.Kind, NewPassword)));
    EXPECT_FALSE(after.Takes(""));
    EXPECT_EQ(ReportLines(), lines + 1);
}

// Several steps are named in the order the models write them.
TEST(PasswordChangeSteps, StepNamesJoinTheStepsAsASentence) {
    using Step = PasswordChange::Step;
    EXPECT_EQ(StepNames({}), "");
    EXPECT_EQ(StepNames({Step::KeyBlock, Step::KeyFlag}), "the key block and the key flag");
    EXPECT_EQ(StepNames({Step::PlusBlock, Step::ChangeStamp, Step::ModelCode, Step::Checksums}),
              "the Plus block, the change stamp, the model code and the checksums");
}

// A Plus dongle whose password was set through the HID model takes the current password as typed,
// and from then on the encoded one under the Plus model code.
TEST_F(PlusChangeTest, APlusDongleSetThroughTheHidModelTakesTheTypedCurrentPassword) {
    HidProgram program;
    program.Password = OldPassword;
    HidProfile profile = PlusProfile();
    Station station(Model::Plus, HidDongleFactory::Programmed(profile, program)->Save());

    EXPECT_EQ(station.ChangePassword(EncodeLoginPassword(OldPassword), NewPassword, NewPassword).Result,
              ChangeOutcome::CurrentInvalid);
    const PasswordChange change = station.ChangePassword(OldPassword, NewPassword, NewPassword);
    ASSERT_EQ(change.Result, ChangeOutcome::Changed) << Name(change.Result);
    EXPECT_EQ(change.KeptPassword, EncodeLoginPassword(NewPassword));
    Replugged after(Model::Plus, station.State());
    ASSERT_TRUE(after.Found);
    EXPECT_EQ(after.Hid().ReadModelCode(), QuilHIDMap::PlusModelCode);
    EXPECT_TRUE(after.Takes(EncodeLoginPassword(NewPassword)));
    EXPECT_FALSE(after.Takes(NewPassword));
    // Found only under the Plus model now.
    EXPECT_FALSE(Replugged(Model::Hid, station.State()).Found);
}

// A Plus dongle whose blank password was set through the Plus model holds the encoding of the empty
// password: its password is blank all the same, so it takes any current password.
TEST_F(PlusChangeTest, APlusDongleWithTheEncodedBlankPasswordTakesAnyCurrentPassword) {
    for (const std::string current : {"", "Wrong#Current_07"}) {
        SCOPED_TRACE("current \"" + current + "\"");
        HidProgram program;
        program.Plus = true;
        Station station(Model::Plus, HidDongleFactory::Programmed(PlusProfile(), program)->Save());
        ASSERT_TRUE(Replugged(Model::Plus, station.State()).Takes(EncodeLoginPassword("")));
        const PasswordChange change = station.ChangePassword(current, NewPassword, NewPassword);
        ASSERT_EQ(change.Result, ChangeOutcome::Changed) << Name(change.Result);
        EXPECT_TRUE(Replugged(Model::Plus, station.State()).Takes(EncodeLoginPassword(NewPassword)));
    }
}

// The new password must be typed twice alike and be 16 characters; otherwise nothing is written.
TEST_P(ChangeResetSaveTest, ANewPasswordNotTypedTwiceAlikeOr16LongWritesNothing) {
    const ModelCase& m = GetParam();
    struct Case {
        std::string New, Confirm;
    };
    const Case cases[] = {
        {"Fifteen-chars15", "Fifteen-chars15"},
        {NewPassword + "7", NewPassword + "7"},
        {NewPassword, "Fresh#Password17"},
        {NewPassword, "fresh#password16"},
        {NewPassword, ""},
        {"", ""},
    };
    Station station(m.Kind, Owned(m));
    const std::string memory = station.Memory();
    const std::size_t lines = ReportLines();
    for (const Case& c : cases) {
        SCOPED_TRACE("new \"" + c.New + "\", confirmed \"" + c.Confirm + "\"");
        const PasswordChange change = station.ChangePassword(OldPassword, c.New, c.Confirm);
        EXPECT_EQ(change.Result, ChangeOutcome::NewPasswordRefused) << Name(change.Result);
        EXPECT_EQ(station.Memory(), memory);
    }
    EXPECT_EQ(ReportLines(), lines);
}

// The Plus change stamp is drawn from 1 to 65533, both ends included.
TEST_F(PlusChangeTest, ThePlusChangeStampRunsFrom1To65533) {
    for (const bool top : {false, true}) {
        Station station(Model::Plus, Blank(Model::Plus, IdentityA, 10));
        std::vector<uint32_t> ranges;
        station.WorkRandom.Draw = [&](uint32_t range) {
            ranges.push_back(range);
            return top ? range - 1 : 0;
        };
        ASSERT_EQ(station.ChangePassword("", NewPassword, NewPassword).Result, ChangeOutcome::Changed);
        EXPECT_EQ(ranges, std::vector<uint32_t>{65533});
        Replugged after(Model::Plus, station.State());
        EXPECT_EQ(Stored(after.HidDongle(), QuilHIDMap::ChangeStamp), top ? 65533 : 1);
    }
}

// --- reset ---------------------------------------------------------------------------------

// A reset leaves the dongle blank with its serial number, Special ID and maximum; a Plus dongle
// takes passwords as typed again and is found under the HID model. No report line.
TEST_P(ChangeResetSaveTest, AResetLeavesABlankDongleWithItsIdentity) {
    const ModelCase& m = GetParam();
    Station station(m.Kind, Owned(m));
    const DongleContent before = Replugged(m.Kind, station.State()).Content();
    const std::size_t lines = ReportLines();

    const ResetOutcome reset = station.Reset();
    EXPECT_EQ(reset, ResetOutcome::Reset) << Name(reset);
    EXPECT_EQ(ReportLines(), lines);
    const Model foundAs = m.Kind == Model::Plus ? Model::Hid : m.Kind;
    Replugged after(foundAs, station.State());
    ASSERT_TRUE(after.Found);
    EXPECT_FALSE(after.Damaged());
    const DongleContent content = after.Content();
    EXPECT_FALSE(content.HasPassword);
    EXPECT_TRUE(after.Takes(""));
    EXPECT_EQ(Values(content), (SaveValues{std::string(DataCapacity(m.Kind), ' '), 0, 0, 0, 0}));
    EXPECT_EQ(KeptOf(content), KeptOf(before));
    if (IsHid(m.Kind)) {
        EXPECT_EQ(after.Hid().ReadModelCode(), QuilHIDMap::HidModelCode);
        EXPECT_EQ(Stored(after.HidDongle(), QuilHIDMap::UpdateFlag), 0);
    } else {
        EXPECT_EQ(after.LegacyDongle().Peek(LegacyProtocol::Address::KeyFlag), 0);
        EXPECT_EQ(after.Legacy().ReadKeyBlock(), KeyBlockOf(m.Kind));
    }
}

// --- save ----------------------------------------------------------------------------------

// Every field is written and read back; Data comes back as the dongle stores it, trimmed and padded
// with blanks to the model's length.
TEST_P(ChangeResetSaveTest, ASaveWritesEveryFieldAndReadsItBack) {
    const ModelCase& m = GetParam();
    const std::size_t capacity = DataCapacity(m.Kind);
    const std::string full(capacity, 'x');
    struct Case {
        const char* Name;
        SaveValues Values;
        std::string HeldData;
        SaveFields NotHeld;
    };
    const Case cases[] = {
        {"EveryField",
         {"Licensed to ACME", 7, 65535, 0, m.MaxUsers},
         Padded("Licensed to ACME", capacity),
         {}},
        {"DataTrimmed", {"  padded text  ", 0, 0, 65535, 0}, Padded("padded text", capacity), {}},
        {"DataEmpty", {"", 1, 2, 3, 4}, std::string(capacity, ' '), {}},
        {"DataOfFullLength", {full, 5, 6, 7, 8}, full, {}},
    };
    const std::string owned = Owned(m);
    const std::size_t lines = ReportLines();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Station station(m.Kind, owned);
        const SaveValues held{c.HeldData, c.Values.Counter, c.Values.Timer, c.Values.ExeCounter,
                              c.Values.SpecifiedNetworkUsers};
        // Saving again writes the same once more.
        for (int time = 0; time < 2; ++time) {
            const SaveResult save = station.Save(c.Values);
            EXPECT_EQ(save.Result, c.NotHeld.Any() ? SaveOutcome::Incomplete : SaveOutcome::Saved)
                << Name(save.Result);
            EXPECT_EQ(save.Held, held);
            EXPECT_EQ(save.NotHeld, c.NotHeld);
            EXPECT_FALSE(save.Damaged);
        }
        Replugged after(m.Kind, station.State());
        EXPECT_FALSE(after.Damaged());
        EXPECT_EQ(Values(after.Content()), held);
        EXPECT_TRUE(after.Takes(StoredPassword(m.Kind, OldPassword)));
    }
    EXPECT_EQ(ReportLines(), lines);
}

// Specified Network Users above the dongle's maximum: refused before anything is written, with
// the maximum told. A number whose low byte is the maximum's is above it all the same.
TEST_P(ChangeResetSaveTest, ASaveAboveMaxNetworkUsersWritesNothing) {
    const ModelCase& m = GetParam();
    const std::string owned = Owned(m);
    for (const uint16_t users : {static_cast<uint16_t>(m.MaxUsers + 1),
                                 static_cast<uint16_t>(m.MaxUsers + 0x100), uint16_t{0xFFFF}}) {
        SCOPED_TRACE(users);
        Station station(m.Kind, owned);
        const std::string memory = station.Memory();
        const SaveResult save = station.Save({"NEW DATA", 1, 2, 3, users});
        EXPECT_EQ(save.Result, SaveOutcome::AboveMaxNetworkUsers) << Name(save.Result);
        EXPECT_EQ(save.MaxNetworkUsers, m.MaxUsers);
        EXPECT_EQ(station.Memory(), memory);
    }
}

// Data longer than the model stores would be cut: refused before anything is written.
TEST_P(ChangeResetSaveTest, ASaveOfDataTooLongWritesNothing) {
    const ModelCase& m = GetParam();
    Station station(m.Kind, Owned(m));
    const std::string memory = station.Memory();
    const SaveResult save = station.Save({std::string(DataCapacity(m.Kind) + 1, 'x'), 1, 2, 3, 0});
    EXPECT_EQ(save.Result, SaveOutcome::DataTooLong) << Name(save.Result);
    EXPECT_EQ(station.Memory(), memory);
}

// --- another dongle ------------------------------------------------------------------------

// Another dongle in place of the logged-in one, whether the facade still holds the old one's
// connection or has found the new one: no sequence writes to it, and no report line is written.
TEST_P(ChangeResetSaveTest, AChangedLockWritesNothing) {
    const ModelCase& m = GetParam();
    const std::string original = Owned(m, IdentityA);
    const std::string other = Owned(m, IdentityB);
    const std::function<bool(Station&)> sequences[] = {
        [](Station& s) {
            return s.ChangePassword(OldPassword, NewPassword, NewPassword).Result ==
                   ChangeOutcome::LockChanged;
        },
        [](Station& s) { return s.Reset() == ResetOutcome::LockChanged; },
        [](Station& s) {
            return s.Save({"NEW DATA", 1, 2, 3, 4}).Result == SaveOutcome::LockChanged;
        },
    };
    const std::size_t lines = ReportLines();
    for (const bool reopen : {false, true}) {
        for (std::size_t i = 0; i < std::size(sequences); ++i) {
            SCOPED_TRACE(testing::Message() << "sequence " << i << (reopen ? ", found anew" : ""));
            Station station(m.Kind, original);
            station.Swap(other, reopen);
            const std::string otherMemory = station.Memory();
            EXPECT_TRUE(sequences[i](station));
            EXPECT_EQ(station.Memory(), otherMemory);
        }
    }
    EXPECT_EQ(ReportLines(), lines);
}

INSTANTIATE_TEST_SUITE_P(Models, ChangeResetSaveTest, ::testing::ValuesIn(Models),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace

// --- a legacy change cut short ----------------------------------------------------------------

class LegacyCutShortTest : public InReportDirectory, public ::testing::WithParamInterface<ModelCase> {};

// A value write cut at any transfer leaves the old value, the new one, or a dongle that reads as a
// change cut short: its content can be read, and a Save of what it shows, or a reset, makes it
// sound again.
TEST_P(LegacyCutShortTest, AValueWriteCutShortIsSavedOrResetSound) {
    const ModelCase& m = GetParam();
    const auto journal = std::make_shared<TLegacyChangeJournal>(std::filesystem::current_path() / "journal");
    const std::string owned = Owned(m);
    uint64_t length = 0;
    {
        Station whole(m.Kind, owned, journal);
        const uint64_t start = whole.Transfers();
        ASSERT_EQ(whole.Write(DongleValue::Timer, 0x5A5A).Result, ValueWrite::Outcome::Written);
        length = whole.Transfers() - start;
    }
    int cutShort = 0;
    for (uint64_t cut = 0; cut < length; ++cut) {
        SCOPED_TRACE(cut);
        Station station(m.Kind, owned, journal);
        station.PullAfter(static_cast<uint32_t>(cut));
        EXPECT_NE(station.Write(DongleValue::Timer, 0x5A5A).Result, ValueWrite::Outcome::Written);
        station.Swap(station.State(), true);

        RandomSource random(3);
        TestLegacyPort port;
        const auto dongle = LegacyReplugged(station.State());
        port.Dongle = dongle.get();
        TLockManager window(port, random, journal);
        ASSERT_TRUE(window.OpenLegacyDongle());
        if (!window.IsDamaged()) {
            EXPECT_TRUE(window.ReadTimer() == 0x5A5A || window.ReadTimer() == OldSave().Timer);
            continue;
        }
        ++cutShort;
        ASSERT_TRUE(window.ChangeCutShort());
        DongleContent content;
        window.ReadContent(content);
        EXPECT_EQ(Values(content).Data.substr(0, OldSave().Data.size()), OldSave().Data);
        const bool save = cut % 2 == 0;
        if (save) {
            EXPECT_EQ(station.Save(Values(content)).Result, SaveOutcome::Saved);
        } else {
            EXPECT_EQ(station.Reset(), ResetOutcome::Reset);
        }
        Replugged after(m.Kind, station.State());
        ASSERT_TRUE(after.Found);
        EXPECT_FALSE(after.Damaged());
        EXPECT_EQ(after.Content().Counter, save ? OldSave().Counter : 0);
    }
    EXPECT_GT(cutShort, 0);
}

// Every change the window makes, cut at any transfer, leaves a dongle that is sound or reads as a
// change cut short: the window never refuses a dongle because this program was interrupted.
TEST_P(LegacyCutShortTest, EveryCutChangeIsSoundOrCutShort) {
    const ModelCase& m = GetParam();
    const auto journal = std::make_shared<TLegacyChangeJournal>(std::filesystem::current_path() / "journal");
    const std::string owned = Owned(m);
    struct Change {
        const char* Name;
        std::function<void(Station&)> Run;
    };
    const Change changes[] = {
        {"Counter", [](Station& s) { s.Write(DongleValue::Counter, 0x0102); }},
        {"Timer", [](Station& s) { s.Write(DongleValue::Timer, 0x0304); }},
        {"EXE Counter", [](Station& s) { s.Write(DongleValue::ExeCounter, 0x0506); }},
        {"Specified Network Users",
         [&](Station& s) { s.Write(DongleValue::SpecifiedNetworkUsers, m.MaxUsers); }},
        {"password", [](Station& s) { s.ChangePassword(OldPassword, NewPassword, NewPassword); }},
        {"save",
         [](Station& s) {
             s.Save({"NEW DATA", 1, 2, 3, 4});
         }},
        {"reset", [](Station& s) { s.Reset(); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.Name);
        uint64_t length = 0;
        {
            Station whole(m.Kind, owned, journal);
            const uint64_t start = whole.Transfers();
            change.Run(whole);
            length = whole.Transfers() - start;
        }
        int cutShort = 0;
        for (uint64_t cut = 0; cut < length; cut += 1 + length / 150) {
            SCOPED_TRACE(cut);
            Station station(m.Kind, owned, journal);
            station.PullAfter(static_cast<uint32_t>(cut));
            change.Run(station);
            const auto dongle = LegacyReplugged(station.State());
            TestLegacyPort port;
            port.Dongle = dongle.get();
            RandomSource random(3);
            TLockManager window(port, random, journal);
            ASSERT_TRUE(window.OpenLegacyDongle());
            const bool damaged = window.IsDamaged();
            EXPECT_TRUE(!damaged || window.ChangeCutShort()) << "a dongle the window would refuse";
            cutShort += damaged;
        }
        EXPECT_GT(cutShort, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Legacy, LegacyCutShortTest, ::testing::Values(Models[2], Models[3], Models[4]),
                         [](const auto& info) { return std::string(info.param.Name); });
