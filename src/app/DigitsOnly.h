#pragma once

class QLineEdit;
class QString;

// Makes a single-line field take decimal digits only, whichever way they come: a typed character
// other than a digit is dropped, and pasted or dropped text holding anything but digits is refused
// whole. Backspace and the other editing keys work as usual; text the program sets is shown as it
// stands.
void AcceptDigitsOnly(QLineEdit* field);

// True when the text is one or more decimal digits and nothing else.
bool IsDigits(const QString& text);

// Whether a text of digits stands for a number above `limit`, however many digits it has.
bool DigitsAbove(const QString& digits, unsigned limit);
