/*
 * Checks that cutting a change to the dongle after any number of transfers leaves content the
 * program reads as the old state, the new state or damaged, and never as anything else. Each case
 * programs an original dongle and runs its change once, uncut, while recording the dongle's image
 * after every transfer. It then rates each recorded image by reading a copy of the original that
 * carries it, through a fresh lock manager. Next it repeats the change with real unplugs, to
 * confirm the recording and to check that a claimed password or a report line always means the new
 * content. Every test runs in its own temporary directory, which holds an empty report file.
 */
#include "HidBench.h"
#include "untCoding.h"
#include "untLockManagerHID.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>

using namespace QuilHIDMap;

namespace {

// What the program shows of a dongle, and which of two passwords it takes.
struct Snapshot {
    // Filled by ReadContent; only the fields named in Fields take part in comparisons.
    DongleContent Content;
    uint16_t ModelCode = 0;
    bool OldPassword = false;
    bool NewPassword = false;

    // Ties references to the compared fields, so equality is checked field by field, with the
    // model code and both password checks beside the content.
    auto Fields() const {
        const DongleContent& c = Content;
        return std::tie(c.Data, c.SerialNumber, c.HasPassword, c.Timer, c.ExeCounter, c.Counter,
                        c.SpecifiedNetworkUsers, c.MaxNetworkUsers, c.SpecialId, ModelCode, OldPassword,
                        NewPassword);
    }
    bool operator==(const Snapshot& other) const { return Fields() == other.Fields(); }
};

// Wrong covers an image that no dongle search finds, or one that reads as undamaged yet matches
// neither the old nor the new snapshot.
enum class Outcome { Old, New, Damaged, Wrong };

const char* Name(Outcome outcome) {
    switch (outcome) {
    case Outcome::Old:
        return "old";
    case Outcome::New:
        return "new";
    case Outcome::Damaged:
        return "damaged";
    // Only Wrong reaches the default.
    default:
        return "silently wrong";
    }
}

struct WriteCase {
    const char* Name;
    bool Plus;
    // The program the original dongle is made with; its password is the old password each snapshot
    // checks.
    HidProgram Before;
    // The second password a snapshot checks; the data and network-user cases give an empty one.
    std::string NewPassword;
    bool Claims; // the change tells whether it stored a password
    // Its result is the claim that the test compares with Claims and with whether the report file
    // grew.
    std::function<bool(TLockManagerHID&)> Change;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.Name;
}

class InterruptedWriteTest : public ::testing::TestWithParam<WriteCase> {
protected:
    // A fresh mkdtemp directory with an empty report file means ReportSize starts at zero, and one
    // test's report lines cannot leak into another.
    void SetUp() override {
        FPreviousDirectory = std::filesystem::current_path();
        char pattern[] = "/tmp/hidmgr-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDirectory = pattern;
        std::filesystem::current_path(FDirectory);
        std::ofstream(TLogFile::ReportFileName).flush();
    }
    // Leaves the temporary directory before removing it.
    void TearDown() override {
        std::filesystem::current_path(FPreviousDirectory);
        std::filesystem::remove_all(FDirectory);
    }

    // Any change in this size across a run of the change means the change wrote to the report
    // file.
    static std::uintmax_t ReportSize() { return std::filesystem::file_size(TLogFile::ReportFileName); }

    // The original dongle with another memory and information area.
    static std::unique_ptr<SimHidDongle> WithImage(const SimHidDongle& original, const std::string& image) {
        // The copy keeps the original's identity and fault state; only the memory and information
        // bytes are replaced, in the order Image joins them, so the image must hold at least
        // MemorySize plus InfoSize bytes.
        auto dongle = Copy(original);
        std::copy_n(image.begin(), SimHidDongle::MemorySize, dongle->Memory().begin());
        std::copy_n(image.begin() + SimHidDongle::MemorySize, SimHidDongle::InfoSize, dongle->Info().begin());
        return dongle;
    }

