/*
 * Drives TfrmChangePassword through Qt Test as a user would, and checks its look, its OK rules,
 * how it closes, and how text reaching its three password fields is filtered. The helpers in the
 * anonymous namespace find controls by object name and feed text into a field by any Way: key
 * clicks, clipboard paste, context-menu paste, middle click, drag and drop, or an input-method
 * commit. Each test builds its own dialog over a fresh owner widget with a CountingBeeper. Tests
 * that check messages create a MessageBoxRecorder before the dialog and read its boxes back
 * through Shown(). Data-driven slots come in pairs: a _data slot builds the rows, and the matching
 * slot fetches them by column name.
 */
#include "GuiTestSupport.h"
#include "MessageBox.h"
#include "dialogs/untChangePassword.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <optional>

// How text comes into a password field.
enum class Way { Typed, PasteKey, PasteInsertKey, MenuPaste, MiddleClick, Drop, InputMethod };
// Registering Way with the meta-type system lets QTest::addColumn<Way> and QFETCH carry it as a
// data column; the optional Box is registered for the same reason.
Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(std::optional<MessageBoxRecorder::Box>)

namespace {

// Order matters: okRefusesAPasswordADongleCannotKeep_data pairs FieldNames[i] with labels[i], so
// both arrays must list the fields in the same order.
const char* const FieldNames[] = {"ediCurrentPass", "ediNewPass", "ediConfirmPass"};

// qFatal aborts the whole test run, not just the current slot, so a renamed control stops every
// test rather than failing one with a null pointer.
template <typename T> T* Control(const QWidget& window, const char* name) {
    T* control = window.findChild<T*>(QLatin1String(name));
    if (control == nullptr)
        qFatal("control %s missing", name);
    return control;
}

// Every password field is a QLineEdit, so this is Control fixed to that type.
QLineEdit* Field(const QWidget& dialog, const char* name) {
    return Control<QLineEdit>(dialog, name);
}

// What a screen reader announces for the control.
QString SpokenName(QWidget* control) {
    // A widget with no accessible interface yields an empty string, so the caller's QCOMPARE fails
    // instead of dereferencing null.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    return accessible == nullptr ? QString() : accessible->text(QAccessible::Name);
}

// Picks "Paste" in the field's context menu.
void PasteFromMenu(QLineEdit* field) {
    // A Keyboard-reason event at the field's centre opens the standard context menu. The code then
    // expects that menu to be the active popup once sendEvent returns.
    QContextMenuEvent open(QContextMenuEvent::Keyboard, field->rect().center(),
                           field->mapToGlobal(field->rect().center()));
    QApplication::sendEvent(field, &open);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // QVERIFY only returns from this helper, so callers must check QTest::currentTestFailed()
    // before going on.
    QVERIFY(menu != nullptr);
    QAction* paste = nullptr;
    // Standard menu texts carry a mnemonic and may carry a shortcut suffix, so the match is by
    // prefix. If several actions matched, the last one would win.
    for (QAction* action : menu->actions())
        if (action->text().startsWith(QStringLiteral("&Paste")))
            paste = action;
    QVERIFY(paste != nullptr && paste->isEnabled());
    paste->trigger();
    menu->close();
}

void DropOn(QLineEdit* field, const QString& text) {
    QMimeData data;
    data.setText(text);
    // Dropping at the top-right corner puts the cursor past the end of the current text.
    const QPoint end = field->rect().topRight();
    // The drag-enter event goes first so the field accepts the drag; the drop that follows is then
    // checked for acceptance.
    QDragEnterEvent enter(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDropEvent drop(QPointF(end), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
    QVERIFY(drop.isAccepted());
}

// For every clipboard way the text is first placed on the clipboard. MiddleClick uses the
// X11-style selection clipboard instead of the normal one.
void Deliver(Way way, QLineEdit* field, const QString& text) {
    QClipboard* clipboard = QApplication::clipboard();
    switch (way) {
    case Way::Typed:
        // keyClicks sends one key event per character, so a filter sees and can beep for each
        // blank separately.
        QTest::keyClicks(field, text);
        break;
    case Way::PasteKey:
        clipboard->setText(text);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        break;
    case Way::PasteInsertKey:
        clipboard->setText(text);
        QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
        break;
    case Way::MenuPaste:
        clipboard->setText(text);
        PasteFromMenu(field);
        break;
    case Way::MiddleClick:
        clipboard->setText(text, QClipboard::Selection);
        QTest::mouseClick(field, Qt::MiddleButton, Qt::NoModifier, field->rect().center());
        break;
    case Way::Drop:
        DropOn(field, text);
        break;
    case Way::InputMethod: {
        // A commit with no preedit inserts the text at the cursor, as a finished composition from
        // an input method would.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(field, &commit);
        break;
    }
    }
}

} // namespace

class TestChangePassword : public QObject {
    Q_OBJECT

private slots:
    // One row per field. Only the current password's caption is yellow; the two new-password
    // captions are white.
    void dialogShowsThreeStarredFields_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("labelName");
        QTest::addColumn<QColor>("labelColour");
        struct Row {
            const char* Field;
            const char* Label;
            const char* LabelName;
            Qt::GlobalColor Colour;
        };
        const Row rows[] = {{"ediCurrentPass", "Current Password", "lblCurrentPass", Qt::yellow},
                            {"ediNewPass", "New Password", "lblNewPass", Qt::white},
                            {"ediConfirmPass", "Confirm Password", "lblConfirmPass", Qt::white}};
        for (const Row& row : rows)
            QTest::newRow(row.Field) << QString::fromLatin1(row.Field) << QString::fromLatin1(row.Label)
                                     << QString::fromLatin1(row.LabelName) << QColor(row.Colour);
    }

    void dialogShowsThreeStarredFields() {
        QFETCH(QString, field);
        QFETCH(QString, label);
        QFETCH(QString, labelName);
        QFETCH(QColor, labelColour);
        // No MessageBoxRecorder is made here because this test triggers no message.
        CountingBeeper beeper;
        QWidget owner;
        TfrmChangePassword dialog(beeper, &owner);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Change Password"));
        QVERIFY(dialog.isModal());
        // A dialog never closed reports not accepted.
        QVERIFY(!dialog.Accepted());

        auto* panel = Control<QWidget>(dialog, "pnlChangePassword");
        QVERIFY(panel->autoFillBackground());
        QCOMPARE(panel->palette().color(QPalette::Window), QColor(0x6C, 0x6C, 0x6C));
        auto* caption = Control<QLabel>(dialog, qPrintable(labelName));
        QCOMPARE(caption->text(), label);
        QCOMPARE(caption->palette().color(QPalette::WindowText), labelColour);
        QVERIFY(caption->font().bold());
        // The caption and its buddy field must both be announced with the caption text, so the
        // screen reader names the field by its label.
        QCOMPARE(SpokenName(caption), label);

        QLineEdit* edit = Field(dialog, qPrintable(field));
        QVERIFY(panel->isAncestorOf(caption) && panel->isAncestorOf(edit));
        QCOMPARE(caption->buddy(), edit);
        QCOMPARE(SpokenName(edit), label);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(edit->maxLength(), 16);
        QVERIFY(edit->font().bold());
        // The bold style and pixel size are checked on the field itself, not only on its caption.
        QCOMPARE(edit->font().pixelSize(), 13);

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        edit->setFocus();
        // Nineteen characters typed into a 16-character field: maxLength drops the last three
        // ("qrs"), and Password echo shows 16 asterisks.
        QTest::keyClicks(edit, QStringLiteral("abcdefghijklmnopqrs"));
        QCOMPARE(edit->text(), QStringLiteral("abcdefghijklmnop"));
        QCOMPARE(edit->displayText(), QString(16, u'*'));
    }

    void buttonsSitUnderThePanelAndTheDialogOverItsOwner() {
        CountingBeeper beeper;
        QWidget owner;
        // The owner is given a fixed, shown geometry so the dialog has a known frame to centre
        // over.
        owner.setGeometry(200, 150, 800, 600);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        TfrmChangePassword dialog(beeper, &owner);
        auto* ok = Control<QPushButton>(dialog, "Button2");
        auto* cancel = Control<QPushButton>(dialog, "Button3");
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(SpokenName(ok), QStringLiteral("OK"));
        QCOMPARE(SpokenName(cancel), QStringLiteral("Cancel"));
        // OK is the default button, so Return in any field presses it; okChecksThatEnoughWasGiven
        // relies on this.
        QVERIFY(ok->isDefault() && !cancel->isDefault());

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QWidget* panel = Control<QWidget>(dialog, "pnlChangePassword");
        // Both buttons must start at or below the panel's bottom edge, in dialog coordinates.
        QVERIFY(ok->mapTo(&dialog, QPoint()).y() >= panel->geometry().bottom());
        QVERIFY(cancel->mapTo(&dialog, QPoint()).y() >= panel->geometry().bottom());
        const QPoint offCentre = dialog.frameGeometry().center() - owner.frameGeometry().center();
        // Up to 4 pixels of Manhattan distance between the two frame centres is tolerated, and the
        // offset is printed on failure.
        QVERIFY2(offCentre.manhattanLength() <= 4,
                 qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
        // The user starts with the current password.
        QTRY_VERIFY(Field(dialog, "ediCurrentPass")->hasFocus());
    }

    // Rules the rows pin down: a current password of 1 to 15 characters gets the length warning;
    // an empty current password with an empty new one gets the error, even when only a
    // confirmation is given; anything else closes. For example, "" / "abc" / "xyz" closes, because
    // the dialog does not compare new with confirm.
    void okChecksThatEnoughWasGiven_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("newPass");
        QTest::addColumn<QString>("confirm");
        // The Answer member of each Box is set but never compared by the test slot.
        QTest::addColumn<std::optional<MessageBoxRecorder::Box>>("refusal"); // none: the dialog closes
        const QString whole = QStringLiteral("0123456789ABCDEF");
        const MessageBoxRecorder::Box tooShort{QStringLiteral("The current password must be 16 character"),
                                               MessageBox::Icon::Warning, MessageBox::Buttons::Ok,
                                               MessageBox::Answer::Ok};
        const MessageBoxRecorder::Box nothing{QStringLiteral("Please enter password"),
                                              MessageBox::Icon::Error, MessageBox::Buttons::Ok,
                                              MessageBox::Answer::Ok};
        const std::optional<MessageBoxRecorder::Box> closes;
        struct Case {
            const char* Name;
            QString Current;
            QString New;
            QString Confirm;
            std::optional<MessageBoxRecorder::Box> Refusal;
        };
        const Case cases[] = {
            {"10-character current", "abcdefghij", whole, whole, tooShort},
            {"15-character current", whole.left(15), whole, whole, tooShort},
            {"1-character current, nothing new", "a", "", "", tooShort},
            {"all empty", "", "", "", nothing},
            {"confirmation alone", "", "", whole, nothing},
            {"empty current, new given", "", whole, whole, closes},
            {"16-character current", whole, whole, whole, closes},
            {"16-character current, nothing new", whole, "", "", closes},
            // Length and match of the new password are the caller's to judge.
            {"short new password, unlike confirmation", "", "abc", "xyz", closes},
        };
        for (const Case& c : cases)
            QTest::newRow(c.Name) << c.Current << c.New << c.Confirm << c.Refusal;
    }

    void okChecksThatEnoughWasGiven() {
        QFETCH(QString, current);
        QFETCH(QString, newPass);
        QFETCH(QString, confirm);
        QFETCH(std::optional<MessageBoxRecorder::Box>, refusal);
        MessageBoxRecorder boxes;
        CountingBeeper beeper;
        QWidget owner;
        TfrmChangePassword dialog(beeper, &owner);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClicks(Field(dialog, "ediCurrentPass"), current);
        QTest::keyClicks(Field(dialog, "ediNewPass"), newPass);
        QLineEdit* confirmField = Field(dialog, "ediConfirmPass");
        QTest::keyClicks(confirmField, confirm);
        // Focus is moved to the confirm field before OK, so the later check that a warning moves
        // focus to the current field really tests a move.
        confirmField->setFocus();
        QTRY_VERIFY(confirmField->hasFocus());

        QTest::mouseClick(Control<QPushButton>(dialog, "Button2"), Qt::LeftButton);

        // The getters are read before the outcome is judged: they return what was typed whether OK
        // closed the dialog or was refused.
        QCOMPARE(dialog.CurrentPassword(), current);
        QCOMPARE(dialog.NewPassword(), newPass);
        QCOMPARE(dialog.ConfirmPassword(), confirm);
        if (!refusal) {
            QVERIFY(boxes.Shown().empty());
            QVERIFY(!dialog.isVisible());
            QVERIFY(dialog.Accepted());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            return;
        }
        // Exactly one box is expected, and its text, icon and buttons are compared.
        QCOMPARE(boxes.Shown().size(), std::size_t(1));
        const MessageBoxRecorder::Box& shown = boxes.Shown().front();
        QCOMPARE(shown.Text, refusal->Text);
        QVERIFY(shown.Icon == refusal->Icon);
        QVERIFY(shown.Buttons == refusal->Buttons);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.Accepted());
        // Only the length warning moves focus to the current-password field; the error for an
        // empty entry is not checked for focus.
        if (refusal->Icon == MessageBox::Icon::Warning)
            QTRY_VERIFY(Field(dialog, "ediCurrentPass")->hasFocus());

        // Still open, the dialog takes a better answer.
        QLineEdit* currentField = Field(dialog, "ediCurrentPass");
        // Select-all followed by typing replaces the short password with a 16-character one, which
        // passes the length rule.
        currentField->selectAll();
        QTest::keyClicks(currentField, QStringLiteral("0123456789abcdef"));
        // Return triggers the default OK button. The box count staying at 1 shows no second
        // message was raised.
        QTest::keyClick(currentField, Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
        QVERIFY(dialog.Accepted());
        QCOMPARE(boxes.Shown().size(), std::size_t(1));
    }

    void leavingRecordsTheAnswer_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("accepted");
        // Each way of leaving maps to the expected Accepted() value and exec() result.
        for (const auto& [way, accepted] : {std::pair{"OK", true},
                                            {"Enter", true},
                                            {"Cancel", false},
                                            {"Escape", false},
                                            {"close box", false}})
            QTest::newRow(way) << QString::fromLatin1(way) << accepted;
    }

