/*
 * Drives the batch window from outside. The form's Started and Closing signals and an optional
 * DeviceWatch come in here, and work on dongles runs as jobs posted to a DeviceThread, each
 * holding the device mutex. In single mode a one-shot timer polls for one plugged dongle at a
 * time; in the HID all-at-once mode, one pass visits every counted dongle and then re-enables
 * Start. FPolling, FClosing, FCloseAfterPoll and FChangedDuringPoll change on the user-interface
 * thread, and each poll or pass ends in PollEnded, which chooses between polling again, enabling
 * Start and closing.
 */
#include "untRepeatInfoController.h"

#include "MessageBox.h"
#include "UiBridge.h"
#include "device/DeviceMutexHold.h"
#include "device/DeviceThread.h"
#include "device/DeviceWatch.h"
#include "untLockManager.h"
#include "untLockManagerHID.h"

#include <algorithm>

namespace {

// Saved and DoesNotFit end with PlugNext, so the status line then has two lines.
const QString NotDetected = QStringLiteral("USB dongle Not Detected");
const QString Detected = QStringLiteral("USB dongle Detected");
const QString PlugNext = QStringLiteral("Please plug the next dongle");
const QString Saved = QStringLiteral("Data Saved\n") + PlugNext;
const QString ContainsPassword = QStringLiteral("The dongle contains password");
const QString Mismatch = QStringLiteral(
    "The password and confirm is not equal or length of new Password is less than 16 Character");
const QString WaitingForDevice =
    QStringLiteral("Waiting for the dongles: another program is working with them.");
const QString BadNumbers = QStringLiteral("Every number must be from 0 to 65535: nothing was written.");
const QString DamagedDongle =
    QStringLiteral("This dongle holds a password cut off part-way: it was not programmed.\n"
                   "Reset it in the main window, then plug it in again.");
const QString DoesNotFit = QStringLiteral("The Data or the Specified Network Users do not fit this dongle: "
                                          "nothing was written.\n") +
                           PlugNext;
const QString NotKept =
    QStringLiteral("The dongle did not keep what was written: it is not programmed.\nPlug it in again.");
const QString StoppedAnswering =
    QStringLiteral("The dongle stopped answering: it is not programmed.\nPlug it in again.");

// Matches the 8-bit index that AllAtOncePass hands to FindHidDongle.
constexpr int MostHidDongles = 255;

QString Serial(const std::string& serialNumber) {
    return QStringLiteral("(serial %1)").arg(QString::fromStdString(serialNumber));
}

// What the status line says of a programming run that did not end programmed.
QString NotProgrammedStatus(Programming::Outcome outcome) {
    using Outcome = Programming::Outcome;
    // Programmed, HasPassword and NoAnswer fall through to StoppedAnswering; PollAttached handles
    // the first two itself, so only NoAnswer normally reaches it.
    switch (outcome) {
    case Outcome::PasswordMismatch:
        return Mismatch;
    case Outcome::VersionTooOld:
        return PlugNext;
    case Outcome::Damaged:
        return DamagedDongle;
    case Outcome::ValuesDoNotFit:
        return DoesNotFit;
    case Outcome::NotProgrammed:
        return NotKept;
    case Outcome::Programmed:
    case Outcome::HasPassword:
    case Outcome::NoAnswer:
        break;
    }
    return StoppedAnswering;
}

// The report's words for the same.
QString NotProgrammedLine(Programming::Outcome outcome) {
    using Outcome = Programming::Outcome;
    // AllAtOncePass writes "Data Saved" itself for Programmed, so only NoAnswer falls through here
    // in use.
    switch (outcome) {
    case Outcome::PasswordMismatch:
        return QStringLiteral("not programmed: the password and its confirmation differ.");
    case Outcome::VersionTooOld:
        return QStringLiteral("not programmed: a Plus dongle of version 8 or less.");
    case Outcome::HasPassword:
        return QStringLiteral("not programmed: it contains password.");
    case Outcome::Damaged:
        return QStringLiteral("not programmed: its password was cut off part-way; reset it first.");
    case Outcome::ValuesDoNotFit:
        return QStringLiteral("not programmed: the Data or the Specified Network Users do not fit it.");
    case Outcome::NotProgrammed:
        return QStringLiteral("not programmed: it did not keep what was written.");
    case Outcome::Programmed:
    case Outcome::NoAnswer:
        break;
    }
    return QStringLiteral("not programmed: it stopped answering.");
}

} // namespace