    // Plugs the dongle into a bench of its own and reads it as the program would show it.
    static bool Read(std::unique_ptr<SimHidDongle> dongle, const WriteCase& c, Snapshot& snapshot,
                     bool& damaged) {
        HidBench bench;
        bench.Plug(std::move(dongle));
        TLockManagerHID manager(bench.Services, bench.Random);
        // Both kinds are tried because one reader serves the HID and the Plus cases; false lets
        // the caller rate the image as Wrong.
        if (!manager.FindHidDongle(true, 0) && !manager.FindPlusDongle(true, 0))
            return false;
        damaged = manager.IsContentDamaged() || manager.IsSpecialAreaBad();
        manager.ReadContent(snapshot.Content);
        snapshot.ModelCode = manager.ReadModelCode();
        // For a Plus case the old password is checked in its login-encoded form, while the new
        // password is checked as given.
        snapshot.OldPassword =
            manager.CheckPassword(c.Plus ? EncodeLoginPassword(c.Before.Password) : c.Before.Password);
        snapshot.NewPassword = manager.CheckPassword(c.NewPassword);
        return true;
    }

    static std::unique_ptr<SimHidDongle> Original(const WriteCase& c) {
        HidProfile profile = c.Plus ? PlusProfile() : HidProfile{};
        // With 0x0200, the old value 0x00FF and the written 0x0100 both lie below the maximum.
        profile.MaxNetworkUsers = 0x0200;
        return HidDongleFactory::Programmed(profile, c.Before);
    }

private:
    std::filesystem::path FPreviousDirectory;
    std::filesystem::path FDirectory;
};

} // namespace

