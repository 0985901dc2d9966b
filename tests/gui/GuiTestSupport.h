#pragma once

#include "Beeper.h"
#include "BenchHidServices.h"
#include "BenchLegacyPort.h"
#include "DongleServices.h"
#include "MemoryBench.h"
#include "RandomSource.h"
#include "SimHidDongle.h"
#include "SimLegacyDongle.h"
#include "Timing.h"
#include "untInputPassword.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The product's pauses, scaled down so that the tests run fast.
inline Timing TestTiming() {
    return Timing().Scaled(0.01);
}

class CountingBeeper final : public Beeper {
public:
    void Beep() override { ++Beeps; }
    int Beeps = 0;
};

// A settings file in a folder of its own, removed with it.
class SettingsFile {
public:
    QString Path() const { return FFolder.filePath(QStringLiteral("quil-hid-manager.INI")); }
    bool Exists() const { return QFile::exists(Path()); }

    void Write(const QByteArray& text) const {
        QFile file(Path());
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }

    QString Read() const {
        QFile file(Path());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir FFolder;
};

// Acts once on the next modal window as soon as it is open. A modal window still open when the
// watchdog runs out is closed, so a failing test fails instead of hanging.
class ModalAction {
public:
    explicit ModalAction(std::function<void(QWidget*)> act, int watchdogMs = 20000) : FAct(std::move(act)) {
        FClock.start();
        QObject::connect(&FPoll, &QTimer::timeout, [this, watchdogMs] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr)
                return;
            if (!FActed) {
                FActed = true;
                FAct(modal);
            } else if (FClock.elapsed() > watchdogMs) {
                FTimedOut = true;
                modal->close();
            }
        });
        FPoll.start(10);
    }

    bool Acted() const { return FActed; }
    bool TimedOut() const { return FTimedOut; }

private:
    std::function<void(QWidget*)> FAct;
    QTimer FPoll;
    QElapsedTimer FClock;
    bool FActed = false;
    bool FTimedOut = false;
};

// Passes every call on, and notes when two threads are inside at the same time: the services, like
// the facades over them, are not made to be used that way. A call may be made to last longer, so
// that calls of two threads are more likely to meet.
class OverlapWatch {
public:
    class Call {
    public:
        explicit Call(OverlapWatch& watch) : FWatch(watch) {
            if (++FWatch.FInside > 1)
                FWatch.FOverlapped = true;
            if (FWatch.CallLength.count() > 0)
                std::this_thread::sleep_for(FWatch.CallLength);
        }
        ~Call() { --FWatch.FInside; }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        OverlapWatch& FWatch;
    };
    bool Overlapped() const { return FOverlapped; }

    std::chrono::microseconds CallLength{0};

private:
    std::atomic<int> FInside{0};
    std::atomic<bool> FOverlapped{false};
};

class WatchedHidServices final : public HidServices {
public:
    WatchedHidServices(HidServices& inner, OverlapWatch& watch) : FInner(inner), FWatch(watch) {}

    std::vector<std::string> EnumerateInterfaces() override {
        const OverlapWatch::Call call(FWatch);
        return FInner.EnumerateInterfaces();
    }
    HidHandle Open(const std::string& path) override {
        const OverlapWatch::Call call(FWatch);
        return FInner.Open(path);
    }
    void Close(HidHandle handle) override {
        const OverlapWatch::Call call(FWatch);
        FInner.Close(handle);
    }
    bool GetAttributes(HidHandle handle, HidAttributes& attributes) override {
        const OverlapWatch::Call call(FWatch);
        return FInner.GetAttributes(handle, attributes);
    }
    bool GetManufacturerString(HidHandle handle, uint8_t* buffer, std::size_t length) override {
        const OverlapWatch::Call call(FWatch);
        return FInner.GetManufacturerString(handle, buffer, length);
    }
    bool GetProductString(HidHandle handle, uint8_t* buffer, std::size_t length) override {
        const OverlapWatch::Call call(FWatch);
        return FInner.GetProductString(handle, buffer, length);
    }
    bool SetFeature(HidHandle handle, const uint8_t* report, std::size_t length) override {
        const OverlapWatch::Call call(FWatch);
        return FInner.SetFeature(handle, report, length);
    }
    bool GetFeature(HidHandle handle, uint8_t* report, std::size_t length) override {
        const OverlapWatch::Call call(FWatch);
        return FInner.GetFeature(handle, report, length);
    }
    uint32_t LastError() const override { return FInner.LastError(); }

private:
    HidServices& FInner;
    OverlapWatch& FWatch;
};

class WatchedLegacyPort final : public LegacyPort {
public:
    WatchedLegacyPort(LegacyPort& inner, OverlapWatch& watch) : FInner(inner), FWatch(watch) {}

    LegacyHandle Open(const std::string& deviceName) override {
        const OverlapWatch::Call call(FWatch);
        return FInner.Open(deviceName);
    }
    bool DeviceControl(LegacyHandle handle, uint32_t controlCode, const uint8_t* input,
                       std::size_t inputLength, uint8_t* output, std::size_t outputLength,
                       uint32_t& bytesReturned) override {
        const OverlapWatch::Call call(FWatch);
        return FInner.DeviceControl(handle, controlCode, input, inputLength, output, outputLength,
                                    bytesReturned);
    }
    void Close(LegacyHandle handle) override {
        const OverlapWatch::Call call(FWatch);
        FInner.Close(handle);
    }

private:
    LegacyPort& FInner;
    OverlapWatch& FWatch;
};

// Virtual USB ports in this process, with the services the main window's facades are built on.
class TestBench {
public:
    DongleServices Services() { return {FWatchedHid, FWatchedLegacy, FRandom}; }
    // True once two threads used the services at the same time.
    bool Overlapped() const { return FWatch.Overlapped(); }
    // How long each call to the services lasts at least.
    void SetCallLength(std::chrono::microseconds length) { FWatch.CallLength = length; }