TRepeatInfoController::TRepeatInfoController(TfrmRepeatInfo& form, const Timing& timing, HidServices& hid,
                                             LegacyPort& legacy, RandomSource& random, DeviceWatch* watch)
    : FForm(form), FTiming(timing),
      FLockManager(std::make_unique<TLockManager>(legacy, random, TLegacyChangeJournal::Default())),
      FLockManagerHID(std::make_unique<TLockManagerHID>(hid, random)),
      FWork(std::make_unique<DongleWork>(*FLockManagerHID, *FLockManager, random)),
      FDevice(std::make_unique<DeviceThread>([] {})), FUi(std::make_unique<UiBridge>(*this, *FDevice)) {
    // Single-shot: only PollEnded or btnStartClick arms the next poll, so polls never overlap or
    // pile up.
    FPollTimer.setSingleShot(true);
    FPollTimer.setInterval(FTiming.BatchPollInterval);
    connect(&FPollTimer, &QTimer::timeout, this, &TRepeatInfoController::MyTimerTimer);
    connect(&FForm, &TfrmRepeatInfo::Started, this, &TRepeatInfoController::btnStartClick);
    connect(&FForm, &TfrmRepeatInfo::Closing, this, &TRepeatInfoController::Closing);
    // Without a watch, a plugged dongle is noticed only at the next timer poll.
    if (watch != nullptr)
        connect(watch, &DeviceWatch::DevicesChanged, this, &TRepeatInfoController::DevicesChanged);
}

// Stops the timer and any pass, which ends before its next dongle, and then waits for the device
// thread with no time limit.
TRepeatInfoController::~TRepeatInfoController() {
    FPollTimer.stop();
    FStopPass = true;
    FDevice->RequestStop();
    FDevice->WaitEnded(std::chrono::milliseconds::max());
}

// --- user-interface thread ---------------------------------------------------------------------

TRepeatInfoController::Plan TRepeatInfoController::CurrentPlan() const {
    Plan plan;
    plan.Model = !FForm.HidFamily()  ? DongleModel::Legacy
                 : FForm.PlusModel() ? DongleModel::Plus
                                     : DongleModel::Hid;
    // The fields stay editable while the batch runs: each dongle gets what they hold when it is found.
    if (const std::optional<RepeatValues> typed = FForm.Values()) {
        // Left empty when Values() gives nothing; the device side then reports BadNumbers instead
        // of writing.
        plan.Values =
            BatchValues{typed->NewPassword, typed->ConfirmPassword, typed->Data, typed->SpecifiedNetworkUsers,
                        typed->Counter,     typed->ExeCounter,      typed->Timer};
    }
    return plan;
}

void TRepeatInfoController::btnStartClick() {
    // Once Closing has run, Start does nothing here.
    if (FClosing)
        return;
    const std::optional<RepeatValues> typed = FForm.Values();
    // All-at-once runs only for the HID family with Single Mode unchecked; numbers that do not
    // convert also fall back to timer polling, where BadNumbers is shown.
    FAllAtOnce = FForm.HidFamily() && typed && !typed->SingleMode;
    if (FAllAtOnce) {
        FStopPass = false;
        FPolling = true;
        // The plan is taken now, on this thread, and copied into the job. PollEnded then
        // re-enables Start whether the pass ran or the device mutex could not be had, unless the
        // window is closing.
        Job(
            [this, plan = CurrentPlan()] {
                AllAtOncePass(plan);
                Ui([this] { PollEnded(PollEnd::Continue); });
            },
            [this] { PollEnded(PollEnd::Continue); });
        return;
    }
    // Single mode: the first poll comes one BatchPollInterval after Start.
    FPollTimer.start();
}

