/*
 * Reads and writes two keys of an INI file; each call opens its own QSettings on the path and lets
 * it go when the call ends, so nothing is held between calls.
 */
#include "FormSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString CheckBoxKey = QStringLiteral("Form/CheckBox");
const QString QuilSelectKey = QStringLiteral("Form/QuilSelect");

} // namespace

FormSettings::FormSettings(QString path) : FPath(std::move(path)) {}

QString FormSettings::PathBeside(const QString& programPath) {
    const QFileInfo program(programPath);
    // completeBaseName drops only the last extension: "dir/tool.exe" gives "dir/tool.INI",
    // "dir/a.b.exe" gives "dir/a.b.INI", and "dir/tool" gives "dir/tool.INI".
    return program.dir().filePath(program.completeBaseName() + QStringLiteral(".INI"));
}

bool FormSettings::ReadCheckBox() const {
    const QSettings file(FPath, QSettings::IniFormat);
    const QVariant value = file.value(CheckBoxKey);
    if (!value.isValid())
        return true;
    // The text is trimmed and read as an integer: " 5 " is true, "0" is false, and text that is
    // not a number reads as 0, so it is false.
    return value.toString().trimmed().toLongLong() != 0;
}

void FormSettings::WriteCheckBox(bool value) const {
    QSettings file(FPath, QSettings::IniFormat);
    file.setValue(CheckBoxKey, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString FormSettings::ReadQuilSelect() const {
    const QSettings file(FPath, QSettings::IniFormat);
    return file.value(QuilSelectKey).toString();
}

void FormSettings::WriteQuilSelect(const QString& value) const {
    QSettings file(FPath, QSettings::IniFormat);
    file.setValue(QuilSelectKey, value);
}
