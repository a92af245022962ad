/*
 * Parses pieces of SQL statements for the engine's SQL processor and supports reusing prepared
 * statements. TZEBSQLCommand walks the lexer's token list. It holds the current token and the line
 * and column of the last token read, so an error at the end of the text still reports a position;
 * ParseTableClause and ParseFieldNameList are built on its Advance and Raise helpers.
 * TZEBSQLStatementTable builds the table component a statement names, with a temporary database of
 * its own when a database file is named. MayKeepTableOpen, CountParameterTokens and
 * RebindParameterConstants let a prepared statement run again with new parameter values, and
 * AssignVariantToField writes an engine value into a dataset field according to the field's type.
 */
#include "engine/frontend/sql/sql_command.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "engine/core/core_error_codes.h"
#include "engine/core/data_types.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/protection/protection_bytes.h"
#include "engine/core/sql/expression.h"
#include "engine/core/unique_name.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/local/kept_tables.h"
#include "engine/frontend/local/local_session.h"
#include "platform/dataset/field.h"
#include "platform/rtl/exceptions.h"

namespace zeb {

namespace {

// Filled with the token's text, line and column, in the order RaiseToken passes them; several
// table-name errors share it.
constexpr std::string_view kTableNameExpected =
    "Table name expected, but '%s' found at line %d, column %d";

}  // namespace

TZEBSQLTableClause::~TZEBSQLTableClause() {
    WipeString(Password);
}

// ---- TZEBSQLCommand ---------------------------------------------------------------------

TZEBSQLCommand::TZEBSQLCommand(TZEBLexer& lexer, TZEBSQLQuery& query)
    : lexer_(&lexer), query_(&query) {
    // The parse starts at the token the lexer already stands on; with no token there, the last
    // line and column keep their initial values.
    if (lexer_->GetCurrentToken(token_)) {
        last_line_ = token_.Line;
        last_column_ = token_.Column;
    }
}

TZEBSQLCommand::~TZEBSQLCommand() = default;

bool TZEBSQLCommand::RestartStatement() {
    // Goes back to the first token. token_ is emptied first so a failed read leaves nothing of the
    // old token; false means the token list is empty.
    lexer_->SetTokenPosition(0);
    token_ = TToken();
    if (!lexer_->GetCurrentToken(token_)) return false;
    last_line_ = token_.Line;
    last_column_ = token_.Column;
    return true;
}

bool TZEBSQLCommand::Advance() {
    // On failure last_line_ and last_column_ still hold the position of the last token read, which
    // RaiseEnd reports.
    if (!lexer_->GetNextToken(token_)) return false;
    last_line_ = token_.Line;
    last_column_ = token_.Column;
    return true;
}

bool TZEBSQLCommand::SyncToken() {
    // Re-reads the lexer's current token after the lexer was moved elsewhere; a failed read leaves
    // an empty token rather than whatever the read left behind.
    token_ = TToken();
    if (!lexer_->GetCurrentToken(token_)) {
        token_ = TToken();
        return false;
    }
    last_line_ = token_.Line;
    last_column_ = token_.Column;
    return true;
}

bool TZEBSQLCommand::AdvanceAndExpect(TTokenKinds kinds, std::int32_t code, std::string_view fmt,
                                      std::int32_t end_code, bool accept_end) {
    if (!Advance()) {
        if (accept_end) return false;
        RaiseEnd(end_code);
    }
    if (kinds != 0 && (TokenKindBit(token_.Kind) & kinds) == 0) RaiseToken(code, fmt);
    return true;
}

std::string TZEBSQLCommand::TokenValue(const TToken& token) {
    // A parameter token stands for its bound value, or an empty string when it has none, so ":T"
    // after FROM names the table the parameter holds. Other tokens give their text.
    if (token.Kind == TTokenKind::tktParameter)
        return token.Value ? token.Value->GetAsString() : std::string();
    return token.Text;
}

bool TZEBSQLCommand::TokenFollowsPassword() const {
    if (token_.Kind == TTokenKind::tktNone) return false;
    // GetTokenAt may move the lexer, so the position is set back before returning; at position 0
    // there is no token before this one.
    const std::int32_t position = lexer_->GetTokenPosition();
    if (position <= 0) return false;
    TToken previous;
    const bool found = lexer_->GetTokenAt(position - 1, previous);
    lexer_->SetTokenPosition(position);
    return found && IsKeyword(previous, kwPASSWORD);
}

void TZEBSQLCommand::RaiseToken(std::int32_t code, std::string_view fmt) const {
    // A password typed without quotes must not reach a message or a log.
    const std::string text = TokenFollowsPassword() ? std::string("***") : token_.Text;
    // The arguments fill the format's %s, %d and %d in that order.
    throw EZEBException(code, fmt, {text, token_.Line, token_.Column});
}

void TZEBSQLCommand::RaiseEnd(std::int32_t code, std::string_view fmt) const {
    // The text has ended, so there is no token to show; the position of the last token read is
    // reported instead.
    throw EZEBException(code, fmt, {last_line_, last_column_});
}

bool TZEBSQLCommand::ParseTableClause(TZEBSQLTableClause& clause) {
    // Grammar: [MEMORY] [database .] table [AS alias | quoted, bracketed or parameter alias]
    // [PASSWORD value]. It throws on a wrong token and returns false when the text ends after a
    // complete part. On true, token_ is the first token after the clause.
    if (token_.Kind == TTokenKind::tktNone) RaiseEnd(frontend_error::kStatementEndedEarly);
    if ((TokenKindBit(token_.Kind) & kTableNameTokens) == 0)
        RaiseToken(frontend_error::kTableNameTokenExpected, kTableNameExpected);
    if (IsKeyword(token_, kwMEMORY)) {
        // MEMORY marks both the clause and the whole command as in memory, and a table name must
        // still follow it.
        clause.InMemory = true;
        in_memory_ = true;
        AdvanceAndExpect(kTableNameTokens, frontend_error::kQualifiedTableNameTokenExpected,
                         kTableNameExpected);
    }
    clause.TableName = TokenValue(token_);
    if (!Advance()) return false;
    if (token_.Kind == TTokenKind::tktDot) {
        // The first name was the database. Example: "Archive.Orders AS O" gives DatabaseName
        // "Archive", TableName "Orders" and Alias "O".
        clause.DatabaseName = std::move(clause.TableName);
        AdvanceAndExpect(kTableNameTokens, frontend_error::kTableNameTokenExpected,
                         kTableNameExpected);
        clause.TableName = TokenValue(token_);
        if (!Advance()) return false;
    }
    if (IsKeyword(token_, kwAS)) {
        AdvanceAndExpect(kNameOrParameterTokens, frontend_error::kTableAliasExpected,
                         "Field pseudonym expected, but '%s' found at line %d, column %d");
        clause.Alias = TokenValue(token_);
        if (!Advance()) return false;
    } else if (token_.Kind == TTokenKind::tktString ||
               token_.Kind == TTokenKind::tktBracketedString ||
               token_.Kind == TTokenKind::tktParameter) {
        clause.Alias = TokenValue(token_);
        if (!Advance()) return false;
    }
    if (IsKeyword(token_, kwPASSWORD)) {
        AdvanceAndExpect(kPasswordTokens, frontend_error::kTablePasswordExpected,
                         "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' "
                         "found at line %d, column %d");
        clause.Password = TokenValue(token_);
        if (!Advance()) return false;
    }
    return true;
}

bool TZEBSQLCommand::ParseFieldNameList(std::vector<std::string>& names) {
    // Reads comma-separated names. Example: "a, b)" yields a and b and returns true with token_ on
    // ")". A comma at the end of the text raises kFieldNameListTokenUnexpected, and text ending
    // after a name returns false.
    if ((TokenKindBit(token_.Kind) & kNameTokens) == 0) {
        RaiseToken(frontend_error::kFieldNameListNameExpected,
                   "Field name expected, but expression '%s...' found at line %d, column %d");
    }
    names.push_back(token_.Text);
    while (Advance()) {
        if (token_.Kind != TTokenKind::tktComma) return true;
        AdvanceAndExpect(kNameTokens, frontend_error::kFieldNameListTokenUnexpected,
                         "Unexpected token '%s' found at line %d, column %d",
                         frontend_error::kFieldNameListTokenUnexpected);
        names.push_back(token_.Text);
    }
    return false;
}

// ---- TZEBSQLStatementTable -------------------------------------------------------------------

TZEBSQLStatementTable::TZEBSQLStatementTable(TZEBSQLQuery& query,
                                             const TZEBSQLTableClause& clause) {
    // Without a database file the table lives in the query's database: a
    // database component of its own would never be connected.
    if (!clause.DatabaseName.empty()) {
        // The temporary database takes MultiUser and DisableTempFiles from the query's database
        // when the query has one.
        database_ = std::make_unique<TZEBDatabase>();
        if (TZEBDatabase* query_database = query.SQLDatabase()) {
            database_->MultiUser = query_database->MultiUser;
            database_->DisableTempFiles = query_database->DisableTempFiles;
        }
        database_->SetDatabaseFileName(clause.DatabaseName);
        database_->SetSessionName(query.SQLSessionName());
        // A GUID name clashes only by accident; the bound keeps a broken
        // session from looping.
        for (int attempt = 0;; ++attempt) {
            try {
                database_->SetDatabaseName(GenerateUniqueName("TEMP_DB"));
                break;
            } catch (const rtl::Exception&) {
                // Attempts 0 to 15 are tried, so the error of the sixteenth failure propagates.
                if (attempt >= 15) throw;
            }
        }
        database_->SetPassword(clause.Password);
        database_->SilentMode = true;
    }

    table_ = std::make_unique<TZEBTable>();
    table_->SetSessionName(query.SQLSessionName());
    // The table finds its database by name, either the temporary one or the query's own.
    table_->SetDatabaseName(database_ ? database_->DatabaseName() : query.SQLDatabaseName());
    table_->SetTableName(clause.TableName);
    if (clause.InMemoryFor(query)) table_->SetInMemory(true);
}

std::unique_ptr<TZEBTable> TZEBSQLStatementTable::ReleaseTable() noexcept {
    // The caller owns the table from here on; the destructor then frees only the database.
    return std::move(table_);
}

TZEBSQLStatementTable::~TZEBSQLStatementTable() {
    // The table is freed before the database it names, whatever order the members are declared in.
    table_.reset();
    database_.reset();
}

// ---- Prepared statements ---------------------------------------------------------------------

bool MayKeepTableOpen(TZEBSQLQuery& query, const TZEBTable& table,
                      const std::shared_ptr<TZEBKeptTable>& kept) {
    // Decides whether a table may stay open between runs. Only tables of the query's own database
    // in a local session qualify. A single-user or exclusive file always allows it. A shared file
    // allows it only inside a transaction, and the kept table is let go when that transaction
    // ends.
    TZEBDatabase* database = query.SQLDatabase();
    TZEBLocalSession* session = database != nullptr ? database->LocalSession() : nullptr;
    // A table of a database file the statement named has a database of its own.
    if (session == nullptr || table.DatabaseName() != query.SQLDatabaseName()) return false;
    const bool shared_file = database->MultiUser && !database->Exclusive;
    if (!shared_file) return true;
    if (!session->InTransaction) return false;
    // The callback holds a weak pointer so it does not keep the table alive; if the table is
    // already gone when the transaction ends, it does nothing.
    const std::weak_ptr<TZEBKeptTable> weak = kept;
    session->AtTransactionEnd([weak] {
        if (auto held = weak.lock()) held->LetGo();
    });
    return true;
}

std::int32_t CountParameterTokens(TZEBLexer& lexer) {
    // Counts over the whole token list and restores the lexer's position. Example: "SELECT * FROM
    // T WHERE A = ? AND B = ?" gives 2.
    const std::int32_t position = lexer.GetTokenPosition();
    std::int32_t count = 0;
    const std::int32_t tokens = lexer.TokenCount();
    // Looked at in place: a copy of each token would copy its text.
    for (std::int32_t i = 0; i < tokens; ++i) {
        lexer.SetTokenPosition(i);
        const TToken* token = lexer.CurrentToken();
        if (token != nullptr && token->Kind == TTokenKind::tktParameter) ++count;
    }
    lexer.SetTokenPosition(position);
    return count;
}

namespace {

// The constants of parameters under node; false when the tree holds a
// sub-select whose result may be kept from one run to the next. The
// parameters inside a sub-select that renews each run belong to it: it takes
// their values itself, so they are counted in inner and not rebound here.
bool CollectParameterConstants(TZEBExprNode& node, std::vector<TZEBExprNodeConst*>& found,
                               std::int32_t& inner) {
    if (node.Kind() == TZEBExprNodeKind::Subquery) {
        const auto& sub_select = static_cast<const TZEBExprNodeSubquery&>(node);
        const std::int32_t tokens = sub_select.ParameterTokens();
        // A negative token count is refused in the same way as a result kept across runs.
        if (!sub_select.RenewsEachRun() || tokens < 0) return false;
        inner += tokens;
        return true;
    }
    if (node.Kind() == TZEBExprNodeKind::Const) {
        auto& constant = static_cast<TZEBExprNodeConst&>(node);
        // A ParamIndex of 0 or more marks a constant that came from a parameter.
        if (constant.ParamIndex >= 0) found.push_back(&constant);
    }
    for (const auto& operand : node.Operands)
        if (operand && !CollectParameterConstants(*operand, found, inner)) return false;
    return true;
}

}  // namespace

bool RebindParameterConstants(const std::vector<TZEBExprNode*>& roots,
                              std::int32_t parameter_tokens, const TZEBSQLParams& params) {
    // A prepared statement runs this once per run: the list's room is kept
    // from call to call (nothing below calls back in here).
    thread_local std::vector<TZEBExprNodeConst*> found;
    // Returns true only when every parameter token is accounted for. Example: 3 tokens, 2
    // constants in the outer trees and 1 in a renewing sub-select gives 2 + 1 = 3, which matches.
    found.clear();
    std::int32_t inner = 0;
    for (TZEBExprNode* root : roots)
        if (root != nullptr && !CollectParameterConstants(*root, found, inner)) return false;
    // On a mismatch some parameter token has no constant here, and false is returned without
    // touching any constant.
    if (static_cast<std::int32_t>(found.size()) + inner != parameter_tokens) return false;
    for (const TZEBExprNodeConst* constant : found) {
        // The check runs in full before any change, so one unfit value leaves every constant as it
        // was.
        if (constant->ParamIndex >= params.Count()) return false;
        // Another type or NULL-ness may compile to another tree.
        const TZEBVariant& value = params.Items(constant->ParamIndex);
        if (value.IsNull() || constant->Value.IsNull() ||
            value.StorageType() != constant->Value.StorageType())
            return false;
    }
    // Only after every check passed are the constants given their new values, so false never
    // leaves a half-rebound tree.
    for (TZEBExprNodeConst* constant : found) constant->Rebind(params.Items(constant->ParamIndex));
    return true;
}

// ---- AssignVariantToField ------------------------------------------------------------------

void AssignVariantToField(const TZEBVariant* value, db::TField& field) {
    // A missing value throws, while an SQL NULL just clears the field.
    if (value == nullptr) throw EZEBException(frontend_error::kAssignedValueIsNull);
    if (value->IsNull()) {
        field.Clear();
        return;
    }
    using db::TFieldType;
    const auto bytes = [value](bool without_terminator) {
        // A negative size counts as 0. A memo drops one trailing NUL: "hello\0" of size 6 gives 5
        // bytes, while a blob keeps all 6.
        std::size_t size = value->Size() > 0 ? static_cast<std::size_t>(value->Size()) : 0;
        const char* data = static_cast<const char*>(value->Data());
        if (without_terminator && size > 0 && data[size - 1] == '\0') --size;
        return std::string_view(data, size);
    };
    switch (field.DataType()) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftAutoInc: {
            // The value conversion's rule (floats truncated toward zero),
            // and a number the column cannot hold is refused, not cut.
            const std::int64_t number = value->GetAsLargeInt();
            TZEBStorageType target = TZEBStorageType::Integer;
            std::int64_t low = INT32_MIN;
            std::int64_t high = INT32_MAX;
            if (field.DataType() == TFieldType::ftSmallint) {
                target = TZEBStorageType::SmallInt;
                low = INT16_MIN;
                high = INT16_MAX;
            } else if (field.DataType() == TFieldType::ftWord) {
                target = TZEBStorageType::Word;
                low = 0;
                high = UINT16_MAX;
            }
            if (number < low || number > high) {
                throw EZEBException(core_error::kConversionFailed,
                                    {std::string(GetStorageTypeName(value->StorageType())),
                                     std::string(GetStorageTypeName(target))});
            }
            // After the range check the number fits 32 bits, so the cast keeps it exact; Word's
            // highest value, 65535, fits as well.
            field.SetAsInteger(static_cast<std::int32_t>(number));
            break;
        }
        case TFieldType::ftDate:
            field.SetAsDateTime(value->GetAsDate());
            break;
        case TFieldType::ftTime:
            field.SetAsDateTime(value->GetAsTime());
            break;
        case TFieldType::ftDateTime:
        case TFieldType::ftTimeStamp:
            field.SetAsDateTime(value->GetAsDateTime());
            break;
        case TFieldType::ftBlob:
        case TFieldType::ftGraphic:
            // Blob and graphic fields take the raw bytes, including any trailing NUL.
            field.SetAsString(bytes(false));
            break;
        case TFieldType::ftMemo:
        case TFieldType::ftFmtMemo:
            field.SetAsString(bytes(true));
            break;
        case TFieldType::ftLargeint:
            field.SetAsLargeInt(value->GetAsLargeInt());
            break;
        case TFieldType::ftFloat:
            // A floating-point value as the variant road would hand it over,
            // without making the variant.
            if (const TZEBStorageType from = value->StorageType();
                from == TZEBStorageType::Single || from == TZEBStorageType::Float ||
                from == TZEBStorageType::Extended || from == TZEBStorageType::Currency) {
                field.SetAsFloat(value->GetAsDouble());
                break;
            }
            // Values that are not floating point, and all types not listed above, go through the
            // variant conversion.
            field.SetAsVariant(value->GetAsVariant());
            break;
        default:
            field.SetAsVariant(value->GetAsVariant());
            break;
    }
}

}  // namespace zeb