void TRepeatInfoController::MyTimerTimer() {
    // A poll in flight or a closing window stops a new poll. FPolling is cleared only in
    // PollEnded, so after Cancel sets it, no poll runs again.
    if (FClosing || FPolling)
        return;
    FPolling = true;
    Job(
        [this, plan = CurrentPlan()] {
            PollEnd end = PollEnd::Continue;
            try {
                end = Poll(plan);
            } catch (const DeviceThread::Stopping&) {
                throw;
            } catch (...) {
                // A poll that fails ends like one that found nothing: polling goes on.
            }
            Ui([this, end] { PollEnded(end); });
        },
        [this] { PollEnded(PollEnd::Continue); });
}

// Plugging and unplugging cut the wait short: an armed timer polls at once, and a change during a
// poll is remembered for a fresh poll afterwards. Before Start, or in all-at-once mode, nothing
// happens.
void TRepeatInfoController::DevicesChanged() {
    if (FClosing || FAllAtOnce)
        return;
    if (FPolling) {
        FChangedDuringPoll = true;
    } else if (FPollTimer.isActive()) {
        FPollTimer.stop();
        MyTimerTimer();
    }
}

// Every way out of a poll or a pass comes here: the poll flag is cleared, and the window closes
// now when that was asked for meanwhile, or polls again.
void TRepeatInfoController::PollEnded(PollEnd end) {
    FPolling = false;
    // PollEnd::CloseWindow comes from a dongle that already holds a password, and FCloseAfterPoll
    // from an Escape during the poll.
    if (end == PollEnd::CloseWindow || FCloseAfterPoll) {
        FClosing = true;
        FForm.CloseWindow();
        return;
    }
    if (FClosing)
        return;
    if (FAllAtOnce) {
        FForm.EnableStart();
    } else if (FChangedDuringPoll) {
        // The poll may have looked before the change.
        FChangedDuringPoll = false;
        // Queued with zero delay rather than called directly, so the new poll starts after this
        // handler has returned.
        QTimer::singleShot(0, this, &TRepeatInfoController::MyTimerTimer);
    } else {
        FPollTimer.start();
    }
}

void TRepeatInfoController::Closing(TfrmRepeatInfo::CloseWay way) {
    // From here on, every later Start, timer tick and device change is ignored, and FStopPass ends
    // an all-at-once pass before its next dongle.
    FClosing = true;
    FPollTimer.stop();
    FStopPass = true;
    if (way == TfrmRepeatInfo::CloseWay::Cancel) {
        // Closing needs no dongle: without the device mutex the window closes all the same.
        Job([this] { IdTCloseRun(); },
            [this] {
                FPolling = true;
                FForm.CloseWindow();
            });
        return;
    }
    // Escape: at once, or once the poll at hand has ended.
    if (FPolling) {
        FForm.DeferClose();
        FCloseAfterPoll = true;
    }
}

// --- device thread -----------------------------------------------------------------------------

void TRepeatInfoController::Job(std::function<void()> work, std::function<void()> notDone) {
    FDevice->Post([this, work = std::move(work), notDone = std::move(notDone)] {
        // Meanwhile the status says why nothing happens; then it says again what it said before.
        const DeviceMutexHold device(*FDevice, [this](bool waiting) {
            Ui([this, waiting] {
                if (waiting) {
                    FStatusBeforeWait = FForm.Status();
                    FForm.SetStatus(WaitingForDevice);
                } else if (FForm.Status() == WaitingForDevice) {
                    FForm.SetStatus(FStatusBeforeWait);
                }
            });
        });
        // Without the mutex the work is skipped; the status shows why, and notDone lets the caller
        // still reach PollEnded or close the window.
        if (device.Owns()) {
            work();
            return;
        }
        Ui([this, notDone] {
            FForm.SetStatus(QString::fromStdString(DeviceMutexUnusableText()));
            if (notDone)
                notDone();
        });
    });
}

