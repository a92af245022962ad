#pragma once
// The command objects of the SQL processor: one object per statement, chosen
// by the statement's first keyword. Creating a command parses its statement
// from the lexer's current statement (a parse error raises from the
// creation); Execute runs it against the query that owns the processor.
//
// The base class holds the parsing steps that several statements share
// (advance-and-expect, token values, the table clause, field-name lists) and
// the execution steps (the statement's own database and table, assigning a
// value to a field). Every parse error that names a token reports its text,
// line and column; an error at the end of a statement reports the line and
// column of the last token read.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/frontend_error_codes.h"
#include "engine/core/sql/sql_lexer.h"
#include "engine/core/zeb_variant.h"
#include "engine/frontend/operators/query_operator.h"

namespace db {
class TField;
}

namespace zeb {

class TZEBAO;
class TZEBAOJoin;
class TZEBCursor;
class TZEBExprNode;
class TZEBKeptTable;
class TZEBDatabase;
class TZEBDataSet;
class TZEBTable;
class TZEBSQLStatementTable;

// What the SQL processor and its commands need of the query component that
// owns them. The query component implements it; the processor never owns it.
//
// Hand-over: the query refills the processor's Params before each run, calls
// Execute (result wanted) or ExecSQL, then reads RowsAffected and
// ReadOnlyResult. The cursor Execute returns belongs to the last statement's
// command and lives until the next run or the processor's end.
class TZEBSQLQuery {
  public:
    virtual ~TZEBSQLQuery() = default;
    // The database the query works on, held open for the run; nullptr when the
    // query has none.
    virtual TZEBDatabase* SQLDatabase() = 0;
    virtual const std::string& SQLSessionName() const = 0;
    virtual const std::string& SQLDatabaseName() const = 0;
    virtual bool SQLRequestLive() const = 0;
    virtual bool SQLInMemory() const = 0;
    // How the statements wait for the read locks of the tables they read.
    virtual const TZEBLockRetryPolicy& SQLLockRetryPolicy() const;
    // A statement opened table: the query may hold the table open until its
    // next run, so that opening it again costs little. Nothing by default.
    virtual void KeepTableOpen(const TZEBTable& table) { (void)table; }
    // The parameter values of the statement's current run; a sub-select kept
    // from run to run takes them. nullptr when the query has none to give.
    virtual const TZEBSQLParams* SQLParams() const { return nullptr; }
};

// Sets of token kinds for the advance-and-expect step.
using TTokenKinds = std::uint32_t;
constexpr TTokenKinds TokenKindBit(TTokenKind kind) {
    return TTokenKinds{1} << static_cast<unsigned>(kind);
}
inline constexpr TTokenKinds kNameTokens = TokenKindBit(TTokenKind::tktString) |
                                           TokenKindBit(TTokenKind::tktQuotedString) |
                                           TokenKindBit(TTokenKind::tktBracketedString);
inline constexpr TTokenKinds kNameOrKeywordTokens =
    kNameTokens | TokenKindBit(TTokenKind::tktReservedWord);
inline constexpr TTokenKinds kTableNameTokens =
    kNameOrKeywordTokens | TokenKindBit(TTokenKind::tktParameter);
inline constexpr TTokenKinds kNameOrParameterTokens =
    kNameTokens | TokenKindBit(TTokenKind::tktParameter);
inline constexpr TTokenKinds kPasswordTokens =
    TokenKindBit(TTokenKind::tktQuotedString) | TokenKindBit(TTokenKind::tktParameter);

// The table a statement names: [MEMORY] [database .] table [[AS] alias]
// [PASSWORD password].
struct TZEBSQLTableClause {
    TZEBSQLTableClause() = default;
    TZEBSQLTableClause(const TZEBSQLTableClause&) = default;
    TZEBSQLTableClause& operator=(const TZEBSQLTableClause&) = default;
    // The password leaves memory with the clause.
    ~TZEBSQLTableClause();

    bool InMemory = false;
    // A database file name; empty when the statement names none.
    std::string DatabaseName;
    std::string TableName;
    std::string Alias;
    std::string Password;

    // Whether the table is an in-memory one: MEMORY written, or a query in
    // memory and no database file named (a named file holds the table).
    bool InMemoryFor(const TZEBSQLQuery& query) const {
        return InMemory || (DatabaseName.empty() && query.SQLInMemory());
    }
};

class TZEBSQLCommand {
  public:
    TZEBSQLCommand(TZEBLexer& lexer, TZEBSQLQuery& query);
    virtual ~TZEBSQLCommand();
    TZEBSQLCommand(const TZEBSQLCommand&) = delete;
    TZEBSQLCommand& operator=(const TZEBSQLCommand&) = delete;

