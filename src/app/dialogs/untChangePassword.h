#pragma once

#include <QDialog>

class Beeper;
class PasswordBlankGuard;
class QLineEdit;

// The dialog of a password change: the current password, the new one and the new one again. It
// only checks that the user gave enough to go on; whether the passwords are right is for the
// caller to find out once the dialog has closed. A dialog is created for each change and never
// talks to a dongle.
//
// A blank is never part of a password: a typed blank is dropped with a beep, and text pasted or
// dropped into a field goes in without its blanks, with one beep when it had any.
class TfrmChangePassword : public QDialog {
    Q_OBJECT
public:
    TfrmChangePassword(Beeper& beeper, QWidget* parent);

    // True only when the dialog was left with "OK" and the fields passed its check.
    bool Accepted() const { return FAccepted; }
    QString CurrentPassword() const;
    QString NewPassword() const;
    QString ConfirmPassword() const;

    // "OK": closes the dialog when the fields hold enough, else says what is missing.
    void Button2Click();
    // "Cancel".
    void Button3Click();
    // Sees every key before the dialog's controls do; true when the key was used.
    bool FormKeyDown(int key);

    // Cancel, Escape and the close box all come here.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PasswordBlankGuard* FBlankGuard;
    QLineEdit* ediCurrentPass = nullptr;
    QLineEdit* ediNewPass = nullptr;
    QLineEdit* ediConfirmPass = nullptr;
    bool FAccepted = false;
};
