/*
 * Builds the login password dialog: a dark panel with a star-echoed field limited to 16
 * characters, then OK, Cancel and Reset Lock buttons. Each button ends the dialog through Leave,
 * which sets both flags before done(), and reject() clears them. OK first runs the code page check
 * and, on refusal, warns and keeps the dialog open. The field's event filter swallows blanks with
 * a beep.
 */
#include "untInputPassword.h"

#include "Beeper.h"
#include "CodePage.h"
#include "MessageBox.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int PasswordLength = 16;

// The password field shows each character as "*".
class StarEchoStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Only this hint changes; every other hint comes from the base style.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QPushButton* Button(const QString& caption, const char* name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    // Auto-default is off so that a focused Cancel or Reset Lock does not become the Enter target;
    // only OK is default.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TfrmInputPassword::TfrmInputPassword(Beeper& beeper, QWidget* parent)
    : QDialog(parent), FBeeper(beeper), FPasswordEdit(new QLineEdit(this)) {
    setObjectName(QStringLiteral("frmInputPassword"));
    setWindowTitle(QStringLiteral("Input Password"));
    setFixedSize(384, 165);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlPassword"));
    panel->setAutoFillBackground(true);
    QPalette dark = panel->palette();
    dark.setColor(QPalette::Window, QColor(0x6C, 0x6C, 0x6C));
    dark.setColor(QPalette::WindowText, Qt::white);
    panel->setPalette(dark);

    auto* caption = new QLabel(QStringLiteral("Password"), panel);
    caption->setObjectName(QStringLiteral("lblPassword"));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    caption->setBuddy(FPasswordEdit);

    FPasswordEdit->setParent(panel);
    FPasswordEdit->setObjectName(QStringLiteral("ediPassword"));
    FPasswordEdit->setMaxLength(PasswordLength);
    // The style is parented to the field so that it is deleted with it, since QWidget::setStyle
    // does not take ownership.
    auto* echo = new StarEchoStyle;
    echo->setParent(FPasswordEdit);
    FPasswordEdit->setStyle(echo);
    FPasswordEdit->setEchoMode(QLineEdit::Password);
    QFont fieldFont(QStringLiteral("Tahoma"));
    fieldFont.setPixelSize(13);
    fieldFont.setBold(true);
    FPasswordEdit->setFont(fieldFont);
    FPasswordEdit->setAccessibleName(QStringLiteral("Password"));
    FPasswordEdit->installEventFilter(this);

    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 20, 16, 20);
    row->addWidget(caption);
    row->addWidget(FPasswordEdit, 1);

    QPushButton* ok = Button(QStringLiteral("OK"), "btnOK", this);
    ok->setDefault(true);
    QPushButton* cancel = Button(QStringLiteral("Cancel"), "btnCancel", this);
    QPushButton* resetLock = Button(QStringLiteral("Reset Lock"), "btnResetLock", this);
    connect(ok, &QPushButton::clicked, this, [this] {
        // A password the dongle cannot keep as typed is never its password.
        const QString refusal = CodePageRefusal(FPasswordEdit->accessibleName(), FPasswordEdit->text(), true);
        if (refusal.isEmpty()) {
            Leave(true, false);
            return;
        }
        MessageBox::Show(this, refusal, MessageBox::Icon::Warning, MessageBox::Buttons::Ok);
        // Focus and selection return to the field so the next typing replaces the refused text.
        FPasswordEdit->setFocus();
        FPasswordEdit->selectAll();
    });
    connect(cancel, &QPushButton::clicked, this, [this] { Leave(false, false); });
    connect(resetLock, &QPushButton::clicked, this, [this] { Leave(false, true); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(resetLock);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addLayout(buttons);
}

void TfrmInputPassword::reject() {
    FAccepted = false;
    // Clearing both flags means a close by Escape or the close box never reports an earlier
    // login's OK or reset.
    FResetRequested = false;
    QDialog::reject();
}

void TfrmInputPassword::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FPasswordEdit->setFocus();
}

bool TfrmInputPassword::eventFilter(QObject* watched, QEvent* event) {
    // A blank is never part of a password: it is refused with a beep.
    if (watched == FPasswordEdit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->text() == QStringLiteral(" ")) {
        FBeeper.Beep();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmInputPassword::Leave(bool accepted, bool resetRequested) {
    FAccepted = accepted;
    FResetRequested = resetRequested;
    // Reset Lock closes as Rejected, so only ResetRequested tells it apart from Cancel.
    done(accepted ? QDialog::Accepted : QDialog::Rejected);
}
