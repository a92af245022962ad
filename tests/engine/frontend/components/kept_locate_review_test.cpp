// Locates and key searches of one shape in a row, which a table answers from
// what it kept of the last one (often by one search of an index), set against
// a table opened afresh for each search, which keeps nothing and, with a
// filter handler that lets every record through, answers by its scan: the
// record found, and the scroll events the search fires. Keys repeat, come and go,
// and change under the searching cursor itself, through another cursor and in
// a transaction that is rolled back; the indexes are plain, descending,
// case-blind, of two columns, or none for the cursor's order; the cursor
// shows a range or the details of a master record.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/frontend/components/session.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/field.h"
#include "platform/dataset/index_defs.h"
#include "tests/engine/frontend/components/table_database_fixture.h"

namespace kept_locate_review_test {

using db::TFieldType;
using db::TIndexOption;
using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBTable;

struct Row {
    std::optional<int> group;
    std::optional<std::string> name;
};

struct IndexSpec {
    const char* name;
    const char* fields;
    db::TIndexOptions options;
};

// One way of searching: the table's indexes, the cursor's order, the fields
// located and with which options, and whether the cursor's index leads with
// those fields so that key searches are asked too.
struct Shape {
    const char* title;
    bool primary;
    std::vector<IndexSpec> indexes;
    const char* cursor_index;
    const char* fields;
    db::TLocateOptions options;
    bool key_searches;
    // The cursor shows only what an OnFilterRecord handler lets through.
    bool filter_handler = false;
};

const db::TIndexOptions kDesc = db::Option(TIndexOption::ixDescending);
const db::TIndexOptions kNoCaseIndex = db::Option(TIndexOption::ixCaseInsensitive);
const db::TLocateOptions kNoCase = db::Option(db::TLocateOption::loCaseInsensitive);
const db::TLocateOptions kPartial = db::Option(db::TLocateOption::loPartialKey);

const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"other index", true, {{"IName", "Name", 0}}, "PK", "Name", 0, false},
        {"own index", true, {{"IName", "Name", 0}}, "IName", "Name", 0, true},
        {"own descending index", true, {{"IName", "Name", kDesc}}, "IName", "Name", 0, true},
        {"other descending index", true, {{"IName", "Name", kDesc}}, "PK", "Name", 0, false},
        {"case-blind index, case-blind locate",
         true,
         {{"IName", "Name", kNoCaseIndex}},
         "PK",
         "Name",
         kNoCase,
         false},
        {"case-blind index, exact locate",
         true,
         {{"IName", "Name", kNoCaseIndex}},
         "PK",
         "Name",
         0,
         false},
        {"own case-blind index",
         true,
         {{"IName", "Name", kNoCaseIndex}},
         "IName",
         "Name",
         kNoCase,
         true},
        {"exact index, case-blind locate",
         true,
         {{"IName", "Name", 0}},
         "PK",
         "Name",
         kNoCase,
         false},
        {"leading column of another index",
         true,
         {{"IGrpName", "Grp;Name", 0}},
         "PK",
         "Grp",
         0,
         false},
        {"leading column of the own index",
         true,
         {{"IGrpName", "Grp;Name", 0}},
         "IGrpName",
         "Grp",
         0,
         true},
        {"both columns of another index",
         true,
         {{"IGrpName", "Grp;Name", 0}},
         "PK",
         "Grp;Name",
         0,
         false},
        {"no primary key, physical order", false, {{"IName", "Name", 0}}, "", "Name", 0, false},
        {"partial locate", true, {{"IName", "Name", 0}}, "PK", "Name", kPartial, false},
        {"other index, filter handler", true, {{"IName", "Name", 0}}, "PK", "Name", 0, false, true},
        {"own index, filter handler", true, {{"IName", "Name", 0}}, "IName", "Name", 0, true, true},
    };
    return shapes;
}

void Insert(TZEBTable& table, int code, const Row& row) {
    table.Append();
    table.FieldByName("Code")->SetAsInteger(code);
    if (row.group) table.FieldByName("Grp")->SetAsInteger(*row.group);
    if (row.name) table.FieldByName("Name")->SetAsString(*row.name);
    table.Post();
}

