// INSERT, UPDATE and DELETE through the query component on the MEMORY
// database and on a disk database, and, through the processor, the statement
// transaction, the table locks and the retries of UPDATE on a multi-user
// disk database with two connections.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/engine_error.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "engine/frontend/sql/sql_dml_statements.h"
#include "engine/frontend/sql/sql_processor.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "platform/dataset/field.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/params.h"
#include "platform/rtl/variant.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/engine/frontend/local/local_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/temp_dir.h"

namespace sql_dml_test {

using db::TFieldType;
using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TableDatabase;

using Row = std::pair<int, int>;  // a, b (NULL reads as 0)

// The (a, b) pairs of a table, sorted.
std::vector<Row> ReadRows(zeb::TZEBTable& table) {
    std::vector<Row> rows;
    table.Open();
    for (table.First(); !table.Eof(); table.Next())
        rows.emplace_back(table.FieldByName("a")->AsInteger(), table.FieldByName("b")->AsInteger());
    table.Close();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Every field of the query's current row, as text.
std::string RowText(zeb::TZEBQuery& query) {
    std::string row;
    for (int i = 0; i < query.FieldCount(); ++i) row += query.Fields()[i]->AsString() + ";";
    return row;
}

// Opens the query and reads every field of every row, as text, in the
// result's order; closes it.
std::vector<std::string> OpenAndReadRows(zeb::TZEBQuery& query) {
    query.Open();
    std::vector<std::string> rows;
    for (; !query.Eof(); query.Next()) rows.push_back(RowText(query));
    query.Close();
    return rows;
}

// The text of an error without the native-code suffix.
std::string Plain(std::string message) {
    const std::size_t suffix = message.find(" - Native error:");
    if (suffix != std::string::npos) message.resize(suffix);
    return message;
}

// A table t(a, b, s) with an index on a, and a query, on the MEMORY
// database or a disk database.
class SQLDml : public ::testing::TestWithParam<Kind> {
  protected:
    SQLDml() : db_(GetParam()) {
        if (db_.Component() != nullptr) db_.Component()->Open();
        query_.SetDatabaseName(db_.DatabaseName());
        table_ = db_.MakeTable("t");
        t_ = table_->TableName();
        table_->FieldDefs().Add("a", TFieldType::ftInteger);
        table_->FieldDefs().Add("b", TFieldType::ftInteger);
        table_->FieldDefs().Add("s", TFieldType::ftString, 20);
        table_->IndexDefs().Add("ia", "a", 0);
        table_->CreateTable();
    }
    ~SQLDml() override { query_.Disconnect(); }

    std::int32_t Exec(const std::string& sql, std::string* message = nullptr) {
        query_.SQL().SetText(sql);
        std::string text;
        const std::int32_t code = EngineErrorCode([&] { query_.ExecSQL(); }, &text);
        if (message != nullptr) *message = Plain(text);
        return code;
    }
    std::vector<Row> Rows() { return ReadRows(*table_); }

    TableDatabase db_;
    zeb::TZEBQuery query_;
    std::unique_ptr<zeb::TZEBTable> table_;
    std::string t_;
};

TEST_P(SQLDml, AStatementNamingTheDatabaseFileReachesTheTablesOfThatFile) {
    if (db_.Component() == nullptr) GTEST_SKIP() << "the MEMORY database has no file";
    // The statement opens a database of its own on the named file; without a
    // file it works in the query's database.
    const std::string file = "\"" + db_.Component()->DatabaseFileName() + "\".";
    ASSERT_EQ(Exec("INSERT INTO " + file + t_ + " (a, b) VALUES (1, 2), (3, 4)"), 0);
    EXPECT_EQ(query_.RowsAffected(), 2);
    ASSERT_EQ(Exec("INSERT INTO " + t_ + " (a, b) SELECT a + 10, b FROM " + file + t_), 0);
    EXPECT_EQ(query_.RowsAffected(), 2);
    EXPECT_EQ(Rows(), (std::vector<Row>{{1, 2}, {3, 4}, {11, 2}, {13, 4}}));
    std::string named;
    std::string plain;
    EXPECT_EQ(Exec("INSERT INTO " + file + "missing VALUES (1)", &named),
              Exec("INSERT INTO missing VALUES (1)", &plain));
    EXPECT_EQ(named, plain);
}

TEST_P(SQLDml, InsertValuesRows) {
    ASSERT_EQ(Exec("INSERT INTO " + t_ + " (a, b) VALUES (1, 2), (3, 4)"), 0);
    EXPECT_EQ(query_.RowsAffected(), 2);
    ASSERT_EQ(Exec("insert into " + t_ + " values (5, 6, 'x')"), 0);
    EXPECT_EQ(query_.RowsAffected(), 1);
    // Named columns take the values in their own order.
    ASSERT_EQ(Exec("INSERT INTO " + t_ + " (b, a) VALUES (8, 7)"), 0);
    EXPECT_EQ(Rows(), (std::vector<Row>{{1, 2}, {3, 4}, {5, 6}, {7, 8}}));

    std::string message;
    EXPECT_EQ(Exec("INSERT INTO " + t_ + " (a, b) VALUES (1)", &message), 20259);
    EXPECT_EQ(message.substr(0, 71),
              "Number of field names does not equal the number of field values: 2 <> 1");

    // A row of another length than the others is refused before any row goes
    // in, with or without a column list.
    const std::string refused[] = {
        " (a, b) VALUES (1, 2), (3)",
        " VALUES (1, 2), (3, 4, 5)",
        " (a, b) VALUES (1, 2), (3, 4), (5, 6, 7)",
        " VALUES (1, 2, 'x', 4)",
    };
    for (const std::string& tail : refused) {
        SCOPED_TRACE(tail);
        EXPECT_EQ(Exec("INSERT INTO " + t_ + tail, &message), 20259);
    }
    EXPECT_EQ(Exec("INSERT INTO " + t_ + " VALUES (1, 2), (3)", &message), 20259);
    EXPECT_EQ(message,
              "Number of field names does not equal the number of field values: 2 <> 1. "
              "Found at line 1, column " +
                  std::to_string(29 + t_.size()));
    EXPECT_EQ(Rows().size(), 4u);
}

// A prepared INSERT runs again and again with new parameter values, values of
// another type or NULL included; inside a transaction it keeps its table open,
// and the end of the transaction, by commit or rollback, lets the table go.
TEST_P(SQLDml, PreparedInsertTakesNewParameterValuesEveryRun) {
    if (db_.Component() == nullptr) GTEST_SKIP() << "transactions belong to a database component";
    zeb::TZEBDatabase& database = *db_.Component();
    query_.SQL().SetText("INSERT INTO " + t_ + " (a, b, s) VALUES (:a, :b, 'x')");
    db::TParam& a = query_.Params()[0];
    db::TParam& b = query_.Params()[1];
    database.StartTransaction();
    for (int i = 0; i < 5; ++i) {
        a.SetAsInteger(i);
        b.SetAsInteger(i * 10);
        query_.ExecSQL();
        EXPECT_EQ(query_.RowsAffected(), 1);
    }
    a.SetAsInteger(5);
    b.Clear();
    query_.ExecSQL();
    a.SetAsInteger(6);
    b.SetAsString("12");
    query_.ExecSQL();
    a.SetAsFloat(7);
    b.SetAsInteger(70);
    query_.ExecSQL();
    database.Commit(false);
    EXPECT_EQ(Rows(), (std::vector<Row>{
                          {0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 0}, {6, 12}, {7, 70}}));

    // Nothing holds the table after the commit, nor after a rollback.
    table_->EmptyTable();
    database.StartTransaction();
    a.SetAsInteger(1);
    b.SetAsInteger(1);
    query_.ExecSQL();
    query_.ExecSQL();
    database.Rollback();
    table_->EmptyTable();
    EXPECT_TRUE(Rows().empty());
    // Outside a transaction every row is its own.
    query_.ExecSQL();
    table_->EmptyTable();
    EXPECT_TRUE(Rows().empty());
}

// A prepared INSERT run again stores each whole number and float as the
// field's own write stores it: the extremes of the types, a negative zero,
// NULL, a value of the other type, and the refusals (a float that is no
// number, a required column left NULL) with the field's own message, after
// which the statement goes on.
TEST_P(SQLDml, PreparedInsertStoresNumbersAsTheFieldsOwnWrite) {
    auto numbers = db_.MakeTable("n");
    numbers->FieldDefs().Add("i", TFieldType::ftInteger);
    numbers->FieldDefs().Add("f", TFieldType::ftFloat);
    numbers->FieldDefs().Add("r", TFieldType::ftInteger, 0, true);
    numbers->CreateTable();
    const std::string n = numbers->TableName();
    query_.SQL().SetText("INSERT INTO " + n + " (f, r, i) VALUES (:f, :r, :i)");
    db::TParam& f = query_.Params()[0];
    db::TParam& r = query_.Params()[1];
    db::TParam& i = query_.Params()[2];
    // The message the table's own field gives for a value it refuses.
    const auto field_refusal = [&](const std::function<void(zeb::TZEBTable&)>& write) {
        numbers->Open();
        numbers->Append();
        std::string message;
        try {
            write(*numbers);
            numbers->Post();
        } catch (const std::exception& error) {
            message = error.what();
        }
        numbers->Cancel();
        numbers->Close();
        return message;
    };
    const auto refusal = [&] {
        std::string message;
        try {
            query_.ExecSQL();
        } catch (const std::exception& error) {
            message = error.what();
        }
        return message;
    };
    const auto run = [&](double fv, std::int32_t iv) {
        f.SetAsFloat(fv);
        r.SetAsInteger(1);
        i.SetAsInteger(iv);
        query_.ExecSQL();
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    run(1.5, 1);
    run(-0.0, INT32_MIN);
    run(1e308, INT32_MAX);
    run(-4.9e-324, -7);
    f.SetAsFloat(nan);
    EXPECT_EQ(Plain(refusal()), Plain(field_refusal([&](zeb::TZEBTable& table) {
                  table.FieldByName("f")->SetAsFloat(nan);
              })));
    f.SetAsFloat(-infinity);
    EXPECT_FALSE(refusal().empty());
    f.SetAsFloat(2.5);
    r.Clear();
    EXPECT_EQ(Plain(refusal()), Plain(field_refusal([&](zeb::TZEBTable& table) {
                  table.FieldByName("f")->SetAsFloat(2.5);
                  table.FieldByName("i")->SetAsInteger(2);
              })));
    EXPECT_NE(refusal().find("must have a value"), std::string::npos);
    run(2.5, 2);
    // Another type, and NULL, in either column.
    f.SetAsInteger(3);
    i.SetAsFloat(3.75);
    query_.ExecSQL();
    f.Clear();
    i.Clear();
    query_.ExecSQL();
    run(4.25, 4);

    numbers->Open();
    std::vector<std::string> rows;
    for (numbers->First(); !numbers->Eof(); numbers->Next()) {
        const db::TField& fv = *numbers->FieldByName("f");
        const db::TField& iv = *numbers->FieldByName("i");
        std::string row = fv.IsNull() ? "null" : std::to_string(fv.AsFloat());
        if (!fv.IsNull() && std::signbit(fv.AsFloat())) row += "(-)";
        row += iv.IsNull() ? " null" : " " + std::to_string(iv.AsInteger());
        rows.push_back(row + " " + std::to_string(numbers->FieldByName("r")->AsInteger()));
    }
    numbers->Close();
    EXPECT_EQ(rows, (std::vector<std::string>{"1.500000 1 1", "-0.000000(-) -2147483648 1",
                                              std::to_string(1e308) + " 2147483647 1",
                                              "-0.000000(-) -7 1", "2.500000 2 1", "3.000000 3 1",
                                              "null null 1", "4.250000 4 1"}));
}

// A prepared statement keeps its table open between runs, but never keeps
// anyone from taking the table for itself: emptying, an exclusive open,
// ALTER, DROP and a new table of the name, also through another connection,
// all work between two runs, and the next run finds the table as it is then.
TEST_P(SQLDml, PreparedStatementsLetGoOfTheirTableForWhoeverNeedsIt) {
    zeb::TZEBQuery insert;
    insert.SetDatabaseName(db_.DatabaseName());
    insert.SQL().SetText("INSERT INTO " + t_ + " (a, b) VALUES (:a, :b)");
    zeb::TZEBQuery ddl;
    ddl.SetDatabaseName(db_.DatabaseName());
    const auto run = [&](int a, int b) {
        insert.Params()[0].SetAsInteger(a);
        insert.Params()[1].SetAsInteger(b);
        insert.ExecSQL();
        EXPECT_EQ(insert.RowsAffected(), 1);
    };
    const auto exec = [&](const std::string& sql) {
        ddl.SQL().SetText(sql);
        ddl.ExecSQL();
    };
    run(1, 10);
    run(2, 20);
    EXPECT_EQ(Rows(), (std::vector<Row>{{1, 10}, {2, 20}}));

    table_->EmptyTable();
    run(3, 30);
    EXPECT_EQ(Rows(), (std::vector<Row>{{3, 30}}));

    table_->SetExclusive(true);
    table_->Open();
    EXPECT_EQ(table_->RecordCount(), 1);
    table_->Close();
    table_->SetExclusive(false);
    run(4, 40);

    exec("ALTER TABLE " + t_ + " ADD (c INTEGER)");
    run(5, 50);
    EXPECT_EQ(Rows(), (std::vector<Row>{{3, 30}, {4, 40}, {5, 50}}));

    // Dropped and made again with other columns: the rows go into the new one.
    exec("DROP TABLE " + t_);
    exec("CREATE TABLE " + t_ + " (x INTEGER, b INTEGER, a INTEGER)");
    run(6, 60);
    zeb::TZEBTable fresh;
    fresh.SetDatabaseName(db_.DatabaseName());
    fresh.SetTableName(t_);
    EXPECT_EQ(ReadRows(fresh), (std::vector<Row>{{6, 60}}));
    fresh.Open();
    EXPECT_TRUE(fresh.FieldByName("x")->IsNull());
    fresh.Close();

    if (db_.Component() != nullptr) {
        // Another connection to the same file drops the table between runs.
        zeb::TZEBDatabase other;
        other.SetDatabaseName(db_.DatabaseName() + "_other");
        other.SetDatabaseFileName(db_.Component()->DatabaseFileName());
        other.Open();
        zeb::TZEBTable dropper;
        dropper.SetDatabaseName(other.DatabaseName());
        dropper.SetTableName(t_);
        dropper.DeleteTable();
        // The next run finds no table, and says so, until there is one again.
        EXPECT_NE(EngineErrorCode([&] { insert.ExecSQL(); }), 0);
        exec("CREATE TABLE " + t_ + " (a INTEGER, b INTEGER)");
        run(7, 70);
        EXPECT_EQ(ReadRows(fresh), (std::vector<Row>{{7, 70}}));
        other.Close();
    }
    insert.Disconnect();
}

// A prepared UPDATE or DELETE runs again and again over the table it keeps
// open, each run with the rows of its own parameter values, also when a value
// comes with another type, around a rolled-back transaction, and when the
// table changes its structure or is made anew between runs.
TEST_P(SQLDml, PreparedUpdateAndDeleteFindTheRowsOfEachRun) {
    ASSERT_EQ(Exec("INSERT INTO " + t_ +
                   " (a, b) VALUES (1, 10), (2, 20), (3, 30), (4, 40), "
                   "(5, 50), (6, 60)"),
              0);
    zeb::TZEBQuery update;
    update.SetDatabaseName(db_.DatabaseName());
    update.SQL().SetText("UPDATE " + t_ + " SET b = b + :d WHERE a = :a");
    zeb::TZEBQuery remove;
    remove.SetDatabaseName(db_.DatabaseName());
    remove.SQL().SetText("DELETE FROM " + t_ + " WHERE a >= :lo AND a <= :hi");
    const auto update_rows = [&](const rtl::Variant& a, int d) {
        update.Params().ParamByName("a").SetValue(a);
        update.Params().ParamByName("d").SetAsInteger(d);
        update.ExecSQL();
        return update.RowsAffected();
    };
    const auto remove_rows = [&](int lo, int hi) {
        remove.Params().ParamByName("lo").SetAsInteger(lo);
        remove.Params().ParamByName("hi").SetAsInteger(hi);
        remove.ExecSQL();
        return remove.RowsAffected();
    };
    EXPECT_EQ(update_rows(1, 1), 1);
    EXPECT_EQ(update_rows(2, 2), 1);
    EXPECT_EQ(update_rows(9, 3), 0);
    EXPECT_EQ(update_rows(3.0, 3), 1);
    EXPECT_EQ(update_rows(3, 3), 1);
    EXPECT_EQ(Rows(), (std::vector<Row>{{1, 11}, {2, 22}, {3, 36}, {4, 40}, {5, 50}, {6, 60}}));
    EXPECT_EQ(remove_rows(1, 2), 2);
    EXPECT_EQ(remove_rows(1, 2), 0);
    EXPECT_EQ(remove_rows(6, 9), 1);
    EXPECT_EQ(Rows(), (std::vector<Row>{{3, 36}, {4, 40}, {5, 50}}));

    if (zeb::TZEBDatabase* database = db_.Component()) {
        database->StartTransaction();
        EXPECT_EQ(update_rows(4, 4), 1);
        EXPECT_EQ(remove_rows(5, 5), 1);
        database->Rollback();
        EXPECT_EQ(update_rows(5, 5), 1);
        EXPECT_EQ(Rows(), (std::vector<Row>{{3, 36}, {4, 40}, {5, 55}}));
    }

    ASSERT_EQ(Exec("ALTER TABLE " + t_ + " ADD (c INTEGER)"), 0);
    EXPECT_EQ(update_rows(4, 4), 1);
    EXPECT_EQ(remove_rows(3, 3), 1);
    ASSERT_EQ(Exec("DROP TABLE " + t_), 0);
    ASSERT_EQ(Exec("CREATE TABLE " + t_ + " (x INTEGER, a INTEGER, b INTEGER)"), 0);
    ASSERT_EQ(Exec("INSERT INTO " + t_ + " (a, b) VALUES (4, 1), (4, 2), (7, 3)"), 0);
    EXPECT_EQ(update_rows(4, 100), 2);
    EXPECT_EQ(remove_rows(7, 7), 1);
    zeb::TZEBTable fresh;
    fresh.SetDatabaseName(db_.DatabaseName());
    fresh.SetTableName(t_);
    EXPECT_EQ(ReadRows(fresh), (std::vector<Row>{{4, 101}, {4, 102}}));
    update.Disconnect();
    remove.Disconnect();
}

// A prepared SELECT of one table keeps its operator tree and result table:
// each run shows the rows of its own parameter values, as the table is then
// (rows added by another dataset or connection, a rolled-back transaction),
// and a value of another type, a change of the table's structure, a table
// made anew and a closed database make it parse the text again.
TEST_P(SQLDml, PreparedSelectShowsTheRowsOfEachRun) {
    ASSERT_EQ(Exec("INSERT INTO " + t_ + " (a, b) VALUES (1, 10), (2, 20), (3, 30), (3, 31)"), 0);
    zeb::TZEBQuery select;
    select.SetDatabaseName(db_.DatabaseName());
    select.SQL().SetText("SELECT b, a * 2 AS d FROM " + t_ + " WHERE a = :a ORDER BY b DESC");
    // (b, d) of each row, in the result's order.
    const auto rows = [&](const rtl::Variant& a) {
        select.Params().ParamByName("a").SetValue(a);
        select.Open();
        std::vector<Row> found;
        for (; !select.Eof(); select.Next())
            found.emplace_back(select.FieldByName("b")->AsInteger(),
                               select.FieldByName("d")->AsInteger());
        EXPECT_TRUE(select.ReadOnly());
        select.Close();
        return found;
    };
    const auto command = [&] { return select.Processor()->Command(); };
    const auto append = [](zeb::TZEBTable& table, int a, int b) {
        table.Open();
        table.Append();
        table.FieldByName("a")->SetAsInteger(a);
        table.FieldByName("b")->SetAsInteger(b);
        table.Post();
        table.Close();
    };

    EXPECT_EQ(rows(3), (std::vector<Row>{{31, 6}, {30, 6}}));
    const zeb::TZEBSQLCommand* kept = command();
    EXPECT_EQ(rows(1), (std::vector<Row>{{10, 2}}));
    EXPECT_EQ(rows(9), (std::vector<Row>{}));
    append(*table_, 9, 90);
    EXPECT_EQ(rows(9), (std::vector<Row>{{90, 18}}));
    EXPECT_EQ(command(), kept);  // the same statement ran every time

    // Another type compiles another tree.
    EXPECT_EQ(rows(3.0), (std::vector<Row>{{31, 6}, {30, 6}}));
    EXPECT_EQ(rows(2), (std::vector<Row>{{20, 4}}));

    if (zeb::TZEBDatabase* database = db_.Component()) {
        database->StartTransaction();
        append(*table_, 2, 21);
        EXPECT_EQ(rows(2), (std::vector<Row>{{21, 4}, {20, 4}}));
        database->Rollback();
        EXPECT_EQ(rows(2), (std::vector<Row>{{20, 4}}));

        // Another connection to the file adds a row between runs.
        zeb::TZEBDatabase other;
        other.SetDatabaseName(db_.DatabaseName() + "_other");
        other.SetDatabaseFileName(database->DatabaseFileName());
        other.Open();
        zeb::TZEBTable theirs;
        theirs.SetDatabaseName(other.DatabaseName());
        theirs.SetTableName(t_);
        append(theirs, 2, 22);
        other.Close();
        EXPECT_EQ(rows(2), (std::vector<Row>{{22, 4}, {20, 4}}));
    }

    kept = command();
    table_->EmptyTable();
    EXPECT_EQ(rows(2), (std::vector<Row>{}));
    EXPECT_NE(command(), kept);
    append(*table_, 2, 23);
    ASSERT_EQ(Exec("ALTER TABLE " + t_ + " ADD (c INTEGER)"), 0);
    EXPECT_EQ(rows(2), (std::vector<Row>{{23, 4}}));
    ASSERT_EQ(Exec("DROP TABLE " + t_), 0);
    ASSERT_EQ(Exec("CREATE TABLE " + t_ + " (x INTEGER, b INTEGER, a INTEGER)"), 0);
    ASSERT_EQ(Exec("INSERT INTO " + t_ + " (a, b) VALUES (2, 24), (5, 50)"), 0);
    EXPECT_EQ(rows(2), (std::vector<Row>{{24, 4}}));

    if (zeb::TZEBDatabase* database = db_.Component()) {
        database->Close();
        database->Open();
        EXPECT_EQ(rows(5), (std::vector<Row>{{50, 10}}));
    }
    select.Disconnect();
}

// Each shape of prepared SELECT runs again and again through one query; every
// run must show what the same text parsed anew shows (the same rows in the
// same order, ties included), while rows come and go between the runs.
TEST_P(SQLDml, PreparedSelectShapesAnswerAsTheTextParsedAnew) {
    struct Shape {
        std::string text;
        std::vector<std::pair<int, int>> values;  // :lo, :hi of each run
    };
    const std::vector<Shape> shapes = {
        // A range sorted by a column no index serves; equal b keep their order.
        {"SELECT a, b FROM " + t_ + " WHERE a >= :lo AND a < :hi ORDER BY b DESC",
         {{0, 5}, {2, 4}, {9, 12}, {0, 100}, {50, 60}}},
        // Sorted by the index the filter uses, its column not shown.
        {"SELECT b FROM " + t_ + " WHERE a = :lo OR a = :hi ORDER BY a", {{1, 3}, {3, 11}, {7, 8}}},
        {"SELECT DISTINCT b FROM " + t_ + " WHERE a BETWEEN :lo AND :hi ORDER BY b",
         {{0, 3}, {1, 20}, {4, 4}}},
        {"SELECT b * 10 AS c, a FROM " + t_ + " WHERE a > :lo AND b < :hi ORDER BY c, a DESC",
         {{0, 40}, {2, 100}, {100, 200}}},
    };
    ASSERT_EQ(Exec("INSERT INTO " + t_ +
                   " (a, b) VALUES (1, 10), (2, 30), (3, 10), (3, 20), (4, 30), (10, 5), (11, 10)"),
              0);
    const auto read = [](zeb::TZEBQuery& query, const std::pair<int, int>& values) {
        query.Params().ParamByName("lo").SetAsInteger(values.first);
        query.Params().ParamByName("hi").SetAsInteger(values.second);
        return OpenAndReadRows(query);
    };
    // Changes between runs: rows added (ties with rows there), rows deleted.
    const std::vector<std::string> changes = {
        "INSERT INTO " + t_ + " (a, b) VALUES (2, 10), (3, 30), (11, 5)",
        "DELETE FROM " + t_ + " WHERE b = 30",
        "INSERT INTO " + t_ + " (a, b) VALUES (4, 10), (1, 10), (55, 1)",
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.text);
        zeb::TZEBQuery prepared;
        prepared.SetDatabaseName(db_.DatabaseName());
        prepared.SQL().SetText(shape.text);
        const zeb::TZEBSQLCommand* kept = nullptr;
        for (std::size_t change = 0; change <= changes.size(); ++change) {
            for (const auto& values : shape.values) {
                SCOPED_TRACE(std::to_string(values.first) + ", " + std::to_string(values.second));
                zeb::TZEBQuery fresh;
                fresh.SetDatabaseName(db_.DatabaseName());
                fresh.SQL().SetText(shape.text);
                EXPECT_EQ(read(prepared, values), read(fresh, values));
                if (kept == nullptr) kept = prepared.Processor()->Command();
                EXPECT_EQ(prepared.Processor()->Command(), kept);  // parsed once
            }
            if (change < changes.size()) {
                ASSERT_EQ(Exec(changes[change]), 0);
            }
        }
        prepared.Disconnect();
    }
}

// A prepared SELECT that finds one row per run copies that row by the plan
// of the runs before: NULLs and values change places from run to run, and a
// computed column is computed anew every time, as the text parsed anew
// shows them.
TEST_P(SQLDml, PreparedPointSelectsCarryNullsAndComputedColumnsFromRunToRun) {
    ASSERT_EQ(Exec("INSERT INTO " + t_ +
                   " (a, b, s) VALUES (1, NULL, NULL), (2, 20, 'x'), (3, NULL, 'y'), "
                   "(4, 40, NULL), (5, 0, '')"),
              0);
    struct Shape {
        std::string text;
        std::vector<std::pair<int, std::vector<std::string>>> runs;  // :v, rows
    };
    const std::vector<Shape> shapes = {
        {"SELECT a, b, s FROM " + t_ + " WHERE a = :v",
         {{2, {"2;20;x;"}},
          {1, {"1;;;"}},
          {4, {"4;40;;"}},
          {3, {"3;;y;"}},
          {5, {"5;0;;"}},
          {9, {}},
          {2, {"2;20;x;"}}}},
        {"SELECT b, a + 1 AS c FROM " + t_ + " WHERE a = :v",
         {{2, {"20;3;"}}, {1, {";2;"}}, {4, {"40;5;"}}, {2, {"20;3;"}}}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.text);
        zeb::TZEBQuery prepared;
        prepared.SetDatabaseName(db_.DatabaseName());
        prepared.SQL().SetText(shape.text);
        const zeb::TZEBSQLCommand* kept = nullptr;
        for (const auto& [value, rows] : shape.runs) {
            SCOPED_TRACE(value);
            prepared.Params().ParamByName("v").SetAsInteger(value);
            EXPECT_EQ(OpenAndReadRows(prepared), rows);
            zeb::TZEBQuery fresh;
            fresh.SetDatabaseName(db_.DatabaseName());
            fresh.SQL().SetText(shape.text);
            fresh.Params().ParamByName("v").SetAsInteger(value);
            EXPECT_EQ(OpenAndReadRows(fresh), rows);
            if (kept == nullptr) kept = prepared.Processor()->Command();
            EXPECT_EQ(prepared.Processor()->Command(), kept);  // parsed once
        }
        prepared.Disconnect();
    }
}

// A prepared SELECT by one value keeps the plan of its filter while the
// values fit their columns: each run, with a value found, missing, of another
// row, too long for its column or not a whole number, shows what the text
// parsed anew shows, after rows are added, changed and deleted, the table's
// structure changes and, on a file, another connection adds a row.
TEST_P(SQLDml, PreparedSelectsByOneValueAnswerAsTheTextParsedAnew) {
    auto p = db_.MakeTable("p");
    const std::string name = p->TableName();
    p->FieldDefs().Add("k", TFieldType::ftInteger, 0, true);
    p->FieldDefs().Add("g", TFieldType::ftInteger);
    p->FieldDefs().Add("s", TFieldType::ftString, 4);
    p->IndexDefs().Add("pk", "k", db::Option(db::TIndexOption::ixPrimary));
    p->IndexDefs().Add("ig", "g", 0);
    p->IndexDefs().Add("is", "s", 0);
    p->CreateTable();
    // A few rows, and a run of equal g longer than a few steps.
    std::string rows = "(1, 7, 'ab'), (2, 7, 'cd'), (3, 8, 'ab'), (4, 9, 'abcd')";
    for (int k = 20; k < 40; ++k)
        rows += ", (" + std::to_string(k) + ", " + (k % 3 ? "7" : "9") + ", 'x')";
    const auto fill = [&] {
        ASSERT_EQ(Exec("INSERT INTO " + name + " (k, g, s) VALUES " + rows), 0);
    };
    fill();
    struct Shape {
        std::string text;
        std::vector<rtl::Variant> values;  // :v of each run
    };
    const std::vector<Shape> shapes = {
        {"SELECT k, g, s FROM " + name + " WHERE k = :v", {3, 1, 99, 3, 4}},
        {"SELECT k, g FROM " + name + " WHERE k = :v", {3.0, 3.5, 2.0, 1e12, 4.0}},
        {"SELECT k FROM " + name + " WHERE s = :v", {"ab", "abcde", "cd", "abcd", "x"}},
        {"SELECT k, s FROM " + name + " WHERE g = :v", {7, 8, 9, 7, 100}},
        {"SELECT k, s FROM " + name + " WHERE g = :v AND k > 1", {7, 8, 7, 100}},
        {"SELECT k FROM " + name + " WHERE k = :v AND g = 7 ORDER BY k", {2, 3, 1}},
    };
    const auto read = [](zeb::TZEBQuery& query, const rtl::Variant& value) {
        query.Params().ParamByName("v").SetValue(value);
        return OpenAndReadRows(query);
    };
    const auto other_connection_adds = [&](int k) {
        zeb::TZEBDatabase* database = db_.Component();
        if (database == nullptr) return;
        zeb::TZEBDatabase other;
        other.SetDatabaseName(db_.DatabaseName() + "_other");
        other.SetDatabaseFileName(database->DatabaseFileName());
        other.Open();
        zeb::TZEBTable theirs;
        theirs.SetDatabaseName(other.DatabaseName());
        theirs.SetTableName(name);
        theirs.Open();
        theirs.Append();
        theirs.FieldByName("k")->SetAsInteger(k);
        theirs.FieldByName("g")->SetAsInteger(7);
        theirs.FieldByName("s")->SetAsString("cd");
        theirs.Post();
        theirs.Close();
        other.Close();
    };
    int added_columns = 0;
    const std::vector<std::function<void()>> changes = {
        [&] { ASSERT_EQ(Exec("INSERT INTO " + name + " (k, g, s) VALUES (99, 8, 'ab')"), 0); },
        [&] { ASSERT_EQ(Exec("UPDATE " + name + " SET k = k + 10, s = 'cd' WHERE k = 3"), 0); },
        [&] { ASSERT_EQ(Exec("DELETE FROM " + name + " WHERE k = 1 OR k = 99 OR k = 25"), 0); },
        [&] { other_connection_adds(3); },
        [&] {
            const std::string column = "c" + std::to_string(++added_columns);
            ASSERT_EQ(Exec("ALTER TABLE " + name + " ADD (" + column + " INTEGER)"), 0);
        },
        [&] { ASSERT_EQ(Exec("INSERT INTO " + name + " (k, g, s) VALUES (1, 7, 'ab')"), 0); },
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.text);
        zeb::TZEBQuery prepared;
        prepared.SetDatabaseName(db_.DatabaseName());
        prepared.SQL().SetText(shape.text);
        for (std::size_t change = 0; change <= changes.size(); ++change) {
            for (const rtl::Variant& value : shape.values) {
                SCOPED_TRACE(rtl::VarToStr(value));
                zeb::TZEBQuery fresh;
                fresh.SetDatabaseName(db_.DatabaseName());
                fresh.SQL().SetText(shape.text);
                EXPECT_EQ(read(prepared, value), read(fresh, value));
            }
            if (change < changes.size()) changes[change]();
        }
        prepared.Disconnect();
        ASSERT_EQ(Exec("DELETE FROM " + name), 0);
        fill();
    }
}

// A result table takes its rows by runs, read straight from the table's
// cursor: results of no rows, one row, and around and past a run's length
// (narrow and wide records make runs of different lengths), filled once and
// again by a prepared statement, show every row of the table in its place,
// also after other connections and statements changed the table between runs,
// and an open result keeps its rows while the table changes under it. The
// expected rows are worked out here from the rows written, not read through
// another SELECT.
TEST_P(SQLDml, ResultsOfManyRowsShowEveryRowInItsPlace) {
    const std::vector<int> group_rows = {0, 1, 41, 42, 43, 63, 64, 65, 130, 200};
    struct Reading {
        int a;
        std::string s;  // empty: NULL
    };
    struct Shape {
        std::string select;  // from the table, then " WHERE g = :g" and order
        std::string order;
        std::function<std::string(const Reading&)> row;
    };
    const std::vector<Shape> shapes = {
        {"SELECT a, s FROM ", "",
         [](const Reading& r) { return std::to_string(r.a) + ";" + r.s + ";"; }},
        {"SELECT s, a + 1 AS c FROM ", "",
         [](const Reading& r) { return r.s + ";" + std::to_string(r.a + 1) + ";"; }},
        {"SELECT a FROM ", " ORDER BY a DESC",
         [](const Reading& r) { return std::to_string(r.a) + ";"; }},
    };
    int tables = 0;
    for (const int width : {20, 1500}) {
        for (const Shape& shape : shapes) {
            auto r = db_.MakeTable("r" + std::to_string(++tables));
            const std::string name = r->TableName();
            const std::string text = shape.select + name + " WHERE g = :g" + shape.order;
            SCOPED_TRACE(text + " width " + std::to_string(width));
            r->FieldDefs().Add("a", TFieldType::ftInteger);
            r->FieldDefs().Add("g", TFieldType::ftInteger);
            r->FieldDefs().Add("s", TFieldType::ftString, width);
            r->IndexDefs().Add("ia", "a", 0);
            r->IndexDefs().Add("ig", "g", 0);
            r->CreateTable();
            // Each group's rows in the order of a, which is the order they
            // were written in.
            std::vector<std::vector<Reading>> groups(group_rows.size());
            std::string values;
            int a = 0;
            // The groups' rows interleave, so that no group is one stretch of
            // the table.
            for (int step = 0; step < 200; ++step) {
                for (std::size_t g = 0; g < group_rows.size(); ++g) {
                    if (step >= group_rows[g]) continue;
                    ++a;
                    const std::string s = a % 7 == 0 ? "" : "v" + std::to_string(a);
                    groups[g].push_back({a, s});
                    if (!values.empty()) values += ", ";
                    values += "(" + std::to_string(a) + ", " + std::to_string(g) + ", " +
                              (s.empty() ? "NULL" : "'" + s + "'") + ")";
                }
            }
            ASSERT_EQ(Exec("INSERT INTO " + name + " (a, g, s) VALUES " + values), 0);
            const auto expected_rows = [&](std::size_t g) {
                std::vector<std::string> expected;
                for (const Reading& reading : groups[g]) expected.push_back(shape.row(reading));
                if (!shape.order.empty()) std::reverse(expected.begin(), expected.end());
                return expected;
            };
            zeb::TZEBQuery prepared;
            prepared.SetDatabaseName(db_.DatabaseName());
            prepared.SQL().SetText(text);
            // Every group twice, so that each is also the refill of a longer
            // or a shorter one; between the rounds the table changes.
            for (int round = 0; round < 2; ++round) {
                for (std::size_t g = 0; g < groups.size(); ++g) {
                    SCOPED_TRACE("round " + std::to_string(round) + " group " + std::to_string(g));
                    const std::vector<std::string> expected = expected_rows(g);
                    prepared.Params().ParamByName("g").SetAsInteger(static_cast<int>(g));
                    EXPECT_EQ(OpenAndReadRows(prepared), expected);
                    // From the end back to the start, and forward again from
                    // half-way.
                    prepared.Open();
                    std::vector<std::string> backwards;
                    for (prepared.Last(); !prepared.Bof(); prepared.Prior())
                        backwards.push_back(RowText(prepared));
                    std::reverse(backwards.begin(), backwards.end());
                    EXPECT_EQ(backwards, expected);
                    if (!expected.empty()) {
                        const int half = static_cast<int>(expected.size()) / 2;
                        prepared.First();
                        prepared.MoveBy(half);
                        std::vector<std::string> rest;
                        for (; !prepared.Eof(); prepared.Next()) rest.push_back(RowText(prepared));
                        EXPECT_EQ(rest, std::vector<std::string>(expected.begin() + half,
                                                                 expected.end()));
                    }
                    prepared.Close();
                    zeb::TZEBQuery fresh;
                    fresh.SetDatabaseName(db_.DatabaseName());
                    fresh.SQL().SetText(text);
                    fresh.Params().ParamByName("g").SetAsInteger(static_cast<int>(g));
                    EXPECT_EQ(OpenAndReadRows(fresh), expected);
                }
                if (round == 1) break;
                // Another connection adds to group 7 (on a file; the MEMORY
                // database has only this one).
                std::string added;
                for (int k = 1001; k <= 1005; ++k) {
                    groups[7].push_back({k, "o" + std::to_string(k)});
                    added += std::string(added.empty() ? "" : ", ") + "(" + std::to_string(k) +
                             ", 7, 'o" + std::to_string(k) + "')";
                }
                if (zeb::TZEBDatabase* database = db_.Component()) {
                    zeb::TZEBQuery theirs;
                    zeb::TZEBDatabase other;
                    other.SetDatabaseName(db_.DatabaseName() + "_other");
                    other.SetDatabaseFileName(database->DatabaseFileName());
                    other.Open();
                    theirs.SetDatabaseName(other.DatabaseName());
                    theirs.SQL().SetText("INSERT INTO " + name + " (a, g, s) VALUES " + added);
                    theirs.ExecSQL();
                    theirs.Disconnect();
                    other.Close();
                } else {
                    ASSERT_EQ(Exec("INSERT INTO " + name + " (a, g, s) VALUES " + added), 0);
                }
                // The last 50 rows of group 9 move to group 3, where they
                // stand among its rows in the order of a.
                const int moved_from = groups[9][150].a;
                ASSERT_EQ(Exec("UPDATE " + name +
                               " SET g = 3 WHERE g = 9 AND a >= " + std::to_string(moved_from)),
                          0);
                groups[3].insert(groups[3].end(), groups[9].begin() + 150, groups[9].end());
                groups[9].resize(150);
                std::sort(groups[3].begin(), groups[3].end(),
                          [](const Reading& x, const Reading& y) { return x.a < y.a; });
                // The first 100 rows of group 8 go.
                const int deleted_to = groups[8][99].a;
                ASSERT_EQ(Exec("DELETE FROM " + name +
                               " WHERE g = 8 AND a <= " + std::to_string(deleted_to)),
                          0);
                groups[8].erase(groups[8].begin(), groups[8].begin() + 100);
            }
            // An open result is a copy: it keeps its rows while they go from
            // the table half-way through the reading.
            const std::vector<std::string> expected = expected_rows(9);
            prepared.Params().ParamByName("g").SetAsInteger(9);
            prepared.Open();
            std::vector<std::string> shown;
            for (; !prepared.Eof() && shown.size() < expected.size() / 2; prepared.Next())
                shown.push_back(RowText(prepared));
            ASSERT_EQ(Exec("DELETE FROM " + name + " WHERE g = 9"), 0);
            for (; !prepared.Eof(); prepared.Next()) shown.push_back(RowText(prepared));
            prepared.Close();
            EXPECT_EQ(shown, expected);
            prepared.Params().ParamByName("g").SetAsInteger(9);
            EXPECT_EQ(OpenAndReadRows(prepared), std::vector<std::string>{});
            prepared.Disconnect();
        }
    }
}

// A range's rows come from the table's read-ahead by runs, each run taken at
// once: groups of every length around the lengths at which a walk reads ahead
// anew (after the first two rows, then 8, 16, 32, ... rows on, fewer for wide
// records) show each row once and in its place when a kept statement reads
// them again and again, with rows of the group changed by this and by
// another connection between the readings, and a result read half-way keeps
// its rows while the table changes under it.
TEST_P(SQLDml, RangesCutAtEveryRunLengthShowEachRowOnce) {
    std::vector<int> lengths;
    for (int n = 0; n <= 28; ++n) lengths.push_back(n);
    for (int n : {43, 44, 45, 56, 57, 58, 59, 120, 121, 122, 123, 248, 249, 250, 251, 507})
        lengths.push_back(n);
    for (const int width : {12, 1500}) {
        SCOPED_TRACE("width " + std::to_string(width));
        auto r = db_.MakeTable("runs" + std::to_string(width));
        const std::string name = r->TableName();
        r->FieldDefs().Add("a", TFieldType::ftInteger);
        r->FieldDefs().Add("g", TFieldType::ftInteger);
        r->FieldDefs().Add("s", TFieldType::ftString, width);
        r->FieldDefs().Add("m3", TFieldType::ftInteger);
        r->FieldDefs().Add("m4", TFieldType::ftInteger);
        r->IndexDefs().Add("ig", "g", 0);
        r->CreateTable();
        // Each group's rows in the order they were written (the table's
        // order within one g); interleaved, so that no group is one stretch.
        std::vector<std::vector<std::string>> groups(lengths.size());
        std::string values;
        int a = 0;
        for (int step = 0; step < lengths.back(); ++step) {
            for (std::size_t g = 0; g < lengths.size(); ++g) {
                if (step >= lengths[g]) continue;
                ++a;
                groups[g].push_back(std::to_string(a) + ";s" + std::to_string(a) + ";");
                values += std::string(values.empty() ? "" : ", ") + "(" + std::to_string(a) + ", " +
                          std::to_string(g) + ", 's" + std::to_string(a) + "', " +
                          std::to_string(a % 3) + ", " + std::to_string(a % 4) + ")";
            }
        }
        ASSERT_EQ(Exec("INSERT INTO " + name + " (a, g, s, m3, m4) VALUES " + values), 0);
        // Every third row of every group gets another s: by another
        // connection on a file (the MEMORY database has only this one).
        const auto change_every_third = [&](const std::string& mark) {
            const std::string text = "UPDATE " + name + " SET s = '" + mark + "' WHERE m3 = 0";
            if (zeb::TZEBDatabase* database = db_.Component()) {
                zeb::TZEBDatabase other;
                other.SetDatabaseName(db_.DatabaseName() + "_other");
                other.SetDatabaseFileName(database->DatabaseFileName());
                other.Open();
                zeb::TZEBQuery theirs;
                theirs.SetDatabaseName(other.DatabaseName());
                theirs.SQL().SetText(text);
                theirs.ExecSQL();
                theirs.Disconnect();
                other.Close();
            } else {
                ASSERT_EQ(Exec(text), 0);
            }
            for (auto& rows : groups) {
                for (std::string& row : rows) {
                    const int k = std::stoi(row);
                    if (k % 3 == 0) row = std::to_string(k) + ";" + mark + ";";
                }
            }
        };
        zeb::TZEBQuery prepared;
        prepared.SetDatabaseName(db_.DatabaseName());
        prepared.SQL().SetText("SELECT a, s FROM " + name + " WHERE g = :g");
        const auto read_all = [&](const std::string& when) {
            for (std::size_t g = 0; g < groups.size(); ++g) {
                SCOPED_TRACE(when + " length " + std::to_string(lengths[g]));
                prepared.Params().ParamByName("g").SetAsInteger(static_cast<int>(g));
                EXPECT_EQ(OpenAndReadRows(prepared), groups[g]);
            }
        };
        read_all("first");
        change_every_third("x");
        read_all("after an update");
        // Every fourth row of every group goes, by this connection.
        ASSERT_EQ(Exec("DELETE FROM " + name + " WHERE m4 = 0"), 0);
        for (auto& rows : groups)
            std::erase_if(rows, [](const std::string& row) { return std::stoi(row) % 4 == 0; });
        read_all("after a delete");
        // Half-way through a result every row of the table changes: the rest
        // of the reading still shows the rows as they were at the open.
        for (std::size_t g = 0; g < groups.size(); ++g) {
            SCOPED_TRACE("copy, length " + std::to_string(lengths[g]));
            prepared.Params().ParamByName("g").SetAsInteger(static_cast<int>(g));
            prepared.Open();
            std::vector<std::string> shown;
            for (; !prepared.Eof() && shown.size() < groups[g].size() / 2; prepared.Next())
                shown.push_back(RowText(prepared));
            if (g % 2 == 0) {
                ASSERT_EQ(Exec("UPDATE " + name + " SET s = 'y' WHERE g = " + std::to_string(g)),
                          0);
            } else {
                ASSERT_EQ(Exec("DELETE FROM " + name + " WHERE g = " + std::to_string(g)), 0);
            }
            for (; !prepared.Eof(); prepared.Next()) shown.push_back(RowText(prepared));
            prepared.Close();
            EXPECT_EQ(shown, groups[g]);
            for (std::string& row : groups[g]) row = row.substr(0, row.find(';')) + ";y;";
            if (g % 2 == 1) groups[g].clear();
        }
        read_all("after the copies");
        prepared.Disconnect();
    }
}

// A prepared SELECT whose result is kept opens again on the definitions and
// buffers of the last open: a definition the caller changed while the query
// was closed is read anew from the result, and a run without a row shows no
// value of the one before.
TEST_P(SQLDml, AKeptResultOpensAgainAsFreshlyRead) {
    ASSERT_EQ(Exec("INSERT INTO " + t_ + " (a, b, s) VALUES (1, 10, 'one'), (2, 20, 'two')"), 0);
    zeb::TZEBQuery select;
    select.SetDatabaseName(db_.DatabaseName());
    select.SQL().SetText("SELECT a, b, s FROM " + t_ + " WHERE a = :v");
    const auto run = [&](int v) {
        select.Params().ParamByName("v").SetAsInteger(v);
        select.Open();
    };
    const auto shows = [&](const std::string& row) {
        ASSERT_EQ(select.FieldDefs().Count(), 3);
        EXPECT_EQ(select.FieldDefs()[1].Name(), "b");
        EXPECT_EQ(select.FieldDefs()[2].DataType(), TFieldType::ftString);
        EXPECT_EQ(select.FieldDefs()[2].Size(), 20);
        EXPECT_FALSE(select.FieldDefs()[0].Required());
        ASSERT_EQ(select.FieldCount(), 3);
        std::string shown;
        for (int i = 0; i < select.FieldCount(); ++i) shown += select.Fields()[i]->AsString() + ";";
        EXPECT_EQ(shown, row);
    };
    const std::vector<std::function<void(db::TFieldDefs&)>> changes = {
        [](db::TFieldDefs& defs) { defs[1].SetName("zz"); },
        [](db::TFieldDefs& defs) { defs[2].SetSize(3); },
        [](db::TFieldDefs& defs) { defs[2].SetDataType(TFieldType::ftInteger); },
        [](db::TFieldDefs& defs) { defs[0].SetRequired(true); },
        [](db::TFieldDefs& defs) { defs.Delete(2); },
    };
    run(1);
    shows("1;10;one;");
    select.Close();
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        changes[i](select.FieldDefs());
        run(i % 2 == 0 ? 2 : 1);
        shows(i % 2 == 0 ? "2;20;two;" : "1;10;one;");
        select.Close();
        // Nothing changed: the same again.
        run(2);
        shows("2;20;two;");
        select.Close();
    }
    run(3);
    EXPECT_TRUE(select.IsEmpty());
    EXPECT_EQ(select.RecordCount(), 0);
    for (int i = 0; i < select.FieldCount(); ++i) EXPECT_TRUE(select.Fields()[i]->IsNull());
    select.Close();
    run(1);
    shows("1;10;one;");
    select.Disconnect();
}

