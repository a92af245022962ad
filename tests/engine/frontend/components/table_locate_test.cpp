// Locates of one shape in a row on one table: the cursor keeps the condition
// and its plan between them and writes the new values into it. Each locate is
// checked against a table opened afresh for it (nothing kept), across values
// that no longer fit their column, changes of records, filter, range and
// index, and another shape in between.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/dataset/index_defs.h"
#include "platform/dataset/string_fields.h"
#include "tests/engine/frontend/components/table_database_fixture.h"

namespace table_locate_test {

using db::TFieldType;
using db::TIndexOption;
using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBTable;

// One step: an optional change of the table or the cursor, then a locate.
struct Step {
    std::function<void(TZEBTable&)> change;
    std::string fields;
    rtl::Variant values;
    db::TLocateOptions options = 0;
};

const db::TLocateOptions kNoCase = db::Option(db::TLocateOption::loCaseInsensitive);
const db::TLocateOptions kPartial = db::Option(db::TLocateOption::loPartialKey);

void Insert(TZEBTable& table, int code, int group, const std::string& name) {
    table.Append();
    table.FieldByName("Code")->SetAsInteger(code);
    table.FieldByName("Grp")->SetAsInteger(group);
    table.FieldByName("Name")->SetAsString(name);
    table.Post();
}

// Parts(Code primary, Grp, Name String(6)) with the indexes IName and
// IGrpName (Grp, Name); names repeat across groups.
void MakeParts(TableDatabase& db) {
    auto table = db.MakeTable("Parts");
    table->FieldDefs().Add("Code", TFieldType::ftInteger, 0, true);
    table->FieldDefs().Add("Grp", TFieldType::ftInteger);
    table->FieldDefs().Add("Name", TFieldType::ftString, 6);
    table->IndexDefs().Add("PK", "Code", db::Option(TIndexOption::ixPrimary));
    table->IndexDefs().Add("IName", "Name");
    table->IndexDefs().Add("IGrpName", "Grp;Name");
    table->CreateTable();
    table->Open();
    for (int code = 1; code <= 60; ++code)
        Insert(*table, code, code % 4, "n" + std::to_string(code % 15));
    table->Close();
}

class KeptLocate : public ::testing::TestWithParam<Kind> {
  protected:
    KeptLocate() : db(GetParam()) { MakeParts(db); }

    // The record a locate finds on a table that keeps nothing yet, with the
    // kept table's index, filter and range; 0 for none.
    int Fresh(TZEBTable& kept, const Step& step) {
        auto fresh = db.MakeTable("Parts");
        fresh->SetIndexName(kept.IndexName());
        fresh->Open();
        if (kept.Filtered()) {
            fresh->SetFilterText(kept.Filter());
            fresh->SetFiltered(true);
        }
        if (range_) fresh->SetRange(range_start_, range_end_);
        const bool found = fresh->Locate(step.fields, step.values, step.options);
        return found ? fresh->FieldByName("Code")->AsInteger() : 0;
    }

    void SetRange(TZEBTable& table, std::vector<rtl::Variant> start,
                  std::vector<rtl::Variant> end) {
        range_ = true;
        range_start_ = std::move(start);
        range_end_ = std::move(end);
        table.SetRange(range_start_, range_end_);
    }
    void CancelRange(TZEBTable& table) {
        range_ = false;
        table.CancelRange();
    }

