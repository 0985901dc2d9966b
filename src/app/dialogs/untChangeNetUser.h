#pragma once

#include "untValueDialog.h"

// How far the Specified Network Users of the dongle at hand may go: the dialog's change handler.
enum class NetUserLimit {
    None,     // ediNetUserChange: any digits, and an emptied field stays empty
    Max255,   // ClampNetUser255
    Max65535, // ClampNetUser65535
};

// Sets the Specified Network Users of the logged-in dongle. Its limit depends on the dongle's
// model, so the caller installs the change handler before showing it; until then the field takes
// any digits.
class TfrmChangeNetUser final : public TfrmValueDialog {
    Q_OBJECT
public:
    explicit TfrmChangeNetUser(QWidget* parent = nullptr);

    // Replaces the field's change handler. It acts from the next change of the text on, SetValue
    // included; the text shown now stays as it is.
    void InstallChangeHandler(NetUserLimit limit);

    // The handler the dialog starts with: it leaves the text as it is.
    void ediNetUserChange() {}
    void ClampNetUser65535() { Clamp(WordLimit); }
    void ClampNetUser255() { Clamp(255); }
};
