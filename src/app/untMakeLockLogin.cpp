// The main window's login: password dialog and check, content display, refused passwords, the
// resets offered at login, and the window operations shared with the dongle work.
#include "ClickLabel.h"
#include "LoginDelays.h"
#include "MaxLengthMemo.h"
#include "untCoding.h"
#include "untInputPassword.h"
#include "untLockManager.h"
#include "untLockManagerHID.h"
#include "untMakeLock.h"
#include "untMakeLockShared.h"
#include "untStringProcess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <QScopedValueRollback>

#include <algorithm>
#include <optional>

using namespace MakeLockShared;

namespace {

constexpr std::size_t PasswordLength = 16;

const QString ShortPassword = QStringLiteral("The password must be 16 character.");
const QString Refused = QStringLiteral("Password is not valid.");
const QString LegacyFailure = QStringLiteral("Error in connect to lock.");
const QString CutShortMessage = QStringLiteral(
    "A change to this dongle was cut short: the values shown are what it holds now, some of them "
    "perhaps old and some new. Save Data (F3) writes the values shown again; Reset erases the dongle.");
const QString SpecialAreaDamaged =
    QStringLiteral("The special area of this dongle is damaged. The dongle cannot be used.");
const QString ContentDamaged = QStringLiteral("The content of this dongle is damaged.");
const QString HidCutShortMessage =
    QStringLiteral("A change to this dongle was cut short: it cannot be shown as it is. Repeat Input Info "
                   "(F8) with the same values finishes a programming cut short; Reset erases the dongle.");
// The status bar's second panel: why the window waits, and how to log in again.
const QString RefusalNote = QStringLiteral("Password refused: the next try is possible in %1 s.");
const QString CancelledHidNote = QStringLiteral("Login cancelled: press Refresh to log in again.");
const QString CancelledLegacyNote =
    QStringLiteral("Login cancelled: untick and tick \"Connect to dongle automatically\" to log in again.");

// The legacy model's version text; none for a model the program does not know.
std::optional<QString> LegacyVersion(const std::string& model, bool afterPassword) {
    if (model == "202")
        return afterPassword ? QStringLiteral("2.0.2") : QStringLiteral("Quil 2.0.2");
    if (model == "230")
        return afterPassword ? QStringLiteral("2.3.0 or later") : QStringLiteral("Quil 2.3.0 or Later");
    return std::nullopt;
}

} // namespace

// --- logins (device thread) -----------------------------------------------------------------

void TfrmMakeLock::Login(Model model) {
    switch (model) {
    case Model::Hid:
        LoginHid();
        return;
    case Model::Plus:
        LoginPlus();
        return;
    case Model::Legacy:
        LoginLegacy();
        return;
    }
}

// A dongle that stops answering in the middle of an HID or Plus login shows nothing; the next
// pass finds out whether it is still there. The program ending unwinds a login at once.
void TfrmMakeLock::LoginHid() {
    try {
        RunLogin(Model::Hid);
    } catch (const DeviceThread::Stopping&) {
        throw;
    } catch (...) {
    }
}

void TfrmMakeLock::LoginPlus() {
    try {
        RunLogin(Model::Plus);
    } catch (const DeviceThread::Stopping&) {
        throw;
    } catch (...) {
    }
}

void TfrmMakeLock::LoginLegacy() {
    try {
        RunLogin(Model::Legacy);
        if (Ui([&] { return FKeyPreview; }) && FLockManager->ChangeCutShort())
            Ui([&] { Tell(CutShortMessage, MessageBox::Icon::Warning); });
    } catch (const DeviceThread::Stopping&) {
        throw;
    } catch (...) {
        WithoutDevice([&] { Ui([&] { Tell(LegacyFailure, MessageBox::Icon::Error); }); });
    }
}