rtl::Variant Of(const std::optional<int>& v) {
    return v ? rtl::Variant(*v) : rtl::Variant();
}
rtl::Variant Of(const std::optional<std::string>& v) {
    return v ? rtl::Variant(*v) : rtl::Variant();
}

// The located values of a row for the shape's fields.
rtl::Variant ValuesOf(const Shape& shape, const Row& row) {
    const std::string fields = shape.fields;
    if (fields == "Name") return Of(row.name);
    if (fields == "Grp") return Of(row.group);
    return rtl::VarArrayOf({Of(row.group), Of(row.name)});
}
std::vector<rtl::Variant> KeyOf(const Shape& shape, const Row& row) {
    const std::string fields = shape.fields;
    if (fields == "Name") return {Of(row.name)};
    if (fields == "Grp") return {Of(row.group)};
    return {Of(row.group), Of(row.name)};
}

int CodeOrZero(TZEBTable& table, bool found) {
    return found ? table.FieldByName("Code")->AsInteger() : 0;
}

// The answer of one search and the scroll events it fired.
struct Answer {
    int code = 0;
    int scrolls = 0;
    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << "code " << a.code << ", scrolls " << a.scrolls;
}

enum class Search { Locate, FindKey, FindNearest, GotoKey };

Answer Ask(TZEBTable& table, const Shape& shape, Search search, const Row& row, int& scrolls) {
    const int before = scrolls;
    Answer answer;
    switch (search) {
        case Search::Locate:
            answer.code =
                CodeOrZero(table, table.Locate(shape.fields, ValuesOf(shape, row), shape.options));
            break;
        case Search::FindKey:
            answer.code = CodeOrZero(table, table.FindKey(KeyOf(shape, row)));
            break;
        case Search::FindNearest:
            // A key beyond the last leaves the cursor where it stood.
            table.First();
            table.FindNearest(KeyOf(shape, row));
            answer.code = table.Eof() ? 0 : table.FieldByName("Code")->AsInteger();
            break;
        case Search::GotoKey: {
            table.SetKey();
            const std::vector<rtl::Variant> key = KeyOf(shape, row);
            const std::string fields = shape.fields;
            if (fields == "Name") {
                table.FieldByName("Name")->SetAsVariant(key[0]);
            } else if (fields == "Grp") {
                table.FieldByName("Grp")->SetAsVariant(key[0]);
            } else {
                table.FieldByName("Grp")->SetAsVariant(key[0]);
                table.FieldByName("Name")->SetAsVariant(key[1]);
            }
            answer.code = CodeOrZero(table, table.GotoKey());
            break;
        }
    }
    answer.scrolls = scrolls - before;
    return answer;
}

class KeptLocateReview : public ::testing::TestWithParam<Kind> {
  protected:
    // A handler that hides some records, or one that lets all through: a
    // table with a handler searches by its scan alone, never by the direct
    // key search or the index alone.
    enum class Handler { None, AcceptAll, HideSome };

    KeptLocateReview() : db(GetParam()) {}

    std::unique_ptr<TZEBTable> Open(const std::string& name, const std::string& index, int* scrolls,
                                    Handler handler = Handler::None) {
        auto table = db.MakeTable(name);
        table->SetIndexName(index);
        if (scrolls != nullptr) table->AfterScroll = [scrolls](db::TDataSet&) { ++*scrolls; };
        if (handler != Handler::None) {
            table->SetOnFilterRecord([handler](db::TDataSet& set, bool& accept) {
                accept =
                    handler == Handler::AcceptAll || set.FieldByName("Code")->AsInteger() % 3 != 0;
            });
            table->SetFiltered(true);
        }
        table->Open();
        return table;
    }

    TableDatabase db;
};

