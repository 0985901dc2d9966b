/*
 * Builds the shared dialog frame in two steps. Begin() sets the caption and modality and returns a
 * dark panel for the caller to fill. Finish() then adds the buttons, lays everything out and
 * installs the key filter. Finish() filters only the children that exist when it runs, so the
 * panel's controls must be made first.
 */
#include "DialogFrame.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace DialogFrame {

namespace {

const QColor PanelColour(0x6C, 0x6C, 0x6C); // 7105644

QPushButton* Button(const QString& caption, const char* name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

QWidget* Begin(QDialog& dialog, const QString& caption, const char* panelName) {
    dialog.setWindowTitle(caption);
    dialog.setModal(true);
    dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* panel = new QWidget(&dialog);
    panel->setObjectName(QLatin1String(panelName));
    panel->setAutoFillBackground(true);
    QPalette dark = panel->palette();
    dark.setColor(QPalette::Window, PanelColour);
    dark.setColor(QPalette::WindowText, Qt::white);
    panel->setPalette(dark);
    return panel;
}

Buttons Finish(QDialog& dialog, QWidget* panel, const char* okName, const char* cancelName) {
    QPushButton* ok = Button(QStringLiteral("OK"), okName, &dialog);
    ok->setDefault(true);
    QPushButton* cancel = Button(QStringLiteral("Cancel"), cancelName, &dialog);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(&dialog);
    // The dialog takes the size its contents ask for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(panel);
    layout->addLayout(buttons);
    // Key preview: the dialog sees the keys of its controls first.
    for (QWidget* control : dialog.findChildren<QWidget*>())
        control->installEventFilter(&dialog);
    return {ok, cancel};
}

} // namespace DialogFrame
