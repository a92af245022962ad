#pragma once
// Operations on one B+-tree stored in pages of a page manager: search, insert
// with splits, delete with merges and root collapse, conditional search,
// stepping a position, freeing and checking a tree.
//
// Entries are ordered by key (the key reference's CompareKeys) and, among equal
// keys, by their value (record-id order for record indexes), so every entry is
// unique. The root page never moves: its number is the tree's identity. Every
// page is fetched for the calling session (type 12, refresh set) and released
// before the operation returns, also on failure; changed pages are marked
// modified and become visible to other sessions when the session's changes are
// applied. The tree takes no lock: callers hold the database data's lock.
//
// Shape kept by insert and delete: every leaf lies at the same depth; every
// page but the root holds at least one entry; a root node holds at least two;
// the pages of each level are linked left to right through PriorPage and
// NextPage, across parents.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/key_path.h"
#include "engine/storage/pages/btree_key.h"
#include "engine/storage/pages/btree_page.h"
#include "engine/storage/pages/page_manager.h"

namespace zeb {

// Comparison kinds of search conditions.
enum class TZEBBTreeCondition : std::uint8_t {
    None = 0,
    Equal = 1,
    Lower = 2,
    Greater = 3,
    LowerOrEqual = 4,
    GreaterOrEqual = 5,
};

// Native codes of Next and Prior: record indexes and page maps raise the same
// texts with codes of their own.
struct TZEBBTreeStepCodes {
    std::int32_t next_position;
    std::int32_t next_page;
    std::int32_t prior_position;
    std::int32_t prior_page;
};
inline constexpr TZEBBTreeStepCodes kRecordIndexStepCodes{20069, 20070, 20069, 20071};
inline constexpr TZEBBTreeStepCodes kPageMapStepCodes{20099, 20100, 20101, 20102};

// A copy of one leaf entry, taken by a search while the leaf was at hand.
// Short keys only, so that it lives on the stack: `held` is false when the
// entry did not fit (or none was found). The entry after it in the search's
// direction is copied too when it lies on the same leaf (`next_held`): the
// step after a found entry often only asks whether that one still matches.
struct TZEBBTreeEntryCopy {
    static constexpr std::int32_t kMaxKey = 64;
    static constexpr std::int32_t kMaxValue = 8;
    std::uint8_t key[kMaxKey];
    std::uint8_t value[kMaxValue];
    std::uint8_t next_key[kMaxKey];
    std::uint8_t next_value[kMaxValue];
    bool held = false;
    bool next_held = false;
    // Set by the caller: compare the search's key with the next entry while
    // the leaf is at hand. `next_compare` is then that comparison as
    // CompareKeyWithEntry would give it for the next entry.
    bool compare_next = false;
    bool next_compared = false;
    int next_compare = 0;
};

// Private copies of node pages of one tree (the root and nodes below it,
// never leaves), as one session saw them. A search given them reads those
// nodes from the copies and only its leaf from the page manager (in place
// when the cache holds a clean copy and the keys compare without records).
// They are copies rather than pages held in the cache because a held page
// makes another session's fetch of it fail. The owner keeps them only while
// nothing can have changed what the session sees of the tree, and empties
// them (Clear) otherwise; the tree never checks them.
class TZEBBTreeNodeCopies {
  public:
    // At most this many nodes are copied: the upper levels of a large tree.
    static constexpr std::size_t kMaxPages = 16;
    // The most a set of copies may be given room for.
    static constexpr std::size_t kMostPages = 64;

    TZEBBTreeNodeCopies() = default;
    explicit TZEBBTreeNodeCopies(std::size_t max_pages)
        : max_pages_(max_pages < kMostPages ? max_pages : kMostPages) {}
    TZEBBTreeNodeCopies(const TZEBBTreeNodeCopies&) = delete;
    TZEBBTreeNodeCopies& operator=(const TZEBBTreeNodeCopies&) = delete;

