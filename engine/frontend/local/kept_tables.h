#pragma once
// Tables that prepared statements keep open between their runs. Opening a
// table costs far more than the row a statement writes or changes, so a
// statement that runs again and again keeps its table; but an open table
// keeps others from taking the table for themselves (dropping, emptying,
// renaming or restructuring it, opening it exclusively). A kept table is
// therefore parked here while its statement is idle, and everything that
// needs a table to itself first asks the parked ones of that table's name to
// let go. A statement
// whose table was let go opens it again at its next run and finds the table
// as it is then.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zeb {

class TZEBKeptTable {
  public:
    virtual ~TZEBKeptTable() = default;
    // Closes the table; called only while the table is parked, never while
    // its statement runs.
    virtual void LetGo() noexcept = 0;
};

namespace kept_tables {

// The statement is idle: the table (of that name) may be let go from now on.
// slot, for a table parked under this one name only, is where its entry was
// last found: looked at first, and set to where it is now.
void Park(const std::shared_ptr<TZEBKeptTable>& table, std::string_view table_name,
          std::size_t* slot = nullptr);
// The statement runs again: true when the table is still parked (it is not
// any more), false when it was let go meanwhile. A table parked under
// several names leaves all of them; true when any was still there (letting
// go closes everything the kept object holds, which its owner checks). slot
// as for Park, for a table parked under one name only.
bool Unpark(const TZEBKeptTable& table, std::size_t* slot = nullptr);
// Every parked table of the name (in any database; letting go one too many
// costs only an open) is let go. Called before an operation that needs that
// table to itself, before it takes any engine lock.
void LetGo(std::string_view table_name) noexcept;
// The start of the names of the result tables query operators make.
inline constexpr std::string_view kResultTablePrefix = "TEMPORARY_TABLE_";

// Moves at every LetGo of a table other than a query's result table: the
// table's structure may have changed since then
// (a statement whose tree depends on more than its parked tables, as the
// types of its sub-selects do, is parsed again).
std::uint64_t LetGoCount() noexcept;

}  // namespace kept_tables

}  // namespace zeb
