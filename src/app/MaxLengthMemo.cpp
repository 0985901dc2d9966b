#include "MaxLengthMemo.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

MaxLengthMemo::MaxLengthMemo(int maxLength, QWidget* parent)
    : QPlainTextEdit(parent), FMaxLength(maxLength) {}

qsizetype MaxLengthMemo::Room() const {
    const QTextCursor cursor = textCursor();
    const qsizetype selected = cursor.selectionEnd() - cursor.selectionStart();
    return FMaxLength - (toPlainText().size() - selected);
}

void MaxLengthMemo::keyPressEvent(QKeyEvent* event) {
    const bool newLine = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool printable = !event->text().isEmpty() && event->text().at(0).isPrint();
    if ((newLine || printable) && !isReadOnly() && Room() < qMax<qsizetype>(1, event->text().size())) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MaxLengthMemo::insertFromMimeData(const QMimeData* source) {
    if (source == nullptr || !source->hasText())
        return;
    const qsizetype room = Room();
    if (room > 0)
        insertPlainText(source->text().left(room));
}
