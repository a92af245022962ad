#include "engine/core/string_compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/codec.h"

namespace zeb {
namespace {

std::string A(const char* utf8) {
    return rtl::Utf8ToAnsi(utf8);
}
std::u16string W(const char* utf8) {
    return rtl::Utf8ToWide(utf8);
}

TEST(CompareBuffers, StopsAtTheLengthLimitOrTheTerminator) {
    struct Case {
        const char* a;
        const char* b;
        std::int32_t limit;
        bool ci;
        int expected;
    };
    const Case cases[] = {
        {"abcdef", "abcxyz", 3, false, 0},
        {"abcdef", "abcxyz", 4, false, -1},
        {"abcdef", "abcxyz", -1, false, -1},
        {"abcdef", "abc", 3, false, 0},
        {"abcdef", "abc", 4, false, 1},
        {"ABCdef", "abcxyz", 3, true, 0},
        {"ABCdef", "abcxyz", 3, false, 1},
        {"x", "y", 0, false, 0},
        {"", "", -1, false, 0},
        {"", "a", -1, false, -1},
        {"Müller", "Muller", -1, false, 1},
        {"Müller", "Muller", 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b + " limit " + std::to_string(c.limit));
        const std::string a = A(c.a), b = A(c.b);
        EXPECT_EQ(CompareAnsiBuffers(a.c_str(), b.c_str(), c.limit, c.ci), c.expected);
        const std::u16string wa = W(c.a), wb = W(c.b);
        EXPECT_EQ(CompareWideBuffers(wa.c_str(), wb.c_str(), c.limit, c.ci), c.expected);
    }
    EXPECT_EQ(CompareAnsiBuffers(nullptr, "", -1, false), 0);
    EXPECT_EQ(CompareAnsiBuffers(nullptr, "a", -1, false), -1);
    EXPECT_EQ(CompareWideBuffers(u"a", nullptr, -1, false), 1);
}

TEST(CompareBuffers, SeesAPrefixKeyMarkerOnlyWhenTheValueFillsThePrefix) {
    // A key part holds the first bytes of the value, then a marker byte; the
    // comparison length covers the marker. A shorter value ends before it.
    const char full_marked[] = {'a', 'b', 'c', 'd', 1, 0};
    const char full_plain[] = {'a', 'b', 'c', 'd', 0, 0};
    const char short_marked[] = {'a', 'b', 0, 0, 1, 0};
    const char short_plain[] = {'a', 'b', 0, 0, 0, 0};
    EXPECT_EQ(CompareAnsiBuffers(full_marked, full_plain, 5, false), 1);
    EXPECT_EQ(CompareAnsiBuffers(short_marked, short_plain, 5, false), 0);
    EXPECT_EQ(CompareAnsiBuffers(full_marked, full_plain, 5, true), 1);
}

// Fixed-size parts are compared eight bytes at a time: every place of the
// first difference or zero, bytes after a zero, byte values with the top bit
// set and bounds inside and past the texts must order as the byte-by-byte
// comparison does.
TEST(CompareBuffers, FixedSizePartsOrderAsTextsCutAtTheirBound) {
    const std::string alphabet =
        A("aAbB0\xc3\xa1\xc3\x81\xc3\x9f") + std::string("\x01\x7f\xff", 3);
    std::mt19937 random(20261213);
    constexpr std::size_t kSize = 24;
    for (int trial = 0; trial < 20000; ++trial) {
        char a[kSize];
        char b[kSize];
        for (std::size_t i = 0; i < kSize; ++i) a[i] = alphabet[random() % alphabet.size()];
        // b shares a start of any length with a, then goes its own way.
        const std::size_t shared = random() % (kSize + 1);
        for (std::size_t i = 0; i < kSize; ++i)
            b[i] = i < shared ? a[i] : alphabet[random() % alphabet.size()];
        // Texts end early now and then, with other bytes behind their zero.
        if (random() % 2) a[random() % kSize] = 0;
        if (random() % 2) b[random() % kSize] = 0;
        const auto size = static_cast<std::int32_t>(random() % (kSize + 1));
        const bool ci = random() % 2 == 0;
        SCOPED_TRACE(trial);
        ASSERT_EQ(CompareAnsiBlocks(a, b, size, ci), CompareAnsiBuffers(a, -1, b, -1, size, ci));
    }
}

// Searches settle most comparisons at the first differing character alone.
// Every pair of byte values there (accents, case, the ligatures, zero as the
// end), before and after the first eight-byte word and at the block's end,
// with other bytes behind, must order as the character-by-character
// comparison does, and the quick answer must be that order or none.
TEST(CompareBuffers, TheFirstDifferenceDecidesAsTheFullComparisonDoes) {
    constexpr std::size_t kSize = 12;
    const std::string start = A("Maß\xc3\xa6Ol\xc3\xa9") + "xyz12";  // 12 bytes
    ASSERT_EQ(start.size(), kSize);
    std::mt19937 random(5);
    for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{8}, kSize - 1}) {
        for (int x = 0; x < 256; ++x) {
            for (int y = 0; y < 256; ++y) {
                char a[kSize];
                char b[kSize];
                std::memcpy(a, start.data(), kSize);
                std::memcpy(b, start.data(), kSize);
                a[at] = static_cast<char>(x);
                b[at] = static_cast<char>(y);
                for (std::size_t i = at + 1; i < kSize; ++i) {
                    a[i] = static_cast<char>(random() % 256);
                    b[i] = static_cast<char>(random() % 256);
                }
                const int quick =
                    QuickAnsiBlockOrder(reinterpret_cast<const unsigned char*>(a),
                                        reinterpret_cast<const unsigned char*>(b), kSize);
                for (const bool ci : {false, true}) {
                    const int full = CompareAnsiBuffers(a, -1, b, -1, kSize, ci);
                    if (quick != kOrderUndecided) {
                        ASSERT_EQ(quick, full) << at << ' ' << x << ' ' << y;
                    }
                    ASSERT_EQ(CompareAnsiBlocks(a, b, kSize, ci), full)
                        << at << ' ' << x << ' ' << y;
                }
            }
        }
    }
}

