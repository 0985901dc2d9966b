/*
 * Finds the first character of a text above U+00FF and builds the message refusing it; an empty
 * result means every character fits the code page.
 */
#include "CodePage.h"

#include <QList>

#include <optional>

namespace {

constexpr char32_t LastInCodePage = 0xFF;

std::optional<char32_t> FirstOutsideCodePage(const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        if (c > LastInCodePage)
            return c;
    }
    return std::nullopt;
}

} // namespace

QString CodePageRefusal(const QString& field, const QString& text, bool secret) {
    const std::optional<char32_t> outside = FirstOutsideCodePage(text);
    if (!outside)
        return {};
    // Upper-case hex padded to at least four digits: 0x20AC gives "20AC", 0x100 gives "0100", and
    // 0x1F600 keeps all five digits.
    const QString number = QString::number(static_cast<uint>(*outside), 16).toUpper().rightJustified(4, u'0');
    const QString character =
        secret ? QStringLiteral("a character typed")
               : QStringLiteral("the character \"%1\" (U+%2)").arg(QString::fromUcs4(&*outside, 1), number);
    return QStringLiteral("%1: %2 is not in the ISO 8859-1 (Latin-1) code page, the only characters a "
                          "dongle keeps.")
        .arg(field, character);
}
