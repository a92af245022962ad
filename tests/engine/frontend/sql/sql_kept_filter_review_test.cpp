// A prepared select run again may answer from the records its filters judged
// in the last run. Whatever the filter holds (sub-selects, outer fields,
// functions, texts under the format settings, several parameter types and
// NULL, an error part way), whatever changed between the runs (another
// table, an index, the table emptied or made anew, a transaction) and however
// the statement reads its table (a join, a self join, groups, nested levels),
// every run must answer as the same text parsed anew.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/other_session.h"
#include "tests/support/engine/query_rows.h"

namespace sql_kept_filter_review_test {

using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::QueryRowsOrError;
using testing_support::TableDatabase;

// A value given to the parameter v, named for the failure message.
struct Value {
    std::string name;
    std::function<void(db::TParam&)> set;
};

// The same value twice in a row (the second run may answer from the records
// the first one judged), then one of another type with equal meaning or bytes,
// NULL, and a value that makes a record's test fail.
std::vector<Value> Values() {
    const auto integer = [](int v) {
        return Value{"integer " + std::to_string(v), [v](db::TParam& p) { p.SetAsInteger(v); }};
    };
    const auto thrice = [](const Value& value) { return std::vector<Value>(3, value); };
    std::vector<Value> values;
    for (const Value& value : {
             integer(2),
             Value{"float 2", [](db::TParam& p) { p.SetAsFloat(2.0); }},
             // The same eight bytes as the float, another type.
             Value{"currency 2",
                   [](db::TParam& p) { p.SetAsCurrency(rtl::Currency::FromDouble(2.0)); }},
             Value{"large 2", [](db::TParam& p) { p.SetAsLargeInt(2); }},
             Value{"null", [](db::TParam& p) { p.Clear(); }},
             // Not right before NULL: a cleared parameter keeps its last type in
             // the prepared query, while the fresh one's stays without a type.
             Value{"date 2", [](db::TParam& p) { p.SetAsDate(2.0); }},
             Value{"text 2.5", [](db::TParam& p) { p.SetAsString("2.5"); }},
             Value{"text 2,5", [](db::TParam& p) { p.SetAsString("2,5"); }},
             integer(3),
             integer(1),
         }) {
        const std::vector<Value> same = thrice(value);
        values.insert(values.end(), same.begin(), same.end());
    }
    return values;
}

class KeptFilterReview : public ::testing::TestWithParam<Kind> {
  protected:
    KeptFilterReview() : db_(GetParam()) {
        if (db_.Component() != nullptr) {
            db_.Component()->Open();
            testing_support::OpenOtherSession(other_session_, other_, other_writer_,
                                              "KeptFilterReviewOther",
                                              db_.Component()->DatabaseFileName());
        }
        writer_.SetDatabaseName(db_.DatabaseName());
        t_ = db_.Table("T");
        u_ = db_.Table("U");
        CreateT();
        Exec(writer_, "CREATE TABLE " + u_ + " (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))");
        Exec(writer_, "INSERT INTO " + u_ + " (ID, V) VALUES (1, 15), (2, 20), (3, 99)");
    }
    ~KeptFilterReview() override {
        writer_.Disconnect();
        if (db_.Component() != nullptr) {
            other_writer_.Disconnect();
            other_.Close();
        }
    }

    void CreateT() {
        Exec(writer_, "CREATE TABLE " + t_ +
                          " (ID INTEGER, V INTEGER, W INTEGER, F FLOAT, S VARCHAR(10), "
                          "PRIMARY KEY pk (ID))");
        Exec(writer_, "CREATE INDEX WIdx ON " + t_ + " (W)");
        Exec(writer_, "CREATE INDEX FIdx ON " + t_ + " (F)");
        Exec(writer_, "CREATE INDEX SIdx ON " + t_ + " (S)");
        FillT();
    }
    void FillT() {
        Exec(writer_, "INSERT INTO " + t_ +
                          " (ID, V, W, F, S) VALUES (1, 10, 2, 1.5, '1,5'), "
                          "(2, 20, 3, 2.5, '2.5'), (3, 30, 2, 3.5, '2'), (4, 40, 1, 0.5, NULL), "
                          "(5, NULL, NULL, NULL, '3')");
    }

    static void Exec(zeb::TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql);
        ASSERT_EQ(EngineErrorCode([&] { query.ExecSQL(); }), 0) << sql;
    }

