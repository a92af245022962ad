#pragma once
// What a provider asks of the text of an SQL query without running it: the
// table it reads and the order its ORDER BY asks for. Only a light scan of
// the text: blanks, comments, quoted literals and quoted names are told
// apart, nothing is checked.

#include <memory>
#include <string>
#include <string_view>

#include "platform/dataset/index_defs.h"

namespace db {

class TDataSet;

// The first table named after the first FROM outside parentheses, with a
// qualifying "db." prefix kept ("db.table"); quoted names lose their quotes.
// Empty when there is no FROM or a subquery follows it.
std::string GetTableNameFromSQL(std::string_view sql);

// An index definition whose Fields and DescFields are the columns of the
// ORDER BY outside parentheses (a table prefix is dropped; a column number
// names the dataset's field definition of that position). nullptr without
// ORDER BY, or when a column is not a field of the dataset (when one is
// given and knows its fields) or a number has no dataset field.
std::unique_ptr<TIndexDef> GetIndexForOrderBy(std::string_view sql, const TDataSet* dataset);

}  // namespace db
