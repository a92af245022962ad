// The table and index definition statements run through the SQL processor:
// their parse errors, the column-definition vocabulary as the created table
// keeps it, CREATE / DROP / TRUNCATE / ALTER / RENAME TABLE and CREATE / DROP
// INDEX on the MEMORY database and on a disk database, and default texts
// that do not depend on the user's format settings.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/adv_definitions.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/sql_ddl_index.h"
#include "engine/frontend/sql/sql_ddl_table.h"
#include "engine/frontend/sql/sql_processor.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/engine/frontend/sql/sql_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace sql_ddl_test {

using testing_support::EngineErrorCode;
using testing_support::Kind;
using zeb::TZEBDataType;

using testing_support::FakeQuery;
using testing_support::RunResult;
using testing_support::RunText;

// Each case runs one malformed statement and checks both the error code and the exact message, so
// a change to wording, token quoting or column counting shows up here. Columns count from 1 at the
// first character: in "CREATE TABLE t WHERE" the W of WHERE is character 16, which is the column
// the message gives. The same message can carry different codes: after NOT, the number 5 gives
// 30237 but the keyword SELECT gives 2011.
TEST(SQLDDLParsing, Errors) {
    // One statement with the code and full message it must fail with.
    struct Case {
        const char* text;
        std::int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"CREATE TABLE", 30249, "Blank SQL command"},
        {"CREATE TABLE IF EXISTS t (a INTEGER)", 30486,
         "Token 'NOT' expected, but 'EXISTS' found at line 1, column 17"},
        {"CREATE TABLE IF NOT t (a INTEGER)", 30487,
         "Token 'EXISTS' expected, but 't' found at line 1, column 21"},
        {"CREATE TABLE t WHERE", 30226,
         "Token '(' expected, but 'WHERE' found at line 1, column 16"},
        {"CREATE TABLE t (a INTEGER) x", 30246, "Unexpected token 'x' found at line 1, column 28"},
        {"CREATE TABLE t (1 INTEGER)", 30227,
         "Field name expected, but '1' found at line 1, column 17"},
        {"CREATE TABLE t (a 'INTEGER')", 30228,
         "Field type expected, but 'INTEGER' found at line 1, column 19"},
        {"CREATE TABLE t (a NUMBERX)", 30232, "Unknown field type 'NUMBERX' at line 1, column 19"},
        {"CREATE TABLE t (a VARCHAR)", 30233,
         "'(' symbol expected, but ')' found at line 1, column 26"},
        {"CREATE TABLE t (a CHAR(x))", 30235,
         "Decimal constant expected, but 'x' found at line 1, column 24"},
        {"CREATE TABLE t (a CHAR(5,2))", 30236,
         "')' or ',' symbol expected, but ',' found at line 1, column 25"},
        {"CREATE TABLE t (a INTEGER NOT 5)", 30237,
         "'NULL' expected (for NOT NULL), but '5' found at line 1, column 31"},
        {"CREATE TABLE t (a INTEGER NOT SELECT)", 2011,
         "'NULL' expected (for NOT NULL), but 'SELECT' found at line 1, column 31"},
        {"CREATE TABLE t (a INTEGER NULL 5)", 30229,
         "')' or ',' symbol expected, but '5' found at line 1, column 32"},
        {"CREATE TABLE t (a INTEGER DEFAULT 1 DEFAULT 2)", 30299,
         "default value for column 'a' declared twice"},
        {"CREATE TABLE t (a INTEGER DEFAULT)", 30297,
         "Error parsing parameter ')' at line 1, column 34"},
        {"CREATE TABLE t (a INTEGER DEFAULT 1/0)", 30297,
         "Error parsing parameter '1' at line 1, column 35"},
        // A default is a value of its own: no fields, no sub-selects.
        {"CREATE TABLE t (a INTEGER DEFAULT b)", 30297,
         "Error parsing parameter 'b' at line 1, column 35"},
        {"CREATE TABLE t (a INTEGER DEFAULT (SELECT 1 FROM x))", 30297,
         "Error parsing parameter '(' at line 1, column 35"},
        {"CREATE TABLE t (a BLOB BLOBCOMPRESSIONMODE 300)", 30291,
         "Integer expected, but '300' found at line 1, column 44"},
        {"CREATE TABLE t (a BLOB BLOBBLOCKSIZE 4294967296)", 30291,
         "Integer expected, but '4294967296' found at line 1, column 38"},
        {"CREATE TABLE t (a CHAR(999999999999))", 30235,
         "Decimal constant expected, but '999999999999' found at line 1, column 24"},
        {"CREATE TABLE t (a INTEGER MINVALUE - x)", 30300,
         "Error parsing parameter '-x' at line 1, column 38"},
        {"CREATE TABLE t (a INTEGER MAXVALUE 'many')", 30300,
         "Error parsing parameter 'many' at line 1, column 36"},
        {"CREATE TABLE t (a AUTOINC(INCREMENT x))", 30292,
         "Integer expected, but 'x' found at line 1, column 37"},
        {"CREATE TABLE t (a AUTOINC(INCREMENT 99999999999999999999))", 30291,
         "Integer expected, but '99999999999999999999' found at line 1, column 37"},
        {"CREATE TABLE t (a AUTOINC(FLOAT))", 30295,
         "Unsupported Autoinc DataType (FLOAT) found at line 1, column 27"},
        {"CREATE TABLE t (a AUTOINC(WHERE))", 30294,
         "Unexpected token 'WHERE' found at line 1, column 27"},
        {"CREATE TABLE t (UNIQUE KEY (a))", 30268,
         "'INDEX' keyword expected, but 'KEY' found at line 1, column 24"},
        {"CREATE TABLE t (UNIQUE 5)", 30267,
         "'INDEX' keyword expected, but '5' found at line 1, column 24"},
        {"CREATE TABLE t (INDEX 5 (a))", 30269,
         "index name expected, but '5' found at line 1, column 23"},
        {"CREATE TABLE t (INDEX (a, 5))", 30274,
         "Field name expected, but '5' found at line 1, column 27"},
        {"DROP TABLE", 30251, "Blank SQL command"},
        {"DROP TABLE IF t", 30485, "Token 'EXISTS' expected, but 't' found at line 1, column 15"},
        {"DROP TABLE t u v", 30246, "Unexpected token 'v' found at line 1, column 16"},
        {"TRUNCATE", 30490, "Blank SQL command"},
        {"TRUNCATE TABLE", 30490, "Blank SQL command"},
        {"TRUNCATE t (a)", 30246, "Unexpected token '(' found at line 1, column 12"},
        {"ALTER TABLE", 30261, "Blank SQL command"},
        {"ALTER TABLE t SET a", 30252,
         "ADD, DROP or MODIFY keyword expected, but 'SET' found at line 1, column 15"},
        {"ALTER TABLE t AS a 5", 30253,
         "ADD, DROP or MODIFY keyword expected, but '5' found at line 1, column 20"},
        {"ALTER TABLE t RENAME COLUMN a b", 30352,
         "Token 'TO' expected, but 'b' found at line 1, column 31"},
        {"RENAME TABLE", 30354, "Blank SQL command"},
        {"RENAME t SET u", 30355, "Token 'TO' expected, but 'SET' found at line 1, column 10"},
        {"CREATE UNIQUE KEY ix ON t (a)", 30268,
         "'INDEX' keyword expected, but 'KEY' found at line 1, column 15"},
        {"CREATE INDEX 5 ON t (a)", 30269,
         "index name expected, but '5' found at line 1, column 14"},
        {"CREATE INDEX ix t (a)", 30270,
         "'ON' keyword expected, but 't' found at line 1, column 17"},
        {"CREATE INDEX ix SET t (a)", 30271,
         "'ON' keyword expected, but 'SET' found at line 1, column 17"},
        {"CREATE INDEX ix ON t AS a b", 30273,
         "'(' symbol expected, but 'b' found at line 1, column 27"},
        {"CREATE INDEX ix ON t (a, PASSWORD 'x' b)", 30276,
         "')' or ',' symbol expected, but 'b' found at line 1, column 39"},
        {"DROP INDEX ix", 30498, "Table name expected, but 'ix' found at line 1, column 12"},
        {"DROP INDEX", 30278, "Unexpected end of SQL command found at line 1, column 6"},
        {"DROP INDEX d.t.", 30281, "Unexpected end of SQL command found at line 1, column 15"},
    };
    // The query gets no database, and every case expects a parse error. All cases share one
    // processor, so each one also checks that an earlier failure leaves nothing that changes the
    // next result.
    FakeQuery query;
    zeb::TZEBLocalSQLProcessor processor(query);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // RunText hands back the code and message instead of throwing; a code of 0 means the
        // statement ran, as RunOk below relies on.
        const RunResult result = RunText(processor, c.text);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, c.message);
    }
}