    TableDatabase db;
    bool range_ = false;
    std::vector<rtl::Variant> range_start_;
    std::vector<rtl::Variant> range_end_;
};

INSTANTIATE_TEST_SUITE_P(Tables, KeptLocate, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(KeptLocate, LocatesOfOneShapeFindWhatAFreshTableFinds) {
    auto table = db.MakeTable("Parts");
    table->SetIndexName("PK");
    table->Open();
    const auto name = [](const char* text) { return rtl::Variant(std::string(text)); };
    const auto pair = [](int group, const char* text) {
        return rtl::VarArrayOf({rtl::Variant(group), rtl::Variant(std::string(text))});
    };
    const std::vector<Step> steps = {
        // One shape, new values: found, not found, found again.
        {nullptr, "Name", name("n3")},
        {nullptr, "Name", name("n7")},
        {nullptr, "Name", name("zz")},
        {nullptr, "Name", name("n14")},
        // A text longer than the column cannot be a key; then one that fits.
        {nullptr, "Name", name("n1234567")},
        {nullptr, "Name", name("n12")},
        // Two fields over the two-column index.
        {nullptr, "Grp;Name", pair(2, "n2")},
        {nullptr, "Grp;Name", pair(3, "n3")},
        {nullptr, "Grp;Name", pair(1, "n3")},
        {nullptr, "Grp;Name", pair(0, "n1234567")},
        {nullptr, "Grp;Name", pair(0, "n0")},
        // A number that the integer column holds, then one it cannot.
        {nullptr, "Code", rtl::Variant(17.0)},
        {nullptr, "Code", rtl::Variant(17.5)},
        {nullptr, "Code", rtl::Variant(18.0)},
        // Records change between two locates of one shape.
        {nullptr, "Name", name("n5")},
        {[](TZEBTable& t) { Insert(t, 100, 9, "n6"); }, "Name", name("n6")},
        {[](TZEBTable& t) {
             ASSERT_TRUE(t.Locate("Code", rtl::Variant(100), 0));
             t.Delete();
         },
         "Name", name("n6")},
        // Filter, range and index change under the kept plan.
        {[](TZEBTable& t) {
             t.SetFilterText("Grp >= 2");
             t.SetFiltered(true);
         },
         "Name", name("n4")},
        {nullptr, "Name", name("n5")},
        {[](TZEBTable& t) { t.SetFiltered(false); }, "Name", name("n5")},
        {[](TZEBTable& t) { t.SetIndexName("IGrpName"); }, "Name", name("n9")},
        {[this](TZEBTable& t) { SetRange(t, {rtl::Variant(3)}, {rtl::Variant(3)}); }, "Name",
         name("n9")},
        {nullptr, "Name", name("n10")},
        {nullptr, "Grp;Name", pair(3, "n11")},
        {nullptr, "Grp;Name", pair(2, "n11")},
        {[this](TZEBTable& t) { SetRange(t, {rtl::Variant(1)}, {rtl::Variant(2)}); }, "Grp;Name",
         pair(2, "n11")},
        {[this](TZEBTable& t) { CancelRange(t); }, "Name", name("n10")},
        {[](TZEBTable& t) { t.SetIndexName("IName"); }, "Name", name("n8")},
        {nullptr, "Name", name("n1")},
        // Options and other shapes in between.
        {nullptr, "Name", name("N8"), kNoCase},
        {nullptr, "Name", name("N9"), kNoCase},
        {nullptr, "Name", name("n1"), kPartial},
        {nullptr, "Name", name("n2"), kPartial},
        {nullptr, "Code", rtl::Variant(33)},
        {nullptr, "Name", name("n13")},
        {nullptr, "Name", rtl::Variant()},
        {nullptr, "Name", name("n13")},
        // Texts refilled into the kept constant: empty, cut at a zero, on a
        // number column.
        {nullptr, "Name", name("")},
        {nullptr, "Name", name("n4")},
        {nullptr, "Name", rtl::Variant(std::string("n3\0n1234567", 11))},
        {nullptr, "Name", name("n2")},
        {nullptr, "Code", name("17")},
        {nullptr, "Code", name("18")},
        // A key over some fields and a comparison the key does not hold: a
        // new value there that does not fit its column, is NULL or matches
        // no record must still be checked, not only the keyed ones.
        {nullptr, "Name;Code", rtl::VarArrayOf({name("n3"), rtl::Variant(18.0)})},
        {nullptr, "Name;Code", rtl::VarArrayOf({name("n3"), rtl::Variant(18.5)})},
        {nullptr, "Name;Code", rtl::VarArrayOf({name("n3"), rtl::Variant(33.0)})},
        {nullptr, "Name;Code", rtl::VarArrayOf({name("n3"), rtl::Variant()})},
        {nullptr, "Name;Code", rtl::VarArrayOf({name("n1234567"), rtl::Variant(18.0)})},
        {nullptr, "Name;Code", rtl::VarArrayOf({name("n4"), rtl::Variant(19.0)})},
        {nullptr, "Name;Grp", rtl::VarArrayOf({name("n3"), rtl::Variant(2)})},
        {nullptr, "Name;Grp", rtl::VarArrayOf({name("n3"), rtl::Variant(2.5)})},
        {nullptr, "Name;Grp", rtl::VarArrayOf({name("n3"), rtl::Variant(3)})},
        {nullptr, "Name;Grp", rtl::VarArrayOf({name("n3"), rtl::Variant()})},
        {nullptr, "Name;Grp", rtl::VarArrayOf({name("N3"), rtl::Variant(3)}), kNoCase},
        {nullptr, "Name;Grp", rtl::VarArrayOf({name("N5"), rtl::Variant(1)}), kNoCase},
        {nullptr, "Name;Grp", rtl::VarArrayOf({name("n1"), rtl::Variant(3)}), kPartial},
        {nullptr, "Name;Grp", rtl::VarArrayOf({name("n1"), rtl::Variant(3.5)}), kPartial},
        {[](TZEBTable& t) { t.SetIndexName("IGrpName"); }, "Grp;Name;Code",
         rtl::VarArrayOf({rtl::Variant(3), name("n3"), rtl::Variant(3)})},
        {nullptr, "Grp;Name;Code", rtl::VarArrayOf({rtl::Variant(3), name("n3"), rtl::Variant(4)})},
        {nullptr, "Grp;Name;Code",
         rtl::VarArrayOf({rtl::Variant(3), name("n3"), rtl::Variant(3.5)})},
        {nullptr, "Grp;Name;Code",
         rtl::VarArrayOf({rtl::Variant(3), name("n3"), rtl::Variant(18.0)})},
    };
    int position = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(position++) + ": " + step.fields);
        if (step.change) step.change(*table);
        const int expected = Fresh(*table, step);
        const bool found = table->Locate(step.fields, step.values, step.options);
        EXPECT_EQ(found ? table->FieldByName("Code")->AsInteger() : 0, expected);
        if (step.options == 0) {
            EXPECT_EQ(table->Lookup(step.fields, step.values, "Code").IsNull(), expected == 0);
        }
    }
}

