/*
 * Tests the four value dialogs built on TfrmValueDialog: their shared layout and accessible names,
 * the ways of leaving them, and the change rule that keeps a field's text within its limit.
 * MakeDialog picks the dialog for a Kind, and FieldName gives the name of its value field. Control
 * finds a named child or ends the run. The Network User dialog gets its limit from change handlers
 * installed in turn. Counter, Timer and EXE Counter keep to 65535 on their own. The last test
 * checks AcceptDigitsOnly on its own for typing, pasting and dropping.
 */
#include "DigitsOnly.h"
#include "GuiTestSupport.h"
#include "dialogs/untChangeNetUser.h"
#include "dialogs/untCounter.h"
#include "dialogs/untEXECounter.h"
#include "dialogs/untTimer.h"

#include <QAccessible>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

// Chooses both the dialog class in MakeDialog and the field name in FieldName.
enum class Kind { Counter, Timer, ExeCounter, NetUser };
using Limits = std::vector<NetUserLimit>;

// A value field's change rule at work: the dialog, the Network User change handlers installed in
// turn, the text given with SetValue before the dialog shows (if any), what is typed into the field
// afterwards ("\b" is Backspace) and what the field shows then.
struct LimitCase {
    const char* Name;
    Kind Dialog;
    Limits Handlers;
    // nullopt means SetValue is not called at all, while an empty string means SetValue("") is
    // called; the two lead to different results.
    std::optional<QString> Preset;
    QString Typed;
    QString Shown;
};
// Needed so that QTest::addColumn and QFETCH can carry these types through the data tables.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(LimitCase)

namespace {

// A dialog of the kind; the Network User dialog gets the change handlers in turn.
std::unique_ptr<TfrmValueDialog> MakeDialog(Kind kind, QWidget* parent, const Limits& limits = {}) {
    // Only the Network User dialog takes change handlers; the other kinds return at once, and any
    // limits passed in are ignored.
    switch (kind) {
    case Kind::Counter:
        return std::make_unique<TfrmCounter>(parent);
    case Kind::Timer:
        return std::make_unique<TfrmTimer>(parent);
    case Kind::ExeCounter:
        return std::make_unique<TfrmEXECounter>(parent);
    case Kind::NetUser:
        break;
    }
    auto dialog = std::make_unique<TfrmChangeNetUser>(parent);
    // Handlers are installed in list order. The data cases show that a later handler replaces an
    // earlier one, so the last one decides the limit.
    for (NetUserLimit limit : limits)
        dialog->InstallChangeHandler(limit);
    return dialog;
}

// Counter and EXE Counter share the field name "ediCounter".
const char* FieldName(Kind kind) {
    switch (kind) {
    case Kind::Timer:
        return "ediTimer";
    case Kind::NetUser:
        return "ediNetUser";
    case Kind::Counter:
    case Kind::ExeCounter:
        break;
    }
    return "ediCounter";
}

template <typename T> T* Control(const QWidget& window, const QString& name) {
    T* control = window.findChild<T*>(name);
    // qFatal ends the run here, so no caller ever receives a null control.
    if (control == nullptr)
        qFatal("control %s missing", qPrintable(name));
    return control;
}

// What a screen reader announces for the control.
QString SpokenName(QWidget* control) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    // Returns an empty string when the control has no accessible interface, which makes the name
    // comparison fail.
    return accessible == nullptr ? QString() : accessible->text(QAccessible::Name);
}

// Drags `text` onto the field and drops it there.
void Drop(QLineEdit* field, const QString& text) {
    // The MIME data lives on the stack. That is enough here because sendEvent delivers each event
    // before returning.
    QMimeData data;
    data.setText(text);
    const QPoint middle = field->rect().center();
    // The enter event is sent before the drop, in the same order as a real drag.
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
}

void Paste(QLineEdit* field, const QString& text) {
    // Pastes through the real clipboard, replacing whatever it held, and uses Ctrl+V as the paste
    // shortcut.
    QApplication::clipboard()->setText(text);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

} // namespace

