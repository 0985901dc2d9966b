/*
 * Qt Test suite that drives the dongle manager's main window (TfrmMakeLock) through its settings
 * file, mouse, keyboard and accessibility layer, and checks what the window shows, writes and
 * emits. Each test function gets a fresh settings file, beeper, message-box recorder and test
 * bench from init(). It then builds its own window through NewWindow() or
 * WindowShowingABlankDongle(), and cleanup() drops the fixtures afterwards. The _data functions
 * supply rows that QTest runs through the matching test one at a time via QFETCH. Message boxes
 * are answered from FBoxes, whose answer must be queued before the action that asks; the end of
 * the program is seen through the Terminated signal.
 */
#include "GuiTestSupport.h"
#include "HidDongleFactory.h"
#include "LegacyDongleFactory.h"
#include "MessageBox.h"
#include "untAbout.h"
#include "untMakeLock.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Asked when leaving by Quit or the close box while Save Data is enabled; the recorded box text is
// compared against it exactly, so any change in wording fails those rows.
const QString UnsavedQuestion = QStringLiteral("You did not save data. Do you want to exit now?");
// Asked on Escape, whether or not data is unsaved.
const QString ExitQuestion = QStringLiteral("Do you want to exit?");
// Appended after a blank line to every hint tested in hintsCarryTheirLinesAndTheHelpLine.
const QString HelpLine = QStringLiteral("Press F1 for more help.");

} // namespace

// QTEST_MAIN creates one instance and runs each private slot in turn, calling init before and
// cleanup after every test function and every data row.
class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsFile> FSettings;
    // Passed by reference into each window, so it must outlive any window a test creates.
    std::unique_ptr<CountingBeeper> FBeeper;
    // Records each message box the window would show and answers it with the value queued through
    // AnswerNext; tests inspect what was asked through Shown().
    std::unique_ptr<MessageBoxRecorder> FBoxes;
    // Supplies the services handed to each window and lets a test plug in a formatted dongle
    // before the window is created.
    std::unique_ptr<TestBench> FBench;

    // Builds a window that is not yet shown, reading and writing the settings file at
    // FSettings->Path(); the fixtures it borrows must stay alive as long as the returned window.
    std::unique_ptr<TfrmMakeLock> NewWindow() {
        return std::make_unique<TfrmMakeLock>(TestTiming(), *FBeeper, FBench->Services(), FSettings->Path());
    }

    // A shown window whose detection has logged in to a blank dongle of the selected model, so
    // that later passes leave it alone (and its keyboard commands act).
    std::unique_ptr<TfrmMakeLock> WindowShowingABlankDongle(bool hid = false) {
        // The dongle is plugged before the window exists so its first detection pass can find it;
        // hid picks the HID format, and the caller must store a matching model, as
        // escapeYesEndsWithoutWritingTheCheckBox does with QuilSelect=1.
        if (hid)
            FBench->Plug(HidDongleFactory::Format(HidProfile{}));
        else
            FBench->Plug(LegacyDongleFactory::Format(LegacyProfile{}));
        auto window = NewWindow();
        window->show();
        // Returns null instead of failing here because QVERIFY can only return from a void
        // function; the caller's QVERIFY on the result reports the failure.
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        const auto* status = Control<QLabel>(*window, "StatusPanel1");
        // Polls for up to 10000 ms while processing events; the status text, with its trailing
        // space, is taken as the sign that detection has logged in.
        if (!QTest::qWaitFor([&] { return status->text() == QStringLiteral("USB Dongle Detected "); }, 10000))
            return nullptr;
        return window;
    }

    // qFatal aborts the whole test run rather than failing one test, so a renamed control stops
    // every later test too.
    template <typename T> static T* Control(const QWidget& window, const char* name) {
        T* control = window.findChild<T*>(QLatin1String(name));
        if (control == nullptr)
            qFatal("control %s missing", name);
        return control;
    }

