#include "FaultOperations.h"
#include "WorkStation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Faults that quil-faults found, each kept small: a write pulled between the bytes of one value, and
// single answers spoiled on the way back (dropped, altered against the check byte, or without the
// completion flag; the legacy link has no check of its own, so its transfers arrive whole or are
// dropped). Whatever the fault, the dongle plugged in again holds its old or its new values
// or reads as damaged, and an operation says done only of a dongle that holds all of it.

namespace {

const ModelCase& ModelNamed(const char* name) {
    for (const ModelCase& m : Models) {
        if (std::string(m.Name) == name)
            return m;
    }
    throw std::invalid_argument(name);
}

class FaultCampaignRegressionTest : public InReportDirectory {
protected:
    Reference Ends(const char* model, const char* operation) {
        std::string problem;
        Reference ref = Prepare(*OperationNamed(operation), ModelNamed(model), problem);
        EXPECT_EQ(problem, "");
        return ref;
    }

    // Runs the operation once after `arrange`, and checks what the dongle holds against what the
    // operation said.
    void Check(const char* model, const char* operation, const Reference& ref,
               const std::function<void(FaultRig&)>& arrange) {
        const ModelCase& m = ModelNamed(model);
        FaultRig rig(m.Kind, ref.Prepared);
        ASSERT_TRUE(rig.LoggedIn());
        arrange(rig);
        const Claim claim = RunOperation(*OperationNamed(operation), m, rig);
        rig.Plan().Disarm();
        // Many runs leave the same memory; each is looked at once.
        auto look = FLooks.find(rig.Memory());
        if (look == FLooks.end())
            look = FLooks.emplace(rig.Memory(), LookAt(ref, m.Kind, rig.State())).first;
        std::string why;
        const std::string ending = Name(Judge(ref, look->second, why));
        EXPECT_NE(ending, Name(Ending::Wrong)) << claim.Outcome << ": " << why;
        if (claim.Said == Claim::Says::Done) {
            EXPECT_EQ(ending, Name(Ending::New)) << claim.Outcome << " of a dongle that ends " << ending;
        }
    }

private:
    std::map<std::string, Look> FLooks;
};

// A legacy value is written a byte at a time and no checksum covers the Timer: a pull between its
// two bytes leaves a Timer nobody wrote on a dongle that reads as sound.
TEST_F(FaultCampaignRegressionTest, ALegacyValuePulledBetweenItsBytesIsOldNewOrDamaged) {
    for (const char* model : {"Legacy202", "Legacy230"}) {
        SCOPED_TRACE(model);
        const Reference ref = Ends(model, "timer");
        for (uint64_t cut = 1; cut <= ref.Transfers; ++cut) {
            SCOPED_TRACE(testing::Message() << "pulled after transfer " << cut << " of " << ref.Transfers);
            Check(model, "timer", ref, [cut](FaultRig& rig) { rig.PullAfter(static_cast<uint32_t>(cut)); });
        }
    }
}

struct SpoiledCase {
    const char* Model;
    const char* Operation;
    // What the campaign found with one answer spoiled.
    const char* Found;
    // The answers spoiled, from First to before End; all of them when End is 0.
    uint64_t First = 0, End = 0;
};

void PrintTo(const SpoiledCase& c, std::ostream* os) {
    *os << c.Model << " " << c.Operation;
}

class OneSpoiledAnswerTest : public FaultCampaignRegressionTest,
                             public ::testing::WithParamInterface<SpoiledCase> {};

// Every answer of the operation spoiled alone, in each way its link can spoil it.
TEST_P(OneSpoiledAnswerTest, NeverPassesForDoneNorLeavesAValueNobodyWrote) {
    const SpoiledCase& c = GetParam();
    SCOPED_TRACE(c.Found);
    const Reference ref = Ends(c.Model, c.Operation);
    const bool legacy = !IsHid(ModelNamed(c.Model).Kind);
    const uint64_t end = c.End == 0 ? ref.Answers : c.End;
    ASSERT_LE(end, ref.Answers);
    for (uint64_t answer = c.First; answer < end; ++answer) {
        // A dropped HID get with an odd detail reached the device first; a corruption alters byte
        // 1 + (detail >> 8) % 4, so the answers take turns at the bytes.
        const auto turn = static_cast<uint16_t>(answer << 8 | 0x5A);
        const SpoiledAnswer spoiled[] = {{answer, Spoil::Drop, 0},
                                         {answer, Spoil::Drop, 1},
                                         {answer, Spoil::Corrupt, turn},
                                         {answer, Spoil::NoFlag, 0}};
        for (const SpoiledAnswer& spoil : spoiled) {
            if (legacy && (spoil.Kind != Spoil::Drop || spoil.Detail != 0))
                continue;
            SCOPED_TRACE(testing::Message() << "answer " << answer << " of " << ref.Answers << ", spoil "
                                            << static_cast<int>(spoil.Kind) << ", detail " << spoil.Detail);
            Check(c.Model, c.Operation, ref, [&](FaultRig& rig) { rig.Plan().Arm({spoil}); });
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Found, OneSpoiledAnswerTest,
    ::testing::Values(
        // The checksum refresh after the Counter writes back the Specified Network Users it read: a
        // spoiled read puts another number on the dongle, and the write says Written.
        SpoiledCase{"Hid", "counter", "HID Counter: Specified Network Users rewritten from a spoiled answer"},
        SpoiledCase{"Legacy202", "counter",
                    "legacy Counter: Specified Network Users rewritten from a spoiled answer; a lost byte "
                    "write left under a checksum summed afresh"},
        // The Specified Network Users word carries checksum A and, on model 230, the high byte of
        // Max. Network Users, both written back as read.
        SpoiledCase{"Legacy230", "network-users",
                    "legacy Specified Network Users: checksum A or Max. Network Users rewritten from a "
                    "spoiled answer, and Written said"},
        // The Plus digest is taken over the Special ID as read, and checked against the same reading.
        // The answers from the checksum refresh after the password to the last Plus block write.
        SpoiledCase{"Plus", "password",
                    "Plus Change Password: Specified Network Users rewritten, or the Plus block over a "
                    "spoiled Special ID, Changed said; a lost word of the Plus block on a dongle that reads "
                    "as sound",
                    130, 260},
        // Programming went on when the programmed state did not read back, and said Programmed.
        SpoiledCase{"Legacy202", "program",
                    "legacy programming: Programmed without the programmed state; a lost byte write of "
                    "Data on a dongle that reads as sound"}),
    [](const auto& info) {
        std::string name = std::string(info.param.Model) + "_" + info.param.Operation;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

} // namespace
