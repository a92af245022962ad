#pragma once
// The sub-query node of the expression tree: a nested SELECT that a condition
// or a value of an enclosing statement uses as a scalar, a row, the list of
// IN, the test of EXISTS or the right side of a quantified comparison.
//
// The node keeps only where its sub-select starts in the enclosing
// statement's lexer and compiles it again whenever it needs a statement:
// once for a self-contained sub-select, whose result is then reused by every
// evaluation, and for every evaluation of a correlated one, which reads the
// current row of the enclosing query. Every compilation puts the lexer back
// where it found it. A self-contained sub-select runs the statement and the
// tree its construction made to learn that it reads no enclosing query; a
// node made again at a place parsed before in the same statement skips the
// text without parsing it.
//
// A self-contained result is read into memory once per run of the enclosing
// statement (its first row and the values of its first column, sorted or
// hashed for IN): every evaluation in that run is answered from memory. A
// statement the processor runs again and again (a prepared query) may keep
// its tree with its sub-select nodes from run to run; such a node reads its
// result again in each run, never answering from an earlier one, whose rows
// may have changed. While the enclosing statement is one that runs again,
// the node keeps its sub-select's statement and tree from its second run
// on (the first run may be the only one), with its table open and parked,
// and runs them again in the next run without lexing, parsing, building or
// opening anything; a statement that cannot run again so (its table let go,
// a parameter inside) is compiled anew. Otherwise the statement with its
// operator tree, temporary table and locks goes once its result is in
// memory.
//
// The statement comes from a replaceable factory, so that the node works over
// any cursor command that parses a sub-select from the lexer's current token
// and leaves the lexer behind it.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/sql/expression.h"
#include "engine/core/sql/expression_compiler.h"
#include "engine/frontend/sql/sql_command.h"

namespace zeb {

class TZEBAO;
class TZEBCursor;
class TZEBDataSet;

// Makes the statement of a sub-select: parses it from the lexer's current
// token (the SELECT) and leaves the lexer after it.
using TZEBSubSelectFactory =
    std::function<std::unique_ptr<TZEBSQLCursorCommand>(TZEBLexer&, TZEBSQLQuery&)>;

// Replaces the factory and answers the previous one; an empty function puts
// back the default, a query expression (TZEBSQLUnion). Tests set their own;
// never while statements run.
TZEBSubSelectFactory SetSubSelectFactory(TZEBSubSelectFactory factory);
std::unique_ptr<TZEBSQLCursorCommand> CreateSubSelect(TZEBLexer& lexer, TZEBSQLQuery& query);

// While one lives (the outermost counts), what the text of each sub-select
// tells about it (whether it reads the enclosing query, the type and size of
// its first field) is found once and kept by its place in the lexer. Open
// while one statement is parsed and run, never longer: a table's structure
// may change between statements.
class TZEBSubSelectFactsScope {
  public:
    TZEBSubSelectFactsScope();
    ~TZEBSubSelectFactsScope();
    TZEBSubSelectFactsScope(const TZEBSubSelectFactsScope&) = delete;
    TZEBSubSelectFactsScope& operator=(const TZEBSubSelectFactsScope&) = delete;

    // The processor starts a run of a statement, parsed now or kept from an
    // earlier run: a self-contained sub-select's result read before is read
    // again. runs_again: the statement is prepared to run again, so its
    // sub-selects keep their statements and trees for the next run. Only the
    // outermost scope counts; the mark ends with it.
    void BeginStatementRun(bool runs_again);
    // A sub-select was compiled while this (outermost) scope was open.
    bool SawSubSelects() const noexcept;

  private:
    // This scope is the outermost one: the facts are its own.
    bool owns_ = false;
};

class TZEBSQLSubquery final : public TZEBExprNodeSubquery {
  public:
    // Records where the sub-select starts (the lexer's current token), parses
    // it once to move the lexer past it, and finds out whether it is
    // correlated.
    TZEBSQLSubquery(bool single_column, bool single_row, TZEBLexer& lexer, TZEBSQLQuery& query);
    ~TZEBSQLSubquery() override;

