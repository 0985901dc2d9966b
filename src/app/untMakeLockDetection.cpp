// The main window's detection: the check box, the detection pass, the list of HID dongles, list
// selection and refresh, and the device thread's jobs.
#include "device/DeviceMutexHold.h"
#include "untLockManager.h"
#include "untLockManagerHID.h"
#include "untMakeLock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScopedValueRollback>

namespace {

const QString Detected = QStringLiteral("USB Dongle Detected ");
const QString NotDetected = QStringLiteral("USB Dongle Not Detected ");
const QString NoSpecialId = QStringLiteral("Please set SpecialID and try later ........");
const QString WaitingForDevice =
    QStringLiteral("Waiting for the dongles: another program is working with them.");
// The start of the text, by which the status bar's note is known as this one.
const QString DeviceUnusable = QStringLiteral("The dongles cannot be reached");

QString DeviceUnusableText() {
    return QString::fromStdString(DeviceMutexUnusableText());
}

QString NotOfModel(int entry, bool plus) {
    return QStringLiteral("HID-%1 is not a %2 dongle. The dongle shown stays selected.")
        .arg(entry)
        .arg(plus ? QStringLiteral("Quil Plus") : QStringLiteral("Quil HID"));
}

} // namespace

void TfrmMakeLock::cbAutoClick(bool ticked) {
    if (ticked) {
        IdThreadComponent1.Start();
        FLegacyShown = false;
        FHidShown = false;
        FPlusShown = false;
        return;
    }
    // The window empties at once; the dongle is closed once the pass in progress has let go of it.
    IdThreadComponent1.Stop();
    DisableCommands();
    ClearContent();
    SetKeyPreview(false);
    DeviceJob([this] { FLockManagerHID->CloseDongle(); });
}

TfrmMakeLock::Model TfrmMakeLock::SelectedModel() const {
    if (!FHidFamily)
        return Model::Legacy;
    return FPlusModel ? Model::Plus : Model::Hid;
}

bool& TfrmMakeLock::ShownFlag(Model model) {
    switch (model) {
    case Model::Hid:
        return FHidShown;
    case Model::Plus:
        return FPlusShown;
    case Model::Legacy:
        break;
    }
    return FLegacyShown;
}

// --- the device thread -----------------------------------------------------------------------

void TfrmMakeLock::DeviceJob(std::function<void()> work, std::function<void()> notDone) {
    FDevice->Post([this, work = std::move(work), notDone = std::move(notDone)] {
        DeviceMutexHold device(*FDevice, [this](bool waiting) { DeviceWaitNotice(waiting); });
        if (!device.Owns()) {
            Ui([&] {
                if (notDone)
                    notDone();
                Tell(DeviceUnusableText() + QStringLiteral(" Nothing was done."), MessageBox::Icon::Error);
            });
            return;
        }
        const QScopedValueRollback held(FDeviceHold, &device);
        work();
    });
}

// The status bar says so while the device mutex cannot be used, and stops once it can.
void TfrmMakeLock::DeviceUsableNote(bool usable) {
    if (!usable)
        SetNote(DeviceUnusableText());
    else if (StatusPanel2->text().startsWith(DeviceUnusable))
        SetNote(QString());
}

// Other programs reach the dongles while the window waits for a person. What was read of a dongle
// before may have changed meanwhile: callers check its identity word afterwards.
void TfrmMakeLock::WithoutDevice(const std::function<void()>& wait) {
    if (FDeviceHold == nullptr)
        wait();
    else
        FDeviceHold->Without(wait);
}

// Someone else holds the dongles (another instance, quil-bench): the window says so meanwhile,
// and then says again what it said before.
void TfrmMakeLock::DeviceWaitNotice(bool waiting) {
    Ui([&] {
        if (waiting) {
            FNoteBeforeWait = StatusPanel2->text();
            SetNote(WaitingForDevice);
        } else if (StatusPanel2->text() == WaitingForDevice) {
            SetNote(FNoteBeforeWait);
        }
    });
}

