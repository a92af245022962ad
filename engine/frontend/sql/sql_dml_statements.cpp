#include "engine/frontend/sql/sql_dml_statements.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/cursor.h"
#include "engine/core/data_types.h"
#include "engine/core/environment.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/session.h"
#include "engine/core/string_compare.h"
#include "engine/core/unique_name.h"
#include "engine/core/value_compare.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/engine_error.h"
#include "engine/frontend/components/field_value_copy.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/local/kept_tables.h"
#include "engine/frontend/local/local_session.h"
#include "engine/frontend/sql/sql_row_writer.h"
#include "engine/frontend/sql/sql_select.h"
#include "platform/dataset/field.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

// Whether the value compiled to a constant that holds the parameter's value as
// it stands: NULL of its type, a number, a text, bytes or a Boolean.
bool PlainConstant(const TZEBVariant& parameter, const TZEBExpression& value) {
    if (parameter.IsNull()) return true;
    if (!parameter.IsNumericType() && !parameter.IsStringType() && !parameter.IsBlobType() &&
        parameter.StorageType() != TZEBStorageType::Logical) {
        return false;
    }
    return value.Root->GetValue().StorageType() == parameter.StorageType();
}

constexpr std::string_view kTableNameExpected =
    "Table name expected, but '%s' found at line %d, column %d";
constexpr std::string_view kTokenExpected =
    "Token '%s' expected, but '%s' found at line %d, column %d";
constexpr std::string_view kFieldNameExpected =
    "Field name expected, but '%s' found at line %d, column %d";
constexpr std::string_view kCloseOrCommaExpected =
    "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr std::string_view kPasswordExpected =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, "
    "column %d";

[[noreturn]] void RaiseTokenExpected(std::int32_t code, std::string_view expected,
                                     const TToken& found) {
    throw EZEBException(code, kTokenExpected,
                        {std::string(expected), found.Text, found.Line, found.Column});
}

// A statement that goes on after its last clause would otherwise lose the
// rest without a word.
[[noreturn]] void RaiseLeftover(const TToken& token) {
    throw EZEBException(frontend_error::kDmlEndExpected, {token.Text, token.Line, token.Column});
}

bool IsEquals(const TToken& token) noexcept {
    return token.Kind == TTokenKind::tktString && token.Text == "=";
}

std::unique_ptr<TZEBExpression> NewExpression(TZEBSQLQuery& query) {
    auto expression = std::make_unique<TZEBExpression>();
    expression->InMemory = query.SQLInMemory();
    expression->DatabaseName = query.SQLDatabaseName();
    return expression;
}

TToken MadeToken(TTokenKind kind, TKeywordId keyword, std::string text, const TToken& at) {
    TToken token;
    token.Kind = kind;
    token.KeywordId = keyword;
    token.Text = std::move(text);
    token.Line = at.Line;
    token.Column = at.Column;
    return token;
}

// Parses the tokens of lexer's only statement as a SELECT; anything left
// after it is refused.
std::unique_ptr<TZEBSQLSelect> ParseInternalSelect(TZEBLexer& lexer, TZEBSQLQuery& query) {
    lexer.SetTokenPosition(0);
    auto select = TZEBSQLCommand::Create<TZEBSQLSelect>(lexer, query);
    if (const TToken* rest = lexer.CurrentToken()) RaiseLeftover(*rest);
    return select;
}

// A statement of its own beginning SELECT *: the query of the rows an UPDATE
// or DELETE changes. It is made of tokens, never of text, so that a name or a
// parameter value can never be read as SQL.
std::unique_ptr<TZEBLexer> StartInternalSelect(const TToken& at) {
    auto lexer = std::make_unique<TZEBLexer>("", nullptr);
    lexer->AddCommand();
    lexer->AddToken(MadeToken(TTokenKind::tktReservedWord, kwSELECT, "select", at));
    lexer->AddToken(MadeToken(TTokenKind::tktString, kNoKeyword, "*", at));
    return lexer;
}

// The statement's tokens from `from` on join the internal query (parameter
// values travel with their tokens); the statement is read to its end.
void MoveRestOfStatement(TZEBLexer& statement, std::int32_t from, TZEBLexer& internal) {
    const std::int32_t end = statement.TokenCount();
    for (std::int32_t i = from; from >= 0 && i < end; ++i) {
        TToken token;
        if (statement.GetTokenAt(i, token)) internal.AddToken(token);
    }
    statement.SetTokenPosition(end);
}

bool InTransaction(const TZEBCursor& cursor) {
    return cursor.Session != nullptr && cursor.Session->InTransaction;
}

rtl::Sleeper& PolicySleeper(const TZEBLockRetryPolicy& policy) {
    return policy.Sleeper != nullptr ? *policy.Sleeper : DefaultEnvironment().GetSleeper();
}

// The table locks of a data-changing statement outside a transaction: the
// Commit lock, waited for in single tries, and the Transaction lock when it
// can be had at once. Released on every path, the Transaction lock first.
class StatementTableLocks {
  public:
    // internal_lock_held: the statement holds the table's internal lock,
    // which is let go during each pause so that other threads of the
    // process can finish their work on the table.
    StatementTableLocks(TZEBCursor& cursor, const TZEBLockRetryPolicy& policy,
                        bool internal_lock_held, std::int32_t failure_code)
        : cursor_(&cursor) {
        const std::int32_t tries = policy.StatementLockTries > 0 ? policy.StatementLockTries : 1;
        for (std::int32_t attempt = 1;; ++attempt) {
            if (cursor.LockTable(TZEBTableLockType::Commit, 1,
                                 static_cast<std::int32_t>(policy.StatementLockDelayMs), true))
                break;
            if (attempt >= tries) throw EZEBException(failure_code, "Table is locked");
            if (internal_lock_held) cursor.Unlock();
            auto relock = rtl::OnExit([&] {
                if (internal_lock_held) cursor.Lock();
            });
            PolicySleeper(policy).Sleep(policy.StatementLockDelayMs);
        }
        commit_lock_ = true;
        transaction_lock_ = cursor.LockTable(TZEBTableLockType::Transaction, 1, 0, true);
    }
    ~StatementTableLocks() {
        try {
            Release();
        } catch (...) {  // a destructor cannot report it; the session's end frees the locks
        }
    }
    StatementTableLocks(const StatementTableLocks&) = delete;
    StatementTableLocks& operator=(const StatementTableLocks&) = delete;

    void Release() {
        if (transaction_lock_) {
            transaction_lock_ = false;
            cursor_->UnlockTable(TZEBTableLockType::Transaction, true);
        }
        if (commit_lock_) {
            commit_lock_ = false;
            cursor_->UnlockTable(TZEBTableLockType::Commit, true);
        }
    }

  private:
    TZEBCursor* cursor_;
    bool commit_lock_ = false;
    bool transaction_lock_ = false;
};

