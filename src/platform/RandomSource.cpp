/*
 * Seeds a 64-bit Mersenne Twister from eight random_device words, or from a given seed, and draws
 * uniform values in 0 .. range-1 under a mutex so that threads can share one source.
 */
#include "RandomSource.h"

#include <array>

namespace {
std::mt19937_64 SeededEngine() {
    std::random_device device;
    std::array<uint32_t, 8> words{};
    for (auto& word : words)
        word = device();
    std::seed_seq seed(words.begin(), words.end());
    return std::mt19937_64(seed);
}
} // namespace

RandomSource::RandomSource() : FEngine(SeededEngine()) {}

RandomSource::RandomSource(uint64_t seed) : FEngine(seed) {}

uint32_t RandomSource::Random(uint32_t range) {
    if (range <= 1)
        return 0;
    std::uniform_int_distribution<uint32_t> pick(0, range - 1);
    std::lock_guard lock(FGuard);
    return pick(FEngine);
}
