/*
 * Builds the Timer dialog, whose every edit clamps the field to WordLimit.
 */
#include "untTimer.h"

TfrmTimer::TfrmTimer(QWidget* parent)
    : TfrmValueDialog(QStringLiteral("Set Timer"), QStringLiteral("Timer"), "ediTimer", parent) {
    setObjectName(QStringLiteral("frmTimer"));
    SetChangeHandler([this] { ediTimerChange(); });
}
