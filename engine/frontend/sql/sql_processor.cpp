/*
 * Turns a query's SQL text into statement commands and runs them one after another, adding up
 * their affected rows and returning the last command's result cursor. Run first tries to run a
 * one-statement text again through the kept command's Rebind with the new parameter values. It
 * lexes and parses anew when Rebind refuses, when tables were let go since, or when the parameter
 * values no longer fit the tokens its sub-selects use. ParseStatement picks the command class from
 * the leading token. KeepTableOpen keeps at most eight idle datasets open on tables the statements
 * read and parks them with kept_tables.
 */
#include "engine/frontend/sql/sql_processor.h"

#include <cstdint>
#include <string_view>

#include "engine/core/cursor.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/local/kept_tables.h"
#include "engine/frontend/sql/sql_ddl_index.h"
#include "engine/frontend/sql/sql_ddl_table.h"
#include "engine/frontend/sql/sql_dml_statements.h"
#include "engine/frontend/sql/sql_select.h"
#include "engine/frontend/sql/sql_subquery.h"
#include "engine/frontend/sql/sql_transaction_statements.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

// Each format takes its arguments in the order the throws below pass them: the token text (where
// there is one), then line, then column.
constexpr std::string_view kUnexpectedEnd =
    "Unexpected end of SQL command found at line %d, column %d";
constexpr std::string_view kObjectTypeExpected =
    "Object type keyword expected, but '%s' found at line %d, column %d";
constexpr std::string_view kSQLTokenExpected =
    "SQL token expected, but '%s' found at line %d, column %d";

// The token's text, line and column fill the format, so fmt must hold a %s followed by two %d.
[[noreturn]] void RaiseWithToken(std::int32_t code, std::string_view fmt, const TToken& token) {
    throw EZEBException(code, fmt, {token.Text, token.Line, token.Column});
}

// The object keyword after CREATE, DROP, ALTER or RENAME; end_code when the
// statement ends after the first keyword.
TToken ReadObjectKeyword(TZEBLexer& lexer, const TToken& first, std::int32_t end_code) {
    TToken token;
    // With no token after the first keyword there is nothing to name, so the error points at the
    // first keyword's line and column.
    if (!lexer.GetNextToken(token))
        throw EZEBException(end_code, kUnexpectedEnd, {first.Line, first.Column});
    return token;
}

}  // namespace

// An idle dataset on a table the statements read, parked between runs.
class TZEBSQLProcessor::HeldTable final : public TZEBKeptTable {
  public:
    // Copies only the table's identity (session, database, name, in memory) into a dataset of its
    // own, which stays closed until Open.
    explicit HeldTable(const TZEBTable& table) {
        table_.SetSessionName(table.GetSessionName());
        table_.SetDatabaseName(table.DatabaseName());
        table_.SetTableName(table.TableName());
        table_.SetInMemory(table.InMemory());
    }
    ~HeldTable() override { LetGo(); }
    bool Holds(const TZEBTable& table) const {
        // A closed dataset holds nothing, so a held table that was let go no longer counts as
        // holding its table.
        return table_.Active() && table_.TableName() == table.TableName() &&
               table_.DatabaseName() == table.DatabaseName() &&
               table_.GetSessionName() == table.GetSessionName() &&
               table_.InMemory() == table.InMemory();
    }
    bool Active() const { return table_.Active(); }
    void Open() { table_.Open(); }
    // This also runs from the destructor, so a failure to close is swallowed rather than thrown.
    void LetGo() noexcept override {
        try {
            table_.Close();
        } catch (...) {  // a table that fails to close is let go all the same
        }
    }

  private:
    TZEBTable table_;
};

TZEBSQLProcessor::TZEBSQLProcessor(TZEBSQLQuery& query)
    : query_(&query), request_live_(query.SQLRequestLive()), in_memory_(query.SQLInMemory()) {}

TZEBSQLProcessor::~TZEBSQLProcessor() {
    // The command goes before the lexer, because commands are built from a reference to it.
    command_.reset();
    lexer_.reset();
    held_tables_.clear();
}

