#pragma once
// One entry of a SELECT list, as the statement parses it and the query
// operators and the condition planning read it.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/sql/expression.h"

namespace zeb {

struct TZEBSelectListItem {
    std::string TableName;
    bool AllFields = false;
    std::string FieldName;
    bool IsExpression = false;
    // A plain field that repeats an earlier item's (table, field): it stays an
    // expression so that it gets a column of its own.
    bool Duplicate = false;
    // Alias is the name the statement made for such a repeated field
    // (FIELD_N), not one it was given.
    bool AliasMade = false;
    std::unique_ptr<TZEBExpression> Expression;
    std::string Alias;
};
using TZEBFields = std::vector<TZEBSelectListItem>;

}  // namespace zeb
