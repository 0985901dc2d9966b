#pragma once

#include <cstdint>

// Constants of the HID dongles' word cipher. They are a wire format shared with the dongle
// factory: every programmed dongle holds words enciphered with them, so a change here makes those
// dongles unreadable. The known-answer tests guard them.
namespace EncryptHID {

// Two bit positions (0..15) of a word whose bits are exchanged.
struct BitPair {
    unsigned i;
    unsigned j;
};

// How a key term is transformed before use: two bit swaps, a byte swap, then a complement when
// asked. The key words themselves are never changed.
struct KeyTransform {
    BitPair first;
    BitPair second;
    bool complement;
};

// Mixing constants. M1 serves groups A and G, M4 groups E and M, M5 groups F and H.
inline constexpr uint16_t M1 = 0x5B;
inline constexpr uint16_t M2 = 0xC6;
inline constexpr uint16_t M3 = 0x39;
inline constexpr uint16_t M4 = 0x8D;
inline constexpr uint16_t M5 = 0x74;
inline constexpr uint16_t M6 = 0xE2;
inline constexpr uint16_t M7 = 0x1F;
inline constexpr uint16_t M8 = 0xA9;

// Bit swaps and key transforms of each selector group, in the order the group applies them.
namespace GroupA {
inline constexpr BitPair Swap1{2, 13};
inline constexpr BitPair Swap2{5, 10};
inline constexpr KeyTransform KeyCHigh{{8, 3}, {14, 6}, false};
} // namespace GroupA

namespace GroupB {
inline constexpr BitPair Swap1{1, 14};
inline constexpr BitPair Swap2{7, 11};
inline constexpr KeyTransform KeyB{{0, 9}, {4, 12}, false};
inline constexpr KeyTransform KeyCHigh{{9, 1}, {15, 5}, true};
} // namespace GroupB

namespace GroupC {
inline constexpr BitPair Swap1{3, 8};
inline constexpr BitPair Swap2{6, 15};
inline constexpr KeyTransform KeyB{{2, 10}, {5, 13}, true};
} // namespace GroupC

namespace GroupD {
inline constexpr BitPair Swap1{0, 12};
inline constexpr BitPair Swap2{4, 9};
inline constexpr KeyTransform KeyCHigh{{10, 2}, {13, 7}, false};
} // namespace GroupD

namespace GroupE {
inline constexpr BitPair Swap1{6, 11};
inline constexpr KeyTransform KeyCHigh{{11, 0}, {12, 3}, true};
} // namespace GroupE

namespace GroupF {
inline constexpr BitPair Swap1{1, 10};
inline constexpr BitPair Swap2{3, 14};
inline constexpr KeyTransform KeyB{{6, 8}, {1, 15}, false};
inline constexpr KeyTransform KeyCHigh{{8, 5}, {12, 2}, false};
} // namespace GroupF

namespace GroupG {
inline constexpr BitPair Swap1{4, 13};
inline constexpr BitPair Swap2{2, 9};
inline constexpr KeyTransform KeyCHigh{{14, 1}, {9, 6}, true};
} // namespace GroupG

namespace GroupH {
inline constexpr BitPair Swap1{5, 8};
inline constexpr BitPair Swap2{0, 15};
inline constexpr KeyTransform KeyA{{3, 11}, {7, 10}, false};
inline constexpr KeyTransform KeyCHigh{{15, 4}, {10, 0}, false};
} // namespace GroupH

namespace GroupI {
inline constexpr BitPair Swap1{7, 12};
inline constexpr KeyTransform KeyA{{1, 13}, {6, 9}, true};
inline constexpr KeyTransform KeyCHigh{{8, 7}, {11, 2}, false};
} // namespace GroupI

namespace GroupK {
inline constexpr BitPair Swap1{2, 14};
inline constexpr BitPair Swap2{4, 11};
inline constexpr KeyTransform KeyA{{0, 8}, {5, 15}, false};
} // namespace GroupK

namespace GroupL {
inline constexpr BitPair Swap1{3, 13};
inline constexpr BitPair Swap2{1, 9};
} // namespace GroupL

namespace GroupM {
inline constexpr BitPair Swap1{6, 10};
inline constexpr BitPair Swap2{0, 14};
inline constexpr KeyTransform KeyCLow{{2, 12}, {7, 8}, false};
} // namespace GroupM

namespace GroupO {
inline constexpr BitPair Swap1{5, 11};
} // namespace GroupO

} // namespace EncryptHID
