/*
 * Builds the performance rig and the operations measured on it. The rig is one simulated dongle on
 * a MemoryBench; both lock managers and DongleWork reach it through a PacedBench. Each operation
 * has a Prepare step, a measured Run and a Check, and follows the main window's or batch window's
 * own sequence. Each legacy operation also states how many identity checks its sequence makes, for
 * the floor computation. Transfers are counted from the simulated devices' own counters, and the
 * link latency is applied only after the dongle is set up.
 */
#include "PerfRig.h"

#include "HidDongleFactory.h"
#include "LegacyDongleFactory.h"
#include "Timing.h"
#include "UntQuilHID.h"
#include "untCoding.h"

#include <filesystem>
#include <thread>

namespace {

// Programming and saving write these values and HoldsValues compares against them, so a dongle
// holding all of them went through a full program or save.
const std::string Data = "Performance run of the dongle manager";
constexpr uint16_t Counter = 4242;
constexpr uint16_t Timer = 365;
constexpr uint16_t ExeCounter = 17;
constexpr uint16_t SpecifiedUsers = 3;
constexpr uint16_t MaxUsers = 10;
// What batch programming writes for a new password.
constexpr TQuil::KeyBlock NewPasswordKeyBlock = TLockManager::BlankKeyBlock;

HidProfile Profile(PerfModel model) {
    HidProfile profile;
    profile.MaxNetworkUsers = MaxUsers;
    profile.Version = model == PerfModel::Plus ? 12 : 5;
    return profile;
}

// Guarded as the window's own operations are: the passing-through calls may raise. False when one did.
template <class Step> bool Guarded(Step step) {
    // catch (...) turns any exception from the step into a false result instead of ending the run.
    try {
        step();
        return true;
    } catch (...) {
        return false;
    }
}

bool Find(PerfRig& rig) {
    return rig.Model() == PerfModel::Plus ? rig.HidManager.FindPlusDongle(true, 0)
                                          : rig.HidManager.FindHidDongle(true, 0);
}

DongleModel WorkModel(PerfModel model) {
    switch (model) {
    case PerfModel::Hid:
        return DongleModel::Hid;
    case PerfModel::Plus:
        return DongleModel::Plus;
    // Every legacy model maps to DongleModel::Legacy.
    default:
        return DongleModel::Legacy;
    }
}

// The window's own sequences, as its dialogs and the batch window run them.

bool WriteCounter(PerfRig& rig) {
    const ValueWrite write =
        rig.Work.WriteValue(FamilyOf(WorkModel(rig.Model())), rig.LockId, DongleValue::Counter, Counter + 1);
    return write.Result == ValueWrite::Outcome::Written;
}

bool SaveAll(PerfRig& rig) {
    const SaveValues values{Data, Counter, Timer, ExeCounter, SpecifiedUsers};
    return rig.Work.Save(FamilyOf(WorkModel(rig.Model())), rig.LockId, values).Result ==
           SaveResult::Outcome::Saved;
}

bool ChangePassword(PerfRig& rig) {
    const std::string next = "Perf2027Password";
    return rig.Work.ChangePassword(WorkModel(rig.Model()), rig.LockId, PerfRig::Password, next, next)
               .Result == PasswordChange::Outcome::Changed;
}

bool Reset(PerfRig& rig) {
    return rig.Work.Reset(FamilyOf(WorkModel(rig.Model())), rig.LockId) == ResetOutcome::Reset;
}

// One blank dongle as the batch window programs it once found, its pauses left out.
bool ProgramFound(PerfRig& rig) {
    BatchValues values;
    values.Password = values.Confirm = PerfRig::Password;
    values.Data = Data;
    values.Counter = Counter;
    values.Timer = Timer;
    values.ExeCounter = ExeCounter;
    values.SpecifiedNetworkUsers = SpecifiedUsers;
    BatchHooks hooks;
    // The pause hook does nothing, so only the programming work is timed; BatchFigure carries the
    // pauses separately.
    hooks.Pause = [](std::chrono::milliseconds) {};
    return rig.Work.ProgramAttachedDongle(WorkModel(rig.Model()), values, hooks, Timing()).Result ==
           Programming::Outcome::Programmed;
}

bool ProgramBlank(PerfRig& rig) {
    // Find must come first: ProgramFound works on whatever dongle the manager has already found.
    return Find(rig) && ProgramFound(rig);
}

// --- HID and Plus -------------------------------------------------------------------------

bool FindAndLogIn(PerfRig& rig) {
    TLockManagerHID& m = rig.HidManager;
    // The detection pass.
    if (!Find(rig))
        return false;
    const uint16_t lockId = m.ReadIdentityWord();
    if (m.IsSpecialAreaBad() || m.IsContentDamaged())
        return false;
    // The login and the content shown.
    DongleContent content;
    m.ReadContent(content);
    // The second identity word must match the first, and the password goes through LoginPassword
    // so a Plus dongle gets its encoding.
    if (m.ReadIdentityWord() != lockId || !content.HasPassword || !m.CheckPassword(rig.LoginPassword()))
        return false;
    // A version of 0 counts as a failed login.
    return m.ReadVersion() != 0;
}

bool HoldsValues(const DongleContent& content) {
    // rfind(Data, 0) == 0 is a prefix test, so bytes after the text in the data area are accepted.
    return content.Counter == Counter && content.Timer == Timer && content.ExeCounter == ExeCounter &&
           content.SpecifiedNetworkUsers == SpecifiedUsers && content.Data.rfind(Data, 0) == 0;
}

bool HidHoldsValues(PerfRig& rig) {
    DongleContent content;
    if (!Find(rig))
        return false;
    rig.HidManager.ReadContent(content);
    return HoldsValues(content) && rig.HidManager.CheckPassword(rig.LoginPassword()) &&
           !rig.HidManager.IsContentDamaged();
}

std::vector<PerfOperation> HidOperations() {
    // Keeps the identity word in LockId, which WriteCounter, SaveAll, ChangePassword and Reset
    // pass to DongleWork.
    const auto find = [](PerfRig& rig) {
        Find(rig);
        rig.LockId = rig.HidManager.ReadIdentityWord();
    };
    const auto nothingToCheck = [](PerfRig&) { return true; };
    // "save all values" and "program one blank dongle" start from a blank dongle (Programmed
    // false), so their Check sees only what Run wrote.
    return {
        {"find and log in", true, [](PerfRig&) {}, FindAndLogIn, nothingToCheck},
        {"read content", true, find,
         [](PerfRig& rig) {
             DongleContent content;
             rig.HidManager.ReadContent(content);
             return HoldsValues(content);
         },
         nothingToCheck},
        {"check password", true,
         [](PerfRig& rig) {
             Find(rig);
             // The password, including a Plus model-code read, is settled in Prepare, so Run
             // measures CheckPassword alone.
             rig.Typed = rig.LoginPassword();
         },
         [](PerfRig& rig) { return rig.HidManager.CheckPassword(rig.Typed); }, nothingToCheck},
        {"write Counter", true, find, WriteCounter, nothingToCheck},
        {"save all values", false, find, SaveAll,
         [](PerfRig& rig) {
             DongleContent content;
             rig.HidManager.ReadContent(content);
             return HoldsValues(content) && !rig.HidManager.IsContentDamaged();
         }},
        {"change password", true, find, ChangePassword, nothingToCheck},
        {"reset", true, find, Reset,
         [](PerfRig& rig) { return !rig.HidManager.HasPassword() && !rig.HidManager.IsContentDamaged(); }},
        {"program one blank dongle", false, [](PerfRig&) {}, ProgramBlank, HidHoldsValues},
    };
}

// --- legacy -------------------------------------------------------------------------------

bool LegacyFindAndLogIn(PerfRig& rig) {
    TLockManager& m = rig.LegacyManager;
    bool accepted = false;
    // An exception from any of the legacy calls leaves accepted false.
    Guarded([&] {
        if (!m.OpenLegacyDongle())
            return;
        const uint16_t lockId = m.ReadLockId();
        if (m.IsDamaged())
            return;
        DongleContent content;
        m.ReadContent(content);
        accepted = m.ReadLockId() == lockId && content.HasPassword && m.CheckPassword(PerfRig::Password);
    });
    return accepted;
}

bool LegacyProgramBlank(PerfRig& rig) {
    TLockManager& m = rig.LegacyManager;
    // A dongle that already has a password is refused, so only a blank one gets programmed.
    if (!m.OpenLegacyDongle() || m.HasPassword())
        return false;
    return Guarded([&] {
        m.WritePassword(PerfRig::Password);
        m.WriteKeyBlock(NewPasswordKeyBlock);
        m.WriteKeyFlag(1);
        m.WriteData(Data);
        m.WriteCounter(Counter);
        m.WriteExeCounter(ExeCounter);
        m.WriteTimer(Timer);
        m.WriteSpecifiedNetUsers(SpecifiedUsers);
    });
}

bool LegacyUndamaged(TLockManager& m) {
    try {
        return !m.IsDamaged();
    } catch (...) {
        return false;
    }
}

bool LegacyHoldsValues(PerfRig& rig) {
    TLockManager& m = rig.LegacyManager;
    DongleContent content;
    if (!m.OpenLegacyDongle())
        return false;
    m.ReadContent(content);
    return HoldsValues(content) && m.CheckPassword(PerfRig::Password) && LegacyUndamaged(m);
}

std::vector<PerfOperation> LegacyOperations() {
    const auto open = [](PerfRig& rig) {
        rig.LegacyManager.OpenLegacyDongle();
        // Only the lock-id read is guarded; if it raises, LockId keeps its previous value.
        Guarded([&] { rig.LockId = rig.LegacyManager.ReadLockId(); });
    };
    const auto nothingToCheck = [](PerfRig&) { return true; };
    // The trailing number is IdentityChecks, which LegacyFloorOf charges two transfers each. The
    // legacy program operation opens the dongle and then programs through DongleWork as the batch
    // window does, not through LegacyProgramBlank.
    return {
        {"find and log in", true, [](PerfRig&) {}, LegacyFindAndLogIn, nothingToCheck, 2},
        {"read content", true, open,
         [](PerfRig& rig) {
             DongleContent content;
             rig.LegacyManager.ReadContent(content);
             return HoldsValues(content);
         },
         nothingToCheck},
        {"check password", true, open,
         [](PerfRig& rig) { return rig.LegacyManager.CheckPassword(PerfRig::Password); }, nothingToCheck},
        {"write Counter", true, open, WriteCounter, nothingToCheck, 1},
        {"save all values", false, open, SaveAll,
         [](PerfRig& rig) {
             DongleContent content;
             rig.LegacyManager.ReadContent(content);
             return HoldsValues(content) && LegacyUndamaged(rig.LegacyManager);
         },
         1},
        {"change password", true, open, ChangePassword, nothingToCheck, 1},
        {"reset", true, open, Reset,
         [](PerfRig& rig) { return !rig.LegacyManager.HasPassword() && LegacyUndamaged(rig.LegacyManager); },
         1},
        {"program one blank dongle", false, [](PerfRig&) {},
         [](PerfRig& rig) { return rig.LegacyManager.OpenLegacyDongle() && ProgramFound(rig); },
         LegacyHoldsValues, 2},
    };
}

} // namespace

