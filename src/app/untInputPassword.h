#pragma once

#include <QDialog>

class Beeper;
class QLineEdit;

// The password dialog of the login. It is created once and shown again for every login; how it
// was left is read afterwards through Accepted() and ResetRequested(), which every way of leaving
// sets anew.
class TfrmInputPassword : public QDialog {
    Q_OBJECT
public:
    TfrmInputPassword(Beeper& beeper, QWidget* parent);

    bool Accepted() const { return FAccepted; }
    bool ResetRequested() const { return FResetRequested; }
    QLineEdit* ediPassword() const { return FPasswordEdit; }

    // Cancel, Escape and the close box all come here.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Leave(bool accepted, bool resetRequested);

    Beeper& FBeeper;
    QLineEdit* FPasswordEdit;
    bool FAccepted = false;
    bool FResetRequested = false;
};
