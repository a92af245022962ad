#pragma once
// TZEBTableRestructure: the operations that rebuild a table or move its rows
// into another one. The table component offers them as its own methods, and
// the database's maintenance (copy, compact, repair) calls them for each
// table; both go through this one class.
//
//   Import       creates the closed table with the structure of a dataset and
//                copies its rows
//   CopyTo       copies structure and rows into a table of this database, of
//                another database file or of "MEMORY"
//   Restructure  rebuilds the closed table with its restructure definitions,
//                keeping every row
//   Repair       opens the table once in repair mode, which mends its
//                structures
//
// Progress goes to the table's events (BeforeCopy, OnCopyProgress, ...) when
// they are set, else to a wait window unless the database is silent or the
// table temporary.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/frontend/components/engine_dialogs.h"
#include "engine/frontend/components/table.h"

namespace db {
class TDataSet;
class TIndexDefs;
}  // namespace db

namespace zeb {

class TZEBDatabase;
class TZEBLocalSession;

class TZEBTableRestructure {
  public:
    explicit TZEBTableRestructure(TZEBTable& table);
    TZEBTableRestructure(const TZEBTableRestructure&) = delete;
    TZEBTableRestructure& operator=(const TZEBTableRestructure&) = delete;

    // Creates the closed table with the structure of source and copies its
    // rows. index_defs: the indexes of a source that is not an engine dataset.
    // False when anything was logged.
    bool Import(db::TDataSet& source, std::string& log, const db::TIndexDefs* index_defs);
    // Copies structure and rows into destination_table_name of this database
    // (no file), of another database file, or of "MEMORY". With
    // ignore_errors, refusals and record failures go into log.
    bool CopyTo(std::string_view destination_table_name, std::string& log, bool& continue_,
                std::string_view destination_file, std::string_view destination_password,
                bool ignore_errors, bool overwrite, bool copy_indexes, std::int32_t bottom,
                std::int32_t top);
    // Rebuilds the closed table with RestructureFieldDefs and
    // RestructureIndexDefs, keeping every row (a renamed field keeps its
    // values through its FieldID). False with the reasons in log; on every
    // failure the old table is back under its name with its rows.
    bool Restructure(std::string& log);
    // Opens the table once in repair mode, which mends its structures.
    void Repair();
    // A copy into another database file syncs its last commit, unless that
    // file is a private copy that its maker syncs as a whole before anybody
    // may open it (compaction and repair).
    void SetSyncCopy(bool sync) { sync_copy_ = sync; }

  private:
    bool WaitWindowAllowed() const;
    void DispatchBefore(const TZEBDataSetNotifyEvent& event, std::string_view message);
    void DispatchProgress(const TZEBTableProgressEvent& event, db::TDataSet& sender,
                          std::int32_t percent, bool& continue_);
    void DispatchAfter(const TZEBDataSetNotifyEvent& event) noexcept;
    // A TZEBTable on another table of the same database and session.
    std::unique_ptr<TZEBTable> Sibling(std::string_view table_name) const;
    // The rows of the whole table moved as stored records into the empty
    // destination, inside the transaction of its own database; false (and
    // the transaction rolled back and begun again) when the layouts differ
    // or a record is refused, so that the field-by-field copy takes over.
    bool MoveStoredRecords(TZEBTable& destination, TZEBDatabase& batched, std::string& log,
                           bool& continue_, std::int32_t bottom, std::int32_t top);
    // After a failed restructure: the table renamed aside gets its name back.
    void RestoreOldTable(const std::string& original_name);

    TZEBTable& table_;
    TZEBOperationWait wait_;
    bool sync_copy_ = true;
};

// Copies every record of source into destination through the platform's
// insert and post. name_source names the table in messages. Fields are
// matched by name (by position when source has as many fields as field
// definitions); with match_by_field_id a field renamed in the source's
// RestructureFieldDefs finds its destination through its FieldID. progress
// gets percentages from bottom to top; a False Continue stops with
// "Terminated by User.". With ignore_errors record failures only go into
// log and make the result False.
bool CopyDataSetRecords(db::TDataSet& name_source, db::TDataSet& source, db::TDataSet& destination,
                        std::string& log, bool& continue_, bool ignore_errors,
                        bool match_by_field_id, const TZEBTableProgressEvent& progress,
                        std::int32_t bottom, std::int32_t top);

// A restructure renames the table to "OLD_<name>_{GUID}" before it builds the
// new one. When a crash left such a table while <name> itself is missing, the
// table is renamed back. Runs when the first connection opens a database file;
// answers the names given back.
std::vector<std::string> RecoverInterruptedRestructures(TZEBLocalSession& session);

}  // namespace zeb
