// The SQL processor: statement splitting and dispatch, parse errors with line
// and column, the shared table-clause and field-list parsing, the statement's
// own database, assigning values to fields, and the transaction statements
// over a disk database.

#include "engine/frontend/sql/sql_processor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/sql_transaction_statements.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/field.h"
#include "tests/engine/frontend/local/local_fixture.h"
#include "tests/engine/frontend/sql/sql_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"

namespace sql_processor_test {

using testing_support::EngineErrorCode;
using testing_support::Kind;
using zeb::TZEBLexer;
using zeb::TZEBSQLTableClause;

using testing_support::FakeQuery;
using testing_support::RunResult;
using testing_support::RunText;

TEST(SQLProcessor, DispatchAndParseErrors) {
    struct Case {
        const char* text;
        std::int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"", 30145, "Blank SQL command"},
        {"-- nothing here\n/* nor here */ ;;", 30145, "Blank SQL command"},
        {"CREATE VIEW v", 30147,
         "Object type keyword expected, but 'VIEW' found at line 1, column 8"},
        {"CREATE", 30148, "Unexpected end of SQL command found at line 1, column 1"},
        {"DROP", 30150, "Unexpected end of SQL command found at line 1, column 1"},
        {"DROP VIEW v", 30149,
         "Object type keyword expected, but 'VIEW' found at line 1, column 6"},
        {"  ALTER", 30152, "Unexpected end of SQL command found at line 1, column 3"},
        {"ALTER INDEX i", 30151,
         "Object type keyword expected, but 'INDEX' found at line 1, column 7"},
        {"RENAME", 30353, "Unexpected end of SQL command found at line 1, column 1"},
        {"FOO", 30154, "SQL token expected, but 'FOO' found at line 1, column 1"},
        {"\n  42 x", 30154, "SQL token expected, but '42' found at line 2, column 3"},
        {"WHERE x", 30153, "SQL token expected, but 'WHERE' found at line 1, column 1"},
        {"START", 30459, "Unexpected end of SQL command found at line 1, column 1"},
        {"START WORK", 30460, "Token 'TRANSACTION' expected, but 'WORK' found at line 1, column 7"},
        {"INSERT t VALUES (1)", 30206, "Token 'INTO' expected, but 't' found at line 1, column 8"},
        // Statements whose commands come later fail cleanly when run.
        // A statement may start with a parenthesis; it parses and then
        // fails on the missing table, not on its syntax.
        {"(SELECT * FROM a) UNION (SELECT * FROM b)", 10303,
         "Error on opening table \"a\" (InMemory = 0) in SQL query: Cannot open file:'' Error "
         "code: 2. ErrorMessage: No such file or directory"},
        {"SELECT * FROM a b c", 20260,
         "End of SQL command expected, but 'c' found at line 1, column 19"},
        // The lexer's errors come before any statement runs.
        {"ROLLBACK; SELECT 'x", 30061, "Unterminated string at line 1, column 18"},
    };
    FakeQuery query;
    // The processor is built on the fake query and copies its settings at construction, as the
    // next test checks.
    zeb::TZEBLocalSQLProcessor processor(query);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // RunText turns a run into its code and message instead of letting it raise; code 0 means
        // the run raised nothing, as the transaction tests rely on.
        const RunResult result = RunText(processor, c.text);
        // For an unexpected end the position is that of the last token read, not one past the
        // text: "CREATE" reports column 1, "  ALTER" column 3.
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, c.message);
    }
}

