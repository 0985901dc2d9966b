// A dongle plugged or pulled on the bench is seen at once, not after the detection pause; the
// program's own transfers, which rewrite the dongle's file, do not make passes run back to back.
#include "BenchHidServices.h"
#include "BenchLegacyPort.h"
#include "DirectoryBench.h"
#include "GuiTestSupport.h"
#include "HidDongleFactory.h"
#include "MessageBox.h"
#include "SimHidDongle.h"
#include "device/DeviceWatch.h"
#include "dialogs/untRepeatInfo.h"
#include "dialogs/untRepeatInfoController.h"
#include "untMakeLock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString Password = QStringLiteral("Sixteen-chars-01");
// Far longer than any test waits: a dongle seen is one the watch woke the pass for.
constexpr std::chrono::milliseconds LongPause{60000};
// "At once", with room for the login's or the programming's transfers on a sanitized build that
// shares the machine; the times taken are printed.
constexpr int Soon = 15000;

// Runs quil-bench on `bench` to its end while the window's event loop goes on; its exit code, or
// -1 when it did not end in time. `out` gets what it printed.
int RunBenchTool(const QString& bench, const QStringList& args, const QString& input = QString(),
                 QByteArray* out = nullptr) {
    const int exit = RunTool(QStringLiteral(QUIL_BENCH), QStringList{QStringLiteral("--dir"), bench} + args,
                             QDir::currentPath(), out, input);
    if (out != nullptr)
        *out = out->trimmed();
    return exit;
}

// The main window over a bench directory of its own, which it watches, with a long detection
// pause; its password dialog answered with the password.
class WatchedBenchRig {
public:
    QTemporaryDir Work;
    QString Directory = Work.filePath(QStringLiteral("bench"));
    DirectoryBench Bench{Directory.toStdString()};
    BenchHidServices Hid{Bench};
    BenchLegacyPort Legacy{Bench};
    RandomSource Random{31};
    SettingsFile Settings;
    CountingBeeper Beeper;
    MessageBoxRecorder Boxes;
    PasswordScript Passwords;
    std::unique_ptr<TfrmMakeLock> Window;

    bool Open() {
        Passwords.Otherwise(Password, PasswordScript::Leave::Ok);
        Settings.Write("[Form]\nCheckBox=1\nQuilSelect=1\n");
        Timing timing = TestTiming();
        timing.DetectionPause = LongPause;
        Window = std::make_unique<TfrmMakeLock>(
            timing, Beeper, DongleServices{Hid, Legacy, Random, Directory.toStdString()}, Settings.Path());
        Window->show();
        return QTest::qWaitForWindowExposed(Window.get());
    }

    QString Field(const char* name) const {
        return Window->findChild<QLineEdit*>(QLatin1String(name))->text();
    }
    QString Status() const { return Window->findChild<QLabel*>(QStringLiteral("StatusPanel1"))->text(); }

    // Plugs a dongle with the password and `counter` from another process; its slot.
    QString PlugFromAnotherProcess(int counter) {
        QByteArray slot;
        return RunBenchTool(Directory,
                            {"plug", "hid", "--password-file", "-", "--counter", QString::number(counter)},
                            Password + "\n", &slot) == 0
                   ? QString::fromUtf8(slot)
                   : QString();
    }

    // Transfers the dongle in `slot` has taken part in.
    uint64_t Transfers(const std::string& slot) {
        uint64_t transfers = 0;
        const auto plugged = Bench.Find(slot);
        if (plugged)
            Bench.Transfer(slot, plugged->PlugId, [&](BenchDevice& device) {
                if (auto* dongle = dynamic_cast<SimHidDongle*>(&device))
                    transfers = dongle->Transfers();
                return false;
            });
        return transfers;
    }
};

} // namespace

class TestPlugWatch : public QObject {
    Q_OBJECT

private slots:
    // Plugged by quil-bench: logged in and shown long before the pause would have ended; pulled:
    // the window empties as soon.
    void aPlugAndAPullAreSeenAtOnce() {
        WatchedBenchRig rig;
        QVERIFY(rig.Open());
        // The first pass's pause is under way.
        QTest::qWait(300);
        QCOMPARE(rig.Field("ediCounter"), QString());

        QElapsedTimer clock;
        QCOMPARE(rig.PlugFromAnotherProcess(77), QStringLiteral("hid-1"));
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.Field("ediCounter"), QStringLiteral("77"), Soon);
        qInfo("plug to shown: %lld ms", static_cast<long long>(clock.elapsed()));
        // The status follows the content.
        QTRY_COMPARE_WITH_TIMEOUT(rig.Status(), QStringLiteral("USB Dongle Detected "), Soon);
        QCOMPARE(rig.Passwords.Showings(), 1);

