// A prepared SELECT filled again and again into the same result table: a
// result that grew past the first block of records and is then filled with
// fewer rows and with more. Each run must read, forward and backward, by
// record number and by bookmark, as the same text run once.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/frontend/sql/query.h"
#include "engine/frontend/sql/sql_processor.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace sql_prepared_refill_test {

using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TableDatabase;
using Bind = std::function<void(db::TParams&)>;

std::string Row(const zeb::TZEBQuery& query) {
    std::string row;
    for (int i = 0; i < query.FieldCount(); ++i) {
        const db::TField& field = *query.Fields()[i];
        row += (field.IsNull() ? std::string("<null>") : field.AsString()) + ";";
    }
    return row;
}

// The fields, the record count, the rows forward with their record numbers,
// every row backward, record numbers set directly, and bookmarks of the
// first, a middle and the last row gone back to; or the error code.
std::string Look(zeb::TZEBQuery& query) {
    std::string seen;
    const int code = EngineErrorCode([&] {
        query.Open();
        for (int i = 0; i < query.FieldCount(); ++i) {
            const db::TField& field = *query.Fields()[i];
            seen += field.FieldName() + ":" + std::to_string(static_cast<int>(field.DataType())) +
                    ":" + std::to_string(field.Size()) + " ";
        }
        const int count = query.RecordCount();
        seen += "count " + std::to_string(count) + " |";
        std::vector<std::string> rows;
        std::vector<db::TBookmark> marks;
        for (query.First(); !query.Eof(); query.Next()) {
            rows.push_back(Row(query));
            if (rows.size() == 1 || static_cast<int>(rows.size()) == count / 2 + 1 ||
                static_cast<int>(rows.size()) == count)
                marks.push_back(query.GetBookmark());
            seen += " " + std::to_string(query.RecNo()) + "=" + rows.back();
        }
        seen += " | back";
        std::size_t at = rows.size();
        for (query.Last(); !query.Bof(); query.Prior()) {
            if (at == 0 || Row(query) != rows[--at]) seen += " mismatch at " + std::to_string(at);
        }
        seen += at == 0 ? " ok" : " short " + std::to_string(at);
        for (const int number : {count, 1, count / 2 + 1}) {
            if (number < 1) continue;
            query.SetRecNo(number);
            seen += " #" + std::to_string(number) + "=" + std::to_string(query.RecNo()) + ":" +
                    Row(query);
        }
        for (const db::TBookmark& mark : marks) {
            query.GotoBookmark(mark);
            seen += " @" + std::to_string(query.RecNo()) + ":" + Row(query);
        }
        query.Close();
    });
    if (code != 0) {
        if (query.Active()) query.Close();
        return seen + " error " + std::to_string(code);
    }
    return seen;
}

class PreparedRefill : public ::testing::TestWithParam<Kind> {
  protected:
    PreparedRefill() : db_(GetParam()) {
        if (db_.Component() != nullptr) db_.Component()->Open();
        exec_.SetDatabaseName(db_.DatabaseName());
        t_ = db_.Table("R");
        Exec("CREATE TABLE " + t_ + " (ID INTEGER, G INTEGER, S VARCHAR(12), PRIMARY KEY pk (ID))");
        // 2600 rows: a result of all of them fills more than two growth
        // steps of the temporary table's first block.
        for (int from = 1; from <= 2600; from += 200) {
            std::string values;
            for (int id = from; id < from + 200; ++id)
                values += (values.empty() ? "" : ", ") + std::string("(") + std::to_string(id) +
                          ", " + std::to_string(id % 7) + ", 's" + std::to_string(id % 13) + "')";
            Exec("INSERT INTO " + t_ + " (ID, G, S) VALUES " + values);
        }
    }
    ~PreparedRefill() override { exec_.Disconnect(); }

    void Exec(const std::string& sql) {
        exec_.SQL().SetText(sql);
        ASSERT_EQ(EngineErrorCode([&] { exec_.ExecSQL(); }), 0) << sql;
    }
    // Each binding run by one prepared query and by a fresh one.
    void Compare(const std::string& text, const std::vector<std::pair<std::string, Bind>>& runs) {
        zeb::TZEBQuery prepared;
        prepared.SetDatabaseName(db_.DatabaseName());
        prepared.SQL().SetText(text);
        for (const auto& [name, bind] : runs) {
            SCOPED_TRACE(name);
            bind(prepared.Params());
            const std::string kept = Look(prepared);
            // Filled again into the result of the first run, not parsed anew.
            if (name != runs.front().first) {
                EXPECT_TRUE(prepared.Processor()->ResultRanAgain());
            }
            zeb::TZEBQuery fresh;
            fresh.SetDatabaseName(db_.DatabaseName());
            fresh.SQL().SetText(text);
            bind(fresh.Params());
            EXPECT_EQ(kept, Look(fresh));
            fresh.Disconnect();
        }
        prepared.Disconnect();
    }

    TableDatabase db_;
    zeb::TZEBQuery exec_;
    std::string t_;
};

Bind Ints(int v, int w) {
    return [v, w](db::TParams& params) {
        params.ParamByName("v").SetAsInteger(v);
        params.ParamByName("w").SetAsInteger(w);
    };
}

// All rows, a few, none, one, more than the first block again, each through
// the plain result, the ordered one (a temporary index filled again) and the
// grouped one.
TEST_P(PreparedRefill, ResultsThatGrowAndShrinkReadAsAFreshRun) {
    const std::vector<std::pair<std::string, Bind>> runs = {
        {"all", Ints(0, 2600)}, {"few", Ints(10, 14)},   {"none", Ints(5, 1)},
        {"one", Ints(7, 7)},    {"1500", Ints(1, 1500)}, {"all again", Ints(0, 2600)},
        {"999", Ints(2, 1000)}, {"1001", Ints(1, 1001)}, {"few again", Ints(2590, 2600)},
    };
    const std::string& t = t_;
    for (const std::string& text :
         {"SELECT ID, S FROM " + t + " WHERE ID >= :v AND ID <= :w",
          "SELECT ID, G, S FROM " + t + " WHERE ID >= :v AND ID <= :w ORDER BY G DESC, S, ID",
          "SELECT S, COUNT(*) AS N, MIN(ID) AS M FROM " + t +
              " WHERE ID >= :v AND ID <= :w GROUP BY S"}) {
        SCOPED_TRACE(text);
        Compare(text, runs);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PreparedRefill, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const auto& info) { return testing_support::KindName(info.param); });

}  // namespace sql_prepared_refill_test
