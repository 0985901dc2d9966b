/*
 * EXE Counter dialog: the shared value dialog, with every change of its field clamped to
 * WordLimit.
 */
#include "untEXECounter.h"

TfrmEXECounter::TfrmEXECounter(QWidget* parent)
    : TfrmValueDialog(QStringLiteral("EXE Counter"), QStringLiteral("EXE Counter"), "ediCounter", parent) {
    setObjectName(QStringLiteral("frmEXECounter"));
    SetChangeHandler([this] { ediCounterChange(); });
}
