// The main window's editing: the value fields' rules and focus colours, the function keys, and the
// four value operations (Counter, Timer, Network Users, EXE Counter) with their dialogs.
#include "DigitsOnly.h"
#include "MaxLengthMemo.h"
#include "dialogs/untChangeNetUser.h"
#include "dialogs/untCounter.h"
#include "dialogs/untEXECounter.h"
#include "dialogs/untTimer.h"
#include "untLockManager.h"
#include "untLockManagerHID.h"
#include "untMakeLock.h"
#include "untMakeLockShared.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>

using namespace MakeLockShared;

namespace {

constexpr unsigned ValueLimit = 65535;

const QColor FocusColour(0x06, 0x82, 0xFF); // 16745222
const QColor LeftColour(0x00, 0x00, 0x80);  // navy

const QString WriteCut = QStringLiteral("The write did not complete.");
const QString NotWritten = WriteCut + QStringLiteral(" The field shows what the dongle holds now.");
const QString OutOfRange = QStringLiteral("The value must be a number from 0 to 65535.");

void SetColour(QWidget* field, QPalette::ColorRole role, const QColor& colour) {
    QPalette colours = field->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colours.setColor(group, role, colour);
    field->setPalette(colours);
}

} // namespace

// --- the value fields (user-interface thread) ------------------------------------------------

void TfrmMakeLock::BindValueFields() {
    // ediCounterKeyPress: the value fields take digits only, however they come.
    for (QLineEdit* field : {ediSpecifiedNet, ediCounter, ediTimer, ediEXECounter, ediMaxNet})
        AcceptDigitsOnly(field);
    connect(ediCounter, &QLineEdit::textChanged, this, &TfrmMakeLock::ediCounterChange);
    connect(ediSpecifiedNet, &QLineEdit::textChanged, this, &TfrmMakeLock::ediSpecifiedNetChange);
    connect(ediTimer, &QLineEdit::textChanged, this, &TfrmMakeLock::ediTimerChange);
    connect(ediEXECounter, &QLineEdit::textChanged, this, &TfrmMakeLock::ediEXECounterChange);
    connect(ediMaxNet, &QLineEdit::textChanged, this, &TfrmMakeLock::ediMaxNetChange);
    connect(ediData, &QPlainTextEdit::textChanged, this, &TfrmMakeLock::ediDataChange);
    for (QWidget* field : {static_cast<QWidget*>(ediSpecifiedNet), static_cast<QWidget*>(ediCounter),
                           static_cast<QWidget*>(ediTimer), static_cast<QWidget*>(ediEXECounter),
                           static_cast<QWidget*>(ediData)})
        field->installEventFilter(this);
}

bool TfrmMakeLock::DongleShown() const {
    return FLegacyShown || FHidShown || FPlusShown;
}

// The change rule of the Counter, Specified Network Users, Timer and EXE Counter fields. A field
// the program empties (a dongle forgotten, a new login) stays empty rather than showing "0".
void TfrmMakeLock::ValueFieldChange(QLineEdit* field) {
    if (FClearing || !DongleShown() || !cbAuto->isChecked())
        return;
    if (field->text().isEmpty())
        field->setText(QStringLiteral("0"));
    else if (DigitsAbove(field->text(), ValueLimit))
        field->setText(QString::number(ValueLimit));
    btnChangeData->setEnabled(true);
}

void TfrmMakeLock::ediCounterChange() {
    ValueFieldChange(ediCounter);
}

void TfrmMakeLock::ediSpecifiedNetChange() {
    ValueFieldChange(ediSpecifiedNet);
}

void TfrmMakeLock::ediTimerChange() {
    ValueFieldChange(ediTimer);
}

void TfrmMakeLock::ediEXECounterChange() {
    ValueFieldChange(ediEXECounter);
}

void TfrmMakeLock::ediMaxNetChange() {
    if (ediMaxNet->text().isEmpty() || !DongleShown() || !cbAuto->isChecked())
        return;
    if (DigitsAbove(ediMaxNet->text(), ValueLimit))
        ediMaxNet->setText(QString::number(ValueLimit));
    btnChangeData->setEnabled(true);
}

