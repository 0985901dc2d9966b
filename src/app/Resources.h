#pragma once

#include <QPixmap>

// A picture built into the program (src/app/resources), by file name: "logo.png", "refresh.png",
// "about.png", "web.png".
QPixmap ResourcePicture(const char* name);