// The table's internal lock for the whole statement.
class InternalTableLock {
  public:
    explicit InternalTableLock(TZEBCursor& cursor) : cursor_(&cursor) { cursor.Lock(); }
    ~InternalTableLock() {
        try {
            cursor_->Unlock();
        } catch (...) {  // a destructor cannot report it
        }
    }
    InternalTableLock(const InternalTableLock&) = delete;
    InternalTableLock& operator=(const InternalTableLock&) = delete;

  private:
    TZEBCursor* cursor_;
};

// Undoes a statement transaction that an exception leaves.
class StatementTransaction {
  public:
    explicit StatementTransaction(TZEBCursor& cursor) : cursor_(&cursor) {
        cursor.StartStatement();
    }
    ~StatementTransaction() {
        if (!open_) return;
        try {
            cursor_->RollbackStatement();
        } catch (...) {  // the error that left the statement is the one reported
        }
    }
    StatementTransaction(const StatementTransaction&) = delete;
    StatementTransaction& operator=(const StatementTransaction&) = delete;

    void Commit() {
        open_ = false;
        cursor_->CommitStatement();
    }

  private:
    TZEBCursor* cursor_;
    bool open_ = true;
};

// A failed row change leaves nothing half-edited behind.
void CancelPending(TZEBDataSet& dataset) noexcept {
    try {
        if (dataset.State() == db::TDataSetState::dsEdit ||
            dataset.State() == db::TDataSetState::dsInsert)
            dataset.Cancel();
    } catch (...) {  // the error of the change is the one reported
    }
}

// The table an UPDATE or DELETE changes: the internal query must read it
// directly, so that each of its rows stands for one row of the table.
TZEBTable& ChangedTable(TZEBSQLSelect& select) {
    TZEBAO* root = select.OperatorTree();
    auto* table = root != nullptr && root->IsTableAccess()
                      ? dynamic_cast<TZEBTable*>(select.GetResultDataSet())
                      : nullptr;
    if (table == nullptr) {
        throw EZEBException(frontend_error::kRowsNotChangeable);
    }
    return *table;
}

// The bookmark through which the table's dataset goes to a record.
db::TBookmark BookmarkOf(const TZEBRecordID& id) {
    db::TBookmark bookmark(kDataSetBookmarkSize);
    StoreRecordId(bookmark.data(), id);
    return bookmark;
}

// What a later attempt of an UPDATE can cure: a row or table that another
// connection holds or changed meanwhile. Everything else fails at once.
bool RetryCures(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EZEBEngineError& engine_error) {
        switch (engine_error.ErrorCode()) {
            case -4:   // updated meanwhile by another connection
            case -12:  // record locked
            case -13:  // table locked
                return true;
            default:
                return false;
        }
    } catch (...) {
        return false;
    }
}

}  // namespace

// ---- INSERT -----------------------------------------------------------------------------------

TZEBSQLInsert::TZEBSQLInsert(TZEBLexer& lexer, TZEBSQLQuery& query)
    : TZEBSQLCommand(lexer, query) {}

TZEBSQLInsert::~TZEBSQLInsert() = default;

void TZEBSQLInsert::Parse() {
    if (Token().Kind == TTokenKind::tktNone) throw EZEBException(frontend_error::kInsertBlank);
    if (!Advance()) RaiseEnd(frontend_error::kInsertEndedEarly);
    if (!IsKeyword(Token(), kwINTO))
        RaiseTokenExpected(frontend_error::kInsertIntoExpected, "INTO", Token());
    AdvanceAndExpect(kTableNameTokens, frontend_error::kInsertTableNameExpected, kTableNameExpected,
                     frontend_error::kInsertTableNameExpected);
    if (IsKeyword(Token(), kwMEMORY)) {
        target_.InMemory = true;
        SetInMemory(true);
        AdvanceAndExpect(kTableNameTokens, frontend_error::kInsertQualifiedTableExpected,
                         kTableNameExpected, frontend_error::kInsertQualifiedTableExpected);
    }
    target_.TableName = TokenValue(Token());
    if (!Advance()) RaiseEnd(frontend_error::kInsertTableEndedEarly);
    if (Token().Kind == TTokenKind::tktDot) {
        target_.DatabaseName = std::move(target_.TableName);
        AdvanceAndExpect(kNameOrParameterTokens, frontend_error::kInsertTableAliasExpected,
                         kTableNameExpected, frontend_error::kInsertTableAliasExpected);
        target_.TableName = TokenValue(Token());
        if (!Advance()) RaiseEnd(frontend_error::kInsertTableEndedEarly);
    }
    if (IsKeyword(Token(), kwPASSWORD)) {
        AdvanceAndExpect(kPasswordTokens, frontend_error::kInsertPasswordExpected,
                         kPasswordExpected, frontend_error::kInsertPasswordExpected);
        target_.Password = TokenValue(Token());
        if (!Advance()) RaiseEnd(frontend_error::kInsertPasswordEndedEarly);
    }
    if (Token().Kind == TTokenKind::tktLeftParenthesis) {
        TToken next;
        Lexer().LookAheadToken(next);
        if (IsKeyword(next, kwSELECT)) {
            ParseSelectSource(true);
            return;
        }
        for (;;) {
            AdvanceAndExpect(kNameTokens | TokenKindBit(TTokenKind::tktReservedWord),
                             frontend_error::kInsertColumnNameExpected, kFieldNameExpected,
                             frontend_error::kInsertColumnNameExpected);
            columns_.push_back(Token().Text);
            AdvanceAndExpect(0, 0, {}, frontend_error::kInsertCloseOrCommaExpected);
            if (Token().Kind == TTokenKind::tktRightParenthesis) break;
            if (Token().Kind != TTokenKind::tktComma)
                RaiseToken(frontend_error::kInsertCloseOrCommaExpected, kCloseOrCommaExpected);
        }
        if (!Advance()) RaiseEnd(frontend_error::kInsertSourceExpected);
    }
    if (IsKeyword(Token(), kwVALUES)) {
        ParseValues();
    } else if (IsKeyword(Token(), kwSELECT)) {
        ParseSelectSource(false);
    } else if (Token().Kind == TTokenKind::tktLeftParenthesis && !columns_.empty()) {
        ParseSelectSource(true);
    } else {
        RaiseEnd(frontend_error::kInsertSourceExpected);
    }
}

