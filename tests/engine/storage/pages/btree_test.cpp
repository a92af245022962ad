/*
 * Tests the B-tree's inserts, deletes, searches, steps, bulk build and integrity checks against
 * in-memory page storage. Two harnesses each own a page manager and a root page number and build a
 * fresh tree handle for every call. PageMap keys four-byte page numbers with two-byte amounts, and
 * IntTree keys one nullable INTEGER column with record ids as values. HandBuiltMap and DamagedTree
 * write pages directly to reach shapes and faults that ordinary inserts do not make. Most tests
 * check the tree against a plain sorted model by walking it, probing keys and running
 * CheckIntegrity after each change, all under the single session kSession.
 */
#include "engine/storage/pages/btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/memory_page_manager.h"
#include "tests/support/engine/record_key_fixture.h"

namespace btree_test {

using testing_support::MemoryPageManager;
using testing_support::RecordLayout;
using testing_support::StoredId;
using zeb::EZEBException;
using zeb::TZEBBTree;
using zeb::TZEBBTreeCondition;
using zeb::TZEBKeyPath;
using zeb::TZEBRecordID;
using S = zeb::TZEBStorageType;

// Every tree, page and page manager call in these tests passes this one session number.
constexpr std::int32_t kSession = 0;

using testing_support::EngineErrorCode;

// ---- A page map: 4-byte page-number keys with 2-byte amounts ----------------------------

class PageMap {
  public:
    // The tree is created at construction, and root keeps the page number CreateTree returns.
    // Every later handle is rebuilt from that number, so the tests rely on the root staying on the
    // same page through splits and collapses.
    explicit PageMap(MemoryPageManager::Options geometry) : manager(geometry) {
        root = TZEBBTree::CreateTree(manager, key_ref, kSession);
    }
    // A fresh handle per call holds no search state, so each operation starts from the stored
    // root.
    TZEBBTree Tree() { return TZEBBTree(manager, key_ref, root, zeb::kPageMapStepCodes); }

    // The key and value are written through the byte-order helpers into local buffers. The path is
    // a scratch object that the insert fills.
    void Insert(std::int32_t page_no, std::uint16_t amount = 1) {
        std::uint8_t key[4];
        std::uint8_t value[2];
        zeb::StoreI32(key, page_no);
        zeb::StoreU16(value, amount);
        TZEBKeyPath path;
        Tree().Insert(kSession, key, path, value);
    }
    // The amount is passed as the entry's value with the same default as Insert, so a plain Delete
    // targets what a plain Insert stored. Returns false when no such entry exists.
    bool Delete(std::int32_t page_no, std::uint16_t amount = 1) {
        std::uint8_t key[4];
        std::uint8_t value[2];
        zeb::StoreI32(key, page_no);
        zeb::StoreU16(value, amount);
        TZEBKeyPath path;
        return Tree().Delete(kSession, key, path, value);
    }
    // Steps from First with Next until Next reports the end, decoding each key. An empty tree
    // returns an empty vector because First fails. Passing nullptr for the value skips reading the
    // amount.
    std::vector<std::int32_t> Keys() {
        std::vector<std::int32_t> keys;
        TZEBBTree tree = Tree();
        TZEBKeyPath path;
        if (!tree.First(kSession, path)) return keys;
        do {
            std::uint8_t key[4];
            tree.ReadEntryAt(kSession, path, key, nullptr);
            keys.push_back(zeb::LoadI32(key));
        } while (tree.Next(kSession, path));
        return keys;
    }
    // The root page as it is now: leaf flag and entry count.
    std::pair<bool, std::int32_t> RootShape() {
        // Reads the root page directly, below the tree API, so the test sees the page's own leaf
        // flag and count rather than the result of a walk.
        zeb::TZEBBTreePage page = zeb::TZEBBTreePage::FetchPage(manager, key_ref, kSession, root);
        return {page.IsLeaf(), page.EntryCount()};
    }