INSTANTIATE_TEST_SUITE_P(Tables, KeptLocateReview, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

// Keys are unique (so that the index alone answers), repeated, in case
// variants, empty or NULL; between the searches records are added, removed
// and changed by another cursor, by the searching cursor itself (often the
// record it just found, so that a key stops or starts being alone), and in a
// transaction that is rolled back; now and then the table is emptied and
// filled again.
TEST_P(KeptLocateReview, SearchesOfOneShapeFindWhatAFreshTableFinds) {
    int shape_number = 0;
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.title);
        const std::string table_name = "Parts" + std::to_string(shape_number++);
        {
            auto create = db.MakeTable(table_name);
            create->FieldDefs().Add("Code", TFieldType::ftInteger, 0, true);
            create->FieldDefs().Add("Grp", TFieldType::ftInteger);
            create->FieldDefs().Add("Name", TFieldType::ftString, 6);
            if (shape.primary)
                create->IndexDefs().Add("PK", "Code", db::Option(TIndexOption::ixPrimary));
            for (const IndexSpec& index : shape.indexes)
                create->IndexDefs().Add(index.name, index.fields, index.options);
            create->CreateTable();
        }
        std::mt19937 rng(4000 + static_cast<unsigned>(shape_number));
        const auto pick = [&rng](int n) {
            return static_cast<int>(rng() % static_cast<unsigned>(n));
        };
        const auto new_row = [&]() -> Row {
            Row row;
            if (pick(12) != 0) row.group = pick(3) == 0 ? pick(400) : pick(6);
            switch (pick(8)) {
                case 0:
                    break;  // NULL
                case 1:
                    row.name = std::string();
                    break;
                case 2: {
                    static const char* const kVariants[] = {"ab", "AB", "Ab", "aB", "ab ", " ab"};
                    row.name = kVariants[pick(6)];
                    break;
                }
                case 3:
                case 4:
                    row.name = "r" + std::to_string(pick(5));
                    break;
                default:
                    row.name = "u" + std::to_string(pick(100000));
                    break;
            }
            return row;
        };
        std::map<int, Row> model;
        auto writer = Open(table_name, shape.primary ? "PK" : "", nullptr);
        int next_code = 1;
        const auto fill = [&](int count) {
            for (int i = 0; i < count; ++i) {
                const int code = pick(2) == 0 ? next_code++ : -(next_code++);
                const Row row = new_row();
                Insert(*writer, code, row);
                model[code] = row;
            }
        };
        fill(300);
        int scrolls = 0;
        auto table = Open(table_name, shape.cursor_index, &scrolls,
                          shape.filter_handler ? Handler::HideSome : Handler::None);
        const auto stored = [&]() -> std::map<int, Row>::iterator {
            auto it = model.begin();
            std::advance(it, pick(static_cast<int>(model.size())));
            return it;
        };
        const auto delete_code = [&](int code) {
            ASSERT_TRUE(writer->Locate("Code", rtl::Variant(code), 0)) << code;
            writer->Delete();
            model.erase(code);
        };
        // What the searches compare: the kept table against a fresh one.
        const auto show = [&model](int code) {
            const auto it = model.find(code);
            if (it == model.end()) return std::string("-");
            return it->second.name.value_or("<null>") + "/" +
                   (it->second.group ? std::to_string(*it->second.group) : "<null>");
        };
        // The kept table's answer against a fresh one's. Opening a table
        // starts the kept table's plans anew, so a row of searches is asked
        // of the kept table first and of fresh tables after it.
        const auto compare = [&](Search search, const Row& row, const Answer& got,
                                 const char* what) {
            int fresh_scrolls = 0;
            auto fresh = Open(table_name, shape.cursor_index, &fresh_scrolls,
                              shape.filter_handler ? Handler::HideSome : Handler::AcceptAll);
            const Answer expected = Ask(*fresh, shape, search, row, fresh_scrolls);
            EXPECT_EQ(got, expected)
                << what << " " << static_cast<int>(search) << " name "
                << row.name.value_or("<null>") << " grp "
                << (row.group ? std::to_string(*row.group) : "<null>") << "; got " << show(got.code)
                << ", expected " << show(expected.code);
        };
        const auto check = [&](Search search, const Row& row, const char* what) {
            compare(search, row, Ask(*table, shape, search, row, scrolls), what);
        };
        // Mostly a key held by one record, so that the index alone keeps
        // answering; else a repeated, absent or new one.
        const auto some_row = [&]() -> Row {
            if (model.empty() || pick(10) == 0)
                return Row{pick(2) ? std::optional<int>(999) : std::nullopt,
                           "x" + std::to_string(pick(5))};
            if (pick(10) == 0) return new_row();
            if (pick(5) != 0) {
                for (int tries = 0; tries < 8; ++tries) {
                    const Row& row = stored()->second;
                    if (row.name && row.name->starts_with("u")) return row;
                }
            }
            return stored()->second;
        };
        for (int round = 0; round < 150; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            switch (pick(12)) {
                case 0: {
                    // Another cursor adds a record, often of a key the table
                    // holds once, often ahead of all others in order.
                    Row row = model.empty() || pick(2) == 0 ? new_row() : stored()->second;
                    const int code = pick(2) == 0 ? next_code++ : -(next_code++);
                    Insert(*writer, code, row);
                    model[code] = row;
                    break;
                }
                case 1:
                    if (!model.empty()) delete_code(stored()->first);
                    break;
                case 2:
                    if (!model.empty()) {
                        auto it = stored();
                        ASSERT_TRUE(writer->Locate("Code", rtl::Variant(it->first), 0));
                        const Row row = new_row();
                        writer->Edit();
                        writer->FieldByName("Grp")->SetAsVariant(Of(row.group));
                        writer->FieldByName("Name")->SetAsVariant(Of(row.name));
                        writer->Post();
                        it->second = row;
                    }
                    break;
                case 3:
                case 4: {
                    // The searching cursor changes the record it found: its
                    // key to another record's (no longer alone) or a new one.
                    if (table->Eof() || table->Bof() || table->IsEmpty()) break;
                    const int code = table->FieldByName("Code")->AsInteger();
                    if (model.count(code) == 0) break;
                    const Row row = pick(2) == 0 && !model.empty() ? stored()->second : new_row();
                    table->Edit();
                    table->FieldByName("Grp")->SetAsVariant(Of(row.group));
                    table->FieldByName("Name")->SetAsVariant(Of(row.name));
                    table->Post();
                    model[code] = row;
                    break;
                }
                case 5: {
                    if (table->IsEmpty()) break;
                    const int code = table->FieldByName("Code")->AsInteger();
                    if (model.count(code) == 0) break;
                    table->Delete();
                    model.erase(code);
                    break;
                }
                case 6: {
                    const Row row = model.empty() ? new_row() : stored()->second;
                    const int code = -(next_code++);
                    Insert(*table, code, row);
                    model[code] = row;
                    break;
                }
                case 7: {
                    // A record of a stored key added and another removed in
                    // a transaction: searched inside it, then rolled back.
                    zeb::TZEBDatabase* database = db.Component();
                    if (database == nullptr || model.size() < 2) break;
                    const std::map<int, Row> saved = model;
                    database->StartTransaction();
                    const Row row = stored()->second;
                    Insert(*writer, -(next_code++), row);
                    delete_code(stored()->first);
                    check(Search::Locate, row, "in the transaction");
                    database->Rollback();
                    model = saved;
                    check(Search::Locate, row, "after the rollback");
                    break;
                }
                case 8:
                    if (pick(15) == 0) {
                        // Emptied and filled again (EmptyTable wants the
                        // table closed, which drops what it kept).
                        while (!model.empty()) delete_code(model.begin()->first);
                        fill(1 + pick(40));
                    }
                    break;
                default:
                    break;
            }
            // Several searches of one kind in a row, mostly of keys held once.
            Search search = Search::Locate;
            if (shape.key_searches && pick(2) == 0)
                search = std::vector<Search>{Search::FindKey, Search::FindNearest,
                                             Search::GotoKey}[static_cast<std::size_t>(pick(3))];
            std::vector<std::pair<Row, Answer>> asked;
            for (int i = 0; i < 5; ++i) {
                const Row row = some_row();
                asked.emplace_back(row, Ask(*table, shape, search, row, scrolls));
            }
            for (const auto& [row, answer] : asked) compare(search, row, answer, "in a row");
            if (::testing::Test::HasFailure()) return;
        }
        table->Close();
        writer->Close();
    }
}

