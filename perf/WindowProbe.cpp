/*
 * Measures how responsive the dongle-programming window stays during each of its operations, on an
 * in-memory bench of simulated dongles where every transfer takes 1 ms. Each operation builds a
 * Rig (bench, services, settings file and window), plugs prepared dongles and opens the window
 * until it shows the first one. Time then runs the operation's Start and drives the event loop
 * through RunUntil until Ended holds, sampling the loop's gaps and the thread's CPU time every
 * millisecond. ModalScript answers the modal dialogs the operation opens, and MessageBoxRecorder
 * answers message boxes from a queue. Once the window is destroyed, the recorded boxes and a Check
 * through a separate HID facade decide whether the figure counts as done.
 */
#include "WindowProbe.h"

#include "Beeper.h"
#include "BenchHidServices.h"
#include "BenchLegacyPort.h"
#include "HidDongleFactory.h"
#include "LegacyDongleFactory.h"
#include "MemoryBench.h"
#include "MessageBox.h"
#include "RandomSource.h"
#include "dialogs/untChangePassword.h"
#include "dialogs/untRepeatInfo.h"
#include "dialogs/untValueDialog.h"
#include "untInputPassword.h"
#include "untLockManager.h"
#include "untLockManagerHID.h"
#include "untMakeLock.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace WindowProbe {

namespace {

using namespace std::chrono;

// Dongle applies this latency to every dongle it makes; Unpace sets it back to zero so the checks
// after an operation run without it.
constexpr microseconds TransferLatency{1000};
// Upper bound on one RunUntil. When it passes, the loop stops with Ended false, and Time reports
// the failure in whole seconds (60000 / 1000 = 60).
constexpr milliseconds Patience{60000};
const QString Password = QStringLiteral("Sixteen-chars-01");
const QString NewPassword = QStringLiteral("Sixteen-chars-02");
// Batch programs each dongle with this password and counter, and its Check counts the dongles that
// take the password and hold BatchCounter.
const QString BatchPassword = QStringLiteral("0123456789ABCDEF");
constexpr uint16_t BatchCounter = 1234;
// What a dongle with a password holds in its Counter; blank ones hold 0.
constexpr uint16_t ProgrammedCounter = 250;

// Compared as exact text with the boxes MessageBoxRecorder recorded or with what the batch window
// shows, so they must match the window's wording character for character.
const QString ResetQuestion = QStringLiteral("Do you want to reset lock?");
const QString MustBeBlank = QStringLiteral("The lock must be reseted.");
const QString BatchSaved = QStringLiteral("Data Saved\nPlease plug the next dongle");
const QString BatchFinished = QStringLiteral("Finished.");

// Hid and Plus go through the HID services, and the two Legacy models go through the legacy port.
enum class Model { Hid, Plus, Legacy202, Legacy230 };

bool HidFamily(Model model) {
    return model == Model::Hid || model == Model::Plus;
}

// Written as the QuilSelect value of the settings file that Rig::Open creates: "1" for Hid, "2"
// for Plus and "0" for either legacy model.
const char* QuilSelect(Model model) {
    return model == Model::Hid ? "1" : model == Model::Plus ? "2" : "0";
}

// Handed to the window as its Beeper, so a beep does nothing and adds nothing to the figures.
class SilentBeeper final : public Beeper {
public:
    void Beep() override {}
};

// Identity, first serial word and seed all take identityWord, so dongles plugged with different
// words show different serials. Only a Plus profile also sets Version 12.
HidProfile Profile(uint16_t identityWord, bool plus) {
    HidProfile profile;
    profile.IdentityWord = identityWord;
    profile.SerialWords = {identityWord, 0x2222, 0x3333};
    profile.Seed = identityWord;
    profile.SpecialId = "PROBE";
    if (plus)
        profile.Version = 12;
    return profile;
}

// A legacy dongle given its password and Counter through the facade, on a bench of its own.
std::unique_ptr<BenchDevice> ProgrammedLegacy(const LegacyProfile& profile) {
    // Programs the dongle through a TLockManager on a scratch bench of its own, then saves the
    // device's state and loads it as a new device for the caller's bench.
    MemoryBench scratch;
    BenchLegacyPort port(scratch);
    RandomSource random(7);
    TLockManager manager(port, random);
    const std::string slot = scratch.Plug(LegacyDongleFactory::Format(profile));
    bool programmed = false;
    try {
        // Any failure, whether a false result or an exception, leaves programmed false, and the
        // function then returns null, which callers report as not prepared.
        programmed = manager.OpenLegacyDongle() && manager.WritePassword(Password.toStdString()) &&
                     manager.WriteCounter(ProgrammedCounter);
    } catch (...) {
    }
    // Stays empty if the slot is not found again; it is used only when programming succeeded.
    std::string state;
    const std::optional<BenchSlot> plugged = scratch.Find(slot);
    if (plugged)
        scratch.Transfer(slot, plugged->PlugId, [&](BenchDevice& device) {
            state = device.Save();
            return false;
        });
    return programmed ? LoadBenchDevice("legacy", state) : nullptr;
}

// A dongle of the model, blank or with Password and Counter 250, every transfer of it taking 1 ms.
std::unique_ptr<BenchDevice> Dongle(Model model, uint16_t identityWord, bool withPassword) {
    std::unique_ptr<BenchDevice> dongle;
    if (HidFamily(model)) {
        const bool plus = model == Model::Plus;
        // Programmed HID dongles come straight from the factory with Password, Counter 250, Timer
        // 30 and 5 network users. Programmed legacy dongles go through ProgrammedLegacy instead.
        if (withPassword) {
            HidProgram program;
            program.Password = Password.toStdString();
            program.Plus = plus;
            program.Data = "Licensed to ACME";
            program.Counter = ProgrammedCounter;
            program.Timer = 30;
            program.SpecifiedNetworkUsers = 5;
            dongle = HidDongleFactory::Programmed(Profile(identityWord, plus), program);
        } else {
            dongle = HidDongleFactory::Format(Profile(identityWord, plus));
        }
    } else {
        LegacyProfile profile;
        profile.Model = model == Model::Legacy230 ? LegacyDeviceModel::Model230 : LegacyDeviceModel::Model202;
        profile.IdentityWord = identityWord;
        profile.SerialWords = {identityWord, 0x5555, 0x6666};
        dongle = withPassword ? ProgrammedLegacy(profile) : LegacyDongleFactory::Format(profile);
    }
    // A failed ProgrammedLegacy leaves dongle null, and it is returned as is for the caller to
    // treat as a setup failure.
    if (dongle)
        dongle->SetLatency(TransferLatency);
    return dongle;
}

// Acts on each modal window once, as soon as it is open: the handler of the operation first, then
// the password dialog's answer. A window neither takes is closed and counted, so that the probe
// never waits on it.
class ModalScript {
public:
    // A 2 ms timer drives Poll from the event loop. Because timers also fire inside nested loops,
    // dialogs opened with exec() during an operation are still handled.
    ModalScript() {
        QObject::connect(&FPoll, &QTimer::timeout, [this] { Poll(); });
        FPoll.start(2);
    }

