#include "GuiTestSupport.h"
#include "LegacyDongleFactory.h"
#include "MessageBox.h"
#include "StartUp.h"
#include "untMakeLock.h"
#include "untSplash.h"

#include <QTest>

namespace {

// Records, in order, when the splash and the main window are shown and hidden, and ends the
// program from the main window as soon as that is shown.
class StartWatcher final : public QObject {
public:
    explicit StartWatcher(bool byEscape) : FByEscape(byEscape) { qApp->installEventFilter(this); }

    QStringList Events;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        const char* what = event->type() == QEvent::Show ? "shown" : "hidden";
        if (qobject_cast<TFrmSplash*>(watched) != nullptr)
            Events << QStringLiteral("splash %1").arg(QLatin1String(what));
        auto* window = qobject_cast<TfrmMakeLock*>(watched);
        if (window != nullptr) {
            Events << QStringLiteral("window %1").arg(QLatin1String(what));
            if (event->type() == QEvent::Show)
                QTimer::singleShot(0, window, [window, byEscape = FByEscape] {
                    if (byEscape)
                        QTest::keyClick(window, Qt::Key_Escape);
                    else
                        QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("btnQuit")),
                                          Qt::LeftButton);
                });
        }
        return false;
    }

private:
    const bool FByEscape;
};

} // namespace

class TestStartUp : public QObject {
    Q_OBJECT

private slots:
    void splashThenMainWindowUntilAnExitPathEndsTheLoop_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Escape") << true;
        QTest::newRow("Quit") << false;
    }

    // The splash first, the main window only after the splash has closed itself, and the exit
    // code of the path that ended the program.
    void splashThenMainWindowUntilAnExitPathEndsTheLoop() {
        QFETCH(bool, byEscape);
        SettingsFile settings;
        CountingBeeper beeper;
        MessageBoxRecorder boxes;
        boxes.AnswerNext(MessageBox::Answer::Yes);
        StartWatcher watcher(byEscape);
        QTimer watchdog; // a program that does not end fails instead of hanging
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(20000);

        // A dongle is shown by the time the window appears, so that its keyboard commands act.
        TestBench bench;
        bench.Plug(LegacyDongleFactory::Format(LegacyProfile{}));
        QCOMPARE(RunProgram(TestTiming(), beeper, bench.Services(), settings.Path()), 0);
        QCOMPARE(watcher.Events,
                 (QStringList{QStringLiteral("splash shown"), QStringLiteral("splash hidden"),
                              QStringLiteral("window shown"), QStringLiteral("window hidden")}));
        QCOMPARE(boxes.Shown().size(), size_t(byEscape ? 1 : 0));
        QCOMPARE(settings.Read().contains(QStringLiteral("CheckBox=1")), !byEscape);
    }
};

QTEST_MAIN(TestStartUp)
#include "tst_StartUp.moc"
