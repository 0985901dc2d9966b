#include "WorkStation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Password change, reset and save cut short on every model: the dongle pulled after each transfer,
// or still answering but storing no more writes after each write, or losing the writes of one word.
// A fresh manager then finds every field old or new, or the dongle damaged; the sequence claims
// success only for a dongle that holds all of it, and the report never names a password the dongle
// does not hold.

namespace {

// How a sequence ended, whatever its own outcome type.
enum class Verdict { Done, NotDone, LockChanged, NoAnswer, Other };

const char* Name(Verdict verdict) {
    switch (verdict) {
    case Verdict::Done:
        return "done";
    case Verdict::NotDone:
        return "not done";
    case Verdict::LockChanged:
        return "lock changed";
    case Verdict::NoAnswer:
        return "no answer";
    case Verdict::Other:
        return "other";
    }
    return "?";
}

SaveValues NewSave(const ModelCase& m) {
    return {"NEW DATA, LONGER THAN THE OLD", 0xA5A5, 0x5A5A, 0xFFFF, m.MaxUsers};
}

Verdict Change(Station& station, const std::string& current) {
    switch (station.ChangePassword(current, NewPassword, NewPassword).Result) {
    case PasswordChange::Outcome::Changed:
        return Verdict::Done;
    case PasswordChange::Outcome::StoredIncomplete:
    case PasswordChange::Outcome::NotStored:
        return Verdict::NotDone;
    case PasswordChange::Outcome::LockChanged:
        return Verdict::LockChanged;
    case PasswordChange::Outcome::NoAnswer:
        return Verdict::NoAnswer;
    default:
        return Verdict::Other;
    }
}

struct Sequence {
    const char* Name;
    // Starts from a blank dongle, else from one in use.
    bool FromBlank;
    // The passwords the dongle holds before and once the sequence is done, as stored.
    std::function<std::string(Model)> OldPassword, NewPassword;
    // Writes a report line, for the password only.
    bool Programs;
    // The passwords as a person types them before and after ("" for none).
    const char* OldTyped;
    const char* NewTyped;
    // Runs the sequence; for a save, also hands back its result.
    std::function<Verdict(Station&, const ModelCase&, std::optional<SaveResult>&)> Run;
};

std::string OldStored(Model model) {
    return StoredPassword(model, OldPassword);
}

std::string NewStored(Model model) {
    return StoredPassword(model, NewPassword);
}

std::string NoPassword(Model) {
    return {};
}

const Sequence Sequences[] = {
    {"ChangePassword", false, OldStored, NewStored, true, OldPassword.c_str(), NewPassword.c_str(),
     [](Station& station, const ModelCase&, std::optional<SaveResult>&) {
         return Change(station, OldPassword);
     }},
    // Every word the change writes differs from what a blank dongle holds.
    {"ChangeBlankPassword", true, NoPassword, NewStored, true, "", NewPassword.c_str(),
     [](Station& station, const ModelCase&, std::optional<SaveResult>&) { return Change(station, ""); }},
    {"Reset", false, OldStored, NoPassword, false, OldPassword.c_str(), "",
     [](Station& station, const ModelCase&, std::optional<SaveResult>&) {
         switch (station.Reset()) {
         case ResetOutcome::Reset:
             return Verdict::Done;
         case ResetOutcome::NotCompleted:
             return Verdict::NotDone;
         case ResetOutcome::LockChanged:
             return Verdict::LockChanged;
         case ResetOutcome::NoAnswer:
             return Verdict::NoAnswer;
         }
         return Verdict::Other;
     }},
    {"Save", false, OldStored, OldStored, false, OldPassword.c_str(), OldPassword.c_str(),
     [](Station& station, const ModelCase& m, std::optional<SaveResult>& save) {
         save = station.Save(NewSave(m));
         switch (save->Result) {
         case SaveResult::Outcome::Saved:
             return Verdict::Done;
         case SaveResult::Outcome::Incomplete:
             return Verdict::NotDone;
         case SaveResult::Outcome::LockChanged:
             return Verdict::LockChanged;
         case SaveResult::Outcome::NoAnswer:
             return Verdict::NoAnswer;
         default:
             return Verdict::Other;
         }
     }},
};

// One field as a fresh manager finds it. Covered: a value cut off half-written cannot read as
// sound, because a checksum covers it (on HID dongles also one marked pending for the change) or
// it is one word written whole; on a legacy dongle the fields without a checksum may hold a
// mixture.
struct Fact {
    std::string Name;
    std::string Value;
    bool Covered;
};

std::string Hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

struct Look {
    bool Damaged = false;
    std::vector<Fact> Facts;
    SaveValues Held;
    // The login opens it with the password typed before or after ("" for none).
    bool Opens = false;
};

Look LookAt(Model model, const std::string& state, const std::string& oldPassword,
            const std::string& newPassword, const std::string& oldTyped = "", const std::string& newTyped = "") {
    Replugged after(model, state);
    EXPECT_TRUE(after.Found);
    const bool hid = IsHid(model);
    const DongleContent content = after.Content();
    Look look{after.Damaged(), {}, Values(content), after.LoginOpens(oldTyped) || after.LoginOpens(newTyped)};
    look.Facts = {
        {"takes the old password", after.Takes(oldPassword) ? "yes" : "no", true},
        {"takes the new password", after.Takes(newPassword) ? "yes" : "no", true},
        {"Data", content.Data, hid},
        {"Counter", std::to_string(content.Counter), true},
        {"Timer", std::to_string(content.Timer), hid},
        {"EXE Counter", std::to_string(content.ExeCounter), hid},
        {"Specified Network Users", std::to_string(content.SpecifiedNetworkUsers), hid},
        {"Max. Network Users", std::to_string(content.MaxNetworkUsers), true},
        {"Serial Number", content.SerialNumber, true},
        {"Special ID", content.SpecialId, true},
        {"state word", Hex(after.StateWord()), true},
    };
    if (hid) {
        const SimHidDongle& dongle = after.HidDongle();
        std::string block;
        for (uint8_t i = 0; i < QuilHIDMap::PlusBlockWords; ++i)
            block += Hex(dongle.MemoryWord(static_cast<uint8_t>(QuilHIDMap::PlusBlock.Address + 2 * i)));
        look.Facts.insert(look.Facts.end(),
                          {{"model code", Hex(after.Hid().ReadModelCode()), true},
                           {"update flag", Hex(Stored(dongle, QuilHIDMap::UpdateFlag)), true},
                           {"change stamp", Hex(Stored(dongle, QuilHIDMap::ChangeStamp)), true},
                           {"Plus block", block, true}});
    } else {
        const auto keyBlock = after.Legacy().ReadKeyBlock();
        look.Facts.insert(
            look.Facts.end(),
            {{"key flag", std::to_string(after.LegacyDongle().Peek(LegacyProtocol::Address::KeyFlag)), false},
             {"key block", keyBlock ? std::string(keyBlock->begin(), keyBlock->end()) : "none", true}});
    }
    return look;
}

// "old" or "new" where every field is, "partly" where each field is one or the other, "damaged",
// or "mixed" where a field holds neither: only a legacy field without a checksum may, unless words
// were lost in the middle of a change (the checksums are then summed over what was stored).
std::string Kind(const Look& old, const Look& done, const Look& now, bool lostWords) {
    if (now.Damaged)
        return "damaged";
    bool allOld = true, allNew = true, mixed = false;
    for (std::size_t i = 0; i < now.Facts.size(); ++i) {
        const Fact& fact = now.Facts[i];
        const bool isOld = fact.Value == old.Facts[i].Value;
        const bool isNew = fact.Value == done.Facts[i].Value;
        allOld &= isOld;
        allNew &= isNew;
        if (!isOld && !isNew) {
            mixed = true;
            EXPECT_FALSE(fact.Covered && !lostWords)
                << fact.Name << " reads as sound but holds \"" << fact.Value << "\"";
        }
    }
    return allOld ? "old" : allNew ? "new" : mixed ? "mixed" : "partly";
}

class InterruptedWorkTest : public InReportDirectory, public ::testing::WithParamInterface<ModelCase> {
protected:
    // The dongle in use before the sequence, and as the whole sequence leaves it.
    struct Ends {
        std::string Prepared;
        Look Old, Done;
        uint64_t Transfers;
        uint64_t Writes;
    };

