// A prepared one-table select whose filter holds only numbers, fields and
// parameters keeps the records its filter judged while nothing they depend
// on moved. Each run after a change that keeps the row count and the key
// (another column updated, the matching row deleted and inserted again, a
// change by another component or session, a transaction committed or rolled
// back, a commit of a second program) must answer as the same text parsed
// anew.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
            other_session_.SetSessionName("FilterRowsOther");
            other_.SetSessionName("FilterRowsOther");
            other_.SetName("FilterRowsOtherDb");
            other_.SetDatabaseName("FilterRowsOtherDb");
            other_.SetDatabaseFileName(db_.Component()->DatabaseFileName());
            other_.Open();
            other_writer_.SetSessionName("FilterRowsOther");
            other_writer_.SetDatabaseName("FilterRowsOtherDb");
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
        {"another column of the matching row updated",
         [&] { Exec(writer_, "UPDATE " + t + " SET V = 25 WHERE ID = 2"); }},
        {"a row leaving the filter of another column",
         [&] { Exec(writer_, "UPDATE " + t + " SET V = 5 WHERE ID = 4"); }},
        {"the matching row deleted and inserted again with the same key",
         [&] {
             Exec(writer_, "DELETE FROM " + t + " WHERE ID = 2");
             Exec(writer_, "INSERT INTO " + t + " (ID, V) VALUES (2, 35)");
         }},
        {"a value changed by another component", [&] { component_edit(2, 45); }},
        {"a value changed in this session's transaction",
         [&] {
             db_.Component()->StartTransaction();
             Exec(writer_, "UPDATE " + t + " SET V = 1 WHERE ID = 2");
         },
         true},
        {"the transaction rolled back", [&] { db_.Component()->Rollback(); }, true},
        {"a value changed by another session",
         [&] { Exec(other_writer_, "UPDATE " + t + " SET V = 2 WHERE ID = 2"); }, true},
        {"the key moved in another session's transaction",
         [&] {
             other_.StartTransaction();
             Exec(other_writer_, "UPDATE " + t + " SET ID = 7 WHERE ID = 2");
         },
         true},
        {"the other session's transaction committed", [&] { other_.Commit(true); }, true},
        {"the key back in another session's transaction",
         [&] {
             other_.StartTransaction();
             Exec(other_writer_, "UPDATE " + t + " SET ID = 2, V = 60 WHERE ID = 7");
         },
         true},
        {"the other session's transaction rolled back", [&] { other_.Rollback(); }, true},
        {"the key moved by this session",
         [&] { Exec(writer_, "UPDATE " + t + " SET ID = 2 WHERE ID = 7"); }, true},
    };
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
                EXPECT_EQ(Rows(*prepared[i]), Rows(fresh)) << "v = " << v;
                EXPECT_TRUE(prepared[i]->Processor()->Command() != nullptr &&
                            prepared[i]->Processor()->Command()->KeepsResult());
            }
        }
    }
    for (auto& query : prepared) query->Disconnect();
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
    const auto name_database = [&](zeb::TZEBDatabase& database, const std::string& name) {
        database.SetName(name);
        database.SetDatabaseName(name);
        database.SetDatabaseFileName(path);
    };
    const auto exec = [](zeb::TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql);
        return EngineErrorCode([&] { query.ExecSQL(); });
    };
    {
        zeb::TZEBDatabase creator;
        name_database(creator, "filterrowscreator");
        creator.CreateDatabase();
        creator.Open();
        zeb::TZEBQuery query;
        query.SetDatabaseName(creator.DatabaseName());
        ASSERT_EQ(exec(query, "CREATE TABLE T (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))"), 0);
        ASSERT_EQ(exec(query, "INSERT INTO T (ID, V) VALUES (1, 10), (2, 20), (3, 30), (4, 40)"),
                  0);
        query.Disconnect();
        creator.Close();
    }
    const std::vector<std::string> changes = {
        "UPDATE T SET V = 25 WHERE ID = 2", "UPDATE T SET V = 5 WHERE ID = 4",
        "DELETE FROM T WHERE ID = 2",       "INSERT INTO T (ID, V) VALUES (2, 35)",
        "UPDATE T SET V = V + 100",
    };
    int to_child[2];
    int to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(to_child[1]);
        close(to_parent[0]);
        int code = 0;
        try {
            zeb::TZEBDatabase writer;
            name_database(writer, "filterrowswriter");
            writer.Open();
            zeb::TZEBQuery query;
            query.SetDatabaseName(writer.DatabaseName());
            char byte = 1;
            if (write(to_parent[1], &byte, 1) != 1) _exit(3);
            for (const std::string& change : changes) {
                if (read(to_child[0], &byte, 1) != 1) _exit(4);
                if (exec(query, change) != 0) code = 2;
                if (write(to_parent[1], &byte, 1) != 1) _exit(3);
            }
            query.Disconnect();
            writer.Close();
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    close(to_child[0]);
    close(to_parent[1]);
    const auto finish = rtl::OnExit([&] {
        close(to_child[1]);
        close(to_parent[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
    });
    char byte = 0;
    ASSERT_EQ(read(to_parent[0], &byte, 1), 1);
    zeb::TZEBDatabase reader;
    name_database(reader, "filterrowsreader");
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
                EXPECT_EQ(Rows(*prepared[i]), Rows(fresh)) << "v = " << v;
                fresh.Disconnect();
            }
        }
        if (change < changes.size()) {
            ASSERT_EQ(write(to_child[1], &byte, 1), 1);
            ASSERT_EQ(read(to_parent[0], &byte, 1), 1);
        }
    }
    for (auto& query : prepared) query->Disconnect();
    reader.Close();
}

}  // namespace
