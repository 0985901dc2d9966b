#pragma once

#include <QPlainTextEdit>

// A multi-line field that, like a single-line field's length limit, refuses typed or pasted text
// beyond a number of characters. Text set by the program is not cut.
class MaxLengthMemo : public QPlainTextEdit {
public:
    MaxLengthMemo(int maxLength, QWidget* parent = nullptr);

    int MaxLength() const { return FMaxLength; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Characters that may still be added, counting the selection as replaced.
    qsizetype Room() const;

    const int FMaxLength;
};