void TRepeatInfoController::Status(const QString& text) {
    Ui([&] { FForm.SetStatus(text); });
}

void TRepeatInfoController::Report(const QString& line) {
    Ui([&] { FForm.AddReportLine(line); });
}

void TRepeatInfoController::CloseDongle(DongleModel model) {
    if (model != DongleModel::Legacy)
        FLockManagerHID->CloseDongle();
}

// The close worker: a job behind the poll in progress, so the window closes only once no poll
// runs, and holding the device mutex meanwhile.
void TRepeatInfoController::IdTCloseRun() {
    Ui([this] {
        FPollTimer.stop();
        // No late poll runs.
        FPolling = true;
        FForm.CloseWindow();
    });
}

TRepeatInfoController::PollEnd TRepeatInfoController::Poll(const Plan& plan) {
    // A legacy plan opens the legacy port. Otherwise any HID dongle, or failing that any Plus
    // dongle, counts as found at index 0.
    const bool found = plan.Model == DongleModel::Legacy ? FLockManager->OpenLegacyDongle()
                                                         : FLockManagerHID->FindHidDongle(true, 0) ||
                                                               FLockManagerHID->FindPlusDongle(true, 0);
    if (!found) {
        // Clearing FProgrammed while nothing is plugged lets the same dongle be programmed again
        // once it is unplugged and plugged back.
        FProgrammed = false;
        CloseDongle(plan.Model);
        Status(NotDetected);
        return PollEnd::Continue;
    }
    const PollEnd end = PollAttached(plan);
    CloseDongle(plan.Model);
    return end;
}

TRepeatInfoController::PollEnd TRepeatInfoController::PollAttached(const Plan& plan) {
    // The numbers did not convert: nothing is written, and the status says so at each poll until
    // the fields are fixed.
    if (!plan.Values) {
        Status(BadNumbers);
        return PollEnd::Continue;
    }
    const BatchDongle dongle = FWork->ExamineForBatch(plan.Model, *plan.Values);
    if (dongle.Status == BatchDongle::State::NoAnswer) {
        FProgrammed = false;
        Status(NotDetected);
        return PollEnd::Continue;
    }
    // A dongle is told apart by its identity word and serial number together.
    const DongleKey key{dongle.IdentityWord, dongle.SerialNumber};
    // The dongle of this plug has had its turn (programmed, or tried and left not programmed): wait
    // for it to go. Any other is the next one, however quickly it took the other's place.
    if (FProgrammed && key == FLastProgrammed)
        return PollEnd::Continue;
    // From here the dongle counts as new until a write marks it as handled.
    FProgrammed = false;
    switch (dongle.Status) {
    case BatchDongle::State::HasPassword:
        Ui([this] {
            MessageBox::Show(&FForm, ContainsPassword, MessageBox::Icon::Error, MessageBox::Buttons::Ok);
        });
        // A dongle with a foreign password stops the batch: PollEnded closes the window.
        return PollEnd::CloseWindow;
    case BatchDongle::State::Damaged:
        Status(DamagedDongle);
        // A damaged dongle is not marked as handled, so each poll examines it again while it stays
        // plugged.
        return PollEnd::Continue;
    case BatchDongle::State::Blank:
    case BatchDongle::State::HoldsBatchPassword:
    case BatchDongle::State::NoAnswer:
        break;
    }
    Status(Detected);
    const Programming programming = ProgramAttachedDongle(plan);
    // A dongle written to is tried once per plug: not programmed, it waits to be plugged in again.
    const bool written = programming.Result == Programming::Outcome::Programmed ||
                         programming.Result == Programming::Outcome::NotProgrammed ||
                         programming.Result == Programming::Outcome::NoAnswer;
    // Example: a NoAnswer during programming still marks the key, so the same dongle is skipped
    // until it is unplugged. PasswordMismatch, VersionTooOld or ValuesDoNotFit do not mark it, so
    // the next poll retries it with the fields as they are then.
    if (written) {
        FProgrammed = true;
        FLastProgrammed = key;
    }
    if (programming.Result == Programming::Outcome::Programmed) {
        Status(Saved);
        return PollEnd::Continue;
    }
    if (programming.Result == Programming::Outcome::HasPassword) {
        Ui([this] {
            MessageBox::Show(&FForm, ContainsPassword, MessageBox::Icon::Error, MessageBox::Buttons::Ok);
        });
        return PollEnd::CloseWindow;
    }
    // Every other outcome leaves the status from NotProgrammedStatus, and polling goes on.
    Status(NotProgrammedStatus(programming.Result));
    return PollEnd::Continue;
}

