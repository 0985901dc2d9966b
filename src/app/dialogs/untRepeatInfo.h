#pragma once

#include "untChangeNetUser.h"

#include <QDialog>

#include <cstdint>
#include <optional>
#include <string>

class Beeper;
class MaxLengthMemo;
class PasswordBlankGuard;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// What a batch writes into every dongle, as the user typed it. Texts are one byte per character.
struct RepeatValues {
    std::string NewPassword;
    std::string ConfirmPassword;
    std::string Data;
    uint16_t SpecifiedNetworkUsers = 0;
    uint16_t Counter = 0;
    uint16_t ExeCounter = 0;
    uint16_t Timer = 0;
    bool SingleMode = true;
};

// The batch window's form: the values to write into many blank dongles, "Start", and what the
// batch reports back (status line, progress, report lines). The window checks the values on
// "Start" and then hands over through Started(); finding and programming the dongles is the
// controller's, which also decides when the window really closes.
class TfrmRepeatInfo : public QDialog {
    Q_OBJECT
public:
    enum class CloseWay {
        Cancel, // Cancel is disabled and the window stays open until CloseWindow()
        Escape, // Escape or the close box: the window closes once the signal has returned,
                // unless the controller defers it (DeferClose) and closes it later
    };
    Q_ENUM(CloseWay)

    TfrmRepeatInfo(Beeper& beeper, QWidget* parent);

    // The model family chosen in the main window; set before the window is shown. "Single Mode"
    // is offered for the HID and Plus models only.
    void SetHidFamily(bool hidFamily);
    void SetPlusModel(bool plusModel);
    bool HidFamily() const { return FHidFamily; }
    bool PlusModel() const { return FPlusModel; }

    // The limit of "Specified Network Users" for the dongle at hand. With none, the field takes
    // any digits and "Start" refuses a value the dongle cannot hold.
    void InstallNetUserChangeHandler(NetUserLimit limit);
    // The most characters "Data" takes (a legacy dongle of model 202 holds fewer).
    void SetDataMaxLength(int maxLength);

    // The fields' values now; nothing while a number field holds no value a dongle word can take.
    std::optional<RepeatValues> Values() const;

    // What the batch reports. The status may have two lines, separated by '\n'.
    void SetStatus(const QString& text);
    QString Status() const;
    void SetProgress(int percent);
    void AddReportLine(const QString& line);
    // "Start" again, for the next set of dongles.
    void EnableStart();
    // Closes the window, whichever way it was asked to.
    void CloseWindow();
    // Called from the Closing(Escape) signal: the window stays open until CloseWindow().
    void DeferClose() { FCloseDeferred = true; }

    // Checks the values; when they pass, locks "Single Mode", empties the report, disables "Start"
    // and emits Started().
    void btnStartClick();
    // Disables "Cancel" and asks the controller to close the window.
    void btnCloseClick();
    // Sees every key before the window's controls do; true when the key was used.
    bool FormKeyDown(int key);

    // Escape and the close box come here.
    void reject() override;

signals:
    // The values passed the checks of "Start"; Values() holds them.
    void Started();
    void Closing(TfrmRepeatInfo::CloseWay way);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* NumberField(const QString& labelText, const char* name, int row);
    // Says what keeps the values from "Start"; true when they pass.
    bool CheckValues();

    PasswordBlankGuard* FBlankGuard;
    QGridLayout* FGrid = nullptr;
    QMetaObject::Connection FNetUserChangeHandler;
    bool FHidFamily = false;
    bool FPlusModel = false;
    bool FCloseDeferred = false;

    QLabel* lblWait = nullptr;
    QLineEdit* ediNewPass = nullptr;
    QLineEdit* ediConfirmPass = nullptr;
    MaxLengthMemo* ediData = nullptr;
    QLineEdit* ediNetUser = nullptr;
    QLineEdit* ediCounter = nullptr;
    QLineEdit* ediEXECounter = nullptr;
    QLineEdit* ediTimer = nullptr;
    QCheckBox* acbSingleDongle = nullptr;
    QProgressBar* AdvProgress1 = nullptr;
    QPlainTextEdit* memReport = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnClose = nullptr;
};
