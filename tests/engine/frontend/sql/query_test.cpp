// TZEBQuery: parameter parsing and carrying values over, preparing and its
// errors, ExecSQL through the processor (transaction statements on a disk
// database), the parameters the processor receives, parameters taken from a
// master table, circular links and the provider operations. The end-to-end
// cases that need a SELECT or DELETE statement are kept ready below.

#include "engine/frontend/sql/query.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_types.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/local/local_cursor.h"
#include "engine/frontend/sql/sql_processor.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace query_test {

using db::TFieldType;
using testing_support::DatabaseErrorText;
using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBQuery;
using zeb::TZEBStorageType;

std::vector<std::string> ParamNames(const TZEBQuery& query) {
    std::vector<std::string> names;
    for (const auto& param : query.Params()) names.push_back(param->Name());
    return names;
}

TEST(QueryParams, ParsedFromTheText) {
    struct Case {
        const char* sql;
        std::vector<std::string> names;
        const char* text;
    };
    const Case cases[] = {
        {"SELECT * FROM t WHERE Code = :Code", {"Code"}, "SELECT * FROM t WHERE Code = ?\r\n"},
        // Quoted text holds no parameters.
        {"SELECT ':Code', \":Code\" FROM t", {}, "SELECT ':Code', \":Code\" FROM t\r\n"},
        // A colon alone in double quotes stays in the processed text.
        {"SELECT \":\" FROM t WHERE a=:A", {"A"}, "SELECT \":\" FROM t WHERE a=?\r\n"},
        {"SELECT a||\":\"||b FROM t WHERE a=:A", {"A"}, "SELECT a||\":\"||b FROM t WHERE a=?\r\n"},
        // Not a parameter named b quoted after a colon.
        {"SELECT \"a\":\"b\" FROM t", {}, "SELECT \"a\":\"b\" FROM t\r\n"},
        // One parameter per occurrence, in text order.
        {"DELETE FROM t WHERE a = :A OR b = :B OR c = :a",
         {"A", "B", "a"},
         "DELETE FROM t WHERE a = ? OR b = ? OR c = ?\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        TZEBQuery query;
        query.SQL().SetText(c.sql);
        EXPECT_EQ(ParamNames(query), c.names);
        EXPECT_EQ(query.Text(), c.text);
    }

    TZEBQuery unchecked;
    unchecked.SetParamCheck(false);
    unchecked.SQL().SetText("SELECT * FROM t WHERE Code = :Code");
    EXPECT_EQ(unchecked.Params().Count(), 0);
    EXPECT_EQ(unchecked.Text(), "SELECT * FROM t WHERE Code = :Code\r\n");
}

TEST(QueryParams, ValuesCarryOverByNameWhenTheTextChanges) {
    TZEBQuery query;
    query.SQL().SetText("SELECT * FROM t WHERE a = :A AND b = :B");
    query.Params().ParamByName("A").SetAsInteger(7);
    query.Params().ParamByName("B").SetAsString("x");
    query.SetData("stored bytes");

    query.SQL().SetText("SELECT * FROM t WHERE b = :b AND c = :C");
    ASSERT_EQ(ParamNames(query), (std::vector<std::string>{"b", "C"}));
    const db::TParam& b = query.Params()[0];
    EXPECT_EQ(b.DataType(), TFieldType::ftString);
    EXPECT_EQ(b.AsString(), "x");
    EXPECT_TRUE(b.Bound());
    EXPECT_TRUE(query.Params()[1].IsNull());
    EXPECT_FALSE(query.Params()[1].Bound());
    // The stored "Data" block belongs to the old text.
    EXPECT_EQ(query.Data(), "");

    // Assigning a list copies values by name only.
    db::TParams other;
    other.CreateParam(TFieldType::ftInteger, "C").SetAsInteger(3);
    other.CreateParam(TFieldType::ftInteger, "Z").SetAsInteger(4);
    query.SetParams(other);
    EXPECT_EQ(query.Params().Count(), 2);
    EXPECT_EQ(query.Params()[1].AsInteger(), 3);

    // While a form loads, the text is parsed without touching the list.
    query.BeginLoading();
    query.SQL().SetText("SELECT :Q FROM t");
    EXPECT_EQ(query.Text(), "SELECT ? FROM t\r\n");
    EXPECT_EQ(query.Params().Count(), 2);
    query.EndLoading();

    // Assigning a list takes its lines through the change handler.
    rtl::TStringList lines;
    lines.Add("SELECT *");
    lines.Add("FROM t WHERE a = :Last");
    query.SetSQL(lines);
    EXPECT_EQ(ParamNames(query), std::vector<std::string>{"Last"});
    EXPECT_EQ(query.Text(), "SELECT *\r\nFROM t WHERE a = ?\r\n");

    TZEBQuery empty;
    EXPECT_FALSE(empty.ParamDataStored(nullptr));
    EXPECT_TRUE(query.ParamDataStored(nullptr));
    EXPECT_TRUE(query.ParamDataStored(&empty));
    EXPECT_FALSE(query.ParamDataStored(&query));
}

// A disk database component, open, and a query on it.
class QueryOnDisk : public ::testing::Test {
  protected:
    QueryOnDisk() : db_(Kind::Disk) {
        db_.Component()->Open();
        query_.SetDatabaseName(db_.DatabaseName());
    }
    ~QueryOnDisk() override { query_.Disconnect(); }

    zeb::TZEBDatabase& Database() { return *db_.Component(); }
    std::int32_t Exec(const std::string& sql) {
        query_.SQL().SetText(sql);
        return EngineErrorCode([&] { query_.ExecSQL(); });
    }

    TableDatabase db_;
    TZEBQuery query_;
};

TEST_F(QueryOnDisk, PrepareErrorsAndRowsAffected) {
    EXPECT_EQ(query_.RowsAffected(), -1);
    // No lines at all.
    EXPECT_EQ(EngineErrorCode([&] { query_.ExecSQL(); }), 20034);
    EXPECT_EQ(EngineErrorCode([&] { query_.Prepare(); }), 30142);
    // A single character is no statement.
    query_.SQL().SetText("x");
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { query_.Prepare(); }, &message), 30142);
    EXPECT_EQ(message.substr(0, 26), "No SQL statement available");
    EXPECT_EQ(EngineErrorCode([&] { query_.ExecSQL(); }), 30142);
    EXPECT_FALSE(query_.Prepared());
    EXPECT_EQ(query_.Database(), nullptr);

    // Without a database the run fails and holds nothing.
    TZEBQuery nameless;
    nameless.SQL().SetText("COMMIT");
    EXPECT_EQ(EngineErrorCode([&] { nameless.ExecSQL(); }),
              zeb::storage_error::kFileNotOpened.Code);
    EXPECT_EQ(nameless.DBFlags(), 0);
    EXPECT_FALSE(nameless.Prepared());

    query_.SQL().SetText("COMMIT");
    query_.Prepare();
    EXPECT_TRUE(query_.Prepared());
    EXPECT_TRUE(query_.DBFlag(zeb::kDBFlagPrepared));
    EXPECT_EQ(query_.Database(), &Database());
    query_.Prepare();  // nothing when prepared already
    query_.SetPrepared(false);
    EXPECT_FALSE(query_.Prepared());
    EXPECT_EQ(query_.DBFlags(), 0);
    EXPECT_EQ(query_.Database(), nullptr);
}