    // A command of class T, parsed. C++ constructors cannot reach the derived
    // Parse, so creation goes through here.
    template <typename T, typename... Args>
    static std::unique_ptr<T> Create(TZEBLexer& lexer, TZEBSQLQuery& query, Args&&... args) {
        auto command = std::make_unique<T>(lexer, query, std::forward<Args>(args)...);
        command->Parse();
        return command;
    }

    // Parses the statement from the lexer's current statement.
    virtual void Parse() = 0;
    // Runs it. outer_cursor and outer_operator name the enclosing query's
    // cursor and operator when the expression engine runs a subquery; nullptr
    // for a statement the processor runs.
    virtual void Execute(TZEBSQLQuery& query, bool open, bool request_live, bool& read_only,
                         TZEBCursor* outer_cursor, TZEBAO* outer_operator) = 0;
    // Takes the new values of the parameters into a statement parsed before,
    // so that it runs again without being lexed and parsed anew; false when
    // the statement cannot (then it is parsed again from its text).
    virtual bool Rebind(const TZEBSQLParams& /*params*/) { return false; }
    // The processor runs this statement again and again with new parameter
    // values (a prepared query of one statement): it may keep what it builds.
    virtual void ExpectRunsAgain() {}
    // The result cursor stays the same from run to run (filled again), as
    // long as Rebind takes the new values.
    virtual bool KeepsResult() const { return false; }
    // The result; nullptr for statements without one.
    virtual TZEBCursor* GetResultCursor() { return nullptr; }
    virtual TZEBDataSet* GetResultDataSet() { return nullptr; }

    // Reset to 0 at the start of Execute.
    std::int32_t RowsAffected() const noexcept { return rows_affected_; }
    bool InMemory() const noexcept { return in_memory_; }

  protected:
    TZEBLexer& Lexer() const noexcept { return *lexer_; }
    TZEBSQLQuery& Query() const noexcept { return *query_; }
    // The current token; kind tktNone at the end of the statement.
    const TToken& Token() const noexcept { return token_; }

    // Goes to the statement's first token; false when it has none.
    bool RestartStatement();
    // Moves to the next token; false at the end of the statement.
    bool Advance();
    // Takes the lexer's current token again after someone else read on (the
    // expression compiler, a nested statement); false at the end.
    bool SyncToken();
    // Moves to the next token. At the end: false when accept_end, else
    // end_code "Unexpected end of SQL command found at line %d, column %d".
    // When kinds is not 0 and the token's kind is not in it: code with fmt
    // ("... '%s' found at line %d, column %d").
    bool AdvanceAndExpect(TTokenKinds kinds, std::int32_t code, std::string_view fmt,
                          std::int32_t end_code = frontend_error::kStatementEndedEarly,
                          bool accept_end = false);
    // The text of a name token; a parameter's value as a string.
    static std::string TokenValue(const TToken& token);
    static bool IsKeyword(const TToken& token, TKeywordId id) noexcept {
        return token.Kind == TTokenKind::tktReservedWord && token.KeywordId == id;
    }

    // fmt with the current token's text, line and column. A token that stands
    // after PASSWORD is shown as *** so that no password reaches a message.
    [[noreturn]] void RaiseToken(std::int32_t code, std::string_view fmt) const;
    // fmt with the line and column of the last token read.
    [[noreturn]] void RaiseEnd(std::int32_t code, std::string_view fmt =
                                                      "Unexpected end of SQL command found at "
                                                      "line %d, column %d") const;

    // Reads the table clause from the current token on; afterwards the
    // current token is the one after the clause. Sets the command's in-memory
    // flag with MEMORY. False when the statement ends with the clause.
    bool ParseTableClause(TZEBSQLTableClause& clause);
    // Reads names separated by commas from the current token on; afterwards
    // the current token is the first one after the list. False when the
    // statement ends with the list.
    bool ParseFieldNameList(std::vector<std::string>& names);

    void SetInMemory(bool value) noexcept { in_memory_ = value; }
    void ResetRowsAffected() noexcept { rows_affected_ = 0; }
    void AddRowsAffected(std::int32_t count) noexcept { rows_affected_ += count; }
    void SetRowsAffected(std::int32_t count) noexcept { rows_affected_ = count; }

  private:
    bool TokenFollowsPassword() const;

