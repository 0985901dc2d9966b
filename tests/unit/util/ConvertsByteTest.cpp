/*
 * Checks the byte helpers of TConvertsByte. It tests splitting a 16-bit word into its high and low
 * bytes and joining them back, and a round trip over all 65536 words. It also tests breaking bytes
 * and words into 4-bit nibbles, listed most significant first.
 */
#include "ConvertsByte.h"

#include <gtest/gtest.h>

TEST(ConvertsByte, SplitAndMakeWordAreHighByteFirst) {
    struct Case {
        uint16_t word;
        uint8_t high, low;
    };
    for (const Case c : {Case{0x1234, 0x12, 0x34}, Case{0x0000, 0, 0}, Case{0xFFFF, 0xFF, 0xFF},
                         Case{0x00FF, 0x00, 0xFF}, Case{0xFF00, 0xFF, 0x00}}) {
        // Both outputs start at 0xAA, which no case expects, so a SplitWord that left either
        // output unwritten would fail here.
        uint8_t high = 0xAA, low = 0xAA;
        TConvertsByte::SplitWord(c.word, high, low);
        EXPECT_EQ(high, c.high) << std::hex << c.word;
        EXPECT_EQ(low, c.low) << std::hex << c.word;
        EXPECT_EQ(TConvertsByte::MakeWord(c.high, c.low), c.word);
    }
}

TEST(ConvertsByte, MakeWordInvertsSplitWordForEveryWord) {
    // The counter is 32-bit so that the loop can end after 0xFFFF; a uint16_t counter would wrap
    // to 0 and never stop.
    for (uint32_t w = 0; w <= 0xFFFF; ++w) {
        uint8_t high, low;
        TConvertsByte::SplitWord(static_cast<uint16_t>(w), high, low);
        ASSERT_EQ(TConvertsByte::MakeWord(high, low), w);
    }
}

TEST(ConvertsByte, NibblesComeMostSignificantFirst) {
    EXPECT_EQ(TConvertsByte::SplitNibbles(0xF0), (std::array<uint8_t, 2>{15, 0}));
    EXPECT_EQ(TConvertsByte::SplitNibbles(0x0F), (std::array<uint8_t, 2>{0, 15}));
    EXPECT_EQ(TConvertsByte::SplitNibbles(0x00), (std::array<uint8_t, 2>{0, 0}));
    EXPECT_EQ(TConvertsByte::WordToNibbles(0x1A2B), (std::array<uint8_t, 4>{1, 10, 2, 11}));
    EXPECT_EQ(TConvertsByte::WordToNibbles(0xF00F), (std::array<uint8_t, 4>{15, 0, 0, 15}));
    EXPECT_EQ(TConvertsByte::WordToNibbles(0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}