// The statements over one database of each kind, with a query on it.
class SQLDDL : public ::testing::TestWithParam<Kind> {
  protected:
    // Runs once per database kind; the query is pointed at the database's component and name
    // before any statement runs through processor_.
    SQLDDL() : db_(GetParam()) {
        query_.database = db_.Component();
        query_.database_name = db_.DatabaseName();
    }

    // For statements expected to fail: the result is returned unchecked.
    RunResult Run(const std::string& text) { return RunText(processor_, text); }
    // ASSERT inside a void helper returns only from the helper, so the calling test goes on after
    // a failed statement, with the statement text and message in the output.
    void RunOk(const std::string& text) {
        const RunResult result = Run(text);
        ASSERT_EQ(result.code, 0) << text << ": " << result.message;
    }
    // A table component on an existing table, its definitions read.
    std::unique_ptr<zeb::TZEBTable> Read(const std::string& name) {
        // Returns an unopened component the caller owns. Index definitions are marked not updated
        // before Update, so that call reads them from the table again.
        auto table = std::make_unique<zeb::TZEBTable>();
        table->SetDatabaseName(db_.DatabaseName());
        table->SetTableName(name);
        table->FieldDefs().Update();
        table->IndexDefs().SetUpdated(false);
        table->IndexDefs().Update();
        return table;
    }
    // Needs no definitions read, only the name, so it also answers for tables just renamed or
    // dropped.
    bool Exists(const std::string& name) {
        zeb::TZEBTable table;
        table.SetDatabaseName(db_.DatabaseName());
        table.SetTableName(name);
        return table.Exists();
    }
    // Opens a fresh component, counts, and closes it again, so no open component is left behind
    // when the next statement runs.
    int Rows(const std::string& name) {
        auto table = Read(name);
        table->Open();
        const int rows = table->RecordCount();
        table->Close();
        return rows;
    }

