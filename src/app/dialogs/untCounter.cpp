/*
 * Counter dialog: the shared value dialog, with each change of its field clamped to WordLimit.
 */
#include "untCounter.h"

TfrmCounter::TfrmCounter(QWidget* parent)
    : TfrmValueDialog(QStringLiteral("Set Counter"), QStringLiteral("Counter"), "ediCounter", parent) {
    setObjectName(QStringLiteral("frmCounter"));
    SetChangeHandler([this] { ediCounterChange(); });
}
