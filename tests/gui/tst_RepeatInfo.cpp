/*
 * Tests the batch programming window TfrmRepeatInfo on its own, with no controller: its controls,
 * captions and spoken names, the limits its fields keep on typed and pasted text, and what Start
 * does with bad and good input. The helpers find controls by object name, type over a field as a
 * user would and press Start. Shown builds a window over an owner widget, with spies on its
 * Started and Closing signals. Each test reads the outcome from the window's state, the
 * MessageBoxRecorder's boxes, the Bell's beep count and Values(). Where a controller would answer,
 * the test calls SetStatus, SetProgress, AddReportLine, EnableStart or CloseWindow itself.
 */
#include "GuiTestSupport.h"
#include "MessageBox.h"
#include "dialogs/untRepeatInfo.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

// Registers the optional box type with Qt's meta-type system so it can be held in a QVariant.
Q_DECLARE_METATYPE(std::optional<MessageBoxRecorder::Box>)

namespace {

// Sixteen characters: the only length Start takes for a password. Whole.left(15) is refused as too
// short.
const QString Whole = QStringLiteral("0123456789ABCDEF");

// findChild searches all descendants, not just direct children. A missing name calls qFatal, which
// ends the whole test run and prints the name, rather than failing one test on a null pointer.
template <typename T> T* Control(const QWidget& window, const char* name) {
    T* control = window.findChild<T*>(QLatin1String(name));
    if (control == nullptr)
        qFatal("control %s missing", name);
    return control;
}

QLineEdit* Field(const QWidget& window, const char* name) {
    return Control<QLineEdit>(window, name);
}

// The name assistive tools read out. It is empty when Qt has no accessible interface for the
// control.
QString SpokenName(QWidget* control) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    return accessible == nullptr ? QString() : accessible->text(QAccessible::Name);
}

// The label whose buddy `field` is.
QLabel* LabelOf(const QWidget& window, QWidget* field) {
    // Returns the first label that has `field` as its buddy, or nullptr when there is none;
    // callers check for null before use.
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->buddy() == field)
            return label;
    return nullptr;
}

// Replaces the field's text the way a user does: select all, then type.
void TypeOver(QWidget* field, const QString& text) {
    // Selecting all first makes the typed text replace the old text, not add to it. Any field that
    // is not a QLineEdit must be a QPlainTextEdit, because the static_cast assumes it.
    field->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->selectAll();
    else
        static_cast<QPlainTextEdit*>(field)->selectAll();
    // keyClicks with an empty string sends nothing and would leave the old text selected. A
    // Backspace deletes the selection, as a user would, and the field's own handling decides what
    // is left, e.g. "0" in ediCounter.
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

void TypePasswords(const QWidget& window, const QString& newPass, const QString& confirm) {
    TypeOver(Field(window, "ediNewPass"), newPass);
    TypeOver(Field(window, "ediConfirmPass"), confirm);
}

// A real mouse click, so Start runs through the button's clicked signal just as it does for a
// user.
void PressStart(const QWidget& window) {
    QTest::mouseClick(Control<QPushButton>(window, "btnStart"), Qt::LeftButton);
}

// A window as the batch command sets it up for the HID model, shown.
struct Shown {
    CountingBeeper Bell;
    QWidget Owner;
    // Declared after Bell and Owner, so both are built before the window and outlive it. The spies
    // are declared after it, so they attach to a window that is already built.
    TfrmRepeatInfo Window{Bell, &Owner};
    QSignalSpy Starts{&Window, &TfrmRepeatInfo::Started};
    QSignalSpy Closings{&Window, &TfrmRepeatInfo::Closing};

    // false gives the legacy layout, in which the single-mode box is hidden.
    explicit Shown(bool hidFamily = true) {
        Window.SetHidFamily(hidFamily);
        Window.show();
    }
};

} // namespace

