// The B-tree record index and the index manager over a table in memory: key
// order against a sorted model through builds, inserts, updates and deletes;
// record numbers; range scans; navigation with the position cache; temporary
// indexes; and the faults mended on the way.

#include "engine/storage/tables/btree_record_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/scan_conditions.h"
#include "engine/storage/pages/btree.h"
#include "engine/storage/pages/btree_page.h"
#include "engine/storage/tables/record_bitmap.h"
#include "platform/rtl/string_list.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/engine/record_key_fixture.h"
#include "tests/support/engine/table_fixture.h"
#include "tests/support/platform/trials.h"

namespace {

using testing_support::Engine;
using testing_support::EngineErrorCode;
using testing_support::EngineName;
using testing_support::FakeCursor;
using testing_support::Int;
using testing_support::Null;
using testing_support::TableFixture;
using testing_support::Text;
using zeb::TZEBDataType;
using zeb::TZEBRecordID;

class BTreeRecordIndex : public ::testing::TestWithParam<Engine> {};
INSTANTIATE_TEST_SUITE_P(Engines, BTreeRecordIndex, ::testing::Values(Engine::Test, Engine::Memory),
                         [](const auto& info) { return EngineName(info.param); });

TableFixture IntTable(Engine engine = Engine::Test) {
    return TableFixture(engine,
                        {{"ID", TZEBDataType::Integer}, {"NAME", TZEBDataType::String, 40}});
}

// The model of an index over ID: NULL first, then by value, ties by record id.
std::vector<TZEBRecordID> SortedModel(const std::map<TZEBRecordID, std::int32_t>& model) {
    std::vector<std::pair<std::int32_t, TZEBRecordID>> entries;
    for (const auto& [id, value] : model) entries.emplace_back(value, id);
    std::sort(entries.begin(), entries.end());
    std::vector<TZEBRecordID> ids;
    for (const auto& entry : entries) ids.push_back(entry.second);
    return ids;
}

testing_support::FieldValues IdValue(std::int32_t value) {
    return {{"ID", value < 0 ? Null() : Int(value)}};
}

TEST_P(BTreeRecordIndex, KeepsTheOrderOfASortedModelThroughBuildAndMaintenance) {
    std::mt19937 random(20260);
    const int n = testing_support::Trials(300);
    TableFixture t = IntTable(GetParam());
    std::map<TZEBRecordID, std::int32_t> model;
    auto value = [&] { return static_cast<std::int32_t>(random() % 60) - 1; };  // -1 is NULL
    for (int i = 0; i < n; ++i) {
        const std::int32_t v = value();
        model[t.Insert(IdValue(v))] = v;
    }
    const std::int32_t index = t.AddIndex("BY_ID", {"ID"});
    ASSERT_EQ(t.IndexOrder(index), SortedModel(model));

    for (int i = 0; i < n; ++i) {
        const std::int32_t v = value();
        model[t.Insert(IdValue(v))] = v;
    }
    ASSERT_EQ(t.IndexOrder(index), SortedModel(model));

    std::vector<TZEBRecordID> ids;
    for (const auto& entry : model) ids.push_back(entry.first);
    std::shuffle(ids.begin(), ids.end(), random);
    for (int i = 0; i < n / 2; ++i) {
        const std::int32_t v = value();
        t.Update(ids[i], IdValue(v));
        model[ids[i]] = v;
    }
    ASSERT_EQ(t.IndexOrder(index), SortedModel(model));
    for (int i = n / 2; i < n; ++i) {
        t.Delete(ids[i]);
        model.erase(ids[i]);
    }
    const std::vector<TZEBRecordID> expected = SortedModel(model);
    EXPECT_EQ(t.IndexOrder(index), expected);
    std::vector<TZEBRecordID> backward = t.IndexOrder(index, true);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);

    auto& tree_index = static_cast<zeb::TZEBBTreeRecordIndex&>(t.Indexes().GetIndex(index));
    zeb::TZEBBTree(*t.table->PageManager(), tree_index.KeyRef(), tree_index.Definition().RootPageNo)
        .CheckIntegrity(0);

    // Record numbers in index order, both ways, and their bounds.
    const auto count = static_cast<std::int64_t>(expected.size());
    for (std::int64_t k : {std::int64_t{1}, count / 2, count}) {
        TZEBRecordID id;
        tree_index.GetRecordIdByRecNo(0, id, k);
        EXPECT_EQ(id, expected[k - 1]);
        EXPECT_EQ(tree_index.GetRecNo(0, id, t.Stored(id)), k);
        EXPECT_EQ(tree_index.GetRecNo(0, id, nullptr), k);
    }
    TZEBRecordID id;
    EXPECT_EQ(EngineErrorCode([&] { tree_index.GetRecordIdByRecNo(0, id, count + 1); }), 20075);
    // Numbers below 1 used to read before the first entry of the first leaf.
    EXPECT_EQ(EngineErrorCode([&] { tree_index.GetRecordIdByRecNo(0, id, 0); }), 20075);
    EXPECT_EQ(EngineErrorCode([&] { tree_index.GetRecordIdByRecNo(0, id, -5); }), 20075);
}

// Deletes start from the leaf of the delete before: in the index's order
// with entries skipped between them, backwards, and in an order foreign to a
// second index (whose keys seldom lie in that leaf), ascending and
// descending; those descend through copies of the nodes. Each index keeps
// its model's order and a sound tree.
TEST_P(BTreeRecordIndex, DeletesFromTheLastOnesLeafKeepEveryIndexsOrder) {
    std::mt19937 random(20261216);
    const int n = testing_support::Trials(600);
    TableFixture t = IntTable(GetParam());
    std::map<TZEBRecordID, std::int32_t> by_id;
    std::map<TZEBRecordID, std::string> by_name;
    std::vector<TZEBRecordID> ids;
    for (int i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%06u", static_cast<unsigned>(random() % 1000000));
        const TZEBRecordID id = t.Insert({{"ID", Int(i)}, {"NAME", Text(name)}});
        ids.push_back(id);
        by_id[id] = i;
        by_name[id] = name;
    }
    const std::int32_t id_index = t.AddIndex("BY_ID", {"ID"});
    const std::int32_t name_index = t.AddIndex("BY_NAME", {"NAME"});
    zeb::TZEBIndexDef down;
    down.SetName("BY_NAME_DOWN");
    down.SetColumnCount(1);
    down.GetColumn(0).FieldName = "NAME";
    down.GetColumn(0).Descending = true;
    const std::int32_t name_down_index = t.table->AddIndex(down, &t.cursor);
    t.table->CommitChanges(t.session.SessionID, false);
    // Equal names keep the order of their record ids either way.
    const auto name_order = [&](bool descending) {
        std::vector<std::pair<std::string, TZEBRecordID>> entries;
        for (const auto& [id, name] : by_name) entries.emplace_back(name, id);
        std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first) return descending ? a.first > b.first : a.first < b.first;
            return a.second < b.second;
        });
        std::vector<TZEBRecordID> order;
        for (const auto& entry : entries) order.push_back(entry.second);
        return order;
    };
    const auto remove = [&](int i) {
        t.Delete(ids[static_cast<std::size_t>(i)]);
        by_id.erase(ids[static_cast<std::size_t>(i)]);
        by_name.erase(ids[static_cast<std::size_t>(i)]);
    };
    // Every third row forwards, then every other one of the rest backwards,
    // then one row in a run of four.
    for (int i = 0; i < n; i += 3) remove(i);
    for (int i = n - 1; i >= 0; i -= 6) {
        if (i % 3 != 0) remove(i);
    }
    for (int i = 1; i < n; i += 4) {
        if (by_id.count(ids[static_cast<std::size_t>(i)]) > 0) remove(i);
    }
    EXPECT_EQ(t.IndexOrder(id_index), SortedModel(by_id));
    EXPECT_EQ(t.IndexOrder(name_index), name_order(false));
    EXPECT_EQ(t.IndexOrder(name_down_index), name_order(true));
    for (const std::int32_t index : {id_index, name_index, name_down_index}) {
        auto& tree_index = static_cast<zeb::TZEBBTreeRecordIndex&>(t.Indexes().GetIndex(index));
        zeb::TZEBBTree(*t.table->PageManager(), tree_index.KeyRef(),
                       tree_index.Definition().RootPageNo)
            .CheckIntegrity(0);
    }
}

