#include "Encrypt.h"

#include "EncryptHID.h"

namespace Encrypt {

TBaseEncrypt::TBaseEncrypt(RandomSource& random) : FRandom(random) {}

void TBaseEncrypt::EncryptWord(uint16_t&, const uint16_t&, uint8_t, uint8_t, const uint16_t&, const uint16_t&,
                               const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t&) {}

void TBaseEncrypt::DecryptWord(uint16_t&, const uint16_t&, uint8_t, uint8_t, const uint16_t&, const uint16_t&,
                               const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t&) {}

void TBaseEncrypt::SetBit(uint16_t& W, unsigned index, bool on) {
    EncryptHID::TBaseEncrypt::SetBit(W, index, on);
}
bool TBaseEncrypt::GetBit(uint16_t W, unsigned index) {
    return EncryptHID::TBaseEncrypt::GetBit(W, index);
}
void TBaseEncrypt::SwapBits(uint16_t& W, unsigned i, unsigned j) {
    EncryptHID::TBaseEncrypt::SwapBits(W, i, j);
}
void TBaseEncrypt::SwapBytes(uint16_t& W) {
    EncryptHID::TBaseEncrypt::SwapBytes(W);
}
void TBaseEncrypt::SetBit8(uint8_t&, unsigned, bool) {}
bool TBaseEncrypt::GetBit8(uint8_t, unsigned) {
    return false;
}
void TBaseEncrypt::SwapBits8(uint8_t&, unsigned, unsigned) {}
void TBaseEncrypt::SwapNibbles(uint8_t&) {}
void TBaseEncrypt::ScrambleByteA(uint8_t&, uint8_t) {}
void TBaseEncrypt::ScrambleByteB(uint8_t&, uint8_t) {}
uint8_t TBaseEncrypt::RandomByte(uint16_t) {
    return 0;
}
void TBaseEncrypt::DecryptWord69(uint16_t&, const uint16_t&, const uint16_t&) {}
void TBaseEncrypt::DecryptKeyWord(uint16_t&, uint16_t, uint8_t, uint16_t) {}
void TBaseEncrypt::CheckNibble(uint8_t&, uint8_t, uint8_t) {}

void TEncrypt202::EncryptWord(uint16_t&, const uint16_t&, uint8_t, uint8_t, const uint16_t&, const uint16_t&,
                              const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t&) {}
void TEncrypt202::DecryptWord(uint16_t&, const uint16_t&, uint8_t, uint8_t, const uint16_t&, const uint16_t&,
                              const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t&) {}
void TEncrypt201::EncryptWord(uint16_t&, const uint16_t&, uint8_t, uint8_t, const uint16_t&, const uint16_t&,
                              const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t&) {}
void TEncrypt201::DecryptWord(uint16_t&, const uint16_t&, uint8_t, uint8_t, const uint16_t&, const uint16_t&,
                              const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t&) {}

} // namespace Encrypt
