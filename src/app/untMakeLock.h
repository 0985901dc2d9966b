#pragma once

#include "FormSettings.h"
#include "MessageBox.h"
#include "ThreadComponent.h"
#include "Timing.h"

#include <QMainWindow>

class Beeper;
class ClickLabel;
class MaxLengthMemo;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;
class TfrmInputPassword;

// The main window. It lives for the whole run, keeps the settings file, owns the detection worker
// and the password dialog, and ends the program by one of three paths: "Quit", closing the window
// or Escape. It never ends the process itself: it emits Terminated() once its work is done, and
// whoever runs the event loop leaves it.
class TfrmMakeLock : public QMainWindow {
    Q_OBJECT
public:
    TfrmMakeLock(const Timing& timing, Beeper& beeper, const QString& settingsPath = DefaultSettingsPath(),
                 QWidget* parent = nullptr);
    ~TfrmMakeLock() override;

    // The settings file beside the running program.
    static QString DefaultSettingsPath();

    // The detection worker. Activated at creation whatever "Connect to dongle automatically" says.
    ThreadComponent IdThreadComponent1;

    bool HidFamily() const { return FHidFamily; }
    bool PlusModel() const { return FPlusModel; }
    // On: the keyboard commands act.
    bool KeyPreview() const { return FKeyPreview; }

signals:
    void Terminated(int exitCode);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildTopPanel(QWidget* panel);
    void BuildCommandPanel();
    void BuildContentPanel();
    void BuildStatusBar();
    void SetTabOrder();
    void FormCreate();

    // Model selection and the check box.
    void rbQuilClick();
    void rbQuilHIDClick();
    void rbQuilPlusClick();
    void ModelSelected(const QString& quilSelect);
    void cbAutoClick(bool ticked);

    // Window operations shared with the dongle work.
    void ClearContent();
    void DisableCommands();
    void LockValueEdits();
    void ClearDongleList();

    // Keyboard commands; true when the key was used.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void gbAboutClick();
    void gbWebClick();

    // Exit paths.
    void btnQuitClick();
    bool FormCloseQuery();
    void FormClose();
    void EscapePath();
    void EndProgram();
    MessageBox::Answer Ask(const QString& question);

    const Timing FTiming;
    Beeper& FBeeper;
    const FormSettings FSettings;

    bool FHidFamily = false;
    bool FPlusModel = false;
    bool FLegacyShown = false;
    bool FHidShown = false;
    bool FPlusShown = false;
    bool FKeyPreview = true;

    // Controls, owned by the window through their parents.
    QRadioButton* rbQuilPlus = nullptr;
    QRadioButton* rbQuilHID = nullptr;
    QRadioButton* rbQuil = nullptr;
    QLabel* lblNumber = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* lblWait = nullptr;
    QProgressBar* apbWait = nullptr;
    QToolButton* gbRefresh = nullptr;
    QToolButton* gbAbout = nullptr;
    QToolButton* gbWeb = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QPushButton* btnChangePassword = nullptr;
    QPushButton* btnChangeData = nullptr;
    QPushButton* btnReset = nullptr;
    QPushButton* btnRepeat = nullptr;
    QPushButton* btnQuit = nullptr;
    QCheckBox* cbAuto = nullptr;
    ClickLabel* lblCBAuto = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* grpContent = nullptr;
    QGroupBox* grpExeProtector = nullptr;
    QLineEdit* ediSerialNumber = nullptr;
    QLineEdit* ediSpecialID = nullptr;
    MaxLengthMemo* ediData = nullptr;
    QLineEdit* ediMaxNet = nullptr;
    QLineEdit* ediSpecifiedNet = nullptr;
    QLineEdit* ediCounter = nullptr;
    QLineEdit* ediTimer = nullptr;
    QLineEdit* ediEXECounter = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblVersion3 = nullptr;
    TfrmInputPassword* FPasswordDialog = nullptr;
};
