#pragma once
// TZEBSQLProcessor: runs the SQL text of one query component. The lexer
// splits the text into statements; each statement becomes a command object
// chosen by its first keyword, which parses itself and runs. Statements run
// one after the other in text order and are not atomic together: a failing
// statement raises, those after it do not run, and those before it stay done.
// Only the last statement's result reaches the query.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/sql/sql_lexer.h"
#include "engine/frontend/sql/sql_command.h"

namespace zeb {

class TZEBCursor;

class TZEBSQLProcessor {
  public:
    // Takes RequestLive and InMemory from the query, which it does not own.
    explicit TZEBSQLProcessor(TZEBSQLQuery& query);
    virtual ~TZEBSQLProcessor();
    TZEBSQLProcessor(const TZEBSQLProcessor&) = delete;
    TZEBSQLProcessor& operator=(const TZEBSQLProcessor&) = delete;

    // The text the next execution runs.
    void SetSQLText(std::string_view text) { sql_text_ = std::string(text); }
    const std::string& SQLText() const noexcept { return sql_text_; }
    // Refilled by the query before each execution.
    TZEBSQLParams& Params() noexcept { return params_; }
    const TZEBSQLParams& Params() const noexcept { return params_; }

    // Runs every statement; the last statement's result cursor before its
    // first row, or nullptr when the last statement has no result.
    TZEBCursor* Execute();
    // The same for a query that opens no result set.
    void ExecSQL();

    // Sum over all statements of the last execution.
    std::int64_t RowsAffected() const noexcept { return rows_affected_; }
    // Set by the last SELECT that ran; the query copies it into ReadOnly.
    bool ReadOnlyResult() const noexcept { return read_only_; }
    bool RequestLive() const noexcept { return request_live_; }
    bool InMemory() const noexcept { return in_memory_; }
    // The command of the statement run last (or being run); nullptr before.
    TZEBSQLCommand* Command() const noexcept { return command_.get(); }
    // The statement run last keeps its result cursor for the next run.
    bool ResultKept() const;
    // The last execution handed the result cursor of the one before, filled
    // again, its fields unchanged.
    bool ResultRanAgain() const noexcept { return ran_again_; }

    // A table a statement opened stays open through an idle dataset of the
    // processor's until the processor goes (or the table is let go, see
    // kept_tables.h): the next run, parsed anew, opens it again cheaply.
    void KeepTableOpen(TZEBSQLQuery& query, const TZEBTable& table);

  private:
    class HeldTable;

    TZEBCursor* Run();
    // Turns the lexer's next statement into a command; false when there is
    // none.
    bool ParseStatement();

    TZEBSQLQuery* query_;
    bool read_only_ = false;
    bool request_live_ = false;
    bool in_memory_ = false;
    bool ran_again_ = false;
    // The kept command holds sub-selects, whose types its tree took when it
    // was built, and kept_tables::LetGoCount then: after a table was let go
    // (its structure may have changed) such a command is parsed again.
    bool holds_sub_selects_ = false;
    std::uint64_t let_go_seen_ = 0;
    std::int64_t rows_affected_ = 0;
    std::string sql_text_;
    TZEBSQLParams params_;
    // The command refers to the lexer: it goes first.
    std::unique_ptr<TZEBLexer> lexer_;
    std::unique_ptr<TZEBSQLCommand> command_;
    std::vector<std::shared_ptr<HeldTable>> held_tables_;
};

// The processor a query component makes.
class TZEBLocalSQLProcessor final : public TZEBSQLProcessor {
  public:
    using TZEBSQLProcessor::TZEBSQLProcessor;
};

}  // namespace zeb
