#pragma once

#include "Timing.h"

#include <chrono>
#include <cstdint>

// The wait before the message about a refused password, by the number of refusals before it:
// none, then the first, the second and, from the third on, the later refusal delay.
std::chrono::milliseconds RefusalDelay(const Timing& timing, uint8_t failedLogins);

// The count after one more refusal. It stays at its maximum instead of wrapping back to no delay.
uint8_t CountRefusal(uint8_t failedLogins);
