#pragma once
// How a number is cut out of an instrument's reply: copies by 1-based
// position, the split at '#', trimming, the leading-zero clean-ups and the
// conversion with the user's decimal separator (the readers and the
// character filter have already turned '.' into it).

#include <string>
#include <string_view>

namespace app {

// `count` characters from 1-based position `pos`; fewer when the text is
// shorter, none when `pos` lies past its end. A position below 1 counts as 1.
std::string CopyText(std::string_view text, int pos, int count);
// Everything from 1-based position `pos` on.
std::string CopyFrom(std::string_view text, int pos);
// Blanks and control characters removed at both ends.
std::string TrimText(std::string_view text);

// TrimZeros and TrimZerosSigned of a copy.
std::string TZ(std::string text);
std::string TZS(std::string text);

// The text before the first '#' and the text after it; without a '#' the
// left part is empty and the right part is the whole text.
std::string LeftOfHash(std::string_view text);
std::string RightOfHash(std::string_view text);

// When the text holds a '.', the part before it, the decimal separator and
// at most 4 characters after it; otherwise the text unchanged (raw lines of
// instruments that send a point whatever the user's separator).
std::string PointToSeparator4(std::string_view text, char decimal_separator);

// The text as a number with the user's decimal separator; raises
// rtl::EConvertError for anything else (an empty text too).
double ToFloat(std::string_view text);

}  // namespace app
