#pragma once

#include "untValueDialog.h"

// Sets the Timer of the logged-in dongle.
class TfrmTimer final : public TfrmValueDialog {
    Q_OBJECT
public:
    explicit TfrmTimer(QWidget* parent = nullptr);

    void ediTimerChange() { Clamp(WordLimit); }
};