// A kept prepared SELECT hands out the fields of its last open again while
// nobody touched them. What a field shows after every open must be what a
// query opened once shows: a property or handler the caller set while it was
// open is gone at the next open, as with fields made anew; persistent fields
// added while closed take the place of the default ones.
TEST_P(SQLDml, AKeptResultShowsFreshFieldsAfterEveryOpen) {
    ASSERT_EQ(Exec("INSERT INTO " + t_ + " (a, b, s) VALUES (1, 10, 'one'), (2, 20, 'two')"), 0);
    const std::string text = "SELECT a, b, s FROM " + t_ + " WHERE a = :v";
    // Everything a caller can see of the fields, with the row's values.
    const auto look = [](zeb::TZEBQuery& query) {
        std::string seen;
        for (int i = 0; i < query.FieldCount(); ++i) {
            const db::TField& field = *query.Fields()[i];
            seen += field.FieldName() + "|" + std::to_string(static_cast<int>(field.DataType())) +
                    "|" + std::to_string(field.Size()) + "|" + std::to_string(field.Required()) +
                    std::to_string(field.ReadOnly()) + std::to_string(field.Visible()) +
                    std::to_string(field.CanModify()) + "|" + field.DisplayLabel() + "|" +
                    std::to_string(field.DisplayWidth()) + "|" +
                    std::to_string(static_cast<int>(field.Alignment())) + "|" + field.EditMask() +
                    "|" + std::to_string(field.FieldNo()) + "|" + field.DisplayText() + "|" +
                    field.Text() + ";";
            if (const auto* number = dynamic_cast<const db::TNumericField*>(&field))
                seen += number->DisplayFormat() + "|" + number->EditFormat() + ";";
        }
        return seen;
    };
    const auto fresh_look = [&](int v) {
        zeb::TZEBQuery fresh;
        fresh.SetDatabaseName(db_.DatabaseName());
        fresh.SQL().SetText(text);
        fresh.Params().ParamByName("v").SetAsInteger(v);
        fresh.Open();
        std::string seen = look(fresh);
        fresh.Close();
        return seen;
    };
    int handler_calls = 0;
    using Touch = std::function<void(zeb::TZEBQuery&)>;
    const std::vector<std::pair<const char*, Touch>> touches = {
        {"nothing", [](zeb::TZEBQuery&) {}},
        {"label", [](zeb::TZEBQuery& q) { q.FieldByName("b")->SetDisplayLabel("Bee"); }},
        {"width", [](zeb::TZEBQuery& q) { q.FieldByName("s")->SetDisplayWidth(3); }},
        {"visible", [](zeb::TZEBQuery& q) { q.FieldByName("a")->SetVisible(false); }},
        {"alignment",
         [](zeb::TZEBQuery& q) { q.FieldByName("s")->SetAlignment(db::TAlignment::taCenter); }},
        {"edit mask", [](zeb::TZEBQuery& q) { q.FieldByName("s")->SetEditMask("000"); }},
        {"read-only", [](zeb::TZEBQuery& q) { q.FieldByName("a")->SetReadOnly(true); }},
        {"required", [](zeb::TZEBQuery& q) { q.FieldByName("b")->SetRequired(true); }},
        {"display format",
         [](zeb::TZEBQuery& q) {
             static_cast<db::TNumericField*>(q.FieldByName("b"))->SetDisplayFormat("0.00");
         }},
        {"text handler",
         [&](zeb::TZEBQuery& q) {
             q.FieldByName("s")->OnGetText = [&](db::TField&, std::string& shown, bool) {
                 ++handler_calls;
                 shown = "handled";
             };
         }},
    };
    zeb::TZEBQuery select;
    select.SetDatabaseName(db_.DatabaseName());
    select.SQL().SetText(text);
    for (const auto& [what, touch] : touches) {
        SCOPED_TRACE(what);
        for (const int v : {1, 2, 3, 1}) {
            SCOPED_TRACE(v);
            select.Params().ParamByName("v").SetAsInteger(v);
            select.Open();
            handler_calls = 0;
            EXPECT_EQ(look(select), fresh_look(v));
            EXPECT_EQ(handler_calls, 0);
            touch(select);
            select.Close();
        }
    }
    // Persistent fields added while closed are the ones shown.
    select.AddField<db::TIntegerField>("b");
    select.Params().ParamByName("v").SetAsInteger(2);
    select.Open();
    ASSERT_EQ(select.FieldCount(), 1);
    EXPECT_EQ(select.Fields()[0]->AsInteger(), 20);
    select.Close();
    select.RemoveField(*select.FindField("b"));
    select.Open();
    EXPECT_EQ(look(select), fresh_look(2));
    select.Disconnect();
}

