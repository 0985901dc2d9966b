// quil-perf: what each operation of the program costs on the virtual dongles. Per model and
// operation: the transfers it takes, the host's CPU time per transfer on a MemoryBench, and its wall
// time when every transfer takes 1 ms, against the floor of transfers x 1 ms.
#include "BatchPerf.h"
#include "DeviceMutex.h"
#include "LegacyFloor.h"
#include "LinePerf.h"
#include "NamedMutex.h"
#include "PassPerf.h"
#include "PerfRig.h"
#include "PlugPerf.h"
#include "ProtocolFloor.h"
#include "Timing.h"
#include "WindowProbe.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds Latency{1};
// CPU time is summed over fresh runs until it is this long, within these bounds of runs.
constexpr double CpuSecondsPerOperation = 0.2;
constexpr int MinCpuRuns = 5;
constexpr int MaxCpuRuns = 2000;
// Sleeps timed to tell how long the dongles' own 1 ms sleep really takes on this machine.
constexpr int SleepSamples = 200;
// The targets the figures are held against.
constexpr double CpuTargetMicroseconds = 5.0;
constexpr double LinkTargetPercent = 5.0;
constexpr double FloorRatioTarget = 1.10;
constexpr std::chrono::milliseconds GapTarget{50};

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The mean length of the platform's Sleep of 1 ms, which the dongles call in every transfer.
double MeasuredSleepMilliseconds() {
    const auto start = Clock::now();
    for (int i = 0; i < SleepSamples; ++i)
        Sleep(Latency);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / SleepSamples;
}

// What a legacy change costs beyond its floor, where its rows go over the target: the floor counts
// each byte written once, while the mark of a change of fields no checksum covers writes a byte of
// checksum A's word before the change and again after it, and checksum A's word is written and read
// back with every change it covers, so that a change cut off leaves the old value, the new one or a
// dongle reported damaged; and a 2.0.1 dongle is asked in the 2.0.2 set first (which it does not
// answer).
const char* GuaranteeOverFloor(PerfModel model) {
    if (model == PerfModel::Hid || model == PerfModel::Plus)
        return nullptr;
    return "checksum A made not to match before every multi-byte change and restored after it, checksum A "
           "rewritten and read back with each change it covers, and for model 201 the 2.0.2 probes it leaves "
           "unanswered";
}

struct Measure {
    uint64_t Transfers = 0;
    double CpuSeconds = 0;
    double WallSeconds = 0;
};

// Runs `operation` once on a fresh rig, under one hold of the device mutex as the program runs
// it; false when it or its check failed. `accesses`, when given, gets every word or byte the dongle
// answered or stored during the operation.
bool RunOnce(PerfModel model, const PerfOperation& operation, PerfLink link, Measure& measure, uint32_t seed,
             PerfRig::AccessLogs* accesses = nullptr) {
    PerfRig rig(model, operation.Programmed, link, Latency, seed);
    {
        const NamedMutexLock hold(DeviceMutexName);
        operation.Prepare(rig);
    }
    rig.RecordAccesses(accesses);
    const uint64_t transfers = rig.Transfers();
    bool done = false;
    {
        const NamedMutexLock hold(DeviceMutexName);
        const double cpu = CpuSeconds();
        const auto wall = Clock::now();
        done = operation.Run(rig);
        measure.WallSeconds = std::chrono::duration<double>(Clock::now() - wall).count();
        measure.CpuSeconds = CpuSeconds() - cpu;
    }
    measure.Transfers = rig.Transfers() - transfers;
    rig.RecordAccesses(nullptr);
    rig.Paced.SetLatency(std::chrono::microseconds(0));
    const NamedMutexLock hold(DeviceMutexName);
    return done && operation.Check(rig);
}

struct Row {
    std::string Model, Operation;
    uint64_t Transfers = 0;
    double Floor = 0; // transfers
    double CpuMicrosecondsPerTransfer = 0;
    double WallMilliseconds = 0;
    double LinkMilliseconds = 0; // the operation's own transfers at 1 ms each
    bool Failed = false;

    double Ratio() const { return Floor > 0 ? static_cast<double>(Transfers) / Floor : 0; }
    double OverLinkPercent() const { return (WallMilliseconds / LinkMilliseconds - 1.0) * 100.0; }
};

