// A prepared join over a chain of small tables holds a table's rows in
// memory by key and may take them again at its next run. Each run after a
// change that leaves the row count as it was (by this session, another
// session on the same file, another component, inside a transaction and
// after its rollback) and after a parameter of a table's filter or a join
// condition changed must answer as the same text parsed anew.

#include <gtest/gtest.h>

#include <cmath>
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
#include "platform/rtl/scope_guard.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/engine/other_session.h"
#include "tests/support/engine/query_rows.h"
#include "tests/support/engine/second_program_writer.h"
#include "tests/support/engine/shared_file_connections.h"
#include "tests/support/platform/temp_dir.h"

namespace sql_prepared_join_leaf_test {

using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::QueryRowsOrError;
using testing_support::TableDatabase;

class PreparedJoinLeafRows : public ::testing::TestWithParam<Kind> {
  protected:
    // Builds the tables each TEST_P starts from. For the disk kind db_ has a component: it is
    // opened first, and a second session on the same file is attached through other_session_,
    // other_ and other_writer_. For the memory kind Component() is null and none of that is set
    // up.
    PreparedJoinLeafRows() : db_(GetParam()) {
        if (db_.Component() != nullptr) {
            db_.Component()->Open();
            // Another session on the same file.
            testing_support::OpenOtherSession(other_session_, other_, other_writer_,
                                              "JoinLeafRowsOther",
                                              db_.Component()->DatabaseFileName());
        }
        // writer_ runs all of this fixture's DDL and DML. Its database name must be set before the
        // first Exec.
        writer_.SetDatabaseName(db_.DatabaseName());
        t_ = db_.Table("T");
        u_ = db_.Table("U");
        // T starts as (ID, K, V) = (1,1,10), (2,1,20), (3,2,30), (4,2,40). For example, c.V > 15
        // keeps IDs 2, 3 and 4, and a.V <> 15 keeps all four.
        Exec(writer_,
             "CREATE TABLE " + t_ + " (ID INTEGER, K INTEGER, V INTEGER, PRIMARY KEY pk (ID))");
        Exec(writer_, "INSERT INTO " + t_ +
                          " (ID, K, V) VALUES (1, 1, 10), (2, 1, 20), (3, 2, 30), (4, 2, 40)");
        // U's K column repeats 1,1,2,2, as T's K does. So the equality x.K = u.K meets each key
        // twice on both sides and yields eight pairs.
        Exec(writer_, "CREATE TABLE " + u_ + " (ID INTEGER, K INTEGER, PRIMARY KEY pk (ID))");
        Exec(writer_, "INSERT INTO " + u_ + " (ID, K) VALUES (1, 1), (2, 1), (3, 2), (4, 2)");
    }
    // Mirrors the constructor: the other session's query and database are closed only when the
    // constructor opened them, that is, when a component exists.
    ~PreparedJoinLeafRows() override {
        writer_.Disconnect();
        if (db_.Component() != nullptr) {
            other_writer_.Disconnect();
            other_.Close();
        }
    }

    // Runs one statement and requires engine error code 0; on failure the SQL text is printed. A
    // failing ASSERT_EQ returns only from Exec, so the caller goes on to its next statement.
    static void Exec(zeb::TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql);
        ASSERT_EQ(EngineErrorCode([&] { query.ExecSQL(); }), 0) << sql;
    }

