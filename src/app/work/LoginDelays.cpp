/*
 * Maps a count of refused logins to the wait before the refusal message, and adds one to that
 * count, holding it at 255 so it never wraps back to zero and no delay.
 */
#include "LoginDelays.h"

#include <limits>

std::chrono::milliseconds RefusalDelay(const Timing& timing, uint8_t failedLogins) {
    switch (failedLogins) {
    case 0:
        return std::chrono::milliseconds(0);
    case 1:
        return timing.FirstRefusalDelay;
    case 2:
        return timing.SecondRefusalDelay;
    default:
        return timing.LaterRefusalDelay;
    }
}

uint8_t CountRefusal(uint8_t failedLogins) {
    return failedLogins == std::numeric_limits<uint8_t>::max() ? failedLogins
                                                               : static_cast<uint8_t>(failedLogins + 1);
}
