// A prepared join whose tables are changed, renamed, closed or shared while
// the statement is idle or open, and whose parameters change type: every run
// must answer as the same text parsed anew, and a change a fresh statement
// refuses must be refused alike.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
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
#include "tests/support/engine/shared_file_connections.h"
#include "tests/support/platform/temp_dir.h"

namespace sql_prepared_join_change_test {

// A join shape with its key columns ($i inner, $o outer) and table (C) put
// in; unkeyed, the same pairs come through a condition that is no key.
std::string JoinShape(std::string text, bool keyed, const std::string& inner,
                      const std::string& outer, const std::string& table) {
    // Replaces every occurrence of what with by, resuming after the inserted text. A replacement
    // that contains its own pattern, as "= x.$o" does, is therefore not matched again, and the
    // loop ends.
    auto put = [&](const std::string& what, const std::string& by) {
        for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += by.size())
            text.replace(at, what.size(), by);
    };
    // For the reference, "ON y.$i = x.$o" becomes "ON (y.$i = x.$o OR x.ID IS NULL)". The closing
    // bracket comes with the equality and the opening one with "ON y.", and both must run before
    // $i and $o are filled in below. Every ID inserted in these tests is non-null, so the added
    // branch keeps the same pairs while the condition stops being a plain key equality.
    if (!keyed) {
        put("= x.$o", "= x.$o OR x.ID IS NULL)");
        put("= y.$o", "= y.$o OR y.ID IS NULL)");
        put("ON y.", "ON (y.");
        put("ON z.", "ON (z.");
    }
    put("$i", inner);
    put("$o", outer);
    // The spaces limit this to the table placeholders. A column named C, put in through $i or $o
    // above, follows a dot, so "y.C =" is left alone.
    put(" C ", " " + table + " ");
    return text;
}

using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TableDatabase;

// Field names, then every row, or the error code when the run fails.
std::vector<std::string> RunRows(zeb::TZEBQuery& query) {
    // The first entry holds the field names, each followed by ";", then one entry per row in the
    // same form.
    std::vector<std::string> rows;
    std::string message;
    const int code = EngineErrorCode(
        [&] {
            query.Open();
            rows.emplace_back();
            for (int i = 0; i < query.FieldCount(); ++i)
                rows.front() += query.Fields()[i]->FieldName() + ";";
            for (; !query.Eof(); query.Next()) {
                std::string row;
                for (int i = 0; i < query.FieldCount(); ++i)
                    row += query.Fields()[i]->AsString() + ";";
                rows.push_back(row);
            }
            query.Close();
        },
        &message);
    // A failure anywhere replaces the whole result with the single entry "error N". A prepared run
    // and a fresh run that fail with the same code therefore compare equal.
    if (code != 0) {
        // A failure after Open leaves the query active; closing it lets the next Open of the same
        // prepared query start from a closed state.
        if (query.Active()) query.Close();
        return {"error " + std::to_string(code)};
    }
    return rows;
}

class PreparedJoinChange : public ::testing::TestWithParam<Kind> {
  protected:
    // Opens the database component when the kind has one, then creates A and B under the names
    // db_.Table gives, so every test starts from the same rows.
    PreparedJoinChange() : db_(GetParam()) {
        if (db_.Component() != nullptr) db_.Component()->Open();
        query_.SetDatabaseName(db_.DatabaseName());
        a_ = db_.Table("A");
        b_ = db_.Table("B");
        Create();
    }
    ~PreparedJoinChange() override { query_.Disconnect(); }