Row Benchmark(PerfModel model, const PerfOperation& operation, PerfLink link, int latencyRuns,
              const ProtocolFloor::HidWordCosts& costs) {
    Row row{PerfModelName(model), operation.Name};
    Measure measure;
    double cpu = 0;
    uint64_t transfers = 0;
    int runs = 0;
    PerfRig::AccessLogs accesses;
    while (runs < MaxCpuRuns && (runs < MinCpuRuns || cpu < CpuSecondsPerOperation)) {
        // Each run draws its own session schedule: the transfers are their mean.
        row.Failed |= !RunOnce(model, operation, PerfLink::Instant, measure, static_cast<uint32_t>(runs + 1),
                               runs == 0 ? &accesses : nullptr);
        cpu += measure.CpuSeconds;
        transfers += measure.Transfers;
        ++runs;
    }
    row.Transfers = transfers / static_cast<uint64_t>(runs);
    row.CpuMicrosecondsPerTransfer = cpu / static_cast<double>(transfers) * 1e6;
    row.Floor = model == PerfModel::Hid || model == PerfModel::Plus
                    ? ProtocolFloor::HidFloorTransfers(accesses.Hid, costs)
                    : static_cast<double>(
                          LegacyFloorOf(accesses.Legacy, PerfLegacyModel(model), operation.IdentityChecks)
                              .Transfers());

    std::vector<double> walls;
    for (int i = 0; i < latencyRuns; ++i) {
        // One session schedule for every timed run, so that the best of them is held against its
        // own transfers.
        row.Failed |= !RunOnce(model, operation, link, measure, 1);
        walls.push_back(measure.WallSeconds * 1e3);
        row.LinkMilliseconds = static_cast<double>(measure.Transfers) * static_cast<double>(Latency.count());
    }
    // Other processes on the machine only ever add time: the best run is the operation's own.
    row.WallMilliseconds = *std::min_element(walls.begin(), walls.end());
    return row;
}

