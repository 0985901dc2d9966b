/*
 * Tests TStringProcess's conversions between std::string and byte vectors. Every byte, zero and
 * 0xFF included, keeps its value and place in both directions, and all 256 byte values round-trip.
 * RemoveChar drops every occurrence of one character and nothing else.
 */
#include "untStringProcess.h"

#include <gtest/gtest.h>

using Bytes = std::vector<uint8_t>;

TEST(StringProcess, TextToBytesKeepsEveryCharacterInOrder) {
    EXPECT_EQ(TStringProcess::TextToBytes(std::string(16, ' ')), Bytes(16, 0x20));
    EXPECT_EQ(TStringProcess::TextToBytes(""), Bytes{});
    // The length argument is needed, since a plain literal would stop at the embedded zero byte.
    EXPECT_EQ(TStringProcess::TextToBytes(std::string("A\0\xFF", 3)), (Bytes{0x41, 0x00, 0xFF}));
}

TEST(StringProcess, BytesToTextKeepsZeroBytes) {
    const std::string text = TStringProcess::BytesToText({0x41, 0x00, 0x42});
    ASSERT_EQ(text.size(), 3u);
    EXPECT_EQ(text[1], '\0');
    EXPECT_EQ(TStringProcess::RemoveChar(text, '\0'), "AB");
    EXPECT_EQ(TStringProcess::BytesToText({}), "");
}

TEST(StringProcess, ConversionsAreInversesOverAllByteValues) {
    // Holds each byte value once, in order from 0 to 255.
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    const std::string text = TStringProcess::BytesToText(all);
    EXPECT_EQ(text.size(), 256u);
    EXPECT_EQ(TStringProcess::TextToBytes(text), all);
}

TEST(StringProcess, RemoveCharDropsEveryOccurrenceOnly) {
    EXPECT_EQ(TStringProcess::RemoveChar(std::string("\0\0a\0b\0", 6), '\0'), "ab");
    EXPECT_EQ(TStringProcess::RemoveChar("a b  c ", ' '), "abc");
    EXPECT_EQ(TStringProcess::RemoveChar("abc", 'x'), "abc");
    EXPECT_EQ(TStringProcess::RemoveChar("", '\0'), "");
}
