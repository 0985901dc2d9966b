// The main window's changes of a whole dongle: the password change, the reset and "Save Data".
// Each is a job of the device thread, which holds the device mutex from before its dialog or
// question until the dongle has been read back. And batch programming, which the main window
// hands to the batch window.
#include "DigitsOnly.h"
#include "MaxLengthMemo.h"
#include "dialogs/untChangePassword.h"
#include "dialogs/untRepeatInfo.h"
#include "dialogs/untRepeatInfoController.h"
#include "untLockManager.h"
#include "untLockManagerHID.h"
#include "untMakeLock.h"
#include "untMakeLockShared.h"

#include <QLineEdit>
#include <QPushButton>

#include <array>

using namespace MakeLockShared;

namespace {

const QString CurrentInvalid = QStringLiteral("The current password is invalid.");
const QString NewPasswordRefused = QStringLiteral(
    "The password and confirm is not equal or length of new Password is less than 16 Character  .");
const QString PasswordNotStored =
    QStringLiteral("The password was not changed: the dongle did not store the new password.");
const QString PasswordStoredIncomplete =
    QStringLiteral("The password was changed: the dongle now opens with the new password. Not completed: "
                   "%1. To complete it, change the password again with the new password as the current one.");
const QString DongleGone =
    QStringLiteral("The dongle stopped answering. Plug it in again to see what it holds.");
const QString ResetNotCompleted =
    QStringLiteral("The reset did not complete: the dongle is not blank. Try \"Reset\" again.");
const QString SaveAboveMax =
    QStringLiteral("Specified Network Users can be at most %1, the Max. Network Users of this dongle. "
                   "Nothing was saved.");
const QString SaveIncomplete =
    QStringLiteral("The dongle did not take every value (%1). The fields show what it holds.");
const QString SaveIncompleteDamaged = QStringLiteral(
    "The dongle did not take every value (%1) and reads as damaged. The fields show what it holds.");
const QString SaveDamaged =
    QStringLiteral("The save did not complete: the dongle holds the values shown, but it reads as damaged.");
const QString DataTooLong =
    QStringLiteral("The Data text is longer than this dongle holds. Nothing was saved.");
const QString MustBeBlank = QStringLiteral("The lock must be reseted.");
const QString NotANumber = QStringLiteral("%1 must be a number from 0 to 65535. Nothing was saved.");

constexpr unsigned ValueLimit = 65535;

// A field's text as a value of the dongle: digits only, at most 65535.
std::optional<uint16_t> FieldNumber(const QLineEdit* field) {
    if (!IsDigits(field->text()) || DigitsAbove(field->text(), ValueLimit))
        return std::nullopt;
    return static_cast<uint16_t>(field->text().toUInt());
}

} // namespace

// --- shared by the operations ------------------------------------------------------------------

// Posts one of the window's own operations; the keys start no other until it has ended, and the
// detection passes go on after it, whichever way it ends.
void TfrmMakeLock::RunOperation(std::function<void()> operation) {
    if (FOperationUnderWay)
        return;
    FOperationUnderWay = true;
    const auto ended = [this] {
        OperationEnded();
        if (!FEnded)
            IdThreadComponent1.Start();
    };
    DeviceJob(
        [this, operation = std::move(operation), ended] {
            try {
                operation();
            } catch (...) {
                Ui(ended);
                throw;
            }
            Ui(ended);
        },
        ended);
}

// Device thread: the dongle stopped answering in the middle of a change. The window forgets it,
// says so, and the passes find out what it holds once it is back.
void TfrmMakeLock::DongleStoppedAnswering(bool hidFamily, const QString& what) {
    Ui([&] {
        ForgetDongle();
        Tell(what.isEmpty() ? DongleGone : what + QLatin1Char(' ') + DongleGone, MessageBox::Icon::Error);
    });
    if (hidFamily)
        FLockManagerHID->CloseDongle();
}

// --- the password change -----------------------------------------------------------------------

void TfrmMakeLock::btnChangePasswordClick() {
    RunOperation([this] { ChangePasswordRun(); });
}