TEST_P(SQLDml, InsertSelectCopiesTheRowsOnce) {
    ASSERT_EQ(Exec("INSERT INTO " + t_ + " (a, b) VALUES (1, 2), (3, 4), (5, 6)"), 0);
    ASSERT_EQ(Exec("INSERT INTO " + t_ + " SELECT * FROM " + t_), 0);
    EXPECT_EQ(query_.RowsAffected(), 3);
    EXPECT_EQ(Rows(), (std::vector<Row>{{1, 2}, {1, 2}, {3, 4}, {3, 4}, {5, 6}, {5, 6}}));

    // A column list maps by name; the parentheses are optional after it.
    ASSERT_EQ(Exec("INSERT INTO " + t_ + " (b, a) (SELECT a, b FROM " + t_ + " WHERE a = 1)"), 0);
    EXPECT_EQ(query_.RowsAffected(), 2);
    const std::vector<Row> rows = Rows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), Row(2, 1)), 2);

    // The counts are compared before anything is copied.
    std::string message;
    EXPECT_EQ(Exec("INSERT INTO " + t_ + " (a) SELECT a, b FROM " + t_, &message), 20259);
    EXPECT_EQ(message.substr(0, 71),
              "Number of field names does not equal the number of field values: 1 <> 2");
    EXPECT_EQ(Exec("INSERT INTO " + t_ + " SELECT a, b, s, a FROM " + t_, &message), 20259);
    EXPECT_EQ(message.substr(0, 71),
              "Number of field names does not equal the number of field values: 3 <> 4");
    EXPECT_EQ(Rows().size(), 8u);

    EXPECT_EQ(Exec("INSERT INTO " + t_ + " (SELECT * FROM " + t_), 30059);
    EXPECT_EQ(Exec("INSERT INTO " + t_ + " SELECT * FROM " + t_ + " x y"), 30225);
}