    MemoryPageManager manager;
    zeb::TZEBPageKeyRef key_ref;
    // Stays -1 only until the constructor stores the new root's page number.
    std::int32_t root = -1;
};

// Keys 0..60 fill the seven slots. Inserting 35 makes eight entries, which splits the root 4 + 4
// while it keeps its page number and becomes a node over two leaves.
TEST(BTree, RootLeafSplitsInPlaceWithTheLowerHalfLeft) {
    PageMap map({64, 0, false});  // 7 entries of 6 bytes per page
    for (std::int32_t i = 0; i < 7; ++i) map.Insert(i * 10);
    EXPECT_EQ(map.RootShape(), std::make_pair(true, 7));
    map.Insert(35);
    EXPECT_EQ(map.RootShape(), std::make_pair(false, 2));

    TZEBBTree tree = map.Tree();
    TZEBKeyPath path;
    ASSERT_TRUE(tree.First(kSession, path));
    // Two levels, root then leaf, so At(1) is the leaf that First or Last lands on.
    ASSERT_EQ(path.Count(), 2);
    EXPECT_EQ(path.At(0).PageNo, map.root);
    EXPECT_EQ(path.At(1).EntryCount, 4);  // 0, 10, 20, 30
    ASSERT_TRUE(tree.Last(kSession, path));
    EXPECT_EQ(path.At(1).EntryCount, 4);  // 35, 40, 50, 60
    EXPECT_EQ(map.Keys(), (std::vector<std::int32_t>{0, 10, 20, 30, 35, 40, 50, 60}));
    tree.CheckIntegrity(kSession);
}

TEST(BTree, DeletingEverythingLeavesTheEmptyRootAndNoOtherPage) {
    PageMap map({64, 0, false});
    for (std::int32_t i = 0; i < 300; ++i) map.Insert((i * 37) % 300);
    map.manager.ApplyChanges(kSession);
    // Page counts are read after ApplyChanges, once the session's work has been applied to the
    // manager.
    EXPECT_GT(map.manager.GetPageCount(), 40);
    EXPECT_FALSE(map.RootShape().first);
    for (std::int32_t i = 0; i < 300; ++i) {
        ASSERT_TRUE(map.Delete((i * 101) % 300)) << i;
        // Checks the tree every 25 deletes so that faults left by merges along the way are caught
        // near where they happen.
        if (i % 25 == 0) map.Tree().CheckIntegrity(kSession);
    }
    // Key 5 is already gone, so the delete must report false and leave the empty tree unchanged.
    EXPECT_FALSE(map.Delete(5));
    EXPECT_EQ(map.RootShape(), std::make_pair(true, 0));
    map.manager.ApplyChanges(kSession);
    // Only the root survives: it is kept as an empty leaf, and every page freed by the merges is
    // gone after the changes apply.
    EXPECT_EQ(map.manager.GetPageCount(), 1);
    TZEBKeyPath path;
    EXPECT_FALSE(map.Tree().First(kSession, path));
    // A search with no condition and no key also finds nothing in the empty tree.
    EXPECT_FALSE(
        map.Tree().FindByCondition(kSession, true, path, TZEBBTreeCondition::None, nullptr));
}

// The unique check's shortcut: only a key above the last one is known to be
// new without a search; everything else must be searched for.
TEST(BTree, OnlyAKeyAboveTheLastEntryIsAboveEveryKey) {
    PageMap map({64, 0, false});  // 7 entries per page: three levels below
    // Each probe is encoded as a four-byte key and asked of a fresh handle, so the answer always
    // reflects the tree as it is now.
    const auto above = [&](std::int32_t page_no) {
        std::uint8_t key[4];
        zeb::StoreI32(key, page_no);
        return map.Tree().AboveLastKey(kSession, key);
    };
    EXPECT_TRUE(above(5));  // an empty tree holds no key
    // Keys 10, 20, …, 2000 are 200 entries, far more than one page holds, so the root must be a
    // node. That forces the check to look below the root.
    for (std::int32_t i = 1; i <= 200; ++i) map.Insert(i * 10);
    ASSERT_FALSE(map.RootShape().first);
    struct Case {
        std::int32_t key;
        bool above;
    };
    // Only keys strictly greater than 2000, the last key, count as above. An equal key (2000) or
    // any lower one does not.
    for (const Case c : {Case{2001, true}, Case{2000, false}, Case{1999, false}, Case{10, false},
                         Case{0, false}, Case{INT_MAX, true}}) {
        EXPECT_EQ(above(c.key), c.above) << c.key;
    }
    // The last entry moves with deletes and inserts below it.
    ASSERT_TRUE(map.Delete(2000));
    // After 2000 is deleted, the last key is 1990, so 1995 is now above it.
    EXPECT_TRUE(above(1995));
    // 1997 becomes the new last key: 1995 and 1997 are no longer above, while 1998 is.
    map.Insert(1997);
    EXPECT_FALSE(above(1995));
    EXPECT_FALSE(above(1997));
    EXPECT_TRUE(above(1998));
}

TEST(BTree, AFullNeighbourDoesNotKeepAnEmptyPageLinked) {
    // 673 entries of 6 bytes fill a 4056-byte data area exactly.
    PageMap map({4096, 40, false});
    // Keys 0..6730 in steps of 10 are 674 entries, one more than a page holds.
    for (std::int32_t i = 0; i <= 673; ++i)
        map.Insert(i * 10);  // the 674th splits the root: 337 + 337
    // Keys 1, 11, …, 3351 all sort below 3370, the right leaf's first key, so all 336 go left: 337
    // + 336 = 673.
    for (std::int32_t i = 0; i < 336; ++i) map.Insert(i * 10 + 1);  // the left leaf is now full
    zeb::TZEBBTreePage root =
        zeb::TZEBBTreePage::FetchPage(map.manager, map.key_ref, kSession, map.root);
    ASSERT_EQ(root.EntryCount(), 2);
    // ChildAt(0) is the left leaf's page number. The root is released before the leaf is fetched.
    const std::int32_t left_no = root.ChildAt(0);
    root.ReleasePage();
    {
        zeb::TZEBBTreePage left =
            zeb::TZEBBTreePage::FetchPage(map.manager, map.key_ref, kSession, left_no);
        ASSERT_EQ(left.EntryCount(), 673);
        // 673 × 6 = 4038 bytes of entries plus the header take the whole data area, so the left
        // leaf has no free byte for a merge.
        ASSERT_EQ(left.EntryCount() * left.EntrySize() + left.HeaderSize(), left.GetDataSize());
    }
    // Empty the right leaf; no merge fits until it is empty, and then it goes.
    for (std::int32_t i = 337; i <= 673; ++i) ASSERT_TRUE(map.Delete(i * 10));
    map.Tree().CheckIntegrity(kSession);
    // Once the right leaf is empty and dropped, the root takes over the left leaf's 673 entries
    // and becomes a leaf itself.
    EXPECT_EQ(map.RootShape(), std::make_pair(true, 673));
    map.manager.ApplyChanges(kSession);
    EXPECT_EQ(map.manager.GetPageCount(), 1);
}

TEST(BTree, APageMergesIntoANeighbourItFillsExactly) {
    PageMap map({4096, 40, false});
    for (std::int32_t i = 0; i <= 673; ++i) map.Insert(i * 10);
    // Only 335 low keys are added this time, so the left leaf holds 337 + 335 = 672 entries.
    for (std::int32_t i = 0; i < 335; ++i) map.Insert(i * 10 + 1);  // left leaf 672 entries
    // Deleting keys 3380..6730 (336 entries) leaves 3370 alone in the right leaf.
    for (std::int32_t i = 338; i <= 673; ++i)
        ASSERT_TRUE(map.Delete(i * 10));  // right leaf 1 entry
    map.Tree().CheckIntegrity(kSession);
    // 672 + 1 = 673 fits the left leaf exactly, so the merge goes through and the root becomes
    // that single full leaf.
    EXPECT_EQ(map.RootShape(), std::make_pair(true, 673));
}

// A tree laid out by hand on 64-byte pages (7 leaf and 5 node entries per
// page): a root over three nodes; the outer two are full, the middle one holds
// two leaves of 4 entries. Its neighbours cannot take it, so it is left with
// one child and finally with none. The leaves of the outer nodes hold
// `left_fill` and `right_fill` entries.
class HandBuiltMap : public PageMap {
  public:
    // Builds every leaf and node by hand with page-level calls, then reuses the root page that the
    // PageMap constructor created as the top node.
    HandBuiltMap(int left_fill, int right_fill) : PageMap({64, 0, false}) {
        int node_index = 0;
        std::int32_t next_key = 0;
        std::vector<std::int32_t> nodes;
        std::vector<std::int32_t> node_first_keys;
        std::vector<std::int32_t> leaves;
        std::vector<std::int32_t> leaf_first_keys;
        // The three nodes get 5, 2 and 5 leaves. node_index tells which node is being built, so
        // the fill below can tell outer from middle.
        for (const int children : {5, 2, 5}) {
            std::vector<std::int32_t> kids;
            std::vector<std::int32_t> kid_keys;
            for (int c = 0; c < children; ++c) {
                zeb::TZEBBTreePage leaf = zeb::TZEBBTreePage::NewPage(manager, key_ref, kSession);
                leaf.SetIsLeaf(true);
                kid_keys.push_back(next_key);
                // The first node's leaves hold left_fill entries each, the middle node's two
                // leaves hold 4, and the last node's leaves hold right_fill.
                const int fill = node_index == 0 ? left_fill : node_index == 1 ? 4 : right_fill;
                for (int e = 0; e < fill; ++e) {
                    std::uint8_t key[4];
                    const std::uint8_t amount[2] = {1, 0};
                    zeb::StoreI32(key, next_key);
                    // Together these two lines record every key of the middle node's two leaves,
                    // four from each, in key order.
                    if (c == 0 && children == 2) middle_keys.push_back(next_key);
                    if (c == 1 && children == 2) middle_keys.push_back(next_key);
                    // Keys rise by 10 across all leaves in creation order, so the tree's order
                    // equals the order in which the entries were built.
                    next_key += 10;
                    // Position e is always the current end, so each leaf is filled in ascending
                    // key order.
                    leaf.InsertEntry(e, key, amount);
                }
                kids.push_back(leaf.GetPageNo());
                leaves.push_back(leaf.GetPageNo());
            }
            leaf_first_keys.insert(leaf_first_keys.end(), kid_keys.begin(), kid_keys.end());
            zeb::TZEBBTreePage node = zeb::TZEBBTreePage::NewPage(manager, key_ref, kSession);
            for (int c = 0; c < children; ++c) {
                std::uint8_t key[4];
                std::uint8_t child[4];
                zeb::StoreI32(key, kid_keys[c]);
                zeb::StoreI32(child, kids[c]);
                // Each node entry pairs a leaf's first key with that leaf's page number, in the
                // same order as the leaves.
                node.InsertEntry(c, key, child);
            }
            nodes.push_back(node.GetPageNo());
            node_first_keys.push_back(kid_keys[0]);
            ++node_index;
        }
        // Leaves are chained across node boundaries as one level. The three nodes form a second
        // chain.
        Link(leaves);
        Link(nodes);
        // The root page already exists from CreateTree. Here it is switched to a node and given
        // one entry for each of the three nodes.
        zeb::TZEBBTreePage root_page =
            zeb::TZEBBTreePage::FetchPage(manager, key_ref, kSession, root);
        root_page.SetIsLeaf(false);
        for (int c = 0; c < 3; ++c) {
            std::uint8_t key[4];
            std::uint8_t child[4];
            zeb::StoreI32(key, node_first_keys[c]);
            zeb::StoreI32(child, nodes[c]);
            root_page.InsertEntry(c, key, child);
        }
        // Link marks the leaves and nodes as modified. The root is marked here, after its entries
        // are written.
        root_page.MarkModified();
        root_page.ReleasePage();
        // all_keys lists every key built, 0 up to the last one, which is next_key − 10.
        for (std::int32_t k = 0; k < next_key; k += 10) all_keys.push_back(k);
    }

    std::vector<std::int32_t> middle_keys;  // the keys of the middle node's two leaves
    std::vector<std::int32_t> all_keys;