const std::string PerfRig::Password = "Perf2026Password";

bool PacedBench::Transfer(const std::string& slot, uint64_t plugId,
                          const std::function<bool(BenchDevice&)>& transfer) {
    using Clock = std::chrono::steady_clock;
    // Sleeps wake up late by some tens of microseconds; the rest of the way is spun.
    constexpr std::chrono::microseconds SpinMargin{200};
    // With no latency set, the transfer passes through untouched.
    if (FLatency.count() == 0)
        return FInner.Transfer(slot, plugId, transfer);
    // The deadline is taken before the inner transfer, so simulation time counts toward the
    // latency instead of adding to it. With 1 ms latency and 0.3 ms of simulation, the transfer
    // still ends 1 ms after it began.
    const auto deadline = Clock::now() + FLatency;
    bool answered = false;
    // Only transfers that move the device's counter are paced, so bench look-ups that reach no
    // dongle cost no extra time.
    const bool reached = FInner.Transfer(slot, plugId, [&](BenchDevice& device) {
        const uint64_t before = DeviceTransfers(device);
        const bool changed = transfer(device);
        answered = DeviceTransfers(device) != before;
        return changed;
    });
    if (answered) {
        // Sleeping until 200 µs before the deadline and spinning the rest ends close to the
        // deadline despite late wake-ups.
        std::this_thread::sleep_until(deadline - SpinMargin);
        while (Clock::now() < deadline) {
        }
    }
    return reached;
}

