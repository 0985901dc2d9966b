#include "ApplicationSetup.h"

#include "MakerInfo.h"

#include <QApplication>
#include <QHelpEvent>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolTip>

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

// Shows every hint for HintHidePause instead of Qt's length-dependent time.
class HintKeeper final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->toolTip().isEmpty())
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), widget->toolTip(), widget, {}, ApplicationSetup::HintHidePause);
        return true;
    }
};

} // namespace

namespace ApplicationSetup {

void Apply(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("quil-hid-manager"));
    QApplication::setApplicationDisplayName(QLatin1String(MakerInfo::ProductCaption));
    QApplication::setDesktopFileName(QStringLiteral("quil-hid-manager"));
    QApplication::setWindowIcon(MakerInfo::Logo());
    QApplication::setStyle(new HintStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    app.installEventFilter(new HintKeeper(&app));
}

} // namespace ApplicationSetup

void DesktopBeeper::Beep() {
    QApplication::beep();
}
