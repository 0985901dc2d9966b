// Writes the seed corpus of every fuzz target into DIR/<target>/, as checked in under
// fuzz/corpus: fuzz_write_seeds DIR. The seeds are small valid inputs of each format (device
// states and slot files from the dongle factories, clean and lightly spoiled dongle sessions,
// settings files, report inputs), from which the fuzzer mutates.
#include "HidDongleFactory.h"
#include "LegacyDongleFactory.h"
#include "SimHidDevice.h"
#include "Spoils.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the starting corpus for each fuzz target into DIR/<target>/, with every input built by
// hand to match the layout its target reads. Bench-file seeds are device states saved by the
// dongle factories, each also wrapped in a slot file. Session seeds are a four-byte header
// followed by five-byte spoil records that SpoilScript reads back. Settings seeds start with a
// choice byte, and report seeds follow the order in which Fuzz::Input takes values off the front.
// Root is shared by every Seed call, so main must set it before any seed function runs.
fs::path Root;

// Creates the target's folder if needed and overwrites any earlier file of the same name, so
// running the tool again replaces the seeds.
void Seed(const std::string& target, const std::string& name, const std::string& content) {
    const fs::path folder = Root / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << content;
}

void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    Seed(target, name, std::string(bytes.begin(), bytes.end()));
}

// The slot header lines come first and the saved state text follows unchanged after the plug line.
std::string SlotFile(const std::string& kind, uint64_t plugId, const std::string& state) {
    return "quil-bench-slot 1\nkind " + kind + "\nplug " + std::to_string(plugId) + "\n" + state;
}

void BenchFileSeeds() {
    const std::string target = "fuzz_bench_file";
    HidProgram program;
    program.Password = "Owner-password16";
    program.Data = "Seed data";
    program.Counter = 5;
    const auto hid = HidDongleFactory::Programmed(HidProfile{}, program);
    HidProfile plusProfile;
    plusProfile.Version = 12;
    program.Plus = true;
    // Sets Plus and version 12 only after the plain HID dongle has been saved from the same
    // program, so the two states differ only in those fields.
    const auto plus = HidDongleFactory::Programmed(plusProfile, program);
    // A dongle with every fault set, so that each number of the state has a value of its own.
    auto faulty = HidDongleFactory::Format(HidProfile{});
    faulty->Faults() = {std::chrono::microseconds(1500), {2, 3}, {4, 5}, {6, 7}, 99};
    const SimHidDevice device({0x046D, 0xC52B, 0x1201, "Other maker", "Quil HID"});

    std::vector<std::pair<std::string, std::string>> states = {
        {"hid", hid->Save()}, {"plus", plus->Save()}, {"faulty", faulty->Save()}, {"device", device.Save()}};
    const std::pair<const char*, LegacyDeviceModel> legacyModels[] = {
        {"legacy202", LegacyDeviceModel::Model202},
        {"legacy230", LegacyDeviceModel::Model230},
        {"legacy201", LegacyDeviceModel::Model201}};
    for (const auto& [name, model] : legacyModels) {
        LegacyProfile profile;
        profile.Model = model;
        auto dongle = LegacyDongleFactory::Format(profile);
        // Only the 230 model gets dropped, corrupted and refused answers plus an unplug, so its
        // state carries fault numbers that the other two models leave unset.
        if (model == LegacyDeviceModel::Model230) {
            dongle->DropAnswers(2);
            dongle->CorruptAnswers(3);
            dongle->RefuseWrites(4, 5);
            dongle->UnplugAfter(60);
        }
        states.emplace_back(name, dongle->Save());
    }
    for (const auto& [name, state] : states) {
        Seed(target, name + ".state", state);
        // The kind line depends only on the name prefix, so the "device" state is written as kind
        // hid.
        const std::string kind = name.starts_with("legacy") ? "legacy" : "hid";
        Seed(target, name + ".slot", SlotFile(kind, 7, state));
    }
    // The bench's latency and plug-id files.
    Seed(target, "latency", std::string("250000\n"));
    Seed(target, "plug-ids", std::string("41"));
    // This is the largest value a uint64_t holds, placed at the edge of the plug-id range.
    Seed(target, "plug-ids-largest", std::string("18446744073709551615"));
}

// A session seed: the target's header (model, value chosen, value), then the spoils.
struct Record {
    uint16_t Distance;
    uint8_t How, Index, Value;
};

template <class Kind> Record Spoiled(uint16_t distance, Kind how, uint8_t index = 0, uint8_t value = 0) {
    return {distance, static_cast<uint8_t>(how), index, value};
}

