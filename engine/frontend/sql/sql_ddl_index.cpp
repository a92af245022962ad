/*
 * Parses and runs CREATE [UNIQUE] INDEX and DROP INDEX statements. Each Parse fills the command's
 * table clause and index name from the lexer. Each Execute opens the statement's own table through
 * TZEBSQLStatementTable, adds or deletes the index, and closes the table again. Both report no
 * rows affected.
 */
#include "engine/frontend/sql/sql_ddl_index.h"

#include <string>
#include <string_view>

#include "engine/core/frontend_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/table.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

constexpr std::string_view kIndexKeywordExpected =
    "'INDEX' keyword expected, but '%s' found at line %d, column %d";
constexpr std::string_view kOnKeywordExpected =
    "'ON' keyword expected, but '%s' found at line %d, column %d";
constexpr std::string_view kQuotedPasswordExpected =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, "
    "column %d";

// Joins items with ';' and puts no separator before the first item. For example, "A" and then "B"
// give "A;B".
void AppendListItem(std::string& list, std::string_view item) {
    if (!list.empty()) list += ";";
    list += item;
}

}  // namespace

// ---- CREATE INDEX ------------------------------------------------------------------------

void TZEBDDLCreateIndex::Parse() {
    // The statement's first token is CREATE, so the first Advance reaches UNIQUE or INDEX; nothing
    // at all after CREATE raises kCreateIndexBlank.
    RestartStatement();
    if (!Advance()) throw EZEBException(frontend_error::kCreateIndexBlank);
    if (IsKeyword(Token(), kwUNIQUE)) {
        unique_ = true;
        AdvanceAndExpect(TokenKindBit(TTokenKind::tktReservedWord),
                         frontend_error::kIndexKeywordTokenExpected, kIndexKeywordExpected);
        if (!IsKeyword(Token(), kwINDEX))
            RaiseToken(frontend_error::kIndexKeywordWrong, kIndexKeywordExpected);
    }
    AdvanceAndExpect(kNameOrKeywordTokens, frontend_error::kIndexNameExpected,
                     "index name expected, but '%s' found at line %d, column %d");
    index_name_ = TokenValue(Token());
    AdvanceAndExpect(TokenKindBit(TTokenKind::tktReservedWord),
                     frontend_error::kOnKeywordTokenExpected, kOnKeywordExpected);
    if (!IsKeyword(Token(), kwON)) RaiseToken(frontend_error::kOnKeywordWrong, kOnKeywordExpected);
    if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
    // The table clause leaves the current token on the one after it, which must open the column
    // list.
    if (!ParseTableClause(clause_)) RaiseEnd(frontend_error::kCreateIndexColumnsOpenExpected);
    if (Token().Kind != TTokenKind::tktLeftParenthesis)
        RaiseToken(frontend_error::kCreateIndexColumnsOpenExpected,
                   "'(' symbol expected, but '%s' found at line %d, column %d");
    // The column list is read from the '(' on into columns_.
    ParseIndexColumns(columns_, frontend_error::kCreateIndexColumnsEndedEarly, &clause_.Password);
}

void TZEBDDLCreateIndex::Execute(TZEBSQLQuery& query, bool /*open*/, bool /*request_live*/,
                                 bool& /*read_only*/, TZEBCursor* /*outer_cursor*/,
                                 TZEBAO* /*outer_operator*/) {
    ResetRowsAffected();
    // The table takes the index as three ';' lists: every column, the descending ones, and the
    // case-insensitive ones. For example, (A DESC, B) gives fields "A;B", descending "A", and an
    // empty case-insensitive list.
    std::string fields, descending, case_insensitive;
    for (const TZEBIndexField& column : columns_) {
        AppendListItem(fields, column.Name);
        if (column.Descending) AppendListItem(descending, column.Name);
        if (column.CaseInsensitive) AppendListItem(case_insensitive, column.Name);
    }
    TZEBSQLStatementTable target(query, clause_);
    TZEBTable& table = target.Table();
    table.Open();
    // The guard is declared after target, so it closes the table before target frees it, even when
    // AddIndex throws.
    auto close = rtl::OnExit([&table] { table.Close(); });
    table.AddIndex(index_name_, fields, unique_ ? db::TIndexOptions{2} : db::TIndexOptions{0},
                   descending, case_insensitive);
}

// ---- DROP INDEX --------------------------------------------------------------------------

void TZEBDDLDropIndex::Parse() {
    RestartStatement();
    // The token after DROP is taken as INDEX without a check.
    Advance();  // INDEX
    if (!Advance()) RaiseEnd(frontend_error::kDropIndexEndedEarly);
    // [database .] table . index reads as a table clause whose last name is
    // the index.
    const TToken first = Token();
    TZEBSQLTableClause names;
    const bool more = ParseTableClause(names);
    if (names.DatabaseName.empty()) {
        // With a single name, DatabaseName stays empty, so there is no index to drop.
        throw EZEBException(frontend_error::kDropIndexTableNameExpected,
                            {names.TableName, first.Line, first.Column});
    }
    // The copy keeps whatever else the clause read, such as MEMORY.
    clause_ = names;
    // The clause stops at a second dot. For example, db.t.ix reads as database db and table t, and
    // ix follows the dot.
    if (more && Token().Kind == TTokenKind::tktDot) {
        // Three names: database, table, index.
        clause_.DatabaseName = names.DatabaseName;
        clause_.TableName = names.TableName;
        if (!Advance()) RaiseEnd(frontend_error::kDropIndexTableEndedEarly);
        if ((TokenKindBit(Token().Kind) & kTableNameTokens) == 0)
            RaiseEnd(frontend_error::kDropIndexTableEndedEarly);
        index_name_ = TokenValue(Token());
        // After the index name, only PASSWORD is looked for; any other token is left unread.
        if (Advance() && IsKeyword(Token(), kwPASSWORD)) {
            AdvanceAndExpect(kPasswordTokens, frontend_error::kDropIndexPasswordExpected,
                             kQuotedPasswordExpected);
            clause_.Password = TokenValue(Token());
        }
        return;
    }
    // Two names: table and index.
    clause_.DatabaseName.clear();
    clause_.TableName = names.DatabaseName;
    index_name_ = names.TableName;
    if (more && IsKeyword(Token(), kwPASSWORD)) {
        AdvanceAndExpect(kPasswordTokens, frontend_error::kDropIndexPasswordExpected,
                         kQuotedPasswordExpected);
        clause_.Password = TokenValue(Token());
    }
}

void TZEBDDLDropIndex::Execute(TZEBSQLQuery& query, bool /*open*/, bool /*request_live*/,
                               bool& /*read_only*/, TZEBCursor* /*outer_cursor*/,
                               TZEBAO* /*outer_operator*/) {
    ResetRowsAffected();
    // The table is opened on the clause's database file, or on the query's database when the
    // clause names no file.
    TZEBSQLStatementTable target(query, clause_);
    TZEBTable& table = target.Table();
    table.Open();
    auto close = rtl::OnExit([&table] { table.Close(); });
    table.DeleteIndex(index_name_);
}

}  // namespace zeb
