/*
 * Measures the time and device transfers it takes to program BatchDongles blank dongles of one
 * model on an in-memory bench paced by a given latency. The HID family has every dongle plugged
 * first and works them in one pass under one hold of the device mutex. Legacy dongles are plugged,
 * programmed and unplugged one at a time, with a hold each. The pauses programming asks for are
 * summed rather than included in the clock.
 */
#include "BatchPerf.h"

#include "DeviceMutex.h"
#include "NamedMutex.h"

#include "DongleWork.h"
#include "HidDongleFactory.h"
#include "LegacyDongleFactory.h"
#include "Timing.h"

#include <ctime>
#include <string>
#include <vector>

namespace {

double CpuNow() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // 2 s and 500000000 ns give 2.5; only differences are used.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::unique_ptr<BenchDevice> BlankDongle(PerfModel model, int n) {
    // Each dongle gets its own identity word, so n = 3 gives 0x1003.
    const auto word = static_cast<uint16_t>(0x1000 + n);
    if (model == PerfModel::Hid || model == PerfModel::Plus) {
        HidProfile profile;
        profile.IdentityWord = word;
        profile.SerialWords = {word, 0x2222, 0x3333};
        profile.Seed = word;
        profile.Version = model == PerfModel::Plus ? 12 : 5;
        return HidDongleFactory::Format(profile);
    }
    LegacyProfile profile;
    profile.Model = model == PerfModel::Legacy230 ? LegacyDeviceModel::Model230 : LegacyDeviceModel::Model202;
    profile.IdentityWord = word;
    profile.SerialWords = {word, 0x5555, 0x6666};
    return LegacyDongleFactory::Format(profile);
}

// Reads the device's transfer count through a transfer whose callback returns false. A slot no
// longer plugged gives 0.
uint64_t SlotTransfers(MemoryBench& bench, const std::string& slot) {
    uint64_t transfers = 0;
    const auto plugged = bench.Find(slot);
    if (plugged)
        bench.Transfer(slot, plugged->PlugId, [&](BenchDevice& device) {
            transfers = DeviceTransfers(device);
            return false;
        });
    return transfers;
}

} // namespace

BatchFigure MeasureBatch(PerfModel model, std::chrono::microseconds latency) {
    MemoryBench bench;
    PacedBench paced(bench);
    BenchHidServices hid(paced);
    BenchLegacyPort port(paced);
    // One random source is shared by both managers and the work.
    RandomSource random(11);
    TLockManagerHID hidManager(hid, random);
    TLockManager legacyManager(port, random);
    DongleWork work(hidManager, legacyManager, random);

    const bool hidFamily = model == PerfModel::Hid || model == PerfModel::Plus;
    const DongleModel dongleModel = model == PerfModel::Hid    ? DongleModel::Hid
                                    : model == PerfModel::Plus ? DongleModel::Plus
                                                               : DongleModel::Legacy;
    const BatchValues values{.Password = PerfRig::Password,
                             .Confirm = PerfRig::Password,
                             .Data = "Programmed in a batch",
                             .SpecifiedNetworkUsers = 3,
                             .Counter = 100,
                             .ExeCounter = 200,
                             .Timer = 300};
    BatchFigure figure;
    const BatchHooks hooks{.Progress = [](int) {},
                           .Status = [](const std::string&) {},
                           .Pause = [&](std::chrono::milliseconds pause) { figure.Pauses += pause; }};
    const Timing timing;
    int programmed = 0;
    // Only a dongle examined as Blank is programmed. The bool result adds 0 or 1 to programmed.
    const auto program = [&] {
        if (work.ExamineForBatch(dongleModel, values).Status != BatchDongle::State::Blank)
            return;
        programmed += work.ProgramAttachedDongle(dongleModel, values, hooks, timing).Result ==
                      Programming::Outcome::Programmed;
    };

    std::vector<std::string> slots;
    if (hidFamily)
        for (int n = 1; n <= BatchDongles; ++n)
            slots.push_back(bench.Plug(BlankDongle(model, n)));
    paced.SetLatency(latency);

    const double cpu = CpuNow();
    const auto wall = std::chrono::steady_clock::now();
    // One hold of the device mutex per pass, as the batch window's poll and all-at-once pass take it.
    if (hidFamily) {
        const NamedMutexLock hold(DeviceMutexName);
        const int count = hidManager.CountDongles();
        // Dongles are found by index 1 to count, and each is closed whether or not it was found.
        for (int n = 1; n <= count; ++n) {
            if (hidManager.FindHidDongle(true, static_cast<uint8_t>(n)))
                program();
            hidManager.CloseDongle();
        }
        for (const std::string& slot : slots)
            figure.Transfers += SlotTransfers(bench, slot);
    } else {
        // Plugging is the user's part, not the program's: the clock counts only the dongle work.
        for (int n = 1; n <= BatchDongles; ++n) {
            const std::string slot = bench.Plug(BlankDongle(model, n));
            const NamedMutexLock hold(DeviceMutexName);
            if (legacyManager.OpenLegacyDongle())
                program();
            figure.Transfers += SlotTransfers(bench, slot);
            bench.Unplug(slot);
        }
    }
    figure.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    figure.CpuSeconds = CpuNow() - cpu;
    // Done holds only if every dongle was blank and programmed.
    figure.Done = programmed == BatchDongles;
    return figure;
}