// A unique key that lies outside what the cursor shows must not be found:
// the cursor shows a range of its index, or the details of a master record,
// and locates (and key searches) of one shape keep asking for keys inside
// and outside it, with SetRange and CancelRange between them.
TEST_P(KeptLocateReview, SearchesUnderARangeOrAMasterFindWhatAFreshTableFinds) {
    {
        auto create = db.MakeTable("Parts");
        create->FieldDefs().Add("Code", TFieldType::ftInteger, 0, true);
        create->FieldDefs().Add("Grp", TFieldType::ftInteger);
        create->FieldDefs().Add("Name", TFieldType::ftString, 6);
        create->IndexDefs().Add("PK", "Code", db::Option(TIndexOption::ixPrimary));
        create->IndexDefs().Add("IName", "Name");
        create->IndexDefs().Add("IGrpName", "Grp;Name");
        create->CreateTable();
        create->Open();
        // Names u<code> are held once; r<n> by several records of all groups.
        for (int code = 1; code <= 200; ++code) {
            const Row row{code % 8, code % 3 == 0 ? "r" + std::to_string(code % 5)
                                                  : "u" + std::to_string(code)};
            Insert(*create, code, row);
        }
        create->Close();
        auto groups = db.MakeTable("Groups");
        groups->FieldDefs().Add("Grp", TFieldType::ftInteger, 0, true);
        groups->IndexDefs().Add("PK", "Grp", db::Option(TIndexOption::ixPrimary));
        groups->CreateTable();
        groups->Open();
        for (int group = 0; group < 8; ++group) {
            groups->Append();
            groups->FieldByName("Grp")->SetAsInteger(group);
            groups->Post();
        }
        groups->Close();
    }
    std::mt19937 rng(1214);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto name = [&]() {
        return pick(4) == 0 ? "r" + std::to_string(pick(5)) : "u" + std::to_string(1 + pick(200));
    };

    // A range of the two-column index, set and cancelled between searches.
    {
        auto table = db.MakeTable("Parts");
        table->SetIndexName("IGrpName");
        table->Open();
        std::optional<std::pair<int, int>> range;
        for (int round = 0; round < 300; ++round) {
            SCOPED_TRACE("range round " + std::to_string(round));
            if (pick(25) == 0) {
                if (range) {
                    table->CancelRange();
                    range.reset();
                } else {
                    const int low = pick(8);
                    range = std::make_pair(low, low + pick(2));
                    table->SetRange({rtl::Variant(range->first)}, {rtl::Variant(range->second)});
                }
            }
            auto fresh = db.MakeTable("Parts");
            fresh->SetIndexName("IGrpName");
            fresh->Open();
            if (range) fresh->SetRange({rtl::Variant(range->first)}, {rtl::Variant(range->second)});
            const std::string n = name();
            const int group = pick(9);
            switch (round % 3) {
                case 0:
                    EXPECT_EQ(CodeOrZero(*table, table->Locate("Name", rtl::Variant(n), 0)),
                              CodeOrZero(*fresh, fresh->Locate("Name", rtl::Variant(n), 0)))
                        << n;
                    break;
                case 1: {
                    const std::vector<rtl::Variant> key{rtl::Variant(group), rtl::Variant(n)};
                    EXPECT_EQ(CodeOrZero(*table, table->FindKey(key)),
                              CodeOrZero(*fresh, fresh->FindKey(key)))
                        << group << " " << n;
                    break;
                }
                default:
                    EXPECT_EQ(CodeOrZero(*table, table->Locate("Grp", rtl::Variant(group), 0)),
                              CodeOrZero(*fresh, fresh->Locate("Grp", rtl::Variant(group), 0)))
                        << group;
                    break;
            }
        }
    }

    // The details of a master record: the master moves between locates.
    {
        auto groups = db.MakeTable("Groups");
        groups->SetIndexName("PK");
        groups->Open();
        db::TDataSource source;
        source.SetDataSet(groups.get());
        auto details = db.MakeTable("Parts");
        details->SetIndexName("IGrpName");
        details->SetMasterSource(&source);
        details->SetMasterFields("Grp");
        details->Open();
        for (int round = 0; round < 200; ++round) {
            SCOPED_TRACE("master round " + std::to_string(round));
            if (pick(6) == 0) {
                groups->Locate("Grp", rtl::Variant(pick(8)), 0);
            }
            const int group = groups->FieldByName("Grp")->AsInteger();
            auto fresh = db.MakeTable("Parts");
            fresh->SetIndexName("IGrpName");
            fresh->Open();
            fresh->SetRange({rtl::Variant(group)}, {rtl::Variant(group)});
            const std::string n = name();
            EXPECT_EQ(CodeOrZero(*details, details->Locate("Name", rtl::Variant(n), 0)),
                      CodeOrZero(*fresh, fresh->Locate("Name", rtl::Variant(n), 0)))
                << group << " " << n;
        }
        details->Close();
        details->SetMasterSource(nullptr);
    }
}