TEST_F(QueryOnDisk, ExecSQLRunsTransactionStatements) {
    ASSERT_EQ(Exec("START TRANSACTION"), 0);
    EXPECT_TRUE(Database().InTransaction());
    // The query stays prepared and holds the database, without the ExecSQL flag.
    EXPECT_TRUE(query_.Prepared());
    EXPECT_EQ(query_.DBFlags(), 1u << zeb::kDBFlagPrepared);
    EXPECT_EQ(query_.RowsAffected(), 0);

    ASSERT_EQ(Exec("ROLLBACK"), 0);
    EXPECT_FALSE(Database().InTransaction());
    ASSERT_EQ(Exec("START TRANSACTION;\nCOMMIT WORK"), 0);
    EXPECT_FALSE(Database().InTransaction());

    // A second run of the same prepared text.
    query_.SQL().SetText("START TRANSACTION");
    query_.ExecSQL();
    EXPECT_EQ(DatabaseErrorText([&] { query_.ExecSQL(); }),
              "Database is already within a transaction");
    query_.Unprepare();
    EXPECT_EQ(query_.RowsAffected(), 0);  // kept from the processor

    // A failing statement leaves the processor prepared and the ExecSQL flag off.
    EXPECT_EQ(Exec("ROLLBACK; FOO"), 30154);
    EXPECT_FALSE(Database().InTransaction());
    EXPECT_TRUE(query_.Prepared());
    EXPECT_FALSE(query_.DBFlag(zeb::kDBFlagExecSQL));

    // A failing statement leaves the query closed.
    EXPECT_EQ(Exec("SELECT * FROM nowhere"), 10303);
    EXPECT_FALSE(query_.Active());
}

