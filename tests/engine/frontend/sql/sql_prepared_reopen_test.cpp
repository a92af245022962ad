// A prepared SELECT opened again and again keeps its field objects, field
// definitions and buffers from one open to the next. Whatever a caller sees
// of an open (events, states, the field list, values, record count,
// bookmarks) must be what a query opened once for the same text and values
// shows, also after another component changed the table's structure, with
// calculated and lookup fields, and when a parameter changes its type.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/frontend/components/table.h"
#include "engine/frontend/local/kept_tables.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/params.h"
#include "platform/dataset/string_fields.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/engine/frontend/local/local_fixture.h"

namespace sql_prepared_reopen_test {

using db::TFieldType;
using testing_support::Kind;
using testing_support::TableDatabase;

using ParamValue = std::function<void(db::TParam&)>;

// The field list (name, type, size, number) and every row's values of an
// open query, read from its first row, with its record count.
std::string Look(zeb::TZEBQuery& query) {
    std::string seen;
    for (int i = 0; i < query.FieldCount(); ++i) {
        const db::TField& field = *query.Fields()[i];
        seen += field.FieldName() + ":" + std::to_string(static_cast<int>(field.DataType())) + ":" +
                std::to_string(field.Size()) + ":" + std::to_string(field.FieldNo()) + " ";
    }
    seen += "count " + std::to_string(query.RecordCount()) + " |";
    for (query.First(); !query.Eof(); query.Next()) {
        for (int i = 0; i < query.FieldCount(); ++i) {
            const db::TField& field = *query.Fields()[i];
            seen += " " + (field.IsNull() ? std::string("<null>") : field.AsString());
        }
        seen += " |";
    }
    return seen;
}

class PreparedReopen : public ::testing::TestWithParam<Kind> {
  protected:
    PreparedReopen() : db_(GetParam()) {
        if (db_.Component() != nullptr) db_.Component()->Open();
        exec_.SetDatabaseName(db_.DatabaseName());
        table_ = db_.MakeTable("t");
        t_ = table_->TableName();
        table_->FieldDefs().Add("a", TFieldType::ftInteger);
        table_->FieldDefs().Add("b", TFieldType::ftInteger);
        table_->FieldDefs().Add("s", TFieldType::ftString, 20);
        table_->IndexDefs().Add("ia", "a", db::Option(db::TIndexOption::ixUnique));
        table_->CreateTable();
        Exec("INSERT INTO " + t_ + " (a, b, s) VALUES (1, 10, 'one'), (2, 20, 'two')");
        Exec("INSERT INTO " + t_ + " (a, s) VALUES (3, 'three, no b')");
    }
    ~PreparedReopen() override { exec_.Disconnect(); }

    void Exec(const std::string& sql) {
        exec_.SQL().SetText(sql);
        exec_.ExecSQL();
    }

    // What a query made for this one open shows.
    std::string FreshLook(const std::string& text, const ParamValue& set) {
        zeb::TZEBQuery fresh;
        fresh.SetDatabaseName(db_.DatabaseName());
        fresh.SQL().SetText(text);
        set(fresh.Params()[0]);
        fresh.Open();
        std::string seen = Look(fresh);
        fresh.Close();
        fresh.Disconnect();
        return seen;
    }

    std::unique_ptr<zeb::TZEBQuery> Prepared(const std::string& text) {
        auto query = std::make_unique<zeb::TZEBQuery>();
        query->SetDatabaseName(db_.DatabaseName());
        query->SQL().SetText(text);
        return query;
    }

