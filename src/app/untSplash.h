#pragma once

#include "Timing.h"

#include <QDialog>
#include <QTimer>

// The borderless window shown while the program starts; it closes itself when Timer1 first ticks.
class TFrmSplash : public QDialog {
    Q_OBJECT
public:
    explicit TFrmSplash(const Timing& timing, QWidget* parent = nullptr);

    // Off until the splash is about to be shown.
    QTimer Timer1;

    // Shows the splash modally and returns when it has closed. Unlike QDialog::exec() it also
    // returns when the timer ticked while the window was still being shown (a slow first show
    // runs timers before the modal loop starts, and the loop would then wait forever).
    int exec() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Timer1Timer();
};
