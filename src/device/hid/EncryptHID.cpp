/*
 * Implements a selector-driven word cipher: GroupOf maps each 16-bit selector to one of fourteen
 * groups, and TEncrypt202::EncryptWord and DecryptWord dispatch to that group's pair of step
 * functions. Apart from group G, which replaces the value, every step is a wrapping add or
 * subtract, an XOR, a bit-pair swap, a byte swap or a complement. Each of these has an exact
 * inverse, so a group's decipher recovers the value by running the inverse steps backward. Key
 * words are copied into a Keys bundle per call and never changed, and some steps mix in a key term
 * first reshaped by Transformed. TBaseEncrypt also supplies bit helpers, a clamped random byte and
 * serial-word coding that reuses group M.
 */
#include "EncryptHID.h"

#include "ConvertsByte.h"
#include "EncryptHIDConstants.h"
#include "RandomSource.h"

#include <algorithm>

namespace EncryptHID {

namespace {

// Group J has no step functions, so both dispatchers leave its words unchanged.
enum class Group { A, B, C, D, E, F, G, H, I, J, K, L, M, O };

// The tested ranges do not overlap, so each selector matches exactly one group; for example 12
// goes to A, 11 to C, 66 to M, and 60 falls through to J.
Group GroupOf(uint16_t s) {
    if (s == 0 || s == 12 || (s >= 115 && s <= 122))
        return Group::A;
    if (s >= 1 && s <= 8)
        return Group::B;
    if (s == 9 || s == 11 || (s >= 14 && s <= 17))
        return Group::C;
    if (s == 10)
        return Group::D;
    if (s == 13)
        return Group::E;
    if ((s >= 18 && s <= 47) || (s >= 70 && s <= 114))
        return Group::F;
    if (s == 48)
        return Group::G;
    if ((s >= 49 && s <= 56) || s == 58)
        return Group::H;
    if (s == 57)
        return Group::I;
    if (s >= 61 && s <= 63)
        return Group::K;
    if (s == 65 || (s >= 123 && s <= 127))
        return Group::L;
    if (s == 66 || s == 68)
        return Group::M;
    if (s == 69)
        return Group::O;
    return Group::J; // 59, 60, 64, 67 and 128 upward
}

// Holds copies of the caller's key words so each group function takes one argument; writing to
// them cannot reach the caller.
struct Keys {
    uint8_t KeyByte;
    uint16_t KeyA, KeyB, KeyC, KeyD, KeyE, KeyF;
};

// Forwards to SwapBits, so a pair index above 15 leaves the word unchanged; a swap is its own
// inverse, which is why decipher reuses the same pair.
void Swap(uint16_t& v, BitPair p) {
    TBaseEncrypt::SwapBits(v, p.i, p.j);
}

// Complement is its own inverse: 0x00FF becomes 0xFF00 and back.
void Complement(uint16_t& v) {
    v = static_cast<uint16_t>(~v);
}

// Reshapes a copy of the key term with two bit swaps, then a byte swap, then a complement if
// asked. Both directions call it with the same term and transform, so they XOR, add or subtract
// the identical word.
uint16_t Transformed(uint16_t term, const KeyTransform& t) {
    Swap(term, t.first);
    Swap(term, t.second);
    TBaseEncrypt::SwapBytes(term);
    if (t.complement)
        Complement(term);
    return term;
}

// Keeps only the high byte, so KeyC 0x12AB gives 0x1200, and the groups using it ignore KeyC's low
// byte.
uint16_t HighOfKeyC(const Keys& k) {
    return k.KeyC & 0xFF00;
}

// Builds one word from the low byte of KeyD and KeyByte through MakeWord; group B XORs it in first
// and out last.
uint16_t PairWord(const Keys& k) {
    return TConvertsByte::MakeWord(static_cast<uint8_t>(k.KeyD & 0xFF), k.KeyByte);
}

// Each group enciphers in the order listed; its decipher undoes those steps in reverse.

void EncryptA(uint16_t& v, uint16_t s, const Keys& k) {
    // Additions wrap modulo 65536 on uint16_t, so the matching subtraction in DecryptA restores
    // the value even after overflow: 0xFFF0 + 0x0020 gives 0x0010, and 0x0010 - 0x0020 gives
    // 0xFFF0.
    v += k.KeyB;
    Swap(v, GroupA::Swap1);
    Swap(v, GroupA::Swap2);
    Complement(v);
    TBaseEncrypt::SwapBytes(v);
    v ^= s;
    v += M1;
    v ^= Transformed(HighOfKeyC(k), GroupA::KeyCHigh);
}

void DecryptA(uint16_t& v, uint16_t s, const Keys& k) {
    // The XOR with the transformed key term comes first here because it was the last enciphering
    // step.
    v ^= Transformed(HighOfKeyC(k), GroupA::KeyCHigh);
    v -= M1;
    v ^= s;
    TBaseEncrypt::SwapBytes(v);
    Complement(v);
    Swap(v, GroupA::Swap2);
    Swap(v, GroupA::Swap1);
    v -= k.KeyB;
}

void EncryptB(uint16_t& v, uint16_t s, const Keys& k) {
    v ^= PairWord(k);
    TBaseEncrypt::SwapBytes(v);
    Swap(v, GroupB::Swap1);
    Complement(v);
    Swap(v, GroupB::Swap2);
    v += M2;
    v ^= Transformed(k.KeyB, GroupB::KeyB);
    v ^= Transformed(HighOfKeyC(k), GroupB::KeyCHigh);
    // The selector is added last, so selectors of group B differ only in this final offset;
    // DecryptB subtracts it first.
    v += s;
}

void DecryptB(uint16_t& v, uint16_t s, const Keys& k) {
    v -= s;
    v ^= Transformed(HighOfKeyC(k), GroupB::KeyCHigh);
    v ^= Transformed(k.KeyB, GroupB::KeyB);
    v -= M2;
    Swap(v, GroupB::Swap2);
    Complement(v);
    Swap(v, GroupB::Swap1);
    TBaseEncrypt::SwapBytes(v);
    v ^= PairWord(k);
}

void EncryptC(uint16_t& v, uint16_t s, const Keys& k) {
    v ^= M3;
    Complement(v);
    Swap(v, GroupC::Swap1);
    Swap(v, GroupC::Swap2);
    TBaseEncrypt::SwapBytes(v);
    v += s;
    v ^= Transformed(k.KeyB, GroupC::KeyB);
}

void DecryptC(uint16_t& v, uint16_t s, const Keys& k) {
    v ^= Transformed(k.KeyB, GroupC::KeyB);
    v -= s;
    TBaseEncrypt::SwapBytes(v);
    Swap(v, GroupC::Swap2);
    Swap(v, GroupC::Swap1);
    Complement(v);
    v ^= M3;
}

// Only selector 10 reaches group D, so it takes no selector.
void EncryptD(uint16_t& v, const Keys& k) {
    Complement(v);
    Swap(v, GroupD::Swap1);
    Swap(v, GroupD::Swap2);
    TBaseEncrypt::SwapBytes(v);
    v ^= Transformed(HighOfKeyC(k), GroupD::KeyCHigh);
}

void DecryptD(uint16_t& v, const Keys& k) {
    v ^= Transformed(HighOfKeyC(k), GroupD::KeyCHigh);
    TBaseEncrypt::SwapBytes(v);
    Swap(v, GroupD::Swap2);
    Swap(v, GroupD::Swap1);
    Complement(v);
}

// Only selector 13 reaches group E, so it also takes no selector.
void EncryptE(uint16_t& v, const Keys& k) {
    TBaseEncrypt::SwapBytes(v);
    Complement(v);
    Swap(v, GroupE::Swap1);
    v += M4;
    v ^= k.KeyB;
    v ^= Transformed(HighOfKeyC(k), GroupE::KeyCHigh);
}

void DecryptE(uint16_t& v, const Keys& k) {
    v ^= Transformed(HighOfKeyC(k), GroupE::KeyCHigh);
    v ^= k.KeyB;
    v -= M4;
    Swap(v, GroupE::Swap1);
    Complement(v);
    TBaseEncrypt::SwapBytes(v);
}

// Group F covers 75 selectors but ignores s, so equal values under equal keys encipher alike
// across all of them.
void EncryptF(uint16_t& v, const Keys& k) {
    v += Transformed(k.KeyB, GroupF::KeyB);
    TBaseEncrypt::SwapBytes(v);
    Complement(v);
    Swap(v, GroupF::Swap1);
    Swap(v, GroupF::Swap2);
    v ^= M5;
    v ^= k.KeyE;
    v += Transformed(HighOfKeyC(k), GroupF::KeyCHigh);
}

void DecryptF(uint16_t& v, const Keys& k) {
    v -= Transformed(HighOfKeyC(k), GroupF::KeyCHigh);
    v ^= k.KeyE;
    v ^= M5;
    Swap(v, GroupF::Swap2);
    Swap(v, GroupF::Swap1);
    Complement(v);
    TBaseEncrypt::SwapBytes(v);
    v -= Transformed(k.KeyB, GroupF::KeyB);
}

// The marker word: the value is replaced by one that depends on the keys only, so there is no
// inverse.
void EncryptG(uint16_t& v, const Keys& k) {
    // The sum wraps to 16 bits, so KeyF 0xF000 plus KeyD 0x2000 gives 0x1000.
    v = static_cast<uint16_t>(k.KeyF + k.KeyD);
    Complement(v);
    Swap(v, GroupG::Swap1);
    Swap(v, GroupG::Swap2);
    TBaseEncrypt::SwapBytes(v);
    v += M1;
    v ^= k.KeyA;
    v ^= Transformed(HighOfKeyC(k), GroupG::KeyCHigh);
}

void EncryptH(uint16_t& v, uint16_t s, const Keys& k) {
    // KeyE and the selector are summed and wrapped to 16 bits before the add; DecryptH subtracts
    // the same sum as its last step.
    v += static_cast<uint16_t>(k.KeyE + s);
    Swap(v, GroupH::Swap1);
    Complement(v);
    Swap(v, GroupH::Swap2);
    TBaseEncrypt::SwapBytes(v);
    v ^= M5;
    v ^= Transformed(k.KeyA, GroupH::KeyA);
    v += Transformed(HighOfKeyC(k), GroupH::KeyCHigh);
}

void DecryptH(uint16_t& v, uint16_t s, const Keys& k) {
    v -= Transformed(HighOfKeyC(k), GroupH::KeyCHigh);
    v ^= Transformed(k.KeyA, GroupH::KeyA);
    v ^= M5;
    TBaseEncrypt::SwapBytes(v);
    Swap(v, GroupH::Swap2);
    Complement(v);
    Swap(v, GroupH::Swap1);
    v -= static_cast<uint16_t>(k.KeyE + s);
}

// Only selector 57 reaches group I.
void EncryptI(uint16_t& v, const Keys& k) {
    v += M6;
    Swap(v, GroupI::Swap1);
    TBaseEncrypt::SwapBytes(v);
    Complement(v);
    v ^= Transformed(k.KeyA, GroupI::KeyA);
    v ^= Transformed(HighOfKeyC(k), GroupI::KeyCHigh);
}

void DecryptI(uint16_t& v, const Keys& k) {
    v ^= Transformed(HighOfKeyC(k), GroupI::KeyCHigh);
    v ^= Transformed(k.KeyA, GroupI::KeyA);
    Complement(v);
    TBaseEncrypt::SwapBytes(v);
    Swap(v, GroupI::Swap1);
    v -= M6;
}

// Covers selectors 61 to 63, which differ only in the added s + KeyE.
void EncryptK(uint16_t& v, uint16_t s, const Keys& k) {
    Swap(v, GroupK::Swap1);
    Swap(v, GroupK::Swap2);
    TBaseEncrypt::SwapBytes(v);
    Complement(v);
    v += static_cast<uint16_t>(s + k.KeyE);
    v ^= Transformed(k.KeyA, GroupK::KeyA);
}

void DecryptK(uint16_t& v, uint16_t s, const Keys& k) {
    v ^= Transformed(k.KeyA, GroupK::KeyA);
    v -= static_cast<uint16_t>(s + k.KeyE);
    Complement(v);
    TBaseEncrypt::SwapBytes(v);
    Swap(v, GroupK::Swap2);
    Swap(v, GroupK::Swap1);
}

// Group L uses neither the selector nor KeyA to KeyE, so its six selectors encipher a value alike
// under the same KeyF.
void EncryptL(uint16_t& v, const Keys& k) {
    Complement(v);
    Swap(v, GroupL::Swap1);
    TBaseEncrypt::SwapBytes(v);
    Swap(v, GroupL::Swap2);
    v ^= k.KeyF;
    v += M7;
}

void DecryptL(uint16_t& v, const Keys& k) {
    v -= M7;
    v ^= k.KeyF;
    Swap(v, GroupL::Swap2);
    TBaseEncrypt::SwapBytes(v);
    Swap(v, GroupL::Swap1);
    Complement(v);
}

// Group M takes only the low byte of KeyC, so serial number words can be deciphered before the
// full key is known.
void EncryptM(uint16_t& v, uint16_t s, uint8_t keyCLow, uint16_t keyF) {
    Complement(v);
    v ^= keyF;
    Swap(v, GroupM::Swap1);
    TBaseEncrypt::SwapBytes(v);
    Swap(v, GroupM::Swap2);
    // s + M4 is wrapped to 16 bits before the add, so each of selectors 66 and 68 gets its own
    // offset, as do 0 to 6 through the serial-word helpers.
    v += static_cast<uint16_t>(s + M4);
    // keyCLow is widened to a word with a zero high byte before Transformed reshapes it.
    v ^= Transformed(keyCLow, GroupM::KeyCLow);
}

void DecryptM(uint16_t& v, uint16_t s, uint8_t keyCLow, uint16_t keyF) {
    v ^= Transformed(keyCLow, GroupM::KeyCLow);
    v -= static_cast<uint16_t>(s + M4);
    Swap(v, GroupM::Swap2);
    TBaseEncrypt::SwapBytes(v);
    Swap(v, GroupM::Swap1);
    v ^= keyF;
    Complement(v);
}

// Only selector 69 reaches group O; its KeyF XOR is the first step here and the last one undone.
void EncryptO(uint16_t& v, uint16_t s, const Keys& k) {
    v ^= k.KeyF;
    Swap(v, GroupO::Swap1);
    Complement(v);
    TBaseEncrypt::SwapBytes(v);
    v += static_cast<uint16_t>(s + M8);
}

void DecryptO(uint16_t& v, uint16_t s, const Keys& k) {
    v -= static_cast<uint16_t>(s + M8);
    TBaseEncrypt::SwapBytes(v);
    Complement(v);
    Swap(v, GroupO::Swap1);
    v ^= k.KeyF;
}

// Takes the low byte for group M, so 0x12AB gives 0xAB.
uint8_t LowOfKeyC(const Keys& k) {
    return static_cast<uint8_t>(k.KeyC & 0xFF);
}

} // namespace

// Stores a reference to the random source, so the source must outlive this object.
TBaseEncrypt::TBaseEncrypt(RandomSource& random) : FRandom(random) {}

// The base versions leave Value unchanged; in this file only TEncrypt202 supplies the cipher
// steps.
void TBaseEncrypt::EncryptWord(uint16_t&, const uint16_t&, uint8_t, const uint16_t&, const uint16_t&,
                               const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t&) {}

void TBaseEncrypt::DecryptWord(uint16_t&, const uint16_t&, uint8_t, const uint16_t&, const uint16_t&,
                               const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t&) {}

// Indices above 15 change nothing. Index 3 gives mask 0x0008, which is ORed in to set the bit,
// while its complement is ANDed in to clear it.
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
    // With no bit on one side there is nothing to exchange; the other bit must survive.
    if (i > 15 || j > 15)
        return;
    // Bit i is saved before it is overwritten; without that, both positions would end up holding
    // bit j.
    const bool bitI = GetBit(W, i);
    SetBit(W, i, GetBit(W, j));
    SetBit(W, j, bitI);
}

