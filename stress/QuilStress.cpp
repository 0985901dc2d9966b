// quil-stress: many processes on one bench directory at once. The main window's detection passes
// run here (offscreen, the program's own code), while quilctl and quil-bench processes do random
// dongle operations and some of them are killed (SIGKILL) at a random moment. Afterwards every
// dongle file must load, and the bench's journal must show no transfer made outside its process's
// turn with the device mutex.
//
//   quil-stress [SECONDS] [SEED]      (defaults 60 and 1)
#include "Beeper.h"
#include "BenchHidServices.h"
#include "BenchLegacyPort.h"
#include "DeviceMutex.h"
#include "DirectoryBench.h"
#include "NamedMutex.h"
#include "MessageBox.h"
#include "RandomSource.h"
#include "Timing.h"
#include "untMakeLock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Tool processes kept running at once: Start launches this many, and each finished one starts a
// successor while time remains.
constexpr int Workers = 3;
// Chance that Run arms a kill timer for a process.
constexpr double KillShare = 0.2;
// Next turns a plug into a list once this many hid-*.dev files exist.
constexpr int MostHidDongles = 5;
const QByteArray FirstPassword = "Stress2026Pass01";
const QByteArray SecondPassword = "Stress2026Pass02";

class SilentBeeper final : public Beeper {
public:
    void Beep() override {}
};

// Each finished run adds one to Runs and then either to Killed or to one exit-code bucket, never
// both.
struct Tally {
    int Runs = 0;
    int Killed = 0;
    // Exit code to count; -1 gathers crash exits of runs never armed for a kill.
    std::map<int, int> Exits;
};

// Spawns the random operations, keeps `Workers` of them running, kills some, and counts.
class Stress : public QObject {
public:
    Stress(const QString& root, const QString& bin, unsigned seed, qint64 seconds)
        : FRoot(root), FBin(bin), FRandom(seed), FSeconds(seconds) {}

    void Plug(const QStringList& args) { Run("quil-bench", QStringList{"plug"} + args, false); }

    void Start() {
        FClock.start();
        for (int i = 0; i < Workers; ++i)
            Next();
    }
    // Past SECONDS no successor starts, so FRunning drains to zero and the run ends once the last
    // tool exits.
    bool Ended() const { return FRunning == 0 && FClock.elapsed() >= FSeconds * 1000; }
    const std::map<QString, Tally>& Tallies() const { return FTallies; }

private:
    // Uniform in 0 to count-1 from the seeded generator; the same seed gives the same sequence of
    // draws.
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(FRandom); }
    QString PasswordFile() { return FRoot + (Pick(2) == 0 ? "/pw1" : "/pw2"); }
    QString Device() { return QStringLiteral("HID-%1").arg(1 + Pick(3)); }

    // One random operation: the tool, its arguments, and a name for the tally.
    std::pair<QString, QStringList> Operation() {
        const QStringList wait{"--timeout", "30"};
        // Eleven equally likely cases: 0 to 6 are quilctl commands, each with a 30 second timeout,
        // and the other four are quil-bench.
        switch (Pick(11)) {
        case 0:
            return {"quilctl", QStringList{"list"} + wait};
        case 1:
            return {"quilctl", QStringList{"show", "--device", Device(), "--password-file", PasswordFile()} + wait};
        case 2:
            return {"quilctl", QStringList{"set", "--device", Device(), "--password-file", PasswordFile(), "--counter",
                                           QString::number(Pick(65536))} +
                                   wait};
        case 3:
            return {"quilctl", QStringList{"program", "--all", "--new-password-file", PasswordFile()} + wait};
        case 4:
            return {"quilctl", QStringList{"passwd", "--device", Device(), "--password-file", PasswordFile(),
                                           "--new-password-file", PasswordFile()} +
                                   wait};
        case 5:
            return {"quilctl", QStringList{"reset", "--yes", "--device", Device()} + wait};
        case 6:
            return {"quilctl", QStringList{"show", "--model", "legacy", "--password-file", PasswordFile()} + wait};
        case 7:
            return {"quil-bench", {"list"}};
        case 8:
            return {"quil-bench", {"check-password", QStringLiteral("hid-%1").arg(1 + Pick(3)), FirstPassword}};
        case 9:
            return {"quil-bench", {"plug", Pick(2) == 0 ? "hid" : "plus"}};
        default:
            // Draws hid-1 to hid-12, a wider range than the three the other cases name.
            return {"quil-bench", {"unplug", QStringLiteral("hid-%1").arg(1 + Pick(12))}};
        }
    }

    void Run(const QString& tool, const QStringList& args, bool mayKill) {
        auto* process = new QProcess(this);
        process->setWorkingDirectory(FRoot + "/work");
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        // Tally name: the tool, its first argument and --all when present, e.g. quilctl program
        // --all.
        const QString name = tool + " " + args.front() + (args.contains("--all") ? " --all" : "");
        // With a 0.2 share about one process in five is armed, to be killed after 0 to 1499 ms.
        const bool kill = mayKill && std::bernoulli_distribution(KillShare)(FRandom);
        ++FRunning;
        // Runs on the main thread's event loop, which main pumps, so FTallies and FRunning are
        // only touched from that thread.
        connect(process, &QProcess::finished, this, [this, process, name, kill](int code, QProcess::ExitStatus status) {
            Tally& tally = FTallies[name];
            ++tally.Runs;
            // An armed process that exits before its timer fires lands in the exit-code branch
            // with its real code; a crash counts as killed only when armed.
            if (status == QProcess::CrashExit && kill)
                ++tally.Killed;
            else
                ++tally.Exits[status == QProcess::CrashExit ? -1 : code];
            --FRunning;
            process->deleteLater();
            if (FClock.elapsed() < FSeconds * 1000)
                Next();
        });
        // The kill timer set next takes the process as its context, so a process already deleted
        // is never touched.
        process->start(FBin + "/" + tool, args);
        if (kill)
            QTimer::singleShot(Pick(1500), process, [process] { process->kill(); });
    }

    void Next() {
        const auto [tool, args] = Operation();
        // Plugging stops at a few dongles, so that the operations keep meeting the same ones.
        if (args.front() == "plug" && CountDevices() >= MostHidDongles) {
            // Stands in for the refused plug so that a process still replaces the one that
            // finished.
            Run("quil-bench", {"list"}, true);
            return;
        }
        Run(tool, args, true);
    }

    int CountDevices() const {
        return static_cast<int>(QDir(FRoot + "/run/quil-bench").entryList({"hid-*.dev"}, QDir::Files).size());
    }

    QString FRoot;
    QString FBin;
    std::mt19937 FRandom;
    qint64 FSeconds;
    QElapsedTimer FClock;
    int FRunning = 0;
    std::map<QString, Tally> FTallies;
};

