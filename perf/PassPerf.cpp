/*
 * Measures the transfers and device opens of one main-window detection pass over a MemoryBench
 * that holds n programmed HID dongles. It covers each combination of selected model and whether a
 * dongle is already shown. A forwarding HID service counts the opens. Transfers come from summing
 * every dongle's own counter before and after the pass.
 */
#include "PassPerf.h"

#include "BenchHidServices.h"
#include "DeviceMutex.h"
#include "ForwardingHidServices.h"
#include "HidDongleFactory.h"
#include "MemoryBench.h"
#include "NamedMutex.h"
#include "PerfRig.h"
#include "RandomSource.h"
#include "untLockManagerHID.h"

#include <string>

namespace {

// The bench's HID services, counting the devices opened.
class CountingHidServices final : public ForwardingHidServices {
public:
    explicit CountingHidServices(HidServices& inner) : ForwardingHidServices(inner) {}

    uint64_t Opens = 0;

    HidHandle Open(const std::string& path) override {
        ++Opens;
        return Inner().Open(path);
    }
};

// The main window's pass over the HID family: search (counting the dongles when none is shown),
// identity, and for a dongle not shown yet its special area and content.
void DetectionPass(TLockManagerHID& manager, bool plus, bool shown) {
    const bool found = plus ? manager.FindPlusDongle(!shown, 0) : manager.FindHidDongle(!shown, 0);
    if (!found)
        return;
    if (plus && manager.ReadSpecialId().empty())
        return;
    manager.ReadIdentityWord();
    if (!shown && !manager.IsSpecialAreaBad())
        manager.IsContentDamaged();
}

PassFigure MeasurePass(int dongles, bool plus, bool shown) {
    MemoryBench bench;
    std::vector<std::string> slots;
    for (int n = 0; n < dongles; ++n) {
        HidProfile profile;
        // Each dongle gets its own identity word and last serial word (0x4000 + n, 0x3000 + n), so
        // no two are alike.
        profile.IdentityWord = static_cast<uint16_t>(0x4000 + n);
        profile.SerialWords = {0x1000, 0x2000, static_cast<uint16_t>(0x3000 + n)};
        HidProgram program;
        program.Password = PerfRig::Password;
        slots.push_back(bench.Plug(HidDongleFactory::Programmed(profile, program)));
    }
    BenchHidServices hid(bench);
    CountingHidServices counting(hid);
    RandomSource random(5);
    TLockManagerHID manager(counting, random);
    // For the shown case an unmeasured pass runs first, so the measured pass starts with a dongle
    // already shown.
    if (shown) {
        const NamedMutexLock hold(DeviceMutexName);
        DetectionPass(manager, plus, false);
    }
    const auto transfers = [&] {
        uint64_t total = 0;
        for (const std::string& slot : slots)
            bench.Transfer(slot, bench.Find(slot).value().PlugId, [&](BenchDevice& device) {
                total += DeviceTransfers(device);
                return false;
            });
        return total;
    };
    const uint64_t before = transfers();
    // Reset after the setup pass, so only opens of the measured pass count.
    counting.Opens = 0;
    {
        const NamedMutexLock hold(DeviceMutexName);
        DetectionPass(manager, plus, shown);
    }
    return {dongles, plus, shown, transfers() - before, counting.Opens};
}

} // namespace

std::vector<PassFigure> MeasureDetectionPasses(const std::vector<int>& dongleCounts) {
    std::vector<PassFigure> figures;
    for (const bool plus : {false, true})
        for (const bool shown : {false, true})
            for (const int dongles : dongleCounts)
                if (!(plus && shown))
                    figures.push_back(MeasurePass(dongles, plus, shown));
    return figures;
}