// A filter over the very column searched: the key of one search may meet it
// and the next one's not. Locates and key searches of one shape in a row,
// under each filter, against a fresh table with the filter that answers by
// its scan.
TEST_P(KeptLocateReview, SearchesUnderAFilterOnTheSearchedColumnFindWhatAFreshTableFinds) {
    {
        auto create = db.MakeTable("Parts");
        create->FieldDefs().Add("Code", TFieldType::ftInteger, 0, true);
        create->FieldDefs().Add("Grp", TFieldType::ftInteger);
        create->FieldDefs().Add("Name", TFieldType::ftString, 6);
        create->IndexDefs().Add("PK", "Code", db::Option(TIndexOption::ixPrimary));
        create->IndexDefs().Add("IName", "Name");
        create->IndexDefs().Add("IGrpName", "Grp;Name");
        create->CreateTable();
        create->Open();
        for (int code = 1; code <= 120; ++code)
            Insert(*create, code, Row{code % 10, "u" + std::to_string(code)});
    }
    const std::vector<std::string> filters = {"Grp >= 5",     "Grp = 3",      "Grp <> 4",
                                              "Name >= 'u5'", "Name = 'u17'", "Grp IN (1, 2, 7)"};
    std::mt19937 rng(5);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (const std::string& filter : filters) {
        for (const char* index : {"PK", "IGrpName", "IName"}) {
            SCOPED_TRACE(filter + " on " + index);
            auto table = db.MakeTable("Parts");
            table->SetIndexName(index);
            table->SetFilterText(filter);
            table->SetFiltered(true);
            table->Open();
            const auto fresh_table = [&] {
                auto fresh = db.MakeTable("Parts");
                fresh->SetIndexName(index);
                fresh->SetFilterText(filter);
                fresh->SetFiltered(true);
                fresh->SetOnFilterRecord([](db::TDataSet&, bool& accept) { accept = true; });
                fresh->Open();
                return fresh;
            };
            for (int kind = 0; kind < 3; ++kind) {
                // Several of one shape in a row, then the fresh answers.
                std::vector<std::pair<rtl::Variant, int>> asked;
                for (int i = 0; i < 12; ++i) {
                    const rtl::Variant value =
                        kind == 1 ? rtl::Variant("u" + std::to_string(1 + pick(120)))
                                  : rtl::Variant(pick(10));
                    int got = 0;
                    if (kind == 0) {
                        got = CodeOrZero(*table, table->Locate("Grp", value, 0));
                    } else if (kind == 1) {
                        got = CodeOrZero(*table, table->Locate("Name", value, 0));
                    } else if (std::string(index) == "IGrpName") {
                        got = CodeOrZero(*table, table->FindKey({value}));
                    } else {
                        continue;
                    }
                    asked.emplace_back(value, got);
                }
                for (const auto& [value, got] : asked) {
                    auto fresh = fresh_table();
                    int expected = 0;
                    if (kind == 0) {
                        expected = CodeOrZero(*fresh, fresh->Locate("Grp", value, 0));
                    } else if (kind == 1) {
                        expected = CodeOrZero(*fresh, fresh->Locate("Name", value, 0));
                    } else {
                        expected = CodeOrZero(*fresh, fresh->FindKey({value}));
                    }
                    EXPECT_EQ(got, expected) << kind << " " << value.AsString();
                }
            }
        }
    }
}

