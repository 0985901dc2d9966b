#pragma once

#include "Timing.h"
#include "untRepeatInfo.h"
#include "work/DongleWork.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class DeviceThread;
class DeviceWatch;
class HidServices;
class LegacyPort;
class RandomSource;
class TLockManager;
class TLockManagerHID;
class UiBridge;

// The batch window's dongle side. It has a pair of facades of its own and a device thread of its
// own that does all their work: the polls for the next dongle (single mode and the legacy model),
// the pass over all attached dongles, and the close worker. It drives a TfrmRepeatInfo and decides
// when it closes.
//
// Every dongle is tracked by its identity word and serial number: the one programmed or tried last
// is waited for until another dongle takes its place or a poll finds none. A dongle that holds a
// password and reads as sound, one this window programmed included, is never programmed.
class TRepeatInfoController : public QObject {
    Q_OBJECT
public:
    // The facades speak through the program's devices, `hid` and `legacy`. With a `watch`, a dongle
    // plugged or pulled ends the wait for the next poll.
    TRepeatInfoController(TfrmRepeatInfo& form, const Timing& timing, HidServices& hid, LegacyPort& legacy,
                          RandomSource& random, DeviceWatch* watch = nullptr);
    ~TRepeatInfoController() override;

    // True while a poll or a pass over all dongles is posted or running.
    bool Polling() const { return FPolling; }

private:
    // A dongle as the batch knows it.
    using DongleKey = std::pair<uint16_t, std::string>;
    // What a poll or pass works with, taken from the window when it starts.
    struct Plan {
        DongleModel Model = DongleModel::Hid;
        std::optional<BatchValues> Values;
    };
    // How a poll ends.
    enum class PollEnd { Continue, CloseWindow };

    // User-interface thread.
    void btnStartClick();
    void MyTimerTimer();
    void DevicesChanged();
    void Closing(TfrmRepeatInfo::CloseWay way);
    void PollEnded(PollEnd end);
    Plan CurrentPlan() const;

    // Device thread.
    // `notDone` runs on the user-interface thread instead when the device mutex cannot be used; the
    // status then says so.
    void Job(std::function<void()> work, std::function<void()> notDone);
    template <typename Change> auto Ui(Change&& change) { return (*FUi)(std::forward<Change>(change)); }
    PollEnd Poll(const Plan& plan);
    PollEnd PollAttached(const Plan& plan);
    void AllAtOncePass(const Plan& plan);
    void IdTCloseRun();
    Programming ProgramAttachedDongle(const Plan& plan);
    void Status(const QString& text);
    void Report(const QString& line);
    void CloseDongle(DongleModel model);

    TfrmRepeatInfo& FForm;
    const Timing FTiming;
    std::unique_ptr<TLockManager> FLockManager;
    std::unique_ptr<TLockManagerHID> FLockManagerHID;
    std::unique_ptr<DongleWork> FWork;
    QTimer FPollTimer;

    // User-interface thread only.
    bool FPolling = false;
    bool FClosing = false;
    bool FCloseAfterPoll = false;
    // "Start" began a pass over all attached dongles rather than polling.
    bool FAllAtOnce = false;
    // A dongle was plugged or pulled during the poll in progress: the next one comes at once.
    bool FChangedDuringPoll = false;
    // What the status said before a wait for another holder of the dongles.
    QString FStatusBeforeWait;

    // Device thread only. The dongle of this plug has had its turn: programmed, or written to and
    // left not programmed.
    bool FProgrammed = false;
    DongleKey FLastProgrammed;

    // Set by the user-interface thread: the pass over all dongles stops after the one at hand.
    std::atomic<bool> FStopPass = false;

    // Last, so that they end first.
    std::unique_ptr<DeviceThread> FDevice;
    std::unique_ptr<UiBridge> FUi;
};
