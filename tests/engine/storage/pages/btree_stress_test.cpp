// Model-based tests: random inserts and deletes with many duplicate keys, the
// tree checked against an ordered std::multimap after every batch (integrity,
// ordered walks both ways, conditional searches of every kind), on the default
// page and on a small page that makes deep trees.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/string_compare.h"
#include "engine/storage/pages/btree.h"
#include "tests/support/engine/memory_page_manager.h"
#include "tests/support/engine/record_key_fixture.h"
#include "tests/support/platform/trials.h"

namespace btree_stress_test {

using testing_support::MemoryPageManager;
using testing_support::RecordLayout;
using testing_support::RecordStore;
using testing_support::StoredId;
using testing_support::Trials;
using zeb::TZEBBTree;
using zeb::TZEBBTreeCondition;
using zeb::TZEBKeyPath;
using zeb::TZEBRecordID;
using S = zeb::TZEBStorageType;

constexpr std::int32_t kSession = 0;
// The five conditions every probe is tried with. None is left out, and Expected answers nothing
// for it.
constexpr TZEBBTreeCondition kConditions[] = {
    TZEBBTreeCondition::Equal, TZEBBTreeCondition::Lower, TZEBBTreeCondition::Greater,
    TZEBBTreeCondition::LowerOrEqual, TZEBBTreeCondition::GreaterOrEqual};

// What the model says FindByCondition must find: the first (forward) or last
// (backward) entry in (key, record id) order whose key satisfies the condition.
template <typename Model>
std::optional<typename Model::value_type> Expected(const Model& model, TZEBBTreeCondition condition,
                                                   bool forward,
                                                   const typename Model::key_type& key) {
    using It = typename Model::const_iterator;
    // Turns an iterator into its entry, or into nothing when it is end().
    auto answer = [&](It it) -> std::optional<typename Model::value_type> {
        if (it == model.end()) return std::nullopt;
        return *it;
    };
    // Gives the entry just before the iterator, or nothing when it is begin().
    auto before = [&](It it) -> std::optional<typename Model::value_type> {
        if (it == model.begin()) return std::nullopt;
        return *std::prev(it);
    };
    // lower and upper bracket the run of entries whose key equals the probe. For keys {1,3,3,5}
    // and probe 3, lower is the first 3 and upper is 5. Equal then gives the first 3 forward and
    // the second 3 backward. Lower gives 1 either way. Greater gives 5 either way. With probe 4,
    // lower equals upper, so Equal finds nothing.
    const It lower = model.lower_bound(key);
    const It upper = model.upper_bound(key);
    switch (condition) {
        case TZEBBTreeCondition::Equal:
            if (lower == upper) return std::nullopt;
            return forward ? *lower : *std::prev(upper);
        case TZEBBTreeCondition::Lower:
            // lower at begin() means no key lies below the probe. A forward search then answers
            // with the first entry of the whole model, since it already satisfies the condition.
            if (lower == model.begin()) return std::nullopt;
            return forward ? *model.begin() : *std::prev(lower);
        case TZEBBTreeCondition::Greater:
            if (upper == model.end()) return std::nullopt;
            return forward ? answer(upper) : *std::prev(model.end());
        case TZEBBTreeCondition::LowerOrEqual:
            // upper at begin() means every key is greater than the probe, so nothing is lower or
            // equal.
            if (upper == model.begin()) return std::nullopt;
            return forward ? *model.begin() : before(upper);
        case TZEBBTreeCondition::GreaterOrEqual:
            if (lower == model.end()) return std::nullopt;
            return forward ? answer(lower) : *std::prev(model.end());
        case TZEBBTreeCondition::None:
            break;
    }
    // Reached only for None, which the tests never pass.
    return std::nullopt;
}

// ---- One INTEGER column; INT32_MIN in the model stands for NULL --------------------------

constexpr std::int32_t kNull = INT32_MIN;

struct StressCase {
    const char* name;
    // Options for the page manager. The instantiation comments give the first value as the page
    // size in bytes.
    MemoryPageManager::Options geometry;
    std::int32_t cache_limit;
    // Total inserts and deletes over the whole run, counted across batches.
    int operations;
    // Operations between two commits; each batch ends with a commit (or rollback) and a full
    // Verify.
    int batch;
    std::int32_t key_range;   // keys are drawn from -key_range .. key_range, plus NULL
    // Below this size inserts are drawn 75 times in 100, at or above it 50 times, so the tree
    // grows and then hovers near it.
    std::size_t target_size;  // the tree grows to about this many entries
    bool rollback = true;     // one batch in the middle is rolled back
};

// Names the case in test listings (the default prints the raw bytes, pointers included).
void PrintTo(const StressCase& c, std::ostream* out) {
    *out << c.name;
}

// Runs random inserts and deletes on a tree of one INTEGER key with a record id as value,
// mirroring each one in model_ and live_. After every batch it compares the tree with model_.
class IntStress {
  public:
    using Model = std::multimap<std::int32_t, TZEBRecordID>;