    // Forgets every copy; the page objects stay for the next copies of the
    // same page manager.
    void Clear() noexcept { count_ = 0; }
    // Forgets the copies and the page objects (another page manager's pages).
    void Reset() noexcept {
        count_ = 0;
        pages_.clear();
    }
    std::size_t Count() const { return count_; }
    TZEBPage* Find(std::int32_t page_no) const {
        // Most searches miss on the level under the root: the numbers are
        // looked through side by side rather than page by page.
        for (std::size_t i = 0; i < count_; ++i) {
            if (page_nos_[i] == page_no) return pages_[i].get();
        }
        return nullptr;
    }
    // Copies the page (the first page size of its buffer); nothing when full.
    void Add(const TZEBPage& page);

  private:
    std::vector<std::unique_ptr<TZEBPage>> pages_;
    // The page number of each copy, in the order of pages_.
    std::int32_t page_nos_[kMostPages] = {};
    std::size_t count_ = 0;
    std::size_t max_pages_ = kMaxPages;
};

// Where a bisection of a page settles on a run of entries equal to the key:
// on the first of them, on the last, or on whichever it meets first.
enum class TZEBBisectMode : std::uint8_t { FirstEqual, LastEqual, AnyEqual };

class TZEBBTree {
  public:
    TZEBBTree(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref, std::int32_t root_page_no,
              TZEBBTreeStepCodes step_codes = kRecordIndexStepCodes);

    // Allocates a root page for the session, initialised as an empty root leaf,
    // and returns its number. A key that cannot fit several entries on a page is
    // refused first (kIndexKeyTooLargeForPage).
    static std::int32_t CreateTree(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref,
                                   std::int32_t session);

    std::int32_t RootPageNo() const { return root_page_no_; }
    // FindByCondition reads the nodes it walks from these copies and adds
    // the nodes it fetches to them; the caller vouches that they hold.
    void UseNodeCopies(TZEBBTreeNodeCopies* copies) { node_copies_ = copies; }
    // Node entries a page can hold; the base of key-path numbers.
    std::int32_t GetFanOut() const;

    // Inserts (key, value). An entry with the same key and value already in the
    // tree raises 20023. A nil key inserts a zero key.
    void Insert(std::int32_t session, const std::uint8_t* key, TZEBKeyPath& path,
                const std::uint8_t* value);
    // Fills the empty tree (a root leaf without entries) with `count` entries
    // given in the tree's order (key, then value); entry(i) answers the address
    // of entry i's key, its value following the key. Each level is written
    // left to right with its pages filled evenly to capacity, and the top level
    // goes into the root page, which keeps its number. A tree that is not
    // empty raises 20020.
    void BuildFromSorted(std::int32_t session, std::int64_t count,
                         const std::function<const std::uint8_t*(std::int64_t)>& entry);
    // Removes the entry with this key and value; false when there is none.
    // With `near`, the way to the leaf is first taken from it: the path of an
    // earlier delete in this tree, which leaves its leaf entry on the place
    // the removed entry had. Deletes that follow the tree's order (a run of
    // equal keys by record id) then find their entry without a search. The
    // way is checked link by link from the root, so a path that went stale
    // costs only the search it would have saved. `near` is set to the path of
    // this delete.
    //
    // near_is_current: the caller knows that nothing changed the tree since
    // the delete that left `near`, and that this delete kept the tree's shape
    // (`kept_shape`). Then only the leaf is fetched, and the nodes above it
    // are taken from `near` as they stand; a delete that would empty the leaf
    // or leave it less than half full still checks the way from the root.
    // kept_shape is set when this delete took no page out and left its leaf
    // at least half full, so that its path stays the tree's own.
    //
    // With near_is_current, node copies given (UseNodeCopies) serve the
    // descents in place of the nodes: the caller vouches that they hold, as
    // for `near`. near_lacked carries from one delete to the next that the
    // leaf of `near` lacked the entry: deletes in another order than the
    // index's then descend through the copies without a look at that leaf
    // first, until one lands where `near` points again.
    bool Delete(std::int32_t session, const std::uint8_t* key, TZEBKeyPath& path,
                const std::uint8_t* value, TZEBKeyPath* near = nullptr,
                bool near_is_current = false, bool* kept_shape = nullptr,
                bool* near_lacked = nullptr);
    // Positions the path on the entry with this key and value. Without a value
    // the first entry with the key; without a key the first entry with the value.
    bool FindEntry(std::int32_t session, const std::uint8_t* key, TZEBKeyPath& path,
                   const std::uint8_t* value);

