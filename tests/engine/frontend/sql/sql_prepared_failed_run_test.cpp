// A statement whose run fails part way, the first run of its text or a run
// of a prepared one: the tables its run opened must not stay open behind
// the error, or nobody else could restructure, empty or drop them while the
// query component sits idle. Its next run answers as the text parsed anew.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace sql_prepared_failed_run_test {

using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TableDatabase;

// Every row of an open result, or the error code of the run.
std::string Rows(zeb::TZEBQuery& query, bool open) {
    std::string seen;
    const int code = EngineErrorCode([&] {
        if (!open) {
            query.ExecSQL();
            seen = "rows " + std::to_string(query.RowsAffected());
            return;
        }
        query.Open();
        for (; !query.Eof(); query.Next()) {
            for (int i = 0; i < query.FieldCount(); ++i)
                seen += query.Fields()[i]->AsString() + ";";
            seen += "|";
        }
        query.Close();
    });
    if (code != 0) {
        if (query.Active()) query.Close();
        return "error " + std::to_string(code);
    }
    return seen;
}

class PreparedFailedRun : public ::testing::TestWithParam<Kind> {
  protected:
    PreparedFailedRun() : db_(GetParam()) {
        if (db_.Component() != nullptr) db_.Component()->Open();
        exec_.SetDatabaseName(db_.DatabaseName());
        t_ = db_.Table("T");
        u_ = db_.Table("U");
    }
    ~PreparedFailedRun() override { exec_.Disconnect(); }

    int Exec(const std::string& sql) {
        exec_.SQL().SetText(sql);
        return EngineErrorCode([&] { exec_.ExecSQL(); });
    }
    void Create() {
        ASSERT_EQ(Exec("CREATE TABLE " + t_ + " (ID INTEGER, S VARCHAR(10), PRIMARY KEY pk (ID))"),
                  0);
        ASSERT_EQ(Exec("INSERT INTO " + t_ + " (ID, S) VALUES (1, '4'), (2, '5'), (3, 'x')"), 0);
        ASSERT_EQ(Exec("CREATE TABLE " + u_ + " (ID INTEGER, TID INTEGER)"), 0);
        ASSERT_EQ(Exec("INSERT INTO " + u_ + " (ID, TID) VALUES (10, 1), (11, 3)"), 0);
    }
    std::string Fresh(const std::string& text, bool open, const std::string& v) {
        zeb::TZEBQuery fresh;
        fresh.SetDatabaseName(db_.DatabaseName());
        fresh.SQL().SetText(text);
        fresh.Params().ParamByName("v").SetAsString(v);
        std::string seen = Rows(fresh, open);
        fresh.Disconnect();
        return seen;
    }

    TableDatabase db_;
    zeb::TZEBQuery exec_;
    std::string t_;
    std::string u_;
};

// Each statement runs with a value that works, then with one whose cast
// fails on a row of T (a prepared run, or the first run of the text), then
// with the good value again; after the failed run another component alters,
// empties and drops T, which the idle failed query must not hinder.
TEST_P(PreparedFailedRun, TablesOfAFailedRunAreNotHeldOpen) {
    struct Statement {
        std::string text;
        bool open;
    };
    const std::string& t = t_;
    const std::string& u = u_;
    const std::vector<Statement> statements = {
        {"SELECT ID FROM " + t + " WHERE ID > CAST(:v AS INTEGER) ORDER BY ID", true},
        {"SELECT ID FROM " + t + " WHERE CAST(S AS INTEGER) > CAST(:v AS INTEGER)", true},
        {"SELECT x.ID, y.ID FROM " + t + " x JOIN " + u +
             " y ON y.TID = x.ID WHERE CAST(x.S AS INTEGER) + y.ID > CAST(:v AS INTEGER)",
         true},
        {"SELECT COUNT(*) FROM " + t + " WHERE CAST(S AS INTEGER) > CAST(:v AS INTEGER)", true},
        {"UPDATE " + t + " SET S = S WHERE CAST(S AS INTEGER) > CAST(:v AS INTEGER)", false},
        {"DELETE FROM " + u + " WHERE TID IN (SELECT ID FROM " + t +
             " WHERE CAST(S AS INTEGER) > CAST(:v AS INTEGER))",
         false},
    };
    // The first value passes every row (the casts of 'x' come only after
    // the first condition fails for the SELECTs over ID); the second fails.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"first", "99"}, {"fails", "y"}, {"again", "99"}};
    using Change = std::function<int()>;
    const std::vector<std::pair<std::string, Change>> changes = {
        {"alter", [&] { return Exec("ALTER TABLE " + t + " ADD (Q INTEGER)"); }},
        {"empty",
         [&] {
             zeb::TZEBTable table;
             table.SetDatabaseName(db_.DatabaseName());
             table.SetTableName(t);
             return EngineErrorCode([&] { table.EmptyTable(); });
         }},
        {"drop", [&] { return Exec("DROP TABLE " + t); }},
    };
    for (const Statement& statement : statements) {
        SCOPED_TRACE(statement.text);
        for (const auto& [change_name, change] : changes) {
            SCOPED_TRACE(change_name);
            Create();
            zeb::TZEBQuery prepared;
            prepared.SetDatabaseName(db_.DatabaseName());
            prepared.SQL().SetText(statement.text);
            for (const bool rerun : {true, false}) {
                for (const auto& [name, v] : values) {
                    // The first value only for a prepared run of the failing one.
                    if (!rerun && name == "first") continue;
                    SCOPED_TRACE(name);
                    prepared.Params().ParamByName("v").SetAsString(v);
                    const std::string seen = Rows(prepared, statement.open);
                    EXPECT_EQ(seen, Fresh(statement.text, statement.open, v));
                    if (name == "fails") {
                        EXPECT_EQ(seen.rfind("error", 0), 0U) << seen;
                    }
                }
                if (rerun) {
                    // Fails once more, as the first run of its text this time.
                    prepared.Params().ParamByName("v").SetAsString("y");
                    prepared.SQL().SetText(statement.text + " ");
                    EXPECT_EQ(Rows(prepared, statement.open).rfind("error", 0), 0U);
                }
            }
            // Idle after a failed run: the table is another's to change.
            prepared.Params().ParamByName("v").SetAsString("y");
            EXPECT_EQ(Rows(prepared, statement.open).rfind("error", 0), 0U);
            EXPECT_EQ(change(), 0);
            prepared.Disconnect();
            Exec("DROP TABLE " + t);
            ASSERT_EQ(Exec("DROP TABLE " + u), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PreparedFailedRun, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const auto& info) { return testing_support::KindName(info.param); });

}  // namespace sql_prepared_failed_run_test
