#pragma once

#include <cstdint>
#include <mutex>
#include <random>

// The program's pseudo-random numbers: Random(n) gives 0 .. n-1 with equal chances, as the
// protocols draw their filler bytes, limits and handshake values.
class RandomSource {
public:
    // Seeded from the system's entropy source.
    RandomSource();
    // A fixed seed gives a repeatable sequence (tests, simulators).
    explicit RandomSource(uint64_t seed);
    virtual ~RandomSource() = default;

    // 0 for a range of 0 or 1.
    virtual uint32_t Random(uint32_t range);

private:
    std::mutex FGuard;
    std::mt19937_64 FEngine;
};
