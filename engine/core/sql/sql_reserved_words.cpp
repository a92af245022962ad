#include "engine/core/sql/sql_reserved_words.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zeb {
namespace {

// The ids are the statement parsers' and the expression compiler's: the list
// keeps its length and order.
static_assert(kReservedWordCount == 292);
static_assert(kwSELECT == 179 && SQLReservedWords[kwSELECT] == "SELECT");
static_assert(SQLReservedWords[kwEND_EXEC] == "END-EXEC");

// The longest word has 24 characters; anything longer is no keyword, and
// the upper-cased copy stays in a small buffer.
constexpr std::size_t kLongestWord = 32;
// Words are grouped by length and first character (A to Z, or any other),
// so that a lookup compares the text with the two or three words of its
// group instead of searching the whole table: the lexer looks up every word
// of every statement.
constexpr std::size_t kFirstGroups = 27;
static_assert(std::all_of(SQLReservedWords.begin(), SQLReservedWords.end(),
                          [](auto word) { return !word.empty() && word.size() <= kLongestWord; }));

std::size_t GroupOf(std::size_t length, char first) noexcept {
    const std::size_t letter =
        first >= 'A' && first <= 'Z' ? static_cast<std::size_t>(first - 'A') : 26;
    return length * kFirstGroups + letter;
}

struct GroupedWords {
    std::array<TKeywordId, kReservedWordCount> Ids{};
    // Group g holds Ids[Start[g]] up to Ids[Start[g + 1]].
    std::array<std::uint16_t, (kLongestWord + 1) * kFirstGroups + 1> Start{};

    GroupedWords() {
        for (int i = 0; i < kReservedWordCount; ++i) Ids[i] = static_cast<TKeywordId>(i);
        const auto group = [](TKeywordId id) {
            const std::string_view word = SQLReservedWords[id];
            return GroupOf(word.size(), word.front());
        };
        std::stable_sort(Ids.begin(), Ids.end(),
                         [&group](TKeywordId a, TKeywordId b) { return group(a) < group(b); });
        std::size_t next = 0;
        for (std::size_t g = 0; g + 1 < Start.size(); ++g) {
            Start[g] = static_cast<std::uint16_t>(next);
            while (next < Ids.size() && group(Ids[next]) == g) ++next;
        }
        Start.back() = static_cast<std::uint16_t>(next);
    }
};

const GroupedWords& Grouped() {
    static const GroupedWords grouped;
    return grouped;
}

}  // namespace

int FindReservedWord(std::string_view text) noexcept {
    if (text.empty() || text.size() > kLongestWord) return -1;
    char upper[kLongestWord];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const GroupedWords& words = Grouped();
    const std::size_t group = GroupOf(text.size(), upper[0]);
    for (std::size_t i = words.Start[group]; i < words.Start[group + 1]; ++i) {
        const TKeywordId id = words.Ids[i];
        if (std::memcmp(SQLReservedWords[id].data(), upper, text.size()) == 0) return id;
    }
    return -1;
}

}  // namespace zeb