void TZEBSQLInsert::ParseValues() {
    constexpr std::string_view kOpenExpected =
        "'(' symbol expected, but '%s' found at line %d, column %d";
    AdvanceAndExpect(TokenKindBit(TTokenKind::tktLeftParenthesis),
                     frontend_error::kInsertValuesOpenExpected, kOpenExpected,
                     frontend_error::kInsertValuesOpenExpected);
    for (;;) {
        ValueRow row;
        row.Line = Token().Line;
        row.Column = Token().Column;
        for (;;) {
            if (!Advance()) RaiseEnd(frontend_error::kInsertValuesEndedEarly);
            const TToken first = Token();
            const std::int32_t first_position = Lexer().GetTokenPosition();
            auto value = NewExpression(Query());
            value->ParseValue(&Query(), Lexer());
            const bool more = SyncToken();
            if (!value->Root) {
                if (!more) RaiseEnd(frontend_error::kInsertValuesEndedEarly);
                RaiseToken(frontend_error::kInsertParameterInvalid,
                           "Error parsing parameter '%s' at line %d, column %d");
            }
            // A value of one token that became one constant can take a new
            // parameter value in place (Rebind).
            ValueSource source;
            if (Lexer().GetTokenPosition() == first_position + 1 &&
                value->Root->Kind() == TZEBExprNodeKind::Const) {
                if (first.Kind != TTokenKind::tktParameter) {
                    source.From = ValueSource::Kind::Literal;
                } else if (first.Value && first.ParamIndex >= 0 &&
                           PlainConstant(*first.Value, *value)) {
                    source.From = ValueSource::Kind::Parameter;
                    source.ParamIndex = first.ParamIndex;
                    source.Type = first.Value->StorageType();
                    source.Null = first.Value->IsNull();
                }
            }
            row.Sources.push_back(source);
            row.Values.push_back(std::move(value));
            if (!more) RaiseEnd(frontend_error::kInsertValuesEndedEarly);
            if (Token().Kind == TTokenKind::tktComma) continue;
            if (Token().Kind == TTokenKind::tktRightParenthesis) break;
            RaiseToken(frontend_error::kInsertCloseOrCommaExpected, kCloseOrCommaExpected);
        }
        // Every row is checked, not only the first: a shorter or longer row
        // would put its values into the wrong columns.
        const std::size_t expected = !columns_.empty() ? columns_.size()
                                     : rows_.empty()   ? row.Values.size()
                                                       : rows_.front().Values.size();
        if (row.Values.size() != expected) {
            throw EZEBException(
                frontend_error::kInsertValueCountDiffers,
                {static_cast<std::int32_t>(expected), static_cast<std::int32_t>(row.Values.size()),
                 row.Line, row.Column});
        }
        rows_.push_back(std::move(row));
        if (!Advance()) return;
        if (Token().Kind != TTokenKind::tktComma) RaiseLeftover(Token());
        AdvanceAndExpect(TokenKindBit(TTokenKind::tktLeftParenthesis),
                         frontend_error::kInsertValuesOpenExpected, kOpenExpected,
                         frontend_error::kInsertValuesEndedEarly);
    }
}

void TZEBSQLInsert::ParseSelectSource(bool parenthesised) {
    if (parenthesised && (!Advance() || !IsKeyword(Token(), kwSELECT)))
        RaiseEnd(frontend_error::kInsertSourceExpected);
    select_line_ = Token().Line;
    select_column_ = Token().Column;
    select_ = TZEBSQLCommand::Create<TZEBSQLSelect>(Lexer(), Query());
    bool more = SyncToken();
    if (parenthesised) {
        constexpr std::string_view kMissingClose = "Missing symbol ')' at line %d, column %d";
        if (!more) RaiseEnd(frontend_error::kInsertSelectMissingClose, kMissingClose);
        if (Token().Kind != TTokenKind::tktRightParenthesis)
            throw EZEBException(frontend_error::kInsertSelectMissingClose, kMissingClose,
                                {Token().Line, Token().Column});
        more = Advance();
    }
    if (more) RaiseLeftover(Token());
}

// The open target of an INSERT that runs again and again: opening a table
// costs far more than a row. Between runs it is parked, so that whoever needs
// the table to itself can have it (the next run opens it again). In a
// database other programs share, it is kept only while a transaction runs:
// an open table there would keep their table operations waiting.
class TZEBSQLInsert::KeptTarget final : public TZEBKeptTable {
  public:
    ~KeptTarget() override { Close(); }
    TZEBTable* Table() const {
        return opened_ && opened_->Table().Active() ? &opened_->Table() : nullptr;
    }
    void Keep(std::unique_ptr<TZEBSQLStatementTable> opened, std::vector<Column> columns) {
        opened_ = std::move(opened);
        columns_ = std::move(columns);
    }
    // The fields of the statement's columns, found by name once: they stay
    // the table's while it stays open.
    std::vector<Column>& Columns() { return columns_; }
    // The record buffer the runs write their rows in.
    TZEBSQLKeptRow& Row() { return row_; }
    void LetGo() noexcept override { Close(); }
    void Close() noexcept {
        columns_.clear();
        row_.Release();
        if (!opened_) return;
        try {
            opened_->Table().Close();
        } catch (...) {  // a table that fails to close is let go all the same
        }
        opened_.reset();
    }

  private:
    std::unique_ptr<TZEBSQLStatementTable> opened_;
    std::vector<Column> columns_;
    TZEBSQLKeptRow row_;
};

bool TZEBSQLInsert::Rebind(const TZEBSQLParams& params) {
    bound_params_ = nullptr;
    if (select_ || rows_.empty()) return false;
    for (const ValueRow& row : rows_) {
        if (row.Sources.size() != row.Values.size()) return false;
        for (const ValueSource& source : row.Sources) {
            if (source.From == ValueSource::Kind::Literal) continue;
            if (source.From != ValueSource::Kind::Parameter || source.ParamIndex >= params.Count())
                return false;
            // Another type or NULL-ness may parse to another tree.
            const TZEBVariant& value = params.Items(source.ParamIndex);
            if (value.StorageType() != source.Type || value.IsNull() != source.Null) return false;
        }
    }
    // The values are read from the parameters as the rows are written
    // (ValueOf): each goes from there into its field once.
    bound_params_ = &params;
    return true;
}

const TZEBVariant* TZEBSQLInsert::ValueOf(const ValueRow& row, std::size_t i) const {
    const ValueSource& source = row.Sources[i];
    if (bound_params_ != nullptr && source.From == ValueSource::Kind::Parameter && !source.Null)
        return &bound_params_->Items(source.ParamIndex);
    return row.Values[i]->GetValue(true);
}

