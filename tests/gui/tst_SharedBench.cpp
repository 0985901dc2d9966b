// The program and quilctl on one bench directory at once: the window keeps passing over its
// logged-in dongle while quilctl writes to the same dongle again and again. Every exchange of
// either is a masked session of its own, so a transfer of one cutting into the other's would
// spoil what it reads or writes; the device mutex they share keeps them apart.
#include "BenchHidServices.h"
#include "BenchLegacyPort.h"
#include "DirectoryBench.h"
#include "GuiTestSupport.h"
#include "MessageBox.h"
#include "untMakeLock.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString Password = QStringLiteral("Sixteen-chars-01");

} // namespace

class TestSharedBench : public QObject {
    Q_OBJECT

private slots:
    void windowAndQuilctlTakeTurnsWithTheDongle() {
        // The bench of an earlier run of this test is gone.
        QDir(QString::fromStdString(DirectoryBench::DefaultDirectory())).removeRecursively();
        QTemporaryDir work;
        const QString passwordFile = work.filePath(QStringLiteral("pw"));
        QFile file(passwordFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Password.toLatin1() + "\n");
        file.close();
        QVERIFY(RunTool(QStringLiteral(QUIL_BENCH), {"plug", "hid", "--password-file", passwordFile},
                        work.path()) == 0);

        DirectoryBench bench;
        QVERIFY(!bench.Directory().empty());
        BenchHidServices hid(bench);
        BenchLegacyPort legacy(bench);
        RandomSource random(5);
        SettingsFile settings;
        settings.Write("[Form]\nCheckBox=1\nQuilSelect=1\n");
        CountingBeeper beeper;
        MessageBoxRecorder boxes;
        PasswordScript passwords;
        passwords.Answer(Password);
        TfrmMakeLock window(TestTiming(), beeper, {hid, legacy, random}, settings.Path());
        window.show();
        auto* status = window.findChild<QLabel*>(QStringLiteral("StatusPanel1"));
        auto* serial = window.findChild<QLineEdit*>(QStringLiteral("ediSerialNumber"));
        QTRY_VERIFY_WITH_TIMEOUT(!serial->text().isEmpty(), 30000);

        for (int round = 1; round <= 5; ++round) {
            QByteArray out;
            const int exit =
                RunTool(QStringLiteral(QUILCTL),
                        {"set", "--json", "--password-file", passwordFile, "--counter",
                         QString::number(round * 11), "--data", QStringLiteral("Round %1").arg(round)},
                        work.path(), &out);
            QCOMPARE(exit, 0);
            const QJsonObject shown = QJsonDocument::fromJson(out).object();
            QCOMPARE(shown.value("counter").toInt(), round * 11);
            QCOMPARE(shown.value("data").toString(), QStringLiteral("Round %1").arg(round));
            // The window still sees its dongle, sound, between the rounds.
            QCOMPARE(status->text(), QStringLiteral("USB Dongle Detected "));
        }
        QVERIFY(boxes.Shown().empty());
        QCOMPARE(passwords.Showings(), 1);
        QVERIFY(window.ShutDown(std::chrono::seconds(2)));
    }
};

QTEST_MAIN(TestSharedBench)
#include "tst_SharedBench.moc"
