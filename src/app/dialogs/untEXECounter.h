#pragma once

#include "untValueDialog.h"

// Sets the EXE Counter of the logged-in dongle.
class TfrmEXECounter final : public TfrmValueDialog {
    Q_OBJECT
public:
    explicit TfrmEXECounter(QWidget* parent = nullptr);

    void ediCounterChange() { Clamp(WordLimit); }
};