    void Exec(const std::string& sql) {
        query_.SQL().SetText(sql);
        // ASSERT_EQ returns only from Exec, not from the calling test, so the test goes on with
        // the failure recorded.
        ASSERT_EQ(EngineErrorCode([&] { query_.ExecSQL(); }), 0) << sql;
    }
    void Create() {
        Exec("CREATE TABLE " + a_ + " (ID INTEGER, G INTEGER, V VARCHAR(8), PRIMARY KEY pk (ID))");
        Exec("INSERT INTO " + a_ +
             " (ID, G, V) VALUES (1, 7, 'a'), (2, 7, 'b'), (3, 8, 'c'), (4, NULL, 'd'), "
             "(5, 9, 'e')");
        // With y.AID = x.ID, the pairs are A1-B10, A1-B11, A2-B12, A3-B14 and A3-B16. B13 (NULL
        // AID), B15 (AID 6), A4 and A5 match nothing.
        Exec("CREATE TABLE " + b_ + " (ID INTEGER, AID INTEGER, W INTEGER, PRIMARY KEY pk (ID))");
        // For W > 6, only B11 (W 9) and B12 (W 7) remain, and B16's NULL W fails the comparison.
        Exec("INSERT INTO " + b_ +
             " (ID, AID, W) VALUES (10, 1, 5), (11, 1, 9), (12, 2, 7), (13, NULL, 8), "
             "(14, 3, 1), (15, 6, 4), (16, 3, NULL)");
    }
    // Parses the text in a new query on each call, so its rows are what the statement means
    // against the tables as they stand now. bind must set the same parameters as on the prepared
    // query.
    std::vector<std::string> Fresh(const std::string& text,
                                   const std::function<void(zeb::TZEBQuery&)>& bind) {
        zeb::TZEBQuery fresh;
        fresh.SetDatabaseName(db_.DatabaseName());
        fresh.SQL().SetText(text);
        bind(fresh);
        return RunRows(fresh);
    }

    TableDatabase db_;
    zeb::TZEBQuery query_;
    std::string a_;
    std::string b_;
};

// The prepared query stays closed while separate table components or SQL edit, delete, empty,
// rename, retype, replace and reindex its tables. After each change, runs at v = 0 and v = 6 must
// match a fresh parse.
TEST_P(PreparedJoinChange, IdleChangesByOtherComponents) {
    const std::string& a = a_;
    const std::string& b = b_;
    const std::string text = "SELECT x.ID, x.V, y.W FROM " + a + " x JOIN " + b +
                             " y ON y.AID = x.ID WHERE y.W > :v ORDER BY x.ID, y.W";
    // Each change opens its own table component on the same database, and the unique_ptr frees it
    // when the step ends.
    auto component = [&](const std::string& name) {
        auto t = std::make_unique<zeb::TZEBTable>();
        t->SetDatabaseName(db_.DatabaseName());
        t->SetTableName(name);
        return t;
    };
    struct Step {
        std::string name;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"edit",
         [&] {
             auto t = component(b);
             t->Open();
             t->First();
             t->Edit();
             // Sets W of B's first row, in the component's current order, to 50, which is above
             // both bound values.
             t->FieldByName("W")->SetAsInteger(50);
             t->Post();
             t->Close();
         }},
        {"delete",
         [&] {
             auto t = component(a);
             t->Open();
             t->First();
             t->Delete();
             t->Close();
         }},
        {"empty",
         [&] {
             auto t = component(b);
             t->EmptyTable();
             // B then holds only these two rows, with W 3 and 6. At v = 6 neither passes W > :v,
             // so the runs must return just the header.
             Exec("INSERT INTO " + b + " (ID, AID, W) VALUES (1, 2, 3), (2, 5, 6)");
         }},
        {"rename field",
         [&] {
             // W is renamed away and a new W is added, so the same name in the statement now
             // resolves to a different column, while W2 keeps the old values.
             Exec("ALTER TABLE " + b + " RENAME W TO W2");
             Exec("ALTER TABLE " + b + " ADD (W INTEGER DEFAULT 11)");
         }},
        {"modify type", [&] { Exec("ALTER TABLE " + b + " MODIFY (W VARCHAR(5))"); }},
        {"rename table",
         [&] {
             // A is renamed, and a new A without G is created with one row, so the name in the
             // statement now names a different table; the old one is dropped at the end of the
             // test.
             Exec("ALTER TABLE " + a + " RENAME TO " + a + "Old");
             Exec("CREATE TABLE " + a + " (ID INTEGER, V VARCHAR(8))");
             Exec("INSERT INTO " + a + " (ID, V) VALUES (2, 'new')");
         }},
        {"drop index pk",
         [&] {
             // Drops B's primary index pk; the join must still give the fresh answer without it.
             auto t = component(b);
             t->DeleteIndex("pk");
         }},
        {"add index",
         [&] {
             auto t = component(a);
             t->AddIndex("IV", "V");
         }},
    };
    zeb::TZEBQuery prepared;
    prepared.SetDatabaseName(db_.DatabaseName());
    prepared.SQL().SetText(text);
    // bind(v) returns a setter for :v, so one value goes onto the prepared query and the fresh one
    // alike.
    auto bind = [](int v) {
        return [v](zeb::TZEBQuery& q) { q.Params().ParamByName("v").SetAsInteger(v); };
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (int v : {0, 6}) {
            bind(v)(prepared);
            EXPECT_EQ(RunRows(prepared), Fresh(text, bind(v)));
            // After each run, the prepared query must still have a command, and that command must
            // report KeepsResult.
            EXPECT_TRUE(prepared.Processor()->Command() != nullptr &&
                        prepared.Processor()->Command()->KeepsResult());
        }
        // The change follows the runs, so the first pass compares against untouched tables and
        // each later pass sees the change before it. The loop below covers the last change.
        step.change();
    }
    for (int v : {0, 6}) {
        bind(v)(prepared);
        EXPECT_EQ(RunRows(prepared), Fresh(text, bind(v)));
    }
    prepared.Disconnect();
    // The table renamed away in the rename step is removed here, after the prepared query is
    // disconnected.
    Exec("DROP TABLE " + a + "Old");
}

