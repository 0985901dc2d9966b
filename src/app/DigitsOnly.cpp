#include "DigitsOnly.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

void AcceptDigitsOnly(QLineEdit* field) {
    // The validator judges every edit by the user; setText passes it by.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
}