void TfrmMakeLock::ChangePasswordRun() {
    struct Typed {
        bool Accepted = false;
        std::string Current, New, Confirm;
        Model Selected = Model::Legacy;
        uint16_t LockId = 0;
    };
    const Typed typed = Ui([&] {
        TfrmChangePassword dialog(FBeeper, this);
        dialog.exec();
        ShowWaitLabel();
        return Typed{dialog.Accepted(),
                     ToDongle(dialog.CurrentPassword()),
                     ToDongle(dialog.NewPassword()),
                     ToDongle(dialog.ConfirmPassword()),
                     SelectedModel(),
                     FLockId};
    });
    if (!typed.Accepted)
        return;
    const DongleModel model = typed.Selected == Model::Hid    ? DongleModel::Hid
                              : typed.Selected == Model::Plus ? DongleModel::Plus
                                                              : DongleModel::Legacy;
    PasswordChange changed;
    {
        const TransferGate::WriteSection writing(FGate);
        changed = FWork->ChangePassword(model, typed.LockId, typed.Current, typed.New, typed.Confirm);
    }
    const bool hidFamily = typed.Selected != Model::Legacy;
    switch (changed.Result) {
    case PasswordChange::Outcome::Changed:
        // Nothing is shown: the report line is the record of the change.
        if (typed.Selected == Model::Plus)
            Ui([&] { FPassword = changed.KeptPassword; });
        return;
    case PasswordChange::Outcome::StoredIncomplete:
        // The new password opens the dongle: the window keeps it, and says what did not complete.
        Ui([&] {
            if (typed.Selected == Model::Plus)
                FPassword = changed.KeptPassword;
            Tell(PasswordStoredIncomplete.arg(QString::fromStdString(StepNames(changed.NotCompleted))),
                 MessageBox::Icon::Warning);
        });
        return;
    case PasswordChange::Outcome::LockChanged:
        LockChangedReaction(hidFamily);
        return;
    case PasswordChange::Outcome::CurrentInvalid:
        Ui([&] { Tell(CurrentInvalid, MessageBox::Icon::Error); });
        return;
    case PasswordChange::Outcome::NewPasswordRefused:
        Ui([&] { Tell(NewPasswordRefused, MessageBox::Icon::Error); });
        return;
    case PasswordChange::Outcome::NotStored:
        Ui([&] { Tell(PasswordNotStored, MessageBox::Icon::Error); });
        return;
    case PasswordChange::Outcome::NoAnswer:
        DongleStoppedAnswering(hidFamily, PasswordNotStored);
        return;
    }
}

// --- the reset ---------------------------------------------------------------------------------

void TfrmMakeLock::btnResetClick() {
    RunOperation([this] { IdThreadComponent4Run(); });
}

// The window forgets the dongle before anything is written, so a reset cut short never leaves old
// content on the screen. An HID or Plus dongle is found again by its identity word and shown; a
// legacy dongle is shown by the next pass.
void TfrmMakeLock::IdThreadComponent4Run() {
    struct Asked {
        bool Yes = false;
        Model Selected = Model::Legacy;
        uint16_t LockId = 0;
    };
    const Asked asked = Ui([&] {
        return Asked{Ask(ResetQuestion, MessageBox::Answer::No) == MessageBox::Answer::Yes, SelectedModel(),
                     FLockId};
    });
    if (!asked.Yes)
        return;
    const bool hidFamily = asked.Selected != Model::Legacy;
    Ui([&] {
        if (hidFamily)
            ShowWaitLabel();
        else
            BeginBusy();
        ForgetDongle();
    });
    ResetOutcome reset = ResetOutcome::NoAnswer;
    {
        const TransferGate::WriteSection writing(FGate);
        reset = FWork->Reset(hidFamily ? DongleFamily::Hid : DongleFamily::Legacy, asked.LockId);
    }
    if (!hidFamily)
        Ui([&] { EndBusy(); });
    switch (reset) {
    case ResetOutcome::Reset:
        if (hidFamily)
            LoginAgain(asked.Selected);
        return;
    case ResetOutcome::LockChanged:
        LockChangedReaction(hidFamily);
        return;
    case ResetOutcome::NotCompleted:
        Ui([&] { Tell(ResetNotCompleted, MessageBox::Icon::Error); });
        if (hidFamily)
            FLockManagerHID->CloseDongle();
        return;
    case ResetOutcome::NoAnswer:
        DongleStoppedAnswering(hidFamily, QString());
        return;
    }
}