TEST_P(SQLDml, UpdateSetsColumnsOfEveryRowOnce) {
    ASSERT_EQ(Exec("INSERT INTO " + t_ + " (a, b) VALUES (1, 10), (2, 20), (3, 30), (4, 40)"), 0);
    // The index on a orders the rows the statement finds: each row is still
    // changed once although the change moves it behind the rows to come.
    ASSERT_EQ(Exec("UPDATE " + t_ + " SET a = a + 100 WHERE a > 0"), 0);
    EXPECT_EQ(query_.RowsAffected(), 4);
    EXPECT_EQ(Rows(), (std::vector<Row>{{101, 10}, {102, 20}, {103, 30}, {104, 40}}));

    // Every value is computed from the row as it was.
    ASSERT_EQ(Exec("UPDATE " + t_ + " SET a = b, b = a WHERE b >= 30"), 0);
    EXPECT_EQ(query_.RowsAffected(), 2);
    EXPECT_EQ(Rows(), (std::vector<Row>{{30, 103}, {40, 104}, {101, 10}, {102, 20}}));

    ASSERT_EQ(Exec("UPDATE " + t_ + " SET " + t_ + ".a = 1"), 0);
    EXPECT_EQ(query_.RowsAffected(), 4);
    for (const Row& row : Rows()) EXPECT_EQ(row.first, 1);

    // A qualifier must name the table, not its alias.
    std::string message;
    EXPECT_EQ(Exec("UPDATE " + t_ + " x SET x.a = 1", &message), 30221);
    EXPECT_EQ(message, "Token '=' expected, but '.' found at line 1, column " +
                           std::to_string(16 + t_.size()));

    // The alias qualifies the WHERE clause; a parameter there keeps its value.
    ASSERT_EQ(Exec("UPDATE " + t_ + " x SET b = 7 WHERE x.b = 20"), 0);
    EXPECT_EQ(query_.RowsAffected(), 1);
    query_.SQL().SetText("UPDATE " + t_ + " SET b = 10 WHERE b = :Old");
    query_.Params().ParamByName("Old").SetAsInteger(7);
    query_.ExecSQL();
    EXPECT_EQ(query_.RowsAffected(), 1);

    ASSERT_EQ(Exec("UPDATE " + t_ + " SET b = NULL WHERE b = 10"), 0);
    EXPECT_EQ(query_.RowsAffected(), 2);
    ASSERT_EQ(Exec("UPDATE " + t_ + " SET b = 11 WHERE b IS NULL"), 0);
    EXPECT_EQ(query_.RowsAffected(), 2);
    ASSERT_EQ(Exec("UPDATE " + t_ + " SET b = 5 WHERE a = 99"), 0);
    EXPECT_EQ(query_.RowsAffected(), 0);
}

