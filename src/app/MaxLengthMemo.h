#pragma once

#include <QPlainTextEdit>

// A multi-line field that, like a single-line field's length limit, refuses typed or pasted text
// beyond a number of characters. Text set by the program is not cut. Its text goes to a dongle:
// typed, pasted, dropped or composed text holding a character the dongle cannot keep is refused
// whole, with a message naming the character.
class MaxLengthMemo : public QPlainTextEdit {
public:
    MaxLengthMemo(int maxLength, QWidget* parent = nullptr);

    int MaxLength() const { return FMaxLength; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // Characters that may still be added, counting the selection as replaced.
    qsizetype Room() const;
    // Whether `text` may come in; if not, says why.
    bool InCodePage(const QString& text);

    const int FMaxLength;
};
