// Damaged B-tree pages: real trees are built in the in-memory page store, then
// the stored bytes of some of their pages are flipped and overwritten at random
// behind the cache's back. Walks both ways, searches, the integrity check and a
// change rolled back must each either succeed or raise the index error of what
// they met: never crash, trip a sanitizer, hang or allocate without bound. A
// tree the integrity check passes must also walk in key order.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/pages/btree.h"
#include "tests/support/engine/memory_page_manager.h"
#include "tests/support/engine/record_key_fixture.h"
#include "tests/support/platform/allocation_watch.h"
#include "tests/support/platform/trials.h"

namespace btree_robustness_test {

using testing_support::MemoryPageManager;
using testing_support::RecordLayout;
using testing_support::RecordStore;
using testing_support::StoredId;
using zeb::TZEBBTree;
using zeb::TZEBBTreeCondition;
using zeb::TZEBKeyPath;
using zeb::TZEBRecordID;
using S = zeb::TZEBStorageType;

constexpr std::int32_t kSession = 0;
constexpr std::uint16_t kPageSize = 256;
constexpr std::uint16_t kHeaderSize = 40;
constexpr std::size_t kLargestSoundAllocation = 1024 * 1024;

// What a damaged tree may answer: the index errors, the page errors of the page
// manager and the store, and a record that cannot be read to settle a prefix.
const std::set<std::int32_t> kDamageCodes = {
    10392,                                            // no such page in the store
    20020, 20023, 20024, 20025,                       // internal index errors, duplicate entry
    20026, 20028, 20029, 20030, 20031, 20032, 20033,  // integrity errors
    20034, 20194,                                     //
    20036,                                            // deeper than a key path holds
    20064, 20089, 20153,                              // page number, page read, page type
    20068, 20069, 20070, 20071,                       // positions of a record index
    20099, 20100, 20101, 20102,                       // positions of a page map
    20170,                                            // record of a prefix tie
};

// One tree in a store of its own, with the stored bytes of its healthy state.
struct Fixture {
    Fixture() : manager({kPageSize, kHeaderSize, false}) {}
    virtual ~Fixture() = default;

    TZEBBTree Tree() { return TZEBBTree(manager, *key_ref, root, step_codes); }
    // Keys to look for, some stored and some not, with the value stored with
    // each; FreshValue is stored with no key.
    virtual std::vector<std::uint8_t> ProbeKey(std::int32_t n) = 0;
    virtual std::vector<std::uint8_t> ProbeValue(std::int32_t n) = 0;
    virtual std::vector<std::uint8_t> FreshValue(std::int32_t n) = 0;

    void Commit() {
        manager.ApplyChanges(kSession);
        for (std::int32_t page_no = 0; manager.StoredPage(page_no); ++page_no) {
            if (!manager.IsAllocated(page_no)) continue;
            pages.push_back(page_no);
            const std::uint8_t* stored = manager.StoredPage(page_no);
            healthy.emplace_back(stored, stored + kPageSize);
        }
    }
    std::uint8_t* Stored(std::size_t i) {
        return const_cast<std::uint8_t*>(manager.StoredPage(pages[i]));
    }
    void Heal() {
        for (std::size_t i = 0; i < pages.size(); ++i)
            std::memcpy(Stored(i), healthy[i].data(), kPageSize);
        // With a limit of 0 a release drops every idle page from the cache, so
        // that nothing read before the healing is served again.
        manager.SetCacheLimit(0);
        zeb::TZEBPage* page = manager.GetPage(kSession, root, zeb::kAnyPageType, false);
        manager.ReleasePage(*page);
        manager.SetCacheLimit(1000);
    }