// The rows of an indexed range lie scattered over the table's pages and over
// many index leaves; each range (bounds on the first and last entries of a
// leaf, inside one, an empty one, with a test besides the range) changes
// exactly the rows a plain model finds, in a table that shrinks between.
TEST_P(SQLDml, UpdateAndDeleteChangeExactlyTheRowsOfAnIndexedRange) {
    constexpr int kRows = 3000;
    std::vector<Row> model;
    query_.SQL().SetText("INSERT INTO " + t_ + " (a, b) VALUES (:a, :b)");
    for (int i = 0; i < kRows; ++i) {
        const Row row{(i * 7) % 50, i};
        query_.Params().ParamByName("a").SetAsInteger(row.first);
        query_.Params().ParamByName("b").SetAsInteger(row.second);
        query_.ExecSQL();
        model.push_back(row);
    }
    struct Case {
        std::string where;
        bool (*holds)(const Row&);
    };
    const Case cases[] = {
        {"a = 13", [](const Row& r) { return r.first == 13; }},
        {"a BETWEEN 20 AND 24", [](const Row& r) { return r.first >= 20 && r.first <= 24; }},
        {"a < 3", [](const Row& r) { return r.first < 3; }},
        {"a >= 47", [](const Row& r) { return r.first >= 47; }},
        {"a > 30 AND a <= 31", [](const Row& r) { return r.first == 31; }},
        {"a = 60", [](const Row&) { return false; }},
        {"a = 9 AND b > 1500", [](const Row& r) { return r.first == 9 && r.second > 1500; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ASSERT_EQ(Exec("UPDATE " + t_ + " SET b = b + 100000 WHERE " + c.where), 0);
        std::int64_t changed = 0;
        for (Row& row : model) {
            if (!c.holds(row)) continue;
            row.second += 100000;
            ++changed;
        }
        EXPECT_EQ(query_.RowsAffected(), changed);
        std::vector<Row> expected = model;
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(Rows(), expected);
    }
    // The same ranges again, now deleting, each judged on the rows as they
    // are by then.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ASSERT_EQ(Exec("DELETE FROM " + t_ + " WHERE " + c.where), 0);
        const auto gone = std::remove_if(model.begin(), model.end(), c.holds);
        EXPECT_EQ(query_.RowsAffected(), std::distance(gone, model.end()));
        model.erase(gone, model.end());
        std::vector<Row> expected = model;
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(Rows(), expected);
    }
}

// A float column computed from the row ("column op number") stores what the
// general arithmetic gives, also beside a BLOB column, which takes the
// dataset's road for the whole row; NULL, a division by zero and an
// overflow answer as before.
TEST_P(SQLDml, UpdateOfFloatColumnsFromTheRowStoresTheArithmeticsValue) {
    auto table = db_.MakeTable("ft");
    table->FieldDefs().Add("id", TFieldType::ftInteger);
    table->FieldDefs().Add("x", TFieldType::ftFloat);
    table->FieldDefs().Add("y", TFieldType::ftFloat);
    table->FieldDefs().Add("memo", TFieldType::ftMemo);
    table->CreateTable();
    const std::string name = table->TableName();
    ASSERT_EQ(Exec("INSERT INTO " + name +
                   " (id, x, y) VALUES (1, 0.1, 2.5), (2, NULL, -1), (3, 1e300, 7)"),
              0);
    const auto column = [&](const char* field) {
        std::vector<std::optional<double>> values;
        table->Open();
        for (table->First(); !table->Eof(); table->Next()) {
            db::TField* f = table->FieldByName(field);
            values.push_back(f->IsNull() ? std::nullopt : std::optional<double>(f->AsFloat()));
        }
        table->Close();
        return values;
    };
    using V = std::vector<std::optional<double>>;
    ASSERT_EQ(Exec("UPDATE " + name + " SET x = x * 1.01, y = x + 3 WHERE id < 3"), 0);
    EXPECT_EQ(column("x"), (V{0.1 * 1.01, std::nullopt, 1e300}));
    EXPECT_EQ(column("y"), (V{0.1 + 3.0, std::nullopt, 7.0}));
    ASSERT_EQ(Exec("UPDATE " + name + " SET y = y / 4, memo = 'm' WHERE id = 1"), 0);
    EXPECT_EQ(column("y"), (V{(0.1 + 3.0) / 4, std::nullopt, 7.0}));
    ASSERT_EQ(Exec("UPDATE " + name + " SET x = x * 1.5, memo = 'n' WHERE id = 3"), 0);
    EXPECT_EQ(column("x"), (V{0.1 * 1.01, std::nullopt, 1.5e300}));

    std::string zero;
    std::string overflow;
    const std::int32_t zero_code = Exec("UPDATE " + name + " SET y = y / 0 WHERE id = 1", &zero);
    const std::int32_t overflow_code =
        Exec("UPDATE " + name + " SET x = x * 1e10 WHERE id = 3", &overflow);
    EXPECT_NE(zero_code, 0);
    EXPECT_EQ(zero, "Division error: Floating point division by zero");
    EXPECT_NE(overflow_code, 0);
    EXPECT_EQ(overflow, "Floating point overflow");
    EXPECT_EQ(column("x"), (V{0.1 * 1.01, std::nullopt, 1.5e300}));
    EXPECT_EQ(column("y"), (V{(0.1 + 3.0) / 4, std::nullopt, 7.0}));
}

TEST_P(SQLDml, NumbersBeyondTheRangeOfASingleColumnAreRefusedAsCastRefusesThem) {
    auto table = db_.MakeTable("sf");
    const std::string name = table->TableName();
    const std::string from = db_.Table("sfsource");
    ASSERT_EQ(Exec("CREATE TABLE " + name + " (id INTEGER, f SINGLE)"), 0);
    ASSERT_EQ(Exec("CREATE TABLE " + from + " (id INTEGER, v FLOAT)"), 0);
    ASSERT_EQ(Exec("INSERT INTO " + from + " VALUES (1, 2.5), (2, 1.0E39)"), 0);
    const auto stored = [&] {
        std::vector<std::string> rows;
        table->Open();
        for (table->First(); !table->Eof(); table->Next()) {
            db::TField* f = table->FieldByName("f");
            rows.push_back(table->FieldByName("id")->AsString() + "=" +
                           (f->IsNull() ? std::string("NULL") : f->AsString()));
        }
        table->Close();
        return rows;
    };
    std::string cast;
    query_.SQL().SetText("SELECT CAST(1.0E39 AS SINGLE) FROM " + from);
    ASSERT_EQ(EngineErrorCode([&] { query_.Open(); }, &cast), 30051);
    query_.Close();
    ASSERT_EQ(Exec("INSERT INTO " + name + " VALUES (1, 3.0E38), (2, -1.5), (3, NULL)"), 0);
    const std::vector<std::string> before = stored();
    ASSERT_EQ(before.size(), 3U);
    const std::vector<std::string> refused = {
        "INSERT INTO " + name + " VALUES (4, 1.0E39)",
        "INSERT INTO " + name + " VALUES (4, -1.0E39)",
        "UPDATE " + name + " SET f = f + 1.0E39 WHERE id = 1",
        "UPDATE " + name + " SET f = 1.0E39 WHERE id = 3",
        "INSERT INTO " + name + " SELECT id + 10, v FROM " + from + " WHERE id = 2",
    };
    for (const std::string& text : refused) {
        std::string message;
        EXPECT_EQ(Exec(text, &message), 30051) << text;
        EXPECT_EQ(message, Plain(cast)) << text;
        EXPECT_EQ(stored(), before) << text;
    }
    // Within the range a number is stored as before.
    ASSERT_EQ(Exec("INSERT INTO " + name + " SELECT id + 10, v FROM " + from + " WHERE id = 1"), 0);
    ASSERT_EQ(Exec("UPDATE " + name + " SET f = f * 2 WHERE id = 2"), 0);
    std::vector<std::string> after = before;
    after[1] = "2=-3";
    after.push_back("11=2.5");
    EXPECT_EQ(stored(), after);
}

TEST_P(SQLDml, UpdateParseErrors) {
    struct Case {
        std::string tail;
        std::int32_t code;
    };
    const Case cases[] = {
        {" a = 1", 30220},            // no SET
        {" SET a 1", 30221},          // no =
        {" SET a = 1 b = 2", 30222},  // no comma
        {" SET a = 1,", 30223},       // nothing after the comma
        {" SET (a, b) 1", 30495},     // row form without =
        {" SET a = 1 WHERE", 30161},  // the internal query's own error
        {" SET a = 1 WHERE a = 1 x y", 30225},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        EXPECT_EQ(Exec("UPDATE " + t_ + c.tail), c.code);
    }
    EXPECT_EQ(Exec("UPDATE"), 30217);
}

TEST_P(SQLDml, UpdateRowFormReadsTheSubqueryForEveryRow) {
    ASSERT_EQ(Exec("INSERT INTO " + t_ + " (a, b) VALUES (1, 10), (2, 20)"), 0);
    ASSERT_EQ(Exec("UPDATE " + t_ + " SET (a, b) = (SELECT b, a FROM " + t_ + " WHERE a = 2)"), 0);
    EXPECT_EQ(query_.RowsAffected(), 2);
    EXPECT_EQ(Rows(), (std::vector<Row>{{20, 2}, {20, 2}}));
}

TEST_P(SQLDml, DeleteRemovesTheRowsOfOneMainID) {
    auto werte = db_.MakeTable("WerteStat");
    werte->FieldDefs().Add("MainID", TFieldType::ftInteger);
    werte->FieldDefs().Add("Wert", TFieldType::ftFloat);
    werte->IndexDefs().Add("IMainID", "MainID", 0);
    werte->CreateTable();
    werte->Open();
    // Sample 7's readings fill whole record pages: the statement empties
    // pages while it goes on through the table.
    const std::pair<int, int> samples[] = {{5, 3}, {7, 1200}, {8, 2}, {7, 5}, {6, 4}};
    for (const auto& [main_id, count] : samples) {
        for (int i = 0; i < count; ++i) {
            werte->Append();
            werte->FieldByName("MainID")->SetAsInteger(main_id);
            werte->FieldByName("Wert")->SetAsFloat(i * 1.5);
            werte->Post();
        }
    }
    werte->Close();
    const auto left = [&] {
        std::vector<int> main_ids;
        werte->Open();
        for (werte->First(); !werte->Eof(); werte->Next())
            main_ids.push_back(werte->FieldByName("MainID")->AsInteger());
        werte->Close();
        std::sort(main_ids.begin(), main_ids.end());
        return main_ids;
    };

    ASSERT_EQ(Exec("delete from " + werte->TableName() + " where MainID= 7"), 0);
    EXPECT_EQ(query_.RowsAffected(), 1205);
    EXPECT_EQ(left(), (std::vector<int>{5, 5, 5, 6, 6, 6, 6, 8, 8}));

    ASSERT_EQ(Exec("DELETE FROM " + werte->TableName() + " WHERE MainID = 7"), 0);
    EXPECT_EQ(query_.RowsAffected(), 0);
    ASSERT_EQ(Exec("DELETE FROM " + werte->TableName() + " WHERE MainID < 8"), 0);
    EXPECT_EQ(query_.RowsAffected(), 7);
    EXPECT_EQ(left(), (std::vector<int>{8, 8}));

    // Rows of a join stand for no row of one table.
    const std::string name = werte->TableName();
    EXPECT_EQ(Exec("DELETE FROM " + name + " x, " + name + " y"), 20296);
    EXPECT_EQ(Exec("DELETE FROM " + name + " x y"), 30225);
    ASSERT_EQ(Exec("DELETE FROM " + name), 0);
    EXPECT_EQ(query_.RowsAffected(), 2);
}

// Rows with BLOBs change and go by record id while their BLOBs stay whole;
// a statement that fails at a later row takes back the rows it changed
// before, and the prepared statement runs on afterwards.
TEST_P(SQLDml, UpdateAndDeleteKeepBlobsAndTakeBackAFailedStatement) {
    auto table = db_.MakeTable("bt");
    table->FieldDefs().Add("id", TFieldType::ftInteger);
    table->FieldDefs().Add("k", TFieldType::ftInteger);
    table->FieldDefs().Add("memo", TFieldType::ftMemo);
    table->FieldDefs().Add("pic", TFieldType::ftBlob);
    table->IndexDefs().Add("iid", "id", db::Option(db::TIndexOption::ixUnique));
    table->IndexDefs().Add("ik", "k", 0);
    table->CreateTable();
    const std::string name = table->TableName();
    // Long memos take BLOB pages of their own, short ones stay small.
    const auto memo_of = [](int id) { return std::string(id % 2 ? 40 : 5000, 'a' + id); };
    const auto pic_of = [](int id) {
        return std::string(static_cast<std::size_t>(id) * 700, '\x7f');
    };
    table->Open();
    for (int id : {1, 2, 3, 4, 5, 30}) {
        table->Append();
        table->FieldByName("id")->SetAsInteger(id);
        table->FieldByName("k")->SetAsInteger(id);
        table->FieldByName("memo")->SetAsString(memo_of(id));
        table->FieldByName("pic")->SetAsString(pic_of(id));
        table->Post();
    }
    table->Close();
    struct Stored {
        int id;
        int k;
        bool memo_kept;
        bool pic_kept;
        bool operator==(const Stored&) const = default;
    };
    // Every row (by id), whether its BLOBs are those it was given.
    const auto stored = [&] {
        std::vector<Stored> rows;
        table->Open();
        for (table->First(); !table->Eof(); table->Next()) {
            const int id = table->FieldByName("id")->AsInteger() % 100;
            rows.push_back({table->FieldByName("id")->AsInteger(),
                            table->FieldByName("k")->AsInteger(),
                            table->FieldByName("memo")->AsString() == memo_of(id),
                            table->FieldByName("pic")->AsString() == pic_of(id)});
        }
        table->Close();
        std::sort(rows.begin(), rows.end(),
                  [](const Stored& a, const Stored& b) { return a.id < b.id; });
        return rows;
    };

    zeb::TZEBQuery update;
    update.SetDatabaseName(db_.DatabaseName());
    update.SQL().SetText("UPDATE " + name + " SET k = k + 10 WHERE k < :below");
    const auto raise_keys = [&](int below) {
        update.Params().ParamByName("below").SetAsInteger(below);
        update.ExecSQL();
        return update.RowsAffected();
    };
    // Each changed key moves past the rows still to come in the order of k
    // and still passes the condition: every row changes once all the same.
    EXPECT_EQ(raise_keys(20), 5);
    EXPECT_EQ(raise_keys(4), 0);
    const std::vector<Stored> raised{{1, 11, true, true}, {2, 12, true, true},
                                     {3, 13, true, true}, {4, 14, true, true},
                                     {5, 15, true, true}, {30, 30, true, true}};
    EXPECT_EQ(stored(), raised);

    // ids 1 and 2 become 10 and 20; 3 would become 30, which another row
    // holds. On a disk database nothing of the statement stays (a MEMORY
    // table has no statement transaction: what changed before stays).
    query_.SQL().SetText("UPDATE " + name + " SET id = id * 10 WHERE id < 6");
    std::int32_t refused = 0;
    try {
        query_.ExecSQL();
    } catch (const zeb::EZEBEngineError& error) {
        refused = error.ErrorCode();
    }
    EXPECT_EQ(refused, -8);
    if (db_.Component() == nullptr) return;
    EXPECT_EQ(stored(), raised);
    EXPECT_EQ(raise_keys(12), 1);  // id 1: k 11 becomes 21

    // A BLOB column set by the statement, the other kept.
    ASSERT_EQ(Exec("UPDATE " + name + " SET memo = 'short', id = id + 100 WHERE id = 2"), 0);
    table->Open();
    ASSERT_TRUE(table->Locate("id", rtl::Variant(102), {}));
    EXPECT_EQ(table->FieldByName("memo")->AsString(), "short");
    EXPECT_EQ(table->FieldByName("pic")->AsString(), pic_of(2));
    table->Close();

    zeb::TZEBQuery remove;
    remove.SetDatabaseName(db_.DatabaseName());
    remove.SQL().SetText("DELETE FROM " + name + " WHERE k > :above");
    remove.Params().ParamByName("above").SetAsInteger(14);
    remove.ExecSQL();
    EXPECT_EQ(remove.RowsAffected(), 3);  // ids 1, 5 and 30
    EXPECT_EQ(stored(), (std::vector<Stored>{
                            {3, 13, true, true}, {4, 14, true, true}, {102, 12, false, true}}));
    update.Disconnect();
    remove.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Engines, SQLDml, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const auto& info) { return testing_support::KindName(info.param); });