// --- the detection pass ----------------------------------------------------------------------

void TfrmMakeLock::IdThreadComponent1Run() {
    // The pause comes before the device mutex is taken, so that other programs' dongle work gets
    // its turn between passes. A user operation that wants the device ends the pause: the pass
    // then ends without searching. A dongle plugged or pulled ends it too, and is searched for.
    if (FDevice->DetectionPause(FTiming.DetectionPause) == DeviceThread::PauseEnd::GaveWay)
        return;
    DeviceMutexHold device(*FDevice, [this](bool waiting) { DeviceWaitNotice(waiting); });
    if (!device.Owns()) {
        Ui([&] { DeviceUsableNote(false); });
        return;
    }
    const QScopedValueRollback held(FDeviceHold, &device);
    const PassPlan plan = Ui([&] {
        DeviceUsableNote(true);
        return CurrentPlan();
    });
    if (!plan.Wanted)
        return;
    const Detection found = plan.Selected == Model::Legacy ? DetectLegacy(plan) : DetectHidFamily(plan);
    // The user changed the model, the box or the shown dongle meanwhile: the next pass looks again.
    const NextStep next =
        Ui([&] { return CurrentPlan() == plan ? ApplyDetection(plan, found) : NextStep::Nothing; });
    switch (next) {
    case NextStep::Nothing:
        return;
    case NextStep::CloseHid:
        FLockManagerHID->CloseDongle();
        return;
    case NextStep::Login:
        LoginFound(plan.Selected, found.Count, found.Entry);
        return;
    case NextStep::NoSpecialId:
        WithoutDevice([&] { Ui([&] { Tell(NoSpecialId, MessageBox::Icon::None); }); });
        return;
    case NextStep::SpecialAreaMessage:
        WithoutDevice([&] { Ui([&] { SpecialAreaMessage(); }); });
        return;
    case NextStep::DamageReset:
        FListCount = found.Count;
        FListEntry = found.Entry;
        DamageReset(plan.Selected);
        Ui([&] { HideWaitLabel(); });
        return;
    }
}

TfrmMakeLock::PassPlan TfrmMakeLock::CurrentPlan() {
    PassPlan plan;
    plan.Wanted = cbAuto->isChecked() && IdThreadComponent1.Active() && !FEnded;
    plan.Selected = SelectedModel();
    plan.Shown = ShownFlag(plan.Selected);
    return plan;
}

TfrmMakeLock::Detection TfrmMakeLock::DetectHidFamily(const PassPlan& plan) {
    Detection found;
    found.Found = FindHidFamily(plan.Selected, !plan.Shown, 0);
    if (!found.Found)
        return found;
    if (!plan.Shown) {
        found.Count = FLockManagerHID->DongleCount();
        found.Entry = FLockManagerHID->OpenEntry();
    }
    if (plan.Selected == Model::Plus)
        found.SpecialIdEmpty = FLockManagerHID->ReadSpecialId().empty();
    if (!found.SpecialIdEmpty) {
        found.IdentityWord = FLockManagerHID->ReadIdentityWord();
        if (!plan.Shown) {
            found.SpecialAreaBad = FLockManagerHID->IsSpecialAreaBad();
            found.ContentDamaged = !found.SpecialAreaBad && FLockManagerHID->IsContentDamaged();
            found.ChangeCutShort = found.ContentDamaged && FLockManagerHID->ChangeCutShort();
        }
    }
    // A dongle pulled in the middle of these reads reads as empty or damaged: one that no longer
    // answers has gone.
    if (found.SpecialIdEmpty || found.SpecialAreaBad || found.ContentDamaged)
        found.Found = FindHidFamily(plan.Selected, false, 0);
    return found;
}

