/*
 * Builds two 256-byte case maps for Windows-1252 at compile time: ASCII letters, the Latin-1
 * letters from 0xE0 up, and four extra pairs. The upper map drives every comparison here, so
 * case-insensitive equality, hashing, prefix tests and ordering all fold to capitals the same way.
 */
#include "platform/rtl/text_case.h"

#include <array>
#include <cstdint>

namespace rtl {
namespace {

struct CaseTables {
    std::array<unsigned char, 256> upper{};
    std::array<unsigned char, 256> lower{};
};

constexpr CaseTables MakeCaseTables() {
    CaseTables t;
    // Identity first, so digits, symbols and the uncased ß map to themselves.
    for (int i = 0; i < 256; ++i) {
        t.upper[i] = static_cast<unsigned char>(i);
        t.lower[i] = static_cast<unsigned char>(i);
    }
    auto pair = [&t](int lower, int upper) {
        t.upper[lower] = static_cast<unsigned char>(upper);
        t.lower[upper] = static_cast<unsigned char>(lower);
    };
    for (int i = 'a'; i <= 'z'; ++i) pair(i, i - 0x20);
    // Latin-1 letters; 0xF7 is the division sign and 0xDF (ß) has no capital.
    for (int i = 0xE0; i <= 0xFE; ++i) {
        if (i != 0xF7) pair(i, i - 0x20);
    }
    pair(0x9A, 0x8A);  // š Š
    pair(0x9C, 0x8C);  // œ Œ
    pair(0x9E, 0x8E);  // ž Ž
    pair(0xFF, 0x9F);  // ÿ Ÿ
    return t;
}

constexpr CaseTables kCase = MakeCaseTables();

unsigned char Up(char c) {
    // The unsigned cast keeps bytes above 0x7F from becoming negative indexes.
    return kCase.upper[static_cast<unsigned char>(c)];
}

}  // namespace

char AnsiUpperChar(char c) noexcept {
    return static_cast<char>(Up(c));
}

char AnsiLowerChar(char c) noexcept {
    return static_cast<char>(kCase.lower[static_cast<unsigned char>(c)]);
}

std::string AnsiUpperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = AnsiUpperChar(c);
    return result;
}

std::string AnsiLowerCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = AnsiLowerChar(c);
    return result;
}

bool SameText(std::string_view a, std::string_view b) noexcept {
    // Folding is byte for byte, so equal texts must have equal lengths. "straße" never matches
    // "STRASSE".
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Up(a[i]) != Up(b[i])) return false;
    }
    return true;
}

std::uint32_t TextHash(std::string_view text) noexcept {
    // FNV-1a over the capital letters.
    std::uint32_t hash = 2166136261u;
    // Folding before hashing gives texts equal under SameText the same hash.
    for (const char c : text) hash = (hash ^ Up(c)) * 16777619u;
    return hash;
}

bool StartsWithText(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

int CompareText(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int x = Up(a[i]);
        const int y = Up(b[i]);
        // The result is the raw difference of the folded bytes. Example: "a" against "B" gives 'A'
        // - 'B' = -1, and '_' (0x5F) sorts after every ASCII letter because letters fold to
        // 0x41..0x5A.
        if (x != y) return x - y;
    }
    if (a.size() == b.size()) return 0;
    // When one text is a prefix of the other, the shorter one sorts first: "ab" against "abc"
    // gives -1.
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace rtl
