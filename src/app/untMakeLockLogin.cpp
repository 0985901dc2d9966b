// The main window's login: password dialog and check, content display, refused passwords, the
// resets offered at login, and the window operations shared with the dongle work.
#include "ClickLabel.h"
#include "LoginDelays.h"
#include "MaxLengthMemo.h"
#include "UiWait.h"
#include "untCoding.h"
#include "untInputPassword.h"
#include "untLockManager.h"
#include "untLockManagerHID.h"
#include "untMakeLock.h"
#include "untStringProcess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <optional>

namespace {

constexpr std::size_t PasswordLength = 16;

const QString ShortPassword = QStringLiteral("The password must be 16 character.");
const QString Refused = QStringLiteral("Password is not valid.");
const QString ResetQuestion = QStringLiteral("Do you want to reset lock?");
const QString LegacyFailure = QStringLiteral("Error in connect to lock.");
const QString SpecialAreaDamaged =
    QStringLiteral("The special area of this dongle is damaged. The dongle cannot be used.");
const QString ContentDamaged = QStringLiteral("The content of this dongle is damaged.");

// Dongle texts are 8-bit, one byte per character.
QString FromDongle(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToDongle(const QString& text) {
    return text.toLatin1().toStdString();
}

// Data as shown: control characters and blanks cut off at both ends, zero characters removed.
std::string CleanData(const std::string& data) {
    const auto isContent = [](char c) { return static_cast<unsigned char>(c) > ' '; };
    const auto first = std::find_if(data.begin(), data.end(), isContent);
    const auto last = std::find_if(data.rbegin(), data.rend(), isContent).base();
    return first < last ? TStringProcess::RemoveChar(std::string(first, last), '\0') : std::string();
}

// The legacy model's version text; none for a model the program does not know.
std::optional<QString> LegacyVersion(const std::string& model, bool afterPassword) {
    if (model == "202")
        return afterPassword ? QStringLiteral("2.0.2") : QStringLiteral("Quil 2.0.2");
    if (model == "230")
        return afterPassword ? QStringLiteral("2.3.0 or later") : QStringLiteral("Quil 2.3.0 or Later");
    return std::nullopt;
}

} // namespace

// --- logins --------------------------------------------------------------------------------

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
// pass finds out whether it is still there.
void TfrmMakeLock::LoginHid() {
    try {
        RunLogin(Model::Hid);
    } catch (...) {
    }
}

void TfrmMakeLock::LoginPlus() {
    try {
        RunLogin(Model::Plus);
    } catch (...) {
    }
}

void TfrmMakeLock::LoginLegacy() {
    try {
        RunLogin(Model::Legacy);
    } catch (...) {
        Tell(LegacyFailure, MessageBox::Icon::Error);
    }
}

void TfrmMakeLock::RunLogin(Model model) {
    // Nothing of an earlier dongle stays usable, and nothing of this one is before its password
    // has been checked.
    ClearContent();
    DisableCommands();
    SetKeyPreview(false);
    FPasswordDialog->ediPassword()->clear();
    FContent = DongleContent();
    if (model == Model::Legacy)
        FLockManager->ReadContent(FContent);
    else
        FLockManagerHID->ReadContent(FContent);
    if (ReadIdentity(model) != FLockId)
        return;
    if (!FContent.HasPassword) {
        ShowContent();
        if (model == Model::Legacy)
            FLegacyShown = true;
        return;
    }
    const PasswordAnswer answer = model == Model::Plus ? ObtainPlusPassword() : AskPassword();
    if (answer == PasswordAnswer::Reset) {
        PasswordDialogReset(model);
        return;
    }
    // Cancel and Escape: the dongle stays marked as shown, so it is not offered again while it
    // stays attached.
    if (answer == PasswordAnswer::Cancelled)
        return;
    if (FPassword.size() < PasswordLength) {
        Tell(ShortPassword, MessageBox::Icon::Warning);
        DropLogin(model);
        return;
    }
    CheckOnWorker();
    if (FCheckResult != 1)
        LoginFailed(model);
    else if (ReadIdentity(model) == FLockId)
        ShowContent();
}

TfrmMakeLock::PasswordAnswer TfrmMakeLock::AskPassword() {
    FPasswordDialog->exec();
    FPassword = ToDongle(FPasswordDialog->ediPassword()->text());
    if (FPasswordDialog->ResetRequested())
        return PasswordAnswer::Reset;
    return FPasswordDialog->Accepted() ? PasswordAnswer::Accepted : PasswordAnswer::Cancelled;
}

// A Plus dongle is first tried with the empty password in the form its model code stores (any
// other code: the password kept from the last login); the dialog comes only when that fails.
TfrmMakeLock::PasswordAnswer TfrmMakeLock::ObtainPlusPassword() {
    const uint16_t modelCode = FLockManagerHID->ReadModelCode();
    if (modelCode == QuilHIDMap::HidModelCode)
        FPassword.clear();
    else if (modelCode == QuilHIDMap::PlusModelCode)
        FPassword = EncodeLoginPassword("");
    // Not asked, the dialog's answer of an earlier login does not count: the password was taken.
    PasswordAnswer answer = PasswordAnswer::Accepted;
    if (VerifyPassword(FPassword, true) == 0)
        answer = AskPassword();
    const std::string typed = ToDongle(FPasswordDialog->ediPassword()->text());
    if (modelCode == QuilHIDMap::HidModelCode)
        FPassword = typed;
    else if (modelCode == QuilHIDMap::PlusModelCode)
        FPassword = EncodeLoginPassword(typed);
    return answer;
}

// The check runs on its worker while the window stays painted.
void TfrmMakeLock::CheckOnWorker() {
    itcCheckPass.Start();
    itcCheckPass.WaitWhilePainting();
}

void TfrmMakeLock::itcCheckPassRun() {
    FCheckResult = VerifyPassword(FPassword, FHidFamily);
    itcCheckPass.Stop();
}

int16_t TfrmMakeLock::VerifyPassword(const std::string& password, bool hidFamily) {
    const bool accepted =
        hidFamily ? FLockManagerHID->CheckPassword(password) : FLockManager->CheckPassword(password);
    return accepted ? 1 : 0;
}

uint16_t TfrmMakeLock::ReadIdentity(Model model) {
    return model == Model::Legacy ? FLockManager->ReadLockId() : FLockManagerHID->ReadIdentityWord();
}

void TfrmMakeLock::ShowContent() {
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
        lblVersion3->setText(QString::number(FLockManagerHID->ReadVersion()));
    else if (const std::optional<QString> version = LegacyVersion(FContent.VersionText, FContent.HasPassword))
        lblVersion->setText(*version);
    // The keyboard commands act only on a dongle whose password has been checked (or that has none).
    SetKeyPreview(true);
}

void TfrmMakeLock::LoginFailed(Model model) {
    const std::chrono::milliseconds delay = RefusalDelay(FTiming, FFailedLogins);
    if (delay.count() > 0)
        UiWait::PaintedPause(*this, delay);
    FFailedLogins = CountRefusal(FFailedLogins);
    Tell(Refused, MessageBox::Icon::Error);
    DropLogin(model);
    if (model != Model::Legacy) {
        ShowWaitLabel();
        UiWait::PaintedPause(*this, FTiming.HidRefusalWait);
    }
}

// The next pass offers the login again.
void TfrmMakeLock::DropLogin(Model model) {
    if (model == Model::Legacy) {
        FLegacyShown = false;
        return;
    }
    FHidShown = false;
    FPlusShown = false;
    FLockManagerHID->CloseDongle();
}

// --- resets offered at login ---------------------------------------------------------------

void TfrmMakeLock::PasswordDialogReset(Model model) {
    if (Ask(ResetQuestion) != MessageBox::Answer::Yes)
        return;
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
    const std::string specialId =
        model == Model::Legacy ? FLockManager->ReadSpecialId() : FLockManagerHID->ReadSpecialId();
    ResetDongle(!specialId.empty());
    // A legacy dongle is shown blank by the next pass.
    if (model != Model::Legacy)
        LoginAgain(model);
}

void TfrmMakeLock::DamageReset(Model model) {
    FContent.SpecialId = FLockManagerHID->ReadSpecialId();
    if (FContent.SpecialId.empty()) {
        ResetDongle(true);
        // The next pass finds the blank dongle and shows it.
        FHidShown = false;
        FLockManagerHID->CloseDongle();
        return;
    }
    if (Ask(ResetQuestion) != MessageBox::Answer::Yes) {
        FLockManagerHID->CloseDongle();
        return;
    }
    ResetDongle(true);
    FHidShown = false;
    LoginAgain(model);
}

void TfrmMakeLock::ResetDongle(bool busy) {
    if (busy) {
        BeginBusy();
        UiWait::ServeEvents();
    }
    if (FHidFamily)
        FLockManagerHID->ResetDongle();
    else
        FLockManager->ResetDongle();
    if (busy)
        EndBusy();
}

// The dongle selected in the list, found anew and shown: it has no password any more.
void TfrmMakeLock::LoginAgain(Model model) {
    FLockManagerHID->CloseDongle();
    if (!FindHidFamily(true, static_cast<uint8_t>(ComboBox1->currentIndex() + 1)))
        return;
    ShownFlag(model) = true;
    Login(model);
    ReportDetected();
    HideWaitLabel();
}

void TfrmMakeLock::SpecialAreaMessage() {
    Tell(SpecialAreaDamaged, MessageBox::Icon::Error);
    FHidShown = true;
}

void TfrmMakeLock::DestructionData() {
    Tell(ContentDamaged, MessageBox::Icon::Error);
    FHidShown = true;
}

// --- window operations ---------------------------------------------------------------------

void TfrmMakeLock::ShowWaitLabel() {
    lblWait->show();
}

void TfrmMakeLock::HideWaitLabel() {
    lblWait->hide();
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
}

void TfrmMakeLock::SetKeyPreview(bool on) {
    FKeyPreview = on;
}