TEST(CompareBuffers, ReadsWideTextsAtAnyAlignment) {
    const std::u16string text = W("Müller");
    std::vector<unsigned char> record(3 + 2 * (text.size() + 1), 0xEE);
    std::memcpy(record.data() + 3, text.c_str(), 2 * (text.size() + 1));
    EXPECT_EQ(CompareWideBuffers(record.data() + 3, u"Muller", -1, false), 1);
    EXPECT_EQ(CompareWideBuffers(record.data() + 3, u"MÜLLER", -1, true), 0);
    EXPECT_EQ(CompareWideBuffers(record.data() + 3, u"Mullers", -1, false), -1);
    EXPECT_EQ(CompareWideBuffers(record.data() + 3, u"Mzz", 1, false), 0);
}

TEST(CompareText, TakesEmbeddedZerosAsTheLowestCharacter) {
    using namespace std::string_view_literals;
    EXPECT_EQ(CompareAnsiText("a\0b"sv, "a"sv), 1);
    EXPECT_EQ(CompareAnsiText("a\0b"sv, "a\x01"sv), -1);
    EXPECT_EQ(CompareWideText(u"a\0b"sv, u"a"sv), 1);
    EXPECT_TRUE(SameAnsiText("WerteStat", "WERTESTAT"));
    EXPECT_FALSE(SameAnsiText("WerteStat", "WerteStat2"));
    EXPECT_TRUE(SameWideText(u"Härte", u"HÄRTE"));
}

TEST(CaseMapping, MapsWindows1252Letters) {
    EXPECT_EQ(AnsiUpperCaseEngine(A("äöü ß àéîõ ÿ šžœ æø þ µ ª º abc ÷")),
              A("ÄÖÜ ß ÀÉÎÕ Ÿ ŠŽŒ ÆØ Þ µ ª º ABC ÷"));
    EXPECT_EQ(AnsiLowerCaseEngine(A("ÄÖÜ ß ÀÉÎÕ Ÿ ŠŽŒ ÆØ Þ ABC ×")),
              A("äöü ß àéîõ ÿ šžœ æø þ abc ×"));
    EXPECT_EQ(AnsiUpperCaseEngine(""), "");
}

TEST(CaseMapping, MapsWideTextConsistentlyWithTheEightBitMapping) {
    EXPECT_EQ(WideUpperCaseEngine(W("äöü ß àéîõ ÿ šžœ abc")), W("ÄÖÜ ß ÀÉÎÕ Ÿ ŠŽŒ ABC"));
    EXPECT_EQ(WideUpperCaseEngine(u"\u00FF"), u"\u0178");
    EXPECT_EQ(WideLowerCaseEngine(u"\u0178"), u"\u00FF");
    EXPECT_EQ(WideUpperCaseEngine(W("привет łódź αβγ")), W("ПРИВЕТ ŁÓDŹ ΑΒΓ"));
    EXPECT_EQ(WideLowerCaseEngine(W("ПРИВЕТ ŁÓDŹ ΑΒΓ")), W("привет łódź αβγ"));
    // One-way mappings stay as they are, so UPPER never joins what comparison keeps apart.
    EXPECT_EQ(WideUpperCaseEngine(u"\u0131\u017F\u00B5"), u"\u0131\u017F\u00B5");
    EXPECT_EQ(WideUpperCaseEngine(u""), u"");
    EXPECT_EQ(WideLowerCaseEngine(u""), u"");
}