    MemoryPageManager manager;
    zeb::TZEBBTreeKeyRef* key_ref = nullptr;
    std::int32_t root = -1;
    zeb::TZEBBTreeStepCodes step_codes = zeb::kRecordIndexStepCodes;
    std::int32_t entries = 0;
    std::vector<std::int32_t> pages;
    std::vector<std::vector<std::uint8_t>> healthy;
};

// A record index over INTEGER and STRING(30), the text indexed by an 8-byte
// prefix that many values share, so that searches settle ties from records.
struct RecordIndex : Fixture {
    RecordIndex() : store(Layout().Size()) {
        layout = Layout();
        key.BuildFromColumns({layout.Column(0, true), layout.Column(1, false, true, 8)});
        key.SetValueSize(zeb::kRecordIdSize);
        key.SetRecordSource(&store);
        key_ref = &key;
        root = TZEBBTree::CreateTree(manager, key, kSession);
        for (std::int32_t i = 0; i < 150; ++i) {
            const TZEBRecordID id{i * 7 % 150, static_cast<std::uint16_t>(i % 3)};
            auto record = layout.NewRecord();
            if (i % 17 == 0) {
                layout.SetNull(record, 0);
            } else {
                layout.SetInt(record, 0, i % 11);
            }
            layout.SetText(record, 1, "Probe-0" + std::to_string(i * 37 % 1000));
            store.Put(id, record);
            ids.push_back(id);
            TZEBKeyPath path;
            Tree().Insert(kSession, KeyOf(id).data(), path, StoredId(id).data());
        }
        entries = 150;
        Commit();
    }
    static RecordLayout Layout() {
        RecordLayout l;
        l.Add(S::Integer).Add(S::String, 30);
        return l;
    }
    std::vector<std::uint8_t> KeyOf(const TZEBRecordID& id) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(key.KeySize()));
        // Built from the stored record, which outlives the search that settles
        // a prefix tie with it.
        key.BuildKey(store.Get(id).data(), bytes.data());
        return bytes;
    }
    std::vector<std::uint8_t> ProbeKey(std::int32_t n) override {
        return KeyOf(ids[static_cast<std::size_t>(n) % ids.size()]);
    }
    std::vector<std::uint8_t> ProbeValue(std::int32_t n) override {
        return StoredId(ids[static_cast<std::size_t>(n) % ids.size()]);
    }
    std::vector<std::uint8_t> FreshValue(std::int32_t n) override {
        return StoredId({100000 + n, 0});
    }

    RecordLayout layout;
    RecordStore store;
    zeb::TZEBRecordKeyRef key;
    std::vector<TZEBRecordID> ids;
};

// A page map: 4-byte page-number keys with 2-byte amounts.
struct PageMap : Fixture {
    PageMap() {
        key_ref = &key;
        step_codes = zeb::kPageMapStepCodes;
        root = TZEBBTree::CreateTree(manager, key, kSession);
        for (std::int32_t i = 0; i < 250; ++i) {
            TZEBKeyPath path;
            Tree().Insert(kSession, ProbeKey(2 * i).data(), path, ProbeValue(2 * i).data());
        }
        entries = 250;
        Commit();
    }
    // Even page numbers are stored, odd ones are not.
    std::vector<std::uint8_t> ProbeKey(std::int32_t n) override {
        std::vector<std::uint8_t> bytes(4);
        zeb::StoreI32(bytes.data(), n % 500);
        return bytes;
    }
    std::vector<std::uint8_t> ProbeValue(std::int32_t n) override { return Amount(n % 500 % 97); }
    std::vector<std::uint8_t> FreshValue(std::int32_t n) override { return Amount(97 + n % 100); }
    static std::vector<std::uint8_t> Amount(std::int32_t amount) {
        std::vector<std::uint8_t> bytes(2);
        zeb::StoreU16(bytes.data(), static_cast<std::uint16_t>(amount));
        return bytes;
    }

    zeb::TZEBPageKeyRef key;
};

