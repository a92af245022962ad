#include "engine/core/string_compare.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/core/collation.h"

namespace zeb {
namespace {

using collation::Element;
using collation::Elements;

constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();

std::size_t LimitOf(std::int32_t max_length) {
    return max_length < 0 ? kWhole : static_cast<std::size_t>(max_length);
}

// Character sources for the comparison: Has(i) is only asked after Has(i - 1)
// answered true, so a zero-terminated buffer is never read past its zero.
struct AnsiBuffer {
    const unsigned char* text;
    std::size_t limit;
    bool Has(std::size_t i) const { return i < limit && text[i] != 0; }
    unsigned char At(std::size_t i) const { return text[i]; }
    static Elements ElementsOf(unsigned char c) { return collation::AnsiElements(c); }
};

// A buffer whose every byte up to the limit may be read, also past the
// text's zero (a fixed-size part of a key or record).
struct AnsiBlock : AnsiBuffer {};

struct WideBuffer {
    const unsigned char* text;
    std::size_t limit;
    bool Has(std::size_t i) const { return i < limit && At(i) != 0; }
    char16_t At(std::size_t i) const {
        char16_t c;
        std::memcpy(&c, text + 2 * i, sizeof c);  // record fields are unaligned
        return c;
    }
    static Elements ElementsOf(char16_t c) { return collation::WideElements(c); }
};

struct AnsiView {
    std::string_view text;
    bool Has(std::size_t i) const { return i < text.size(); }
    unsigned char At(std::size_t i) const { return static_cast<unsigned char>(text[i]); }
    static Elements ElementsOf(unsigned char c) { return collation::AnsiElements(c); }
};

struct WideView {
    std::u16string_view text;
    bool Has(std::size_t i) const { return i < text.size(); }
    char16_t At(std::size_t i) const { return text[i]; }
    static Elements ElementsOf(char16_t c) { return collation::WideElements(c); }
};

// Walks the collation elements of one text.
template <typename Source>
class ElementStream {
  public:
    ElementStream(const Source& source, std::size_t start) : source_(source), next_(start) {}
    // 0 when the text has run out.
    Element Next() {
        if (pending_ != 0) return std::exchange(pending_, 0);
        if (!source_.Has(next_)) return 0;
        const Elements e = Source::ElementsOf(source_.At(next_++));
        pending_ = e.second;
        return e.first;
    }

  private:
    const Source& source_;
    std::size_t next_;
    Element pending_ = 0;
};

int Sign(bool less) {
    return less ? -1 : 1;
}

// How many leading characters both texts have and share.
template <typename Source>
std::size_t CommonPrefix(const Source& a, const Source& b) {
    std::size_t start = 0;
    while (a.Has(start) && b.Has(start) && a.At(start) == b.At(start)) ++start;
    return start;
}

// Eight characters at a time up to the first difference or zero.
template <>
std::size_t CommonPrefix(const AnsiBlock& a, const AnsiBlock& b) {
    std::size_t start = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const std::size_t limit = std::min(a.limit, b.limit);
        constexpr std::uint64_t kLow = 0x0101010101010101u;
        constexpr std::uint64_t kHigh = 0x8080808080808080u;
        for (; start + 8 <= limit; start += 8) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a.text + start, 8);
            std::memcpy(&y, b.text + start, 8);
            // The lowest byte flagged is exactly the first zero byte of x.
            const std::uint64_t zero = (x - kLow) & ~x & kHigh;
            const std::uint64_t stop = (x ^ y) | zero;
            if (stop != 0) {
                // Both bits mark their byte's lowest set bit or above, so the
                // lowest of them names the first byte that differs or ends.
                return start + static_cast<std::size_t>(std::countr_zero(stop)) / 8;
            }
        }
    }
    while (a.Has(start) && b.Has(start) && a.At(start) == b.At(start)) ++start;
    return start;
}