void TfrmMakeLock::RunLogin(Model model) {
    // Nothing of an earlier dongle stays usable, and nothing of this one is before its password
    // has been checked.
    Ui([&] {
        ClearContent();
        DisableCommands();
        SetKeyPreview(false);
        SetNote(QString());
        FPasswordDialog->ediPassword()->clear();
    });
    const auto readContent = [&] {
        DongleContent content;
        if (model == Model::Legacy)
            FLockManager->ReadContent(content);
        else
            FLockManagerHID->ReadContent(content);
        return content;
    };
    // A dongle with a password is read whole only once its password has been checked: the
    // dongles are left to other programs while the person types, so what is shown is read after.
    const bool hasPassword = FWork->AsksPassword(model == Model::Legacy ? DongleModel::Legacy
                                                 : model == Model::Hid  ? DongleModel::Hid
                                                                        : DongleModel::Plus);
    const uint16_t identity = ReadIdentity(model);
    const uint16_t lockId = Ui([&] { return FLockId; });
    if (identity != lockId)
        return;
    if (!hasPassword) {
        const DongleContent content = readContent();
        const uint8_t version = model == Model::Legacy ? 0 : FLockManagerHID->ReadVersion();
        Ui([&] {
            FContent = content;
            ShowContent(version);
            if (model == Model::Legacy)
                FLegacyShown = true;
        });
        return;
    }
    bool asked = true;
    std::string typed;
    const PasswordAnswer answer =
        model == Model::Plus ? ObtainPlusPassword(asked, typed) : AskPassword(typed);
    // Cancel and Escape: the dongle stays marked as shown, so it is not offered again while it
    // stays attached.
    if (answer == PasswordAnswer::Cancelled) {
        Ui([&] { SetNote(model == Model::Legacy ? CancelledLegacyNote : CancelledHidNote); });
        return;
    }
    // Other programs had the dongles while the dialog was open: nothing is checked against, or
    // reset on, a dongle put in the place of the one found. It gets a login of its own.
    if (asked && ReadIdentity(model) != lockId)
        return;
    if (answer == PasswordAnswer::Reset) {
        PasswordDialogReset(model);
        return;
    }
    // What was typed must be 16 characters, whatever form the dongle stores it in.
    const std::string password = Ui([&] { return FPassword; });
    if ((asked ? typed.size() : password.size()) < PasswordLength) {
        WithoutDevice([&] { Ui([&] { Tell(ShortPassword, MessageBox::Icon::Warning); }); });
        DropLogin(model);
        return;
    }
    itcCheckPassRun();
    if (Ui([&] { return FCheckResult; }) != 1) {
        // Its waits and message talk to no dongle.
        WithoutDevice([&] { LoginFailed(model); });
        return;
    }
    const DongleContent content = readContent();
    const uint8_t version = model == Model::Legacy ? 0 : FLockManagerHID->ReadVersion();
    if (ReadIdentity(model) == lockId)
        Ui([&] {
            FContent = content;
            ShowContent(version);
        });
}

// The dongles are left to other programs while the person types; the login checks afterwards
// that the dongle is still the one found.
TfrmMakeLock::PasswordAnswer TfrmMakeLock::AskPassword(std::string& typed) {
    PasswordAnswer answer = PasswordAnswer::Cancelled;
    WithoutDevice([&] {
        answer = Ui([&] {
            FPasswordDialog->exec();
            typed = ToDongle(FPasswordDialog->ediPassword()->text());
            FPassword = typed;
            if (FPasswordDialog->ResetRequested())
                return PasswordAnswer::Reset;
            return FPasswordDialog->Accepted() ? PasswordAnswer::Accepted : PasswordAnswer::Cancelled;
        });
    });
    return answer;
}

// A Plus dongle is first tried with the empty password in the form its model code stores (any
// other code: the password kept from the last login); the dialog comes only when that fails.
TfrmMakeLock::PasswordAnswer TfrmMakeLock::ObtainPlusPassword(bool& asked, std::string& typed) {
    const uint16_t modelCode = FLockManagerHID->ReadModelCode();
    std::string password = Ui([&] { return FPassword; });
    if (modelCode == QuilHIDMap::HidModelCode)
        password.clear();
    else if (modelCode == QuilHIDMap::PlusModelCode)
        password = EncodeLoginPassword("");
    // Not asked, the dialog's answer of an earlier login does not count: the password was taken.
    PasswordAnswer answer = PasswordAnswer::Accepted;
    asked = VerifyPassword(password, true) == 0;
    if (asked)
        answer = AskPassword(typed);
    if (modelCode == QuilHIDMap::HidModelCode)
        password = typed;
    else if (modelCode == QuilHIDMap::PlusModelCode)
        password = EncodeLoginPassword(typed);
    else if (asked)
        password = typed;
    Ui([&] { FPassword = password; });
    return answer;
}

// The password check, a step of the login on the device thread.
void TfrmMakeLock::itcCheckPassRun() {
    const auto [password, hidFamily] = Ui([&] { return std::pair(FPassword, FHidFamily); });
    const int16_t result = VerifyPassword(password, hidFamily);
    Ui([&] { FCheckResult = result; });
}

int16_t TfrmMakeLock::VerifyPassword(const std::string& password, bool hidFamily) {
    const bool accepted =
        hidFamily ? FLockManagerHID->CheckPassword(password) : FLockManager->CheckPassword(password);
    return accepted ? 1 : 0;
}

uint16_t TfrmMakeLock::ReadIdentity(Model model) {
    return model == Model::Legacy ? FLockManager->ReadLockId() : FLockManagerHID->ReadIdentityWord();
}

