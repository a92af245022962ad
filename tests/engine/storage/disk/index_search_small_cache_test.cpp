// From its second search on, an index search reads its leaf straight from the
// page cache, without taking the page. With a cache of a few pages every
// fetch evicts another page, and a walk that goes on from the found entry
// steps into sibling leaves: whatever the keys (negative, the extremes of
// four-byte integers, NULLs) and whatever this or another session changed,
// searches and the walks after them must find what a model of the keys says.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/null_bitmap.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/support/platform/temp_dir.h"

namespace index_search_small_cache_test {

using testing_support::Connection;
using testing_support::Post;
using testing_support::RowCursor;
using testing_support::TempDir;

constexpr std::int32_t kCachePages = 3;

std::int32_t KeyOf(RowCursor& rows) {
    const auto* bytes = static_cast<const std::uint8_t*>(rows.Cursor().CurrentRecordBuffer);
    return zeb::LoadI32(bytes + rows.Table().FieldDefs()[testing_support::kKeyField].BufferOffset);
}

// The keys a search of the index on K finds and the walk after it reads
// (up to `steps` more), or {} when the search finds nothing.
std::vector<std::int32_t> SearchAndWalk(RowCursor& rows, zeb::TZEBScanOperator kind,
                                        std::int32_t key, int steps) {
    zeb::TZEBCursor& cursor = rows.Cursor();
    if (cursor.CurrentRecordBuffer == nullptr) rows.Fake().NewRecord();
    cursor.IndexID = rows.Table().IndexManager()->IndexDefs()[0].ObjectID;
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::max(cursor.RecordBufferSize, cursor.KeyBufferSize)), 0);
    zeb::StoreI32(buffer.data() + rows.Table().FieldDefs()[testing_support::kKeyField].BufferOffset,
                  key);
    zeb::SetBufferBit(false, testing_support::kKeyField, buffer.data());
    std::vector<std::int32_t> keys;
    if (!rows.Table().FindKey(cursor, kind, buffer.data(), 1)) return keys;
    if (rows.Table().GetRecord(cursor, zeb::TZEBGetMode::Current) !=
        zeb::TZEBNavigationResult::Found)
        return {INT_MIN + 1};
    keys.push_back(KeyOf(rows));
    for (int i = 0; i < steps; ++i) {
        if (rows.Table().GetRecord(cursor, zeb::TZEBGetMode::Next) !=
            zeb::TZEBNavigationResult::Found)
            break;
        keys.push_back(KeyOf(rows));
    }
    return keys;
}

// What the model says of the same search and walk.
std::vector<std::int32_t> Expected(const std::set<std::int32_t>& model, bool equal,
                                   std::int32_t key, int steps) {
    std::vector<std::int32_t> keys;
    auto at = model.lower_bound(key);
    if (at == model.end() || (equal && *at != key)) return keys;
    for (int i = 0; i <= steps && at != model.end(); ++i, ++at) keys.push_back(*at);
    return keys;
}

// Each probe searched for equal and for the first key at or above it, each
// search walked on past a leaf's worth of keys; the first disagreement or "".
std::string Disagreement(RowCursor& rows, const std::set<std::int32_t>& model,
                         const std::vector<std::int32_t>& probes) {
    constexpr int kSteps = 40;
    for (const std::int32_t key : probes) {
        for (const bool equal : {true, false}) {
            const auto kind =
                equal ? zeb::TZEBScanOperator::Equal : zeb::TZEBScanOperator::GreaterOrEqual;
            const std::vector<std::int32_t> found = SearchAndWalk(rows, kind, key, kSteps);
            const std::vector<std::int32_t> want = Expected(model, equal, key, kSteps);
            // A walk from an equal search may stop at the last equal key.
            const bool agrees =
                equal ? (found.empty() == want.empty() && (want.empty() || found[0] == want[0]))
                      : found == want;
            if (!agrees)
                return std::string(equal ? "= " : ">= ") + std::to_string(key) + " found " +
                       (found.empty() ? "nothing" : std::to_string(found[0])) + " of " +
                       std::to_string(found.size()) + ", want " +
                       (want.empty() ? "nothing" : std::to_string(want[0])) + " of " +
                       std::to_string(want.size());
        }
    }
    return "";
}

