#pragma once

#include "DeviceMutex.h"
#include "GuiTestSupport.h"
#include "HidDongleFactory.h"
#include "LegacyDongleFactory.h"
#include "MessageBox.h"
#include "NamedMutex.h"
#include "untLockManager.h"
#include "untMakeLock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

inline const QString Detected = QStringLiteral("USB Dongle Detected ");
inline const QString NotDetected = QStringLiteral("USB Dongle Not Detected ");
inline const QString Refused = QStringLiteral("Password is not valid.");
inline const QString ShortPassword = QStringLiteral("The password must be 16 character.");
inline const QString ResetQuestion = QStringLiteral("Do you want to reset lock?");
inline const QString NoSpecialId = QStringLiteral("Please set SpecialID and try later ........");
inline const QString Password = QStringLiteral("Sixteen-chars-01");
inline const QString OtherPassword = QStringLiteral("Sixteen-chars-02");

// How long a test waits for the window to get somewhere; passes run every few milliseconds.
inline constexpr int Patience = 15000;

// Whether another thread, as another program would, gets the device mutex within `ms`.
inline bool OthersGetTheDevice(int ms = 2000) {
    bool taken = false;
    std::thread([&] {
        NamedMutex device(DeviceMutexName);
        taken = device.TryWait(std::chrono::milliseconds(ms));
        if (taken)
            device.Release();
    }).join();
    return taken;
}

// HID dongles of the tests: blank, or programmed with a password and values.
inline HidProfile HidDongleProfile(uint16_t identityWord, uint16_t serial = 0x1111, bool plus = false) {
    HidProfile profile;
    profile.IdentityWord = identityWord;
    profile.SerialWords = {serial, 0x2222, 0x3333};
    profile.Seed = identityWord;
    if (plus) {
        profile.Version = 12;
        profile.SpecialId = "PLUS ID";
    }
    return profile;
}

inline std::unique_ptr<SimHidDongle> ProgrammedHid(const HidProfile& profile, const QString& password,
                                                   bool plus = false) {
    HidProgram program;
    program.Password = password.toStdString();
    program.Plus = plus;
    program.Data = "Licensed to ACME";
    program.Counter = 250;
    program.Timer = 30;
    program.SpecifiedNetworkUsers = 5;
    return HidDongleFactory::Programmed(profile, program);
}

inline LegacyProfile LegacyDongleProfile(uint16_t identityWord,
                                         LegacyDeviceModel model = LegacyDeviceModel::Model202,
                                         uint16_t serial = 0x4444) {
    LegacyProfile profile;
    profile.Model = model;
    profile.IdentityWord = identityWord;
    profile.SerialWords = {serial, 0x5555, 0x6666};
    return profile;
}

// A legacy dongle with a password, programmed on a bench of its own before it is handed over.
inline std::unique_ptr<BenchDevice> LegacyWithPassword(const LegacyProfile& profile,
                                                       const QString& password) {
    MemoryBench scratch;
    BenchLegacyPort port(scratch);
    RandomSource random(7);
    TLockManager manager(port, random);
    const std::string slot = scratch.Plug(LegacyDongleFactory::Format(profile));
    std::string state;
    if (manager.OpenLegacyDongle())
        manager.WritePassword(password.toStdString());
    scratch.Transfer(slot, scratch.Find(slot)->PlugId, [&](BenchDevice& device) {
        state = device.Save();
        return false;
    });
    return LoadBenchDevice("legacy", state);
}

// A main window over a bench of its own, with its message boxes recorded and its password dialog
// answered by a script. Dongles may be plugged before or after the window is opened.
class WindowRig {
public:
    TestBench Bench;
    SettingsFile Settings;
    CountingBeeper Beeper;
    MessageBoxRecorder Boxes;
    PasswordScript Passwords;
    std::unique_ptr<TfrmMakeLock> Window;

    // `quilSelect`: "0" legacy, "1" HID, "2" Plus.
    bool Open(const char* quilSelect, const Timing& timing = TestTiming()) {
        Settings.Write(QByteArray("[Form]\nCheckBox=1\nQuilSelect=") + quilSelect + "\n");
        Window = std::make_unique<TfrmMakeLock>(timing, Beeper, Bench.Services(), Settings.Path());
        Window->show();
        return QTest::qWaitForWindowExposed(Window.get());
    }

    template <typename T = QWidget> T* Control(const char* name) const {
        T* control = Window->findChild<T*>(QLatin1String(name));
        if (control == nullptr)
            qFatal("control %s missing", name);
        return control;
    }

    QString Status() const { return Control<QLabel>("StatusPanel1")->text(); }
    QString Serial() const { return Control<QLineEdit>("ediSerialNumber")->text(); }
    QString Data() const { return Control<QPlainTextEdit>("ediData")->toPlainText(); }
    bool CommandsEnabled() const { return Control("btnChangePassword")->isEnabled(); }

    // Every field of the two content groups and both version labels empty.
    bool ContentEmpty() const {
        for (const char* name : {"ediSerialNumber", "ediSpecialID", "ediMaxNet", "ediSpecifiedNet",
                                 "ediCounter", "ediTimer", "ediEXECounter"})
            if (!Control<QLineEdit>(name)->text().isEmpty())
                return false;
        return Data().isEmpty() && Control<QLabel>("lblVersion")->text().isEmpty() &&
               Control<QLabel>("lblVersion3")->text().isEmpty();
    }

    int BoxesWith(const QString& text) const {
        return static_cast<int>(
            std::count_if(Boxes.Shown().begin(), Boxes.Shown().end(),
                          [&](const MessageBoxRecorder::Box& box) { return box.Text == text; }));
    }

    // Clicks Quit: true when the window says it has ended and its dongle work ends within the two
    // seconds a user waits at most.
    bool QuitEndsTheProgramInTime() {
        QSignalSpy ended(Window.get(), &TfrmMakeLock::Terminated);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(Control("btnQuit"), Qt::LeftButton);
        return ended.count() == 1 && Window->ShutDown(std::chrono::seconds(2)) && clock.elapsed() < 2000;
    }

    // Presses `key` (with `modifiers`) in the Counter field and lets `act` handle the modal window
    // the operation opens. True when one opened within `patience` and the operation then ended: the
    // busy label gone and the detection passes going on.
    bool PressForModal(Qt::Key key, Qt::KeyboardModifiers modifiers, const std::function<void(QWidget&)>& act,
                       int patience = Patience) {
        bool opened = false;
        const ModalAction action([&](QWidget* modal) {
            opened = true;
            act(*modal);
        });
        QTest::keyClick(Control("ediCounter"), key, modifiers);
        // The modal window comes from the device thread.
        return WaitFor([&] { return opened; }, patience) && WaitFor([&] {
                   return Control("lblWait")->isHidden() && Window->IdThreadComponent1.Active();
               });
    }

    template <typename Condition> bool WaitFor(Condition condition, int ms = Patience) {
        return QTest::qWaitFor(condition, ms);
    }

    // Waits until the passes have looked at the dongle in `slot` a few more times.
    bool WaitForPasses(const std::string& slot, int passes = 4) {
        uint64_t seen = Bench.Transfers(slot);
        for (int pass = 0; pass < passes; ++pass) {
            if (!WaitFor([&] { return Bench.Transfers(slot) > seen; }))
                return false;
            QTest::qWait(static_cast<int>(TestTiming().DetectionPause.count()));
            seen = Bench.Transfers(slot);
        }
        return true;
    }
};
