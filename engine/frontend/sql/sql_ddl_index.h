#pragma once
// CREATE [UNIQUE] INDEX and DROP INDEX: add an index to an existing table or
// remove one, through a TZEBTable opened for the statement. Errors of the
// table's AddIndex and DeleteIndex (an index that exists or does not, the
// refusal inside a transaction) pass through unchanged.

#include <string>
#include <vector>

#include "engine/frontend/sql/sql_ddl_table.h"

namespace zeb {

class TZEBDDLCreateIndex final : public TZEBDDLCommand {
  public:
    using TZEBDDLCommand::TZEBDDLCommand;
    // CREATE [UNIQUE] INDEX name ON table ( item {, item} ), item := column
    // {ASC | DESC | CASE | NOCASE} | PASSWORD password
    void Parse() override;
    void Execute(TZEBSQLQuery& query, bool open, bool request_live, bool& read_only,
                 TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;

    bool Unique() const noexcept { return unique_; }
    const std::string& IndexName() const noexcept { return index_name_; }
    const TZEBSQLTableClause& Table() const noexcept { return clause_; }
    const std::vector<TZEBIndexField>& Columns() const noexcept { return columns_; }

  private:
    bool unique_ = false;
    std::string index_name_;
    TZEBSQLTableClause clause_;
    std::vector<TZEBIndexField> columns_;
};

class TZEBDDLDropIndex final : public TZEBDDLCommand {
  public:
    using TZEBDDLCommand::TZEBDDLCommand;
    // DROP INDEX [database .] table . index [PASSWORD password]
    void Parse() override;
    void Execute(TZEBSQLQuery& query, bool open, bool request_live, bool& read_only,
                 TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;

    const std::string& IndexName() const noexcept { return index_name_; }
    const TZEBSQLTableClause& Table() const noexcept { return clause_; }

  private:
    std::string index_name_;
    TZEBSQLTableClause clause_;
};

}  // namespace zeb
