#pragma once

#include <cstdint>

// The value bench_client leaves in the word at `address` after its round `round`.
inline uint16_t ClientWordValue(unsigned round, unsigned address) {
    return static_cast<uint16_t>((round * 0x9E37u + address * 0x0101u) & 0xFFFF);
}