uint64_t DeviceTransfers(BenchDevice& device) {
    // A device of any other kind counts 0 transfers.
    if (auto* hid = dynamic_cast<SimHidDongle*>(&device))
        return hid->Transfers();
    if (auto* legacy = dynamic_cast<SimLegacyDongle*>(&device))
        return legacy->TransferCount();
    return 0;
}

PerfRig::PerfRig(PerfModel model, bool programmed, PerfLink link, std::chrono::microseconds latency,
                 uint32_t seed)
    : Paced(Bench), Random(seed), Hid(Paced), Port(Paced), FModel(model) {
    if (Legacy()) {
        LegacyProfile profile;
        profile.Model = PerfLegacyModel(model);
        profile.MaxNetworkUsers = MaxUsers;
        auto dongle = LegacyDongleFactory::Format(profile);
        FSlot = Bench.Plug(std::move(dongle));
        if (programmed) {
            // Programmed the way batch programming does it, before the clock runs.
            LegacyProgramBlank(*this);
        }
    } else {
        HidProgram program;
        program.Password = Password;
        program.Plus = model == PerfModel::Plus;
        program.Data = Data;
        program.Counter = Counter;
        program.Timer = Timer;
        program.ExeCounter = ExeCounter;
        program.SpecifiedNetworkUsers = SpecifiedUsers;
        FSlot = Bench.Plug(programmed ? HidDongleFactory::Programmed(Profile(model), program)
                                      : HidDongleFactory::Format(Profile(model)));
    }
    // value() throws if the slot just plugged cannot be found; the plug id is passed with the slot
    // on every later transfer.
    FPlugId = Bench.Find(FSlot).value().PlugId;
    // The link gets slow once the dongle is ready.
    if (link == PerfLink::Paced)
        Paced.SetLatency(latency);
    if (link != PerfLink::DeviceSleep)
        return;
    // DeviceSleep sets the latency on the device itself and returns true, reporting the device
    // changed.
    Bench.Transfer(FSlot, FPlugId, [&](BenchDevice& device) {
        device.SetLatency(latency);
        return true;
    });
}