// ---- A multi-user disk database: statement transactions, locks, retries
// --------------------------

class PolicyQuery final : public zeb::TZEBSQLQuery {
  public:
    zeb::TZEBDatabase* SQLDatabase() override { return database; }
    const std::string& SQLSessionName() const override { return session_name; }
    const std::string& SQLDatabaseName() const override { return database_name; }
    bool SQLRequestLive() const override { return false; }
    bool SQLInMemory() const override { return false; }
    const zeb::TZEBLockRetryPolicy& SQLLockRetryPolicy() const override { return policy; }

    zeb::TZEBDatabase* database = nullptr;
    std::string session_name;
    std::string database_name;
    zeb::TZEBLockRetryPolicy policy;
};

// Two connections a and b on one file, each with a table t(a, b) where b is
// unique; the statements run on a through the processor, with every wait on
// the fake sleeper.
class SQLDmlTwoConnections : public ::testing::Test {
  protected:
    static constexpr std::uint32_t kAttemptPause = 777;

    SQLDmlTwoConnections() : disk_policy_(testing_support::QuickRetryPolicy()) {
        zeb::StartupEngine();
        static std::atomic<int> counter{0};
        const std::string stem = "dml" + std::to_string(++counter);
        for (auto* database : {&a_, &b_}) {
            const std::string name = stem + (database == &a_ ? "a" : "b");
            database->SetName(name);
            database->SetDatabaseName(name);
            database->SetEnvironment(env_.environment, disk_policy_);
            database->MultiUser = true;
            database->SetDatabaseFileName(dir_.File("station.zeb"));
        }
        a_.CreateDatabase();
        a_.Open();
        b_.Open();
        query_.database = &a_;
        query_.database_name = a_.DatabaseName();
        query_.policy.Sleeper = &env_.sleeper;
        query_.policy.StatementLockTries = 4;
        query_.policy.StatementLockDelayMs = 3;
        query_.policy.UpdateAttempts = 5;
        query_.policy.UpdateAttemptPauseMs = kAttemptPause;

        ta_ = Table(a_);
        ta_->FieldDefs().Add("a", TFieldType::ftInteger);
        ta_->FieldDefs().Add("b", TFieldType::ftInteger);
        ta_->IndexDefs().Add("ib", "b", db::Option(db::TIndexOption::ixUnique));
        ta_->CreateTable();
        ta_->Open();
        for (const Row& row : kRows) {
            ta_->Append();
            ta_->FieldByName("a")->SetAsInteger(row.first);
            ta_->FieldByName("b")->SetAsInteger(row.second);
            ta_->Post();
        }
        ta_->Close();
        tb_ = Table(b_);
    }
    ~SQLDmlTwoConnections() override {
        processor_.reset();
        ta_.reset();
        tb_.reset();
        a_.Close();
        b_.Close();
    }