    bool First(std::int32_t session, TZEBKeyPath& path);
    bool Last(std::int32_t session, TZEBKeyPath& path);
    // The first (forward) or last (backward) entry in key order that satisfies
    // the condition against the key; None (or no key) takes the first or last.
    // With `found`, the entry the path ends on is copied there from its leaf
    // (when it fits), so that the caller need not fetch the leaf again.
    bool FindByCondition(std::int32_t session, bool forward, TZEBKeyPath& path,
                         TZEBBTreeCondition condition, const std::uint8_t* key,
                         TZEBBTreeEntryCopy* found = nullptr);
    // Whether every entry's key lies below key (so that no entry has it),
    // judged by the last entry alone; true for an empty tree. False also
    // when that entry cannot tell (an equal or undecided key): only a search
    // answers then. Keys added in ascending order are answered here.
    bool AboveLastKey(std::int32_t session, const std::uint8_t* key);
    // AboveLastKey that starts from `way`, the way to the last leaf an
    // earlier call (or AppendAfterLast) left, and leaves it for the next; an
    // empty way is made anew. The caller keeps a way only while nothing else
    // changed the tree.
    bool AboveLastKey(std::int32_t session, const std::uint8_t* key, TZEBKeyPath& way);
    // Insert of an entry above every stored one (keys counted up): it goes to
    // the end of the last leaf along `way` (as AboveLastKey keeps it), without
    // a search. False, and nothing changed, when the entry is not above the
    // last one: the caller inserts it the ordinary way. A split empties the way.
    bool AppendAfterLast(std::int32_t session, const std::uint8_t* key, const std::uint8_t* value,
                         TZEBKeyPath& way);
    // Steps the path to the next or prior entry; false at the end of the tree,
    // the path unchanged.
    bool Next(std::int32_t session, TZEBKeyPath& path);
    bool Prior(std::int32_t session, TZEBKeyPath& path);

    // Key (and value) of the first or last entry; false on an empty tree.
    bool FirstKey(std::int32_t session, std::uint8_t* key);
    bool LastKey(std::int32_t session, std::uint8_t* key);
    bool FirstKeyValue(std::int32_t session, std::uint8_t* key, std::uint8_t* value);
    bool LastKeyValue(std::int32_t session, std::uint8_t* key, std::uint8_t* value);

    // Values of up to `max` entries that follow (forward) or precede the entry
    // the path names on its leaf, in the order of the walk, into `values`
    // (ValueSize bytes apart). One fetch of the leaf serves them all; the
    // path moves to the last entry read. 0 at the leaf's edge: Next or Prior
    // cross to the neighbouring leaf.
    std::int32_t ReadLeafRun(std::int32_t session, TZEBKeyPath& path, bool forward,
                             std::int32_t max, std::uint8_t* values);
    // The same while the key compares with each entry's key as a search for
    // it compares (CompareKeyWithEntry's sign) within [low, high]: the run
    // ends before the first entry outside, and `stopped` tells that one was
    // met (an entry beyond the leaf's edge is not looked at).
    std::int32_t ReadLeafRunWithin(std::int32_t session, TZEBKeyPath& path, bool forward,
                                   std::int32_t max, const std::uint8_t* key, int low, int high,
                                   std::uint8_t* values, bool& stopped);
    // Key and value of the leaf entry the path names; an empty path raises
    // `empty_path_code` "Index error: invalid position".
    void ReadEntryAt(std::int32_t session, const TZEBKeyPath& path, std::uint8_t* key,
                     std::uint8_t* value, std::int32_t empty_path_code = 20068);
    // The key against the leaf entry the path names (below 0: the key sorts
    // first), compared as a search for it compares (a tie of long-text
    // prefixes settled from the record).
    int CompareKeyWithEntry(std::int32_t session, const TZEBKeyPath& path, const std::uint8_t* key);
    // The same against a copy of a leaf entry (its key and value bytes).
    int CompareKeyWithCopy(std::int32_t session, const TZEBBTreeEntryCopy& entry,
                           const std::uint8_t* key) {
        return CompareKeyWithCopiedBytes(session, entry.key, entry.value, key);
    }
    int CompareKeyWithCopiedBytes(std::int32_t session, const std::uint8_t* entry_key,
                                  const std::uint8_t* entry_value, const std::uint8_t* key);
    void WriteValueAt(std::int32_t session, const TZEBKeyPath& path, const std::uint8_t* value,
                      std::int32_t empty_path_code = 20068);
    // The same, walking from the root by the entry numbers alone, so that paths
    // rebuilt from numbers (FromNumber) work.
    void ReadEntryByPosition(std::int32_t session, const TZEBKeyPath& path, std::uint8_t* key,
                             std::uint8_t* value, std::int32_t empty_path_code = 20068);