// Each change is made by another query while the prepared one is open and has read one row. The
// rest of its rows must still equal a fresh run taken before the change, and idle runs must match
// a fresh parse.
TEST_P(PreparedJoinChange, ChangesWhileOpen) {
    const std::string& a = a_;
    const std::string& b = b_;
    const std::string text = "SELECT x.ID, y.W FROM " + a + " x JOIN " + b +
                             " y ON y.AID = x.ID WHERE y.W > :v ORDER BY x.ID, y.W";
    struct Step {
        std::string name;
        std::string sql;
    };
    const std::vector<Step> steps = {
        {"insert", "INSERT INTO " + b + " (ID, AID, W) VALUES (20, 2, 30)"},
        {"delete", "DELETE FROM " + a + " WHERE ID = 1"},
        {"alter", "ALTER TABLE " + b + " ADD (Q INTEGER)"},
        {"drop", "DROP TABLE " + b},
    };
    zeb::TZEBQuery prepared;
    prepared.SetDatabaseName(db_.DatabaseName());
    prepared.SQL().SetText(text);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (int v : {0, 6}) {
            prepared.Params().ParamByName("v").SetAsInteger(v);
            EXPECT_EQ(RunRows(prepared), Fresh(text, [v](zeb::TZEBQuery& q) {
                          q.Params().ParamByName("v").SetAsInteger(v);
                      }));
        }
        // Open and part read while the change comes: the open result still
        // shows the rows of its run.
        const auto zero = [](zeb::TZEBQuery& q) { q.Params().ParamByName("v").SetAsInteger(0); };
        // The expected rows come from a fresh parse at v = 0, taken before the prepared query
        // opens.
        const std::vector<std::string> before = Fresh(text, zero);
        zero(prepared);
        prepared.Open();
        // The header "ID;W;" matches the form RunRows gives, so seen and before compare directly.
        std::vector<std::string> seen(1, "ID;W;");
        auto read_row = [&] {
            seen.push_back(prepared.Fields()[0]->AsString() + ";" +
                           prepared.Fields()[1]->AsString() + ";");
            prepared.Next();
        };
        // One row is read before the change so the open result is part way through. read_row needs
        // a current row, which holds here because v = 0 leaves rows in every step, for example
        // A2-B12, A2-B20 and A3-B14 after the delete.
        read_row();
        zeb::TZEBQuery other;
        other.SetDatabaseName(db_.DatabaseName());
        other.SQL().SetText(step.sql);
        // The change may be refused while the result is open. Its code is only traced, and the
        // rows read must be the same either way.
        const int code = EngineErrorCode([&] { other.ExecSQL(); });
        SCOPED_TRACE(code);
        while (!prepared.Eof()) read_row();
        prepared.Close();
        EXPECT_EQ(seen, before);
        // When the drop went through, B is recreated empty and without a key, so the closing runs
        // have a table to read. When the drop was refused, B stays as it was.
        if (step.name == "drop" && code == 0)
            Exec("CREATE TABLE " + b + " (ID INTEGER, AID INTEGER, W INTEGER)");
    }
    for (int v : {0, 6}) {
        prepared.Params().ParamByName("v").SetAsInteger(v);
        EXPECT_EQ(RunRows(prepared), Fresh(text, [v](zeb::TZEBQuery& q) {
                      q.Params().ParamByName("v").SetAsInteger(v);
                  }));
    }
    prepared.Disconnect();
}

