/*
 * Checks the Windows-1252 case helpers: each letter pair must map both ways, bytes without a
 * partner must come back unchanged, and the whole-string comparisons must fold letters beyond
 * ASCII too.
 */
#include "platform/rtl/text_case.h"

#include <gtest/gtest.h>

namespace rtl {
namespace {

// The helpers take and return char, so bytes above 0x7F may arrive as negative values where char
// is signed, and they must still map.
TEST(TextCase, FoldsWindows1252LettersBothWays) {
    struct Pair {
        char lower;
        char upper;
    };
    const Pair pairs[] = {{'a', 'A'},       {'z', 'Z'},       {'\xE4', '\xC4'},   // ä Ä
                          {'\xF6', '\xD6'}, {'\xFC', '\xDC'}, {'\xFE', '\xDE'},   // ö ü þ
                          {'\x9A', '\x8A'}, {'\x9C', '\x8C'}, {'\xFF', '\x9F'}};  // š œ ÿ
    for (const auto& p : pairs) {
        EXPECT_EQ(AnsiUpperChar(p.lower), p.upper);
        EXPECT_EQ(AnsiLowerChar(p.upper), p.lower);
    }
    // No capital: sharp s, micro sign, division sign; digits and symbols stay.
    for (char c : {'\xDF', '\xB5', '\xF7', '\xD7', '1', '%'}) {
        EXPECT_EQ(AnsiUpperChar(c), c);
        EXPECT_EQ(AnsiLowerChar(c), c);
    }
}

// When one text is a prefix of the other, CompareText puts the shorter first. A prefix longer than
// the text never matches. AnsiUpperCase leaves a byte without a capital in place, so the length
// never changes.
TEST(TextCase, ComparesWithoutRegardToCase) {
    EXPECT_TRUE(SameText("M\xFCller", "M\xDCLLER"));
    EXPECT_FALSE(SameText("Muller", "M\xFCller"));
    EXPECT_FALSE(SameText("abc", "abcd"));
    EXPECT_TRUE(StartsWithText("WerteStat", "werte"));
    EXPECT_FALSE(StartsWithText("Wert", "werte"));
    EXPECT_EQ(CompareText("abc", "ABC"), 0);
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_LT(CompareText("ab", "ABC"), 0);
    EXPECT_GT(CompareText("b", "A"), 0);
    EXPECT_EQ(AnsiUpperCase("stra\xDF"
                            "e"),
              "STRA\xDF"
              "E");
    EXPECT_EQ(AnsiLowerCase("\xC4RGER"), "\xE4rger");
}

}  // namespace
}  // namespace rtl