  private:
    // Sets each page's prior and next links to its neighbours in the list, with -1 at both ends,
    // and marks every page modified.
    void Link(const std::vector<std::int32_t>& level) {
        for (std::size_t i = 0; i < level.size(); ++i) {
            zeb::TZEBBTreePage page =
                zeb::TZEBBTreePage::FetchPage(manager, key_ref, kSession, level[i]);
            page.SetPriorPage(i == 0 ? -1 : level[i - 1]);
            page.SetNextPage(i + 1 == level.size() ? -1 : level[i + 1]);
            page.MarkModified();
        }
    }
};

TEST(BTree, NodesLeftWithOneChildGiveWayWhenEmptied) {
    // The middle node's last leaf goes into a leaf of another parent on the
    // left (4, 4), on the right (7, 4), or nowhere and is dropped empty (7, 7).
    const std::pair<int, int> fills[] = {{4, 4}, {7, 4}, {7, 7}};
    // Each pair gives the fill of the outer nodes' leaves and so decides whether a neighbour leaf
    // can take the middle node's last leaf.
    for (const auto& [left_fill, right_fill] : fills) {
        for (const bool first_leaf_first : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << "fills " << left_fill << "/" << right_fill
                         << (first_leaf_first ? ", first leaf first" : ", last leaf first"));
            HandBuiltMap map(left_fill, right_fill);
            map.Tree().CheckIntegrity(kSession);
            ASSERT_EQ(map.Keys(), map.all_keys);
            std::vector<std::int32_t> order = map.middle_keys;
            // Rotating by 4 moves the second leaf's four keys to the front, so the middle node
            // loses its last leaf first.
            if (!first_leaf_first) std::rotate(order.begin(), order.begin() + 4, order.end());
            std::vector<std::int32_t> expected = map.all_keys;
            // After each delete, the tree must pass the integrity check, walk to exactly the
            // remaining keys, and find every remaining key with an Equal search.
            for (const std::int32_t key : order) {
                ASSERT_TRUE(map.Delete(key));
                expected.erase(std::find(expected.begin(), expected.end(), key));
                map.Tree().CheckIntegrity(kSession);
                ASSERT_EQ(map.Keys(), expected);
                for (const std::int32_t k : expected) {
                    TZEBKeyPath path;
                    std::uint8_t probe[4];
                    zeb::StoreI32(probe, k);
                    ASSERT_TRUE(map.Tree().FindByCondition(kSession, true, path,
                                                           TZEBBTreeCondition::Equal, probe))
                        << k;
                }
            }
            // The middle node is gone: the root has two children left.
            EXPECT_EQ(map.RootShape(), std::make_pair(false, 2));
        }
    }
}

// ---- Record keys over one INTEGER column (NULL allowed) ------------------------------------

class IntTree {
  public:
    // INT32_MIN stands for NULL in this harness, so that value itself can never be stored as a
    // number through IntTree.
    static constexpr std::int32_t kNull = INT32_MIN;

    // The key covers one INTEGER column, and each entry's value is a record id of kRecordIdSize
    // bytes.
    explicit IntTree(MemoryPageManager::Options geometry) : manager(geometry) {
        layout.Add(S::Integer);
        key_ref.BuildFromColumns({layout.Column(0)});
        key_ref.SetValueSize(zeb::kRecordIdSize);
        root = TZEBBTree::CreateTree(manager, key_ref, kSession);
    }
    // Unlike PageMap, the handle is built without step codes.
    TZEBBTree Tree() { return TZEBBTree(manager, key_ref, root); }

    // Turns a value, or kNull, into a one-column record and then into the tree's key bytes.
    std::vector<std::uint8_t> Key(std::int32_t value) {
        auto record = layout.NewRecord();
        if (value == kNull) {
            layout.SetNull(record, 0);
        } else {
            layout.SetInt(record, 0, value);
        }
        std::vector<std::uint8_t> key(key_ref.KeySize());
        key_ref.BuildKey(record.data(), key.data());
        key_ref.SetLastRecordBuffer(nullptr);
        return key;
    }
    static std::int32_t ValueOf(const std::uint8_t* key) {
        // Decodes a key built by Key: a nonzero first byte is read as NULL, and otherwise the
        // value sits in the four bytes after it.
        return key[0] ? kNull : zeb::LoadI32(key + 1);
    }

    void Insert(std::int32_t value, const TZEBRecordID& id) {
        TZEBKeyPath path;
        Tree().Insert(kSession, Key(value).data(), path, StoredId(id).data());
    }
    bool Delete(std::int32_t value, const TZEBRecordID& id) {
        TZEBKeyPath path;
        return Tree().Delete(kSession, Key(value).data(), path, StoredId(id).data());
    }
    // Reads the key and record id at a path position, then decodes both for comparison in tests.
    std::pair<std::int32_t, TZEBRecordID> EntryAt(const TZEBKeyPath& path) {
        std::vector<std::uint8_t> key(key_ref.KeySize());
        std::uint8_t value[zeb::kRecordIdSize];
        Tree().ReadEntryAt(kSession, path, key.data(), value);
        return {ValueOf(key.data()), zeb::LoadRecordId(value)};
    }
    // Walks the whole tree in one direction, from First with Next or from Last with Prior, and
    // returns the entries in the order visited.
    std::vector<std::pair<std::int32_t, TZEBRecordID>> Walk(bool forward) {
        std::vector<std::pair<std::int32_t, TZEBRecordID>> entries;
        TZEBBTree tree = Tree();
        TZEBKeyPath path;
        if (!(forward ? tree.First(kSession, path) : tree.Last(kSession, path))) return entries;
        do {
            entries.push_back(EntryAt(path));
        } while (forward ? tree.Next(kSession, path) : tree.Prior(kSession, path));
        return entries;
    }

    MemoryPageManager manager;
    RecordLayout layout;
    zeb::TZEBRecordKeyRef key_ref;
    std::int32_t root = -1;
};

TEST(BTree, EqualKeysOverManyLeavesAreAllFound) {
    IntTree t({128, 40, false});  // 8 entries of 11 bytes per leaf
    // The 200 entries with key 7 span many leaves, so the nodes above them hold equal separators
    // and only the record id tells the entries apart.
    for (std::int32_t i = 0; i < 200; ++i) t.Insert(7, {i, 0});
    for (std::int32_t i = 0; i < 20; ++i) t.Insert(3, {i, 1});
    TZEBBTree tree = t.Tree();
    tree.CheckIntegrity(kSession);
    for (std::int32_t i = 0; i < 200; ++i) {
        TZEBKeyPath path;
        // Each entry in the equal run must be found by its own record id, and the path must land
        // on that entry.
        ASSERT_TRUE(tree.FindEntry(kSession, t.Key(7).data(), path, StoredId({i, 0}).data())) << i;
        EXPECT_EQ(t.EntryAt(path).second, (TZEBRecordID{i, 0}));
    }
    TZEBKeyPath path;
    // A record id that was never inserted is not found, and the path is left empty (Count 0)
    // rather than pointing near the key.
    EXPECT_FALSE(tree.FindEntry(kSession, t.Key(7).data(), path, StoredId({200, 0}).data()));
    EXPECT_EQ(path.Count(), 0);
    // With no value given, the search lands on the first entry of the run, which is record id 0.
    ASSERT_TRUE(tree.FindEntry(kSession, t.Key(7).data(), path, nullptr));
    EXPECT_EQ(t.EntryAt(path).second, (TZEBRecordID{0, 0}));
    // With no key but a value, the search still reaches the entry with record id 150 under key 7.
    ASSERT_TRUE(tree.FindEntry(kSession, nullptr, path, StoredId({150, 0}).data()));
    EXPECT_EQ(t.EntryAt(path), std::make_pair(7, TZEBRecordID{150, 0}));

    // With only equal keys above 3: lower than 7 reaches the 3s, greater finds nothing.
    ASSERT_TRUE(
        tree.FindByCondition(kSession, false, path, TZEBBTreeCondition::Lower, t.Key(7).data()));
    // Searching backward for keys lower than 7 reaches the last entry with key 3, which is record
    // id 19.
    EXPECT_EQ(t.EntryAt(path), std::make_pair(3, TZEBRecordID{19, 1}));
    // No key is greater than 7, so a forward Greater search finds nothing. GreaterOrEqual forward
    // finds the run's first entry, and LowerOrEqual backward finds its last.
    EXPECT_FALSE(
        tree.FindByCondition(kSession, true, path, TZEBBTreeCondition::Greater, t.Key(7).data()));
    ASSERT_TRUE(tree.FindByCondition(kSession, true, path, TZEBBTreeCondition::GreaterOrEqual,
                                     t.Key(7).data()));
    EXPECT_EQ(t.EntryAt(path), std::make_pair(7, TZEBRecordID{0, 0}));
    ASSERT_TRUE(tree.FindByCondition(kSession, false, path, TZEBBTreeCondition::LowerOrEqual,
                                     t.Key(7).data()));
    EXPECT_EQ(t.EntryAt(path), std::make_pair(7, TZEBRecordID{199, 0}));
    // 3 is the lowest key in the tree, so nothing is lower than it.
    EXPECT_FALSE(
        tree.FindByCondition(kSession, true, path, TZEBBTreeCondition::Lower, t.Key(3).data()));
}

