/*
 * Converts text between the 8-bit code page, UTF-16 and UTF-8, passing each code point through
 * AnsiCharToWide or WideCharToAnsi. Bytes 0x80–0x9F go through the table, every other byte maps to
 * the code point of the same number, and a code point with no byte becomes '?'. DecodeUtf8 and
 * NextCodePoint read one code point and say how far to advance. The public functions differ in how
 * they treat a bad sequence: Utf8ToWide writes U+FFFD, Utf8ToAnsi keeps the raw byte and
 * IsValidUtf8 answers false.
 */
#include "platform/rtl/codec.h"

#include <array>
#include <cstdint>

namespace rtl {
namespace {

// U+FFFD, written for invalid UTF-8 in Utf8ToWide and for unpaired surrogates.
constexpr char16_t kReplacement = 0xFFFD;

// Bytes 0x80-0x9F; every other byte is the Latin-1 character of the same
// number. The undefined bytes keep their own number.
constexpr std::array<char16_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// When valid is false, code_point is 0 and only length is meaningful.
struct Utf8Sequence {
    char32_t code_point;
    std::size_t length;  // bytes consumed; at least 1
    bool valid;
};

// Decodes the sequence at text[pos]. An invalid one reports the length of its
// longest prefix that could have started a valid sequence (at least 1 byte).
Utf8Sequence DecodeUtf8(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t trailing;
    // Only the second byte gets these narrower limits. Example: E0 9F fails at length 1, because
    // 9F < A0 would encode below U+0800.
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    char32_t code_point;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) high = 0x9F;  // surrogates U+D800-U+DFFF
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        // Continuation bytes, the overlong leads C0 and C1, and F5–FF are rejected one byte at a
        // time.
        return {0, 1, false};
    }

    std::size_t length = 1;
    for (std::size_t i = 0; i < trailing; ++i) {
        // A sequence cut off by the end of the text reports the bytes read so far. Example: a
        // trailing E2 82 gives {0, 2, false}.
        if (pos + length >= text.size()) return {0, length, false};
        const auto byte = static_cast<unsigned char>(text[pos + length]);
        const unsigned char min = i == 0 ? low : 0x80;
        const unsigned char max = i == 0 ? high : 0xBF;
        if (byte < min || byte > max) return {0, length, false};
        code_point = (code_point << 6) | (byte & 0x3F);
        ++length;
    }
    return {code_point, length, true};
}

// Expects c ≤ 0x10FFFF and no lone surrogate; the decoders and the table supply only such values.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Example: U+1F600 gives 0xF600 after the subtraction, then 0xD800 + 0x3D = 0xD83D and 0xDC00 +
// 0x200 = 0xDE00.
void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// Reads one code point from UTF-16 at text[pos]; an unpaired surrogate reads
// as U+FFFD. Advances pos.
char32_t NextCodePoint(std::u16string_view text, std::size_t& pos) {
    const char32_t c = text[pos++];
    if (IsHighSurrogate(c)) {
        if (pos < text.size() && IsLowSurrogate(text[pos])) {
            const char32_t low = text[pos++];
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        return kReplacement;
    }
    if (IsLowSurrogate(c)) return kReplacement;
    return c;
}

}  // namespace

char16_t AnsiCharToWide(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // The byte's offset from 0x80 indexes the 32-entry table.
    if (byte >= 0x80 && byte <= 0x9F) return kHighControlRange[byte - 0x80];
    return byte;
}

char WideCharToAnsi(char32_t code_point) {
    // ASCII and A0–FF map straight back; any other code point, 0x80–0x9F included, must be found
    // in the table.
    if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
        return static_cast<char>(code_point);
    }
    for (std::size_t i = 0; i < kHighControlRange.size(); ++i) {
        if (kHighControlRange[i] == code_point) return static_cast<char>(0x80 + i);
    }
    return '?';
}

std::u16string AnsiToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) out += AnsiCharToWide(c);
    return out;
}

// An unpaired surrogate reads as U+FFFD, which has no byte and becomes '?'.
std::string WideToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        out += WideCharToAnsi(NextCodePoint(text, pos));
    }
    return out;
}

std::string AnsiToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) AppendUtf8(out, AnsiCharToWide(c));
    return out;
}

// Example: 8-bit "é" (E9) followed by 't' is not valid UTF-8, since 't' cannot continue E9, so E9
// is kept as it is.
std::string Utf8ToAnsi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Sequence seq = DecodeUtf8(text, pos);
        if (seq.valid) {
            out += WideCharToAnsi(seq.code_point);
            pos += seq.length;
        } else {
            // Only the first byte is taken as Windows-1252; the bytes after it
            // may start a valid sequence of their own.
            out += text[pos];
            ++pos;
        }
    }
    return out;
}

std::string WideToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) AppendUtf8(out, NextCodePoint(text, pos));
    return out;
}

// Each invalid prefix becomes one U+FFFD. Example: E2 82 41 gives U+FFFD followed by 'A'.
std::u16string Utf8ToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Sequence seq = DecodeUtf8(text, pos);
        AppendUtf16(out, seq.valid ? seq.code_point : kReplacement);
        pos += seq.length;
    }
    return out;
}

// An empty text counts as valid.
bool IsValidUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Sequence seq = DecodeUtf8(text, pos);
        if (!seq.valid) return false;
        pos += seq.length;
    }
    return true;
}

// A null pointer counts as an empty text; otherwise the result is the count of units before the
// first 0.
std::size_t WideLength(const char16_t* text) {
    if (text == nullptr) return 0;
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

}  // namespace rtl