// Five joins share :v, which takes integer, float, text, null and large-integer values in turn.
// Each run must match a fresh query bound the same way, error codes included. In the second round,
// the database component is closed and reopened after every value.
TEST_P(PreparedJoinChange, ParametersChangeTypeAndDatabaseReopens) {
    const std::string& a = a_;
    const std::string& b = b_;
    const std::vector<std::string> texts = {
        "SELECT x.ID, y.W FROM " + a + " x JOIN " + b + " y ON y.AID = x.ID WHERE x.ID = :v",
        "SELECT x.ID, y.W FROM " + a + " x LEFT JOIN " + b + " y ON y.AID = x.ID AND y.W >= :v",
        "SELECT x.ID, y.ID, z.ID FROM " + a + " x JOIN " + a + " y ON y.ID = x.ID JOIN " + a +
            " z ON z.G = y.G WHERE x.G = :v",
        "SELECT x.ID, y.V FROM " + a + " x LEFT JOIN " + b + " m ON m.AID = x.ID LEFT JOIN " + a +
            " y ON y.ID = m.W WHERE x.ID <> :v",
        "SELECT x.V, y.V FROM " + a + " x JOIN " + a + " y ON y.V = x.V WHERE x.V <> :v",
    };
    using Bind = std::function<void(db::TParam&)>;
    // Values whose type differs from the compared column, such as "text c" against ID or "float
    // 2.5" against an integer, must get whatever a fresh query gives.
    const std::vector<std::pair<std::string, Bind>> values = {
        {"int 2", [](db::TParam& p) { p.SetAsInteger(2); }},
        {"float 2.0", [](db::TParam& p) { p.SetAsFloat(2.0); }},
        {"float 2.5", [](db::TParam& p) { p.SetAsFloat(2.5); }},
        {"text 3", [](db::TParam& p) { p.SetAsString("3"); }},
        {"null", [](db::TParam& p) { p.Clear(); }},
        {"largeint 1", [](db::TParam& p) { p.SetAsLargeInt(1); }},
        {"text c", [](db::TParam& p) { p.SetAsString("c"); }},
        {"int 7", [](db::TParam& p) { p.SetAsInteger(7); }},
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        zeb::TZEBQuery prepared;
        prepared.SetDatabaseName(db_.DatabaseName());
        prepared.SQL().SetText(text);
        // A second round repeats the sequence, so its first value again follows one of another
        // type: "int 7" before "int 2".
        for (int round = 0; round < 2; ++round)
            for (const auto& [name, bind] : values) {
                SCOPED_TRACE(name);
                bind(prepared.Params().ParamByName("v"));
                EXPECT_EQ(RunRows(prepared), Fresh(text, [&](zeb::TZEBQuery& q) {
                              bind(q.Params().ParamByName("v"));
                          }));
                // The reopen comes after the comparison, so the next value runs on a statement
                // prepared before the component closed. Kinds with no component skip this.
                if (round == 1 && db_.Component() != nullptr) {
                    db_.Component()->Close();
                    db_.Component()->Open();
                }
            }
        prepared.Disconnect();
    }
}

