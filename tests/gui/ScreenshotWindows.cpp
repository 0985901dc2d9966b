// Saves pictures of the program's windows, as a person sees them, for a look at their layout:
// main-window.png, splash.png, about.png and password.png in the folder given as argument.
#include "ApplicationSetup.h"
#include "Timing.h"
#include "untAbout.h"
#include "untInputPassword.h"
#include "untMakeLock.h"
#include "untSplash.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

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

    TfrmMakeLock window(timing, silent, settings.filePath(QStringLiteral("quil-hid-manager.INI")));
    TFrmSplash splash(timing);
    TfrmAbout about(&window);
    TfrmInputPassword password(silent, &window);
    bool saved = Save(window, folder, "main-window.png");
    saved = Save(splash, folder, "splash.png") && saved;
    saved = Save(about, folder, "about.png") && saved;
    saved = Save(password, folder, "password.png") && saved;
    return saved ? 0 : 1;
}