// The table's indexes and fields change on the open cursor between locates
// of one shape: an index dropped and added again under its name (a new
// definition at another place), another dropped. What the kept plan found
// of the old definitions must not answer for the new ones. (A field is
// renamed only on a closed table, which keeps no plan.)
TEST_P(KeptLocate, LocatesAfterTheStructureChangesFindWhatAFreshTableFinds) {
    auto table = db.MakeTable("Parts");
    table->SetIndexName("PK");
    table->Open();
    const auto name = [](const char* text) { return rtl::Variant(std::string(text)); };
    const auto pair = [](int group, const char* text) {
        return rtl::VarArrayOf({rtl::Variant(group), rtl::Variant(std::string(text))});
    };
    const std::vector<Step> steps = {
        {nullptr, "Name", name("n3")},
        {nullptr, "Name", name("n7")},
        {[](TZEBTable& t) { t.DeleteIndex("IName"); }, "Name", name("n8")},
        {nullptr, "Name", name("n9")},
        {[](TZEBTable& t) { t.AddIndex("IName", "Name"); }, "Name", name("n4")},
        {nullptr, "Name", name("n5")},
        {[](TZEBTable& t) {
             t.DeleteIndex("IName");
             t.AddIndex("IName", "Name", 0, "Name");
         },
         "Name", name("n6")},
        {nullptr, "Name", name("n10")},
        {nullptr, "Grp;Name", pair(2, "n2")},
        {[](TZEBTable& t) { t.DeleteIndex("IGrpName"); }, "Grp;Name", pair(3, "n3")},
        {[](TZEBTable& t) { t.AddIndex("IGrpName", "Grp;Name"); }, "Grp;Name", pair(1, "n1")},
        {nullptr, "Grp;Name", pair(0, "n0")},
        {nullptr, "Name", name("n13")},
        {nullptr, "Name", name("n14")},
    };
    int position = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(position++) + ": " + step.fields);
        if (step.change) step.change(*table);
        const int expected = Fresh(*table, step);
        ASSERT_NE(expected, 0);
        const bool found = table->Locate(step.fields, step.values, step.options);
        EXPECT_EQ(found ? table->FieldByName("Code")->AsInteger() : 0, expected);
    }
}

