/*
 * Tests the password coding: HashPasswordHex must return the uppercase hex MD5 digest,
 * FoldHexPairs adds neighbouring bytes from the start modulo 256, and EncodeLoginPassword is
 * checked against these. The empty password must encode to the fold of its digest's hex
 * characters. Random inputs must always give 16 codes in a fixed range, and the encoding must be
 * case-sensitive.
 */
#include "untCoding.h"

#include <gtest/gtest.h>

#include <random>

TEST(Coding, HashPasswordHexIsUpperCaseMd5) {
    // RFC 1321 test suite.
    const std::pair<const char*, const char*> cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& [text, hex] : cases)
        EXPECT_EQ(TCoding::HashPasswordHex(text), hex) << text;
    // "a\0b" has length 3. Hashing it must be stable and must differ from "a", which shows the
    // whole std::string is hashed, not just the part before the NUL.
    EXPECT_EQ(TCoding::HashPasswordHex(std::string("a\0b", 3)),
              TCoding::HashPasswordHex(std::string("a\0b", 3)));
    EXPECT_NE(TCoding::HashPasswordHex(std::string("a\0b", 3)), TCoding::HashPasswordHex("a"));
}

// Output byte i is input[2i] + input[2i+1], so 32 bytes fold to 16; 30 + 31 gives 61, and 200 +
// 100 = 300 wraps to 44.
TEST(Coding, FoldHexPairsAddsNeighboursFromTheStart) {
    std::vector<uint8_t> input(32);
    for (int i = 0; i < 32; ++i)
        input[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> folded = TCoding::FoldHexPairs(input);
    ASSERT_EQ(folded.size(), 16u);
    EXPECT_EQ(folded[0], 0 + 1);
    EXPECT_EQ(folded[15], 30 + 31);
    EXPECT_EQ(TCoding::FoldHexPairs({200, 100}), std::vector<uint8_t>{44}); // modulo 256
    // Swapping a pair's characters folds to the same byte: the coding is not one-to-one.
    EXPECT_EQ(TCoding::FoldHexPairs({'A', '7'}), TCoding::FoldHexPairs({'7', 'A'}));
}

// 'D' and '4' are 68 and 52, giving 120. "EC" gives 69 + 67 = 136, which exceeds the char range on
// signed-char platforms, hence char(136).
TEST(Coding, EmptyPasswordEncodesToTheFoldOfTheEmptyDigest) {
    // D4 1D 8C D9 8F 00 B2 04 E9 80 09 98 EC F8 42 7E, each pair's two character codes added.
    const std::string expected = {120, 117, 123, 125, 126,       96,  116, 100,
                                  126, 104, 105, 113, char(136), 126, 102, 124};
    EXPECT_EQ(EncodeLoginPassword(""), expected);
}

// The bounds follow from uppercase hex: "00" folds to 48 + 48 = 96 and "FF" to 70 + 70 = 140. The
// random inputs are 0 to 19 bytes long and may contain any byte, NUL included.
TEST(Coding, EncodingsAreSixteenPrintableCodesAndCaseSensitive) {
    EXPECT_NE(EncodeLoginPassword("Password12345678"), EncodeLoginPassword("password12345678"));
    EXPECT_EQ(EncodeLoginPassword("Password12345678"), EncodeLoginPassword("Password12345678"));

    std::mt19937 random(7);
    for (int n = 0; n < 500; ++n) {
        std::string typed(random() % 20, '\0');
        for (char& c : typed)
            c = static_cast<char>(random() % 256);
        const std::string encoded = EncodeLoginPassword(typed);
        ASSERT_EQ(encoded.size(), 16u);
        for (const char c : encoded) {
            const auto code = static_cast<unsigned char>(c);
            ASSERT_GE(code, 96);
            ASSERT_LE(code, 140);
        }
    }
}