    // Tried first on each new modal. Returning true means it dealt with the window, and the
    // password and close steps are skipped.
    std::function<bool(QWidget&)> Operation;
    bool ResetLock = false; // the password dialog is left with "Reset Lock" rather than OK
    // Counts every modal that neither handler takes. Time reads it before and after an operation
    // and takes the difference.
    int Unexpected = 0;

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // Comparing with FCurrent makes each modal handled only once. Being a QPointer, FCurrent
        // turns null when its window is deleted, so a later modal is never taken for it.
        if (modal == FCurrent)
            return;
        FCurrent = modal;
        // With no modal open, FCurrent is now null, so the next modal is seen as new.
        if (modal == nullptr)
            return;
        if (Operation && Operation(*modal))
            return;
        // A login's password dialog gets Password and is left with OK, or with Reset Lock when
        // ResetLock is set.
        if (auto* dialog = qobject_cast<TfrmInputPassword*>(modal)) {
            const QString button = ResetLock ? QStringLiteral("btnResetLock") : QStringLiteral("btnOK");
            dialog->ediPassword()->setText(Password);
            dialog->findChild<QPushButton*>(button)->click();
            return;
        }
        // Closing the window keeps the probe from hanging on it, and the count turns the run into
        // a failure.
        ++Unexpected;
        modal->close();
    }

    QTimer FPoll;
    QPointer<QWidget> FCurrent;
};

// CPU time of the calling thread.
nanoseconds ThreadCpu() {
    // Set beside wall time, this separates time the thread spent computing from time it spent
    // waiting.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
}

// What the event loop did while it ran until a condition held.
struct Watch {
    bool Ended = false;
    // Longest wall time between two looks, together with the thread CPU used during that same gap.
    microseconds LongestGap{0};
    microseconds LongestGapBusy{0};
    // Largest CPU time between any two looks, even when that gap was not the longest.
    microseconds LongestBusy{0};
    milliseconds Duration{0};
};

