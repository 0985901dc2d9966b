#pragma once

// What the main window's source files share: texts of more than one operation and the conversion
// of dongle texts, which are 8-bit, one byte per character.

#include "untStringProcess.h"

#include <QString>

#include <algorithm>
#include <string>

namespace MakeLockShared {

inline const QString ResetQuestion = QStringLiteral("Do you want to reset lock?");
inline const QString LockChanged = QStringLiteral("The lock has changed");

inline QString FromDongle(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToDongle(const QString& text) {
    return text.toLatin1().toStdString();
}

// Data as shown: control characters and blanks cut off at both ends, zero characters removed.
inline std::string CleanData(const std::string& data) {
    const auto isContent = [](char c) { return static_cast<unsigned char>(c) > ' '; };
    const auto first = std::find_if(data.begin(), data.end(), isContent);
    const auto last = std::find_if(data.rbegin(), data.rend(), isContent).base();
    return first < last ? TStringProcess::RemoveChar(std::string(first, last), '\0') : std::string();
}

} // namespace MakeLockShared
