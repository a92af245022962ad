// A prepared SELECT over joins keeps its operator tree, its result tables and
// its open tables between runs and fills them again. Every run must show what
// the same text parsed anew shows, in the same order, while rows, indexes,
// columns and whole tables change between the runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/operators/query_operator.h"
#include "engine/frontend/sql/query.h"
#include "engine/frontend/sql/sql_command.h"
#include "engine/frontend/sql/sql_processor.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace sql_prepared_join_test {

using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TableDatabase;

// The field names, then every field of every row as text, in the result's
// order.
std::vector<std::string> OpenAndReadRows(zeb::TZEBQuery& query) {
    query.Open();
    std::vector<std::string> rows(1);
    for (int i = 0; i < query.FieldCount(); ++i)
        rows.front() += query.Fields()[i]->FieldName() + ";";
    for (; !query.Eof(); query.Next()) {
        std::string row;
        for (int i = 0; i < query.FieldCount(); ++i) row += query.Fields()[i]->AsString() + ";";
        rows.push_back(row);
    }
    query.Close();
    return rows;
}

// Two tables A(ID, G, V) and B(ID, AID, W) on the MEMORY database or a disk
// database; B.AID points into A, NULL in some rows.
class PreparedJoin : public ::testing::TestWithParam<Kind> {
  protected:
    PreparedJoin() : db_(GetParam()) {
        if (db_.Component() != nullptr) db_.Component()->Open();
        query_.SetDatabaseName(db_.DatabaseName());
        a_ = db_.Table("A");
        b_ = db_.Table("B");
        CreateA();
        CreateB();
    }
    ~PreparedJoin() override { query_.Disconnect(); }

    void Exec(const std::string& sql) {
        query_.SQL().SetText(sql);
        ASSERT_EQ(EngineErrorCode([&] { query_.ExecSQL(); }), 0) << sql;
    }
    void CreateA() {
        Exec("CREATE TABLE " + a_ + " (ID INTEGER, G INTEGER, V VARCHAR(8), PRIMARY KEY pk (ID))");
        Exec("INSERT INTO " + a_ +
             " (ID, G, V) VALUES (1, 7, 'a'), (2, 7, 'b'), (3, 8, 'c'), (4, NULL, 'd'), "
             "(5, 9, 'e')");
    }
    void CreateB() {
        Exec("CREATE TABLE " + b_ + " (ID INTEGER, AID INTEGER, W INTEGER, PRIMARY KEY pk (ID))");
        Exec("INSERT INTO " + b_ +
             " (ID, AID, W) VALUES (10, 1, 5), (11, 1, 9), (12, 2, 7), (13, NULL, 8), "
             "(14, 3, 1), (15, 6, 4), (16, 3, NULL)");
    }
    void OtherConnectionAddsToB(int id, int aid) {
        zeb::TZEBDatabase* database = db_.Component();
        if (database == nullptr) return;
        zeb::TZEBDatabase other;
        other.SetDatabaseName(db_.DatabaseName() + "_other");
        other.SetDatabaseFileName(database->DatabaseFileName());
        other.Open();
        zeb::TZEBTable theirs;
        theirs.SetDatabaseName(other.DatabaseName());
        theirs.SetTableName(b_);
        theirs.Open();
        theirs.Append();
        theirs.FieldByName("ID")->SetAsInteger(id);
        theirs.FieldByName("AID")->SetAsInteger(aid);
        theirs.FieldByName("W")->SetAsInteger(6);
        theirs.Post();
        theirs.Close();
        other.Close();
    }
    void ChangeIndexOfB(bool add) {
        zeb::TZEBTable other;
        other.SetDatabaseName(db_.DatabaseName());
        other.SetTableName(b_);
        if (add) {
            other.AddIndex("IAID", "AID");
        } else {
            other.DeleteIndex("IAID");
        }
    }

    TableDatabase db_;
    zeb::TZEBQuery query_;
    std::string a_;
    std::string b_;
};

