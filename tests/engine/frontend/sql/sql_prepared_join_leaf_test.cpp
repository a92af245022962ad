// A prepared join over a chain of small tables holds a table's rows in
// memory by key and may take them again at its next run. Each run after a
// change that leaves the row count as it was (by this session, another
// session on the same file, another component, inside a transaction and
// after its rollback) and after a parameter of a table's filter or a join
// condition changed must answer as the same text parsed anew.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "engine/frontend/sql/sql_command.h"
#include "engine/frontend/sql/sql_processor.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/temp_dir.h"

namespace {

using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TableDatabase;

// Every row, or the error code when the run fails.
std::vector<std::string> Rows(zeb::TZEBQuery& query) {
    std::vector<std::string> rows;
    const int code = EngineErrorCode([&] {
        query.Open();
        for (; !query.Eof(); query.Next()) {
            std::string row;
            for (int i = 0; i < query.FieldCount(); ++i) row += query.Fields()[i]->AsString() + ";";
            rows.push_back(row);
        }
        query.Close();
    });
    if (code != 0) {
        if (query.Active()) query.Close();
        return {"error " + std::to_string(code)};
    }
    return rows;
}

class PreparedJoinLeafRows : public ::testing::TestWithParam<Kind> {
  protected:
    PreparedJoinLeafRows() : db_(GetParam()) {
        if (db_.Component() != nullptr) {
            db_.Component()->Open();
            // Another session on the same file.
            other_session_.SetSessionName("JoinLeafRowsOther");
            other_.SetSessionName("JoinLeafRowsOther");
            other_.SetName("JoinLeafRowsOtherDb");
            other_.SetDatabaseName("JoinLeafRowsOtherDb");
            other_.SetDatabaseFileName(db_.Component()->DatabaseFileName());
            other_.Open();
            other_writer_.SetSessionName("JoinLeafRowsOther");
            other_writer_.SetDatabaseName("JoinLeafRowsOtherDb");
        }
        writer_.SetDatabaseName(db_.DatabaseName());
        t_ = db_.Table("T");
        u_ = db_.Table("U");
        Exec(writer_,
             "CREATE TABLE " + t_ + " (ID INTEGER, K INTEGER, V INTEGER, PRIMARY KEY pk (ID))");
        Exec(writer_, "INSERT INTO " + t_ +
                          " (ID, K, V) VALUES (1, 1, 10), (2, 1, 20), (3, 2, 30), (4, 2, 40)");
        Exec(writer_, "CREATE TABLE " + u_ + " (ID INTEGER, K INTEGER, PRIMARY KEY pk (ID))");
        Exec(writer_, "INSERT INTO " + u_ + " (ID, K) VALUES (1, 1), (2, 1), (3, 2), (4, 2)");
    }
    ~PreparedJoinLeafRows() override {
        writer_.Disconnect();
        if (db_.Component() != nullptr) {
            other_writer_.Disconnect();
            other_.Close();
        }
    }

    static void Exec(zeb::TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql);
        ASSERT_EQ(EngineErrorCode([&] { query.ExecSQL(); }), 0) << sql;
    }

    TableDatabase db_;
    zeb::TZEBQuery writer_;
    zeb::TZEBSession other_session_;
    zeb::TZEBDatabase other_;
    zeb::TZEBQuery other_writer_;
    std::string t_;
    std::string u_;
};