void TZEBSQLProcessor::KeepTableOpen(TZEBSQLQuery& query, const TZEBTable& table) {
    // Enough for the tables of the statements a query runs; more would only
    // hold memory.
    constexpr std::size_t kMostHeld = 8;
    // Entries whose dataset was closed are dropped first and free their slots. For example, eight
    // held with one closed leaves seven, so a new table still fits.
    std::erase_if(held_tables_, [](const auto& held) { return !held->Active(); });
    // At most one held dataset per table identity; a table already held needs nothing more.
    for (const auto& held : held_tables_)
        if (held->Holds(table)) return;
    if (held_tables_.size() >= kMostHeld) return;
    auto held = std::make_shared<HeldTable>(table);
    // When MayKeepTableOpen refuses, nothing is opened or kept.
    if (!MayKeepTableOpen(query, table, held)) return;
    try {
        held->Open();
    } catch (const rtl::Exception&) {
        return;  // the statement has the table; holding it is only a saving
    }
    held_tables_.push_back(held);
    // Once parked, the registry may let it go later; that closes it, and the next call erases the
    // entry.
    kept_tables::Park(held, table.TableName());
}

TZEBCursor* TZEBSQLProcessor::Execute() {
    TZEBCursor* cursor = Run();
    // Execute puts the result cursor on its first row, while ExecSQL discards the cursor.
    if (cursor != nullptr) cursor->First();
    return cursor;
}

void TZEBSQLProcessor::ExecSQL() {
    Run();
}

bool TZEBSQLProcessor::ResultKept() const {
    return command_ && command_->KeepsResult();
}

TZEBCursor* TZEBSQLProcessor::Run() {
    // rows_affected_ adds up every statement of the text, so it starts from zero on each run.
    rows_affected_ = 0;
    ran_again_ = false;
    // A text of one statement that ran before runs again with the new
    // parameter values, without lexing and parsing it anew, when the
    // statement can take them.
    if (command_ && lexer_ && lexer_->CommandCount() == 1 && lexer_->Text() == sql_text_ &&
        (!holds_sub_selects_ ||
         (kept_tables::LetGoCount() == let_go_seen_ && lexer_->ParameterValuesFit(params_))) &&
        command_->Rebind(params_)) {
        // Sub-selects compiled again in this run read their parameters from
        // the tokens.
        if (holds_sub_selects_) lexer_->RenewParameterValues(params_);
        // A rerun always has exactly one statement, so the facts scope begins as for a single
        // statement.
        TZEBSubSelectFactsScope facts;
        facts.BeginStatementRun(true);
        // If Execute throws, the kept command and lexer are dropped, so the next run parses afresh
        // instead of rebinding them.
        auto forget = rtl::OnFailure([this] {
            command_.reset();
            lexer_.reset();
        });
        command_->Execute(*query_, true, request_live_, read_only_, nullptr, nullptr);
        rows_affected_ += command_->RowsAffected();
        forget.Dismiss();
        // ran_again_ is set only when the command kept its result, not for every rerun.
        ran_again_ = command_->KeepsResult();
        return command_->GetResultCursor();
    }
    command_.reset();
    lexer_.reset();
    // The lexer is given the parameters, so parameter tokens read their values from params_.
    lexer_ = std::make_unique<TZEBLexer>(sql_text_, &params_);
    // One pass per statement of the text, until ParseStatement finds none left. Each new command
    // replaces the previous one, so only the last statement's result cursor is returned.
    for (;;) {
        // What each sub-select's text tells is found once per statement.
        TZEBSubSelectFactsScope facts;
        facts.BeginStatementRun(lexer_->CommandCount() == 1);
        // Recording the registry's let-go count before parsing lets a later rerun tell whether any
        // parked table was closed since the sub-selects were compiled.
        let_go_seen_ = kept_tables::LetGoCount();
        if (!ParseStatement()) break;
        holds_sub_selects_ = facts.SawSubSelects();
        // Only a one-statement text can take the rerun path, so only such a command is told to
        // expect it.
        if (lexer_->CommandCount() == 1) command_->ExpectRunsAgain();
        command_->Execute(*query_, true, request_live_, read_only_, nullptr, nullptr);
        rows_affected_ += command_->RowsAffected();
    }
    return command_ ? command_->GetResultCursor() : nullptr;
}