// A statement run again reads its table as it is then, although its
// sub-selects and joins open that table several times: another component
// adds a unique index, another query adds a row, a column is added.
// Definitions shared between the opens must not outlive these changes.
TEST_F(QueryOnDisk, NestedAndJoinedReadsFollowTheTableBetweenRuns) {
    ASSERT_EQ(Exec("CREATE TABLE P (ID INTEGER, Main INTEGER, PRIMARY KEY pk (ID))"), 0);
    ASSERT_EQ(Exec("INSERT INTO P (ID, Main) VALUES (1, 10)"), 0);
    ASSERT_EQ(Exec("INSERT INTO P (ID, Main) VALUES (2, 20)"), 0);
    TZEBQuery reader;
    reader.SetDatabaseName(db_.DatabaseName());
    reader.SQL().SetText(
        "SELECT a.*, (SELECT MAX(b.Main) FROM P b WHERE b.ID <= a.ID) AS M FROM P a "
        "JOIN P c ON c.ID = a.ID WHERE a.ID IN (SELECT d.ID FROM P d WHERE d.Main > 0) "
        "ORDER BY a.Main DESC");
    const auto read = [&reader] {
        reader.Open();
        std::string text;
        for (int i = 0; i < reader.FieldCount(); ++i)
            text += (i ? "," : "") + reader.Fields()[i]->FieldName();
        for (reader.First(); !reader.Eof(); reader.Next()) {
            text += " |";
            for (int i = 0; i < reader.FieldCount(); ++i)
                text += " " + reader.Fields()[i]->AsString();
        }
        reader.Close();
        return text;
    };
    EXPECT_EQ(read(), "ID,Main,M | 2 20 20 | 1 10 10");

    {
        zeb::TZEBTable other;
        other.SetDatabaseName(db_.DatabaseName());
        other.SetTableName("P");
        other.AddIndex("IMain", "Main", db::Option(db::TIndexOption::ixUnique));
    }
    EXPECT_EQ(read(), "ID,Main,M | 2 20 20 | 1 10 10");
    // The new constraint holds for everyone.
    query_.SQL().SetText("INSERT INTO P (ID, Main) VALUES (3, 20)");
    EXPECT_ANY_THROW(query_.ExecSQL());

    ASSERT_EQ(Exec("INSERT INTO P (ID, Main) VALUES (3, 30)"), 0);
    EXPECT_EQ(read(), "ID,Main,M | 3 30 30 | 2 20 20 | 1 10 10");

    ASSERT_EQ(Exec("ALTER TABLE P ADD (Extra INTEGER DEFAULT 7)"), 0);
    EXPECT_EQ(read(), "ID,Main,Extra,M | 3 30 7 30 | 2 20 7 20 | 1 10 7 10");
    reader.Disconnect();
}

