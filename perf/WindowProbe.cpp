#include "WindowProbe.h"

#include "BenchHidServices.h"
#include "BenchLegacyPort.h"
#include "Beeper.h"
#include "HidDongleFactory.h"
#include "MemoryBench.h"
#include "MessageBox.h"
#include "RandomSource.h"
#include "untInputPassword.h"
#include "untMakeLock.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace WindowProbe {

namespace {

using namespace std::chrono;

constexpr microseconds TransferLatency{1000};
const QString Password = QStringLiteral("Sixteen-chars-01");
constexpr int Patience = 60000;

class SilentBeeper final : public Beeper {
public:
    void Beep() override {}
};

// The longest time between two turns of a 1 ms timer while it runs.
class GapMeter {
public:
    GapMeter() {
        FTick.setTimerType(Qt::PreciseTimer);
        FTick.setInterval(1);
        QObject::connect(&FTick, &QTimer::timeout, [this] {
            FLongest = std::max(FLongest, FSince.nsecsElapsed() / 1000);
            FSince.start();
        });
    }
    void Start() {
        FLongest = 0;
        FSince.start();
        FTick.start();
    }
    microseconds Stop() {
        FTick.stop();
        return microseconds(FLongest);
    }

private:
    QTimer FTick;
    QElapsedTimer FSince;
    qint64 FLongest = 0;
};

// Answers the password dialog whenever it opens: the password, or "Reset Lock".
class DialogAnswer {
public:
    explicit DialogAnswer(bool resetLock) {
        QObject::connect(&FPoll, &QTimer::timeout, [resetLock] {
            auto* dialog = qobject_cast<TfrmInputPassword*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            dialog->ediPassword()->setText(Password);
            dialog->findChild<QPushButton*>(resetLock ? QStringLiteral("btnResetLock") : QStringLiteral("btnOK"))
                ->click();
        });
        FPoll.start(5);
    }

private:
    QTimer FPoll;
};

HidProfile Profile(uint16_t identityWord, uint16_t serial, bool plus) {
    HidProfile profile;
    profile.IdentityWord = identityWord;
    profile.SerialWords = {serial, 0x2222, 0x3333};
    profile.Seed = identityWord;
    profile.SpecialId = "PROBE";
    if (plus)
        profile.Version = 12;
    return profile;
}

std::unique_ptr<SimHidDongle> Dongle(uint16_t identityWord, uint16_t serial, bool plus, bool withPassword) {
    std::unique_ptr<SimHidDongle> dongle;
    if (withPassword) {
        HidProgram program;
        program.Password = Password.toStdString();
        program.Plus = plus;
        program.Data = "Licensed to ACME";
        program.Counter = 250;
        dongle = HidDongleFactory::Programmed(Profile(identityWord, serial, plus), program);
    } else {
        dongle = HidDongleFactory::Format(Profile(identityWord, serial, plus));
    }
    dongle->Faults().LatencyUs = TransferLatency;
    return dongle;
}

// A window over a bench of its own, its boxes answered Yes, its settings in a folder of its own.
struct Rig {
    MemoryBench Bench;
    BenchHidServices Hid{Bench};
    BenchLegacyPort Legacy{Bench};
    RandomSource Random{20261213};
    SilentBeeper Beeper;
    QTemporaryDir Folder;
    MessageBoxRecorder Boxes;
    std::unique_ptr<TfrmMakeLock> Window;

    bool Open(const char* quilSelect) {
        const QString settings = QDir(Folder.path()).filePath(QStringLiteral("probe.INI"));
        QFile file(settings);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArray("[Form]\nCheckBox=1\nQuilSelect=") + quilSelect + "\n");
        file.close();
        Timing timing = Timing().Scaled(0.01);
        timing.DetectionPause = milliseconds(20);
        Window = std::make_unique<TfrmMakeLock>(timing, Beeper, DongleServices{Hid, Legacy, Random}, settings);
        Window->show();
        return QTest::qWaitForWindowExposed(Window.get());
    }

    QString Field(const char* name) const { return Window->findChild<QLineEdit*>(QLatin1String(name))->text(); }
};

Figure Measure(const std::string& name, Rig& rig, const std::function<void()>& start,
               const std::function<bool()>& done) {
    Figure figure;
    figure.Operation = name;
    GapMeter meter;
    QElapsedTimer clock;
    meter.Start();
    clock.start();
    start();
    figure.Done = QTest::qWaitFor(done, Patience);
    figure.Duration = milliseconds(clock.elapsed());
    figure.LongestGap = meter.Stop();
    rig.Window.reset();
    return figure;
}

Figure Login(bool plus) {
    Rig rig;
    const DialogAnswer answer(false);
    if (!rig.Open(plus ? "2" : "1"))
        return {};
    return Measure(
        plus ? "plus: log in" : "hid: log in", rig,
        [&] { rig.Bench.Plug(Dongle(0x5148, 0x1111, plus, true)); },
        [&] { return rig.Field("ediCounter") == QStringLiteral("250"); });
}

Figure ListPick() {
    Rig rig;
    rig.Bench.Plug(Dongle(0x1111, 0x1111, false, false));
    rig.Bench.Plug(Dongle(0x2222, 0x2222, false, false));
    if (!rig.Open("1"))
        return {};
    auto* list = rig.Window->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    if (!QTest::qWaitFor([&] { return list->count() == 2 && !rig.Field("ediSerialNumber").isEmpty(); }, Patience))
        return {};
    const QString shown = rig.Field("ediSerialNumber");
    const int other = list->currentIndex() == 0 ? 1 : 0;
    return Measure(
        "hid: pick from the list", rig, [&] { emit list->activated(other); },
        [&] {
            const QString now = rig.Field("ediSerialNumber");
            return !now.isEmpty() && now != shown;
        });
}

Figure ResetLock() {
    Rig rig;
    const DialogAnswer answer(true);
    rig.Boxes.AnswerNext(MessageBox::Answer::Yes);
    if (!rig.Open("1"))
        return {};
    return Measure(
        "hid: Reset Lock", rig, [&] { rig.Bench.Plug(Dongle(0x5148, 0x1111, false, true)); },
        [&] { return rig.Field("ediCounter") == QStringLiteral("0") && !rig.Field("ediSerialNumber").isEmpty(); });
}

} // namespace

std::vector<Figure> MeasureAll() {
    return {Login(false), Login(true), ListPick(), ResetLock()};
}

} // namespace WindowProbe