    TableDatabase db_;
    zeb::TZEBQuery exec_;
    std::unique_ptr<zeb::TZEBTable> table_;
    std::string t_;
};

ParamValue Integer(int value) {
    return [value](db::TParam& param) { param.SetAsInteger(value); };
}

// Events in their order with the state each one sees, the states between
// the runs, and bookmarks: a bookmark of an open is good while it is open
// and not after its close; the default fields are gone while it is closed.
TEST_P(PreparedReopen, EveryOpenFiresItsEventsAndShowsItsStatesAsAFreshQuery) {
    const std::string text = "SELECT a, b, s FROM " + t_ + " WHERE a = :v";
    // The events a query fires through one open and close, with what it shows.
    const auto events = [](zeb::TZEBQuery& query, std::string& log) {
        const auto note = [&log](const char* what) {
            return [&log, what](db::TDataSet& set) {
                log += std::string(what) + "(" + std::to_string(static_cast<int>(set.State())) +
                       (set.Active() ? "+" : "-") + std::to_string(set.FieldCount()) + ") ";
            };
        };
        query.BeforeOpen = note("BeforeOpen");
        query.AfterOpen = note("AfterOpen");
        query.BeforeScroll = note("BeforeScroll");
        query.AfterScroll = note("AfterScroll");
        query.BeforeClose = note("BeforeClose");
        query.AfterClose = note("AfterClose");
    };
    const auto run = [](zeb::TZEBQuery& query, const ParamValue& set, std::string& log) {
        set(query.Params()[0]);
        query.Open();
        log += "open:" + std::to_string(static_cast<int>(query.State())) + " ";
        std::string seen = Look(query);
        const db::TBookmark bookmark = query.GetBookmark();
        if (!query.IsEmpty()) {
            EXPECT_TRUE(query.BookmarkValid(bookmark));
        }
        query.Close();
        log += "closed:" + std::to_string(static_cast<int>(query.State())) +
               (query.Active() ? "+" : "-") + std::to_string(query.FieldCount()) + " ";
        EXPECT_FALSE(query.BookmarkValid(bookmark));
        return seen;
    };
    auto kept = Prepared(text);
    std::string kept_log;
    events(*kept, kept_log);
    // Found, none, found, a NULL column, and the first row again.
    for (const int v : {1, 99, 2, 3, 1, 99, 99, 2}) {
        SCOPED_TRACE(v);
        kept_log.clear();
        const std::string seen = run(*kept, Integer(v), kept_log);
        auto fresh = Prepared(text);
        std::string fresh_log;
        events(*fresh, fresh_log);
        EXPECT_EQ(seen, run(*fresh, Integer(v), fresh_log));
        EXPECT_EQ(kept_log, fresh_log);
        fresh->Disconnect();
    }
    kept->Disconnect();
}

// Another component changes the table between the runs: each run shows the
// fields the table has then, with their values, as a fresh query does.
TEST_P(PreparedReopen, FieldListFollowsStructureChangesByAnotherComponent) {
    const std::vector<std::string> texts = {"SELECT * FROM " + t_ + " WHERE a = :v",
                                            "SELECT b, a FROM " + t_ + " WHERE a = :v"};
    std::vector<std::unique_ptr<zeb::TZEBQuery>> kept;
    for (const std::string& text : texts) kept.push_back(Prepared(text));
    const std::vector<std::string> changes = {
        "",
        "ALTER TABLE " + t_ + " ADD (c INTEGER DEFAULT 7)",
        "ALTER TABLE " + t_ + " MODIFY (b FLOAT)",
        "UPDATE " + t_ + " SET b = b + 0.5",
        "ALTER TABLE " + t_ + " RENAME COLUMN s TO label",
        "ALTER TABLE " + t_ + " MODIFY (label VARCHAR(4))",
        "ALTER TABLE " + t_ + " DROP (c)",
        "ALTER TABLE " + t_ + " MODIFY (b INTEGER)",
    };
    for (const std::string& change : changes) {
        SCOPED_TRACE(change);
        if (!change.empty()) Exec(change);
        for (std::size_t q = 0; q < texts.size(); ++q) {
            SCOPED_TRACE(texts[q]);
            for (const int v : {1, 3, 1}) {
                SCOPED_TRACE(v);
                kept[q]->Params()[0].SetAsInteger(v);
                kept[q]->Open();
                EXPECT_EQ(Look(*kept[q]), FreshLook(texts[q], Integer(v)));
                kept[q]->Close();
            }
        }
    }
    for (auto& query : kept) query->Disconnect();
}

// Persistent data fields beside a calculated and a lookup field: every run
// binds them to this run's row and computes the others from it.
TEST_P(PreparedReopen, CalculatedAndLookupFieldsFollowEveryRun) {
    auto names = db_.MakeFilledTable(
        "names", {{"id", TFieldType::ftInteger}, {"name", TFieldType::ftString, 10}},
        {{1, "eins"}, {2, "zwei"}, {3, "drei"}});
    auto kept = Prepared("SELECT a, b FROM " + t_ + " WHERE a = :v");
    kept->AddField<db::TIntegerField>("a");
    kept->AddField<db::TIntegerField>("b");
    auto& twice = kept->AddField<db::TIntegerField>("twice", 0, db::TFieldKind::fkCalculated);
    auto& name = kept->AddField<db::TStringField>("name", 10, db::TFieldKind::fkLookup);
    name.SetLookupDataSet(names.get());
    name.SetKeyFields("a");
    name.SetLookupKeyFields("id");
    name.SetLookupResultField("name");
    int calculations = 0;
    kept->OnCalcFields = [&](db::TDataSet& set) {
        ++calculations;
        const db::TField& b = *set.FieldByName("b");
        if (b.IsNull()) {
            set.FieldByName("twice")->Clear();
        } else {
            set.FieldByName("twice")->SetAsInteger(2 * b.AsInteger());
        }
    };
    const std::vector<std::pair<int, std::string>> runs = {
        {1, "count 1 | 1 10 20 eins |"}, {99, "count 0 |"},
        {2, "count 1 | 2 20 40 zwei |"}, {3, "count 1 | 3 <null> <null> drei |"},
        {1, "count 1 | 1 10 20 eins |"},
    };
    for (const auto& [v, expected] : runs) {
        SCOPED_TRACE(v);
        kept->Params()[0].SetAsInteger(v);
        calculations = 0;
        kept->Open();
        const std::string seen = Look(*kept);
        EXPECT_EQ(seen.substr(seen.find("count")), expected);
        EXPECT_EQ(kept->FieldCount(), 4);
        EXPECT_EQ(calculations > 0, v != 99);
        kept->Close();
        // Persistent fields stay with the closed query.
        EXPECT_EQ(kept->FieldCount(), 4);
        EXPECT_EQ(twice.DataSet(), kept.get());
    }
    kept->Disconnect();
    names->Close();
}

// A parameter that changes its type (or turns NULL) between runs: each run
// reads as the text prepared fresh with that value.
TEST_P(PreparedReopen, ParametersThatChangeTypeReadAsAFreshQuery) {
    const std::vector<std::pair<const char*, ParamValue>> values = {
        {"integer 1", Integer(1)},
        {"float 2.0", [](db::TParam& p) { p.SetAsFloat(2.0); }},
        {"float 2.5", [](db::TParam& p) { p.SetAsFloat(2.5); }},
        {"string '3'", [](db::TParam& p) { p.SetAsString("3"); }},
        {"NULL", [](db::TParam& p) { p.Clear(); }},
        {"largeint 2", [](db::TParam& p) { p.SetAsLargeInt(2); }},
        {"integer 3", Integer(3)},
        {"float 1.0", [](db::TParam& p) { p.SetAsFloat(1.0); }},
        {"integer 1", Integer(1)},
    };
    for (const std::string& text : {"SELECT a, b, s FROM " + t_ + " WHERE a = :v",
                                    "SELECT s, a FROM " + t_ + " WHERE b > :v"}) {
        SCOPED_TRACE(text);
        auto kept = Prepared(text);
        for (const auto& [what, set] : values) {
            SCOPED_TRACE(what);
            set(kept->Params()[0]);
            kept->Open();
            EXPECT_EQ(Look(*kept), FreshLook(text, set));
            kept->Close();
        }
        kept->Disconnect();
    }
}

// A run without a row shows its fields NULL, although its record buffers
// still hold the row the run before read.
TEST_P(PreparedReopen, FieldsOfARunWithoutRowsReadNull) {
    auto kept = Prepared("SELECT a, b, s FROM " + t_ + " WHERE a = :v");
    for (const int v : {1, 99, 2, 99, 99, 1}) {
        SCOPED_TRACE(v);
        kept->Params()[0].SetAsInteger(v);
        kept->Open();
        const db::TField& a = *kept->FieldByName("a");
        const db::TField& b = *kept->FieldByName("b");
        if (v == 99) {
            EXPECT_TRUE(kept->IsEmpty());
            EXPECT_TRUE(a.IsNull());
            EXPECT_TRUE(b.IsNull());
            EXPECT_TRUE(kept->FieldByName("s")->IsNull());
            EXPECT_EQ(a.AsInteger(), 0);
            EXPECT_EQ(b.AsFloat(), 0.0);
        } else {
            EXPECT_EQ(a.AsInteger(), v);
            EXPECT_EQ(b.AsFloat(), 10.0 * v);
        }
        kept->Close();
    }
    kept->Disconnect();
}

// Numbers are read straight from the record at the place the field's layout
// gives. Another component widens, narrows and drops columns between the
// runs, so that the numbers after them move within the record: every run
// reads them where that run's layout has them, as a fresh query does.
TEST_P(PreparedReopen, NumbersAreReadWhereEachRunsLayoutHasThem) {
    auto numbers = db_.MakeTable("numbers");
    const std::string n = numbers->TableName();
    numbers->FieldDefs().Add("w", TFieldType::ftSmallint);
    numbers->FieldDefs().Add("x", TFieldType::ftInteger);
    numbers->FieldDefs().Add("y", TFieldType::ftFloat);
    numbers->FieldDefs().Add("z", TFieldType::ftLargeint);
    numbers->FieldDefs().Add("k", TFieldType::ftInteger);
    numbers->IndexDefs().Add("ik", "k", db::Option(db::TIndexOption::ixUnique));
    numbers->CreateTable();
    Exec("INSERT INTO " + n + " (w, x, y, z, k) VALUES (-3, 70000, 2.5, 5000000000, 1), " +
         "(4, -80000, -0.25, -6000000000, 2)");
    Exec("INSERT INTO " + n + " (w, z, k) VALUES (5, 7, 3)");
    const std::vector<std::string> texts = {"SELECT * FROM " + n + " WHERE k = :v",
                                            "SELECT z, y, x, k FROM " + n + " WHERE k = :v"};
    std::vector<std::unique_ptr<zeb::TZEBQuery>> kept;
    for (const std::string& text : texts) kept.push_back(Prepared(text));
    const std::vector<std::string> changes = {
        "",
        "ALTER TABLE " + n + " MODIFY (w INTEGER)",
        "ALTER TABLE " + n + " MODIFY (w LARGEINT)",
        "UPDATE " + n + " SET x = x + 1, z = z - 1",
        "ALTER TABLE " + n + " MODIFY (x LARGEINT)",
        "ALTER TABLE " + n + " DROP (w)",
        "ALTER TABLE " + n + " MODIFY (y INTEGER)",
    };
    for (const std::string& change : changes) {
        SCOPED_TRACE(change);
        if (!change.empty()) Exec(change);
        for (std::size_t q = 0; q < texts.size(); ++q) {
            SCOPED_TRACE(texts[q]);
            for (const int v : {1, 2, 3, 1}) {
                SCOPED_TRACE(v);
                kept[q]->Params()[0].SetAsInteger(v);
                kept[q]->Open();
                EXPECT_EQ(Look(*kept[q]), FreshLook(texts[q], Integer(v)));
                kept[q]->Close();
            }
        }
    }
    for (auto& query : kept) query->Disconnect();
    numbers->Close();
}

INSTANTIATE_TEST_SUITE_P(Engines, PreparedReopen, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const auto& info) { return testing_support::KindName(info.param); });