// Each fixture test runs once per engine kind and is named by KindName.
INSTANTIATE_TEST_SUITE_P(Engines, PreparedJoinChange, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const auto& info) { return testing_support::KindName(info.param); });

}  // namespace sql_prepared_join_change_test

namespace sql_prepared_join_change_test {

// Keys of several types on the two sides, joined by key (which may read the
// inner input into memory by key, or search it) and by a condition that no
// key walk can use: both must find the same pairs in the same order.
TEST_P(PreparedJoinChange, KeyedJoinsAnswerAsAConditionDoes) {
    const std::string c = db_.Table("C");
    Exec("CREATE TABLE " + c +
         " (ID INTEGER, I INTEGER, L LARGEINT, S SMALLINT, F FLOAT, T VARCHAR(6), "
         "U VARCHAR(6), PRIMARY KEY pk (ID))");
    // Some values differ only narrowly. L 4294967298 is 2^32 + 2, which equals I 2 only if cut to
    // 32 bits. 'a ' differs from 'a' by a trailing space, and 'A' from 'a' by case. F 2.5 equals
    // no integer.
    Exec("INSERT INTO " + c +
         " (ID, I, L, S, F, T, U) VALUES "
         "(1, 1, 1, 1, 1.0, 'a', 'A'), (2, 2, 2, NULL, 2.5, 'a ', 'a'), "
         "(3, NULL, 3, 3, NULL, 'B', 'b '), (4, 1, 1, 1, 1.0, NULL, 'B'), "
         "(5, 2, 4294967298, -1, 2.0, 'b', NULL), (6, 3, NULL, 3, 3.0, 'A', 'a ')");
    // Each pair is (outer, inner) and mixes widths and types, including integer against float and
    // text against text. JoinShape takes them in the other order, inner first.
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"I", "I"}, {"I", "L"}, {"L", "I"}, {"S", "I"}, {"I", "F"},
        {"F", "L"}, {"T", "T"}, {"T", "U"}, {"I", "S"}, {"L", "L"},
    };
    for (const auto& [outer, inner] : keys) {
        for (const std::string& shape :
             {std::string("SELECT x.ID, y.ID, z.ID FROM C x JOIN C y ON y.$i = x.$o JOIN C z ON "
                          "z.$i = y.$o "
                          "WHERE x.ID <> :v ORDER BY z.F, x.T, x.ID, y.ID, z.ID"),
              std::string("SELECT x.ID, y.ID FROM C x LEFT JOIN C y ON y.$i = x.$o AND y.ID <> :v "
                          "ORDER BY y.U, x.ID, y.ID"),
              std::string(
                  "SELECT x.ID, z.S FROM C x RIGHT JOIN C z ON z.$i = x.$o WHERE z.ID <> :v "
                  "ORDER BY x.L, z.ID, x.ID")}) {
            const std::string text = JoinShape(shape, true, inner, outer, c);
            const std::string reference = JoinShape(shape, false, inner, outer, c);
            SCOPED_TRACE(text);
            SCOPED_TRACE(reference);
            zeb::TZEBQuery prepared;
            prepared.SetDatabaseName(db_.DatabaseName());
            prepared.SQL().SetText(text);
            // v = 0 excludes no row, since IDs start at 1, while v = 2 excludes ID 2. Going back
            // to 0 runs the kept statement again after a run that held fewer rows.
            for (int v : {0, 2, 0}) {
                auto bind = [v](zeb::TZEBQuery& q) { q.Params().ParamByName("v").SetAsInteger(v); };
                bind(prepared);
                // The reference decides the answer, and both the prepared keyed query and a fresh
                // keyed one must equal it.
                const std::vector<std::string> expected = Fresh(reference, bind);
                EXPECT_EQ(RunRows(prepared), expected);
                EXPECT_EQ(Fresh(text, bind), expected);
                EXPECT_TRUE(prepared.Processor()->Command() != nullptr &&
                            prepared.Processor()->Command()->KeepsResult());
            }
            prepared.Disconnect();
        }
    }
    Exec("DROP TABLE " + c);
}

}  // namespace sql_prepared_join_change_test

