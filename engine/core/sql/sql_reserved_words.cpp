#include "engine/core/sql/sql_reserved_words.h"

#include <algorithm>
#include <string>

namespace zeb {
namespace {

// The ids are the statement parsers' and the expression compiler's: the list
// keeps its length and order.
static_assert(kReservedWordCount == 292);
static_assert(kwSELECT == 179 && SQLReservedWords[kwSELECT] == "SELECT");
static_assert(SQLReservedWords[kwEND_EXEC] == "END-EXEC");

// The ids ordered by their words, so that a lookup is a binary search instead
// of a scan of the whole table for every word of every statement.
struct SortedWords {
    std::array<TKeywordId, kReservedWordCount> Ids{};

    SortedWords() {
        for (int i = 0; i < kReservedWordCount; ++i) Ids[i] = static_cast<TKeywordId>(i);
        std::sort(Ids.begin(), Ids.end(), [](TKeywordId a, TKeywordId b) {
            return SQLReservedWords[a] < SQLReservedWords[b];
        });
    }
};

const SortedWords& Sorted() {
    static const SortedWords sorted;
    return sorted;
}

}  // namespace

int FindReservedWord(std::string_view text) noexcept {
    // The longest word has 24 characters; anything longer is no keyword, and
    // the upper-cased copy stays in a small buffer.
    constexpr std::size_t kLongestWord = 32;
    if (text.empty() || text.size() > kLongestWord) return -1;
    char upper[kLongestWord];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const std::string_view key(upper, text.size());
    const auto& ids = Sorted().Ids;
    const auto it = std::lower_bound(
        ids.begin(), ids.end(), key,
        [](TKeywordId id, std::string_view k) { return SQLReservedWords[id] < k; });
    if (it == ids.end() || SQLReservedWords[*it] != key) return -1;
    return *it;
}

}  // namespace zeb
