#include "untChangePassword.h"

#include "Beeper.h"
#include "DialogFrame.h"
#include "MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QGridLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>

namespace {

// The password length of every model.
constexpr int PasswordLength = 16;
constexpr QChar Blank = u' ';

QString WithoutBlanks(QString text) {
    return text.remove(Blank);
}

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

QLineEdit* PasswordEdit(const QString& labelText, const char* name, QWidget* panel) {
    auto* field = new QLineEdit(panel);
    field->setObjectName(QLatin1String(name));
    field->setAccessibleName(labelText);
    field->setMaxLength(PasswordLength);
    field->setEchoMode(QLineEdit::Password);
    field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }")); // "*"
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    font.setBold(true);
    field->setFont(font);
    return field;
}

// Unwires `action` from the field's own paste; true when it was wired to it, which makes it the
// context menu's "Paste". Qt wires it by name in some versions and by member in others.
bool UnwireFromPaste(QAction* action, QLineEdit* field) {
    return QObject::disconnect(action, &QAction::triggered, field, &QLineEdit::paste) ||
           QObject::disconnect(action, SIGNAL(triggered()), field, SLOT(paste()));
}

} // namespace

TfrmChangePassword::TfrmChangePassword(Beeper& beeper, QWidget* parent) : QDialog(parent), FBeeper(beeper) {
    setObjectName(QStringLiteral("frmChangePassword"));
    QWidget* panel = DialogFrame::Begin(*this, QStringLiteral("Change Password"), "pnlChangePassword");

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
        row.Field = PasswordEdit(text, row.FieldName, panel);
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
    // An empty current password stands for a dongle without one; any other must be whole.
    const QString current = ediCurrentPass->text();
    if (!current.isEmpty() && current.size() < PasswordLength) {
        MessageBox::Show(this, QStringLiteral("The current password must be 16 character"),
                         MessageBox::Icon::Warning, MessageBox::Buttons::Ok);
        ediCurrentPass->setFocus();
        FAccepted = false;
        return;
    }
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

bool TfrmChangePassword::ediCurrentPassKeyPress(const QString& typed) {
    if (typed != Blank)
        return false;
    FBeeper.Beep();
    return true;
}

bool TfrmChangePassword::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event)->key()))
        return true;
    if (QLineEdit* field = PasswordField(watched)) {
        if (event->type() == QEvent::KeyPress &&
            ediCurrentPassKeyPress(static_cast<QKeyEvent*>(event)->text()))
            return true;
        if (TakeWithoutBlanks(field, event))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

QLineEdit* TfrmChangePassword::PasswordField(QObject* object) const {
    for (QLineEdit* field : {ediCurrentPass, ediNewPass, ediConfirmPass})
        if (object == field)
            return field;
    return nullptr;
}

bool TfrmChangePassword::TakeWithoutBlanks(QLineEdit* field, QEvent* event) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    switch (event->type()) {
    case QEvent::KeyPress:
        if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
            return false;
        InsertWithoutBlanks(field, clipboard->text());
        return true;
    case QEvent::MouseButtonRelease:
        // A middle click pastes the selection where the desktop keeps one.
        if (static_cast<QMouseEvent*>(event)->button() != Qt::MiddleButton || !clipboard->supportsSelection())
            return false;
        field->deselect();
        InsertWithoutBlanks(field, clipboard->text(QClipboard::Selection));
        return true;
    case QEvent::ContextMenu:
        ShowContextMenu(field, static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    case QEvent::Drop: {
        // The field places dropped text itself; it gets the text again without the blanks.
        auto* drop = static_cast<QDropEvent*>(event);
        const QString text = drop->mimeData()->text();
        if (!text.contains(Blank))
            return false;
        QMimeData kept;
        kept.setText(WithoutBlanks(text));
        QDropEvent again(drop->position(), drop->possibleActions(), &kept, drop->buttons(),
                         drop->modifiers());
        QApplication::sendEvent(field, &again);
        drop->setDropAction(again.dropAction());
        drop->setAccepted(again.isAccepted());
        FBeeper.Beep();
        return true;
    }
    case QEvent::InputMethod: {
        auto* input = static_cast<QInputMethodEvent*>(event);
        if (!input->commitString().contains(Blank))
            return false;
        QInputMethodEvent again(input->preeditString(), input->attributes());
        again.setCommitString(WithoutBlanks(input->commitString()), input->replacementStart(),
                              input->replacementLength());
        QApplication::sendEvent(field, &again);
        FBeeper.Beep();
        return true;
    }
    default:
        return false;
    }
}

void TfrmChangePassword::InsertWithoutBlanks(QLineEdit* field, const QString& text) {
    const QString kept = WithoutBlanks(text);
    if (kept.size() != text.size())
        FBeeper.Beep();
    // Replaces the selection, and keeps to the field's length like any paste.
    field->insert(kept);
}

void TfrmChangePassword::ShowContextMenu(QLineEdit* field, const QPoint& globalPos) {
    QMenu* menu = field->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* action : menu->actions())
        if (UnwireFromPaste(action, field))
            connect(action, &QAction::triggered, field,
                    [this, field] { InsertWithoutBlanks(field, QGuiApplication::clipboard()->text()); });
    menu->popup(globalPos);
}