    TZEBLexer* lexer_;
    TZEBSQLQuery* query_;
    TToken token_;
    std::int32_t last_line_ = 0;
    std::int32_t last_column_ = 0;
    std::int32_t rows_affected_ = 0;
    bool in_memory_ = false;
};

// Base of the SELECT and set-operation statements: the INTO target and the
// ORDER BY list. The operator tree and the result cursor come with those
// statements.
struct TZEBSortSpecification {
    std::string TableName;
    std::string ColumnName;
    bool Descending = false;
};

class TZEBSQLCursorCommand : public TZEBSQLCommand {
  public:
    using TZEBSQLCommand::TZEBSQLCommand;
    ~TZEBSQLCursorCommand() override;

    // True when every search condition went into the operator tree.
    virtual bool ConditionsConsumed() = 0;
    // Builds the operator tree of the statement; the statement keeps it
    // (TakeOperatorTree hands it on).
    virtual TZEBAO* BuildOperatorTree(TZEBSQLQuery& query, bool request_live,
                                      TZEBCursor* outer_cursor, TZEBAO* outer_operator,
                                      bool subquery) = 0;

    // Builds the tree, takes the tables' read locks while the result opens,
    // writes an INTO target and decides whether the result can be edited.
    void Execute(TZEBSQLQuery& query, bool open, bool request_live, bool& read_only,
                 TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;
    // A read-only view of one table (filter, computed columns, ORDER BY,
    // DISTINCT), groups over one table, or joins over tables, keeps its operator tree, result
    // tables and open tables between runs: a run gives the parameter constants of every filter and
    // join condition their new values and fills the kept result tables again. False when the
    // statement must be parsed again.
    bool Rebind(const TZEBSQLParams& params) override;
    void ExpectRunsAgain() override { runs_again_ = true; }
    // A sub-select that reads the enclosing query's row runs again for each
    // of its rows: its tree is kept, bound to the enclosing query's cursor and
    // operator as the first run bound it, and each Rebind and Execute fills it
    // again with the row's values, which its conditions read as they run.
    void ExpectRunsAgainForOuterRows() noexcept {
        runs_again_ = true;
        keeps_outer_rows_ = true;
        plans_for_outer_rows_ = true;
    }
    // The tree is built to be filled again for each row of the enclosing
    // query (set on the SELECTs of such a statement as well).
    void PlanForOuterRows() noexcept { plans_for_outer_rows_ = true; }
    bool PlansForOuterRows() const noexcept { return plans_for_outer_rows_; }
    // Such a kept tree's last fill answers the enclosing query's row now as
    // well: every value its expressions read from outside the tree is the
    // one the fill read (same type and bytes), its tables' rows did not
    // change since, and it reads nothing else that may differ from one row
    // to the next.
    bool LastFillServes();
    bool KeepsResult() const override { return kept_ != nullptr; }
    // The parameter tokens the kept tree's constants stand for, when the
    // statement is part of a longer text (a sub-select).
    void SetParameterTokens(std::int32_t count) noexcept { parameter_tokens_ = count; }
    TZEBCursor* GetResultCursor() override;
    TZEBDataSet* GetResultDataSet() override;
    // The tree built last, for a statement that becomes part of another one's
    // tree (a derived table).
    std::unique_ptr<TZEBAO> TakeOperatorTree() noexcept { return std::move(root_); }
    TZEBAO* OperatorTree() const noexcept { return root_.get(); }
    // The next Execute opens the tree BuildOperatorTree made last instead of
    // building it again (a sub-select that built its tree to learn about
    // itself runs that tree).
    void UseBuiltTree() noexcept { use_built_tree_ = root_ != nullptr; }
    // For a result read once, row by row (a self-contained sub-select held
    // in memory): when the tree is a view of one table that needs no result
    // table (TZEBAOTableExpr::ReadsRowsInPlace), walks its rows under the
    // tables' read locks and hands each to visit with the root and the fields
    // a result would show; visit answers false to stop. The statement is
    // spent afterwards. False, with nothing opened, for any other tree: the
    // next Execute runs the tree built here.
    // begin is called once before the first row.
    using RowVisitor = std::function<bool(TZEBAO& root, const std::vector<std::int32_t>& shown)>;
    using RowsBegin = std::function<void(TZEBAO& root, const std::vector<std::int32_t>& shown)>;
    bool ReadRowsInPlace(TZEBSQLQuery& query, bool request_live, TZEBCursor* outer_cursor,
                         TZEBAO* outer_operator, const RowsBegin& begin, const RowVisitor& visit);
    // The statement keeps a tree that is a view of one table with nothing that needs its rows
    // together (TZEBAOTableExpr::ReadsKeptRowsInPlace), or a single group over one table
    // (TZEBAOGroupBy::ReadsKeptGroupInPlace).
    bool ReadsKeptRowsInPlace();
    // The same as ReadRowsInPlace for such a kept statement that Rebind took: the kept tree
    // runs again with this run's filter values and hands its rows to visit without filling its
    // result table again, whose rows are then no answer to anyone (a later Execute fills it
    // anew). False, with nothing run, for any other statement: Execute runs it.
    bool ReadKeptRowsInPlace(TZEBSQLQuery& query, const RowsBegin& begin, const RowVisitor& visit);

    std::string IntoDatabaseName;
    std::string IntoTableName;
    bool IntoInMemory = false;
    bool IntoImmediate = false;
    std::vector<TZEBSortSpecification> OrderBy;

  protected:
    // ORDER BY sort item {, sort item} from the current token (ORDER); false
    // when the statement ends with it.
    bool ParseOrderBy();
    // The ORDER BY list as the root's sort order: kOrderByColumnNotFound for a column the
    // root does not have, kOrderByFieldNumberInvalid for a column number beyond its columns.
    void ApplyOrderBy(TZEBAO& root);
    // The name ORDER BY column number (from 1) stands for when the root has
    // no projection yet (a plain view of one table gets it last); false to
    // ask the root.
    virtual bool OrderByColumnName(TZEBAO& root, std::int32_t number, std::string& table,
                                   std::string& name) {
        (void)root;
        (void)number;
        (void)table;
        (void)name;
        return false;
    }
    // The column an ORDER BY name stands for when it is a select-list alias
    // the root does not know yet (a plain view of one table gets its names
    // last); false to keep the name.
    virtual bool OrderByAliasColumn(TZEBAO& root, std::string& table, std::string& name) {
        (void)root;
        (void)table;
        (void)name;
        return false;
    }
    void SetOperatorTree(std::unique_ptr<TZEBAO> root) noexcept { root_ = std::move(root); }
    void FreeOperatorTree() noexcept;

  private:
    class KeptSource;

    // The tree just opened can be filled again for the next run.
    bool KeepsTree(TZEBAO& root, bool request_live) const;
    // The next run of a kept tree.
    void RunAgain(TZEBSQLQuery& query, bool open, bool request_live, bool& read_only);
    // The kept leaves' filters with this run's values.
    void RenewLeafFilters();
    // What a leaf's records were last judged under: the filter's tree and
    // parameter values, the cursor, its session, index and subset settings
    // and the table's record set. While all of it stands the judged records
    // serve the next run as they are.
    struct JudgedLeaf {
        const TZEBAO* leaf = nullptr;
        const TZEBCursor* cursor = nullptr;
        const TZEBExprNode* root = nullptr;
        const void* session = nullptr;
        std::uint64_t records = 0;
        std::uint64_t shared = 0;
        std::uint64_t subset = 0;
        std::int32_t index = -1;
        // The subset's shape the parameter constants were found for.
        std::uint64_t shape = 0;
        bool walked = false;
        // The filter's parameter constants and their values then.
        std::vector<const TZEBExprNode*> parameters;
        std::vector<TZEBVariant> values;
        // Notes that served no run in a row, and the renewals left before
        // the next note: a leaf whose values change at every run is noted
        // ever more rarely, and taken up again once a note stands.
        std::uint32_t misses = 0;
        std::uint32_t idle = 0;
    };
    // Notes in judged what the leaf's records were judged under just now;
    // false when records the filter judged may be judged otherwise with the
    // same values (then nothing is kept).
    static bool NoteJudgedLeaf(TZEBAO& leaf, JudgedLeaf& judged);
    // Nothing the records noted in judged depend on moved since.
    static bool JudgedLeafStands(TZEBAO& leaf, const JudgedLeaf& judged);
    // The filter of a leaf noted in judged renewed, unless its judged records
    // stand; noted again after the renewal.
    static void RenewJudgedLeaf(TZEBAO& leaf, JudgedLeaf& judged);
    // One empty note for each kept leaf.
    void ForgetJudgedLeaves();
    // The leaves of the tree about to open with their cursors and record-set
    // stamps (leaf nullptr where there is none yet).
    static void StampLeaves(TZEBAO& root, std::vector<JudgedLeaf>& stamps);
    // Notes the leaves of the tree kept just now as they were judged when its
    // result opened, each only while its stamp from before it opened stands.
    void NoteKeptLeaves(const std::vector<JudgedLeaf>& before);

    // The database component of an INTO target in another database file; it
    // outlives the tree that writes into it.
    std::unique_ptr<TZEBSQLStatementTable> into_file_;
    std::unique_ptr<TZEBAO> root_;
    bool runs_again_ = false;
    bool keeps_outer_rows_ = false;
    bool plans_for_outer_rows_ = false;
    bool use_built_tree_ = false;
    // Set by Rebind: the next Execute fills the kept tree's result again.
    bool run_kept_ = false;
    // Parks the kept tree's tables under each of their names.
    void ParkKeptTables();
    // What a tree kept for the enclosing query's rows reads from outside
    // itself, found once as it is kept (usable false when it reads anything
    // else that may change between rows), and at each fill the values read
    // and the leaves' record-set stamps (noted false until a fill noted them).
    struct OuterRead {
        bool usable = false;
        bool noted = false;
        std::vector<TZEBExprNode*> fields;
        std::vector<TZEBVariant> values;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> stamps;
    };
    OuterRead outer_read_;
    void FindOuterReads();
    // The leaves' stamps before a fill; false when one has none.
    bool StampOuterLeaves();
    bool LeavesAsStamped() const;
    // After a fill whose leaves were stamped before it.
    void NoteOuterRead(bool stamped);
    // Where the registry of parked tables held the tree's one entry last.
    std::size_t park_slot_ = 0;

    // The kept tree's tables, parked while the statement is idle.
    std::shared_ptr<KeptSource> kept_;
    // Its table leaves, and their table names once each.
    std::vector<TZEBAO*> kept_leaves_;
    // For each of them, the stamp of its last renewal; leaf nullptr where
    // none may be kept.
    std::vector<JudgedLeaf> judged_leaves_;
    // The operators above them, each with itself as a join (or nullptr),
    // found once: the tree's shape stays while it is kept (a join that swaps
    // its inputs keeps both).
    std::vector<std::pair<TZEBAO*, TZEBAOJoin*>> kept_operators_;
    std::vector<std::string> kept_names_;
    // The kept tree holds a sub-select, whose statement may run inside the
    // tree's run under the read locks the run takes.
    bool kept_runs_inner_ = false;
    std::int32_t parameter_tokens_ = 0;
    // The filter roots Rebind looks through, kept for their storage.
    std::vector<TZEBExprNode*> rebind_roots_;
    // Whether the kept tree reads its rows in place, and the fields it
    // shows, found once for the tree kept (its shape stays).
    const TZEBAO* kept_shape_of_ = nullptr;
    bool kept_in_place_ = false;
    // The kept root read in place is a single group (else a table view).
    bool kept_group_ = false;
    std::vector<std::int32_t> kept_shown_;
    // The result table filled when the tree was kept has nothing a read in
    // place would empty (a few rows, or emptied already).
    bool kept_result_emptied_ = true;
};

// The database and table a statement opens for itself: for a statement that
// names a database file, a database component on it under a unique "TEMP_DB"
// name; and a table on that database or on the query's. Freed with the
// statement, table first.
class TZEBSQLStatementTable {
  public:
    TZEBSQLStatementTable(TZEBSQLQuery& query, const TZEBSQLTableClause& clause);
    ~TZEBSQLStatementTable();
    TZEBSQLStatementTable(const TZEBSQLStatementTable&) = delete;
    TZEBSQLStatementTable& operator=(const TZEBSQLStatementTable&) = delete;

