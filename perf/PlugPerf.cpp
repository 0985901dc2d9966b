#include "PlugPerf.h"

#include "Beeper.h"
#include "BenchLegacyPort.h"
#include "CombinedHidServices.h"
#include "DirectoryBench.h"
#include "PerfRig.h"
#include "RandomSource.h"
#include "SimHidDongle.h"
#include "Timing.h"
#include "untInputPassword.h"
#include "untMakeLock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace PlugPerf {

namespace {

using namespace std::chrono;

const QString Password = QStringLiteral("Sixteen-chars-01");
constexpr microseconds TransferLatency{1000};
constexpr milliseconds Target{500};
// The default detection pause: the plugs fall at random moments of the pass cycle.
constexpr int CycleMs = 3000;
// How long a plug may take to show before it counts as not shown.
constexpr int PatienceMs = 30000;
constexpr unsigned Seed = 20261213;

class SilentBeeper final : public Beeper {
public:
    void Beep() override {}
};

// Runs the event loop, never blocking it (the window's device thread hands its changes over
// through it), until `done` holds or `timeoutMs` has passed; whether `done` holds.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

void Idle(int ms) {
    RunUntil([] { return false; }, ms);
}

// Answers the password dialog with the password as soon as it shows.
class PasswordAnswer final : public QObject {
public:
    PasswordAnswer() { qApp->installEventFilter(this); }
    ~PasswordAnswer() override { qApp->removeEventFilter(this); }
    PasswordAnswer(const PasswordAnswer&) = delete;
    PasswordAnswer& operator=(const PasswordAnswer&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<TfrmInputPassword*>(watched);
        if (dialog != nullptr && event->type() == QEvent::Show)
            QTimer::singleShot(0, dialog, [dialog] {
                dialog->ediPassword()->setText(Password);
                dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
            });
        return false;
    }
};

// The runtime directory the program and quil-bench read, private to one run: its device mutex
// and its default bench, out of the way of every other program on the machine.
class PrivateRuntime {
public:
    PrivateRuntime() {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            FOld = old;
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(FDirectory.path()).constData(), 1);
    }
    ~PrivateRuntime() {
        if (FOld)
            ::setenv("XDG_RUNTIME_DIR", FOld->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    PrivateRuntime(const PrivateRuntime&) = delete;
    PrivateRuntime& operator=(const PrivateRuntime&) = delete;

    bool Valid() const { return FDirectory.isValid(); }

private:
    QTemporaryDir FDirectory; // made private to the user
    std::optional<std::string> FOld;
};

// Runs quil-bench to its end while the event loop goes on; its standard output, nothing when it
// failed. `exitedAt`, when given, gets the moment it ended on `clock`.
std::optional<QByteArray> RunBench(const QString& quilBench, const QStringList& args, const QString& input,
                                   const QElapsedTimer* clock = nullptr, qint64* exitedAt = nullptr) {
    QProcess process;
    bool ended = false;
    QObject::connect(&process, &QProcess::finished, [&] {
        ended = true;
        if (clock != nullptr && exitedAt != nullptr)
            *exitedAt = clock->nsecsElapsed();
    });
    process.start(quilBench, args);
    if (!input.isEmpty()) {
        process.write(input.toUtf8());
        process.closeWriteChannel();
    }
    if (!RunUntil([&] { return ended || process.state() == QProcess::NotRunning; }, PatienceMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput().trimmed();
}

QStringList PlugArgs(const QString& counter) {
    return {QStringLiteral("plug"), QStringLiteral("hid"),       QStringLiteral("--password-file"),
            QStringLiteral("-"),    QStringLiteral("--counter"), counter};
}

uint64_t SlotTransfers(DirectoryBench& bench, const std::string& slot) {
    uint64_t transfers = 0;
    if (const auto plugged = bench.Find(slot))
        bench.Transfer(slot, plugged->PlugId, [&](BenchDevice& device) {
            if (auto* dongle = dynamic_cast<SimHidDongle*>(&device))
                transfers = dongle->Transfers();
            return false;
        });
    return transfers;
}

struct Plug {
    double ToFirstTransferMs = 0; // the window's first transfer with the dongle
    double ToShownMs = 0;
    uint64_t Transfers = 0; // the window's, from the plug to the content shown
    double BeyondMs(microseconds latency) const {
        return ToShownMs - static_cast<double>(Transfers) * duration<double, std::milli>(latency).count();
    }
};

// The plugs of one run, in order; nothing when a plug failed or was not shown in time.
std::optional<std::vector<Plug>> MeasurePlugs(bool watch, microseconds latency, int plugs,
                                              const QString& quilBench, std::mt19937& random) {
    const PrivateRuntime runtime;
    if (!runtime.Valid())
        return std::nullopt;
    const std::string benchDirectory = DirectoryBench::DefaultDirectory();
    DirectoryBench bench(benchDirectory);
    if (!bench.SetLatency(latency))
        return std::nullopt;
    // The program's own services over the runtime directory's bench, as main() makes them.
    DefaultHidServices hid;
    BenchLegacyPort legacy(bench);
    RandomSource randomSource;
    SilentBeeper beeper;
    QTemporaryDir folder;
    const QString settings = QDir(folder.path()).filePath(QStringLiteral("plug.INI"));
    QFile file(settings);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    file.write("[Form]\nCheckBox=1\nQuilSelect=1\n");
    file.close();
    const PasswordAnswer answer;
    TfrmMakeLock window(Timing(), beeper,
                        DongleServices{hid, legacy, randomSource, watch ? benchDirectory : std::string()},
                        settings);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return std::nullopt;

    QElapsedTimer clock;
    clock.start();
    auto* counter = window.findChild<QLineEdit*>(QStringLiteral("ediCounter"));
    QString expected;
    qint64 shownAt = -1;
    QObject::connect(counter, &QLineEdit::textChanged, [&](const QString& text) {
        if (shownAt < 0 && !expected.isEmpty() && text == expected)
            shownAt = clock.nsecsElapsed();
    });
    // The first pass has looked at the empty bench.
    Idle(CycleMs + 500);
    std::uniform_int_distribution<int> moment(0, CycleMs - 1);
    std::vector<Plug> measured;
    for (int n = 0; n < plugs; ++n) {
        Idle(moment(random));
        expected = QString::number(100 + n);
        shownAt = -1;
        qint64 exitedAt = -1;
        const auto slot = RunBench(quilBench, PlugArgs(expected), Password + "\n", &clock, &exitedAt);
        if (!slot || exitedAt < 0)
            return std::nullopt;
        // What the dongle counted as it was made and plugged: quil-bench held the device mutex
        // until it was done, so the window has not used the dongle yet.
        const uint64_t plugged = SlotTransfers(bench, slot->toStdString());
        // Looked for every millisecond until the window has made its first transfer with the dongle.
        qint64 firstAt = -1;
        if (!RunUntil(
                [&] {
                    if (firstAt < 0 && SlotTransfers(bench, slot->toStdString()) > plugged)
                        firstAt = clock.nsecsElapsed();
                    return shownAt >= 0;
                },
                PatienceMs))
            return std::nullopt;
        Plug plug;
        plug.Transfers = SlotTransfers(bench, slot->toStdString()) - plugged;
        plug.ToFirstTransferMs = static_cast<double>((firstAt < 0 ? shownAt : firstAt) - exitedAt) / 1e6;
        plug.ToShownMs = static_cast<double>(shownAt - exitedAt) / 1e6;
        measured.push_back(plug);
        // Pulled, and the window empty again before the next plug.
        if (!RunBench(quilBench, {QStringLiteral("unplug"), QString::fromUtf8(*slot)}, QString()) ||
            !RunUntil([&] { return counter->text().isEmpty(); }, PatienceMs))
            return std::nullopt;
    }
    window.ShutDown(seconds(2));
    return measured;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Longest(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

} // namespace

bool PrintPlugToShown(int argc, char** argv) {
    const bool quick =
        std::any_of(argv + 1, argv + argc, [](const char* arg) { return std::string(arg) == "--quick"; });
    const int plugs = quick ? 3 : 10;
    std::printf(
        "\nplug to shown: the main window over its bench, default timing (%d ms pause), a programmed HID\n"
        "dongle plugged by quil-bench at a random moment of the pass cycle, its password answered at once;\n"
        "with the watch on plugs and pulls and without it; beyond = plug to shown less transfers x link\n",
        CycleMs);
    const QString quilBench = QString::fromStdString(ToolBesideThisProgram("quil-bench"));
    if (quilBench.isEmpty()) {
        std::printf("quil-bench not found beside this program: not measured  FAILED\n");
        return false;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::optional<QApplication> application;
    if (QCoreApplication::instance() == nullptr)
        application.emplace(argc, argv);

    std::printf("%-5s %-7s %5s %9s %22s %22s %22s\n", "watch", "link", "plugs", "transfers",
                "to first transfer", "plug to shown", "beyond");
    std::printf("%-5s %-7s %5s %9s %22s %22s %22s\n", "", "", "", "(median)", "(median / max)",
                "(median / max)", "(median / max)");
    struct Run {
        bool Watch;
        microseconds Latency;
    };
    // The last run has no link time at all: what is left is the bench's file work per transfer,
    // the window's own and the wake.
    const Run runs[] = {{true, TransferLatency}, {false, TransferLatency}, {true, microseconds(0)}};
    std::mt19937 random(Seed);
    bool met = false;
    bool done = true;
    for (const Run& run : runs) {
        const char* watch = run.Watch ? "on" : "off";
        const std::string link = std::to_string(duration_cast<milliseconds>(run.Latency).count()) + " ms";
        const auto measured = MeasurePlugs(run.Watch, run.Latency, plugs, quilBench, random);
        if (!measured) {
            std::printf("%-5s %-7s a plug failed or was not shown within %d s  FAILED\n", watch, link.c_str(),
                        PatienceMs / 1000);
            done = false;
            continue;
        }
        std::vector<double> first, shown, beyond, transfers;
        for (const Plug& plug : *measured) {
            first.push_back(plug.ToFirstTransferMs);
            shown.push_back(plug.ToShownMs);
            beyond.push_back(plug.BeyondMs(run.Latency));
            transfers.push_back(static_cast<double>(plug.Transfers));
        }
        std::printf("%-5s %-7s %5d %9.0f %10.0f / %6.0f ms %10.0f / %6.0f ms %10.0f / %6.0f ms\n", watch,
                    link.c_str(), plugs, Median(transfers), Median(first), Longest(first), Median(shown),
                    Longest(shown), Median(beyond), Longest(beyond));
        std::fflush(stdout);
        if (run.Watch && run.Latency == TransferLatency)
            met = Longest(beyond) < static_cast<double>(Target.count());
    }
    std::printf("plug to shown beyond the transfers at 1 ms, with the watch (target under %lld ms): %s\n",
                static_cast<long long>(Target.count()), met ? "met" : "MISSED");
    return done && met;
}

} // namespace PlugPerf
