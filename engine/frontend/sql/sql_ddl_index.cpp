#include "engine/frontend/sql/sql_ddl_index.h"

#include <string>
#include <string_view>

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

void AppendListItem(std::string& list, std::string_view item) {
    if (!list.empty()) list += ";";
    list += item;
}

}  // namespace

// ---- CREATE INDEX ------------------------------------------------------------------------

void TZEBDDLCreateIndex::Parse() {
    RestartStatement();
    if (!Advance()) throw EZEBException(30266, "Blank SQL command");
    if (IsKeyword(Token(), kwUNIQUE)) {
        unique_ = true;
        AdvanceAndExpect(TokenKindBit(TTokenKind::tktReservedWord), 30267, kIndexKeywordExpected);
        if (!IsKeyword(Token(), kwINDEX)) RaiseToken(30268, kIndexKeywordExpected);
    }
    AdvanceAndExpect(kNameOrKeywordTokens, 30269,
                     "index name expected, but '%s' found at line %d, column %d");
    index_name_ = TokenValue(Token());
    AdvanceAndExpect(TokenKindBit(TTokenKind::tktReservedWord), 30270, kOnKeywordExpected);
    if (!IsKeyword(Token(), kwON)) RaiseToken(30271, kOnKeywordExpected);
    if (!Advance()) RaiseEnd(30161);
    if (!ParseTableClause(clause_)) RaiseEnd(30273);
    if (Token().Kind != TTokenKind::tktLeftParenthesis)
        RaiseToken(30273, "'(' symbol expected, but '%s' found at line %d, column %d");
    ParseIndexColumns(columns_, 30277, &clause_.Password);
}

void TZEBDDLCreateIndex::Execute(TZEBSQLQuery& query, bool /*open*/, bool /*request_live*/,
                                 bool& /*read_only*/, TZEBCursor* /*outer_cursor*/,
                                 TZEBAO* /*outer_operator*/) {
    ResetRowsAffected();
    std::string fields, descending, case_insensitive;
    for (const TZEBIndexField& column : columns_) {
        AppendListItem(fields, column.Name);
        if (column.Descending) AppendListItem(descending, column.Name);
        if (column.CaseInsensitive) AppendListItem(case_insensitive, column.Name);
    }
    TZEBSQLStatementTable target(query, clause_);
    TZEBTable& table = target.Table();
    table.Open();
    auto close = rtl::OnExit([&table] { table.Close(); });
    table.AddIndex(index_name_, fields, unique_ ? db::TIndexOptions{2} : db::TIndexOptions{0},
                   descending, case_insensitive);
}

// ---- DROP INDEX --------------------------------------------------------------------------

void TZEBDDLDropIndex::Parse() {
    RestartStatement();
    Advance();  // INDEX
    if (!Advance()) RaiseEnd(30278);
    // [database .] table . index reads as a table clause whose last name is
    // the index.
    const TToken first = Token();
    TZEBSQLTableClause names;
    const bool more = ParseTableClause(names);
    if (names.DatabaseName.empty()) {
        throw EZEBException(30498, "Table name expected, but '%s' found at line %d, column %d",
                            {names.TableName, first.Line, first.Column});
    }
    clause_ = names;
    if (more && Token().Kind == TTokenKind::tktDot) {
        // Three names: database, table, index.
        clause_.DatabaseName = names.DatabaseName;
        clause_.TableName = names.TableName;
        if (!Advance()) RaiseEnd(30281);
        if ((TokenKindBit(Token().Kind) & kTableNameTokens) == 0) RaiseEnd(30281);
        index_name_ = TokenValue(Token());
        if (Advance() && IsKeyword(Token(), kwPASSWORD)) {
            AdvanceAndExpect(kPasswordTokens, 30282, kQuotedPasswordExpected);
            clause_.Password = TokenValue(Token());
        }
        return;
    }
    // Two names: table and index.
    clause_.DatabaseName.clear();
    clause_.TableName = names.DatabaseName;
    index_name_ = names.TableName;
    if (more && IsKeyword(Token(), kwPASSWORD)) {
        AdvanceAndExpect(kPasswordTokens, 30282, kQuotedPasswordExpected);
        clause_.Password = TokenValue(Token());
    }
}

void TZEBDDLDropIndex::Execute(TZEBSQLQuery& query, bool /*open*/, bool /*request_live*/,
                               bool& /*read_only*/, TZEBCursor* /*outer_cursor*/,
                               TZEBAO* /*outer_operator*/) {
    ResetRowsAffected();
    TZEBSQLStatementTable target(query, clause_);
    TZEBTable& table = target.Table();
    table.Open();
    auto close = rtl::OnExit([&table] { table.Close(); });
    table.DeleteIndex(index_name_);
}

}  // namespace zeb
