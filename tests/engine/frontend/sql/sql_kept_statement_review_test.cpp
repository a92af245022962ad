// A prepared select run again and again keeps its tree, the records its
// filter judged (noted ever more rarely while the values change at every
// run), its place in the registry of parked tables and the table of fields
// read straight from its result's records. Through long runs of changing and
// standing values, failed runs and runs without rows, changes by this and
// another session, statements of the same table freed beside it and its table
// dropped and made anew, every run must answer as the same text parsed anew.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/other_session.h"

namespace sql_kept_statement_review_test {

using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TableDatabase;

// Every row with each field's NULL flag, text and number, or the error code
// when the run fails.
std::vector<std::string> Rows(zeb::TZEBQuery& query) {
    std::vector<std::string> rows;
    const int code = EngineErrorCode([&] {
        query.Open();
        for (; !query.Eof(); query.Next()) {
            std::string row;
            for (int i = 0; i < query.FieldCount(); ++i) {
                const db::TField& field = *query.Fields()[i];
                if (field.IsNull()) {
                    row += "<null>;";
                    continue;
                }
                row += field.AsString();
                if (field.DataType() != db::TFieldType::ftString)
                    row += "=" + std::to_string(field.AsFloat());
                row += ";";
            }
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

class KeptStatementReview : public ::testing::TestWithParam<Kind> {
  protected:
    KeptStatementReview() : db_(GetParam()) {
        if (db_.Component() != nullptr) {
            db_.Component()->Open();
            testing_support::OpenOtherSession(other_session_, other_, other_writer_,
                                              "KeptStatementReviewOther",
                                              db_.Component()->DatabaseFileName());
        }
        writer_.SetDatabaseName(db_.DatabaseName());
        t_ = db_.Table("T");
        u_ = db_.Table("U");
        CreateT(false);
        Exec(writer_, "CREATE TABLE " + u_ + " (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))");
        Exec(writer_, "INSERT INTO " + u_ + " (ID, V) VALUES (1, 15), (2, 20), (3, 99)");
    }
    ~KeptStatementReview() override {
        writer_.Disconnect();
        if (db_.Component() != nullptr) {
            other_writer_.Disconnect();
            other_.Close();
        }
    }

    // The table with numbers of every direct width; made anew, its columns
    // stand in another order and its rows hold other values.
    void CreateT(bool again) {
        const std::string columns = again ? "(F FLOAT, W SMALLINT, ID INTEGER, L LARGEINT, "
                                            "V INTEGER, S VARCHAR(10), PRIMARY KEY pk (ID))"
                                          : "(ID INTEGER, V INTEGER, W SMALLINT, L LARGEINT, "
                                            "F FLOAT, S VARCHAR(10), PRIMARY KEY pk (ID))";
        Exec(writer_, "CREATE TABLE " + t_ + " " + columns);
        Exec(writer_, "CREATE INDEX WIdx ON " + t_ + " (W)");
        for (int id = 1; id <= 8; ++id) {
            const int v = again ? 100 - id * 10 : id * 10;
            Exec(writer_, "INSERT INTO " + t_ + " (ID, V, W, L, F, S) VALUES (" +
                              std::to_string(id) + ", " +
                              (id == 5 ? std::string("NULL") : std::to_string(v)) + ", " +
                              std::to_string(id % 3) + ", " + std::to_string(id * 4000000000LL) +
                              ", " + std::to_string(id) + ".25, 'r" + std::to_string(id) + "')");
        }
    }

    static void Exec(zeb::TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql);
        ASSERT_EQ(EngineErrorCode([&] { query.ExecSQL(); }), 0) << sql;
    }

    std::unique_ptr<zeb::TZEBQuery> Prepared(const std::string& text) {
        auto query = std::make_unique<zeb::TZEBQuery>();
        query->SetDatabaseName(db_.DatabaseName());
        query->SQL().SetText(text);
        return query;
    }

    // One run of the prepared text with the parameter's value, against the
    // text parsed anew.
    void ExpectAsFresh(zeb::TZEBQuery& prepared, const std::string& text,
                       const std::function<void(db::TParam&)>& value, const std::string& what) {
        auto fresh = Prepared(text);
        for (const auto& param : fresh->Params()) value(*param);
        for (const auto& param : prepared.Params()) value(*param);
        EXPECT_EQ(Rows(prepared), Rows(*fresh)) << text << " at " << what;
        fresh->Disconnect();
    }

    bool Disk() const { return db_.Component() != nullptr; }

    TableDatabase db_;
    zeb::TZEBQuery writer_;
    zeb::TZEBSession other_session_;
    zeb::TZEBDatabase other_;
    zeb::TZEBQuery other_writer_;
    std::string t_;
    std::string u_;
};

// The value changes at every run for long enough that the leaf is noted only
// at every 64th run, then stands for long while the table changes between
// some runs (by this session's other component and by another session), then
// changes and stands by turns. Values that make one record fail and values
// that find no row come between.
TEST_P(KeptStatementReview, RunsAnswerAsFreshThroughChangingAndStandingValues) {
    const std::string& t = t_;
    const std::vector<std::string> texts = {
        "SELECT ID, V, W, L, F FROM " + t + " WHERE ID = :v",
        "SELECT ID, L, F FROM " + t + " WHERE W = :v",
        "SELECT ID, V FROM " + t + " WHERE V > :v * 10",
        "SELECT ID, F FROM " + t + " WHERE 60 / (ID - :v) > 0",
        "SELECT COUNT(*), SUM(L) FROM " + t + " WHERE ID <= :v",
    };
    std::vector<std::unique_ptr<zeb::TZEBQuery>> prepared;
    for (const std::string& text : texts) prepared.push_back(Prepared(text));

    int changes = 0;
    // A change of the table between two runs, by turns of its kind.
    const auto change = [&] {
        const std::string n = std::to_string(++changes);
        switch (changes % 4) {
            case 0:
                Exec(writer_, "UPDATE " + t + " SET V = V + 10, W = W + 1 WHERE ID = " +
                                  std::to_string(changes % 8 + 1));
                break;
            case 1:
                Exec(Disk() ? other_writer_ : writer_,
                     "UPDATE " + t + " SET V = " + n +
                         ", L = L - 1, F = F + 0.5 WHERE ID = " + std::to_string(changes % 8 + 1));
                break;
            case 2:
                Exec(Disk() ? other_writer_ : writer_,
                     "INSERT INTO " + t + " (ID, V, W, L, F, S) VALUES (" +
                         std::to_string(100 + changes) + ", 1, 1, 1, 1.5, 'n')");
                break;
            default:
                Exec(writer_, "DELETE FROM " + t + " WHERE ID = " + std::to_string(98 + changes));
                break;
        }
    };
    // Phases of runs: the value each run takes, and whether the table changes
    // after the run.
    struct Phase {
        const char* name;
        int runs;
        std::function<int(int)> value;
        std::function<bool(int)> changes_after;
    };
    const Phase phases[] = {
        // Long enough for the notes to become as rare as they get.
        {"changing at every run", 80, [](int run) { return run % 5 + 1; },
         [](int run) { return run % 11 == 10; }},
        // Long enough for the leaf to be noted again, and kept between changes.
        {"standing while the table changes", 110, [](int) { return 2; },
         [](int run) { return run % 3 == 2; }},
        {"standing where one record fails", 8, [](int) { return 1; },
         [](int run) { return run == 4; }},
        {"by turns, the table changed in a standing stretch", 90,
         [](int run) { return run % 30 < 20 ? run % 7 : 4; },
         [](int run) { return run % 30 == 24; }},
        {"no row, one failing record, and none by turns", 30,
         [](int run) { return run % 3 == 0 ? 9999 : (run % 3 == 1 ? 1 : 0); },
         [](int run) { return run % 10 == 9; }},
    };
    for (const Phase& phase : phases) {
        for (int run = 0; run < phase.runs; ++run) {
            const int v = phase.value(run);
            const std::string what =
                std::string(phase.name) + " run " + std::to_string(run) + " v " + std::to_string(v);
            for (std::size_t i = 0; i < texts.size(); ++i)
                ExpectAsFresh(
                    *prepared[i], texts[i], [v](db::TParam& p) { p.SetAsInteger(v); }, what);
            if (phase.changes_after(run)) change();
            if (::testing::Test::HasFailure()) return;
        }
    }
    for (auto& query : prepared) query->Disconnect();
}

// Statements of one table park under its name; each remembers where its
// entry stood. Statements freed beside it move the entries; the table
// dropped, made anew and altered lets the parked ones go. Every statement
// still there must answer as fresh, and the table must be let go each time.
TEST_P(KeptStatementReview, StatementsOfOneTableAnswerAsFreshAsOthersComeAndGo) {
    const std::string& t = t_;
    const std::string& u = u_;
    const std::vector<std::string> texts = {
        "SELECT ID, V FROM " + t + " WHERE ID = :v",
        "SELECT ID, L FROM " + t + " WHERE W = :v",
        "SELECT " + t + ".ID, " + u + ".V FROM " + t + " JOIN " + u + " ON " + u + ".ID = " + t +
            ".W WHERE " + t + ".ID > :v",
        "SELECT ID, F FROM " + t + " WHERE V > :v * 10",
        "SELECT ID FROM " + u + " WHERE ID >= :v",
    };
    // Several statements of each text, freed and made again by turns.
    std::vector<std::unique_ptr<zeb::TZEBQuery>> prepared;
    std::vector<std::size_t> text_of;
    for (int copy = 0; copy < 3; ++copy) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            prepared.push_back(Prepared(texts[i]));
            text_of.push_back(i);
        }
    }
    const auto run_all = [&](const std::string& what) {
        for (int v : {1, 2, 2, 3}) {
            for (std::size_t i = 0; i < prepared.size(); ++i) {
                if (!prepared[i]) continue;
                ExpectAsFresh(
                    *prepared[i], texts[text_of[i]], [v](db::TParam& p) { p.SetAsInteger(v); },
                    what + " statement " + std::to_string(i));
            }
        }
    };
    const struct {
        const char* name;
        std::function<void()> step;
    } steps[] = {
        {"the first statements", [] {}},
        {"every other statement freed",
         [&] {
             for (std::size_t i = 0; i < prepared.size(); i += 2) prepared[i].reset();
         }},
        {"new statements of the same texts",
         [&] {
             for (std::size_t i = 0; i < prepared.size(); i += 4)
                 prepared[i] = Prepared(texts[text_of[i]]);
         }},
        {"the table dropped and made anew",
         [&] {
             Exec(writer_, "DROP TABLE " + t);
             CreateT(true);
         }},
        {"the statements before the middle freed",
         [&] {
             for (std::size_t i = 0; i < prepared.size() / 2; ++i) prepared[i].reset();
         }},
        {"a column added by another component",
         [&] { Exec(writer_, "ALTER TABLE " + t + " ADD (X INTEGER)"); }},
        {"the index dropped and made over another column",
         [&] {
             Exec(writer_, "DROP INDEX " + t + ".WIdx");
             Exec(writer_, "CREATE INDEX WIdx ON " + t + " (V)");
         }},
        {"the table dropped and made anew again",
         [&] {
             Exec(writer_, "DROP TABLE " + t);
             CreateT(false);
         }},
        {"all statements made anew",
         [&] {
             for (std::size_t i = 0; i < prepared.size(); ++i)
                 if (!prepared[i] && i % 3 != 0) prepared[i] = Prepared(texts[text_of[i]]);
         }},
    };
    for (const auto& step : steps) {
        step.step();
        if (::testing::Test::HasFailure()) return;
        run_all(step.name);
    }
    for (auto& query : prepared)
        if (query) query->Disconnect();
}

// A prepared filter on a four-byte integer column keeps its index walk and
// writes each run's value into the walk's keys. Whatever the index (unique,
// descending, two columns with the integer first, each made after the last
// was dropped), whatever the value (the extremes, negatives, NULL, a number
// that does not fit, a fraction, text), every run must answer as the same
// filter over a copy of the table without any index.
TEST_P(KeptStatementReview, IntegerKeyWalksAnswerAsAScanForEveryIndexAndValue) {
    const std::string& t = t_;
    const std::string plain = db_.Table("P");
    Exec(writer_, "DROP TABLE " + t);
    for (const std::string& table : {t, plain})
        Exec(writer_, "CREATE TABLE " + table + " (ID INTEGER, K INTEGER, PRIMARY KEY pk (ID))");
    const std::vector<std::string> keys = {"-2147483648", "-2147483647", "-5", "-1",
                                           "0",           "1",           "7",  "2147483646",
                                           "NULL",        "2147483647"};
    // Enough rows that an index walk pays.
    std::string rows;
    for (std::size_t i = 0; i < 120; ++i) {
        const std::string k =
            i < keys.size() ? keys[i] : std::to_string((static_cast<int>(i) - 60) * 1000 + 3);
        rows += std::string(i == 0 ? "" : ", ") + "(" + std::to_string(i + 1) + ", " + k + ")";
    }
    for (const std::string& table : {t, plain})
        Exec(writer_, "INSERT INTO " + table + " (ID, K) VALUES " + rows);
    const std::vector<std::string> filters = {"K = :v", "K >= :v", "K < :v", "K <= :v AND K > -6"};
    using Set = std::function<void(db::TParam&)>;
    const std::vector<std::pair<std::string, Set>> values = {
        {"INT_MIN", [](db::TParam& p) { p.SetAsInteger(-2147483647 - 1); }},
        {"INT_MAX", [](db::TParam& p) { p.SetAsInteger(2147483647); }},
        {"-5", [](db::TParam& p) { p.SetAsInteger(-5); }},
        {"0", [](db::TParam& p) { p.SetAsInteger(0); }},
        {"NULL", [](db::TParam& p) { p.Clear(); }},
        {"7", [](db::TParam& p) { p.SetAsInteger(7); }},
        {"2^31 as large", [](db::TParam& p) { p.SetAsLargeInt(2147483648LL); }},
        {"-2^31 - 1 as large", [](db::TParam& p) { p.SetAsLargeInt(-2147483649LL); }},
        {"-5 as large", [](db::TParam& p) { p.SetAsLargeInt(-5); }},
        {"-0.5", [](db::TParam& p) { p.SetAsFloat(-0.5); }},
        {"'-1'", [](db::TParam& p) { p.SetAsString("-1"); }},
        {"INT_MAX - 1", [](db::TParam& p) { p.SetAsInteger(2147483646); }},
    };
    const std::vector<std::pair<std::string, std::string>> indexes = {
        {"no index", ""},
        {"unique", "CREATE UNIQUE INDEX KIdx ON " + t + " (K)"},
        {"unique descending", "CREATE UNIQUE INDEX KIdx ON " + t + " (K DESC)"},
        {"unique over two columns", "CREATE UNIQUE INDEX KIdx ON " + t + " (K, ID)"},
        {"ascending", "CREATE INDEX KIdx ON " + t + " (K)"},
        {"descending", "CREATE INDEX KIdx ON " + t + " (K DESC)"},
        {"two columns, the integer first", "CREATE INDEX KIdx ON " + t + " (K, ID DESC)"},
        {"two columns descending", "CREATE INDEX KIdx ON " + t + " (K DESC, ID)"},
    };
    std::vector<std::unique_ptr<zeb::TZEBQuery>> prepared;
    for (const std::string& filter : filters)
        prepared.push_back(Prepared("SELECT ID, K FROM " + t + " WHERE " + filter));
    for (std::size_t x = 0; x < indexes.size(); ++x) {
        if (x > 1) Exec(writer_, "DROP INDEX " + t + ".KIdx");
        if (!indexes[x].second.empty()) Exec(writer_, indexes[x].second);
        for (const auto& [name, set] : values) {
            // Twice: the second run walks with the kept plan's keys rewritten.
            for (int run = 0; run < 2; ++run) {
                for (std::size_t f = 0; f < filters.size(); ++f) {
                    auto scan = Prepared("SELECT ID, K FROM " + plain + " WHERE " + filters[f]);
                    for (const auto& param : scan->Params()) set(*param);
                    for (const auto& param : prepared[f]->Params()) set(*param);
                    std::vector<std::string> want = Rows(*scan);
                    std::vector<std::string> got = Rows(*prepared[f]);
                    std::sort(want.begin(), want.end());
                    std::sort(got.begin(), got.end());
                    EXPECT_EQ(got, want) << filters[f] << " v " << name << " index "
                                         << indexes[x].first << " run " << run;
                    scan->Disconnect();
                }
            }
        }
    }
    for (auto& query : prepared) query->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Engines, KeptStatementReview, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::Memory ? std::string("Memory")
                                                               : std::string("Disk");
                         });

}  // namespace sql_kept_statement_review_test
