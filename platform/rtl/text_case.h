#pragma once
// Letter case of Windows-1252 texts for names and lists: field, index and
// parameter names match without regard to case. The fold is fixed in the code
// (ASCII letters, the accented Latin-1 letters and š, œ, ž, ÿ), never taken
// from the environment. ß, µ and the division sign have no capital here.

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

char AnsiUpperChar(char c) noexcept;
char AnsiLowerChar(char c) noexcept;
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
// Case-insensitive equality.
bool SameText(std::string_view a, std::string_view b) noexcept;
// A hash of the text that is the same for texts SameText finds equal.
std::uint32_t TextHash(std::string_view text) noexcept;
// Case-insensitive: does text begin with prefix?
bool StartsWithText(std::string_view text, std::string_view prefix) noexcept;
// Case-insensitive order of the upper-cased bytes: negative, 0 or positive.
int CompareText(std::string_view a, std::string_view b) noexcept;

}  // namespace rtl
