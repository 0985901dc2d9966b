/*
 * Builds password fields and keeps blanks out of them. MakePasswordField() sets the look, echo
 * mode and length. PasswordBlankGuard filters the events of each watched field and refuses a typed
 * blank with a beep. It reroutes every other way text can arrive (paste key, middle click, menu
 * Paste, drop, input method) so the text goes in with its blanks removed, and it beeps whenever a
 * blank is removed.
 */
#include "PasswordField.h"

#include "Beeper.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

namespace {

constexpr QChar Blank = u' ';

QString WithoutBlanks(QString text) {
    // Removes every space, so "ab c d" becomes "abcd".
    return text.remove(Blank);
}

// Unwires `action` from the field's own paste; true when it was wired to it, which makes it the
// context menu's "Paste". Qt wires it by name in some versions and by member in others.
bool UnwireFromPaste(QAction* action, QLineEdit* field) {
    // The || stops at the first disconnect that succeeds.
    return QObject::disconnect(action, &QAction::triggered, field, &QLineEdit::paste) ||
           QObject::disconnect(action, SIGNAL(triggered()), field, SLOT(paste()));
}

} // namespace

QLineEdit* MakePasswordField(const QString& labelText, const char* name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setAccessibleName(labelText);
    field->setMaxLength(PasswordLength);
    field->setEchoMode(QLineEdit::Password);
    field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }")); // "*"
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    font.setBold(true);
    field->setFont(font);
    return field;
}

PasswordBlankGuard::PasswordBlankGuard(Beeper& beeper, QObject* parent) : QObject(parent), FBeeper(beeper) {}

void PasswordBlankGuard::Watch(QLineEdit* field) {
    field->installEventFilter(this);
}

bool PasswordBlankGuard::eventFilter(QObject* watched, QEvent* event) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    // Events of objects that are not line edits pass through untouched.
    if (field == nullptr)
        return false;
    // Returning true swallows the typed space, so the field never sees it.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->text() == Blank) {
        FBeeper.Beep();
        return true;
    }
    return TakeWithoutBlanks(field, event);
}

bool PasswordBlankGuard::TakeWithoutBlanks(QLineEdit* field, QEvent* event) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    switch (event->type()) {
    case QEvent::KeyPress:
        // Only the paste shortcut is taken; every other key goes to the field.
        if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
            return false;
        InsertWithoutBlanks(field, clipboard->text());
        return true;
    case QEvent::MouseButtonRelease:
        // A middle click pastes the selection where the desktop keeps one.
        if (static_cast<QMouseEvent*>(event)->button() != Qt::MiddleButton || !clipboard->supportsSelection())
            return false;
        // Cleared so that insert() adds the text at the cursor instead of replacing the selected
        // characters.
        field->deselect();
        InsertWithoutBlanks(field, clipboard->text(QClipboard::Selection));
        return true;
    case QEvent::ContextMenu:
        ShowContextMenu(field, static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    case QEvent::Drop: {
        // The field places dropped text itself; it gets the text again without the blanks.
        auto* drop = static_cast<QDropEvent*>(event);
        const QString text = drop->mimeData()->text();
        // Text with no blanks is left to the field's own drop handling.
        if (!text.contains(Blank))
            return false;
        QMimeData kept;
        kept.setText(WithoutBlanks(text));
        // The copy keeps the position, actions, buttons and modifiers, so the text lands where the
        // original drop pointed.
        QDropEvent again(drop->position(), drop->possibleActions(), &kept, drop->buttons(),
                         drop->modifiers());
        QApplication::sendEvent(field, &again);
        // The outcome is copied back so that the drag source learns whether and how the drop was
        // taken.
        drop->setDropAction(again.dropAction());
        drop->setAccepted(again.isAccepted());
        FBeeper.Beep();
        return true;
    }
    case QEvent::InputMethod: {
        auto* input = static_cast<QInputMethodEvent*>(event);
        if (!input->commitString().contains(Blank))
            return false;
        // The preedit text and its attributes are kept; only the committed text loses its blanks,
        // at the same replacement range.
        QInputMethodEvent again(input->preeditString(), input->attributes());
        again.setCommitString(WithoutBlanks(input->commitString()), input->replacementStart(),
                              input->replacementLength());
        QApplication::sendEvent(field, &again);
        FBeeper.Beep();
        return true;
    }
    default:
        return false;
    }
}

void PasswordBlankGuard::InsertWithoutBlanks(QLineEdit* field, const QString& text) {
    const QString kept = WithoutBlanks(text);
    // The lengths show whether a blank was removed. For example, "a b" (3) becomes "ab" (2), which
    // beeps.
    if (kept.size() != text.size())
        FBeeper.Beep();
    // Replaces the selection, and keeps to the field's length like any paste.
    field->insert(kept);
}

void PasswordBlankGuard::ShowContextMenu(QLineEdit* field, const QPoint& globalPos) {
    QMenu* menu = field->createStandardContextMenu();
    // popup() returns at once, so the menu deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* action : menu->actions())
        if (UnwireFromPaste(action, field))
            connect(action, &QAction::triggered, field,
                    [this, field] { InsertWithoutBlanks(field, QGuiApplication::clipboard()->text()); });
    menu->popup(globalPos);
}