constexpr std::uint32_t kTellingWords[] = {0,      1,       0xFF,       0x100,      0xFFFF,
                                           0x8000, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

// Damages one to three pages of the tree. The B-tree header at the start of the
// data area (18 bytes) is hit more often than the entries behind it; now and
// then the page header is hit too.
void Damage(Fixture& f, std::mt19937& random) {
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const int pages = 1 + static_cast<int>(pick(3));
    for (int p = 0; p < pages; ++p) {
        std::uint8_t* page = f.Stored(pick(f.pages.size()));
        std::size_t at = kHeaderSize + pick(kPageSize - kHeaderSize);
        if (pick(4) == 0) {
            at = kHeaderSize + pick(18);
        } else if (pick(8) == 0) {
            at = pick(kHeaderSize);
        }
        switch (pick(4)) {
            case 0:
                page[at] ^= static_cast<std::uint8_t>(1u << pick(8));
                break;
            case 1:
                page[at] = static_cast<std::uint8_t>(pick(256));
                break;
            case 2: {
                const std::uint32_t word = kTellingWords[pick(std::size(kTellingWords))];
                for (std::size_t k = 0; k < 4 && at + k < kPageSize; ++k)
                    page[at + k] = static_cast<std::uint8_t>(word >> (8 * k));
                break;
            }
            default: {
                // A child link or sibling link turned to another page of the tree.
                const std::int32_t other = f.pages[pick(f.pages.size())];
                for (std::size_t k = 0; k < 4 && at + k < kPageSize; ++k)
                    page[at + k] =
                        static_cast<std::uint8_t>(static_cast<std::uint32_t>(other) >> (8 * k));
                break;
            }
        }
    }
}

// Runs one operation; false when it raised. Anything but an expected index
// error is recorded as a failure.
bool Survives(const char* what, std::string& failure, const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const zeb::EZEBException& e) {
        if (!kDamageCodes.count(e.NativeError()))
            failure = std::string(what) + " raised an unexpected error: " + e.what();
    } catch (const std::exception& e) {
        failure = std::string(what) + " raised a foreign exception: " + e.what();
    }
    return false;
}

// Walks the tree; more steps than it has entries means the walk goes round.
std::vector<std::vector<std::uint8_t>> Walk(Fixture& f, bool forward, std::string& failure) {
    std::vector<std::vector<std::uint8_t>> keys;
    TZEBBTree tree = f.Tree();
    TZEBKeyPath path;
    if (!(forward ? tree.First(kSession, path) : tree.Last(kSession, path))) return keys;
    do {
        std::vector<std::uint8_t> key(static_cast<std::size_t>(f.key_ref->KeySize()));
        tree.ReadEntryAt(kSession, path, key.data(), nullptr, 20068);
        keys.push_back(std::move(key));
        if (keys.size() > 4u * static_cast<std::size_t>(f.entries) + 100) {
            failure = forward ? "a forward walk does not end" : "a backward walk does not end";
            return keys;
        }
    } while (forward ? tree.Next(kSession, path) : tree.Prior(kSession, path));
    return keys;
}

