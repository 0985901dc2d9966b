/*
 * Maps the bench's model names to DongleModel, tells a plugged simulated device's model from the
 * device itself, and implements DongleReader on the first slot of a bench. DongleReader routes
 * each reading, login question and password check through the HID or legacy lock manager that
 * matches the model given at construction. Any exception escaping those managers becomes a
 * ToolError naming the slot. Damage alone writes past the managers, into the simulated memory, and
 * then reopens the dongle through a manager to confirm that the program now sees it as damaged.
 */
#include "DongleReader.h"

#include "LegacyProtocol.h"
#include "LoginQuestion.h"
#include "SimHidDongle.h"
#include "SimLegacyDongle.h"
#include "ToolText.h"
#include "UntQuil.h"
#include "UntQuilHID.h"
#include "untCoding.h"

#include <array>
#include <utility>

namespace {

// Both lookups scan this table in order, and a name must match exactly, so "HID" finds no model.
const std::array<std::pair<DongleModel, const char*>, 5> ModelNames{{{DongleModel::Hid, "hid"},
                                                                     {DongleModel::Plus, "plus"},
                                                                     {DongleModel::Legacy202, "legacy202"},
                                                                     {DongleModel::Legacy230, "legacy230"},
                                                                     {DongleModel::Legacy201, "legacy201"}}};

// Dongles of a version above 8 are Plus dongles, whatever model code they hold.
constexpr uint8_t LastHidVersion = 8;

} // namespace

// An enum value that is not in the table gives an empty name.
std::string ModelName(DongleModel model) {
    for (const auto& [known, name] : ModelNames) {
        if (known == model)
            return name;
    }
    return {};
}

std::optional<DongleModel> ModelByName(const std::string& name) {
    for (const auto& [model, known] : ModelNames) {
        if (name == known)
            return model;
    }
    return std::nullopt;
}

bool IsHidFamily(DongleModel model) {
    return model == DongleModel::Hid || model == DongleModel::Plus;
}

std::optional<DongleModel> PluggedModel(BenchDevice& device) {
    if (const auto* hid = dynamic_cast<const SimHidDongle*>(&device)) {
        // Only the low five bits of the info word count, so 0x0029 masks to 9 and reads as Plus,
        // while 0x0008 reads as Hid.
        const uint8_t version = hid->InfoWord(QuilHIDMap::VersionIndex) & 0x1F;
        return version > LastHidVersion ? DongleModel::Plus : DongleModel::Hid;
    }
    // The legacy device's own model code decides. A device of neither simulated kind, or a legacy
    // model outside the three cases, gives nothing.
    if (const auto* legacy = dynamic_cast<const SimLegacyDongle*>(&device)) {
        switch (legacy->Model()) {
        case LegacyDeviceModel::Model202:
            return DongleModel::Legacy202;
        case LegacyDeviceModel::Model230:
            return DongleModel::Legacy230;
        case LegacyDeviceModel::Model201:
            return DongleModel::Legacy201;
        }
    }
    return std::nullopt;
}

// A bench with no slot leaves an empty slot name and plug id 0. The managers are built on the
// services and port declared before them, so reordering these fields would hand the managers
// unbuilt objects.
DongleReader::DongleReader(Bench& bench, DongleModel model, RandomSource& random)
    : FSlot(bench.Slots().empty() ? std::string() : bench.Slots().front().Name),
      FPlugId(bench.Slots().empty() ? 0 : bench.Slots().front().PlugId), FBench(bench), FModel(model),
      FRandom(random), FHidServices(bench), FLegacyPort(bench), FHid(FHidServices, random),
      FLegacy(FLegacyPort, random, TLegacyChangeJournal::Default()) {}

void DongleReader::NoAnswer() const {
    throw ToolError(FSlot + ": the dongle does not answer");
}

// Every legacy model is opened through the same call; only the HID and Plus searches differ.
bool DongleReader::Find() {
    switch (FModel) {
    case DongleModel::Hid:
        return FHid.FindHidDongle(true, 0);
    case DongleModel::Plus:
        return FHid.FindPlusDongle(true, 0);
    default:
        return FLegacy.OpenLegacyDongle();
    }
}

DongleReading DongleReader::Read() {
    DongleReading reading;
    reading.Model = FModel;
    DongleContent& content = reading.Content;
    try {
        if (IsHidFamily(FModel)) {
            FHid.ReadContent(content);
            content.Version = FHid.ReadVersion();
            content.IdentityWord = IdentityWord();
            reading.ModelCode = FHid.ReadModelCode();
            reading.Damaged = FHid.IsContentDamaged();
            reading.SpecialAreaBad = FHid.IsSpecialAreaBad();
            // HasPassword comes from the login question in AsksPassword, not from a stored field.
            content.HasPassword = AsksPassword();
        } else {
            FLegacy.ReadContent(content);
            content.IdentityWord = IdentityWord();
            // The program shows its special-area message for a legacy dongle that reads as damaged.
            reading.Damaged = reading.SpecialAreaBad = FLegacy.IsDamaged();
        }
    } catch (...) {
        NoAnswer();
    }
    return reading;
}

