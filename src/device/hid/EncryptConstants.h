#pragma once

#include <array>
#include <cstdint>

// Constants of the legacy dongles' byte scramblers and word ciphers. They are a wire format shared
// with the dongle factory: every programmed dongle holds words enciphered with them, so a change
// here makes those dongles unreadable. The known-answer tests guard them. They are kept apart
// from the HID dongles' cipher on purpose.
namespace Encrypt {

// Two bit positions of a word (0..15) or a byte (0..7) whose bits are exchanged.
struct BitPair {
    unsigned i;
    unsigned j;
};

// How a key term is transformed before use: a byte swap, two bit swaps, then a complement when
// asked. The key words themselves are never changed.
struct KeyTransform {
    BitPair first;
    BitPair second;
    bool complement;
};

// One byte scrambler type: two bit swaps, then a nibble swap and a complement when asked.
struct ByteScramble {
    BitPair first;
    BitPair second;
    bool nibbles;
    bool complement;
};

inline constexpr std::array<ByteScramble, 3> ScrambleA{{
    {{0, 5}, {2, 7}, true, false},
    {{1, 6}, {3, 4}, false, true},
    {{0, 3}, {5, 6}, true, true},
}};

inline constexpr std::array<ByteScramble, 3> ScrambleB{{
    {{1, 7}, {2, 4}, false, true},
    {{0, 6}, {3, 5}, true, false},
    {{1, 2}, {4, 6}, true, true},
}};

// The Variant byte that selects the second step sequence of selectors 1 to 8.
inline constexpr uint8_t SecondSequenceVariant = 0xD6;

// TEncrypt202: mixing constants. N1 serves groups A and G, N4 groups E and M, N5 groups F and H;
// N2 and N9 are the first and second sequences of group B.
namespace Cipher202 {
inline constexpr uint16_t N1 = 0x6A;
inline constexpr uint16_t N2 = 0x2D;
inline constexpr uint16_t N3 = 0x93;
inline constexpr uint16_t N4 = 0x4E;
inline constexpr uint16_t N5 = 0xD9;
inline constexpr uint16_t N6 = 0x17;
inline constexpr uint16_t N7 = 0xF1;
inline constexpr uint16_t N8 = 0x85;
inline constexpr uint16_t N9 = 0xB4;

// Bit swaps and key transforms of each selector group, in the order the group applies them.
namespace GroupA {
inline constexpr BitPair Swap1{1, 12};
inline constexpr BitPair Swap2{4, 14};
inline constexpr KeyTransform KeyCHigh{{3, 9}, {6, 13}, false};
} // namespace GroupA

namespace GroupB1 {
inline constexpr BitPair Swap1{2, 11};
inline constexpr BitPair Swap2{5, 15};
inline constexpr KeyTransform KeyB{{0, 10}, {7, 13}, true};
inline constexpr KeyTransform KeyCHigh{{1, 8}, {4, 12}, false};
} // namespace GroupB1

namespace GroupB2 {
inline constexpr BitPair Swap1{3, 10};
inline constexpr BitPair Swap2{0, 13};
inline constexpr KeyTransform KeyB{{2, 14}, {5, 9}, false};
inline constexpr KeyTransform KeyCHigh{{6, 11}, {0, 15}, true};
} // namespace GroupB2

namespace GroupC {
inline constexpr BitPair Swap1{4, 9};
inline constexpr BitPair Swap2{7, 14};
inline constexpr KeyTransform KeyA{{1, 11}, {3, 12}, true};
} // namespace GroupC

namespace GroupD {
inline constexpr BitPair Swap1{0, 11};
inline constexpr BitPair Swap2{6, 13};
inline constexpr KeyTransform KeyCHigh{{2, 15}, {5, 10}, true};
} // namespace GroupD

namespace GroupE {
inline constexpr BitPair Swap1{3, 15};
inline constexpr KeyTransform KeyCHigh{{4, 8}, {7, 11}, false};
} // namespace GroupE

namespace GroupF {
inline constexpr BitPair Swap1{2, 12};
inline constexpr BitPair Swap2{5, 8};
inline constexpr KeyTransform KeyB{{6, 14}, {1, 10}, true};
inline constexpr KeyTransform KeyCHigh{{0, 9}, {3, 13}, false};
} // namespace GroupF

namespace GroupG {
inline constexpr BitPair Swap1{1, 15};
inline constexpr BitPair Swap2{6, 10};
inline constexpr KeyTransform KeyCHigh{{5, 12}, {2, 8}, false};
} // namespace GroupG

namespace GroupH {
inline constexpr BitPair Swap1{4, 13};
inline constexpr BitPair Swap2{0, 9};
inline constexpr KeyTransform KeyB{{7, 12}, {3, 8}, false};
inline constexpr KeyTransform KeyCHigh{{1, 14}, {6, 15}, true};
} // namespace GroupH

namespace GroupI {
inline constexpr BitPair Swap1{5, 14};
inline constexpr KeyTransform KeyA{{2, 9}, {4, 15}, false};
inline constexpr KeyTransform KeyCHigh{{7, 10}, {0, 12}, true};
} // namespace GroupI

namespace GroupK {
inline constexpr BitPair Swap1{3, 11};
inline constexpr BitPair Swap2{6, 12};
inline constexpr KeyTransform KeyA{{1, 13}, {5, 11}, true};
} // namespace GroupK

namespace GroupL {
inline constexpr BitPair Swap1{0, 14};
inline constexpr BitPair Swap2{7, 9};
} // namespace GroupL

namespace GroupM {
inline constexpr BitPair Swap1{2, 10};
inline constexpr BitPair Swap2{4, 12};
inline constexpr KeyTransform KeyCLow{{1, 9}, {6, 14}, true};
} // namespace GroupM

namespace GroupO {
inline constexpr BitPair Swap1{3, 12};
} // namespace GroupO
} // namespace Cipher202

// TEncrypt201: one mixing constant and the bit swaps of each selector group.
namespace Cipher201 {
namespace Group0 {
inline constexpr BitPair Swap1{5, 10};
} // namespace Group0

namespace Group1To8 {
inline constexpr uint16_t Constant = 0x3C;
inline constexpr BitPair Swap1{2, 13};
inline constexpr BitPair Swap2{6, 9};
} // namespace Group1To8

// Selectors 9, 10, 14 to 17; its constant also serves selector 13.
namespace Group9 {
inline constexpr uint16_t Constant = 0xA5;
inline constexpr BitPair Swap1{1, 12};
inline constexpr BitPair Swap2{7, 11};
} // namespace Group9

// Selectors 11, 12, 59 to 63.
namespace Group11 {
inline constexpr uint16_t Constant = 0x68;
inline constexpr BitPair Swap1{4, 14};
} // namespace Group11

namespace Group13 {
inline constexpr BitPair Swap1{0, 10};
inline constexpr BitPair Swap2{3, 15};
} // namespace Group13

namespace Group18To47 {
inline constexpr uint16_t Constant = 0xD3;
inline constexpr BitPair Swap1{6, 12};
} // namespace Group18To47

namespace Group48 {
inline constexpr uint16_t Constant = 0x29;
inline constexpr BitPair Swap1{1, 9};
inline constexpr BitPair Swap2{2, 14};
inline constexpr BitPair Swap3{5, 11};
} // namespace Group48

// Selectors 49 to 56 and 58.
namespace Group49 {
inline constexpr uint16_t Constant = 0x96;
} // namespace Group49

namespace Group57 {
inline constexpr uint16_t Constant = 0x4B;
inline constexpr BitPair Swap1{3, 13};
inline constexpr BitPair Swap2{7, 8};
} // namespace Group57

namespace Group64To69 {
inline constexpr uint16_t Constant = 0xE7;
inline constexpr BitPair Swap1{4, 11};
} // namespace Group64To69
} // namespace Cipher201

} // namespace Encrypt