// One round of operations on the damaged tree; `flagged` tells whether the
// integrity check raised.
void Trial(Fixture& f, std::mt19937& random, std::string& failure, bool& flagged) {
    TZEBBTree tree = f.Tree();
    std::vector<std::vector<std::uint8_t>> forward_keys;
    std::vector<std::vector<std::uint8_t>> backward_keys;
    const bool walked =
        Survives("a forward walk", failure, [&] { forward_keys = Walk(f, true, failure); });
    if (!failure.empty()) return;
    const bool walked_back =
        Survives("a backward walk", failure, [&] { backward_keys = Walk(f, false, failure); });
    if (!failure.empty()) return;

    for (std::int32_t n = 0; n < 4 && failure.empty(); ++n) {
        const std::int32_t probe = static_cast<std::int32_t>(random() % 1000);
        const auto key = f.ProbeKey(probe);
        const auto value = n == 3 ? f.FreshValue(probe) : f.ProbeValue(probe);
        Survives("FindEntry", failure, [&] {
            TZEBKeyPath path;
            tree.FindEntry(kSession, key.data(), path, value.data());
        });
        const auto condition = static_cast<TZEBBTreeCondition>(1 + n % 5);
        Survives("FindByCondition", failure, [&] {
            TZEBKeyPath path;
            if (tree.FindByCondition(kSession, n % 2 == 0, path, condition, key.data()))
                tree.ReadEntryAt(kSession, path, nullptr, nullptr);
        });
    }
    if (!failure.empty()) return;
    Survives("FirstKey", failure, [&] {
        std::vector<std::uint8_t> key(static_cast<std::size_t>(f.key_ref->KeySize()));
        tree.FirstKey(kSession, key.data());
        tree.LastKey(kSession, key.data());
    });
    if (!failure.empty()) return;

    const bool sound = Survives("CheckIntegrity", failure, [&] { tree.CheckIntegrity(kSession); });
    flagged = !sound;
    if (!failure.empty()) return;
    if (sound) {
        // What the check passes is a tree: it walks both ways, in key order.
        if (!walked || !walked_back) {
            failure = "the integrity check passed a tree that cannot be walked";
            return;
        }
        if (forward_keys.size() != backward_keys.size()) {
            failure = "the integrity check passed a tree whose walks differ";
            return;
        }
        for (std::size_t i = 1; i < forward_keys.size(); ++i) {
            if (f.key_ref->CompareKeys(forward_keys[i - 1].data(), forward_keys[i].data(), nullptr,
                                       nullptr, zeb::kInvalidSessionId, false) > 0) {
                failure = "the integrity check passed a tree that walks out of order";
                return;
            }
        }
    }

    // Changes on the damaged tree, rolled back: an insert of a new entry and a
    // delete of a stored one.
    const std::int32_t probe = static_cast<std::int32_t>(random() % 1000);
    const auto key = f.ProbeKey(probe);
    const auto fresh = f.FreshValue(probe);
    const auto stored = f.ProbeValue(probe);
    Survives("Insert", failure, [&] {
        TZEBKeyPath path;
        tree.Insert(kSession, key.data(), path, fresh.data());
    });
    if (failure.empty()) {
        Survives("Delete", failure, [&] {
            TZEBKeyPath path;
            tree.Delete(kSession, key.data(), path, stored.data());
        });
    }
    f.manager.DiscardSessionPages(kSession);
}

void RunTrials(Fixture& f, std::uint32_t seed, int trials) {
    f.Tree().CheckIntegrity(kSession);
    std::mt19937 random(seed);
    testing_support::AllocationWatch allocations;
    int flagged_trials = 0;
    for (int trial = 0; trial < trials; ++trial) {
        f.Heal();
        Damage(f, random);
        std::string failure;
        bool flagged = false;
        Trial(f, random, failure, flagged);
        ASSERT_EQ(failure, "") << "trial " << trial;
        ASSERT_LE(allocations.Largest(), kLargestSoundAllocation) << "trial " << trial;
        // Nothing the trial did may stay with the session.
        ASSERT_FALSE(f.manager.HasSessionChanges(kSession)) << "trial " << trial;
        flagged_trials += flagged ? 1 : 0;
    }
    // The damage reaches the tree often enough to be worth the trials.
    EXPECT_GT(flagged_trials, trials / 4);
    f.Heal();
    f.Tree().CheckIntegrity(kSession);
}

TEST(DamagedBTreePages, RecordIndexRaisesIndexErrorsOnly) {
    RecordIndex f;
    ASSERT_GE(f.pages.size(), 20u);
    RunTrials(f, 4711, testing_support::Trials(700));
}

TEST(DamagedBTreePages, PageMapRaisesIndexErrorsOnly) {
    PageMap f;
    ASSERT_GE(f.pages.size(), 10u);
    RunTrials(f, 815, testing_support::Trials(700));
}

