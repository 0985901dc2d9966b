// The main window's detection: the check box, the detection worker's pass, the list of HID
// dongles, list selection and refresh.
#include "DeviceLock.h"
#include "UiWait.h"
#include "untLockManager.h"
#include "untLockManagerHID.h"
#include "untMakeLock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <utility>

namespace {

const QString Detected = QStringLiteral("USB Dongle Detected ");
const QString NotDetected = QStringLiteral("USB Dongle Not Detected ");
const QString NoSpecialId = QStringLiteral("Please set SpecialID and try later ........");
const QString PassStillRunning = QStringLiteral("Please wait and press enter Button !");
const QString PassStuck = QStringLiteral("This may be a problem.");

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
    DisableCommands();
    ClearContent();
    const DongleWork work(*this);
    IdThreadComponent1.Stop();
    const DeviceHold device(IdThreadComponent1);
    FLockManagerHID->CloseDongle();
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

// --- the detection pass --------------------------------------------------------------------

void TfrmMakeLock::IdThreadComponent1Run() {
    // The pause comes before the device mutex is taken, so that other programs' dongle work gets
    // its turn between passes. A user operation that wants the device pauses the worker: the pass
    // then ends at once, in its pause or while it waits for the device, without searching.
    if (!IdThreadComponent1.PauseWhileActive(FTiming.DetectionPause))
        return;
    const SlicedMutexLock device(DeviceMutexName, [this] { return IdThreadComponent1.Active(); });
    if (!device.Owns())
        return;
    PassPlan plan;
    HandOver(this, [&] { plan = CurrentPlan(); });
    if (!plan.Wanted)
        return;
    const Detection found = plan.Selected == Model::Legacy ? DetectLegacy(plan) : DetectHidFamily(plan);
    HandOver(this, [&] {
        // The user changed the model, the box or the shown dongle meanwhile, or wants the device:
        // the next pass looks again.
        if (CurrentPlan() == plan)
            ApplyDetection(plan, found);
    });
}

TfrmMakeLock::PassPlan TfrmMakeLock::CurrentPlan() {
    PassPlan plan;
    plan.Wanted = cbAuto->isChecked() && IdThreadComponent1.Active();
    plan.Selected = SelectedModel();
    plan.Shown = ShownFlag(plan.Selected);
    return plan;
}

TfrmMakeLock::Detection TfrmMakeLock::DetectHidFamily(const PassPlan& plan) {
    Detection found;
    found.Found = FindHidFamily(!plan.Shown, 0);
    if (!found.Found)
        return found;
    if (plan.Selected == Model::Plus) {
        found.SpecialIdEmpty = FLockManagerHID->ReadSpecialId().empty();
        if (found.SpecialIdEmpty)
            return found;
    }
    found.IdentityWord = FLockManagerHID->ReadIdentityWord();
    if (!plan.Shown) {
        found.SpecialAreaBad = FLockManagerHID->IsSpecialAreaBad();
        found.ContentDamaged = !found.SpecialAreaBad && FLockManagerHID->IsContentDamaged();
    }
    return found;
}

TfrmMakeLock::Detection TfrmMakeLock::DetectLegacy(const PassPlan& plan) {
    Detection found;
    FLockManagerHID->CloseDongle();
    found.Found = FLockManager->OpenLegacyDongle();
    if (!found.Found)
        return found;
    found.IdentityWord = FLockManager->ReadLockId();
    if (!plan.Shown)
        found.SpecialAreaBad = FLockManager->IsDamaged();
    return found;
}

bool TfrmMakeLock::FindHidFamily(bool recount, uint8_t index) {
    return FPlusModel ? FLockManagerHID->FindPlusDongle(recount, index)
                      : FLockManagerHID->FindHidDongle(recount, index);
}

void TfrmMakeLock::ApplyDetection(const PassPlan& plan, const Detection& found) {
    const DongleWork work(*this);
    if (!found.Found) {
        DongleNotFound();
        return;
    }
    if (found.SpecialIdEmpty) {
        Tell(NoSpecialId, MessageBox::Icon::None);
        return;
    }
    if (plan.Shown && found.IdentityWord != FLockId) {
        // Another dongle in the place of the one shown: it gets a login of its own on the next
        // pass, never the one shown's.
        ForgetDongle();
        if (plan.Selected != Model::Legacy)
            FLockManagerHID->CloseDongle();
        return;
    }
    DongleFound(plan.Selected, found);
}

void TfrmMakeLock::DongleFound(Model model, const Detection& found) {
    bool& shown = ShownFlag(model);
    const bool wasShown = shown;
    if (!wasShown) {
        ShowWaitLabel();
        // Until its login shows it, the keyboard commands do not act on a dongle just found.
        SetKeyPreview(false);
    }
    FLegacyShown = FHidShown = FPlusShown = false;
    shown = wasShown;
    FLockId = found.IdentityWord;
    if (!wasShown) {
        if (found.SpecialAreaBad) {
            SpecialAreaMessage();
        } else if (found.ContentDamaged) {
            DestructionData();
            DamageReset(model);
        } else {
            shown = true;
            Login(model);
            ReportDetected();
            if (model != Model::Legacy)
                FillDongleList();
        }
    }
    HideWaitLabel();
}

void TfrmMakeLock::DongleNotFound() {
    FLegacyShown = FHidShown = FPlusShown = false;
    SetStatus(NotDetected);
    DisableCommands();
    ClearContent();
    SetKeyPreview(false);
    SetStatusHint(true);
    if (FHidFamily)
        FLockManagerHID->CloseDongle();
}

void TfrmMakeLock::ReportDetected() {
    SetStatus(Detected);
    SetStatusHint(false);
}

// --- the list of HID dongles ---------------------------------------------------------------

void TfrmMakeLock::FillDongleList() {
    const int count = FLockManagerHID->DongleCount();
    lblNumber->setText(QStringLiteral("Number of HID: %1").arg(count));
    ComboBox1->clear();
    for (int k = 1; k <= count; ++k)
        ComboBox1->addItem(QStringLiteral("HID-%1").arg(k));
    ComboBox1->setCurrentIndex(count - 1);
}

void TfrmMakeLock::ClearDongleList() {
    ComboBox1->clear();
}

void TfrmMakeLock::ComboBox1Select(int index) {
    const DongleWork work(*this);
    const DeviceHold device(IdThreadComponent1, FTiming.DetectionPause,
                            [this] { Tell(PassStillRunning, MessageBox::Icon::None); });
    const Model model = SelectedModel();
    if (model == Model::Legacy || !FindHidFamily(true, static_cast<uint8_t>(index + 1)))
        return;
    if (FLockManagerHID->IsSpecialAreaBad()) {
        SpecialAreaMessage();
        return;
    }
    ShowWaitLabel();
    UiWait::ServeEvents();
    FLegacyShown = false;
    FLockId = FLockManagerHID->ReadIdentityWord();
    FHidShown = true;
    FPlusShown = true;
    Login(model);
    ReportDetected();
    HideWaitLabel();
}

void TfrmMakeLock::gbRefreshClick() {
    if (!FHidFamily)
        return;
    const DongleWork work(*this);
    bool warned = false;
    const DeviceHold device(IdThreadComponent1, FTiming.DetectionPause, [&] {
        if (!std::exchange(warned, true))
            Tell(PassStuck, MessageBox::Icon::Warning);
    });
    // The next pass counts the dongles again, logs in anew and rebuilds the list.
    if (FindHidFamily(true, 1))
        ForgetDongle();
}