// An equal search takes the children to visit from the separators its
// bisection compared: with runs of equal keys of every length over a tree
// three levels deep, it must still land on the first (forward) or last
// (backward) entry of each run, and find nothing for a key between runs.
TEST(BTree, EqualSearchesLandOnTheEdgesOfEachRun) {
    IntTree t({128, 40, false});
    std::vector<std::pair<std::int32_t, std::int32_t>> runs;  // key, entries
    std::int32_t id = 0;
    for (std::int32_t k = 0; k < 60; ++k) {
        // Run lengths (k*7)%13 go from 0 to 12. For example, k=0 has no entries, k=1 puts 7
        // entries with ids 0..6 under key 3, and k=2 puts 1 entry with id 7 under key 6.
        const std::int32_t length = (k * 7) % 13;
        for (std::int32_t j = 0; j < length; ++j) t.Insert(3 * k, {id++, 0});
        if (length > 0) runs.emplace_back(3 * k, length);
    }
    TZEBBTree tree = t.Tree();
    tree.CheckIntegrity(kSession);
    std::int32_t first_id = 0;
    std::size_t run = 0;
    // The probes cover every key from -1 to 180, so both present runs and the gaps between them
    // are searched.
    for (std::int32_t probe = -1; probe <= 3 * 60; ++probe) {
        SCOPED_TRACE(probe);
        // runs is in key order, so the index advances only when the probe reaches the next run's
        // key.
        const bool present = run < runs.size() && runs[run].first == probe;
        for (const bool forward : {true, false}) {
            TZEBKeyPath path;
            ASSERT_EQ(tree.FindByCondition(kSession, forward, path, TZEBBTreeCondition::Equal,
                                           t.Key(probe).data()),
                      present);
            if (!present) continue;
            // For probe 3, the forward search must land on id 0 and the backward one on id 6. For
            // probe 6, both searches land on id 7.
            const std::int32_t want = forward ? first_id : first_id + runs[run].second - 1;
            EXPECT_EQ(t.EntryAt(path), std::make_pair(probe, TZEBRecordID{want, 0}));
        }
        if (present) first_id += runs[run++].second;
    }
    TZEBKeyPath path;
    ASSERT_TRUE(tree.Last(kSession, path));
    // The last path has at least three levels, which confirms that the runs crossed nodes as well
    // as leaves.
    EXPECT_GE(path.Count(), 3);
}

// A search may hand over the entry it ends on, read while the leaf was at
// hand: it must be the entry the path names, for every condition and
// direction, and a key too long for the copy is found without one.
TEST(BTree, ASearchHandsOverTheEntryItEndsOn) {
    IntTree t({128, 40, false});
    // Integer division gives keys 0,0,0,2,2,2,…,38,38,38: 60 entries in runs of three.
    for (std::int32_t i = 0; i < 60; ++i) t.Insert(2 * (i / 3), {i, 2});  // 0 0 0 2 2 2 ...
    TZEBBTree tree = t.Tree();
    using C = TZEBBTreeCondition;
    for (const C condition : {C::Equal, C::Lower, C::Greater, C::LowerOrEqual, C::GreaterOrEqual}) {
        for (const bool forward : {true, false}) {
            // The probes lie below all keys, on a key, in a gap (7), on the run at 8, at the top
            // key, and above it.
            for (const std::int32_t probe : {-1, 0, 7, 8, 38, 39, 40}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(condition)) +
                             (forward ? " f " : " b ") + std::to_string(probe));
                TZEBKeyPath path;
                TZEBKeyPath plain_path;
                zeb::TZEBBTreeEntryCopy copy;
                // held starts true so the test can see the search clear it whenever nothing is
                // found.
                copy.held = true;
                const bool found = tree.FindByCondition(kSession, forward, path, condition,
                                                        t.Key(probe).data(), &copy);
                // The same search without a copy must give the same answer and the same path, so
                // handing over the copy does not change where the search ends.
                ASSERT_EQ(found, tree.FindByCondition(kSession, forward, plain_path, condition,
                                                      t.Key(probe).data()));
                ASSERT_EQ(copy.held, found);
                if (!found) continue;
                ASSERT_EQ(TZEBKeyPath::Compare(path, plain_path), 0);
                // The copied key and value must match what a fresh read at that path returns.
                EXPECT_EQ(t.EntryAt(path), std::make_pair(IntTree::ValueOf(copy.key),
                                                          zeb::LoadRecordId(copy.value)));
            }
        }
    }

    MemoryPageManager manager({1024, 40, false});
    RecordLayout layout;
    layout.Add(S::String, 100);
    zeb::TZEBRecordKeyRef key_ref;
    key_ref.BuildFromColumns({layout.Column(0, false, false, 100)});
    key_ref.SetValueSize(zeb::kRecordIdSize);
    // The key for a 100-character string column is longer than the copy can hold, which forces the
    // search to find the entry without filling the copy.
    ASSERT_GT(key_ref.KeySize(), zeb::TZEBBTreeEntryCopy::kMaxKey);
    TZEBBTree long_keys(manager, key_ref, TZEBBTree::CreateTree(manager, key_ref, kSession));
    std::vector<std::uint8_t> key(static_cast<std::size_t>(key_ref.KeySize()));
    auto record = layout.NewRecord();
    for (std::int32_t i = 0; i < 30; ++i) {
        // Keys are ninety 'a's followed by 10..39, so they arrive already in sorted order.
        layout.SetText(record, 0, std::string(90, 'a') + std::to_string(i + 10));
        key_ref.BuildKey(record.data(), key.data());
        TZEBKeyPath path;
        long_keys.Insert(kSession, key.data(), path, StoredId({i, 0}).data());
    }
    TZEBKeyPath path;
    zeb::TZEBBTreeEntryCopy copy;
    // key still holds the last key built (i = 29), so the search finds it, but copy.held stays
    // false.
    EXPECT_TRUE(long_keys.FindByCondition(kSession, true, path, C::Equal, key.data(), &copy));
    EXPECT_FALSE(copy.held);
}

// Runs of equal keys span several leaves, so the nodes above them hold equal
// separators and only the record ids place an entry. Entries that arrive
// after the last one take a shortcut down the right edge; every other order
// must still find its own leaf.
TEST(BTree, EqualKeysTakeTheirPlaceByRecordIdInAnyOrder) {
    const std::vector<std::pair<const char*, std::vector<std::int32_t>>> orders = [] {
        std::vector<std::int32_t> up(120), down(120), zigzag;
        for (std::int32_t i = 0; i < 120; ++i) {
            up[i] = i;
            down[i] = 119 - i;
        }
        // Small and large ids by turns: each entry goes to one end or the other.
        for (std::int32_t i = 0; i < 60; ++i) {
            // Pushes 60, 59, 61, 58, …, 119, 0, so each new id lies beyond one end of the ids
            // already in the run.
            zigzag.push_back(60 + i);
            zigzag.push_back(59 - i);
        }
        return std::vector<std::pair<const char*, std::vector<std::int32_t>>>{
            {"ascending", up}, {"descending", down}, {"zigzag", zigzag}};
    }();
    for (const auto& [name, ids] : orders) {
        SCOPED_TRACE(name);
        IntTree t({128, 40, false});  // 8 entries per leaf
        for (const std::int32_t i : ids) {
            t.Insert(5, {i, 0});
            // A key below and one above the run keep neighbours on both sides.
            if (i % 10 == 0) t.Insert(i % 20 == 0 ? 4 : 6, {i, 0});
        }
        TZEBBTree tree = t.Tree();
        tree.CheckIntegrity(kSession);
        const auto walked = t.Walk(true);
        ASSERT_TRUE(std::is_sorted(walked.begin(), walked.end()));
        // The 120 entries with key 5 plus one key-4 or key-6 entry for each id divisible by 10 (0,
        // 10, …, 110) make 132 entries.
        ASSERT_EQ(walked.size(), 120u + 12u);
        for (const std::int32_t i : ids) {
            TZEBKeyPath path;
            ASSERT_TRUE(tree.FindEntry(kSession, t.Key(5).data(), path, StoredId({i, 0}).data()))
                << i;
        }
        // The id inserted last, which is 119 when ascending and 0 for the other two orders, cannot
        // be inserted again.
        EXPECT_EQ(EngineErrorCode([&] {
                      t.Insert(5, {ids.back(), 0});
                  }),
                  zeb::storage_error::kIndexEntryExists.Code);
        // 119 is the run's highest id and so its last entry in tree order. A second copy of it is
        // refused too, in every order.
        EXPECT_EQ(EngineErrorCode([&] {
                      t.Insert(5, {119, 0});
                  }),
                  zeb::storage_error::kIndexEntryExists.Code);
    }
}

