#include "LegacyDongleFactory.h"
#include "LegacyTestPort.h"
#include "RandomSource.h"
#include "untLockManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// Each test works in a fresh current directory that holds an empty programming report.
class LockManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOld = fs::current_path();
        FDir = fs::temp_directory_path() / ("quil-legacy-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
    TLockManager FManager{FPort, FRandom};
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
        EXPECT_EQ(content.SpecialId, "QUIL LEGACY");
        EXPECT_FALSE(content.HasPassword);
        EXPECT_EQ(content.Counter, 0);
        EXPECT_EQ(content.IdentityWord, 99);
        EXPECT_EQ(FManager.ReadLockId(), profile.IdentityWord);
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

TEST_F(LockManagerTest, APasswordThatDidNotReadBackIsNotReported) {
    ASSERT_TRUE(Plug(Model(LegacyDeviceModel::Model230)));
    FDongle->RefuseWrites(1000, 4); // write-enable, mark and state hold; the password does not
    FManager.WritePassword("refused");
    EXPECT_EQ(ReportLines(), 0u);
    ASSERT_TRUE(FManager.OpenLegacyDongle());
    EXPECT_TRUE(FManager.IsDamaged());
    EXPECT_FALSE(FManager.CheckPassword("refused"));

    ASSERT_TRUE(Plug(Model(LegacyDeviceModel::Model202)));
    FDongle->UnplugAfter(30);
    FManager.WritePassword("pulled");
    EXPECT_EQ(ReportLines(), 0u);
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
        FManager.WriteSpecifiedNetUsers(c.Value);
        EXPECT_EQ(FManager.ReadSpecifiedNetUsers(), c.Written ? c.Value : 0);
        if (!c.Written) {
            EXPECT_EQ(FPort.CountCode(Set202.WriteCode) + FPort.CountCode(SubWriteCodes[0]), 0u);
        }
        EXPECT_FALSE(FManager.IsDamaged());
    }
}