// Each private slot is one test. A slot ending in _data supplies rows to the test of the same
// name, which runs once per row.
class TestRepeatInfo : public QObject {
    Q_OBJECT

private slots:
    void windowShowsItsFieldsEmptyStatusAndButtons() {
        Shown shown(false);
        TfrmRepeatInfo& window = shown.Window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Repeat Info"));
        QVERIFY(window.isModal());

        auto* status = Control<QLabel>(window, "lblWait");
        QVERIFY(status->text().isEmpty());
        QVERIFY(status->font().bold());
        QCOMPARE(status->alignment(), Qt::Alignment(Qt::AlignCenter));

        auto* single = Control<QCheckBox>(window, "acbSingleDongle");
        QCOMPARE(single->text(), QStringLiteral("Single Mode"));
        QVERIFY(single->isChecked());
        QVERIFY2(!single->isVisible(), "a legacy batch has no single mode to choose");
        // Switching to the HID family after the window is shown brings the single-mode box into
        // view at once.
        window.SetHidFamily(true);
        QVERIFY(single->isVisible());
        QVERIFY(window.HidFamily());

        auto* progress = Control<QProgressBar>(window, "AdvProgress1");
        QCOMPARE(progress->minimum(), 0);
        QCOMPARE(progress->maximum(), 100);
        auto* report = Control<QPlainTextEdit>(window, "memReport");
        QVERIFY(report->isReadOnly());
        QCOMPARE(report->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        auto* start = Control<QPushButton>(window, "btnStart");
        auto* cancel = Control<QPushButton>(window, "btnClose");
        QCOMPARE(SpokenName(start), QStringLiteral("Start"));
        QCOMPARE(SpokenName(cancel), QStringLiteral("Cancel"));
        // Start is the dialog's default button, so Enter in a field presses it.
        QVERIFY(start->isDefault() && start->isEnabled() && cancel->isEnabled());
    }

    // Each row types over one field and compares the text the field keeps. For example, Timer
    // given "7x0-000" drops the letter and the minus, leaving 70000, which it caps to 65535.
    // Counter given "12ab3" keeps "123". Emptied counters show "0" again, while ediNetUser, with
    // no change handler, stays empty.
    void fieldsCarryTheirLabelAndKeepTheirLimits_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        struct Row {
            const char* Name;
            const char* Label;
            const char* Initial;
            QString Typed;
            QString Kept;
        };
        const Row rows[] = {
            {"ediNewPass", "New Password", "", "abcdefghijklmnopqrs", "abcdefghijklmnop"},
            {"ediConfirmPass", "Confirm Password", "", "abcdefghijklmnopqrs", "abcdefghijklmnop"},
            {"ediData", "Data", "", QString(151, u'x'), QString(150, u'x')},
            // Without a change handler the field takes any digits; "Start" judges them.
            {"ediNetUser", "Specified Network Users", "0", "70000", "70000"},
            {"ediCounter", "Counter", "0", "70000", "65535"},
            {"ediEXECounter", "EXE Counter", "0", "70000", "65535"},
            {"ediTimer", "Timer", "0", "7x0-000", "65535"},
            {"ediCounter", "Counter", "0", "12ab3", "123"},
            {"ediCounter", "Counter", "0", "", "0"},
            {"ediEXECounter", "EXE Counter", "0", "", "0"},
            {"ediTimer", "Timer", "0", "", "0"},
            {"ediNetUser", "Specified Network Users", "0", "", ""},
        };
        // The tag is the field name plus the first eight typed characters, so the 151-character
        // data row gets a short tag.
        for (const Row& row : rows)
            QTest::addRow("%s \"%s\"", row.Name, qPrintable(row.Typed.left(8)))
                << QString::fromLatin1(row.Name) << QString::fromLatin1(row.Label)
                << QString::fromLatin1(row.Initial) << row.Typed << row.Kept;
    }