    Ends EndsOf(const Sequence& sequence) {
        const ModelCase& m = GetParam();
        Ends ends;
        ends.Prepared = sequence.FromBlank ? Blank(m.Kind, IdentityA, m.MaxUsers) : Owned(m);
        ends.Old = LookAt(m.Kind, ends.Prepared, sequence.OldPassword(m.Kind), sequence.NewPassword(m.Kind));
        Station station(m.Kind, ends.Prepared);
        const uint64_t start = station.Transfers();
        const uint64_t writesBefore = station.Writes();
        std::optional<SaveResult> save;
        EXPECT_EQ(sequence.Run(station, m, save), Verdict::Done);
        ends.Transfers = station.Transfers() - start;
        ends.Writes = station.Writes() - writesBefore;
        ends.Done =
            LookAt(m.Kind, station.State(), sequence.OldPassword(m.Kind), sequence.NewPassword(m.Kind));
        EXPECT_EQ(Kind(ends.Old, ends.Done, ends.Done, false), "new");
        FLooks.clear();
        return ends;
    }

    // Runs the sequence on a station set up to fail, judges what the dongle holds afterwards and
    // checks the outcome and the report against it. Returns the kind of what it holds.
    std::string RunCut(const Sequence& sequence, const Ends& ends, const std::function<void(Station&)>& fault,
                       Verdict& verdict, bool lostWords = false) {
        const ModelCase& m = GetParam();
        const std::size_t lines = ReportLines();
        Station station(m.Kind, ends.Prepared);
        fault(station);
        std::optional<SaveResult> save;
        verdict = sequence.Run(station, m, save);
        const std::string newPassword = sequence.NewPassword(m.Kind);
        // Many cuts leave the same memory; each is looked at once.
        auto look = FLooks.find(station.Memory());
        if (look == FLooks.end()) {
            look = FLooks
                       .emplace(station.Memory(), LookAt(m.Kind, station.State(), sequence.OldPassword(m.Kind),
                                                         newPassword, sequence.OldTyped, sequence.NewTyped))
                       .first;
        }
        const Look& now = look->second;
        // A dongle that reads as sound opens with the password before or the one after: never with
        // neither, whatever form either is stored in (a word lost in the middle, which the
        // checksums are then summed over, aside).
        EXPECT_TRUE(now.Damaged || now.Opens || lostWords) << "sound, and neither password opens it";
        const std::string kind = Kind(ends.Old, ends.Done, now, lostWords);
        switch (verdict) {
        case Verdict::Done:
            EXPECT_EQ(kind, "new");
            break;
        case Verdict::NotDone:
            EXPECT_NE(kind, "new");
            break;
        case Verdict::LockChanged:
            EXPECT_EQ(kind, "old") << "written after a failed lock check";
            break;
        case Verdict::NoAnswer:
            break;
        case Verdict::Other:
            ADD_FAILURE() << "an outcome that writes nothing, after a write";
            break;
        }
        if (save &&
            (save->Result == SaveResult::Outcome::Saved || save->Result == SaveResult::Outcome::Incomplete)) {
            EXPECT_EQ(save->Held, now.Held);
            EXPECT_EQ(save->Damaged, now.Damaged);
        }
        const std::size_t added = ReportLines() - lines;
        EXPECT_LE(added, sequence.Programs ? 1u : 0u);
        if (added > 0) {
            EXPECT_TRUE(Replugged(m.Kind, station.State()).Takes(newPassword))
                << "a report line for a password the dongle does not hold";
        }
        return kind;
    }

private:
    std::map<std::string, Look> FLooks;
};

// The dongle is pulled after every transfer of each sequence (for the HID family with a stride:
// every transfer costs a session of its own there), then plugged back.
TEST_P(InterruptedWorkTest, APullAtAnyTransferNeverPassesForDone) {
    const ModelCase& m = GetParam();
    for (const Sequence& sequence : Sequences) {
        SCOPED_TRACE(sequence.Name);
        const Ends ends = EndsOf(sequence);
        const uint64_t stride = IsHid(m.Kind) ? 1 + ends.Transfers / 150 : 1;
        std::vector<uint64_t> cuts;
        for (uint64_t cut = 0; cut < ends.Transfers; cut += stride)
            cuts.push_back(cut);
        cuts.push_back(ends.Transfers);
        std::map<std::string, int> held;
        for (const uint64_t cut : cuts) {
            SCOPED_TRACE(testing::Message()
                         << "pulled after " << cut << " of " << ends.Transfers << " transfers");
            Verdict verdict = Verdict::Other;
            ++held[RunCut(
                sequence, ends, [&](Station& s) { s.PullAfter(static_cast<uint32_t>(cut)); }, verdict)];
            // Before the lock check has an answer nothing is known of the dongle; once the whole
            // sequence has been served, it is done.
            if (cut == 0) {
                EXPECT_EQ(verdict, Verdict::LockChanged) << Name(verdict);
            } else if (cut == ends.Transfers) {
                EXPECT_EQ(verdict, Verdict::Done) << Name(verdict);
            } else {
                EXPECT_TRUE(verdict == Verdict::LockChanged || verdict == Verdict::NoAnswer) << Name(verdict);
            }
        }
        EXPECT_GT(held["old"], 0);
        EXPECT_GT(held["new"], 0);
    }
}

// A dongle that still answers but stores no more writes after the first k of a sequence, for every
// k up to the whole sequence: not done, or done with the dongle holding all of it.
TEST_P(InterruptedWorkTest, AWriteRefusedPartWayIsNeverDone) {
    for (const Sequence& sequence : Sequences) {
        SCOPED_TRACE(sequence.Name);
        const Ends ends = EndsOf(sequence);
        std::map<std::string, int> held;
        Verdict verdict = Verdict::Other;
        for (uint32_t stored = 0; verdict != Verdict::Done; ++stored) {
            SCOPED_TRACE(testing::Message() << "refused after " << stored << " writes");
            ASSERT_LT(stored, 1000u) << "never done";
            ++held[RunCut(
                sequence, ends, [&](Station& s) { s.RefuseWritesAfter(stored); }, verdict)];
            if (verdict != Verdict::Done) {
                EXPECT_EQ(verdict, Verdict::NotDone) << Name(verdict);
            }
        }
        EXPECT_GT(held["old"], 0);
    }
}

// A dongle that refuses the writes of one word (every attempt the command set makes) and stores
// the rest, for every write of each sequence: a change that misses a single word is not done.
TEST_P(InterruptedWorkTest, OneWordRefusedIsNeverDone) {
    const ModelCase& m = GetParam();
    const uint32_t attempts = IsHid(m.Kind)                ? TQuilHIDDriver::ExchangeAttempts
                              : m.Kind == Model::Legacy230 ? LegacyProtocol::MaxWriteAttempts
                                                           : 1;
    for (const Sequence& sequence : Sequences) {
        SCOPED_TRACE(sequence.Name);
        const Ends ends = EndsOf(sequence);
        std::map<std::string, int> held;
        int notDone = 0;
        for (uint32_t stored = 0; stored < ends.Writes; ++stored) {
            SCOPED_TRACE(testing::Message() << "refused from write " << stored << " of " << ends.Writes);
            Verdict verdict = Verdict::Other;
            ++held[RunCut(
                sequence, ends, [&](Station& s) { s.RefuseWritesAfter(stored, attempts); }, verdict, true)];
            EXPECT_TRUE(verdict == Verdict::Done || verdict == Verdict::NotDone) << Name(verdict);
            notDone += verdict == Verdict::NotDone;
        }
        EXPECT_GT(notDone, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, InterruptedWorkTest, ::testing::ValuesIn(Models),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
