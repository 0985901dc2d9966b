/*
 * Enciphers and deciphers 16-bit dongle words under two ciphers, TEncrypt202 and TEncrypt201, and
 * information-area key words under rules borrowed from the 202 cipher. The selector of each word
 * picks a group, and the group's encipher is a fixed chain of reversible steps: XOR, add with
 * 16-bit wrap, exchange of a bit pair, byte swap and complement. These mix in the key words, the
 * selector and named constants, and the matching decipher runs the inverse steps in reverse order.
 * Marker groups (202's G, 201's 48) replace the value and have no inverse. TBaseEncrypt adds bit
 * and byte helpers, the 16-bit ones passed on to the HID unit, table-driven byte scrambles, a
 * capped random byte and a 4-bit check calculation.
 */
#include "Encrypt.h"

#include "ConvertsByte.h"
#include "EncryptConstants.h"
#include "EncryptHID.h"
#include "RandomSource.h"

#include <algorithm>

namespace Encrypt {

namespace {

// The key words of one call, bundled so each group function takes one argument; TEncrypt201 fills
// KeyA, KeyB and KeyC with 0, and no step of its groups reads them.
struct Keys {
    uint8_t KeyByte;
    uint16_t KeyA, KeyB, KeyC, KeyD, KeyE, KeyF;
};

// Each decipher calls this with the same table pair as its encipher, because an exchange of two
// bits undoes itself.
void Swap(uint16_t& v, BitPair p) {
    TBaseEncrypt::SwapBits(v, p.i, p.j);
}

void Complement(uint16_t& v) {
    v = static_cast<uint16_t>(~v);
}

void SwapBytes(uint16_t& v) {
    TBaseEncrypt::SwapBytes(v);
}

// Derives a mixing term from a key: byte swap, two bit-pair exchanges, then an optional
// complement, as the group's table entry says. Encipher and decipher compute the same term from
// the same key, so an XOR by it is undone by an XOR, and an add by a subtract.
uint16_t Transformed(uint16_t term, const KeyTransform& t) {
    SwapBytes(term);
    Swap(term, t.first);
    Swap(term, t.second);
    if (t.complement)
        Complement(term);
    return term;
}

// Keeps only KeyC's high byte with the low byte zeroed; for example KeyC 0x12AB gives 0x1200.
uint16_t HighOfKeyC(const Keys& k) {
    return k.KeyC & 0xFF00;
}

// Group M's share of KeyC; for example 0x12AB gives 0xAB.
uint8_t LowOfKeyC(const Keys& k) {
    return static_cast<uint8_t>(k.KeyC & 0xFF);
}

// Joins KeyD's low byte with KeyByte into one word, in MakeWord's byte order.
uint16_t PairWord(const Keys& k) {
    return TConvertsByte::MakeWord(static_cast<uint8_t>(k.KeyD & 0xFF), k.KeyByte);
}

// Applies the table row for type: two bit exchanges, then an optional nibble swap and an optional
// complement. A type of 3 or more leaves the byte as it is.
void Scramble(uint8_t& b, uint8_t type, const std::array<ByteScramble, 3>& table) {
    if (type >= table.size())
        return;
    const ByteScramble& t = table[type];
    TBaseEncrypt::SwapBits8(b, t.first.i, t.first.j);
    TBaseEncrypt::SwapBits8(b, t.second.i, t.second.j);
    if (t.nibbles)
        TBaseEncrypt::SwapNibbles(b);
    if (t.complement)
        b = static_cast<uint8_t>(~b);
}

// TEncrypt202 of this unit. Each group enciphers in the order listed; its decipher undoes those
// steps in reverse.
namespace C202 {
using namespace Cipher202;

// Selectors that share one rule; GroupOf sorts each selector into its group.
enum class Group { A, B, C, D, E, F, G, H, I, J, K, L, M, O };

// The tests run in order and any selector they do not name falls to J, which leaves the value
// unchanged both ways. For example 12 goes to A, 10 to D, 70 to F and 60 to J.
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

// The selector enters by XOR first, so each selector of the group enciphers a value differently.
// The adds are on uint16_t and wrap modulo 65536, so the subtracts in DecryptA undo them exactly.
void EncryptA(uint16_t& v, uint16_t s, const Keys& k) {
    v ^= s;
    Swap(v, GroupA::Swap1);
    v += k.KeyE;
    SwapBytes(v);
    Complement(v);
    Swap(v, GroupA::Swap2);
    v ^= Transformed(HighOfKeyC(k), GroupA::KeyCHigh);
    v += N1;
}

// Runs EncryptA backwards: the subtraction of N1 comes first and the XOR by the selector comes
// last.
void DecryptA(uint16_t& v, uint16_t s, const Keys& k) {
    v -= N1;
    v ^= Transformed(HighOfKeyC(k), GroupA::KeyCHigh);
    Swap(v, GroupA::Swap2);
    Complement(v);
    SwapBytes(v);
    v -= k.KeyE;
    Swap(v, GroupA::Swap1);
    v ^= s;
}

// The first variant for selectors 1 to 8, taken for any Variant other than SecondSequenceVariant.
void EncryptB1(uint16_t& v, uint16_t s, const Keys& k) {
    v += s;
    v ^= PairWord(k);
    Swap(v, GroupB1::Swap1);
    SwapBytes(v);
    v ^= Transformed(k.KeyB, GroupB1::KeyB);
    Complement(v);
    Swap(v, GroupB1::Swap2);
    v += N2;
    v ^= Transformed(HighOfKeyC(k), GroupB1::KeyCHigh);
}

// The key terms are derived again with Transformed, so they match the ones EncryptB1 mixed in.
void DecryptB1(uint16_t& v, uint16_t s, const Keys& k) {
    v ^= Transformed(HighOfKeyC(k), GroupB1::KeyCHigh);
    v -= N2;
    Swap(v, GroupB1::Swap2);
    Complement(v);
    v ^= Transformed(k.KeyB, GroupB1::KeyB);
    SwapBytes(v);
    Swap(v, GroupB1::Swap1);
    v ^= PairWord(k);
    v -= s;
}

// The second variant for selectors 1 to 8 orders its steps differently and ends with the XOR by
// the selector, so a word enciphered under one variant does not come back under the other.
void EncryptB2(uint16_t& v, uint16_t s, const Keys& k) {
    v ^= Transformed(HighOfKeyC(k), GroupB2::KeyCHigh);
    Swap(v, GroupB2::Swap1);
    Complement(v);
    v += PairWord(k);
    SwapBytes(v);
    Swap(v, GroupB2::Swap2);
    v ^= N9;
    v += Transformed(k.KeyB, GroupB2::KeyB);
    v ^= s;
}

void DecryptB2(uint16_t& v, uint16_t s, const Keys& k) {
    v ^= s;
    v -= Transformed(k.KeyB, GroupB2::KeyB);
    v ^= N9;
    Swap(v, GroupB2::Swap2);
    SwapBytes(v);
    v -= PairWord(k);
    Complement(v);
    Swap(v, GroupB2::Swap1);
    v ^= Transformed(HighOfKeyC(k), GroupB2::KeyCHigh);
}

// The selector is added first, so DecryptC subtracts it last.
void EncryptC(uint16_t& v, uint16_t s, const Keys& k) {
    v += s;
    Swap(v, GroupC::Swap1);
    SwapBytes(v);
    Swap(v, GroupC::Swap2);
    v ^= N3;
    Complement(v);
    v ^= Transformed(k.KeyA, GroupC::KeyA);
}

void DecryptC(uint16_t& v, uint16_t s, const Keys& k) {
    v ^= Transformed(k.KeyA, GroupC::KeyA);
    Complement(v);
    v ^= N3;
    Swap(v, GroupC::Swap2);
    SwapBytes(v);
    Swap(v, GroupC::Swap1);
    v -= s;
}

// Takes no selector; group D holds selector 10 alone.
void EncryptD(uint16_t& v, const Keys& k) {
    Swap(v, GroupD::Swap1);
    SwapBytes(v);
    Complement(v);
    Swap(v, GroupD::Swap2);
    v ^= Transformed(HighOfKeyC(k), GroupD::KeyCHigh);
}

void DecryptD(uint16_t& v, const Keys& k) {
    v ^= Transformed(HighOfKeyC(k), GroupD::KeyCHigh);
    Swap(v, GroupD::Swap2);
    Complement(v);
    SwapBytes(v);
    Swap(v, GroupD::Swap1);
}

// Takes no selector; group E holds selector 13 alone.
void EncryptE(uint16_t& v, const Keys& k) {
    v ^= k.KeyE;
    Complement(v);
    Swap(v, GroupE::Swap1);
    SwapBytes(v);
    v += N4;
    v ^= Transformed(HighOfKeyC(k), GroupE::KeyCHigh);
}

void DecryptE(uint16_t& v, const Keys& k) {
    v ^= Transformed(HighOfKeyC(k), GroupE::KeyCHigh);
    v -= N4;
    SwapBytes(v);
    Swap(v, GroupE::Swap1);
    Complement(v);
    v ^= k.KeyE;
}

// Takes no selector although group F spans 18 to 47 and 70 to 114, so an equal value enciphers
// alike under any of them.
void EncryptF(uint16_t& v, const Keys& k) {
    v ^= k.KeyE;
    SwapBytes(v);
    Swap(v, GroupF::Swap1);
    Complement(v);
    Swap(v, GroupF::Swap2);
    v += Transformed(k.KeyB, GroupF::KeyB);
    v ^= N5;
    v += Transformed(HighOfKeyC(k), GroupF::KeyCHigh);
}

void DecryptF(uint16_t& v, const Keys& k) {
    v -= Transformed(HighOfKeyC(k), GroupF::KeyCHigh);
    v ^= N5;
    v -= Transformed(k.KeyB, GroupF::KeyB);
    Swap(v, GroupF::Swap2);
    Complement(v);
    Swap(v, GroupF::Swap1);
    SwapBytes(v);
    v ^= k.KeyE;
}

// The marker word: the value is replaced by one that depends on the keys only, so there is no
// inverse.
void EncryptG(uint16_t& v, const Keys& k) {
    // KeyF + KeyD wraps to 16 bits; the incoming value is thrown away.
    v = static_cast<uint16_t>(k.KeyF + k.KeyD);
    Complement(v);
    SwapBytes(v);
    Swap(v, GroupG::Swap1);
    Swap(v, GroupG::Swap2);
    v ^= k.KeyA;
    v += N1;
    v ^= Transformed(HighOfKeyC(k), GroupG::KeyCHigh);
}

// The selector enters summed with KeyE as one wrapped term, so each of 49 to 56 and 58 shifts the
// value differently.
void EncryptH(uint16_t& v, uint16_t s, const Keys& k) {
    v ^= N5;
    Swap(v, GroupH::Swap1);
    SwapBytes(v);
    v += static_cast<uint16_t>(k.KeyE + s);
    Complement(v);
    Swap(v, GroupH::Swap2);
    v += Transformed(k.KeyB, GroupH::KeyB);
    v ^= Transformed(HighOfKeyC(k), GroupH::KeyCHigh);
}

void DecryptH(uint16_t& v, uint16_t s, const Keys& k) {
    v ^= Transformed(HighOfKeyC(k), GroupH::KeyCHigh);
    v -= Transformed(k.KeyB, GroupH::KeyB);
    Swap(v, GroupH::Swap2);
    Complement(v);
    v -= static_cast<uint16_t>(k.KeyE + s);
    SwapBytes(v);
    Swap(v, GroupH::Swap1);
    v ^= N5;
}

// Ends with two XORs in a row; DecryptI undoes them in strict reverse order.
void EncryptI(uint16_t& v, const Keys& k) {
    Swap(v, GroupI::Swap1);
    v += N6;
    Complement(v);
    SwapBytes(v);
    v ^= Transformed(HighOfKeyC(k), GroupI::KeyCHigh);
    v ^= Transformed(k.KeyA, GroupI::KeyA);
}

void DecryptI(uint16_t& v, const Keys& k) {
    v ^= Transformed(k.KeyA, GroupI::KeyA);
    v ^= Transformed(HighOfKeyC(k), GroupI::KeyCHigh);
    SwapBytes(v);
    Complement(v);
    v -= N6;
    Swap(v, GroupI::Swap1);
}

// The last step adds s + KeyE as one wrapped term, and DecryptK subtracts that same term first.
void EncryptK(uint16_t& v, uint16_t s, const Keys& k) {
    v ^= Transformed(k.KeyA, GroupK::KeyA);
    Swap(v, GroupK::Swap1);
    SwapBytes(v);
    Swap(v, GroupK::Swap2);
    Complement(v);
    v += static_cast<uint16_t>(s + k.KeyE);
}

void DecryptK(uint16_t& v, uint16_t s, const Keys& k) {
    v -= static_cast<uint16_t>(s + k.KeyE);
    Complement(v);
    Swap(v, GroupK::Swap2);
    SwapBytes(v);
    Swap(v, GroupK::Swap1);
    v ^= Transformed(k.KeyA, GroupK::KeyA);
}

// Takes no selector and uses KeyF whole.
void EncryptL(uint16_t& v, const Keys& k) {
    Swap(v, GroupL::Swap1);
    Complement(v);
    v ^= k.KeyF;
    SwapBytes(v);
    Swap(v, GroupL::Swap2);
    v += N7;
}

void DecryptL(uint16_t& v, const Keys& k) {
    v -= N7;
    Swap(v, GroupL::Swap2);
    SwapBytes(v);
    v ^= k.KeyF;
    Complement(v);
    Swap(v, GroupL::Swap1);
}

// Groups M and O take only the low byte of KeyC and KeyF, so information-area words can be
// deciphered before the full key is known.
void EncryptM(uint16_t& v, uint16_t s, uint8_t keyCLow, uint16_t keyF) {
    // keyCLow widens to 16 bits before Transformed, so its term starts with a zero high byte until
    // the byte swap in Transformed moves it.
    v += static_cast<uint16_t>(s + N4);
    Swap(v, GroupM::Swap1);
    SwapBytes(v);
    Complement(v);
    v ^= keyF;
    Swap(v, GroupM::Swap2);
    v ^= Transformed(keyCLow, GroupM::KeyCLow);
}

// Undoes EncryptM step by step; the selector and N4 come off last as one wrapped term.
void DecryptM(uint16_t& v, uint16_t s, uint8_t keyCLow, uint16_t keyF) {
    v ^= Transformed(keyCLow, GroupM::KeyCLow);
    Swap(v, GroupM::Swap2);
    v ^= keyF;
    Complement(v);
    SwapBytes(v);
    Swap(v, GroupM::Swap1);
    v -= static_cast<uint16_t>(s + N4);
}

// Serves both group O of the word cipher (selector 69) and the information-area rule O;
// DecryptWord69 calls its inverse for any selector.
void EncryptO(uint16_t& v, uint16_t s, uint16_t keyF) {
    v += static_cast<uint16_t>(s + N8);
    SwapBytes(v);
    Swap(v, GroupO::Swap1);
    Complement(v);
    v ^= keyF;
}

void DecryptO(uint16_t& v, uint16_t s, uint16_t keyF) {
    v ^= keyF;
    Complement(v);
    Swap(v, GroupO::Swap1);
    SwapBytes(v);
    v -= static_cast<uint16_t>(s + N8);
}
} // namespace C202

// TEncrypt201. Each group enciphers in the order listed; its decipher undoes those steps in
// reverse.
namespace C201 {
using namespace Cipher201;

// Each group is named by its first selector: S9 also takes 10 and 14 to 17, and S11 takes 12 and
// 59 to 63.
enum class Group { S0, S1To8, S9, S11, S13, S18To47, S48, S49, S57, S64To69, Unchanged };

// The cipher has no variant split, and selectors 70 upward, such as 70 or 200, are left unchanged.
Group GroupOf(uint16_t s) {
    if (s == 0)
        return Group::S0;
    if (s >= 1 && s <= 8)
        return Group::S1To8;
    if (s == 9 || s == 10 || (s >= 14 && s <= 17))
        return Group::S9;
    if (s == 11 || s == 12 || (s >= 59 && s <= 63))
        return Group::S11;
    if (s == 13)
        return Group::S13;
    if (s >= 18 && s <= 47)
        return Group::S18To47;
    if (s == 48)
        return Group::S48;
    if ((s >= 49 && s <= 56) || s == 58)
        return Group::S49;
    if (s == 57)
        return Group::S57;
    if (s >= 64 && s <= 69)
        return Group::S64To69;
    return Group::Unchanged; // 70 upward
}

// Takes no key, so selector 0 enciphers a value the same way under every key set.
void Encrypt0(uint16_t& v) {
    SwapBytes(v);
    Swap(v, Group0::Swap1);
    Complement(v);
}

void Decrypt0(uint16_t& v) {
    Complement(v);
    Swap(v, Group0::Swap1);
    SwapBytes(v);
}

// Constant + s is added as one wrapped term, so each selector from 1 to 8 shifts the value
// differently.
void Encrypt1To8(uint16_t& v, uint16_t s, const Keys& k) {
    v ^= PairWord(k);
    Swap(v, Group1To8::Swap1);
    Complement(v);
    SwapBytes(v);
    Swap(v, Group1To8::Swap2);
    v += static_cast<uint16_t>(Group1To8::Constant + s);
}

void Decrypt1To8(uint16_t& v, uint16_t s, const Keys& k) {
    v -= static_cast<uint16_t>(Group1To8::Constant + s);
    Swap(v, Group1To8::Swap2);
    SwapBytes(v);
    Complement(v);
    Swap(v, Group1To8::Swap1);
    v ^= PairWord(k);
}

// Takes no key: only the selector and a constant mix in.
void Encrypt9(uint16_t& v, uint16_t s) {
    v ^= s;
    SwapBytes(v);
    Swap(v, Group9::Swap1);
    Swap(v, Group9::Swap2);
    v += Group9::Constant;
}

void Decrypt9(uint16_t& v, uint16_t s) {
    v -= Group9::Constant;
    Swap(v, Group9::Swap2);
    Swap(v, Group9::Swap1);
    SwapBytes(v);
    v ^= s;
}

void Encrypt11(uint16_t& v, uint16_t s, const Keys& k) {
    v += k.KeyE;
    Complement(v);
    Swap(v, Group11::Swap1);
    SwapBytes(v);
    v += static_cast<uint16_t>(Group11::Constant + s);
}

void Decrypt11(uint16_t& v, uint16_t s, const Keys& k) {
    v -= static_cast<uint16_t>(Group11::Constant + s);
    SwapBytes(v);
    Swap(v, Group11::Swap1);
    Complement(v);
    v -= k.KeyE;
}

// Adds Group9::Constant, the same constant that Encrypt9 uses.
void Encrypt13(uint16_t& v) {
    Swap(v, Group13::Swap1);
    Swap(v, Group13::Swap2);
    SwapBytes(v);
    v += Group9::Constant;
}

void Decrypt13(uint16_t& v) {
    v -= Group9::Constant;
    SwapBytes(v);
    Swap(v, Group13::Swap2);
    Swap(v, Group13::Swap1);
}

void Encrypt18To47(uint16_t& v, const Keys& k) {
    v += k.KeyE;
    Swap(v, Group18To47::Swap1);
    SwapBytes(v);
    Complement(v);
    v ^= Group18To47::Constant;
}

void Decrypt18To47(uint16_t& v, const Keys& k) {
    v ^= Group18To47::Constant;
    Complement(v);
    SwapBytes(v);
    Swap(v, Group18To47::Swap1);
    v -= k.KeyE;
}

// The marker word: the value is replaced by one that depends on the keys only.
void Encrypt48(uint16_t& v, const Keys& k) {
    // Throws away the incoming value, as group G of the 202 cipher does.
    v = static_cast<uint16_t>(k.KeyF + k.KeyD);
    Swap(v, Group48::Swap1);
    Swap(v, Group48::Swap2);
    Swap(v, Group48::Swap3);
    SwapBytes(v);
    v += Group48::Constant;
}

// The last step, constant minus the value, is its own inverse.
void Encrypt49(uint16_t& v, uint16_t s, const Keys& k) {
    // KeyE + s is added first, so Decrypt49 subtracts it last.
    v += static_cast<uint16_t>(k.KeyE + s);
    SwapBytes(v);
    v = static_cast<uint16_t>(Group49::Constant - v);
}

// Subtracting from the constant again gives back the byte-swapped value, since c - (c - x) = x
// modulo 65536.
void Decrypt49(uint16_t& v, uint16_t s, const Keys& k) {
    v = static_cast<uint16_t>(Group49::Constant - v);
    SwapBytes(v);
    v -= static_cast<uint16_t>(k.KeyE + s);
}

void Encrypt57(uint16_t& v) {
    Swap(v, Group57::Swap1);
    SwapBytes(v);
    Swap(v, Group57::Swap2);
    v += Group57::Constant;
}

void Decrypt57(uint16_t& v) {
    v -= Group57::Constant;
    Swap(v, Group57::Swap2);
    SwapBytes(v);
    Swap(v, Group57::Swap1);
}

// KeyF enters by XOR first, so Decrypt64To69 applies it last.
void Encrypt64To69(uint16_t& v, uint16_t s, const Keys& k) {
    v ^= k.KeyF;
    Swap(v, Group64To69::Swap1);
    Complement(v);
    SwapBytes(v);
    v += static_cast<uint16_t>(Group64To69::Constant + s);
}

void Decrypt64To69(uint16_t& v, uint16_t s, const Keys& k) {
    v -= static_cast<uint16_t>(Group64To69::Constant + s);
    SwapBytes(v);
    Complement(v);
    Swap(v, Group64To69::Swap1);
    v ^= k.KeyF;
}
} // namespace C201

// Information-area words use the rules of groups M and O of TEncrypt202 by their own selectors.
enum class KeyWordRule { M, O, Unchanged };

// Selectors 64 to 68 and 70 take rule M and 69 takes rule O; any other, such as 71, passes
// unchanged. These sets differ from the word cipher's GroupOf, where 64 and 67 fall to J and 70
// falls to F.
KeyWordRule KeyWordRuleOf(uint16_t selector) {
    if ((selector >= 64 && selector <= 68) || selector == 70)
        return KeyWordRule::M;
    if (selector == 69)
        return KeyWordRule::O;
    return KeyWordRule::Unchanged;
}

} // namespace

// Holds a reference to the random source, which must therefore outlive this object.
TBaseEncrypt::TBaseEncrypt(RandomSource& random) : FRandom(random) {}

// The base class's word cipher leaves the word as it is in both directions; the real ciphers are
// TEncrypt202's and TEncrypt201's.
void TBaseEncrypt::EncryptWord(uint16_t&, const uint16_t&, uint8_t, uint8_t, const uint16_t&, const uint16_t&,
                               const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t&) {}

void TBaseEncrypt::DecryptWord(uint16_t&, const uint16_t&, uint8_t, uint8_t, const uint16_t&, const uint16_t&,
                               const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t&) {}

// The word operations are the same as the HID unit's.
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

// Indexes above 7 are ignored instead of shifting past the byte.
void TBaseEncrypt::SetBit8(uint8_t& B, unsigned index, bool on) {
    if (index > 7)
        return;
    const auto mask = static_cast<uint8_t>(1u << index);
    B = on ? static_cast<uint8_t>(B | mask) : static_cast<uint8_t>(B & ~mask);
}

// An index above 7 reads as a clear bit.
bool TBaseEncrypt::GetBit8(uint8_t B, unsigned index) {
    return index <= 7 && ((B >> index) & 1u) != 0;
}

void TBaseEncrypt::SwapBits8(uint8_t& B, unsigned i, unsigned j) {
    // With no bit on one side there is nothing to exchange; the other bit must survive.
    if (i > 7 || j > 7)
        return;
    // Bit i is saved before SetBit8 overwrites it with bit j.
    const bool bitI = GetBit8(B, i);
    SetBit8(B, i, GetBit8(B, j));
    SetBit8(B, j, bitI);
}

// Exchanges bits 0 to 3 with bits 4 to 7 pair by pair; for example 0x3C becomes 0xC3.
void TBaseEncrypt::SwapNibbles(uint8_t& B) {
    for (unsigned i = 0; i < 4; ++i)
        SwapBits8(B, i, i + 4);
}

void TBaseEncrypt::ScrambleByteA(uint8_t& B, uint8_t type) {
    Scramble(B, type, Encrypt::ScrambleA);
}

void TBaseEncrypt::ScrambleByteB(uint8_t& B, uint8_t type) {
    Scramble(B, type, Encrypt::ScrambleB);
}

// Caps the range at 256 so the draw fits a byte; a range of 1000 is drawn as 256.
uint8_t TBaseEncrypt::RandomByte(uint16_t range) {
    return static_cast<uint8_t>(FRandom.Random(std::min<uint32_t>(range, 256)));
}

// Applies the inverse of rule O whatever the selector is, without checking that it is 69.
void TBaseEncrypt::DecryptWord69(uint16_t& W, const uint16_t& Selector, const uint16_t& KeyF) {
    C202::DecryptO(W, Selector, KeyF);
}

// Deciphers an information-area word from keyLow and keyF alone, choosing the rule with
// KeyWordRuleOf.
void TBaseEncrypt::DecryptKeyWord(uint16_t& W, uint16_t selector, uint8_t keyLow, uint16_t keyF) {
    switch (KeyWordRuleOf(selector)) {
    case KeyWordRule::M:
        C202::DecryptM(W, selector, keyLow, keyF);
        break;
    case KeyWordRule::O:
        C202::DecryptO(W, selector, keyF);
        break;
    case KeyWordRule::Unchanged:
        break;
    }
}

void TBaseEncrypt::EncryptKeyWord(uint16_t& W, uint16_t selector, uint8_t keyLow, uint16_t keyF) {
    switch (KeyWordRuleOf(selector)) {
    case KeyWordRule::M:
        C202::EncryptM(W, selector, keyLow, keyF);
        break;
    case KeyWordRule::O:
        C202::EncryptO(W, selector, keyF);
        break;
    case KeyWordRule::Unchanged:
        break;
    }
}

// Computes a 4-bit check over MakeWord(P, A) by polynomial division. Multiplying by 16 in uint16_t
// drops the word's top nibble. Each of the 8 rounds XORs in poly shifted up 11 bits whenever bit
// 15 is set, then shifts left. The top 4 bits of what remains are ORed into P's high nibble, so
// any bits already set there stay set.
void TBaseEncrypt::CheckNibble(uint8_t& P, uint8_t A, uint8_t poly) {
    const auto divisor = static_cast<uint16_t>(poly * 2048);
    auto c = static_cast<uint16_t>(TConvertsByte::MakeWord(P, A) * 16);
    for (int round = 0; round < 8; ++round) {
        if (GetBit(c, 15))
            c ^= divisor;
        c = static_cast<uint16_t>(c * 2);
    }
    P = static_cast<uint8_t>(P | ((c >> 12) << 4));
}

// Chooses the rule by the selector's group; only group B reads Variant, and groups M and O receive
// KeyF (and M KeyC's low byte) instead of the whole key set.
void TEncrypt202::EncryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t Variant, uint8_t KeyByte,
                              const uint16_t& KeyA, const uint16_t& KeyB, const uint16_t& KeyC,
                              const uint16_t& KeyD, const uint16_t& KeyE, const uint16_t& KeyF) {
    using namespace C202;
    const Keys k{KeyByte, KeyA, KeyB, KeyC, KeyD, KeyE, KeyF};
    const uint16_t s = Selector;
    switch (GroupOf(s)) {
    case Group::A:
        EncryptA(Value, s, k);
        break;
    case Group::B:
        // Any Variant other than SecondSequenceVariant takes the first variant.
        if (Variant == SecondSequenceVariant)
            EncryptB2(Value, s, k);
        else
            EncryptB1(Value, s, k);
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
        EncryptO(Value, s, KeyF);
        break;
    }
}