void TZEBSQLInsert::Execute(TZEBSQLQuery& query, bool /*open*/, bool /*request_live*/,
                            bool& /*read_only*/, TZEBCursor* /*outer_cursor*/,
                            TZEBAO* /*outer_operator*/) {
    ResetRowsAffected();
    if (kept_ != nullptr) {
        std::shared_ptr<KeptTarget> kept = std::move(kept_);
        if (kept_tables::Unpark(*kept, &park_slot_)) {
            if (TZEBTable* target = kept->Table()) {
                InsertValues(*target, kept->Columns(), &kept->Row());
                kept_ = std::move(kept);
                kept_tables::Park(kept_, target_.TableName, &park_slot_);
                return;
            }
        }
    }
    auto opened = std::make_unique<TZEBSQLStatementTable>(query, target_);
    TZEBTable& target = opened->Table();
    target.Open();
    auto close = rtl::OnExit([&target] {
        try {
            target.Close();
        } catch (...) {  // the statement's own error, if any, is the one reported
        }
    });
    std::vector<Column> columns;
    if (select_)
        InsertSelected(query, target);
    else
        InsertValues(target, columns);
    close.Dismiss();
    // The table stays open for the next run of the same statement.
    if (!select_) {
        auto kept = std::make_shared<KeptTarget>();
        if (MayKeepTableOpen(query, target, kept)) {
            kept->Keep(std::move(opened), std::move(columns));
            kept_ = kept;
            kept_tables::Park(kept_, target_.TableName, &park_slot_);
            return;
        }
    }
    target.Close();
}

std::vector<TZEBSQLInsert::Column> TZEBSQLInsert::FindColumns(TZEBTable& target,
                                                              std::size_t count) const {
    std::vector<Column> found(count);
    for (std::size_t i = 0; i < count; ++i) {
        Column& column = found[i];
        column.Field = columns_.empty() ? target.Fields()[static_cast<int>(i)]
                                        : target.FieldByName(columns_[i]);
        // A whole number or a float without a range of its own goes into
        // the record as the field's write would store it.
        db::TField& field = *column.Field;
        Column::Direct kind = Column::Direct::No;
        if (field.DataType() == db::TFieldType::ftInteger) {
            const auto* integer = dynamic_cast<const db::TIntegerField*>(&field);
            if (integer != nullptr && integer->MinValue() == 0 && integer->MaxValue() == 0)
                kind = Column::Direct::Integer;
        } else if (field.DataType() == db::TFieldType::ftFloat) {
            const auto* number = dynamic_cast<const db::TFloatField*>(&field);
            if (number != nullptr && number->MinValue() == 0 && number->MaxValue() == 0)
                kind = Column::Direct::Float;
        }
        if (kind != Column::Direct::No &&
            target.NativeFieldPlace(field, column.Offset, column.NullBit))
            column.Kind = kind;
    }
    return found;
}

void TZEBSQLInsert::InsertValues(TZEBTable& target, std::vector<Column>& columns,
                                 TZEBSQLKeptRow* kept_row) {
    if (rows_.empty()) return;
    // Every row has as many values as the first (checked when parsed).
    const std::size_t count = rows_.front().Values.size();
    if (columns_.empty() && count > static_cast<std::size_t>(target.FieldCount())) {
        throw EZEBException(frontend_error::kInsertValueCountDiffers,
                            {target.FieldCount(), static_cast<std::int32_t>(count),
                             rows_.front().Line, rows_.front().Column});
    }
    if (columns.size() != count) columns = FindColumns(target, count);
    bool through_dataset = false;
    for (const Column& column : columns)
        through_dataset = through_dataset || column.Field->ReadOnly() || column.Field->IsBlob();
    // The values go into the columns through the table dataset's own fields.
    // Without BLOB or read-only columns they are written into a record
    // buffer of the statement's own and stored at cursor level: the dataset
    // neither enters insert mode nor reads the stored row back.
    std::optional<TZEBSQLRowWriter> writer;
    if (!through_dataset) {
        writer.emplace(target, kept_row);
        through_dataset = writer->HasBlobs();
    }
    for (const ValueRow& row : rows_) {
        const auto write_values = [&] {
            auto* record = through_dataset ? nullptr : static_cast<std::byte*>(writer->Row());
            for (std::size_t i = 0; i < count; ++i) {
                const Column& column = columns[i];
                db::TField& field = *column.Field;
                const TZEBVariant* value = ValueOf(row, i);
                if (value == nullptr) {
                    throw EZEBException(
                        frontend_error::kInsertParameterUndefined,
                        {field.FieldName(),
                         std::string(GetDataTypeName(FieldTypeToDataType(field.DataType())))});
                }
                // A plain number of the column's own type is stored as it
                // is; anything else (and a float that is no number) takes
                // the field's conversions and checks.
                if (record != nullptr && !value->IsNull() && !field.OnValidate) {
                    if (column.Kind == Column::Direct::Integer &&
                        value->StorageType() == TZEBStorageType::Integer && value->Size() >= 4) {
                        const std::int32_t number = LoadI32(value->Data());
                        std::memcpy(record + column.Offset, &number, sizeof number);
                        SetBufferBit(false, column.NullBit, record);
                        continue;
                    }
                    if (column.Kind == Column::Direct::Float &&
                        value->StorageType() == TZEBStorageType::Float && value->Size() >= 8) {
                        const double number = LoadF64(value->Data());
                        if (std::isfinite(number)) {
                            std::memcpy(record + column.Offset, &number, sizeof number);
                            SetBufferBit(false, column.NullBit, record);
                            continue;
                        }
                    }
                }
                AssignVariantToField(value, field);
            }
        };
        if (through_dataset) {
            target.Append();
            try {
                write_values();
                target.Post();
            } catch (...) {
                CancelPending(target);
                throw;
            }
        } else {
            writer->NewRow();
            // One pointer fits in the function object itself: no allocation per row.
            const auto* write = &write_values;
            writer->WriteFields([write] { (*write)(); });
            writer->PostNew();
        }
        AddRowsAffected(1);
    }
}