// One pass over both texts: the first primary difference decides at once;
// the first accent and case differences are remembered for when the primary
// weights turn out equal.
template <typename Source>
int CompareCollated(const Source& a, const Source& b, bool case_insensitive) {
    // Equal characters give equal elements, so an equal start can be skipped.
    const std::size_t start = CommonPrefix(a, b);
    const bool a_has = a.Has(start);
    const bool b_has = b.Has(start);
    if (!a_has && !b_has) return 0;

    int accent = 0;
    int case_level = 0;
    // While neither side meets a ligature, characters and elements line up
    // one to one.
    std::size_t i = start;
    for (;; ++i) {
        const bool ha = a.Has(i);
        const bool hb = b.Has(i);
        if (!ha || !hb) {
            if (ha) return 1;
            if (hb) return -1;
            break;
        }
        const Elements xa = Source::ElementsOf(a.At(i));
        const Elements xb = Source::ElementsOf(b.At(i));
        if ((xa.second | xb.second) != 0) break;
        const Element ea = xa.first;
        const Element eb = xb.first;
        if (ea == eb) continue;
        if (collation::Primary(ea) != collation::Primary(eb))
            return Sign(collation::Primary(ea) < collation::Primary(eb));
        if (accent == 0 && collation::Accent(ea) != collation::Accent(eb))
            accent = Sign(collation::Accent(ea) < collation::Accent(eb));
        if (case_level == 0 && collation::Case(ea) != collation::Case(eb))
            case_level = Sign(collation::Case(ea) < collation::Case(eb));
    }

    ElementStream<Source> sa(a, i);
    ElementStream<Source> sb(b, i);
    for (;;) {
        const Element ea = sa.Next();
        const Element eb = sb.Next();
        if (ea == 0 || eb == 0) {
            if (ea != 0) return 1;
            if (eb != 0) return -1;
            break;
        }
        if (ea == eb) continue;
        if (collation::Primary(ea) != collation::Primary(eb))
            return Sign(collation::Primary(ea) < collation::Primary(eb));
        if (accent == 0 && collation::Accent(ea) != collation::Accent(eb))
            accent = Sign(collation::Accent(ea) < collation::Accent(eb));
        if (case_level == 0 && collation::Case(ea) != collation::Case(eb))
            case_level = Sign(collation::Case(ea) < collation::Case(eb));
    }
    if (accent != 0) return accent;
    if (case_insensitive) return 0;
    if (case_level != 0) return case_level;
    // Distinct characters always differ on some level; this keeps the order
    // total should the tables ever say otherwise.
    if (a_has && b_has) return Sign(a.At(start) < b.At(start));
    return a_has ? 1 : -1;
}

template <typename Unit, typename Upper>
bool MatchLike(std::basic_string_view<Unit> text, std::basic_string_view<Unit> pattern,
               bool escape_enabled, bool case_insensitive, Unit escape_char, Upper upper) {
    constexpr Unit kAny = '%';
    constexpr Unit kOne = '_';
    constexpr std::size_t kNoStar = std::numeric_limits<std::size_t>::max();
    auto same = [&](Unit p, Unit t) {
        return p == t || (case_insensitive && upper(p) == upper(t));
    };

    std::size_t ti = 0;
    std::size_t pi = 0;
    // Where the last "%" was and which text position it is tried against:
    // on a mismatch the "%" takes one more character. A "%" seen later
    // replaces the earlier one, which keeps the match linear per attempt.
    std::size_t star_pattern = kNoStar;
    std::size_t star_text = 0;
    for (;;) {
        if (pi < pattern.size() && pattern[pi] == kAny) {
            while (pi < pattern.size() && pattern[pi] == kAny) ++pi;
            star_pattern = pi;
            star_text = ti;
            continue;
        }
        if (ti == text.size()) break;
        bool matched = false;
        std::size_t width = 1;
        if (pi < pattern.size()) {
            Unit p = pattern[pi];
            if (p == kOne) {
                matched = true;
            } else if (escape_enabled && p == escape_char) {
                // An escape at the end of the pattern has nothing to escape.
                if (pi + 1 < pattern.size()) {
                    width = 2;
                    matched = same(pattern[pi + 1], text[ti]);
                }
            } else {
                matched = same(p, text[ti]);
            }
        }
        if (matched) {
            ++ti;
            pi += width;
            continue;
        }
        if (star_pattern == kNoStar) return false;
        ti = ++star_text;
        pi = star_pattern;
    }
    // The text is used up: what is left of the pattern must match nothing,
    // which only a run of "%" does.
    while (pi < pattern.size() && pattern[pi] == kAny) ++pi;
    return pi == pattern.size();
}

}  // namespace

int CompareAnsiBuffers(const char* first, const char* second, std::int32_t max_length,
                       bool case_insensitive) noexcept {
    static const unsigned char kEmpty = 0;
    const AnsiBuffer a{first ? reinterpret_cast<const unsigned char*>(first) : &kEmpty,
                       LimitOf(max_length)};
    const AnsiBuffer b{second ? reinterpret_cast<const unsigned char*>(second) : &kEmpty,
                       LimitOf(max_length)};
    return CompareCollated(a, b, case_insensitive);
}