    // A change between two runs of a prepared text with the same value: the
    // first runs judge the records and keep them, the change meets them, and
    // the run after it must answer as the text parsed anew.
    struct Step {
        std::string name;
        std::function<void()> change;
        bool disk_only = false;
        // The value the runs before and after the change take.
        Value value = Values().front();
    };
    static void SetValue(zeb::TZEBQuery& query, const Value& value) {
        // Each occurrence of :v is a parameter of its own.
        for (const auto& param : query.Params()) value.set(*param);
    }
    void ExpectAsFresh(zeb::TZEBQuery& prepared, const std::string& text, const Value& value) {
        zeb::TZEBQuery fresh;
        fresh.SetDatabaseName(db_.DatabaseName());
        fresh.SQL().SetText(text);
        SetValue(fresh, value);
        SetValue(prepared, value);
        EXPECT_EQ(QueryRowsOrError(prepared), QueryRowsOrError(fresh)) << "v = " << value.name;
    }
    void RunAfterEachStep(const std::vector<std::string>& texts, const std::vector<Step>& steps) {
        const bool disk = db_.Component() != nullptr;
        std::vector<std::unique_ptr<zeb::TZEBQuery>> prepared;
        for (const std::string& text : texts) {
            prepared.push_back(std::make_unique<zeb::TZEBQuery>());
            prepared.back()->SetDatabaseName(db_.DatabaseName());
            prepared.back()->SQL().SetText(text);
        }
        // Values of other types, NULL and a failing record, each in runs of
        // three: parsed anew for another type, then judged, then kept.
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            if (prepared[i]->Params().Count() == 0) continue;
            for (const Value& value : Values()) ExpectAsFresh(*prepared[i], texts[i], value);
        }
        for (const Step& step : steps) {
            if (step.disk_only && !disk) continue;
            SCOPED_TRACE("after " + step.name);
            for (std::size_t i = 0; i < texts.size(); ++i) {
                SetValue(*prepared[i], step.value);
                for (int run = 0; run < 3; ++run) QueryRowsOrError(*prepared[i]);
            }
            step.change();
            for (std::size_t i = 0; i < texts.size(); ++i) {
                SCOPED_TRACE(texts[i]);
                ExpectAsFresh(*prepared[i], texts[i], step.value);
            }
        }
        for (auto& query : prepared) query->Disconnect();
    }

    TableDatabase db_;
    zeb::TZEBQuery writer_;
    zeb::TZEBSession other_session_;
    zeb::TZEBDatabase other_;
    zeb::TZEBQuery other_writer_;
    std::string t_;
    std::string u_;
};