    // A query of each text on the test's database, to be kept between runs.
    std::vector<std::unique_ptr<zeb::TZEBQuery>> Prepared(const std::vector<std::string>& texts) {
        // Only the database name and the text are set here. Each query is first run inside the
        // test loop, after its :v parameter is bound.
        std::vector<std::unique_ptr<zeb::TZEBQuery>> prepared;
        for (const std::string& text : texts) {
            prepared.push_back(std::make_unique<zeb::TZEBQuery>());
            prepared.back()->SetDatabaseName(db_.DatabaseName());
            prepared.back()->SQL().SetText(text);
        }
        return prepared;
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
    // Component() is null for the memory kind. In that case disk stays false and every Step marked
    // disk_only is skipped.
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
    // One kept query per text, indexed like texts. These are rerun after every step, while a fresh
    // query is built for each comparison.
    std::vector<std::unique_ptr<zeb::TZEBQuery>> prepared = Prepared(texts);
    // Changes V of the row with the given ID through a table component instead of SQL. Locate must
    // find the ID, so callers pass an ID that still exists at that step (4 is still present when
    // it is used).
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
    // A named change to apply before the comparisons. disk_only marks changes that need the
    // component's transactions or the second session.
    struct Step {
        std::string name;
        std::function<void()> change;
        bool disk_only = false;
    };
    // Trace of T's rows through the steps: ID 2 gets V 25; ID 3 becomes 9; ID 1 is replaced with V
    // 5; ID 4 gets V 3. A transaction sets ID 2 to V 1, and its rollback restores 25. The other
    // session sets ID 9 to V 2, commits ID 4 becoming 7, and rolls back a V of 50 for ID 1. The
    // count stays 4 until the final delete leaves 3.
    const std::vector<Step> steps = {
        {"nothing", [] {}},
        {"a value changed by this session",
         [&] { Exec(writer_, "UPDATE " + t + " SET V = 25 WHERE ID = 2"); }},
        {"a key changed by this session",
         [&] { Exec(writer_, "UPDATE " + t + " SET ID = 9 WHERE ID = 3"); }},
        {"a row deleted and another inserted",
         [&] {
             // The delete and the insert together keep four rows. ID 1 comes back with V 5, so c.V
             // > 15 no longer matches it.
             Exec(writer_, "DELETE FROM " + t + " WHERE ID = 1");
             Exec(writer_, "INSERT INTO " + t + " (ID, K, V) VALUES (1, 1, 5)");
         }},
        {"a value changed by another component", [&] { component_edit(4, 3); }},
        {"a value changed in this session's transaction",
         [&] {
             // The transaction stays open across the comparisons that follow. Both the kept and
             // the fresh query therefore run inside it and must both see V = 1 for ID 2.
             db_.Component()->StartTransaction();
             Exec(writer_, "UPDATE " + t + " SET V = 1 WHERE ID = 2");
         },
         true},
        {"the transaction rolled back", [&] { db_.Component()->Rollback(); }, true},
        {"a value changed by another session",
         [&] { Exec(other_writer_, "UPDATE " + t + " SET V = 2 WHERE ID = 9"); }, true},
        {"a key changed in another session's transaction",
         [&] {
             // Changes a key in the other session's open transaction. The comparisons then run
             // before the commit in the next step and again after it.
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
        // Skipping leaves T's state as the previous step left it. The trace above is for the disk
        // kind.
        if (step.disk_only && !disk) continue;
        SCOPED_TRACE("after " + step.name);
        // The change happens before any run of this round. Each kept query therefore meets it at
        // its next run with :v still bound from its last run (0).
        step.change();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            // The value repeats and returns (0, 15, 15, 0). This covers a run with an unchanged
            // binding as well as a changed one, and the 15 then 0 order makes every round start
            // from the binding 0.
            for (const int v : {0, 15, 15, 0}) {
                zeb::TZEBQuery fresh;
                fresh.SetDatabaseName(db_.DatabaseName());
                fresh.SQL().SetText(texts[i]);
                fresh.Params().ParamByName("v").SetAsInteger(v);
                prepared[i]->Params().ParamByName("v").SetAsInteger(v);
                // The fresh query parses the same text on each call, so its rows give the expected
                // answer for the kept one. QueryRowsOrError lets an error on either side be
                // compared too.
                EXPECT_EQ(QueryRowsOrError(*prepared[i]), QueryRowsOrError(fresh)) << "v = " << v;
                // After every run the kept query must still have a command whose result is kept.
                // Otherwise the comparison above would not exercise the kept path.
                EXPECT_TRUE(prepared[i]->Processor()->Command() != nullptr &&
                            prepared[i]->Processor()->Command()->KeepsResult());
            }
        }
    }
    // The kept queries are disconnected before the fixture's destructor closes writer_ and the
    // other session.
    for (auto& query : prepared) query->Disconnect();
}

// Each TEST_P runs once per kind. The name generator gives the suffixes Memory and Disk.
INSTANTIATE_TEST_SUITE_P(Engines, PreparedJoinLeafRows, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::Memory ? std::string("Memory")
                                                               : std::string("Disk");
                         });

}  // namespace sql_prepared_join_leaf_test

