// A prepared one-table select whose filter holds only numbers, fields and
// parameters keeps the records its filter judged while nothing they depend
// on moved. Each run after a change that keeps the row count and the key
// (another column updated, the matching row deleted and inserted again, a
// change by another component or session, a transaction committed or rolled
// back, a commit of a second program) must answer as the same text parsed
// anew.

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
#include "platform/rtl/scope_guard.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/other_session.h"
#include "tests/support/engine/query_rows.h"
#include "tests/support/engine/second_program_writer.h"
#include "tests/support/platform/temp_dir.h"

namespace sql_prepared_filter_rows_test {

using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::QueryRowsOrError;
using testing_support::TableDatabase;

// Filters of a key, of another column through arithmetic, of constants
// only, and the nested scalar sub-selects of constant filters a run reads
// in place.
std::vector<std::string> FilterTexts(const std::string& t) {
    return {
        "SELECT ID, V FROM " + t + " WHERE ID = :v",
        "SELECT ID, V FROM " + t + " WHERE V > :v * 10",
        "SELECT ID, V FROM " + t + " WHERE ID = 2",
        "SELECT ID, (SELECT (SELECT V FROM " + t + " WHERE ID = 2) FROM " + t +
            " WHERE ID = 1) FROM " + t + " WHERE ID < :v + 2",
    };
}

class PreparedFilterRows : public ::testing::TestWithParam<Kind> {
  protected:
    PreparedFilterRows() : db_(GetParam()) {
        if (db_.Component() != nullptr) {
            db_.Component()->Open();
            // Another session on the same file.
            testing_support::OpenOtherSession(other_session_, other_, other_writer_,
                                              "FilterRowsOther",
                                              db_.Component()->DatabaseFileName());
        }
        writer_.SetDatabaseName(db_.DatabaseName());
        t_ = db_.Table("T");
        Exec(writer_, "CREATE TABLE " + t_ + " (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))");
        Exec(writer_, "INSERT INTO " + t_ + " (ID, V) VALUES (1, 10), (2, 20), (3, 30), (4, 40)");
    }
    ~PreparedFilterRows() override {
        writer_.Disconnect();
        if (db_.Component() != nullptr) {
            other_writer_.Disconnect();
            other_.Close();
        }
    }