// Also checks that Command() holds the parsed statement even when running it fails, and drops back
// to nullptr when parsing fails.
TEST(SQLProcessor, CopiesQuerySettingsAndRecoversAfterAFailedRun) {
    FakeQuery query;
    query.request_live = true;
    query.in_memory = true;
    zeb::TZEBLocalSQLProcessor processor(query);
    EXPECT_TRUE(processor.RequestLive());
    EXPECT_TRUE(processor.InMemory());
    // No text has run yet, so there is no command.
    EXPECT_EQ(processor.Command(), nullptr);

    // COMMIT parses; running it needs the query's database.
    EXPECT_EQ(RunText(processor, "COMMIT WORK FLUSH").code, 20151);
    auto* commit = dynamic_cast<zeb::TZEBSQLCommit*>(processor.Command());
    ASSERT_NE(commit, nullptr);
    EXPECT_TRUE(commit->Flush());
    // A parse error discards the previous command instead of keeping the COMMIT from the last run.
    EXPECT_EQ(RunText(processor, "FOO").code, 30154);
    EXPECT_EQ(processor.Command(), nullptr);
    // Keywords are matched without regard to case, and without FLUSH the parsed commit reports
    // false.
    EXPECT_EQ(RunText(processor, "commit work").code, 20151);
    commit = dynamic_cast<zeb::TZEBSQLCommit*>(processor.Command());
    ASSERT_NE(commit, nullptr);
    EXPECT_FALSE(commit->Flush());
    // A transaction statement leaves the affected-row count at 0.
    EXPECT_EQ(processor.RowsAffected(), 0);
}

// Exposes the shared parsing steps: parses a table clause or a field-name
// list from the first token and keeps the first token after it.
class ClauseProbe final : public zeb::TZEBSQLCommand {
  public:
    // field_list picks which shared step Parse runs: the field-name list or the table clause.
    ClauseProbe(TZEBLexer& lexer, zeb::TZEBSQLQuery& query, bool field_list)
        : TZEBSQLCommand(lexer, query), field_list_(field_list) {}
    void Parse() override {
        RestartStatement();
        // Both steps return true only when a token follows what they consumed; rest then holds
        // that token's text and otherwise stays empty.
        const bool more = field_list_ ? ParseFieldNameList(names) : ParseTableClause(clause);
        if (more) rest = Token().Text;
    }
    // The probe is only parsed; running it does nothing.
    void Execute(zeb::TZEBSQLQuery&, bool, bool, bool&, zeb::TZEBCursor*, zeb::TZEBAO*) override {}

    TZEBSQLTableClause clause;
    std::vector<std::string> names;
    std::string rest;

  private:
    bool field_list_;
};

// The probe refers to its lexer: both live together.
struct Probed {
    std::unique_ptr<TZEBLexer> lexer;
    std::unique_ptr<ClauseProbe> probe;
    // Lets the tests write probe->clause as if Probed were the command.
    ClauseProbe* operator->() const { return probe.get(); }
};

// Creating the command runs its parse, so a bad clause raises from this call; the error test
// relies on that.
Probed Probe(const std::string& text, bool field_list, const zeb::TZEBSQLParams* params = nullptr) {
    // One static query serves every probe; only the lexer is new per call.
    static FakeQuery query;
    Probed probed;
    probed.lexer = std::make_unique<TZEBLexer>(text, params);
    // The lexer is moved to the first command before the command is created over it.
    probed.lexer->NextCommand();
    probed.probe = zeb::TZEBSQLCommand::Create<ClauseProbe>(*probed.lexer, query, field_list);
    return probed;
}

TEST(SQLProcessor, TableClause) {
    struct Case {
        const char* text;
        bool in_memory;
        const char* database;
        const char* table;
        const char* alias;
        const char* password;
        const char* rest;
    };
    // A quoted database name keeps its slashes, a bracketed alias keeps its space, a quoted name
    // after the table without AS is left as the rest, and parameters stand for the table, alias
    // and password.
    const Case cases[] = {
        {"Items", false, "", "Items", "", "", ""},
        {"MEMORY Items WHERE", true, "", "Items", "", "", "WHERE"},
        {"data.Items", false, "data", "Items", "", "", ""},
        {"'/srv/x.zdb'.Items AS i PASSWORD 'geheim' SET", false, "/srv/x.zdb", "Items", "i",
         "geheim", "SET"},
        {"Items i (a)", false, "", "Items", "i", "", "("},
        {"Items [the alias]", false, "", "Items", "the alias", "", ""},
        {"\"Items\" 'x'", false, "", "Items", "", "", "x"},  // a quoted alias needs AS
        {"SELECT", false, "", "SELECT", "", "", ""},         // keywords name tables too
        {":tab AS :al PASSWORD :pw", false, "", "Messungen", "M1", "pass", ""},
    };
    // The lexer looks parameters up by name, so ":tab" reads as "Messungen" and ":pw" as "pass".
    zeb::TZEBSQLParams params;
    for (const auto& [name, value] :
         {std::pair{"tab", "Messungen"}, std::pair{"al", "M1"}, std::pair{"pw", "pass"}}) {
        zeb::TZEBSQLParam& param = params.AddParam();
        param.Name = name;
        param.SetAsString(value);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto probe = Probe(c.text, false, &params);
        EXPECT_EQ(probe->clause.InMemory, c.in_memory);
        // MEMORY is visible both on the clause and on the command itself.
        EXPECT_EQ(probe->InMemory(), c.in_memory);
        EXPECT_EQ(probe->clause.DatabaseName, c.database);
        EXPECT_EQ(probe->clause.TableName, c.table);
        EXPECT_EQ(probe->clause.Alias, c.alias);
        EXPECT_EQ(probe->clause.Password, c.password);
        EXPECT_EQ(probe->rest, c.rest);
    }
}

