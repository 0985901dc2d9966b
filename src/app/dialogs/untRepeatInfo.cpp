/*
 * Lays out the batch form on one grid whose rows are fixed by the Row enum, and turns its fields
 * into RepeatValues for a controller. The number fields take digits only, and all of them except
 * network users clamp on each change; the network-user clamp is a single connection that
 * InstallNetUserChangeHandler replaces. btnStartClick runs CheckValues and, when it passes, locks
 * the form and emits Started. Closing is negotiated through the Closing signal: reject honours
 * DeferClose, and CloseWindow ends the dialog. The other members relay status, progress and report
 * lines into their widgets.
 */
#include "untRepeatInfo.h"

#include "CodePage.h"
#include "DialogFrame.h"
#include "DigitsOnly.h"
#include "MaxLengthMemo.h"
#include "MessageBox.h"
#include "PasswordField.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>


namespace {

// The most characters Data takes until SetDataMaxLength replaces the field.
constexpr int DataLength = 150;
// The largest value a 16-bit dongle word holds; it also appears in the refusal message.
constexpr unsigned WordLimit = 65535;
constexpr int FieldWidth = 260;

// The grid row of each control. SetDataMaxLength finds the Data label again through DataRow, so
// the rows must not move.
enum Row {
    StatusRow,
    NewPassRow,
    ConfirmPassRow,
    DataRow,
    NetUserRow,
    CounterRow,
    ExeCounterRow,
    TimerRow,
    SingleModeRow,
    ProgressRow,
    ReportRow
};


// The value of a text of digits when a dongle word holds it.
std::optional<uint16_t> WordOf(const QString& text) {
    // Digits and range are tested on the text before toUInt, so the cast keeps the whole value; a
    // text such as "70000" gives nothing, and so does Values() while a field holds it.
    if (!IsDigits(text) || DigitsAbove(text, WordLimit))
        return std::nullopt;
    return static_cast<uint16_t>(text.toUInt());
}

// The change rule of a number field: an emptied field becomes "0", a value above `limit` the limit.
void Clamp(QLineEdit* field, unsigned limit) {
    const QString text = field->text();
    if (text.isEmpty())
        field->setText(QStringLiteral("0"));
    else if (IsDigits(text) && DigitsAbove(text, limit))
        field->setText(QString::number(limit));
}

std::string ToDongle(const QString& text) {
    return text.toLatin1().toStdString();
}

bool ContainsBlank(const QString& text) {
    return text.contains(u' ');
}

QLabel* FieldLabel(const QString& text, QWidget* field, QWidget* panel) {
    auto* label = new QLabel(text, panel);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setBuddy(field);
    return label;
}

// Every Data field is made here, at construction and again in SetDataMaxLength, so the replacement
// keeps the name, accessible name, Tab behaviour and size.
MaxLengthMemo* MakeDataField(int maxLength, QWidget* panel) {
    auto* field = new MaxLengthMemo(maxLength, panel);
    field->setObjectName(QStringLiteral("ediData"));
    field->setAccessibleName(QStringLiteral("Data"));
    field->setTabChangesFocus(true);
    field->setFixedSize(FieldWidth, 72);
    return field;
}

void ShowRefusal(QWidget* parent, const QString& text, MessageBox::Icon icon) {
    MessageBox::Show(parent, text, icon, MessageBox::Buttons::Ok);
}

} // namespace

