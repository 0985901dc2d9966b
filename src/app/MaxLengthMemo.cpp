/*
 * Guards every way text enters the memo: typed keys, pasted or dropped data and input-method
 * commits. Room() counts the selection as going away, so typing over a selection is allowed when
 * the result still fits. InCodePage shows the refusal in a warning box and returns false, which
 * makes the caller drop the text.
 */
#include "MaxLengthMemo.h"

#include "CodePage.h"
#include "MessageBox.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

MaxLengthMemo::MaxLengthMemo(int maxLength, QWidget* parent)
    : QPlainTextEdit(parent), FMaxLength(maxLength) {}

qsizetype MaxLengthMemo::Room() const {
    const QTextCursor cursor = textCursor();
    const qsizetype selected = cursor.selectionEnd() - cursor.selectionStart();
    // With a limit of 10, 8 characters present and 3 of them selected, the room is 10 - (8 - 3) =
    // 5.
    return FMaxLength - (toPlainText().size() - selected);
}

bool MaxLengthMemo::InCodePage(const QString& text) {
    const QString refusal = CodePageRefusal(accessibleName(), text, false);
    if (refusal.isEmpty())
        return true;
    MessageBox::Show(window(), refusal, MessageBox::Icon::Warning, MessageBox::Buttons::Ok);
    return false;
}

void MaxLengthMemo::keyPressEvent(QKeyEvent* event) {
    const bool newLine = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool printable = !event->text().isEmpty() && event->text().at(0).isPrint();
    if ((newLine || printable) && !isReadOnly() &&
        (Room() < qMax<qsizetype>(1, event->text().size()) || !InCodePage(event->text()))) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MaxLengthMemo::insertFromMimeData(const QMimeData* source) {
    if (source == nullptr || !source->hasText())
        return;
    const qsizetype room = Room();
    // The text is cut to the room left before the code-page check, so only characters that would
    // go in can cause a refusal; with no room left nothing goes in and no box is shown.
    if (room > 0 && InCodePage(source->text().left(room)))
        insertPlainText(source->text().left(room));
}

void MaxLengthMemo::inputMethodEvent(QInputMethodEvent* event) {
    if (isReadOnly() || InCodePage(event->commitString())) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // The composition goes on; only the committed text is refused.
    QInputMethodEvent withoutCommit(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&withoutCommit);
}
