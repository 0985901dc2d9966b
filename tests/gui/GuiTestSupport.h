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
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <string>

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

// Virtual USB ports in this process, with the services the main window's facades are built on.
class TestBench {
public:
    DongleServices Services() { return {FHid, FLegacy, FRandom}; }

    std::string Plug(std::unique_ptr<BenchDevice> dongle) { return FBench.Plug(std::move(dongle)); }
    bool Unplug(const std::string& slot) { return FBench.Unplug(slot); }

    // Runs `use` on the dongle in `slot`, alone among the bench's users (the window's workers
    // included); false when the slot is empty or holds another kind of device.
    template <typename Dongle, typename Use> bool With(const std::string& slot, Use&& use) {
        const auto plugged = FBench.Find(slot);
        return plugged && FBench.Transfer(slot, plugged->PlugId, [&](BenchDevice& device) {
            auto* dongle = dynamic_cast<Dongle*>(&device);
            if (dongle != nullptr)
                use(*dongle);
            return false;
        });
    }

    // What an HID dongle holds: its memory and information area.
    std::string HidImage(const std::string& slot) {
        std::string image;
        With<SimHidDongle>(slot, [&](SimHidDongle& dongle) {
            image.assign(dongle.Memory().begin(), dongle.Memory().end());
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
    RandomSource FRandom{20260707};
};

// Answers the password dialog each time it opens, with the next scripted answer (Cancel when none
// is left), and counts the showings. A modal window of any other kind that stays open past the
// watchdog is closed, so that a failing test fails instead of hanging.
class PasswordScript {
public:
    enum class Leave { Ok, Cancel, Escape, ResetLock };

    explicit PasswordScript(int watchdogMs = 20000) {
        QObject::connect(&FPoll, &QTimer::timeout, [this, watchdogMs] { Poll(watchdogMs); });
        FPoll.start(5);
    }

    void Answer(const QString& typed, Leave leave = Leave::Ok) { FAnswers.push_back({typed, leave}); }
    int Showings() const { return FShowings; }
    // When OK was last pressed.
    const QElapsedTimer& LastOk() const { return FLastOk; }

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
        Step step{QString(), Leave::Cancel};
        if (!FAnswers.empty()) {
            step = FAnswers.front();
            FAnswers.pop_front();
        }
        QTest::keyClicks(dialog.ediPassword(), step.Typed);
        switch (step.How) {
        case Leave::Ok:
            FLastOk.start();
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
    QElapsedTimer FSince;
    QElapsedTimer FLastOk;
    QWidget* FCurrent = nullptr;
    std::deque<Step> FAnswers;
    int FShowings = 0;
};