// The same statement, run again after the table's indexes change under it
// (added and dropped by another component, an indexed column renamed), must
// read as a statement prepared fresh, and a component that changes the
// indexes must see them as they are: one still shown a dropped index would
// refuse to make it again.
TEST_F(QueryOnDisk, NestedReadsFollowIndexChangesBetweenRuns) {
    ASSERT_EQ(Exec("CREATE TABLE P (ID INTEGER, Main INTEGER, PRIMARY KEY pk (ID))"), 0);
    for (const char* row : {"(1, 30)", "(2, 10)", "(3, 20)"})
        ASSERT_EQ(Exec(std::string("INSERT INTO P (ID, Main) VALUES ") + row), 0);
    const auto read = [this](const std::string& sql) {
        TZEBQuery reader;
        reader.SetDatabaseName(db_.DatabaseName());
        reader.SQL().SetText(sql);
        std::string text;
        for (int run = 0; run < 2; ++run) {
            reader.Open();
            text += run ? " /" : "";
            for (reader.First(); !reader.Eof(); reader.Next()) {
                for (int i = 0; i < reader.FieldCount(); ++i)
                    text += " " + reader.Fields()[i]->AsString();
            }
            reader.Close();
        }
        reader.Disconnect();
        return text;
    };
    const auto by_main = [](const char* column) {
        return std::string("SELECT a.ID, (SELECT MIN(b.") + column + ") FROM P b WHERE b." +
               column + " >= a." + column +
               ") AS M FROM P a WHERE a.ID IN (SELECT d.ID FROM P d) "
               "ORDER BY a." +
               column;
    };
    const std::string sorted = " 2 10 3 20 1 30";
    EXPECT_EQ(read(by_main("Main")), sorted + " /" + sorted);

    TZEBQuery kept;
    kept.SetDatabaseName(db_.DatabaseName());
    kept.SQL().SetText(by_main("Main"));
    const auto run_kept = [&kept] {
        kept.Open();
        std::string text;
        for (kept.First(); !kept.Eof(); kept.Next())
            text += " " + kept.Fields()[0]->AsString() + " " + kept.Fields()[1]->AsString();
        kept.Close();
        return text;
    };
    EXPECT_EQ(run_kept(), sorted);
    const auto change_index = [this](bool add) {
        zeb::TZEBTable other;
        other.SetDatabaseName(db_.DatabaseName());
        other.SetTableName("P");
        if (add) {
            other.AddIndex("IMain", "Main");
        } else {
            other.DeleteIndex("IMain");
        }
    };
    change_index(true);
    EXPECT_EQ(run_kept(), sorted);
    EXPECT_EQ(read(by_main("Main")), sorted + " /" + sorted);
    change_index(false);
    EXPECT_EQ(run_kept(), sorted);
    EXPECT_EQ(read(by_main("Main")), sorted + " /" + sorted);

    change_index(true);
    EXPECT_EQ(run_kept(), sorted);
    ASSERT_EQ(Exec("ALTER TABLE P RENAME COLUMN Main TO Grade"), 0);
    EXPECT_EQ(read(by_main("Grade")), sorted + " /" + sorted);
    kept.Disconnect();
}

// A result read front to back is handed out a run of rows at a time. Every
// other move between two forward steps (back, by number, by bookmark, by
// search, to either end) must leave the next step on the row after the one
// it shows, across the runs' ends and at the end of the result.
TEST_F(QueryOnDisk, ForwardStepsThroughAResultFollowEveryOtherMove) {
    constexpr int kRows = 45;
    // Rows of a few kilobytes: a run holds about ten of them.
    ASSERT_EQ(Exec("CREATE TABLE W (ID INTEGER, Filler VARCHAR(3000), PRIMARY KEY pk (ID))"), 0);
    for (int id = 1; id <= kRows; ++id)
        ASSERT_EQ(Exec("INSERT INTO W (ID, Filler) VALUES (" + std::to_string(id) + ", 'p" +
                       std::to_string(id) + "')"),
                  0);
    TZEBQuery reader;
    reader.SetDatabaseName(db_.DatabaseName());
    reader.SQL().SetText("SELECT ID, Filler, ID * 2 AS Twice FROM W");
    for (int pass = 0; pass < 2; ++pass) {  // the second run refills the same result
        SCOPED_TRACE("pass " + std::to_string(pass));
        reader.Open();
        int at = 1;  // the row the query should show
        const auto check = [&](const std::string& step, bool at_end = false) {
            SCOPED_TRACE(step);
            ASSERT_EQ(reader.Eof(), at_end);
            EXPECT_EQ(reader.FieldByName("ID")->AsInteger(), at);
            EXPECT_EQ(reader.FieldByName("Filler")->AsString(), "p" + std::to_string(at));
            EXPECT_EQ(reader.FieldByName("Twice")->AsInteger(), 2 * at);
            EXPECT_EQ(reader.RecNo(), at);
        };
        const auto forward = [&](int steps) {
            for (int i = 0; i < steps; ++i) {
                reader.Next();
                ++at;
                check("next to " + std::to_string(at));
            }
        };
        check("open");
        forward(3);
        reader.Prior();
        --at;
        check("prior");
        forward(12);  // past the end of the first run
        reader.SetRecNo(5);
        at = 5;
        check("record number");
        forward(2);
        const db::TBookmark mark = reader.GetBookmark();
        const int marked = at;
        forward(20);
        ASSERT_TRUE(reader.Locate("ID", rtl::Variant(11), 0));
        at = 11;
        check("locate");
        forward(3);
        reader.GotoBookmark(mark);
        at = marked;
        check("bookmark");
        forward(kRows - at);
        reader.Next();
        EXPECT_TRUE(reader.Eof());
        EXPECT_EQ(reader.FieldByName("ID")->AsInteger(), at) << "the last row stays shown";
        reader.Prior();
        --at;
        check("back from the end");
        reader.Last();
        at = kRows;
        check("last", true);
        reader.First();
        at = 1;
        check("first");
        forward(kRows - 1);
        reader.Next();
        EXPECT_TRUE(reader.Eof());
        EXPECT_EQ(reader.RecordCount(), kRows);
        reader.Close();
        // The table changes between the runs and back again.
        ASSERT_EQ(
            Exec("INSERT INTO W (ID, Filler) VALUES (" + std::to_string(kRows + 1) + ", 'x')"), 0);
        ASSERT_EQ(Exec("DELETE FROM W WHERE ID = " + std::to_string(kRows + 1)), 0);
    }
    reader.Disconnect();
}