    std::string Plug(std::unique_ptr<BenchDevice> dongle) { return FBench.Plug(std::move(dongle)); }
    bool Unplug(const std::string& slot) { return FBench.Unplug(slot); }

    // Runs `use` on the dongle in `slot`, alone among the bench's users (the window's workers
    // included); false when the slot is empty.
    template <typename Dongle, typename Use> bool With(const std::string& slot, Use&& use) {
        const auto plugged = FBench.Find(slot);
        return plugged && FBench.Transfer(slot, plugged->PlugId, [&](BenchDevice& device) {
            auto* dongle = dynamic_cast<Dongle*>(&device);
            if (dongle != nullptr)
                use(*dongle);
            return false;
        });
    }

    // What a dongle holds: its memory and information area.
    std::string Image(const std::string& slot) {
        std::string image;
        With<SimHidDongle>(slot, [&](SimHidDongle& dongle) {
            image.assign(dongle.Memory().begin(), dongle.Memory().end());
            image.append(dongle.Info().begin(), dongle.Info().end());
        });
        With<SimLegacyDongle>(slot, [&](SimLegacyDongle& dongle) {
            for (unsigned address = 0; address < 256; ++address)
                image.push_back(static_cast<char>(dongle.Peek(static_cast<uint8_t>(address))));
            image.append(dongle.Info().begin(), dongle.Info().end());
        });
        return image;
    }

    // Transfers the dongle has taken part in: a growing count shows that passes look at it.
    uint64_t Transfers(const std::string& slot) {
        uint64_t count = 0;
        With<SimHidDongle>(slot, [&](SimHidDongle& dongle) { count = dongle.Transfers(); });
        With<SimLegacyDongle>(slot, [&](SimLegacyDongle& dongle) { count = dongle.TransferCount(); });
        return count;
    }

private:
    MemoryBench FBench;
    BenchHidServices FHid{FBench};
    BenchLegacyPort FLegacy{FBench};
    OverlapWatch FWatch;
    WatchedHidServices FWatchedHid{FHid, FWatch};
    WatchedLegacyPort FWatchedLegacy{FLegacy, FWatch};
    RandomSource FRandom{20260707};
};

// Answers the password dialog each time it opens, with the next scripted answer (Cancel when none
// is left), and counts the showings. A modal window of any other kind that stays open past the
// watchdog is closed, so that a failing test fails instead of hanging.
class PasswordScript {
public:
    enum class Leave { Ok, Cancel, Escape, ResetLock };

    explicit PasswordScript(int watchdogMs = 20000) {
        FClock.start();
        QObject::connect(&FPoll, &QTimer::timeout, [this, watchdogMs] { Poll(watchdogMs); });
        FPoll.start(5);
    }

    void Answer(const QString& typed, Leave leave = Leave::Ok) { FAnswers.push_back({typed, leave}); }
    // The answer once the scripted ones are used up.
    void Otherwise(const QString& typed, Leave leave) { FOtherwise = {typed, leave}; }
    // Runs each time the dialog opens, before it is answered.
    void WhileOpen(std::function<void()> look) { FWhileOpen = std::move(look); }
    int Showings() const { return FShowings; }
    // Milliseconds on the script's clock: when the dialog opened, when OK was pressed.
    const std::vector<qint64>& ShownAt() const { return FShownAt; }
    const std::vector<qint64>& OkAt() const { return FOkAt; }

private:
    struct Step {
        QString Typed;
        Leave How;
    };

    void Poll(int watchdogMs) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != FCurrent) {
            FCurrent = modal;
            FSince.start();
            if (auto* dialog = qobject_cast<TfrmInputPassword*>(modal))
                Act(*dialog);
        } else if (modal != nullptr && FSince.elapsed() > watchdogMs) {
            modal->close();
        }
    }

    void Act(TfrmInputPassword& dialog) {
        ++FShowings;
        FShownAt.push_back(FClock.elapsed());
        if (FWhileOpen)
            FWhileOpen();
        Step step = FOtherwise;
        if (!FAnswers.empty()) {
            step = FAnswers.front();
            FAnswers.pop_front();
        }
        QTest::keyClicks(dialog.ediPassword(), step.Typed);
        switch (step.How) {
        case Leave::Ok:
            FOkAt.push_back(FClock.elapsed());
            dialog.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
            break;
        case Leave::Cancel:
            dialog.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
            break;
        case Leave::Escape:
            QTest::keyClick(dialog.ediPassword(), Qt::Key_Escape);
            break;
        case Leave::ResetLock:
            dialog.findChild<QPushButton*>(QStringLiteral("btnResetLock"))->click();
            break;
        }
    }

    QTimer FPoll;
    QElapsedTimer FClock;
    QElapsedTimer FSince;
    QWidget* FCurrent = nullptr;
    std::deque<Step> FAnswers;
    Step FOtherwise{QString(), Leave::Cancel};
    std::function<void()> FWhileOpen;
    int FShowings = 0;
    std::vector<qint64> FShownAt;
    std::vector<qint64> FOkAt;
};

// Runs a tool to its end while the window's event loop goes on (the window's device thread waits
// for it now and then), `input` on its standard input; its exit code, or -1 when it did not end in
// time. `out` gets what it printed.
inline int RunTool(const QString& program, const QStringList& args, const QString& workDirectory,
                   QByteArray* out = nullptr, const QString& input = QString()) {
    QProcess process;
    process.setWorkingDirectory(workDirectory);
    process.start(program, args);
    if (!input.isEmpty()) {
        process.write(input.toUtf8());
        process.closeWriteChannel();
    }
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (out != nullptr)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