namespace sql_prepared_join_change_test {

// Two connections share one file: what the other one writes between runs,
// with or without a transaction, and what this one writes inside its own.
TEST(PreparedJoinShared, RunsSeeWhatAnotherConnectionCommitted) {
    // The fixture gives two database components on one file named keptjoin. theirs writes through
    // writer, while ours and every prepared query work through reader.
    testing_support::SharedFileConnections files("keptjoin");
    zeb::TZEBDatabase& writer = files.writer;
    zeb::TZEBDatabase& reader = files.reader;
    zeb::TZEBQuery theirs;
    theirs.SetDatabaseName(writer.DatabaseName());
    zeb::TZEBQuery ours;
    ours.SetDatabaseName(reader.DatabaseName());
    // ASSERT_EQ returns from the lambda only, and shows the SQL and the engine message on failure.
    auto exec = [](zeb::TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql);
        std::string message;
        ASSERT_EQ(EngineErrorCode([&] { query.ExecSQL(); }, &message), 0) << sql << message;
    };
    exec(theirs, "CREATE TABLE A (ID INTEGER, G INTEGER, PRIMARY KEY pk (ID))");
    exec(theirs, "CREATE TABLE B (ID INTEGER, AID INTEGER, W INTEGER, PRIMARY KEY pk (ID))");
    exec(theirs, "INSERT INTO A (ID, G) VALUES (1, 7), (2, 7), (3, 8)");
    exec(theirs, "INSERT INTO B (ID, AID, W) VALUES (10, 1, 5), (11, 2, 6), (12, 3, 7)");
    // A join, and one table, each prepared: idle outside a transaction they
    // hold no table open, so the other connection may also restructure one.
    const std::vector<std::string> texts = {
        "SELECT x.ID, y.W FROM A x JOIN B y ON y.AID = x.ID JOIN A z ON z.ID = y.AID "
        "WHERE x.G = :v ORDER BY y.W",
        "SELECT ID, W FROM B WHERE W > :v"};
    // One prepared query per text, all on reader, is kept across every change below.
    std::vector<zeb::TZEBQuery> prepared(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        prepared[i].SetDatabaseName(reader.DatabaseName());
        prepared[i].SQL().SetText(texts[i]);
    }
    // The changes run in order, and some span two entries. A delete inside a writer transaction is
    // committed by the next entry, and an insert in a writer transaction is rolled back by the
    // next. An insert in the reader's own transaction is rolled back before the writer inserts
    // again.
    const std::vector<std::function<void()>> changes = {
        [&] { exec(theirs, "ALTER TABLE B ADD (Q1 INTEGER)"); },
        [&] { exec(theirs, "INSERT INTO B (ID, AID, W) VALUES (13, 1, 8)"); },
        [&] { exec(theirs, "UPDATE A SET G = 8 WHERE ID = 1"); },
        [&] {
            writer.StartTransaction();
            exec(theirs, "DELETE FROM B WHERE ID = 11");
        },
        [&] { writer.Commit(true); },
        [&] {
            writer.StartTransaction();
            exec(theirs, "INSERT INTO A (ID, G) VALUES (4, 7)");
        },
        [&] { writer.Rollback(); },
        [&] {
            reader.StartTransaction();
            exec(ours, "INSERT INTO B (ID, AID, W) VALUES (14, 2, 9)");
        },
        [&] {
            reader.Rollback();
            exec(theirs, "INSERT INTO B (ID, AID, W) VALUES (15, 2, 1)");
        },
        [&] { exec(theirs, "ALTER TABLE B ADD (Q INTEGER)"); },
        [&] { exec(theirs, "DELETE FROM A"); },
    };
    // The loop runs one more time than there are changes, so runs happen before the first change
    // and after the last. Each run compares with a fresh query on reader, so the prepared query
    // must see exactly what the reader may see at that point.
    for (std::size_t change = 0; change <= changes.size(); ++change) {
        SCOPED_TRACE(change);
        for (std::size_t i = 0; i < texts.size(); ++i)
            for (int v : {7, 8}) {
                SCOPED_TRACE(texts[i]);
                auto bind = [v](zeb::TZEBQuery& q) { q.Params().ParamByName("v").SetAsInteger(v); };
                bind(prepared[i]);
                zeb::TZEBQuery fresh;
                fresh.SetDatabaseName(reader.DatabaseName());
                fresh.SQL().SetText(texts[i]);
                bind(fresh);
                EXPECT_EQ(RunRows(prepared[i]), RunRows(fresh));
            }
        if (change < changes.size()) changes[change]();
    }
    // Queries are disconnected before the databases they use are closed.
    for (zeb::TZEBQuery& query : prepared) query.Disconnect();
    ours.Disconnect();
    theirs.Disconnect();
    reader.Close();
    writer.Close();
}

}  // namespace sql_prepared_join_change_test

