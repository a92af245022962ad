#pragma once
// Letter case of Windows-1252 names and texts as the dataset model compares
// them: field, index and parameter names match without regard to case, and
// Locate may compare values case-insensitively. The fold is fixed in the code
// (ASCII letters, the accented Latin-1 letters and the Windows-1252 letters
// Š, Œ, Ž, Ÿ), never taken from the environment.

#include <string>
#include <string_view>
#include <vector>

namespace db {

char AnsiUpperChar(char c);
std::string AnsiUpperCase(std::string_view text);
// Case-insensitive equality.
bool SameText(std::string_view a, std::string_view b);
// Case-insensitive: does text begin with prefix?
bool StartsWithText(std::string_view text, std::string_view prefix);

// Splits a field list "A;B; C" at ";" and trims blanks around each name;
// empty names are dropped.
std::vector<std::string> SplitFieldNames(std::string_view names);

}  // namespace db