// 0x12AB becomes 0xAB12, and applying it twice restores the word.
void TBaseEncrypt::SwapBytes(uint16_t& W) {
    W = static_cast<uint16_t>((W << 8) | (W >> 8));
}

// The range is clamped to 256 before the call, so 1000 is passed as 256; the result is narrowed to
// a byte.
uint8_t TBaseEncrypt::RandomByte(uint16_t range) {
    return static_cast<uint8_t>(FRandom.Random(std::min<uint32_t>(range, 256)));
}

// Selectors 0 to 6 undo group M with the caller's low key byte, and any other selector leaves W
// unchanged. The word cipher instead sends 0 to group A and 1 to 8 to group B.
void TBaseEncrypt::DecryptSerialWord(uint16_t& W, uint16_t selector, uint8_t keyLow, uint16_t keyF) {
    if (selector <= 6)
        DecryptM(W, selector, keyLow, keyF);
}

// This is the inverse of DecryptSerialWord for the same selector, key byte and KeyF.
void TBaseEncrypt::EncryptSerialWord(uint16_t& W, uint16_t selector, uint8_t keyLow, uint16_t keyF) {
    if (selector <= 6)
        EncryptM(W, selector, keyLow, keyF);
}

void TEncrypt202::EncryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t KeyByte,
                              const uint16_t& KeyA, const uint16_t& KeyB, const uint16_t& KeyC,
                              const uint16_t& KeyD, const uint16_t& KeyE, const uint16_t& KeyF) {
    // The key words are copied once into a bundle that every group function below reads.
    const Keys k{KeyByte, KeyA, KeyB, KeyC, KeyD, KeyE, KeyF};
    const uint16_t s = Selector;
    // Group J leaves Value unchanged, and group M gets only the low byte of KeyC and KeyF rather
    // than the bundle.
    switch (GroupOf(s)) {
    case Group::A:
        EncryptA(Value, s, k);
        break;
    case Group::B:
        EncryptB(Value, s, k);
        break;
    case Group::C:
        EncryptC(Value, s, k);
        break;
    case Group::D:
        EncryptD(Value, k);
        break;
    case Group::E:
        EncryptE(Value, k);
        break;
    case Group::F:
        EncryptF(Value, k);
        break;
    case Group::G:
        EncryptG(Value, k);
        break;
    case Group::H:
        EncryptH(Value, s, k);
        break;
    case Group::I:
        EncryptI(Value, k);
        break;
    case Group::J:
        break;
    case Group::K:
        EncryptK(Value, s, k);
        break;
    case Group::L:
        EncryptL(Value, k);
        break;
    case Group::M:
        EncryptM(Value, s, LowOfKeyC(k), KeyF);
        break;
    case Group::O:
        EncryptO(Value, s, k);
        break;
    }
}