    // The fixed seed makes every run draw the same operations. The empty tree is committed at
    // once, so a rollback returns to a state that already holds the root.
    explicit IntStress(const StressCase& c) : c_(c), manager_(c.geometry), rng_(20040506) {
        layout_.Add(S::Integer);
        key_ref_.BuildFromColumns({layout_.Column(0)});
        key_ref_.SetValueSize(zeb::kRecordIdSize);
        manager_.SetCacheLimit(c.cache_limit);
        root_ = TZEBBTree::CreateTree(manager_, key_ref_, kSession);
        manager_.ApplyChanges(kSession);
    }

    void Run() {
        std::uniform_int_distribution<std::int32_t> keys(-c_.key_range, c_.key_range);
        for (int done = 0; done < c_.operations;) {
            // Only the batch starting exactly at operations/2 is rolled back. With 100000
            // operations and batches of 10000 that is the sixth batch, starting at 50000; if the
            // half is not a multiple of the batch, no batch is rolled back.
            const bool rollback_batch = c_.rollback && done == c_.operations / 2;
            // Copies are taken only for the rollback batch, so other batches do not pay for them.
            const Model saved_model = rollback_batch ? model_ : Model{};
            const auto saved_live = rollback_batch ? live_ : decltype(live_){};
            const std::int32_t saved_pages = manager_.GetPageCount();

            for (int i = 0; i < c_.batch; ++i, ++done) {
                const bool grow = live_.size() < c_.target_size;
                const std::uint32_t dice = rng_() % 100;
                // dice runs 0..99. While growing, 75 in 100 draws insert, 23 delete a live entry
                // and 2 try a missing one. At size the split is 50, 48 and 2. An empty tree always
                // inserts.
                if (live_.empty() || dice < (grow ? 75u : 50u)) {
                    // About one key in 50 is NULL, so NULL entries pile up as a long run of
                    // duplicates.
                    const std::int32_t key = rng_() % 50 == 0 ? kNull : keys(rng_);
                    // Ids are never reused because next_id_ only grows, so each (key, id) pair is
                    // unique.
                    const TZEBRecordID id{next_id_, static_cast<std::uint16_t>(next_id_ % 7)};
                    ++next_id_;
                    TZEBKeyPath path;
                    Tree().Insert(kSession, Key(key).data(), path, StoredId(id).data());
                    // emplace puts a new entry after the equal keys already there. Since ids only
                    // grow, same-key entries stay in increasing id order, matching the tree's
                    // (key, record id) order.
                    model_.emplace(key, id);
                    live_.emplace_back(key, id);
                } else if (dice < 98) {
                    // Swap-with-last removal keeps the pick O(1); the order of live_ does not
                    // matter.
                    const std::size_t pick = rng_() % live_.size();
                    const auto [key, id] = live_[pick];
                    live_[pick] = live_.back();
                    live_.pop_back();
                    TZEBKeyPath path;
                    ASSERT_TRUE(
                        Tree().Delete(kSession, Key(key).data(), path, StoredId(id).data()));
                    // The key may have many entries, so only the one with this id is erased.
                    auto range = model_.equal_range(key);
                    for (auto it = range.first; it != range.second; ++it) {
                        if (it->second == id) {
                            model_.erase(it);
                            break;
                        }
                    }
                } else {
                    // An entry that is not there: right key, wrong record.
                    TZEBKeyPath path;
                    // The key exists, but id -1 is never issued because ids start at 1. Delete
                    // must report false and change nothing.
                    const std::int32_t key = live_[rng_() % live_.size()].first;
                    ASSERT_FALSE(
                        Tree().Delete(kSession, Key(key).data(), path, StoredId({-1, 0}).data()));
                }
            }
            if (rollback_batch) {
                // A rollback restores the tree as the last commit left it.
                manager_.DiscardSessionPages(kSession);
                model_ = saved_model;
                live_ = saved_live;
                EXPECT_EQ(manager_.GetPageCount(), saved_pages);
            } else {
                manager_.ApplyChanges(kSession);
            }
            // A fatal assertion inside Verify only leaves Verify. This wrapper makes Run stop
            // there too.
            ASSERT_NO_FATAL_FAILURE(Verify());
        }
        // Deleting everything leaves the root alone.
        for (const auto& [key, id] : live_) {
            TZEBKeyPath path;
            ASSERT_TRUE(Tree().Delete(kSession, Key(key).data(), path, StoredId(id).data()));
        }
        model_.clear();
        live_.clear();
        // Committed before checking, so Verify and the page count see the emptied tree.
        manager_.ApplyChanges(kSession);
        Verify();
        EXPECT_EQ(manager_.GetPageCount(), 1);
    }

