#include "CtlStation.h"

#include "DeviceMutex.h"
#include "ToolText.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <strings.h>

namespace {

// Asked first briefly, so that the one notice of waiting comes only when there is a wait.
constexpr std::chrono::milliseconds FirstTry{250};
constexpr std::chrono::milliseconds StepWait{250};
constexpr int MostHidDongles = 255;

std::string SlotList(const std::vector<DongleEntry>& entries) {
    std::string text;
    for (const DongleEntry& entry : entries)
        text += (text.empty() ? "" : ", ") + entry.Slot + " (serial " + entry.Serial + ")";
    return text;
}

} // namespace

CtlStation::CtlStation() : FDeviceMutex(DeviceMutexName) {}

void CtlStation::Hold(const std::optional<std::chrono::seconds>& timeout) {
    if (FDeviceMutex.TryWait(FirstTry)) {
        FHeld = true;
        return;
    }
    std::fputs("quilctl: waiting for the dongles: another program is working with them\n", stderr);
    const bool owned = timeout ? FDeviceMutex.TryWait(std::max<std::chrono::milliseconds>(
                                     *timeout - FirstTry, std::chrono::milliseconds(0)))
                               : FDeviceMutex.Wait();
    if (!owned)
        throw CtlExit(Busy, "the dongles are still busy: another program is working with them");
    FHeld = true;
}

void CtlStation::Release() {
    if (FHeld)
        FDeviceMutex.Release();
    FHeld = false;
}

DongleEntry CtlStation::Entry(std::string slot, DongleModel model, uint8_t index, bool details) {
    DongleEntry entry{.Slot = std::move(slot), .Model = model, .Index = index};
    if (model == DongleModel::Legacy) {
        entry.Identity = Legacy.ReadLockId();
        entry.Serial = Legacy.ReadSerialNumber();
    } else {
        entry.Identity = Hid.ReadIdentityWord();
        entry.Serial = Hid.ReadSerialNumber();
    }
    if (details) {
        entry.Damaged = Damaged(model);
        entry.CutShort = entry.Damaged && model == DongleModel::Legacy && Legacy.ChangeCutShort();
        entry.HasPassword = (!entry.Damaged || entry.CutShort) && AsksPassword(model);
    }
    return entry;
}

namespace {

// The facades answer 0 for a dongle they cannot ask: one pulled while it was read is not there,
// whatever else of it was known.
void Add(std::vector<DongleEntry>& entries, DongleEntry entry) {
    if (entry.Identity != 0)
        entries.push_back(std::move(entry));
}

} // namespace

std::vector<DongleEntry> CtlStation::List(std::optional<DongleModel> only, bool details) {
    std::vector<DongleEntry> entries;
    if (only != DongleModel::Legacy) {
        const int count = std::min<int>(Hid.CountDongles(), MostHidDongles);
        for (int n = 1; n <= count; ++n) {
            const auto index = static_cast<uint8_t>(n);
            const std::string slot = "HID-" + std::to_string(n);
            std::optional<DongleModel> model;
            try {
                if (only)
                    model = (*only == DongleModel::Plus ? Hid.FindPlusDongle(true, index)
                                                        : Hid.FindHidDongle(true, index))
                                ? only
                                : std::nullopt;
                else if (Hid.FindPlusDongle(true, index))
                    model = DongleModel::Plus;
                else if (Hid.FindHidDongle(true, index))
                    model = DongleModel::Hid;
                if (model)
                    Add(entries, Entry(slot, *model, index, details));
                else if (!only)
                    entries.push_back({.Slot = slot, .Model = std::nullopt, .Index = index});
            } catch (...) {
                // A dongle pulled while it was read is not there.
            }
            Hid.CloseDongle();
        }
    }
    if (!only || only == DongleModel::Legacy) {
        try {
            if (Legacy.OpenLegacyDongle())
                Add(entries, Entry("legacy", DongleModel::Legacy, 0, details));
        } catch (...) {
        }
    }
    return entries;
}

DongleEntry CtlStation::Choose(const CtlOptions& options) {
    std::vector<DongleEntry> entries = List(options.Model, false);
    std::erase_if(entries, [](const DongleEntry& entry) { return !entry.Model; });
    if (options.Device) {
        const std::string& wanted = *options.Device;
        std::erase_if(entries, [&](const DongleEntry& entry) {
            return strcasecmp(entry.Slot.c_str(), wanted.c_str()) != 0 && entry.Serial != wanted;
        });
        if (entries.empty())
            throw CtlExit(NoDongle,
                          "no dongle " + ToolText::Quoted(wanted) +
                              (options.Model ? " of the " + ModelText(*options.Model) + " model" : ""));
    }
    if (entries.empty())
        throw CtlExit(NoDongle, options.Model ? "no dongle of the " + ModelText(*options.Model) + " model"
                                              : std::string("no dongle"));
    if (entries.size() > 1)
        throw CtlExit(NoDongle, "several dongles: choose one with --device: " + SlotList(entries));
    return entries.front();
}

bool CtlStation::Open(const DongleEntry& entry, DongleModel model) {
    try {
        if (model == DongleModel::Legacy)
            return Legacy.OpenLegacyDongle() && Legacy.ReadLockId() == entry.Identity;
        const bool found = model == DongleModel::Plus ? Hid.FindPlusDongle(true, entry.Index)
                                                      : Hid.FindHidDongle(true, entry.Index);
        return found && Hid.ReadIdentityWord() == entry.Identity;
    } catch (...) {
        return false;
    }
}

void CtlStation::Close() {
    Hid.CloseDongle();
}

bool CtlStation::Damaged(DongleModel model) {
    if (model == DongleModel::Legacy)
        return Legacy.IsDamaged();
    return Hid.IsSpecialAreaBad() || Hid.IsContentDamaged();
}

bool CtlStation::AsksPassword(DongleModel model) {
    if (model == DongleModel::Legacy)
        return Legacy.HasPassword();
    return Hid.HasPassword() && !Work.TakesPassword(model, "");
}

std::string CtlStation::LogIn(const DongleEntry& entry, DongleModel model,
                              const std::function<std::string()>& password) {
    if (Damaged(model)) {
        if (model != DongleModel::Legacy || !Legacy.ChangeCutShort())
            throw CtlExit(Refused,
                          entry.Slot + " reads as damaged: only a reset (quilctl reset) makes it usable");
        std::cerr << entry.Slot
                  << ": a change to it was cut short; it holds what it shows now, some values perhaps old and "
                     "some new: quilctl set writes values again, quilctl reset erases it\n";
    }
    if (!AsksPassword(model))
        return {};
    const std::string typed = password();
    if (!Work.TakesPassword(model, typed))
        throw CtlExit(Refused, "wrong password for " + entry.Slot);
    return typed;
}

DongleContent CtlStation::Content(DongleModel model) {
    DongleContent content;
    if (model == DongleModel::Legacy) {
        Legacy.ReadContent(content);
        content.IdentityWord = Legacy.ReadLockId();
    } else {
        Hid.ReadContent(content);
        content.Version = Hid.ReadVersion();
        content.IdentityWord = Hid.ReadIdentityWord();
    }
    return content;
}
