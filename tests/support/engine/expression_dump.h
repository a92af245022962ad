#pragma once
// A compiled expression tree as an S-expression, so that compiler tests can
// state the tree they expect in one readable line:
//   (OR (AND (=:lowest [Type] STRING:'M') ...) ...)
// Constants are TYPE:value (NULL:TYPE for a NULL), fields [name] or
// [table.name]; comparison and LIKE flags follow their operator after a colon
// (lowest = the NULL-lowest mode, ci, partial, all / any, escape=c).

#include <string>

#include "engine/core/sql/expression.h"

namespace testing_support {

std::string DumpExprTree(const zeb::TZEBExprNode& node);
// "" for an empty expression.
std::string DumpExpression(const zeb::TZEBExpression& expression);

}  // namespace testing_support