TEST_P(InterruptedWriteTest, EveryCutGivesOldNewOrDamaged) {
    const WriteCase& c = GetParam();
    const auto original = Original(c);

    // A run of the change connected as every cut run is; the trace holds the dongle's image
    // before the change and after each of its transfers, so trace[n] is what a cut after n
    // transfers leaves (the runs are repeatable: every random source has a fixed seed).
    std::vector<std::string> trace;
    const auto run = [&](int64_t cut, std::vector<std::string>* record, bool& claimed, bool& reported) {
        HidBench bench;
        auto dongle = bench.Plug(Copy(*original), record);
        TLockManagerHID manager(bench.Services, bench.Random);
        EXPECT_TRUE(manager.FindHidDongle(true, 0) || manager.FindPlusDongle(true, 0));
        // Resetting the record here drops the images added by the find's transfers, so trace[0] is
        // the image before the change and trace[n] the image after its n-th transfer.
        if (record != nullptr)
            *record = {Image(*dongle)};
        const std::uintmax_t reportBefore = ReportSize();
        // Set only after the find, so the find's own transfers are done before the cut is armed.
        dongle->Faults().UnplugAfter = cut;
        claimed = c.Change(manager);
        reported = ReportSize() != reportBefore;
        return Image(*dongle);
    };
    bool claimed = false, reported = false;
    // The recording run passes -1 as its cut; its last image is what the classification below
    // calls the new content.
    run(-1, &trace, claimed, reported);
    EXPECT_EQ(claimed, c.Claims);
    EXPECT_EQ(reported, c.Claims);

    // Outcomes by image, each read once as the program would show it.
    Snapshot before, after;
    bool damaged = true;
    // Before and after must both read as undamaged and must differ, or Old and New could not be
    // told apart.
    ASSERT_TRUE(Read(WithImage(*original, trace.front()), c, before, damaged));
    ASSERT_FALSE(damaged);
    ASSERT_TRUE(Read(WithImage(*original, trace.back()), c, after, damaged));
    ASSERT_FALSE(damaged);
    ASSERT_FALSE(before == after);
    std::map<std::string, Outcome> outcomes;
    // Memoised by image, since many cuts leave the same image and each read builds a whole bench;
    // damage is tested first, so a damaged image never counts as old or new.
    const auto outcome = [&](const std::string& image) {
        auto known = outcomes.find(image);
        if (known == outcomes.end()) {
            Snapshot snapshot;
            bool isDamaged = false;
            Outcome o = Outcome::Wrong;
            if (Read(WithImage(*original, image), c, snapshot, isDamaged)) {
                if (isDamaged)
                    o = Outcome::Damaged;
                else if (snapshot == before)
                    o = Outcome::Old;
                else if (snapshot == after)
                    o = Outcome::New;
            }
            known = outcomes.emplace(image, o).first;
        }
        return known->second;
    };

    // Every cut: after 0, 1, 2, ... transfers of the change.
    std::map<Outcome, int> counts;
    // Cut 0 is the untouched image and the last cut is the finished change, so Old and New are
    // always reached; the Damaged count shows the change passes through a state the program
    // detects.
    for (std::size_t cut = 0; cut < trace.size(); ++cut) {
        const Outcome o = outcome(trace[cut]);
        ++counts[o];
        ASSERT_NE(o, Outcome::Wrong) << "cut after " << cut << " transfers";
    }
    EXPECT_GT(counts[Outcome::Old], 0);
    EXPECT_GT(counts[Outcome::Damaged], 0);
    EXPECT_GT(counts[Outcome::New], 0);

    // Real unplugs: after every transfer where the change may claim a stored password, else at a
    // stride that confirms the trace (a prime, so the cuts fall on every kind of transfer). A
    // claim or a report line always means the new content.
    const std::size_t stride = c.Claims ? 1 : 37;
    // With a trace of 100 images and a stride of 37, the real unplugs come after 0, 37 and 74
    // transfers.
    for (std::size_t cut = 0; cut < trace.size(); cut += stride) {
        const std::string image = run(static_cast<int64_t>(cut), nullptr, claimed, reported);
        // The unplugged run must leave exactly the recorded image, which confirms that trace[cut]
        // stands for a real cut.
        ASSERT_EQ(image, trace[cut]) << "cut after " << cut << " transfers";
        ASSERT_EQ(reported, claimed) << "cut after " << cut << " transfers";
        if (claimed) {
            ASSERT_EQ(outcome(image), Outcome::New) << Name(outcome(image)) << ", cut after " << cut;
        }
    }
}

HidProgram Before(bool plus) {
    HidProgram program;
    program.Plus = plus;
    program.Password = "old password";
    program.Data = "old data";
    program.Counter = 5;
    program.Timer = 6;
    program.ExeCounter = 7;
    program.SpecifiedNetworkUsers = 0x00FF;
    return program;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, InterruptedWriteTest,
    ::testing::Values(WriteCase{"ProgramDongle", false, Before(false), "new password", true,
                                [](TLockManagerHID& m) { return m.ProgramDongle("new password"); }},
                      WriteCase{"WriteData", false, Before(false), "", false,
                                [](TLockManagerHID& m) {
                                    // 150 characters of 'n' replace the 8-character old data.
                                    m.WriteData(std::string(150, 'n'));
                                    return false;
                                }},
                      WriteCase{"WriteSpecifiedNetworkUsers", false, Before(false), "", false,
                                [](TLockManagerHID& m) {
                                    // One above the old value of 0x00FF.
                                    m.WriteSpecifiedNetworkUsers(0x0100);
                                    return false;
                                }},
                      WriteCase{"ResetDongle", false, Before(false), std::string(16, ' '), false,
                                [](TLockManagerHID& m) {
                                    // For both reset cases, 16 spaces is the second password each
                                    // snapshot checks.
                                    m.ResetDongle();
                                    return false;
                                }},
                      WriteCase{"ResetPlusDongle", true, Before(true), std::string(16, ' '), false,
                                [](TLockManagerHID& m) {
                                    m.ResetDongle();
                                    return false;
                                }}),
    [](const auto& info) { return std::string(info.param.Name); });