// Plain and encrypted files: the cache holds what the file's pages decode to.
class IndexSearchSmallCache : public ::testing::TestWithParam<bool> {};

TEST_P(IndexSearchSmallCache, SearchesAndWalksFromALeafReadInPlaceAgreeWithTheKeys) {
    TempDir dir;
    const std::string path = dir.File("small_cache.zeb");
    zeb::TZEBPassword password;
    if (GetParam())
        password = zeb::TZEBPassword("secret", zeb::TZEBEncryptionAlgorithm::Rijndael_128);
    {
        zeb::TZEBDiskDatabaseData data;
        data.FileName = path;
        data.PageSize = 512;
        data.Password = password;
        data.Open();
    }
    Connection db(path, false);
    db.data.Password = password;
    db.Connect();
    testing_support::TestSession other_session;
    db.data.Connect(other_session);
    RowCursor rows(db.data, db.session, "T");
    rows.Create();
    RowCursor other(db.data, other_session, "T");
    rows.Open();
    other.Open();

    // Keys over the whole range of four-byte integers: negatives, both
    // extremes and their neighbours, and rows whose key is NULL (below all).
    std::set<std::int32_t> model;
    auto insert = [&](RowCursor& cursor, std::int32_t key) {
        Post(cursor, [&] { cursor.Insert(key, "r"); });
        model.insert(key);
    };
    for (const std::int32_t key : {INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, -1, 0, 1})
        insert(rows, key);
    for (std::int32_t key = -3000; key < 3000; key += 4) insert(rows, key * 1000 + 7);
    for (int i = 0; i < 5; ++i) {
        Post(rows, [&] {
            zeb::SetBufferBit(true, testing_support::kKeyField, rows.NewRow(0, "null"));
            rows.Table().InsertRecord(rows.Cursor());
        });
    }
    // Every later fetch evicts a page the search may be reading in place.
    db.data.DiskPageManager()->SetCacheLimit(kCachePages);

    std::vector<std::int32_t> probes = {INT_MIN, INT_MIN + 1, INT_MIN + 2, -1,          0,
                                        1,       2,           INT_MAX - 2, INT_MAX - 1, INT_MAX};
    for (std::int32_t key = -3004; key < 3004; key += 37) {
        probes.push_back(key * 1000 + 7);
        probes.push_back(key * 1000 + 8);
    }
    ASSERT_EQ(Disagreement(rows, model, probes), "");

    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"nothing", [] {}},
        {"this session's inserts in a transaction, searched between them",
         [&] {
             db.session.StartTransaction();
             for (std::int32_t key = -2999; key < 3000; key += 8) {
                 insert(rows, key * 1000 + 7);
                 // A search between two inserts of the same transaction.
                 if (key % 200 == 1) {
                     const auto found =
                         SearchAndWalk(rows, zeb::TZEBScanOperator::Equal, key * 1000 + 7, 0);
                     ASSERT_EQ(found, std::vector<std::int32_t>{key * 1000 + 7});
                 }
             }
         }},
        {"their rollback",
         [&] {
             db.data.Rollback(db.session.SessionID);
             db.session.InTransaction = false;
             for (std::int32_t key = -2999; key < 3000; key += 8) model.erase(key * 1000 + 7);
         }},
        {"another session's committed inserts",
         [&] {
             for (std::int32_t key = -2998; key < 3000; key += 8) insert(other, key * 1000 + 7);
         }},
        {"another session's committed deletes",
         [&] {
             // Key 0 stays, and with it the rows whose key is NULL (stored as 0).
             for (const auto& row : other.ReadAll()) {
                 if (row.key % 3 != 0 || row.key == 0) continue;
                 Post(other, [&] { other.Delete(row.record_id); });
                 model.erase(row.key);
             }
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(Disagreement(rows, model, probes), "");
        EXPECT_EQ(Disagreement(other, model, probes), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, IndexSearchSmallCache, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Encrypted") : std::string("Plain");
                         });

}  // namespace index_search_small_cache_test