// A delete may start from the path of the delete before it. Whatever
// happened to the tree in between (splits, merges, other deletes, a path of
// another tree), each delete must take out exactly its own entry.
TEST(BTree, DeletesFromTheLastDeletesPathTakeOutTheirOwnEntry) {
    using Entry = std::pair<std::int32_t, TZEBRecordID>;
    // One delete order per case, with flags for changing the tree between deletes and for vouching
    // for the previous way down.
    struct Case {
        const char* name;
        std::vector<std::int32_t> order;  // ids of key 5, in the order deleted
        bool disturb;                     // inserts and deletes elsewhere between two deletes
        // The caller vouches for the last way while nothing else changed the
        // tree and that delete kept the tree's shape.
        bool vouch = false;
        // Vouched deletes descend through node copies, kept as long as the
        // way is vouched for.
        bool copies = false;
    };
    std::vector<std::int32_t> up(120), down(120), shuffled(120);
    // One statement fills up with 0..119, down with 119..0 by its reversed index, and shuffled
    // with 0..119 before the shuffle.
    for (std::int32_t i = 0; i < 120; ++i) up[i] = down[119 - i] = shuffled[i] = i;
    // A fixed seed makes the shuffled order the same on every run.
    std::mt19937 rng(11);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    const std::vector<Case> cases = {
        {"ascending", up, false},
        {"descending", down, false},
        {"shuffled", shuffled, false},
        {"ascending, tree changed between", up, true},
        {"shuffled, tree changed between", shuffled, true},
        {"ascending, way vouched for", up, false, true},
        {"descending, way vouched for", down, false, true},
        {"shuffled, way vouched for", shuffled, false, true},
        {"ascending, vouched, tree changed between", up, true, true},
        {"ascending, node copies", up, false, true, true},
        {"descending, node copies", down, false, true, true},
        {"shuffled, node copies", shuffled, false, true, true},
        {"shuffled, node copies, tree changed between", shuffled, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntTree t({128, 40, false});  // 8 entries per leaf
        std::set<Entry> model;
        const auto insert = [&](std::int32_t key, TZEBRecordID id) {
            t.Insert(key, id);
            model.insert({key, id});
        };
        // Runs of key 4 and key 6 surround the 120 entries with key 5, so the deletes happen
        // inside a run that has neighbours on both sides.
        for (std::int32_t i = 0; i < 30; ++i) insert(4, {i, 0});
        for (std::int32_t i = 0; i < 120; ++i) insert(5, {i, 0});
        for (std::int32_t i = 0; i < 30; ++i) insert(6, {i, 0});
        TZEBKeyPath near;
        // The first path comes from another tree (with the same root page
        // number, each in its own pages): it must lead nowhere wrong.
        IntTree other({128, 40, false});
        for (std::int32_t i = 0; i < 40; ++i) other.Insert(5, {i, 0});
        TZEBKeyPath other_path;
        // This delete leaves near holding a path through the other tree, which the first delete in
        // t then starts from.
        ASSERT_TRUE(other.Tree().Delete(kSession, t.Key(5).data(), other_path,
                                        StoredId({3, 0}).data(), &near));
        std::int32_t step = 0;
        // kept_shape starts false, so the first delete in each case is never vouched for.
        bool kept_shape = false;
        zeb::TZEBBTreeNodeCopies copies;
        bool near_lacked = false;
        for (const std::int32_t i : c.order) {
            TZEBKeyPath path;
            // A delete is vouched for only in vouching cases, and only when the previous delete
            // kept the tree's shape and nothing changed the tree since.
            const bool current = c.vouch && kept_shape;
            TZEBBTree tree = t.Tree();
            // The node copies are dropped whenever the way is not vouched for, so they never
            // outlive a change to the tree.
            if (!current) copies.Clear();
            if (c.copies && current) tree.UseNodeCopies(&copies);
            // near is both read and updated here, and kept_shape and near_lacked report back what
            // this delete did for the next iteration.
            ASSERT_TRUE(tree.Delete(kSession, t.Key(5).data(), path, StoredId({i, 0}).data(), &near,
                                    current, &kept_shape, &near_lacked))
                << i;
            model.erase({5, TZEBRecordID{i, 0}});
            if (c.disturb) {
                ++step;
                // Every third step inserts a key-4 entry with id 1000 + step, which can split
                // leaves under the saved path.
                if (step % 3 == 0) {
                    insert(4, {1000 + step, 0});
                    kept_shape = false;
                }
                // Every fourth step deletes a key-6 entry with id step/4, which runs from 1 to 29.
                // The bound keeps the ids within those inserted.
                if (step % 4 == 0 && step / 4 < 30) {
                    ASSERT_TRUE(t.Delete(6, {step / 4, 0}));
                    model.erase({6, TZEBRecordID{step / 4, 0}});
                    kept_shape = false;
                }
            }
            // An entry already gone is not found again, and changes nothing.
            TZEBKeyPath unused;
            // The repeat delete must find nothing. Vouching cases give it a throwaway path so near
            // still holds the way of the real delete for the next one.
            EXPECT_FALSE(t.Tree().Delete(kSession, t.Key(5).data(), path, StoredId({i, 0}).data(),
                                         c.vouch ? &unused : &near));
            t.Tree().CheckIntegrity(kSession);
            const auto walked = t.Walk(true);
            // After every delete, the walk must equal the model exactly, so a delete that removed
            // a neighbouring entry shows up at once.
            ASSERT_EQ(std::vector<Entry>(model.begin(), model.end()), walked) << i;
        }
    }
}

TEST(BTree, StepsStopAtTheEndsAndLeaveThePath) {
    IntTree t({128, 40, false});
    for (std::int32_t i = 0; i < 50; ++i) t.Insert(i, {i, 0});
    TZEBBTree tree = t.Tree();
    TZEBKeyPath path;
    ASSERT_TRUE(tree.Last(kSession, path));
    TZEBKeyPath before;
    before.Assign(path);
    // Next past the last entry returns false, and the path compares equal to its copy taken before
    // the step.
    EXPECT_FALSE(tree.Next(kSession, path));
    EXPECT_EQ(TZEBKeyPath::Compare(before, path), 0);
    ASSERT_TRUE(tree.First(kSession, path));
    // Prior before the first entry likewise fails and leaves the path on key 0.
    EXPECT_FALSE(tree.Prior(kSession, path));
    EXPECT_EQ(t.EntryAt(path).first, 0);
    TZEBKeyPath empty;
    // Stepping from a path that was never positioned raises this error code, and reading at such a
    // path raises the one after it.
    EXPECT_EQ(EngineErrorCode([&] { tree.Next(kSession, empty); }), 20069);
    EXPECT_EQ(EngineErrorCode([&] { t.EntryAt(empty); }), 20068);

    // Positions numbered and walked back by number reach the same entry.
    ASSERT_TRUE(tree.FindEntry(kSession, t.Key(33).data(), path, StoredId({33, 0}).data()));
    TZEBKeyPath by_number;
    // The position is turned into a number with the tree's fan-out and back again. Reading at the
    // rebuilt path must reach key 33.
    by_number.FromNumber(path.ToNumber(tree.GetFanOut()), tree.GetFanOut());
    std::vector<std::uint8_t> key(t.key_ref.KeySize());
    // Six bytes to receive the record id read at the rebuilt position.
    std::uint8_t value[6];
    tree.ReadEntryByPosition(kSession, by_number, key.data(), value);
    EXPECT_EQ(IntTree::ValueOf(key.data()), 33);
    // Key 33 is the 34th of 50 entries, about two thirds of the way through, so the estimate must
    // fall between 0.5 and 0.8.
    EXPECT_GT(path.ApproxPosition(), 0.5);
    EXPECT_LT(path.ApproxPosition(), 0.8);
}

TEST(BTree, RefusesADuplicateEntryAndAnOversizedKey) {
    IntTree t({128, 40, false});
    t.Insert(1, {1, 0});
    // Inserting the same key and record id a second time raises the entry-exists error.
    EXPECT_EQ(EngineErrorCode([&] {
                  t.Insert(1, {1, 0});
              }),
              zeb::storage_error::kIndexEntryExists.Code);

    MemoryPageManager manager({4096, 40, false});
    RecordLayout layout;
    // A 2100-character string key on 4096-byte pages makes CreateTree raise this code, and the
    // manager is left without any page.
    layout.Add(S::String, 2100);
    zeb::TZEBRecordKeyRef key_ref;
    key_ref.BuildFromColumns({layout.Column(0, false, false, 2100)});
    key_ref.SetValueSize(zeb::kRecordIdSize);
    EXPECT_EQ(EngineErrorCode([&] { TZEBBTree::CreateTree(manager, key_ref, kSession); }), 20035);
    EXPECT_EQ(manager.GetPageCount(), 0);
}

TEST(BTree, FreeingAndEmptyingATree) {
    IntTree t({128, 40, false});
    // i % 13 gives keys 0..12, about 31 entries each, which is enough for many pages.
    for (std::int32_t i = 0; i < 400; ++i) t.Insert(i % 13, {i, 0});
    t.manager.ApplyChanges(kSession);
    TZEBBTree tree = t.Tree();
    // EmptyTree keeps the root page, so one page remains and the tree takes inserts again right
    // away.
    tree.EmptyTree(kSession);
    t.manager.ApplyChanges(kSession);
    EXPECT_EQ(t.manager.GetPageCount(), 1);
    EXPECT_TRUE(t.Walk(true).empty());
    tree.CheckIntegrity(kSession);
    t.Insert(5, {1, 1});
    EXPECT_EQ(t.Walk(true).size(), 1u);

    for (std::int32_t i = 0; i < 400; ++i) t.Insert(i, {i, 2});
    // FreeSubtree releases every page, the root included, so nothing remains after the changes
    // apply.
    tree.FreeSubtree(kSession, false);
    t.manager.ApplyChanges(kSession);
    EXPECT_EQ(t.manager.GetPageCount(), 0);
    // A handle with root -1 has no pages, and freeing it is expected not to raise.
    TZEBBTree none(t.manager, t.key_ref, -1);
    none.FreeSubtree(kSession, false);
}

// Damaged pages: the stored bytes are changed behind the cache's back.
class DamagedTree : public ::testing::Test {
  protected:
    DamagedTree() : t({128, 40, false}) {
        for (std::int32_t i = 0; i < 60; ++i) t.Insert(i, {i, 0});
        // With the cache limit at zero and the changes applied, the tests expect later fetches to
        // see edits made to the stored page bytes.
        t.manager.SetCacheLimit(0);
        t.manager.ApplyChanges(kSession);
        zeb::TZEBBTreePage root =
            zeb::TZEBBTreePage::FetchPage(t.manager, t.key_ref, kSession, t.root);
        // The root's first child, and through First's path the first leaf and its right neighbour,
        // give the tests pages to damage.
        first_child = root.ChildAt(0);
        root.ReleasePage();
        TZEBKeyPath path;
        t.Tree().First(kSession, path);
        first_leaf = path.At(path.Count() - 1).PageNo;
        zeb::TZEBBTreePage leaf =
            zeb::TZEBBTreePage::FetchPage(t.manager, t.key_ref, kSession, first_leaf);
        second_leaf = leaf.NextPage();
    }
    // The stored bytes are writable only through the const_cast. The pointer skips the first 40
    // bytes, the same 40 the geometry reserves.
    std::uint8_t* Stored(std::int32_t page_no) {
        return const_cast<std::uint8_t*>(t.manager.StoredPage(page_no)) + 40;
    }
    // Searches for the last and the first entry so that a fault on either edge of the tree is
    // reached, and returns the code that EngineErrorCode reports.
    std::int32_t FindError() {
        return EngineErrorCode([&] {
            TZEBKeyPath path;
            t.Tree().FindEntry(kSession, t.Key(59).data(), path, StoredId({59, 0}).data());
            t.Tree().FindEntry(kSession, t.Key(0).data(), path, StoredId({0, 0}).data());
        });
    }
    IntTree t;
    std::int32_t first_child = -1;
    std::int32_t first_leaf = -1;
    std::int32_t second_leaf = -1;
};

TEST_F(DamagedTree, AnEntryCountBeyondThePageRaises) {
    // Writes 60000 into the child page's header at offset 14, far more entries than a page can
    // hold, which must make the search raise code 20026.
    zeb::StoreU16(Stored(first_child) + 14, 60000);
    EXPECT_EQ(FindError(), 20026);
}

TEST_F(DamagedTree, AForeignKeySizeRaises) {
    // Writes 7 into the child page's header at offset 12, which must also make the search raise
    // code 20026.
    zeb::StoreU16(Stored(first_child) + 12, 7);
    EXPECT_EQ(FindError(), 20026);
}

TEST_F(DamagedTree, ChildLinksThatCannotBePagesRaise) {
    zeb::TZEBBTreePage probe =
        zeb::TZEBBTreePage::FetchPage(t.manager, t.key_ref, kSession, t.root);
    const std::int32_t entries = probe.EntryCount();
    probe.ReleasePage();
    ASSERT_GE(entries, 2);
    std::uint8_t* root = Stored(t.root);
    // Each root entry holds five key bytes followed by a four-byte child link.
    const int entry_size = 5 + 4;
    // 18 is where the entries start, and entries − 1 picks the root's last entry, so +5 lands on
    // its child link. A negative page number there must raise.
    zeb::StoreI32(root + 18 + entry_size * (entries - 1) + 5, -7);
    EXPECT_EQ(FindError(), 20026);
    // A link pointing back to the root itself must raise as well, rather than being followed.
    zeb::StoreI32(root + 18 + entry_size * (entries - 1) + 5, t.root);
    EXPECT_EQ(FindError(), 20026);
}

TEST_F(DamagedTree, IntegrityCheckNamesOrderAndLinkFaults) {
    t.Tree().CheckIntegrity(kSession);
    std::uint8_t* leaf = Stored(first_leaf);
    // Swap the keys of the first two entries.
    std::uint8_t a[5];
    // Entries are 11 bytes apart, so this swaps the 5-byte keys of the first two entries and
    // leaves their record ids in place.
    std::memcpy(a, leaf + 18, 5);
    std::memcpy(leaf + 18, leaf + 18 + 11, 5);
    std::memcpy(leaf + 18 + 11, a, 5);
    EXPECT_EQ(EngineErrorCode([&] { t.Tree().CheckIntegrity(kSession); }), 20028);
    // Putting the keys back must make the check pass again, so the earlier failure came only from
    // the swap.
    std::memcpy(leaf + 18 + 11, leaf + 18, 5);
    std::memcpy(leaf + 18, a, 5);
    t.Tree().CheckIntegrity(kSession);

    // The second leaf's prior link no longer names the first leaf, which must be reported with its
    // own code.
    zeb::StoreI32(Stored(second_leaf) + 2, 9999);  // PriorPage
    EXPECT_EQ(EngineErrorCode([&] { t.Tree().CheckIntegrity(kSession); }), 20033);
    zeb::StoreI32(Stored(second_leaf) + 2, first_leaf);
    // The prior link is restored first, then the first leaf's next link is cut to -1, which must
    // be reported with a different code.
    zeb::StoreI32(Stored(first_leaf) + 6, -1);  // NextPage
    EXPECT_EQ(EngineErrorCode([&] { t.Tree().CheckIntegrity(kSession); }), 20034);
    // Walking off the damaged link names it too.
    TZEBKeyPath path;
    ASSERT_TRUE(t.Tree().First(kSession, path));
    // Moves the path onto the first leaf's last entry, so Next has to follow the broken next link.
    path.At(path.Count() - 1).EntryNo = path.At(path.Count() - 1).EntryCount - 1;
    EXPECT_EQ(EngineErrorCode([&] { t.Tree().Next(kSession, path); }), 20070);
}

}  // namespace btree_test