TEST_F(QueryOnDisk, ClosingTheDatabaseUnpreparesTheQuery) {
    ASSERT_EQ(Exec("START TRANSACTION"), 0);
    ASSERT_EQ(Exec("ROLLBACK"), 0);
    ASSERT_TRUE(query_.Prepared());
    Database().Close();
    EXPECT_FALSE(query_.Prepared());
    EXPECT_EQ(query_.Database(), nullptr);
    EXPECT_EQ(query_.RowsAffected(), 0);
}

TEST_F(QueryOnDisk, OpeningAStatementWithoutResultFailsAndStaysPrepared) {
    query_.SQL().SetText("START TRANSACTION");
    EXPECT_EQ(EngineErrorCode([&] { query_.Open(); }), 20001);
    EXPECT_FALSE(query_.Active());
    // The statement ran; the open failed for want of a result.
    EXPECT_TRUE(Database().InTransaction());
    EXPECT_TRUE(query_.Prepared());
    EXPECT_EQ(query_.DBFlags(), 1u << zeb::kDBFlagPrepared);
    // The database runs silently only while the query opens.
    EXPECT_FALSE(Database().SilentMode);
    Database().Rollback();
}

TEST_F(QueryOnDisk, ParametersReachTheProcessorWithTheirTypes) {
    query_.SQL().SetText(
        "SELECT :I, :F, :S, :Tm, :Bl, :Lg, :Big, :NullDate, :NoType FROM t WHERE x = ':I'");
    db::TParams& params = query_.Params();
    ASSERT_EQ(params.Count(), 9);
    params.ParamByName("I").SetAsInteger(-5);
    params.ParamByName("F").SetAsFloat(2.5);
    params.ParamByName("S").SetAsString("Probe");
    params.ParamByName("Tm").SetAsTime(rtl::EncodeTime(1, 2, 3, 4));
    params.ParamByName("Bl").SetAsBlob(std::string("a\0b", 3));
    params.ParamByName("Lg").SetAsBoolean(true);
    params.ParamByName("Big").SetAsLargeInt(std::int64_t{1} << 40);
    params.ParamByName("NullDate").SetDataType(TFieldType::ftDate);

    // The lexer finds every parameter's value; the table is not there.
    EXPECT_EQ(EngineErrorCode([&] { query_.ExecSQL(); }), 10303);
    ASSERT_NE(query_.Processor(), nullptr);
    const zeb::TZEBSQLParams& got = query_.Processor()->Params();
    ASSERT_EQ(got.Count(), 9);
    EXPECT_EQ(got.Items(0).Name, "I");
    EXPECT_EQ(got.Items(0).StorageType(), TZEBStorageType::Integer);
    EXPECT_EQ(got.Items(0).GetAsInteger(), -5);
    EXPECT_EQ(got.Items(1).StorageType(), TZEBStorageType::Float);
    EXPECT_EQ(got.Items(1).GetAsDouble(), 2.5);
    EXPECT_EQ(got.Items(2).GetAsString(), "Probe");
    EXPECT_EQ(got.Items(3).StorageType(), TZEBStorageType::Time);
    EXPECT_EQ(got.Items(3).GetAsTimeNumber(), ((1 * 60 + 2) * 60 + 3) * 1000 + 4);
    EXPECT_EQ(got.Items(4).StorageType(), TZEBStorageType::Blob);
    ASSERT_EQ(got.Items(4).Size(), 3);
    EXPECT_EQ(std::string(static_cast<const char*>(got.Items(4).Data()), 3),
              std::string("a\0b", 3));
    EXPECT_EQ(got.Items(5).StorageType(), TZEBStorageType::Logical);
    EXPECT_TRUE(got.Items(5).GetAsBoolean());
    EXPECT_EQ(got.Items(6).StorageType(), TZEBStorageType::LargeInt);
    EXPECT_EQ(got.Items(6).GetAsLargeInt(), std::int64_t{1} << 40);
    EXPECT_TRUE(got.Items(7).IsNull());
    EXPECT_EQ(got.Items(7).StorageType(), TZEBStorageType::Date);
    EXPECT_TRUE(got.Items(8).IsNull());
    EXPECT_EQ(got.Items(8).StorageType(), TZEBStorageType::None);

    // The next run fills the same items: each takes its new value's type,
    // not the one it had.
    params.ParamByName("I").SetAsFloat(0.5);
    params.ParamByName("F").SetAsInteger(7);
    params.ParamByName("S").Clear();
    params.ParamByName("Bl").SetAsString("text");
    EXPECT_EQ(EngineErrorCode([&] { query_.ExecSQL(); }), 10303);
    const zeb::TZEBSQLParams& again = query_.Processor()->Params();
    ASSERT_EQ(again.Count(), 9);
    EXPECT_EQ(again.Items(0).StorageType(), TZEBStorageType::Float);
    EXPECT_EQ(again.Items(0).GetAsDouble(), 0.5);
    EXPECT_EQ(again.Items(1).StorageType(), TZEBStorageType::Integer);
    EXPECT_EQ(again.Items(1).GetAsInteger(), 7);
    EXPECT_TRUE(again.Items(2).IsNull());
    EXPECT_EQ(again.Items(4).GetAsString(), "text");
    EXPECT_EQ(again.Items(6).GetAsLargeInt(), std::int64_t{1} << 40);
    EXPECT_EQ(again.Items(8).StorageType(), TZEBStorageType::None);
}