// --- "Save Data" -------------------------------------------------------------------------------

void TfrmMakeLock::btnChangeDataClick() {
    if (FOperationUnderWay)
        return;
    // The values saved are those shown now: the save may wait for the device while a pass empties
    // the window or shows another dongle.
    RunOperation([this, request = TakeSaveValues()] { IdThreadComponent2Run(request); });
}

// User-interface thread: the fields as shown, and the first that holds no value of the dongle.
TfrmMakeLock::SaveRequest TfrmMakeLock::TakeSaveValues() const {
    SaveRequest request{{}, {}, FHidFamily, FLockId};
    request.Values.Data = ToDongle(ediData->toPlainText());
    const std::array<std::pair<QLineEdit*, uint16_t*>, 4> numbers{{
        {ediCounter, &request.Values.Counter},
        {ediTimer, &request.Values.Timer},
        {ediEXECounter, &request.Values.ExeCounter},
        {ediSpecifiedNet, &request.Values.SpecifiedNetworkUsers},
    }};
    for (const auto& [field, value] : numbers) {
        const std::optional<uint16_t> number = FieldNumber(field);
        if (!number) {
            request.Refusal = NotANumber.arg(field->accessibleName());
            return request;
        }
        *value = *number;
    }
    return request;
}

// Every value is read back: the fields then show what the dongle holds, and "Save Data" is
// disabled only when it holds all of it. The lock is checked first, so a dongle swapped while the
// save waited is told as such, whatever the fields held.
void TfrmMakeLock::IdThreadComponent2Run(const SaveRequest& taken) {
    Ui([&] { BeginBusy(); });
    if (!taken.Refusal.isEmpty()) {
        if (ReadIdentity(taken.HidFamily ? Model::Hid : Model::Legacy) != taken.LockId) {
            Ui([&] {
                ForgetDongle();
                EndBusy();
            });
            LockChangedReaction(taken.HidFamily);
            return;
        }
        Ui([&] {
            EndBusy();
            Tell(taken.Refusal, MessageBox::Icon::Warning);
        });
        return;
    }
    SaveResult saved;
    {
        const TransferGate::WriteSection writing(FGate);
        saved = FWork->Save(taken.HidFamily ? DongleFamily::Hid : DongleFamily::Legacy, taken.LockId,
                            taken.Values);
    }
    switch (saved.Result) {
    case SaveResult::Outcome::Saved:
    case SaveResult::Outcome::Incomplete:
        Ui([&] {
            ShowSaved(saved.Held);
            btnChangeData->setEnabled(saved.Result != SaveResult::Outcome::Saved);
            EndBusy();
            if (saved.Result == SaveResult::Outcome::Incomplete)
                Tell(IncompleteSave(saved), MessageBox::Icon::Error);
        });
        return;
    case SaveResult::Outcome::AboveMaxNetworkUsers:
        Ui([&] {
            EndBusy();
            Tell(SaveAboveMax.arg(saved.MaxNetworkUsers), MessageBox::Icon::Warning);
        });
        return;
    case SaveResult::Outcome::DataTooLong:
        Ui([&] {
            EndBusy();
            Tell(DataTooLong, MessageBox::Icon::Warning);
        });
        return;
    case SaveResult::Outcome::LockChanged:
        Ui([&] {
            ForgetDongle();
            EndBusy();
        });
        LockChangedReaction(taken.HidFamily);
        return;
    case SaveResult::Outcome::NoAnswer:
        Ui([&] { EndBusy(); });
        DongleStoppedAnswering(taken.HidFamily, QStringLiteral("The data was not saved."));
        return;
    }
}