// A fill takes the order it is offered only where it is the keys' order:
// any other order, and one that misses, repeats or invents a record, is
// sorted as if none had been offered.
TEST_P(BTreeRecordIndex, AFillChecksTheOrderItIsOffered) {
    std::mt19937 random(4711);
    TableFixture t = IntTable(GetParam());
    std::map<TZEBRecordID, std::int32_t> model;
    for (int i = 0; i < 400; ++i) {
        const auto v = static_cast<std::int32_t>(random() % 50) - 1;  // -1 is NULL
        model[t.Insert(IdValue(v))] = v;
    }
    const std::int32_t index = t.AddIndex("BY_ID", {"ID"});
    std::vector<TZEBRecordID> sorted = SortedModel(model);
    ASSERT_EQ(t.IndexOrder(index), sorted);
    auto& tree_index = static_cast<zeb::TZEBBTreeRecordIndex&>(t.Indexes().GetIndex(index));
    std::vector<TZEBRecordID> walked;
    ASSERT_TRUE(tree_index.RecordIdsInKeyOrder(0, sorted.size(), walked));
    EXPECT_EQ(walked, sorted);
    EXPECT_FALSE(tree_index.RecordIdsInKeyOrder(0, sorted.size() - 1, walked));

    std::vector<TZEBRecordID> reversed(sorted.rbegin(), sorted.rend());
    std::vector<TZEBRecordID> missing(sorted.begin() + 1, sorted.end());
    std::vector<TZEBRecordID> repeated = sorted;
    repeated[1] = repeated[0];
    std::vector<TZEBRecordID> invented = sorted;
    invented.back() = TZEBRecordID{99999, 3};
    // Equal keys in the wrong order of their record ids.
    std::vector<TZEBRecordID> ties = sorted;
    for (std::size_t i = 1; i < ties.size(); ++i) {
        if (model[ties[i - 1]] == model[ties[i]]) {
            std::swap(ties[i - 1], ties[i]);
            break;
        }
    }
    for (const std::vector<TZEBRecordID>* offered :
         {&sorted, &reversed, &missing, &repeated, &invented, &ties}) {
        tree_index.EmptyIndex(0);
        EXPECT_TRUE(tree_index.FillFromRecords(0, offered));
        ASSERT_TRUE(tree_index.RecordIdsInKeyOrder(0, sorted.size(), walked));
        EXPECT_EQ(walked, sorted);
        zeb::TZEBBTree(*t.table->PageManager(), tree_index.KeyRef(),
                       tree_index.Definition().RootPageNo)
            .CheckIntegrity(0);
    }
}

TEST_P(BTreeRecordIndex, UpdateLeavesIndexesWhoseKeysDidNotChangeAlone) {
    if (GetParam() == Engine::Memory)
        GTEST_SKIP() << "memory tables apply their pages at once: none stays private to look at";
    TableFixture t = IntTable(GetParam());
    const std::int32_t by_id = t.AddIndex("BY_ID", {"ID"});
    const std::int32_t by_name = t.AddIndex("BY_NAME", {"NAME"});
    const TZEBRecordID a = t.Insert({{"ID", Int(1)}, {"NAME", Text("a")}});
    t.Insert({{"ID", Int(2)}, {"NAME", Text("b")}});

    t.session.InTransaction = true;  // pages stay private until the commit
    t.Update(a, {{"ID", Int(1)}, {"NAME", Text("c")}});
    const zeb::TZEBSortedPageList* pages = t.table->PageManager()->SessionPages(0);
    ASSERT_NE(pages, nullptr);
    const auto& defs = t.Indexes().IndexDefs();
    EXPECT_EQ(pages->FindPage(defs.FindByObjectID(by_id)->RootPageNo), nullptr);
    EXPECT_NE(pages->FindPage(defs.FindByObjectID(by_name)->RootPageNo), nullptr);
    t.database.Commit(0, false);
    t.session.InTransaction = false;
    EXPECT_EQ(t.IntOf(t.IndexOrder(by_name).back(), "ID"), 1);
}

TEST_P(BTreeRecordIndex, UniqueIndexFindsASecondNullKey) {
    TableFixture t = IntTable(GetParam());
    const std::int32_t unique = t.AddIndex("U", {"NAME"}, true);
    const std::int32_t plain = t.AddIndex("P", {"NAME"});
    t.Insert({{"ID", Int(1)}});  // NAME NULL
    zeb::TZEBIndex& u = t.Indexes().GetIndex(unique);
    EXPECT_FALSE(u.IsKeyUnique(0, t.Record({{"ID", Int(2)}})));
    EXPECT_TRUE(u.IsKeyUnique(0, t.Record({{"NAME", Text("x")}})));
    EXPECT_TRUE(t.Indexes().GetIndex(plain).IsKeyUnique(0, t.Record({})));
    // An update that keeps the key never meets itself.
    EXPECT_TRUE(u.IsKeyUniqueForUpdate(0, t.Record({{"ID", Int(1)}}), t.Record({{"ID", Int(9)}})));
    EXPECT_FALSE(u.IsKeyUniqueForUpdate(0, t.Record({{"NAME", Text("y")}}), t.Record({})));
}