// Each shape runs three ways: with joins below the root holding their rows
// in memory, filling result tables, and with room for so few values that,
// once the tables grow, a kept join gives up holding at a refill and fills a
// result table instead.
TEST_P(PreparedJoin, RunsOfAKeptJoinAnswerAsTheTextParsedAnew) {
    struct RestoreLimit {
        std::int64_t limit = zeb::TZEBAO::HeldValueLimit();
        ~RestoreLimit() { zeb::TZEBAO::SetHeldValueLimit(limit); }
    } restore;
    const std::string& a = a_;
    const std::string& b = b_;
    struct Shape {
        std::string text;
        std::vector<int> values;  // :v of each run
    };
    const std::vector<Shape> shapes = {
        {"SELECT x.ID, y.W FROM " + a + " x JOIN " + b + " y ON y.AID = x.ID WHERE x.G = :v",
         {7, 8, 9}},
        {"SELECT x.ID, y.ID, z.W FROM " + a + " x JOIN " + a + " y ON y.ID = x.ID JOIN " + b +
             " z ON z.AID = y.ID WHERE z.W > :v",
         {0, 5, 100}},
        {"SELECT x.V, z.ID FROM " + a + " x, " + b + " z WHERE z.AID = x.ID AND x.G <> :v", {7, 9}},
        // A condition on both inputs beside the key, and a computed column.
        {"SELECT x.ID * 2 AS D, y.W FROM " + a + " x JOIN " + b +
             " y ON y.AID = x.ID AND y.W > x.G WHERE x.ID < :v",
         {3, 10}},
        {"SELECT y.*, x.V FROM " + a + " x JOIN " + b + " y ON y.AID = x.ID WHERE y.W <> :v",
         {5, 7}},
        {"SELECT x.ID, y.W FROM " + a + " x LEFT OUTER JOIN " + b +
             " y ON y.AID = x.ID AND y.W > :v",
         {4, 0}},
        {"SELECT x.ID, y.ID FROM " + a + " x RIGHT OUTER JOIN " + b +
             " y ON y.AID = x.ID AND x.G = :v",
         {7, 8}},
        {"SELECT x.ID, y.ID FROM " + a + " x FULL OUTER JOIN " + b +
             " y ON y.AID = x.ID WHERE x.ID > :v OR y.AID IS NULL",
         {0, 3}},
        {"SELECT x.ID, y.W FROM " + a + " x JOIN " + b +
             " y ON y.AID = x.ID WHERE y.W >= :v ORDER BY y.W DESC, x.ID",
         {0, 6}},
        // Ties on both sides: the rows come outer input first, so the join
        // must take its inputs the way a fresh one would, also when equal.
        {"SELECT x.ID, y.ID FROM " + a + " x JOIN " + a + " y ON y.G = x.G WHERE y.ID < :v",
         {3, 6, 3, 6}},
    };
    int next_id = 100;
    const std::vector<std::function<void()>> changes = {
        [&] { Exec("INSERT INTO " + b + " (ID, AID, W) VALUES (20, 2, 3), (21, 5, 9)"); },
        [&] { Exec("UPDATE " + b + " SET AID = NULL WHERE ID = 10"); },
        [&] { Exec("UPDATE " + a + " SET G = 8 WHERE ID = 1"); },
        [&] { Exec("DELETE FROM " + b + " WHERE W = 9"); },
        // Enough rows that a join puts its inputs the other way round.
        [&] {
            for (int i = 0; i < 12; ++i, ++next_id)
                Exec("INSERT INTO " + a + " (ID, G, V) VALUES (" + std::to_string(next_id) +
                     ", 7, 'n')");
        },
        [&] { OtherConnectionAddsToB(30, 3); },
        // Rows of a transaction, seen by the runs inside it and gone after
        // its rollback.
        [&] {
            if (db_.Component() != nullptr) db_.Component()->StartTransaction();
            Exec("INSERT INTO " + b + " (ID, AID, W) VALUES (40, 2, 6), (41, NULL, 6)");
            Exec("UPDATE " + a + " SET G = 9 WHERE ID = 2");
        },
        [&] {
            if (db_.Component() != nullptr) db_.Component()->Rollback();
        },
        [&] { ChangeIndexOfB(true); },
        [&] { Exec("INSERT INTO " + b + " (ID, AID, W) VALUES (31, 1, 2)"); },
        [&] { ChangeIndexOfB(false); },
        [&] { Exec("ALTER TABLE " + b + " ADD (Extra INTEGER DEFAULT 3)"); },
        [&] {
            Exec("DROP TABLE " + b);
            CreateB();
        },
        [&] { Exec("DELETE FROM " + a); },
    };
    for (const std::int64_t limit : {restore.limit, std::int64_t{0}, std::int64_t{16}})
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(shape.text);
            SCOPED_TRACE(limit);
            zeb::TZEBAO::SetHeldValueLimit(limit);
            zeb::TZEBQuery prepared;
            prepared.SetDatabaseName(db_.DatabaseName());
            prepared.SQL().SetText(shape.text);
            const zeb::TZEBSQLCommand* last = nullptr;
            bool ran_kept = false;
            for (std::size_t change = 0; change <= changes.size(); ++change) {
                SCOPED_TRACE(change);
                for (const int value : shape.values) {
                    SCOPED_TRACE(value);
                    prepared.Params().ParamByName("v").SetAsInteger(value);
                    const std::vector<std::string> kept_rows = OpenAndReadRows(prepared);
                    zeb::TZEBQuery fresh;
                    fresh.SetDatabaseName(db_.DatabaseName());
                    fresh.SQL().SetText(shape.text);
                    fresh.Params().ParamByName("v").SetAsInteger(value);
                    EXPECT_EQ(kept_rows, OpenAndReadRows(fresh));
                    const zeb::TZEBSQLCommand* command = prepared.Processor()->Command();
                    // The tree is kept after every run, and runs again unparsed.
                    EXPECT_TRUE(command->KeepsResult());
                    ran_kept = ran_kept || command == last;
                    last = command;
                }
                if (change < changes.size()) changes[change]();
            }
            EXPECT_TRUE(ran_kept);
            prepared.Disconnect();
            Exec("DROP TABLE " + a);
            Exec("DROP TABLE " + b);
            CreateA();
            CreateB();
        }
}

INSTANTIATE_TEST_SUITE_P(Engines, PreparedJoin, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const auto& info) { return testing_support::KindName(info.param); });

}  // namespace sql_prepared_join_test