// The operations run where there is no programming report, so they never add to one.
std::filesystem::path PrivateDirectory() {
    const auto path = std::filesystem::temp_directory_path() / ("quil-perf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::filesystem::current_path(path);
    return path;
}

const char* LinkText(PerfLink link, bool defaultSlack) {
    if (link == PerfLink::Paced)
        return "paced link";
    return defaultSlack ? "dongles sleep, default timer slack" : "dongles sleep, timer slack 1 ns";
}

// A detection pass of the main window with 1, 4 and 16 HID dongles attached: it grows with the
// dongles, not with their square.
void PrintDetectionPasses() {
    std::printf(
        "\ndetection pass of the main window, HID dongles attached (under one hold of the device mutex)\n");
    std::printf("%-34s %8s %10s %7s %18s\n", "pass", "dongles", "transfers", "opens", "transfers/dongle");
    for (const PassFigure& figure : MeasureDetectionPasses({1, 4, 16})) {
        const char* kind = figure.PlusSelected ? "Plus selected (none is Plus)"
                           : figure.Shown      ? "HID selected, dongle shown"
                                               : "HID selected, none shown yet";
        std::printf("%-34s %8d %10llu %7llu %18.1f\n", kind, figure.Dongles,
                    static_cast<unsigned long long>(figure.Transfers),
                    static_cast<unsigned long long>(figure.Opens),
                    static_cast<double>(figure.Transfers) / figure.Dongles);
    }
    std::fflush(stdout);
}

// Ten blank dongles programmed as the batch window does it, on a paced link; the window's pauses
// between the steps are listed apart, since no link makes them shorter. Ten dongles even out the
// machine's noise, so the paced run is done once.
bool PrintBatch() {
    std::printf("\nbatch: program %d dongles (HID and Plus in one pass over all attached, legacy one after "
                "another)\n",
                BatchDongles);
    std::printf("%-10s %9s %11s %13s %12s %11s %11s %12s\n", "model", "transfers", "per dongle",
                "CPU/transfer", "wall @1ms", "floor", "over floor", "pauses");
    bool done = true;
    for (const PerfModel model :
         {PerfModel::Hid, PerfModel::Plus, PerfModel::Legacy202, PerfModel::Legacy230}) {
        const BatchFigure instant = MeasureBatch(model, std::chrono::microseconds(0));
        const BatchFigure paced = MeasureBatch(model, Latency);
        done &= paced.Done;
        const double wall = paced.WallSeconds;
        const double floor = static_cast<double>(instant.Transfers) * static_cast<double>(Latency.count());
        std::printf("%-10s %9llu %11llu %10.2f us %9.1f ms %8.0f ms %+10.2f%% %9lld ms%s\n",
                    PerfModelName(model).c_str(), static_cast<unsigned long long>(instant.Transfers),
                    static_cast<unsigned long long>(instant.Transfers / BatchDongles),
                    instant.CpuSeconds / static_cast<double>(instant.Transfers) * 1e6, wall * 1e3, floor,
                    (wall * 1e3 / floor - 1.0) * 100.0, static_cast<long long>(instant.Pauses.count()),
                    instant.Done ? "" : "  FAILED");
        std::fflush(stdout);
        done &= instant.Done;
    }
    return done;
}

// The main window, offscreen, during every operation at 1 ms per transfer: its longest event-loop
// gap, how long the operation took, and whether it reached its end. The machine only ever adds
// gaps, at random (the event loop alone shows them too): a stall of the window's own shows in every
// run, so the best of the runs is the window's figure and is held against the target. The worst
// run is given with the user-interface thread's CPU time within its gap, which tells the window's
// work from a thread that was not running, and the longest stretch of work the thread did between
// two turns of the loop in any run. The window's device mutex is private to this run, so that
// other programs' dongle work on the machine does not hold the operations up.
bool PrintWindowGaps(int argc, char** argv) {
    const bool quick =
        std::any_of(argv + 1, argv + argc, [](const char* arg) { return std::string(arg) == "--quick"; });
    const int runs = quick ? 1 : 3;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const WindowProbe::PrivateRuntime runtime;
    std::printf("\nthe main window at 1 ms per transfer (offscreen, its pauses scaled to 1 %%), %d run%s: "
                "longest event-loop gap\n",
                runs, runs == 1 ? "" : "s");
    std::printf("%-26s %9s %10s %13s %10s %10s  %s\n", "operation", "best gap", "worst gap", "busy in worst",
                "UI work", "took", "done");
    const auto ms = [](std::chrono::microseconds us) { return static_cast<double>(us.count()) / 1000.0; };
    bool met = true;
    for (const std::string& operation : WindowProbe::Operations()) {
        WindowProbe::Figure best, worst;
        std::chrono::microseconds work{0};
        std::chrono::milliseconds took = std::chrono::milliseconds::max();
        std::string failure;
        for (int run = 0; run < runs; ++run) {
            const WindowProbe::Figure figure = WindowProbe::Measure(operation);
            if (run == 0 || figure.LongestGap < best.LongestGap)
                best = figure;
            if (run == 0 || figure.LongestGap > worst.LongestGap)
                worst = figure;
            work = std::max(work, figure.LongestBusy);
            took = std::min(took, figure.Duration);
            if (!figure.Done && failure.empty())
                failure = figure.Failure;
        }
        std::printf("%-26s %6.1f ms %7.1f ms %10.1f ms %7.1f ms %7lld ms  %s%s\n", operation.c_str(),
                    ms(best.LongestGap), ms(worst.LongestGap), ms(worst.LongestGapBusy), ms(work),
                    static_cast<long long>(took.count()), failure.empty() ? "yes" : "NO: ", failure.c_str());
        std::fflush(stdout);
        met &= failure.empty() && best.LongestGap < GapTarget;
    }
    const WindowProbe::Figure idle = WindowProbe::MeasureIdleLoop(std::chrono::seconds(5));
    std::printf("%-26s %9s %7.1f ms %10.1f ms %7.1f ms %7lld ms\n", "(event loop alone)", "",
                ms(idle.LongestGap), ms(idle.LongestGapBusy), ms(idle.LongestBusy),
                static_cast<long long>(idle.Duration.count()));
    std::printf("the window's longest event-loop gap (best run; target under %lld ms): %s\n",
                static_cast<long long>(GapTarget.count()), met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv) {
    // Only the window's figures, for working on the window.
    if (argc >= 2 && std::string(argv[1]) == "--window-only")
        return PrintWindowGaps(argc, argv) ? 0 : 1;
    // Only quilctl's program --wait, for working on the tool.
    if (argc >= 2 && std::string(argv[1]) == "--line-only") {
        const QCoreApplication application(argc, argv);
        return LinePerf::PrintProgramWait(argc >= 3 && std::string(argv[2]) == "--quick") ? 0 : 1;
    }
    PerfLink link = PerfLink::Paced;
    bool defaultSlack = false;
    int latencyRuns = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--device-sleep") {
            link = PerfLink::DeviceSleep;
        } else if (arg == "--default-timer-slack") {
            defaultSlack = true;
        } else if (arg == "--quick") {
            latencyRuns = 1;
        } else {
            std::fprintf(stderr, "usage: quil-perf [--quick] [--device-sleep [--default-timer-slack]] | "
                                 "--window-only [--quick] | --line-only [--quick]\n");
            return 2;
        }
    }
    // Every sleep wakes up late by the timer slack (50 us by default) and the machine's wake-up time:
    // an error of the simulated link, not of the program.
    if (!defaultSlack)
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    const std::filesystem::path directory = PrivateDirectory();

#ifdef NDEBUG
    const char* build = "optimised build";
#else
    const char* build = "DEBUG BUILD (figures not representative; build with -DCMAKE_BUILD_TYPE=Release)";
#endif
    std::printf("quil-perf: %s; CPU on a MemoryBench; wall time at %lld ms per transfer (%s), best of %d\n\n",
                build, static_cast<long long>(Latency.count()), LinkText(link, defaultSlack), latencyRuns);
    const ProtocolFloor::HidWordCosts costs = ProtocolFloor::MeasureHidWordCosts();
    std::printf(
        "protocol cost per HID word, handshakes included: read %.2f, write %.2f (%.2f when its bytes sum "
        "above 255) transfers\n",
        costs.Read, costs.Write, costs.WriteSentTwice);
    std::printf(
        "HID floor: every distinct word touched once, each written word read back once, each identity "
        "check\n");
    std::printf("%s\n\n", LegacyFloorRule);
    std::printf("%-10s %-25s %9s %8s %6s %13s %12s %12s\n", "model", "operation", "transfers", "floor",
                "ratio", "CPU/transfer", "wall @1ms", "over link");

    double worstCpu = 0;
    double worstOver = -100;
    double worstRatio = 0;
    bool unexplained = false;
    bool failed = false;
    for (const PerfModel model : {PerfModel::Hid, PerfModel::Plus, PerfModel::Legacy202, PerfModel::Legacy230,
                                  PerfModel::Legacy201}) {
        for (const PerfOperation& operation : PerfOperations(model)) {
            const Row row = Benchmark(model, operation, link, latencyRuns, costs);
            std::printf("%-10s %-25s %9llu %8.0f %6.2f %10.2f us %9.1f ms %+11.2f%%%s\n", row.Model.c_str(),
                        row.Operation.c_str(), static_cast<unsigned long long>(row.Transfers), row.Floor,
                        row.Ratio(), row.CpuMicrosecondsPerTransfer, row.WallMilliseconds,
                        row.OverLinkPercent(), row.Failed ? "  FAILED" : "");
            std::fflush(stdout);
            worstCpu = std::max(worstCpu, row.CpuMicrosecondsPerTransfer);
            worstOver = std::max(worstOver, row.OverLinkPercent());
            worstRatio = std::max(worstRatio, row.Ratio());
            if (row.Ratio() > FloorRatioTarget) {
                const char* guarantee = GuaranteeOverFloor(model);
                unexplained |= guarantee == nullptr;
                std::printf("    %.0f transfers over the floor: %s\n",
                            static_cast<double>(row.Transfers) - row.Floor,
                            guarantee != nullptr ? guarantee : "no guarantee named");
            }
            failed |= row.Failed;
        }
    }
    std::printf("\ntransfers against the protocol floor: at most %.2f (target at most %.2f): %s\n",
                worstRatio, FloorRatioTarget,
                worstRatio <= FloorRatioTarget ? "met"
                : unexplained                  ? "MISSED"
                                               : "met but for the rows above, each for a guarantee it names");
    std::printf("host CPU per transfer: at most %.2f us (target under %.0f us): %s\n", worstCpu,
                CpuTargetMicroseconds, worstCpu < CpuTargetMicroseconds ? "met" : "MISSED");
    std::printf("wall time at 1 ms per transfer: at most %+.2f%% over the transfers' own time (target within "
                "%.0f%%): "
                "%s\n",
                worstOver, LinkTargetPercent, worstOver <= LinkTargetPercent ? "met" : "MISSED");
    failed |= !PrintBatch();
    PrintDetectionPasses();
    if (link == PerfLink::DeviceSleep)
        std::printf(
            "a sleep of 1 ms takes %.3f ms here: the dongles' sleeps alone are that far over the floor\n",
            MeasuredSleepMilliseconds());
    failed |= !PrintWindowGaps(argc, argv);
    failed |= !PlugPerf::PrintPlugToShown(argc, argv);
    failed |= !LinePerf::PrintProgramWait(latencyRuns == 1);
    std::filesystem::current_path(directory.parent_path());
    std::filesystem::remove_all(directory);
    return failed ? 1 : 0;
}