// Keys counted up go to the end of the last leaf along the way the unique
// check or the last insert left. Whatever comes between (a key below the
// last, the last entry deleted or updated away, a key equal to the last, many
// leaves filled and split) each index keeps the model's order; texts that tie
// in their indexed prefix are settled from the whole value.
TEST_P(BTreeRecordIndex, KeysCountedUpKeepTheOrderWhateverComesBetween) {
    std::mt19937 random(4242);
    TableFixture t = IntTable(GetParam());
    const std::int32_t unique = t.AddIndex("U", {"ID"}, true);
    const std::int32_t by_name = t.AddIndex("N", {"NAME"});
    zeb::TZEBIndex& u = t.Indexes().GetIndex(unique);
    const std::string same(25, 'k');  // beyond the 20 indexed characters
    const auto name = [&](std::int32_t v) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%07d", v);
        return same + digits;
    };
    std::map<TZEBRecordID, std::int32_t> model;
    std::int32_t next = 1000;
    const auto insert = [&](std::int32_t v) {
        model[t.Insert({{"ID", Int(v)}, {"NAME", Text(name(v))}})] = v;
    };
    const auto last = [&] {
        return std::max_element(model.begin(), model.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; });
    };
    const int steps = testing_support::Trials(3000);
    for (int step = 0; step < steps; ++step) {
        const unsigned pick = random() % 100;
        if (pick < 70 || model.empty()) {
            // The unique check comes first, as before a post.
            ASSERT_TRUE(u.IsKeyUnique(0, t.Record({{"ID", Int(next)}}))) << step;
            insert(next++);
        } else if (pick < 80) {
            const std::int32_t v = static_cast<std::int32_t>(random() % next);
            if (u.IsKeyUnique(0, t.Record({{"ID", Int(v)}}))) insert(v);
        } else if (pick < 87) {
            const auto top = last();
            ASSERT_FALSE(u.IsKeyUnique(0, t.Record({{"ID", Int(top->second)}}))) << step;
            t.Delete(top->first);
            model.erase(top);
        } else if (pick < 94) {
            // The last record takes a key below it; the next key counted up
            // goes after the one that is now last.
            const auto top = last();
            const std::int32_t v = top->second - 1 - static_cast<std::int32_t>(random() % 5);
            if (v >= 0 && u.IsKeyUnique(0, t.Record({{"ID", Int(v)}}))) {
                t.Update(top->first, {{"ID", Int(v)}, {"NAME", Text(name(v))}});
                top->second = v;
            }
        } else {
            // A name equal to the last one in a plain index: the record id decides.
            const auto top = last();
            const TZEBRecordID id =
                t.Insert({{"ID", Int(next)}, {"NAME", Text(name(top->second))}});
            t.Delete(id);
        }
        if (step % 500 == 499 || step == steps - 1) {
            const std::vector<TZEBRecordID> expected = SortedModel(model);
            ASSERT_EQ(t.IndexOrder(unique), expected) << step;
            ASSERT_EQ(t.IndexOrder(by_name), expected) << step;
            for (const std::int32_t index : {unique, by_name}) {
                auto& tree_index =
                    static_cast<zeb::TZEBBTreeRecordIndex&>(t.Indexes().GetIndex(index));
                zeb::TZEBBTree(*t.table->PageManager(), tree_index.KeyRef(),
                               tree_index.Definition().RootPageNo)
                    .CheckIntegrity(0);
            }
        }
    }
}

// A step without a position cache of its own, and a key counted up, start
// where the last one of the session left as long as what the session reads of
// the tree stands still: another session's commit and its own rollback move
// it, its own commit does not. (The engine whose sessions keep their changed
// pages to themselves until they commit.)
TEST(BTreeRecordIndexSessions, StepsAndAppendsFollowOtherSessionsCommitsAndOwnRollbacks) {
    TableFixture t = IntTable(Engine::Test);
    const std::int32_t index = t.AddIndex("BY_ID", {"ID"}, true);
    zeb::TZEBIndex& u = t.Indexes().GetIndex(index);
    std::map<std::int32_t, TZEBRecordID> ids;
    for (int v : {10, 20, 30, 40}) ids[v] = t.Insert(IdValue(v));
    // The value the index's step from v arrives at for session 0; -1 at an end.
    const auto step = [&](std::int32_t v, zeb::TZEBGetMode mode) {
        zeb::TZEBRecordNavigation nav;
        nav.IndexId = index;
        nav.Mode = mode;
        nav.RecordId = ids.at(v);
        nav.RecordBuffer = t.Record(IdValue(v));
        t.Indexes().NavigateIndex(0, nav, t.table->PositionStamp(), nullptr);
        return nav.Result == zeb::TZEBNavigationResult::Found ? t.IntOf(nav.RecordId, "ID") : -1;
    };
    const auto next = [&](std::int32_t v) { return step(v, zeb::TZEBGetMode::Next); };
    const auto prior = [&](std::int32_t v) { return step(v, zeb::TZEBGetMode::Prior); };
    EXPECT_EQ(next(20), 30);
    EXPECT_EQ(next(30), 40);

    // The other session's key stays its own until it commits.
    t.other_session.InTransaction = true;
    ids[25] = t.Insert(IdValue(25), &t.other);
    EXPECT_EQ(next(20), 30);
    t.other_session.InTransaction = false;
    t.Database().Commit(1, false);
    EXPECT_EQ(next(30), 40);
    EXPECT_EQ(next(20), 25);

    // A key of its own taken back.
    t.session.InTransaction = true;
    ids[35] = t.Insert(IdValue(35));
    EXPECT_EQ(next(30), 35);
    EXPECT_EQ(next(35), 40);
    t.session.InTransaction = false;
    t.Database().Rollback(0);
    ids.erase(35);
    EXPECT_EQ(prior(40), 30);

    // Keys counted up, between commits of either session and a rollback.
    const auto append = [&](std::int32_t v, FakeCursor* on = nullptr) {
        ASSERT_TRUE(u.IsKeyUnique(on ? 1 : 0, t.Record({{"ID", Int(v)}}))) << v;
        ids[v] = t.Insert(IdValue(v), on);
    };
    append(50);
    t.other_session.InTransaction = true;
    append(60, &t.other);
    t.other_session.InTransaction = false;
    t.Database().Commit(1, false);
    append(70);
    t.session.InTransaction = true;
    append(80);
    t.session.InTransaction = false;
    t.Database().Rollback(0);
    ids.erase(80);
    append(80);
    std::vector<TZEBRecordID> expected;
    for (const auto& [v, id] : ids) expected.push_back(id);
    EXPECT_EQ(t.IndexOrder(index), expected);
    EXPECT_EQ(prior(80), 70);
}

TEST_P(BTreeRecordIndex, UniqueLongTextSettlesPrefixTiesFromTheWholeValue) {
    TableFixture t = IntTable(GetParam());
    const std::int32_t unique = t.AddIndex("U", {"NAME"}, true);
    const std::string same(25, 'k');  // beyond the 20 indexed characters
    t.Insert({{"NAME", Text(same + "X")}});
    t.Insert({{"NAME", Text(same + "Z")}});
    zeb::TZEBIndex& u = t.Indexes().GetIndex(unique);
    EXPECT_FALSE(u.IsKeyUnique(0, t.Record({{"NAME", Text(same + "X")}})));
    EXPECT_TRUE(u.IsKeyUnique(0, t.Record({{"NAME", Text(same + "Y")}})));
}

