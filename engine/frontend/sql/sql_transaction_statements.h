#pragma once
// START TRANSACTION, COMMIT [WORK] [FLUSH] and ROLLBACK: they control the
// transaction of the query's database connection. They affect no rows and
// return no result.

#include "engine/frontend/sql/sql_command.h"

namespace zeb {

// Raises the code of its statement when the query has no database to work on.
TZEBDatabase& StatementDatabase(TZEBSQLQuery& query);

class TZEBSQLStartTransaction final : public TZEBSQLCommand {
  public:
    using TZEBSQLCommand::TZEBSQLCommand;
    // START TRANSACTION; later tokens are not examined.
    void Parse() override;
    // A second transaction is refused by the database.
    void Execute(TZEBSQLQuery& query, bool open, bool request_live, bool& read_only,
                 TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;
};

class TZEBSQLCommit final : public TZEBSQLCommand {
  public:
    using TZEBSQLCommand::TZEBSQLCommand;
    // COMMIT and any tokens; FLUSH among them sets Flush.
    void Parse() override;
    // Outside a transaction kNotInTransaction from the session.
    void Execute(TZEBSQLQuery& query, bool open, bool request_live, bool& read_only,
                 TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;
    bool Flush() const noexcept { return flush_; }

  private:
    bool flush_ = false;
};

class TZEBSQLRollback final : public TZEBSQLCommand {
  public:
    using TZEBSQLCommand::TZEBSQLCommand;
    // ROLLBACK; later tokens are not examined.
    void Parse() override;
    // Outside a transaction kNotInTransaction from the session.
    void Execute(TZEBSQLQuery& query, bool open, bool request_live, bool& read_only,
                 TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;
};

}  // namespace zeb