    // Removes every page of the tree (keep_root: all but the root, which the
    // caller re-initialises). A tree without root frees nothing.
    void FreeSubtree(std::int32_t session, bool keep_root);
    // FreeSubtree keeping the root, then the root becomes an empty root leaf.
    void EmptyTree(std::int32_t session);

    // Verifies the whole tree: entry order within and across pages, separators
    // against their subtrees, sibling links on every level, equal leaf depth,
    // no empty page below the root, no page twice. Raises kIndexEntryDamaged, 20028-20034 or
    // 20194 with the page and entry at fault.
    void CheckIntegrity(std::int32_t session);

  private:
    enum class Outcome { Found, NotFound, Empty };
    struct BisectResult {
        std::int32_t position;
        Outcome outcome;
    };
    // Where the key range of a page that leaves its parent goes.
    enum class Carry { None, Left, Right };
    struct KeyBounds;
    struct IntegrityState;

    TZEBBTreePage Fetch(std::int32_t session, std::int32_t page_no);
    // The leaf the path ends on, its entry checked to be one of the leaf's;
    // an empty path raises empty_path_code.
    TZEBBTreePage FetchPathLeaf(std::int32_t session, const TZEBKeyPath& path,
                                std::int32_t empty_path_code);

    int CompareEntryKey(const TZEBBTreePage& page, std::int32_t i, const std::uint8_t* key,
                        std::int32_t session, bool settle_prefix);
    int CompareAt(const TZEBBTreePage& page, std::int32_t i, const std::uint8_t* key,
                  const std::uint8_t* value, std::int32_t session, bool settle_prefix);
    int CompareRecordIdAt(const TZEBBTreePage& page, std::int32_t i, const std::uint8_t* value,
                          const std::uint8_t* key, std::int32_t session);
    BisectResult Bisect(const TZEBBTreePage& page, std::int32_t session, bool settle_prefix,
                        TZEBBisectMode mode, std::int32_t start, const std::uint8_t* value,
                        const std::uint8_t* key);

    // Descends from the root to the leaf that holds (or would hold) the entry,
    // pushing every node with the child taken. `appending` first tries the
    // last child of each node, where entries added in order all go.
    // `node_copies`: nodes come from the node copies (and are added to them),
    // the leaf is fetched.
    TZEBBTreePage Descend(std::int32_t session, const std::uint8_t* key, const std::uint8_t* value,
                          TZEBKeyPath& path, bool appending = false, bool node_copies = false);
    TZEBBTreePage FetchForDelete(std::int32_t session, std::int32_t page_no);
    // The entry (key, value) a step or few after `place` on the leaf, or at
    // `place` itself (EntryNearPlace); -1 when not there.
    std::int32_t EntryAfterPlace(const TZEBBTreePage& leaf, std::int32_t place,
                                 const std::uint8_t* key, const std::uint8_t* value,
                                 std::int32_t session);
    std::int32_t EntryNearPlace(const TZEBBTreePage& leaf, std::int32_t place,
                                const std::uint8_t* key, const std::uint8_t* value,
                                std::int32_t session);
    std::int32_t FindEntryInPage(const TZEBBTreePage& leaf, const std::uint8_t* key,
                                 const std::uint8_t* value, std::int32_t session);
    // Follows `near` from the root while every node still links to the next
    // page it names, pushing the nodes on `path`; the leaf reached and the
    // entry (key, value) in it, or false when the way or the entry is not
    // there.
    bool FollowNear(std::int32_t session, const TZEBKeyPath& near, const std::uint8_t* key,
                    const std::uint8_t* value, TZEBKeyPath& path, TZEBBTreePage& leaf,
                    std::int32_t& entry_no);
    // The leaf `near` ends on and the entry (key, value) in it, with the
    // nodes above taken from `near`; false when the leaf does not hold the
    // entry (lacks_entry set: FollowNear would end on the same leaf) or
    // removing it would change the tree's shape.
    bool TakeCurrentNear(std::int32_t session, const TZEBKeyPath& near, const std::uint8_t* key,
                         const std::uint8_t* value, TZEBKeyPath& path, TZEBBTreePage& leaf,
                         std::int32_t& entry_no, bool& lacks_entry);
    TZEBBTreePage Child(std::int32_t session, const TZEBBTreePage& node, std::int32_t i,
                        const TZEBKeyPath& path);
    // For searches: a node from the node copies when they hold it, else the
    // page fetched (and a node copied).
    TZEBBTreePage FetchForSearch(std::int32_t session, std::int32_t page_no);
    TZEBBTreePage ChildForSearch(std::int32_t session, const TZEBBTreePage& node, std::int32_t i,
                                 const TZEBKeyPath& path);