// The value is stored low byte first. For example, 1201 is 0x04B1, so Session(0, 0, 1201, {})
// gives the bytes 0, 0, 0xB1, 0x04.
Bytes Session(uint8_t model, uint8_t which, uint16_t value, const std::vector<Record>& records) {
    Bytes bytes{model, which, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    for (const Record& r : records) {
        // The distance is also little-endian, and SpoilScript adds it to the previous record's
        // answer, so a distance of 0 spoils the same answer again.
        bytes.insert(bytes.end(), {static_cast<uint8_t>(r.Distance & 0xFF),
                                   static_cast<uint8_t>(r.Distance >> 8), r.How, r.Index, r.Value});
    }
    return bytes;
}

void HidSeeds() {
    const std::string target = "fuzz_hid_answers";
    using enum HidSpoil;
    // Model bits: 1 Plus, 2 another dongle first, 4 a device that is no dongle first.
    Seed(target, "hid-clean", Session(0, 0, 1201, {}));
    Seed(target, "plus-clean", Session(1, 4, 77, {}));
    Seed(target, "hid-among-others", Session(6, 3, 2, {}));
    // Distances add up, so Unanswered hits answer 12 and Lost hits answer 412.
    Seed(target, "hid-dropped", Session(0, 1, 300, {Spoiled(12, Unanswered), Spoiled(400, Lost)}));
    Seed(target, "hid-flipped",
         Session(0, 0, 9, {Spoiled(40, Flipped, 3, 0x20), Spoiled(500, FlippedSealed, 4, 0x11)}));
    Seed(target, "plus-completion",
         Session(1, 2, 65535, {Spoiled(700, CompletionFlip), Spoiled(3, Replaced, 1, 0x33)}));
    Seed(target, "hid-stale", Session(2, 3, 1, {Spoiled(950, Stale), Spoiled(1, OtherReportId, 0, 0x2B)}));
    // Model 5 sets the Plus bit and the bit for a non-dongle device first. Gone with value 4 fails
    // this transfer and the next four, and 31 is the largest count that Value % 32 allows.
    Seed(target, "plus-gone", Session(5, 4, 5, {Spoiled(300, Gone, 0, 4), Spoiled(1100, Gone, 0, 31)}));
}

void LegacySeeds() {
    const std::string target = "fuzz_legacy_answers";
    using enum LegacySpoil;
    for (uint8_t model = 0; model < 3; ++model) {
        const std::string name = model == 0 ? "202" : model == 1 ? "230" : "201";
        Seed(target, name + "-clean", Session(model, model, 1201, {}));
        // The seven distances add up to answers 20, 80, 170, 200, 210, 215 and 365. Each model's
        // spoiled session picks a different value, model + 3, from its clean session.
        Seed(target, name + "-spoiled",
             Session(model, static_cast<uint8_t>(model + 3), 42,
                     {Spoiled(20, Unanswered), Spoiled(60, Flipped, 0, 0x40), Spoiled(90, Replaced, 0, 0xEB),
                      Spoiled(30, Stale), Spoiled(10, Lost), Spoiled(5, Short, 0, 0x7F),
                      Spoiled(150, Gone, 0, 3)}));
    }
}

void SettingsSeeds() {
    const std::string target = "fuzz_settings";
    const std::pair<const char*, std::string> files[] = {
        {"usual", "[Form]\nCheckBox=1\nQuilSelect=2\n"},
        {"crlf", "[Form]\r\nCheckBox=0\r\nQuilSelect=1\r\n"},
        {"empty", ""},
        {"spaced", "[Form]\nCheckBox = 7 \nQuilSelect=\"0\"\n"},
        {"other-sections",
         "; written by hand\n[General]\nx=1\n[Form]\nCheckBox=abc\nQuilSelect=2,3\n[Tail]\ny=\n"},
        {"escaped",
         "[Form]\nQuilSelect=@Variant(\\0\\0\\0\\n\\0\\0\\0\\x2\\0\\x31)\nCheckBox=@ByteArray(1)\n"},
        {"keys-encoded", "[Form]\nCheck%42ox=0\nQuilSelect=\\x41\\t1\n[Form]\nCheckBox=0x10\n"},
    };
    uint8_t choice = 0;
    for (const auto& [name, text] : files)
        Seed(target, name, static_cast<char>(choice++) + text);
}

void ReportSeeds() {
    const std::string target = "fuzz_report";
    const auto seed = [&](const std::string& name, int64_t seconds, bool inPlace, const std::string& serial,
                          const std::string& text, const std::string& locale) {
        std::string bytes;
        // The seconds here stay small enough that multiplying by 10^9 fits in int64_t: 1767272709
        // s gives about 1.77e18, well under the limit of about 9.22e18.
        const int64_t nanoseconds = seconds * 1000000000;
        for (int i = 0; i < 8; ++i)
            bytes += static_cast<char>(static_cast<uint64_t>(nanoseconds) >> (8 * i) & 0xFF);
        bytes += static_cast<char>(inPlace);
        // Serial and text each get a single length byte, the form Input::Text reads, so both must
        // stay under 256 bytes. The locale has no length byte because it is the rest of the input.
        bytes += static_cast<char>(serial.size());
        bytes += serial;
        bytes += static_cast<char>(text.size());
        bytes += text;
        bytes += locale;
        Seed(target, name, bytes);
    };
    seed("programmed", 1767225600 + 13 * 3600 + 5 * 60 + 9, true, "1234-5678-9012", "", "C");
    seed("midnight", 1767225600, true, "0000-0000-0001", " batch", "C.UTF-8");
    seed("missing-report", 1700000000, false, "9999-9999-9999", "", "");
    // "12-34" and the empty serial in "before-1970" are both outside the NNNN-NNNN-NNNN shape.
    seed("unknown-locale", 951782400 + 3600, true, "12-34", "text with\r\nline end", "de_DE.UTF-8@euro");
    seed("before-1970", -86400 * 365, true, "", "", "POSIX");
}

} // namespace

int main(int argc, char** argv) {
    // Without exactly one DIR argument the program prints usage and writes nothing.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    Root = argv[1];
    BenchFileSeeds();
    HidSeeds();
    LegacySeeds();
    SettingsSeeds();
    ReportSeeds();
    return 0;
}
