#pragma once
// TZEBAOTable: the leaf of every operator tree, one table of a FROM clause
// read through a TZEBTable dataset. It never copies rows: its dataset is its
// result table. Selection is pushed into the dataset's cursor: the WHERE terms
// of this table become the SQL filter, ORDER BY and DISTINCT a current index,
// and the select list the dataset's projection.

#include <memory>
#include <string>

#include "engine/frontend/operators/query_operator.h"

namespace zeb {

class TZEBDatabase;

class TZEBAOTable : public TZEBAO {
  public:
    // Takes the dataset and opens it: a failure raises kQueryTableNotOpened "Error on opening
    // table "%s" (InMemory = %d) in SQL query: %s". database may be nullptr.
    TZEBAOTable(std::string table_name, std::string alias, TZEBDatabase* database,
                std::unique_ptr<TZEBTable> dataset);

    // A qualifier naming another table raises kTableReferenceInvalid "Invalid table name in
    // reference. Table name = %s, table alias = %s, tname = %s".
    void BuildFieldList(TZEBFields& items, std::int32_t last_index, bool distinct) override;
    // kTableReferenceInvalid for an item whose qualifier is neither the table's name nor its
    // alias.
    void CheckQualifiers(const TZEBFields& items, std::int32_t last_index) const;
    void OpenResult(bool open, TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;

    TZEBDatabase* Database() const noexcept { return database_; }

  private:
    TZEBDatabase* database_;
};

}  // namespace zeb