TEST_P(BTreeRecordIndex, SearchKeySettlesAgainstTheBufferItWasBuiltFrom) {
    TableFixture t = IntTable(GetParam());
    const std::int32_t by_name = t.AddIndex("N", {"NAME"});
    const std::string same(25, 'k');
    const TZEBRecordID x = t.Insert({{"NAME", Text(same + "X")}});
    const TZEBRecordID z = t.Insert({{"NAME", Text(same + "Z")}});
    auto& index = static_cast<zeb::TZEBBTreeRecordIndex&>(t.Indexes().GetIndex(by_name));
    zeb::TZEBRecordKeyRef& key_ref = index.KeyRef();
    void* searched = t.Record({{"NAME", Text(same + "Y")}});
    void* other = t.Record({{"NAME", Text(same + "A")}});
    zeb::MemBlock key = key_ref.AllocKey();
    zeb::MemBlock other_key = key_ref.AllocKey();
    key_ref.BuildKey(searched, key.as<std::uint8_t>());
    // Another key built in between used to take over the settling of this one.
    key_ref.BuildKey(other, other_key.as<std::uint8_t>());
    zeb::TZEBBTree tree(*t.table->PageManager(), key_ref, index.Definition().RootPageNo);
    zeb::TZEBKeyPath path;
    {
        zeb::ScopedKeyRecordBuffer bound(key_ref, searched);
        ASSERT_TRUE(tree.FindByCondition(0, true, path, zeb::TZEBBTreeCondition::Greater,
                                         key.as<std::uint8_t>()));
    }
    TZEBRecordID found;
    index.GetRecordIdAtKeyPath(0, path, found);
    EXPECT_EQ(found, z);
    EXPECT_NE(found, x);
    EXPECT_EQ(key_ref.LastRecordBuffer(), other);  // the binding ends with its scope
}

TEST_P(BTreeRecordIndex, FailingBuildLeavesTheDefinitionsAsTheyWere) {
    TableFixture t(GetParam(), {{"ID", TZEBDataType::Integer}, {"DATA", TZEBDataType::Blob}});
    t.Insert({{"ID", Int(1)}});
    t.AddIndex("BY_ID", {"ID"});
    const std::int32_t pages_before = t.database.Pages().GetPageCount();
    EXPECT_EQ(EngineErrorCode([&] { t.AddIndex("BY_DATA", {"DATA"}); }),
              zeb::storage_error::kBlobFieldIndexed.Code);
    EXPECT_EQ(EngineErrorCode([&] { t.AddIndex("BY_NOTHING", {"MISSING"}); }),
              zeb::storage_error::kIndexFieldNotFound.Code);
    ASSERT_EQ(t.Indexes().IndexDefs().GetCount(), 1);
    EXPECT_EQ(t.Indexes().IndexDefs()[0].Name(), "BY_ID");
    EXPECT_EQ(t.database.Pages().GetPageCount(), pages_before);
    EXPECT_EQ(EngineErrorCode([&] { t.Indexes().GetIndex(12345); }),
              zeb::storage_error::kIndexNotFound.Code);
}

TEST_P(BTreeRecordIndex, RebuildStoresTheNewRootAtOnce) {
    TableFixture t = IntTable(GetParam());
    const std::int32_t index = t.AddIndex("BY_ID", {"ID"});
    for (int i = 0; i < 120; ++i) t.Insert(IdValue((i * 37) % 100));
    const std::vector<TZEBRecordID> before = t.IndexOrder(index);
    t.Indexes().GetIndex(index).RebuildIndex(&t.cursor);
    t.table->CommitChanges(0, false);
    // The object goes before any key insert; reopened from the stored definition
    // it used to land on the freed root.
    t.Indexes().FreeIndexObject(index);
    EXPECT_EQ(t.IndexOrder(index), before);
}

TEST_P(BTreeRecordIndex, GetRecordFromTheEdgesAndWithThePositionCache) {
    TableFixture t = IntTable(GetParam());
    const std::int32_t index = t.AddIndex("BY_ID", {"ID"});
    std::vector<TZEBRecordID> ids;
    for (int v : {10, 20, 30, 40}) ids.push_back(t.Insert(IdValue(v)));
    zeb::TZEBIndex& tree = t.Indexes().GetIndex(index);
    void* buffer = t.cursor.NewRecord();
    zeb::TZEBIndexPositionCache cache;

    zeb::TZEBRecordNavigation nav;
    nav.IndexId = index;
    nav.Mode = zeb::TZEBGetMode::Next;
    nav.Bof = true;
    nav.RecordBuffer = buffer;
    tree.GetRecord(0, nav, t.table->PositionStamp(), &cache);
    EXPECT_EQ(nav.Result, zeb::TZEBNavigationResult::Found);
    EXPECT_EQ(nav.RecordId, ids[0]);
    EXPECT_FALSE(nav.Bof);

    nav.RecordId = ids[3];
    nav.RecordBuffer = t.Stored(ids[3]);
    tree.GetRecord(0, nav, t.table->PositionStamp(), nullptr);
    EXPECT_EQ(nav.Result, zeb::TZEBNavigationResult::Eof);
    EXPECT_TRUE(nav.Eof);
    EXPECT_FALSE(nav.Bof);

    EXPECT_EQ(EngineErrorCode([&] {
                  nav.Mode = zeb::TZEBGetMode::Current;
                  tree.GetRecord(0, nav, 0, nullptr);
              }),
              zeb::storage_error::kIndexStepModeCurrent.Code);

    // The cache stands on 10 (entry 0). Another cursor inserts 5 before it.
    const std::int32_t stamp = t.table->PositionStamp();
    t.Insert(IdValue(5), &t.other);
    auto step_from_10 = [&](std::int32_t change_counter) {
        zeb::TZEBRecordNavigation from;
        from.Mode = zeb::TZEBGetMode::Next;
        from.RecordId = ids[0];
        from.RecordBuffer = t.Stored(ids[0]);
        zeb::TZEBIndexPositionCache copy;
        copy.IndexID = cache.IndexID;
        copy.RecordID = cache.RecordID;
        copy.ChangeCounter = cache.ChangeCounter;
        copy.KeyPath->Assign(*cache.KeyPath);
        tree.GetRecord(0, from, change_counter, &copy);
        return from.RecordId;
    };
    // With the stamp it was made at, the cache is trusted (and is now wrong) ...
    EXPECT_EQ(step_from_10(stamp), ids[0]);
    // ... the table's stamp moved with the insert, so the record is found by key.
    EXPECT_EQ(step_from_10(t.table->PositionStamp()), ids[1]);
}