void TZEBSQLInsert::InsertSelected(TZEBSQLQuery& query, TZEBTable& target) {
    bool read_only = false;
    select_->Execute(query, true, false, read_only, nullptr, nullptr);
    TZEBDataSet* result = select_->GetResultDataSet();
    if (result == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);

    // The counts are compared before anything is copied: more values than
    // columns would otherwise go nowhere or to the wrong columns.
    const std::int32_t values = result->FieldCount();
    const std::int32_t columns =
        columns_.empty() ? target.FieldCount() : static_cast<std::int32_t>(columns_.size());
    if (values > columns || (!columns_.empty() && values != columns)) {
        throw EZEBException(frontend_error::kInsertValueCountDiffers,
                            {columns, values, select_line_, select_column_});
    }

    // The rows are copied aside first, so that a SELECT that reads the
    // target table does not meet the rows the statement adds.
    TZEBTable rows;
    rows.SetSessionName(query.SQLSessionName());
    if (query.SQLInMemory())
        rows.SetInMemory(true);
    else
        rows.SetTemporary(true);
    do {
        rows.SetTableName(GenerateUniqueName("TmpTableForInsert"));
    } while (rows.Exists());
    auto remove_rows = rtl::OnExit([&rows] {
        try {
            rows.Close();
            if (rows.Exists()) rows.DeleteTable();
        } catch (...) {  // a temporary table left behind is only a leak of the TEMP database
        }
    });
    {
        TZEBDatabase* query_database = query.SQLDatabase();
        const bool was_silent = query_database != nullptr && query_database->SilentMode;
        if (query_database != nullptr) query_database->SilentMode = true;
        const auto restore = rtl::OnExit([&] {
            if (query_database != nullptr) query_database->SilentMode = was_silent;
        });
        if (auto* result_table = dynamic_cast<TZEBTable*>(result))
            result_table->IndexDefs().Clear();
        // A value the copy refused would otherwise become NULL, or its row
        // go missing, while the statement reported success.
        std::string log;
        if (!rows.ImportTable(*result, log, nullptr)) {
            throw EZEBException(frontend_error::kCopySelectedRowsFailed, {log});
        }
    }
    rows.Open();
    rows.First();

    TZEBCursor* cursor = target.Cursor();
    if (cursor == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    if (InTransaction(*cursor)) {
        CopyRows(rows, target);
        return;
    }
    StatementTableLocks locks(*cursor, query.SQLLockRetryPolicy(), false, 20224);
    StatementTransaction statement(*cursor);
    CopyRows(rows, target);
    statement.Commit();
    locks.Release();
}

namespace {

// A number goes into an integer column as VALUES puts it there (truncated,
// range-checked); everything else as a copy between datasets.
void CopyValue(const db::TField& source, db::TField& destination) {
    using db::TFieldType;
    const TFieldType type = destination.DataType();
    const bool integer_column = type == TFieldType::ftSmallint || type == TFieldType::ftInteger ||
                                type == TFieldType::ftWord || type == TFieldType::ftAutoInc ||
                                type == TFieldType::ftLargeint;
    const TFieldType from = source.DataType();
    const bool converted = from == TFieldType::ftFloat || from == TFieldType::ftCurrency ||
                           from == TFieldType::ftBCD || from == TFieldType::ftLargeint;
    if (!integer_column || !converted || source.IsNull()) {
        AssignFieldValue(source, destination);
        return;
    }
    TZEBVariant value;
    value.SetAsVariant(source.AsVariant());
    if (type == TFieldType::ftLargeint) {
        destination.SetAsLargeInt(value.GetAsLargeInt());
    } else {
        AssignVariantToField(&value, destination);
    }
}

}  // namespace

void TZEBSQLInsert::CopyRows(TZEBTable& source, TZEBTable& target) {
    const int count = source.FieldCount();
    std::vector<db::TField*> destinations(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        destinations[static_cast<std::size_t>(i)] =
            columns_.empty() ? target.Fields()[i]
                             : target.FieldByName(columns_[static_cast<std::size_t>(i)]);
    }
    const std::int32_t before = RowsAffected();
    try {
        while (!source.Eof()) {
            target.Append();
            for (int i = 0; i < count; ++i)
                CopyValue(*source.Fields()[i], *destinations[static_cast<std::size_t>(i)]);
            target.Post();
            AddRowsAffected(1);
            source.Next();
        }
    } catch (...) {
        CancelPending(target);
        // Outside a transaction nothing of the statement stays.
        if (!InTransaction(*target.Cursor())) SetRowsAffected(before);
        throw;
    }
}

// ---- UPDATE and DELETE ------------------------------------------------------------------------

// The operator tree of the internal query of an UPDATE or DELETE, kept
// between runs: its table is where the rows change, and its filter takes the
// parameters' next values. Parked while the statement is idle.
class TZEBSQLKeptSource final : public TZEBKeptTable {
  public:
    ~TZEBSQLKeptSource() override { LetGo(); }
    void LetGo() noexcept override {
        filter_ = nullptr;
        tree_.reset();
    }
    // filter: the query's condition on its table, which the tree owns.
    void Keep(std::unique_ptr<TZEBAO> tree, TZEBExpression* filter) noexcept {
        tree_ = std::move(tree);
        filter_ = filter;
    }
    std::unique_ptr<TZEBAO> Take() noexcept { return std::move(tree_); }
    // The tree while its table is open; nullptr once let go.
    TZEBAO* Tree() const { return tree_ && tree_->ResultTable().Active() ? tree_.get() : nullptr; }
    TZEBExpression* Filter() const noexcept { return filter_; }

  private:
    std::unique_ptr<TZEBAO> tree_;
    TZEBExpression* filter_ = nullptr;
};

namespace {

// The internal query's tree for this run: the one kept from the last run,
// or, at the first run, the one the query builds. Its table shows the rows
// to change.
std::unique_ptr<TZEBAO> SourceTree(TZEBSQLSelect& select, TZEBSQLQuery& query,
                                   std::shared_ptr<TZEBSQLKeptSource>& kept, bool& select_ran,
                                   TZEBExpression*& filter) {
    if (kept != nullptr) {
        filter = kept->Filter();
        std::unique_ptr<TZEBAO> tree = kept->Take();
        if (tree == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
        // The filter with this run's values: the rows it shows are judged anew.
        tree->ResultTable().SetSQLFilter(filter);
        return tree;
    }
    // The query's conditions go into the tree it builds: it is built once.
    if (select_ran) throw EZEBException(frontend_error::kRequiredObjectMissing);
    select_ran = true;
    bool read_only = false;
    select.Execute(query, true, true, read_only, nullptr, nullptr);
    TZEBTable& table = ChangedTable(select);
    filter = table.Cursor() != nullptr ? table.Cursor()->SQLFilter : nullptr;
    return select.TakeOperatorTree();
}

// After a run that succeeded the tree is kept for the next one where it may
// be; otherwise it goes with its table.
void KeepSource(TZEBSQLQuery& query, std::unique_ptr<TZEBAO> tree, TZEBExpression* filter,
                std::shared_ptr<TZEBSQLKeptSource>& kept) {
    auto source = kept != nullptr ? std::move(kept) : std::make_shared<TZEBSQLKeptSource>();
    if (!MayKeepTableOpen(query, tree->ResultTable(), source)) return;
    std::string name = tree->ResultTable().TableName();
    source->Keep(std::move(tree), filter);
    kept = std::move(source);
    kept_tables::Park(kept, std::move(name));
}

// One run of UPDATE or DELETE: every row the internal query finds is known
// before the first one changes, and they change by record id without the
// query's filter (a changed row may no longer pass it, or move ahead in the
// query's order); `change` gets the rows, if any. The tree is kept after.
template <typename Change>
void ChangeFoundRows(TZEBSQLSelect& select, TZEBSQLQuery& query,
                     std::shared_ptr<TZEBSQLKeptSource>& kept, bool& select_ran, Change change) {
    TZEBExpression* filter = nullptr;
    std::unique_ptr<TZEBAO> tree = SourceTree(select, query, kept, select_ran, filter);
    TZEBTable& target = tree->ResultTable();
    {
        TZEBSQLRowWriter writer(target);
        const std::vector<TZEBRecordID> ids = writer.CollectRecordIds();
        target.SetSQLFilter(nullptr);
        if (!ids.empty()) change(target, writer, ids);
    }
    KeepSource(query, std::move(tree), filter, kept);
}

// Takes the kept tree out of the parked tables and gives the constants of
// the statement's parameters their next values; false when the statement
// must be parsed again.
bool RebindSource(std::shared_ptr<TZEBSQLKeptSource>& kept, std::vector<TZEBExprNode*> roots,
                  std::int32_t parameter_tokens, const TZEBSQLParams& params) {
    if (kept == nullptr) return false;
    if (!kept_tables::Unpark(*kept) || kept->Tree() == nullptr) {
        kept.reset();
        return false;
    }
    if (TZEBExpression* filter = kept->Filter()) roots.push_back(filter->Root.get());
    if (!RebindParameterConstants(roots, parameter_tokens, params)) {
        kept.reset();
        return false;
    }
    return true;
}

}  // namespace

// ---- UPDATE -----------------------------------------------------------------------------------

TZEBSQLUpdate::TZEBSQLUpdate(TZEBLexer& lexer, TZEBSQLQuery& query)
    : TZEBSQLCommand(lexer, query) {}

TZEBSQLUpdate::~TZEBSQLUpdate() {
    // The query compiled from the private lexer goes before it, its tree
    // first.
    kept_.reset();
    select_.reset();
    select_lexer_.reset();
}

void TZEBSQLUpdate::Parse() {
    if (Token().Kind == TTokenKind::tktNone) throw EZEBException(frontend_error::kUpdateBlank);
    AdvanceAndExpect(kTableNameTokens, frontend_error::kUpdateTableNameExpected, kTableNameExpected,
                     frontend_error::kUpdateTableNameExpected);
    if (!ParseTableClause(target_)) RaiseEnd(frontend_error::kUpdateSetExpected);
    if (!IsKeyword(Token(), kwSET))
        RaiseTokenExpected(frontend_error::kUpdateSetExpected, "SET", Token());
    if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);

    std::int32_t rest = -1;
    if (Token().Kind == TTokenKind::tktLeftParenthesis) {
        row_form_ = true;
        if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
        if (!ParseFieldNameList(columns_)) RaiseEnd(frontend_error::kUpdateColumnListEndedEarly);
        if (Token().Kind != TTokenKind::tktRightParenthesis)
            RaiseTokenExpected(frontend_error::kUpdateColumnListEndedEarly, ")", Token());
        if (!Advance()) RaiseEnd(frontend_error::kUpdateColumnListEqualsExpected);
        if (!IsEquals(Token()))
            RaiseTokenExpected(frontend_error::kUpdateColumnListEqualsExpected, "=", Token());
        if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
        row_subquery_ = NewExpression(Query());
        row_subquery_->ParseSubquery(&Query(), Lexer());
        const bool more = SyncToken();
        if (more) {
            if (!IsKeyword(Token(), kwWHERE)) RaiseLeftover(Token());
            rest = Lexer().GetTokenPosition();
        }
    } else {
        for (;;) {
            if ((TokenKindBit(Token().Kind) & kNameOrKeywordTokens) == 0)
                RaiseToken(frontend_error::kUpdateColumnNameExpected, kFieldNameExpected);
            std::string column = Token().Text;
            if (!Advance()) RaiseEnd(frontend_error::kUpdateEqualsExpected);
            // A qualifier must name the table itself; an alias is not taken.
            if (Token().Kind == TTokenKind::tktDot && SameAnsiText(column, target_.TableName)) {
                AdvanceAndExpect(kNameOrKeywordTokens, frontend_error::kUpdateColumnNameExpected,
                                 kFieldNameExpected, frontend_error::kUpdateColumnNameExpected);
                column = Token().Text;
                if (!Advance()) RaiseEnd(frontend_error::kUpdateEqualsExpected);
            }
            if (!IsEquals(Token()))
                RaiseTokenExpected(frontend_error::kUpdateEqualsExpected, "=", Token());
            if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
            auto value = NewExpression(Query());
            value->ParseValue(&Query(), Lexer());
            const bool more = SyncToken();
            if (!value->Root) {
                if (!more) RaiseEnd(frontend_error::kUpdateValueExpected);
                RaiseToken(frontend_error::kUpdateValueExpected,
                           "Expression expected, but '%s' found at line %d, column %d");
            }
            columns_.push_back(std::move(column));
            values_.push_back(std::move(value));
            if (!more) break;
            if (IsKeyword(Token(), kwWHERE)) {
                rest = Lexer().GetTokenPosition();
                break;
            }
            if (Token().Kind != TTokenKind::tktComma)
                RaiseTokenExpected(frontend_error::kUpdateCommaExpected, ",", Token());
            if (!Advance()) RaiseEnd(frontend_error::kUpdateNextColumnExpected);
        }
    }
    BuildInternalSelect(rest);
}

void TZEBSQLUpdate::BuildInternalSelect(std::int32_t rest_position) {
    TToken first;
    Lexer().GetTokenAt(0, first);
    select_lexer_ = StartInternalSelect(first);
    TZEBLexer& lexer = *select_lexer_;
    lexer.AddToken(MadeToken(TTokenKind::tktReservedWord, kwFROM, "from", first));
    if (target_.InMemory)
        lexer.AddToken(MadeToken(TTokenKind::tktReservedWord, kwMEMORY, "MEMORY", first));
    if (!target_.DatabaseName.empty()) {
        lexer.AddToken(
            MadeToken(TTokenKind::tktQuotedString, kNoKeyword, target_.DatabaseName, first));
        lexer.AddToken(MadeToken(TTokenKind::tktDot, kNoKeyword, ".", first));
    }
    lexer.AddToken(MadeToken(TTokenKind::tktQuotedString, kNoKeyword, target_.TableName, first));
    if (!target_.Alias.empty())
        lexer.AddToken(MadeToken(TTokenKind::tktBracketedString, kNoKeyword, target_.Alias, first));
    if (!target_.Password.empty()) {
        lexer.AddToken(MadeToken(TTokenKind::tktReservedWord, kwPASSWORD, "PASSWORD", first));
        lexer.AddToken(MadeToken(TTokenKind::tktQuotedString, kNoKeyword, target_.Password, first));
    }
    parameter_tokens_ = CountParameterTokens(Lexer());
    MoveRestOfStatement(Lexer(), rest_position, lexer);
    select_ = ParseInternalSelect(lexer, Query());
}

bool TZEBSQLUpdate::Rebind(const TZEBSQLParams& params) {
    if (row_form_) return false;
    std::vector<TZEBExprNode*> roots;
    for (const auto& value : values_) roots.push_back(value->Root.get());
    return RebindSource(kept_, std::move(roots), parameter_tokens_, params);
}

void TZEBSQLUpdate::Execute(TZEBSQLQuery& query, bool /*open*/, bool /*request_live*/,
                            bool& /*read_only*/, TZEBCursor* /*outer_cursor*/,
                            TZEBAO* /*outer_operator*/) {
    ResetRowsAffected();
    ChangeFoundRows(
        *select_, query, kept_, select_ran_,
        [&](TZEBTable& target, TZEBSQLRowWriter& writer, const std::vector<TZEBRecordID>& ids) {
            UpdateAll(query, target, writer, ids);
        });
}

void TZEBSQLUpdate::UpdateAll(TZEBSQLQuery& query, TZEBTable& target, TZEBSQLRowWriter& writer,
                              const std::vector<TZEBRecordID>& ids) {
    TZEBCursor* const cursor = target.Cursor();
    if (cursor == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    InternalTableLock internal(*cursor);
    for (const auto& value : values_) value->BindToCursor(cursor, nullptr, nullptr);

    if (InTransaction(*cursor)) {
        UpdateRows(target, writer, ids);
        return;
    }
    const TZEBLockRetryPolicy& policy = query.SQLLockRetryPolicy();
    const std::int32_t attempts = policy.UpdateAttempts > 0 ? policy.UpdateAttempts : 1;
    for (std::int32_t attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        {
            StatementTableLocks locks(*cursor, policy, true, 20223);
            try {
                StatementTransaction statement(*cursor);
                UpdateRows(target, writer, ids);
                statement.Commit();
                locks.Release();
                return;
            } catch (...) {
                failure = std::current_exception();
            }
            // The locks go before the pause, also after the last attempt.
            locks.Release();
        }
        ResetRowsAffected();
        if (attempt >= attempts || !RetryCures(failure)) std::rethrow_exception(failure);
        cursor->Unlock();
        auto relock = rtl::OnExit([cursor] { cursor->Lock(); });
        PolicySleeper(policy).Sleep(policy.UpdateAttemptPauseMs);
    }
}

void TZEBSQLUpdate::ComputeValues(TZEBCursor& cursor, void* row, std::vector<TZEBVariant>& values,
                                  const std::vector<char>* computed) {
    // Every value is computed from the row as it was before any column of
    // it changes.
    if (row_form_) {
        row_subquery_->BindToCursor(&cursor, nullptr, nullptr);
        row_subquery_->SetRecordBuffer(row, 0);
        row_subquery_->EvaluateRow();
        values.resize(columns_.size());
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const TZEBVariant* value = row_subquery_->GetRowValue(static_cast<std::int32_t>(i));
            if (value == nullptr) throw EZEBException(frontend_error::kAssignedValueIsNull);
            values[i].Assign(*value, true);
        }
        return;
    }
    values.resize(values_.size());
    for (std::size_t i = 0; i < values_.size(); ++i) {
        if (computed != nullptr && (*computed)[i] != 0) continue;
        values_[i]->SetRecordBuffer(row, 0);
        const TZEBVariant* value = values_[i]->GetValue(true);
        if (value == nullptr) throw EZEBException(frontend_error::kAssignedValueIsNull);
        values[i].Assign(*value, true);
    }
}

namespace {

// For each field: its number in the cursor where a double is stored as it
// stands (a plain float column with no handler, no limits and the engine's
// 8-byte float), else -1.
std::vector<std::int32_t> DirectFloatColumns(const TZEBCursor& cursor,
                                             const std::vector<db::TField*>& fields) {
    std::vector<std::int32_t> direct(fields.size(), -1);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto* field = dynamic_cast<const db::TFloatField*>(fields[i]);
        if (field == nullptr || typeid(*field) != typeid(db::TFloatField) ||
            field->DataType() != db::TFieldType::ftFloat ||
            field->FieldKind() != db::TFieldKind::fkData || field->OnValidate ||
            field->ReadOnly() || field->MinValue() != 0 || field->MaxValue() != 0) {
            continue;
        }
        const std::int32_t field_no = field->FieldNo() - 1;
        if (!cursor.VisibleFieldDefs || field_no < 0 ||
            field_no >= cursor.VisibleFieldDefs->GetCount()) {
            continue;
        }
        const TZEBFieldDef& def = cursor.VisibleFieldDefs->GetFieldDef(field_no);
        if (def.StorageType == TZEBStorageType::Float && def.BufferSize == 8) direct[i] = field_no;
    }
    return direct;
}

// A value of the form "float column op number" (op +, * or /, the column of
// the changed table, the number a float or integer constant), computed from
// the row in doubles: exactly the double operation the general arithmetic
// makes of a float and such a number. A NULL column, a division by zero and
// a result out of range go the general road, which gives NULL or the error.
class FloatColumnOp {
  public:
    static std::optional<FloatColumnOp> Of(const TZEBExpression& value, const TZEBCursor& cursor) {
        const TZEBExprNode* root = value.Root.get();
        if (root == nullptr || root->Kind() != TZEBExprNodeKind::Arithmetic ||
            root->OperandCount() != 2 ||
            (root->Code != TZEBExprOperator::Sum && root->Code != TZEBExprOperator::Multiply &&
             root->Code != TZEBExprOperator::Divide)) {
            return std::nullopt;
        }
        const TZEBExprNode& left = root->Operand(0);
        const TZEBExprNode& right = root->Operand(1);
        if (!left.IsFieldNode() || !right.IsConstNode()) return std::nullopt;
        const auto& field = static_cast<const TZEBExprNodeField&>(left);
        if (field.Cursor != &cursor || field.Operator != nullptr || field.IsOuterReference ||
            field.FieldNo < 0 || field.StorageType != TZEBStorageType::Float ||
            field.BufferSize() != 8) {
            return std::nullopt;
        }
        const TZEBVariant& constant = right.Value;
        if (constant.IsNull() || constant.Data() == nullptr ||
            GetCommonStorageType(TZEBStorageType::Float, constant.StorageType(), false) !=
                TZEBStorageType::Float) {
            return std::nullopt;
        }
        FloatColumnOp op;
        if (constant.StorageType() == TZEBStorageType::Float && constant.Size() >= 8) {
            op.constant_ = LoadF64(constant.Data());
        } else if (constant.StorageType() == TZEBStorageType::Integer && constant.Size() >= 4) {
            op.constant_ = static_cast<double>(LoadI32(constant.Data()));
        } else {
            return std::nullopt;
        }
        op.field_no_ = field.FieldNo;
        op.offset_ = field.Offset;
        op.code_ = root->Code;
        return op;
    }

    // False where the general road must compute it.
    bool Compute(const void* row, double& result) const {
        if (GetBufferBit(field_no_, row)) return false;
        const double a = LoadF64(static_cast<const std::uint8_t*>(row) + offset_);
        switch (code_) {
            case TZEBExprOperator::Sum:
                result = a + constant_;
                break;
            case TZEBExprOperator::Multiply:
                result = a * constant_;
                break;
            default:
                if (constant_ == 0) return false;
                result = a / constant_;
                break;
        }
        return std::isfinite(result);
    }

  private:
    std::int32_t field_no_ = -1;
    std::int32_t offset_ = 0;
    TZEBExprOperator code_ = TZEBExprOperator::None;
    double constant_ = 0;
};

}  // namespace