// The word comes back only if the same selector, Variant and keys are given as to EncryptWord;
// groups G and J return the value unchanged.
void TEncrypt202::DecryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t Variant, uint8_t KeyByte,
                              const uint16_t& KeyA, const uint16_t& KeyB, const uint16_t& KeyC,
                              const uint16_t& KeyD, const uint16_t& KeyE, const uint16_t& KeyF) {
    using namespace C202;
    const Keys k{KeyByte, KeyA, KeyB, KeyC, KeyD, KeyE, KeyF};
    const uint16_t s = Selector;
    switch (GroupOf(s)) {
    case Group::A:
        DecryptA(Value, s, k);
        break;
    case Group::B:
        if (Variant == SecondSequenceVariant)
            DecryptB2(Value, s, k);
        else
            DecryptB1(Value, s, k);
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
        DecryptO(Value, s, KeyF);
        break;
    }
}

// Variant and KeyA to KeyC are ignored; Keys gets zeros in their places.
void TEncrypt201::EncryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t, uint8_t KeyByte,
                              const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t& KeyD,
                              const uint16_t& KeyE, const uint16_t& KeyF) {
    using namespace C201;
    const Keys k{KeyByte, 0, 0, 0, KeyD, KeyE, KeyF};
    const uint16_t s = Selector;
    switch (GroupOf(s)) {
    case Group::S0:
        Encrypt0(Value);
        break;
    case Group::S1To8:
        Encrypt1To8(Value, s, k);
        break;
    case Group::S9:
        Encrypt9(Value, s);
        break;
    case Group::S11:
        Encrypt11(Value, s, k);
        break;
    case Group::S13:
        Encrypt13(Value);
        break;
    case Group::S18To47:
        Encrypt18To47(Value, k);
        break;
    case Group::S48:
        Encrypt48(Value, k);
        break;
    case Group::S49:
        Encrypt49(Value, s, k);
        break;
    case Group::S57:
        Encrypt57(Value);
        break;
    case Group::S64To69:
        Encrypt64To69(Value, s, k);
        break;
    case Group::Unchanged:
        break;
    }
}