TEST_F(LockManagerTest, ValueWritesReadBackAndLeaveNoMark) {
    for (const auto model : AllModels) {
        ASSERT_TRUE(Plug(Model(model)));
        FManager.WriteCounter(40000);
        FManager.WriteTimer(12);
        FManager.WriteExeCounter(65535);
        FManager.WriteData("  licensed to: someone  ");
        EXPECT_EQ(FManager.ReadCounter(), 40000);
        EXPECT_EQ(FManager.ReadTimer(), 12);
        EXPECT_EQ(FManager.ReadExeCounter(), 65535);
        DongleContent content;
        FManager.ReadContent(content);
        EXPECT_EQ(content.Data.substr(0, 22), "licensed to: someone  ");
        EXPECT_FALSE(FManager.IsDamaged());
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
        FManager.WriteKeyBlock({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
        FManager.WriteKeyFlag(1);
        const std::size_t lines = ReportLines();

        FManager.ResetDongle();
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
        EXPECT_FALSE(FManager.IsDamaged());
        EXPECT_EQ(ReportLines(), lines);
    }
}

// Pulls the dongle after every possible transfer of a change: plugged in again, it holds the old
// content, the new content, or reads as damaged (or is not recognised at all); never a wrong value
// that looks sound, and no report line claims a password that was not stored.
class InterruptedWriteTest : public LockManagerTest {
protected:
    struct Change {
        const char* Name;
        std::function<void(TLockManager&)> Run;
        // Which of old and new the dongle holds.
        std::function<bool(TLockManager&)> IsOld, IsNew;
    };

    void Prepare(TLockManager& manager) {
        manager.WritePassword("old password");
        manager.WriteData("old data");
        manager.WriteSpecifiedNetUsers(2);
        manager.WriteCounter(11);
        manager.WriteTimer(22);
        manager.WriteExeCounter(33);
    }

    static bool Holds(TLockManager& manager, const char* password, const std::string& data, uint16_t users,
                      uint16_t counter, uint16_t timer, uint16_t exe) {
        DongleContent content;
        manager.ReadContent(content);
        return manager.CheckPassword(password) && content.Data.rfind(data + "  ", 0) == 0 &&
               content.SpecifiedNetworkUsers == users && content.Counter == counter &&
               content.Timer == timer && content.ExeCounter == exe;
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
        change.Run(FManager);
        const uint64_t length = FDongle->TransferCount() - start;
        ASSERT_TRUE(change.IsNew(FManager));

        // Long changes are cut at a stride, and at every transfer near their end, where the
        // read-back and the mark are.
        const uint64_t stride = std::max<uint64_t>(1, length / 60);
        std::map<std::string, int> outcomes;
        for (uint64_t cut = 0; cut <= length; cut += cut + 40 >= length ? 1 : stride) {
            SCOPED_TRACE(cut);
            FDongle = SimLegacyDongle::Load(prepared);
            FPort.Dongle = FDongle.get();
            ASSERT_TRUE(FManager.OpenLegacyDongle());
            const std::size_t lines = ReportLines();
            FDongle->UnplugAfter(static_cast<uint32_t>(cut));
            change.Run(FManager);
            FDongle->Replug();

            TLockManager fresh(FPort, FRandom);
            std::string outcome;
            if (!fresh.OpenLegacyDongle())
                outcome = "not recognised";
            else if (fresh.IsDamaged())
                outcome = "damaged";
            else if (change.IsNew(fresh))
                outcome = "new";
            else if (change.IsOld(fresh))
                outcome = "old";
            else
                ADD_FAILURE() << "the dongle holds a wrong value that looks sound";
            ++outcomes[outcome];
            if (ReportLines() != lines) {
                EXPECT_EQ(outcome, "new") << "a report line for a password that was not stored";
            }
        }
        EXPECT_GT(outcomes["old"], 0);
        EXPECT_GT(outcomes["new"], 0);
    }
};

TEST_F(InterruptedWriteTest, EveryCutLeavesOldNewOrDamaged) {
    const auto oldValues = [](TLockManager& m) {
        return Holds(m, "old password", "old data", 2, 11, 22, 33);
    };
    const Change changes[] = {
        {"password", [](TLockManager& m) { m.WritePassword("new password"); }, oldValues,
         [](TLockManager& m) { return Holds(m, "new password", "old data", 2, 11, 22, 33); }},
        {"data", [](TLockManager& m) { m.WriteData("brand new data"); }, oldValues,
         [](TLockManager& m) { return Holds(m, "old password", "brand new data", 2, 11, 22, 33); }},
        {"users", [](TLockManager& m) { m.WriteSpecifiedNetUsers(199); }, oldValues,
         [](TLockManager& m) { return Holds(m, "old password", "old data", 199, 11, 22, 33); }},
        {"counter", [](TLockManager& m) { m.WriteCounter(0xA5A5); }, oldValues,
         [](TLockManager& m) { return Holds(m, "old password", "old data", 2, 0xA5A5, 22, 33); }},
        {"timer", [](TLockManager& m) { m.WriteTimer(0x5A5A); }, oldValues,
         [](TLockManager& m) { return Holds(m, "old password", "old data", 2, 11, 0x5A5A, 33); }},
        {"exe counter", [](TLockManager& m) { m.WriteExeCounter(0xFFFF); }, oldValues,
         [](TLockManager& m) { return Holds(m, "old password", "old data", 2, 11, 22, 0xFFFF); }},
        {"reset", [](TLockManager& m) { m.ResetDongle(); }, oldValues,
         [](TLockManager& m) { return Holds(m, "", "", 0, 0, 0, 0); }},
    };
    for (const auto model : AllModels) {
        SCOPED_TRACE(static_cast<int>(model));
        for (const Change& change : changes)
            Interrupt(model, change);
    }
}