// Each damage of a page header that a fetch refuses names its own check in the
// exception's detail, beside the one message all of them share.
TEST(DamagedBTreePages, EachRefusedHeaderNamesItsCheck) {
    struct Damage {
        const char* what;
        std::function<void(std::uint8_t*)> apply;  // on the data area
        std::int32_t entry_no;
    };
    zeb::TZEBPageKeyRef key;
    const std::vector<Damage> damages = {
        {"root or leaf flag", [](std::uint8_t* d) { d[1] = 2; }, 0},
        {"record-id flag", [](std::uint8_t* d) { d[11] = 1; }, 0},
        {"key size", [](std::uint8_t* d) { zeb::StoreU16(d + 12, 5); }, 0},
        {"entry count", [](std::uint8_t* d) { zeb::StoreU16(d + 14, 0xFFFF); }, 0xFFFF},
        {"sibling link", [](std::uint8_t* d) { zeb::StoreI32(d + 6, -7); }, 0},
    };
    std::set<std::string> details;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        MemoryPageManager manager({kPageSize, kHeaderSize, false});
        const std::int32_t root = TZEBBTree::CreateTree(manager, key, kSession);
        // Nothing stays cached: the fetch reads the damaged bytes.
        manager.SetCacheLimit(0);
        manager.ApplyChanges(kSession);
        damage.apply(const_cast<std::uint8_t*>(manager.StoredPage(root)) + kHeaderSize);
        TZEBKeyPath path;
        try {
            TZEBBTree(manager, key, root, zeb::kPageMapStepCodes).First(kSession, path);
            ADD_FAILURE() << "the damaged page was taken";
        } catch (const zeb::EZEBException& e) {
            EXPECT_EQ(e.NativeError(), zeb::storage_error::kIndexEntryDamaged.Code);
            EXPECT_EQ(e.Message(), "Index integrity error. PageNo=" + std::to_string(root) +
                                       " EntryNo=" + std::to_string(damage.entry_no) +
                                       " - Native error: 20026");
            EXPECT_EQ(e.Detail(), damage.what);
            details.insert(e.Detail());
        }
    }
    EXPECT_EQ(details.size(), damages.size());

    // A data area too small for the page header itself.
    MemoryPageManager tiny({kHeaderSize + 10, kHeaderSize, false});
    zeb::TZEBPage* page =
        tiny.NewPage(kSession, static_cast<std::uint16_t>(zeb::TZEBPageType::TableIndex));
    const std::int32_t page_no = page->GetPageNo();
    tiny.ReleasePage(*page);
    try {
        zeb::TZEBBTreePage::FetchPage(tiny, key, kSession, page_no);
        ADD_FAILURE() << "the page was taken";
    } catch (const zeb::EZEBException& e) {
        EXPECT_EQ(e.NativeError(), zeb::storage_error::kIndexEntryDamaged.Code);
        EXPECT_EQ(e.Detail(), "data area");
    }
    tiny.DiscardSessionPages(kSession);
}

// The checks of a whole tree name theirs too: entries out of order on a leaf.
TEST(DamagedBTreePages, IntegrityCheckNamesTheOrderItFoundBroken) {
    zeb::TZEBPageKeyRef key;
    MemoryPageManager manager({kPageSize, kHeaderSize, false});
    const std::int32_t root = TZEBBTree::CreateTree(manager, key, kSession);
    TZEBBTree tree(manager, key, root, zeb::kPageMapStepCodes);
    for (std::int32_t k : {10, 20}) {
        std::uint8_t bytes[4];
        std::uint8_t value[2] = {0, 0};
        zeb::StoreI32(bytes, k);
        TZEBKeyPath path;
        tree.Insert(kSession, bytes, path, value);
    }
    manager.SetCacheLimit(0);
    manager.ApplyChanges(kSession);
    std::uint8_t* data = const_cast<std::uint8_t*>(manager.StoredPage(root)) + kHeaderSize;
    zeb::StoreI32(data + 18, 30);  // the first key now above the second
    try {
        tree.CheckIntegrity(kSession);
        ADD_FAILURE() << "the order was not checked";
    } catch (const zeb::EZEBException& e) {
        EXPECT_EQ(e.NativeError(), 20028);
        EXPECT_EQ(e.Detail(), "key order");
    }
}

}  // namespace btree_robustness_test