TEST_P(BTreeRecordIndex, NavigationGoesOnFromAVanishedRecordAndItsKeysStay) {
    TableFixture t = IntTable(GetParam());
    const std::int32_t index = t.AddIndex("BY_ID", {"ID"});
    std::vector<TZEBRecordID> ids;
    for (int v : {10, 20, 30}) ids.push_back(t.Insert(IdValue(v)));
    // Another connection removed 20: its stored copy is gone.
    t.RemoveBehindTheIndexes(ids[1]);
    zeb::TZEBRecordNavigation nav;
    nav.IndexId = index;
    nav.Mode = zeb::TZEBGetMode::Next;
    nav.RecordId = ids[1];
    nav.RecordBuffer = t.Record(IdValue(20));
    t.Indexes().NavigateIndex(0, nav, t.table->PositionStamp(), nullptr);
    EXPECT_EQ(nav.RecordId, ids[2]);
    nav.Mode = zeb::TZEBGetMode::Prior;
    nav.RecordId = ids[1];
    nav.RecordBuffer = t.Record(IdValue(20));
    t.Indexes().NavigateIndex(0, nav, t.table->PositionStamp(), nullptr);
    EXPECT_EQ(nav.RecordId, ids[0]);

    // Deleting it now changes no index.
    const std::int32_t counter = t.Indexes().IndexDefs()[0].ChangeCounter;
    t.cursor.CurrentRecordID = ids[1];
    t.cursor.CurrentRecordBuffer = t.Record(IdValue(20));
    t.Indexes().DeleteRecordKeys(t.cursor);
    EXPECT_EQ(t.Indexes().IndexDefs()[0].ChangeCounter, counter);
}

TEST_P(BTreeRecordIndex, RangeScanForwardAndBackward) {
    TableFixture t = IntTable(GetParam());
    const std::int32_t index = t.AddIndex("BY_ID", {"ID"});
    for (int v : {8, 5, 4, 7, 5}) t.Insert(IdValue(v));
    zeb::TZEBIndex& tree = t.Indexes().GetIndex(index);
    auto condition = [&](zeb::TZEBScanOperator op, std::int32_t value) {
        auto c = std::make_unique<zeb::TZEBScanSearchCondition>(true);
        c->KeyBuffer = t.Record(IdValue(value));
        c->KeyFieldCount = 1;
        c->IndexID = index;
        c->ScanOperator = op;
        return c;
    };
    const auto from_5 = condition(zeb::TZEBScanOperator::GreaterOrEqual, 5);
    const auto below_8 = condition(zeb::TZEBScanOperator::Less, 8);
    auto scan = [&](const zeb::TZEBScanSearchCondition* start,
                    const zeb::TZEBScanSearchCondition* end, bool forward) {
        std::vector<std::int32_t> values;
        auto state = tree.CreateScanState();
        TZEBRecordID id;
        bool restart = true;
        while (tree.ScanNext(0, restart, state.get(), id, nullptr, start, end, forward)) {
            values.push_back(t.IntOf(id, "ID"));
            restart = false;
        }
        tree.FreeScanState(state);
        EXPECT_EQ(state, nullptr);
        return values;
    };
    EXPECT_EQ(scan(from_5.get(), below_8.get(), true), (std::vector<std::int32_t>{5, 5, 7}));
    // The planner swaps the bounds for a backward scan.
    EXPECT_EQ(scan(below_8.get(), from_5.get(), false), (std::vector<std::int32_t>{7, 5, 5}));
    EXPECT_EQ(scan(nullptr, nullptr, true), (std::vector<std::int32_t>{4, 5, 5, 7, 8}));
    EXPECT_EQ(tree.ConditionDirection(*from_5), -1);
    EXPECT_EQ(tree.ConditionDirection(*below_8), 1);
    const std::int64_t estimate = tree.EstimateRecordCount(0, *below_8, *from_5, 5);
    EXPECT_GE(estimate, 0);
    EXPECT_LE(estimate, 5);

    auto state = tree.CreateScanState();
    TZEBRecordID id;
    ASSERT_TRUE(tree.ScanNext(0, true, state.get(), id, nullptr, from_5.get(), nullptr, true));
    EXPECT_EQ(EngineErrorCode([&] {
                  tree.ScanNext(0, true, state.get(), id, nullptr, nullptr, nullptr, true);
              }),
              zeb::storage_error::kScanParamsInvalid.Code);
    EXPECT_EQ(EngineErrorCode(
                  [&] { tree.ScanNext(0, true, nullptr, id, nullptr, nullptr, nullptr, true); }),
              zeb::storage_error::kScanWithoutState.Code);
}

// An equality scan takes its step after the first entry from what the
// search saw on the leaf: runs of equal keys here start and end anywhere on
// a leaf and cross leaves, in both directions.
TEST_P(BTreeRecordIndex, EqualityScansFindEveryEntryOfTheirKey) {
    std::mt19937 random(77);
    TableFixture t = IntTable(GetParam());
    const std::int32_t index = t.AddIndex("BY_ID", {"ID"});
    zeb::TZEBIndex& tree = t.Indexes().GetIndex(index);
    std::map<TZEBRecordID, std::int32_t> model;
    // Long runs of 0 .. 59, runs of one or two entries of 200 .. 499.
    std::vector<std::int32_t> values;
    for (int i = 0; i < 1500; ++i) values.push_back(static_cast<std::int32_t>(random() % 60));
    for (std::int32_t v = 200; v < 500; ++v) values.insert(values.end(), 1 + random() % 2, v);
    std::shuffle(values.begin(), values.end(), random);
    for (const std::int32_t v : values) model[t.Insert(IdValue(v))] = v;
    std::map<std::int32_t, std::vector<TZEBRecordID>> by_key;
    for (const TZEBRecordID& id : SortedModel(model)) by_key[model[id]].push_back(id);
    const auto expected = [&](std::int32_t v, bool forward) {
        std::vector<TZEBRecordID> ids = by_key[v];
        if (!forward) std::reverse(ids.begin(), ids.end());
        return ids;
    };
    const auto equal_to = [&](std::int32_t v) {
        auto c = std::make_unique<zeb::TZEBScanSearchCondition>(true);
        c->KeyBuffer = t.Record(IdValue(v));
        c->KeyFieldCount = 1;
        c->IndexID = index;
        c->ScanOperator = zeb::TZEBScanOperator::Equal;
        return c;
    };
    for (std::int32_t v = 0; v <= 500; v += v < 60 || v >= 199 ? 1 : 139) {
        for (const bool forward : {true, false}) {
            const auto c = equal_to(v);
            auto state = tree.CreateScanState();
            TZEBRecordID id;
            std::vector<TZEBRecordID> ids;
            bool restart = true;
            while (tree.ScanNext(0, restart, state.get(), id, nullptr, c.get(), nullptr, forward)) {
                ids.push_back(id);
                restart = false;
            }
            tree.FreeScanState(state);
            ASSERT_EQ(ids, expected(v, forward)) << v << " " << forward;
        }
    }
}

