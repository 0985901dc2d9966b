#pragma once

// The simulated dongles, stations and report directory the dongle-work tests share.

#include "DeviceMutex.h"
#include "DongleWork.h"
#include "ForwardingHidServices.h"
#include "HidBench.h"
#include "LegacyChangeJournal.h"
#include "LegacyDongleFactory.h"
#include "LegacyTestPort.h"
#include "NamedMutex.h"
#include "Timing.h"
#include "untCoding.h"
#include "untLockManager.h"
#include "untLockManagerHID.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

enum class Model { Hid, Plus, Legacy202, Legacy230, Legacy201 };

struct ModelCase {
    const char* Name;
    Model Kind;
    // Max. Network Users of the dongles made. Tests that write the Specified Network Users set it
    // to this, the largest number not refused, which differs from the old value in every byte the
    // model keeps.
    uint16_t MaxUsers;
};

inline const ModelCase Models[] = {
    {"Hid", Model::Hid, 0x0155},          {"Plus", Model::Plus, 0x0155},
    {"Legacy202", Model::Legacy202, 199}, {"Legacy230", Model::Legacy230, 0x0155},
    {"Legacy201", Model::Legacy201, 199},
};

inline void PrintTo(const ModelCase& m, std::ostream* os) {
    *os << m.Name;
}

inline bool IsHid(Model model) {
    return model == Model::Hid || model == Model::Plus;
}

inline DongleModel Selected(Model model) {
    return model == Model::Hid    ? DongleModel::Hid
           : model == Model::Plus ? DongleModel::Plus
                                  : DongleModel::Legacy;
}

// The length of the Data text the model keeps.
inline std::size_t DataCapacity(Model model) {
    return model == Model::Legacy202 || model == Model::Legacy201 ? LegacyProtocol::Data1Length
                                                                  : QuilHIDMap::DataLength;
}

inline const char* Name(PasswordChange::Outcome outcome) {
    switch (outcome) {
    case PasswordChange::Outcome::Changed:
        return "Changed";
    case PasswordChange::Outcome::StoredIncomplete:
        return "StoredIncomplete";
    case PasswordChange::Outcome::LockChanged:
        return "LockChanged";
    case PasswordChange::Outcome::CurrentInvalid:
        return "CurrentInvalid";
    case PasswordChange::Outcome::NewPasswordRefused:
        return "NewPasswordRefused";
    case PasswordChange::Outcome::NotStored:
        return "NotStored";
    case PasswordChange::Outcome::NoAnswer:
        return "NoAnswer";
    }
    return "?";
}

inline const char* Name(ResetOutcome outcome) {
    switch (outcome) {
    case ResetOutcome::Reset:
        return "Reset";
    case ResetOutcome::LockChanged:
        return "LockChanged";
    case ResetOutcome::NotCompleted:
        return "NotCompleted";
    case ResetOutcome::NoAnswer:
        return "NoAnswer";
    }
    return "?";
}

inline const char* Name(SaveResult::Outcome outcome) {
    switch (outcome) {
    case SaveResult::Outcome::Saved:
        return "Saved";
    case SaveResult::Outcome::LockChanged:
        return "LockChanged";
    case SaveResult::Outcome::AboveMaxNetworkUsers:
        return "AboveMaxNetworkUsers";
    case SaveResult::Outcome::DataTooLong:
        return "DataTooLong";
    case SaveResult::Outcome::Incomplete:
        return "Incomplete";
    case SaveResult::Outcome::NoAnswer:
        return "NoAnswer";
    }
    return "?";
}

inline void PrintTo(const SaveValues& values, std::ostream* os) {
    *os << "{\"" << values.Data << "\", Counter " << values.Counter << ", Timer " << values.Timer << ", EXE "
        << values.ExeCounter << ", users " << values.SpecifiedNetworkUsers << "}";
}

