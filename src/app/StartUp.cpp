#include "StartUp.h"

#include "untMakeLock.h"
#include "untSplash.h"

#include <QApplication>

#include <chrono>
#include <cstdlib>

namespace {

constexpr std::chrono::milliseconds ShutdownLimit{1500};

} // namespace

int RunProgram(const Timing& timing, Beeper& beeper, const DongleServices& services,
               const QString& settingsPath) {
    // The program ends when the main window says so, not when its last window closes (the splash
    // closes before the main window is shown).
    QApplication::setQuitOnLastWindowClosed(false);
    TfrmMakeLock window(timing, beeper, services, settingsPath);
    QObject::connect(&window, &TfrmMakeLock::Terminated, qApp,
                     [](int exitCode) { QCoreApplication::exit(exitCode); });

    TFrmSplash splash(timing);
    splash.Timer1.start();
    splash.exec();
    Sleep(timing.SplashToMainWindow);

    window.show();
    const int exitCode = QApplication::exec();
    // Dongle work still in progress unwinds at once; a dongle that does not answer at all cannot
    // keep the program alive: it then ends at once, as the user asked.
    if (!window.ShutDown(ShutdownLimit))
        std::_Exit(exitCode);
    return exitCode;
}
