/*
 * Drives the program's windows through Qt Test and checks their sizes, captions, fonts, links,
 * input limits and how each one closes. UrlCatcher registers itself as the desktop's handler for
 * mailto and https, so a clicked link is recorded in Opened and never launched. Control looks a
 * child widget up by object name and aborts the run when it is absent, so later checks never touch
 * a null pointer. Each slot builds its own windows on the stack, and the data-driven slots run
 * once per row of their _data companion.
 */
#include "ApplicationSetup.h"
#include "GuiTestSupport.h"
#include "MaxLengthMemo.h"
#include "MessageBox.h"
#include "untAbout.h"
#include "untInputPassword.h"
#include "untMakeLock.h"
#include "untSplash.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>

// Receives what the windows open with the desktop's URL handler instead of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // QDesktopServices calls the slot named here by name, so Open must stay a slot with exactly
    // this name and a QUrl parameter.
    UrlCatcher() {
        for (const char* scheme : {"mailto", "https"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "Open");
    }
    // Unregisters both schemes so that, once this catcher is gone, later opens of these schemes no
    // longer reach it.
    ~UrlCatcher() override {
        for (const char* scheme : {"mailto", "https"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    // URLs in the order the handler received them; the link test compares against this exact
    // sequence.
    QList<QUrl> Opened;

public slots:
    void Open(const QUrl& url) { Opened.append(url); }
};

class TestWindows : public QObject {
    Q_OBJECT

    template <typename T> static T* Control(const QWidget& window, const char* name) {
        // findChild searches all descendants, not only direct children, by object name.
        T* control = window.findChild<T*>(QLatin1String(name));
        // qFatal ends the whole run here, with the missing name, instead of a later crash on a
        // null control.
        if (control == nullptr)
            qFatal("control %s missing", name);
        return control;
    }

private slots:
    // A desktop appends the application's display name to every caption when one is set; each
    // window's caption is its own ("About", "Input Password").
    void captionsAreTheWindowsOwn() {
        ApplicationSetup::Apply(*qApp);
        // Qt returns the application name as the display name when none is set, so this holds only
        // if Apply sets no different display name.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());
    }

    void splashClosesItselfWhenItsTimerTicks() {
        // The splash timer's interval comes from the timing passed here, which the check below
        // compares with SplashShown.
        TFrmSplash splash(TestTiming());
        QCOMPARE(splash.size(), QSize(325, 362));
        QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
        const auto* caption = Control<QLabel>(splash, "lblCaption");
        QCOMPARE(caption->text(), QStringLiteral("Quil HID Manager 5.1.3"));
        QCOMPARE(caption->font().pixelSize(), 21);
        QVERIFY(caption->font().bold());
        QVERIFY(!Control<QLabel>(splash, "imgLogo")->pixmap().isNull());
        QCOMPARE(splash.Timer1.interval(), int(TestTiming().SplashShown.count()));
        // The splash is expected to start its timer only when shown, so it is started by hand
        // before exec.
        QVERIFY2(!splash.Timer1.isActive(), "off until the splash is shown");

        bool closedByWatchdog = false;
        // Watchdog: if the splash never closes itself, this closes it after 20 s so exec returns
        // and the test fails instead of hanging.
        QTimer::singleShot(20000, &splash, [&] {
            closedByWatchdog = true;
            splash.close();
        });
        splash.Timer1.start();
        // exec shows the splash modally and spins the event loop until something closes it.
        splash.exec();
        QVERIFY(!closedByWatchdog);
        QVERIFY(!splash.isVisible());
        // Stopping on the first tick keeps a second tick from acting on the already closed splash.
        QVERIFY2(!splash.Timer1.isActive(), "the first tick switches the timer off");
    }

    void aboutShowsTheProductTheMakerAndTheLinks() {
        TfrmAbout about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About"));
        QCOMPARE(about.size(), QSize(354, 433));
        const auto* caption = Control<QLabel>(about, "lblCaption");
        QCOMPARE(caption->text(), QStringLiteral("Quil HID Manager 5.1.3"));
        QCOMPARE(caption->font().pixelSize(), 21);
        QVERIFY(caption->font().bold());
        QCOMPARE(Control<QPlainTextEdit>(about, "Memo1")->toPlainText(),
                 QStringLiteral("This software can detect Quil and Quil HID and Quil Plus dongles."));
        QVERIFY(Control<QPlainTextEdit>(about, "Memo1")->isReadOnly());
        QVERIFY(Control<QPushButton>(about, "Button1")->isDefault());
        bool mailCaption = false;
        bool webCaption = false;
        // The two captions are found by their text, not their names, so any label with that exact
        // text counts.
        for (const QLabel* label : about.findChildren<QLabel*>()) {
            mailCaption = mailCaption || label->text() == QStringLiteral("EMail : ");
            webCaption = webCaption || label->text() == QStringLiteral("Web :");
        }
        QVERIFY(mailCaption && webCaption);
        // Each link label shows its target without the scheme and keeps the whole target as its hint.
        for (const char* name : {"Label5", "Label7"}) {
            const auto* link = Control<QLabel>(about, name);
            // The hint holds the whole target URL, so it is parsed to read the scheme.
            const QUrl target(link->toolTip());
            QVERIFY2(target.scheme() == QStringLiteral("mailto") ||
                         target.scheme() == QStringLiteral("https"),
                     name);
            // No colon in the shown text means the scheme and its separator are left out, e.g. the
            // hint is the mailto target and the label shows only the address.
            QVERIFY(!link->text().contains(QStringLiteral(":")));
            QVERIFY(link->toolTip().endsWith(link->text()));
            QVERIFY(link->font().bold() && link->font().underline());
            QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
            QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        }
    }

    void linksOpenTheirHintWithTheDesktop() {
        // One catcher lives through the whole test, so the About clicks and the make-lock button
        // land in the same list.
        UrlCatcher desktop;
        TfrmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        auto* mail = Control<QLabel>(about, "Label5");
        auto* web = Control<QLabel>(about, "Label7");
        QTest::mouseClick(mail, Qt::LeftButton);
        web->setFocus();
        // Return on the focused label must open it just as a click does, so the label has to
        // accept focus.
        QTest::keyClick(web, Qt::Key_Return);
        // Order matters: the mail link was activated first, then the web link.
        QCOMPARE(desktop.Opened, (QList<QUrl>{QUrl(mail->toolTip()), QUrl(web->toolTip())}));

        SettingsFile settings;
        CountingBeeper beeper;
        TestBench bench;
        // The make-lock window needs a settings file, a beeper and the bench's services; it is
        // built without being shown.
        TfrmMakeLock window(TestTiming(), beeper, bench.Services(), settings.Path());
        QTest::mouseClick(Control<QToolButton>(window, "gbWeb"), Qt::LeftButton);
        // The button adds a third entry, and it must be the same web target the About window
        // opens.
        QCOMPARE(desktop.Opened.size(), 3);
        QCOMPARE(desktop.Opened.last(), QUrl(web->toolTip()));
        QVERIFY(Control<QToolButton>(window, "gbWeb")->toolTip().contains(web->text()));
    }

    // Each row runs the closing test once: by the OK button or by Escape.
    void aboutClosesWithOkAndEscape_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("OK") << false;
        QTest::newRow("Escape") << true;
    }

    void aboutClosesWithOkAndEscape() {
        QFETCH(bool, byEscape);
        TfrmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        if (byEscape)
            QTest::keyClick(Control<QWidget>(about, "Memo1"), Qt::Key_Escape);
        else
            QTest::mouseClick(Control<QPushButton>(about, "Button1"), Qt::LeftButton);
        // Closing takes effect at once, without the event loop running again.
        QVERIFY(!about.isVisible());
    }

    void passwordDialogRecordsHowItWasLeft_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("resetRequested");
        // A way is either a button's object name or the special words Escape and close, handled
        // apart below.
        QTest::newRow("OK") << "btnOK" << true << false;
        QTest::newRow("Cancel") << "btnCancel" << false << false;
        QTest::newRow("Reset Lock") << "btnResetLock" << false << true;
        QTest::newRow("Escape") << "Escape" << false << false;
        QTest::newRow("close box") << "close" << false << false;
    }

    // Every way of leaving sets both answers anew, also after an earlier OK or Reset Lock.
    void passwordDialogRecordsHowItWasLeft() {
        QFETCH(QString, way);
        QFETCH(bool, accepted);
        QFETCH(bool, resetRequested);
        CountingBeeper beeper;
        QWidget owner;
        TfrmInputPassword dialog(beeper, &owner);
        // A freshly built dialog reports neither answer.
        QVERIFY(!dialog.Accepted() && !dialog.ResetRequested());
        // Each earlier exit leaves one answer true; the second exit must overwrite both. E.g.
        // after btnOK, Cancel must turn Accepted back to false.
        for (const char* earlier : {"btnOK", "btnResetLock"}) {
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            Control<QPushButton>(dialog, earlier)->click();
            // The earlier click closed the dialog, so it is shown again before the way under test.
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            if (way == QStringLiteral("Escape"))
                QTest::keyClick(dialog.ediPassword(), Qt::Key_Escape);
            else if (way == QStringLiteral("close"))
                dialog.close();
            else
                Control<QPushButton>(dialog, qPrintable(way))->click();
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.Accepted(), accepted);
            QCOMPARE(dialog.ResetRequested(), resetRequested);
        }
    }

    void passwordFieldRefusesBlanksWithABeep() {
        CountingBeeper beeper;
        QWidget owner;
        TfrmInputPassword dialog(beeper, &owner);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Input Password"));
        QCOMPARE(dialog.size(), QSize(384, 165));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit* field = dialog.ediPassword();
        // Focus arrives through events after showing, so QTRY_VERIFY polls instead of checking
        // once.
        QTRY_VERIFY(field->hasFocus());
        // The space is refused: "ab cd" keeps "abcd" and beeps once, for the one space.
        QTest::keyClicks(field, QStringLiteral("ab cd"));
        QCOMPARE(field->text(), QStringLiteral("abcd"));
        QCOMPARE(beeper.Beeps, 1);
        // The field echoes one asterisk per kept character.
        QCOMPARE(field->displayText(), QStringLiteral("****"));
        // Four kept plus 22 typed exceed the limit; only the first 16 characters remain.
        QTest::keyClicks(field, QStringLiteral("efghijklmnopqrstuvwxyz"));
        QCOMPARE(field->text(), QStringLiteral("abcdefghijklmnop"));
        QVERIFY(Control<QPushButton>(dialog, "btnOK")->isDefault());
    }

    void dataMemoRefusesTextBeyondItsLength() {
        // Five characters at most.
        MaxLengthMemo memo(5);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        QTest::keyClicks(&memo, QStringLiteral("abcdefg"));
        QCOMPARE(memo.toPlainText(), QStringLiteral("abcde"));
        // Return would add a newline, a sixth character, so it is refused too.
        QTest::keyClick(&memo, Qt::Key_Return);
        QCOMPARE(memo.toPlainText(), QStringLiteral("abcde"));
        // Typing over a selection replaces it.
        memo.selectAll();
        QTest::keyClicks(&memo, QStringLiteral("x"));
        QCOMPARE(memo.toPlainText(), QStringLiteral("x"));
        QApplication::clipboard()->setText(QStringLiteral("123456789"));
        // Of nine pasted digits only the four that fit are kept: "x" plus "1234".
        memo.paste();
        QCOMPARE(memo.toPlainText(), QStringLiteral("x1234"));
        // The program's own text is not cut.
        memo.setPlainText(QStringLiteral("longer than five"));
        QCOMPARE(memo.toPlainText(), QStringLiteral("longer than five"));
    }
};

QTEST_MAIN(TestWindows)
#include "tst_Windows.moc"