TEST_F(QueryOnDisk, ProviderOperations) {
    query_.PSSetCommandText("");
    EXPECT_EQ(query_.SQL().Count(), 0);
    query_.PSSetCommandText("SELECT a, b FROM \"Messung\" m WHERE a = :A ORDER BY m.b DESC, a");
    EXPECT_EQ(query_.PSGetTableName(), "Messung");
    std::unique_ptr<db::TIndexDef> order = query_.PSGetDefaultOrder();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->Fields(), "b;a");
    EXPECT_EQ(order->DescFields(), "b");
    EXPECT_EQ(&query_.PSGetParams(), &query_.Params());

    db::TParams params;
    params.CreateParam(TFieldType::ftInteger, "X").SetAsInteger(1);
    query_.PSSetParams(params);
    EXPECT_EQ(ParamNames(query_), std::vector<std::string>{"X"});

    query_.PSSetCommandText("START TRANSACTION");
    query_.PSExecute();
    EXPECT_TRUE(Database().InTransaction());
    Database().Rollback();

    // A dataset runs a statement through a query of its own.
    zeb::TZEBTable table;
    table.SetDatabaseName(db_.DatabaseName());
    EXPECT_EQ(table.PSExecuteStatement("START TRANSACTION", nullptr), 0);
    EXPECT_TRUE(Database().InTransaction());
    EXPECT_EQ(table.DBFlags(), 0);
    EXPECT_EQ(table.PSExecuteStatement("ROLLBACK", &params), 0);
    EXPECT_FALSE(Database().InTransaction());
}

// A MEMORY master table skalen(MainID, Code, Name) on a data source.
class QueryMaster : public ::testing::Test {
  protected:
    QueryMaster() : db_(Kind::Memory) {
        master_ = db_.MakeTable("skalen");
        master_->FieldDefs().Add("MainID", TFieldType::ftAutoInc);
        master_->FieldDefs().Add("Code", TFieldType::ftInteger);
        master_->FieldDefs().Add("Name", TFieldType::ftString, 20);
        master_->CreateTable();
        master_->Open();
        master_->Append();
        master_->FieldByName("Code")->SetAsInteger(42);
        master_->FieldByName("Name")->SetAsString("Probe A");
        master_->Post();
        master_->Append();  // Code and Name stay NULL
        master_->Post();
        master_->First();
        source_.SetDataSet(master_.get());
        query_.SetDatabaseName(db_.DatabaseName());
        query_.SetDataSource(&source_);
    }
    ~QueryMaster() override {
        query_.Disconnect();
        query_.SetDataSource(nullptr);
    }

