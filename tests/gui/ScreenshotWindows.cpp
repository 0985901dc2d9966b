// Saves pictures of the program's windows, as a person sees them, for a look at their layout:
// main-window.png, splash.png, about.png and password.png in the folder given as argument, and
// logged-in.png: the main window after the login to a programmed HID dongle on a bench of its own.
#include "ApplicationSetup.h"
#include "BenchHidServices.h"
#include "BenchLegacyPort.h"
#include "FormSettings.h"
#include "HidDongleFactory.h"
#include "MemoryBench.h"
#include "RandomSource.h"
#include "Timing.h"
#include "untAbout.h"
#include "untInputPassword.h"
#include "untMakeLock.h"
#include "untSplash.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

bool Save(QWidget& window, const QDir& folder, const char* file) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    QTest::qWait(200);
    const QString path = folder.filePath(QLatin1String(file));
    if (!window.grab().save(path))
        return false;
    std::printf("%s\n", qPrintable(path));
    return true;
}

constexpr const char* DemoPassword = "Quil-Demo-2026!!";

// A dongle as a customer gets it: programmed, with a password and values.
std::unique_ptr<SimHidDongle> DemoDongle() {
    HidProfile profile;
    profile.SerialWords = {0x2026, 0x0517, 0x4410};
    profile.SpecialId = "ACME-7";
    profile.MaxNetworkUsers = 25;
    HidProgram program;
    program.Password = DemoPassword;
    program.Data = "Licensed to ACME Ltd. for the CAD workstation suite";
    program.Counter = 250;
    program.Timer = 30;
    program.SpecifiedNetworkUsers = 5;
    return HidDongleFactory::Programmed(profile, program);
}

// Types the password into the password dialog when it opens and presses OK.
void AnswerThePasswordDialog(QTimer& poll) {
    QObject::connect(&poll, &QTimer::timeout, [] {
        auto* dialog = qobject_cast<TfrmInputPassword*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->ediPassword()->text().isEmpty())
            return;
        QTest::keyClicks(dialog->ediPassword(), QLatin1String(DemoPassword));
        dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
    poll.start(20);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    ApplicationSetup::Apply(app);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QTemporaryDir settings;
    const Timing timing;
    Beeper silent;
    MemoryBench bench;
    BenchHidServices hid(bench);
    BenchLegacyPort legacy(bench);
    RandomSource random;
    const DongleServices services{hid, legacy, random};

    // The program's own first look: no dongle of the legacy model yet.
    const QString empty = settings.filePath(QStringLiteral("empty.INI"));
    TfrmMakeLock window(timing, silent, services, empty);
    TFrmSplash splash(timing);
    TfrmAbout about(&window);
    TfrmInputPassword password(silent, &window);
    bool saved = Save(window, folder, "main-window.png");
    saved = Save(splash, folder, "splash.png") && saved;
    saved = Save(about, folder, "about.png") && saved;
    saved = Save(password, folder, "password.png") && saved;
    window.hide();

    // Logged in to an HID dongle: its passes run fast, the dialog gets the dongle's password.
    bench.Plug(DemoDongle());
    const QString hidModel = settings.filePath(QStringLiteral("hid.INI"));
    FormSettings(hidModel).WriteQuilSelect(QStringLiteral("1"));
    QTimer poll;
    AnswerThePasswordDialog(poll);
    TfrmMakeLock loggedIn(Timing().Scaled(0.01), silent, services, hidModel);
    loggedIn.show();
    const auto* serial = loggedIn.findChild<QLineEdit*>(QStringLiteral("ediSerialNumber"));
    if (!QTest::qWaitFor([&] { return !serial->text().isEmpty(); }, 20000)) {
        std::fprintf(stderr, "the demo dongle was not shown\n");
        return 1;
    }
    poll.stop();
    saved = Save(loggedIn, folder, "logged-in.png") && saved;
    return saved ? 0 : 1;
}