TEST_P(BTreeRecordIndex, FilterDistinctKeepsTheFirstOfEveryRun) {
    TableFixture t = IntTable(GetParam());
    const std::int32_t index = t.AddIndex("BY_ID_NAME", {"ID", "NAME"});
    const TZEBRecordID first = t.Insert({{"ID", Int(1)}, {"NAME", Text("a")}});
    const TZEBRecordID second = t.Insert({{"ID", Int(1)}, {"NAME", Text("b")}});
    const TZEBRecordID third = t.Insert({{"ID", Int(2)}, {"NAME", Text("a")}});
    zeb::TZEBIndex& tree = t.Indexes().GetIndex(index);
    zeb::TZEBRecordBitmap bitmap(t.table);
    bitmap.Reset(true);
    std::vector<zeb::TZEBKeyPath> paths(3);
    const TZEBRecordID ids[] = {first, second, third};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(tree.FindRecordEntry(0, ids[i], paths[i], t.Stored(ids[i])));
        bitmap.SetBitAtKeyPath(index, paths[i]);
    }
    tree.FilterDistinct(0, &bitmap, 1);
    EXPECT_TRUE(bitmap.GetBitAtKeyPath(index, paths[0]));
    EXPECT_FALSE(bitmap.GetBitAtKeyPath(index, paths[1]));
    EXPECT_TRUE(bitmap.GetBitAtKeyPath(index, paths[2]));
    EXPECT_EQ(EngineErrorCode([&] { tree.FilterDistinct(0, nullptr, 1); }),
              zeb::storage_error::kFilterDistinctWithoutBitmap.Code);
    EXPECT_EQ(EngineErrorCode([&] { tree.CompareKeyPaths(nullptr, &paths[0]); }),
              zeb::storage_error::kCompareFirstKeyPathMissing.Code);
}

rtl::TStringList Names(std::initializer_list<const char*> names) {
    rtl::TStringList list;
    for (const char* name : names) list.Add(name);
    return list;
}

TEST(IndexManager, TemporaryIndexesBelongToTheirSessionAndFollowRollbacks) {
    TableFixture t = IntTable();
    t.table->ConnectCursor(&t.cursor);
    t.table->ConnectCursor(&t.other);
    for (int v : {3, 1, 2}) t.Insert(IdValue(v));
    const rtl::TStringList fields = Names({"ID"});
    const rtl::TStringList directions = Names({"ASC"});
    const rtl::TStringList cases = Names({"CASE"});
    std::string name, again, others;
    bool created = false;
    t.table->CreateTemporaryIndex(t.cursor, fields, name, created, directions, cases);
    EXPECT_TRUE(created);
    EXPECT_THAT(name, testing::StartsWith("TEMPORARY_INDEX_{"));
    t.table->CreateTemporaryIndex(t.cursor, fields, again, created, directions, cases);
    EXPECT_FALSE(created);
    EXPECT_EQ(again, name);
    t.table->CreateTemporaryIndex(t.other, fields, others, created, directions, cases);
    EXPECT_TRUE(created);
    EXPECT_NE(others, name);
    EXPECT_TRUE(t.table->FindIndexForFields(t.cursor, fields, directions, cases));

    const std::int32_t temp = t.Indexes().IndexDefs().FindByName(name)->ObjectID;
    auto values = [&] {
        std::vector<std::int32_t> result;
        for (const TZEBRecordID& id : t.IndexOrder(temp)) result.push_back(t.IntOf(id, "ID"));
        return result;
    };
    EXPECT_EQ(values(), (std::vector<std::int32_t>{1, 2, 3}));
    bool rebuilt = true;
    t.Indexes().RefreshTemporaryIndexes(t.cursor, rebuilt);
    EXPECT_FALSE(rebuilt);

    // Inside a transaction the insert reaches the temporary index at once; the
    // rollback takes the record back, so the index must be rebuilt.
    t.session.InTransaction = true;
    t.Insert(IdValue(0));
    EXPECT_EQ(values(), (std::vector<std::int32_t>{0, 1, 2, 3}));
    t.session.InTransaction = false;
    t.database.Rollback(0);
    EXPECT_FALSE(t.Indexes().IsTemporaryIndexStale(temp));
    EXPECT_EQ(values(), (std::vector<std::int32_t>{1, 2, 3}));
    // The other session's index is left for its own refresh.
    const std::int32_t other_temp = t.Indexes().IndexDefs().FindByName(others)->ObjectID;
    EXPECT_TRUE(t.Indexes().IsTemporaryIndexStale(other_temp));
    t.Indexes().RefreshTemporaryIndexes(t.other, rebuilt);
    EXPECT_TRUE(rebuilt);
    EXPECT_FALSE(t.Indexes().IsTemporaryIndexStale(other_temp));
    EXPECT_FALSE(t.database.Pages().HasSessionChanges(0));
    EXPECT_FALSE(t.test_table->TemporaryPages().HasSessionChanges(0));
    t.table->DisconnectCursor(&t.cursor);
    t.table->DisconnectCursor(&t.other);
}

TEST(BTree, FreeingATreeThatReachesAPageTwiceReportsCircularLinks) {
    testing_support::MemoryPageManager pages({512, 40, false});
    testing_support::RecordLayout layout;
    layout.Add(zeb::TZEBStorageType::Integer);
    zeb::TZEBRecordKeyRef key_ref;
    key_ref.BuildFromColumns({layout.Column(0)});
    key_ref.SetValueSize(zeb::kRecordIdSize);
    const std::int32_t root = zeb::TZEBBTree::CreateTree(pages, key_ref, 0);
    std::int32_t leaf_no = 0;
    {
        zeb::TZEBBTreePage leaf = zeb::TZEBBTreePage::NewPage(pages, key_ref, 0);
        leaf_no = leaf.GetPageNo();
        leaf.MarkModified();
    }
    {
        zeb::TZEBBTreePage node = zeb::TZEBBTreePage::FetchPage(pages, key_ref, 0, root);
        node.SetIsLeaf(false);
        std::vector<std::uint8_t> key(static_cast<std::size_t>(key_ref.KeySize()), 0);
        std::uint8_t child[4] = {};
        node.InsertEntry(0, key.data(), child);
        node.InsertEntry(1, key.data(), child);
        node.WriteChild(0, leaf_no);
        node.WriteChild(1, leaf_no);
        node.MarkModified();
    }
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { zeb::TZEBBTree(pages, key_ref, root).FreeSubtree(0, false); },
                              &message),
              zeb::storage_error::kIndexCircularLinks.Code);
    EXPECT_THAT(message, testing::HasSubstr("Circular links"));
    pages.DiscardSessionPages(0);
}

}  // namespace

