#include "PerfRig.h"

#include "HidDongleFactory.h"
#include "LegacyDongleFactory.h"
#include "UntQuilHID.h"
#include "untCoding.h"

#include <thread>

namespace {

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

LegacyDeviceModel LegacyModel(PerfModel model) {
    return model == PerfModel::Legacy230   ? LegacyDeviceModel::Model230
           : model == PerfModel::Legacy201 ? LegacyDeviceModel::Model201
                                           : LegacyDeviceModel::Model202;
}

// Guarded as the window's own operations are: the passing-through calls may raise. False when one did.
template <class Step> bool Guarded(Step step) {
    try {
        step();
        return true;
    } catch (...) {
        return false;
    }
}

// --- HID and Plus -------------------------------------------------------------------------

bool Find(PerfRig& rig) {
    return rig.Model() == PerfModel::Plus ? rig.HidManager.FindPlusDongle(true, 0)
                                          : rig.HidManager.FindHidDongle(true, 0);
}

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
    if (m.ReadIdentityWord() != lockId || !content.HasPassword || !m.CheckPassword(rig.LoginPassword()))
        return false;
    return m.ReadVersion() != 0;
}

bool SaveAll(TLockManagerHID& m) {
    m.ReadIdentityWord();
    m.WriteData(Data);
    m.WriteCounter(Counter);
    m.WriteTimer(Timer);
    m.WriteSpecifiedNetworkUsers(SpecifiedUsers);
    m.WriteExeCounter(ExeCounter);
    return true;
}

bool ProgramBlank(PerfRig& rig) {
    TLockManagerHID& m = rig.HidManager;
    if ((!m.FindHidDongle(true, 0) && !m.FindPlusDongle(true, 0)) || m.HasPassword())
        return false;
    const bool plus = rig.Model() == PerfModel::Plus;
    if (plus && m.ReadVersion() <= 8)
        return false;
    return Guarded([&] {
        if (plus) {
            const std::string encoded = EncodeLoginPassword(PerfRig::Password);
            m.ProgramDongle(encoded);
            m.WritePlusDigest(encoded, m.ReadSpecialId());
            m.WriteModelCodeB(QuilHIDMap::PlusModelCode);
        } else {
            m.ProgramDongle(PerfRig::Password);
        }
        m.RefreshChecksumD();
        m.WriteUpdateFlag(1);
        m.WriteData(Data);
        if (!plus)
            m.WriteModelCodeA(QuilHIDMap::HidModelCode);
        m.WriteCounter(Counter);
        m.WriteExeCounter(ExeCounter);
        m.WriteTimer(Timer);
        m.WriteSpecifiedNetworkUsers(SpecifiedUsers);
        m.CloseDongle();
    });
}

bool HoldsValues(const DongleContent& content) {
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
    const auto find = [](PerfRig& rig) { Find(rig); };
    const auto none = [](PerfRig&) {};
    const auto nothingToCheck = [](PerfRig&) { return true; };
    return {
        {"find and log in", true, none, FindAndLogIn, nothingToCheck},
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
             rig.Typed = rig.LoginPassword();
         },
         [](PerfRig& rig) { return rig.HidManager.CheckPassword(rig.Typed); }, nothingToCheck},
        {"save all values", false, find, [](PerfRig& rig) { return SaveAll(rig.HidManager); },
         [](PerfRig& rig) {
             DongleContent content;
             rig.HidManager.ReadContent(content);
             return HoldsValues(content) && !rig.HidManager.IsContentDamaged();
         }},
        {"reset", true, find,
         [](PerfRig& rig) {
             rig.HidManager.ResetDongle();
             return true;
         },
         [](PerfRig& rig) { return !rig.HidManager.HasPassword() && !rig.HidManager.IsContentDamaged(); }},
        {"program one blank dongle", false, none, ProgramBlank, HidHoldsValues},
    };
}

// --- legacy -------------------------------------------------------------------------------

