// Saves pictures of the program's windows, as a person sees them, for a look at their layout:
// main-window.png, splash.png, about.png and password.png in the folder given as argument, and
// main-window-filled.png with sample values in the content fields, to show their colours.
#include "ApplicationSetup.h"
#include "Timing.h"
#include "untAbout.h"
#include "untInputPassword.h"
#include "untMakeLock.h"
#include "untSplash.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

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
    for (const auto& [name, value] : {std::pair{"ediSerialNumber", "1234567890"},
                                      {"ediSpecialID", "ACME-7"},
                                      {"ediMaxNet", "10"},
                                      {"ediSpecifiedNet", "5"},
                                      {"ediCounter", "250"},
                                      {"ediTimer", "30"},
                                      {"ediEXECounter", "0"}})
        window.findChild<QLineEdit*>(QLatin1String(name))->setText(QLatin1String(value));
    window.findChild<QPlainTextEdit*>(QStringLiteral("ediData"))
        ->setPlainText(QStringLiteral("Licensed to ACME Ltd."));
    window.findChild<QLabel*>(QStringLiteral("lblVersion3"))->setText(QStringLiteral("2"));
    saved = Save(window, folder, "main-window-filled.png") && saved;
    saved = Save(splash, folder, "splash.png") && saved;
    saved = Save(about, folder, "about.png") && saved;
    saved = Save(password, folder, "password.png") && saved;
    return saved ? 0 : 1;
}
