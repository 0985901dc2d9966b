#pragma once

#include <QObject>

class Beeper;
class QEvent;
class QLineEdit;
class QPoint;
class QString;
class QWidget;

// The password length of every model.
inline constexpr int PasswordLength = 16;

// The password fields of the dialogs: PasswordLength characters at most, shown as "*".
QLineEdit* MakePasswordField(const QString& labelText, const char* name, QWidget* parent);

// Keeps blanks out of the password fields it watches, whichever way text comes in: a typed blank
// is dropped with a beep, and text pasted, dropped or composed into a field goes in without its
// blanks, with one beep when it had any.
class PasswordBlankGuard final : public QObject {
public:
    PasswordBlankGuard(Beeper& beeper, QObject* parent);

    void Watch(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the event was used.
    bool TakeWithoutBlanks(QLineEdit* field, QEvent* event);
    void InsertWithoutBlanks(QLineEdit* field, const QString& text);
    void ShowContextMenu(QLineEdit* field, const QPoint& globalPos);

    Beeper& FBeeper;
};
