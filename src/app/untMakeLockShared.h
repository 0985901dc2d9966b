#pragma once

// What the main window's source files share: texts of more than one operation and the conversion
// of dongle texts, which are 8-bit, one byte per character.

#include "work/DongleWork.h"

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

using ::CleanData;

} // namespace MakeLockShared