TfrmMakeLock::Detection TfrmMakeLock::DetectLegacy(const PassPlan& plan) {
    Detection found;
    FLockManagerHID->CloseDongle();
    found.Found = FLockManager->OpenLegacyDongle();
    if (!found.Found)
        return found;
    found.IdentityWord = FLockManager->ReadLockId();
    // A change this program cut short is no damage: the login shows what the dongle holds and says
    // so.
    if (!plan.Shown)
        found.SpecialAreaBad = FLockManager->IsDamaged() && !FLockManager->ChangeCutShort();
    return found;
}

bool TfrmMakeLock::FindHidFamily(Model model, bool recount, uint8_t index) {
    return model == Model::Plus ? FLockManagerHID->FindPlusDongle(recount, index)
                                : FLockManagerHID->FindHidDongle(recount, index);
}

// The list entry (1, 2, ...) of the attached dongle with this identity word, left open, trying
// `preferred` first; 0 when none is attached. The dongles are counted anew into FListCount: an
// entry alone may name another dongle once dongles were plugged or pulled.
int TfrmMakeLock::FindShownDongle(Model model, uint16_t identityWord, int preferred) {
    FindHidFamily(model, true, 0);
    FListCount = FLockManagerHID->DongleCount();
    const auto isShown = [&](int entry) {
        return FindHidFamily(model, true, static_cast<uint8_t>(entry)) &&
               FLockManagerHID->ReadIdentityWord() == identityWord;
    };
    if (preferred > 0 && preferred <= FListCount && isShown(preferred))
        return preferred;
    for (int entry = 1; entry <= FListCount; ++entry)
        if (entry != preferred && isShown(entry))
            return entry;
    FLockManagerHID->CloseDongle();
    return 0;
}

TfrmMakeLock::NextStep TfrmMakeLock::ApplyDetection(const PassPlan& plan, const Detection& found) {
    if (!found.Found) {
        DongleNotFound();
        return plan.Selected == Model::Legacy ? NextStep::Nothing : NextStep::CloseHid;
    }
    // Said once the device mutex has been let go, as are the messages of DongleFound.
    if (found.SpecialIdEmpty)
        return NextStep::NoSpecialId;
    if (plan.Shown && found.IdentityWord != FLockId) {
        // Another dongle in the place of the one shown: it gets a login of its own on the next
        // pass, never the one shown's.
        ForgetDongle();
        return plan.Selected == Model::Legacy ? NextStep::Nothing : NextStep::CloseHid;
    }
    return DongleFound(plan.Selected, found);
}

TfrmMakeLock::NextStep TfrmMakeLock::DongleFound(Model model, const Detection& found) {
    bool& shown = ShownFlag(model);
    const bool wasShown = shown;
    if (!wasShown) {
        ShowWaitLabel();
        // Until its login shows it, the commands do not act on a dongle just found.
        SetKeyPreview(false);
    }
    FLegacyShown = FHidShown = FPlusShown = false;
    shown = wasShown;
    FLockId = found.IdentityWord;
    NextStep next = NextStep::Nothing;
    if (!wasShown) {
        if (found.SpecialAreaBad) {
            FHidShown = true;
            next = NextStep::SpecialAreaMessage;
        } else if (found.ContentDamaged && model == Model::Hid && FDeclinedDamage == found.IdentityWord) {
            // Asked once for this attached dongle; it stays open, so the passes know when it goes.
            FHidShown = true;
        } else if (found.ContentDamaged) {
            DestructionData(found.ChangeCutShort);
            next = NextStep::DamageReset;
        } else {
            shown = true;
            next = NextStep::Login;
        }
    }
    if (next == NextStep::Nothing || next == NextStep::SpecialAreaMessage)
        HideWaitLabel();
    return next;
}

