#pragma once
// Fills a table from its authored rows: each cell is converted by the type of
// its schema field, so nothing depends on the locale the tool runs in.
//
//   integers   decimal digits with an optional sign
//   float      "." as decimal separator, optional exponent
//   bool       1 or 0
//   date       YYYY-MM-DD
//   time       HH:MM:SS
//   string     UTF-8, stored as Windows-1252; longer than the field or
//              holding a character Windows-1252 lacks is an error
//   memo       as string, any length
//
// A given value of an autoincrement field is stored as it is, so rows that
// other rows name by code keep their codes; the given codes must rise from
// row to row.

#include <cstddef>

#include "app/base/schema/schema.h"
#include "app/data/tsv_table.h"

namespace zeb {
class TZEBTable;
}

namespace app::data {

// Appends the rows to the open table; answers the number of rows added.
// Raises AuthoredDataError naming the file and line of a bad cell.
std::size_t LoadRows(const schema::Table& table, zeb::TZEBTable& component, const TsvTable& rows);

}  // namespace app::data
