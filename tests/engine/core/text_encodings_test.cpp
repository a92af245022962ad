/*
 * Tests the string format registry through FormatToPlain and PlainToFormat, which look up a coding
 * class by its number and decode or encode through it. The cases cover hex decoding that tolerates
 * prefixes and separators, round trips of every byte value at lengths around the 45-byte lines of
 * the UU and XX codings, fixed expected texts, and the exact EStringFormat messages for bad input
 * and unknown numbers. They also cover the registry's default and its unregister/register cycle,
 * and buffer overloads whose negative length means reading up to the terminator.
 */
#include "engine/core/text_encodings.h"

#include <gtest/gtest.h>

#include <string>

namespace zeb {
namespace {

// Format numbers as the registry keys them. Number 1, used inline below, passes text through
// unchanged, as the first ProduceTheStandardTexts case shows.
constexpr std::int32_t kHex = 16;
constexpr std::int32_t kHexLower = 1016;
constexpr std::int32_t kBase64 = 4196;
constexpr std::int32_t kUU = 21845;
constexpr std::int32_t kXX = 22616;

// Holds the byte values 0 to 255 in order, so substr(256 - length) takes the last bytes: length 3
// gives 0xFD, 0xFE, 0xFF, and length 256 also carries a zero byte that no encoder may stop at.
std::string AllBytes() {
    std::string s(256, '\0');
    for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(i);
    return s;
}

// Each input is decoded under both hex numbers, so hex decoding accepts upper- and lower-case
// digits, whichever variant is chosen.
TEST(StringFormats, HexDecodingSkipsPrefixesAndSeparators) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"$1F", "\x1F"},
        {"0x1F", "\x1F"},
        {"1F", "\x1F"},
        {"1f", "\x1F"},
        {"1F 2A", "\x1F\x2A"},
        {"{0x1F, 0x2A};", "\x1F\x2A"},  // the 0 of a later "0x" is no data either
        {"$1F $2A", "\x1F\x2A"},
        {"12 $1F", "\x1F"},  // the first marker starts the data
        {"1Fh", "\x1F"},
        {"DE:AD-be_ef", "\xDE\xAD\xBE\xEF"},
        {"1F2", "\x1F\x20"},  // a last lone digit is the high half of a byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatToPlain(c.text, kHex), c.bytes);
        EXPECT_EQ(FormatToPlain(c.text, kHexLower), c.bytes);
    }
}

TEST(StringFormats, EncodeAndDecodeEveryByte) {
    const std::string bytes = AllBytes();
    for (std::int32_t number : {1, kHex, kHexLower, kBase64, kUU, kXX}) {
        SCOPED_TRACE(number);
        // Lengths 1 to 3 cover every Base64 padding case, and 44, 45, 46 and 90 fall just short
        // of, exactly on and just past the 45-byte line of UU and XX, so line splitting is
        // exercised as well.
        for (std::size_t length : {1u, 2u, 3u, 44u, 45u, 46u, 90u, 256u}) {
            const std::string plain = bytes.substr(256 - length);
            EXPECT_EQ(FormatToPlain(PlainToFormat(plain, number), number), plain);
        }
    }
}

// Each row is checked in both directions: the plain bytes must encode to exactly this text, and
// the text must decode back to exactly these bytes.
TEST(StringFormats, ProduceTheStandardTexts) {
    struct Case {
        std::int32_t number;
        std::string plain;
        std::string text;
    };
    const Case cases[] = {
        {1, "abc", "abc"},
        {kHex, "\x01\xAB\xFF", "01ABFF"},
        {kHexLower, "\x01\xAB\xFF", "01abff"},
        {kBase64, "Man", "TWFu"},
        {kBase64, "Ma", "TWE="},
        {kBase64, "M", "TQ=="},
        {kBase64, "any carnal pleasure.", "YW55IGNhcm5hbCBwbGVhc3VyZS4="},
        {kUU, "Cat", "#0V%T"},
        {kUU, std::string(1, '\0'), "!````"},
        {kXX, "Cat", "1Eq3o"},
        // A 46-byte input: a full line of 45 bytes ('M' in UU, 'h' in XX), then one of 1.
        {kUU, std::string(46, '\0'), "M" + std::string(60, '`') + "!````"},
        {kXX, std::string(46, '\0'), "h" + std::string(60, '+') + "-++++"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PlainToFormat(c.plain, c.number), c.text);
        EXPECT_EQ(FormatToPlain(c.text, c.number), c.plain);
    }
}