inline void PrintTo(const SaveFields& fields, std::ostream* os) {
    *os << "{" << (fields.Data ? " Data" : "") << (fields.Counter ? " Counter" : "")
        << (fields.Timer ? " Timer" : "") << (fields.ExeCounter ? " ExeCounter" : "")
        << (fields.SpecifiedNetworkUsers ? " Users" : "") << " }";
}

inline constexpr uint16_t IdentityA = 0x4A11;
inline constexpr uint16_t IdentityB = 0x4B22;

inline HidProfile HidProfileOf(Model model, uint16_t identity, uint16_t maxUsers) {
    HidProfile profile = model == Model::Plus ? PlusProfile() : HidProfile{};
    profile.IdentityWord = identity;
    profile.MaxNetworkUsers = maxUsers;
    return profile;
}

// A blank dongle of the model as delivered.
inline std::string Blank(Model model, uint16_t identity, uint16_t maxUsers) {
    if (IsHid(model))
        return HidDongleFactory::Format(HidProfileOf(model, identity, maxUsers))->Save();
    LegacyProfile profile;
    profile.Model = model == Model::Legacy230   ? LegacyDeviceModel::Model230
                    : model == Model::Legacy201 ? LegacyDeviceModel::Model201
                                                : LegacyDeviceModel::Model202;
    profile.IdentityWord = identity;
    profile.MaxNetworkUsers = maxUsers;
    return LegacyDongleFactory::Format(profile)->Save();
}

// An HID or Plus dongle with the password "owner" set through its own model; a legacy dongle blank.
inline std::string Formatted(Model model, uint16_t identity, uint16_t maxUsers) {
    if (!IsHid(model))
        return Blank(model, identity, maxUsers);
    HidProgram program;
    program.Plus = model == Model::Plus;
    program.Password = "owner";
    return HidDongleFactory::Programmed(HidProfileOf(model, identity, maxUsers), program)->Save();
}

// A dongle as it comes back on a port: its memory kept, its faults gone (a fresh manager starts
// a session of its own).
inline std::unique_ptr<SimHidDongle> HidReplugged(const std::string& state) {
    auto dongle = SimHidDongle::Load(state);
    dongle->Faults() = {};
    return dongle;
}

inline std::unique_ptr<SimLegacyDongle> LegacyReplugged(const std::string& state) {
    auto dongle = SimLegacyDongle::Load(state);
    dongle->Replug();
    dongle->RefuseWrites(0);
    return dongle;
}

// Stands for an HID dongle that stores no writes for a while: their second phase never reaches
// it, while everything else still answers.
class RefusingHidServices final : public ForwardingHidServices {
public:
    using ForwardingHidServices::ForwardingHidServices;

    // Every write that reached the services, refused or not.
    uint64_t Writes = 0;
    // Writes stored before the refusals begin; none planned when negative.
    int64_t StoredBeforeRefusal = -1;
    // Writes refused then; every one after when negative.
    int64_t Refusals = -1;

    bool SetFeature(HidHandle handle, const uint8_t* report, std::size_t length) override {
        const bool write = length > 0 && report[0] == QuilProtocol::WriteRequest;
        Writes += write;
        if (write && StoredBeforeRefusal >= 0) {
            if (StoredBeforeRefusal > 0) {
                --StoredBeforeRefusal;
            } else if (Refusals != 0) {
                --Refusals;
                return false;
            }
        }
        return Inner().SetFeature(handle, report, length);
    }
};

// Draws as its seed gives unless the test sets what to draw.
class ScriptedRandom final : public RandomSource {
public:
    using RandomSource::RandomSource;

    std::function<uint32_t(uint32_t range)> Draw;

    uint32_t Random(uint32_t range) override { return Draw ? Draw(range) : RandomSource::Random(range); }
};

// One dongle on its port, the window's two facades and the work over them, logged in as the
// window logs in: the dongle found through the facade of its model and its identity word kept.
// Finds the dongle as the window's detection does for the model.
inline bool FindAs(Model model, TLockManagerHID& hid, TLockManager& legacy) {
    switch (model) {
    case Model::Hid:
        return hid.FindHidDongle(true, 0);
    case Model::Plus:
        return hid.FindPlusDongle(true, 0);
    default:
        return legacy.OpenLegacyDongle();
    }
}