// The values as the dongle holds them, the numbers in plain decimal form.
void TfrmMakeLock::ShowSaved(const SaveValues& held) {
    ediCounter->setText(QString::number(held.Counter));
    ediTimer->setText(QString::number(held.Timer));
    ediSpecifiedNet->setText(QString::number(held.SpecifiedNetworkUsers));
    ediEXECounter->setText(QString::number(held.ExeCounter));
    const QString data = FromDongle(CleanData(held.Data));
    if (ediData->toPlainText() != data)
        ediData->setPlainText(data);
}

// What an incomplete save left: the fields the dongle does not hold as written, and damage.
QString TfrmMakeLock::IncompleteSave(const SaveResult& saved) const {
    QStringList names;
    const std::array<std::pair<bool, const QWidget*>, 5> fields{
        {{saved.NotHeld.Data, ediData},
         {saved.NotHeld.Counter, ediCounter},
         {saved.NotHeld.Timer, ediTimer},
         {saved.NotHeld.ExeCounter, ediEXECounter},
         {saved.NotHeld.SpecifiedNetworkUsers, ediSpecifiedNet}}};
    for (const auto& [notHeld, field] : fields)
        if (notHeld)
            names << field->accessibleName();
    if (names.isEmpty())
        return SaveDamaged;
    return (saved.Damaged ? SaveIncompleteDamaged : SaveIncomplete).arg(names.join(QStringLiteral(", ")));
}

// --- batch programming -------------------------------------------------------------------------

// Legacy models whose limits the batch window takes over.
constexpr uint16_t Legacy202 = 202;
constexpr uint16_t Legacy230 = 230;
constexpr int Legacy202DataLength = 60;

void TfrmMakeLock::btnRepeatClick() {
    if (FOperationUnderWay)
        return;
    FOperationUnderWay = true;
    IdThreadComponent1.Stop();
    const Model selected = SelectedModel();
    // Not a job that waits for the window: the batch window's own device thread needs the device
    // mutex while it is open.
    DeviceJob(
        [this, selected] {
            FDevice->Sleep(FTiming.WorkerStopPause);
            const uint16_t legacyModel = selected == Model::Legacy ? FLockManager->ReadModel() : 0;
            QMetaObject::invokeMethod(
                this, [this, selected, legacyModel] { RepeatInfo(selected, legacyModel); },
                Qt::QueuedConnection);
        },
        [this] {
            FOperationUnderWay = false;
            if (!FEnded)
                IdThreadComponent1.Start();
        });
}

void TfrmMakeLock::RepeatInfo(Model selected, uint16_t legacyModel) {
    if (FEnded)
        return;
    if (MessageBox::Show(this, MustBeBlank, MessageBox::Icon::Warning, MessageBox::Buttons::OkCancel) ==
        MessageBox::Answer::Ok) {
        FLegacyShown = false;
        ClearContent();
        TfrmRepeatInfo window(FBeeper, this);
        if (selected == Model::Legacy) {
            window.SetHidFamily(false);
            if (legacyModel == Legacy202) {
                window.InstallNetUserChangeHandler(NetUserLimit::Max255);
                window.SetDataMaxLength(Legacy202DataLength);
            } else if (legacyModel == Legacy230) {
                window.InstallNetUserChangeHandler(NetUserLimit::Max65535);
            }
        } else {
            window.SetHidFamily(true);
            window.SetPlusModel(selected == Model::Plus);
        }
        const TRepeatInfoController controller(window, FTiming, FHidServices, FLegacyPort, FRandom,
                                               FDeviceWatch);
        DisableCommands();
        // The dongle shown may hold the batch's password afterwards: the keys wait for its login.
        SetKeyPreview(false);
        window.exec();
        FHidShown = false;
        FPlusShown = false;
    }
    FOperationUnderWay = false;
    if (!FEnded)
        IdThreadComponent1.Start();
}
