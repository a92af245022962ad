#pragma once
// The data-changing statements: INSERT (VALUES rows or a SELECT), UPDATE and
// DELETE. They work row by row through table datasets. UPDATE and DELETE
// find their rows with an internal SELECT over the table, take the bookmarks
// of all its rows first and then change or delete each row through the
// SELECT's own table dataset, positioned by bookmark with the SELECT's filter
// set aside, so that a change that moves a row in the SELECT's order is never
// met a second time. A prepared statement keeps the SELECT's tree, its table
// open, from one run to the next (see kept_tables.h), and so does INSERT with
// its target.
//
// Outside a transaction UPDATE, DELETE and INSERT ... SELECT hold the table's
// Commit lock and, when they get it, the Transaction lock,
// and run as one statement transaction: all rows change or none. INSERT ...
// VALUES posts row by row. Inside a transaction no table locks and no
// statement transaction are taken: the changes join the transaction.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/record_id.h"
#include "engine/core/sql/expression.h"
#include "engine/frontend/sql/sql_command.h"

namespace db {
class TField;
}

namespace zeb {

class TZEBSQLSelect;
class TZEBSQLKeptSource;
class TZEBSQLKeptRow;
class TZEBSQLRowWriter;

class TZEBSQLInsert final : public TZEBSQLCommand {
  public:
    TZEBSQLInsert(TZEBLexer& lexer, TZEBSQLQuery& query);
    ~TZEBSQLInsert() override;

    void Parse() override;
    void Execute(TZEBSQLQuery& query, bool open, bool request_live, bool& read_only,
                 TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;
    // A VALUES list whose every value is one parameter or one literal takes
    // new parameter values of the same types in place.
    bool Rebind(const TZEBSQLParams& params) override;

    const TZEBSQLTableClause& Target() const noexcept { return target_; }
    const std::vector<std::string>& Columns() const noexcept { return columns_; }
    std::size_t RowCount() const noexcept { return rows_.size(); }
    bool HasSelectSource() const noexcept { return select_ != nullptr; }

  private:
    // Where a value comes from: one parameter (its position in the
    // parameters and the type it had when parsed), one literal, or anything
    // else, which only a new parse can evaluate again.
    struct ValueSource {
        enum class Kind : std::uint8_t { Other, Literal, Parameter };
        Kind From = Kind::Other;
        std::int32_t ParamIndex = -1;
        TZEBStorageType Type = TZEBStorageType::None;
        bool Null = false;
    };
    struct ValueRow {
        std::vector<std::unique_ptr<TZEBExpression>> Values;
        std::vector<ValueSource> Sources;
        std::int32_t Line = 0;
        std::int32_t Column = 0;
    };
    // A column the VALUES list writes: the target's field and, when a plain
    // whole number or float goes into the record as the field's own write
    // would put it, where it lies there.
    struct Column {
        enum class Direct : std::uint8_t { No, Integer, Float };
        db::TField* Field = nullptr;
        Direct Kind = Direct::No;
        std::int32_t Offset = 0;
        std::int32_t NullBit = 0;
    };
    // The target table stays open between runs, parked while the statement
    // is idle (see kept_tables.h).
    class KeptTarget;

    void ParseValues();
    void ParseSelectSource(bool parenthesised);
    // columns: the target's columns found by an earlier run on the same open
    // target; empty: found now (and left there). kept_row: the record buffer
    // of the earlier runs on the same open target, if any.
    void InsertValues(TZEBTable& target, std::vector<Column>& columns,
                      TZEBSQLKeptRow* kept_row = nullptr);
    // Finds the target's fields of the columns and where plain numbers go.
    std::vector<Column> FindColumns(TZEBTable& target, std::size_t count) const;
    // The value of the i-th value of row: a parameter's value read where the
    // statement's parameters hold it (after Rebind), else the evaluated
    // expression; nullptr when it evaluates to nothing.
    const TZEBVariant* ValueOf(const ValueRow& row, std::size_t i) const;
    void InsertSelected(TZEBSQLQuery& query, TZEBTable& target);
    void CopyRows(TZEBTable& source, TZEBTable& target);

    TZEBSQLTableClause target_;
    std::vector<std::string> columns_;
    std::vector<ValueRow> rows_;
    std::unique_ptr<TZEBSQLSelect> select_;
    std::int32_t select_line_ = 0;
    std::int32_t select_column_ = 0;
    std::shared_ptr<KeptTarget> kept_;
    // Where the registry of parked tables holds kept_: looked at first.
    std::size_t park_slot_ = 0;
    // The parameters the last Rebind took: the values that come from one
    // parameter are read from there, not copied into the VALUES list.
    const TZEBSQLParams* bound_params_ = nullptr;
};

class TZEBSQLUpdate final : public TZEBSQLCommand {
  public:
    TZEBSQLUpdate(TZEBLexer& lexer, TZEBSQLQuery& query);
    ~TZEBSQLUpdate() override;

