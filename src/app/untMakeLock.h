#pragma once

#include "DongleContent.h"
#include "DongleServices.h"
#include "FormSettings.h"
#include "MessageBox.h"
#include "ThreadComponent.h"
#include "Timing.h"

#include <QMainWindow>

#include <cstdint>
#include <memory>
#include <string>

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
class QStatusBar;
class TLockManager;
class TLockManagerHID;
class TfrmInputPassword;

// The main window. It lives for the whole run, keeps the settings file, owns the two dongle
// facades, the detection and password-check workers and the password dialog, finds and lists
// dongles, logs in to them and shows their content, and ends the program by one of three paths:
// "Quit", closing the window or Escape. It never ends the process itself: it emits Terminated()
// once its work is done, and whoever runs the event loop leaves it.
//
// Threads: the window's fields and controls, and the facades, are used by the user-interface
// thread only, except that a detection pass searches with the facades while the window waits for
// it (a pass in progress, or paused by DeviceHold) and the password check runs on its worker
// while the login waits for it. A pass hands everything else to the user-interface thread.
class TfrmMakeLock : public QMainWindow {
    Q_OBJECT
public:
    TfrmMakeLock(const Timing& timing, Beeper& beeper, const DongleServices& services,
                 const QString& settingsPath = DefaultSettingsPath(), QWidget* parent = nullptr);
    ~TfrmMakeLock() override;

    // The settings file beside the running program.
    static QString DefaultSettingsPath();

    // The detection worker. Activated at creation whatever "Connect to dongle automatically" says;
    // while the box is clear its passes do nothing.
    ThreadComponent IdThreadComponent1;
    // The password check: one pass per start, which stops its own component.
    ThreadComponent itcCheckPass;

    bool HidFamily() const { return FHidFamily; }
    bool PlusModel() const { return FPlusModel; }
    // On: the keyboard commands act.
    bool KeyPreview() const { return FKeyPreview; }
    // Refused passwords since the window was created.
    uint8_t FailedLogins() const { return FFailedLogins; }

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

    // Marks dongle work on the user-interface thread for as long as it lives.
    class DongleWork {
    public:
        explicit DongleWork(TfrmMakeLock& window);
        ~DongleWork();
        DongleWork(const DongleWork&) = delete;
        DongleWork& operator=(const DongleWork&) = delete;

    private:
        TfrmMakeLock& FWindow;
    };

    enum class Model { Legacy, Hid, Plus };
    // What a detection pass looks for, taken from the window when the pass starts; a pass whose
    // plan no longer holds when it reports back leaves the window alone.
    struct PassPlan {
        bool Wanted = false; // box ticked, worker not paused
        Model Selected = Model::Legacy;
        bool Shown = false; // the selected model's dongle-shown flag
        bool operator==(const PassPlan&) const = default;
    };
    // What a pass found, read with the facades on the worker.
    struct Detection {
        bool Found = false;
        bool SpecialIdEmpty = false; // Plus dongles
        uint16_t IdentityWord = 0;
        bool SpecialAreaBad = false; // read only for a dongle not shown yet
        bool ContentDamaged = false;
    };

    // Model selection and the check box.
    void rbQuilClick();
    void rbQuilHIDClick();
    void rbQuilPlusClick();
    void ModelSelected(const QString& quilSelect);
    void cbAutoClick(bool ticked);
    Model SelectedModel() const;
    bool& ShownFlag(Model model);

    // Detection (worker thread, but for the hand-overs).
    void IdThreadComponent1Run();
    PassPlan CurrentPlan();
    Detection DetectHidFamily(const PassPlan& plan);
    Detection DetectLegacy(const PassPlan& plan);
    void ApplyDetection(const PassPlan& plan, const Detection& found);
    void DongleFound(Model model, const Detection& found);
    void DongleNotFound();
    void ReportDetected();
    void FillDongleList();
    void ClearDongleList();
    void ComboBox1Select(int index);
    void gbRefreshClick();
    bool FindHidFamily(bool recount, uint8_t index);

    // Login and content.
    enum class PasswordAnswer { Accepted, Cancelled, Reset };
    void Login(Model model);
    void LoginHid();
    void LoginPlus();
    void LoginLegacy();
    void RunLogin(Model model);
    PasswordAnswer AskPassword();
    PasswordAnswer ObtainPlusPassword();
    void CheckOnWorker();
    void itcCheckPassRun();
    int16_t VerifyPassword(const std::string& password, bool hidFamily);
    uint16_t ReadIdentity(Model model);
    void ShowContent();
    void LoginFailed(Model model);
    void DropLogin(Model model);
    void PasswordDialogReset(Model model);
    void DamageReset(Model model);
    void ResetDongle(bool busy);
    void LoginAgain(Model model);
    void SpecialAreaMessage();
    void DestructionData();

    // Window operations shared with the dongle work.
    void ShowWaitLabel();
    void HideWaitLabel();
    void BeginBusy();
    void EndBusy();
    void ClearContent();
    void EnableCommands();
    void DisableCommands();
    void LockValueEdits();
    void UnlockValueEdits();
    void ForgetDongle();
    void SetStatus(const QString& text);
    void SetStatusHint(bool on);
    void SetKeyPreview(bool on);
    void Tell(const QString& text, MessageBox::Icon icon);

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
    const DongleServices FServices;
    const FormSettings FSettings;
    std::unique_ptr<TLockManager> FLockManager;
    std::unique_ptr<TLockManagerHID> FLockManagerHID;

    bool FHidFamily = false;
    bool FPlusModel = false;
    bool FLegacyShown = false;
    bool FHidShown = false;
    bool FPlusShown = false;
    bool FKeyPreview = true;
    uint16_t FLockId = 0;
    DongleContent FContent;
    std::string FPassword;
    int16_t FCheckResult = 0;
    uint8_t FFailedLogins = 0;
    bool FValueEditsUnlocked = false;
    // Dongle work on the user-interface thread in progress (nesting depth), and a close request
    // that waits for it to end.
    int FDongleWork = 0;
    bool FCloseDeferred = false;
    // What BeginBusy found, for EndBusy to put back.
    bool FKeyPreviewBeforeBusy = false;
    bool FValueEditsBeforeBusy = false;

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
    QLabel* StatusPanel1 = nullptr;
    TfrmInputPassword* FPasswordDialog = nullptr;
};
