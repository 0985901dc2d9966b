/*
 * Measures what each HID word costs in transfers on a simulated dongle, then uses those costs to
 * price an access log at the protocol's floor. MeasureHidWordCosts drives the real driver over a
 * MemoryBench and averages the dongle's transfer count over many reads and writes of one reserved
 * word. HidFloorTransfers charges those averages once per distinct word in a log, so the costs
 * from the first feed the second.
 */
#include "ProtocolFloor.h"

#include "BenchHidServices.h"
#include "HidDongleFactory.h"
#include "MemoryBench.h"
#include "RandomSource.h"
#include "UntQuilHIDDriver.h"

#include <map>
#include <set>

namespace ProtocolFloor {

namespace {

// Enough words that the sessions renewed and begun afresh settle to their mean.
constexpr int Words = 20000;
// The information word that names the dongle; every read of it is an identity check.
constexpr uint8_t IdentityIndex = 0;

} // namespace

HidWordCosts MeasureHidWordCosts() {
    MemoryBench bench;
    const std::string slot = bench.Plug(HidDongleFactory::Format(HidProfile{}));
    const uint64_t plugId = bench.Find(slot).value().PlugId;
    BenchHidServices services(bench);
    RandomSource random(11);
    TQuilHIDDriver driver(services, random);
    bool opened = false;
    driver.ScanDevices(1, opened);
    const auto transfers = [&] {
        uint64_t count = 0;
        bench.Transfer(slot, plugId, [&](BenchDevice& device) {
            count = static_cast<SimHidDongle&>(device).Transfers();
            return false;
        });
        return count;
    };
    const auto perWord = [&](auto&& exchange) {
        const uint64_t before = transfers();
        for (int i = 0; i < Words; ++i)
            exchange();
        // Mean over Words calls, so handshakes paid once per session are spread across the words
        // they serve.
        return static_cast<double>(transfers() - before) / Words;
    };
    using QuilProtocol::MainArea;
    constexpr uint8_t Address = 0x16; // a reserved word of every dongle
    HidWordCosts costs;
    costs.Read = perWord([&] { driver.ReadWord(MainArea, 0, Address); });
    costs.Write = perWord([&] { driver.WriteWord(MainArea, 0, 0x0101, Address); });
    // 0x0101 sums to 0x01+0x01=2, a single write phase; 0xFFFF sums to 0xFF+0xFF=510, above 255,
    // so its write phase is sent twice.
    costs.WriteSentTwice = perWord([&] { driver.WriteWord(MainArea, 0, 0xFFFF, Address); });
    driver.WriteWord(MainArea, 0, 0, Address);
    return costs;
}

double HidFloorTransfers(const std::vector<SimHidAccess>& log, const HidWordCosts& costs) {
    using Kind = SimHidAccess::Kind;
    const auto key = [](const SimHidAccess& access) {
        // Info reads get 0x100 added, so information index 5 (0x105) and main-area address 5
        // (0x005) count as different words.
        return (access.What == Kind::ReadInfo ? 0x100 : 0) | access.Address;
    };
    std::set<int> known;
    std::map<int, uint16_t> written;
    std::set<int> verified;
    double floor = 0;
    for (const SimHidAccess& access : log) {
        const int word = key(access);
        if (access.What == Kind::ReadInfo && access.Address == IdentityIndex) {
            floor += costs.Read;
        } else if (access.What == Kind::WriteWord) {
            written[word] = access.Value;
            known.insert(word);
        } else if (written.contains(word) ? verified.insert(word).second : known.insert(word).second) {
            floor += costs.Read;
        }
    }
    for (const auto& [word, value] : written)
        floor += (value >> 8) + (value & 0xFF) > 0xFF ? costs.WriteSentTwice : costs.Write;
    return floor;
}

} // namespace ProtocolFloor