void TZEBSQLUpdate::UpdateRows(TZEBTable& target, TZEBSQLRowWriter& writer,
                               const std::vector<TZEBRecordID>& ids) {
    TZEBCursor& cursor = *target.Cursor();
    std::vector<db::TField*> fields;
    // A BLOB is written through a stream of the edited record, and a field
    // made read-only refuses an edit: such columns change through the
    // dataset, row by row.
    bool through_dataset = false;
    for (const std::string& column : columns_) {
        fields.push_back(target.FieldByName(column));
        through_dataset = through_dataset || fields.back()->IsBlob() || fields.back()->ReadOnly();
    }
    // The dataset's road edits the dataset's own record, not the writer's.
    const std::vector<std::int32_t> direct = through_dataset
                                                 ? std::vector<std::int32_t>(fields.size(), -1)
                                                 : DirectFloatColumns(cursor, fields);
    std::vector<TZEBVariant> values(values_.size());
    // Values that go straight into a plain float column as doubles.
    std::vector<std::optional<FloatColumnOp>> float_ops(fields.size());
    bool any_float_op = false;
    for (std::size_t i = 0; i < fields.size() && !row_form_; ++i) {
        if (direct[i] < 0) continue;
        float_ops[i] = FloatColumnOp::Of(*values_[i], cursor);
        any_float_op = any_float_op || float_ops[i].has_value();
    }
    std::vector<double> doubles(fields.size());
    std::vector<char> computed(fields.size(), 0);
    // Where a direct column's double lies in the row and its NULL flag: the
    // bytes and the flag are all a plain float field's write changes.
    std::vector<std::int32_t> physical(fields.size(), -1);
    std::vector<std::int32_t> offsets(fields.size(), 0);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (direct[i] < 0 || !cursor.FieldDefs) continue;
        const std::int32_t no = cursor.VisibleFieldDefs->GetFieldDef(direct[i]).FieldNo;
        if (no < 0 || no >= cursor.FieldDefs->GetCount()) continue;
        const TZEBFieldDef& def = cursor.FieldDefs->GetFieldDef(no);
        if (def.DataType != TZEBDataType::Float || def.StorageType != TZEBStorageType::Float ||
            def.BufferSize != 8)
            continue;
        physical[i] = no;
        offsets[i] = def.BufferOffset;
    }
    const auto put = [&](std::size_t i, const double& value) {
        if (physical[i] < 0) {
            cursor.SetFieldData(direct[i], &value, writer.Row());
            return;
        }
        StoreF64(static_cast<std::uint8_t*>(writer.Row()) + offsets[i], value);
        SetBufferBit(false, physical[i], writer.Row());
    };
    const auto compute = [&](void* row) {
        if (!any_float_op) {
            ComputeValues(cursor, row, values);
            return;
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            computed[i] = float_ops[i] && float_ops[i]->Compute(row, doubles[i]) ? 1 : 0;
        ComputeValues(cursor, row, values, &computed);
    };
    const auto assign = [&] {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (computed[i] != 0) {
                put(i, doubles[i]);
                continue;
            }
            if (direct[i] >= 0 && !values[i].IsNull() &&
                values[i].StorageType() == TZEBStorageType::Float) {
                // What the field would store, without its conversions; a
                // value it refuses takes its road for the error.
                if (const double value = LoadF64(values[i].Data()); std::isfinite(value)) {
                    put(i, value);
                    continue;
                }
            }
            AssignVariantToField(&values[i], *fields[i]);
        }
    };
    // Made once: a lambda handed over as a function per row would be copied
    // onto the heap every time.
    const std::function<void()> write_fields = assign;
    for (const TZEBRecordID& id : ids) {
        if (through_dataset) {
            target.GotoBookmark(BookmarkOf(id));
            target.Edit();
            try {
                compute(cursor.CurrentRecordBuffer);
                assign();
                target.Post();
            } catch (...) {
                CancelPending(target);
                throw;
            }
        } else {
            writer.Read(id);
            writer.Edit();
            try {
                compute(writer.Row());
                writer.WriteFields(write_fields);
                writer.Post();
            } catch (...) {
                writer.Cancel();
                throw;
            }
        }
        AddRowsAffected(1);
    }
}

