#pragma once

#include "untValueDialog.h"

// Sets the Counter of the logged-in dongle.
class TfrmCounter final : public TfrmValueDialog {
    Q_OBJECT
public:
    explicit TfrmCounter(QWidget* parent = nullptr);

    void ediCounterChange() { Clamp(WordLimit); }
};
