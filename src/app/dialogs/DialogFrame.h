#pragma once

class QDialog;
class QString;
class QPushButton;
class QWidget;

// The frame the small dialogs of the main window share: a caption, a dark panel on top for their
// fields, and "OK" (the default button) and "Cancel" under it on the right.
namespace DialogFrame {

struct Buttons {
    QPushButton* Ok;
    QPushButton* Cancel;
};

// Sets the caption and makes the dialog modal; returns its dark panel (white text) named `panelName`.
QWidget* Begin(QDialog& dialog, const QString& caption, const char* panelName);

// Lays the panel out above the two buttons and lets the dialog see the keys of every control
// first (the dialog's eventFilter).
Buttons Finish(QDialog& dialog, QWidget* panel, const char* okName, const char* cancelName);

} // namespace DialogFrame