// Runs `start`, then the event loop until `ended` holds, looking at it every millisecond; the
// longest time between two looks is the longest the loop went without running. The loop runs
// freely (no sleeps of a waiting helper in between), so the gaps are the window's own.
Watch RunUntil(const std::function<bool()>& ended, const std::function<void()>& start = {},
               const std::function<void()>& atEnd = {}) {
    Watch watch;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QTimer limit;
    limit.setSingleShot(true);
    limit.setInterval(Patience);
    QElapsedTimer clock;
    QElapsedTimer since;
    nanoseconds sinceCpu = ThreadCpu();
    // Each look measures wall time and CPU time since the previous look. For example, a 40 ms gap
    // with 38 ms busy means the thread was computing, while 40 ms with 2 ms busy means it was
    // mostly blocked.
    const auto look = [&] {
        const nanoseconds gap(since.nsecsElapsed());
        const nanoseconds cpu = ThreadCpu();
        const auto busy = duration_cast<microseconds>(cpu - sinceCpu);
        if (gap > watch.LongestGap) {
            watch.LongestGap = duration_cast<microseconds>(gap);
            watch.LongestGapBusy = busy;
        }
        watch.LongestBusy = std::max(watch.LongestBusy, busy);
        since.start();
        sinceCpu = cpu;
    };
    // Takes a final look so the time since the last tick still counts, then stops both timers and
    // makes loop.exec() return.
    const auto stop = [&] {
        look();
        watch.Duration = milliseconds(clock.elapsed());
        tick.stop();
        limit.stop();
        loop.quit();
    };
    QObject::connect(&tick, &QTimer::timeout, [&] {
        look();
        if (!ended())
            return;
        // atEnd runs after stop but inside the last tick, while the window still exists, so Time
        // can collect boxes and the batch window can be closed before Window is reset.
        watch.Ended = true;
        stop();
        if (atEnd)
            atEnd();
    });
    QObject::connect(&limit, &QTimer::timeout, [&] {
        stop();
        // A modal window left open would hold the loop.
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    clock.start();
    since.start();
    // The CPU baseline is taken again just before the timers start, so the setup above stays out
    // of the first gap.
    sinceCpu = ThreadCpu();
    tick.start();
    limit.start();
    // start runs after the timers are running. A start that blocks in a dialog's exec() still gets
    // ticks, the limit and the ModalScript poll inside that nested loop.
    if (start)
        start();
    loop.exec();
    return watch;
}

// An operation of the window: what starts it, what the window shows once it has ended, the message
// boxes it gives on the way, and what the dongles must hold afterwards (a failure, or "").
struct Steps {
    std::function<void()> Start = {};
    std::function<bool()> Ended = {};
    // Texts of the message boxes expected during the operation, in order. Time compares them with
    // the ones recorded since it began.
    QStringList Boxes = {};
    // Called from RunUntil's atEnd after the boxes have been collected, while the window still
    // exists.
    std::function<void()> AtEnd = {};
    // Returns "" when the dongles hold what they should, and otherwise the failure text.
    std::function<std::string()> Check = {};
};

// A window over a bench of its own, its message boxes recorded (answered from a queue), its
// settings in a folder of its own.
struct Rig {
    MemoryBench Bench;
    BenchHidServices Hid{Bench};
    BenchLegacyPort Legacy{Bench};
    // A fixed seed, shared by the window's services and the facades the checks create.
    RandomSource Random{20261213};
    SilentBeeper Beeper;
    // A fresh temporary folder for probe.INI, so runs never share settings.
    QTemporaryDir Folder;
    MessageBoxRecorder Boxes;
    ModalScript Modals;
    // Declared last, so it is destroyed before the bench, services, recorders and modal script it
    // was built on.
    std::unique_ptr<TfrmMakeLock> Window;

    bool Plug(Model model, uint16_t identityWord, bool withPassword) {
        std::unique_ptr<BenchDevice> dongle = Dongle(model, identityWord, withPassword);
        // Fails when the dongle could not be made or when Bench.Plug returns an empty slot name.
        return dongle && !Bench.Plug(std::move(dongle)).empty();
    }

    bool Open(Model model) {
        const QString settings = QDir(Folder.path()).filePath(QStringLiteral("probe.INI"));
        QFile file(settings);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // The settings file holds only a Form section, with CheckBox and the model's QuilSelect
        // value.
        file.write(QByteArray("[Form]\nCheckBox=1\nQuilSelect=") + QuilSelect(model) + "\n");
        file.close();
        // The window's timings are scaled by 0.01 and its detection pause is set to 20 ms, so its
        // own waits stay short next to what the loop is measured for.
        Timing timing = Timing().Scaled(0.01);
        timing.DetectionPause = milliseconds(20);
        Window =
            std::make_unique<TfrmMakeLock>(timing, Beeper, DongleServices{Hid, Legacy, Random}, settings);
        Window->show();
        // Fails if the window is not exposed in time, and the caller then reports the run as not
        // prepared.
        return QTest::qWaitForWindowExposed(Window.get());
    }

    // The window open on the dongles plugged, the first one shown: after its password for one
    // that has one.
    bool OpenShown(Model model, bool withPassword) {
        if (!Open(model))
            return false;
        // A blank dongle shows Counter 0 and a programmed one shows 250, so "250" means the
        // password step has already passed.
        const QString counter = QString::number(withPassword ? ProgrammedCounter : 0);
        return RunUntil([&] {
                   // The window counts as shown when it takes keys, displays a serial, shows the
                   // expected counter and has its wait label hidden.
                   return Window->KeyPreview() && !Field("ediSerialNumber")->text().isEmpty() &&
                          Field("ediCounter")->text() == counter && Waiting()->isHidden();
               })
            .Ended;
    }

    QLineEdit* Field(const char* name) const { return Window->findChild<QLineEdit*>(QLatin1String(name)); }
    QLabel* Waiting() const { return Window->findChild<QLabel*>(QStringLiteral("lblWait")); }
    // Function keys are sent as key events on the counter field.
    void Press(Qt::Key key) const { QTest::keyClick(Field("ediCounter"), key); }

    // Times the operation; the window is gone afterwards.
    Figure Time(const std::string& name, const Steps& steps) {
        Figure figure;
        figure.Operation = name;
        // Only boxes and stray modals that appear after this point count for this operation.
        const std::size_t boxesBefore = Boxes.Shown().size();
        const int unexpectedBefore = Modals.Unexpected;
        QStringList boxes;
        int unexpected = 0;
        const Watch watch = RunUntil(steps.Ended, steps.Start, [&] {
            // Collected in atEnd, before the window is destroyed.
            for (std::size_t n = boxesBefore; n < Boxes.Shown().size(); ++n)
                boxes << Boxes.Shown()[n].Text;
            unexpected = Modals.Unexpected - unexpectedBefore;
            if (steps.AtEnd)
                steps.AtEnd();
        });
        figure.LongestGap = watch.LongestGap;
        figure.LongestGapBusy = watch.LongestGapBusy;
        figure.LongestBusy = watch.LongestBusy;
        figure.Duration = watch.Duration;
        // The window is destroyed before any failure is decided, so Check works on the bench with
        // no window attached.
        Window.reset();
        // Failures are tried in order and only the first is reported: timeout, stray modal, box
        // texts, then Check.
        if (!watch.Ended)
            figure.Failure = "did not end within " + std::to_string(Patience.count() / 1000) + " s";
        else if (unexpected > 0)
            figure.Failure = "a window it does not open came up";
        else if (boxes != steps.Boxes)
            figure.Failure = "message boxes: \"" + boxes.join(QStringLiteral("\", \"")).toStdString() + "\"";
        else if (steps.Check)
            figure.Failure = steps.Check();
        figure.Done = figure.Failure.empty();
        return figure;
    }

    // Every dongle answering at once again, for the checks after an operation.
    void Unpace() {
        // Reaches each plugged device in place through Transfer, by slot name and plug id.
        for (const BenchSlot& slot : Bench.Slots())
            Bench.Transfer(slot.Name, slot.PlugId, [](BenchDevice& device) {
                device.SetLatency(microseconds(0));
                return false;
            });
    }

    // HID dongles attached of which `holds` is true, looked at through a facade of their own.
    int HidDongles(const std::function<bool(TLockManagerHID&)>& holds) {
        // Dongles are numbered from 1 to CountDongles. Each is opened by number, tested and closed
        // again, and an exception ends the count with the dongles found so far.
        Unpace();
        TLockManagerHID manager(Hid, Random);
        int holding = 0;
        try {
            const int count = manager.CountDongles();
            for (int n = 1; n <= count; ++n) {
                if (manager.FindHidDongle(true, static_cast<uint8_t>(n)) && holds(manager))
                    ++holding;
                // Closed even when it failed the test, so the next number opens cleanly.
                manager.CloseDongle();
            }
        } catch (...) {
        }
        return holding;
    }

    // Those that take `password` and of which `holds` is true.
    int HidDonglesHolding(const QString& password, const std::function<bool(TLockManagerHID&)>& holds) {
        return HidDongles([&](TLockManagerHID& manager) {
            // holds runs only for dongles that accept the password, because && stops at the first
            // false.
            return manager.CheckPassword(password.toStdString()) && holds(manager);
        });
    }

    std::string OneBlankDongle() {
        const auto blank = [](TLockManagerHID& manager) {
            // Blank means no password and Counter 0, and exactly one such dongle must be attached.
            return !manager.HasPassword() && manager.ReadCounter() == 0;
        };
        return HidDongles(blank) == 1 ? "" : "the dongle is not blank";
    }
};

Figure NotPrepared(const std::string& name) {
    // Returned when plugging, opening or reaching the starting state fails, before anything is
    // timed.
    Figure figure;
    figure.Operation = name;
    figure.Failure = "the window did not get to where the operation starts";
    return figure;
}

// --- the operations ---------------------------------------------------------------------------

// Plugged while the window runs: found, the password asked and checked, the content shown.
Figure LogIn(const std::string& name, Model model) {
    Rig rig;
    // Made beforehand: the probe's own work stays out of the figures.
    std::unique_ptr<BenchDevice> dongle = Dongle(model, 0x5148, true);
    if (!dongle || !rig.Open(model))
        return NotPrepared(name);
    QLineEdit* counter = rig.Field("ediCounter");
    // Plugging is the start, so detection, the password dialog and reading the content all fall
    // inside the timed span.
    return rig.Time(name, {.Start = [&] { rig.Bench.Plug(std::move(dongle)); },
                           .Ended =
                               [&] {
                                   // Counter 250 appears only after the password dialog has been
                                   // answered by ModalScript and the dongle's content has been
                                   // read.
                                   return rig.Window->KeyPreview() &&
                                          counter->text() == QString::number(ProgrammedCounter);
                               }});
}

Figure PickFromList(const std::string& name) {
    Rig rig;
    if (!rig.Plug(Model::Hid, 0x1111, false) || !rig.Plug(Model::Hid, 0x2222, false) ||
        !rig.OpenShown(Model::Hid, false))
        return NotPrepared(name);
    auto* list = rig.Window->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    QLineEdit* serial = rig.Field("ediSerialNumber");
    // Waits, outside the timed span, until both dongles are listed.
    if (!RunUntil([&] { return list->count() == 2; }).Ended)
        return NotPrepared(name);
    const QString shown = serial->text();
    // Picks whichever entry is not current. The run ends on a non-empty serial that differs from
    // the one shown before.
    const int other = list->currentIndex() == 0 ? 1 : 0;
    return rig.Time(name, {.Start = [&] { emit list->activated(other); },
                           .Ended =
                               [&] {
                                   return rig.Window->KeyPreview() && !serial->text().isEmpty() &&
                                          serial->text() != shown;
                               }});
}

// The value typed into its dialog, written, read back and shown.
Figure WriteValue(const std::string& name, Qt::Key key, const char* fieldName, const QString& typed,
                  uint16_t (TLockManagerHID::*read)()) {
    Rig rig;
    if (!rig.Plug(Model::Hid, 0x5148, true) || !rig.OpenShown(Model::Hid, true))
        return NotPrepared(name);
    QLineEdit* field = rig.Field(fieldName);
    QLabel* waiting = rig.Waiting();
    // If the field already shows the value, Ended would hold at once, so the run is reported as
    // not prepared.
    if (field->text() == typed)
        return NotPrepared(name);
    bool answered = false;
    // The value dialog is answered once. answered also gates Ended, so the old state cannot end
    // the run before the dialog appears.
    rig.Modals.Operation = [&](QWidget& modal) {
        auto* dialog = qobject_cast<TfrmValueDialog*>(&modal);
        if (dialog == nullptr || answered)
            return false;
        dialog->SetValue(typed);
        dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        answered = true;
        return true;
    };
    return rig.Time(
        name, {.Start = [&] { rig.Press(key); },
               .Ended = [&] { return answered && field->text() == typed && waiting->isHidden(); },
               .Check = [&]() -> std::string {
                   // Compares the read-back number with typed.toUInt(); for example, "4321"
                   // becomes 4321.
                   const auto holds = [&](TLockManagerHID& m) { return (m.*read)() == typed.toUInt(); };
                   return rig.HidDonglesHolding(Password, holds) == 1 ? "" : "the dongle does not hold it";
               }});
}

// The current password and the new one twice; the window shows nothing of it but its busy label.
Figure ChangePassword(const std::string& name) {
    Rig rig;
    if (!rig.Plug(Model::Hid, 0x5148, true) || !rig.OpenShown(Model::Hid, true))
        return NotPrepared(name);
    QLabel* waiting = rig.Waiting();
    bool answered = false;
    bool busy = false;
    // Fills the current password, then the new one twice, and clicks Button2, once.
    rig.Modals.Operation = [&](QWidget& modal) {
        auto* dialog = qobject_cast<TfrmChangePassword*>(&modal);
        if (dialog == nullptr || answered)
            return false;
        for (const auto& [field, text] :
             {std::pair{"ediCurrentPass", Password}, std::pair{"ediNewPass", NewPassword},
              std::pair{"ediConfirmPass", NewPassword}})
            dialog->findChild<QLineEdit*>(QLatin1String(field))->setText(text);
        dialog->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
        answered = true;
        return true;
    };
    return rig.Time(name, {.Start = [&] { rig.Press(Qt::Key_F2); },
                           .Ended =
                               [&] {
                                   // busy latches once the wait label shows after the dialog was
                                   // answered. The end is the label hiding again, not the hidden
                                   // state it had before the work began.
                                   busy |= answered && !waiting->isHidden();
                                   return busy && waiting->isHidden();
                               },
                           .Check = [&]() -> std::string {
                               const auto any = [](TLockManagerHID&) { return true; };
                               // Only the new password is tried, so a dongle still on the old one
                               // fails the check.
                               return rig.HidDonglesHolding(NewPassword, any) == 1
                                          ? ""
                                          : "the dongle does not take the new password";
                           }});
}

// A reset answered Yes, begun by `start`: the dongle erased, found again and shown blank.
Figure TimeReset(Rig& rig, const std::string& name, const std::function<void()>& start) {
    QLineEdit* counter = rig.Field("ediCounter");
    QLineEdit* serial = rig.Field("ediSerialNumber");
    // The reset question is answered Yes from the recorder's queue, and it must be the only box
    // shown.
    rig.Boxes.AnswerNext(MessageBox::Answer::Yes);
    return rig.Time(name, {.Start = start,
                           .Ended =
                               [&] {
                                   // Ends when the dongle has been found again and shows Counter 0
                                   // with a serial.
                                   return rig.Window->KeyPreview() &&
                                          counter->text() == QStringLiteral("0") && !serial->text().isEmpty();
                               },
                           .Boxes = {ResetQuestion},
                           .Check = [&] { return rig.OneBlankDongle(); }});
}

// F7 on the dongle shown.
Figure Reset(const std::string& name) {
    Rig rig;
    if (!rig.Plug(Model::Hid, 0x5148, true) || !rig.OpenShown(Model::Hid, true))
        return NotPrepared(name);
    return TimeReset(rig, name, [&] { rig.Press(Qt::Key_F7); });
}

// "Reset Lock" in the password dialog of a login.
Figure ResetLock(const std::string& name) {
    Rig rig;
    // The login's password dialog is left with Reset Lock, which turns plugging the dongle into a
    // reset.
    rig.Modals.ResetLock = true;
    std::unique_ptr<BenchDevice> dongle = Dongle(Model::Hid, 0x5148, true);
    if (!dongle || !rig.Open(Model::Hid))
        return NotPrepared(name);
    return TimeReset(rig, name, [&] { rig.Bench.Plug(std::move(dongle)); });
}

// Every value and Data written, read back and shown as the dongle holds them ("0077" as "77").
Figure SaveData(const std::string& name) {
    Rig rig;
    if (!rig.Plug(Model::Hid, 0x5148, true) || !rig.OpenShown(Model::Hid, true))
        return NotPrepared(name);
    QLineEdit* counter = rig.Field("ediCounter");
    QLineEdit* timer = rig.Field("ediTimer");
    auto* data = rig.Window->findChild<QPlainTextEdit*>(QStringLiteral("ediData"));
    auto* save = rig.Window->findChild<QPushButton*>(QStringLiteral("btnChangeData"));
    QLabel* waiting = rig.Waiting();
    const QString text = QStringLiteral("Saved by the window probe");
    // Zero-padded values are entered. Ended needs "77" and "365", which shows the window displays
    // the values read back rather than the text typed.
    counter->setText(QStringLiteral("0077"));
    timer->setText(QStringLiteral("0365"));
    data->setPlainText(text);
    // The edits are expected to enable the save button; if they don't, the operation cannot start.
    if (!save->isEnabled())
        return NotPrepared(name);
    return rig.Time(
        name, {.Start = [&] { rig.Press(Qt::Key_F3); },
               .Ended =
                   [&] {
                       // Ends when the save button is disabled again, the wait label is hidden,
                       // and all three fields show the saved values.
                       return !save->isEnabled() && waiting->isHidden() &&
                              counter->text() == QStringLiteral("77") &&
                              timer->text() == QStringLiteral("365") && data->toPlainText() == text;
                   },
               .Check = [&]() -> std::string {
                   const auto holds = [](TLockManagerHID& m) {
                       return m.ReadCounter() == 77 && m.ReadTimer() == 365;
                   };
                   return rig.HidDonglesHolding(Password, holds) == 1 ? "" : "the dongle does not hold them";
               }});
}

// The batch command from a window showing the first of `dongles` blank HID dongles: the warning
// answered OK, the batch window filled in and started, single mode (a poll programs the dongle)
// or all at once (one pass over every attached dongle).
Figure Batch(const std::string& name, int dongles, bool singleMode) {
    Rig rig;
    // Each dongle gets its own identity word from 0x6001 upward, so their serials differ.
    for (int n = 0; n < dongles; ++n)
        if (!rig.Plug(Model::Hid, static_cast<uint16_t>(0x6001 + n), false))
            return NotPrepared(name);
    if (!rig.OpenShown(Model::Hid, false))
        return NotPrepared(name);
    QPointer<TfrmRepeatInfo> batch;
    QLabel* status = nullptr;
    QPlainTextEdit* report = nullptr;
    // Takes the batch window once (batch then stays set), fills passwords, network users,
    // counters, timer and data, sets the mode and starts it.
    rig.Modals.Operation = [&](QWidget& modal) {
        auto* window = qobject_cast<TfrmRepeatInfo*>(&modal);
        if (window == nullptr || batch)
            return false;
        batch = window;
        status = window->findChild<QLabel*>(QStringLiteral("lblWait"));
        report = window->findChild<QPlainTextEdit*>(QStringLiteral("memReport"));
        for (const auto& [field, text] :
             {std::pair{"ediNewPass", BatchPassword}, std::pair{"ediConfirmPass", BatchPassword},
              std::pair{"ediNetUser", QStringLiteral("3")},
              std::pair{"ediCounter", QString::number(BatchCounter)},
              std::pair{"ediEXECounter", QStringLiteral("17")}, std::pair{"ediTimer", QStringLiteral("77")}})
            window->findChild<QLineEdit*>(QLatin1String(field))->setText(text);
        window->findChild<QPlainTextEdit*>(QStringLiteral("ediData"))
            ->setPlainText(QStringLiteral("Batch data"));
        window->findChild<QCheckBox*>(QStringLiteral("acbSingleDongle"))->setChecked(singleMode);
        window->findChild<QPushButton*>(QStringLiteral("btnStart"))->click();
        return true;
    };
    int saved = 0;
    // The warning that the lock must be blank is answered OK, and it is the one box expected.
    rig.Boxes.AnswerNext(MessageBox::Answer::Ok);
    return rig.Time(name,
                    {.Start = [&] { rig.Press(Qt::Key_F8); },
                     .Ended =
                         [&] {
                             if (!batch)
                                 return false;
                             // Single mode ends once the status label shows the saved text for the
                             // dongle.
                             if (singleMode)
                                 return status->text() == BatchSaved;
                             // All-at-once mode ends when the report's last line is Finished.
                             // saved counts the lines containing ": Data Saved", so three dongles
                             // should give 3.
                             const QStringList lines = report->toPlainText().split(u'\n');
                             if (lines.last() != BatchFinished)
                                 return false;
                             saved = static_cast<int>(lines.filter(QStringLiteral(": Data Saved")).size());
                             return true;
                         },
                     .Boxes = {MustBeBlank},
                     // The window's passes go on once it has closed.
                     .AtEnd = [&] { batch->reject(); },
                     .Check = [&]() -> std::string {
                         // The report count applies only to all-at-once mode. Both modes require
                         // every dongle to take BatchPassword and hold counter 1234.
                         if (!singleMode && saved != dongles)
                             return "the report says " + std::to_string(saved) + " dongles saved";
                         const int holding = rig.HidDonglesHolding(BatchPassword, [](TLockManagerHID& m) {
                             return m.ReadCounter() == BatchCounter;
                         });
                         return holding == dongles ? "" : std::to_string(holding) + " dongles programmed";
                     }});
}

struct Entry {
    std::string Name;
    std::function<Figure(const std::string&)> Run;
};

const std::vector<Entry>& Entries() {
    // Built once on first use. The names are the keys Measure looks up and Operations lists, in
    // this order.
    static const std::vector<Entry> entries{
        {"hid: log in", [](const std::string& name) { return LogIn(name, Model::Hid); }},
        {"plus: log in", [](const std::string& name) { return LogIn(name, Model::Plus); }},
        {"legacy202: log in", [](const std::string& name) { return LogIn(name, Model::Legacy202); }},
        {"legacy230: log in", [](const std::string& name) { return LogIn(name, Model::Legacy230); }},
        {"hid: pick from the list", PickFromList},
        {"hid: Counter (F5)",
         [](const std::string& name) {
             return WriteValue(name, Qt::Key_F5, "ediCounter", QStringLiteral("4321"),
                               &TLockManagerHID::ReadCounter);
         }},
        {"hid: Timer (F6)",
         [](const std::string& name) {
             return WriteValue(name, Qt::Key_F6, "ediTimer", QStringLiteral("365"),
                               &TLockManagerHID::ReadTimer);
         }},
        {"hid: EXE Counter (F9)",
         [](const std::string& name) {
             return WriteValue(name, Qt::Key_F9, "ediEXECounter", QStringLiteral("17"),
                               &TLockManagerHID::ReadExeCounter);
         }},
        {"hid: Network Users (F4)",
         [](const std::string& name) {
             return WriteValue(name, Qt::Key_F4, "ediSpecifiedNet", QStringLiteral("7"),
                               &TLockManagerHID::ReadSpecifiedNetworkUsers);
         }},
        {"hid: password (F2)", ChangePassword},
        {"hid: reset (F7)", Reset},
        {"hid: Reset Lock", ResetLock},
        {"hid: Save Data (F3)", SaveData},
        {"hid: batch, one dongle", [](const std::string& name) { return Batch(name, 1, true); }},
        {"hid: batch, 3 at once", [](const std::string& name) { return Batch(name, 3, false); }},
    };
    return entries;
}

} // namespace

std::vector<std::string> Operations() {
    std::vector<std::string> names;
    for (const Entry& entry : Entries())
        names.push_back(entry.Name);
    return names;
}

Figure Measure(const std::string& operation) {
    // Runs the first entry with exactly that name. An unknown name gives a figure with a failure
    // and no timing.
    for (const Entry& entry : Entries())
        if (entry.Name == operation)
            return entry.Run(entry.Name);
    Figure figure;
    figure.Operation = operation;
    figure.Failure = "no such operation";
    return figure;
}

std::vector<Figure> MeasureAll() {
    std::vector<Figure> figures;
    // Each entry builds and tears down its own Rig, so runs share no dongles, windows or settings.
    for (const Entry& entry : Entries())
        figures.push_back(entry.Run(entry.Name));
    return figures;
}

Figure MeasureIdleLoop(milliseconds duration) {
    Figure figure;
    figure.Operation = "event loop alone";
    QElapsedTimer clock;
    clock.start();
    // The same sampling with no window, giving a baseline for the loop's own gaps. Done is false
    // only if the duration reaches Patience first.
    const Watch watch = RunUntil([&] { return clock.elapsed() >= duration.count(); });
    figure.Done = watch.Ended;
    figure.LongestGap = watch.LongestGap;
    figure.LongestGapBusy = watch.LongestGapBusy;
    figure.LongestBusy = watch.LongestBusy;
    figure.Duration = watch.Duration;
    return figure;
}

// Points XDG_RUNTIME_DIR at a new temporary directory for this object's lifetime, recording
// whether and how it was set before. If the directory is invalid, the variable is left unchanged.
PrivateRuntime::PrivateRuntime() : FDirectory(std::make_unique<QTemporaryDir>()) {
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    FWasSet = before != nullptr;
    if (FWasSet)
        FBefore = before;
    if (FDirectory->isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FDirectory->path()));
}

PrivateRuntime::~PrivateRuntime() {
    // Restores the earlier value, or removes the variable when it was not set before.
    if (FWasSet)
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(FBefore));
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

} // namespace WindowProbe