class Station {
public:
    // With a journal, the legacy facade tells the changes it cut short from damage.
    Station(Model model, const std::string& state, std::shared_ptr<TLegacyChangeJournal> journal = nullptr)
        : FModel(model), FLegacyManager(FPort, FLegacyRandom, std::move(journal)) {
        if (IsHid(model))
            FHidDongle = FHidBench.Plug(HidReplugged(state));
        else
            FLegacyDongle = Put(state);
        EXPECT_TRUE(Find());
        FKeptId = IsHid(model) ? FHidManager.ReadIdentityWord() : FLegacyManager.ReadLockId();
    }

    DongleFamily Family() const { return IsHid(FModel) ? DongleFamily::Hid : DongleFamily::Legacy; }

    // Each operation runs under its own hold of the device mutex, as the window's jobs run.
    ValueWrite Write(DongleValue value, uint16_t number) {
        const NamedMutexLock hold(DeviceMutexName);
        return FWork.WriteValue(Family(), FKeptId, value, number);
    }
    PasswordChange ChangePassword(const std::string& current, const std::string& newPassword,
                                  const std::string& confirm) {
        const NamedMutexLock hold(DeviceMutexName);
        return FWork.ChangePassword(Selected(FModel), FKeptId, current, newPassword, confirm);
    }
    ResetOutcome Reset() {
        const NamedMutexLock hold(DeviceMutexName);
        return FWork.Reset(Family(), FKeptId);
    }
    SaveResult Save(const SaveValues& values) {
        const NamedMutexLock hold(DeviceMutexName);
        return FWork.Save(Family(), FKeptId, values);
    }
    // Batch programming with the product's timing; an unset pause hook does not pause here.
    Programming Program(const BatchValues& values, BatchHooks hooks = {}) {
        return ProgramAs(Selected(FModel), values, std::move(hooks));
    }
    Programming ProgramAs(DongleModel model, const BatchValues& values, BatchHooks hooks = {}) {
        if (!hooks.Pause)
            hooks.Pause = [](std::chrono::milliseconds) {};
        const NamedMutexLock hold(DeviceMutexName);
        return FWork.ProgramAttachedDongle(model, values, hooks, Timing{});
    }
    // Whether a login asks the dongle's password, as every view of it says.
    bool AsksPassword() {
        const NamedMutexLock hold(DeviceMutexName);
        return FWork.AsksPassword(Selected(FModel));
    }
    // What the batch window's examination makes of the dongle.
    BatchDongle Examine(const BatchValues& values) {
        const NamedMutexLock hold(DeviceMutexName);
        return FWork.ExamineForBatch(Selected(FModel), values);
    }

    // The dongle is pulled after it has served `transfers` more.
    void PullAfter(uint32_t transfers) {
        if (IsHid(FModel))
            FHidDongle->Faults().UnplugAfter = transfers;
        else
            FLegacyDongle->UnplugAfter(transfers);
    }
    // The dongle stores `stored` more writes and refuses the `refused` after them (by default
    // every one).
    void RefuseWritesAfter(uint32_t stored, uint32_t refused = 100000) {
        if (IsHid(FModel)) {
            FRefusing.StoredBeforeRefusal = stored;
            FRefusing.Refusals = refused;
        } else {
            FLegacyDongle->RefuseWrites(refused, stored);
        }
    }
    // Writes sent, one per attempt.
    uint64_t Writes() const { return IsHid(FModel) ? FRefusing.Writes : FPort.WrittenAddresses().size(); }
    uint64_t Transfers() const {
        return IsHid(FModel) ? FHidDongle->Transfers() : FLegacyDongle->TransferCount();
    }
    std::string State() const { return IsHid(FModel) ? FHidDongle->Save() : FLegacyDongle->Save(); }
    // The stored bytes only, which no read changes.
    std::string Memory() const { return IsHid(FModel) ? Image(*FHidDongle) : LegacyMemory(*FLegacyDongle); }