    void leavingRecordsTheAnswer() {
        QFETCH(QString, way);
        QFETCH(bool, accepted);
        MessageBoxRecorder boxes;
        CountingBeeper beeper;
        QWidget owner;
        TfrmChangePassword dialog(beeper, &owner);
        // exec() blocks in its own event loop, so the user's actions run in a callback handed the
        // modal widget. Acted() and TimedOut() later show whether that callback ran before any
        // timeout.
        ModalAction leave([&](QWidget* modal) {
            // Enough for OK: no current password, a new one.
            QLineEdit* newField = Field(*modal, "ediNewPass");
            QTest::keyClicks(newField, QStringLiteral("0123456789ABCDEF"));
            // "close box" falls through to the final else and closes the window directly, which
            // counts as rejected.
            if (way == QStringLiteral("OK"))
                QTest::mouseClick(Control<QPushButton>(*modal, "Button2"), Qt::LeftButton);
            else if (way == QStringLiteral("Cancel"))
                QTest::mouseClick(Control<QPushButton>(*modal, "Button3"), Qt::LeftButton);
            else if (way == QStringLiteral("Enter"))
                QTest::keyClick(newField, Qt::Key_Return);
            else if (way == QStringLiteral("Escape"))
                QTest::keyClick(newField, Qt::Key_Escape);
            else
                modal->close();
        });
        const int result = dialog.exec();
        QVERIFY(leave.Acted());
        QVERIFY(!leave.TimedOut());
        QVERIFY(boxes.Shown().empty());
        QCOMPARE(dialog.Accepted(), accepted);
        QCOMPARE(result, accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
        // The new password stays readable after every way out, including Cancel and Escape.
        QCOMPARE(dialog.NewPassword(), QStringLiteral("0123456789ABCDEF"));
    }

    void blanksStayOutOfEveryField_data() {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("beeps");
        struct Case {
            const char* Name;
            QString Text;
            QString Kept;
            int Beeps;
        };
        // Typing beeps once per blank because each character arrives alone. For example, " a  b "
        // holds four blanks, so it gives four beeps.
        const Case typed[] = {{"typed", "ab cd", "abcd", 1},
                              {"typed, each blank beeps", " a  b ", "ab", 4},
                              {"typed, no blank", "abcd", "abcd", 0}};
        for (const Case& c : typed)
            QTest::newRow(c.Name) << Way::Typed << c.Text << c.Kept << c.Beeps;
        // Text arriving in one piece beeps at most once, however many blanks it holds: " ab  cd "
        // has four blanks but gives one beep.
        const Case pasted[] = {{"one beep", " ab  cd ", "abcd", 1},
                               {"no blank", "abcd", "abcd", 0},
                               // Blanks go before the length limit cuts: a grouped password fits.
                               {"grouped", "1234 5678 9012 3456", "1234567890123456", 1},
                               {"over-long", "0123456789ABCDEFGH", "0123456789ABCDEF", 0},
                               {"blanks only", "   ", "", 1}};
        // MiddleClick is left out here; middleClickPastesTheSelectionWithoutBlanks covers it and
        // skips where no selection exists.
        const std::pair<const char*, Way> ways[] = {{"Ctrl+V", Way::PasteKey},
                                                    {"Shift+Insert", Way::PasteInsertKey},
                                                    {"menu", Way::MenuPaste},
                                                    {"drop", Way::Drop},
                                                    {"input method", Way::InputMethod}};
        for (const auto& [wayName, way] : ways)
            for (const Case& c : pasted)
                QTest::addRow("%s: %s", wayName, c.Name) << way << c.Text << c.Kept << c.Beeps;
    }

    void blanksStayOutOfEveryField() {
        QFETCH(Way, way);
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QFETCH(int, beeps);
        CountingBeeper beeper;
        QWidget owner;
        TfrmChangePassword dialog(beeper, &owner);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // All three fields share one beeper, so the expected count grows by the row's beeps after
        // each field.
        int expectedBeeps = 0;
        for (const char* name : FieldNames) {
            QLineEdit* field = Field(dialog, name);
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
            Deliver(way, field, text);
            // Helpers such as PasteFromMenu and DropOn fail through QVERIFY, which only returns
            // from the helper, so the slot stops here.
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(field->text(), kept);
            expectedBeeps += beeps;
            QCOMPARE(beeper.Beeps, expectedBeeps);
        }
    }

    // Each field gets two rows, both 16 UTF-16 units long so maxLength keeps them whole. The first
    // is 15 digits plus the euro sign. The second is 14 digits plus a character beyond the first
    // plane, which takes two units.
    void okRefusesAPasswordADongleCannotKeep_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        const QString labels[] = {QStringLiteral("Current Password"), QStringLiteral("New Password"),
                                  QStringLiteral("Confirm Password")};
        const QString whole = QStringLiteral("0123456789ABCDEF");
        for (int i = 0; i < 3; ++i) {
            const char* field = FieldNames[i];
            QTest::addRow("%s, euro sign", field) << field << labels[i] << whole.left(15) + QChar(0x20AC) << true;
            QTest::addRow("%s, beyond the first plane", field)
                << field << labels[i] << whole.left(14) + QStringLiteral("\U0001F511") << true;
        }
        // Every character of the code page is a dongle's: the dialog closes.
        QTest::newRow("accented letters") << "ediNewPass" << QString() << QStringLiteral("P\u00E4ssw\u00F6rd-0123\u00FF")
                                          << false;
    }