    void fieldsCarryTheirLabelAndKeepTheirLimits() {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(QString, initial);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        Shown shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.Window));
        // Taken as a QWidget because ediData is a QPlainTextEdit and the other fields are
        // QLineEdits.
        auto* field = Control<QWidget>(shown.Window, qPrintable(name));
        QCOMPARE(SpokenName(field), label);
        QLabel* caption = LabelOf(shown.Window, field);
        QVERIFY(caption != nullptr);
        QCOMPARE(caption->text(), label);
        QVERIFY(caption->font().bold());

        const auto text = [field] {
            auto* line = qobject_cast<QLineEdit*>(field);
            return line != nullptr ? line->text() : static_cast<QPlainTextEdit*>(field)->toPlainText();
        };
        // The field must start at its initial text before typing, so `kept` is judged against a
        // known start.
        QCOMPARE(text(), initial);
        TypeOver(field, typed);
        QCOMPARE(text(), kept);
    }

    // The typed text has three blanks. Each field drops them and keeps the sixteen other
    // characters.
    void passwordsAreStarredAndDropTypedBlanks() {
        Shown shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.Window));
        for (const char* name : {"ediNewPass", "ediConfirmPass"}) {
            QLineEdit* field = Field(shown.Window, name);
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            TypeOver(field, QStringLiteral("0123 4567 89AB CDEF"));
            QCOMPARE(field->text(), Whole);
            QCOMPARE(field->displayText(), QString(16, u'*'));
        }
        // Six beeps are three dropped blanks in each of the two fields: one beep per blank.
        QCOMPARE(shown.Bell.Beeps, 6);
    }

    void startRefusesWhatIsNotAWholeMatchingPassword_data() {
        QTest::addColumn<QString>("newPass");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        const int warning = int(MessageBox::Icon::Warning);
        const int error = int(MessageBox::Icon::Error);
        const QString tooShort = QStringLiteral("The password must be 16 character");
        const QString notEqual = QStringLiteral("The password and confirm is not equal");
        // The length check uses the Warning icon; the mismatch check uses the Error icon. Every
        // refusal offers only Ok.
        QTest::newRow("15 characters") << Whole.left(15) << Whole.left(15) << tooShort << warning;
        QTest::newRow("empty") << QString() << QString() << tooShort << warning;
        // Length is judged first, on the new password alone.
        QTest::newRow("15 characters, unlike confirm") << Whole.left(15) << Whole << tooShort << warning;
        QTest::newRow("confirm differs") << Whole << QStringLiteral("0123456789ABCDEX") << notEqual << error;
        QTest::newRow("confirm differs in case") << Whole << Whole.toLower() << notEqual << error;
        // Length is judged on the new password only, so a 15-character confirm gets the mismatch
        // message, not the length one.
        QTest::newRow("confirm short") << Whole << Whole.left(15) << notEqual << error;
    }

    void startRefusesWhatIsNotAWholeMatchingPassword() {
        QFETCH(QString, newPass);
        QFETCH(QString, confirm);
        QFETCH(QString, text);
        QFETCH(int, icon);
        MessageBoxRecorder boxes;
        Shown shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.Window));
        // A line already in the report shows that a refused Start leaves it alone. An accepted
        // Start clears it, as a later test shows.
        shown.Window.AddReportLine(QStringLiteral("Finished."));
        TypePasswords(shown.Window, newPass, confirm);

        PressStart(shown.Window);

        // Exactly one box: the first failed check stops Start, so no second message follows.
        QCOMPARE(boxes.Shown().size(), std::size_t(1));
        QCOMPARE(boxes.Shown().front().Text, text);
        QCOMPARE(int(boxes.Shown().front().Icon), icon);
        QVERIFY(boxes.Shown().front().Buttons == MessageBox::Buttons::Ok);
        // Nothing starts and the window is as it was.
        QCOMPARE(shown.Starts.count(), 0);
        QVERIFY(Control<QPushButton>(shown.Window, "btnStart")->isEnabled());
        QVERIFY(Control<QCheckBox>(shown.Window, "acbSingleDongle")->isEnabled());
        QCOMPARE(Control<QPlainTextEdit>(shown.Window, "memReport")->toPlainText(),
                 QStringLiteral("Finished."));
        QVERIFY(shown.Window.isVisible());
    }

    // Blanks never get into a password field by typing or pasting, so a pasted password with one
    // starts without it; only text the program sets can carry a blank to the blank check.
    void aBlankInAPastedPasswordIsDroppedBeforeStart() {
        MessageBoxRecorder boxes;
        Shown shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.Window));
        QApplication::clipboard()->setText(QStringLiteral("01234567 89ABCDEF"));
        for (const char* name : {"ediNewPass", "ediConfirmPass"}) {
            QLineEdit* field = Field(shown.Window, name);
            field->setFocus();
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(field->text(), Whole);
        }
        // One beep per paste, even though the pasted text holds one blank.
        QCOMPARE(shown.Bell.Beeps, 2);
        PressStart(shown.Window);
        QVERIFY(boxes.Shown().empty());
        QCOMPARE(shown.Starts.count(), 1);
        // Values() holds what Start handed over, with the blank already dropped.
        QCOMPARE(shown.Window.Values()->NewPassword, Whole.toStdString());
    }

    void aBlankSetIntoThePasswordIsRefusedOnStart() {
        MessageBoxRecorder boxes;
        Shown shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.Window));
        // setText skips the typing filter, so the blank reaches Start. At 8 + 1 + 7 = 16
        // characters it passes the length check and fails on the blank check.
        const QString spaced = QStringLiteral("01234567 9ABCDEF");
        Field(shown.Window, "ediNewPass")->setText(spaced);
        Field(shown.Window, "ediConfirmPass")->setText(spaced);
        // Focus is moved away first, so that focus returning to ediNewPass shows the refusal moved
        // it there.
        Field(shown.Window, "ediCounter")->setFocus();
        QTRY_VERIFY(Field(shown.Window, "ediCounter")->hasFocus());

        PressStart(shown.Window);

        QCOMPARE(boxes.Shown().size(), std::size_t(1));
        QCOMPARE(boxes.Shown().front().Text,
                 QStringLiteral("Your password is contained space character, please remove it."));
        QVERIFY(boxes.Shown().front().Icon == MessageBox::Icon::Warning);
        QVERIFY(boxes.Shown().front().Buttons == MessageBox::Buttons::Ok);
        QTRY_VERIFY(Field(shown.Window, "ediNewPass")->hasFocus());
        QCOMPARE(shown.Starts.count(), 0);
        QVERIFY(Control<QPushButton>(shown.Window, "btnStart")->isEnabled());
    }

    // With no limit, the field keeps whatever digits are typed and Start judges the range 0 to
    // 65535, so 65536, twenty digits and an empty field are refused. With the 65535 limit, the
    // handler caps 70000 and puts 0 back in an emptied field, so Start takes both.
    void networkUsersTheDongleCannotHoldAreRefused_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<int>("value");
        // The limits are passed as ints for the data column and turned back into NetUserLimit when
        // the handler is installed.
        const int none = int(NetUserLimit::None);
        const int word = int(NetUserLimit::Max65535);
        QTest::newRow("no limit, 65535") << none << "65535"
                                         << "65535" << true << 65535;
        QTest::newRow("no limit, 65536") << none << "65536"
                                         << "65536" << false << 0;
        QTest::newRow("no limit, 20 digits") << none << "99999999999999999999"
                                             << "99999999999999999999" << false << 0;
        QTest::newRow("no limit, emptied") << none << ""
                                           << "" << false << 0;
        QTest::newRow("word limit, 70000") << word << "70000"
                                           << "65535" << true << 65535;
        QTest::newRow("word limit, emptied") << word << ""
                                             << "0" << true << 0;
    }

    void networkUsersTheDongleCannotHoldAreRefused() {
        QFETCH(int, limit);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, starts);
        QFETCH(int, value);
        MessageBoxRecorder boxes;
        Shown window;
        window.Window.InstallNetUserChangeHandler(NetUserLimit(limit));
        QVERIFY(QTest::qWaitForWindowExposed(&window.Window));
        TypePasswords(window.Window, Whole, Whole);
        QLineEdit* netUser = Field(window.Window, "ediNetUser");
        TypeOver(netUser, typed);
        QCOMPARE(netUser->text(), shown);
        // Focus leaves ediNetUser, so that its return there marks the field the refusal points to.
        Field(window.Window, "ediCounter")->setFocus();

        PressStart(window.Window);

        QCOMPARE(window.Starts.count(), starts ? 1 : 0);
        if (starts) {
            QVERIFY(boxes.Shown().empty());
            QCOMPARE(int(window.Window.Values()->SpecifiedNetworkUsers), value);
            return;
        }
        // A refused Start leaves Values() empty and keeps the field's text as it was.
        QVERIFY(!window.Window.Values().has_value());
        QCOMPARE(boxes.Shown().size(), std::size_t(1));
        QCOMPARE(boxes.Shown().front().Text,
                 QStringLiteral("Specified Network Users must be a number from 0 to 65535."));
        QVERIFY(boxes.Shown().front().Icon == MessageBox::Icon::Warning);
        QTRY_VERIFY(netUser->hasFocus());
        QVERIFY(Control<QPushButton>(window.Window, "btnStart")->isEnabled());
        QCOMPARE(netUser->text(), shown);
    }

    void legacy202LimitsDataAndNetworkUsers() {
        MessageBoxRecorder boxes;
        Shown shown(false);
        TfrmRepeatInfo& window = shown.Window;
        // A 60-character data limit together with a 255 network-user cap.
        window.SetDataMaxLength(60);
        window.InstallNetUserChangeHandler(NetUserLimit::Max255);
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* data = Control<QPlainTextEdit>(window, "ediData");
        QVERIFY(data->isVisible());
        QCOMPARE(SpokenName(data), QStringLiteral("Data"));
        QLabel* caption = LabelOf(window, data);
        QVERIFY(caption != nullptr);
        QCOMPARE(caption->text(), QStringLiteral("Data"));
        TypeOver(data, QString(61, u'd'));
        QCOMPARE(data->toPlainText(), QString(60, u'd'));
        data->selectAll();
        // The whole text is selected before pasting, so 70 characters replace it and the
        // 60-character limit applies to the paste as a whole.
        QApplication::clipboard()->setText(QString(70, u'p'));
        QTest::keyClick(data, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(data->toPlainText(), QString(60, u'p'));

        // The new field keeps its place in the tab order.
        Field(window, "ediConfirmPass")->setFocus();
        // The tab order runs ediConfirmPass, then ediData, then ediNetUser.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), data);
        QTest::keyClick(data, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Field(window, "ediNetUser"));

        QLineEdit* netUser = Field(window, "ediNetUser");
        for (const auto& [typed, kept] :
             {std::pair{"255", "255"}, {"256", "255"}, {"300", "255"}, {"", "0"}}) {
            TypeOver(netUser, QString::fromLatin1(typed));
            QCOMPARE(netUser->text(), QString::fromLatin1(kept));
        }
        // Escape still reaches the window from the new field.
        QTest::keyClick(data, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
    }

    void startLocksSingleModeAndHandsOverTheValues() {
        MessageBoxRecorder boxes;
        Shown shown;
        TfrmRepeatInfo& window = shown.Window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* single = Control<QCheckBox>(window, "acbSingleDongle");
        auto* report = Control<QPlainTextEdit>(window, "memReport");
        auto* start = Control<QPushButton>(window, "btnStart");
        // The box starts checked, so this click switches single mode off, and the handed values
        // show SingleMode false.
        single->click();
        window.AddReportLine(QStringLiteral("Programming HID-1 ..."));
        TypePasswords(window, Whole, Whole);
        // Pasted: the test keyboard types ASCII only.
        auto* data = Control<QPlainTextEdit>(window, "ediData");
        data->setFocus();
        QApplication::clipboard()->setText(QStringLiteral("Caf\u00e9 line"));
        QTest::keyClick(data, Qt::Key_V, Qt::ControlModifier);
        TypeOver(Field(window, "ediNetUser"), QStringLiteral("12"));
        TypeOver(Field(window, "ediCounter"), QStringLiteral("345"));
        // 70000 is typed to show the cap: ExeCounter is handed over as 65535.
        TypeOver(Field(window, "ediEXECounter"), QStringLiteral("70000"));
        TypeOver(Field(window, "ediTimer"), QStringLiteral("6789"));

        std::optional<RepeatValues> handed;
        // Runs while Started is being emitted, so it sees the window as the controller first sees
        // it.
        connect(&window, &TfrmRepeatInfo::Started, this, [&] {
            // By the time the controller hears of it, the window is locked.
            QVERIFY(!single->isEnabled() && !start->isEnabled());
            handed = window.Values();
        });
        PressStart(window);

        QVERIFY(boxes.Shown().empty());
        QCOMPARE(shown.Starts.count(), 1);
        QVERIFY(handed.has_value());
        QCOMPARE(handed->NewPassword, Whole.toStdString());
        QCOMPARE(handed->ConfirmPassword, Whole.toStdString());
        // "é" arrives as the single byte 0xE9, so the data is handed over one byte per character,
        // not as UTF-8.
        QCOMPARE(handed->Data, std::string("Caf\xe9 line"));
        QCOMPARE(handed->SpecifiedNetworkUsers, uint16_t(12));
        QCOMPARE(handed->Counter, uint16_t(345));
        QCOMPARE(handed->ExeCounter, uint16_t(65535));
        QCOMPARE(handed->Timer, uint16_t(6789));
        QVERIFY(!handed->SingleMode);
        // Start clears the report line added before it.
        QVERIFY(report->toPlainText().isEmpty());

        // The controller reports back; the next set may start, still in the mode chosen.
        window.SetStatus(QStringLiteral("Data Saved\nPlease plug the next dongle"));
        window.SetProgress(70);
        window.AddReportLine(QStringLiteral("Programming HID-1 ..."));
        window.AddReportLine(QStringLiteral("Finished."));
        QCOMPARE(Control<QLabel>(window, "lblWait")->text(),
                 QStringLiteral("Data Saved\nPlease plug the next dongle"));
        QCOMPARE(Control<QProgressBar>(window, "AdvProgress1")->value(), 70);
        QCOMPARE(report->toPlainText(), QStringLiteral("Programming HID-1 ...\nFinished."));
        // EnableStart brings back Start only. The single-mode box stays disabled, so the click
        // after it leaves the box unchecked.
        window.EnableStart();
        QVERIFY(start->isEnabled());
        QVERIFY(!single->isEnabled());
        QTest::mouseClick(single, Qt::LeftButton);
        QVERIFY(!single->isChecked());
        PressStart(window);
        QCOMPARE(shown.Starts.count(), 2);
        // The second Start is counted and clears the report again.
        QVERIFY(report->toPlainText().isEmpty());
    }

    void cancelAsksAndTheControllerCloses() {
        Shown shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.Window));
        auto* cancel = Control<QPushButton>(shown.Window, "btnClose");
        // Cancel only asks: Closing is emitted with CloseWay::Cancel, the button disables itself
        // and the window stays open until CloseWindow.
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(shown.Closings.count(), 1);
        QVERIFY(shown.Closings.at(0).at(0).value<TfrmRepeatInfo::CloseWay>() ==
                TfrmRepeatInfo::CloseWay::Cancel);
        QVERIFY(!cancel->isEnabled());
        QVERIFY(shown.Window.isVisible());
        // A second press cannot ask again.
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(shown.Closings.count(), 1);

        // Closing the window from code emits no second Closing.
        shown.Window.CloseWindow();
        QVERIFY(!shown.Window.isVisible());
        QCOMPARE(shown.Closings.count(), 1);
    }

    void escapeAndTheCloseBoxCloseTheModalWindow_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("close box") << false;
    }

    void escapeAndTheCloseBoxCloseTheModalWindow() {
        QFETCH(bool, escape);
        CountingBeeper beeper;
        QWidget owner;
        TfrmRepeatInfo window(beeper, &owner);
        QSignalSpy closings(&window, &TfrmRepeatInfo::Closing);
        // Runs once exec() has shown the modal window. The test requires that it ran and did not
        // time out.
        ModalAction leave([escape](QWidget* modal) {
            if (escape)
                QTest::keyClick(Field(*modal, "ediCounter"), Qt::Key_Escape);
            else
                modal->close();
        });
        const int result = window.exec();
        QVERIFY(leave.Acted());
        QVERIFY(!leave.TimedOut());
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(closings.count(), 1);
        // The close box is reported as CloseWay::Escape too, and both ways end exec() with
        // Rejected.
        QVERIFY(closings.at(0).at(0).value<TfrmRepeatInfo::CloseWay>() == TfrmRepeatInfo::CloseWay::Escape);
    }

    // A controller that closes the window as soon as it hears of Escape does not close it twice.
    void escapeClosesOnceWhenTheControllerClosesAtOnce() {
        Shown shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.Window));
        QSignalSpy finished(&shown.Window, &QDialog::finished);
        // Wired straight to CloseWindow, so the window closes while the Escape is still being
        // handled. A finished count of one shows it closes only once.
        connect(&shown.Window, &TfrmRepeatInfo::Closing, &shown.Window, &TfrmRepeatInfo::CloseWindow);
        QTest::keyClick(Field(shown.Window, "ediTimer"), Qt::Key_Escape);
        QVERIFY(!shown.Window.isVisible());
        QCOMPARE(finished.count(), 1);
    }
};

// Builds the application and runs the slots in order. The moc include is needed because the
// Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestRepeatInfo)
#include "tst_RepeatInfo.moc"
