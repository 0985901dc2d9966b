/*
 * Two ways to wait on the user-interface thread: ServeEvents() turns the loop once without input,
 * and PaintedPause() runs a nested loop for a fixed time.
 */
#include "UiWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace UiWait {

void ServeEvents() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void PaintedPause(QWidget& window, std::chrono::milliseconds duration) {
    const bool wasEnabled = window.isEnabled();
    window.setEnabled(false);
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
    // Restores the earlier state, so a window that was already disabled stays disabled.
    window.setEnabled(wasEnabled);
}

} // namespace UiWait