private slots:
    // New fixtures per test function and per data row, so settings written by one row cannot leak
    // into the next.
    void init() {
        FSettings = std::make_unique<SettingsFile>();
        FBeeper = std::make_unique<CountingBeeper>();
        FBoxes = std::make_unique<MessageBoxRecorder>();
        FBench = std::make_unique<TestBench>();
    }

    // Windows made by a test are locals and are already destroyed when this runs, so the recorder,
    // settings and bench can be dropped here.
    void cleanup() {
        FBoxes.reset();
        FSettings.reset();
        FBench.reset();
    }

    // With no settings file, creation alone must write [Form] with the legacy model (QuilSelect=0)
    // but not the CheckBox key; the box starts ticked and the detection worker is already active
    // without the window being shown.
    void firstStartTicksTheBoxAndWritesTheLegacyModel() {
        QVERIFY(!FSettings->Exists());
        auto window = NewWindow();
        QVERIFY(Control<QCheckBox>(*window, "cbAuto")->isChecked());
        QVERIFY(Control<QRadioButton>(*window, "rbQuil")->isChecked());
        QVERIFY(!window->HidFamily());
        const QString text = FSettings->Read();
        QVERIFY2(text.contains(QStringLiteral("[Form]")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("QuilSelect=0")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("CheckBox")), "CheckBox is written only on leaving");
        QVERIFY(window->IdThreadComponent1.Active());
        QVERIFY(FBoxes->Shown().empty());
    }

    // Only 1 and 2 are recognised as stored models; any other value, including 3, non-numeric text
    // or an empty value, falls back to the legacy model and is rewritten as 0.
    void storedModelSelectsItsRadioButton_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("radio");
        QTest::addColumn<bool>("hidFamily");
        QTest::addColumn<bool>("plusModel");
        QTest::addColumn<QString>("writtenBack");
        QTest::newRow("HID") << QByteArray("1") << "rbQuilHID" << true << false << "1";
        QTest::newRow("Plus") << QByteArray("2") << "rbQuilPlus" << true << true << "2";
        QTest::newRow("legacy") << QByteArray("0") << "rbQuil" << false << false << "0";
        QTest::newRow("other number") << QByteArray("3") << "rbQuil" << false << false << "0";
        QTest::newRow("text") << QByteArray("Plus") << "rbQuil" << false << false << "0";
        QTest::newRow("empty") << QByteArray("") << "rbQuil" << false << false << "0";
    }

    void storedModelSelectsItsRadioButton() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, radio);
        QFETCH(bool, hidFamily);
        QFETCH(bool, plusModel);
        QFETCH(QString, writtenBack);
        // Written before the window is made, because the model is read and written back during
        // creation.
        FSettings->Write("[Form]\nCheckBox=1\nQuilSelect=" + stored + "\n");
        auto window = NewWindow();
        // A null result is checked here rather than through Control, so a wrong radio name in a
        // row fails that row instead of aborting the run.
        const auto* selected = window->findChild<QRadioButton*>(radio);
        QVERIFY(selected != nullptr && selected->isChecked());
        QCOMPARE(window->HidFamily(), hidFamily);
        QCOMPARE(window->PlusModel(), plusModel);
        // Shows that creation normalises the stored value; the row "text" stores Plus and expects
        // QuilSelect=0 afterwards.
        QVERIFY2(FSettings->Read().contains(QStringLiteral("QuilSelect=") + writtenBack),
                 qPrintable(FSettings->Read()));
    }

    // Any non-zero number ticks the box (7 counts as ticked), while 0 and an empty value leave it
    // clear.
    void storedCheckBoxSetsTheBox_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("other non-zero") << QByteArray("7") << true;
        QTest::newRow("empty value") << QByteArray("") << false;
    }

    // Whatever the box says, the detection worker runs; while the box is clear its passes do nothing.
    void storedCheckBoxSetsTheBox() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, ticked);
        FSettings->Write("[Form]\nCheckBox=" + stored + "\n");
        auto window = NewWindow();
        QCOMPARE(Control<QCheckBox>(*window, "cbAuto")->isChecked(), ticked);
        QVERIFY(window->IdThreadComponent1.Active());
    }

    void aSettingsFileThatCannotBeWrittenIsIgnored() {
        // A path below a regular file can be neither created nor written, even by root.
        QTemporaryDir folder;
        // The settings path is built below this regular file, so the window cannot create its
        // settings folder or file there.
        QFile blocker(folder.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A stack window that is never shown; the test expects the unwritable file not to stop the
        // legacy default, a model change by click, or ending on Quit.
        TfrmMakeLock window(TestTiming(), *FBeeper, FBench->Services(),
                            blocker.fileName() + QStringLiteral("/quil-hid-manager.INI"));
        QVERIFY(Control<QRadioButton>(window, "rbQuil")->isChecked());
        Control<QRadioButton>(window, "rbQuilHID")->click();
        QVERIFY(window.HidFamily());
        // The spy is set up before the click because the count is read immediately afterwards with
        // no event wait, so Terminated is expected to be emitted during the click.
        QSignalSpy ended(&window, &TfrmMakeLock::Terminated);
        Control<QPushButton>(window, "btnQuit")->click();
        QCOMPARE(ended.count(), 1);
    }

    // Labels act as clickable captions for their radio buttons: Label15 stands for Plus (written
    // as 2) and Label10 for HID (written as 1).
    void modelLabelsAndRadioButtonsWriteTheChoice_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("radio");
        QTest::newRow("Label15") << "Label15"
                                 << "2"
                                 << "rbQuilPlus";
        QTest::newRow("Label10") << "Label10"
                                 << "1"
                                 << "rbQuilHID";
        QTest::newRow("rbQuilPlus") << "rbQuilPlus"
                                    << "2"
                                    << "rbQuilPlus";
        QTest::newRow("rbQuilHID") << "rbQuilHID"
                                   << "1"
                                   << "rbQuilHID";
    }

    void modelLabelsAndRadioButtonsWriteTheChoice() {
        QFETCH(QString, control);
        QFETCH(QString, written);
        QFETCH(QString, radio);
        auto window = NewWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The window is shown and exposed first so the synthetic click reaches the label.
        QTest::mouseClick(window->findChild<QWidget*>(control), Qt::LeftButton);
        QVERIFY(window->findChild<QRadioButton*>(radio)->isChecked());
        QVERIFY2(FSettings->Read().contains(QStringLiteral("QuilSelect=") + written),
                 qPrintable(FSettings->Read()));
        // Back to the legacy model through its label: the list of HID dongles is emptied.
        auto* list = Control<QComboBox>(*window, "ComboBox1");
        // An added entry proves that switching back to the legacy model clears the list; its count
        // must drop from 1 to 0.
        list->addItem(QStringLiteral("HID-1"));
        QTest::mouseClick(Control<QWidget>(*window, "Label11"), Qt::LeftButton);
        QVERIFY(Control<QRadioButton>(*window, "rbQuil")->isChecked());
        QCOMPARE(list->count(), 0);
        QVERIFY(FSettings->Read().contains(QStringLiteral("QuilSelect=0")));
    }

    // Two clicks on the caption label toggle the box off and then on, and the worker's Active
    // state follows the box each time.
    void checkBoxLabelTogglesTheBoxAndTheWorker() {
        auto window = NewWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* box = Control<QCheckBox>(*window, "cbAuto");
        QTest::mouseClick(Control<QWidget>(*window, "lblCBAuto"), Qt::LeftButton);
        QVERIFY(!box->isChecked());
        QVERIFY(!window->IdThreadComponent1.Active());
        QTest::mouseClick(Control<QWidget>(*window, "lblCBAuto"), Qt::LeftButton);
        QVERIFY(box->isChecked());
        QVERIFY(window->IdThreadComponent1.Active());
    }

    // lblWait is the only row expected hidden; the four action buttons other than Quit and the
    // field ediEXECounter are the rows expected to start disabled.
    void controlsStartWithTheirCaptionsAndStates_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("visible");
        QTest::newRow("Label6") << "Label6"
                                << "Select an item:" << true << true;
        QTest::newRow("Label15") << "Label15"
                                 << "Quil Plus" << true << true;
        QTest::newRow("Label10") << "Label10"
                                 << "Quil HID Dongle(s)" << true << true;
        QTest::newRow("Label11") << "Label11"
                                 << "Quil Dongle" << true << true;
        QTest::newRow("lblNumber") << "lblNumber"
                                   << "Number of HID:" << true << true;
        QTest::newRow("lblWait") << "lblWait"
                                 << "Please Wait ..." << true << false;
        QTest::newRow("lblCBAuto") << "lblCBAuto"
                                   << "Connect to dongle\nautomatically" << true << true;
        QTest::newRow("btnChangePassword") << "btnChangePassword"
                                           << "Change Password" << false << true;
        QTest::newRow("btnChangeData") << "btnChangeData"
                                       << "Save Data" << false << true;
        QTest::newRow("btnReset") << "btnReset"
                                  << "Reset" << false << true;
        QTest::newRow("btnRepeat") << "btnRepeat"
                                   << "Repeat Input Info" << false << true;
        QTest::newRow("btnQuit") << "btnQuit"
                                 << "Quit" << true << true;
        QTest::newRow("status panel") << "StatusPanel1"
                                      << "USB Dongle Not Detected" << true << true;
        QTest::newRow("second status panel") << "StatusPanel2"
                                             << "" << true << true;
        QTest::newRow("content group") << "grpContent"
                                       << "Content of Dongle" << true << true;
        QTest::newRow("EXE group") << "grpExeProtector"
                                   << "EXE Protector" << true << true;
        // Selecting the stored model at creation empties the content fields.
        for (const char* field : {"ediSerialNumber", "ediSpecialID", "ediData", "ediMaxNet",
                                  "ediSpecifiedNet", "ediCounter", "ediTimer", "lblVersion", "lblVersion3"})
            QTest::newRow(field) << field << "" << true << true;
        // The only content field that starts disabled.
        QTest::newRow("ediEXECounter") << "ediEXECounter"
                                       << "" << false << true;
    }

    void controlsStartWithTheirCaptionsAndStates() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        QFETCH(bool, visible);
        // With the box clear the passes leave the window as it was created.
        FSettings->Write("[Form]\nCheckBox=0\n");
        auto window = NewWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QWidget* control = window->findChild<QWidget*>(name);
        QVERIFY2(control != nullptr, qPrintable(name));
        QString text;
        // The text comes from whichever property the widget type shows; a widget of none of these
        // types yields an empty string, which matches only an empty caption.
        if (const auto* label = qobject_cast<const QLabel*>(control))
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(control))
            text = button->text();
        else if (const auto* group = qobject_cast<const QGroupBox*>(control))
            text = group->title();
        else if (const auto* line = qobject_cast<const QLineEdit*>(control))
            text = line->text();
        else if (const auto* memo = qobject_cast<const QPlainTextEdit*>(control))
            text = memo->toPlainText();
        QCOMPARE(text, caption);
        QCOMPARE(control->isEnabled(), enabled);
        // Read after the window is shown, so a child reports false only if it was hidden itself.
        QCOMPARE(control->isVisible(), visible);
    }

    // Also run at a 1.5 scale factor, where the offscreen screen is smaller than the window's
    // design: the window then gets smaller, scrolls, and stays whole on the screen.
    void windowFitsTheScreenAndCanShrink() {
        auto window = NewWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QRect screen = window->screen()->availableGeometry();
        // The message carries both sizes and the position, so a failure at a large scale factor
        // shows how far the frame overflows.
        QVERIFY2(screen.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("screen %1x%2, window %3x%4 at %5,%6")
                                .arg(screen.width())
                                .arg(screen.height())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())));
        // 778x578 is the design size checked in the next test; the minimum must be strictly below
        // it so the window can shrink, and within the available screen so that shrinking to it
        // fits.
        QVERIFY(window->minimumWidth() < 778 && window->minimumHeight() < 578);
        QVERIFY(window->minimumWidth() <= screen.width() && window->minimumHeight() <= screen.height());
        // Resizing to the minimum must be honoured exactly, which fails if a layout forces a
        // larger size.
        window->resize(window->minimumSize());
        QCOMPARE(window->size(), window->minimumSize());
    }

    // Sizes are read from a window that was never shown, so they are the values it is created
    // with.
    void windowHasItsCaptionSizesAndFieldLimits() {
        auto window = NewWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Quil HID Manager 5.1.3"));
        QCOMPARE(window->size(), QSize(778, 578));
        QCOMPARE(Control<QWidget>(*window, "pnlTop")->height(), 113);
        QCOMPARE(Control<QWidget>(*window, "GroupBox2")->width(), 195);
        QCOMPARE(Control<QWidget>(*window, "ComboBox1")->width(), 132);
        for (const char* wide : {"ediSerialNumber", "ediSpecialID", "ediData"})
            QCOMPARE(Control<QWidget>(*window, wide)->width(), 358);
        for (const char* narrow : {"ediSpecifiedNet", "ediTimer"})
            QCOMPARE(Control<QWidget>(*window, narrow)->width(), 82);
        QVERIFY(!Control<QComboBox>(*window, "ComboBox1")->isEditable());
        // isHidden rather than isVisible, since every child of an unshown window reports isVisible
        // as false; isHidden tells whether the control itself was hidden.
        QVERIFY(Control<QWidget>(*window, "apbWait")->isHidden());
        // Each listed field must be read-only with base colour 0x400040, yellow text and a bold
        // font; ediData is a QPlainTextEdit and is checked only for read-only below.
        for (const char* field : {"ediSerialNumber", "ediSpecialID", "ediMaxNet", "ediSpecifiedNet",
                                  "ediCounter", "ediTimer", "ediEXECounter"}) {
            const auto* edit = Control<QLineEdit>(*window, field);
            QVERIFY2(edit->isReadOnly(), field);
            QCOMPARE(edit->palette().color(QPalette::Base), QColor(0x40, 0x00, 0x40));
            QCOMPARE(edit->palette().color(QPalette::Text), QColor(Qt::yellow));
            QVERIFY(edit->font().bold());
        }
        QVERIFY(Control<QPlainTextEdit>(*window, "ediData")->isReadOnly());
        // The status bar must hold exactly two labels.
        QCOMPARE(Control<QStatusBar>(*window, "AdvOfficeStatusBar1")->findChildren<QLabel*>().size(), 2);
    }

    // Each expected value is the hint alone; the test appends a blank line and HelpLine, so the
    // rows must not include it.
    void hintsCarryTheirLinesAndTheHelpLine_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hint");
        QTest::newRow("gbRefresh") << "gbRefresh"
                                   << "Detecting new HID dongles \nDetecting new dongles";
        QTest::newRow("gbAbout") << "gbAbout"
                                 << "About Quil Manager HID";
        QTest::newRow("btnChangePassword") << "btnChangePassword"
                                           << "F2 Key\nYour Password must be 16 character.";
        QTest::newRow("btnChangeData") << "btnChangeData"
                                       << "F3 Key";
        QTest::newRow("btnReset") << "btnReset"
                                  << "F7 Key\n\nUse this part to reset dongle.\nafter resetting dongle all "
                                     "data(Data, Password, \nNet User, Counter and Timer)\nwill be erased.";
        QTest::newRow("btnRepeat")
            << "btnRepeat"
            << "F8 Key\n\nUse this part to write same data in a lot of dongles.\nDongles "
               "must be without password. ";
        QTest::newRow("status bar")
            << "AdvOfficeStatusBar1"
            << "USB dongle is not detected. Enable \"Connect to dongle automatically\" "
               "or check the dongle that to be connected to port correctly or check "
               "dongle driver.";
    }

    void hintsCarryTheirLinesAndTheHelpLine() {
        QFETCH(QString, name);
        QFETCH(QString, hint);
        auto window = NewWindow();
        QCOMPARE(Control<QWidget>(*window, qPrintable(name))->toolTip(),
                 hint + QStringLiteral("\n\n") + HelpLine);
        // Quit is expected to carry no tooltip at all, not even the help line.
        QVERIFY(Control<QWidget>(*window, "btnQuit")->toolTip().isEmpty());
    }

    // Six rows: Quit and close, each with data saved, unsaved answered No, and unsaved answered
    // Yes; only unsaved with No keeps the program running.
    void leavingAsksOnlyWhileDataIsUnsaved_data() {
        QTest::addColumn<bool>("byQuit");
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<MessageBox::Answer>("answer");
        QTest::addColumn<bool>("ends");
        for (const bool byQuit : {true, false}) {
            const char* path = byQuit ? "Quit" : "close";
            QTest::addRow("%s, saved", path) << byQuit << false << MessageBox::Answer::No << true;
            QTest::addRow("%s, unsaved, No", path) << byQuit << true << MessageBox::Answer::No << false;
            QTest::addRow("%s, unsaved, Yes", path) << byQuit << true << MessageBox::Answer::Yes << true;
        }
    }

    // Quit and the close box: the "Save Data" question, then "CheckBox" written and the program ended.
    void leavingAsksOnlyWhileDataIsUnsaved() {
        QFETCH(bool, byQuit);
        QFETCH(bool, unsaved);
        QFETCH(MessageBox::Answer, answer);
        QFETCH(bool, ends);
        auto window = WindowShowingABlankDongle();
        QVERIFY(window != nullptr);
        // Enabling Save Data is how the test marks data as unsaved; the question is expected only
        // while this button is enabled.
        Control<QPushButton>(*window, "btnChangeData")->setEnabled(unsaved);
        // Queued before the action, since the question is asked during the click or close itself.
        FBoxes->AnswerNext(answer);
        QSignalSpy ended(window.get(), &TfrmMakeLock::Terminated);

        // close() returns whether the close was accepted, so on that path it must equal ends; the
        // Quit click has no return value and is judged by the signal.
        if (byQuit)
            QTest::mouseClick(Control<QPushButton>(*window, "btnQuit"), Qt::LeftButton);
        else
            QCOMPARE(window->close(), ends);

        if (unsaved) {
            QCOMPARE(FBoxes->Shown().size(), size_t(1));
            QCOMPARE(FBoxes->Shown()[0].Text, UnsavedQuestion);
            QCOMPARE(FBoxes->Shown()[0].Icon, MessageBox::Icon::Question);
            QCOMPARE(FBoxes->Shown()[0].Buttons, MessageBox::Buttons::YesNo);
        } else {
            QVERIFY(FBoxes->Shown().empty());
        }
        // Terminated carries an integer argument, expected to be 0 whenever the program ends here.
        QCOMPARE(ended.count(), ends ? 1 : 0);
        if (ends)
            QCOMPARE(ended.at(0).at(0).toInt(), 0);
        QCOMPARE(window->isVisible(), !ends);
        // The settings were empty, so the box started ticked; CheckBox=1 appears only when leaving
        // went through.
        QCOMPARE(FSettings->Read().contains(QStringLiteral("CheckBox=1")), ends);
        // The worker must keep running when the user stays and be stopped when the program ends.
        QCOMPARE(window->IdThreadComponent1.Active(), !ends);
    }

    // Escape is sent to a field and still reaches the window; it asks the general exit question,
    // not the unsaved-data one, even with Save Data enabled.
    void escapeAsksAndKeepsTheProgramOnNo() {
        auto window = WindowShowingABlankDongle();
        QVERIFY(window != nullptr);
        Control<QPushButton>(*window, "btnChangeData")->setEnabled(true);
        QSignalSpy ended(window.get(), &TfrmMakeLock::Terminated);
        FBoxes->AnswerNext(MessageBox::Answer::No);
        QTest::keyClick(Control<QWidget>(*window, "ediCounter"), Qt::Key_Escape);
        QCOMPARE(FBoxes->Shown().size(), size_t(1));
        QCOMPARE(FBoxes->Shown()[0].Text, ExitQuestion);
        QCOMPARE(FBoxes->Shown()[0].Icon, MessageBox::Icon::Question);
        QCOMPARE(FBoxes->Shown()[0].Buttons, MessageBox::Buttons::YesNo);
        QCOMPARE(ended.count(), 0);
        QVERIFY(window->isVisible());
        QVERIFY2(window->IdThreadComponent1.Active(), "the detection worker is resumed");
    }

    // Yes ends the program at once: no "Save Data" question, and "CheckBox" is not written, so a
    // change of the box made in this run is not kept.
    void escapeYesEndsWithoutWritingTheCheckBox() {
        // QuilSelect=1 selects the HID model to match the HID dongle plugged next; CheckBox=1 is
        // the value that must survive after the box is cleared.
        FSettings->Write("[Form]\nCheckBox=1\nQuilSelect=1\n");
        auto window = WindowShowingABlankDongle(true);
        QVERIFY(window != nullptr);
        // Clearing the box is the change that must not reach the settings file.
        Control<QCheckBox>(*window, "cbAuto")->setChecked(false);
        Control<QPushButton>(*window, "btnChangeData")->setEnabled(true);
        QSignalSpy ended(window.get(), &TfrmMakeLock::Terminated);
        FBoxes->AnswerNext(MessageBox::Answer::Yes);
        // Shift is held to show that this modifier does not stop Escape from asking.
        QTest::keyClick(window.get(), Qt::Key_Escape, Qt::ShiftModifier);
        QCOMPARE(FBoxes->Shown().size(), size_t(1));
        QCOMPARE(FBoxes->Shown()[0].Text, ExitQuestion);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.at(0).at(0).toInt(), 0);
        QVERIFY(!window->isVisible());
        // Still 1, the stored value, because Yes ended the program without writing the cleared
        // box.
        QVERIFY(FSettings->Read().contains(QStringLiteral("CheckBox=1")));
    }

    // F1 opens About when pressed alone, with Shift, or with Ctrl and Alt together; Alt alone or
    // Ctrl alone leave it closed.
    void f1OpensTheAboutWindowUnlessAltOrCtrlAloneIsHeld_data() {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("opens");
        QTest::newRow("alone") << Qt::KeyboardModifiers() << true;
        QTest::newRow("Shift") << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+Alt") << (Qt::ControlModifier | Qt::AltModifier) << true;
        QTest::newRow("Alt") << Qt::KeyboardModifiers(Qt::AltModifier) << false;
        QTest::newRow("Ctrl") << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    }

    // The detection worker is paused while the About window is open; Escape closes it.
    void f1OpensTheAboutWindowUnlessAltOrCtrlAloneIsHeld() {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, opens);
        auto window = WindowShowingABlankDongle();
        QVERIFY(window != nullptr);
        bool aboutShown = false;
        bool workerPaused = false;
        // Runs when a modal widget appears: it records whether it is the About window and whether
        // the worker was paused at that moment, then closes it with Escape so control returns to
        // the test.
        ModalAction closeAbout([&](QWidget* modal) {
            aboutShown =
                qobject_cast<TfrmAbout*>(modal) != nullptr && modal->windowTitle() == QStringLiteral("About");
            workerPaused = !window->IdThreadComponent1.Active();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        QTest::keyClick(Control<QWidget>(*window, "ediSerialNumber"), Qt::Key_F1, modifiers);
        // Acted must match whether the row expects About to open.
        QCOMPARE(closeAbout.Acted(), opens);
        QVERIFY(!closeAbout.TimedOut());
        if (opens) {
            QVERIFY(aboutShown);
            QVERIFY(workerPaused);
        }
        // After Escape no modal remains, and the worker must be active again.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(window->IdThreadComponent1.Active());
        QVERIFY(FBoxes->Shown().empty());
    }

    // Screen readers and desktop automation reach every control by a name.
    void everyControlHasAnAccessibleName() {
        // Counts interactive widgets that belong to this window, have a parent and have an object
        // name; each must expose a non-blank accessible name.
        auto window = NewWindow();
        int checked = 0;
        for (QWidget* control : window->findChildren<QWidget*>()) {
            const bool interactive =
                qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
                qobject_cast<QPlainTextEdit*>(control) || qobject_cast<QComboBox*>(control) ||
                qobject_cast<QProgressBar*>(control);
            // Widgets whose window() is another top-level window, widgets without a parent and
            // unnamed widgets are skipped.
            if (!interactive || control->window() != window.get() || control->parent() == nullptr ||
                control->objectName().isEmpty())
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            QVERIFY(accessible != nullptr);
            QVERIFY2(!accessible->text(QAccessible::Name).trimmed().isEmpty(),
                     qPrintable(control->objectName()));
            ++checked;
        }
        // At least 22 controls must have been checked, so the loop cannot pass by skipping
        // everything.
        QVERIFY(checked >= 22);
        // Two names are checked exactly; the box's name joins the two lines of its caption label
        // with a space.
        QCOMPARE(QAccessible::queryAccessibleInterface(Control<QWidget>(*window, "ediCounter"))
                     ->text(QAccessible::Name),
                 QStringLiteral("Counter"));
        QCOMPARE(QAccessible::queryAccessibleInterface(Control<QWidget>(*window, "cbAuto"))
                     ->text(QAccessible::Name),
                 QStringLiteral("Connect to dongle automatically"));
    }

    // Tab reaches every enabled control, the arrow keys choose the model, Space quits.
    void theWindowWorksWithTheKeyboardAlone() {
        auto window = NewWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Key events only move focus in the active window, so the test waits until activation has
        // taken effect.
        window->activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == window.get());
        Control<QWidget>(*window, "rbQuil")->setFocus();
        QSet<QString> reached;
        // Records the focused control's name before each of 40 Tab presses; repeats collapse in
        // the set.
        for (int press = 0; press < 40; ++press) {
            reached.insert(QApplication::focusWidget()->objectName());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // Only enabled controls are listed; the disabled action buttons are left out.
        for (const char* name :
             {"rbQuil", "ComboBox1", "gbRefresh", "gbAbout", "gbWeb", "btnQuit", "cbAuto", "ediSerialNumber",
              "ediSpecialID", "ediData", "ediMaxNet", "ediSpecifiedNet", "ediCounter", "ediTimer"})
            QVERIFY2(reached.contains(QLatin1String(name)), name);

        Control<QWidget>(*window, "rbQuil")->setFocus();
        // Up from the legacy button moves the check to rbQuilHID, which writes QuilSelect=1 at
        // once.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QVERIFY(Control<QRadioButton>(*window, "rbQuilHID")->isChecked());
        QVERIFY(FSettings->Read().contains(QStringLiteral("QuilSelect=1")));

        QSignalSpy ended(window.get(), &TfrmMakeLock::Terminated);
        Control<QWidget>(*window, "btnQuit")->setFocus();
        // Space activates the focused Quit button; Save Data is disabled, so Terminated is
        // expected at once without a question.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(ended.count(), 1);
    }
};

// Generates main(), which creates the application object the widgets need and runs every test
// slot; the moc include supplies the meta-object code for the Q_OBJECT class declared in this
// file.
QTEST_MAIN(TestMainWindow)
#include "tst_MainWindow.moc"
