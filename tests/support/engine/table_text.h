#pragma once
// Statement texts written once for a table named T and run over tables of
// other names.

#include <string>

namespace testing_support {

// The text with every word " T" (followed by a blank or the end) naming
// table instead.
inline std::string WithTable(const std::string& sql, const std::string& table) {
    std::string text = sql;
    for (std::size_t at = text.find(" T"); at != std::string::npos; at = text.find(" T", at + 1)) {
        const std::size_t end = at + 2;
        if (end == text.size() || text[end] == ' ') text.replace(at + 1, 1, table);
    }
    return text;
}

}  // namespace testing_support