// Another session of the process changes the MEMORY table between locates of
// one shape: a key held once gets a second record ahead of it in the
// cursor's order, loses it again, is renamed away and back.
TEST(KeptLocateReviewSessions, LocatesSeeAnotherSessionsChanges) {
    TableDatabase db(Kind::Memory);
    {
        auto create = db.MakeTable("Parts");
        create->FieldDefs().Add("Code", TFieldType::ftInteger, 0, true);
        create->FieldDefs().Add("Grp", TFieldType::ftInteger);
        create->FieldDefs().Add("Name", TFieldType::ftString, 6);
        create->IndexDefs().Add("PK", "Code", db::Option(TIndexOption::ixPrimary));
        create->IndexDefs().Add("IName", "Name");
        create->CreateTable();
        create->Open();
        for (int code = 1; code <= 100; ++code)
            Insert(*create, code, Row{code % 5, "u" + std::to_string(code)});
    }
    zeb::TZEBComponent form;
    zeb::TZEBSession other(&form);
    other.SetSessionName("KeptReviewOther");
    auto writer = std::make_unique<TZEBTable>();
    writer->SetSessionName("KeptReviewOther");
    writer->SetDatabaseName(db.DatabaseName());
    writer->SetTableName(db.Table("Parts"));
    writer->SetIndexName("PK");
    writer->Open();
    auto table = db.MakeTable("Parts");
    table->SetIndexName("PK");
    table->Open();
    std::mt19937 rng(77);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto located = [](TZEBTable& t, const std::string& name) {
        return CodeOrZero(t, t.Locate("Name", rtl::Variant(name), 0));
    };
    int next_code = 1000;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = "u" + std::to_string(1 + pick(100));
        switch (pick(4)) {
            case 0:
                // A second record of the name, first in the cursor's order.
                Insert(*writer, -(next_code++), Row{0, name});
                break;
            case 1:
                // The name's records other than the highest code go again.
                while (writer->Locate("Name", rtl::Variant(name), 0) &&
                       writer->FieldByName("Code")->AsInteger() < 0)
                    writer->Delete();
                break;
            case 2:
                if (writer->Locate("Name", rtl::Variant(name), 0)) {
                    writer->Edit();
                    writer->FieldByName("Name")->SetAsString(pick(2) == 0 ? "gone" : name);
                    writer->Post();
                }
                break;
            default:
                break;
        }
        // The kept table asks first, several times, and a fresh table of
        // this session that answers by its scan after it.
        std::vector<std::pair<std::string, int>> asked;
        for (int i = 0; i < 4; ++i) {
            const std::string looked = i == 0 ? name : "u" + std::to_string(1 + pick(100));
            asked.emplace_back(looked, located(*table, looked));
        }
        for (const auto& [looked, got] : asked) {
            auto fresh = db.MakeTable("Parts");
            fresh->SetIndexName("PK");
            fresh->SetOnFilterRecord([](db::TDataSet&, bool& accept) { accept = true; });
            fresh->SetFiltered(true);
            fresh->Open();
            EXPECT_EQ(got, located(*fresh, looked)) << looked;
        }
        if (::testing::Test::HasFailure()) break;
    }
    writer->Close();
    table->Close();
}

}  // namespace kept_locate_review_test
