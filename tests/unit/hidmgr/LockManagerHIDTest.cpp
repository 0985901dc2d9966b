#include "ForwardingHidServices.h"
#include "HidBench.h"
#include "untCoding.h"
#include "untLockManagerHID.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

using namespace QuilHIDMap;

namespace {

// Counts how often the manager enumerates and opens devices.
class CountingHidServices final : public ForwardingHidServices {
public:
    explicit CountingHidServices(HidServices& inner) : ForwardingHidServices(inner) {}

    int Enumerations = 0;
    int Opens = 0;

    std::vector<std::string> EnumerateInterfaces() override {
        ++Enumerations;
        return Inner().EnumerateInterfaces();
    }
    HidHandle Open(const std::string& path) override {
        ++Opens;
        return Inner().Open(path);
    }
};

// A manager over a bench, run in a directory of its own for the programming report.
class LockManagerHIDTest : public ::testing::Test {
protected:
    void SetUp() override {
        FPreviousDirectory = std::filesystem::current_path();
        char pattern[] = "/tmp/hidmgr-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDirectory = pattern;
        std::filesystem::current_path(FDirectory);
    }
    void TearDown() override {
        std::filesystem::current_path(FPreviousDirectory);
        std::filesystem::remove_all(FDirectory);
    }

    static void CreateReport() { std::ofstream(TLogFile::ReportFileName).flush(); }
    static std::string Report() {
        std::ifstream file(TLogFile::ReportFileName, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    DongleContent Content() {
        DongleContent content;
        Manager.ReadContent(content);
        return content;
    }

    HidBench Bench;
    CountingHidServices Services{Bench.Services};
    TLockManagerHID Manager{Services, Bench.Random};

private:
    std::filesystem::path FPreviousDirectory;
    std::filesystem::path FDirectory;
};

HidProfile SecondProfile() {
    HidProfile profile;
    profile.IdentityWord = 0x0B0B;
    profile.SerialWords = {0x1111, 0x2222, 0x3333};
    profile.KeyA = 0x1357;
    profile.BaseAddress = 0x80;
    profile.Seed = 3;
    return profile;
}

HidProgram PlusProgram(const std::string& password) {
    HidProgram program;
    program.Plus = true;
    program.Password = password;
    return program;
}

} // namespace

// --- the whole life of a dongle ------------------------------------------------------------

TEST_F(LockManagerHIDTest, FormatProgramEditAndReset) {
    HidProfile profile;
    profile.MaxNetworkUsers = 50;
    Bench.Plug(HidDongleFactory::Format(profile));

    ASSERT_TRUE(Manager.FindHidDongle(true, 0));
    EXPECT_EQ(Manager.DongleCount(), 1);
    EXPECT_FALSE(Manager.IsSpecialAreaBad());
    EXPECT_FALSE(Manager.IsContentDamaged());
    EXPECT_EQ(Manager.ReadIdentityWord(), profile.IdentityWord);
    EXPECT_EQ(Manager.ReadVersion(), profile.Version);
    DongleContent blank = Content();
    EXPECT_EQ(blank.SerialNumber, "1234-5678-9012");
    EXPECT_EQ(blank.Data, std::string(DataLength, ' '));
    EXPECT_EQ(blank.SpecialId, profile.SpecialId);
    EXPECT_EQ(blank.MaxNetworkUsers, 50);
    EXPECT_FALSE(blank.HasPassword);

    EXPECT_TRUE(Manager.ProgramDongle("Secret"));
    EXPECT_TRUE(Manager.CheckPassword("Secret"));
    EXPECT_FALSE(Manager.CheckPassword("secret")); // case matters
    EXPECT_TRUE(Manager.HasPassword());

    Manager.WriteData("licensed to someone");
    Manager.WriteCounter(7);
    Manager.WriteTimer(65535);
    Manager.WriteExeCounter(300);
    Manager.WriteSpecifiedNetworkUsers(50);
    const DongleContent edited = Content();
    EXPECT_EQ(edited.Data.substr(0, 20), "licensed to someone ");
    EXPECT_EQ(edited.Counter, 7);
    EXPECT_EQ(edited.Timer, 65535u);
    EXPECT_EQ(edited.ExeCounter, 300);
    EXPECT_EQ(edited.SpecifiedNetworkUsers, 50);
    EXPECT_TRUE(edited.HasPassword);
    EXPECT_FALSE(Manager.IsContentDamaged());
    EXPECT_EQ(Manager.ReadCounter(), 7);
    EXPECT_EQ(Manager.ReadTimer(), 65535);
    EXPECT_EQ(Manager.ReadExeCounter(), 300);
    EXPECT_EQ(Manager.ReadSpecifiedNetworkUsers(), 50);

    Manager.ResetDongle();
    EXPECT_FALSE(Manager.HasPassword());
    EXPECT_TRUE(Manager.CheckPassword(std::string(16, ' ')));
    EXPECT_TRUE(Manager.CheckPassword("")); // compared padded with blanks
    const DongleContent reset = Content();
    EXPECT_EQ(reset.Counter, 0);
    EXPECT_EQ(reset.Timer, 0u);
    EXPECT_EQ(reset.ExeCounter, 0);
    EXPECT_EQ(reset.SpecifiedNetworkUsers, 0);
    EXPECT_EQ(reset.Data, std::string(DataLength, ' '));
    EXPECT_EQ(reset.MaxNetworkUsers, 50);
    EXPECT_EQ(reset.SpecialId, profile.SpecialId);
    EXPECT_EQ(reset.SerialNumber, blank.SerialNumber);
    EXPECT_FALSE(Manager.IsContentDamaged());
    EXPECT_FALSE(Manager.IsSpecialAreaBad());
}

TEST_F(LockManagerHIDTest, PlusDongleTakesTheEncodedPasswordAndResetsToTheHidModel) {
    const auto dongle = Bench.Plug(HidDongleFactory::Programmed(PlusProfile(), PlusProgram("")));

    EXPECT_FALSE(Manager.FindHidDongle(true, 0));
    ASSERT_TRUE(Manager.FindPlusDongle(true, 0));
    EXPECT_EQ(Manager.ReadModelCode(), PlusModelCode);
    EXPECT_FALSE(Manager.IsContentDamaged());
    // Even the empty password is stored encoded, so the dongle has a password.
    EXPECT_TRUE(Manager.HasPassword());
    EXPECT_TRUE(Manager.CheckPassword(EncodeLoginPassword("")));
    EXPECT_FALSE(Manager.CheckPassword(""));

    // A password change of the Plus model, as the window performs it.
    const std::string encoded = EncodeLoginPassword("New Password");
    EXPECT_TRUE(Manager.ProgramDongle(encoded));
    Manager.WritePlusDigest(encoded, Manager.ReadSpecialId());
    Manager.WriteChangeStamp(4711);
    Manager.WriteModelCodeB(PlusModelCode);
    Manager.RefreshChecksumD();
    Manager.WriteUpdateFlag(1);
    EXPECT_FALSE(Manager.IsContentDamaged());
    EXPECT_TRUE(Manager.CheckPassword(EncodeLoginPassword("New Password")));
    EXPECT_FALSE(Manager.CheckPassword(EncodeLoginPassword("new password")));
    // The words the change leaves, read back as the dongle stores them.
    EXPECT_EQ(Manager.ReadChangeStamp(), 4711);
    EXPECT_EQ(Stored(*dongle, ChangeStamp), 4711);
    EXPECT_EQ(Manager.ReadUpdateFlag(), 1);
    EXPECT_EQ(Stored(*dongle, UpdateFlag), 1);
    const std::string specialId = Manager.ReadSpecialId();
    EXPECT_TRUE(Manager.HoldsPlusDigest(encoded, specialId));
    EXPECT_FALSE(Manager.HoldsPlusDigest(EncodeLoginPassword("new password"), specialId));
    EXPECT_FALSE(Manager.HoldsPlusDigest(encoded, specialId + "X"));
    Manager.WriteCounter(12);
    EXPECT_FALSE(Manager.IsContentDamaged());

    Manager.ResetDongle();
    EXPECT_EQ(Manager.ReadModelCode(), HidModelCode);
    EXPECT_EQ(Manager.ReadUpdateFlag(), 0);
    EXPECT_EQ(Stored(*dongle, UpdateFlag), 0);
    EXPECT_FALSE(Manager.HasPassword());
    EXPECT_FALSE(Manager.IsContentDamaged());
    EXPECT_TRUE(Manager.FindHidDongle(true, 0));
}

// --- search --------------------------------------------------------------------------------

struct SearchCase {
    const char* Name;
    bool FirstPlusOnly;  // the dongle in slot 1 has the Plus model code and version 12
    bool SecondPlusOnly; // the same for slot 2
    bool Plus;           // FindPlusDongle instead of FindHidDongle
    uint8_t Index;
    bool Found;
    int Connected; // 1 or 2: whose identity word the open dongle has
    int Count;
};

class SearchTest : public LockManagerHIDTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchTest, FollowsTheSearchOrder) {
    const SearchCase& c = GetParam();
    const auto make = [](HidProfile profile, bool plusOnly) {
        if (!plusOnly)
            return HidDongleFactory::Format(profile);
        profile.Version = 12;
        return HidDongleFactory::Programmed(profile, PlusProgram("pw"));
    };
    const HidProfile first;
    const HidProfile second = SecondProfile();
    Bench.Plug(make(first, c.FirstPlusOnly));
    Bench.Plug(make(second, c.SecondPlusOnly));

