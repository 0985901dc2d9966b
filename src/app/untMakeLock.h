#pragma once

#include "DongleContent.h"
#include "DongleServices.h"
#include "FormSettings.h"
#include "MessageBox.h"
#include "Timing.h"
#include "UiBridge.h"
#include "device/DeviceThread.h"
#include "device/TransferGate.h"
#include "dialogs/untChangeNetUser.h"
#include "work/DongleWork.h"

#include <QMainWindow>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class Beeper;
class ClickLabel;
class DeviceMutexHold;
class DeviceWatch;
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
class RandomSource;
class QStatusBar;
class TLockManager;
class TLockManagerHID;
class TfrmInputPassword;

// The main window. It lives for the whole run, keeps the settings file, owns the two dongle
// facades and the password dialog, finds and lists dongles, logs in to them and shows their
// content, and ends the program by one of three paths: "Quit", closing the window or Escape. It
// never ends the process itself: it emits Terminated() once its work is done, and whoever runs the
// event loop leaves it.
//
// Threads: all dongle work (detection passes, logins, the resets offered at login, list picks)
// runs on the device thread, which alone uses the facades and holds the device mutex. The
// window's fields and controls belong to the user-interface thread; the device thread reads and
// changes them only through Ui(), which runs the change there and waits for it. The
// user-interface thread never waits for the device.
class TfrmMakeLock : public QMainWindow {
    Q_OBJECT
public:
    TfrmMakeLock(const Timing& timing, Beeper& beeper, const DongleServices& services,
                 const QString& settingsPath = DefaultSettingsPath(), QWidget* parent = nullptr);
    ~TfrmMakeLock() override;

    // The settings file beside the running program.
    static QString DefaultSettingsPath();

    // The detection worker: passes of the device thread, run while it is active. Activated at
    // creation whatever "Connect to dongle automatically" says; while the box is clear its passes
    // do nothing.
    class DetectionWorker {
    public:
        explicit DetectionWorker(DeviceThread& thread) : FThread(thread) {}
        void Start() { FThread.SetDetectionActive(true); }
        void Stop() { FThread.SetDetectionActive(false); }
        bool Active() const { return FThread.DetectionActive(); }

    private:
        DeviceThread& FThread;
    };

    bool HidFamily() const { return FHidFamily; }
    bool PlusModel() const { return FPlusModel; }
    // On: the commands of a shown dongle (F2 to F8) act.
    bool KeyPreview() const { return FKeyPreview; }
    // Refused passwords since the window was created.
    uint8_t FailedLogins() const { return FFailedLogins; }
    // True while dongle work runs or waits on the device thread.
    bool DeviceBusy() const { return FDevice->Busy(); }

    // Ends the dongle work: jobs not begun are dropped, the one in progress unwinds (a change of a
    // dongle is finished first). True when the device thread ended within `limit`.
    bool ShutDown(std::chrono::milliseconds limit);
    // True while a change of a dongle (a value, a reset, a save, a password change) writes it.
    bool DongleBeingWritten() const { return FGate.Writing(); }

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
    void FitToScreen();
    void FormCreate();

    enum class Model { Legacy, Hid, Plus };
    // What a detection pass looks for, taken from the window when the pass starts; a pass whose
    // plan no longer holds when it reports back leaves the window alone.
    struct PassPlan {
        bool Wanted = false; // box ticked, worker not paused
        Model Selected = Model::Legacy;
        bool Shown = false; // the selected model's dongle-shown flag
        bool operator==(const PassPlan&) const = default;
    };
    // What a pass found, read with the facades on the device thread.
    struct Detection {
        bool Found = false;
        bool SpecialIdEmpty = false; // Plus dongles
        uint16_t IdentityWord = 0;
        bool SpecialAreaBad = false; // read only for a dongle not shown yet
        bool ContentDamaged = false;
        bool ChangeCutShort = false; // damaged content that is only the mark of a change cut short
        int Count = 0;               // HID and Plus dongles listed, when the pass counted them
        int Entry = 0;               // the list entry of the dongle found, when the pass counted them
    };
    // What the device thread does after the window has taken a pass's findings.
    enum class NextStep { Nothing, CloseHid, Login, DamageReset, NoSpecialId, SpecialAreaMessage };
    enum class PasswordAnswer { Accepted, Cancelled, Reset };