TEST(SQLProcessor, TableClauseAndFieldListErrors) {
    struct Case {
        const char* text;
        bool field_list;
        std::int32_t code;
        const char* message;
    };
    // An empty-name case after "data." points at the dot (column 5), the last token read.
    const Case cases[] = {
        {",", false, 30230, "Table name expected, but ',' found at line 1, column 1"},
        {"MEMORY ,", false, 30231, "Table name expected, but ',' found at line 1, column 8"},
        {"MEMORY", false, 30161, "Unexpected end of SQL command found at line 1, column 1"},
        {"data.", false, 30161, "Unexpected end of SQL command found at line 1, column 5"},
        {"data.,", false, 30230, "Table name expected, but ',' found at line 1, column 6"},
        {"t AS ,", false, 30177, "Field pseudonym expected, but ',' found at line 1, column 6"},
        {"t PASSWORD", false, 30161, "Unexpected end of SQL command found at line 1, column 3"},
        // A password typed without quotes never reaches the message.
        {"t\nPASSWORD geheim", false, 30238,
         "Quoted password expected (for PASSWORD \"passwordData\"), but '***' found at line 2, "
         "column 10"},
        {"1, a", true, 10408,
         "Field name expected, but expression '1...' found at line 1, column 1"},
        {"a, 1", true, 10406, "Unexpected token '1' found at line 1, column 4"},
        {"a,", true, 10406, "Unexpected end of SQL command found at line 1, column 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string message;
        EXPECT_EQ(EngineErrorCode([&] { Probe(c.text, c.field_list); }, &message), c.code);
        // Only the part before " - Native error:" is compared, since any text after it is not part
        // of the expected message.
        EXPECT_EQ(message.substr(0, message.find(" - Native error:")), c.message);
        // Every message is also checked for the password text, which the unquoted-password case
        // would otherwise show.
        EXPECT_EQ(message.find("geheim"), std::string::npos);
    }
    // Bracketed and backquoted names lose their quotes and keep inner spaces; "e" is not joined by
    // a comma, so the list ends before it.
    auto probe = Probe("a , [b c],`d` e", true);
    EXPECT_EQ(probe->names, (std::vector<std::string>{"a", "b c", "d"}));
    EXPECT_EQ(probe->rest, "e");
}

TEST(SQLProcessor, StatementTableGetsAUniqueTemporaryDatabase) {
    // The engine is started before any database object is built.
    zeb::StartupEngine();
    zeb::TZEBDatabase query_database;
    query_database.MultiUser = true;
    query_database.DisableTempFiles = true;
    FakeQuery query;
    query.database = &query_database;

    TZEBSQLTableClause clause;
    clause.DatabaseName = "/srv/other.zdb";
    clause.TableName = "Items";
    clause.Password = "geheim";
    // Two statement tables built from one clause that names a database file.
    zeb::TZEBSQLStatementTable first(query, clause);
    zeb::TZEBSQLStatementTable second(query, clause);
    const std::string& name = first.Database().DatabaseName();
    EXPECT_EQ(name.rfind("TEMP_DB{", 0), 0u);
    // 7 characters for "TEMP_DB" and 38 for the braced part that makes each name distinct, 45 in
    // all.
    EXPECT_EQ(name.size(), 7u + 38u);
    EXPECT_NE(name, second.Database().DatabaseName());
    EXPECT_EQ(first.Database().DatabaseFileName(), "/srv/other.zdb");
    EXPECT_EQ(first.Database().Password(), "geheim");
    // SilentMode is set on the temporary database, while MultiUser and DisableTempFiles are copied
    // from the query's database.
    EXPECT_TRUE(first.Database().SilentMode);
    EXPECT_TRUE(first.Database().MultiUser);
    EXPECT_TRUE(first.Database().DisableTempFiles);
    EXPECT_EQ(first.Table().DatabaseName(), name);
    EXPECT_EQ(first.Table().TableName(), "Items");
    EXPECT_FALSE(first.Table().InMemory());

    // Without a database file the table is on the query's database.
    clause.DatabaseName.clear();
    zeb::TZEBSQLStatementTable own(query, clause);
    // "QueryDb" is the database name the fake query reports.
    EXPECT_EQ(own.Table().DatabaseName(), "QueryDb");
    // Only the MEMORY flag changes; the table stays on the query's database.
    clause.InMemory = true;
    zeb::TZEBSQLStatementTable memory(query, clause);
    EXPECT_TRUE(memory.Table().InMemory());
}

// A disk database on the fake file system with the table Items(ID, Memo, Day,
// Big), and a query on it.
class SQLTransactions : public ::testing::Test {
  protected:
    // env_ is declared before local_, so the environment exists when local_ is built from it;
    // processor_ comes after query_ for the same reason.
    SQLTransactions() : local_(Kind::Disk, false, env_.environment) {
        zeb::StartupEngine();
        database_.SetName("SqlDb");
        database_.SetDatabaseName("sqldb");
        database_.SetDatabaseFileName(local_.path());
        database_.SetEnvironment(env_.environment);
        // The database is opened before the table is created on it by its name "sqldb".
        database_.Open();
        query_.database = &database_;
        query_.database_name = "sqldb";
        table_.SetDatabaseName("sqldb");
        table_.SetTableName("Items");
        table_.FieldDefs().Add("ID", db::TFieldType::ftInteger);
        table_.FieldDefs().Add("Memo", db::TFieldType::ftMemo);
        table_.FieldDefs().Add("Day", db::TFieldType::ftDate);
        table_.FieldDefs().Add("Big", db::TFieldType::ftLargeint);
        table_.CreateTable();
        table_.Open();
    }
    ~SQLTransactions() override {
        // The table is closed before the database it lives on.
        table_.Close();
        database_.Close();
    }

    // Only ID is set; Memo, Day and Big stay null.
    void Insert(int id) {
        table_.Append();
        table_.FieldByName("ID")->SetAsInteger(id);
        table_.Post();
    }
    int Rows() {
        // Refresh makes the count include rows changed outside this table object, such as those a
        // ROLLBACK removed.
        table_.Refresh();
        return table_.RecordCount();
    }

    testing_support::FakeEnvironment env_;
    testing_support::LocalDatabase local_;
    zeb::TZEBDatabase database_;
    zeb::TZEBTable table_;
    FakeQuery query_;
    zeb::TZEBLocalSQLProcessor processor_{query_};
};

TEST_F(SQLTransactions, RollbackDropsWhatTheTransactionInserted) {
    Insert(1);
    ASSERT_EQ(RunText(processor_, "START TRANSACTION").code, 0);
    EXPECT_TRUE(database_.InTransaction());
    Insert(2);
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(RunText(processor_, "ROLLBACK").code, 0);
    EXPECT_FALSE(database_.InTransaction());
    // Row 2 was inserted inside the transaction, so only row 1 remains.
    EXPECT_EQ(Rows(), 1);

    // Statements of one text are not atomic together: the failing one stops
    // the run, the one before it stays done.
    EXPECT_EQ(RunText(processor_, "START TRANSACTION; FOO; ROLLBACK").code, 30154);
    EXPECT_TRUE(database_.InTransaction());
    try {
        // Calling ExecSQL directly lets the database error through unconverted, so its message can
        // be checked.
        processor_.SetSQLText("START TRANSACTION");
        processor_.ExecSQL();
        ADD_FAILURE() << "no error";
    } catch (const db::EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Database is already within a transaction");
    }
    Insert(3);
    EXPECT_EQ(RunText(processor_, "COMMIT").code, 0);
    // Row 3 commits with the transaction left open above, so rows 1 and 3 remain: 2.
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(processor_.RowsAffected(), 0);
}

TEST_F(SQLTransactions, CommitOrRollbackOutsideATransaction) {
    RunResult result = RunText(processor_, "COMMIT");
    // COMMIT and ROLLBACK both give 20229 when no transaction is open.
    EXPECT_EQ(result.code, 20229);
    EXPECT_EQ(result.message, "Database is not within a transaction. Cannot perform operation");
    EXPECT_EQ(RunText(processor_, "rollback work").code, 20229);
}

TEST_F(SQLTransactions, CommitFlushReachesTheFile) {
    // Each call opens a transaction, adds one row and returns how many file syncs the commit alone
    // caused.
    const auto syncs_of_commit = [&](const char* commit) {
        EXPECT_EQ(RunText(processor_, "START TRANSACTION").code, 0);
        // Rows()+1 keeps the IDs distinct: 1, 2 and 3 over the three calls.
        Insert(Rows() + 1);
        const int before = env_.files.Calls(testing_support::FakeFileCall::Sync);
        EXPECT_EQ(RunText(processor_, commit).code, 0);
        EXPECT_FALSE(database_.InTransaction());
        return env_.files.Calls(testing_support::FakeFileCall::Sync) - before;
    };
    const int plain = syncs_of_commit("COMMIT WORK");
    // FLUSH with or without WORK must sync more than a plain commit.
    EXPECT_GT(syncs_of_commit("COMMIT WORK FLUSH"), plain);
    EXPECT_GT(syncs_of_commit("COMMIT FLUSH"), plain);
    EXPECT_EQ(Rows(), 3);
}

TEST_F(SQLTransactions, AssignVariantToField) {
    table_.Append();
    zeb::TZEBVariant value;
    value.SetAsString("42");
    // The text "42" is converted to the integer field's type.
    zeb::AssignVariantToField(&value, *table_.FieldByName("ID"));
    value.SetAsString("Probe A");
    zeb::AssignVariantToField(&value, *table_.FieldByName("Memo"));
    // The variant's date number is offset by 693594 from the field's date-time value: 693594 + 3
    // reads back as 3.0.
    value.SetAsDateNumber(693594 + 3);  // 1900-01-02
    zeb::AssignVariantToField(&value, *table_.FieldByName("Day"));
    value.SetAsLargeInt(std::int64_t{1} << 40);
    zeb::AssignVariantToField(&value, *table_.FieldByName("Big"));
    // A variant with an integer storage type and no value assigned, used later to null a field.
    zeb::TZEBVariant null_value(zeb::TZEBStorageType::Integer);
    // A missing variant raises 30359 instead of changing the field.
    EXPECT_EQ(
        EngineErrorCode([&] { zeb::AssignVariantToField(nullptr, *table_.FieldByName("Big")); }),
        30359);
    table_.Post();
    table_.Last();
    EXPECT_EQ(table_.FieldByName("ID")->AsInteger(), 42);
    EXPECT_EQ(table_.FieldByName("Memo")->AsString(), "Probe A");
    EXPECT_EQ(table_.FieldByName("Day")->AsDateTime(), 3.0);
    EXPECT_EQ(table_.FieldByName("Big")->AsLargeInt(), std::int64_t{1} << 40);

    table_.Edit();
    // Assigning the valueless variant clears ID to null rather than to 0.
    zeb::AssignVariantToField(&null_value, *table_.FieldByName("ID"));
    table_.Post();
    EXPECT_TRUE(table_.FieldByName("ID")->IsNull());
}

}  // namespace sql_processor_test
