#pragma once
// Text comparison, case mapping and LIKE matching of the engine, all in the
// one order of collation.h. Value comparison, B-tree keys, LIKE and the SQL
// functions UPPER and LOWER use these, so the order and the case mapping agree
// everywhere: two texts compare equal case-insensitively exactly when their
// upper-case forms are equal.
//
// Nothing here allocates except the functions that return a new text, and
// nothing raises.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/collation.h"

namespace zeb {

// ---- Comparison (results -1, 0, +1) -------------------------------------------

// Zero-terminated 8-bit texts as they lie in value and record buffers. A
// max_length of 0 or more compares at most that many characters (prefix keys,
// partial compares); a negative one compares up to the terminating zero. A
// null pointer is the empty text.
int CompareAnsiBuffers(const char* first, const char* second, std::int32_t max_length,
                       bool case_insensitive) noexcept;
// Zero-terminated 16-bit texts; the buffers may be unaligned (record fields).
// max_length counts 16-bit characters.
int CompareWideBuffers(const void* first, const void* second, std::int32_t max_length,
                       bool case_insensitive) noexcept;

// Texts whose buffer sizes are known (MEMO bytes carry no terminator): each
// side ends at its terminating zero or after its own length, whichever comes
// first; a negative length leaves only the zero. max_length as above.
int CompareAnsiBuffers(const char* first, std::int32_t first_length, const char* second,
                       std::int32_t second_length, std::int32_t max_length,
                       bool case_insensitive) noexcept;
// Two texts in buffers of `size` bytes each (fixed-size key or record
// parts) that may be read whole, also past a text's terminating zero: the
// same order as CompareAnsiBuffers with max_length `size`.
int CompareAnsiBlocks(const char* first, const char* second, std::int32_t size,
                      bool case_insensitive) noexcept;
// The answer of CompareAnsiBlocks where the first character that differs
// settles it on its own: one text ends there, or both characters give one
// collation element each and their primary weights differ (the same result,
// either case). Anything else (equal primaries, a ligature) is left to
// CompareAnsiBlocks: kOrderUndecided. Inline, because B-tree searches ask it
// for every entry they bisect.
inline constexpr int kOrderUndecided = 2;
inline int QuickAnsiBlockOrder(const unsigned char* first, const unsigned char* second,
                               std::size_t size) noexcept {
    std::size_t i = 0;
    bool stopped = false;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kLow = 0x0101010101010101u;
        constexpr std::uint64_t kHigh = 0x8080808080808080u;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, first + i, 8);
            std::memcpy(&y, second + i, 8);
            // The lowest byte flagged is the first that differs or ends first.
            const std::uint64_t stop = (x ^ y) | ((x - kLow) & ~x & kHigh);
            if (stop != 0) {
                i += static_cast<std::size_t>(std::countr_zero(stop)) / 8;
                stopped = true;
                break;
            }
        }
    }
    if (!stopped) {
        while (i < size && first[i] == second[i] && first[i] != 0) ++i;
        if (i == size) return 0;
    }
    const unsigned char a = first[i];
    const unsigned char b = second[i];
    if (a == b) return 0;  // both end here
    if (a == 0) return -1;
    if (b == 0) return 1;
    const collation::Elements& ea = collation::AnsiElements(a);
    const collation::Elements& eb = collation::AnsiElements(b);
    if ((ea.second | eb.second) != 0) return kOrderUndecided;
    const std::uint32_t pa = collation::Primary(ea.first);
    const std::uint32_t pb = collation::Primary(eb.first);
    if (pa == pb) return kOrderUndecided;
    return pa < pb ? -1 : 1;
}

// first_units and second_units count 16-bit characters.
int CompareWideBuffers(const void* first, std::int32_t first_units, const void* second,
                       std::int32_t second_units, std::int32_t max_length,
                       bool case_insensitive) noexcept;

// Whole texts; a zero character inside is an ordinary character (the lowest).
int CompareAnsiText(std::string_view first, std::string_view second,
                    bool case_insensitive = false) noexcept;
int CompareWideText(std::u16string_view first, std::u16string_view second,
                    bool case_insensitive = false) noexcept;

// Equal when case is ignored (names of tables, fields, indexes).
inline bool SameAnsiText(std::string_view first, std::string_view second) noexcept {
    return CompareAnsiText(first, second, true) == 0;
}
inline bool SameWideText(std::u16string_view first, std::u16string_view second) noexcept {
    return CompareWideText(first, second, true) == 0;
}

// ---- Case mapping ---------------------------------------------------------------

// Windows-1252: a-z, à-þ (not ÷), š ž œ and ÿ with their capitals; ß, µ, ª
// and º have no capital in the code page and stay as they are.
char AnsiUpperChar(char c) noexcept;
char AnsiLowerChar(char c) noexcept;
std::string AnsiUpperCaseEngine(std::string_view text);
std::string AnsiLowerCaseEngine(std::string_view text);

// UTF-16: the characters of Windows-1252 as above (ÿ becomes U+0178), others
// by their simple case mapping where it maps each way; ß stays ß.
char16_t WideUpperChar(char16_t c) noexcept;
char16_t WideLowerChar(char16_t c) noexcept;
std::u16string WideUpperCaseEngine(std::u16string_view text);
std::u16string WideLowerCaseEngine(std::u16string_view text);

// ---- LIKE -------------------------------------------------------------------------

// "%" matches any run of characters (also none), "_" exactly one. With
// escape_enabled the escape character makes the next pattern character literal
// ("%" and "_" included); an escape character at the very end of the pattern
// has nothing to escape and the match fails. Wildcards are recognised before
// the escape character, so "%" and "_" cannot serve as escape characters.
// Runs in time proportional to text length times pattern length.
bool MatchLikePattern(std::string_view text, std::string_view pattern, bool escape_enabled,
                      bool case_insensitive, char escape_char) noexcept;
bool MatchLikePatternWide(std::u16string_view text, std::u16string_view pattern,
                          bool escape_enabled, bool case_insensitive,
                          char16_t escape_char) noexcept;

}  // namespace zeb
