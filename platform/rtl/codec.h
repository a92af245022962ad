#pragma once
// The one codec of the program: Windows-1252 (8-bit text in std::string),
// UTF-16 (wide text in std::u16string) and UTF-8 (file names, INI files, Qt and
// text exports).
//
// Every Windows-1252 byte has a character: the five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control characters of
// the same number, so any byte string survives a trip through UTF-16 or UTF-8.
// Characters that Windows-1252 cannot hold become "?".

#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

// The character a Windows-1252 byte stands for.
char16_t AnsiCharToWide(char c);
// The Windows-1252 byte of a Unicode code point, '?' when the code page has none.
char WideCharToAnsi(char32_t code_point);

std::u16string AnsiToWide(std::string_view text);
// One "?" per character that does not fit, also per surrogate pair.
std::string WideToAnsi(std::u16string_view text);

std::string AnsiToUtf8(std::string_view text);
// Bytes that are not part of a valid UTF-8 sequence are taken as Windows-1252
// bytes, so that a file written in either encoding reads back.
std::string Utf8ToAnsi(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::u16string_view text);
// Each invalid or truncated UTF-8 sequence (its longest valid-looking prefix)
// becomes one U+FFFD; overlong forms and encoded surrogates are invalid.
std::u16string Utf8ToWide(std::string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Characters before the terminating zero; 0 for a null pointer.
std::size_t WideLength(const char16_t* text);

}  // namespace rtl