    // processor_ is built from query_ in its member initializer, so query_ must stay declared
    // above processor_ or the processor would get an unconstructed query.
    testing_support::TableDatabase db_;
    FakeQuery query_;
    zeb::TZEBLocalSQLProcessor processor_{query_};
};

// Test names carry the kind, so a failure on one kind alone reads as such.
INSTANTIATE_TEST_SUITE_P(Kinds, SQLDDL, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const auto& info) { return testing_support::KindName(info.param); });

// One CREATE TABLE over the column vocabulary, checked three ways: the definitions parsed into the
// processor's command, the definitions the created table reports, and the values a posted record
// takes.
TEST_P(SQLDDL, ColumnDefinitionsAsTheTableKeepsThem) {
    const std::string t = db_.Table("Probe");
    RunOk("CREATE TABLE " + t +
          " (id AUTOINC(INCREMENT 2, INITIALVALUE 10) PRIMARY KEY,"
          " name VARCHAR(40) NOT NULL DEFAULT 'x',"
          " big AUTOINC(LARGEINT STARTVALUE 5 MINVALUE 1 MAXVALUE 100 CYCLED),"
          " small AUTOINC(AUTOINCWORD, NOMAXVALUE NOCYCLED),"
          " pic BLOB BLOBBLOCKSIZE 1024 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6,"
          " raw BLOB BLOBCOMPRESSIONALGORITHM Unknown,"
          " day DATE DEFAULT current_date,"
          " stamp TIMESTAMP DEFAULT 'now',"
          " n INTEGER DEFAULT 2*3 NULL,"
          " neg INTEGER DEFAULT -5 MINVALUE -10 MAXVALUE +10,"
          " q VARCHAR(10) DEFAULT 'a\"+\"b',"
          " f FLOAT MINVALUE -1.5 MAXVALUE 2.5 NOT NULL,"
          " nothing INTEGER DEFAULT NULL,"
          " w [WIDESTRING](7) COLLATE)");

    // Command() holds the last statement parsed; the cast fails to null if it is not a CREATE
    // TABLE command.
    auto* command = dynamic_cast<zeb::TZEBDDLCreateTable*>(processor_.Command());
    ASSERT_NE(command, nullptr);
    const zeb::TSQLFieldDefs& parsed = command->FieldDefs();
    // Indexes follow the statement: 0 id, 1 name, 6 day, 7 stamp, 8 n, 9 neg, 10 q, 12 nothing, 13
    // w.
    ASSERT_EQ(parsed.size(), 14u);
    // Text defaults are held in double quotes; the keywords current_date and 'now' become
    // CURRENT_DATE and NOW; the constant 2*3 is folded to 6 at parse time.
    EXPECT_EQ(parsed[1].DefaultValue.GetAsString(), "\"x\"");
    EXPECT_EQ(parsed[6].DefaultValue.GetAsString(), "CURRENT_DATE");
    EXPECT_EQ(parsed[7].DefaultValue.GetAsString(), "NOW");
    EXPECT_EQ(parsed[8].DefaultValue.GetAsString(), "6");
    EXPECT_EQ(parsed[9].DefaultValue.GetAsString(), "-5");
    // The embedded quotes are doubled, so the stored text is one quoted string.
    EXPECT_EQ(parsed[10].DefaultValue.GetAsString(), "\"a\"\"+\"\"b\"");
    // DEFAULT NULL counts as a given default with a null value, which differs from id, where no
    // DEFAULT is written at all.
    EXPECT_TRUE(parsed[12].DefaultValueGiven);
    EXPECT_TRUE(parsed[12].DefaultValue.IsNull());
    EXPECT_FALSE(parsed[0].DefaultValueGiven);

    auto table = Read(t);
    zeb::TZEBAdvFieldDefs& fields = table->AdvFieldDefs();
    ASSERT_EQ(fields.GetCount(), 14);
    const zeb::TZEBAdvFieldDef& id = *fields.Find("id");
    EXPECT_EQ(id.DataType, TZEBDataType::AutoInc);
    // INITIALVALUE 10 with INCREMENT 2 is kept as 8, one increment below; the first record then
    // gets 8 + 2 = 10, checked below.
    EXPECT_EQ(id.AutoincIncrement, 2);
    // The definition keeps the counter before the first record.
    EXPECT_EQ(id.AutoincInitialValue, 8);
    const zeb::TZEBAdvFieldDef& name = *fields.Find("name");
    EXPECT_EQ(name.DataType, TZEBDataType::String);
    EXPECT_EQ(name.Size, 40);
    EXPECT_TRUE(name.Required);
    const zeb::TZEBAdvFieldDef& big = *fields.Find("big");
    EXPECT_EQ(big.DataType, TZEBDataType::AutoIncLargeInt);
    // STARTVALUE 5 with no INCREMENT is kept as 4, by the same rule with a step of 1.
    EXPECT_EQ(big.AutoincInitialValue, 4);
    EXPECT_EQ(big.AutoincMinValue, 1);
    EXPECT_EQ(big.AutoincMaxValue, 100);
    EXPECT_TRUE(big.AutoincCycled);
    EXPECT_EQ(fields.Find("small")->DataType, TZEBDataType::AutoIncWord);
    // NOMAXVALUE reads back as the largest 64-bit value.
    EXPECT_EQ(fields.Find("small")->AutoincMaxValue, INT64_MAX);
    const zeb::TZEBAdvFieldDef& pic = *fields.Find("pic");
    EXPECT_EQ(pic.BlobBlockSize, 1024);
    // ZLIB reads back as 1 and the name Unknown as 0, as the next field shows.
    EXPECT_EQ(pic.BlobCompressionAlgorithm, 1);
    EXPECT_EQ(pic.BlobCompressionMode, 6);
    EXPECT_EQ(fields.Find("raw")->BlobCompressionAlgorithm, 0);
    EXPECT_EQ(fields.Find("day")->DefaultValue.GetAsString(), "CURRENT_DATE");
    EXPECT_EQ(fields.Find("n")->DefaultValue.GetAsInteger(), 6);
    EXPECT_FALSE(fields.Find("n")->Required);
    EXPECT_EQ(fields.Find("neg")->DefaultValue.GetAsInteger(), -5);
    EXPECT_EQ(fields.Find("neg")->MinValue.GetAsInteger(), -10);
    // MAXVALUE +10 reads as 10: a leading plus sign is accepted.
    EXPECT_EQ(fields.Find("neg")->MaxValue.GetAsInteger(), 10);
    EXPECT_EQ(fields.Find("f")->MinValue.GetAsDouble(), -1.5);
    EXPECT_EQ(fields.Find("f")->MaxValue.GetAsDouble(), 2.5);
    EXPECT_TRUE(fields.Find("nothing")->DefaultValue.IsNull());
    EXPECT_EQ(fields.Find("w")->DataType, TZEBDataType::WideString);
    EXPECT_EQ(fields.Find("w")->Size, 7);

    // The PRIMARY KEY on id gets an index named C_PK$ followed by the column; its options carry
    // bit 1.
    const db::TIndexDef* key = table->IndexDefs().FindDef("C_PK$id");
    ASSERT_NE(key, nullptr);
    EXPECT_NE(key->Options() & 1, 0);

    // The bounds hold for records: a negative and fractional range.
    table->Open();
    // Only name and f are set: both are NOT NULL, and every other column takes its default,
    // autoinc value or null.
    table->Append();
    table->FieldByName("name")->SetAsString("y");
    // -1.25 lies inside MINVALUE -1.5 and MAXVALUE 2.5, so this Post succeeds.
    table->FieldByName("f")->SetAsFloat(-1.25);
    table->Post();
    // The initial value is the first record's.
    EXPECT_EQ(table->FieldByName("id")->AsInteger(), 10);
    EXPECT_EQ(table->FieldByName("name")->AsString(), "y");
    EXPECT_EQ(table->FieldByName("n")->AsInteger(), 6);
    EXPECT_EQ(table->FieldByName("neg")->AsInteger(), -5);
    // The quoted default is the text between its quotes, quotes inside
    // included; with its quotes single it would read as "a" + "b".
    EXPECT_EQ(table->FieldByName("q")->AsString(), "a\"+\"b");
    table->Append();
    table->FieldByName("name")->SetAsString("z");
    // -1.75 lies below MINVALUE, so Post must throw; only part of the message is checked.
    table->FieldByName("f")->SetAsFloat(-1.75);
    try {
        table->Post();
        ADD_FAILURE() << "below MINVALUE accepted";
    } catch (const rtl::Exception& error) {
        EXPECT_NE(error.Message().find("cannot be lower than '-1.5'"), std::string::npos)
            << error.Message();
    }
    // Cancel drops the rejected record before Close.
    table->Cancel();
    table->Close();
}

