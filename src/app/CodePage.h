#pragma once

#include <QString>

// Dongles keep texts one byte per character in ISO 8859-1 (Latin-1): the characters U+0000 to
// U+00FF, each as the byte of its number. A text holding any other character cannot go to a dongle
// as typed, and is refused rather than changed.

// The message refusing `text` for the field named `field`; empty when every character fits. A
// password's character is not shown.
QString CodePageRefusal(const QString& field, const QString& text, bool secret);
