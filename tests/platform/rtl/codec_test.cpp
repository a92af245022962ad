/*
 * Checks the conversions between Windows-1252, UTF-16 and UTF-8 and the strict UTF-8 check. Every
 * single byte must survive a round trip through both Unicode forms. Characters with no
 * Windows-1252 byte become '?'. Invalid UTF-8 is handled in two ways: Utf8ToAnsi keeps the invalid
 * bytes as Windows-1252, and Utf8ToWide puts U+FFFD in their place. Embedded zeros pass through,
 * and WideLength takes a null pointer.
 */
#include "platform/rtl/codec.h"

#include <gtest/gtest.h>

namespace rtl {
namespace {

// Returns the 256 byte values 0 to 255 in order, zero included, as one string.
std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

TEST(Codec, EveryWindows1252ByteRoundTripsThroughUtf16AndUtf8) {
    const std::string bytes = AllBytes();
    const std::u16string wide = AnsiToWide(bytes);
    // Each byte maps to exactly one UTF-16 unit; none is dropped or combined.
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(WideToAnsi(wide), bytes);

    const std::string utf8 = AnsiToUtf8(bytes);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(Utf8ToAnsi(utf8), bytes);
    EXPECT_EQ(Utf8ToWide(utf8), wide);
    EXPECT_EQ(WideToUtf8(wide), utf8);
}

TEST(Codec, MapsTheWindows1252SpecialRange) {
    struct Case {
        unsigned char byte;
        char16_t wide;
    };
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D map to the code point of the same number, unlike their
    // neighbours in 0x80 to 0x9F, so every byte still has a character and round trips.
    const Case cases[] = {
        {0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D},
        {0x8F, 0x008F}, {0x90, 0x0090}, {0x92, 0x2019}, {0x96, 0x2013}, {0x99, 0x2122},
        {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xC4, 0x00C4}, {0xDF, 0x00DF},
        {0xFC, 0x00FC}, {0xFF, 0x00FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        const std::string ansi(1, static_cast<char>(c.byte));
        EXPECT_EQ(AnsiToWide(ansi), std::u16string(1, c.wide));
        EXPECT_EQ(WideToAnsi(std::u16string(1, c.wide)), ansi);
    }
    EXPECT_EQ(AnsiToUtf8("\x80"), "\xE2\x82\xAC");
    // The three-byte sequence is converted as one unit, and the ASCII after it is left unchanged.
    EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC 5"), "\x80 5");
}

TEST(Codec, CharactersOutsideWindows1252BecomeQuestionMarks) {
    // C1 control U+0080 (0x80 is the euro sign), CJK, Cyrillic, one emoji as a pair.
    EXPECT_EQ(WideToAnsi(u"\u0080|\u65E5\u672C|\u0416|\U0001F600|x"), "?|??|?|?|x");
    EXPECT_EQ(Utf8ToAnsi("\xE6\x97\xA5 \xF0\x9F\x98\x80"), "? ?");
    // An unpaired surrogate is one unknown character.
    EXPECT_EQ(WideToAnsi(std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)}), "a?b?");
}

// Valid UTF-8 sequences are decoded, while each byte that is not part of a valid sequence is kept
// as it stands as a Windows-1252 byte. Text saved by an old editor therefore reads the same as
// before.
TEST(Codec, Utf8ToAnsiTakesInvalidBytesAsWindows1252) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string ansi;
    };
    const Case cases[] = {
        {"plain Windows-1252 umlauts",
         "M\xE4nner \xFC"
         "ber",
         "M\xE4nner \xFC"
         "ber"},
        {"mixed valid and invalid", "\xC3\xA4=\xE4", "\xE4=\xE4"},
        {"truncated sequence at the end", "ab\xE2\x82", "ab\xE2\x82"},
        {"truncated sequence before ASCII", "\xE2\x82x", "\xE2\x82x"},
        {"overlong slash", "\xC0\xAF", "\xC0\xAF"},
        {"encoded surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
        {"lone continuation", "\x80\x80", "\x80\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
        // Every case here also fails IsValidUtf8, so this fallback only covers input that the
        // check rejects.
        EXPECT_FALSE(IsValidUtf8(c.utf8));
    }
}

TEST(Codec, ValidatesUtf8Strictly) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xEF\xBF\xBD", true},      // U+FFFD
        {"\xC3", false},
        {"\xC3\x28", false},
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x9F\xBF", false},      // overlong
        {"\xF0\x8F\xBF\xBF", false},  // overlong
        {"\xED\xBF\xBF", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\xE4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(IsValidUtf8(c.text), c.valid);
    }
}

TEST(Codec, Utf8AndUtf16HandleSurrogatePairsAndReplaceInvalidInput) {
    const std::u16string emoji = u"a\U0001F600b";
    // The emoji takes two UTF-16 units, so "a", the pair and "b" make 4.
    ASSERT_EQ(emoji.size(), 4u);
    EXPECT_EQ(WideToUtf8(emoji),
              "a\xF0\x9F\x98\x80"
              "b");
    EXPECT_EQ(Utf8ToWide("a\xF0\x9F\x98\x80"
                         "b"),
              emoji);

    // Unpaired surrogates: high at the end, high before a non-surrogate, lone low.
    EXPECT_EQ(WideToUtf8(std::u16string{u'x', char16_t(0xD83D)}), "x\xEF\xBF\xBD");
    EXPECT_EQ(WideToUtf8(std::u16string{char16_t(0xD83D), u'y'}), "\xEF\xBF\xBDy");
    EXPECT_EQ(WideToUtf8(std::u16string{char16_t(0xDE00), char16_t(0xD83D)}),
              "\xEF\xBF\xBD\xEF\xBF\xBD");

    // One U+FFFD per invalid sequence (its longest possible prefix), then decoding resumes.
    EXPECT_EQ(Utf8ToWide("\xE2\x82x"), u"\uFFFDx");
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98"), u"\uFFFD");
    // Each lone continuation byte is its own invalid sequence, which gives two replacements.
    EXPECT_EQ(Utf8ToWide("\x80\x80"), u"\uFFFD\uFFFD");
    // 0xED 0xA0 is not a valid prefix, since it would encode a surrogate, so each of the three
    // bytes is replaced on its own.
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
    // 0xC0 never starts a valid sequence, so 0xC0 and 0xAF each get a U+FFFD, and decoding resumes
    // at '!'.
    EXPECT_EQ(Utf8ToWide("\xC0\xAF!"), u"\uFFFD\uFFFD!");
}

TEST(Codec, EmbeddedZerosAreKept) {
    const std::string ansi("a\0b", 3);
    // A zero byte does not end the string: all 3 units come through.
    EXPECT_EQ(AnsiToWide(ansi), std::u16string(u"a\0b", 3));
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(ansi)), ansi);
}

TEST(Codec, WideLengthCountsToTheTerminatingZero) {
    EXPECT_EQ(WideLength(u"Pr\u00FCfung"), 7u);
    EXPECT_EQ(WideLength(u""), 0u);
    // A null pointer counts as an empty string.
    EXPECT_EQ(WideLength(nullptr), 0u);
}

}  // namespace
}  // namespace rtl