// ---- The registry of tables kept between runs --------------------------------------------------

class CountingKept final : public zeb::TZEBKeptTable {
  public:
    void LetGo() noexcept override { ++let_go; }
    int let_go = 0;
};

// A table is let go only while parked: never while its statement runs, and
// a run that ended without parking again leaves the table not parked (the
// statement must then open it anew rather than trust what it kept).
TEST(KeptTables, OnlyParkedTablesAreLetGoAndAnUnfinishedRunIsNotParkedAgain) {
    namespace kept_tables = zeb::kept_tables;
    auto kept = std::make_shared<CountingKept>();

    // Parked: let go by any spelling of the name; gone from the registry.
    kept_tables::Park(kept, "KeptRegistry_One");
    kept_tables::LetGo("keptregistry_one");
    EXPECT_EQ(kept->let_go, 1);
    EXPECT_FALSE(kept_tables::Unpark(*kept));

    // Running: not let go; parked again: let go.
    kept->let_go = 0;
    kept_tables::Park(kept, "KeptRegistry_Two");
    EXPECT_TRUE(kept_tables::Unpark(*kept));
    kept_tables::LetGo("KeptRegistry_Two");
    EXPECT_EQ(kept->let_go, 0);
    kept_tables::Park(kept, "KeptRegistry_Two");
    kept_tables::LetGo("KeptRegistry_Two");
    EXPECT_EQ(kept->let_go, 1);

    // A run that did not park again: the next run finds nothing parked.
    kept->let_go = 0;
    kept_tables::Park(kept, "KeptRegistry_Three");
    EXPECT_TRUE(kept_tables::Unpark(*kept));
    EXPECT_FALSE(kept_tables::Unpark(*kept));
    kept_tables::LetGo("KeptRegistry_Three");
    EXPECT_EQ(kept->let_go, 0);
    kept_tables::Park(kept, "KeptRegistry_Three");
    EXPECT_TRUE(kept_tables::Unpark(*kept));

    // Two names: a run takes out both; letting go one of them while parked
    // leaves the other parked.
    kept->let_go = 0;
    kept_tables::Park(kept, "KeptRegistry_Four");
    kept_tables::Park(kept, "KeptRegistry_Five");
    EXPECT_TRUE(kept_tables::Unpark(*kept));
    kept_tables::LetGo("KeptRegistry_Five");
    kept_tables::LetGo("KeptRegistry_Four");
    EXPECT_EQ(kept->let_go, 0);
    kept_tables::Park(kept, "KeptRegistry_Four");
    kept_tables::Park(kept, "KeptRegistry_Five");
    kept_tables::LetGo("KeptRegistry_Five");
    EXPECT_EQ(kept->let_go, 1);
    EXPECT_TRUE(kept_tables::Unpark(*kept));
    EXPECT_FALSE(kept_tables::Unpark(*kept));

    // A statement that went: nothing is let go, nothing is found.
    kept_tables::Park(kept, "KeptRegistry_Six");
    kept.reset();
    kept_tables::LetGo("KeptRegistry_Six");
    auto other = std::make_shared<CountingKept>();
    EXPECT_FALSE(kept_tables::Unpark(*other));
}