    static std::unique_ptr<zeb::TZEBTable> Table(zeb::TZEBDatabase& database) {
        auto table = std::make_unique<zeb::TZEBTable>();
        table->SetDatabaseName(database.DatabaseName());
        table->SetTableName("t");
        return table;
    }
    // The native code of an engine error, the code of a failed record
    // operation (-1 .. -13), or 0.
    std::int32_t Run(const std::string& sql, std::string* message = nullptr) {
        processor_->SetSQLText(sql);
        try {
            return EngineErrorCode([&] { processor_->ExecSQL(); }, message);
        } catch (const zeb::EZEBEngineError& error) {
            if (message != nullptr) *message = error.Message();
            return error.ErrorCode();
        }
    }
    std::vector<Row> Rows() { return ReadRows(*ta_); }
    int AttemptPauses() const {
        const auto calls = env_.sleeper.Calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), kAttemptPause));
    }

    const std::vector<Row> kRows{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 30}};

    testing_support::FakeEnvironment env_;
    zeb::TZEBDiskRetryPolicy disk_policy_;
    testing_support::TempDir dir_;
    zeb::TZEBDatabase a_;
    zeb::TZEBDatabase b_;
    PolicyQuery query_;
    std::unique_ptr<zeb::TZEBLocalSQLProcessor> processor_ =
        std::make_unique<zeb::TZEBLocalSQLProcessor>(query_);
    std::unique_ptr<zeb::TZEBTable> ta_;
    std::unique_ptr<zeb::TZEBTable> tb_;
};

