#include "StartUp.h"

#include "untMakeLock.h"
#include "untSplash.h"

#include <QApplication>

#include <chrono>
#include <cstdlib>

namespace {

constexpr std::chrono::milliseconds ShutdownLimit{1500};
// A change of a dongle under way is let finish, so that the dongle is not left half-written; even
// a slow dongle finishes a reset within this.
constexpr std::chrono::milliseconds WriteLimit{15000};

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
    if (!window.ShutDown(ShutdownLimit) && !(window.DongleBeingWritten() && window.ShutDown(WriteLimit)))
        std::_Exit(exitCode);
    return exitCode;
}
