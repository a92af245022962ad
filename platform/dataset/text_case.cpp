/*
 * Folds Windows-1252 letters to upper case one byte at a time, and builds name comparison and
 * field-list splitting on that fold. AnsiUpperChar is the only case rule. AnsiUpperCase, SameText
 * and StartsWithText apply it byte by byte, so two texts can match only when they have the same
 * length in bytes.
 */
#include "platform/dataset/text_case.h"

#include <cstdint>

namespace db {

char AnsiUpperChar(char c) {
    const auto u = static_cast<std::uint8_t>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
    // Latin-1 lower-case letters, except the division sign (0xF7) and ÿ (0xFF),
    // whose capital lives elsewhere.
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 32);
    switch (u) {
        case 0x9A: return static_cast<char>(0x8A);  // š → Š
        case 0x9C: return static_cast<char>(0x8C);  // œ → Œ
        case 0x9E: return static_cast<char>(0x8E);  // ž → Ž
        case 0xFF: return static_cast<char>(0x9F);  // ÿ → Ÿ
        default: return c;
    }
}

std::string AnsiUpperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = AnsiUpperChar(c);
    return result;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AnsiUpperChar(a[i]) != AnsiUpperChar(b[i])) return false;
    }
    return true;
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

std::vector<std::string> SplitFieldNames(std::string_view names) {
    std::vector<std::string> result;
    std::size_t start = 0;
    // Using <= lets the piece after the last ';' be read: " A ; ;B;" gives A and B, and an empty
    // text gives no names.
    while (start <= names.size()) {
        std::size_t end = names.find(';', start);
        if (end == std::string_view::npos) end = names.size();
        std::string_view name = names.substr(start, end - start);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (!name.empty()) result.emplace_back(name);
        start = end + 1;
    }
    return result;
}

}  // namespace db