namespace {

// The values a column of one type takes in the fill tests: its edges, both
// zeros, the infinities; NaN stands apart (it is equal to every value).
struct TypedColumn {
    const char* name;
    TZEBDataType type;
    std::vector<zeb::TZEBVariant> values;
};

template <typename T, typename Set>
std::vector<zeb::TZEBVariant> Values(std::initializer_list<T> values, Set set) {
    std::vector<zeb::TZEBVariant> out;
    for (const T value : values) {
        zeb::TZEBVariant v;
        (v.*set)(value);
        out.push_back(v);
    }
    return out;
}

std::vector<TypedColumn> TypedColumns() {
    using V = zeb::TZEBVariant;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr float kInfF = std::numeric_limits<float>::infinity();
    std::vector<zeb::TZEBVariant> date_times;
    for (const std::int32_t day : {-3, 0, 1, 693594, 2958465})
        for (const std::int32_t ms : {0, 1, 86399999}) {
            zeb::TZEBVariant v;
            v.SetAsDateTimeRecord({day, ms});
            date_times.push_back(v);
        }
    return {
        {"SI", TZEBDataType::ShortInt,
         Values<std::int8_t>({-128, -1, 0, 1, 127}, &V::SetAsShortInt)},
        {"SM", TZEBDataType::SmallInt,
         Values<std::int16_t>({-32768, -1, 0, 1, 32767}, &V::SetAsSmallInt)},
        {"IN", TZEBDataType::Integer,
         Values<std::int32_t>({INT32_MIN, -2, -1, 0, 1, INT32_MAX}, &V::SetAsInteger)},
        {"LI", TZEBDataType::LargeInt,
         Values<std::int64_t>({INT64_MIN, -4294967296LL, -1, 0, 1, 4294967296LL, INT64_MAX},
                              &V::SetAsLargeInt)},
        {"BY", TZEBDataType::Byte, Values<std::uint8_t>({0, 1, 127, 128, 255}, &V::SetAsByte)},
        {"WO", TZEBDataType::Word,
         Values<std::uint16_t>({0, 1, 32767, 32768, 65535}, &V::SetAsWord)},
        {"CA", TZEBDataType::Cardinal,
         Values<std::uint32_t>({0U, 1U, 0x7FFFFFFFU, 0x80000000U, 0xFFFFFFFFU}, &V::SetAsCardinal)},
        {"SG", TZEBDataType::Single,
         Values<float>({-kInfF, -std::numeric_limits<float>::max(), -1.5F, -0.0F, 0.0F,
                        std::numeric_limits<float>::denorm_min(), 1.5F,
                        std::numeric_limits<float>::max(), kInfF},
                       &V::SetAsSingle)},
        {"FL", TZEBDataType::Float,
         Values<double>({-kInf, -std::numeric_limits<double>::max(), -1e-300, -0.0, 0.0,
                         std::numeric_limits<double>::denorm_min(), 0.1, 1e300, kInf},
                        &V::SetAsDouble)},
        {"CU", TZEBDataType::Currency,
         Values<double>({-922337203685477.0, -0.01, -0.0, 0.0, 0.01, 922337203685477.0},
                        &V::SetAsCurrency)},
        {"DA", TZEBDataType::Date,
         Values<std::int32_t>({-5, 0, 1, 693594, 3652059}, &V::SetAsDateNumber)},
        {"TI", TZEBDataType::Time,
         Values<std::int32_t>({0, 1, 43200000, 86399999}, &V::SetAsTimeNumber)},
        {"DT", TZEBDataType::DateTime, date_times},
        {"BO", TZEBDataType::Logical, Values<bool>({false, true}, &V::SetAsBoolean)},
    };
}

// Adds an index of one column to the table (filled from its rows, if any).
std::int32_t AddOneColumnIndex(TableFixture& t, const std::string& name, const std::string& field,
                               bool descending, bool unique) {
    zeb::TZEBIndexDef definition;
    definition.SetName(name);
    definition.Unique = unique;
    definition.SetColumnCount(1);
    definition.GetColumn(0).FieldName = field;
    definition.GetColumn(0).Descending = descending;
    const std::int32_t id = t.table->AddIndex(definition, &t.cursor);
    t.table->CommitChanges(t.session.SessionID, false);
    return id;
}

// An index filled from a table's rows (sorted by the words of its keys)
// reads back exactly as the same index whose keys went in one by one as the
// rows were inserted (placed by the key comparison), for every type a one-
// column fill sorts by words, both directions, NULLs and repeated values
// among them.
TEST_P(BTreeRecordIndex, AFillByKeyWordsReadsBackAsKeysInsertedOneByOne) {
    std::mt19937 random(1903);
    const std::vector<TypedColumn> columns = TypedColumns();
    std::vector<testing_support::FakeField> fields;
    for (const TypedColumn& column : columns) fields.push_back({column.name, column.type});
    TableFixture t(GetParam(), fields);
    const auto add = [&](const std::string& name, const char* field, bool descending, bool unique) {
        return AddOneColumnIndex(t, name, field, descending, unique);
    };
    // Indexes made while the table is empty take each key as its row comes.
    std::vector<std::pair<std::int32_t, std::int32_t>> inserted;  // ascending, descending
    for (const TypedColumn& column : columns)
        inserted.emplace_back(add(std::string("A_") + column.name, column.name, false, false),
                              add(std::string("D_") + column.name, column.name, true, false));
    const int rows = 300;
    for (int r = 0; r < rows; ++r) {
        testing_support::FieldValues values;
        for (const TypedColumn& column : columns) {
            const std::size_t pick = random() % (column.values.size() + 1);
            if (pick < column.values.size()) values.emplace_back(column.name, column.values[pick]);
        }
        t.Insert(values);
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const TypedColumn& column = columns[c];
        SCOPED_TRACE(column.name);
        for (const bool descending : {false, true}) {
            SCOPED_TRACE(descending ? "descending" : "ascending");
            const std::int32_t filled = add(std::string(descending ? "FD_" : "FA_") + column.name,
                                            column.name, descending, false);
            const std::int32_t one_by_one = descending ? inserted[c].second : inserted[c].first;
            const std::vector<TZEBRecordID> expected = t.IndexOrder(one_by_one);
            ASSERT_EQ(expected.size(), static_cast<std::size_t>(rows));
            EXPECT_EQ(t.IndexOrder(filled), expected);
            auto& tree_index =
                static_cast<zeb::TZEBBTreeRecordIndex&>(t.Indexes().GetIndex(filled));
            zeb::TZEBBTree(*t.table->PageManager(), tree_index.KeyRef(),
                           tree_index.Definition().RootPageNo)
                .CheckIntegrity(0);
        }
    }
}

// A unique index filled again tells whether its keys are all different (a
// restructure falls back to a copy that reports the repeat when not): one
// repeat anywhere, -0 against +0 or two NULLs among them is a repeat.
TEST_P(BTreeRecordIndex, AUniqueFillByKeyWordsRefusesEveryRepeat) {
    using V = zeb::TZEBVariant;
    struct Case {
        const char* name;
        TZEBDataType type;
        std::vector<zeb::TZEBVariant> values;  // distinct, in no order
        bool unique;
    };
    V null;
    const std::vector<Case> cases = {
        {"distinct", TZEBDataType::Integer,
         Values<std::int32_t>({5, INT32_MIN, 0, -1, INT32_MAX, 7}, &V::SetAsInteger), true},
        {"one NULL", TZEBDataType::Integer,
         [&] {
             auto v = Values<std::int32_t>({3, 1, 2}, &V::SetAsInteger);
             v.push_back(null);
             return v;
         }(),
         true},
        {"two NULLs", TZEBDataType::Integer,
         [&] {
             auto v = Values<std::int32_t>({3, 1, 2}, &V::SetAsInteger);
             v.push_back(null);
             v.insert(v.begin(), null);
             return v;
         }(),
         false},
        {"repeat at the ends", TZEBDataType::LargeInt,
         Values<std::int64_t>({INT64_MAX, 1, 2, INT64_MAX}, &V::SetAsLargeInt), false},
        {"minus and plus zero", TZEBDataType::Float,
         Values<double>({1.0, -0.0, 2.0, 0.0}, &V::SetAsDouble), false},
        {"same day and time", TZEBDataType::DateTime,
         [&] {
             std::vector<zeb::TZEBVariant> v(3);
             v[0].SetAsDateTimeRecord({693594, 5});
             v[1].SetAsDateTimeRecord({693595, 5});
             v[2].SetAsDateTimeRecord({693594, 5});
             return v;
         }(),
         false},
        {"both truths", TZEBDataType::Logical, Values<bool>({true, false}, &V::SetAsBoolean), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool descending : {false, true}) {
            TableFixture t(GetParam(), {{"K", c.type}});
            // Made before the rows, the index takes their keys one by one.
            const std::int32_t id = AddOneColumnIndex(t, "U", "K", descending, true);
            for (const zeb::TZEBVariant& value : c.values) t.Insert({{"K", value}});
            const std::vector<TZEBRecordID> one_by_one = t.IndexOrder(id);
            ASSERT_EQ(one_by_one.size(), c.values.size());
            auto& tree_index = static_cast<zeb::TZEBBTreeRecordIndex&>(t.Indexes().GetIndex(id));
            tree_index.EmptyIndex(0);
            EXPECT_EQ(tree_index.FillFromRecords(0, nullptr), c.unique);
            EXPECT_EQ(t.IndexOrder(id), one_by_one);
        }
    }
}

// Fills that hold more keys than their memory keep them in a scratch file of
// the environment: sorted there in runs and merged, or read back a piece at
// a time in the order offered when that order holds. Either way the index
// reads back as the same index whose keys went in one by one, a repeat of a
// unique key is found across runs, and a scratch file that fails raises.
class ScopedIndexFillMemory {
  public:
    explicit ScopedIndexFillMemory(std::size_t bytes) : saved_(zeb::IndexFillMemory()) {
        zeb::SetIndexFillMemory(bytes);
    }
    ~ScopedIndexFillMemory() { zeb::SetIndexFillMemory(saved_); }