TEST_P(PreparedJoinLeafRows, RunsAnswerAsTheTextParsedAnewAfterEveryChange) {
    const bool disk = db_.Component() != nullptr;
    const std::string& t = t_;
    // Chains whose tables are read into memory by key (each no larger than
    // the rows joined so far), with the parameter nowhere, in a table's
    // filter, and in a join condition.
    const std::vector<std::string> texts = {
        "SELECT a.ID, b.V, c.V FROM " + t + " a JOIN " + t + " b ON b.ID = a.ID JOIN " + t +
            " c ON c.ID = b.ID WHERE a.V <> :v",
        "SELECT a.ID, b.V, c.V FROM " + t + " a JOIN " + t + " b ON b.ID = a.ID JOIN " + t +
            " c ON c.ID = b.ID WHERE c.V > :v",
        "SELECT a.ID, b.V, c.ID FROM " + t + " a JOIN " + t + " b ON b.ID = a.ID JOIN " + t +
            " c ON c.ID = b.ID AND c.V > :v",
        "SELECT a.ID, b.V FROM " + t + " a LEFT JOIN " + t + " b ON b.ID = a.ID AND b.V > :v",
        // Keys met twice on both sides: the pairs come in the order of the
        // input the join chose to walk, which follows the row counts.
        "SELECT u.ID, x.ID FROM " + u_ + " u JOIN " + t + " x ON x.K = u.K WHERE u.ID <> :v",
    };
    std::vector<std::unique_ptr<zeb::TZEBQuery>> prepared;
    for (const std::string& text : texts) {
        prepared.push_back(std::make_unique<zeb::TZEBQuery>());
        prepared.back()->SetDatabaseName(db_.DatabaseName());
        prepared.back()->SQL().SetText(text);
    }
    auto component_edit = [&](int id, int value) {
        zeb::TZEBTable table;
        table.SetDatabaseName(db_.DatabaseName());
        table.SetTableName(t);
        table.Open();
        ASSERT_TRUE(table.Locate("ID", rtl::Variant(id), {}));
        table.Edit();
        table.FieldByName("V")->SetAsInteger(value);
        table.Post();
        table.Close();
    };
    struct Step {
        std::string name;
        std::function<void()> change;
        bool disk_only = false;
    };
    const std::vector<Step> steps = {
        {"nothing", [] {}},
        {"a value changed by this session",
         [&] { Exec(writer_, "UPDATE " + t + " SET V = 25 WHERE ID = 2"); }},
        {"a key changed by this session",
         [&] { Exec(writer_, "UPDATE " + t + " SET ID = 9 WHERE ID = 3"); }},
        {"a row deleted and another inserted",
         [&] {
             Exec(writer_, "DELETE FROM " + t + " WHERE ID = 1");
             Exec(writer_, "INSERT INTO " + t + " (ID, K, V) VALUES (1, 1, 5)");
         }},
        {"a value changed by another component", [&] { component_edit(4, 3); }},
        {"a value changed in this session's transaction",
         [&] {
             db_.Component()->StartTransaction();
             Exec(writer_, "UPDATE " + t + " SET V = 1 WHERE ID = 2");
         },
         true},
        {"the transaction rolled back", [&] { db_.Component()->Rollback(); }, true},
        {"a value changed by another session",
         [&] { Exec(other_writer_, "UPDATE " + t + " SET V = 2 WHERE ID = 9"); }, true},
        {"a key changed in another session's transaction",
         [&] {
             other_.StartTransaction();
             Exec(other_writer_, "UPDATE " + t + " SET ID = 7 WHERE ID = 4");
         },
         true},
        {"the other session's transaction committed", [&] { other_.Commit(true); }, true},
        {"a value changed in another session's transaction",
         [&] {
             other_.StartTransaction();
             Exec(other_writer_, "UPDATE " + t + " SET V = 50 WHERE ID = 1");
         },
         true},
        {"the other session's transaction rolled back", [&] { other_.Rollback(); }, true},
        {"a row deleted", [&] { Exec(writer_, "DELETE FROM " + t + " WHERE ID = 1"); }},
    };
    for (const Step& step : steps) {
        if (step.disk_only && !disk) continue;
        SCOPED_TRACE("after " + step.name);
        step.change();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            for (const int v : {0, 15, 15, 0}) {
                zeb::TZEBQuery fresh;
                fresh.SetDatabaseName(db_.DatabaseName());
                fresh.SQL().SetText(texts[i]);
                fresh.Params().ParamByName("v").SetAsInteger(v);
                prepared[i]->Params().ParamByName("v").SetAsInteger(v);
                EXPECT_EQ(Rows(*prepared[i]), Rows(fresh)) << "v = " << v;
                EXPECT_TRUE(prepared[i]->Processor()->Command() != nullptr &&
                            prepared[i]->Processor()->Command()->KeepsResult());
            }
        }
    }
    for (auto& query : prepared) query->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Engines, PreparedJoinLeafRows, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::Memory ? std::string("Memory")
                                                               : std::string("Disk");
                         });

}  // namespace

namespace {

// Two connections share one file as two programs would. Inside its own
// transaction the reader keeps its prepared join's tables open; what the
// writer changes and commits meanwhile (the row count unchanged) must show
// at the reader's next run.
TEST(PreparedJoinLeafRowsShared, RunsInATransactionSeeWhatAnotherConnectionCommitted) {
    zeb::StartupEngine();
    testing_support::FakeEnvironment env;
    testing_support::TempDir dir;
    zeb::TZEBDatabase writer;
    zeb::TZEBDatabase reader;
    for (auto* database : {&writer, &reader}) {
        const std::string name = database == &writer ? "joinleafw" : "joinleafr";
        database->SetName(name);
        database->SetDatabaseName(name);
        database->SetEnvironment(env.environment);
        database->MultiUser = true;
        database->SetDatabaseFileName(dir.File("station.zeb"));
    }
    writer.CreateDatabase();
    writer.Open();
    reader.Open();
    zeb::TZEBQuery theirs;
    theirs.SetDatabaseName(writer.DatabaseName());
    auto exec = [](zeb::TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql);
        ASSERT_EQ(EngineErrorCode([&] { query.ExecSQL(); }), 0) << sql;
    };
    exec(theirs, "CREATE TABLE T (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))");
    exec(theirs, "INSERT INTO T (ID, V) VALUES (1, 10), (2, 20), (3, 30), (4, 40)");
    const std::string text =
        "SELECT a.ID, b.V, c.V FROM T a JOIN T b ON b.ID = a.ID JOIN T c ON c.ID = b.ID "
        "WHERE a.V <> :v";
    zeb::TZEBQuery prepared;
    prepared.SetDatabaseName(reader.DatabaseName());
    prepared.SQL().SetText(text);
    const std::vector<std::string> changes = {
        "UPDATE T SET V = 25 WHERE ID = 2",
        "UPDATE T SET ID = 9 WHERE ID = 3",
        "DELETE FROM T WHERE ID = 1",
        "INSERT INTO T (ID, V) VALUES (1, 5)",
    };
    reader.StartTransaction();
    for (std::size_t change = 0; change <= changes.size(); ++change) {
        SCOPED_TRACE(change);
        for (const int v : {0, 0}) {
            zeb::TZEBQuery fresh;
            fresh.SetDatabaseName(reader.DatabaseName());
            fresh.SQL().SetText(text);
            fresh.Params().ParamByName("v").SetAsInteger(v);
            prepared.Params().ParamByName("v").SetAsInteger(v);
            EXPECT_EQ(Rows(prepared), Rows(fresh));
        }
        if (change < changes.size()) exec(theirs, changes[change]);
    }
    reader.Rollback();
    prepared.Disconnect();
    theirs.Disconnect();
    reader.Close();
    writer.Close();
}

}  // namespace