    // OK names the field that holds a character the dongle cannot keep (never the character: it is
    // a password) and keeps the dialog open with that field selected.
    void okRefusesAPasswordADongleCannotKeep() {
        QFETCH(QString, field);
        QFETCH(QString, label);
        QFETCH(QString, text);
        QFETCH(bool, refused);
        MessageBoxRecorder boxes;
        CountingBeeper beeper;
        QWidget owner;
        TfrmChangePassword dialog(beeper, &owner);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // All three fields first get a valid 16-character password, so the chosen field is the
        // only cause of any refusal.
        for (const char* name : FieldNames)
            QTest::keyClicks(Field(dialog, name), QStringLiteral("0123456789abcdef"));
        QLineEdit* chosen = Field(dialog, qPrintable(field));
        chosen->setFocus();
        // Select-all makes the paste replace the valid text rather than add to it.
        chosen->selectAll();
        Deliver(Way::PasteKey, chosen, text);
        // The field accepts the character on entry; only OK refuses it.
        QCOMPARE(chosen->text(), text);

        QTest::mouseClick(Control<QPushButton>(dialog, "Button2"), Qt::LeftButton);

        if (!refused) {
            QVERIFY(boxes.Shown().empty());
            QVERIFY(dialog.Accepted());
            return;
        }
        QCOMPARE(boxes.Shown().size(), std::size_t(1));
        QCOMPARE(boxes.Shown()[0].Text,
                 label + QStringLiteral(": a character typed is not in the ISO 8859-1 (Latin-1) code page, the only "
                                        "characters a dongle keeps."));
        QVERIFY(boxes.Shown()[0].Icon == MessageBox::Icon::Warning);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.Accepted());
        QTRY_VERIFY(chosen->hasFocus());
        // The whole offending text comes back selected, ready to be typed over.
        QCOMPARE(chosen->selectedText(), text);
    }

    // Pasted text goes where the cursor is and replaces the selection, as in any field.
    void pasteWithoutBlanksReplacesTheSelection() {
        CountingBeeper beeper;
        QWidget owner;
        TfrmChangePassword dialog(beeper, &owner);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit* field = Field(dialog, "ediNewPass");
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("abcdef"));
        // Selection (2,2) covers "cd". "X Y" loses its blank, becomes "XY", replaces it, and gives
        // "abXYef".
        field->setSelection(2, 2);
        Deliver(Way::PasteKey, field, QStringLiteral("X Y"));
        QCOMPARE(field->text(), QStringLiteral("abXYef"));
        // With no selection, the menu paste of "1 2" goes in after "a" as "12", giving "a12bXYef".
        field->setCursorPosition(1);
        Deliver(Way::MenuPaste, field, QStringLiteral("1 2"));
        QCOMPARE(field->text(), QStringLiteral("a12bXYef"));
        // One beep per paste, each of which held a blank.
        QCOMPARE(beeper.Beeps, 2);
    }

    // Only where the desktop keeps a selection (X11, not offscreen).
    void middleClickPastesTheSelectionWithoutBlanks() {
        // supportsSelection() is false where no selection clipboard exists, and the test skips
        // there.
        if (!QApplication::clipboard()->supportsSelection())
            QSKIP("this platform keeps no selection");
        CountingBeeper beeper;
        QWidget owner;
        TfrmChangePassword dialog(beeper, &owner);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (const char* name : FieldNames) {
            QLineEdit* field = Field(dialog, name);
            Deliver(Way::MiddleClick, field, QStringLiteral("1234 5678 9012 3456"));
            QCOMPARE(field->text(), QStringLiteral("1234567890123456"));
        }
        // Each field received one paste with three blanks, and each paste beeps once, so three
        // fields give three beeps.
        QCOMPARE(beeper.Beeps, 3);
    }
};

QTEST_MAIN(TestChangePassword)
#include "tst_ChangePassword.moc"
