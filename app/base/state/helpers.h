#pragma once
// The general helper routines of the station program. Texts are 8-bit
// (Windows-1252) strings; positions in the comments count from 1.

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// Waits until the tick counter has advanced by `milliseconds` from the call,
// pumping the window events on every pass and sleeping briefly between
// passes (it never spins). Delay(0) returns after one pass of the pump.
// Other window events run meanwhile and may change the shared state.
void Delay(std::uint16_t milliseconds);
// The same wait under the name the instrument driver uses.
void Delay2(std::uint16_t milliseconds);

// "[" + text + "]", for unit captions such as "[mm]".
std::string InBrackets(std::string_view text);

// Every / \ % . * ? " : # ! + - and blank becomes "_": default export and
// picture file names made from a sample number.
std::string CleanFileName(std::string_view text);

// The folder an export dialog starts in: the export folder when it is one,
// else the folder of the file stem it holds.
std::string ExportFolderOf(const std::string& export_dir);
// The export folder kept after an export: the chosen name less its last
// four characters (its extension).
std::string ExportDirAfter(const std::string& chosen);

// Instrument-reply clean-up of leading zeros. A text of at least 2
// characters that begins with "0" becomes its copy of at most 12 characters
// from the first position 2..6 that is not "0", or from position 7 when
// positions 1..6 are all "0" (a position past the end counts as "0", so an
// all-zero text of up to 6 characters becomes empty). Other texts stay.
void TrimZeros(std::string& text);
// For signed values: a text longer than 5 characters whose first character c
// is "-" or "0" and whose second is "0" becomes c followed by the copy of at
// most 12 characters from the first position 3..6 that is not "0"; when
// positions 2..6 are all "0", or for any other text, it stays.
void TrimZerosSigned(std::string& text);

// Hexadecimal text to a 32-bit integer: empty gives 0; up to 7 characters are
// padded on the left with "0"; the first 8 characters are the digits, most
// significant first; "0".."9" and "A".."F" (upper case only) are digits and
// any other character counts as 0. Computed unsigned and then taken as the
// signed bit pattern ("FFFFFFFF" is -1).
std::int32_t HexToInt(std::string_view text);
// The digit step of HexToInt: "0".."9" stay, "A".."F" become "10".."15",
// any other character "0".
std::string HexDigitText(char digit);

// The value's four hexadecimal digits: digits 3 and 4 give the low byte,
// digits 1 and 2 the high byte (limit commands of the rotary torque head).
struct ByteParts {
    std::uint8_t low;
    std::uint8_t high;
};
ByteParts WordToBytes(std::uint16_t value);

// Prefixes 1, 2 or 3 blanks when width exceeds the length by exactly that;
// otherwise the text stays.
std::string PadLeft(std::string_view text, int width);

// The message when no data file could be opened: German for language code 1,
// English for any other.
std::string NoDatabaseText(std::int32_t language_code);

}  // namespace app