// Text defaults given through SQL INSERT instead of a table component, and again for rows present
// when a column is added later.
TEST_P(SQLDDL, AQuotedDefaultIsTheTextBetweenItsQuotes) {
    const std::string t = db_.Table("Texte");
    RunOk("CREATE TABLE " + t +
          " (id INTEGER, short VARCHAR(3) DEFAULT 'ab', word VARCHAR(10) DEFAULT 'x',"
          " sum VARCHAR(10) DEFAULT '1+1')");
    // Only id is given, so short, word and sum take their defaults.
    RunOk("INSERT INTO " + t + " (id) VALUES (1)");
    // 'xyz' fills all three characters of short, so the given value wins over the default.
    RunOk("INSERT INTO " + t + " (id, short) VALUES (2, 'xyz')");
    auto table = Read(t);
    table->Open();
    EXPECT_EQ(table->FieldByName("short")->AsString(), "ab");
    EXPECT_EQ(table->FieldByName("word")->AsString(), "x");
    // A quoted text is a text, not an expression to evaluate.
    EXPECT_EQ(table->FieldByName("sum")->AsString(), "1+1");
    // Moves to the row the second INSERT added, where short was given.
    table->Next();
    EXPECT_EQ(table->FieldByName("short")->AsString(), "xyz");
    table->Close();

    // Rows that exist when a column is added get its default the same way.
    RunOk("ALTER TABLE " + t + " ADD (later VARCHAR(4) DEFAULT 'neu')");
    // Read again: the earlier component's definitions do not have the column ALTER added.
    table = Read(t);
    table->Open();
    // Both rows existed before the ALTER, and each must show the new default.
    for (table->First(); !table->Eof(); table->Next())
        EXPECT_EQ(table->FieldByName("later")->AsString(), "neu");
    table->Close();
}