    // Model selection and the check box (user-interface thread).
    void rbQuilClick();
    void rbQuilHIDClick();
    void rbQuilPlusClick();
    void ModelSelected(const QString& quilSelect);
    void cbAutoClick(bool ticked);
    Model SelectedModel() const;
    bool& ShownFlag(Model model);

    // Work for the device thread: `work` runs there holding the device mutex. When the device
    // mutex cannot be used, the user is told and `notDone` runs instead, on the user-interface
    // thread.
    void DeviceJob(std::function<void()> work, std::function<void()> notDone = {});
    void DeviceWaitNotice(bool waiting);
    void DeviceUsableNote(bool usable);
    // Device thread: `wait` waits for a person (or sits out a delay) with the device mutex let go.
    void WithoutDevice(const std::function<void()>& wait);
    template <typename Change> auto Ui(Change&& change) { return (*FUi)(std::forward<Change>(change)); }

    // Detection (device thread, with its window changes handed over).
    void IdThreadComponent1Run();
    PassPlan CurrentPlan();
    Detection DetectHidFamily(const PassPlan& plan);
    Detection DetectLegacy(const PassPlan& plan);
    NextStep ApplyDetection(const PassPlan& plan, const Detection& found);
    NextStep DongleFound(Model model, const Detection& found);
    void DongleNotFound();
    void LoginFound(Model model, int count, int entry);
    void ReportDetected();
    void FillDongleList(int count, int selected);
    void ClearDongleList();
    void ComboBox1Select(int index);
    void PickFromList(Model model, uint8_t index);
    void gbRefreshClick();
    bool FindHidFamily(Model model, bool recount, uint8_t index);
    int FindShownDongle(Model model, uint16_t identityWord, int preferred);

    // Login and content (device thread, with its window changes handed over).
    void Login(Model model);
    void LoginHid();
    void LoginPlus();
    void LoginLegacy();
    void RunLogin(Model model);
    PasswordAnswer AskPassword(std::string& typed);
    PasswordAnswer ObtainPlusPassword(bool& asked, std::string& typed);
    void itcCheckPassRun();
    int16_t VerifyPassword(const std::string& password, bool hidFamily);
    uint16_t ReadIdentity(Model model);
    void ShowContent(uint8_t hidVersion);
    void LoginFailed(Model model);
    void DropLogin(Model model);
    void PasswordDialogReset(Model model);
    void DamageReset(Model model);
    void ResetDongle(Model model, bool busy);
    void LoginAgain(Model model);
    void SpecialAreaMessage();
    void DestructionData(bool changeCutShort);
    // A wait of the device thread that holds the window's input back, said in the status bar.
    void HeldWait(std::chrono::milliseconds duration, const QString& why);

    // Window operations shared with the dongle work (user-interface thread).
    void ShowWaitLabel();
    void HideWaitLabel();
    void BeginBusy();
    void EndBusy();
    void HoldInput(bool held);
    void ClearContent();
    void EnableCommands();
    void DisableCommands();
    void LockValueEdits();
    void UnlockValueEdits();
    void ForgetDongle();
    void SetStatus(const QString& text);
    void SetStatusHint(bool on);
    void SetNote(const QString& text);
    void SetKeyPreview(bool on);
    void Tell(const QString& text, MessageBox::Icon icon);

    // The value fields (user-interface thread).
    void BindValueFields();
    bool DongleShown() const;
    void ValueFieldChange(QLineEdit* field);
    void ediCounterChange();
    void ediSpecifiedNetChange();
    void ediTimerChange();
    void ediEXECounterChange();
    void ediMaxNetChange();
    void ediDataChange();
    void FocusColours(QObject* watched, QEvent* event);
    void ediCounterEnter(QLineEdit* field);
    void ediCounterExit(QLineEdit* field);
    void ediDataEnter();
    void ediDataExit();
    QLineEdit* ValueField(DongleValue value) const;

