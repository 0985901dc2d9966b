/*
 * Builds the network-user dialog on the shared value dialog and lets the caller swap the change
 * handler that limits its field, so one dialog serves every model.
 */
#include "untChangeNetUser.h"

TfrmChangeNetUser::TfrmChangeNetUser(QWidget* parent)
    : TfrmValueDialog(QStringLiteral("Change Network User"), QStringLiteral("Network User"), "ediNetUser",
                      parent) {
    setObjectName(QStringLiteral("frmChangeNetUser"));
    InstallChangeHandler(NetUserLimit::None);
}

void TfrmChangeNetUser::InstallChangeHandler(NetUserLimit limit) {
    // Each call replaces the handler, so only the latest limit applies.
    switch (limit) {
    case NetUserLimit::None:
        SetChangeHandler([this] { ediNetUserChange(); });
        return;
    case NetUserLimit::Max255:
        SetChangeHandler([this] { ClampNetUser255(); });
        return;
    case NetUserLimit::Max65535:
        SetChangeHandler([this] { ClampNetUser65535(); });
        return;
    }
}
