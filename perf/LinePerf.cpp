/*
 * Times `quilctl program --wait` against quil-bench in a private runtime and state directory.
 * First it programs dongles one at a time with plain `quilctl program` to get a baseline. Then it
 * starts one waiting process and plugs dongles one by one, timing each plug until that dongle's
 * JSON row appears. Line sets up the environment and finds both tools. The 1 ms bench latency set
 * at the start applies to both phases, because they share the same directory.
 */
#include "LinePerf.h"

#include "PerfRig.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace LinePerf {

namespace {

// Every process wait and every per-dongle polling loop gives up after 60 s.
constexpr int PatienceMs = 60000;
const QString NewPassword = QStringLiteral("Line2026Passw0rd");

// Takes the upper middle value for an even count: {3, 1, 4, 2} sorts to {1, 2, 3, 4} and gives 3.
// No values give 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The tools of one run: a private runtime directory (bench and device mutex) and state directory.
class Line {
public:
    Line()
        : FQuilctl(QString::fromStdString(ToolBesideThisProgram("quilctl"))),
          FBench(QString::fromStdString(ToolBesideThisProgram("quil-bench"))) {
        FEnvironment = QProcessEnvironment::systemEnvironment();
        // Pointing both XDG directories into the temporary directory keeps this run's bench and
        // device mutex apart from any other run on the machine.
        FEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDirectory.filePath(QStringLiteral("run")));
        FEnvironment.insert(QStringLiteral("XDG_STATE_HOME"), FDirectory.filePath(QStringLiteral("state")));
        std::filesystem::create_directories(FDirectory.filePath(QStringLiteral("run")).toStdString());
        std::filesystem::permissions(FDirectory.filePath(QStringLiteral("run")).toStdString(),
                                     std::filesystem::perms::owner_all);
    }
    // False when the temporary directory could not be made, or when ToolBesideThisProgram returned
    // an empty path for either tool.
    bool Valid() const { return FDirectory.isValid() && !FQuilctl.isEmpty() && !FBench.isEmpty(); }

    void Prepare(QProcess& process) const {
        process.setProcessEnvironment(FEnvironment);
        process.setWorkingDirectory(FDirectory.path());
    }
    // quil-bench to its end; its first line of output, nothing when it failed.
    std::optional<QString> Bench(const QStringList& args) const {
        QProcess process;
        Prepare(process);
        process.start(FBench, args);
        if (!process.waitForFinished(PatienceMs) || process.exitCode() != 0)
            return std::nullopt;
        // Only the first output line is kept; for `plug`, that line is later handed back to
        // `unplug` as the slot.
        return QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
    }
    QStringList Program(QStringList args) const {
        // The password is read from standard input ("-") and the output comes as JSON rows; the
        // caller's arguments follow these.
        args = QStringList{QStringLiteral("--model"), QStringLiteral("hid"),
                           QStringLiteral("program"), QStringLiteral("--new-password-file"),
                           QStringLiteral("-"),       QStringLiteral("--json")} +
               args;
        return args;
    }
    const QString& Quilctl() const { return FQuilctl; }

private:
    QTemporaryDir FDirectory;
    QString FQuilctl, FBench;
    QProcessEnvironment FEnvironment;
};

} // namespace

bool PrintProgramWait(bool quick) {
    const int dongles = quick ? 3 : 8;
    std::printf(
        "\nquilctl program --wait at 1 ms per transfer: HID dongles plugged one after another as soon as\n"
        "the one before has its row; the programming alone is quilctl program on a dongle plugged before\n");
    Line line;
    if (!line.Valid() || !line.Bench({QStringLiteral("latency"), QStringLiteral("1000")})) {
        std::printf(
            "quilctl or quil-bench not found beside this program, or no bench: not measured  FAILED\n");
        return false;
    }
    QElapsedTimer clock;
    std::vector<double> alone;
    for (int i = 0; i < dongles; ++i) {
        const std::optional<QString> slot = line.Bench({QStringLiteral("plug"), QStringLiteral("hid")});
        QProcess program;
        line.Prepare(program);
        clock.start();
        program.start(line.Quilctl(), line.Program({}));
        // The password goes in on standard input, and closing the channel lets quilctl see the end
        // of its input.
        program.write((NewPassword + QLatin1Char('\n')).toUtf8());
        program.closeWriteChannel();
        const bool ended = program.waitForFinished(PatienceMs) && program.exitCode() == 0;
        // Elapsed milliseconds from start to exit, recorded before the failure check.
        alone.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (!slot || !ended || !line.Bench({QStringLiteral("unplug"), *slot})) {
            std::printf("quilctl program failed: %s  FAILED\n", program.readAllStandardError().constData());
            return false;
        }
    }

    QProcess waiting;
    line.Prepare(waiting);
    waiting.start(line.Quilctl(), line.Program({QStringLiteral("--wait"), QStringLiteral("--count"),
                                                QString::number(dongles)}));
    waiting.write((NewPassword + QLatin1Char('\n')).toUtf8());
    waiting.closeWriteChannel();
    std::vector<double> perDongle;
    QByteArray rows;
    for (int i = 0; i < dongles; ++i) {
        const std::optional<QString> slot = line.Bench({QStringLiteral("plug"), QStringLiteral("hid")});
        clock.start();
        // Polls in 100 ms steps until row i arrives, the process ends or patience runs out. The
        // clock starts at the plug, so the time includes quilctl noticing the new dongle.
        while (slot && rows.count('\n') <= i && waiting.state() != QProcess::NotRunning &&
               clock.elapsed() < PatienceMs) {
            waiting.waitForReadyRead(100);
            rows += waiting.readAllStandardOutput();
        }
        perDongle.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        // Row i must exist and mention "programmed"; for the third dongle (i = 2), at least three
        // newlines must have arrived.
        const bool programmed = rows.count('\n') > i && rows.split('\n').value(i).contains("\"programmed\"");
        if (!slot || !programmed || !line.Bench({QStringLiteral("unplug"), *slot})) {
            std::printf("dongle %d was not programmed within %d s: %s  FAILED\n", i + 1, PatienceMs / 1000,
                        waiting.readAllStandardError().constData());
            waiting.kill();
            waiting.waitForFinished();
            return false;
        }
    }
    waiting.waitForFinished(PatienceMs);
    // Difference of the two medians: how much longer a plug-to-row takes than programming a dongle
    // already plugged.
    const double over = Median(perDongle) - Median(alone);
    std::printf("%-34s %8s %10s %10s\n", "", "dongles", "median", "longest");
    std::printf("%-34s %8d %7.0f ms %7.0f ms\n", "plug to row, program --wait", dongles, Median(perDongle),
                *std::max_element(perDongle.begin(), perDongle.end()));
    std::printf("%-34s %8d %7.0f ms %7.0f ms\n", "programming alone, start to end", dongles, Median(alone),
                *std::max_element(alone.begin(), alone.end()));
    std::printf("program --wait per dongle over the programming alone: %+.0f ms (the interval between looks "
                "is 3000 ms)\n",
                over);
    // The overall result also needs the waiting process to exit with 0 after its count of dongles.
    return waiting.exitCode() == 0;
}

} // namespace LinePerf