// Locates on an indexed field while the cursor shows another order: the
// answer is the first record in the cursor's order whose field holds the
// value, as a walk over a model of the table finds it. The names and groups
// repeat in runs of one, two and many, over several leaves, so that the
// entry after the first one found is sometimes another key, sometimes the
// same key of a record earlier in the cursor's order, and sometimes on the
// next leaf; records change between the locates through another table.
//
// Each walk runs on a database of its own. One table may locate by name and
// by group in turn; or each table locates by one shape only, so that its
// kept plan serves every locate: the search of the index alone answers while
// the key's entry is its only one, and the scan chooses in the cursor's order
// when the key repeats, on the same leaf or on the next one.
TEST_P(KeptLocate, LocatesOnAnIndexAnswerAsAWalkOverTheCursorsOrder) {
    struct Walk {
        const char* what;
        std::uint32_t seed;
        // Names of the repeating kind ("p" and a number below this).
        unsigned repeating_names;
        int rounds;
        // A round draws one of this many: add, delete, rename, or no change.
        unsigned changes;
        bool renames;
        // An added record takes a new name half of the time (else a stored one).
        bool new_names;
        // One name looked for in this many is held by no record.
        unsigned absent_one_in;
        bool table_per_shape;
    };
    const Walk walks[] = {
        {"both shapes on one table", 20261214, 200, 400, 6, true, true, 8, false},
        {"a table for each shape", 20261215, 300, 600, 8, false, false, 10, true},
    };
    struct Row {
        int group;
        std::string name;
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.what);
        TableDatabase walk_db(GetParam());
        MakeParts(walk_db);
        std::map<int, Row> model;
        std::mt19937 rng(walk.seed);
        const auto random_name = [&rng, &walk] {
            // About a third of the names are unique, the rest repeat.
            const unsigned pick = rng() % 3;
            if (pick == 0) return "u" + std::to_string(rng() % 100000);
            if (pick == 1) return "p" + std::to_string(rng() % walk.repeating_names);
            return "c" + std::to_string(rng() % 6);
        };
        auto writer = walk_db.MakeTable("Parts");
        writer->Open();
        // Codes out of order, so that the record order and the order of a
        // key's entries are not the cursor's.
        std::vector<int> codes;
        for (int code = 1000; code < 1900; ++code) codes.push_back(code);
        std::shuffle(codes.begin(), codes.end(), rng);
        for (int code : codes) {
            const Row row{static_cast<int>(rng() % 50), random_name()};
            Insert(*writer, code, row.group, row.name);
            model[code] = row;
        }
        for (int code = 1; code <= 60; ++code)
            model[code] = {code % 4, "n" + std::to_string(code % 15)};

        const auto open = [&walk_db] {
            auto table = walk_db.MakeTable("Parts");
            table->SetIndexName("PK");
            table->Open();
            return table;
        };
        const std::unique_ptr<TZEBTable> by_name = open();
        const std::unique_ptr<TZEBTable> own_by_group =
            walk.table_per_shape ? open() : std::unique_ptr<TZEBTable>();
        TZEBTable& by_group = walk.table_per_shape ? *own_by_group : *by_name;
        const auto first_with = [&model](const auto& holds) {
            for (const auto& [code, row] : model)
                if (holds(row)) return code;
            return 0;
        };
        const auto stored = [&] {
            auto it = model.begin();
            std::advance(it, static_cast<long>(rng() % model.size()));
            return it;
        };
        // A name to store: a new one or one the table holds already.
        const auto name_to_store = [&] {
            if (!walk.new_names) return stored()->second.name;
            return rng() % 2 == 0 ? random_name() : stored()->second.name;
        };
        int next_code = 5000;
        for (int round = 0; round < walk.rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // A change between two locates, now and then.
            switch (rng() % walk.changes) {
                case 0: {
                    const Row row{static_cast<int>(rng() % 50), name_to_store()};
                    // A code below all others comes first in the cursor's order.
                    const int code = rng() % 2 == 0 ? next_code++ : -(next_code++);
                    Insert(*writer, code, row.group, row.name);
                    model[code] = row;
                    break;
                }
                case 1: {
                    const auto it = stored();
                    ASSERT_TRUE(writer->Locate("Code", rtl::Variant(it->first), 0));
                    writer->Delete();
                    model.erase(it);
                    break;
                }
                case 2: {
                    if (!walk.renames) break;
                    const auto it = stored();
                    ASSERT_TRUE(writer->Locate("Code", rtl::Variant(it->first), 0));
                    it->second.name = name_to_store();
                    writer->Edit();
                    writer->FieldByName("Name")->SetAsString(it->second.name);
                    writer->Post();
                    break;
                }
                default:
                    break;
            }
            // A name to look for: mostly one the table holds.
            const std::string name = rng() % walk.absent_one_in == 0
                                         ? "x" + std::to_string(rng() % 10)
                                         : stored()->second.name;
            const int expected = first_with([&name](const Row& row) { return row.name == name; });
            const bool found = by_name->Locate("Name", rtl::Variant(name), 0);
            EXPECT_EQ(found ? by_name->FieldByName("Code")->AsInteger() : 0, expected) << name;
            const int group = static_cast<int>(rng() % 52);
            const int expected_group =
                first_with([group](const Row& row) { return row.group == group; });
            const bool found_group = by_group.Locate("Grp", rtl::Variant(group), 0);
            EXPECT_EQ(found_group ? by_group.FieldByName("Code")->AsInteger() : 0, expected_group)
                << group;
        }
    }
}

