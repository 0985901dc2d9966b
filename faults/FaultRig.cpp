/*
 * Builds a FaultRig around one simulated dongle and reads dongles back as facts. The constructor
 * plugs the saved state into the HID bench or the legacy port and points the link at that dongle.
 * It then finds and logs in through the model's facade and keeps the identity word; each method
 * branches on whether the model is HID. LookAt plugs a state into a fresh Replugged facade
 * instead, so nothing of a rig's run is reused.
 */
#include "FaultRig.h"

#include <cstdio>

namespace {

std::string Hex(unsigned value) {
    char text[8];
    // Four uppercase hex digits, e.g. 0x5A gives 005A.
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

std::string LegacyMemory(const SimLegacyDongle& dongle) {
    std::string bytes;
    // Bytes in physical order as peeked, so the result compares only with another image built the
    // same way.
    for (unsigned physical = 0; physical < LegacyProtocol::DataSize; ++physical)
        bytes += static_cast<char>(dongle.Peek(static_cast<uint8_t>(physical)));
    return bytes;
}

} // namespace

FaultRig::FaultRig(Model model, const std::string& state) : FModel(model) {
    if (IsHid(model)) {
        FHidDongle = FHidBench.Plug(HidReplugged(state));
        // The spoiling services need the dongle itself to strip the completion flag of a NoFlag
        // answer.
        FSpoilingHid.Dongle = FHidDongle.get();
    } else {
        FLegacyDongle = LegacyReplugged(state);
        FPort.Dongle = FLegacyDongle.get();
    }
    FLoggedIn = Find();
    // The identity word is read whether or not the dongle was found.
    FKeptId = IsHid(model) ? FHidManager.ReadIdentityWord() : FLegacyManager.ReadLockId();
}

bool FaultRig::Find() {
    return FindAs(FModel, FHidManager, FLegacyManager);
}

void FaultRig::PullAfter(uint32_t transfers) {
    if (IsHid(FModel))
        FHidDongle->Faults().UnplugAfter = transfers;
    else
        FLegacyDongle->UnplugAfter(transfers);
}

uint64_t FaultRig::Transfers() const {
    return IsHid(FModel) ? FHidDongle->Transfers() : FLegacyDongle->TransferCount();
}

std::string FaultRig::State() const {
    return IsHid(FModel) ? FHidDongle->Save() : FLegacyDongle->Save();
}

std::string FaultRig::Memory() const {
    return IsHid(FModel) ? Image(*FHidDongle) : LegacyMemory(*FLegacyDongle);
}

std::string MemoryOf(Model model, const std::string& state) {
    return IsHid(model) ? Image(*SimHidDongle::Load(state)) : LegacyMemory(*SimLegacyDongle::Load(state));
}

Look LookAt(Model model, const std::string& state, const std::string& oldStored, const std::string& newStored,
            const BatchValues* batch) {
    Replugged after(model, state);
    Look look;
    look.Found = after.Found;
    // A dongle not found gets no facts and no damage entries; Judge checks Found first.
    if (!look.Found)
        return look;
    const bool hid = IsHid(model);
    // Each failing check appends its name, so DamageSeen reads e.g. "content, special area", and
    // Damaged follows from it being non-empty.
    const auto seen = [&look](bool damaged, const char* check) {
        if (damaged)
            look.DamageSeen += std::string(look.DamageSeen.empty() ? "" : ", ") + check;
    };
    if (hid) {
        seen(after.Hid().IsContentDamaged(), "content");
        seen(after.Hid().IsSpecialAreaBad(), "special area");
    } else {
        seen(after.Legacy().IsDamaged(), "checksums");
    }
    if (batch != nullptr) {
        // The seed is fixed, so every look uses the same random draws.
        RandomSource random{23};
        DongleWork work(after.Hid(), after.Legacy(), random);
        seen(work.ExamineForBatch(Selected(model), *batch).Status == BatchDongle::State::Damaged,
             "batch examination");
    }
    look.Damaged = !look.DamageSeen.empty();
    const DongleContent content = after.Content();
    look.Held = Values(content);
    look.TakesNewPassword = after.Takes(newStored);
    // The first twelve facts are the same for both families; HID then adds four and legacy two.
    // Found looks of one model thus list the same facts in the same order, as Judge needs.
    look.Facts = {
        {"takes the old password", after.Takes(oldStored) ? "yes" : "no"},
        {"takes the new password", look.TakesNewPassword ? "yes" : "no"},
        {"has a password", content.HasPassword ? "yes" : "no"},
        {"Data", content.Data},
        {"Counter", std::to_string(content.Counter)},
        {"Timer", std::to_string(content.Timer)},
        {"EXE Counter", std::to_string(content.ExeCounter)},
        {"Specified Network Users", std::to_string(content.SpecifiedNetworkUsers)},
        {"Max. Network Users", std::to_string(content.MaxNetworkUsers)},
        {"Serial Number", content.SerialNumber},
        {"Special ID", content.SpecialId},
        {"state word", Hex(after.StateWord())},
    };
    if (hid) {
        const SimHidDongle& dongle = after.HidDongle();
        std::string block;
        // The Plus block is read word by word at addresses two apart and joined as hex.
        for (uint8_t i = 0; i < QuilHIDMap::PlusBlockWords; ++i)
            block += Hex(dongle.MemoryWord(static_cast<uint8_t>(QuilHIDMap::PlusBlock.Address + 2 * i)));
        look.Facts.insert(look.Facts.end(), {{"model code", Hex(after.Hid().ReadModelCode())},
                                             {"update flag", Hex(after.Hid().ReadUpdateFlag())},
                                             {"change stamp", Hex(after.Hid().ReadChangeStamp())},
                                             {"Plus block", block}});
    } else {
        const auto keyBlock = after.Legacy().ReadKeyBlock();
        look.Facts.insert(
            look.Facts.end(),
            {{"key flag", std::to_string(after.Legacy().ReadKeyFlag())},
             {"key block", keyBlock ? std::string(keyBlock->begin(), keyBlock->end()) : "none"}});
    }
    return look;
}