bool PerfRig::Legacy() const {
    // Any model other than Hid and Plus counts as legacy.
    return FModel != PerfModel::Hid && FModel != PerfModel::Plus;
}

std::string PerfRig::LoginPassword() {
    uint16_t modelCode = 0;
    if (FModel == PerfModel::Plus)
        Guarded([&] { modelCode = HidManager.ReadModelCode(); });
    return modelCode == QuilHIDMap::PlusModelCode ? EncodeLoginPassword(Password) : Password;
}

uint64_t PerfRig::Transfers() {
    uint64_t transfers = 0;
    // Reads the counter through Bench, not Paced, so the count itself is never paced.
    Bench.Transfer(FSlot, FPlugId, [&](BenchDevice& device) {
        transfers = DeviceTransfers(device);
        return false;
    });
    return transfers;
}

void PerfRig::RecordAccesses(AccessLogs* logs) {
    Bench.Transfer(FSlot, FPlugId, [&](BenchDevice& device) {
        if (auto* hid = dynamic_cast<SimHidDongle*>(&device))
            hid->RecordAccesses(logs != nullptr ? &logs->Hid : nullptr);
        if (auto* legacy = dynamic_cast<SimLegacyDongle*>(&device))
            legacy->RecordAccesses(logs != nullptr ? &logs->Legacy : nullptr);
        return false;
    });
}

LegacyDeviceModel PerfLegacyModel(PerfModel model) {
    // Any other model, including the HID ones, maps to Model202.
    return model == PerfModel::Legacy230   ? LegacyDeviceModel::Model230
           : model == PerfModel::Legacy201 ? LegacyDeviceModel::Model201
                                           : LegacyDeviceModel::Model202;
}

std::string PerfModelName(PerfModel model) {
    switch (model) {
    case PerfModel::Hid:
        return "hid";
    case PerfModel::Plus:
        return "plus";
    case PerfModel::Legacy202:
        return "legacy202";
    case PerfModel::Legacy230:
        return "legacy230";
    case PerfModel::Legacy201:
        return "legacy201";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

std::vector<PerfOperation> PerfOperations(PerfModel model) {
    return model == PerfModel::Hid || model == PerfModel::Plus ? HidOperations() : LegacyOperations();
}

std::string ToolBesideThisProgram(const std::string& name) {
    std::error_code error;
    // /proc/self/exe is the running executable's path on Linux; when it cannot be read, the result
    // is empty.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const std::filesystem::path tool = self.parent_path() / name;
    // Also empty when the tool is missing or its existence cannot be checked.
    return std::filesystem::exists(tool, error) ? tool.string() : std::string();
}
