#include "ApplicationSetup.h"

#include "MakerInfo.h"

#include <QApplication>
#include <QHelpEvent>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <QCursor>

namespace {

class HintStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay)
            return ApplicationSetup::HintPause;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Shows every hint for HintHidePause instead of Qt's length-dependent time. Moving on from a
// control whose hint is up shows the next control's hint after HintSwitchPause, where Qt would
// show it at once.
class HintKeeper final : public QObject {
public:
    explicit HintKeeper(QObject* parent) : QObject(parent) {
        FSwitch.setSingleShot(true);
        FSwitch.setInterval(ApplicationSetup::HintSwitchPause);
        connect(&FSwitch, &QTimer::timeout, this, [this] {
            if (FNext != nullptr && FNext->underMouse())
                Show(FNext, QCursor::pos());
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->toolTip().isEmpty())
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        // Qt shows the next hint at once for a while after one was shown.
        const bool movingOn =
            QToolTip::isVisible() || (FShownAt.isValid() && FShownAt.elapsed() < widget->style()->styleHint(
                                                                                    QStyle::SH_ToolTip_FallAsleepDelay));
        if (movingOn && FShown != widget) {
            FNext = widget;
            FSwitch.start();
        } else {
            Show(widget, help->globalPos());
        }
        return true;
    }

private:
    void Show(QWidget* widget, const QPoint& where) {
        FShown = widget;
        FShownAt.start();
        QToolTip::showText(where, widget->toolTip(), widget, {}, ApplicationSetup::HintHidePause);
    }

    QTimer FSwitch;
    QPointer<QWidget> FNext;
    QPointer<QWidget> FShown;
    QElapsedTimer FShownAt;
};

} // namespace

namespace ApplicationSetup {

void Apply(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("quil-hid-manager"));
    // No display name: the desktop would append it to every window's caption ("About", "Input
    // Password"), and each window carries its own.
    QApplication::setDesktopFileName(QStringLiteral("quil-hid-manager"));
    QApplication::setWindowIcon(MakerInfo::Logo());
    QApplication::setStyle(new HintStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    app.installEventFilter(new HintKeeper(&app));
}

} // namespace ApplicationSetup

void DesktopBeeper::Beep() {
    QApplication::beep();
}