    // Another dongle takes the place of the logged-in one; with `reopen`, the facade then finds it
    // as a detection pass would.
    void Swap(const std::string& other, bool reopen) {
        if (IsHid(FModel)) {
            FHidBench.Bench.Unplug(FHidBench.Bench.Slots().front().Name);
            FHidDongle = FHidBench.Plug(HidReplugged(other));
        } else {
            FLegacyDongle = Put(other);
        }
        if (reopen) {
            EXPECT_TRUE(Find());
        }
    }

    // What the work draws the Plus change stamp from.
    ScriptedRandom WorkRandom{17};

private:
    static std::string LegacyMemory(const SimLegacyDongle& dongle) {
        std::string bytes;
        for (unsigned physical = 0; physical < LegacyProtocol::DataSize; ++physical)
            bytes += static_cast<char>(dongle.Peek(static_cast<uint8_t>(physical)));
        return bytes;
    }
    std::unique_ptr<SimLegacyDongle> Put(const std::string& state) {
        auto dongle = LegacyReplugged(state);
        FPort.Dongle = dongle.get();
        return dongle;
    }
    bool Find() { return FindAs(FModel, FHidManager, FLegacyManager); }

    Model FModel;
    HidBench FHidBench;
    TestLegacyPort FPort;
    RandomSource FLegacyRandom{11};
    RefusingHidServices FRefusing{FHidBench.Services};
    TLockManagerHID FHidManager{FRefusing, FHidBench.Random};
    TLockManager FLegacyManager;
    DongleWork FWork{FHidManager, FLegacyManager, WorkRandom};
    std::shared_ptr<SimHidDongle> FHidDongle;
    std::unique_ptr<SimLegacyDongle> FLegacyDongle;
    uint16_t FKeptId = 0;
};

// A dongle plugged in anew and found by a fresh manager through the model's facade, as the next
// login sees it; the device's stored words can be looked at besides.
class Replugged {
public:
    Replugged(Model model, const std::string& state) : FModel(model) {
        if (IsHid(model)) {
            FHidDongle = FHidBench.Plug(HidReplugged(state));
            Found = model == Model::Plus ? FHidManager.FindPlusDongle(true, 0)
                                         : FHidManager.FindHidDongle(true, 0);
        } else {
            FLegacyDongle = LegacyReplugged(state);
            FPort.Dongle = FLegacyDongle.get();
            Found = FLegacyManager.OpenLegacyDongle();
        }
    }

    bool Found = false;

    bool Damaged() {
        return IsHid(FModel) ? FHidManager.IsContentDamaged() || FHidManager.IsSpecialAreaBad()
                             : FLegacyManager.IsDamaged();
    }
    DongleContent Content() {
        DongleContent content;
        if (IsHid(FModel))
            FHidManager.ReadContent(content);
        else
            FLegacyManager.ReadContent(content);
        return content;
    }
    // Whether the dongle takes the password in the form it is stored in.
    bool Takes(const std::string& stored) {
        return IsHid(FModel) ? FHidManager.CheckPassword(stored) : FLegacyManager.CheckPassword(stored);
    }
    // Whether the model's login opens the dongle with `typed` ("" for none): without asking, or
    // with it in the form the login gives it (encoded on a dongle with the Plus model code).
    bool LoginOpens(const std::string& typed) {
        RandomSource random{3};
        DongleWork work(FHidManager, FLegacyManager, random);
        return !work.AsksPassword(Selected(FModel)) || (!typed.empty() && work.TakesPassword(Selected(FModel), typed));
    }

    // The state word as the dongle stores it (HID) or as the command set reads it (legacy).
    uint16_t StateWord() {
        if (IsHid(FModel))
            return Stored(*FHidDongle, QuilHIDMap::State);
        TQuil quil(FPort, FLegacyRandom);
        quil.Initialize();
        return quil.ReadStateWord();
    }