    // The processor's parameter of that position after a run.
    const zeb::TZEBSQLParam& Sent(int index) { return query_.Processor()->Params().Items(index); }

    TableDatabase db_;
    std::unique_ptr<zeb::TZEBTable> master_;
    db::TDataSource source_;
    TZEBQuery query_;
};

TEST_F(QueryMaster, UnboundParametersTakeTheMastersFields) {
    query_.SQL().SetText("SELECT * FROM x WHERE Code = :Code AND Name = :name AND y = :Own");
    query_.Params().ParamByName("Own").SetAsString("mine");
    // The master has no field Own, but the parameter is bound: it is not asked for.
    EXPECT_EQ(EngineErrorCode([&] { query_.ExecSQL(); }), 10303);
    EXPECT_EQ(Sent(0).StorageType(), TZEBStorageType::Integer);
    EXPECT_EQ(Sent(0).GetAsInteger(), 42);
    EXPECT_EQ(Sent(1).GetAsString(), "Probe A");
    EXPECT_EQ(Sent(2).GetAsString(), "mine");
    // They stay unbound, so they follow the master at the next run.
    const db::TParam& code = query_.Params().ParamByName("Code");
    EXPECT_FALSE(code.Bound());
    EXPECT_EQ(code.DataType(), TFieldType::ftInteger);

    // A NULL master value becomes an integer NULL.
    master_->Next();
    EXPECT_EQ(EngineErrorCode([&] { query_.ExecSQL(); }), 10303);
    EXPECT_TRUE(Sent(0).IsNull());
    EXPECT_EQ(Sent(0).StorageType(), TZEBStorageType::Integer);
    EXPECT_TRUE(Sent(1).IsNull());
    EXPECT_EQ(Sent(1).StorageType(), TZEBStorageType::Integer);
    EXPECT_EQ(query_.Params().ParamByName("name").DataType(), TFieldType::ftInteger);

    // An unbound parameter the master lacks is the platform's error.
    query_.SQL().SetText("SELECT * FROM x WHERE Code = :Missing");
    EXPECT_EQ(DatabaseErrorText([&] { query_.ExecSQL(); }),
              "Table_skalen: Field 'Missing' not found");
}

TEST_F(QueryMaster, DetailLinkFieldsAndCircularLinks) {
    query_.SQL().SetText("SELECT * FROM x WHERE Code = :Code AND z = :Other AND MainID = :MainID");
    std::vector<db::TField*> master_fields;
    std::vector<db::TField*> detail_fields{nullptr};
    query_.GetDetailLinkFields(master_fields, detail_fields);
    EXPECT_EQ(master_fields, (std::vector<db::TField*>{master_->FieldByName("Code"),
                                                       master_->FieldByName("MainID")}));
    EXPECT_TRUE(detail_fields.empty());  // a closed query has no fields
    EXPECT_EQ(query_.GetMasterSource(), &source_);
    EXPECT_EQ(query_.GetDataSource(), &source_);

    // The query's own source as its master.
    db::TDataSource own(&query_);
    EXPECT_EQ(DatabaseErrorText([&] { query_.SetDataSource(&own); }),
              "Circular datalinks are not allowed");
    // The master following the query.
    EXPECT_EQ(DatabaseErrorText([&] { master_->SetMasterSource(&own); }),
              "Table_skalen: Circular datalinks are not allowed");
    // Two queries following each other.
    TZEBQuery other;
    db::TDataSource other_source(&other);
    other.SetDataSource(&own);
    EXPECT_EQ(DatabaseErrorText([&] { query_.SetDataSource(&other_source); }),
              "Circular datalinks are not allowed");
    EXPECT_EQ(query_.DataSource(), &source_);
    other.SetDataSource(nullptr);
}

// A query whose "result" is a cursor on one table, so that opening, the
// master link and refreshing can be followed until the SELECT statement is
// there; every run is counted.
class TableResultQuery final : public TZEBQuery {
  public:
    std::string table;
    int runs = 0;