    EXPECT_EQ(c.Plus ? Manager.FindPlusDongle(true, c.Index) : Manager.FindHidDongle(true, c.Index), c.Found);
    EXPECT_EQ(Manager.DongleCount(), c.Count);
    if (c.Found) {
        EXPECT_EQ(Manager.ReadIdentityWord(), c.Connected == 1 ? first.IdentityWord : second.IdentityWord);
    }
}

INSTANTIATE_TEST_SUITE_P(
    TwoDongles, SearchTest,
    ::testing::Values(
        // With index 0 the dongle left open by counting (the last one) comes first, then 1, 2.
        SearchCase{"BothHidLastCountedFirst", false, false, false, 0, true, 2, 2},
        SearchCase{"HidSkipsPlusOnly", false, true, false, 0, true, 1, 2},
        SearchCase{"PlusFindsLast", false, true, true, 0, true, 2, 2},
        SearchCase{"PlusTriesFirstAfterLast", true, false, true, 0, true, 1, 2},
        SearchCase{"NoneOfTheModel", true, true, false, 0, false, 0, 2},
        // With an index only that dongle is tried, and the count is 0.
        SearchCase{"IndexTwo", false, false, false, 2, true, 2, 0},
        SearchCase{"IndexTwoWrongModel", false, true, false, 2, false, 0, 0},
        SearchCase{"IndexOneHidNotPlus", false, false, true, 1, false, 0, 0},
        SearchCase{"IndexThreeMissing", false, false, false, 3, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// A search of every attached dongle opens each once to count it and once to try it, and a dongle
// too old for the Plus model costs one read: a pass grows with the dongles, not their square.
TEST_F(LockManagerHIDTest, ASearchGrowsWithTheDongles) {
    std::vector<std::shared_ptr<SimHidDongle>> plugged;
    const auto transfers = [&] {
        uint64_t total = 0;
        for (const auto& dongle : plugged)
            total += dongle->Transfers();
        return total;
    };
    uint64_t perDongle = 0;
    for (const int dongles : {1, 4, 12}) {
        while (plugged.size() < static_cast<std::size_t>(dongles)) {
            HidProfile profile;
            profile.IdentityWord = static_cast<uint16_t>(0x2000 + plugged.size());
            plugged.push_back(Bench.Plug(HidDongleFactory::Format(profile)));
        }
        SCOPED_TRACE(testing::Message() << dongles << " dongles");
        Services.Opens = 0;
        const uint64_t before = transfers();
        EXPECT_FALSE(Manager.FindPlusDongle(true, 0));
        EXPECT_EQ(Manager.DongleCount(), dongles);
        EXPECT_LE(Services.Opens, 2 * dongles);
        const uint64_t spent = transfers() - before;
        if (dongles == 1)
            perDongle = spent;
        EXPECT_LE(spent, 2 * perDongle * static_cast<uint64_t>(dongles));
    }
}

TEST_F(LockManagerHIDTest, NoDongleIsNotFound) {
    EXPECT_FALSE(Manager.FindHidDongle(true, 0));
    EXPECT_FALSE(Manager.FindPlusDongle(true, 0));
    EXPECT_EQ(Manager.DongleCount(), 0);
    EXPECT_FALSE(Manager.FindHidDongle(false, 0));
}

TEST_F(LockManagerHIDTest, SearchWithoutRecountAsksOnlyTheOpenDongle) {
    Bench.Plug(HidDongleFactory::Format(HidProfile{}));
    Bench.Plug(HidDongleFactory::Format(SecondProfile()));
    ASSERT_TRUE(Manager.FindHidDongle(true, 1));
    const int enumerations = Services.Enumerations;
    const int opens = Services.Opens;

    EXPECT_TRUE(Manager.FindHidDongle(false, 0));
    EXPECT_TRUE(Manager.FindHidDongle(false, 2)); // the index does not switch dongles
    EXPECT_EQ(Manager.ReadIdentityWord(), HidProfile{}.IdentityWord);
    EXPECT_FALSE(Manager.FindPlusDongle(false, 0)); // version 5: not a Plus dongle
    EXPECT_EQ(Manager.DongleCount(), 0);
    EXPECT_EQ(Services.Enumerations, enumerations);
    EXPECT_EQ(Services.Opens, opens);

    // Pulled, then another dongle in its slot: the open handle reaches neither.
    ASSERT_TRUE(Bench.Bench.Unplug("hid-1"));
    EXPECT_FALSE(Manager.FindHidDongle(false, 0));
    Bench.Plug(HidDongleFactory::Format(HidProfile{}));
    EXPECT_FALSE(Manager.FindHidDongle(false, 0));
    EXPECT_TRUE(Manager.FindHidDongle(true, 0));
    EXPECT_TRUE(Manager.FindHidDongle(false, 0));
    Manager.CloseDongle();
    EXPECT_FALSE(Manager.FindHidDongle(false, 0));
}

// --- guarded writes ------------------------------------------------------------------------

TEST_F(LockManagerHIDTest, SpecifiedNetworkUsersAboveTheMaximumAreNotWritten) {
    HidProfile profile;
    profile.MaxNetworkUsers = 0x0140;
    HidProgram program;
    program.SpecifiedNetworkUsers = 5;
    Bench.Plug(HidDongleFactory::Programmed(profile, program));
    ASSERT_TRUE(Manager.FindHidDongle(true, 0));
    EXPECT_EQ(Manager.ReadMaxNetworkUsers(), 0x0140);

    Manager.WriteSpecifiedNetworkUsers(0x0141);
    EXPECT_EQ(Manager.ReadSpecifiedNetworkUsers(), 5);
    Manager.WriteSpecifiedNetworkUsers(0xFFFF);
    EXPECT_EQ(Manager.ReadSpecifiedNetworkUsers(), 5);
    Manager.WriteSpecifiedNetworkUsers(0x0140);
    EXPECT_EQ(Manager.ReadSpecifiedNetworkUsers(), 0x0140);
    EXPECT_FALSE(Manager.IsContentDamaged());
}

TEST_F(LockManagerHIDTest, CheckPasswordComparesThePaddedText) {
    HidProgram program;
    program.Password = "abc";
    Bench.Plug(HidDongleFactory::Programmed(HidProfile{}, program));
    ASSERT_TRUE(Manager.FindHidDongle(true, 0));

    EXPECT_TRUE(Manager.CheckPassword("abc"));
    EXPECT_TRUE(Manager.CheckPassword("abc" + std::string(13, ' ')));
    EXPECT_FALSE(Manager.CheckPassword("abc" + std::string(14, ' '))); // 17 characters never match
    EXPECT_FALSE(Manager.CheckPassword(" abc"));
    EXPECT_FALSE(Manager.CheckPassword("ABC"));
    EXPECT_FALSE(Manager.CheckPassword(""));
}

// --- checksum D around changes -------------------------------------------------------------

enum class BlockBefore { Changed, OlderChecksum };

struct ChecksumDCase {
    const char* Name;
    bool Plus;
    BlockBefore Before;
    std::function<void(TLockManagerHID&)> Change;
    std::function<bool(TLockManagerHID&)> Made; // the change itself took place
    bool DamagedAfter;
};

void PrintTo(const ChecksumDCase& c, std::ostream* os) {
    *os << c.Name;
}

class ChecksumDTest : public LockManagerHIDTest, public ::testing::WithParamInterface<ChecksumDCase> {};

// A change refreshes checksum D only where D or the older D' held before it: a Plus block changed
// behind the program's back still reads as damaged afterwards. A reset makes any dongle sound.
// (Programming alone leaves a Plus dongle with checksum A, so it is shown on an HID dongle.)
TEST_P(ChecksumDTest, IsRefreshedOnlyWhereItHeld) {
    const ChecksumDCase& c = GetParam();
    HidProgram program = PlusProgram("pw");
    program.Plus = c.Plus;
    auto dongle = Bench.Plug(HidDongleFactory::Programmed(c.Plus ? PlusProfile() : HidProfile{}, program));
    if (c.Before == BlockBefore::Changed) {
        const auto address = static_cast<uint8_t>(PlusBlock.Address + 4);
        dongle->SetMemoryWord(address, dongle->MemoryWord(address) ^ 0x0001);
    } else {
        std::vector<uint16_t> words;
        for (const Word& word : ChecksumDWords())
            words.push_back(Stored(*dongle, word));
        words.push_back(Stored(*dongle, Zero));
        dongle->SetMemoryWord(ChecksumD.Address, static_cast<uint16_t>(LowByteSum(words) << 8 |
                                                                       (Stored(*dongle, ChecksumD) & 0xFF)));
    }
    ASSERT_TRUE(c.Plus ? Manager.FindPlusDongle(true, 0) : Manager.FindHidDongle(true, 0));
    ASSERT_EQ(Manager.IsContentDamaged(), c.Before == BlockBefore::Changed);

    c.Change(Manager);

    EXPECT_TRUE(c.Made(Manager));
    EXPECT_EQ(Manager.IsContentDamaged(), c.DamagedAfter);
}

bool DataIsNew(TLockManagerHID& manager) {
    DongleContent content;
    manager.ReadContent(content);
    return content.Data.rfind("new data ", 0) == 0;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChecksumDTest,
    ::testing::Values(ChecksumDCase{"DataKeepsTheDamage", true, BlockBefore::Changed,
                                    [](TLockManagerHID& m) { m.WriteData("new data"); }, DataIsNew, true},
                      ChecksumDCase{"UsersKeepTheDamage", true, BlockBefore::Changed,
                                    [](TLockManagerHID& m) { m.WriteSpecifiedNetworkUsers(3); },
                                    [](TLockManagerHID& m) { return m.ReadSpecifiedNetworkUsers() == 3; },
                                    true},
                      ChecksumDCase{"ProgrammingKeepsTheDamage", false, BlockBefore::Changed,
                                    [](TLockManagerHID& m) { m.ProgramDongle("new"); },
                                    [](TLockManagerHID& m) { return m.CheckPassword("new"); }, true},
                      ChecksumDCase{"DataAfterTheOlderChecksumIsSound", true, BlockBefore::OlderChecksum,
                                    [](TLockManagerHID& m) { m.WriteData("new data"); }, DataIsNew, false},
                      ChecksumDCase{"ResetRepairs", true, BlockBefore::Changed,
                                    [](TLockManagerHID& m) { m.ResetDongle(); },
                                    [](TLockManagerHID& m) { return !m.HasPassword(); }, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// A marked change: the mark is on before its first write and stays through every change and
// checksum D refresh within it, a nested marked change and the Plus digest (which moves the sums
// checksum D reads) included; only a change that returns true clears it. While held the mark alone
// is no damage; left behind it is, and tells a change cut short, which is taken up under it.
TEST_F(LockManagerHIDTest, AMarkedChangeClearsItsMarkOnlyOnceItReadsBack) {
    Bench.Plug(HidDongleFactory::Programmed(PlusProfile(), PlusProgram("pw")));
    ASSERT_TRUE(Manager.FindPlusDongle(true, 0));
    ASSERT_FALSE(Manager.IsContentDamaged());
    ASSERT_FALSE(Manager.ChangeCutShort());
    const auto change = [&](bool completes) {
        return [&, completes] {
            Manager.WriteData("outer data");
            Manager.WritePlusDigest("other", Manager.ReadSpecialId());
            Manager.RefreshChecksumD();
            const bool inner = Manager.RunMarked([&] {
                Manager.WriteData("inner data");
                return true;
            });
            Manager.ForgetWrites();
            return inner && Manager.ChangeCutShort() && !Manager.IsContentDamaged() && completes;
        };
    };
    EXPECT_FALSE(Manager.RunMarked(change(false)));
    Manager.ForgetWrites();
    EXPECT_TRUE(Manager.ChangeCutShort());
    EXPECT_TRUE(Manager.IsContentDamaged());

    EXPECT_TRUE(Manager.RunMarked(change(true)));
    Manager.ForgetWrites();
    EXPECT_FALSE(Manager.ChangeCutShort());
    EXPECT_FALSE(Manager.IsContentDamaged());
    EXPECT_EQ(Content().Data.substr(0, 10), "inner data");
    EXPECT_TRUE(Manager.HoldsPlusDigest("other", Manager.ReadSpecialId()));
}

// The Plus block rewritten under the mark, pulled after any transfer (every third: a word takes
// more): a fresh manager finds the dongle as it was or reads the change cut short, never a damage
// that is not the mark.
TEST(MarkedPlusDigestTest, APullAnywhereLeavesTheMarkReadable) {
    const std::string before = HidDongleFactory::Programmed(PlusProfile(), PlusProgram("pw"))->Save();
    const auto run = [&](int64_t cut, std::string& image) {
        HidBench bench;
        const std::shared_ptr<SimHidDongle> dongle = bench.Plug(SimHidDongle::Load(before));
        TLockManagerHID manager(bench.Services, bench.Random);
        EXPECT_TRUE(manager.FindPlusDongle(true, 0));
        const std::string specialId = manager.ReadSpecialId();
        const uint64_t start = dongle->Transfers();
        dongle->Faults().UnplugAfter = cut;
        EXPECT_FALSE(manager.RunMarked([&] {
            manager.WritePlusDigest("other", specialId);
            return false;
        }));
        image = dongle->Save();
        return dongle->Transfers() - start;
    };
    std::string image;
    const uint64_t transfers = run(-1, image);
    const std::string untouched = Image(*SimHidDongle::Load(before));
    std::set<std::string> seen;
    int cutShort = 0;
    for (uint64_t cut = 0; cut <= transfers; cut += 3) {
        SCOPED_TRACE(testing::Message() << "pulled after " << cut << " of " << transfers << " transfers");
        run(static_cast<int64_t>(cut), image);
        std::unique_ptr<SimHidDongle> replugged = SimHidDongle::Load(image);
        replugged->Faults() = {};
        if (Image(*replugged) == untouched || !seen.insert(Image(*replugged)).second)
            continue;
        HidBench bench;
        bench.Plug(std::move(replugged));
        TLockManagerHID fresh(bench.Services, bench.Random);
        ASSERT_TRUE(fresh.FindPlusDongle(true, 0));
        EXPECT_TRUE(fresh.ChangeCutShort());
        cutShort += fresh.ChangeCutShort();
    }
    // Every word of the block and the mark's writes between them left a state of its own.
    EXPECT_GT(cutShort, 2 * PlusBlockWords);
}

// --- programming and its report ------------------------------------------------------------

TEST_F(LockManagerHIDTest, ProgrammingWithoutReportFileCreatesNone) {
    Bench.Plug(HidDongleFactory::Format(HidProfile{}));
    ASSERT_TRUE(Manager.FindHidDongle(true, 0));
    EXPECT_TRUE(Manager.ProgramDongle("pw"));
    EXPECT_TRUE(Manager.CheckPassword("pw"));
    EXPECT_FALSE(std::filesystem::exists(TLogFile::ReportFileName));
}

TEST_F(LockManagerHIDTest, EveryStoredPasswordLeavesOneReportLine) {
    CreateReport();
    Bench.Plug(HidDongleFactory::Format(HidProfile{}));
    Bench.Plug(HidDongleFactory::Format(SecondProfile()));

    ASSERT_TRUE(Manager.FindHidDongle(true, 1));
    EXPECT_TRUE(Manager.ProgramDongle("  first"));
    EXPECT_TRUE(Manager.CheckPassword("first"));
    EXPECT_FALSE(Manager.CheckPassword("  first")); // stored without its leading blanks
    ASSERT_TRUE(Manager.FindHidDongle(true, 2));
    EXPECT_TRUE(Manager.ProgramDongle("second"));
    // Too long: nothing is stored and nothing reported.
    EXPECT_FALSE(Manager.ProgramDongle(std::string(17, 'x')));
    EXPECT_TRUE(Manager.CheckPassword("second"));

    // Two lines, each ended by CR LF.
    const std::string report = Report();
    const auto firstEnd = report.find("\r\n");
    ASSERT_NE(firstEnd, std::string::npos);
    ASSERT_EQ(report.find("\r\n", firstEnd + 2), report.size() - 2);
    const std::string lines[] = {report.substr(0, firstEnd),
                                 report.substr(firstEnd + 2, report.size() - firstEnd - 4)};
    const std::string serials[] = {"1234-5678-9012 ", "1111-2222-3333 "};
    const std::string tail = " Lock Programmed- ";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(lines[i].rfind(serials[i], 0), 0u) << lines[i];
        ASSERT_GT(lines[i].size(), serials[i].size() + tail.size());
        EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail) << lines[i];
    }
}

// Data is stored trimmed and padded with blanks; ReadContent gives it back in that form.
TEST_F(LockManagerHIDTest, DataTextIsWhatWriteDataStoresAndReadContentGivesBack) {
    Bench.Plug(HidDongleFactory::Format(HidProfile{}));
    ASSERT_TRUE(Manager.FindHidDongle(true, 0));
    EXPECT_EQ(TLockManagerHID::DataText("  two words  "), "two words" + std::string(DataLength - 9, ' '));
    EXPECT_EQ(TLockManagerHID::DataText(std::string(DataLength + 1, 'd')), std::nullopt);
    for (const std::string& text :
         {std::string("  two words  "), std::string(), std::string(DataLength, 'd')}) {
        Manager.WriteData(text);
        EXPECT_EQ(Content().Data, TLockManagerHID::DataText(text));
    }
}

// Refuses the second phase of the chosen writes, counted from 0 over the manager's life.
class RefusingWrites final : public ForwardingHidServices {
public:
    RefusingWrites(HidServices& inner, std::set<int> refused)
        : ForwardingHidServices(inner), FRefused(std::move(refused)) {}

    bool SetFeature(HidHandle handle, const uint8_t* report, std::size_t length) override {
        if (length > 0 && report[0] == QuilProtocol::WriteRequest && FRefused.contains(FWrites++))
            return false;
        return Inner().SetFeature(handle, report, length);
    }

private:
    std::set<int> FRefused;
    int FWrites = 0;
};

// The programmed state word is part of what ProgramDongle stores: a password stored without it
// is not taken for programmed, and not reported.
TEST_F(LockManagerHIDTest, APasswordStoredWithoutTheProgrammedStateIsNotReported) {
    CreateReport();
    const auto dongle = Bench.Plug(HidDongleFactory::Format(HidProfile{}));
    // Write 0 marks checksum D pending; 1 to 4 are the state word's attempts.
    static_assert(TQuilHIDDriver::ExchangeAttempts == 4);
    RefusingWrites refusing(Bench.Services, {1, 2, 3, 4});
    TLockManagerHID manager(refusing, Bench.Random);
    ASSERT_TRUE(manager.FindHidDongle(true, 0));
    const uint16_t delivered = Stored(*dongle, State);

    EXPECT_FALSE(manager.ProgramDongle("new"));
    ASSERT_EQ(Stored(*dongle, State), delivered);
    EXPECT_TRUE(manager.CheckPassword("new"));
    EXPECT_EQ(Report(), "");
}

TEST_F(LockManagerHIDTest, DongleThatDoesNotStoreIsNotReported) {
    CreateReport();
    HidProgram program;
    program.Password = "old";
    auto dongle = Bench.Plug(HidDongleFactory::Programmed(HidProfile{}, program));
    ASSERT_TRUE(Manager.FindHidDongle(true, 0));

    // Every answer lost: no write is confirmed and nothing can be read back.
    dongle->Faults().Drop = {0, 1u << 30};
    EXPECT_FALSE(Manager.ProgramDongle("new"));
    dongle->Faults().Drop = {};
    EXPECT_FALSE(Manager.CheckPassword("new"));

    // Pulled before the first transfer.
    ASSERT_TRUE(Bench.Bench.Unplug("hid-1"));
    EXPECT_FALSE(Manager.ProgramDongle("new"));
    EXPECT_EQ(Report(), "");
}
