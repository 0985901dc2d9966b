#include "GuiTestSupport.h"
#include "MessageBox.h"
#include "StartUp.h"
#include "untMakeLock.h"
#include "untSplash.h"

#include <QTest>

class TestStartUp : public QObject {
    Q_OBJECT

private slots:
    // The splash first, the main window only after it has closed, and the exit code of the path
    // that ended the program.
    void splashThenMainWindowUntilAnExitPathEndsTheLoop_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Escape") << true;
        QTest::newRow("Quit") << false;
    }

    void splashThenMainWindowUntilAnExitPathEndsTheLoop() {
        QFETCH(bool, byEscape);
        SettingsFile settings;
        CountingBeeper beeper;
        MessageBoxRecorder boxes;
        boxes.AnswerNext(MessageBox::Answer::Yes);
        Timing timing = TestTiming();
        timing.SplashShown = std::chrono::milliseconds(300); // long enough to be seen by the poll

        bool splashSeen = false;
        bool splashOpenWithWindow = false;
        bool windowSeen = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (qobject_cast<TFrmSplash*>(top) != nullptr && top->isVisible()) {
                    splashSeen = true;
                    splashOpenWithWindow = splashOpenWithWindow || windowSeen;
                }
                auto* window = qobject_cast<TfrmMakeLock*>(top);
                if (window == nullptr || !window->isVisible() || windowSeen)
                    continue;
                windowSeen = true;
                QTimer::singleShot(0, window, [window, byEscape] {
                    if (byEscape)
                        QTest::keyClick(window, Qt::Key_Escape);
                    else
                        QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("btnQuit")),
                                          Qt::LeftButton);
                });
            }
        });
        poll.start(5);
        QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });

        QCOMPARE(RunProgram(timing, beeper, settings.Path()), 0);
        QVERIFY(splashSeen);
        QVERIFY(windowSeen);
        QVERIFY(!splashOpenWithWindow);
        QCOMPARE(boxes.Shown().size(), size_t(byEscape ? 1 : 0));
        QCOMPARE(settings.Read().contains(QStringLiteral("CheckBox=1")), !byEscape);
    }
};

QTEST_MAIN(TestStartUp)
#include "tst_StartUp.moc"