  private:
    // Builds a new handle on each call. root_ is never updated, so the root must keep its page
    // number through every split and merge.
    TZEBBTree Tree() { return TZEBBTree(manager_, key_ref_, root_); }

    // Builds the key bytes for one value through a one-column record, marking kNull as a NULL
    // column rather than storing INT32_MIN.
    std::vector<std::uint8_t> Key(std::int32_t value) {
        auto record = layout_.NewRecord();
        if (value == kNull) {
            layout_.SetNull(record, 0);
        } else {
            layout_.SetInt(record, 0, value);
        }
        std::vector<std::uint8_t> key(key_ref_.KeySize());
        key_ref_.BuildKey(record.data(), key.data());
        key_ref_.SetLastRecordBuffer(nullptr);
        return key;
    }

    std::pair<std::int32_t, TZEBRecordID> EntryAt(TZEBBTree& tree, const TZEBKeyPath& path) {
        std::vector<std::uint8_t> key(key_ref_.KeySize());
        std::uint8_t value[zeb::kRecordIdSize];
        tree.ReadEntryAt(kSession, path, key.data(), value);
        // Byte 0 of the key marks NULL. Otherwise the integer is read from the bytes after it, and
        // the value bytes hold the record id.
        return {key[0] ? kNull : zeb::LoadI32(key.data() + 1), zeb::LoadRecordId(value)};
    }

    void Verify() {
        TZEBBTree tree = Tree();
        tree.CheckIntegrity(kSession);

        std::vector<std::pair<std::int32_t, TZEBRecordID>> expected(model_.begin(), model_.end());
        std::vector<std::pair<std::int32_t, TZEBRecordID>> walked;
        TZEBKeyPath path;
        // The do/while runs only when First found an entry, so an empty tree walks to an empty
        // list and must equal an empty model.
        if (tree.First(kSession, path)) {
            do walked.push_back(EntryAt(tree, path));
            while (tree.Next(kSession, path));
        }
        ASSERT_EQ(walked, expected);
        walked.clear();
        if (tree.Last(kSession, path)) {
            do walked.push_back(EntryAt(tree, path));
            while (tree.Prior(kSession, path));
        }
        // The backward walk is reversed so it can be compared with the same ascending list.
        std::reverse(walked.begin(), walked.end());
        ASSERT_EQ(walked, expected);

        // Fixed probes: NULL, one just past each end of the key range, and 0.
        std::vector<std::int32_t> probes = {kNull, -c_.key_range - 1, c_.key_range + 1, 0};
        for (int i = 0; i < 12; ++i) {
            // rng_() % (2k+3) lies in 0..2k+2, so the probe lies in -k-1..k+1. For k = 400 that is
            // -401..401. These draws share rng_ with Run, so they shape the later operations too.
            probes.push_back(static_cast<std::int32_t>(rng_() % (2 * c_.key_range + 3)) -
                             c_.key_range - 1);
        }
        for (const std::int32_t probe : probes) {
            const auto key = Key(probe);
            for (const TZEBBTreeCondition condition : kConditions) {
                for (const bool forward : {true, false}) {
                    SCOPED_TRACE(testing::Message()
                                 << "probe " << probe << " condition "
                                 << static_cast<int>(condition) << " forward " << forward);
                    // The model keys NULL as INT32_MIN, below every drawn key. Matching it
                    // therefore requires the tree to order NULL before all integers.
                    const auto want = Expected(model_, condition, forward, probe);
                    const bool found =
                        tree.FindByCondition(kSession, forward, path, condition, key.data());
                    ASSERT_EQ(found, want.has_value());
                    if (found) {
                        ASSERT_EQ(EntryAt(tree, path), std::make_pair(want->first, want->second));
                    }
                }
            }
        }
    }

