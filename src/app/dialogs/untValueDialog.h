#pragma once

#include <QDialog>
#include <QMetaObject>

#include <cstdint>
#include <functional>
#include <optional>

class QLineEdit;

// What the dialogs that set one value of the dongle share: a dark panel with the value's label and
// a digits-only field, "OK" and "Cancel" under it. The caller fills the field with SetValue, shows
// the dialog with exec() and, once it has closed, reads Accepted() and the value. The dialog never
// talks to a dongle.
class TfrmValueDialog : public QDialog {
    Q_OBJECT
public:
    // The largest value a dongle word holds.
    static constexpr unsigned WordLimit = 65535;

    // Sets the field's text; the change handler runs on it as on any change.
    void SetValue(const QString& text);
    // True only when the dialog was left with "OK".
    bool Accepted() const { return FAccepted; }
    // The field's text: digits only, unless SetValue put something else there.
    QString Value() const;
    // The field's value, or nothing when the text is empty, holds anything but digits or stands
    // for more than WordLimit.
    std::optional<uint16_t> Number() const;

    void btnOKClick();
    void btnCancelClick();
    // Sees every key before the dialog's controls do; true when the key was used.
    bool FormKeyDown(int key);

protected:
    TfrmValueDialog(const QString& caption, const QString& labelText, const char* fieldName, QWidget* parent);

    // Makes `handler` the field's change handler, in place of the one before. It runs on every
    // change of the text, the program's own included.
    void SetChangeHandler(std::function<void()> handler);
    // The change rule of a value field: an empty text becomes "0", a value above `limit` the limit.
    void Clamp(unsigned limit);

    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* FField = nullptr;
    QMetaObject::Connection FChangeHandler;
    bool FAccepted = false;
};