// Spaces, brackets, parentheses and line breaks are skipped while decoding, so two Base64 groups
// with such characters between them join into one result: "TWFu" gives "Man" and "TWE=" gives
// "Ma".
TEST(StringFormats, DecodingSkipsTheListedCharacters) {
    EXPECT_EQ(FormatToPlain("TW Fu\r\n[TWE=]", kBase64), "ManMa");
    EXPECT_EQ(FormatToPlain("#0V%T\r\n", kUU), "Cat");
    EXPECT_EQ(FormatToPlain("(1Eq3o)\n", kXX), "Cat");
}

// ADD_FAILURE rather than FAIL keeps the loop running, so one missing exception does not hide the
// rest of the rows.
TEST(StringFormats, RejectInputOutsideTheAlphabet) {
    struct Case {
        std::int32_t number;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {kHex, "1G", "Input is not an valid Hexadecimal Format."},
        {kBase64, "TW.u", "Input is not an valid MIME Base 64 Format."},
        {kUU, "#0V%", "Input is not an valid UU Coding Format."},  // line cut short
        {kUU,
         "N"
         "````",
         "Input is not an valid UU Coding Format."},                // line of 46 bytes
        {kXX, "#0V%T", "Input is not an valid XX Coding Format."},  // '#' is no XX character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            FormatToPlain(c.text, c.number);
            ADD_FAILURE() << "no exception";
        } catch (const EStringFormat& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // The format classes themselves never read past a damaged text.
    EXPECT_THROW(TStringFormat_UU::Class()->DecodeText("M````"), EStringFormat);
}

// The message quotes the unknown number, and encoding with that number throws as well.
TEST(StringFormats, UnknownNumberRaisesNotExists) {
    try {
        FormatToPlain("abc", 7);
        FAIL() << "no exception";
    } catch (const EStringFormat& e) {
        EXPECT_EQ(e.Message(), "String Format \"7\" not exists.");
    }
    EXPECT_THROW(PlainToFormat("abc", 7), EStringFormat);
    EXPECT_EQ(FormatToPlain("", 7), "");  // empty input gives an empty result first
}

// A number of -1 selects the MIME64 class. The test unregisters XX and then registers it again, so
// it must end with that registration restored, or later uses of kXX would find no class.
TEST(StringFormats, RegistryFindsByNumberAndDefault) {
    EXPECT_EQ(FindStringFormat(-1), TStringFormat_MIME64::Class());
    EXPECT_EQ(FindStringFormat(21845), TStringFormat_UU::Class());
    EXPECT_EQ(FindStringFormat(7), nullptr);
    EXPECT_EQ(TStringFormat::Class()->FormatName(), "copy Input to Output");
    EXPECT_EQ(TStringFormat_XX::Class()->FormatName(), "XX Coding");

    UnregisterStringFormatClass(TStringFormat_XX::Class());
    EXPECT_EQ(FindStringFormat(kXX), nullptr);
    RegisterStringFormatClasses({TStringFormat_XX::Class()});
    EXPECT_EQ(FindStringFormat(kXX), TStringFormat_XX::Class());
}

// A negative length reads up to the zero: "414243" gives "ABC", while a length of 4 takes only
// "4142" and gives "AB". When encoding, an explicit length of 4 keeps the embedded zero, so
// "AB\0C" becomes "41420043".
TEST(StringFormats, BufferFormsStopAtTheTerminatorForNegativeLength) {
    const char text[] = "414243";
    EXPECT_EQ(FormatToPlain(text, -1, kHex), "ABC");
    EXPECT_EQ(FormatToPlain(text, 4, kHex), "AB");
    EXPECT_EQ(PlainToFormat("AB\0C", 4, kHex), "41420043");
}

}  // namespace
}  // namespace zeb