void TEncrypt202::DecryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t KeyByte,
                              const uint16_t& KeyA, const uint16_t& KeyB, const uint16_t& KeyC,
                              const uint16_t& KeyD, const uint16_t& KeyE, const uint16_t& KeyF) {
    // Mirrors EncryptWord's dispatch with each group's inverse. Words under selector 48 and group
    // J come back as given, so a word enciphered under 48 cannot be recovered.
    const Keys k{KeyByte, KeyA, KeyB, KeyC, KeyD, KeyE, KeyF};
    const uint16_t s = Selector;
    switch (GroupOf(s)) {
    case Group::A:
        DecryptA(Value, s, k);
        break;
    case Group::B:
        DecryptB(Value, s, k);
        break;
    case Group::C:
        DecryptC(Value, s, k);
        break;
    case Group::D:
        DecryptD(Value, k);
        break;
    case Group::E:
        DecryptE(Value, k);
        break;
    case Group::F:
        DecryptF(Value, k);
        break;
    case Group::G:
        break; // the marker word has no inverse
    case Group::H:
        DecryptH(Value, s, k);
        break;
    case Group::I:
        DecryptI(Value, k);
        break;
    case Group::J:
        break;
    case Group::K:
        DecryptK(Value, s, k);
        break;
    case Group::L:
        DecryptL(Value, k);
        break;
    case Group::M:
        DecryptM(Value, s, LowOfKeyC(k), KeyF);
        break;
    case Group::O:
        DecryptO(Value, s, k);
        break;
    }
}

} // namespace EncryptHID