bool LegacyFindAndLogIn(PerfRig& rig) {
    TLockManager& m = rig.LegacyManager;
    bool accepted = false;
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

bool LegacySaveAll(TLockManager& m) {
    const bool read = Guarded([&] { m.ReadLockId(); });
    m.WriteData(Data);
    m.WriteCounter(Counter);
    m.WriteTimer(Timer);
    m.WriteSpecifiedNetUsers(SpecifiedUsers);
    m.WriteExeCounter(ExeCounter);
    return read;
}

bool LegacyProgramBlank(PerfRig& rig) {
    TLockManager& m = rig.LegacyManager;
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
    const auto open = [](PerfRig& rig) { rig.LegacyManager.OpenLegacyDongle(); };
    const auto nothingToCheck = [](PerfRig&) { return true; };
    return {
        {"find and log in", true, [](PerfRig&) {}, LegacyFindAndLogIn, nothingToCheck},
        {"read content", true, open,
         [](PerfRig& rig) {
             DongleContent content;
             rig.LegacyManager.ReadContent(content);
             return HoldsValues(content);
         },
         nothingToCheck},
        {"check password", true, open,
         [](PerfRig& rig) { return rig.LegacyManager.CheckPassword(PerfRig::Password); }, nothingToCheck},
        {"save all values", false, open, [](PerfRig& rig) { return LegacySaveAll(rig.LegacyManager); },
         [](PerfRig& rig) {
             DongleContent content;
             rig.LegacyManager.ReadContent(content);
             return HoldsValues(content) && LegacyUndamaged(rig.LegacyManager);
         }},
        {"reset", true, open,
         [](PerfRig& rig) {
             rig.LegacyManager.ResetDongle();
             return true;
         },
         [](PerfRig& rig) { return !rig.LegacyManager.HasPassword() && LegacyUndamaged(rig.LegacyManager); }},
        {"program one blank dongle", false, [](PerfRig&) {}, LegacyProgramBlank, LegacyHoldsValues},
    };
}

} // namespace

const std::string PerfRig::Password = "Perf2026Password";

bool PacedBench::Transfer(const std::string& slot, uint64_t plugId,
                          const std::function<bool(BenchDevice&)>& transfer) {
    using Clock = std::chrono::steady_clock;
    // Sleeps wake up late by some tens of microseconds; the rest of the way is spun.
    constexpr std::chrono::microseconds SpinMargin{200};
    if (FLatency.count() == 0)
        return FInner.Transfer(slot, plugId, transfer);
    const auto deadline = Clock::now() + FLatency;
    bool answered = false;
    const bool reached = FInner.Transfer(slot, plugId, [&](BenchDevice& device) {
        const uint64_t before = DeviceTransfers(device);
        const bool changed = transfer(device);
        answered = DeviceTransfers(device) != before;
        return changed;
    });
    if (answered) {
        std::this_thread::sleep_until(deadline - SpinMargin);
        while (Clock::now() < deadline) {
        }
    }
    return reached;
}

uint64_t DeviceTransfers(BenchDevice& device) {
    if (auto* hid = dynamic_cast<SimHidDongle*>(&device))
        return hid->Transfers();
    if (auto* legacy = dynamic_cast<SimLegacyDongle*>(&device))
        return legacy->TransferCount();
    return 0;
}

PerfRig::PerfRig(PerfModel model, bool programmed, PerfLink link, std::chrono::microseconds latency)
    : Paced(Bench), Hid(Paced), Port(Paced), FModel(model) {
    if (Legacy()) {
        LegacyProfile profile;
        profile.Model = LegacyModel(model);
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
    FPlugId = Bench.Find(FSlot).value().PlugId;
    // The link gets slow once the dongle is ready.
    if (link == PerfLink::Paced)
        Paced.SetLatency(latency);
    if (link != PerfLink::DeviceSleep)
        return;
    Bench.Transfer(FSlot, FPlugId, [&](BenchDevice& device) {
        device.SetLatency(latency);
        return true;
    });
}

bool PerfRig::Legacy() const {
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
    Bench.Transfer(FSlot, FPlugId, [&](BenchDevice& device) {
        transfers = DeviceTransfers(device);
        return false;
    });
    return transfers;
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
    return {};
}

std::vector<PerfOperation> PerfOperations(PerfModel model) {
    return model == PerfModel::Hid || model == PerfModel::Plus ? HidOperations() : LegacyOperations();
}