TfrmRepeatInfo::TfrmRepeatInfo(Beeper& beeper, QWidget* parent)
    : QDialog(parent), FBlankGuard(new PasswordBlankGuard(beeper, this)) {
    setObjectName(QStringLiteral("frmRepeatInfo"));
    QWidget* panel = DialogFrame::Begin(*this, QStringLiteral("Repeat Info"), "pnlRepeatInfo");
    FGrid = new QGridLayout(panel);
    FGrid->setContentsMargins(16, 12, 16, 16);

    lblWait = new QLabel(panel);
    lblWait->setObjectName(QStringLiteral("lblWait"));
    lblWait->setAlignment(Qt::AlignCenter);
    QFont bold = lblWait->font();
    bold.setBold(true);
    lblWait->setFont(bold);
    // Room for a two-line status from the start, so that the window keeps its size.
    lblWait->setMinimumHeight(2 * lblWait->fontMetrics().lineSpacing());
    FGrid->addWidget(lblWait, StatusRow, 0, 1, 2);

    // Each field gets its label text as its accessible name, which CheckValues puts into its
    // messages.
    const auto addField = [this, panel](QWidget* field, const QString& labelText, Row row) {
        field->setAccessibleName(labelText);
        FGrid->addWidget(FieldLabel(labelText, field, panel), row, 0);
        FGrid->addWidget(field, row, 1);
    };
    ediNewPass = MakePasswordField(QStringLiteral("New Password"), "ediNewPass", panel);
    ediConfirmPass = MakePasswordField(QStringLiteral("Confirm Password"), "ediConfirmPass", panel);
    for (auto [field, row] : {std::pair{ediNewPass, NewPassRow}, {ediConfirmPass, ConfirmPassRow}}) {
        field->setFixedWidth(FieldWidth);
        // Both password fields go through the blank guard, and CheckValues still refuses a space.
        FBlankGuard->Watch(field);
        addField(field, field->accessibleName(), row);
    }
    ediData = MakeDataField(DataLength, panel);
    addField(ediData, ediData->accessibleName(), DataRow);

    ediNetUser = NumberField(QStringLiteral("Specified Network Users"), "ediNetUser", NetUserRow);
    ediCounter = NumberField(QStringLiteral("Counter"), "ediCounter", CounterRow);
    ediEXECounter = NumberField(QStringLiteral("EXE Counter"), "ediEXECounter", ExeCounterRow);
    ediTimer = NumberField(QStringLiteral("Timer"), "ediTimer", TimerRow);
    // Network users are left out because their clamp depends on the model and is installed by
    // InstallNetUserChangeHandler.
    for (QLineEdit* field : {ediCounter, ediEXECounter, ediTimer})
        connect(field, &QLineEdit::textChanged, this, [field] { Clamp(field, WordLimit); });

    acbSingleDongle = new QCheckBox(QStringLiteral("Single Mode"), panel);
    acbSingleDongle->setObjectName(QStringLiteral("acbSingleDongle"));
    // Checked and hidden by default, so a form outside the HID family reports SingleMode;
    // SetHidFamily shows the box.
    acbSingleDongle->setChecked(true);
    acbSingleDongle->setHidden(true);
    FGrid->addWidget(acbSingleDongle, SingleModeRow, 1);

    AdvProgress1 = new QProgressBar(panel);
    AdvProgress1->setObjectName(QStringLiteral("AdvProgress1"));
    AdvProgress1->setAccessibleName(QStringLiteral("Progress"));
    AdvProgress1->setRange(0, 100);
    AdvProgress1->setValue(0);
    FGrid->addWidget(AdvProgress1, ProgressRow, 0, 1, 2);

    memReport = new QPlainTextEdit(panel);
    memReport->setObjectName(QStringLiteral("memReport"));
    memReport->setAccessibleName(QStringLiteral("Report"));
    memReport->setReadOnly(true);
    memReport->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memReport->setFixedHeight(100);
    FGrid->addWidget(memReport, ReportRow, 0, 1, 2);

    const DialogFrame::Buttons buttons = DialogFrame::Finish(*this, panel, "btnStart", "btnClose");
    btnStart = buttons.Ok;
    btnStart->setText(QStringLiteral("Start"));
    btnClose = buttons.Cancel;
    connect(btnStart, &QPushButton::clicked, this, &TfrmRepeatInfo::btnStartClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmRepeatInfo::btnCloseClick);
}

// Starts at "0", so Values() has a number from the start.
QLineEdit* TfrmRepeatInfo::NumberField(const QString& labelText, const char* name, int row) {
    QWidget* panel = FGrid->parentWidget();
    auto* field = new QLineEdit(QStringLiteral("0"), panel);
    field->setObjectName(QLatin1String(name));
    field->setAccessibleName(labelText);
    field->setFixedWidth(FieldWidth);
    AcceptDigitsOnly(field);
    FGrid->addWidget(FieldLabel(labelText, field, panel), row, 0);
    FGrid->addWidget(field, row, 1);
    return field;
}

void TfrmRepeatInfo::SetHidFamily(bool hidFamily) {
    FHidFamily = hidFamily;
    acbSingleDongle->setHidden(!hidFamily);
}

void TfrmRepeatInfo::SetPlusModel(bool plusModel) {
    FPlusModel = plusModel;
}

void TfrmRepeatInfo::InstallNetUserChangeHandler(NetUserLimit limit) {
    // Disconnecting first keeps at most one clamp on the field; on a default Connection,
    // disconnect just returns false.
    disconnect(FNetUserChangeHandler);
    const auto clampTo = [this](unsigned most) {
        return connect(ediNetUser, &QLineEdit::textChanged, this, [this, most] { Clamp(ediNetUser, most); });
    };
    switch (limit) {
    // With None nothing is connected, so the field keeps any digits until CheckValues refuses a
    // value above WordLimit.
    case NetUserLimit::None:
        return;
    case NetUserLimit::Max255:
        FNetUserChangeHandler = clampTo(255);
        return;
    case NetUserLimit::Max65535:
        FNetUserChangeHandler = clampTo(WordLimit);
        return;
    }
}

// The text carries over. The label's buddy, the event filter and the tab order between ConfirmPass
// and NetUser are redone because they pointed at the old widget.
void TfrmRepeatInfo::SetDataMaxLength(int maxLength) {
    // The limit of a field is fixed when it is made: a new field takes the place of the old one.
    MaxLengthMemo* fresh = MakeDataField(maxLength, ediData->parentWidget());
    fresh->setPlainText(ediData->toPlainText());
    // replaceWidget returns the layout item that held the old widget; deleting the item leaves the
    // widget, which is deleted two lines below.
    delete FGrid->replaceWidget(ediData, fresh);
    static_cast<QLabel*>(FGrid->itemAtPosition(DataRow, 0)->widget())->setBuddy(fresh);
    delete ediData;
    ediData = fresh;
    ediData->installEventFilter(this);
    setTabOrder(ediConfirmPass, ediData);
    setTabOrder(ediData, ediNetUser);
}