// Marker selector 48 and selectors 70 upward return the value unchanged.
void TEncrypt201::DecryptWord(uint16_t& Value, const uint16_t& Selector, uint8_t, uint8_t KeyByte,
                              const uint16_t&, const uint16_t&, const uint16_t&, const uint16_t& KeyD,
                              const uint16_t& KeyE, const uint16_t& KeyF) {
    using namespace C201;
    const Keys k{KeyByte, 0, 0, 0, KeyD, KeyE, KeyF};
    const uint16_t s = Selector;
    switch (GroupOf(s)) {
    case Group::S0:
        Decrypt0(Value);
        break;
    case Group::S1To8:
        Decrypt1To8(Value, s, k);
        break;
    case Group::S9:
        Decrypt9(Value, s);
        break;
    case Group::S11:
        Decrypt11(Value, s, k);
        break;
    case Group::S13:
        Decrypt13(Value);
        break;
    case Group::S18To47:
        Decrypt18To47(Value, k);
        break;
    case Group::S48:
        break; // the marker word has no inverse
    case Group::S49:
        Decrypt49(Value, s, k);
        break;
    case Group::S57:
        Decrypt57(Value);
        break;
    case Group::S64To69:
        Decrypt64To69(Value, s, k);
        break;
    case Group::Unchanged:
        break;
    }
}

} // namespace Encrypt