// A CREATE with inline index clauses, then the same statement again with and without IF NOT
// EXISTS.
TEST_P(SQLDDL, CreateIfNotExistsAndIndexClauses) {
    const std::string t = db_.Table("Paare");
    const std::string create = "CREATE TABLE " + t +
                               " (a INTEGER, b VARCHAR(8), UNIQUE INDEX (a),"
                               " INDEX by_b (b DESC NOCASE, a), PRIMARY KEY pk (a DESC))";
    RunOk(create);
    auto table = Read(t);
    const db::TIndexDef* unique = table->IndexDefs().FindDef("C_Unique$a");
    ASSERT_NE(unique, nullptr);
    EXPECT_NE(unique->Options() & 2, 0);
    const db::TIndexDef* by_b = table->IndexDefs().FindDef("by_b");
    ASSERT_NE(by_b, nullptr);
    // Fields are joined with ';' in order; DescFields and CaseInsFields list only b, the one
    // column marked DESC and NOCASE.
    EXPECT_EQ(by_b->Fields(), "b;a");
    EXPECT_EQ(by_b->DescFields(), "b");
    EXPECT_EQ(by_b->CaseInsFields(), "b");
    ASSERT_NE(table->IndexDefs().FindDef("pk"), nullptr);

    // IF NOT EXISTS on an existing table succeeds and changes nothing: the count stays 2 and no
    // column named other appears.
    RunOk("CREATE TABLE IF NOT EXISTS " + t + " (other INTEGER)");
    EXPECT_EQ(Read(t)->AdvFieldDefs().GetCount(), 2);
    // Without IF NOT EXISTS the same text fails, and the message names the table.
    const RunResult again = Run(create);
    EXPECT_EQ(again.code, 30247);
    EXPECT_EQ(again.message, "Cannot create table. Table '" + t + "' already exists");

    const std::string bad = db_.Table("Kaputt");
    // The index names a column the table lacks, so creation fails; only the message's start is
    // checked, since rfind from position 0 tests for a prefix.
    const RunResult failed = Run("CREATE TABLE " + bad + " (a INTEGER, INDEX (missing))");
    EXPECT_EQ(failed.code, 30248);
    EXPECT_EQ(failed.message.rfind("Error creating table: '", 0), 0u) << failed.message;
}

