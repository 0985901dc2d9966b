/*
 * Limits single-line fields to decimal digits and checks digit texts against an upper bound.
 */
#include "DigitsOnly.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>

void AcceptDigitsOnly(QLineEdit* field) {
    // The validator judges every edit by the user; setText passes it by.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
}

bool IsDigits(const QString& text) {
    return !text.isEmpty() &&
           std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool DigitsAbove(const QString& digits, unsigned limit) {
    bool fits = false;
    const qulonglong value = digits.toULongLong(&fits);
    // A failed conversion counts as above: 25 digits overflow qulonglong and so exceed any limit,
    // and an empty text also fails and counts as above.
    return !fits || value > limit;
}