    struct Step {
        std::string name;
        std::function<void()> change;
        bool disk_only = false;
    };
    // Changes that keep the row count and the keys, in an order that leaves
    // no transaction open.
    std::vector<Step> Steps() {
        const std::string t = t_;
        return {
            {"nothing", [] {}},
            {"another column of the matching row updated",
             [this, t] { Exec(writer_, "UPDATE " + t + " SET V = 25 WHERE ID = 2"); }},
            {"a row leaving the filter of another column",
             [this, t] { Exec(writer_, "UPDATE " + t + " SET V = 5 WHERE ID = 4"); }},
            {"the matching row deleted and inserted again with the same key",
             [this, t] {
                 Exec(writer_, "DELETE FROM " + t + " WHERE ID = 2");
                 Exec(writer_, "INSERT INTO " + t + " (ID, V) VALUES (2, 35)");
             }},
            {"a value changed by another component", [this] { ComponentEdit(2, 45); }},
            {"a value changed in this session's transaction",
             [this, t] {
                 db_.Component()->StartTransaction();
                 Exec(writer_, "UPDATE " + t + " SET V = 1 WHERE ID = 2");
             },
             true},
            {"the transaction rolled back", [this] { db_.Component()->Rollback(); }, true},
            {"a value changed by another session",
             [this, t] { Exec(other_writer_, "UPDATE " + t + " SET V = 2 WHERE ID = 2"); }, true},
            {"the key moved in another session's transaction",
             [this, t] {
                 other_.StartTransaction();
                 Exec(other_writer_, "UPDATE " + t + " SET ID = 7 WHERE ID = 2");
             },
             true},
            {"the other session's transaction committed", [this] { other_.Commit(true); }, true},
            {"the key back in another session's transaction",
             [this, t] {
                 other_.StartTransaction();
                 Exec(other_writer_, "UPDATE " + t + " SET ID = 2, V = 60 WHERE ID = 7");
             },
             true},
            {"the other session's transaction rolled back", [this] { other_.Rollback(); }, true},
            {"the key moved by this session",
             [this, t] { Exec(writer_, "UPDATE " + t + " SET ID = 2 WHERE ID = 7"); }, true},
        };
    }
    void ComponentEdit(int id, int value) {
        zeb::TZEBTable table;
        table.SetDatabaseName(db_.DatabaseName());
        table.SetTableName(t_);
        table.Open();
        ASSERT_TRUE(table.Locate("ID", rtl::Variant(id), {}));
        table.Edit();
        table.FieldByName("V")->SetAsInteger(value);
        table.Post();
        table.Close();
    }
    // A prepared query of text over this database.
    std::unique_ptr<zeb::TZEBQuery> Prepared(const std::string& text) {
        auto query = std::make_unique<zeb::TZEBQuery>();
        query->SetDatabaseName(db_.DatabaseName());
        query->SQL().SetText(text);
        return query;
    }
    // The rows of the prepared query and of the text parsed anew, both with
    // v (where the text has it).
    void ExpectAsFresh(zeb::TZEBQuery& prepared, const std::string& text, int v) {
        zeb::TZEBQuery fresh;
        fresh.SetDatabaseName(db_.DatabaseName());
        fresh.SQL().SetText(text);
        if (fresh.Params().Count() > 0) {
            fresh.Params().ParamByName("v").SetAsInteger(v);
            prepared.Params().ParamByName("v").SetAsInteger(v);
        }
        EXPECT_EQ(QueryRowsOrError(prepared), QueryRowsOrError(fresh)) << "v = " << v;
        EXPECT_TRUE(prepared.Processor()->Command() != nullptr &&
                    prepared.Processor()->Command()->KeepsResult());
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
};

TEST_P(PreparedFilterRows, RunsAnswerAsTheTextParsedAnewAfterEveryChange) {
    const bool disk = db_.Component() != nullptr;
    const std::string& t = t_;
    const std::vector<std::string> texts = FilterTexts(t);
    std::vector<std::unique_ptr<zeb::TZEBQuery>> prepared;
    for (const std::string& text : texts) {
        prepared.push_back(std::make_unique<zeb::TZEBQuery>());
        prepared.back()->SetDatabaseName(db_.DatabaseName());
        prepared.back()->SQL().SetText(text);
    }
    const std::vector<Step> steps = Steps();
    for (const Step& step : steps) {
        if (step.disk_only && !disk) continue;
        SCOPED_TRACE("after " + step.name);
        step.change();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            for (const int v : {2, 2, 1, 1}) {
                zeb::TZEBQuery fresh;
                fresh.SetDatabaseName(db_.DatabaseName());
                fresh.SQL().SetText(texts[i]);
                if (fresh.Params().Count() > 0) {
                    fresh.Params().ParamByName("v").SetAsInteger(v);
                    prepared[i]->Params().ParamByName("v").SetAsInteger(v);
                }
                EXPECT_EQ(QueryRowsOrError(*prepared[i]), QueryRowsOrError(fresh)) << "v = " << v;
                EXPECT_TRUE(prepared[i]->Processor()->Command() != nullptr &&
                            prepared[i]->Processor()->Command()->KeepsResult());
            }
        }
    }
    for (auto& query : prepared) query->Disconnect();
}

// The run that keeps a statement (the first of a statement, the second of a
// sub-select inside it) notes what its records were judged under; a change
// made right after it must show at the next run.
TEST_P(PreparedFilterRows, TheRunAfterTheKeepingRunSeesAChangeMadeBetween) {
    const bool disk = db_.Component() != nullptr;
    const std::vector<std::string> texts = FilterTexts(t_);
    for (const Step& step : Steps()) {
        if (step.disk_only && !disk) continue;
        SCOPED_TRACE("after " + step.name);
        std::vector<std::unique_ptr<zeb::TZEBQuery>> once;
        std::vector<std::unique_ptr<zeb::TZEBQuery>> twice;
        for (const std::string& text : texts) {
            once.push_back(Prepared(text));
            ExpectAsFresh(*once.back(), text, 2);
            twice.push_back(Prepared(text));
            ExpectAsFresh(*twice.back(), text, 2);
            ExpectAsFresh(*twice.back(), text, 2);
        }
        step.change();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            for (const int v : {2, 2, 1}) {
                ExpectAsFresh(*once[i], texts[i], v);
                ExpectAsFresh(*twice[i], texts[i], v);
            }
        }
        for (auto& query : once) query->Disconnect();
        for (auto& query : twice) query->Disconnect();
    }
}

