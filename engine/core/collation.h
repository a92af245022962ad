#pragma once
// The engine's one text order. It is stored in every B-tree, so it is part of
// the file format: it is fixed in collation.cpp and never taken from the
// environment or from a library.
//
// Every character gives one collation element, or two for the ligatures
// (ß, æ, œ). An element carries three levels: the primary weight (the base
// letter, digit or symbol), the accent level and the case level. Texts compare
// by their primary weights first (a text that runs out first is smaller), then
// by accents, then by case; case-insensitive comparison stops after the accent
// level. No two characters share all three levels, so case-sensitive equality
// is equality of the characters.
//
// Wide text uses the weights of the 8-bit table for every character that
// Windows-1252 holds, so a text sorts the same as STRING and as WIDESTRING.
// Every other character sorts after them in code point order of its lower-case
// form, with its case as the last level.

#include <array>
#include <cstdint>

namespace zeb::collation {

// Primary weight in bits 16..47, accent level in bits 8..15, case level in
// bits 0..7 (0 lower or uncased, 1 upper). Never 0.
using Element = std::uint64_t;

struct Elements {
    Element first;
    Element second;  // 0 when the character gives a single element
};

constexpr std::uint32_t Primary(Element e) {
    return static_cast<std::uint32_t>(e >> 16);
}
constexpr std::uint8_t Accent(Element e) {
    return static_cast<std::uint8_t>(e >> 8);
}
constexpr std::uint8_t Case(Element e) {
    return static_cast<std::uint8_t>(e);
}

// The weights of the 256 Windows-1252 bytes.
extern const std::array<Elements, 256> kAnsiElements;
// The 8-bit case mapping (ß, µ, ª and º have no partner and map to themselves).
extern const std::array<unsigned char, 256> kAnsiUpper;
extern const std::array<unsigned char, 256> kAnsiLower;

inline const Elements& AnsiElements(unsigned char c) {
    return kAnsiElements[c];
}
inline unsigned char AnsiUpper(unsigned char c) {
    return kAnsiUpper[c];
}
inline unsigned char AnsiLower(unsigned char c) {
    return kAnsiLower[c];
}

// Two 8-bit texts that agree up to a byte where one has a and the other b
// (a != b, 0 meaning the text ends there) sort as those two bytes do, whatever
// follows, when this is true: one text ends there, or a and b each give one
// element and their primary weights differ in the order of the bytes. Then a
// plain byte compare orders such texts as the collation does (digits, the
// capitals among themselves, the small letters among themselves, ...); pairs
// such as 'a' / 'B' or 'a' / 'ä' are left to the collation.
extern const std::array<std::uint64_t, 1024> kByteOrderDecides;
inline bool ByteOrderDecides(unsigned char a, unsigned char b) {
    const unsigned bit = static_cast<unsigned>(a) * 256u + b;
    return (kByteOrderDecides[bit / 64] >> (bit % 64)) & 1u;
}

// Code units outside U+0000-U+007F and U+00A0-U+00FF.
Elements WideElementsOutsideLatin1(char16_t c) noexcept;
char16_t WideUpperOutsideAscii(char16_t c) noexcept;
char16_t WideLowerOutsideAscii(char16_t c) noexcept;

inline Elements WideElements(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return kAnsiElements[c];
    return WideElementsOutsideLatin1(c);
}
inline char16_t WideUpper(char16_t c) {
    return c < 0x80 ? static_cast<char16_t>(kAnsiUpper[c]) : WideUpperOutsideAscii(c);
}
inline char16_t WideLower(char16_t c) {
    return c < 0x80 ? static_cast<char16_t>(kAnsiLower[c]) : WideLowerOutsideAscii(c);
}

}  // namespace zeb::collation
