/*
 * Writes BEL to standard error only when it is a terminal.
 */
#include "Beeper.h"

#include <unistd.h>

void Beeper::Beep() {
    if (::isatty(STDERR_FILENO))
        (void)!::write(STDERR_FILENO, "\a", 1);
}
