/*
 * Owns the device services, the bench and its legacy port, the facades Hid and Legacy, and
 * DongleWork, together with a named mutex around the dongles. Hold takes the mutex in steps of up
 * to 250 ms, so that a kept stop or the timeout is noticed while waiting. List walks HID indexes 1
 * to the count, trying Plus before HID and closing after each index, then tries the legacy dongle.
 * Choose narrows the list to one dongle, Open reopens that dongle and checks its identity, and
 * LogIn checks damage and the password. Refusals are recorded through CtlRefusals, and the mutex
 * is released before a refusal's wait.
 */
#include "CtlStation.h"

#include "CtlRefusals.h"
#include "CtlSignals.h"
#include "DeviceMutex.h"
#include "Timing.h"
#include "ToolText.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <strings.h>
#include <thread>

namespace {

// Asked first briefly, so that the one notice of waiting comes only when there is a wait.
constexpr std::chrono::milliseconds FirstTry{250};
// The longest single TryWait while waiting. This bounds how late a kept stop or the deadline is
// seen.
constexpr std::chrono::milliseconds StepWait{250};
// Keeps every index within uint8_t: slots are HID-1 to HID-255.
constexpr int MostHidDongles = 255;

// Gives, for example, "HID-1 (serial A1), legacy (serial B2)".
std::string SlotList(const std::vector<DongleEntry>& entries) {
    std::string text;
    for (const DongleEntry& entry : entries)
        text += (text.empty() ? "" : ", ") + entry.Slot + " (serial " + entry.Serial + ")";
    return text;
}

} // namespace

// The mutex is shared by name with the program, so the two never work with the dongles at the same
// time.
CtlStation::CtlStation() : FDeviceMutex(DeviceMutexName) {}

void CtlStation::Hold(const std::optional<std::chrono::seconds>& timeout) {
    if (FDeviceMutex.TryWait(FirstTry)) {
        FHeld = true;
        // A quick success resets the notice, so a later time the dongles are found busy is told
        // again.
        FSaidWaiting = false;
        return;
    }
    // Said once for each time the dongles are found busy, not at every look of program --wait.
    if (!FSaidWaiting)
        std::fputs("quilctl: waiting for the dongles: another program is working with them\n", stderr);
    FSaidWaiting = true;
    // The 250 ms already spent counts toward the timeout: with 5 s, the loop's end is 4.75 s from
    // now. Without a timeout, `left` is always StepWait, so the loop runs until the mutex is taken
    // or a stop is kept.
    const auto end =
        timeout ? std::optional(std::chrono::steady_clock::now() + *timeout - FirstTry) : std::nullopt;
    // In steps, so that a stop kept by a held section is seen while waiting.
    for (;;) {
        // A stop ends the wait with an empty message; main then prints the stop's own line.
        if (CtlSignals::Pending())
            throw CtlExit(Busy, "");
        // Rounding up turns a remainder of 0.3 ms into one last TryWait of 1 ms instead of giving
        // up.
        const auto left =
            end ? std::chrono::ceil<std::chrono::milliseconds>(*end - std::chrono::steady_clock::now())
                : StepWait;
        if (left <= std::chrono::milliseconds(0))
            throw CtlExit(Busy, "the dongles are still busy: another program is working with them");
        // With 600 ms left, the waits are 250, 250, then 100 ms.
        if (FDeviceMutex.TryWait(std::min(left, StepWait)))
            break;
    }
    FHeld = true;
}

// Releases only when held, so a second call, or one after a failed Hold, leaves the mutex alone.
void CtlStation::Release() {
    if (FHeld)
        FDeviceMutex.Release();
    FHeld = false;
}

// Identity and serial are read through the model's facade (the lock id for legacy). With
// `details`, damage, a cut-short change and whether a password is asked are read as well.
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
        // A dongle that is not damaged is never asked whether a change was cut short.
        entry.CutShort = entry.Damaged && CutShort(model);
        entry.HasPassword = Work.AsksPassword(model);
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