        QCOMPARE(RunBenchTool(rig.Directory, {"unplug", "hid-1"}), 0);
        clock.restart();
        QTRY_COMPARE_WITH_TIMEOUT(rig.Status(), QStringLiteral("USB Dongle Not Detected "), Soon);
        qInfo("pull to emptied: %lld ms", static_cast<long long>(clock.elapsed()));
        QCOMPARE(rig.Field("ediCounter"), QString());
        QCOMPARE(rig.Field("ediSerialNumber"), QString());

        // And again, plugged by another bench object of this process.
        DirectoryBench other(rig.Directory.toStdString());
        HidProgram program;
        program.Password = Password.toStdString();
        program.Counter = 78;
        HidProfile profile;
        profile.IdentityWord = 0x4242;
        profile.Seed = 0x4242;
        QVERIFY(!other.Plug(HidDongleFactory::Programmed(profile, program)).empty());
        QTRY_COMPARE_WITH_TIMEOUT(rig.Field("ediCounter"), QStringLiteral("78"), Soon);
        QVERIFY(rig.Boxes.Shown().empty());
        QVERIFY(rig.Window->ShutDown(std::chrono::seconds(2)));
    }

    // The batch window's poll for the next dongle is far off, yet a blank dongle plugged is
    // programmed at once, and its pull is seen as soon.
    void theBatchWindowPollsAtOnceForAPlugAndAPull() {
        QTemporaryDir work;
        const QString directory = work.filePath(QStringLiteral("bench"));
        DirectoryBench bench(directory.toStdString());
        BenchHidServices hid(bench);
        BenchLegacyPort legacy(bench);
        RandomSource random(32);
        MessageBoxRecorder boxes;
        CountingBeeper bell;
        QWidget owner;
        TfrmRepeatInfo window(bell, &owner);
        window.SetHidFamily(true);
        window.SetPlusModel(false);
        DeviceWatch watch(directory.toStdString());
        Timing timing = TestTiming();
        timing.BatchPollInterval = LongPause;
        auto controller =
            std::make_unique<TRepeatInfoController>(window, timing, hid, legacy, random, &watch);
        window.show();
        const auto type = [&](const char* name, const QString& text) {
            auto* field = window.findChild<QLineEdit*>(QLatin1String(name));
            field->setFocus();
            QTest::keyClicks(field, text);
        };
        type("ediNewPass", Password);
        type("ediConfirmPass", Password);
        window.findChild<QPlainTextEdit*>(QStringLiteral("ediData"))->setPlainText(QStringLiteral("Batch"));
        type("ediNetUser", QStringLiteral("3"));
        type("ediCounter", QStringLiteral("12"));
        type("ediEXECounter", QStringLiteral("34"));
        type("ediTimer", QStringLiteral("56"));
        QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("btnStart")), Qt::LeftButton);
        auto* status = window.findChild<QLabel*>(QStringLiteral("lblWait"));
        QTest::qWait(300);

        QElapsedTimer clock;
        QCOMPARE(RunBenchTool(directory, {"plug", "hid"}), 0);
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Data Saved\nPlease plug the next dongle"),
                                  Soon);
        qInfo("plug to programmed: %lld ms", static_cast<long long>(clock.elapsed()));
        QCOMPARE(RunBenchTool(directory, {"check-password", "hid-1", Password}), 0);
        QCOMPARE(RunBenchTool(directory, {"unplug", "hid-1"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("USB dongle Not Detected"), Soon);
        QVERIFY(boxes.Shown().empty());
        controller.reset();
    }

    // Once the dongle is shown, the login's transfers and rewrites of the dongle's file by another
    // process leave the passes to their pause: the dongle takes no transfer over a quiet second.
    void rewritesOfTheDongleFileDoNotWakeThePasses() {
        WatchedBenchRig rig;
        QVERIFY(rig.Open());
        QCOMPARE(rig.PlugFromAnotherProcess(90), QStringLiteral("hid-1"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.Field("ediCounter"), QStringLiteral("90"), Soon);
        QTest::qWait(300);
        const uint64_t shown = rig.Transfers("hid-1");
        QVERIFY(shown > 0);
        QTest::qWait(1000);
        QCOMPARE(rig.Transfers("hid-1"), shown);
        // Another program's work on the dongle rewrites its file too.
        QCOMPARE(RunBenchTool(rig.Directory, {"latency", "0"}), 0);
        QCOMPARE(RunBenchTool(rig.Directory, {"check-password", "hid-1", Password}), 0);
        const uint64_t checked = rig.Transfers("hid-1");
        QVERIFY(checked > shown);
        QTest::qWait(1000);
        QCOMPARE(rig.Transfers("hid-1"), checked);
        QCOMPARE(rig.Passwords.Showings(), 1);
        QVERIFY(rig.Window->ShutDown(std::chrono::seconds(2)));
    }
};

QTEST_MAIN(TestPlugWatch)
#include "tst_PlugWatch.moc"