// A statement whose values change at every run notes them ever more rarely;
// every run between notes must still judge with its own values, and once the
// values stand the statement keeps its records again, seeing a change made
// meanwhile.
TEST_P(PreparedFilterRows, ValuesThatKeepChangingAndThenStand) {
    const std::vector<std::string> texts = FilterTexts(t_);
    std::vector<int> values;
    for (int run = 0; run < 40; ++run) values.push_back(1 + run % 4);
    for (int run = 0; run < 70; ++run) values.push_back(3);
    for (int run = 0; run < 10; ++run) values.push_back(1 + run % 3);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        auto prepared = Prepared(texts[i]);
        for (std::size_t run = 0; run < values.size(); ++run) {
            SCOPED_TRACE(run);
            // Between two runs of the same values, once the statement keeps
            // its records again (its values stood for over 16 runs).
            if (run == 90) Exec(writer_, "UPDATE " + t_ + " SET ID = 7, V = V + 1 WHERE ID = 3");
            ExpectAsFresh(*prepared, texts[i], values[run]);
            if (::testing::Test::HasFailure()) break;
        }
        prepared->Disconnect();
        Exec(writer_, "UPDATE " + t_ + " SET ID = 3 WHERE ID = 7");
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PreparedFilterRows, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::Memory ? std::string("Memory")
                                                               : std::string("Disk");
                         });

// A second program reads (single-user, so only reading) the file a first
// program holds and writes. Its prepared selects must show each commit of
// the writer at their next run, the row count and the keys unchanged.
TEST(PreparedFilterRowsSecondProgram, RunsSeeWhatTheWriterCommitted) {
    zeb::StartupEngine();
    testing_support::TempDir dir;
    const std::string path = dir.File("station.zeb");
    ASSERT_TRUE(testing_support::CreateDatabaseFile(
        path, "filterrowscreator",
        {"CREATE TABLE T (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))",
         "INSERT INTO T (ID, V) VALUES (1, 10), (2, 20), (3, 30), (4, 40)"}));
    const std::vector<std::string> changes = {
        "UPDATE T SET V = 25 WHERE ID = 2", "UPDATE T SET V = 5 WHERE ID = 4",
        "DELETE FROM T WHERE ID = 2",       "INSERT INTO T (ID, V) VALUES (2, 35)",
        "UPDATE T SET V = V + 100",
    };
    std::vector<std::vector<std::string>> rounds;
    for (const std::string& change : changes) rounds.push_back({change});
    testing_support::SecondProgramWriter writer(path, "filterrowswriter", rounds);
    ASSERT_TRUE(writer.Started());
    zeb::TZEBDatabase reader;
    testing_support::NameDatabase(reader, "filterrowsreader", path);
    reader.Open();
    const std::vector<std::string> texts = FilterTexts("T");
    std::vector<std::unique_ptr<zeb::TZEBQuery>> prepared;
    for (const std::string& text : texts) {
        prepared.push_back(std::make_unique<zeb::TZEBQuery>());
        prepared.back()->SetDatabaseName(reader.DatabaseName());
        prepared.back()->SQL().SetText(text);
    }
    for (std::size_t change = 0; change <= changes.size(); ++change) {
        SCOPED_TRACE(change);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            for (const int v : {2, 2}) {
                zeb::TZEBQuery fresh;
                fresh.SetDatabaseName(reader.DatabaseName());
                fresh.SQL().SetText(texts[i]);
                if (fresh.Params().Count() > 0) {
                    fresh.Params().ParamByName("v").SetAsInteger(v);
                    prepared[i]->Params().ParamByName("v").SetAsInteger(v);
                }
                EXPECT_EQ(QueryRowsOrError(*prepared[i]), QueryRowsOrError(fresh)) << "v = " << v;
                fresh.Disconnect();
            }
        }
        if (change < changes.size()) {
            ASSERT_TRUE(writer.RunRound());
        }
    }
    for (auto& query : prepared) query->Disconnect();
    reader.Close();
}

}  // namespace sql_prepared_filter_rows_test