    TLockManagerHID& Hid() { return FHidManager; }
    TLockManager& Legacy() { return FLegacyManager; }
    const SimHidDongle& HidDongle() const { return *FHidDongle; }
    const SimLegacyDongle& LegacyDongle() const { return *FLegacyDongle; }

private:
    Model FModel;
    HidBench FHidBench;
    TestLegacyPort FPort;
    RandomSource FLegacyRandom{5};
    TLockManagerHID FHidManager{FHidBench.Services, FHidBench.Random};
    TLockManager FLegacyManager{FPort, FLegacyRandom};
    std::shared_ptr<SimHidDongle> FHidDongle;
    std::unique_ptr<SimLegacyDongle> FLegacyDongle;
};

// Sixteen characters each, as every model takes them.
inline const std::string OldPassword = "Owner-password16";
inline const std::string NewPassword = "Fresh#Password16";

// A password as a dongle of the model stores it after a change through that model.
inline std::string StoredPassword(Model model, const std::string& typed) {
    return model == Model::Plus ? EncodeLoginPassword(typed) : typed;
}

// What batch programming writes: every value differs from a blank dongle's in each byte the model
// keeps.
inline BatchValues Batch(const ModelCase& m) {
    return {.Password = NewPassword,
            .Confirm = NewPassword,
            .Data = "BATCH DATA FOR EVERY DONGLE",
            .SpecifiedNetworkUsers = m.MaxUsers,
            .Counter = 0xA5A5,
            .ExeCounter = 0xFFFF,
            .Timer = 0x5A5A};
}

// The content of a dongle in use, before the work under test.
inline SaveValues OldSave() {
    return {"OLD DATA", 11, 22, 33, 2};
}

// The content as "Save Data" writes it.
inline SaveValues Values(const DongleContent& content) {
    return {content.Data, content.Counter, static_cast<uint16_t>(content.Timer), content.ExeCounter,
            content.SpecifiedNetworkUsers};
}

// A dongle in use: the old password set and the old content saved, as the window does it.
inline std::string Owned(const ModelCase& m, uint16_t identity = IdentityA) {
    Station station(m.Kind, Blank(m.Kind, identity, m.MaxUsers));
    const PasswordChange change = station.ChangePassword("", OldPassword, OldPassword);
    EXPECT_EQ(change.Result, PasswordChange::Outcome::Changed) << Name(change.Result);
    const SaveResult save = station.Save(OldSave());
    EXPECT_EQ(save.Result, SaveResult::Outcome::Saved) << Name(save.Result);
    return station.State();
}

// The lines of the programming report in the current directory.
inline std::size_t CountReportLines() {
    std::ifstream file(TLogFile::ReportFileName, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    const std::string report = text.str();
    std::size_t lines = 0;
    for (auto at = report.find("\r\n"); at != std::string::npos; at = report.find("\r\n", at + 2))
        ++lines;
    return lines;
}

// A test that runs in a directory of its own holding an empty programming report, so that the
// report lines the work leaves can be counted.
class InReportDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        FPrevious = std::filesystem::current_path();
        char pattern[] = "/tmp/work-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDirectory = pattern;
        std::filesystem::current_path(FDirectory);
        std::ofstream(TLogFile::ReportFileName).flush();
    }
    void TearDown() override {
        std::filesystem::current_path(FPrevious);
        std::filesystem::remove_all(FDirectory);
    }

    static std::string Report() {
        std::ifstream file(TLogFile::ReportFileName, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The last line, without its CR LF.
    static std::string LastReportLine() {
        std::string report = Report();
        if (!report.ends_with("\r\n"))
            return {};
        report.resize(report.size() - 2);
        const auto end = report.rfind("\r\n");
        return end == std::string::npos ? report : report.substr(end + 2);
    }
    static std::size_t ReportLines() { return CountReportLines(); }

private:
    std::filesystem::path FPrevious;
    std::filesystem::path FDirectory;
};