TEST_P(SQLDDL, AlterTable) {
    const std::string t = db_.Table("Teile");
    RunOk("CREATE TABLE " + t + " (a INTEGER, b VARCHAR(10))");
    // IF NOT EXISTS skips a, which already exists: a stays INTEGER and the count is 3, from a, b
    // and c.
    RunOk("ALTER TABLE " + t +
          " ADD (IF NOT EXISTS a VARCHAR(3), c FLOAT DEFAULT 0.5, UNIQUE INDEX (c))");
    auto table = Read(t);
    ASSERT_EQ(table->AdvFieldDefs().GetCount(), 3);
    EXPECT_EQ(table->AdvFieldDefs().Find("a")->DataType, TZEBDataType::Integer);
    EXPECT_EQ(table->AdvFieldDefs().Find("c")->DefaultValue.GetAsDouble(), 0.5);
    EXPECT_NE(table->IndexDefs().FindDef("C_Unique$c"), nullptr);

    // Adding an existing column without IF NOT EXISTS, or modifying a missing one, fails with the
    // same code; the messages tell them apart.
    RunResult result = Run("ALTER TABLE " + t + " ADD (b INTEGER)");
    EXPECT_EQ(result.code, 30265);
    EXPECT_EQ(result.message.rfind("Error altering table: 'Field by name 'b' already exists", 0),
              0u)
        << result.message;
    result = Run("ALTER TABLE " + t + " MODIFY (missing INTEGER)");
    EXPECT_EQ(result.code, 30265);
    EXPECT_EQ(result.message.rfind("Error altering table: 'Field 'missing' not found", 0), 0u)
        << result.message;

    // MODIFY changes size and NOT NULL together; each Read gets the definitions as stored after
    // the statement.
    RunOk("ALTER TABLE " + t + " MODIFY (b VARCHAR(30) NOT NULL)");
    EXPECT_EQ(Read(t)->AdvFieldDefs().Find("b")->Size, 30);
    EXPECT_TRUE(Read(t)->AdvFieldDefs().Find("b")->Required);

    // RENAME COLUMN and the shorter RENAME both rename a column.
    RunOk("ALTER TABLE " + t + " RENAME COLUMN a TO a2");
    RunOk("ALTER TABLE " + t + " RENAME b TO b2");
    table = Read(t);
    EXPECT_EQ(table->AdvFieldDefs().Find("a"), nullptr);
    EXPECT_NE(table->AdvFieldDefs().Find("a2"), nullptr);
    EXPECT_NE(table->AdvFieldDefs().Find("b2"), nullptr);

    // Dropping a2 leaves b2 and c.
    RunOk("ALTER TABLE " + t + " DROP (a2)");
    EXPECT_EQ(Read(t)->AdvFieldDefs().GetCount(), 2);

    const std::string renamed = db_.Table("Teile2");
    // ALTER TABLE ... RENAME TO renames the table itself, not a column.
    RunOk("ALTER TABLE " + t + " RENAME TO " + renamed);
    EXPECT_FALSE(Exists(t));
    EXPECT_TRUE(Exists(renamed));

    // A missing table gives the same code as the column errors above.
    result = Run("ALTER TABLE " + db_.Table("Fehlt") + " ADD (x INTEGER)");
    EXPECT_EQ(result.code, 30265);
}

