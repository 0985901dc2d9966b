// The main window's settings file as anyone may have left it beside the program. Reading either
// key must not fail, and the program's own writes over whatever the file held must read back,
// each leaving the other key as it was read.
//
// Input: a byte choosing what is written (bit 0 the CheckBox value, bits 1-2 the model selected),
// then the file's content.
#include "FormSettings.h"
#include "FuzzSupport.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Fuzz::Input input(data, size);
    const uint8_t choice = input.Byte();
    // Qt keeps parsed settings files by path and reloads one only when it sees it change: a file
    // of its own for each input keeps one input from reading another's.
    static uint64_t inputs = 0;
    const std::string path = Fuzz::ScratchDirectory() + "/settings-" + std::to_string(++inputs) + ".INI";
    Fuzz::WriteFile(path, input.Rest());
    const FormSettings settings(QString::fromStdString(path));

    settings.ReadCheckBox();
    const QString model = settings.ReadQuilSelect();

    const bool newCheckBox = choice & 1;
    settings.WriteCheckBox(newCheckBox);
    Fuzz::Require(settings.ReadCheckBox() == newCheckBox, "CheckBox does not read back");
    Fuzz::Require(settings.ReadQuilSelect() == model, "writing CheckBox changed QuilSelect");

    const QString newModel = QString::number((choice >> 1) % 3);
    settings.WriteQuilSelect(newModel);
    Fuzz::Require(settings.ReadQuilSelect() == newModel, "QuilSelect does not read back");
    Fuzz::Require(settings.ReadCheckBox() == newCheckBox, "writing QuilSelect changed CheckBox");

    QFile::remove(QString::fromStdString(path));
    return 0;
}