    void Split(std::int32_t session, TZEBBTreePage page, TZEBKeyPath& path, int level);
    // The last leaf (or an empty node, which is damage) and the way to it:
    // each node's last entry, then the leaf's last entry.
    TZEBBTreePage WayToLast(std::int32_t session, TZEBKeyPath& way);
    TZEBBTreePage LastOfWay(std::int32_t session, TZEBKeyPath& way);
    void SplitRoot(std::int32_t session, TZEBBTreePage& root);

    void Rebalance(std::int32_t session, TZEBBTreePage page, TZEBKeyPath& path, int level);
    bool TryMerge(std::int32_t session, TZEBBTreePage& page, TZEBKeyPath& path, int level,
                  TZEBBTreePage& parent, Carry& carry, std::vector<std::uint8_t>& carry_key);
    TZEBBTreePage RemoveFromParent(std::int32_t session, TZEBKeyPath& path, int level,
                                   std::int32_t child_no, Carry carry,
                                   const std::vector<std::uint8_t>& carry_key);
    void UnlinkFromLevel(std::int32_t session, const TZEBBTreePage& page);
    void CollapseRoot(std::int32_t session, TZEBBTreePage& root);
    std::vector<std::uint8_t> FirstKeyOfSubtree(std::int32_t session, const TZEBBTreePage& page);

    bool EdgeKeyValue(std::int32_t session, bool last, std::uint8_t* key, std::uint8_t* value);
    bool FindByConditionIn(std::int32_t session, TZEBBTreePage& page, bool forward,
                           TZEBKeyPath& path, TZEBBTreeCondition condition, const std::uint8_t* key,
                           TZEBBTreeEntryCopy* found);
    bool Edge(std::int32_t session, TZEBKeyPath& path, bool last);

    KeyBounds CheckSubtree(std::int32_t session, std::int32_t page_no, int depth, TZEBKeyPath& path,
                           IntegrityState& state);

    TZEBPageManager& page_manager_;
    TZEBBTreeKeyRef& key_ref_;
    std::int32_t root_page_no_;
    TZEBBTreeStepCodes step_codes_;
    TZEBBTreeNodeCopies* node_copies_ = nullptr;
    // The byte-compare setup of the key a conditional search is looking for,
    // made once for all the pages it visits (nullptr outside such a search).
    const TZEBTextKeyProbe* search_probe_ = nullptr;
    const std::uint8_t* search_probe_key_ = nullptr;
    // Forgets the search's setup when the search ends.
    struct ForgetProbe {
        TZEBBTree& tree;
        ~ForgetProbe() {
            tree.search_probe_ = nullptr;
            tree.search_probe_key_ = nullptr;
        }
    };
    // The setup for key: the search's own, or a fresh one in `own`.
    const TZEBTextKeyProbe& ProbeFor(const std::uint8_t* key,
                                     std::optional<TZEBTextKeyProbe>& own) {
        if (search_probe_ != nullptr && search_probe_key_ == key) return *search_probe_;
        return own.emplace(key_ref_, key);
    }
};

}  // namespace zeb