  private:
    std::size_t saved_;
};

TEST(IndexFill, KeysBeyondItsMemoryGoThroughAScratchFileAndBuildTheSameTree) {
    testing_support::FakeEnvironment env;
    ScopedIndexFillMemory memory(1);  // the least the fills take: pieces of a few hundred
    TableFixture t({{"ID", TZEBDataType::Integer}, {"NAME", TZEBDataType::String, 40}},
                   env.environment);
    const std::int32_t by_id = AddOneColumnIndex(t, "I", "ID", false, true);
    const std::int32_t by_name = AddOneColumnIndex(t, "N", "NAME", true, false);
    const std::int32_t unique_name = AddOneColumnIndex(t, "U", "NAME", false, true);
    constexpr int kRows = 3000;
    std::vector<int> ids(kRows);
    std::iota(ids.begin(), ids.end(), 0);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(75));
    for (const int id : ids) {
        char name[24];
        // Repeats lie far apart in the order stored: in different runs.
        std::snprintf(name, sizeof name, "Probe %04d", id % 1300);
        t.Insert({{"ID", Int(id)}, {"NAME", Text(name)}});
    }
    struct Case {
        const char* name;
        std::int32_t index;
        bool unique;
    };
    const Case cases[] = {{"ID", by_id, true},
                          {"NAME descending", by_name, true},
                          {"NAME unique", unique_name, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TZEBRecordID> expected = t.IndexOrder(c.index);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(kRows));
        auto& tree_index = static_cast<zeb::TZEBBTreeRecordIndex&>(t.Indexes().GetIndex(c.index));
        const auto fill = [&](const std::vector<TZEBRecordID>* offered_ids) {
            tree_index.EmptyIndex(0);
            auto filling = tree_index.StartFill(1);
            std::map<TZEBRecordID, std::uint32_t> place;
            t.table->VisitRecords(0, [&](const TZEBRecordID& id, const void* record) {
                place[id] = static_cast<std::uint32_t>(place.size());
                filling->Add(id, record);
            });
            std::vector<std::uint32_t> offered;
            if (offered_ids != nullptr)
                for (const TZEBRecordID& id : *offered_ids) offered.push_back(place.at(id));
            return filling->Finish(0, offered_ids != nullptr ? &offered : nullptr);
        };
        const std::vector<TZEBRecordID> reversed(expected.rbegin(), expected.rend());
        using Offer = const std::vector<TZEBRecordID>*;
        for (const Offer offered : {Offer{nullptr}, Offer{&expected}, Offer{&reversed}}) {
            SCOPED_TRACE(offered == nullptr     ? "no order offered"
                         : offered == &expected ? "the right order offered"
                                                : "a wrong order offered");
            const int temporaries = env.files.Calls(testing_support::FakeFileCall::OpenTemporary);
            EXPECT_EQ(fill(offered), c.unique);
            EXPECT_EQ(env.files.Calls(testing_support::FakeFileCall::OpenTemporary),
                      temporaries + 1);
            EXPECT_EQ(t.IndexOrder(c.index), expected);
            zeb::TZEBBTree(*t.table->PageManager(), tree_index.KeyRef(),
                           tree_index.Definition().RootPageNo)
                .CheckIntegrity(0);
        }
    }
    // The scratch file is gone with its fill.
    EXPECT_EQ(env.files.OpenHandles(), 0);

    // A scratch file that cannot be made, written or read back.
    auto& tree_index = static_cast<zeb::TZEBBTreeRecordIndex&>(t.Indexes().GetIndex(by_name));
    const struct {
        testing_support::FakeFileCall call;
        int after;
        std::int32_t code;
    } faults[] = {{testing_support::FakeFileCall::OpenTemporary, 0, 10104},
                  {testing_support::FakeFileCall::WriteAt, 0, 10397},
                  {testing_support::FakeFileCall::WriteAt, 5, 10397},
                  {testing_support::FakeFileCall::ReadAt, 0, 10396},
                  {testing_support::FakeFileCall::ReadAt, 7, 10396}};
    for (const auto& fault : faults) {
        SCOPED_TRACE(static_cast<int>(fault.call));
        SCOPED_TRACE(fault.after);
        tree_index.EmptyIndex(0);
        env.files.FailNext(fault.call, EIO, fault.after);
        EXPECT_EQ(EngineErrorCode([&] {
                      auto filling = tree_index.StartFill(1);
                      t.table->VisitRecords(0, [&](const TZEBRecordID& id, const void* record) {
                          filling->Add(id, record);
                      });
                      filling->Finish(0, nullptr);
                  }),
                  fault.code);
        env.files.ClearFaults();
        EXPECT_EQ(env.files.OpenHandles(), 0);
    }
    tree_index.EmptyIndex(0);
    EXPECT_TRUE(tree_index.FillFromRecords(0));
    EXPECT_EQ(t.IndexOrder(by_name).size(), static_cast<std::size_t>(kRows));
}

}  // namespace