TEST_F(SQLDmlTwoConnections, AFailingRowLeavesTheTableAsItWasAndIsNotRetried) {
    // The third row meets the unique b = 30 of the fifth.
    EXPECT_EQ(Run("UPDATE t SET b = a * 10 WHERE a < 5 ORDER BY a"), -8);
    EXPECT_EQ(Rows(), kRows);
    // A constraint violation is no matter of waiting.
    EXPECT_EQ(AttemptPauses(), 0);

    EXPECT_EQ(Run("INSERT INTO t SELECT a, b + 1 FROM t"), -8);
    EXPECT_EQ(Rows(), kRows);

    // VALUES rows are posted one by one: those before the failure stay.
    EXPECT_EQ(Run("INSERT INTO t VALUES (6, 6), (7, 30), (8, 8)"), -8);
    EXPECT_EQ(Rows().size(), kRows.size() + 1);
}

TEST_F(SQLDmlTwoConnections, EachRunChangesTheRowsAsTheOtherConnectionLeftThem) {
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(Run("UPDATE t SET a = a + 1 WHERE b <= 2"), 0);
        EXPECT_EQ(processor_->RowsAffected(), 2);
        // b changes a row a's statement changed and deletes one it did not.
        tb_->Open();
        ASSERT_TRUE(tb_->Locate("b", rtl::Variant(2), {}));
        tb_->Edit();
        tb_->FieldByName("a")->SetAsInteger(tb_->FieldByName("a")->AsInteger() * 10);
        tb_->Post();
        if (run == 0 && tb_->Locate("b", rtl::Variant(3), {})) tb_->Delete();
        tb_->Close();
    }
    // a: 1 -> 2 -> 3; 2 -> 3 -> 30 -> 31 -> 310; the row of b = 3 is gone.
    EXPECT_EQ(Rows(), (std::vector<Row>{{3, 1}, {4, 4}, {5, 30}, {310, 2}}));
    ASSERT_EQ(Run("DELETE FROM t WHERE a > 300"), 0);
    EXPECT_EQ(processor_->RowsAffected(), 1);
    EXPECT_EQ(Rows(), (std::vector<Row>{{3, 1}, {4, 4}, {5, 30}}));
}

TEST_F(SQLDmlTwoConnections, InsideATransactionRollbackUndoesEveryStatement) {
    ASSERT_EQ(Run("START TRANSACTION"), 0);
    ASSERT_EQ(Run("INSERT INTO t VALUES (6, 60), (7, 70)"), 0);
    ASSERT_EQ(Run("UPDATE t SET a = a + 100"), 0);
    EXPECT_EQ(processor_->RowsAffected(), 7);
    ASSERT_EQ(Run("INSERT INTO t SELECT a, b + 1000 FROM t WHERE a > 105"), 0);
    EXPECT_EQ(processor_->RowsAffected(), 2);
    ASSERT_EQ(Run("DELETE FROM t WHERE a < 103"), 0);
    EXPECT_EQ(processor_->RowsAffected(), 2);
    EXPECT_EQ(Rows().size(), 7u);
    ASSERT_EQ(Run("ROLLBACK"), 0);
    EXPECT_EQ(Rows(), kRows);
}

// A commit on a disk that keeps failing, whose undo fails too: every
// statement that would change the file is refused with 20239 through the
// SQL layer as well, and none writes to the file or its journal, also once
// the disk has room again. (Connection b, which holds the file too, stays
// still: its next step would roll the commit back, as another connection
// does.)
TEST_F(SQLDmlTwoConnections, StatementsAfterAFailedUndoAreRefusedAndWriteNothing) {
    const std::string path = a_.DatabaseFileName();
    for (int k = 0;; ++k) {
        SCOPED_TRACE("writes fail from " + std::to_string(k));
        ASSERT_LT(k, 200) << "no commit failed whose undo failed too";
        ASSERT_EQ(Run("START TRANSACTION"), 0);
        ASSERT_EQ(Run("INSERT INTO t VALUES (6, 60), (7, 70)"), 0);
        ASSERT_EQ(Run("UPDATE t SET a = a + 100 WHERE a < 3"), 0);
        env_.files.FailFrom(testing_support::FakeFileCall::WriteAt, ENOSPC, k);
        const std::int32_t committed = Run("COMMIT");
        env_.files.ClearFaults();
        ASSERT_NE(committed, 0) << "the commit went through before any undo failed";
        if (!a_.LocalSession()->DiskDatabaseData()->DiskPageManager()->RefusesChanges()) {
            ASSERT_EQ(Run("ROLLBACK"), 0);
            continue;
        }
        const std::vector<std::uint8_t> file = env_.files.Contents(path);
        const std::vector<std::uint8_t> journal = env_.files.Contents(path + ".rollback");
        ASSERT_FALSE(journal.empty());
        // CREATE TABLE and DROP TABLE wrap what they meet in an error of
        // their own, with its message.
        const std::pair<const char*, std::int32_t> statements[] = {
            {"ROLLBACK", 20239},
            {"INSERT INTO t VALUES (8, 80)", 20239},
            {"UPDATE t SET a = 9 WHERE a = 1", 20239},
            {"DELETE FROM t WHERE a = 2", 20239},
            {"CREATE INDEX ia ON t (a)", 20239},
            {"CREATE TABLE u (x INTEGER)", 30248},
            {"DROP TABLE t", 30250}};
        for (const auto& [statement, code] : statements) {
            std::string message;
            EXPECT_EQ(Run(statement, &message), code) << statement << ": " << message;
            EXPECT_NE(message.find("a failed commit could not be undone"), std::string::npos)
                << statement << ": " << message;
            EXPECT_TRUE(env_.files.Contents(path) == file) << statement;
            EXPECT_TRUE(env_.files.Contents(path + ".rollback") == journal) << statement;
        }
        return;
    }
}

TEST_F(SQLDmlTwoConnections, ALockedRowIsRetriedAndNoLockStaysAfterTheLastAttempt) {
    tb_->Open();
    tb_->First();
    tb_->Edit();  // b holds the first row

    EXPECT_EQ(Run("UPDATE t SET a = a + 10"), -12);
    EXPECT_EQ(AttemptPauses(), query_.policy.UpdateAttempts - 1);

    // Nothing of a's statement holds b back: b posts (which needs the commit
    // lock a took for each attempt) and edits again.
    tb_->FieldByName("a")->SetAsInteger(99);
    tb_->Post();
    tb_->Last();
    tb_->Edit();
    tb_->FieldByName("a")->SetAsInteger(98);
    tb_->Post();
    tb_->Close();
    std::vector<Row> expected = kRows;
    expected.front().first = 99;
    expected.back().first = 98;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Rows(), expected);

    // Once the row is free, the statement goes through.
    EXPECT_EQ(Run("UPDATE t SET a = a + 10"), 0);
    EXPECT_EQ(processor_->RowsAffected(), 5);
}

TEST_F(SQLDmlTwoConnections, ATableLockedByTheOtherConnectionFailsAfterTheTries) {
    // b's open transaction keeps the table's commit lock from a.
    b_.StartTransaction();
    tb_->Open();
    tb_->First();
    tb_->Edit();
    tb_->FieldByName("a")->SetAsInteger(50);
    tb_->Post();

    std::string message;
    EXPECT_EQ(Run("DELETE FROM t WHERE a = 2", &message), 20223);
    EXPECT_EQ(Plain(message), "Table is locked");
    EXPECT_EQ(Run("UPDATE t SET a = 0"), 20223);
    EXPECT_EQ(Run("INSERT INTO t SELECT a, b + 100 FROM t"), 20224);
    b_.Rollback();
    tb_->Close();

    EXPECT_EQ(Run("DELETE FROM t WHERE a = 2"), 0);
    EXPECT_EQ(processor_->RowsAffected(), 1);
    EXPECT_EQ(Rows().size(), kRows.size() - 1);
}

}  // namespace sql_dml_test