// The login of a dongle the pass found, then the window reports it with the list, the entry of
// the dongle shown selected (a reset in the login may have found the dongle under another entry).
void TfrmMakeLock::LoginFound(Model model, int count, int entry) {
    FListCount = count;
    FListEntry = entry;
    Login(model);
    Ui([&] {
        ReportDetected();
        if (model != Model::Legacy)
            FillDongleList(FListCount, FListEntry);
        HideWaitLabel();
    });
}

void TfrmMakeLock::DongleNotFound() {
    FLegacyShown = FHidShown = FPlusShown = false;
    FDeclinedDamage.reset();
    SetStatus(NotDetected);
    DisableCommands();
    ClearContent();
    SetKeyPreview(false);
    SetStatusHint(true);
}

void TfrmMakeLock::ReportDetected() {
    SetStatus(Detected);
    SetStatusHint(false);
}

// --- the list of HID dongles -----------------------------------------------------------------

// `selected`: the entry of the dongle now open, 1 to count.
void TfrmMakeLock::FillDongleList(int count, int selected) {
    lblNumber->setText(QStringLiteral("Number of HID: %1").arg(count));
    ComboBox1->clear();
    for (int k = 1; k <= count; ++k)
        ComboBox1->addItem(QStringLiteral("HID-%1").arg(k));
    ComboBox1->setCurrentIndex(selected - 1);
}

void TfrmMakeLock::ClearDongleList() {
    ComboBox1->clear();
}

void TfrmMakeLock::ComboBox1Select(int index) {
    const Model model = SelectedModel();
    if (model == Model::Legacy)
        return;
    const bool wasActive = IdThreadComponent1.Active();
    IdThreadComponent1.Stop();
    const auto resume = [this, wasActive] {
        if (wasActive && !FEnded)
            IdThreadComponent1.Start();
    };
    DeviceJob(
        [this, model, index, resume] {
            PickFromList(model, static_cast<uint8_t>(index + 1));
            Ui(resume);
        },
        resume);
}

void TfrmMakeLock::PickFromList(Model model, uint8_t entry) {
    if (Ui([&] { return SelectedModel(); }) != model)
        return;
    const bool picked = FindHidFamily(model, true, entry);
    const bool bad = picked && FLockManagerHID->IsSpecialAreaBad();
    if (!picked || bad) {
        // The dongle shown stays open and selected: the window, its list and the open dongle agree.
        const auto [shown, lockId] = Ui([&] { return std::pair(ShownFlag(model), FLockId); });
        const int reopened = shown ? FindShownDongle(model, lockId, FListEntry) : 0;
        if (reopened > 0)
            FListEntry = reopened;
        WithoutDevice([&] {
            Ui([&] {
                if (bad)
                    SpecialAreaMessage();
                else
                    Tell(NotOfModel(entry, model == Model::Plus), MessageBox::Icon::Warning);
                if (reopened > 0)
                    FillDongleList(FListCount, reopened);
                else if (shown)
                    ForgetDongle();
            });
        });
        return;
    }
    FListEntry = entry;
    const uint16_t identity = FLockManagerHID->ReadIdentityWord();
    Ui([&] {
        ShowWaitLabel();
        FLegacyShown = false;
        FLockId = identity;
        FHidShown = true;
        FPlusShown = true;
    });
    Login(model);
    Ui([&] {
        ReportDetected();
        HideWaitLabel();
    });
}

void TfrmMakeLock::gbRefreshClick() {
    const Model model = SelectedModel();
    if (model == Model::Legacy)
        return;
    const bool wasActive = IdThreadComponent1.Active();
    IdThreadComponent1.Stop();
    const auto resume = [this, wasActive] {
        if (wasActive && !FEnded)
            IdThreadComponent1.Start();
    };
    DeviceJob(
        [this, model, resume] {
            // The next pass counts the dongles again, logs in anew and rebuilds the list.
            const bool found = FindHidFamily(model, true, 1);
            Ui([&] {
                if (found && SelectedModel() == model)
                    ForgetDongle();
                resume();
            });
        },
        resume);
}