bool TZEBSQLProcessor::ParseStatement() {
    TZEBLexer& lexer = *lexer_;
    // A text with no statements is an error, not an empty run.
    if (lexer.CommandCount() == 0) throw EZEBException(frontend_error::kStatementBlank);
    if (!lexer.NextCommand()) return false;
    // Dropping the old command before parsing means a failed parse leaves no command from the
    // previous statement.
    command_.reset();
    TToken token;
    if (!lexer.GetCurrentToken(token)) throw EZEBException(frontend_error::kStatementWithoutToken);

    TZEBSQLQuery& query = *query_;
    // Builds the query as a union; any token left after it ends the statement with an error naming
    // that token.
    const auto select = [&] {
        command_ = TZEBSQLCommand::Create<TZEBSQLUnion>(lexer, query);
        if (const TToken* rest = lexer.CurrentToken())
            RaiseWithToken(frontend_error::kStatementEndExpected,
                           "End of SQL command expected, but '%s' found at line %d, column %d",
                           *rest);
    };
    // A statement opening with a parenthesis can only be a query.
    if (token.Kind == TTokenKind::tktLeftParenthesis) {
        select();
        return true;
    }
    if (token.Kind != TTokenKind::tktReservedWord)
        RaiseWithToken(frontend_error::kStatementKeywordExpected, kSQLTokenExpected, token);

    switch (token.KeywordId) {
        case kwSELECT:
            select();
            break;
        case kwINSERT:
            command_ = TZEBSQLCommand::Create<TZEBSQLInsert>(lexer, query);
            break;
        case kwUPDATE:
            command_ = TZEBSQLCommand::Create<TZEBSQLUpdate>(lexer, query);
            break;
        case kwDELETE:
            command_ = TZEBSQLCommand::Create<TZEBSQLDelete>(lexer, query);
            break;
        case kwCREATE: {
            // Both CREATE UNIQUE and CREATE INDEX lead to the index command; any other word after
            // CREATE is rejected.
            const TToken object =
                ReadObjectKeyword(lexer, token, frontend_error::kCreateObjectExpected);
            if (TZEBLexer::IsReservedWordToken(object, kwTABLE))
                command_ = TZEBSQLCommand::Create<TZEBDDLCreateTable>(lexer, query);
            else if (TZEBLexer::IsReservedWordToken(object, kwUNIQUE) ||
                     TZEBLexer::IsReservedWordToken(object, kwINDEX))
                command_ = TZEBSQLCommand::Create<TZEBDDLCreateIndex>(lexer, query);
            else
                RaiseWithToken(frontend_error::kCreateObjectTypeExpected, kObjectTypeExpected,
                               object);
            break;
        }
        case kwDROP: {
            const TToken object =
                ReadObjectKeyword(lexer, token, frontend_error::kDropObjectExpected);
            // After DROP only TABLE or INDEX is accepted.
            if (TZEBLexer::IsReservedWordToken(object, kwTABLE))
                command_ = TZEBSQLCommand::Create<TZEBDDLDropTable>(lexer, query);
            else if (TZEBLexer::IsReservedWordToken(object, kwINDEX))
                command_ = TZEBSQLCommand::Create<TZEBDDLDropIndex>(lexer, query);
            else
                RaiseWithToken(frontend_error::kDropObjectTypeExpected, kObjectTypeExpected,
                               object);
            break;
        }
        case kwALTER: {
            const TToken object =
                ReadObjectKeyword(lexer, token, frontend_error::kAlterObjectExpected);
            // ALTER accepts only TABLE.
            if (!TZEBLexer::IsReservedWordToken(object, kwTABLE))
                RaiseWithToken(frontend_error::kAlterObjectTypeExpected, kObjectTypeExpected,
                               object);
            command_ = TZEBSQLCommand::Create<TZEBDDLAlterTable>(lexer, query);
            break;
        }
        case kwRENAME: {
            // TABLE is optional after RENAME; the statement's parser skips it.
            ReadObjectKeyword(lexer, token, frontend_error::kRenameObjectExpected);
            command_ = TZEBSQLCommand::Create<TZEBDDLRenameTable>(lexer, query);
            break;
        }
        case kwTRUNCATE:
            command_ = TZEBSQLCommand::Create<TZEBDDLTruncateTable>(lexer, query);
            break;
        case kwSTART:
            command_ = TZEBSQLCommand::Create<TZEBSQLStartTransaction>(lexer, query);
            break;
        case kwCOMMIT:
            command_ = TZEBSQLCommand::Create<TZEBSQLCommit>(lexer, query);
            break;
        case kwROLLBACK:
            command_ = TZEBSQLCommand::Create<TZEBSQLRollback>(lexer, query);
            break;
        default:
            // Any other reserved word is rejected, with the token's own text in the message.
            RaiseWithToken(frontend_error::kStatementKeywordUnknown, kSQLTokenExpected, token);
    }
    return true;
}

}  // namespace zeb
