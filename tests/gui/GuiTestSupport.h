#pragma once

#include "Beeper.h"
#include "Timing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>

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
