#include "EncryptHID.h"

#include "RandomSource.h"

#include <algorithm>

namespace EncryptHID {

TBaseEncrypt::TBaseEncrypt(RandomSource& random) : FRandom(random) {}

void TBaseEncrypt::EncryptWord(uint16_t&, const uint16_t&, uint8_t, const uint16_t&, const uint16_t&,
                               const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t&) {}

void TBaseEncrypt::DecryptWord(uint16_t&, const uint16_t&, uint8_t, const uint16_t&, const uint16_t&,
                               const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t&) {}

void TBaseEncrypt::SetBit(uint16_t& W, unsigned index, bool on) {
    if (index > 15)
        return;
    const auto mask = static_cast<uint16_t>(1u << index);
    W = on ? static_cast<uint16_t>(W | mask) : static_cast<uint16_t>(W & ~mask);
}

bool TBaseEncrypt::GetBit(uint16_t W, unsigned index) {
    return index <= 15 && ((W >> index) & 1u) != 0;
}

void TBaseEncrypt::SwapBits(uint16_t& W, unsigned i, unsigned j) {
    const bool bitI = GetBit(W, i);
    SetBit(W, i, GetBit(W, j));
    SetBit(W, j, bitI);
}

void TBaseEncrypt::SwapBytes(uint16_t& W) {
    W = static_cast<uint16_t>((W << 8) | (W >> 8));
}

uint8_t TBaseEncrypt::RandomByte(uint16_t range) {
    return static_cast<uint8_t>(FRandom.Random(std::min<uint32_t>(range, 256)));
}

void TBaseEncrypt::DecryptSerialWord(uint16_t&, uint16_t, uint8_t, uint16_t) {}

void TEncrypt202::EncryptWord(uint16_t&, const uint16_t&, uint8_t, const uint16_t&, const uint16_t&,
                              const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t&) {}

void TEncrypt202::DecryptWord(uint16_t&, const uint16_t&, uint8_t, const uint16_t&, const uint16_t&,
                              const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t&) {}

} // namespace EncryptHID
