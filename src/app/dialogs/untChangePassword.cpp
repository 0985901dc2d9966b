/*
 * Builds a three-row password dialog and judges its OK press itself. The constructor lays out a
 * bold label and a masked field per row in a grid, puts each field under one blank guard, and
 * wires OK and Cancel to Button2Click and Button3Click. Button2Click records its verdict in
 * FAccepted before accepting. Every way of cancelling runs through reject, which clears it, and
 * eventFilter sends Escape down the same path.
 */
#include "untChangePassword.h"

#include "CodePage.h"
#include "DialogFrame.h"
#include "MessageBox.h"
#include "PasswordField.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The colour goes into the WindowText role of a copied palette, so the label's other roles keep
// the panel's values.
QLabel* PanelLabel(const QString& text, const char* name, const QColor& colour, QWidget* panel) {
    auto* label = new QLabel(text, panel);
    label->setObjectName(QLatin1String(name));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

TfrmChangePassword::TfrmChangePassword(Beeper& beeper, QWidget* parent)
    : QDialog(parent), FBlankGuard(new PasswordBlankGuard(beeper, this)) {
    setObjectName(QStringLiteral("frmChangePassword"));
    QWidget* panel = DialogFrame::Begin(*this, QStringLiteral("Change Password"), "pnlChangePassword");

    // Field is a reference to the member pointer, so assigning row.Field in the loop fills
    // ediCurrentPass, ediNewPass and ediConfirmPass themselves.
    struct Row {
        const char* Label;
        const char* LabelName;
        QColor Colour;
        const char* FieldName;
        QLineEdit*& Field;
    };
    const Row rows[] = {
        {"Current Password", "lblCurrentPass", Qt::yellow, "ediCurrentPass", ediCurrentPass},
        {"New Password", "lblNewPass", Qt::white, "ediNewPass", ediNewPass},
        {"Confirm Password", "lblConfirmPass", Qt::white, "ediConfirmPass", ediConfirmPass},
    };
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(16, 20, 16, 20);
    int line = 0;
    for (const Row& row : rows) {
        const QString text = QLatin1String(row.Label);
        QLabel* label = PanelLabel(text, row.LabelName, row.Colour, panel);
        row.Field = MakePasswordField(text, row.FieldName, panel);
        // Each field must be watched for the guard to keep blanks out of it.
        FBlankGuard->Watch(row.Field);
        label->setBuddy(row.Field);
        grid->addWidget(label, line, 0);
        grid->addWidget(row.Field, line, 1);
        ++line;
    }

    const DialogFrame::Buttons buttons = DialogFrame::Finish(*this, panel, "Button2", "Button3");
    connect(buttons.Ok, &QPushButton::clicked, this, &TfrmChangePassword::Button2Click);
    connect(buttons.Cancel, &QPushButton::clicked, this, &TfrmChangePassword::Button3Click);
}

QString TfrmChangePassword::CurrentPassword() const {
    return ediCurrentPass->text();
}

QString TfrmChangePassword::NewPassword() const {
    return ediNewPass->text();
}

QString TfrmChangePassword::ConfirmPassword() const {
    return ediConfirmPass->text();
}

void TfrmChangePassword::Button2Click() {
    // A password the dongle cannot keep as typed would never open it again.
    for (QLineEdit* field : {ediCurrentPass, ediNewPass, ediConfirmPass}) {
        // The first refused field wins: it gets the message, the focus and a full selection, and
        // no later field or length check runs.
        const QString refusal = CodePageRefusal(field->accessibleName(), field->text(), true);
        if (refusal.isEmpty())
            continue;
        MessageBox::Show(this, refusal, MessageBox::Icon::Warning, MessageBox::Buttons::Ok);
        field->setFocus();
        field->selectAll();
        FAccepted = false;
        return;
    }
    // An empty current password stands for a dongle without one; any other must be whole.
    const QString current = ediCurrentPass->text();
    // Example: an empty current password passes, 15 characters are refused, and 16 pass.
    if (!current.isEmpty() && current.size() < PasswordLength) {
        MessageBox::Show(this, QStringLiteral("The current password must be 16 character"),
                         MessageBox::Icon::Warning, MessageBox::Buttons::Ok);
        ediCurrentPass->setFocus();
        FAccepted = false;
        return;
    }
    // Either password given is enough; new and confirm are not compared here, which leaves that to
    // the caller.
    if (!current.isEmpty() || !ediNewPass->text().isEmpty()) {
        FAccepted = true;
        accept();
        return;
    }
    MessageBox::Show(this, QStringLiteral("Please enter password"), MessageBox::Icon::Error,
                     MessageBox::Buttons::Ok);
    FAccepted = false;
}

void TfrmChangePassword::Button3Click() {
    reject();
}

// Cancel, Escape and the close box all clear FAccepted, so Accepted() can be true only after
// accept() in Button2Click.
void TfrmChangePassword::reject() {
    FAccepted = false;
    QDialog::reject();
}

bool TfrmChangePassword::FormKeyDown(int key) {
    if (key != Qt::Key_Escape)
        return false;
    Button3Click();
    return true;
}

// A key press reaching this filter goes to FormKeyDown first; Escape is consumed there, and any
// other key passes on to the default handling.
bool TfrmChangePassword::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}