uint16_t DongleReader::IdentityWord() {
    try {
        return IsHidFamily(FModel) ? FHid.ReadIdentityWord() : FLegacy.ReadLockId();
    } catch (...) {
        NoAnswer();
    }
}

bool DongleReader::CheckPassword(const std::string& typed) {
    if (!IsHidFamily(FModel))
        return FLegacy.CheckPassword(typed);
    uint16_t modelCode = 0;
    try {
        modelCode = FHid.ReadModelCode();
    } catch (...) {
        NoAnswer();
    }
    // For the HID family, the model code read from the dongle chooses the encoding, not FModel. A
    // dongle found as Hid that carries the Plus code still gets the login encoding.
    return FHid.CheckPassword(modelCode == QuilHIDMap::PlusModelCode ? EncodeLoginPassword(typed) : typed);
}

bool DongleReader::OpensWithoutPassword() {
    return !AsksPassword();
}

bool DongleReader::AsksPassword() {
    try {
        // Every non-HID model counts as legacy, and within the HID family only Plus sets the Plus
        // flag.
        return LoginAsksPassword(FHid, FLegacy, FRandom, !IsHidFamily(FModel), FModel == DongleModel::Plus);
    } catch (...) {
        NoAnswer();
    }
}

void DongleReader::Damage() {
    try {
        if (IsHidFamily(FModel)) {
            // Checksum D's stored byte is made sound, then one bit of it is flipped, as a flipped
            // bit in the dongle leaves it: a bit whose flip reads as the mark of a change cut short
            // is passed over. Damaging again writes the same byte.
            const auto open = [&](TQuilHID& quil) {
                bool opened = false;
                quil.OpenDongle(1, opened);
                if (!opened)
                    NoAnswer();
                quil.LoadKeys();
            };
            // Bits are tried from the top of the high nibble down. Each pass first makes checksum
            // D sound again, so a previous pass's flip never remains alongside the next one.
            for (const uint16_t bit : {0x8000, 0x4000, 0x2000, 0x1000}) {
                TQuilHID quil(FHidServices, FRandom);
                open(quil);
                quil.RefreshChecksumD();
                quil.CloseDongle();
                // The flip bypasses the manager and writes the simulated memory directly, while
                // the dongle is closed. A slot holding no HID simulator, or a slot the bench no
                // longer transfers to, counts as no answer.
                const bool flipped = FBench.Transfer(FSlot, FPlugId, [&](BenchDevice& device) {
                    auto* dongle = dynamic_cast<SimHidDongle*>(&device);
                    if (dongle == nullptr)
                        return false;
                    const uint8_t address = QuilHIDMap::ChecksumD.Address;
                    dongle->SetMemoryWord(address, static_cast<uint16_t>(dongle->MemoryWord(address) ^ bit));
                    return true;
                });
                if (!flipped)
                    NoAnswer();
                // A fresh manager reopens the dongle so that the flip is judged as the program
                // would judge it on opening.
                TQuilHID check(FHidServices, FRandom);
                open(check);
                if (check.IsContentDamaged() && !check.IsChangePending())
                    return;
            }
            throw ToolError(FSlot + ": the dongle's checksum D cannot be spoiled");
        } else {
            TQuil quil(FLegacyPort, FRandom);
            quil.Initialize();
            if (!quil.IsValidDongle())
                NoAnswer();
            // The byte with no field under checksum A is set so that the sum differs from the stored
            // checksum in one bit, whatever it held: damaging again writes the same byte.
            const uint8_t physical = quil.MapAddress(LegacyProtocol::Address::ChecksumAOnly);
            // For example, if the other bytes sum to 0x4A and the stored checksum is 0x5A, then
            // spoiled = 0x5B - 0x4A = 0x11, and the new sum 0x5B is one bit off, whatever the byte
            // held before.
            const uint8_t others = static_cast<uint8_t>(quil.ChecksumA() - quil.ReadByte(physical));
            const uint8_t spoiled = static_cast<uint8_t>((quil.StoredChecksumA() ^ 1) - others);
            // The write goes through only once write mode is enabled with this value.
            quil.EnableWrite(LegacyProtocol::WriteEnableValue);
            quil.WriteByte(physical, spoiled);
        }
    } catch (const ToolError&) {
        throw;
    } catch (...) {
        NoAnswer();
    }
}