// Journal totals: lines read as transfers, those with a third word other than 1, and the distinct
// first words (process ids).
struct JournalFigures {
    long long Transfers = 0;
    long long OutsideTurn = 0;
    std::set<std::string> Processes;
    std::set<std::string> OutsideProcesses;
};

JournalFigures ReadJournal(const QString& path) {
    JournalFigures figures;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return figures;
    while (!file.atEnd()) {
        const QList<QByteArray> words = file.readLine().trimmed().split(' ');
        // Lines that are not exactly three space-separated words are skipped; a missing journal
        // yields all zeros.
        if (words.size() != 3)
            continue;
        ++figures.Transfers;
        if (words[2] != "1") {
            ++figures.OutsideTurn;
            figures.OutsideProcesses.insert(words[0].toStdString());
        }
        figures.Processes.insert(words[0].toStdString());
    }
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    // atoll gives 0 for non-numeric text; even then Start launches Workers operations, which start
    // no successors.
    const qint64 seconds = argc > 1 ? std::atoll(argv[1]) : 60;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1;
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    QDir(root.path()).mkpath("run");
    QDir(root.path()).mkpath("work");
    // Owner-only access, as a runtime directory is expected to have.
    QFile::setPermissions(root.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Everything from here on, here and in the children, shares this bench and its mutexes.
    qputenv("XDG_RUNTIME_DIR", (root.path() + "/run").toLocal8Bit());
    // Set before QApplication and before any child starts, so every tool inherits them from this
    // environment.
    qputenv("QUIL_BENCH_JOURNAL", (root.path() + "/journal").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each password gets a trailing newline; failing to create either file ends the run with 2.
    for (const auto& [name, password] : {std::pair{"/pw1", FirstPassword}, {"/pw2", SecondPassword}}) {
        QFile file(root.path() + name);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        file.write(password + "\n");
    }
    // The tools run in work, and the report is appended only to a file that already exists there.
    QFile(root.path() + "/work/QuilReport.txt").open(QIODevice::WriteOnly);

    QApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    Stress stress(root.path(), bin, seed, seconds);
    // The dongles to start with: blank and with a password, HID, Plus and legacy.
    for (const QStringList& plug : {QStringList{"hid"}, QStringList{"hid", "--password-file", root.path() + "/pw1"},
                                    QStringList{"plus"}, QStringList{"legacy230", "--password-file", root.path() + "/pw1"}})
        if (QProcess::execute(bin + "/quil-bench", QStringList{"plug"} + plug) != 0)
            return 2;

    // The main window's passes, answering no dialog: a password dialog or question is left.
    DirectoryBench bench;
    BenchHidServices hid(bench);
    BenchLegacyPort legacy(bench);
    RandomSource random(seed);
    SilentBeeper beeper;
    MessageBoxRecorder boxes;
    // Written before the window is built, since the window is given its path.
    const QString settings = root.path() + "/quil-hid-manager.INI";
    {
        QFile file(settings);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        file.write("[Form]\nCheckBox=1\nQuilSelect=1\n");
    }
    auto window = std::make_unique<TfrmMakeLock>(Timing().Scaled(0.1), beeper, DongleServices{hid, legacy, random},
                                                 settings);
    window->show();
    QTimer dialogs;
    // Every 50 ms any active modal window is closed unanswered, so no dialog blocks the pumped
    // event loop.
    QObject::connect(&dialogs, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    dialogs.start(50);

    std::printf("quil-stress: %lld s, seed %u, %d tool processes at a time, %.0f %% of them killed at random\n",
                static_cast<long long>(seconds), seed, Workers, KillShare * 100);
    QElapsedTimer clock;
    clock.start();
    stress.Start();
    // Pumps events in slices of at most 50 ms instead of exec(), so Ended is checked between them.
    while (!stress.Ended())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // False when the passes had not ended within 2 s, which alone fails the run.
    const bool windowEnded = window->ShutDown(std::chrono::seconds(2));
    dialogs.stop();

    // Every dongle file loads; looked at in turn, like any other transfer.
    const NamedMutexLock turn(DeviceMutexName);
    // files counts every *.dev file; loaded counts those whose name without .dev matches a plugged
    // slot and whose Transfer returns true, e.g. hid-2.dev and slot hid-2.
    int files = 0;
    int loaded = 0;
    for (const QString& name : QDir(root.path() + "/run/quil-bench").entryList({"*.dev"}, QDir::Files)) {
        ++files;
        const QString slot = name.chopped(4);
        // A file without a matching slot counts in files only, so the check prints NO.
        for (const BenchSlot& plugged : bench.Slots())
            if (plugged.Name == slot.toStdString() &&
                bench.Transfer(plugged.Name, plugged.PlugId, [](BenchDevice&) { return false; }))
                ++loaded;
    }
    const JournalFigures journal = ReadJournal(root.path() + "/journal");

    std::printf("\n%-26s %6s %7s  %s\n", "operation", "runs", "killed", "exit codes (code x count)");
    int runs = 0, killed = 0;
    for (const auto& [name, tally] : stress.Tallies()) {
        std::string exits;
        for (const auto& [code, count] : tally.Exits)
            exits += std::to_string(code) + " x " + std::to_string(count) + "  ";
        std::printf("%-26s %6d %7d  %s\n", name.toUtf8().constData(), tally.Runs, tally.Killed, exits.c_str());
        runs += tally.Runs;
        killed += tally.Killed;
    }
    // Crash exits of runs never armed for a kill, summed over all operations.
    const int abnormal = [&] {
        int count = 0;
        for (const auto& [name, tally] : stress.Tallies())
            count += tally.Exits.contains(-1) ? tally.Exits.at(-1) : 0;
        return count;
    }();
    std::printf("\n%d tool runs in %.0f s, %d killed, %d ended by a signal of their own (must be 0)\n", runs,
                static_cast<double>(clock.elapsed()) / 1000.0, killed, abnormal);
    std::printf("dongle files: %d, every one loads: %s\n", files, loaded == files ? "yes" : "NO");
    std::printf("transfers journaled: %lld from %zu processes (the window's passes among them); "
                "made outside the device mutex: %lld (must be 0)\n",
                journal.Transfers, journal.Processes.size(), journal.OutsideTurn);
    // Offending process ids are printed, marked when one is this process, i.e. the window's
    // passes.
    for (const std::string& pid : journal.OutsideProcesses)
        std::printf("  outside the device mutex: process %s%s\n", pid.c_str(),
                    pid == std::to_string(QCoreApplication::applicationPid()) ? " (this one)" : "");
    std::printf("the window's passes ended in time: %s; its message boxes: %zu\n", windowEnded ? "yes" : "NO",
                boxes.Shown().size());
    // Passing needs every file loaded, no transfer outside the mutex, no unplanned crash, the
    // window stopped in time and at least one journaled transfer.
    const bool held = loaded == files && journal.OutsideTurn == 0 && abnormal == 0 && windowEnded &&
                      journal.Transfers > 0;
    std::printf("%s\n", held ? "held" : "FAILED");
    std::fflush(stdout);
    // The window's thread has ended; nothing is left to tidy that the process end does not.
    std::_Exit(held ? 0 : 1);
}