// The password and Data texts are taken as they are; only the four numbers can make this give
// nothing.
std::optional<RepeatValues> TfrmRepeatInfo::Values() const {
    const auto netUsers = WordOf(ediNetUser->text());
    const auto counter = WordOf(ediCounter->text());
    const auto exeCounter = WordOf(ediEXECounter->text());
    const auto timer = WordOf(ediTimer->text());
    if (!netUsers || !counter || !exeCounter || !timer)
        return std::nullopt;
    return RepeatValues{ToDongle(ediNewPass->text()),
                        ToDongle(ediConfirmPass->text()),
                        ToDongle(ediData->toPlainText()),
                        *netUsers,
                        *counter,
                        *exeCounter,
                        *timer,
                        acbSingleDongle->isChecked()};
}

void TfrmRepeatInfo::SetStatus(const QString& text) {
    lblWait->setText(text);
}

QString TfrmRepeatInfo::Status() const {
    return lblWait->text();
}

void TfrmRepeatInfo::SetProgress(int percent) {
    AdvProgress1->setValue(percent);
}

void TfrmRepeatInfo::AddReportLine(const QString& line) {
    memReport->appendPlainText(line);
}

void TfrmRepeatInfo::EnableStart() {
    btnStart->setEnabled(true);
}

void TfrmRepeatInfo::CloseWindow() {
    // done(Rejected) skips the overridden reject, so Closing is not emitted again.
    QDialog::done(QDialog::Rejected);
}

// Runs its checks in order and stops at the first failure: length, equality with the confirmation,
// code page for the password and then Data, spaces, and each number. Example: a 16-character
// password with a space passes the first three and is refused at the blank check.
bool TfrmRepeatInfo::CheckValues() {
    const QString password = ediNewPass->text();
    if (password.size() < PasswordLength) {
        ShowRefusal(this, QStringLiteral("The password must be 16 character"), MessageBox::Icon::Warning);
        return false;
    }
    if (password != ediConfirmPass->text()) {
        ShowRefusal(this, QStringLiteral("The password and confirm is not equal"), MessageBox::Icon::Error);
        return false;
    }
    // A text the dongles cannot keep as typed is refused, not changed.
    const std::pair<QWidget*, QString> texts[] = {{ediNewPass, password}, {ediData, ediData->toPlainText()}};
    for (const auto& [field, text] : texts) {
        const QString refusal = CodePageRefusal(field->accessibleName(), text, field != ediData);
        if (refusal.isEmpty())
            continue;
        ShowRefusal(this, refusal, MessageBox::Icon::Warning);
        field->setFocus();
        return false;
    }
    if (ContainsBlank(password)) {
        ShowRefusal(this, QStringLiteral("Your password is contained space character, please remove it."),
                    MessageBox::Icon::Warning);
        ediNewPass->setFocus();
        return false;
    }
    // A number the dongle cannot hold is refused rather than cut to its low 16 bits.
    for (QLineEdit* field : {ediNetUser, ediCounter, ediEXECounter, ediTimer}) {
        if (WordOf(field->text()))
            continue;
        // Example: "Timer must be a number from 0 to 65535."
        ShowRefusal(
            this,
            QStringLiteral("%1 must be a number from 0 to %2.").arg(field->accessibleName()).arg(WordLimit),
            MessageBox::Icon::Warning);
        field->setFocus();
        field->selectAll();
        return false;
    }
    return true;
}

void TfrmRepeatInfo::btnStartClick() {
    // On a refusal nothing is locked, so the user can correct the fields and press Start again.
    if (!CheckValues())
        return;
    // Which dongles a running batch looks for must not change under it.
    acbSingleDongle->setEnabled(false);
    // The report is emptied on each Start, before the controller writes into it.
    memReport->clear();
    btnStart->setEnabled(false);
    emit Started();
}

// Disabling Cancel keeps a second click from emitting Closing again; the window stays until the
// controller calls CloseWindow.
void TfrmRepeatInfo::btnCloseClick() {
    btnClose->setEnabled(false);
    emit Closing(CloseWay::Cancel);
}

bool TfrmRepeatInfo::FormKeyDown(int key) {
    if (key != Qt::Key_Escape)
        return false;
    reject();
    return true;
}

// FCloseDeferred is reset before the signal, so only a DeferClose made during this emission keeps
// the window open. Example: while a poll runs, the controller defers and later calls CloseWindow;
// otherwise the dialog rejects here unless the controller has already hidden it.
void TfrmRepeatInfo::reject() {
    FCloseDeferred = false;
    emit Closing(CloseWay::Escape);
    // The controller may have closed the window already, or keep it open for a while.
    if (isVisible() && !FCloseDeferred)
        QDialog::reject();
}

// SetDataMaxLength installs this filter on the new Data field, so Escape there closes too.
bool TfrmRepeatInfo::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}
