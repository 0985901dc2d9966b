#pragma once

#include <QString>

// The program's settings file: an INI file beside the program, section "Form". It is opened for
// every read and write and closed right after. Failures are ignored: a key that cannot be read
// has its default, a write that fails changes nothing.
class FormSettings {
public:
    explicit FormSettings(QString path);

    // The program file's path with its extension replaced by ".INI" (added when it has none).
    static QString PathBeside(const QString& programPath);

    const QString& Path() const { return FPath; }

    // "CheckBox": an integer, non-zero is true; true when missing.
    bool ReadCheckBox() const;
    void WriteCheckBox(bool value) const;
    // "QuilSelect": empty when missing.
    QString ReadQuilSelect() const;
    void WriteQuilSelect(const QString& value) const;

private:
    QString FPath;
};
