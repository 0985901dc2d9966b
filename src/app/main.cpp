#include "ApplicationSetup.h"
#include "BenchLegacyPort.h"
#include "CombinedHidServices.h"
#include "DirectoryBench.h"
#include "RandomSource.h"
#include "StartUp.h"
#include "untMakeLock.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ApplicationSetup::Apply(app);
    DesktopBeeper beeper;
    // Real HID dongles first, then the virtual ones plugged with quil-bench. Linux has no driver
    // for the legacy dongle, so the legacy model sees the bench's virtual legacy dongles only.
    DefaultHidServices hid;
    DirectoryBench bench;
    BenchLegacyPort legacy(bench);
    RandomSource random;
    return RunProgram(Timing(), beeper, {hid, legacy, random, bench.Directory()},
                      TfrmMakeLock::DefaultSettingsPath());
}