// A statement of one table name looks for its entry where it found it last.
// Entries move when others are let go: a slot that now holds another table's
// entry, or none, must answer for this table alone.
TEST(KeptTables, ASlotFromAnEarlierRunAnswersForItsOwnTableOnly) {
    namespace kept_tables = zeb::kept_tables;
    auto first = std::make_shared<CountingKept>();
    auto second = std::make_shared<CountingKept>();
    std::size_t first_slot = 0;
    std::size_t second_slot = 0;
    kept_tables::Park(first, "KeptSlot_First", &first_slot);
    kept_tables::Park(second, "KeptSlot_Second", &second_slot);
    EXPECT_TRUE(kept_tables::Unpark(*first, &first_slot));
    EXPECT_FALSE(kept_tables::Unpark(*first, &first_slot)) << "a run that did not park again";
    kept_tables::Park(first, "KeptSlot_First", &first_slot);

    // The first let go: the second's entry may now sit where the first's was.
    kept_tables::LetGo("KeptSlot_First");
    EXPECT_EQ(first->let_go, 1);
    EXPECT_FALSE(kept_tables::Unpark(*first, &first_slot));
    EXPECT_FALSE(kept_tables::Unpark(*first, &second_slot));
    EXPECT_TRUE(kept_tables::Unpark(*second, &first_slot));
    // Running: its slot found it, nothing lets it go.
    kept_tables::LetGo("KeptSlot_Second");
    EXPECT_EQ(second->let_go, 0);
    kept_tables::Park(second, "KeptSlot_Second", &first_slot);
    kept_tables::LetGo("KeptSlot_Second");
    EXPECT_EQ(second->let_go, 1);
    EXPECT_FALSE(kept_tables::Unpark(*second, &first_slot));

    // A slot past the end, and a table that went while parked.
    std::size_t far = 1000;
    kept_tables::Park(first, "KeptSlot_First", &far);
    EXPECT_LT(far, 1000U);
    first.reset();
    auto newer = std::make_shared<CountingKept>();
    EXPECT_FALSE(kept_tables::Unpark(*newer, &far));
}

}  // namespace sql_prepared_reopen_test