TEST_P(SQLDDL, DropTruncateAndRename) {
    const std::string t = db_.Table("Werte");
    RunOk("CREATE TABLE " + t + " (a INTEGER)");
    {
        auto table = Read(t);
        table->Open();
        for (int i = 0; i < 3; ++i) {
            table->Append();
            table->FieldByName("a")->SetAsInteger(i);
            table->Post();
        }
        table->Close();
    }
    EXPECT_EQ(Rows(t), 3);
    RunOk("TRUNCATE TABLE " + t);
    EXPECT_EQ(Rows(t), 0);
    // TRUNCATE without TABLE, on the now empty table, also succeeds.
    RunOk("TRUNCATE " + t);

    const std::string second = db_.Table("Werte2");
    const std::string third = db_.Table("Werte3");
    // RENAME works with and without TABLE; each old name must be gone afterwards.
    RunOk("RENAME " + t + " TO " + second);
    EXPECT_FALSE(Exists(t));
    RunOk("RENAME TABLE " + second + " TO " + third);
    EXPECT_FALSE(Exists(second));
    EXPECT_TRUE(Exists(third));

    RunOk("DROP TABLE " + third);
    EXPECT_FALSE(Exists(third));
    // A missing table is no error, with or without IF EXISTS.
    RunOk("DROP TABLE " + third);
    RunOk("DROP TABLE IF EXISTS " + third);
    EXPECT_EQ(processor_.RowsAffected(), 0);
}

TEST_P(SQLDDL, CreateAndDropIndex) {
    const std::string t = db_.Table("Namen");
    RunOk("CREATE TABLE " + t + " (a VARCHAR(10), b INTEGER)");
    // b is ASC CASE, so only a shows in DescFields and CaseInsFields; UNIQUE sets bit 2 of the
    // options, as it does for the unique index above.
    RunOk("CREATE UNIQUE INDEX ix ON " + t + " (a DESC NOCASE, b ASC CASE)");
    auto* command = dynamic_cast<zeb::TZEBDDLCreateIndex*>(processor_.Command());
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(command->Unique());
    auto table = Read(t);
    const db::TIndexDef* index = table->IndexDefs().FindDef("ix");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->Fields(), "a;b");
    EXPECT_EQ(index->DescFields(), "a");
    EXPECT_EQ(index->CaseInsFields(), "a");
    EXPECT_NE(index->Options() & 2, 0);

    // A second index named ix fails; only a non-zero code is required.
    EXPECT_NE(Run("CREATE INDEX ix ON " + t + " (b)").code, 0);
    // DROP INDEX names the index as table.index; dropping it a second time fails.
    RunOk("DROP INDEX " + t + ".ix");
    EXPECT_EQ(Read(t)->IndexDefs().FindDef("ix"), nullptr);
    EXPECT_NE(Run("DROP INDEX " + t + ".ix").code, 0);
}