namespace sql_prepared_join_leaf_test {

// Two connections share one file as two programs would. Inside its own
// transaction the reader keeps its prepared join's tables open; what the
// writer changes and commits meanwhile (the row count unchanged) must show
// at the reader's next run.
TEST(PreparedJoinLeafRowsShared, RunsInATransactionSeeWhatAnotherConnectionCommitted) {
    // Gives two connections, writer and reader, to one file. Here writer only names the database
    // for theirs.
    testing_support::SharedFileConnections files("joinleaf");
    zeb::TZEBDatabase& writer = files.writer;
    zeb::TZEBDatabase& reader = files.reader;
    zeb::TZEBQuery theirs;
    theirs.SetDatabaseName(writer.DatabaseName());
    auto exec = [](zeb::TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql);
        ASSERT_EQ(EngineErrorCode([&] { query.ExecSQL(); }), 0) << sql;
    };
    // T here has no K column. The changes below alter IDs and values, and one delete is followed
    // by an insert that restores four rows.
    exec(theirs, "CREATE TABLE T (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))");
    exec(theirs, "INSERT INTO T (ID, V) VALUES (1, 10), (2, 20), (3, 30), (4, 40)");
    const std::string text =
        "SELECT a.ID, b.V, c.V FROM T a JOIN T b ON b.ID = a.ID JOIN T c ON c.ID = b.ID "
        "WHERE a.V <> :v";
    // Runs through the reader connection. It is never given a fresh SQL text, so every run after
    // the first reuses its kept state.
    zeb::TZEBQuery prepared;
    prepared.SetDatabaseName(reader.DatabaseName());
    prepared.SQL().SetText(text);
    const std::vector<std::string> changes = {
        "UPDATE T SET V = 25 WHERE ID = 2",
        "UPDATE T SET ID = 9 WHERE ID = 3",
        "DELETE FROM T WHERE ID = 1",
        "INSERT INTO T (ID, V) VALUES (1, 5)",
    };
    // The reader's transaction spans every round. Both prepared and fresh run inside it while
    // theirs commits changes outside it.
    reader.StartTransaction();
    // changes.size() + 1 rounds: one comparison before any change, and one after each change.
    for (std::size_t change = 0; change <= changes.size(); ++change) {
        SCOPED_TRACE(change);
        // Two runs with the same value per round. The first meets the change, and the second
        // reruns a tree that has just been refilled.
        for (const int v : {0, 0}) {
            zeb::TZEBQuery fresh;
            fresh.SetDatabaseName(reader.DatabaseName());
            fresh.SQL().SetText(text);
            fresh.Params().ParamByName("v").SetAsInteger(v);
            prepared.Params().ParamByName("v").SetAsInteger(v);
            EXPECT_EQ(QueryRowsOrError(prepared), QueryRowsOrError(fresh));
        }
        // The change is made only after this round's comparisons. The last round therefore only
        // compares, and adds no change.
        if (change < changes.size()) exec(theirs, changes[change]);
    }
    // The reader's transaction is rolled back before prepared and theirs disconnect and both
    // connections close.
    reader.Rollback();
    prepared.Disconnect();
    theirs.Disconnect();
    reader.Close();
    writer.Close();
}

}  // namespace sql_prepared_join_leaf_test