int CompareWideBuffers(const void* first, const void* second, std::int32_t max_length,
                       bool case_insensitive) noexcept {
    static const unsigned char kEmpty[2] = {0, 0};
    const WideBuffer a{first ? static_cast<const unsigned char*>(first) : kEmpty,
                       LimitOf(max_length)};
    const WideBuffer b{second ? static_cast<const unsigned char*>(second) : kEmpty,
                       LimitOf(max_length)};
    return CompareCollated(a, b, case_insensitive);
}

int CompareAnsiBuffers(const char* first, std::int32_t first_length, const char* second,
                       std::int32_t second_length, std::int32_t max_length,
                       bool case_insensitive) noexcept {
    static const unsigned char kEmpty = 0;
    const std::size_t limit = LimitOf(max_length);
    const AnsiBuffer a{first ? reinterpret_cast<const unsigned char*>(first) : &kEmpty,
                       std::min(LimitOf(first_length), limit)};
    const AnsiBuffer b{second ? reinterpret_cast<const unsigned char*>(second) : &kEmpty,
                       std::min(LimitOf(second_length), limit)};
    return CompareCollated(a, b, case_insensitive);
}

int CompareAnsiBlocks(const char* first, const char* second, std::int32_t size,
                      bool case_insensitive) noexcept {
    const std::size_t limit = size < 0 ? 0 : static_cast<std::size_t>(size);
    const int quick = QuickAnsiBlockOrder(reinterpret_cast<const unsigned char*>(first),
                                          reinterpret_cast<const unsigned char*>(second), limit);
    if (quick != kOrderUndecided) return quick;
    const AnsiBlock a{{reinterpret_cast<const unsigned char*>(first), limit}};
    const AnsiBlock b{{reinterpret_cast<const unsigned char*>(second), limit}};
    return CompareCollated(a, b, case_insensitive);
}

int CompareWideBuffers(const void* first, std::int32_t first_units, const void* second,
                       std::int32_t second_units, std::int32_t max_length,
                       bool case_insensitive) noexcept {
    static const unsigned char kEmpty[2] = {0, 0};
    const std::size_t limit = LimitOf(max_length);
    const WideBuffer a{first ? static_cast<const unsigned char*>(first) : kEmpty,
                       std::min(LimitOf(first_units), limit)};
    const WideBuffer b{second ? static_cast<const unsigned char*>(second) : kEmpty,
                       std::min(LimitOf(second_units), limit)};
    return CompareCollated(a, b, case_insensitive);
}

int CompareAnsiText(std::string_view first, std::string_view second,
                    bool case_insensitive) noexcept {
    return CompareCollated(AnsiView{first}, AnsiView{second}, case_insensitive);
}

int CompareWideText(std::u16string_view first, std::u16string_view second,
                    bool case_insensitive) noexcept {
    return CompareCollated(WideView{first}, WideView{second}, case_insensitive);
}

char AnsiUpperChar(char c) noexcept {
    return static_cast<char>(collation::AnsiUpper(static_cast<unsigned char>(c)));
}

char AnsiLowerChar(char c) noexcept {
    return static_cast<char>(collation::AnsiLower(static_cast<unsigned char>(c)));
}

std::string AnsiUpperCaseEngine(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = AnsiUpperChar(c);
    return result;
}

std::string AnsiLowerCaseEngine(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = AnsiLowerChar(c);
    return result;
}

char16_t WideUpperChar(char16_t c) noexcept {
    return collation::WideUpper(c);
}
char16_t WideLowerChar(char16_t c) noexcept {
    return collation::WideLower(c);
}

std::u16string WideUpperCaseEngine(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& c : result) c = collation::WideUpper(c);
    return result;
}

std::u16string WideLowerCaseEngine(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& c : result) c = collation::WideLower(c);
    return result;
}

bool MatchLikePattern(std::string_view text, std::string_view pattern, bool escape_enabled,
                      bool case_insensitive, char escape_char) noexcept {
    return MatchLike<char>(text, pattern, escape_enabled, case_insensitive, escape_char,
                           [](char c) { return AnsiUpperChar(c); });
}

bool MatchLikePatternWide(std::u16string_view text, std::u16string_view pattern,
                          bool escape_enabled, bool case_insensitive,
                          char16_t escape_char) noexcept {
    return MatchLike<char16_t>(text, pattern, escape_enabled, case_insensitive, escape_char,
                               [](char16_t c) { return collation::WideUpper(c); });
}

}  // namespace zeb