namespace sql_prepared_join_change_test {

// Keys at the edges of every integer width, NULLs, duplicates and many keys
// in steps of powers of two (which crowd a hash table's slots when not
// spread), joined by key and by a condition no key walk can use. The kept
// statement runs again after rows shrink, grow, lose values and go, so that
// the rows it holds in memory are refilled over those of the run before.
TEST_P(PreparedJoinChange, WideIntegerKeysAnswerAsAConditionDoesAcrossRefills) {
    const std::string k = db_.Table("K");
    Exec("CREATE TABLE " + k +
         " (ID INTEGER, I INTEGER, L LARGEINT, S SMALLINT, C CARDINAL, T VARCHAR(12), "
         "PRIMARY KEY pk (ID))");
    // Rows 3 to 8 hold values at the limits of 16-, 32- and 64-bit integers, such as 2147483648
    // (one past the 32-bit signed maximum) and 4294967295 in C. Row 9 repeats I 2 of row 8 and L
    // -1 of row 2.
    Exec("INSERT INTO " + k +
         " (ID, I, L, S, C, T) VALUES "
         "(1, 0, 0, 0, 0, 'zero'), (2, -1, -1, -1, 1, 'm'), "
         "(3, 2147483647, 2147483647, 32767, 2147483647, 'imax'), "
         "(4, -2147483648, -2147483648, -32768, 2147483648, 'imin'), "
         "(5, NULL, 2147483648, NULL, 4294967295, 'over'), "
         "(6, 1, 4294967295, 1, NULL, 'u32'), "
         "(7, 1, 9223372036854775807, 2, 4294967295, 'lmax'), "
         "(8, 2, -9223372036854775807, -2, 1, 'lmin'), (9, 2, -1, -1, 0, 'dup')");
    // Row i gets ID 100 + i, I = i * 1024, L = i * 2^32, S = i and C = i * 65536. For i = 3 that
    // is ID 103, I 3072, L 12884901888, S 3, C 196608 and T 'r3'. L's low 32 bits are zero in
    // every step row, and the 64-bit literal keeps the product from overflowing int.
    const auto add_steps = [&](int from, int to, const std::string& tag) {
        for (int i = from; i < to; ++i)
            Exec("INSERT INTO " + k + " (ID, I, L, S, C, T) VALUES (" + std::to_string(100 + i) +
                 ", " + std::to_string(i * 1024) + ", " + std::to_string(i * 4294967296LL) + ", " +
                 std::to_string(i) + ", " + std::to_string(i * 65536) + ", '" + tag +
                 std::to_string(i) + "')");
    };
    // These rows take IDs 100 to 139.
    add_steps(0, 40, "r");
    // In order, the changes lengthen T and null ID 3's L and C, null T and set S = 7 on IDs 111 to
    // 139, delete ID 1 and IDs from 120, then add IDs 120 to 159 tagged s.
    const std::vector<std::function<void()>> changes = {
        [&] {
            Exec("UPDATE " + k + " SET T = 'a longer one' WHERE ID < 6");
            Exec("UPDATE " + k + " SET L = NULL, C = NULL WHERE ID = 3");
        },
        [&] { Exec("UPDATE " + k + " SET T = NULL, S = 7 WHERE ID > 110"); },
        [&] { Exec("DELETE FROM " + k + " WHERE ID >= 120 OR ID = 1"); },
        [&] { add_steps(20, 60, "s"); },
    };
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"L", "C"}, {"C", "L"}, {"I", "L"}, {"L", "I"}, {"S", "C"}, {"C", "I"}, {"L", "L"},
    };
    for (const auto& [outer, inner] : keys) {
        for (const std::string& shape :
             {std::string("SELECT x.ID, y.T, z.T, z.ID FROM C x JOIN C y ON y.$i = x.$o JOIN C z "
                          "ON z.$i = y.$o WHERE x.ID <> :v ORDER BY x.ID, y.ID, z.ID"),
              std::string("SELECT x.ID, y.T, y.ID FROM C x LEFT JOIN C y ON y.$i = x.$o AND "
                          "y.ID <> :v ORDER BY x.ID, y.ID")}) {
            const std::string text = JoinShape(shape, true, inner, outer, k);
            const std::string reference = JoinShape(shape, false, inner, outer, k);
            SCOPED_TRACE(text);
            zeb::TZEBQuery prepared;
            prepared.SetDatabaseName(db_.DatabaseName());
            prepared.SQL().SetText(text);
            // Runs are compared before the first change and after the last.
            for (std::size_t change = 0; change <= changes.size(); ++change) {
                SCOPED_TRACE(change);
                for (int v : {0, 3}) {
                    auto bind = [v](zeb::TZEBQuery& q) {
                        q.Params().ParamByName("v").SetAsInteger(v);
                    };
                    bind(prepared);
                    const std::vector<std::string> expected = Fresh(reference, bind);
                    // The reference must give a row beyond the header. A failed run (only "error
                    // N") or an empty one stops the test rather than passing on matching empties.
                    ASSERT_GT(expected.size(), 1U);
                    EXPECT_EQ(RunRows(prepared), expected);
                    EXPECT_TRUE(prepared.Processor()->Command() != nullptr &&
                                prepared.Processor()->Command()->KeepsResult());
                }
                if (change < changes.size()) changes[change]();
            }
            prepared.Disconnect();
            // Only the step rows are restored for the next shape. The edits to IDs below 100
            // (longer T, ID 3's NULL L and C, ID 1 gone) carry over to later shapes.
            Exec("DELETE FROM " + k + " WHERE ID >= 100");
            add_steps(0, 40, "r");
        }
    }
    // Dropping K leaves only A and B for the fixture's remaining tests.
    Exec("DROP TABLE " + k);
}

}  // namespace sql_prepared_join_change_test