namespace sql_prepared_join_leaf_test {

// Changes that keep T's row count but not what its rows hold (emptied and
// filled again, a column dropped and added, a column added, an index added
// and dropped, the table dropped and created, the database reopened), and
// parameter values of other types that compare equal as numbers, NULL, NaN
// (equal to every number in a comparison, yet x >= NaN holds for every x)
// and -0.0: each run of a kept join must answer as the text parsed anew.
TEST_P(PreparedJoinLeafRows, RunsAnswerAsTheTextParsedAnewAfterChangesOfShapeAndValueType) {
    // As in the first test, this is false for the memory kind, which skips the database close and
    // reopen step.
    const bool disk = db_.Component() != nullptr;
    const std::string& t = t_;
    const std::vector<std::string> texts = {
        "SELECT a.ID, b.V, c.V FROM " + t + " a JOIN " + t + " b ON b.ID = a.ID JOIN " + t +
            " c ON c.ID = b.ID WHERE c.V > :v",
        "SELECT a.ID, b.V, c.ID FROM " + t + " a JOIN " + t + " b ON b.ID = a.ID JOIN " + t +
            " c ON c.ID = b.ID AND c.V * 2 > :v + 1",
        "SELECT a.ID, c.V FROM " + t + " a JOIN " + t + " c ON c.ID = a.ID WHERE c.V >= :v",
        "SELECT u.ID, x.V FROM " + u_ + " u JOIN " + t + " x ON x.K = u.K WHERE u.ID <> :v",
    };
    // The second text doubles c.V and adds 1 to :v. With :v = 15 it keeps rows whose V is above 8;
    // with 15.5 it keeps those above 8.25.
    std::vector<std::unique_ptr<zeb::TZEBQuery>> prepared = Prepared(texts);
    auto exec = [&](const std::string& sql) { Exec(writer_, sql); };
    // Inserts IDs 1 to 4 with K = id % 2 + 1 (2,1,2,1) and V = base + 7·id. For example, refill(3)
    // gives V 10, 17, 24, 31, so the row count returns to four.
    auto refill = [&](int base) {
        for (int id = 1; id <= 4; ++id)
            exec("INSERT INTO " + t + " (ID, K, V) VALUES (" + std::to_string(id) + ", " +
                 std::to_string(id % 2 + 1) + ", " + std::to_string(base + id * 7) + ")");
    };
    struct Step {
        std::string name;
        std::function<void()> change;
        bool disk_only = false;
    };
    const std::vector<Step> steps = {
        {"nothing", [] {}},
        {"emptied by a component and filled again",
         [&] {
             zeb::TZEBTable table;
             table.SetDatabaseName(db_.DatabaseName());
             table.SetTableName(t);
             // The table component empties T without SQL. Its error code must be 0 before the
             // refill runs.
             EXPECT_EQ(EngineErrorCode([&] { table.EmptyTable(); }), 0);
             refill(3);
         }},
        {"emptied by DELETE and filled again",
         [&] {
             exec("DELETE FROM " + t);
             refill(5);
         }},
        {"a column dropped and added again",
         [&] {
             // Between these two statements T has no V column. The kept texts run only after both.
             exec("ALTER TABLE " + t + " DROP V");
             exec("ALTER TABLE " + t + " ADD (V INTEGER DEFAULT 17)");
         }},
        {"a column added in front of the value",
         [&] {
             // W is added and every V is then set to ID·9 (9, 18, 27, 36). With :v = 15 the filter
             // c.V > :v then keeps IDs 2 to 4.
             exec("ALTER TABLE " + t + " ADD (W INTEGER DEFAULT 2)");
             exec("UPDATE " + t + " SET V = ID * 9");
         }},
        {"an index added and dropped",
         [&] {
             // The index exists only while V is set to 40 − ID (39, 38, 37, 36). It is dropped
             // again before the runs.
             exec("CREATE INDEX iv ON " + t + " (V)");
             exec("UPDATE " + t + " SET V = 40 - ID");
             exec("DROP INDEX " + t + ".iv");
         }},
        {"dropped and created again",
         [&] {
             // After the re-create, refill(11) gives V 18, 25, 32, 39.
             exec("DROP TABLE " + t);
             exec("CREATE TABLE " + t + " (ID INTEGER, K INTEGER, V INTEGER, PRIMARY KEY pk (ID))");
             refill(11);
         }},
        {"the database closed and opened",
         [&] {
             // The table T survives the close and open. The update afterwards makes ID 2's V 26,
             // so the reopened runs see a changed value.
             db_.Component()->Close();
             db_.Component()->Open();
             exec("UPDATE " + t + " SET V = V + 1 WHERE ID = 2");
         },
         true},
    };
    using Bind = std::function<void(db::TParam&)>;
    // Each entry binds :v one way. The same binder is applied to both fresh and kept queries, so
    // the two always run with equally typed values.
    const std::vector<std::pair<std::string, Bind>> values = {
        {"15", [](db::TParam& p) { p.SetAsInteger(15); }},
        {"15.0", [](db::TParam& p) { p.SetAsFloat(15.0); }},
        {"15.5", [](db::TParam& p) { p.SetAsFloat(15.5); }},
        {"'15'", [](db::TParam& p) { p.SetAsString("15"); }},
        {"NULL", [](db::TParam& p) { p.Clear(); }},
        {"15 large", [](db::TParam& p) { p.SetAsLargeInt(15); }},
        {"16", [](db::TParam& p) { p.SetAsInteger(16); }},
        {"-0.0", [](db::TParam& p) { p.SetAsFloat(-0.0); }},
        {"0", [](db::TParam& p) { p.SetAsInteger(0); }},
        {"25.0", [](db::TParam& p) { p.SetAsFloat(25.0); }},
        {"NaN", [](db::TParam& p) { p.SetAsFloat(std::nan("")); }},
        {"25.0", [](db::TParam& p) { p.SetAsFloat(25.0); }},
        {"0.0", [](db::TParam& p) { p.SetAsFloat(0.0); }},
        {"-0.0", [](db::TParam& p) { p.SetAsFloat(-0.0); }},
        // The next change is met with the value of its last run.
        {"15", [](db::TParam& p) { p.SetAsInteger(15); }},
    };
    for (const Step& step : steps) {
        if (step.disk_only && !disk) continue;
        SCOPED_TRACE("after " + step.name);
        step.change();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            // The values run in list order. Each kept query thus sees every transition between
            // neighbours, such as 0 to 25.0 to NaN to 25.0.
            for (const auto& [name, bind] : values) {
                zeb::TZEBQuery fresh;
                fresh.SetDatabaseName(db_.DatabaseName());
                fresh.SQL().SetText(texts[i]);
                bind(fresh.Params().ParamByName("v"));
                bind(prepared[i]->Params().ParamByName("v"));
                EXPECT_EQ(QueryRowsOrError(*prepared[i]), QueryRowsOrError(fresh))
                    << "v = " << name;
            }
        }
    }
    for (auto& query : prepared) query->Disconnect();
}

}  // namespace sql_prepared_join_leaf_test

