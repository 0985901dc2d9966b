/*
 * Builds a fixed 325×362 frameless splash dialog on a white background, holding a logo, the
 * product caption, the maker name and a tagline, and centres it on the primary screen. When Timer1
 * fires, the dialog stops the timer and closes. exec() runs its own event loop, which ends when
 * the dialog finishes.
 */
#include "untSplash.h"

#include "MakerInfo.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Creates a centred label owned by parent, adds it to the layout and returns it, so callers can
// still give it a pixmap or a font.
QLabel* AddLine(QVBoxLayout* layout, QWidget* parent, const QString& text, const char* name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return label;
}

} // namespace

TFrmSplash::TFrmSplash(const Timing& timing, QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FrmSplash"));
    setWindowTitle(QLatin1String(MakerInfo::ProductCaption));
    setFixedSize(325, 362);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::WindowText, QColor(0x40, 0x00, 0x40));
    setPalette(colours);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 24, 16, 24);
    auto* logo = AddLine(layout, this, {}, "imgLogo");
    logo->setPixmap(MakerInfo::Logo().scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAccessibleName(QStringLiteral("Logo"));
    layout->addSpacing(12);

    QLabel* caption = AddLine(layout, this, QLatin1String(MakerInfo::ProductCaption), "lblCaption");
    QFont captionFont(QStringLiteral("Tahoma"));
    captionFont.setPixelSize(21);
    captionFont.setBold(true);
    caption->setFont(captionFont);
    layout->addStretch();
    AddLine(layout, this, QLatin1String(MakerInfo::Name), "lblMaker");
    AddLine(layout, this, QLatin1String(MakerInfo::Tagline), "lblTagline");

    // Without a primary screen this is skipped, and the dialog keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));

    // Only the interval is set here; nothing in this file starts the timer.
    Timer1.setInterval(timing.SplashShown);
    connect(&Timer1, &QTimer::timeout, this, &TFrmSplash::Timer1Timer);
}

int TFrmSplash::exec() {
    QEventLoop loop;
    // Connecting before show() matters: a close during the first show emits finished before the
    // loop runs, and the visibility check then skips the loop.
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    setWindowModality(Qt::ApplicationModal);
    show();
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    return result();
}

void TFrmSplash::Timer1Timer() {
    // Stopping first makes the timer close the dialog only once.
    Timer1.stop();
    close();
}

void TFrmSplash::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // Without a border of its own the window would melt into a light desktop.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Shrinking by one pixel keeps the outline's right and bottom edges inside the widget, so a
    // 325×362 rect draws from (0,0) to (324,361).
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