    StressCase c_;
    MemoryPageManager manager_;
    RecordLayout layout_;
    zeb::TZEBRecordKeyRef key_ref_;
    // Page number returned by CreateTree; -1 only until the constructor runs.
    std::int32_t root_ = -1;
    std::mt19937 rng_;
    Model model_;
    // Holds the same entries as model_, in no order, so a random live entry can be picked by
    // index.
    std::vector<std::pair<std::int32_t, TZEBRecordID>> live_;
    std::int32_t next_id_ = 1;
};

class BTreeStress : public ::testing::TestWithParam<StressCase> {};

TEST_P(BTreeStress, MatchesAnOrderedMultimap) {
    IntStress(GetParam()).Run();
}

// Fields in order: name, geometry, cache limit, operations, batch, key range, target size, and
// (last case only) rollback. The final lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Geometries, BTreeStress,
    ::testing::Values(
        // The default page of a database file, with a cache smaller than the tree.
        StressCase{"DefaultPage", {4096, 40, false}, 16, Trials(100000), 10000, 3000, 20000},
        // 128-byte pages: 8 leaf entries and 9 node entries per page, about eight levels.
        StressCase{"SmallPage", {128, 40, false}, 64, Trials(100000), 10000, 400, 8000},
        // Pages lent by the store and changed in place, as the memory engine
        // does; a rollback cannot undo such changes, so every batch commits.
        StressCase{"LentSmallPage", {96, 0, true}, 1000, Trials(30000), 5000, 200, 4000, false}),
    [](const testing::TestParamInfo<StressCase>& info) { return std::string(info.param.name); });

// ---- Prefix keys: STRING(30) indexed by 20 bytes, ties settled from the records -----------

struct CollationLess {
    // The test requires the tree's order of full values to agree with this comparison, since both
    // walks and searches are checked against a model sorted by it.
    bool operator()(const std::string& a, const std::string& b) const {
        return zeb::CompareAnsiText(a, b) < 0;
    }
};