// Every counted dongle is visited, whatever the ones before it were; each gets its lines.
void TRepeatInfoController::AllAtOncePass(const Plan& plan) {
    if (!plan.Values) {
        Report(BadNumbers);
        Report(QStringLiteral("Finished."));
        return;
    }
    // Dongles plugged during the pass wait for the next one.
    const int count = std::min<int>(FLockManagerHID->CountDongles(), MostHidDongles);
    // FStopPass is checked before each dongle, so Escape or Cancel ends the pass between dongles,
    // never inside one.
    for (int n = 1; n <= count && !FStopPass; ++n) {
        const auto index = static_cast<uint8_t>(n);
        const QString name = QStringLiteral("HID-%1").arg(n);
        // Index n picks the nth dongle. One not found as HID is tried as Plus only to report its
        // serial, and is never written.
        if (!FLockManagerHID->FindHidDongle(true, index)) {
            const bool plus = FLockManagerHID->FindPlusDongle(true, index);
            const std::string serial = plus ? FLockManagerHID->ReadSerialNumber() : std::string();
            Report(plus ? QStringLiteral("%1 %2 is not a dongle of the HID model: left as it is.")
                              .arg(name, Serial(serial))
                        : QStringLiteral("%1 did not answer: left as it is.").arg(name));
            FLockManagerHID->CloseDongle();
            continue;
        }
        const BatchDongle dongle = FWork->ExamineForBatch(plan.Model, *plan.Values);
        const QString serial = Serial(dongle.SerialNumber);
        // HasPassword is only reported here; unlike single mode, the pass goes on with the next
        // dongle.
        if (dongle.Status == BatchDongle::State::NoAnswer) {
            Report(QStringLiteral("%1 did not answer: left as it is.").arg(name));
        } else if (dongle.Status == BatchDongle::State::HasPassword) {
            Report(QStringLiteral("Error: %1 contains password. %2").arg(name, serial));
        } else if (dongle.Status == BatchDongle::State::Damaged) {
            Report(QStringLiteral("%1 %2 %3")
                       .arg(name, serial, NotProgrammedLine(Programming::Outcome::Damaged)));
        } else {
            Report(QStringLiteral("Programming %1 ... %2").arg(name, serial));
            const Programming programming = ProgramAttachedDongle(plan);
            Report(QStringLiteral("%1 %2: %3")
                       .arg(name, serial,
                            programming.Result == Programming::Outcome::Programmed
                                ? QStringLiteral("Data Saved")
                                : NotProgrammedLine(programming.Result)));
        }
        // Each dongle is closed before the next is opened; the continue above closes its own.
        FLockManagerHID->CloseDongle();
    }
    Report(QStringLiteral("Finished."));
}

Programming TRepeatInfoController::ProgramAttachedDongle(const Plan& plan) {
    // These hooks let FWork report progress and status to the form and pause on the device thread
    // while it programs.
    const BatchHooks hooks{
        .Progress = [this](int percent) { Ui([&] { FForm.SetProgress(percent); }); },
        .Status = [this](const std::string& status) { Status(QString::fromStdString(status)); },
        .Pause = [this](std::chrono::milliseconds pause) { FDevice->Sleep(pause); },
    };
    return FWork->ProgramAttachedDongle(plan.Model, *plan.Values, hooks, FTiming);
}