class TestValueDialogs : public QObject {
    Q_OBJECT

private slots:
    void eachDialogShowsTheSharedLayout_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("label");
        struct Row {
            Kind kind;
            const char* caption;
            const char* label;
        };
        const Row rows[] = {{Kind::Counter, "Set Counter", "Counter"},
                            {Kind::Timer, "Set Timer", "Timer"},
                            {Kind::ExeCounter, "EXE Counter", "EXE Counter"},
                            {Kind::NetUser, "Change Network User", "Network User"}};
        for (const Row& row : rows)
            QTest::newRow(row.label) << row.kind << QString::fromLatin1(row.caption)
                                     << QString::fromLatin1(row.label);
    }

    void eachDialogShowsTheSharedLayout() {
        QFETCH(Kind, kind);
        QFETCH(QString, caption);
        QFETCH(QString, label);
        QWidget owner;
        // Gives the owner a known place on screen, so the dialog's centring can be measured
        // against it.
        owner.setGeometry(200, 150, 800, 600);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        const auto dialog = MakeDialog(kind, &owner);
        QCOMPARE(dialog->windowTitle(), caption);
        QVERIFY(dialog->isModal());
        QVERIFY(!dialog->Accepted());

        auto* panel = Control<QWidget>(*dialog, QStringLiteral("pnlValue"));
        QVERIFY(panel->autoFillBackground());
        // Lightness under 128 means the panel is dark, and the label text on it is white.
        QVERIFY(panel->palette().color(QPalette::Window).lightness() < 128);
        auto* valueLabel = Control<QLabel>(*dialog, QStringLiteral("lblValue"));
        QCOMPARE(valueLabel->text(), label);
        QVERIFY(valueLabel->font().bold());
        QCOMPARE(valueLabel->palette().color(QPalette::WindowText), QColor(Qt::white));
        auto* field = Control<QLineEdit>(*dialog, QLatin1String(FieldName(kind)));
        // As the buddy, the field receives focus when the label's shortcut is used.
        QCOMPARE(valueLabel->buddy(), field);
        QVERIFY(panel->isAncestorOf(valueLabel) && panel->isAncestorOf(field));
        // A fresh dialog starts with "0" both in the field and in Value().
        QCOMPARE(field->text(), QStringLiteral("0"));
        QCOMPARE(dialog->Value(), QStringLiteral("0"));

        auto* ok = Control<QPushButton>(*dialog, QStringLiteral("btnOK"));
        auto* cancel = Control<QPushButton>(*dialog, QStringLiteral("btnCancel"));
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QVERIFY(ok->isDefault() && !cancel->isDefault());

        QCOMPARE(SpokenName(field), label);
        QCOMPARE(SpokenName(valueLabel), label);
        QCOMPARE(SpokenName(ok), QStringLiteral("OK"));
        QCOMPARE(SpokenName(cancel), QStringLiteral("Cancel"));

        dialog->SetValue(QStringLiteral("1234"));
        QCOMPARE(field->text(), QStringLiteral("1234"));
        QCOMPARE(dialog->Value(), QStringLiteral("1234"));

        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // The buttons sit under the panel; the dialog sits in the middle of its owner.
        QVERIFY(ok->mapTo(dialog.get(), QPoint()).y() >= panel->geometry().bottom());
        QVERIFY(cancel->mapTo(dialog.get(), QPoint()).y() >= panel->geometry().bottom());
        const QPoint offCentre = dialog->frameGeometry().center() - owner.frameGeometry().center();
        // A dialog centred on its owner may be a few pixels off; up to 4 pixels of Manhattan
        // distance are allowed, and a failure prints the offset.
        QVERIFY2(offCentre.manhattanLength() <= 4,
                 qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
        // The value shown is selected, so typing replaces it.
        QTRY_VERIFY(field->hasFocus());
        // On show, the field takes focus with all of its text selected, so typing replaces the
        // value.
        QCOMPARE(field->selectedText(), QStringLiteral("1234"));
    }

    void leavingRecordsTheAnswer_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("accepted");
        const std::pair<const char*, Kind> kinds[] = {{"Counter", Kind::Counter},
                                                      {"Timer", Kind::Timer},
                                                      {"EXE Counter", Kind::ExeCounter},
                                                      {"Network User", Kind::NetUser}};
        // Only OK and Enter accept the dialog. Four kinds times five ways gives 20 rows.
        const std::pair<const char*, bool> ways[] = {
            {"OK", true}, {"Enter", true}, {"Cancel", false}, {"Escape", false}, {"close box", false}};
        for (const auto& [kindName, kind] : kinds)
            for (const auto& [way, accepted] : ways)
                QTest::addRow("%s, %s", kindName, way) << kind << QString::fromLatin1(way) << accepted;
    }

    void leavingRecordsTheAnswer() {
        QFETCH(Kind, kind);
        QFETCH(QString, way);
        QFETCH(bool, accepted);
        QWidget owner;
        // Max65535 applies only to the Network User dialog; the other kinds ignore the list.
        const auto dialog = MakeDialog(kind, &owner, {NetUserLimit::Max65535});
        dialog->SetValue(QStringLiteral("12"));
        // exec blocks, so the typing and leaving have to run from ModalAction once the dialog is
        // modal; Acted and TimedOut show that this happened in time.
        ModalAction leave([&](QWidget* modal) {
            auto* field = Control<QLineEdit>(*modal, QLatin1String(FieldName(kind)));
            // "34" replaces the selected "12", so Value() is "34" even after Cancel, Escape or the
            // close box: leaving the dialog never restores the earlier text.
            QTest::keyClicks(field, QStringLiteral("34"));
            if (way == QStringLiteral("OK"))
                QTest::mouseClick(Control<QPushButton>(*modal, QStringLiteral("btnOK")), Qt::LeftButton);
            else if (way == QStringLiteral("Cancel"))
                QTest::mouseClick(Control<QPushButton>(*modal, QStringLiteral("btnCancel")), Qt::LeftButton);
            else if (way == QStringLiteral("Enter"))
                QTest::keyClick(field, Qt::Key_Return);
            else if (way == QStringLiteral("Escape"))
                QTest::keyClick(field, Qt::Key_Escape);
            else
                modal->close();
        });
        const int result = dialog->exec();
        QVERIFY(leave.Acted());
        QVERIFY(!leave.TimedOut());
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->Accepted(), accepted);
        QCOMPARE(result, accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(dialog->Value(), QStringLiteral("34"));
    }

    void fieldKeepsToItsLimit_data() {
        QTest::addColumn<LimitCase>("rule");
        const Limits max255{NetUserLimit::Max255};
        const Limits max65535{NetUserLimit::Max65535};
        const Limits unlimited{NetUserLimit::None};
        // Typing is checked after each key. For example, with "70000" the field goes 7, 70, 700,
        // 7000, and then 70000 is over the limit and becomes 65535. With a limit of 255, "300"
        // goes 3, 30, and then 300 becomes 255. Under a limit, deleting every digit leaves "0",
        // while an unlimited Network User field can stay empty. A preset too large for any integer
        // still gives 65535, and leading zeros in a preset are kept.
        const LimitCase cases[] = {
            {"Counter: 70000", Kind::Counter, {}, {}, "70000", "65535"},
            {"Timer: a sixth digit", Kind::Timer, {}, {}, "655359", "65535"},
            {"EXE Counter: 70000", Kind::ExeCounter, {}, {}, "70000", "65535"},
            {"Counter: 65535 stays", Kind::Counter, {}, {}, "65535", "65535"},
            {"Timer: every digit deleted", Kind::Timer, {}, {}, "12\b\b", "0"},
            {"Counter: letters and blanks", Kind::Counter, {}, {}, "1a 2Z-3.", "123"},
            {"Network User: letters and blanks", Kind::NetUser, unlimited, {}, "x4 5", "45"},
            {"Network User 65535: 70000", Kind::NetUser, max65535, {}, "70000", "65535"},
            {"Network User 255: 300", Kind::NetUser, max255, {}, "300", "255"},
            {"Network User 255: 256", Kind::NetUser, max255, {}, "256", "255"},
            {"Network User 255: 255 stays", Kind::NetUser, max255, {}, "255", "255"},
            {"Network User 255: emptied", Kind::NetUser, max255, {}, "9\b", "0"},
            {"Network User unlimited: 70000", Kind::NetUser, unlimited, {}, "70000", "70000"},
            {"Network User unlimited: emptied stays empty", Kind::NetUser, unlimited, {}, "12\b\b", ""},
            {"Network User before a handler: no limit", Kind::NetUser, {}, {}, "99999", "99999"},
            {"Network User: a later handler replaces the earlier",
             Kind::NetUser,
             Limits{NetUserLimit::Max255, NetUserLimit::Max65535},
             {},
             "300",
             "300"},
            {"Network User: no limit after one",
             Kind::NetUser,
             Limits{NetUserLimit::Max65535, NetUserLimit::None},
             {},
             "70000",
             "70000"},
            // The rule runs on the program's own changes too.
            {"Counter: empty preset", Kind::Counter, {}, "", "", "0"},
            {"Counter: preset above the limit", Kind::Counter, {}, "70000", "", "65535"},
            {"Timer: preset far beyond any number", Kind::Timer, {}, "99999999999999999999999", "", "65535"},
            {"Counter: leading zeros kept", Kind::Counter, {}, "007", "", "007"},
            {"Network User 255: preset 300", Kind::NetUser, max255, "300", "", "255"},
            {"Network User unlimited: empty preset", Kind::NetUser, unlimited, "", "", ""},
        };
        for (const LimitCase& rule : cases)
            QTest::newRow(rule.Name) << rule;
    }

    void fieldKeepsToItsLimit() {
        QFETCH(LimitCase, rule);
        QWidget owner;
        const auto dialog = MakeDialog(rule.Dialog, &owner, rule.Handlers);
        // The preset is applied before show, so the rule is also checked on text that the program
        // sets itself.
        if (rule.Preset)
            dialog->SetValue(*rule.Preset);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto* field = Control<QLineEdit>(*dialog, QLatin1String(FieldName(rule.Dialog)));
        // The field must have focus before typing; its selected text is then replaced by the first
        // key. An empty Typed leaves the preset's result as it is.
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, rule.Typed);
        QCOMPARE(field->text(), rule.Shown);
        QCOMPARE(dialog->Value(), rule.Shown);
    }

    void pastedDigitsFollowTheChangeRule() {
        QWidget owner;
        TfrmCounter dialog(&owner);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* field = Control<QLineEdit>(dialog, QStringLiteral("ediCounter"));
        QTRY_VERIFY(field->hasFocus());
        // Pasting "12ab" is refused as a whole, so the field keeps "0". Pasting "99999" is then
        // cut to 65535, and clearing the field puts "0" back.
        Paste(field, QStringLiteral("12ab"));
        QCOMPARE(field->text(), QStringLiteral("0"));
        Paste(field, QStringLiteral("99999"));
        QCOMPARE(field->text(), QStringLiteral("65535"));
        field->clear();
        QCOMPARE(field->text(), QStringLiteral("0"));
    }

    void numberIsEmptyUnlessTheTextFitsAWord_data() {
        QTest::addColumn<QString>("text");
        // The data table uses -1 for nullopt, since an int column cannot hold an empty optional.
        QTest::addColumn<int>("number"); // -1: no number
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("leading zeros") << "007" << 7;
        QTest::newRow("largest") << "65535" << 65535;
        // Any value above 65535, any empty text, any non-digit and any sign give no number at all.
        QTest::newRow("one above") << "65536" << -1;
        QTest::newRow("beyond any integer") << "99999999999999999999999" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("not digits") << "12ab" << -1;
        QTest::newRow("sign") << "+5" << -1;
    }

    // The Network User dialog without a limit keeps every text, so it shows what Number() makes
    // of texts the other dialogs never hold.
    void numberIsEmptyUnlessTheTextFitsAWord() {
        QFETCH(QString, text);
        QFETCH(int, number);
        TfrmChangeNetUser dialog;
        // With no handler installed, this dialog keeps any text, so Number() can be checked on
        // texts the other dialogs never hold.
        dialog.SetValue(text);
        QCOMPARE(dialog.Value(), text);
        const std::optional<uint16_t> expected =
            number < 0 ? std::nullopt : std::optional<uint16_t>(static_cast<uint16_t>(number));
        QCOMPARE(dialog.Number(), expected);
    }

    void acceptDigitsOnlyGuardsEveryWayIn() {
        QLineEdit field;
        AcceptDigitsOnly(&field);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        // Typed keys are filtered one by one, so only the non-digit keys are dropped: "4a 2-x9"
        // becomes "429".
        QTest::keyClicks(&field, QStringLiteral("4a 2-x9"));
        QCOMPARE(field.text(), QStringLiteral("429"));
        QTest::keyClick(&field, Qt::Key_Backspace);
        QCOMPARE(field.text(), QStringLiteral("42"));

        // A paste is all or nothing: "12ab" leaves the field unchanged, while "56" is inserted at
        // the cursor, after "42".
        Paste(&field, QStringLiteral("12ab"));
        QCOMPARE(field.text(), QStringLiteral("42"));
        Paste(&field, QStringLiteral("56"));
        QCOMPARE(field.text(), QStringLiteral("4256"));

        field.clear();
        // A drop follows the same all-or-nothing rule: "7x" leaves the empty field empty, while
        // "78" is taken whole.
        Drop(&field, QStringLiteral("7x"));
        QCOMPARE(field.text(), QString());
        Drop(&field, QStringLiteral("78"));
        QCOMPARE(field.text(), QStringLiteral("78"));

        // What the program sets is shown as it stands.
        field.setText(QStringLiteral("12ab"));
        QCOMPARE(field.text(), QStringLiteral("12ab"));
    }
};

QTEST_MAIN(TestValueDialogs)
#include "tst_ValueDialogs.moc"