// Names held by two or three records each, stored in the index's order and
// the one stored first coming last in the cursor's order, looked for between
// names held by one record (so that the search of the index alone keeps
// answering). A leaf that fills up splits in its middle, which now and then
// falls between two entries of a name: the entry the search stops on is then
// the last of its leaf, and the one the cursor's order wants is on the next.
TEST_P(KeptLocate, LocatesOfOneShapeFindAKeysEarlierRecordOnTheNextLeaf) {
    constexpr int kNames = 1000;
    constexpr int kSingles = 8;
    auto writer = db.MakeTable("Parts");
    writer->Open();
    const auto run_name = [](int n) {
        char text[8];
        std::snprintf(text, sizeof text, "q%04d", n);
        return std::string(text);
    };
    const auto single_name = [](int single) { return "a" + std::to_string(single); };
    std::vector<int> wanted;
    int code = 100000;
    for (int n = 0; n < kNames; ++n) {
        const int copies = n % 3 == 2 ? 3 : 2;
        for (int copy = 0; copy < copies; ++copy) Insert(*writer, code--, 0, run_name(n));
        wanted.push_back(code + 1);
    }
    for (int single = 0; single < kSingles; ++single)
        Insert(*writer, 200000 + single, 0, single_name(single));
    auto table = db.MakeTable("Parts");
    table->SetIndexName("PK");
    table->Open();
    const auto located = [&table](const std::string& name) {
        return table->Locate("Name", rtl::Variant(name), 0)
                   ? table->FieldByName("Code")->AsInteger()
                   : 0;
    };
    for (int n = 0; n < kNames; ++n) {
        for (int i = 0; i < 5; ++i) {
            const int single = (n + i) % kSingles;
            ASSERT_EQ(located(single_name(single)), 200000 + single);
        }
        ASSERT_EQ(located(run_name(n)), wanted[static_cast<std::size_t>(n)]) << n;
    }
}

TEST_P(KeptLocate, KeySearchesInARowFindWhatAFreshTableFinds) {
    auto table = db.MakeTable("Parts");
    table->SetIndexName("IGrpName");
    table->Open();
    struct Search {
        std::function<void(TZEBTable&)> change;
        std::vector<rtl::Variant> key;
        bool nearest = false;
    };
    const auto text = [](const char* value) { return rtl::Variant(std::string(value)); };
    const std::vector<Search> searches = {
        {nullptr, {rtl::Variant(1), text("n1")}},
        {nullptr, {rtl::Variant(2), text("n2")}},
        {nullptr, {rtl::Variant(2), text("n3")}},
        {nullptr, {rtl::Variant(2), text("n2")}, true},
        {nullptr, {rtl::Variant(2), text("n3")}, true},
        // Fewer fields: the first of the group.
        {nullptr, {rtl::Variant(3)}},
        {nullptr, {rtl::Variant(1)}},
        {nullptr, {rtl::Variant(1), text("n5")}},
        {[](TZEBTable& t) { Insert(t, 100, 1, "n0"); }, {rtl::Variant(1), text("n0")}},
        {[](TZEBTable& t) {
             t.SetFilterText("Code > 30");
             t.SetFiltered(true);
         },
         {rtl::Variant(1), text("n1")}},
        {nullptr, {rtl::Variant(3), text("n3")}},
        {[this](TZEBTable& t) { SetRange(t, {rtl::Variant(2)}, {rtl::Variant(3)}); },
         {rtl::Variant(3), text("n3")}},
        {nullptr, {rtl::Variant(1), text("n1")}},
        {[this](TZEBTable& t) {
             CancelRange(t);
             t.SetFiltered(false);
         },
         {rtl::Variant(1), text("n1")}},
        {[](TZEBTable& t) { t.SetIndexName("IName"); }, {text("n4")}},
        {nullptr, {text("n9")}},
        {nullptr, {text("n99")}},
        {nullptr, {text("n45")}, true},
    };
    int position = 0;
    for (const Search& search : searches) {
        SCOPED_TRACE("search " + std::to_string(position++));
        if (search.change) search.change(*table);
        auto fresh = db.MakeTable("Parts");
        fresh->SetIndexName(table->IndexName());
        fresh->Open();
        if (table->Filtered()) {
            fresh->SetFilterText(table->Filter());
            fresh->SetFiltered(true);
        }
        if (range_) fresh->SetRange(range_start_, range_end_);
        int expected = 0;
        int got = 0;
        if (search.nearest) {
            fresh->FindNearest(search.key);
            table->FindNearest(search.key);
            expected = fresh->Eof() ? 0 : fresh->FieldByName("Code")->AsInteger();
            got = table->Eof() ? 0 : table->FieldByName("Code")->AsInteger();
        } else {
            expected = fresh->FindKey(search.key) ? fresh->FieldByName("Code")->AsInteger() : 0;
            got = table->FindKey(search.key) ? table->FieldByName("Code")->AsInteger() : 0;
        }
        EXPECT_EQ(got, expected);
    }
}