// Values in this test differ past the indexed prefix, so the tree can only order them by reading
// full values from the store through the record source.
TEST(BTreeStressPrefix, SettlesPrefixTiesLikeTheFullValues) {
    MemoryPageManager manager({256, 40, false});
    manager.SetCacheLimit(32);
    RecordLayout layout;
    layout.Add(S::String, 30);
    RecordStore store(layout.Size());
    zeb::TZEBRecordKeyRef key_ref;
    key_ref.BuildFromColumns({layout.Column(0)});
    key_ref.SetValueSize(zeb::kRecordIdSize);
    key_ref.SetRecordSource(&store);
    // Confirms the key really holds a prefix of the column, or the test would not exercise tie
    // settling.
    ASSERT_TRUE(key_ref.HasPrefixColumns());
    const std::int32_t root = TZEBBTree::CreateTree(manager, key_ref, kSession);
    auto tree = [&] { return TZEBBTree(manager, key_ref, root); };

    std::mt19937 rng(77);
    // The first two stems are 20 characters long and differ only in the 20th. With up to five
    // extra characters, many values share the whole indexed prefix and differ only beyond it.
    const std::vector<std::string> stems = {std::string(20, 'a'), std::string(19, 'a') + "b", "aaa",
                                            "ab", "B"};
    auto random_value = [&] {
        std::string value = stems[rng() % stems.size()];
        const int extra = static_cast<int>(rng() % 6);
        for (int i = 0; i < extra; ++i) value += "aAb"[rng() % 3];
        return value;
    };
    auto record_of = [&](const std::string& value) {
        auto record = layout.NewRecord();
        layout.SetText(record, 0, value);
        return record;
    };

    std::multimap<std::string, TZEBRecordID, CollationLess> model;
    std::vector<std::pair<std::string, TZEBRecordID>> live;
    std::int32_t next_id = 1;

    // Compares only record ids along a forward walk. Equal full values sit in the model in
    // insertion order, which is id order because ids only grow.
    auto verify = [&] {
        TZEBBTree t = tree();
        t.CheckIntegrity(kSession);
        std::vector<TZEBRecordID> expected;
        for (const auto& [value, id] : model) expected.push_back(id);
        std::vector<TZEBRecordID> walked;
        TZEBKeyPath path;
        std::uint8_t id_bytes[6];
        if (t.First(kSession, path)) {
            do {
                // A null key buffer reads only the value, the record id.
                t.ReadEntryAt(kSession, path, nullptr, id_bytes);
                walked.push_back(zeb::LoadRecordId(id_bytes));
            } while (t.Next(kSession, path));
        }
        ASSERT_EQ(walked, expected);
        for (int i = 0; i < 8; ++i) {
            const std::string probe = random_value();
            const auto record = record_of(probe);
            std::vector<std::uint8_t> key(key_ref.KeySize());
            key_ref.BuildKey(record.data(), key.data());
            for (const TZEBBTreeCondition condition : kConditions) {
                for (const bool forward : {true, false}) {
                    SCOPED_TRACE(testing::Message()
                                 << "probe " << probe << " condition "
                                 << static_cast<int>(condition) << " forward " << forward);
                    // The model answers from the full probe string, while the tree is given only
                    // the key built from the probe record.
                    const auto want = Expected(model, condition, forward, probe);
                    ASSERT_EQ(t.FindByCondition(kSession, forward, path, condition, key.data()),
                              want.has_value());
                    if (want) {
                        t.ReadEntryAt(kSession, path, nullptr, id_bytes);
                        ASSERT_EQ(zeb::LoadRecordId(id_bytes), want->second);
                    }
                }
            }
        }
    };

    // Six batches of 2500 operations, about 60 in 100 of them inserts. Each batch is committed and
    // then verified; no batch is rolled back here.
    for (int batch = 0; batch < 6; ++batch) {
        for (int i = 0; i < 2500; ++i) {
            if (live.empty() || rng() % 100 < 60) {
                const std::string value = random_value();
                const TZEBRecordID id{next_id++, 0};
                auto record = record_of(value);
                // The record goes into the store before the insert, because the tree may read it
                // to place the entry among equal prefixes.
                store.Put(id, record);
                std::vector<std::uint8_t> key(key_ref.KeySize());
                key_ref.BuildKey(store.Get(id).data(), key.data());
                TZEBKeyPath path;
                tree().Insert(kSession, key.data(), path, StoredId(id).data());
                model.emplace(value, id);
                live.emplace_back(value, id);
            } else {
                const std::size_t pick = rng() % live.size();
                const auto [value, id] = live[pick];
                live[pick] = live.back();
                live.pop_back();
                std::vector<std::uint8_t> key(key_ref.KeySize());
                // The key is rebuilt from the stored record; the record stays in the store, so
                // later lookups that settle ties can still read it.
                key_ref.BuildKey(store.Get(id).data(), key.data());
                TZEBKeyPath path;
                ASSERT_TRUE(tree().Delete(kSession, key.data(), path, StoredId(id).data()));
                auto range = model.equal_range(value);
                for (auto it = range.first; it != range.second; ++it) {
                    if (it->second == id) {
                        model.erase(it);
                        break;
                    }
                }
            }
        }
        manager.ApplyChanges(kSession);
        // Stops the test at the first failing batch rather than going on from a tree already known
        // to differ.
        ASSERT_NO_FATAL_FAILURE(verify());
    }
}

}  // namespace btree_stress_test