// The HID part is skipped only when the filter is Legacy. Slots are numbered by index whether or
// not a model finds the device, so HID-n always names index n. Entries with no model are added
// only without a filter.
std::vector<DongleEntry> CtlStation::List(std::optional<DongleModel> only, bool details) {
    std::vector<DongleEntry> entries;
    if (only != DongleModel::Legacy) {
        const int count = std::min<int>(Hid.CountDongles(), MostHidDongles);
        for (int n = 1; n <= count; ++n) {
            const auto index = static_cast<uint8_t>(n);
            const std::string slot = "HID-" + std::to_string(n);
            std::optional<DongleModel> model;
            try {
                // With a filter, only that model's search is tried. Without one, Plus is tried
                // first, so a device both searches find is listed as Plus.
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
            // Runs after each index, also after an exception, so the next search starts with no
            // HID dongle open.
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
    // Listed without details; entries with no model are then dropped, since they cannot be opened.
    std::vector<DongleEntry> entries = List(options.Model, false);
    std::erase_if(entries, [](const DongleEntry& entry) { return !entry.Model; });
    if (options.Device) {
        const std::string& wanted = *options.Device;
        std::erase_if(entries, [&](const DongleEntry& entry) {
            // The slot is compared without case and the serial exactly: "hid-2" picks HID-2, and a
            // serial picks every dongle that carries it.
            return strcasecmp(entry.Slot.c_str(), wanted.c_str()) != 0 && entry.Serial != wanted;
        });
        if (entries.empty())
            throw CtlExit(NoDongle,
                          "no dongle has that slot or serial number" +
                              (options.Model ? " among those of the " + ModelText(*options.Model) + " model"
                                             : std::string()));
    }
    if (entries.empty())
        throw CtlExit(NoDongle, options.Model ? "no dongle of the " + ModelText(*options.Model) + " model"
                                              : std::string("no dongle"));
    if (entries.size() > 1 && options.Device)
        throw CtlExit(NoDongle, std::to_string(entries.size()) +
                                    " dongles have that serial number: choose one by "
                                    "its slot with --device: " +
                                    SlotList(entries));
    if (entries.size() > 1)
        throw CtlExit(NoDongle, "several dongles: choose one with --device: " + SlotList(entries));
    return entries.front();
}

// The identity must match the listing, so a different dongle plugged into the slot since the
// listing reads as false. Exceptions also give false.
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

// Only the HID facade is closed; the legacy port is left as it is.
void CtlStation::Close() {
    Hid.CloseDongle();
}

bool CtlStation::Damaged(DongleModel model) {
    if (model == DongleModel::Legacy)
        return Legacy.IsDamaged();
    // For HID and Plus, either a bad special area or damaged content counts as damage.
    return Hid.IsSpecialAreaBad() || Hid.IsContentDamaged();
}

bool CtlStation::CutShort(DongleModel model) {
    return model == DongleModel::Legacy ? Legacy.ChangeCutShort() : Hid.ChangeCutShort();
}

// A legacy dongle whose change was cut short goes on to the password with a warning, while HID and
// Plus are refused. Without a password the callback is never called, and the result is empty.
std::string CtlStation::LogIn(const DongleEntry& entry, DongleModel model,
                              const std::function<std::string()>& password) {
    if (Damaged(model)) {
        if (!CutShort(model))
            throw CtlExit(Refused,
                          entry.Slot + " reads as damaged: only a reset (quilctl reset) makes it usable");
        // As in the window: an HID or Plus dongle is not shown under the mark, a legacy one is, with
        // what it holds now.
        if (model != DongleModel::Legacy)
            throw CtlExit(Refused, entry.Slot + ": a change to it was cut short: quilctl program finishes a "
                                                "programming cut short with the same password and values, "
                                                "quilctl reset erases it");
        std::cerr << entry.Slot
                  << ": a change to it was cut short; it holds what it shows now, some values perhaps old and "
                     "some new: quilctl set writes values again, quilctl reset erases it\n";
    }
    if (!Work.AsksPassword(model))
        return {};
    const std::string typed = password();
    // The count file sits at the default path; without a home directory, refusals are not counted
    // and the delay is that of a first refusal.
    CtlRefusals refusals(CtlRefusals::DefaultFile());
    if (!Work.TakesPassword(model, typed)) {
        // As the window does, each refusal after the first is told only after a wait, and an HID or
        // Plus refusal holds the next try back a while more; the dongles are left to other programs
        // meanwhile.
        const std::chrono::milliseconds wait = refusals.Refused(entry.Identity, entry.Serial);
        // The mutex stays released when the throw below ends the login.
        Release();
        std::this_thread::sleep_for(wait);
        std::fprintf(stderr, "quilctl: wrong password for %s\n", entry.Slot.c_str());
        if (model != DongleModel::Legacy)
            std::this_thread::sleep_for(Timing().HidRefusalWait);
        // The message is empty because the refusal line is already printed, and main prints
        // nothing for an empty message.
        throw CtlExit(Refused, "");
    }
    refusals.Taken(entry.Identity, entry.Serial);
    return typed;
}

DongleContent CtlStation::Content(DongleModel model) {
    DongleContent content;
    if (model == DongleModel::Legacy) {
        Legacy.ReadContent(content);
        content.IdentityWord = Legacy.ReadLockId();
    } else {
        Hid.ReadContent(content);
        // Only the HID facade reads a version; legacy content keeps its default.
        content.Version = Hid.ReadVersion();
        content.IdentityWord = Hid.ReadIdentityWord();
    }
    // The one answer every view gives.
    content.HasPassword = Work.AsksPassword(model);
    return content;
}