  protected:
    std::unique_ptr<zeb::TZEBCursor> CreateHandle() override {
        ++runs;
        auto cursor = std::make_unique<zeb::TZEBLocalCursor>();
        cursor->Session = Database()->LocalSession();
        cursor->TableName = table;
        cursor->InMemory = true;
        cursor->OpenTable(nullptr, nullptr, nullptr);
        return cursor;
    }
};

TEST_F(QueryMaster, OpenQueryFollowsTheMasterAndRefreshes) {
    query_.SetDataSource(nullptr);
    TableResultQuery detail;
    detail.table = master_->TableName();
    detail.SetDatabaseName(db_.DatabaseName());
    detail.SQL().SetText("SELECT * FROM x WHERE Code = :Code");
    detail.SetDataSource(&source_);
    detail.Open();
    ASSERT_EQ(detail.runs, 1);
    EXPECT_EQ(detail.RecordCount(), 2);

    // Open: no prepare, no ExecSQL.
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { detail.Prepare(); }, &message), 30141);
    EXPECT_EQ(message.substr(0, 48), "Cannot perform this operation on an open dataset");
    EXPECT_EQ(DatabaseErrorText([&] { detail.ExecSQL(); }),
              "Cannot perform this operation on an open dataset");

    // Every move of the master runs the query again (the start of an edit
    // tells a record change too); a single field change does not.
    master_->Next();
    EXPECT_EQ(detail.runs, 2);
    master_->Edit();
    const int editing = detail.runs;
    master_->FieldByName("Name")->SetAsString("B");
    EXPECT_EQ(detail.runs, editing);
    master_->Cancel();
    const int before_key = detail.runs;
    master_->SetKey();
    EXPECT_EQ(detail.runs, before_key);  // not in set-key state
    master_->Cancel();

    // A live result refreshes in place; a read-only one runs again.
    int runs = detail.runs;
    detail.Refresh();
    EXPECT_EQ(detail.runs, runs);
    detail.Close();
    detail.SetReadOnly(true);
    detail.Open();
    runs = detail.runs;
    detail.Refresh();
    EXPECT_EQ(detail.runs, runs + 1);
    EXPECT_TRUE(detail.Active());

    // A closing master leaves the detail open.
    master_->Close();
    EXPECT_TRUE(detail.Active());
    detail.Close();
    detail.SetDataSource(nullptr);
}

// ---- Needing SELECT and DELETE ----------------------------------------------------------------

TEST_F(QueryMaster, DetailQueryRunsAgainWhenTheMasterMoves) {
    query_.SQL().SetText("SELECT Name FROM " + master_->TableName() + " WHERE Code = :Code");
    query_.Open();
    EXPECT_EQ(query_.RecordCount(), 1);
    // Code NULL: a field compared with a NULL parameter holds for NULL values,
    // so the query shows the master row without code.
    master_->Next();
    EXPECT_EQ(query_.RecordCount(), 1);
    EXPECT_TRUE(query_.FieldByName("Name")->IsNull());
    master_->First();
    EXPECT_EQ(query_.FieldByName("Name")->AsString(), "Probe A");
    EXPECT_TRUE(query_.ReadOnly());
    EXPECT_EQ(EngineErrorCode([&] { query_.Prepare(); }), 30141);
    EXPECT_FALSE(DatabaseErrorText([&] { query_.ExecSQL(); }).empty());
}

TEST_F(QueryMaster, DeleteCountsRowsAndRefreshRunsTheTextAgain) {
    TZEBQuery reader;
    reader.SetDatabaseName(db_.DatabaseName());
    reader.SQL().SetText("SELECT * FROM " + master_->TableName());
    reader.Open();
    EXPECT_EQ(reader.RecordCount(), 2);

    TZEBQuery remover;
    remover.SetDatabaseName(db_.DatabaseName());
    remover.SQL().SetText("DELETE FROM " + master_->TableName() + " WHERE MainID = :MainID");
    remover.Params().ParamByName("MainID").SetAsInteger(1);
    remover.ExecSQL();
    EXPECT_EQ(remover.RowsAffected(), 1);
    remover.Unprepare();
    EXPECT_EQ(remover.RowsAffected(), 1);

    reader.Refresh();
    EXPECT_EQ(reader.RecordCount(), 1);
}

}  // namespace query_test
