/*
 * Splits ";"-separated field lists into trimmed names and drops the empty entries.
 */
#include "platform/dataset/field_names.h"

namespace db {

std::vector<std::string> SplitFieldNames(std::string_view names) {
    std::vector<std::string> result;
    std::size_t start = 0;
    // Using <= lets the text after the last ";" be read. "A;B; C" yields "A", "B" and "C", then
    // start becomes 7, past size 6, and the loop ends.
    while (start <= names.size()) {
        std::size_t end = names.find(';', start);
        if (end == std::string_view::npos) end = names.size();
        std::string_view name = names.substr(start, end - start);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (!name.empty()) result.emplace_back(name);
        start = end + 1;
    }
    return result;
}

}  // namespace db