// User-interface thread: `hidVersion` was read by the login.
void TfrmMakeLock::ShowContent(uint8_t hidVersion) {
    EnableCommands();
    ediData->setPlainText(FromDongle(CleanData(FContent.Data)));
    ediSerialNumber->setText(FromDongle(FContent.SerialNumber));
    ediSpecialID->setText(FromDongle(FContent.SpecialId));
    ediMaxNet->setText(QString::number(FContent.MaxNetworkUsers));
    ediSpecifiedNet->setText(QString::number(FContent.SpecifiedNetworkUsers));
    ediCounter->setText(QString::number(FContent.Counter));
    ediEXECounter->setText(QString::number(FContent.ExeCounter));
    ediTimer->setText(QString::number(FContent.Timer));
    // Filling the fields counts as an edit; nothing has been changed yet.
    btnChangeData->setEnabled(false);
    if (FHidFamily)
        lblVersion3->setText(QString::number(hidVersion));
    else if (const std::optional<QString> version = LegacyVersion(FContent.VersionText, FContent.HasPassword))
        lblVersion->setText(*version);
    // The commands act only on a dongle whose password has been checked (or that has none).
    SetKeyPreview(true);
}

void TfrmMakeLock::LoginFailed(Model model) {
    const uint8_t failed = Ui([&] { return FFailedLogins; });
    const std::chrono::milliseconds delay = RefusalDelay(FTiming, failed);
    if (delay.count() > 0)
        HeldWait(delay, RefusalNote);
    Ui([&] {
        FFailedLogins = CountRefusal(FFailedLogins);
        Tell(Refused, MessageBox::Icon::Error);
    });
    DropLogin(model);
    if (model != Model::Legacy) {
        Ui([&] { ShowWaitLabel(); });
        HeldWait(FTiming.HidRefusalWait, RefusalNote);
        Ui([&] { HideWaitLabel(); });
    }
}

// Device thread: the window holds input back (Quit, the close box and Escape still work) and
// says why, counting down in whole seconds; the dongle work waits.
void TfrmMakeLock::HeldWait(std::chrono::milliseconds duration, const QString& why) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + duration;
    Ui([&] { HoldInput(true); });
    for (milliseconds left = duration; left > 0ms;
         left = duration_cast<milliseconds>(end - steady_clock::now())) {
        Ui([&] { SetNote(why.arg(ceil<seconds>(left).count())); });
        const milliseconds toNextSecond = left % 1s == 0ms ? milliseconds(1s) : left % 1s;
        FDevice->Sleep(std::min(left, toNextSecond));
    }
    Ui([&] {
        HoldInput(false);
        SetNote(QString());
    });
}

// The next pass offers the login again.
void TfrmMakeLock::DropLogin(Model model) {
    Ui([&] {
        if (model == Model::Legacy) {
            FLegacyShown = false;
        } else {
            FHidShown = false;
            FPlusShown = false;
        }
    });
    if (model != Model::Legacy)
        FLockManagerHID->CloseDongle();
}

// --- resets offered at login (device thread) -------------------------------------------------

void TfrmMakeLock::PasswordDialogReset(Model model) {
    const bool yes = Ui([&] {
        if (Ask(ResetQuestion, MessageBox::Answer::No) != MessageBox::Answer::Yes)
            return false;
        switch (model) {
        case Model::Legacy:
            FLegacyShown = false;
            break;
        case Model::Hid:
            FHidShown = false;
            FPlusShown = false;
            break;
        case Model::Plus:
            FPlusShown = false;
            break;
        }
        return true;
    });
    if (!yes)
        return;
    const std::string specialId =
        model == Model::Legacy ? FLockManager->ReadSpecialId() : FLockManagerHID->ReadSpecialId();
    ResetDongle(model, !specialId.empty());
    // A legacy dongle is shown blank by the next pass.
    if (model != Model::Legacy)
        LoginAgain(model);
}

void TfrmMakeLock::DamageReset(Model model) {
    const std::string specialId = FLockManagerHID->ReadSpecialId();
    Ui([&] { FContent.SpecialId = specialId; });
    if (specialId.empty()) {
        ResetDongle(model, true);
        // The next pass finds the blank dongle and shows it.
        Ui([&] { FHidShown = false; });
        FLockManagerHID->CloseDongle();
        return;
    }
    const bool yes = Ui([&] {
        if (Ask(ResetQuestion, MessageBox::Answer::No) == MessageBox::Answer::Yes)
            return true;
        // Not asked again while this dongle stays attached: it stays open, so that the passes see
        // it go.
        if (model == Model::Hid)
            FDeclinedDamage = FLockId;
        return false;
    });
    if (!yes) {
        if (model != Model::Hid)
            FLockManagerHID->CloseDongle();
        return;
    }
    ResetDongle(model, true);
    Ui([&] { FHidShown = false; });
    LoginAgain(model);
}