    // Only for a clause that names a database file.
    TZEBDatabase& Database() const noexcept { return *database_; }
    TZEBTable& Table() const noexcept { return *table_; }
    // Hands the table to an owner that frees it before this object goes.
    std::unique_ptr<TZEBTable> ReleaseTable() noexcept;

  private:
    std::unique_ptr<TZEBDatabase> database_;
    std::unique_ptr<TZEBTable> table_;
};

// Whether a statement may keep table open after its run (see
// kept_tables.h): a table of the query's database, in a file of this program
// alone, or, where other programs share the file, until the transaction that
// runs now ends (then kept is let go).
bool MayKeepTableOpen(TZEBSQLQuery& query, const TZEBTable& table,
                      const std::shared_ptr<TZEBKeptTable>& kept);

// The parameter tokens of the lexer's current statement.
std::int32_t CountParameterTokens(TZEBLexer& lexer);

// A statement prepared once runs again with new parameter values: the
// constants compiled from its parameter tokens, under roots, take the
// parameters' next values. False, with nothing changed, unless each of the
// statement's parameter_tokens became one such constant (not a table name,
// not a value inside a sub-select, not a NULL) and each next value is of the
// type the statement was compiled with; then it must be parsed again.
bool RebindParameterConstants(const std::vector<TZEBExprNode*>& roots,
                              std::int32_t parameter_tokens, const TZEBSQLParams& params);

// Stores value into field. value nullptr: kAssignedValueIsNull "Value is Null"; a NULL value
// clears the field.
void AssignVariantToField(const TZEBVariant* value, db::TField& field);

}  // namespace zeb