// ---- DELETE -----------------------------------------------------------------------------------

TZEBSQLDelete::TZEBSQLDelete(TZEBLexer& lexer, TZEBSQLQuery& query)
    : TZEBSQLCommand(lexer, query) {}

TZEBSQLDelete::~TZEBSQLDelete() {
    kept_.reset();
    select_.reset();
    select_lexer_.reset();
}

void TZEBSQLDelete::Parse() {
    if (Token().Kind == TTokenKind::tktNone) RaiseEnd(frontend_error::kDeleteEndedEarly);
    // DELETE rest is read as SELECT * rest, in a statement of its own.
    select_lexer_ = StartInternalSelect(Token());
    parameter_tokens_ = CountParameterTokens(Lexer());
    MoveRestOfStatement(Lexer(), 1, *select_lexer_);
    select_ = ParseInternalSelect(*select_lexer_, Query());
}

bool TZEBSQLDelete::Rebind(const TZEBSQLParams& params) {
    return RebindSource(kept_, {}, parameter_tokens_, params);
}

void TZEBSQLDelete::Execute(TZEBSQLQuery& query, bool /*open*/, bool /*request_live*/,
                            bool& /*read_only*/, TZEBCursor* /*outer_cursor*/,
                            TZEBAO* /*outer_operator*/) {
    ResetRowsAffected();
    ChangeFoundRows(
        *select_, query, kept_, select_ran_,
        [&](TZEBTable& target, TZEBSQLRowWriter& writer, const std::vector<TZEBRecordID>& ids) {
            DeleteAll(query, target, writer, ids);
        });
}

void TZEBSQLDelete::DeleteAll(TZEBSQLQuery& query, TZEBTable& target, TZEBSQLRowWriter& writer,
                              const std::vector<TZEBRecordID>& ids) {
    TZEBCursor* const cursor = target.Cursor();
    if (cursor == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    InternalTableLock internal(*cursor);
    const auto delete_rows = [&] {
        for (const TZEBRecordID& id : ids) {
            writer.Read(id);
            writer.Delete();
            AddRowsAffected(1);
        }
    };
    if (InTransaction(*cursor)) {
        delete_rows();
        return;
    }
    StatementTableLocks locks(*cursor, query.SQLLockRetryPolicy(), true, 20223);
    {
        StatementTransaction statement(*cursor);
        try {
            delete_rows();
        } catch (...) {
            ResetRowsAffected();
            throw;
        }
        statement.Commit();
    }
    locks.Release();
}

}  // namespace zeb
