#include "LegacyDongleFactory.h"
#include "LegacyTestPort.h"
#include "RandomSource.h"
#include "untLockManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace LegacyProtocol;

namespace {

LegacyProfile Model(LegacyDeviceModel model) {
    LegacyProfile profile;
    profile.Model = model;
    return profile;
}

const LegacyDeviceModel AllModels[] = {LegacyDeviceModel::Model202, LegacyDeviceModel::Model230,
                                       LegacyDeviceModel::Model201};

fs::path TestDirectory() {
    return fs::temp_directory_path() / ("quil-legacy-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Each test works in a fresh current directory that holds an empty programming report, and keeps
// its change journal there.
class LockManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOld = fs::current_path();
        FDir = TestDirectory();
        fs::remove_all(FDir);
        fs::create_directories(FDir);
        fs::current_path(FDir);
        std::ofstream(TLogFile::ReportFileName).flush();
    }
    void TearDown() override {
        fs::current_path(FOld);
        fs::remove_all(FDir);
    }

    bool Plug(const LegacyProfile& profile = {}) {
        FDongle = LegacyDongleFactory::Format(profile);
        FPort.Dongle = FDongle.get();
        return FManager.OpenLegacyDongle();
    }
    std::string Report() const {
        std::ifstream in(FDir / TLogFile::ReportFileName, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    std::size_t ReportLines() const {
        const std::string report = Report();
        std::size_t lines = 0;
        for (auto at = report.find("\r\n"); at != std::string::npos; at = report.find("\r\n", at + 2))
            ++lines;
        return lines;
    }

    fs::path FOld, FDir;
    RandomSource FRandom{11};
    TestLegacyPort FPort;
    std::shared_ptr<TLegacyChangeJournal> FJournal =
        std::make_shared<TLegacyChangeJournal>(TestDirectory() / "legacy-changes");
    TLockManager FManager{FPort, FRandom, FJournal};
    std::unique_ptr<SimLegacyDongle> FDongle;
};

} // namespace

TEST_F(LockManagerTest, FindsEveryFormattedModelAndNothingWithoutADevice) {
    EXPECT_FALSE(FManager.OpenLegacyDongle());
    for (const auto model : AllModels) {
        EXPECT_TRUE(Plug(Model(model)));
        EXPECT_FALSE(FManager.IsDamaged());
    }
    FPort.Dongle = nullptr;
    EXPECT_FALSE(FManager.OpenLegacyDongle());
}

TEST_F(LockManagerTest, ReadContentGivesTheModelTextAndItsDataLength) {
    struct Case {
        LegacyDeviceModel Model;
        const char* Version;
        std::size_t DataLength;
        uint16_t MaxUsers;
    };
    const Case cases[] = {{LegacyDeviceModel::Model202, "202", 60, 255},
                          {LegacyDeviceModel::Model230, "230", 150, 65535},
                          {LegacyDeviceModel::Model201, "202", 60, 3}};
    for (const Case& c : cases) {
        LegacyProfile profile = Model(c.Model);
        profile.MaxNetworkUsers = c.MaxUsers;
        profile.SerialWords = {0x0042, 0x1F00, 0x2026};
        ASSERT_TRUE(Plug(profile));
        DongleContent content;
        content.IdentityWord = 99; // not read here
        FManager.ReadContent(content);
        EXPECT_EQ(content.VersionText, c.Version);
        EXPECT_EQ(content.Data, std::string(c.DataLength, ' '));
        EXPECT_EQ(content.SerialNumber, "0042-1900-2026");
        EXPECT_EQ(content.MaxNetworkUsers, c.MaxUsers);
        EXPECT_EQ(FManager.ReadMaxNetUsers(), c.MaxUsers);
        EXPECT_EQ(content.SpecialId, "QUIL LEGACY");
        EXPECT_FALSE(content.HasPassword);
        EXPECT_EQ(content.Counter, 0);
        EXPECT_EQ(content.IdentityWord, 99);
        EXPECT_EQ(FManager.ReadLockId(), profile.IdentityWord);
    }
}

// Data is stored trimmed of blanks and control characters and padded with blanks to the model's
// length; ReadContent gives it back in that form.
TEST_F(LockManagerTest, DataTextIsWhatWriteDataStoresAndReadContentGivesBack) {
    for (const auto model : AllModels) {
        ASSERT_TRUE(Plug(Model(model)));
        const std::size_t length = model == LegacyDeviceModel::Model230 ? 150 : 60;
        EXPECT_EQ(FManager.DataText(" two words\r\n"), "two words" + std::string(length - 9, ' '));
        EXPECT_EQ(FManager.DataText(std::string(length + 1, 'd')), std::nullopt);
        for (const std::string& text :
             {std::string(" two words\r\n"), std::string(), std::string(length, 'd')}) {
            EXPECT_TRUE(FManager.WriteData(text));
            DongleContent content;
            FManager.ReadContent(content);
            EXPECT_EQ(content.Data, FManager.DataText(text));
        }
    }
}

TEST_F(LockManagerTest, PasswordsAreCheckedInTheirStoredForm) {
    for (const auto model : AllModels) {
        ASSERT_TRUE(Plug(Model(model)));
        EXPECT_TRUE(FManager.CheckPassword(""));
        EXPECT_TRUE(FManager.CheckPassword(std::string(16, ' ')));
        EXPECT_FALSE(FManager.HasPassword());

        FManager.WritePassword("Secret-16-chars!");
        EXPECT_TRUE(FManager.HasPassword());
        EXPECT_TRUE(FManager.CheckPassword("Secret-16-chars!"));
        EXPECT_TRUE(FManager.CheckPassword("  Secret-16-chars!\t"));
        EXPECT_FALSE(FManager.CheckPassword("secret-16-chars!"));
        EXPECT_FALSE(FManager.CheckPassword("Secret-16-chars!x"));
        EXPECT_FALSE(FManager.CheckPassword(""));
        EXPECT_FALSE(FManager.IsDamaged());

        // The next connection reads the programmed state and still takes the password.
        ASSERT_TRUE(FManager.OpenLegacyDongle());
        EXPECT_TRUE(FManager.CheckPassword("Secret-16-chars!"));
    }
}

TEST_F(LockManagerTest, AnUnreadablePasswordIsNeverRightButAsksForOne) {
    ASSERT_TRUE(Plug());
    FPort.Dongle = nullptr;
    EXPECT_FALSE(FManager.CheckPassword(""));
    EXPECT_TRUE(FManager.HasPassword());
}

TEST_F(LockManagerTest, WritePasswordReportsEachStoredPassword) {
    ASSERT_TRUE(Plug(Model(LegacyDeviceModel::Model230)));
    FManager.WritePassword("first");
    FManager.WritePassword(""); // a blank password is programmed and reported too
    EXPECT_EQ(FManager.SerialText, "1234-5678-9012");
    const std::string report = Report();
    ASSERT_EQ(ReportLines(), 2u);
    EXPECT_EQ(report.rfind("1234-5678-9012 ", 0), 0u);
    const std::string ending = " Lock Programmed- \r\n";
    EXPECT_EQ(report.substr(report.size() - ending.size()), ending);
    EXPECT_FALSE(FManager.HasPassword());

    fs::remove(TLogFile::ReportFileName);
    FManager.WritePassword("second");
    EXPECT_TRUE(FManager.CheckPassword("second"));
    EXPECT_FALSE(fs::exists(TLogFile::ReportFileName)); // the report is never created
}

TEST_F(LockManagerTest, APasswordTooLongChangesNothingAndIsNotReported) {
    LegacyProfile profile;
    profile.State = 60374; // the password words of a blank dongle use the other variant
    ASSERT_TRUE(Plug(profile));
    ASSERT_TRUE(FManager.CheckPassword(""));
    const std::size_t lines = ReportLines();

    FManager.WritePassword(std::string(17, 'x'));
    ASSERT_TRUE(FManager.OpenLegacyDongle());
    EXPECT_TRUE(FManager.CheckPassword("")); // the state word was not switched under the password
    EXPECT_FALSE(FManager.IsDamaged());
    EXPECT_EQ(ReportLines(), lines);

    // Programming switches the variant, which does change the stored words of the same password.
    const uint8_t physical = (Address::Password + profile.Rotation) % 128;
    const uint8_t before = FDongle->Peek(physical);
    FManager.WritePassword("");
    EXPECT_NE(FDongle->Peek(physical), before);
    EXPECT_EQ(ReportLines(), lines + 1);
}

// The transfers a password write makes on a model 202 dongle (one per byte) before it sums the
// stored password into checksum A.
uint32_t SummingStarts(const SimLegacyDongle& dongle) {
    const auto copy = SimLegacyDongle::Load(dongle.Save());
    TestLegacyPort port;
    port.Dongle = copy.get();
    RandomSource random{3};
    // Journalled as the test's manager is: the journal asks for the identity word.
    TLockManager manager(port, random, std::make_shared<TLegacyChangeJournal>(TestDirectory() / "copy"));
    EXPECT_TRUE(manager.OpenLegacyDongle());
    std::vector<SimLegacyAccess> accesses;
    copy->RecordAccesses(&accesses);
    manager.StorePassword("refused"); // no report line
    copy->RecordAccesses(nullptr);
    const uint8_t lastByte = static_cast<uint8_t>((Address::Password + PasswordLength - 1 + 37) % 128);
    const auto last = std::find_if(accesses.rbegin(), accesses.rend(), [&](const SimLegacyAccess& a) {
        return a.What == SimLegacyAccess::Kind::WriteByte && a.Address == lastByte;
    });
    return static_cast<uint32_t>(accesses.rend() - last);
}

// A password write that does not read back whole, checksum A included, reports failure and adds no
// report line, even where the password itself was stored.
TEST_F(LockManagerTest, APasswordThatDidNotReadBackIsNotReported) {
    struct Case {
        const char* Name;
        LegacyDeviceModel Model;
        std::function<void(SimLegacyDongle&)> Fault;
        bool PasswordStored;
    };
    const Case cases[] = {
        // Write-enable, the state word and the first password byte hold, nothing after them.
        {"password refused", LegacyDeviceModel::Model230, [](SimLegacyDongle& d) { d.RefuseWrites(1000, 4); },
         false},
        // All but the word that carries checksum A.
        {"checksum refused", LegacyDeviceModel::Model230,
         [](SimLegacyDongle& d) { d.RefuseWrites(1000, 19); }, true},
        {"pulled while summing", LegacyDeviceModel::Model202,
         [](SimLegacyDongle& d) { d.UnplugAfter(SummingStarts(d) + 5); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(Plug(Model(c.Model)));
        c.Fault(*FDongle);
        EXPECT_FALSE(FManager.WritePassword("refused"));
        EXPECT_EQ(ReportLines(), 0u);
        FDongle->Replug();
        ASSERT_TRUE(FManager.OpenLegacyDongle());
        EXPECT_TRUE(FManager.IsDamaged());
        EXPECT_EQ(FManager.CheckPassword("refused"), c.PasswordStored);
    }
}

TEST_F(LockManagerTest, SpecifiedNetUsersAreNeverWrittenAboveTheMaximum) {
    struct Case {
        LegacyDeviceModel Model;
        uint16_t Max;
        uint16_t Value;
        bool Written;
    };
    const Case cases[] = {
        {LegacyDeviceModel::Model202, 10, 11, false},     {LegacyDeviceModel::Model202, 10, 10, true},
        {LegacyDeviceModel::Model202, 255, 300, false},   {LegacyDeviceModel::Model230, 1000, 1000, true},
        {LegacyDeviceModel::Model230, 1000, 1001, false}, {LegacyDeviceModel::Model230, 0x1FF, 0x100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        LegacyProfile profile = Model(c.Model);
        profile.MaxNetworkUsers = c.Max;
        ASSERT_TRUE(Plug(profile));
        FPort.Sent.clear();
        EXPECT_EQ(FManager.WriteSpecifiedNetUsers(c.Value), c.Written);
        EXPECT_EQ(FManager.ReadSpecifiedNetUsers(), c.Written ? c.Value : 0);
        if (!c.Written) {
            EXPECT_EQ(FPort.CountCode(Set202.WriteCode) + FPort.CountCode(SubWriteCodes[0]), 0u);
        }
        EXPECT_FALSE(FManager.IsDamaged());
    }
}

TEST_F(LockManagerTest, ValueWritesReadBack) {
    for (const auto model : AllModels) {
        ASSERT_TRUE(Plug(Model(model)));
        EXPECT_TRUE(FManager.WriteCounter(40000));
        EXPECT_TRUE(FManager.WriteTimer(12));
        EXPECT_TRUE(FManager.WriteExeCounter(65535));
        EXPECT_TRUE(FManager.WriteData("  licensed to: someone  "));
        EXPECT_EQ(FManager.ReadCounter(), 40000);
        EXPECT_EQ(FManager.ReadTimer(), 12);
        EXPECT_EQ(FManager.ReadExeCounter(), 65535);
        DongleContent content;
        FManager.ReadContent(content);
        EXPECT_EQ(content.Data.substr(0, 22), "licensed to: someone  ");
        EXPECT_FALSE(FManager.IsDamaged());
    }
}

// Every byte a write sends, by logical address: its own field and the checksum that covers it, and
// around a field no checksum covers the mark in checksum A's word; nothing else (no byte of the
// Special ID or of checksum B).
TEST_F(LockManagerTest, EachWriteSendsOnlyItsOwnBytes) {
    const auto range = [](unsigned first, unsigned last) {
        std::vector<unsigned> addresses;
        for (unsigned a = first; a <= last; ++a)
            addresses.push_back(a);
        return addresses;
    };
    const auto join = [](std::initializer_list<std::vector<unsigned>> parts) {
        std::vector<unsigned> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const unsigned enable = Address::WriteEnable;
    // Checksum A's stored byte, made not to match before the change and restored after it.
    const unsigned mark = Address::NetUsers;
    struct Case {
        const char* Name;
        LegacyDeviceModel Model;
        std::function<void(TLockManager&)> Run;
        std::vector<unsigned> Logical;
    };
    const auto timer = [](TLockManager& m) { m.WriteTimer(300); };
    const auto exe = [](TLockManager& m) { m.WriteExeCounter(300); };
    const auto data = [](TLockManager& m) { m.WriteData("data"); };
    const auto counter = [](TLockManager& m) { m.WriteCounter(300); };
    const auto users = [](TLockManager& m) { m.WriteSpecifiedNetUsers(3); };
    const auto password = [](TLockManager& m) { m.WritePassword("pw"); };
    const Case cases[] = {
        {"timer", LegacyDeviceModel::Model202, timer, {mark, 28, 29, mark}},
        {"timer", LegacyDeviceModel::Model201, timer, {mark, 28, 29, mark}},
        {"timer", LegacyDeviceModel::Model230, timer, {enable, mark, 28, 29, mark}},
        {"exe counter", LegacyDeviceModel::Model202, exe, {mark, 130, 131, mark}},
        {"exe counter", LegacyDeviceModel::Model230, exe, {mark, 130, 131, mark}},
        {"data", LegacyDeviceModel::Model202, data, join({{mark}, range(36, 95), {mark}})},
        {"data", LegacyDeviceModel::Model230, data,
         join({{enable, mark}, range(36, 95), range(140, 229), {mark}})},
        {"counter", LegacyDeviceModel::Model202, counter, {18, 19, 26, 27}},
        {"counter", LegacyDeviceModel::Model230, counter, {enable, 18, 19, 26, 27}},
        // The count moves checksum A's word one byte away from matching; the mark's byte restores it.
        {"users", LegacyDeviceModel::Model202, users, {mark, 27, mark}},
        {"users", LegacyDeviceModel::Model230, users, {enable, mark, 27, 138, 139, mark}},
        {"password", LegacyDeviceModel::Model201, password,
         join({{mark, 116, 117, mark}, range(2, 17), {26, 27}})},
        {"password", LegacyDeviceModel::Model230, password,
         join({{enable, mark, 116, 117, mark}, range(2, 17), {26, 27}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Name << " on model " << int(c.Model));
        LegacyProfile profile = Model(c.Model);
        profile.MaxNetworkUsers = 200;
        ASSERT_TRUE(Plug(profile));
        FPort.Sent.clear();
        c.Run(FManager);
        std::vector<unsigned> expected;
        for (const unsigned a : c.Logical)
            expected.push_back(a < 128 ? (a + profile.Rotation) % 128 : a);
        EXPECT_EQ(FPort.WrittenAddresses(), expected);
    }
}

TEST_F(LockManagerTest, ValueWritesEnableModel230WritesFirst) {
    ASSERT_TRUE(Plug(Model(LegacyDeviceModel::Model230)));
    FDongle->Poke(Address::WriteEnable, 0);
    FManager.WriteCounter(9);
    EXPECT_EQ(FManager.ReadCounter(), 9);
    EXPECT_FALSE(FManager.IsDamaged());
}

TEST_F(LockManagerTest, ResetLeavesABlankDongleAndNoReportLine) {
    for (const auto model : AllModels) {
        LegacyProfile profile = Model(model);
        profile.MaxNetworkUsers = 50;
        ASSERT_TRUE(Plug(profile));
        FManager.WritePassword("owner");
        FManager.WriteData("some data");
        FManager.WriteSpecifiedNetUsers(7);
        FManager.WriteCounter(1);
        FManager.WriteTimer(2);
        FManager.WriteExeCounter(3);
        const TQuil::KeyBlock keys{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
        FManager.WriteKeyBlock(keys);
        FManager.WriteKeyFlag(1);
        // Only model 230 keeps a key block.
        const bool keepsKeys = model == LegacyDeviceModel::Model230;
        EXPECT_EQ(FManager.ReadKeyBlock(), keepsKeys ? std::optional(keys) : std::nullopt);
        EXPECT_EQ(FManager.ReadKeyFlag(), 1);
        EXPECT_EQ(FDongle->Peek(Address::KeyFlag), 1);
        const std::size_t lines = ReportLines();

        EXPECT_TRUE(FManager.ResetDongle());
        ASSERT_TRUE(FManager.OpenLegacyDongle());
        DongleContent content;
        FManager.ReadContent(content);
        EXPECT_FALSE(content.HasPassword);
        EXPECT_TRUE(FManager.CheckPassword(""));
        EXPECT_EQ(content.Data, std::string(model == LegacyDeviceModel::Model230 ? 150 : 60, ' '));
        EXPECT_EQ(content.SpecifiedNetworkUsers, 0);
        EXPECT_EQ(content.MaxNetworkUsers, 50);
        EXPECT_EQ(content.Counter + content.Timer + content.ExeCounter, 0u);
        EXPECT_EQ(FDongle->Peek(Address::KeyFlag), 0);
        EXPECT_EQ(FManager.ReadKeyFlag(), 0);
        EXPECT_EQ(FManager.ReadKeyBlock(),
                  keepsKeys ? std::optional(TLockManager::BlankKeyBlock) : std::nullopt);
        EXPECT_FALSE(FManager.IsDamaged());
        EXPECT_EQ(ReportLines(), lines);
    }
}

// A reset rewrites checksum A over what the dongle holds, so a byte changed under it is repaired;
// checksum B is never written, so a reset over a changed Special ID reports that it did not help.
TEST_F(LockManagerTest, ResetRepairsChecksumAAndReportsDamageItCannotRepair) {
    struct Case {
        LegacyDeviceModel Model;
        unsigned Address;
        bool Repaired;
    };
    const Case cases[] = {
        {LegacyDeviceModel::Model202, Address::ChecksumAOnly, true},
        {LegacyDeviceModel::Model230, Address::Password + 5, true},
        {LegacyDeviceModel::Model201, Address::NetUsers + 1, true},
        {LegacyDeviceModel::Model202, Address::SpecialId + 3, false},
        {LegacyDeviceModel::Model230, Address::SpecialId + 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << int(c.Model) << " address " << c.Address);
        const LegacyProfile profile = Model(c.Model);
        ASSERT_TRUE(Plug(profile));
        const uint8_t physical = static_cast<uint8_t>((c.Address + profile.Rotation) % 128);
        FDongle->Poke(physical, FDongle->Peek(physical) ^ 0x04);
        ASSERT_TRUE(FManager.IsDamaged());
        EXPECT_EQ(FManager.ResetDongle(), c.Repaired);
        ASSERT_TRUE(FManager.OpenLegacyDongle());
        EXPECT_EQ(FManager.IsDamaged(), !c.Repaired);
        EXPECT_FALSE(FManager.HasPassword());
    }
}

// Bytes the memory map gives no field, as another tool or an erased cell may leave them: none makes a
// dongle damaged, and the program neither reads nor writes them.
TEST_F(LockManagerTest, UnassignedBytesNeverMakeADongleDamaged) {
    std::vector<unsigned> everyModel{132, 133, 135, 136, 137};
    for (unsigned a = 30; a <= 33; ++a)
        everyModel.push_back(a);
    for (unsigned a = 122; a <= 127; ++a)
        everyModel.push_back(a);
    std::vector<unsigned> without230{129, 134};
    for (unsigned a = 138; a <= 255; ++a)
        without230.push_back(a);
    for (const auto model : AllModels) {
        SCOPED_TRACE(static_cast<int>(model));
        LegacyProfile profile = Model(model);
        profile.MaxNetworkUsers = 20;
        ASSERT_TRUE(Plug(profile));
        const auto physical = [&](unsigned a) {
            return static_cast<uint8_t>(a < 128 ? (a + profile.Rotation) % 128 : a);
        };
        std::vector<unsigned> unassigned = everyModel;
        if (model != LegacyDeviceModel::Model230)
            unassigned.insert(unassigned.end(), without230.begin(), without230.end());
        for (const unsigned a : unassigned)
            FDongle->Poke(physical(a), a == 132 ? 0x5A : static_cast<uint8_t>(0xFF - a));
        std::vector<SimLegacyAccess> accesses;
        FDongle->RecordAccesses(&accesses);

        ASSERT_TRUE(FManager.OpenLegacyDongle());
        EXPECT_FALSE(FManager.IsDamaged());
        EXPECT_FALSE(FManager.ChangeCutShort());
        DongleContent content;
        FManager.ReadContent(content);
        EXPECT_FALSE(content.HasPassword);
        EXPECT_TRUE(FManager.WritePassword("owner"));
        EXPECT_TRUE(FManager.WriteData("licensed"));
        EXPECT_TRUE(FManager.WriteSpecifiedNetUsers(4));
        EXPECT_TRUE(FManager.WriteCounter(5));
        EXPECT_TRUE(FManager.WriteTimer(6));
        EXPECT_TRUE(FManager.WriteExeCounter(7));
        EXPECT_TRUE(FManager.CheckPassword("owner"));
        EXPECT_FALSE(FManager.IsDamaged());
        EXPECT_TRUE(FManager.ResetDongle());
        EXPECT_FALSE(FManager.IsDamaged());
        FDongle->RecordAccesses(nullptr);

        for (const unsigned a : unassigned)
            EXPECT_EQ(FDongle->Peek(physical(a)), a == 132 ? 0x5A : static_cast<uint8_t>(0xFF - a)) << a;
        for (const SimLegacyAccess& access : accesses) {
            if (access.What == SimLegacyAccess::Kind::ReadInfo)
                continue;
            for (const unsigned a : unassigned)
                EXPECT_NE(access.Address, physical(a)) << "byte " << a << " was asked for";
        }
    }
}

// A change cut short leaves checksum A not matching, which every damage check reads as damage; the
// journal tells that this program cut it. A single write leaves it so; a rewrite of the content
// under one mark, or a reset, makes the dongle sound and takes the entry off.
TEST_F(LockManagerTest, AChangeCutShortIsToldFromDamageUntilRewritten) {
    for (const auto model : AllModels) {
        SCOPED_TRACE(static_cast<int>(model));
        ASSERT_TRUE(Plug(Model(model)));
        const std::string serial = FManager.ReadSerialNumber();
        const uint16_t identity = FManager.ReadLockId();
        const std::string sound = FDongle->Save();
        const auto cutData = [&] {
            FDongle = SimLegacyDongle::Load(sound);
            FPort.Dongle = FDongle.get();
            EXPECT_TRUE(FManager.OpenLegacyDongle());
            // Past the mark, among the Data bytes.
            FDongle->UnplugAfter(120);
            EXPECT_FALSE(FManager.WriteData("a text cut short part way through"));
            FDongle->Replug();
            EXPECT_TRUE(FManager.OpenLegacyDongle());
        };
        cutData();
        EXPECT_TRUE(FManager.IsDamaged());
        EXPECT_TRUE(FManager.ChangeCutShort());
        EXPECT_TRUE(FJournal->Holds(identity, serial));
        TLockManager unjournalled(FPort, FRandom);
        ASSERT_TRUE(unjournalled.OpenLegacyDongle());
        EXPECT_TRUE(unjournalled.IsDamaged());
        EXPECT_FALSE(unjournalled.ChangeCutShort());

        // One field written alone does not vouch for the others.
        EXPECT_TRUE(FManager.WriteTimer(5));
        EXPECT_TRUE(FManager.WriteCounter(6));
        EXPECT_TRUE(FManager.WriteSpecifiedNetUsers(2));
        EXPECT_TRUE(FManager.ChangeCutShort());
        EXPECT_EQ(FManager.ReadCounter(), 6);
        EXPECT_EQ(FManager.ReadSpecifiedNetUsers(), 2);

        EXPECT_TRUE(
            FManager.RunMarked([&] { return FManager.WriteData("whole") && FManager.WriteTimer(7); }));
        EXPECT_FALSE(FManager.IsDamaged());
        EXPECT_FALSE(FManager.ChangeCutShort());
        EXPECT_FALSE(FJournal->Holds(identity, serial));
        EXPECT_EQ(FManager.ReadTimer(), 7);
        EXPECT_EQ(FManager.ReadCounter(), 6);

        cutData();
        EXPECT_TRUE(FManager.ChangeCutShort());
        EXPECT_TRUE(FManager.ResetDongle());
        EXPECT_FALSE(FManager.IsDamaged());
        EXPECT_FALSE(FJournal->Holds(identity, serial));

        // Damage besides checksum A is not a change cut short, journal or not; nor does a rewrite
        // make such a dongle sound.
        cutData();
        const uint8_t special = static_cast<uint8_t>((Address::SpecialId + 1 + Model(model).Rotation) % 128);
        FDongle->Poke(special, FDongle->Peek(special) ^ 0x10);
        EXPECT_TRUE(FManager.IsDamaged());
        EXPECT_FALSE(FManager.ChangeCutShort());
        EXPECT_TRUE(FManager.RunMarked([&] { return FManager.WriteData("whole"); }));
        EXPECT_TRUE(FManager.IsDamaged());
    }
}

// A marked change inside another adds no mark of its own: the checksum A word is written only to
// mark and to restore, around both.
TEST_F(LockManagerTest, ANestedMarkedChangeAddsNoMark) {
    LegacyProfile profile = Model(LegacyDeviceModel::Model202);
    ASSERT_TRUE(Plug(profile));
    FPort.Sent.clear();
    EXPECT_TRUE(FManager.RunMarked([&] {
        return FManager.RunMarked([&] { return FManager.WriteTimer(3); }) && FManager.WriteExeCounter(4);
    }));
    const auto at = [&](unsigned a) { return (a + profile.Rotation) % 128; };
    EXPECT_EQ(FPort.WrittenAddresses(), (std::vector<unsigned>{at(26), at(28), at(29), 130, 131, at(26)}));
    EXPECT_FALSE(FManager.IsDamaged());
    // A change that fails keeps its mark.
    EXPECT_FALSE(FManager.RunMarked([&] { return FManager.WriteTimer(8) && false; }));
    EXPECT_TRUE(FManager.IsDamaged());
    EXPECT_TRUE(FManager.ChangeCutShort());
}

// A reset whose one write the dongle refuses leaves a dongle that is sound or reads as a change cut
// short, which the window shows and a second reset repairs.
TEST_F(LockManagerTest, AResetWithARefusedWriteLeavesADongleTheWindowTakes) {
    for (const auto model : AllModels) {
        SCOPED_TRACE(static_cast<int>(model));
        LegacyProfile profile = Model(model);
        profile.MaxNetworkUsers = 30;
        ASSERT_TRUE(Plug(profile));
        FManager.WritePassword("customer");
        FManager.WriteData("licensed");
        FManager.WriteCounter(3);
        const std::string prepared = FDongle->Save();
        std::vector<SimLegacyAccess> accesses;
        FDongle->RecordAccesses(&accesses);
        ASSERT_TRUE(FManager.ResetDongle());
        FDongle->RecordAccesses(nullptr);
        const auto writes =
            static_cast<uint32_t>(std::count_if(accesses.begin(), accesses.end(), [](const auto& a) {
                return a.What == SimLegacyAccess::Kind::WriteByte;
            }));
        for (uint32_t refused = 0; refused < writes; ++refused) {
            SCOPED_TRACE(refused);
            FDongle = SimLegacyDongle::Load(prepared);
            FPort.Dongle = FDongle.get();
            ASSERT_TRUE(FManager.OpenLegacyDongle());
            FDongle->RefuseWrites(1, refused);
            const bool reset = FManager.ResetDongle();
            TLockManager window(FPort, FRandom, FJournal);
            ASSERT_TRUE(window.OpenLegacyDongle());
            const bool damaged = window.IsDamaged();
            EXPECT_FALSE(reset && damaged);
            EXPECT_TRUE(!damaged || window.ChangeCutShort()) << "a dongle the window would refuse";
            if (damaged) {
                EXPECT_TRUE(window.ResetDongle());
                EXPECT_FALSE(window.IsDamaged());
            }
        }
    }
}

// A port that loses one chosen transfer: the request never reaches the device.
class DroppingPort : public TestLegacyPort {
public:
    int64_t DropAt = -1;     // transfers to pass first; -1: none lost
    int64_t AlsoDropAt = -1; // a second one, counted from the same start
    bool DeviceControl(LegacyHandle handle, uint32_t controlCode, const uint8_t* input,
                       std::size_t inputLength, uint8_t* output, std::size_t outputLength,
                       uint32_t& bytesReturned) override {
        const bool second = AlsoDropAt >= 0 && AlsoDropAt-- == 0;
        if ((DropAt >= 0 && DropAt-- == 0) || second) {
            bytesReturned = 0;
            return false;
        }
        return TestLegacyPort::DeviceControl(handle, controlCode, input, inputLength, output, outputLength,
                                             bytesReturned);
    }
};

// One lost transfer anywhere in a write: the write never says written, and a dongle that reads as
// sound holds the old or the new count with Max. Network Users untouched. A damage check that lost
// an answer cannot vouch for the dongle.
TEST_F(LockManagerTest, OneLostTransferNeverLeavesACountNobodyWrote) {
    for (const auto model : {LegacyDeviceModel::Model202, LegacyDeviceModel::Model230}) {
        SCOPED_TRACE(static_cast<int>(model));
        LegacyProfile profile = Model(model);
        profile.MaxNetworkUsers = 200;
        const std::string prepared = LegacyDongleFactory::Format(profile)->Save();
        DroppingPort port;
        TLockManager manager(port, FRandom);
        const auto fresh = [&] {
            FDongle = SimLegacyDongle::Load(prepared);
            port.Dongle = FDongle.get();
            port.DropAt = -1;
            return manager.OpenLegacyDongle();
        };
        ASSERT_TRUE(fresh());
        const uint64_t start = FDongle->TransferCount();
        ASSERT_TRUE(manager.WriteSpecifiedNetUsers(150));
        const uint64_t length = FDongle->TransferCount() - start;
        std::map<std::string, int> endings;
        for (int64_t lost = 0; lost < static_cast<int64_t>(length); ++lost) {
            SCOPED_TRACE(lost);
            ASSERT_TRUE(fresh());
            port.DropAt = lost;
            const bool written = manager.WriteSpecifiedNetUsers(150);
            port.DropAt = -1;
            TLockManager after(port, FRandom);
            ASSERT_TRUE(after.OpenLegacyDongle());
            const bool damaged = after.IsDamaged();
            const uint16_t users = after.ReadSpecifiedNetUsers();
            if (!damaged) {
                EXPECT_TRUE(users == 0 || users == 150)
                    << "a count nobody wrote on a sound dongle: " << users;
                EXPECT_EQ(after.ReadMaxNetUsers(), 200);
            }
            EXPECT_FALSE(written && (damaged || users != 150))
                << "written said of a dongle that does not hold it";
            ++endings[damaged ? "damaged" : users == 0 ? "old" : "new"];
        }
        EXPECT_GT(endings["old"], 0);
        EXPECT_GT(endings["damaged"], 0);
        ASSERT_TRUE(fresh());
        port.DropAt = 3;
        EXPECT_TRUE(manager.IsDamaged());
        EXPECT_FALSE(manager.IsDamaged());
    }
}

// Two lost transfers, the first anywhere before the Data bytes of a change of several fields under
// one mark, the second among them: the dongle then reads as damaged or holds the old or the new Data,
// never part of each.
TEST_F(LockManagerTest, LostTransfersNeverLeaveAMarkedChangeHalfDoneOnASoundDongle) {
    for (const auto model : AllModels) {
        SCOPED_TRACE(static_cast<int>(model));
        ASSERT_TRUE(Plug(Model(model)));
        ASSERT_TRUE(FManager.WriteData("old data"));
        const std::string prepared = FDongle->Save();
        const std::string stored = *FManager.DataText("new data, longer than the old");
        const auto save = [](TLockManager& m) {
            return m.RunMarked(
                [&] { return m.WriteData("new data, longer than the old") && m.WriteTimer(9); });
        };
        for (int64_t first = 0; first < 60; ++first) {
            SCOPED_TRACE(first);
            DroppingPort port;
            auto dongle = SimLegacyDongle::Load(prepared);
            port.Dongle = dongle.get();
            TLockManager manager(port, FRandom, FJournal);
            ASSERT_TRUE(manager.OpenLegacyDongle());
            port.DropAt = first;
            port.AlsoDropAt = first + 40;
            const bool saved = save(manager);
            port.DropAt = port.AlsoDropAt = -1;
            TLockManager after(port, FRandom, FJournal);
            ASSERT_TRUE(after.OpenLegacyDongle());
            if (after.IsDamaged())
                continue;
            DongleContent content;
            after.ReadContent(content);
            EXPECT_TRUE(content.Data == stored || content.Data == after.DataText("old data")) << content.Data;
            EXPECT_FALSE(saved && content.Data != stored);
        }
    }
}

// Pulls the dongle after every possible transfer of a change and plugs it in again: it is still
// found. A field summed into checksum A (password, Counter) then holds its old or its new value, or
// the dongle reads as damaged; so does every other field, which a change no checksum covers rewrites
// under the mark in checksum A's word. A damaged dongle reads as a change cut short. Fields the
// change does not touch keep their values, a change that reports success holds whole, a damaged
// dongle is sound again after a reset, and no report line claims a password that was not stored.
class InterruptedWriteTest : public LockManagerTest {
protected:
    struct Values {
        std::string Password, Data;
        uint16_t Users, Counter, Timer, ExeCounter;
    };
    struct Change {
        const char* Name;
        std::function<bool(TLockManager&)> Run;
        Values New;
    };
    enum class Held { Old, New, Other };
    struct Field {
        const char* Name;
        bool Summed;         // into checksum A
        bool InChecksumWord; // shares its word with checksum A
        bool Changed;
        Held Now;
    };

    inline static const Values Old{"old password", "old data", 2, 11, 22, 33};

    static void Prepare(TLockManager& manager) {
        manager.WritePassword(Old.Password);
        manager.WriteData(Old.Data);
        manager.WriteSpecifiedNetUsers(Old.Users);
        manager.WriteCounter(Old.Counter);
        manager.WriteTimer(Old.Timer);
        manager.WriteExeCounter(Old.ExeCounter);
    }

    template <typename T> static Held Which(const T& now, const T& old, const T& wanted) {
        return now == wanted ? Held::New : now == old ? Held::Old : Held::Other;
    }

    static std::vector<Field> Fields(TLockManager& manager, const Values& wanted) {
        DongleContent content;
        manager.ReadContent(content);
        const std::string data = content.Data.substr(0, content.Data.find_last_not_of(' ') + 1);
        const Held password = manager.CheckPassword(wanted.Password) ? Held::New
                              : manager.CheckPassword(Old.Password)  ? Held::Old
                                                                     : Held::Other;
        return {
            {"password", true, false, wanted.Password != Old.Password, password},
            {"data", false, false, wanted.Data != Old.Data, Which(data, Old.Data, wanted.Data)},
            {"users", false, true, wanted.Users != Old.Users,
             Which<uint16_t>(content.SpecifiedNetworkUsers, Old.Users, wanted.Users)},
            {"counter", true, false, wanted.Counter != Old.Counter,
             Which<uint16_t>(content.Counter, Old.Counter, wanted.Counter)},
            {"timer", false, false, wanted.Timer != Old.Timer,
             Which<uint16_t>(content.Timer, Old.Timer, wanted.Timer)},
            {"exe counter", false, false, wanted.ExeCounter != Old.ExeCounter,
             Which<uint16_t>(content.ExeCounter, Old.ExeCounter, wanted.ExeCounter)},
        };
    }

    // What the dongle holds after the cut: "damaged", "new", "old" or "mixed"; `written` is what
    // the change reported.
    std::string Check(const Change& change, bool written) {
        TLockManager fresh(FPort, FRandom, FJournal);
        if (!fresh.OpenLegacyDongle()) {
            ADD_FAILURE() << "the dongle is no longer found";
            return "not found";
        }
        const bool damaged = fresh.IsDamaged();
        if (damaged) {
            EXPECT_TRUE(fresh.ChangeCutShort()) << "damage the journal does not account for";
        }
        bool allNew = true, allOld = true;
        for (const Field& field : Fields(fresh, change.New)) {
            SCOPED_TRACE(field.Name);
            if (!field.Changed) {
                // A damaged checksum word takes the other half of its word along.
                if (!damaged || !field.InChecksumWord) {
                    EXPECT_TRUE(field.Now == Held::New) << "a field the change does not touch";
                }
            } else if (!damaged) {
                EXPECT_TRUE(field.Now != Held::Other) << "a wrong value that looks sound";
            }
            allNew &= field.Now == Held::New;
            allOld &= field.Now == Held::Old || !field.Changed;
        }
        if (written) {
            EXPECT_TRUE(allNew && !damaged) << "reported as written";
        }
        if (damaged) {
            EXPECT_TRUE(fresh.ResetDongle());
            EXPECT_TRUE(fresh.OpenLegacyDongle());
            EXPECT_FALSE(fresh.IsDamaged()) << "a reset does not repair the dongle";
            return "damaged";
        }
        return allNew ? "new" : allOld ? "old" : "mixed";
    }

    void Interrupt(LegacyDeviceModel model, const Change& change) {
        SCOPED_TRACE(change.Name);
        LegacyProfile profile = Model(model);
        profile.MaxNetworkUsers = 200;
        ASSERT_TRUE(Plug(profile));
        Prepare(FManager);
        const std::string prepared = FDongle->Save();

        // The whole change, to learn its length.
        const uint64_t start = FDongle->TransferCount();
        EXPECT_TRUE(change.Run(FManager));
        const uint64_t length = FDongle->TransferCount() - start;
        EXPECT_EQ(Check(change, true), "new");

        // Long changes are cut at a stride, and at every transfer near their end, where the
        // read-back is.
        const uint64_t stride = std::max<uint64_t>(1, length / 60);
        std::map<std::string, int> outcomes;
        for (uint64_t cut = 0; cut <= length; cut += cut + 40 >= length ? 1 : stride) {
            SCOPED_TRACE(cut);
            FDongle = SimLegacyDongle::Load(prepared);
            FPort.Dongle = FDongle.get();
            ASSERT_TRUE(FManager.OpenLegacyDongle());
            const std::size_t lines = ReportLines();
            FDongle->UnplugAfter(static_cast<uint32_t>(cut));
            const bool written = change.Run(FManager);
            FDongle->Replug();
            const std::string outcome = Check(change, written);
            ++outcomes[outcome];
            if (ReportLines() != lines) {
                EXPECT_EQ(outcome, "new") << "a report line for a password that was not stored";
            }
        }
        EXPECT_GT(outcomes["old"], 0);
        EXPECT_GT(outcomes["new"], 0);
    }
};

TEST_F(InterruptedWriteTest, EveryCutLeavesEachFieldOldNewOrDamaged) {
    const Change changes[] = {
        {"password",
         [](TLockManager& m) { return m.WritePassword("new password"); },
         {"new password", "old data", 2, 11, 22, 33}},
        {"data",
         [](TLockManager& m) { return m.WriteData("brand new data"); },
         {"old password", "brand new data", 2, 11, 22, 33}},
        {"users",
         [](TLockManager& m) { return m.WriteSpecifiedNetUsers(199); },
         {"old password", "old data", 199, 11, 22, 33}},
        {"counter",
         [](TLockManager& m) { return m.WriteCounter(0xA5A5); },
         {"old password", "old data", 2, 0xA5A5, 22, 33}},
        {"timer",
         [](TLockManager& m) { return m.WriteTimer(0x5A5A); },
         {"old password", "old data", 2, 11, 0x5A5A, 33}},
        {"exe counter",
         [](TLockManager& m) { return m.WriteExeCounter(0xFFFF); },
         {"old password", "old data", 2, 11, 22, 0xFFFF}},
        {"reset", [](TLockManager& m) { return m.ResetDongle(); }, {"", "", 0, 0, 0, 0}},
        {"every value under one mark",
         [](TLockManager& m) {
             return m.RunMarked([&] {
                 return m.WriteData("all new") && m.WriteCounter(0x0102) && m.WriteTimer(0x0304) &&
                        m.WriteExeCounter(0x0506) && m.WriteSpecifiedNetUsers(150) &&
                        m.StorePassword("all new");
             });
         },
         {"all new", "all new", 150, 0x0102, 0x0304, 0x0506}},
    };
    for (const auto model : AllModels) {
        SCOPED_TRACE(static_cast<int>(model));
        for (const Change& change : changes)
            Interrupt(model, change);
    }
}

// The journal keeps one entry per dongle, by identity word and serial number, and is replaced whole:
// nothing of a temporary file stays beside it.
TEST_F(LockManagerTest, TheChangeJournalKeepsOneEntryPerDongle) {
    const fs::path file = FDir / "state" / "legacy-changes";
    TLegacyChangeJournal journal(file);
    EXPECT_FALSE(journal.Holds(0x4C51, "1234-5678-9012"));
    EXPECT_TRUE(journal.Add(0x4C51, "1234-5678-9012"));
    EXPECT_TRUE(journal.Add(0x4C51, "1234-5678-9012"));
    EXPECT_TRUE(journal.Add(0x4C52, "1234-5678-9012"));
    EXPECT_TRUE(journal.Holds(0x4C51, "1234-5678-9012"));
    EXPECT_FALSE(journal.Holds(0x4C51, "1234-5678-9013"));
    EXPECT_TRUE(TLegacyChangeJournal(file).Holds(0x4C52, "1234-5678-9012"));
    EXPECT_TRUE(journal.Remove(0x4C51, "1234-5678-9012"));
    EXPECT_TRUE(journal.Remove(0x4C51, "1234-5678-9012"));
    EXPECT_FALSE(journal.Holds(0x4C51, "1234-5678-9012"));
    EXPECT_TRUE(journal.Holds(0x4C52, "1234-5678-9012"));
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    // A journal named relative to the current directory.
    TLegacyChangeJournal here("legacy-changes");
    EXPECT_TRUE(here.Add(0x4C51, "1234-5678-9012"));
    EXPECT_TRUE(TLegacyChangeJournal(FDir / "legacy-changes").Holds(0x4C51, "1234-5678-9012"));

    // A journal that cannot be written says why.
    fs::create_directories(FDir / "blocked");
    std::ofstream(FDir / "blocked" / "state").flush();
    TLegacyChangeJournal blocked(FDir / "blocked" / "state" / "legacy-changes");
    EXPECT_FALSE(blocked.Add(1, "0000-0000-0001"));
    EXPECT_FALSE(blocked.LastError().empty());

    const char* was = std::getenv("XDG_STATE_HOME");
    const std::optional<std::string> kept = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("XDG_STATE_HOME", FDir.c_str(), 1);
    EXPECT_EQ(TLegacyChangeJournal::Default()->File(), FDir / "quil-hid-manager" / "legacy-changes");
    if (kept)
        ::setenv("XDG_STATE_HOME", kept->c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}