void TfrmMakeLock::ediDataChange() {
    btnChangeData->setEnabled(true);
}

// Focus arriving: light blue; focus leaving: navy, with yellow text in the single-line fields.
void TfrmMakeLock::FocusColours(QObject* watched, QEvent* event) {
    const bool in = event->type() == QEvent::FocusIn;
    if (!in && event->type() != QEvent::FocusOut)
        return;
    if (watched == ediData) {
        in ? ediDataEnter() : ediDataExit();
        return;
    }
    for (QLineEdit* field : {ediSpecifiedNet, ediCounter, ediTimer, ediEXECounter})
        if (watched == field)
            in ? ediCounterEnter(field) : ediCounterExit(field);
}

void TfrmMakeLock::ediCounterEnter(QLineEdit* field) {
    SetColour(field, QPalette::Base, FocusColour);
}

void TfrmMakeLock::ediCounterExit(QLineEdit* field) {
    SetColour(field, QPalette::Base, LeftColour);
    SetColour(field, QPalette::Text, Qt::yellow);
}

void TfrmMakeLock::ediDataEnter() {
    SetColour(ediData, QPalette::Base, FocusColour);
}

void TfrmMakeLock::ediDataExit() {
    SetColour(ediData, QPalette::Base, LeftColour);
}

// --- the function keys ------------------------------------------------------------------------

// F2 to F7 and F9 act only on a dongle shown after a passed login, whether or not the matching
// button is enabled, and not while one of the window's own operations is under way.
bool TfrmMakeLock::CommandKey(int key) {
    const auto operation = [key]() -> void (TfrmMakeLock::*)() {
        switch (key) {
        case Qt::Key_F2:
            return &TfrmMakeLock::btnChangePasswordClick;
        case Qt::Key_F3:
            return &TfrmMakeLock::btnChangeDataClick;
        case Qt::Key_F7:
            return &TfrmMakeLock::btnResetClick;
        case Qt::Key_F8:
            return &TfrmMakeLock::btnRepeatClick;
        default:
            return nullptr;
        }
    }();
    if (operation) {
        if (FKeyPreview && !FOperationUnderWay)
            (this->*operation)();
        return true;
    }
    const auto value = [key]() -> std::optional<DongleValue> {
        switch (key) {
        case Qt::Key_F4:
            return DongleValue::SpecifiedNetworkUsers;
        case Qt::Key_F5:
            return DongleValue::Counter;
        case Qt::Key_F6:
            return DongleValue::Timer;
        case Qt::Key_F9:
            return DongleValue::ExeCounter;
        default:
            return std::nullopt;
        }
    }();
    if (!value)
        return false;
    if (FKeyPreview && !FOperationUnderWay)
        EditValue(*value);
    return true;
}

void TfrmMakeLock::btnNetworkUsersClick() {
    EditValue(DongleValue::SpecifiedNetworkUsers);
}

void TfrmMakeLock::btnCounterClick() {
    EditValue(DongleValue::Counter);
}

void TfrmMakeLock::btnTimerClick() {
    EditValue(DongleValue::Timer);
}

void TfrmMakeLock::btnEXECounterClick() {
    EditValue(DongleValue::ExeCounter);
}

// --- writing one value ------------------------------------------------------------------------

QLineEdit* TfrmMakeLock::ValueField(DongleValue value) const {
    switch (value) {
    case DongleValue::Counter:
        return ediCounter;
    case DongleValue::Timer:
        return ediTimer;
    case DongleValue::SpecifiedNetworkUsers:
        return ediSpecifiedNet;
    case DongleValue::ExeCounter:
        break;
    }
    return ediEXECounter;
}

// The operation holds the device from before its dialog is shown until the value is read back.
void TfrmMakeLock::EditValue(DongleValue value) {
    if (FOperationUnderWay)
        return;
    FOperationUnderWay = true;
    DeviceJob(
        [this, value] {
            bool busy = false;
            // The busy state ends with the operation, so that no key finds the window idle before.
            const auto ended = [&] {
                if (busy)
                    EndBusy();
                OperationEnded();
            };
            try {
                busy = WriteOneValue(value);
            } catch (...) {
                Ui(ended);
                throw;
            }
            Ui(ended);
        },
        [this] { OperationEnded(); });
}

