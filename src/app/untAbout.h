#pragma once

#include <QDialog>

class ClickLabel;

// The About window: logo, product caption, the maker and the links to the maker's e-mail and web
// site. "OK" and Escape close it.
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);

private:
    // Opens the clicked label's hint, its link target, with the desktop's handler.
    static void OpenHint(const ClickLabel* label);
};
