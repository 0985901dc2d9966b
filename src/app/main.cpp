#include "ApplicationSetup.h"
#include "StartUp.h"
#include "untMakeLock.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ApplicationSetup::Apply(app);
    DesktopBeeper beeper;
    return RunProgram(Timing(), beeper, TfrmMakeLock::DefaultSettingsPath());
}