// A key search on a table that shows every record seeks its index directly;
// with a filter (one that lets every record through, one that hides some) it
// goes through the scan's planner; under a range its key decides, it seeks
// the index once the key is found inside the range. Random searches on them, and on a model of
// the records, must find the same record: whole and leading keys of the unique and the repeating
// indexes, NULL keys, keys beyond either end, nearest searches, while another
// table changes the records between the searches.
TEST_P(KeptLocate, DirectKeySearchesFindWhatTheScanFinds) {
    struct Row {
        int group;
        bool named;
        std::string name;
    };
    std::map<int, Row> rows;
    for (int code = 1; code <= 60; ++code)
        rows[code] = {code % 4, true, "n" + std::to_string(code % 15)};
    auto writer = db.MakeTable("Parts");
    writer->SetIndexName("PK");
    writer->Open();
    auto direct = db.MakeTable("Parts");
    auto scanned = db.MakeTable("Parts");
    scanned->SetOnFilterRecord([](db::TDataSet&, bool& accept) { accept = true; });
    scanned->SetFiltered(true);
    // A filter that hides records: its searches must not see them.
    const auto shown = [](int code) { return code % 7 != 0; };
    auto filtered = db.MakeTable("Parts");
    filtered->SetOnFilterRecord([&shown](db::TDataSet& set, bool& accept) {
        accept = shown(set.FieldByName("Code")->AsInteger());
    });
    filtered->SetFiltered(true);
    // A range of groups on IGrpName: a key with the group decides it alone.
    const auto in_groups = [&rows](int code) {
        const int group = rows.at(code).group;
        return group >= 1 && group <= 3;
    };
    auto ranged = db.MakeTable("Parts");
    ranged->SetIndexName("IGrpName");
    for (TZEBTable* table : {direct.get(), scanned.get(), filtered.get(), ranged.get()})
        table->Open();
    ranged->SetRange({rtl::Variant(1)}, {rtl::Variant(3)});

    std::mt19937 random(39);
    const auto pick = [&random](int n) {
        return static_cast<int>(random() % static_cast<unsigned>(n));
    };
    const auto name_of = [&pick] { return "n" + std::to_string(pick(17)); };
    int next_code = 61;
    const auto any_code = [&] {
        auto at = rows.begin();
        std::advance(at, pick(static_cast<int>(rows.size())));
        return at->first;
    };
    // The code of the first record in the index order at or after the key
    // (only at it unless nearest), from the model; 0 for none.
    const auto model = [&](const std::string& index, const std::vector<rtl::Variant>& key,
                           bool nearest, const std::function<bool(int)>& accept) {
        // Each record's index key: NULL sorts first, then by value, then by code.
        using Key = std::tuple<int, int, int, std::string, int>;
        std::vector<Key> order;
        for (const auto& [code, row] : rows) {
            if (index == "PK")
                order.emplace_back(1, code, 0, "", code);
            else if (index == "IName")
                order.emplace_back(row.named ? 1 : 0, 0, 0, row.name, code);
            else
                order.emplace_back(1, row.group, row.named ? 1 : 0, row.name, code);
        }
        std::sort(order.begin(), order.end());
        const auto compare = [&](const Key& k) {
            // <0: the record's key sorts before the search key on its fields.
            const auto cmp_value = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
            const auto null_or = [&](bool has_a, bool has_b, int c) {
                if (has_a != has_b) return has_a ? 1 : -1;
                return has_a ? c : 0;
            };
            if (index == "PK") return cmp_value(std::get<1>(k), key[0].AsInteger());
            if (index == "IName")
                return null_or(std::get<0>(k) == 1, !key[0].IsNull(),
                               key[0].IsNull() ? 0 : cmp_value(std::get<3>(k), key[0].AsString()));
            int c = cmp_value(std::get<1>(k), key[0].AsInteger());
            if (c != 0 || key.size() < 2) return c;
            return null_or(std::get<2>(k) == 1, !key[1].IsNull(),
                           key[1].IsNull() ? 0 : cmp_value(std::get<3>(k), key[1].AsString()));
        };
        for (const Key& k : order) {
            if (!accept(std::get<4>(k))) continue;
            const int c = compare(k);
            if (c == 0 || (nearest && c > 0)) return std::get<4>(k);
            if (c > 0) return 0;
        }
        return 0;
    };

    // The index key of a record, as text; "" for no record.
    const auto entry_key = [&rows](const std::string& index, int code) -> std::string {
        if (code == 0) return "";
        const auto at = rows.find(code);
        if (at == rows.end()) return "missing " + std::to_string(code);
        const Row& row = at->second;
        const std::string name = row.named ? row.name : "NULL";
        if (index == "PK") return std::to_string(code);
        if (index == "IName") return name;
        return std::to_string(row.group) + "/" + name;
    };
    const std::vector<std::string> indexes = {"PK", "IName", "IGrpName"};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        switch (pick(5)) {
            case 0: {
                const int code = next_code++;
                const bool named = pick(6) != 0;
                const Row row{pick(5), named, named ? name_of() : ""};
                writer->Append();
                writer->FieldByName("Code")->SetAsInteger(code);
                writer->FieldByName("Grp")->SetAsInteger(row.group);
                if (named) writer->FieldByName("Name")->SetAsString(row.name);
                writer->Post();
                rows[code] = row;
                break;
            }
            case 1:
                if (rows.size() > 5) {
                    const int code = any_code();
                    ASSERT_TRUE(writer->FindKey({rtl::Variant(code)}));
                    writer->Delete();
                    rows.erase(code);
                }
                break;
            case 2: {
                const int code = any_code();
                ASSERT_TRUE(writer->FindKey({rtl::Variant(code)}));
                Row& row = rows[code];
                row = {pick(5), true, name_of()};
                writer->Edit();
                writer->FieldByName("Grp")->SetAsInteger(row.group);
                writer->FieldByName("Name")->SetAsString(row.name);
                writer->Post();
                break;
            }
            default:
                break;
        }
        const std::string& index = indexes[static_cast<std::size_t>(pick(3))];
        for (TZEBTable* table : {direct.get(), scanned.get(), filtered.get()})
            table->SetIndexName(index);
        std::vector<rtl::Variant> key;
        const auto name_or_null = [&] {
            return pick(5) == 0 ? rtl::Variant::Null() : rtl::Variant(name_of());
        };
        if (index == "PK") {
            // Present, absent, below the first and past the last.
            key.push_back(rtl::Variant(pick(3) == 0 ? pick(next_code + 2) - 1 : any_code()));
        } else if (index == "IName") {
            key.push_back(name_or_null());
        } else {
            key.push_back(rtl::Variant(pick(7) - 1));
            if (pick(3) != 0) key.push_back(name_or_null());
        }
        const bool nearest = pick(3) == 0;
        const auto found = [nearest, &key](TZEBTable& table) {
            if (!nearest) return table.FindKey(key) ? table.FieldByName("Code")->AsInteger() : 0;
            table.FindNearest(key);
            return table.Eof() ? 0 : table.FieldByName("Code")->AsInteger();
        };
        const int by_scan = found(*scanned);
        const int by_seek = found(*direct);
        EXPECT_EQ(by_seek, by_scan) << index << (nearest ? " nearest" : "");
        // Records of equal keys lie in the order of their places, which the
        // model does not know: it is asked for the key found. A nearest
        // search past the last key leaves the table where it stands.
        const int expected = model(index, key, nearest, [](int) { return true; });
        if (expected != 0 || !nearest) {
            EXPECT_EQ(entry_key(index, by_scan), entry_key(index, expected)) << index;
        }
        const int by_filter = found(*filtered);
        const int expected_shown = model(index, key, nearest, shown);
        if (expected_shown != 0 || !nearest) {
            EXPECT_EQ(entry_key(index, by_filter), entry_key(index, expected_shown))
                << index << " filtered";
        }
        if (index == "IGrpName") {
            const int by_range = found(*ranged);
            const int expected_in_range = model(index, key, nearest, in_groups);
            if (expected_in_range != 0 || !nearest) {
                EXPECT_EQ(entry_key(index, by_range), entry_key(index, expected_in_range))
                    << index << " ranged";
            }
            // The first of its key in the range is the first of its key.
            if (!nearest && by_range != 0) {
                EXPECT_EQ(by_range, by_seek);
            }
        }
    }
}

