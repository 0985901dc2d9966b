/*
 * Builds the shared one-value dialog: DialogFrame supplies the panel and the OK and Cancel
 * buttons, which record FAccepted before closing, and the field takes digits only. A subclass
 * installs its change rule, such as Clamp, through SetChangeHandler; Number parses the field's
 * final text for the caller.
 */
#include "untValueDialog.h"

#include "DialogFrame.h"
#include "DigitsOnly.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Fixed field width; the stretch added before the field pushes it to the row's right edge.
constexpr int FieldWidth = 120;

} // namespace

TfrmValueDialog::TfrmValueDialog(const QString& caption, const QString& labelText, const char* fieldName,
                                 QWidget* parent)
    : QDialog(parent) {
    QWidget* panel = DialogFrame::Begin(*this, caption, "pnlValue");

    FField = new QLineEdit(QStringLiteral("0"), panel);
    FField->setObjectName(QLatin1String(fieldName));
    FField->setAccessibleName(labelText);
    FField->setFixedWidth(FieldWidth);
    AcceptDigitsOnly(FField);

    auto* label = new QLabel(labelText, panel);
    label->setObjectName(QStringLiteral("lblValue"));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setBuddy(FField);

    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 20, 16, 20);
    row->addWidget(label);
    row->addStretch();
    row->addWidget(FField);

    const DialogFrame::Buttons buttons = DialogFrame::Finish(*this, panel, "btnOK", "btnCancel");
    connect(buttons.Ok, &QPushButton::clicked, this, &TfrmValueDialog::btnOKClick);
    connect(buttons.Cancel, &QPushButton::clicked, this, &TfrmValueDialog::btnCancelClick);
}

void TfrmValueDialog::SetValue(const QString& text) {
    FField->setText(text);
}

QString TfrmValueDialog::Value() const {
    return FField->text();
}

std::optional<uint16_t> TfrmValueDialog::Number() const {
    const QString text = Value();
    // A text failing either check, such as "70000", gives nothing; what passes is at most 65535,
    // so the cast keeps its value.
    if (!IsDigits(text) || DigitsAbove(text, WordLimit))
        return std::nullopt;
    return static_cast<uint16_t>(text.toUInt());
}

void TfrmValueDialog::btnOKClick() {
    FAccepted = true;
    accept();
}

void TfrmValueDialog::btnCancelClick() {
    FAccepted = false;
    reject();
}

bool TfrmValueDialog::FormKeyDown(int key) {
    if (key != Qt::Key_Escape)
        return false;
    btnCancelClick();
    return true;
}

void TfrmValueDialog::SetChangeHandler(std::function<void()> handler) {
    // Disconnecting the stored connection first keeps a single handler on textChanged; on the
    // first call the connection is empty and nothing is disconnected.
    disconnect(FChangeHandler);
    FChangeHandler = connect(FField, &QLineEdit::textChanged, this, std::move(handler));
}

void TfrmValueDialog::Clamp(unsigned limit) {
    const QString text = FField->text();
    // An emptied field becomes "0"; digits above the limit, e.g. "70000" with 65535, become
    // "65535". Each setText runs the handler once more, and the new text then passes unchanged.
    if (text.isEmpty())
        FField->setText(QStringLiteral("0"));
    else if (IsDigits(text) && DigitsAbove(text, limit))
        FField->setText(QString::number(limit));
}

void TfrmValueDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Typing replaces the value shown.
    FField->setFocus();
    FField->selectAll();
}

bool TfrmValueDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}