namespace btree_test {

// A root over a node whose only child link points back to itself, beside a
// leaf of one entry. Deleting that entry leaves the root with the one node,
// whose level the root takes over: the self link must be refused, not followed
// level after level for ever.
TEST(BTree, ASelfLinkedOnlyChildStopsTheRootCollapse) {
    PageMap map({64, 0, false});
    std::int32_t node_no = -1;
    std::int32_t leaf_no = -1;
    {
        // The zeroed key doubles as the node entry's key. It is then reused for the leaf's key
        // 100.
        std::uint8_t key[4] = {};
        std::uint8_t link[4];
        zeb::TZEBBTreePage node = zeb::TZEBBTreePage::NewPage(map.manager, map.key_ref, kSession);
        node_no = node.GetPageNo();
        zeb::StoreI32(link, node_no);
        // The node's only entry links to the node itself, so descending through it never reaches a
        // leaf.
        node.InsertEntry(0, key, link);
        zeb::TZEBBTreePage leaf = zeb::TZEBBTreePage::NewPage(map.manager, map.key_ref, kSession);
        leaf_no = leaf.GetPageNo();
        leaf.SetIsLeaf(true);
        const std::uint8_t amount[2] = {1, 0};
        zeb::StoreI32(key, 100);
        leaf.InsertEntry(0, key, amount);
        // The node and the leaf are chained as neighbours in the same level.
        node.SetNextPage(leaf_no);
        leaf.SetPriorPage(node_no);
        zeb::TZEBBTreePage root =
            zeb::TZEBBTreePage::FetchPage(map.manager, map.key_ref, kSession, map.root);
        root.SetIsLeaf(false);
        zeb::StoreI32(link, node_no);
        // The root's first entry is written without a key, and its second entry points to the leaf
        // under key 100.
        root.InsertEntry(0, nullptr, link);
        zeb::StoreI32(link, leaf_no);
        root.InsertEntry(1, key, link);
        for (zeb::TZEBBTreePage* page : {&node, &leaf, &root}) page->MarkModified();
    }
    map.manager.ApplyChanges(kSession);
    // Deleting 100 empties the leaf and leaves the root with only the self-linked node, which must
    // raise the damaged-entry error.
    EXPECT_EQ(EngineErrorCode([&] { map.Delete(100); }),
              zeb::storage_error::kIndexEntryDamaged.Code);
    // Nothing was removed more than once.
    std::vector<std::int32_t> removed = map.manager.SessionRemovedPages(kSession);
    std::sort(removed.begin(), removed.end());
    // After sorting, adjacent_find finds any page number listed twice among the pages the session
    // removed.
    EXPECT_EQ(std::adjacent_find(removed.begin(), removed.end()), removed.end());
    // The session's page changes are thrown away after the failed delete.
    map.manager.DiscardSessionPages(kSession);
}

// ---- Building a tree from sorted entries -------------------------------------------------------

TEST(BTree, ATreeBuiltFromSortedEntriesIsWholeAndTakesChanges) {
    // 8 leaf entries and 7 node entries a page: 600 entries need four levels.
    for (const std::int32_t count : {0, 1, 8, 9, 57, 600}) {
        SCOPED_TRACE(count);
        IntTree t({128, 40, false});
        std::vector<std::pair<std::int32_t, TZEBRecordID>> model;
        std::vector<std::uint8_t> entries;
        // Each entry is the key bytes followed by the stored record id, laid end to end in one
        // buffer.
        const std::size_t entry_size = t.key_ref.KeySize() + zeb::kRecordIdSize;
        for (std::int32_t i = 0; i < count; ++i) {
            // Runs of equal keys, some NULL, cross the leaves.
            const std::int32_t value = i < 5 ? IntTree::kNull : i / 3;
            const TZEBRecordID id{i, 2};
            model.emplace_back(value, id);
            const std::vector<std::uint8_t> key = t.Key(value);
            entries.insert(entries.end(), key.begin(), key.end());
            const auto stored = StoredId(id);
            entries.insert(entries.end(), stored.begin(), stored.end());
        }
        // The callback returns a pointer to the i-th entry, taken from the i × entry_size offset
        // into the buffer.
        t.Tree().BuildFromSorted(kSession, count, [&](std::int64_t i) {
            return static_cast<const std::uint8_t*>(entries.data() + i * entry_size);
        });
        t.Tree().CheckIntegrity(kSession);
        // model is in input order, which is also tree order, so both walks must match it directly
        // or reversed.
        EXPECT_EQ(t.Walk(true), model);
        auto backwards = model;
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_EQ(t.Walk(false), backwards);
        for (const auto& [value, id] : model) {
            TZEBKeyPath path;
            ASSERT_TRUE(
                t.Tree().FindEntry(kSession, t.Key(value).data(), path, StoredId(id).data()));
        }
        // The full pages split and the last ones merge as in any other tree.
        for (std::int32_t i = 0; i < count; i += 2) {
            ASSERT_TRUE(t.Delete(model[static_cast<std::size_t>(i)].first,
                                 model[static_cast<std::size_t>(i)].second));
        }
        // Forty more entries with keys 0..6 and record ids 1000 and up go back into the built
        // pages.
        for (std::int32_t i = 0; i < 40; ++i) t.Insert(i % 7, {1000 + i, 0});
        t.Tree().CheckIntegrity(kSession);
        EXPECT_EQ(t.Walk(true).size(), static_cast<std::size_t>(count / 2 + 40));
    }
}

TEST(BTree, OnlyAnEmptyTreeIsBuiltFromSortedEntries) {
    IntTree t({128, 40, false});
    t.Insert(1, {1, 0});
    const std::vector<std::uint8_t> entry(t.key_ref.KeySize() + zeb::kRecordIdSize);
    // A tree that already holds an entry is refused with code 20020.
    EXPECT_EQ(EngineErrorCode([&] {
                  t.Tree().BuildFromSorted(kSession, 1, [&](std::int64_t) { return entry.data(); });
              }),
              20020);
    // The refused build leaves the one existing entry in place.
    EXPECT_EQ(t.Walk(true).size(), 1u);
}

// ---- Searches over one integer column of each width -------------------------------------

// A key column of one integer type, keys built from int64 values (nullopt: NULL).
struct IntColumn {
    S type;
    // low and high bound the values the column type can hold, and IntValues draws from this range.
    std::int64_t low;
    std::int64_t high;
};

// Writes the value's raw bytes at the column's offset in the width of its type. Integer and every
// type without its own case, such as Date, are stored as 32 bits.
std::vector<std::uint8_t> IntKey(const zeb::TZEBRecordKeyRef& key_ref, const RecordLayout& layout,
                                 std::optional<std::int64_t> value) {
    auto record = layout.NewRecord();
    if (!value) {
        layout.SetNull(record, 0);
    } else {
        std::uint8_t* p = record.data() + layout.At(0).offset;
        switch (layout.At(0).type) {
            case S::ShortInt:
                *p = static_cast<std::uint8_t>(static_cast<std::int8_t>(*value));
                break;
            case S::Byte:
                *p = static_cast<std::uint8_t>(*value);
                break;
            case S::SmallInt:
                zeb::StoreI16(p, static_cast<std::int16_t>(*value));
                break;
            case S::Word:
                zeb::StoreU16(p, static_cast<std::uint16_t>(*value));
                break;
            case S::Cardinal:
                zeb::StoreU32(p, static_cast<std::uint32_t>(*value));
                break;
            case S::LargeInt:
                zeb::StoreI64(p, *value);
                break;
            default:
                zeb::StoreI32(p, static_cast<std::int32_t>(*value));
                break;
        }
    }
    std::vector<std::uint8_t> key(static_cast<std::size_t>(key_ref.KeySize()));
    // BuildKey and SetLastRecordBuffer are called through a cast because the function takes the
    // key reference as const.
    const_cast<zeb::TZEBRecordKeyRef&>(key_ref).BuildKey(record.data(), key.data());
    const_cast<zeb::TZEBRecordKeyRef&>(key_ref).SetLastRecordBuffer(nullptr);
    return key;
}

const std::vector<IntColumn> kIntColumns = {
    {S::ShortInt, INT8_MIN, INT8_MAX},   {S::Byte, 0, UINT8_MAX},
    {S::SmallInt, INT16_MIN, INT16_MAX}, {S::Word, 0, UINT16_MAX},
    {S::Integer, INT32_MIN, INT32_MAX},  {S::Cardinal, 0, UINT32_MAX},
    {S::LargeInt, INT64_MIN, INT64_MAX}, {S::Date, -800000, 3000000}};

// Values from the edges of the type, around zero and at random in its range.
std::vector<std::optional<std::int64_t>> IntValues(const IntColumn& column, std::mt19937_64& random,
                                                   int count) {
    // Always includes NULL, both ends of the range and the values one step inside them.
    std::vector<std::optional<std::int64_t>> values = {std::nullopt, column.low, column.low + 1,
                                                       column.high, column.high - 1};
    // Small values near byte and word boundaries are added only when the type's range holds them.
    for (const std::int64_t v : {-2, -1, 0, 1, 2, 127, 128, 255, 256, 65535, 65536})
        if (v >= column.low && v <= column.high) values.push_back(v);
    std::uniform_int_distribution<std::int64_t> any(column.low, column.high);
    std::uniform_int_distribution<std::int64_t> near(-40, 40);
    while (static_cast<int>(values.size()) < count) {
        // About half the random values come from anywhere in the range and half from −40..40, so
        // nearby values also repeat.
        const std::int64_t v = random() % 2 ? any(random) : near(random);
        // The clamp keeps near-zero draws inside unsigned ranges, so −40 becomes 0 for Byte.
        values.push_back(std::clamp(v, column.low, column.high));
    }
    return values;
}

// The in-place compare of a one-column integer key must answer what the
// general typed compare answers for every pair of keys, and stand aside for
// a descending column, a NULL searched key and a key of two columns.
TEST(BTree, IntegerKeyProbeComparesAsTheTypedKeys) {
    std::mt19937_64 random(39);
    for (const IntColumn& type : kIntColumns) {
        SCOPED_TRACE(static_cast<int>(type.type));
        RecordLayout layout;
        layout.Add(type.type);
        const auto values = IntValues(type, random, 60);
        for (const bool descending : {false, true}) {
            zeb::TZEBRecordKeyRef key_ref;
            key_ref.BuildFromColumns({layout.Column(0, descending)});
            key_ref.SetValueSize(zeb::kRecordIdSize);
            // Typed keys must be available, since the probe is checked against CompareTypedKeys.
            ASSERT_TRUE(key_ref.HasTypedKeys());
            for (const auto& a : values) {
                const auto key = IntKey(key_ref, layout, a);
                const zeb::TZEBIntKeyProbe probe(key_ref, key.data());
                // The probe is ready only for an ascending column and a non-NULL searched key.
                // Otherwise it stands aside and is not compared.
                ASSERT_EQ(probe.Ready(), !descending && a.has_value());
                if (!probe.Ready()) continue;
                for (const auto& b : values) {
                    const auto entry = IntKey(key_ref, layout, b);
                    // For every entry key b, including NULL, the probe's answer must equal the
                    // typed compare's.
                    ASSERT_EQ(probe.Compare(entry.data()),
                              key_ref.CompareTypedKeys(key.data(), entry.data()))
                        << (a ? *a : -1) << " against " << (b ? std::to_string(*b) : "NULL");
                }
            }
        }
    }
    RecordLayout two;
    two.Add(S::Integer).Add(S::Integer);
    zeb::TZEBRecordKeyRef key_ref;
    key_ref.BuildFromColumns({two.Column(0), two.Column(1)});
    const std::vector<std::uint8_t> key(static_cast<std::size_t>(key_ref.KeySize()));
    // Two columns keep the probe from being ready, even for an all-zero key.
    EXPECT_FALSE(zeb::TZEBIntKeyProbe(key_ref, key.data()).Ready());
    // Limiting the compare to the first column makes the same two-column key ready again.
    zeb::ScopedCompareColumns first_only(key_ref, 1);
    EXPECT_TRUE(zeb::TZEBIntKeyProbe(key_ref, key.data()).Ready());
}

// Every search of a tree over one integer column, ascending or descending,
// one to three levels deep, with NULLs and runs of equal keys, must land
// where a sorted model of its entries says, while entries come and go
// between the searches.
TEST(BTree, IntegerKeySearchesAgreeWithASortedModel) {
    using C = TZEBBTreeCondition;
    std::mt19937_64 random(7);
    for (const IntColumn& type : kIntColumns) {
        for (const bool descending : {false, true}) {
            for (const int entries : {6, 40, 400}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(type.type)) +
                             (descending ? " descending " : " ") + std::to_string(entries));
                RecordLayout layout;
                layout.Add(type.type);
                // Small 160-byte pages let 400 entries reach three levels.
                MemoryPageManager manager({160, 40, false});
                zeb::TZEBRecordKeyRef key_ref;
                key_ref.BuildFromColumns({layout.Column(0, descending)});
                key_ref.SetValueSize(zeb::kRecordIdSize);
                const std::int32_t root = TZEBBTree::CreateTree(manager, key_ref, kSession);
                TZEBBTree tree(manager, key_ref, root);
                // The tree's order of two values: NULL first, reversed when descending.
                const auto before = [&](const std::optional<std::int64_t>& a,
                                        const std::optional<std::int64_t>& b) {
                    const bool less = !a ? b.has_value() : (b && *a < *b);
                    const bool greater = !b ? a.has_value() : (a && *b < *a);
                    return descending ? greater : less;
                };
                // Drawing inserts from entries/3 + 6 values makes equal keys and runs of them
                // certain.
                const auto values = IntValues(type, random, entries / 3 + 6);
                // The entries in tree order: equal keys by record id.
                using Entry = std::pair<std::optional<std::int64_t>, std::int32_t>;
                std::vector<Entry> model;
                // Entries with equal keys are ordered by record id, as in the tree.
                const auto entry_before = [&](const Entry& a, const Entry& b) {
                    if (before(a.first, b.first)) return true;
                    return !before(b.first, a.first) && a.second < b.second;
                };
                // key_before and key_after compare an entry with a bare value, for lower_bound and
                // upper_bound.
                const auto key_before = [&](const Entry& a, const std::optional<std::int64_t>& v) {
                    return before(a.first, v);
                };
                const auto key_after = [&](const std::optional<std::int64_t>& v, const Entry& a) {
                    return before(v, a.first);
                };
                std::int32_t next_id = 0;
                std::vector<Entry> stored;
                const auto insert = [&](const std::optional<std::int64_t>& v) {
                    TZEBKeyPath path;
                    tree.Insert(kSession, IntKey(key_ref, layout, v).data(), path,
                                StoredId({next_id, 0}).data());
                    stored.emplace_back(v, next_id++);
                    const Entry e{v, next_id - 1};
                    // upper_bound places the new entry after any equal ones, and its id is larger
                    // than any before it, so the model stays in tree order.
                    model.insert(std::upper_bound(model.begin(), model.end(), e, entry_before), e);
                };
                for (int i = 0; i < entries; ++i) insert(values[random() % values.size()]);
                for (int round = 0; round < 3; ++round) {
                    tree.CheckIntegrity(kSession);
                    for (const auto& probe : values) {
                        const auto key = IntKey(key_ref, layout, probe);
                        const auto lo =
                            std::lower_bound(model.begin(), model.end(), probe, key_before);
                        const auto hi =
                            std::upper_bound(model.begin(), model.end(), probe, key_after);
                        // l and h bound the run of entries equal to the probe, and last is the
                        // final index, or −1 when the model is empty.
                        const bool any = !model.empty();
                        // Where each search must land: an index into model, or -1.
                        const auto last = static_cast<std::ptrdiff_t>(model.size()) - 1;
                        const std::ptrdiff_t l = lo - model.begin();
                        const std::ptrdiff_t h = hi - model.begin();
                        struct Want {
                            C condition;
                            bool forward;
                            std::ptrdiff_t at;
                        };
                        // With model [NULL, 1, 1, 3] ascending and probe 1: l = 1, h = 3 and last
                        // = 3. Equal lands on 1 forward and 2 backward, Lower on 0 both ways,
                        // Greater on 3 both ways, and GreaterOrEqual on 1 forward and 3 backward.
                        const Want wants[] = {
                            {C::Equal, true, lo != hi ? l : -1},
                            {C::Equal, false, lo != hi ? h - 1 : -1},
                            {C::Lower, true, any && l > 0 ? 0 : -1},
                            {C::Lower, false, l - 1},
                            {C::LowerOrEqual, true, any && h > 0 ? 0 : -1},
                            {C::LowerOrEqual, false, h - 1},
                            {C::Greater, true, h <= last ? h : -1},
                            {C::Greater, false, h <= last ? last : -1},
                            {C::GreaterOrEqual, true, l <= last ? l : -1},
                            {C::GreaterOrEqual, false, l <= last ? last : -1},
                        };
                        for (const Want& want : wants) {
                            TZEBKeyPath path;
                            const bool found = tree.FindByCondition(kSession, want.forward, path,
                                                                    want.condition, key.data());
                            ASSERT_EQ(found, want.at >= 0)
                                << "condition " << static_cast<int>(want.condition)
                                << (want.forward ? " forward" : " backward") << " for "
                                << (probe ? std::to_string(*probe) : "NULL");
                            if (!found) continue;
                            // The entry found is the one at that place of the model.
                            std::uint8_t id[zeb::kRecordIdSize];
                            // Only the record id is read back, since the ids in the model are
                            // unique.
                            tree.ReadEntryAt(kSession, path, nullptr, id);
                            EXPECT_EQ(
                                zeb::LoadRecordId(id),
                                (TZEBRecordID{model[static_cast<std::size_t>(want.at)].second, 0}))
                                << "condition " << static_cast<int>(want.condition)
                                << (want.forward ? " forward" : " backward") << " for "
                                << (probe ? std::to_string(*probe) : "NULL");
                        }
                        TZEBKeyPath path;
                        // FindEntry with no value must succeed exactly when the probe's key is
                        // present.
                        EXPECT_EQ(tree.FindEntry(kSession, key.data(), path, nullptr), lo != hi);
                    }
                    // Entries come and go between rounds of searches.
                    for (int i = 0; i < entries / 3 && !stored.empty(); ++i) {
                        const std::size_t at = random() % stored.size();
                        const auto [v, id] = stored[at];
                        TZEBKeyPath path;
                        ASSERT_TRUE(tree.Delete(kSession, IntKey(key_ref, layout, v).data(), path,
                                                StoredId({id, 0}).data()));
                        stored.erase(stored.begin() + static_cast<std::ptrdiff_t>(at));
                        // An entry's key and id together are unique, so lower_bound finds exactly
                        // the entry that was deleted.
                        model.erase(std::lower_bound(model.begin(), model.end(), Entry{v, id},
                                                     entry_before));
                    }
                    for (int i = 0; i < entries / 4; ++i) insert(values[random() % values.size()]);
                }
            }
        }
    }
}

}  // namespace btree_test