// The disk database is opened explicitly here so that a transaction can be started on it.
TEST(SQLDDLTransactions, IndexStatementsAreRefusedInsideATransaction) {
    testing_support::TableDatabase db(Kind::Disk);
    db.Component()->Open();
    FakeQuery query;
    query.database = db.Component();
    query.database_name = db.DatabaseName();
    zeb::TZEBLocalSQLProcessor processor(query);
    const std::string t = db.Table("T");
    ASSERT_EQ(RunText(processor, "CREATE TABLE " + t + " (a INTEGER)").code, 0);
    db.Component()->StartTransaction();
    // Inside a transaction CREATE INDEX is refused; after Rollback ends the transaction, the same
    // statement runs.
    EXPECT_EQ(RunText(processor, "CREATE INDEX ix ON " + t + " (a)").code, 20175);
    db.Component()->Rollback();
    ASSERT_EQ(RunText(processor, "CREATE INDEX ix ON " + t + " (a)").code, 0);
    db.Component()->StartTransaction();
    // DROP INDEX is refused inside a transaction with a code of its own.
    EXPECT_EQ(RunText(processor, "DROP INDEX " + t + ".ix").code, 20177);
    db.Component()->Rollback();
}

// Defaults made under German settings are stored as texts that read back as
// the same value whatever the settings are when records take them.
TEST(SQLDDLDefaults, StoredTextDoesNotFollowTheUserLocale) {
    // The query carries only the database name, with no component.
    testing_support::TableDatabase db(Kind::Memory);
    FakeQuery query;
    query.database_name = db.DatabaseName();
    zeb::TZEBLocalSQLProcessor processor(query);
    const std::string t = db.Table("Werte");
    {
        // German settings hold only inside this block, where the defaults are parsed and stored.
        rtl::ScopedFormatSettings german(rtl::FormatSettings::German());
        const RunResult result =
            RunText(processor,
                    "CREATE TABLE " + t +
                        " (id INTEGER, f FLOAT DEFAULT 1.5, s VARCHAR(12) DEFAULT 1.5 * 3,"
                        " third FLOAT DEFAULT 1.0/3, day DATE DEFAULT CAST('2024-02-29' AS DATE))");
        ASSERT_EQ(result.code, 0) << result.message;
        auto* command = dynamic_cast<zeb::TZEBDDLCreateTable*>(processor.Command());
        ASSERT_NE(command, nullptr);
        // The stored texts show a point as decimal separator; 1.5 * 3 is folded to 4.5, and the
        // CAST date is stored as year-month-day text.
        EXPECT_EQ(command->FieldDefs()[1].DefaultValue.GetAsString(), "1.5");
        EXPECT_EQ(command->FieldDefs()[2].DefaultValue.GetAsString(), "4.5");
        EXPECT_EQ(command->FieldDefs()[4].DefaultValue.GetAsString(), "2024-02-29");
    }
    // Records are posted under each setting and must get the same values. third is compared
    // exactly with 1.0 / 3.0, so its stored text has to read back as the same double.
    for (const rtl::FormatSettings& settings :
         {rtl::FormatSettings::German(), rtl::FormatSettings::English()}) {
        rtl::ScopedFormatSettings scoped(settings);
        zeb::TZEBTable table;
        table.SetDatabaseName(db.DatabaseName());
        table.SetTableName(t);
        table.Open();
        table.Append();
        table.FieldByName("id")->SetAsInteger(1);
        table.Post();
        EXPECT_EQ(table.FieldByName("f")->AsFloat(), 1.5);
        EXPECT_EQ(table.FieldByName("s")->AsString(), "4.5");
        EXPECT_EQ(table.FieldByName("third")->AsFloat(), 1.0 / 3.0);
        EXPECT_EQ(table.FieldByName("day")->AsDateTime(), rtl::EncodeDate(2024, 2, 29));
        table.Close();
    }
}

}  // namespace sql_ddl_test
