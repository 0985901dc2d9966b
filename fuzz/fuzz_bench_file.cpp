// Bench files as any process of the user may leave them. The input is taken as a device state on
// its own, as a whole slot file of a bench directory, and as the bench's latency and plug-id
// files. A device that loads must save to a text that loads and saves to the same text; a slot
// file the bench takes keeps its plug and reads the same after every rewrite; the latency read
// stays in range and plug ids only grow.
#include "BenchDevice.h"
#include "DirectoryBench.h"
#include "FuzzSupport.h"
#include "SimHidDevice.h"

#include <charconv>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const Kinds[] = {"hid", "legacy"};

std::string BenchDirectory() {
    return Fuzz::ScratchDirectory() + "/bench";
}

std::string SlotPath(const std::string& slot) {
    return BenchDirectory() + "/" + slot + ".dev";
}

void RequireRoundTrip(const BenchDevice& device) {
    const std::string saved = device.Save();
    const std::unique_ptr<BenchDevice> again = LoadBenchDevice(device.Kind(), saved);
    Fuzz::Require(again != nullptr, "a saved device does not load again");
    Fuzz::Require(again->Kind() == device.Kind(), "a saved device loads as another kind");
    Fuzz::Require(again->Save() == saved, "save -> load -> save changed the state");
}

void LoadState(const std::string& state) {
    for (const char* kind : Kinds) {
        if (const std::unique_ptr<BenchDevice> device = LoadBenchDevice(kind, state)) {
            Fuzz::Require(device->Kind() == kind, "a state loads as another kind");
            RequireRoundTrip(*device);
        }
    }
}

void LoadSlotFiles(DirectoryBench& bench, const std::string& content) {
    for (const char* kind : Kinds)
        Fuzz::WriteFile(SlotPath(SlotName(kind, 1)), content);
    for (const BenchSlot& slot : bench.Slots()) {
        bool loaded = false;
        // A transfer that changes the device has the bench write its slot file anew.
        const auto rewrite = [&](BenchDevice& device) {
            loaded = true;
            RequireRoundTrip(device);
            return true;
        };
        const bool reached = bench.Transfer(slot.Name, slot.PlugId, rewrite);
        // A device that unplugged itself has left the bench.
        if (!loaded || !fs::exists(SlotPath(slot.Name)))
            continue;
        Fuzz::Require(reached, "a slot file that loads could not be rewritten");
        const std::string written = Fuzz::ReadFile(SlotPath(slot.Name));
        const auto listed = bench.Find(slot.Name);
        Fuzz::Require(listed && listed->PlugId == slot.PlugId && listed->Kind == slot.Kind,
                      "a rewritten slot file lost its plug");
        loaded = false;
        bench.Transfer(slot.Name, slot.PlugId, rewrite);
        Fuzz::Require(loaded && Fuzz::ReadFile(SlotPath(slot.Name)) == written,
                      "a slot file changed on its second rewrite");
    }
}

// The number the plug-id file holds, when it is one.
bool PlugIdIn(const std::string& text, uint64_t& id) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

void ReadBenchFiles(DirectoryBench& bench, const std::string& content) {
    Fuzz::WriteFile(BenchDirectory() + "/latency", content);
    const auto latency = bench.Latency();
    Fuzz::Require(latency.count() >= 0 && latency <= MaxBenchLatency, "a latency out of range");

    const std::string plugIds = BenchDirectory() + "/plug-ids";
    Fuzz::WriteFile(plugIds, content);
    uint64_t before = 0;
    const bool counted = PlugIdIn(content, before);
    const std::string slot = bench.Plug(std::make_unique<SimHidDevice>(HidIdentity{}));
    if (!slot.empty()) {
        const auto plugged = bench.Find(slot);
        Fuzz::Require(counted, "a plug on a damaged plug-id file");
        Fuzz::Require(plugged && plugged->PlugId > before, "a plug id given again");
        bench.Unplug(slot);
    }
    // Whether the plug went through or not, a later plug must not get an id given before.
    uint64_t after = 0;
    if (counted && PlugIdIn(Fuzz::ReadFile(plugIds), after))
        Fuzz::Require(after >= before, "the plug-id count went back");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::UseScratchAsRuntimeDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    LoadState(content);

    // Each input meets an empty bench.
    fs::remove_all(BenchDirectory());
    fs::create_directory(BenchDirectory());
    DirectoryBench bench(BenchDirectory());
    LoadSlotFiles(bench, content);
    ReadBenchFiles(bench, content);
    return 0;
}
