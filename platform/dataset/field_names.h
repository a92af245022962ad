#pragma once
// Field lists as the dataset model writes them: "A;B; C".

#include <string>
#include <string_view>
#include <vector>

namespace db {

// Splits a field list at ";" and trims blanks around each name; empty names
// are dropped.
std::vector<std::string> SplitFieldNames(std::string_view names);

}  // namespace db
