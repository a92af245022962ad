/*
 * Parses and executes START TRANSACTION, COMMIT and ROLLBACK. Each Parse first checks that token 0
 * is its keyword, then calls RestartStatement and reads any later tokens with Advance. Each
 * Execute resets the rows affected and then calls the transaction method of the query's database.
 * StatementDatabase is the shared lookup that raises when the query has no database.
 */
#include "engine/frontend/sql/sql_transaction_statements.h"

#include <string_view>

#include "engine/core/frontend_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"

namespace zeb {

namespace {

// Its arguments are the expected keyword's text, the token found, and that token's line and
// column, in that order. Both the helper and START's check of its second keyword fill it this way.
constexpr std::string_view kTokenExpected =
    "Token '%s' expected, but '%s' found at line %d, column %d";

// The first token of the statement must be the keyword; code_blank when the
// statement has no token, code_wrong with the keyword and the token found.
void ExpectFirstKeyword(TZEBLexer& lexer, TKeywordId keyword, std::int32_t code_blank,
                        std::int32_t code_wrong) {
    // Going to position 0 makes the check test the statement's first token, whatever position the
    // lexer held before.
    lexer.SetTokenPosition(0);
    TToken token;
    if (!lexer.GetCurrentToken(token)) throw EZEBException(code_blank, "Blank SQL command");
    if (!TZEBLexer::IsReservedWordToken(token, keyword)) {
        throw EZEBException(code_wrong, kTokenExpected,
                            {SQLReservedWords[keyword], token.Text, token.Line, token.Column});
    }
}

}  // namespace

// All three Execute methods use this lookup, so each raises kRequiredObjectMissing with the same
// detail when the query has no database.
TZEBDatabase& StatementDatabase(TZEBSQLQuery& query) {
    TZEBDatabase* database = query.SQLDatabase();
    // A query without database cannot reach a transaction.
    if (database == nullptr)
        throw EZEBException(frontend_error::kRequiredObjectMissing)
            .WithDetail("query without database");
    return *database;
}

void TZEBSQLStartTransaction::Parse() {
    ExpectFirstKeyword(Lexer(), kwSTART, frontend_error::kStartTransactionBlank,
                       frontend_error::kStartKeywordExpected);
    RestartStatement();
    // START with nothing after it raises the ended-early code. Only the one token after START is
    // checked.
    if (!Advance()) RaiseEnd(frontend_error::kStartTransactionEndedEarly);
    if (!IsKeyword(Token(), kwTRANSACTION)) {
        throw EZEBException(
            frontend_error::kStartTransactionKeywordExpected, kTokenExpected,
            {SQLReservedWords[kwTRANSACTION], Token().Text, Token().Line, Token().Column});
    }
}

void TZEBSQLStartTransaction::Execute(TZEBSQLQuery& query, bool /*open*/, bool /*request_live*/,
                                      bool& /*read_only*/, TZEBCursor* /*outer_cursor*/,
                                      TZEBAO* /*outer_operator*/) {
    // The count is reset before the database call, so it is already cleared even when that call
    // raises.
    ResetRowsAffected();
    StatementDatabase(query).StartTransaction();
}

void TZEBSQLCommit::Parse() {
    ExpectFirstKeyword(Lexer(), kwCOMMIT, frontend_error::kCommitBlank,
                       frontend_error::kCommitKeywordExpected);
    RestartStatement();
    // The flag is cleared before the scan, so parsing again does not keep FLUSH from an earlier
    // text.
    flush_ = false;
    while (Advance()) {
        // FLUSH may stand anywhere after COMMIT, as in COMMIT WORK FLUSH. Every other token is
        // skipped without error.
        if (IsKeyword(Token(), kwFLUSH)) flush_ = true;
    }
}

void TZEBSQLCommit::Execute(TZEBSQLQuery& query, bool /*open*/, bool /*request_live*/,
                            bool& /*read_only*/, TZEBCursor* /*outer_cursor*/,
                            TZEBAO* /*outer_operator*/) {
    ResetRowsAffected();
    StatementDatabase(query).Commit(flush_);
}

void TZEBSQLRollback::Parse() {
    ExpectFirstKeyword(Lexer(), kwROLLBACK, frontend_error::kRollbackBlank,
                       frontend_error::kRollbackKeywordExpected);
    RestartStatement();
}

void TZEBSQLRollback::Execute(TZEBSQLQuery& query, bool /*open*/, bool /*request_live*/,
                              bool& /*read_only*/, TZEBCursor* /*outer_cursor*/,
                              TZEBAO* /*outer_operator*/) {
    ResetRowsAffected();
    StatementDatabase(query).Rollback();
}

}  // namespace zeb