// A key search reads the record it finds and the window shows it from there:
// every field as stored now (also after another table changed it), the
// calculated fields worked out for it, and one BeforeScroll and one
// AfterScroll per search; a search that finds nothing leaves the record
// shown. The key takes a text as the field would: cut to the field's size
// and at a zero, through a validating field as without one, and marks the
// key modified.
TEST_P(KeptLocate, KeySearchesShowTheRecordAsStoredNow) {
    auto table = db.MakeTable("Parts");
    table->SetIndexName("PK");
    table->FieldDefs().Update();
    for (const auto& def : table->FieldDefs()) table->AddField(def->CreateField());
    table->AddField<db::TStringField>("Label", 20, db::TFieldKind::fkCalculated);
    int calcs = 0;
    int before = 0;
    int after = 0;
    table->OnCalcFields = [&calcs](db::TDataSet& set) {
        ++calcs;
        set.FieldByName("Label")->SetAsString(set.FieldByName("Name")->AsString() + "/" +
                                              set.FieldByName("Grp")->AsString());
    };
    table->BeforeScroll = [&before](db::TDataSet&) { ++before; };
    table->AfterScroll = [&after](db::TDataSet&) { ++after; };
    table->Open();
    // Opening scrolls to the first record.
    before = 0;
    after = 0;
    const auto shown = [&table] {
        return table->FieldByName("Code")->AsString() + " " +
               table->FieldByName("Label")->AsString();
    };
    const auto counts = [&] { return std::to_string(before) + "/" + std::to_string(after); };

    ASSERT_TRUE(table->FindKey({rtl::Variant(7)}));
    EXPECT_EQ(shown(), "7 n7/3");
    EXPECT_EQ(counts(), "1/1");
    EXPECT_GE(calcs, 1);
    {
        auto other = db.MakeTable("Parts");
        other->SetIndexName("PK");
        other->Open();
        ASSERT_TRUE(other->FindKey({rtl::Variant(9)}));
        other->Edit();
        other->FieldByName("Name")->SetAsString("moved");
        other->FieldByName("Grp")->SetAsInteger(42);
        other->Post();
    }
    ASSERT_TRUE(table->FindKey({rtl::Variant(9)}));
    EXPECT_EQ(shown(), "9 moved/42");
    EXPECT_EQ(counts(), "2/2");
    EXPECT_FALSE(table->FindKey({rtl::Variant(999)}));
    EXPECT_EQ(shown(), "9 moved/42");
    EXPECT_EQ(counts(), "3/2");

    Insert(*table, 200, 1, "abcdef");
    Insert(*table, 201, 1, "ab");
    table->SetIndexName("IName");
    const auto find_text = [&table](const std::string& text) {
        return table->FindKey({rtl::Variant(text)}) ? table->FieldByName("Code")->AsInteger() : 0;
    };
    for (const bool validating : {false, true}) {
        SCOPED_TRACE(validating ? "validating field" : "plain field");
        int validated = 0;
        if (validating)
            table->FieldByName("Name")->OnValidate = [&validated](db::TField&) { ++validated; };
        EXPECT_EQ(find_text("abcdefXYZ"), 200);
        EXPECT_EQ(find_text(std::string("ab\0cdef", 7)), 201);
        EXPECT_EQ(find_text("moved"), 9);
        EXPECT_EQ(find_text("abc"), 0);
        EXPECT_EQ(validated, validating ? 4 : 0);
        table->EditKey();
        EXPECT_TRUE(table->Modified());
        table->Cancel();
    }
}

}  // namespace table_locate_test
