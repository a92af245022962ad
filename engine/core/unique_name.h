#pragma once
// Names for temporary databases, tables, indexes and computed columns: a
// prefix followed by a new GUID in its 38-character text form with braces.

#include <string>
#include <string_view>

namespace zeb {

std::string GenerateUniqueName(std::string_view prefix);

}  // namespace zeb