// Filters whose verdict on a record may move while the parameter's bytes do
// not, or that read more than their own table.
TEST_P(KeptFilterReview, FiltersAnswerAsTheTextParsedAnewAfterEachChange) {
    const std::string& t = t_;
    const std::string& u = u_;
    const std::vector<std::string> texts = {
        // Parameters of several types against several column types.
        "SELECT ID FROM " + t + " WHERE V > :v * 10",
        "SELECT ID FROM " + t + " WHERE W = :v",
        "SELECT ID FROM " + t + " WHERE F > :v",
        "SELECT ID FROM " + t + " WHERE ID = :v OR V = :v * 10",
        "SELECT ID FROM " + t + " WHERE V BETWEEN :v * 10 AND :v * 20",
        "SELECT ID FROM " + t + " WHERE ID IN (1, :v, 4)",
        "SELECT ID FROM " + t + " WHERE V IS NULL OR W > :v",
        // Text compared, and text met by numbers under the format settings.
        "SELECT ID FROM " + t + " WHERE S = :v",
        "SELECT ID FROM " + t + " WHERE S > :v",
        // An error at one record only.
        "SELECT ID FROM " + t + " WHERE 60 / (ID - :v) > 0",
        // Sub-selects in the filter: of another table, correlated, or both.
        "SELECT ID FROM " + t + " WHERE V > (SELECT MAX(V) FROM " + u + " WHERE ID < :v)",
        "SELECT ID FROM " + t + " WHERE V IN (SELECT V FROM " + u + ")",
        "SELECT ID FROM " + t + " WHERE EXISTS (SELECT ID FROM " + u + " WHERE " + u +
            ".ID = " + t + ".W)",
        "SELECT ID, (SELECT V FROM " + u + " WHERE " + u + ".ID = " + t + ".W) FROM " + t +
            " WHERE ID < :v + 2",
        "SELECT ID, (SELECT COUNT(*) FROM " + u + " WHERE " + u + ".V > " + t + ".V) FROM " + t +
            " WHERE W = :v",
        // The same table on two levels and twice in one statement.
        "SELECT ID, (SELECT V FROM " + t + " X WHERE X.ID = :v) FROM " + t + " WHERE W = :v",
        "SELECT A.ID, B.ID FROM " + t + " A JOIN " + t + " B ON B.ID = A.W WHERE A.V > :v * 10",
        // Joins and groups over the filtered table.
        "SELECT " + t + ".ID, " + u + ".V FROM " + t + " JOIN " + u + " ON " + u + ".ID = " + t +
            ".W WHERE " + t + ".V > :v * 10",
        "SELECT " + t + ".ID FROM " + t + ", " + u + " WHERE " + t + ".V = " + u + ".V AND " + u +
            ".ID = :v",
        "SELECT COUNT(*), SUM(V) FROM " + t + " WHERE W = :v",
        "SELECT W, COUNT(*) FROM " + t + " WHERE V > :v * 10 GROUP BY W",
        "SELECT ID FROM " + t + " WHERE W = :v ORDER BY V DESC",
        // Orders an index may give, one of them dropped and made anew.
        "SELECT ID FROM " + t + " WHERE V > :v * 10 ORDER BY ID DESC",
        "SELECT ID, W FROM " + t + " WHERE V < :v * 20 ORDER BY W",
    };
    auto settings = std::make_unique<rtl::ScopedFormatSettings>(rtl::FormatSettings::English());
    // A number as text: its value follows the decimal separator.
    const Value text{"text 2,5", [](db::TParam& p) { p.SetAsString("2,5"); }};
    const std::vector<Step> steps = {
        {"nothing", [] {}},
        {"another table changed", [&] { Exec(writer_, "UPDATE " + u + " SET V = V + 5"); }},
        {"a row of the other table deleted",
         [&] { Exec(writer_, "DELETE FROM " + u + " WHERE ID = 2"); }},
        {"the format settings German",
         [&] {
             settings.reset();
             settings = std::make_unique<rtl::ScopedFormatSettings>(rtl::FormatSettings::German());
         },
         false, text},
        {"the format settings English",
         [&] {
             settings.reset();
             settings = std::make_unique<rtl::ScopedFormatSettings>(rtl::FormatSettings::English());
         },
         false, text},
        {"the filtered column's index dropped",
         [&] { Exec(writer_, "DROP INDEX " + t + ".WIdx"); }},
        {"the index made again over another column",
         [&] { Exec(writer_, "CREATE INDEX WIdx ON " + t + " (V)"); }},
        {"the table emptied and filled again",
         [&] {
             Exec(writer_, "TRUNCATE TABLE " + t);
             FillT();
             Exec(writer_, "UPDATE " + t + " SET W = 3 WHERE ID = 1");
         }},
        {"the table dropped and made anew with other rows",
         [&] {
             Exec(writer_, "DROP TABLE " + t);
             CreateT();
             Exec(writer_, "UPDATE " + t + " SET V = 100 - V, W = 4 - W");
         }},
        {"a column added", [&] { Exec(writer_, "ALTER TABLE " + t + " ADD (X INTEGER)"); }},
        {"a change committed in this session's transaction",
         [&] {
             db_.Component()->StartTransaction();
             Exec(writer_, "UPDATE " + t + " SET W = 2 WHERE ID = 2");
             db_.Component()->Commit(true);
         },
         true},
        {"a change in another session's open transaction",
         [&] {
             other_.StartTransaction();
             Exec(other_writer_, "UPDATE " + t + " SET W = 2, V = 5, F = 9.5 WHERE ID = 2");
         },
         true},
        {"the other session's transaction committed", [&] { other_.Commit(true); }, true},
        {"another change in another session's open transaction",
         [&] {
             other_.StartTransaction();
             Exec(other_writer_, "DELETE FROM " + t + " WHERE ID = 3");
             Exec(other_writer_, "UPDATE " + u + " SET V = 1");
         },
         true},
        {"the other session's transaction rolled back", [&] { other_.Rollback(); }, true},
        {"a change in this session's open transaction",
         [&] {
             db_.Component()->StartTransaction();
             Exec(writer_, "UPDATE " + t + " SET W = 3, V = 50, F = 0.1 WHERE ID = 3");
         },
         true},
        {"this session's transaction rolled back", [&] { db_.Component()->Rollback(); }, true},
        {"another session's change to the other table",
         [&] { Exec(other_writer_, "UPDATE " + u + " SET V = 30 WHERE ID = 1"); }, true},
        {"the database closed and opened again",
         [&] {
             db_.Component()->Close();
             db_.Component()->Open();
         },
         true},
        {"another table changed after the reopen",
         [&] { Exec(writer_, "INSERT INTO " + u + " (ID, V) VALUES (4, 40)"); }, true},
    };
    RunAfterEachStep(texts, steps);
}

// A parameter cleared after a Date value stays a Date NULL, which the
// statement reads otherwise than a NULL without type: the run again must
// answer as the text parsed anew with the same typed NULL.
TEST_P(KeptFilterReview, ANullAfterADateAnswersAsTheTextParsedAnew) {
    const std::vector<Value> values = {
        {"date 2", [](db::TParam& p) { p.SetAsDate(2.0); }},
        {"date null",
         [](db::TParam& p) {
             p.SetAsDate(2.0);
             p.Clear();
         }},
        {"date 2", [](db::TParam& p) { p.SetAsDate(2.0); }},
    };
    for (const std::string& text : {"SELECT ID FROM " + t_ + " WHERE ID + :v > 0",
                                    "SELECT ID FROM " + t_ + " WHERE ID - :v > 0"}) {
        SCOPED_TRACE(text);
        zeb::TZEBQuery prepared;
        prepared.SetDatabaseName(db_.DatabaseName());
        prepared.SQL().SetText(text);
        for (const Value& value : values) ExpectAsFresh(prepared, text, value);
        prepared.Disconnect();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, KeptFilterReview, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::Memory ? std::string("Memory")
                                                               : std::string("Disk");
                         });

}  // namespace sql_kept_filter_review_test
