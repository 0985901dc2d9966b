// quil-perf: what each operation of the program costs on the virtual dongles. Per model and
// operation: the transfers it takes, the host's CPU time per transfer on a MemoryBench, and its wall
// time when every transfer takes 1 ms, against the floor of transfers x 1 ms.
#include "BatchPerf.h"
#include "PerfRig.h"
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
constexpr double CpuTargetMicroseconds = 20.0;
constexpr double FloorTargetPercent = 5.0;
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

struct Measure {
    uint64_t Transfers = 0;
    double CpuSeconds = 0;
    double WallSeconds = 0;
};

// Runs `operation` once on a fresh rig; false when it or its check failed.
bool RunOnce(PerfModel model, const PerfOperation& operation, PerfLink link, Measure& measure) {
    PerfRig rig(model, operation.Programmed, link, Latency);
    operation.Prepare(rig);
    const uint64_t transfers = rig.Transfers();
    const double cpu = CpuSeconds();
    const auto wall = Clock::now();
    const bool done = operation.Run(rig);
    measure.WallSeconds = std::chrono::duration<double>(Clock::now() - wall).count();
    measure.CpuSeconds = CpuSeconds() - cpu;
    measure.Transfers = rig.Transfers() - transfers;
    rig.Paced.SetLatency(std::chrono::microseconds(0));
    return done && operation.Check(rig);
}

struct Row {
    std::string Model, Operation;
    uint64_t Transfers = 0;
    double CpuMicrosecondsPerTransfer = 0;
    double WallMilliseconds = 0;
    double FloorMilliseconds = 0;
    bool Failed = false;

    double OverFloorPercent() const { return (WallMilliseconds / FloorMilliseconds - 1.0) * 100.0; }
};

Row Benchmark(PerfModel model, const PerfOperation& operation, PerfLink link, int latencyRuns) {
    Row row{PerfModelName(model), operation.Name};
    Measure measure;
    double cpu = 0;
    uint64_t transfers = 0;
    int runs = 0;
    while (runs < MaxCpuRuns && (runs < MinCpuRuns || cpu < CpuSecondsPerOperation)) {
        row.Failed |= !RunOnce(model, operation, PerfLink::Instant, measure);
        cpu += measure.CpuSeconds;
        transfers += measure.Transfers;
        ++runs;
    }
    row.Transfers = transfers / static_cast<uint64_t>(runs);
    row.CpuMicrosecondsPerTransfer = cpu / static_cast<double>(transfers) * 1e6;

    std::vector<double> walls;
    for (int i = 0; i < latencyRuns; ++i) {
        row.Failed |= !RunOnce(model, operation, link, measure);
        walls.push_back(measure.WallSeconds * 1e3);
        row.FloorMilliseconds = static_cast<double>(measure.Transfers) * static_cast<double>(Latency.count());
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

// Ten blank dongles programmed as the batch window does it, on a paced link; the window's pauses
// between the steps are listed apart, since no link makes them shorter. Ten dongles even out the
// machine's noise, so the paced run is done once.
bool PrintBatch() {
    std::printf("\nbatch: program %d dongles (HID and Plus in one pass over all attached, legacy one after another)\n",
                BatchDongles);
    std::printf("%-10s %9s %11s %13s %12s %11s %11s %12s\n", "model", "transfers", "per dongle", "CPU/transfer",
                "wall @1ms", "floor", "over floor", "pauses");
    bool done = true;
    for (const PerfModel model : {PerfModel::Hid, PerfModel::Plus, PerfModel::Legacy202, PerfModel::Legacy230}) {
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

// The main window, offscreen, during operations at 1 ms per transfer: its longest event-loop gap.
bool PrintWindowGaps(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("\nthe main window at 1 ms per transfer (offscreen): longest event-loop gap\n");
    std::printf("%-25s %12s %12s\n", "operation", "longest gap", "took");
    bool met = true;
    for (const WindowProbe::Figure& figure : WindowProbe::MeasureAll()) {
        std::printf("%-25s %9.1f ms %9lld ms%s\n", figure.Operation.c_str(),
                    static_cast<double>(figure.LongestGap.count()) / 1000.0,
                    static_cast<long long>(figure.Duration.count()), figure.Done ? "" : "  FAILED");
        met &= figure.Done && figure.LongestGap < GapTarget;
    }
    std::printf("longest event-loop gap (target under %lld ms): %s\n", static_cast<long long>(GapTarget.count()),
                met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv) {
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
            std::fprintf(stderr, "usage: quil-perf [--quick] [--device-sleep [--default-timer-slack]]\n");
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
    std::printf("%-10s %-25s %9s %13s %12s %11s %11s\n", "model", "operation", "transfers", "CPU/transfer",
                "wall @1ms", "floor", "over floor");

    double worstCpu = 0;
    double worstOver = -100;
    bool failed = false;
    for (const PerfModel model : {PerfModel::Hid, PerfModel::Plus, PerfModel::Legacy202, PerfModel::Legacy230,
                                  PerfModel::Legacy201}) {
        for (const PerfOperation& operation : PerfOperations(model)) {
            const Row row = Benchmark(model, operation, link, latencyRuns);
            std::printf("%-10s %-25s %9llu %10.2f us %9.1f ms %8.0f ms %+10.2f%%%s\n", row.Model.c_str(),
                        row.Operation.c_str(), static_cast<unsigned long long>(row.Transfers),
                        row.CpuMicrosecondsPerTransfer, row.WallMilliseconds, row.FloorMilliseconds,
                        row.OverFloorPercent(), row.Failed ? "  FAILED" : "");
            std::fflush(stdout);
            worstCpu = std::max(worstCpu, row.CpuMicrosecondsPerTransfer);
            worstOver = std::max(worstOver, row.OverFloorPercent());
            failed |= row.Failed;
        }
    }
    std::printf("\nhost CPU per transfer: at most %.2f us (target under %.0f us): %s\n", worstCpu,
                CpuTargetMicroseconds, worstCpu < CpuTargetMicroseconds ? "met" : "MISSED");
    std::printf("wall time at 1 ms per transfer: at most %+.2f%% over the floor (target within %.0f%%): %s\n",
                worstOver, FloorTargetPercent, worstOver <= FloorTargetPercent ? "met" : "MISSED");
    failed |= !PrintBatch();
    if (link == PerfLink::DeviceSleep)
        std::printf(
            "a sleep of 1 ms takes %.3f ms here: the dongles' sleeps alone are that far over the floor\n",
            MeasuredSleepMilliseconds());
    failed |= !PrintWindowGaps(argc, argv);
    std::filesystem::current_path(directory.parent_path());
    std::filesystem::remove_all(directory);
    return failed ? 1 : 0;
}