void TfrmMakeLock::OperationEnded() {
    FOperationUnderWay = false;
    HideWaitLabel();
}

// Device thread. From OK until the value is read back the window is busy and the write is a
// write section: no command starts meanwhile, and a program left during it ends after it. True
// when the window was made busy.
bool TfrmMakeLock::WriteOneValue(DongleValue value) {
    const bool hidFamily = Ui([&] { return FHidFamily; });
    NetUserLimit limit = NetUserLimit::Max65535;
    if (value == DongleValue::SpecifiedNetworkUsers && !hidFamily) {
        const uint16_t model = FLockManager->ReadModel();
        limit = model == 202   ? NetUserLimit::Max255
                : model == 230 ? NetUserLimit::Max65535
                               : NetUserLimit::None;
    }
    struct Answer {
        bool Accepted = false;
        std::optional<uint16_t> Number;
        uint16_t LockId = 0;
    };
    const Answer answer = Ui([&] {
        const std::unique_ptr<TfrmValueDialog> dialog = MakeValueDialog(value, limit);
        dialog->SetValue(ValueField(value)->text());
        dialog->exec();
        const Answer taken{dialog->Accepted(), dialog->Number(), FLockId};
        if (taken.Accepted && taken.Number)
            BeginBusy();
        else
            ShowWaitLabel();
        return taken;
    });
    if (!answer.Accepted)
        return false;
    if (!answer.Number) {
        Ui([&] { Tell(OutOfRange, MessageBox::Icon::Warning); });
        return false;
    }
    const ValueWrite written = [&] {
        const TransferGate::WriteSection writing(FGate);
        return FWork->WriteValue(hidFamily ? DongleFamily::Hid : DongleFamily::Legacy, answer.LockId, value,
                                 *answer.Number);
    }();
    switch (written.Result) {
    case ValueWrite::Outcome::Written:
    case ValueWrite::Outcome::AboveMaxNetworkUsers:
        Ui([&] { ValueField(value)->setText(QString::number(written.ReadBack)); });
        break;
    case ValueWrite::Outcome::NotWritten:
        Ui([&] {
            ValueField(value)->setText(QString::number(written.ReadBack));
            Tell(NotWritten, MessageBox::Icon::Error);
        });
        break;
    case ValueWrite::Outcome::LockChanged:
        LockChangedReaction(hidFamily);
        break;
    case ValueWrite::Outcome::NoAnswer:
        // A pulled dongle: nothing of it is shown any more, and the passes find it again.
        DongleStoppedAnswering(hidFamily, WriteCut);
        Ui([&] {
            if (!FEnded)
                IdThreadComponent1.Start();
        });
        break;
    }
    return true;
}

std::unique_ptr<TfrmValueDialog> TfrmMakeLock::MakeValueDialog(DongleValue value, NetUserLimit limit) {
    switch (value) {
    case DongleValue::Counter:
        return std::make_unique<TfrmCounter>(this);
    case DongleValue::Timer:
        return std::make_unique<TfrmTimer>(this);
    case DongleValue::SpecifiedNetworkUsers: {
        auto dialog = std::make_unique<TfrmChangeNetUser>(this);
        dialog->InstallChangeHandler(limit);
        return dialog;
    }
    case DongleValue::ExeCounter:
        break;
    }
    return std::make_unique<TfrmEXECounter>(this);
}

// Device thread: another dongle in the place of the one logged in, or none at all. The window
// forgets the dongle and the passes look again.
void TfrmMakeLock::LockChangedReaction(bool hidFamily) {
    Ui([&] {
        Tell(LockChanged, MessageBox::Icon::Error);
        ForgetDongle();
    });
    if (hidFamily)
        FLockManagerHID->CloseDongle();
    Ui([&] {
        if (!FEnded)
            IdThreadComponent1.Start();
    });
}