namespace sql_prepared_join_leaf_test {

// A second program reads (single-user, so only reading) the file a first
// program holds and writes. Its prepared join must show each commit of the
// writer at its next run, the row count unchanged.
TEST(PreparedJoinLeafRowsSecondProgram, RunsSeeWhatTheWriterCommitted) {
    // The engine is started explicitly, since this test has no fixture to do so.
    zeb::StartupEngine();
    testing_support::TempDir dir;
    const std::string path = dir.File("station.zeb");
    // The file is created and filled before the writer program and the reader open it.
    ASSERT_TRUE(testing_support::CreateDatabaseFile(
        path, "joinleafcreator",
        {"CREATE TABLE T (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))",
         "INSERT INTO T (ID, V) VALUES (1, 10), (2, 20), (3, 30), (4, 40)",
         "CREATE TABLE U (ID INTEGER, K INTEGER, PRIMARY KEY pk (ID))",
         "INSERT INTO U (ID, K) VALUES (1, 1), (2, 1), (3, 2), (4, 2)"}));
    const std::vector<std::string> changes = {
        "UPDATE T SET V = 25 WHERE ID = 2", "UPDATE T SET ID = 9 WHERE ID = 3",
        "UPDATE T SET V = V + 100",         "DELETE FROM T WHERE ID = 1",
        "UPDATE T SET V = 2 WHERE ID = 2",
    };
    // One round per change. Each RunRound call below makes the writer apply and commit exactly one
    // of them.
    std::vector<std::vector<std::string>> rounds;
    for (const std::string& change : changes) rounds.push_back({change});
    testing_support::SecondProgramWriter writer(path, "joinleafwriter", rounds);
    ASSERT_TRUE(writer.Started());
    zeb::TZEBDatabase reader;
    // The reader opens the same path under its own name after the writer has started.
    testing_support::NameDatabase(reader, "joinleafreader", path);
    reader.Open();
    const std::vector<std::string> texts = {
        "SELECT a.ID, b.V, c.V FROM T a JOIN T b ON b.ID = a.ID JOIN T c ON c.ID = b.ID "
        "WHERE a.V <> :v",
        "SELECT t.ID, u.ID FROM T t JOIN U u ON u.K = t.ID WHERE t.V <> :v",
        "SELECT u.ID, t.V FROM U u JOIN T t ON t.ID = u.K WHERE u.ID <> :v",
    };
    // lookup is opened once and stays open through every round. Comparing its lookups with those
    // of a table opened fresh each round checks that a kept table also sees each commit.
    zeb::TZEBTable lookup;
    lookup.SetDatabaseName(reader.DatabaseName());
    lookup.SetTableName("T");
    lookup.Open();
    std::vector<std::unique_ptr<zeb::TZEBQuery>> prepared;
    for (const std::string& text : texts) {
        prepared.push_back(std::make_unique<zeb::TZEBQuery>());
        prepared.back()->SetDatabaseName(reader.DatabaseName());
        prepared.back()->SQL().SetText(text);
    }
    for (std::size_t change = 0; change <= changes.size(); ++change) {
        SCOPED_TRACE(change);
        {
            zeb::TZEBTable fresh;
            fresh.SetDatabaseName(reader.DatabaseName());
            fresh.SetTableName("T");
            fresh.Open();
            // Every ID 1 to 4 is compared as text, including IDs that a change has removed. Both
            // sides are then read the same way.
            for (int id = 1; id <= 4; ++id)
                EXPECT_EQ(lookup.Lookup("ID", rtl::Variant(id), "V").AsString(),
                          fresh.Lookup("ID", rtl::Variant(id), "V").AsString())
                    << id;
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string& text = texts[i];
            SCOPED_TRACE(text);
            for (const int v : {0, 0}) {
                prepared[i]->Params().ParamByName("v").SetAsInteger(v);
                // The kept result is read before fresh is built. Fresh is disconnected after each
                // comparison, so only the kept queries stay open across rounds.
                const std::vector<std::string> kept = QueryRowsOrError(*prepared[i]);
                zeb::TZEBQuery fresh;
                fresh.SetDatabaseName(reader.DatabaseName());
                fresh.SQL().SetText(text);
                fresh.Params().ParamByName("v").SetAsInteger(v);
                EXPECT_EQ(kept, QueryRowsOrError(fresh));
                fresh.Disconnect();
            }
        }
        if (change < changes.size()) {
            // Only after this round's comparisons does the writer commit the next change. A failed
            // round stops the test.
            ASSERT_TRUE(writer.RunRound());
        }
    }
    // The kept queries and lookup are closed before the reader's database.
    for (auto& query : prepared) query->Disconnect();
    lookup.Close();
    reader.Close();
}

}  // namespace sql_prepared_join_leaf_test