    // The value operations: the dialog, the write and its read-back on the device thread.
    void btnNetworkUsersClick();
    void btnCounterClick();
    void btnTimerClick();
    void btnEXECounterClick();
    void EditValue(DongleValue value);
    void OperationEnded();
    bool WriteOneValue(DongleValue value);
    std::unique_ptr<TfrmValueDialog> MakeValueDialog(DongleValue value, NetUserLimit limit);
    void LockChangedReaction(bool hidFamily);

    // The changes of a whole dongle, run on the device thread.
    void RunOperation(std::function<void()> operation);
    void DongleStoppedAnswering(bool hidFamily, const QString& what);
    void btnChangePasswordClick();
    void ChangePasswordRun();
    void btnResetClick();
    void IdThreadComponent4Run();
    void btnChangeDataClick();
    // What "Save Data" writes, taken from the window when it is asked for.
    struct SaveRequest {
        SaveValues Values;
        // Why the fields cannot be saved; empty when they can.
        QString Refusal;
        bool HidFamily = false;
        uint16_t LockId = 0;
    };
    SaveRequest TakeSaveValues() const;
    void IdThreadComponent2Run(const SaveRequest& taken);
    void ShowSaved(const SaveValues& held);
    // Batch programming: the main window steps aside (no detection, nothing open) while the batch
    // window, with facades of its own, programs the dongles.
    void btnRepeatClick();
    void RepeatInfo(Model selected, uint16_t legacyModel);
    QString IncompleteSave(const SaveResult& saved) const;

    // Keyboard commands; true when the key was used.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    bool CommandKey(int key);
    void gbAboutClick();
    void gbWebClick();

    // Exit paths.
    void btnQuitClick();
    bool FormCloseQuery();
    void FormClose();
    void EscapePath();
    void EndProgram();
    MessageBox::Answer Ask(const QString& question,
                           MessageBox::Answer defaultAnswer = MessageBox::Answer::Yes);

    const Timing FTiming;
    Beeper& FBeeper;
    const FormSettings FSettings;
    // Transfers of the facades pass the gate, which closes when the program ends.
    TransferGate FGate;
    GatedHidServices FHidServices;
    GatedLegacyPort FLegacyPort;
    RandomSource& FRandom;
    std::unique_ptr<TLockManager> FLockManager;
    std::unique_ptr<TLockManagerHID> FLockManagerHID;
    std::unique_ptr<DongleWork> FWork;
    std::unique_ptr<DeviceThread> FDevice;
    std::unique_ptr<UiBridge> FUi;
    // The device thread's hold of the device mutex for the job or pass in progress; used by the
    // device thread only.
    DeviceMutexHold* FDeviceHold = nullptr;
    // Plugs and pulls end the detection pause early; owned by the window.
    DeviceWatch* FDeviceWatch = nullptr;

public:
    // Declared after the device thread it switches.
    DetectionWorker IdThreadComponent1;

private:
    bool FHidFamily = false;
    bool FPlusModel = false;
    bool FLegacyShown = false;
    bool FHidShown = false;
    bool FPlusShown = false;
    bool FKeyPreview = false;
    uint16_t FLockId = 0;
    // The damaged HID dongle whose reset the user declined; not asked again while it stays attached.
    std::optional<uint16_t> FDeclinedDamage;
    DongleContent FContent;
    // The list as the device thread last counted it, and the entry of the dongle it opened; used
    // by the device thread only.
    int FListCount = 0;
    int FListEntry = 0;
    std::string FPassword;
    int16_t FCheckResult = 0;
    uint8_t FFailedLogins = 0;
    bool FValueEditsUnlocked = false;
    bool FEnded = false;
    // One of the window's own dongle operations is posted or running: the keys start no other.
    bool FOperationUnderWay = false;
    // ClearContent is emptying the fields.
    bool FClearing = false;
    QString FNoteBeforeWait;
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
    QLabel* StatusPanel2 = nullptr;
    QWidget* TopPanel = nullptr;
    TfrmInputPassword* FPasswordDialog = nullptr;
};
