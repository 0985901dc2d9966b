#pragma once

class QLineEdit;

// Makes a single-line field take decimal digits only, whichever way they come: a typed character
// other than a digit is dropped, and pasted or dropped text holding anything but digits is refused
// whole. Backspace and the other editing keys work as usual; text the program sets is shown as it
// stands.
void AcceptDigitsOnly(QLineEdit* field);