    // ---- Expression node -------------------------------------------------------------
    // The scalar: the first row's first field; NULL without rows (a single-row
    // sub-query raises instead).
    TZEBVariant& GetValue() override;
    void EvaluateRow() override;
    // Value index of the row EvaluateRow read; nullptr beyond it.
    const TZEBVariant* GetRowValue(std::int32_t index) override;
    bool Exists() override;
    // The search compares NULL as the lowest value, so NULL is found in a
    // column that holds NULL (an IN list, by contrast, never matches NULL).
    bool Contains(const TZEBVariant& value) override;
    bool CompareQuantified(TZEBExprOperator code, std::uint8_t quantifier,
                           const TZEBVariant& value) override;
    // Type and size of the sub-select's first output field.
    TZEBDataType GetDataType() override;
    std::int32_t GetDataSize() override;
    // Whether every search condition of the sub-select can be evaluated in
    // its own operator tree with op as the enclosing operator.
    bool CanEvaluateIn(TZEBExprRowSource* op, TZEBExprRowSource* second_op, bool search,
                       TZEBCursor* cursor, TZEBExprRowSource* level = nullptr) override;
    void BindToOperator(TZEBExprRowSource* op, TZEBExprRowSource* second_op,
                        TZEBCursor* cursor) override;
    void BindToCursor(TZEBCursor* cursor, TZEBExprRowSource* op,
                      TZEBCursor* second_cursor) override;
    // The enclosing query's row, whatever the source.
    void SetRecordBuffer(const void* buffer, std::int32_t source) override;
    // A self-contained result is read once per statement run, a correlated
    // one at each evaluation: a kept tree may hold the node.
    bool RenewsEachRun() const override { return true; }
    // The parameter tokens of the sub-select's own text, nested sub-selects
    // included; -1 when its end is not known.
    std::int32_t ParameterTokens() const override { return parameter_tokens_; }

    // ---- State ---------------------------------------------------------------------------
    std::int32_t StartStatement() const noexcept { return start_statement_; }
    std::int32_t StartToken() const noexcept { return start_token_; }
    bool IsCorrelated() const noexcept { return is_correlated_; }
    TZEBAO* OuterOperator() const noexcept { return outer_operator_; }
    TZEBCursor* OuterCursor() const noexcept { return outer_cursor_; }
    const void* OuterBuffer() const noexcept { return outer_buffer_; }

  private:
    class LexerAtStart;
    class HeldResult;
    struct KeptRead;
    using Action = std::function<void(TZEBDataSet*)>;

    // Runs the action on the sub-select's result, executing the statement
    // first when it is correlated or has not run yet.
    void Run(const Action& action);
    // A correlated statement kept from the last evaluation, filled again
    // for the enclosing query's row now and the action run on it; false
    // (nothing kept any more) when there is none or it failed: then Run
    // compiles it anew.
    bool RunKeptForOuterRow(const Action& action);
    // keep: a self-contained statement kept for the next run, which reads
    // nothing of the enclosing query and makes a result table of its own.
    void Execute(bool keep);
    // A self-contained sub-select's result, read into memory at its first
    // evaluation in a statement run (the statement, its tree and tables go
    // then unless they are kept for the next run); nullptr for a correlated
    // one and for a result too large to hold, which stays in its statement's
    // dataset.
    const HeldResult* Held();
    // A result read in an earlier statement run is not this run's answer.
    void ForgetEarlierRun();
    // The sub-select's statement is kept for the next run: the enclosing
    // statement runs again (it ran before with this node, or it is itself a
    // kept sub-select's statement), and the sub-select reads nothing of it.
    bool KeepsStatement() const;
    // The sub-select's statement for this run: the one kept from the last
    // run when it can run again, else compiled (kept for the next run when
    // keep).
    void PrepareStatement(bool keep);
    // A self-contained result of one table read straight from its rows into
    // memory, without a result table; false when the statement needs one (its
    // tree is not a plain view of one table, or a value would change on its
    // way into the table): then Run executes it.
    bool ReadInPlace();
    // The statement kept from the last run, run again with its rows read
    // straight from its kept tree into memory, without filling its result
    // table and reading it back; false when it cannot (its table let go, a
    // tree that needs a result table, a value the result table would
    // change): then Run executes it.
    bool ReadKeptInPlace();
    // Raises the error a result read in place owes its shape: more than one
    // field where one is asked, or not exactly one row for a single value.
    void CheckHeldShape(const HeldResult& held) const;
    // Sizes what ReadKeptInPlace reads into after the held result of a
    // statement kept now.
    void MakeRoomForKeptReads();
    // Counts the parameter tokens from the start token up to end_token.
    void CountOwnParameters(std::int32_t end_token);
    // The first visible field of the result dataset's cursor, searched by
    // the operator code; for IN and the quantified comparisons.
    static bool LocateInFirstField(TZEBDataSet& result, TZEBExprOperator code,
                                   const TZEBVariant& value);
    // The output field 0 of the sub-select's operator tree, built without an
    // enclosing query.
    template <typename Answer>
    auto AskOutputField(Answer answer);