void TfrmMakeLock::ResetDongle(Model model, bool busy) {
    if (busy)
        Ui([&] { BeginBusy(); });
    {
        const TransferGate::WriteSection writing(FGate);
        if (model == Model::Legacy)
            FLockManager->ResetDongle();
        else
            FLockManagerHID->ResetDongle();
    }
    if (busy)
        Ui([&] { EndBusy(); });
}

// The dongle just reset, found anew by its identity word and shown: it has no password any more.
void TfrmMakeLock::LoginAgain(Model model) {
    FLockManagerHID->CloseDongle();
    const uint16_t lockId = Ui([&] { return FLockId; });
    const int entry = FindShownDongle(model, lockId, FListEntry);
    if (entry == 0)
        return;
    FListEntry = entry;
    Ui([&] { ShownFlag(model) = true; });
    Login(model);
    Ui([&] {
        ReportDetected();
        FillDongleList(FListCount, FListEntry);
        HideWaitLabel();
    });
}

void TfrmMakeLock::SpecialAreaMessage() {
    Tell(SpecialAreaDamaged, MessageBox::Icon::Error);
    FHidShown = true;
}

void TfrmMakeLock::DestructionData(bool changeCutShort) {
    Tell(changeCutShort ? HidCutShortMessage : ContentDamaged, MessageBox::Icon::Error);
    FHidShown = true;
}

// --- window operations ---------------------------------------------------------------------

void TfrmMakeLock::ShowWaitLabel() {
    lblWait->show();
}

void TfrmMakeLock::HideWaitLabel() {
    lblWait->hide();
}

// The top panel and the content stay painted but take no input; the command panel keeps Quit and
// the check box.
void TfrmMakeLock::HoldInput(bool held) {
    TopPanel->setEnabled(!held);
    GroupBox1->setEnabled(!held);
}

void TfrmMakeLock::BeginBusy() {
    FKeyPreviewBeforeBusy = FKeyPreview;
    FValueEditsBeforeBusy = FValueEditsUnlocked;
    GroupBox2->setEnabled(false);
    lblWait->show();
    apbWait->show();
    SetKeyPreview(false);
    LockValueEdits();
}

// Keys and value fields come back as they were: a login's reset must not open them to a dongle
// whose password was never checked.
void TfrmMakeLock::EndBusy() {
    setEnabled(true);
    GroupBox2->setEnabled(true);
    lblWait->hide();
    apbWait->hide();
    SetKeyPreview(FKeyPreviewBeforeBusy);
    if (FValueEditsBeforeBusy)
        UnlockValueEdits();
}

void TfrmMakeLock::ClearContent() {
    const QScopedValueRollback clearing(FClearing, true);
    for (QGroupBox* group : {grpContent, grpExeProtector})
        for (QLineEdit* field : group->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
            field->clear();
    ediData->clear();
    btnChangeData->setEnabled(false);
    lblVersion->clear();
    lblVersion3->clear();
}

void TfrmMakeLock::EnableCommands() {
    for (QWidget* control : GroupBox2->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        control->setEnabled(true);
    UnlockValueEdits();
}

void TfrmMakeLock::DisableCommands() {
    for (QWidget* control : GroupBox2->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control != btnQuit && control != cbAuto && control != lblCBAuto)
            control->setEnabled(false);
    LockValueEdits();
}

void TfrmMakeLock::LockValueEdits() {
    for (QLineEdit* field : {ediTimer, ediCounter, ediSpecifiedNet, ediEXECounter})
        field->setReadOnly(true);
    ediData->setReadOnly(true);
    FValueEditsUnlocked = false;
}

void TfrmMakeLock::UnlockValueEdits() {
    for (QLineEdit* field : {ediTimer, ediCounter, ediSpecifiedNet, ediEXECounter})
        field->setReadOnly(false);
    ediData->setReadOnly(false);
    FValueEditsUnlocked = true;
}

// Callers close the HID dongle themselves where they need to.
void TfrmMakeLock::ForgetDongle() {
    if (FHidFamily) {
        FHidShown = false;
        FPlusShown = false;
    } else {
        FLegacyShown = false;
    }
    ClearContent();
    DisableCommands();
    SetKeyPreview(false);
    // A busy state in progress gives neither the keys nor the fields back to a forgotten dongle.
    FKeyPreviewBeforeBusy = false;
    FValueEditsBeforeBusy = false;
}

void TfrmMakeLock::SetKeyPreview(bool on) {
    FKeyPreview = on;
}