    void Parse() override;
    void Execute(TZEBSQLQuery& query, bool open, bool request_live, bool& read_only,
                 TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;
    // The list form runs again over the internal query kept from the last
    // run, its filter and values taking the parameters' next values.
    bool Rebind(const TZEBSQLParams& params) override;

    const TZEBSQLTableClause& Target() const noexcept { return target_; }
    const std::vector<std::string>& Columns() const noexcept { return columns_; }
    bool RowForm() const noexcept { return row_form_; }
    // The internal query that finds the rows.
    const TZEBSQLSelect& Select() const noexcept { return *select_; }

  private:
    void BuildInternalSelect(std::int32_t rest_position);
    // Changes the rows of the record ids of target, outside a transaction
    // as one statement transaction, in attempts.
    void UpdateAll(TZEBSQLQuery& query, TZEBTable& target, TZEBSQLRowWriter& writer,
                   const std::vector<TZEBRecordID>& ids);
    void UpdateRows(TZEBTable& target, TZEBSQLRowWriter& writer,
                    const std::vector<TZEBRecordID>& ids);
    // The new values of the columns, from the record in row. A column whose
    // value came out as a double in doubles (computed[i] set) is skipped.
    void ComputeValues(TZEBCursor& cursor, void* row, std::vector<TZEBVariant>& values,
                       const std::vector<char>* computed = nullptr);

    TZEBSQLTableClause target_;
    std::vector<std::string> columns_;
    std::vector<std::unique_ptr<TZEBExpression>> values_;
    std::unique_ptr<TZEBExpression> row_subquery_;
    bool row_form_ = false;
    // Holds the internal query's tokens; declared before the query, which
    // compiles sub-selects from it again while it runs.
    std::unique_ptr<TZEBLexer> select_lexer_;
    std::unique_ptr<TZEBSQLSelect> select_;
    // The internal query's tree between runs; the query itself is built
    // only once, as building it takes its conditions.
    std::shared_ptr<TZEBSQLKeptSource> kept_;
    bool select_ran_ = false;
    std::int32_t parameter_tokens_ = 0;
};

class TZEBSQLDelete final : public TZEBSQLCommand {
  public:
    TZEBSQLDelete(TZEBLexer& lexer, TZEBSQLQuery& query);
    ~TZEBSQLDelete() override;

    void Parse() override;
    void Execute(TZEBSQLQuery& query, bool open, bool request_live, bool& read_only,
                 TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;

    // Runs again over the internal query kept from the last run.
    bool Rebind(const TZEBSQLParams& params) override;

    const TZEBSQLSelect& Select() const noexcept { return *select_; }

  private:
    void DeleteAll(TZEBSQLQuery& query, TZEBTable& target, TZEBSQLRowWriter& writer,
                   const std::vector<TZEBRecordID>& ids);

    std::unique_ptr<TZEBLexer> select_lexer_;
    std::unique_ptr<TZEBSQLSelect> select_;
    std::shared_ptr<TZEBSQLKeptSource> kept_;
    bool select_ran_ = false;
    std::int32_t parameter_tokens_ = 0;
};

}  // namespace zeb