    TZEBLexer& lexer_;
    TZEBSQLQuery& query_;
    std::int32_t start_statement_ = 0;
    std::int32_t start_token_ = 0;
    bool is_correlated_ = false;
    bool correlation_known_ = false;

    TZEBAO* outer_operator_ = nullptr;
    TZEBCursor* outer_cursor_ = nullptr;
    const void* outer_buffer_ = nullptr;

    // The executed statement of a self-contained sub-select; a correlated
    // one holds its statement while it runs, and keeps it from one
    // evaluation to the next when its tree can be filled again.
    std::unique_ptr<TZEBSQLCursorCommand> statement_;
    // A correlated statement is kept from row to row until a kept run fails.
    bool keeps_for_outer_rows_ = true;
    // What the kept correlated tree was bound to, and in which statement run.
    struct KeptOuter {
        TZEBCursor* cursor = nullptr;
        TZEBAO* op = nullptr;
        const void* buffer = nullptr;
        std::uint64_t run = 0;
    };
    KeptOuter kept_outer_;
    bool executed_ = false;
    // A self-contained sub-select's statement as the node's construction
    // parsed it, until it runs.
    std::unique_ptr<TZEBSQLCursorCommand> parsed_;

    TZEBVariant scalar_value_;
    std::vector<TZEBVariant> row_values_;
    // IN over a self-contained sub-select: the last value searched and the
    // answer found for it.
    TZEBVariant last_value_;
    bool last_answer_ = false;
    bool answer_cached_ = false;
    // Whether the self-contained result got its index for IN searches.
    bool result_indexed_ = false;
    std::unique_ptr<HeldResult> held_;
    // The result is too large to hold (or there is none): the statement
    // keeps it.
    bool in_statement_ = false;
    // Cleared once rows read in place proved to need a result table.
    bool reads_in_place_ = true;
    // The same for the rows of the kept statement.
    bool reads_kept_in_place_ = true;
    // What a kept statement's rows read in place go through, kept from run
    // to run so that a run allocates nothing for them.
    std::unique_ptr<KeptRead> kept_read_;
    // The few rows read in the last run, whose room the next run's take.
    std::unique_ptr<HeldResult> spare_held_;
    // The statement run the result in hand (held_, or statement_ while
    // executed_) was read in.
    std::uint64_t result_run_ = 0;
    // The node was evaluated in an earlier run of its statement.
    bool ran_before_ = false;
    std::int32_t parameter_tokens_ = -1;
    // The statement is worth keeping for the next run: the last result had
    // few rows, or the kept statement reads its rows in place. A kept
    // statement that fills its result table again, whose rows are read back
    // from there, costs more for many rows than compiling the statement anew
    // and reading them in place.
    static constexpr std::int64_t kRowsWorthKeeping = 16;
    bool few_rows_ = true;
    // Keeping the statement gives a tree that reads its rows in place (a view
    // of one table); cleared once a statement kept showed otherwise.
    bool keeps_as_view_ = true;
    bool WorthKeeping(std::int64_t rows) const;

    // Gives the self-contained result an index on its first field, once, so
    // that each IN search finds its key instead of reading every row.
    void IndexResultForSearches(TZEBDataSet& result);
};

// Compiles the sub-selects of the expression language into TZEBSQLSubquery
// nodes. The statement's query is the compiling expression's query handle.
class TZEBSQLSubqueryParser final : public TZEBExprSubqueryParser {
  public:
    TZEBExprNodePtr ParseSubSelect(TZEBExprCompiler& compiler, TZEBExprSubSelectForm form) override;
};

// The parser that engine start-up installs.
TZEBSQLSubqueryParser& SQLSubqueryParser() noexcept;

}  // namespace zeb