// LIKE rows: text, pattern, escape character ('\0' = escaping off), result
// case-sensitive, result case-insensitive. Texts in UTF-8.
struct LikeCase {
    const char* text;
    const char* pattern;
    char escape;
    bool cs;
    bool ci;
};

const LikeCase kLikeCases[] = {
    {"abc", "a%", 0, true, true},
    {"abc", "a_c", 0, true, true},
    {"abc", "ab", 0, false, false},
    {"", "%", 0, true, true},
    {"", "_", 0, false, false},
    {"ABC", "abc", 0, false, true},
    {"a%b", "a\\%b", '\\', true, true},
    {"axb", "a\\%b", '\\', false, false},
    {"axb", "a\\%b", 0, false, false},
    {"a\\xb", "a\\%b", 0, true, true},
    // A rest made only of "%" matches the used-up text.
    {"a", "a%%", 0, true, true},
    {"", "%%", 0, true, true},
    {"ab", "%b%%", 0, true, true},
    {"abc", "%%%c", 0, true, true},
    {"", "", 0, true, true},
    {"a", "", 0, false, false},
    {"", "a", 0, false, false},
    {"abc", "%_%", 0, true, true},
    {"ab", "_%_", 0, true, true},
    {"a", "_%_", 0, false, false},
    {"abcabd", "%ab_", 0, true, true},
    {"abcabd", "%abc", 0, false, false},
    {"a_c", "a\\_c", '\\', true, true},
    {"abc", "a\\_c", '\\', false, false},
    {"a\\c", "a\\\\c", '\\', true, true},
    {"a!%", "a!!!%", '!', true, true},
    // An escape at the end has nothing to escape.
    {"a\\", "a\\", '\\', false, false},
    {"a", "a\\", '\\', false, false},
    {"ab", "%\\", '\\', false, false},
    {"Müller", "m_ller", 0, false, true},
    {"MÜLLER", "%ü%", 0, false, true},
    {"straße", "STRASSE", 0, false, false},
    {"STRAßE", "straße", 0, false, true},
    {"Ÿ", "ÿ", 0, false, true},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
     "%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%c", 0, false, false},
};

TEST(MatchLikePattern, MatchesTheLikeTableInBothCaseModes) {
    for (const LikeCase& c : kLikeCases) {
        SCOPED_TRACE(std::string("'") + c.text + "' LIKE '" + c.pattern + "'");
        const std::string text = A(c.text), pattern = A(c.pattern);
        const bool escaping = c.escape != 0;
        EXPECT_EQ(MatchLikePattern(text, pattern, escaping, false, c.escape), c.cs);
        EXPECT_EQ(MatchLikePattern(text, pattern, escaping, true, c.escape), c.ci);
    }
}

TEST(MatchLikePatternWide, MatchesTheLikeTableInBothCaseModes) {
    for (const LikeCase& c : kLikeCases) {
        SCOPED_TRACE(std::string("'") + c.text + "' LIKE '" + c.pattern + "'");
        const std::u16string text = W(c.text), pattern = W(c.pattern);
        const bool escaping = c.escape != 0;
        const auto escape = static_cast<char16_t>(c.escape);
        EXPECT_EQ(MatchLikePatternWide(text, pattern, escaping, false, escape), c.cs);
        EXPECT_EQ(MatchLikePatternWide(text, pattern, escaping, true, escape), c.ci);
    }
    EXPECT_TRUE(MatchLikePatternWide(W("ПРИВЕТ"), W("при%"), false, true, u'\\'));
    EXPECT_FALSE(MatchLikePatternWide(W("ПРИВЕТ"), W("при%"), false, false, u'\\'));
    EXPECT_TRUE(MatchLikePatternWide(u"\U0001F600x", u"__x", false, false, u'\\'));
}

TEST(MatchLikePattern, TakesWildcardsBeforeTheEscapeCharacter) {
    // With "%" as escape character, "%" still matches any run.
    EXPECT_TRUE(MatchLikePattern("abc", "a%", true, false, '%'));
    EXPECT_TRUE(MatchLikePattern("axc", "a_c", true, false, '_'));
}

}  // namespace
}  // namespace zeb
