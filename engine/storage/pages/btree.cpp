/*
 * Implements a paged B-tree index. Leaves hold entries of a key followed by a value, nodes hold a
 * key followed by a 4-byte child page number, and the pages of each level are chained through
 * prior/next links across parents. Searches descend from the fixed root page by bisecting
 * separators, recording each step in a TZEBKeyPath of page, entry and entry count; walks then
 * follow the sibling links. Inserts split full pages upward, and deletes merge underfull pages
 * into a sibling and carry separator changes to ancestors. search_probe_ and node_copies_ are
 * shared across calls to spare repeated key setup and page fetches.
 */
#include "engine/storage/pages/btree.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {

// All callers share one fixed message, so only the code tells the cases apart.
[[noreturn]] void RaiseInternal(std::int32_t code) {
    throw EZEBException(code, "Internal index error");
}

// The detail names the check that found the damage; the message stays the one
// users and logs know.
[[noreturn]] void RaiseIntegrity(std::int32_t code, std::int32_t page_no, std::int32_t entry_no,
                                 const char* check = "") {
    throw EZEBException(code, "Index integrity error. PageNo=%d EntryNo=%d", {page_no, entry_no})
        .WithDetail(check);
}

[[noreturn]] void RaiseCircularLinks(std::int32_t page_no, std::int32_t entry_no,
                                     const char* check) {
    throw EZEBException(storage_error::kIndexCircularLinks, {page_no, entry_no}).WithDetail(check);
}

[[noreturn]] void RaiseLink(std::int32_t code, std::int32_t page_no, std::int32_t entry_no) {
    // The code picks the detail. CheckIntegrity passes 20033 for a wrong prior link, which gets
    // "prior link"; anything else, such as its 20034 for a wrong next link, gets "next link".
    throw EZEBException(code, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d",
                        {page_no, entry_no})
        .WithDetail(code == 20033 ? "prior link" : "next link");
}

// Holds a child page number in the 4-byte form that node entries store as their value. A
// temporary's bytes stay valid until the end of the full expression, which is how the InsertEntry
// calls below use it.
struct ChildLink {
    std::uint8_t bytes[4];
    explicit ChildLink(std::int32_t page_no) { StoreI32(bytes, page_no); }
};

// Makes an owning copy of a key or value, so it outlives the page object it came from and any
// later shift of that page's entries.
std::vector<std::uint8_t> CopyBytes(const std::uint8_t* source, std::int32_t size) {
    return std::vector<std::uint8_t>(source, source + size);
}

}  // namespace

// Holds what CheckSubtree reports for a subtree: its smallest and largest entries, key and value,
// so that the parent can check them against its separators. empty stays true only for an empty
// root leaf, the one page allowed to hold nothing.
struct TZEBBTree::KeyBounds {
    std::vector<std::uint8_t> first_key;
    std::vector<std::uint8_t> first_value;
    std::vector<std::uint8_t> last_key;
    std::vector<std::uint8_t> last_value;
    bool empty = true;
};

// Shared across the whole recursive check. levels[d] lists the pages met at depth d with the links
// they store; because children are visited left to right, each list is in key order. seen holds
// every page reached so far. leaf_depth is the depth of the first leaf, -1 until one is met, and
// every later leaf must match it.
struct TZEBBTree::IntegrityState {
    struct LevelPage {
        std::int32_t page_no;
        std::int32_t prior;
        std::int32_t next;
    };
    std::vector<std::vector<LevelPage>> levels;
    std::unordered_set<std::int32_t> seen;
    int leaf_depth = -1;
};

TZEBBTree::TZEBBTree(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref,
                     std::int32_t root_page_no, TZEBBTreeStepCodes step_codes)
    : page_manager_(page_manager),
      key_ref_(key_ref),
      root_page_no_(root_page_no),
      step_codes_(step_codes) {}

// A key too large for the page is refused before any page is allocated. The answer is the number
// of the root page, which stays the root for the tree's life, because splits and collapses rewrite
// the root in place.
std::int32_t TZEBBTree::CreateTree(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref,
                                   std::int32_t session) {
    CheckKeyFitsPage(key_ref, page_manager.GetDataSize());
    TZEBBTreePage root = TZEBBTreePage::NewPage(page_manager, key_ref, session);
    root.InitRoot();
    root.MarkModified();
    return root.GetPageNo();
}

// Counts how many key-plus-link entries fit the whole data area. With a data size of 4096, a
// 28-byte key and a 4-byte link, 4096 / 32 gives 128.
std::int32_t TZEBBTree::GetFanOut() const {
    return page_manager_.GetDataSize() / (key_ref_.KeySize() + btree_layout::kChildLinkSize);
}

TZEBBTreePage TZEBBTree::Fetch(std::int32_t session, std::int32_t page_no) {
    return TZEBBTreePage::FetchPage(page_manager_, key_ref_, session, page_no);
}

void TZEBBTreeNodeCopies::Add(const TZEBPage& page) {
    // The copy is one page: a buffer smaller than that cannot be copied. A
    // buffer that grew for an insert stays grown after its split; the caller
    // copies such a node only when its entries fit the page again.
    if (count_ >= max_pages_ || !page.GetBuffer() || page.GetBufferSize() < page.GetPageSize())
        return;
    // A new copy page is allocated only when every slot made so far is in use; otherwise the slot
    // at count_ is overwritten.
    if (count_ == pages_.size()) {
        auto copy = std::make_unique<TZEBPage>(page.GetManager());
        copy->AllocBufferForRead();
        pages_.push_back(std::move(copy));
    }
    TZEBPage& copy = *pages_[count_];
    // Only the page image is copied. Its number is then set on the copy and recorded in page_nos_
    // at the same slot.
    std::memcpy(copy.GetBuffer(), page.GetBuffer(), static_cast<std::size_t>(page.GetPageSize()));
    copy.SetPageNo(page.GetPageNo());
    page_nos_[count_] = page.GetPageNo();
    ++count_;
}

TZEBBTreePage TZEBBTree::FetchForSearch(std::int32_t session, std::int32_t page_no) {
    // Without node copies, every page is fetched the normal way.
    if (node_copies_ == nullptr) return Fetch(session, page_no);
    if (TZEBPage* copy = node_copies_->Find(page_no))
        return TZEBBTreePage::OverCopy(page_manager_, key_ref_, *copy);
    // A leaf is read where the cache holds it, without a use count and its
    // release, when its comparisons read no records: the search then fetches
    // nothing else while it looks at the leaf, so nothing can push the page
    // out of the cache under it. A node is fetched: its children are.
    if (key_ref_.HasTypedKeys() || key_ref_.HasPlainTextKey()) {
        TZEBBTreePage cached(page_manager_, key_ref_);
        if (TZEBBTreePage::PeekCached(page_manager_, key_ref_, session, page_no, cached) &&
            cached.IsLeaf())
            return cached;
    }
    TZEBBTreePage page = Fetch(session, page_no);
    // A node that holds more entries than the page (its split still to come)
    // is not at rest and is not copied.
    if (!page.IsLeaf() && !page.Overflows()) node_copies_->Add(*page.GetPage());
    return page;
}

// Makes the same checks as Child, but the child comes through FetchForSearch, so it may be a node
// copy or a leaf read in place in the cache. The caller must push the parent's entry on path
// first; a child that links back to any page on the way, the parent included, is then caught.
TZEBBTreePage TZEBBTree::ChildForSearch(std::int32_t session, const TZEBBTreePage& node,
                                        std::int32_t i, const TZEBKeyPath& path) {
    const std::int32_t child_no = node.ChildAt(i);
    if (path.ContainsPage(child_no)) node.RaiseDamaged(i, "circular descent");
    TZEBBTreePage child = FetchForSearch(session, child_no);
    if (child.IsRoot()) node.RaiseDamaged(i, "root below a node");
    return child;
}

TZEBBTreePage TZEBBTree::Child(std::int32_t session, const TZEBBTreePage& node, std::int32_t i,
                               const TZEBKeyPath& path) {
    const std::int32_t child_no = node.ChildAt(i);
    // A link back to a page on the way down would send the walk round in circles.
    if (path.ContainsPage(child_no)) node.RaiseDamaged(i, "circular descent");
    TZEBBTreePage child = Fetch(session, child_no);
    if (child.IsRoot()) node.RaiseDamaged(i, "root below a node");
    return child;
}

// ---- Comparisons --------------------------------------------------------------------------

int TZEBBTree::CompareEntryKey(const TZEBBTreePage& page, std::int32_t i, const std::uint8_t* key,
                               std::int32_t session, bool settle_prefix) {
    // The sign follows the searched key: below 0 when key sorts before entry i, above 0 when it
    // sorts after. Typed and plain-text keys compare by their bytes alone and ignore session and
    // settle_prefix.
    if (key_ref_.HasTypedKeys()) return key_ref_.CompareTypedKeys(key, page.KeyAddress(i));
    if (key_ref_.HasPlainTextKey()) {
        // The prepared probe is used only when key is the very pointer it was prepared for; any
        // other key is compared the plain way.
        if (search_probe_ != nullptr && search_probe_key_ == key)
            return search_probe_->Compare(page.KeyAddress(i));
        return key_ref_.CompareTextKeys(key, page.KeyAddress(i));
    }
    // Only a record id can settle a prefix tie; node values are page numbers.
    const std::uint8_t* record_id =
        page.IsLeaf() && key_ref_.ValueSize() == kRecordIdSize ? page.ValueAddress(i) : nullptr;
    return key_ref_.CompareKeys(key, page.KeyAddress(i), record_id, nullptr, session,
                                settle_prefix);
}

// Orders by key, then by value, but only on a key tie and only when a value is given. With value
// null, two entries of equal key compare as 0, which Insert treats as an existing entry.
int TZEBBTree::CompareAt(const TZEBBTreePage& page, std::int32_t i, const std::uint8_t* key,
                         const std::uint8_t* value, std::int32_t session, bool settle_prefix) {
    int c = CompareEntryKey(page, i, key, session, settle_prefix);
    if (c == 0 && value) c = CompareRecordIdAt(page, i, value, key, session);
    return c;
}

int TZEBBTree::CompareRecordIdAt(const TZEBBTreePage& page, std::int32_t i,
                                 const std::uint8_t* value, const std::uint8_t* key,
                                 std::int32_t session) {
    // In a leaf, the value stands in the entry itself.
    if (page.IsLeaf()) return key_ref_.CompareValues(value, page.ValueAddress(i));
    // Nodes keep no values: the first entry of the child's subtree decides.
    std::vector<std::uint8_t> first_key(static_cast<std::size_t>(key_ref_.KeySize()));
    std::vector<std::uint8_t> first_value(static_cast<std::size_t>(key_ref_.ValueSize()));
    {
        // Walks the leftmost way down from child i to its first leaf entry, at most kMaxLevels
        // deep. The block ends before the comparison, so the fetched pages are let go first.
        TZEBBTreePage child = Fetch(session, page.ChildAt(i));
        for (int depth = 0; !child.IsLeaf(); ++depth) {
            if (depth >= TZEBKeyPath::kMaxLevels || child.EntryCount() == 0)
                child.RaiseDamaged(0, "first entry");
            child = Fetch(session, child.ChildAt(0));
        }
        if (child.EntryCount() == 0) child.RaiseDamaged(0, "first entry");
        std::memcpy(first_key.data(), child.KeyAddress(0), first_key.size());
        std::memcpy(first_value.data(), child.ValueAddress(0), first_value.size());
    }
    const std::uint8_t* record_id =
        key_ref_.ValueSize() == kRecordIdSize ? first_value.data() : nullptr;
    // The key is compared again against that first entry, this time with prefixes settled, and
    // then by value. A tie on a node separator is thus broken by where the child's subtree begins.
    int c = key_ref_.CompareKeys(key, first_key.data(), record_id, nullptr, session, true);
    if (c == 0) c = key_ref_.CompareValues(value, first_value.data());
    return c;
}

namespace {

// The bisection of Bisect over a comparison of the searched key with entry i.
template <typename Compare>
std::pair<std::int32_t, bool> BisectEntries(Compare&& compare, std::int32_t count,
                                            TZEBBisectMode mode, std::int32_t start) {
    // Searches for any equal entry. On a miss, lo is where the key would go: with entries 1, 3, 5
    // and key 4, lo ends at 2.
    if (mode == TZEBBisectMode::AnyEqual) {
        std::int32_t lo = start;
        std::int32_t hi = count - 1;
        while (lo <= hi) {
            const std::int32_t mid = lo + (hi - lo) / 2;
            const int c = compare(mid);
            if (c < 0) {
                hi = mid - 1;
            } else if (c > 0) {
                lo = mid + 1;
            } else {
                return {mid, true};
            }
        }
        return {lo, false};
    }
    // The edge of the run of equal entries in one pass: the first entry not
    // below the key (FirstEqual) or the first entry above it (LastEqual). The entry
    // next to that edge was compared on the way, so an equal one was seen.
    std::int32_t lo = start;
    // hi = max(count, start) turns a start past the end into an empty range that answers start.
    // Worked example with entries 1, 3, 3, 5 and key 3: FirstEqual ends with lo 1 and answers 1,
    // and LastEqual ends with lo 3 and answers 2. For key 4 both answer 3 with found false, the
    // first entry above.
    std::int32_t hi = std::max(count, start);
    bool found = false;
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        const int c = compare(mid);
        if (c == 0) found = true;
        if (mode == TZEBBisectMode::FirstEqual ? c > 0 : c >= 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (!found) return {lo, false};
    return {mode == TZEBBisectMode::FirstEqual ? lo : lo - 1, true};
}

}  // namespace

TZEBBTree::BisectResult TZEBBTree::Bisect(const TZEBBTreePage& page, std::int32_t session,
                                          bool settle_prefix, TZEBBisectMode mode,
                                          std::int32_t start, const std::uint8_t* value,
                                          const std::uint8_t* key) {
    const std::int32_t count = page.EntryCount();
    // An empty page answers position 0 with Outcome::Empty, which every caller here treats as not
    // found.
    if (count == 0) return {0, Outcome::Empty};
    std::pair<std::int32_t, bool> r;
    // Keys that compare by their types, and a key of one whole 8-bit text,
    // need neither records nor session: the entries are walked by address.
    const auto by_address = [&](auto compare) {
        const std::uint8_t* first = page.KeyAddress(0);
        const std::ptrdiff_t stride = page.EntrySize();
        return BisectEntries(
            [&](std::int32_t i) {
                // Entry i's key sits i strides after entry 0's, so no page accessor runs per
                // probe. Only a key tie with a value given falls back to CompareRecordIdAt, which
                // in a node reads the child's first entry.
                int c = compare(first + i * stride);
                if (c == 0 && value) c = CompareRecordIdAt(page, i, value, key, session);
                return c;
            },
            count, mode, start);
    };
    const TZEBBTreeKeyRef& keys = key_ref_;
    // The cheapest fitting comparison is chosen once per bisection, in this order: a single 32-bit
    // integer key, other integer keys, typed keys, a plain text key, and last the general
    // comparison, which alone uses the session and settle_prefix.
    if (const TZEBIntKeyProbe ints(keys, key); ints.IsInt32()) {
        r = by_address([&](const std::uint8_t* entry) { return ints.CompareInt32(entry); });
    } else if (ints.Ready()) {
        r = by_address([&](const std::uint8_t* entry) { return ints.Compare(entry); });
    } else if (keys.HasTypedKeys()) {
        r = by_address(
            [&](const std::uint8_t* entry) { return keys.CompareTypedKeys(key, entry); });
    } else if (keys.HasPlainTextKey()) {
        std::optional<TZEBTextKeyProbe> own;
        const TZEBTextKeyProbe& probe = ProbeFor(key, own);
        r = by_address([&](const std::uint8_t* entry) { return probe.Compare(entry); });
    } else {
        r = BisectEntries(
            [&](std::int32_t i) { return CompareAt(page, i, key, value, session, settle_prefix); },
            count, mode, start);
    }
    return {r.first, r.second ? Outcome::Found : Outcome::NotFound};
}

// ---- Descent and lookup ---------------------------------------------------------------

TZEBBTreePage TZEBBTree::FetchForDelete(std::int32_t session, std::int32_t page_no) {
    // Callers reach this only with node_copies_ set, through Descend's copies flag. Unlike
    // FetchForSearch, it never reads a leaf in place in the cache.
    if (TZEBPage* copy = node_copies_->Find(page_no))
        return TZEBBTreePage::OverCopy(page_manager_, key_ref_, *copy);
    // The leaf is fetched as always: the delete changes it.
    TZEBBTreePage page = Fetch(session, page_no);
    if (!page.IsLeaf() && !page.Overflows()) node_copies_->Add(*page.GetPage());
    return page;
}

TZEBBTreePage TZEBBTree::Descend(std::int32_t session, const std::uint8_t* key,
                                 const std::uint8_t* value, TZEBKeyPath& path, bool appending,
                                 bool node_copies) {
    // The descent pushes one path entry per node and never the leaf. The path ends at the leaf's
    // parent, so callers that want the leaf on it push it themselves.
    const bool copies = node_copies && node_copies_ != nullptr;
    TZEBBTreePage page =
        copies ? FetchForDelete(session, root_page_no_) : Fetch(session, root_page_no_);
    if (!page.IsRoot()) page.RaiseDamaged(0, "root flag");
    while (!page.IsLeaf()) {
        const std::int32_t count = page.EntryCount();
        if (count == 0) page.RaiseDamaged(0, "empty node");
        std::int32_t child = count - 1;
        // One comparison settles an entry that goes after the last separator;
        // a run of equal keys would otherwise cost a walk down to a leaf per
        // comparison in the bisection.
        if (!appending || count < 2 || CompareAt(page, count - 1, key, value, session, false) < 0) {
            // Bisection starts at separator 1, as separator 0 carries no meaning. A found
            // separator leads to its own child, and a miss leads to the child before the first
            // separator above the key. With separators _, 10, 20: key 15 ends at position 2,
            // giving child 1; key 5 at position 1, giving child 0; key 25 at position 3, giving
            // child 2.
            const BisectResult b =
                Bisect(page, session, false, TZEBBisectMode::AnyEqual, 1, value, key);
            child = b.outcome == Outcome::Found ? b.position : b.position - 1;
        }
        path.Push(page.GetPageNo(), child, count);
        if (copies) {
            const std::int32_t child_no = page.ChildAt(child);
            if (path.ContainsPage(child_no)) page.RaiseDamaged(child, "circular descent");
            TZEBBTreePage next = FetchForDelete(session, child_no);
            if (next.IsRoot()) page.RaiseDamaged(child, "root below a node");
            page = std::move(next);
        } else {
            page = Child(session, page, child, path);
        }
    }
    return page;
}

std::int32_t TZEBBTree::FindEntryInPage(const TZEBBTreePage& leaf, const std::uint8_t* key,
                                        const std::uint8_t* value, std::int32_t session) {
    // Without a key only a linear scan by value is possible. With neither key nor value nothing
    // matches, and the answer is -1.
    if (!key) {
        for (std::int32_t i = 0; i < leaf.EntryCount(); ++i) {
            if (value && key_ref_.CompareValues(value, leaf.ValueAddress(i)) == 0) return i;
        }
        return -1;
    }
    // With a value the entry is unique; without one the first of its key.
    const BisectResult b =
        Bisect(leaf, session, true, value ? TZEBBisectMode::AnyEqual : TZEBBisectMode::FirstEqual,
               0, value, key);
    return b.outcome == Outcome::Found ? b.position : -1;
}

bool TZEBBTree::FindEntry(std::int32_t session, const std::uint8_t* key, TZEBKeyPath& path,
                          const std::uint8_t* value) {
    path.Clear();
    // A key without a value finds the first entry of that key through the conditional search,
    // which leaves path ending at that leaf entry.
    if (key && !value) return FindByCondition(session, true, path, TZEBBTreeCondition::Equal, key);
    if (!key) {
        // Without a key only a walk over every entry can find the value.
        if (!First(session, path)) return false;
        do {
            TZEBBTreePage leaf = Fetch(session, path.At(path.Count() - 1).PageNo);
            const std::int32_t i = FindEntryInPage(leaf, nullptr, value, session);
            if (i >= 0) {
                path.At(path.Count() - 1).EntryNo = i;
                return true;
            }
            // Setting the leaf's entry to its last one makes Next step on to the first entry of
            // the next leaf.
            path.At(path.Count() - 1).EntryNo = leaf.EntryCount() - 1;
        } while (Next(session, path));
        path.Clear();
        return false;
    }
    TZEBBTreePage leaf = Descend(session, key, value, path);
    const std::int32_t i = FindEntryInPage(leaf, key, value, session);
    if (i < 0) {
        path.Clear();
        return false;
    }
    // Descend stops at the parent, so the leaf's entry is pushed here to end the path at the
    // match.
    path.Push(leaf.GetPageNo(), i, leaf.EntryCount());
    return true;
}

// ---- Insert ----------------------------------------------------------------------------------

void TZEBBTree::BuildFromSorted(std::int32_t session, std::int64_t count,
                                const std::function<const std::uint8_t*(std::int64_t)>& entry) {
    TZEBBTreePage root = Fetch(session, root_page_no_);
    if (!root.IsRoot() || !root.IsLeaf() || root.EntryCount() != 0) RaiseInternal(20020);
    if (count <= 0) return;
    // The entries must come in index order, because pages are filled and separators taken in the
    // order the entries arrive.
    const std::int32_t key_size = key_ref_.KeySize();
    const std::int32_t room = page_manager_.GetDataSize() - btree_layout::kHeaderSize;
    // The capacities leave room for the page header. With room 4000 and key plus value 40 bytes, a
    // leaf takes 100 entries. 250 entries then give 3 leaves, split at 250*p/3 into 83, 83 and 84
    // entries, so no leaf is left nearly empty.
    const std::int64_t leaf_capacity = room / (key_size + key_ref_.ValueSize());
    const std::int64_t node_capacity = room / (key_size + btree_layout::kChildLinkSize);
    // An entry's value follows its key: the leaves take each in one copy.
    if (count <= leaf_capacity) {
        for (std::int64_t i = 0; i < count; ++i) root.AppendEntry(entry(i));
        root.MarkModified();
        return;
    }
    // One level's pages, left to right: the first key of each subtree and its page.
    std::vector<std::uint8_t> first_keys;
    std::vector<std::int32_t> pages;
    // Writes `items` entries as the pages of one level (filled evenly, linked
    // left to right) and leaves that level's first keys and pages behind.
    const auto write_level = [&](std::int64_t items, std::int64_t capacity, bool leaf,
                                 const auto& put) {
        const std::int64_t page_count = (items + capacity - 1) / capacity;
        std::vector<std::uint8_t> level_keys;
        std::vector<std::int32_t> level_pages;
        level_keys.reserve(static_cast<std::size_t>(page_count * key_size));
        level_pages.reserve(static_cast<std::size_t>(page_count));
        TZEBBTreePage prior(page_manager_, key_ref_);
        for (std::int64_t p = 0; p < page_count; ++p) {
            const std::int64_t first = items * p / page_count;
            const std::int64_t last = items * (p + 1) / page_count;
            TZEBBTreePage page = TZEBBTreePage::NewPage(page_manager_, key_ref_, session);
            page.SetIsLeaf(leaf);
            for (std::int64_t i = first; i < last; ++i) put(page, i);
            if (prior.HoldsPage()) {
                prior.SetNextPage(page.GetPageNo());
                page.SetPriorPage(prior.GetPageNo());
            }
            page.MarkModified();
            // A page's first key stands for its subtree in the level above. In a node page built
            // here, entry 0 keeps a real key: the first key of its first child.
            level_keys.insert(level_keys.end(), page.KeyAddress(0), page.KeyAddress(0) + key_size);
            level_pages.push_back(page.GetPageNo());
            prior = std::move(page);
        }
        first_keys = std::move(level_keys);
        pages = std::move(level_pages);
    };
    write_level(count, leaf_capacity, true,
                [&](TZEBBTreePage& page, std::int64_t i) { page.AppendEntry(entry(i)); });
    // Each level of nodes above, until one fits the root.
    for (int levels = 1; static_cast<std::int64_t>(pages.size()) > node_capacity; ++levels) {
        if (levels >= TZEBKeyPath::kMaxLevels) RaiseInternal(20020);
        const std::vector<std::uint8_t> keys = std::move(first_keys);
        const std::vector<std::int32_t> children = std::move(pages);
        std::uint8_t link[btree_layout::kChildLinkSize];
        write_level(static_cast<std::int64_t>(children.size()), node_capacity, false,
                    [&](TZEBBTreePage& page, std::int64_t i) {
                        StoreI32(link, children[static_cast<std::size_t>(i)]);
                        page.InsertEntry(page.EntryCount(), keys.data() + i * key_size, link);
                    });
    }
    // The root keeps its page number and becomes a node over the top level's pages, so the number
    // held by callers stays valid.
    root.SetIsLeaf(false);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The first key of the root carries no meaning, as after a root split.
        const std::uint8_t* key = i == 0 ? nullptr : first_keys.data() + i * key_size;
        root.InsertEntry(static_cast<std::int32_t>(i), key, ChildLink(pages[i]).bytes);
    }
    root.MarkModified();
}

void TZEBBTree::Insert(std::int32_t session, const std::uint8_t* key, TZEBKeyPath& path,
                       const std::uint8_t* value) {
    CheckKeyFitsPage(key_ref_, page_manager_.GetDataSize());
    std::vector<std::uint8_t> zero_key;
    if (!key) {
        // A null key is stored as zero bytes of the key size.
        zero_key.assign(static_cast<std::size_t>(key_ref_.KeySize()), 0);
        key = zero_key.data();
    }
    path.Clear();
    // Descending as appending spends one comparison per node on a key above the last separator,
    // instead of a bisection.
    TZEBBTreePage leaf = Descend(session, key, value, path, true);
    BisectResult b{leaf.EntryCount(), Outcome::NotFound};
    const int last = leaf.EntryCount() == 0
                         ? -1
                         : CompareAt(leaf, leaf.EntryCount() - 1, key, value, session, true);
    // The same shortcut applies in the leaf: a key above the last entry (last > 0) goes to the end
    // without bisection. An empty leaf (last -1) bisects to position 0.
    if (last <= 0) b = Bisect(leaf, session, true, TZEBBisectMode::AnyEqual, 0, value, key);
    // An equal entry is refused and the leaf is left unchanged; without a value, an equal key
    // alone counts as equal.
    if (b.outcome == Outcome::Found) throw EZEBException(storage_error::kIndexEntryExists);
    leaf.InsertEntry(b.position, key, value);
    leaf.MarkModified();
    // Split takes the leaf's index on the path, which is path.Count() because Descend pushed only
    // the ancestors. After a split, path keeps only those ancestors; an insert without a split
    // ends path at the new entry.
    if (leaf.Overflows()) {
        Split(session, std::move(leaf), path, path.Count());
    } else {
        path.Push(leaf.GetPageNo(), b.position, leaf.EntryCount());
    }
}

// level is the index of page on path, so its parent is path.At(level - 1). Each round moves the
// upper half into a new right sibling linked between page and its old next page. It then inserts
// right's first key, with a link to right, just after the parent's entry for page. A parent that
// now overflows goes round again, and a root splits in place. With 9 entries, 4 stay and 5 move.
void TZEBBTree::Split(std::int32_t session, TZEBBTreePage page, TZEBKeyPath& path, int level) {
    for (;;) {
        if (page.IsRoot()) {
            SplitRoot(session, page);
            return;
        }
        const std::int32_t split_no = page.GetPageNo();
        const std::int32_t count = page.EntryCount();
        const std::int32_t half = count / 2;
        std::vector<std::uint8_t> separator;
        std::int32_t right_no = -1;
        {
            TZEBBTreePage right = TZEBBTreePage::NewPage(page_manager_, key_ref_, session);
            right_no = right.GetPageNo();
            right.CopyFrom(page, half, count - half);
            right.SetIsRoot(false);
            right.SetPriorPage(page.GetPageNo());
            right.SetNextPage(page.NextPage());
            right.MarkModified();
            if (page.NextPage() != -1) {
                TZEBBTreePage after = Fetch(session, page.NextPage());
                after.SetPriorPage(right_no);
                after.MarkModified();
            }
            page.SetNextPage(right_no);
            page.SetEntryCount(half);
            page.MarkModified();
            separator = CopyBytes(right.KeyAddress(0), key_ref_.KeySize());
        }
        // page is let go before its parent is fetched; its number is kept in split_no for the
        // check below.
        page.ReleasePage();
        // A page that is not the root has its parent on the path.
        if (level <= 0) RaiseInternal(20020);
        const TZEBKeyPath::Entry& up = path.At(level - 1);
        TZEBBTreePage parent = Fetch(session, up.PageNo);
        if (parent.IsLeaf()) RaiseInternal(20020);
        // The parent's path entry must still point at the split page, since the new separator goes
        // right after it.
        if (up.EntryNo < 0 || up.EntryNo >= parent.EntryCount() ||
            parent.ChildAt(up.EntryNo) != split_no) {
            parent.RaiseDamaged(up.EntryNo, "parent entry");
        }
        const std::int32_t position = up.EntryNo + 1;
        parent.InsertEntry(position, separator.data(), ChildLink(right_no).bytes);
        parent.MarkModified();
        if (!parent.Overflows()) return;
        page = std::move(parent);
        --level;
    }
}

// The root's contents move into two new pages, and the root becomes a node over both. The tree
// gains a level while the root keeps its page number. The left half takes the first count / 2
// entries. The two halves form the whole new level, hence -1 at their outer links, and the root's
// entry 0 gets no key.
void TZEBBTree::SplitRoot(std::int32_t session, TZEBBTreePage& root) {
    const std::int32_t count = root.EntryCount();
    const std::int32_t half = count / 2;
    TZEBBTreePage left = TZEBBTreePage::NewPage(page_manager_, key_ref_, session);
    TZEBBTreePage right = TZEBBTreePage::NewPage(page_manager_, key_ref_, session);
    left.CopyFrom(root, 0, half);
    right.CopyFrom(root, half, count - half);
    for (TZEBBTreePage* half_page : {&left, &right}) {
        half_page->SetIsRoot(false);
        half_page->GetData()[btree_layout::kNewRoot] = 0;
        half_page->MarkModified();
    }
    left.SetPriorPage(-1);
    left.SetNextPage(right.GetPageNo());
    right.SetPriorPage(left.GetPageNo());
    right.SetNextPage(-1);
    const std::vector<std::uint8_t> separator = CopyBytes(right.KeyAddress(0), key_ref_.KeySize());
    root.SetIsLeaf(false);
    root.SetEntryCount(0);
    root.InsertEntry(0, nullptr, ChildLink(left.GetPageNo()).bytes);
    root.InsertEntry(1, separator.data(), ChildLink(right.GetPageNo()).bytes);
    root.MarkModified();
}

// ---- Delete -----------------------------------------------------------------------------------

bool TZEBBTree::Delete(std::int32_t session, const std::uint8_t* key, TZEBKeyPath& path,
                       const std::uint8_t* value, TZEBKeyPath* near, bool near_is_current,
                       bool* kept_shape, bool* near_lacked) {
    // kept_shape ends true only when the removal left the leaf as Rebalance leaves it alone, so
    // every node is as it was. near, when given, is the path of the previous delete, ending at the
    // leaf entry where it removed. On success near is set the same way for this delete; on any
    // miss it is cleared.
    if (kept_shape) *kept_shape = false;
    path.Clear();
    if (!key) {
        // Without a key the entry is found by its value first.
        if (near) near->Clear();
        // The recursive call gets no near path and no kept_shape, so on this route *kept_shape
        // stays false.
        TZEBKeyPath found;
        if (!FindEntry(session, nullptr, found, value)) return false;
        std::vector<std::uint8_t> stored(static_cast<std::size_t>(key_ref_.KeySize()));
        ReadEntryAt(session, found, stored.data(), nullptr);
        return Delete(session, stored.data(), path, value);
    }
    // One setup of the key's byte comparison serves every page the delete
    // looks at.
    std::optional<TZEBTextKeyProbe> probe;
    if (!key_ref_.HasTypedKeys() && key_ref_.HasPlainTextKey()) {
        // search_probe_ points at a probe that lives in this call's frame, so every comparison of
        // this very key pointer uses it.
        search_probe_ = &probe.emplace(key_ref_, key);
        search_probe_key_ = key;
    }
    const ForgetProbe forget{*this};
    TZEBBTreePage leaf(page_manager_, key_ref_);
    std::int32_t i = -1;
    // A leaf the near way ends on that lacks the entry is not looked
    // through twice: deletes in another order than the index's (a second
    // index's keys) miss it every time.
    bool lacks_entry = false;
    // With the nodes at hand as copies a descent fetches only its leaf: a
    // run of deletes whose near leaf lacked the last entry (another order
    // than the index's) descends straight away, until a descent ends on the
    // near leaf with the entry where the near way expects it.
    const bool copies = near && near_is_current && node_copies_ != nullptr;
    // near_lacked carries over from the previous delete. When that delete's near leaf lacked its
    // entry, the cheap try on the current near leaf is skipped and the copies descent runs at
    // once.
    const bool skip_near = copies && near_lacked != nullptr && *near_lacked;
    bool found = near && near_is_current && !skip_near &&
                 TakeCurrentNear(session, *near, key, value, path, leaf, i, lacks_entry);
    if (near_lacked) *near_lacked = skip_near || lacks_entry;
    if (!found && copies) {
        path.Clear();
        leaf = Descend(session, key, value, path, false, true);
        // The descent reached the near leaf when it is one level deeper than the ancestors pushed
        // and ends on the near page. The entry is then looked for first at, or just after, the
        // last removal.
        if (near->Count() == path.Count() + 1 &&
            leaf.GetPageNo() == near->At(near->Count() - 1).PageNo) {
            i = EntryNearPlace(leaf, near->At(near->Count() - 1).EntryNo, key, value, session);
            if (i >= 0 && near_lacked) *near_lacked = false;
        }
        if (i < 0) i = FindEntryInPage(leaf, key, value, session);
        // The descent's answer is final even when i < 0, so neither FollowNear nor the plain
        // descent runs again; a missing entry then answers false.
        found = true;
    }
    if (!found && !lacks_entry) {
        path.Clear();
        found = near && FollowNear(session, *near, key, value, path, leaf, i);
    }
    if (!found) {
        path.Clear();
        leaf = Descend(session, key, value, path);
        i = FindEntryInPage(leaf, key, value, session);
    }
    if (near) near->Clear();
    if (i < 0) {
        path.Clear();
        return false;
    }
    leaf.RemoveEntry(i);
    leaf.MarkModified();
    if (near) {
        // near takes the ancestors and the leaf entry just vacated, where the next entry in index
        // order now stands.
        near->Assign(path);
        near->Push(leaf.GetPageNo(), i, leaf.EntryCount());
    }
    // Rebalance would leave such a leaf and every node as they are.
    const bool shape_kept = !leaf.IsRoot() && leaf.EntryCount() > 0 && !leaf.Underflows();
    if (!shape_kept || path.Count() <= 0) Rebalance(session, std::move(leaf), path, path.Count());
    if (kept_shape) *kept_shape = shape_kept;
    return true;
}

std::int32_t TZEBBTree::EntryAfterPlace(const TZEBBTreePage& leaf, std::int32_t place,
                                        const std::uint8_t* key, const std::uint8_t* value,
                                        std::int32_t session) {
    // Deletes in index order that skip a few entries find theirs a step or
    // two further on.
    constexpr std::int32_t kNearSteps = 3;
    // Looks only at the next kNearSteps entries after place and stops at the first one above the
    // key, since entries are sorted. With place 5 it tries 6, 7 and 8 at most. A place outside the
    // leaf answers -1.
    const std::int32_t count = leaf.EntryCount();
    if (place < 0 || place >= count) return -1;
    for (std::int32_t j = place + 1; j < count && j <= place + kNearSteps; ++j) {
        const int after = CompareAt(leaf, j, key, value, session, true);
        if (after == 0) return j;
        if (after < 0) break;
    }
    return -1;
}

std::int32_t TZEBBTree::EntryNearPlace(const TZEBBTreePage& leaf, std::int32_t place,
                                       const std::uint8_t* key, const std::uint8_t* value,
                                       std::int32_t session) {
    // A key below the entry at place is not looked for before it, as the near way serves deletes
    // in index order. The answer -1 sends the caller to a search.
    if (place < 0 || place >= leaf.EntryCount()) return -1;
    const int c = CompareAt(leaf, place, key, value, session, true);
    if (c == 0) return place;
    return c > 0 ? EntryAfterPlace(leaf, place, key, value, session) : -1;
}

bool TZEBBTree::TakeCurrentNear(std::int32_t session, const TZEBKeyPath& near,
                                const std::uint8_t* key, const std::uint8_t* value,
                                TZEBKeyPath& path, TZEBBTreePage& leaf, std::int32_t& entry_no,
                                bool& lacks_entry) {
    lacks_entry = false;
    const int levels = near.Count();
    // Needs a near path of at least a node and a leaf, starting at this tree's root. Only the leaf
    // is fetched; the nodes are taken from near as recorded, without being read.
    if (levels < 2 || near.At(0).PageNo != root_page_no_) return false;
    TZEBBTreePage page = Fetch(session, near.At(levels - 1).PageNo);
    if (!page.IsLeaf() || page.IsRoot()) return false;
    // Taking the entry must leave the leaf as Rebalance leaves it alone:
    // only then are the nodes above not needed as they are in the file.
    const std::int32_t count = page.EntryCount();
    // The leaf must stay at least half full of entry bytes after the removal. With 4000 bytes past
    // the header and 40-byte entries, count - 1 must reach 50, so count must be at least 51. A
    // leaf of one entry is refused.
    if (count <= 1 || static_cast<std::int64_t>(count - 1) * page.EntrySize() <
                          (page.GetDataSize() - page.HeaderSize()) / 2) {
        return false;
    }
    const std::int32_t place = near.At(levels - 1).EntryNo;
    const bool at_place = place >= 0 && place < count;
    // The entry after the one removed last took its place.
    const int c = at_place ? CompareAt(page, place, key, value, session, true) : 1;
    std::int32_t i = c == 0 ? place : -1;
    if (i < 0 && c > 0) i = EntryAfterPlace(page, place, key, value, session);
    // Deletes in another order than the index's rarely hit the leaf of the
    // last one: its last and first entries tell, before a search of it.
    if (i < 0 && CompareAt(page, count - 1, key, value, session, true) <= 0 &&
        CompareAt(page, 0, key, value, session, true) >= 0) {
        i = FindEntryInPage(page, key, value, session);
    }
    if (i < 0) {
        // lacks_entry is set only when the leaf was looked at and the entry is not there. A leaf
        // refused earlier leaves it false.
        lacks_entry = true;
        return false;
    }
    for (int level = 0; level + 1 < levels; ++level) {
        const TZEBKeyPath::Entry& node = near.At(level);
        path.Push(node.PageNo, node.EntryNo, node.EntryCount);
    }
    leaf = std::move(page);
    entry_no = i;
    return true;
}

bool TZEBBTree::FollowNear(std::int32_t session, const TZEBKeyPath& near, const std::uint8_t* key,
                           const std::uint8_t* value, TZEBKeyPath& path, TZEBBTreePage& leaf,
                           std::int32_t& entry_no) {
    // Re-walks near from the root, fetching each node and checking that its recorded entry still
    // links to the next recorded page. Any difference answers false, and the caller descends by
    // key. The pages pushed on path are the ones actually read, so path serves Rebalance.
    const int levels = near.Count();
    if (levels == 0 || near.At(0).PageNo != root_page_no_) return false;
    TZEBBTreePage page = Fetch(session, root_page_no_);
    if (!page.IsRoot()) return false;
    for (int level = 0; level + 1 < levels; ++level) {
        const std::int32_t child = near.At(level).EntryNo;
        if (page.IsLeaf() || child < 0 || child >= page.EntryCount() ||
            page.ChildAt(child) != near.At(level + 1).PageNo) {
            return false;
        }
        path.Push(page.GetPageNo(), child, page.EntryCount());
        page = Child(session, page, child, path);
    }
    if (!page.IsLeaf()) return false;
    // The entry after the one removed last took its place.
    const std::int32_t place = near.At(levels - 1).EntryNo;
    std::int32_t i = -1;
    // The entry at the recorded place is tried first, because after a delete in index order the
    // next entry takes the removed one's place; otherwise the leaf is bisected.
    if (place >= 0 && place < page.EntryCount() &&
        CompareAt(page, place, key, value, session, true) == 0) {
        i = place;
    } else {
        i = FindEntryInPage(page, key, value, session);
    }
    if (i < 0) return false;
    leaf = std::move(page);
    entry_no = i;
    return true;
}

void TZEBBTree::UnlinkFromLevel(std::int32_t session, const TZEBBTreePage& page) {
    const std::int32_t prior = page.PriorPage();
    const std::int32_t next = page.NextPage();
    // Joins the page's prior and next siblings to each other so that the level chain skips the
    // page. A page linked to itself is damage, since the chain would never move on.
    if (prior == page.GetPageNo() || next == page.GetPageNo()) page.RaiseDamaged(0, "sibling link");
    if (prior != -1) {
        TZEBBTreePage before = Fetch(session, prior);
        before.SetNextPage(next);
        before.MarkModified();
    }
    if (next != -1) {
        TZEBBTreePage after = Fetch(session, next);
        after.SetPriorPage(prior);
        after.MarkModified();
    }
}

void TZEBBTree::Rebalance(std::int32_t session, TZEBBTreePage page, TZEBKeyPath& path, int level) {
    // The key range of a page that leaves its parent must go where its entries
    // went; an emptied parent passes the same duty on to its own parent.
    Carry carry = Carry::None;
    std::vector<std::uint8_t> carry_key;
    for (;;) {
        if (page.IsRoot()) {
            CollapseRoot(session, page);
            return;
        }
        // A non-root page with no parent on the path means the path does not match the tree.
        if (level <= 0) RaiseInternal(storage_error::kIndexInternalError.Code);
        if (page.EntryCount() == 0) {
            // An empty page never stays linked, whatever room its neighbours have.
            UnlinkFromLevel(session, page);
            const std::int32_t page_no = page.GetPageNo();
            page.ReleasePage();
            page_manager_.RemovePage(session, page_no);
            page = RemoveFromParent(session, path, level, page_no, carry, carry_key);
            --level;
            continue;
        }
        if (!page.Underflows()) return;
        TZEBBTreePage parent(page_manager_, key_ref_);
        // When neither sibling can take the page's entries, the page stays underfull and the walk
        // ends.
        if (!TryMerge(session, page, path, level, parent, carry, carry_key)) return;
        page = std::move(parent);
        --level;
    }
}

bool TZEBBTree::TryMerge(std::int32_t session, TZEBBTreePage& page, TZEBKeyPath& path, int level,
                         TZEBBTreePage& parent, Carry& carry,
                         std::vector<std::uint8_t>& carry_key) {
    const std::int32_t page_no = page.GetPageNo();
    const std::int32_t prior_no = page.PriorPage();
    const std::int32_t next_no = page.NextPage();
    if (prior_no == page_no || next_no == page_no) page.RaiseDamaged(0, "sibling link");
    const std::int64_t entry_size = page.EntrySize();
    // Both pages' entries plus one header must fit the sibling's data area. With 40-byte entries,
    // a 24-byte header and 4096 bytes, 60 + 40 entries take 4024 bytes and fit.
    auto fits = [&](const TZEBBTreePage& other) {
        if (other.IsLeaf() != page.IsLeaf()) other.RaiseDamaged(0, "sibling level");
        // A page filled exactly to its data size is a full page, not an overflow.
        return (static_cast<std::int64_t>(page.EntryCount()) + other.EntryCount()) * entry_size +
                   other.HeaderSize() <=
               other.GetDataSize();
    };

    // The prior sibling is tried first. Siblings are found by level links, so either one may sit
    // under another parent; RemoveFromParent settles that through the carry.
    if (prior_no != -1) {
        TZEBBTreePage prior = Fetch(session, prior_no);
        if (fits(prior)) {
            // A node's entry 0 key may carry no meaning. Once appended after prior's entries it
            // acts as a separator, so it is first set to the first key of the page's subtree.
            if (!page.IsLeaf()) page.WriteKey(0, FirstKeyOfSubtree(session, page).data());
            prior.AppendFrom(page, 0, page.EntryCount());
            prior.SetNextPage(next_no);
            prior.MarkModified();
            prior.ReleasePage();
            if (next_no != -1) {
                TZEBBTreePage after = Fetch(session, next_no);
                after.SetPriorPage(prior_no);
                after.MarkModified();
            }
            page.ReleasePage();
            page_manager_.RemovePage(session, page_no);
            // Carry::Left needs no key, because RemoveFromParent takes the new bound from the
            // parent itself.
            carry = Carry::Left;
            carry_key.clear();
            parent = RemoveFromParent(session, path, level, page_no, carry, carry_key);
            return true;
        }
    }
    if (next_no != -1) {
        TZEBBTreePage next = Fetch(session, next_no);
        if (fits(next)) {
            // carry_key is the lowest key now moving into next, and it becomes next's new lower
            // bound in the level above. next's own entry 0, no longer first, gets a real key for
            // the same reason as with prior.
            carry_key = FirstKeyOfSubtree(session, page);
            if (!next.IsLeaf()) next.WriteKey(0, FirstKeyOfSubtree(session, next).data());
            next.PrependFrom(page, 0, page.EntryCount());
            next.SetPriorPage(prior_no);
            next.MarkModified();
            next.ReleasePage();
            if (prior_no != -1) {
                TZEBBTreePage before = Fetch(session, prior_no);
                before.SetNextPage(next_no);
                before.MarkModified();
            }
            page.ReleasePage();
            page_manager_.RemovePage(session, page_no);
            carry = Carry::Right;
            parent = RemoveFromParent(session, path, level, page_no, carry, carry_key);
            return true;
        }
    }
    return false;
}

TZEBBTreePage TZEBBTree::RemoveFromParent(std::int32_t session, TZEBKeyPath& path, int level,
                                          std::int32_t child_no, Carry carry,
                                          const std::vector<std::uint8_t>& carry_key) {
    // Drops the parent entry for child_no at path.At(level - 1), first moving any bounds a merge
    // changed. With Carry::Right, the separator before the sibling that took the entries is
    // lowered to carry_key. With Carry::Left and the child first in its parent, the separator
    // where the ways part is raised to the parent's separator 1. A parent with one entry does
    // neither: it empties, and its own removal carries the duty.
    if (level <= 0) RaiseInternal(storage_error::kIndexInternalError.Code);
    const TZEBKeyPath::Entry& up = path.At(level - 1);
    TZEBBTreePage parent = Fetch(session, up.PageNo);
    if (parent.IsLeaf()) RaiseInternal(storage_error::kIndexInternalError.Code);
    const std::int32_t e = up.EntryNo;
    const std::int32_t count = parent.EntryCount();
    if (e < 0 || e >= count || parent.ChildAt(e) != child_no)
        parent.RaiseDamaged(e, "parent entry");
    if (count > 1) {
        if (carry == Carry::Right) {
            if (e < count - 1) {
                // The sibling is this parent's next child. Its separator takes the moved entries'
                // lowest key, and after RemoveEntry(e) it sits at e.
                parent.WriteKey(e + 1, carry_key.data());
            } else {
                // The page took its entries to the first child of a parent further
                // right: lower the separator of that subtree where the paths part.
                for (int l = level - 2; l >= 0; --l) {
                    const TZEBKeyPath::Entry& a = path.At(l);
                    // The first ancestor not on its last entry is where the ways to the page and
                    // to its right sibling part. Its separator a.EntryNo + 1 bounds the sibling's
                    // subtree.
                    if (a.EntryNo < a.EntryCount - 1) {
                        TZEBBTreePage ancestor = Fetch(session, a.PageNo);
                        if (a.EntryNo + 1 >= ancestor.EntryCount())
                            ancestor.RaiseDamaged(a.EntryNo, "ancestor entry");
                        ancestor.WriteKey(a.EntryNo + 1, carry_key.data());
                        ancestor.MarkModified();
                        break;
                    }
                }
            }
        } else if (carry == Carry::Left && e == 0) {
            // The page took its entries to the last child of a parent further
            // left: the separator where the paths part now starts at this parent's
            // next child.
            const std::vector<std::uint8_t> bound =
                CopyBytes(parent.KeyAddress(1), key_ref_.KeySize());
            // bound is copied before RemoveEntry(e) shifts the entries. The first ancestor not on
            // its first entry is where the ways part.
            for (int l = level - 2; l >= 0; --l) {
                const TZEBKeyPath::Entry& a = path.At(l);
                if (a.EntryNo > 0) {
                    TZEBBTreePage ancestor = Fetch(session, a.PageNo);
                    if (a.EntryNo >= ancestor.EntryCount())
                        ancestor.RaiseDamaged(a.EntryNo, "ancestor entry");
                    ancestor.WriteKey(a.EntryNo, bound.data());
                    ancestor.MarkModified();
                    break;
                }
            }
        }
    }
    // Otherwise, removing entry e drops separator e, so child e's range joins child e - 1's; with
    // Carry::Left, that is the sibling that took the entries.
    parent.RemoveEntry(e);
    parent.MarkModified();
    return parent;
}

void TZEBBTree::CollapseRoot(std::int32_t session, TZEBBTreePage& root) {
    std::vector<std::int32_t> collapsed;
    // While the root is a node with a single child, the child's entries are copied into the root
    // and the child page is freed. A chain of one-child levels thus shrinks into the root, whose
    // number does not change. It repeats until the root reads as a leaf or has more than one
    // child. A node root with no entries becomes an empty leaf.
    while (!root.IsLeaf()) {
        const std::int32_t count = root.EntryCount();
        if (count > 1) return;
        if (count == 0) {
            // No child left: the tree is empty.
            root.InitRoot();
            root.MarkModified();
            return;
        }
        const std::int32_t child_no = root.ChildAt(0);
        // A link back to a level already taken over would repeat for ever.
        if (std::find(collapsed.begin(), collapsed.end(), child_no) != collapsed.end() ||
            collapsed.size() >= static_cast<std::size_t>(TZEBKeyPath::kMaxLevels)) {
            root.RaiseDamaged(0, "root collapse");
        }
        collapsed.push_back(child_no);
        {
            TZEBBTreePage child = Fetch(session, child_no);
            root.CopyFrom(child, 0, child.EntryCount());
        }
        // The root is marked root again and set alone on its level.
        root.SetIsRoot(true);
        root.SetPriorPage(-1);
        root.SetNextPage(-1);
        root.MarkModified();
        page_manager_.RemovePage(session, child_no);
    }
}

std::vector<std::uint8_t> TZEBBTree::FirstKeyOfSubtree(std::int32_t session,
                                                       const TZEBBTreePage& page) {
    // Follows entry 0 down to the first leaf, at most kMaxLevels deep; an empty page on the way is
    // damage. The answer is a copy that outlives the pages read.
    if (page.IsLeaf()) {
        if (page.EntryCount() == 0) page.RaiseDamaged(0, "empty page");
        return CopyBytes(page.KeyAddress(0), key_ref_.KeySize());
    }
    if (page.EntryCount() == 0) page.RaiseDamaged(0, "empty page");
    TZEBBTreePage child = Fetch(session, page.ChildAt(0));
    for (int depth = 0; !child.IsLeaf(); ++depth) {
        if (depth >= TZEBKeyPath::kMaxLevels || child.EntryCount() == 0)
            child.RaiseDamaged(0, "first entry");
        child = Fetch(session, child.ChildAt(0));
    }
    if (child.EntryCount() == 0) child.RaiseDamaged(0, "first entry");
    return CopyBytes(child.KeyAddress(0), key_ref_.KeySize());
}

// ---- Walking ---------------------------------------------------------------------------------

bool TZEBBTree::Edge(std::int32_t session, TZEBKeyPath& path, bool last) {
    // Unlike Descend, the path ends at the leaf entry: the leftmost or rightmost way down, with
    // each level on its first or last entry. An empty tree (an empty root leaf) answers false with
    // an empty path, and an empty node is damage.
    path.Clear();
    TZEBBTreePage page = Fetch(session, root_page_no_);
    for (;;) {
        const std::int32_t count = page.EntryCount();
        if (page.IsLeaf()) {
            if (count == 0) {
                path.Clear();
                return false;
            }
            path.Push(page.GetPageNo(), last ? count - 1 : 0, count);
            return true;
        }
        if (count == 0) page.RaiseDamaged(0, "empty node");
        const std::int32_t i = last ? count - 1 : 0;
        path.Push(page.GetPageNo(), i, count);
        page = Child(session, page, i, path);
    }
}

bool TZEBBTree::AboveLastKey(std::int32_t session, const std::uint8_t* key) {
    TZEBKeyPath path;
    TZEBBTreePage page = Fetch(session, root_page_no_);
    for (;;) {
        const std::int32_t count = page.EntryCount();
        // An empty page below the root is damage: the search reports it.
        if (count == 0) return page.IsLeaf() && page.IsRoot();
        if (page.IsLeaf()) return CompareEntryKey(page, count - 1, key, session, false) > 0;
        path.Push(page.GetPageNo(), count - 1, count);
        page = Child(session, page, count - 1, path);
    }
}

// Builds the rightmost way, leaf included, and returns its last page. An empty page ends the way
// with entry 0 recorded.
TZEBBTreePage TZEBBTree::WayToLast(std::int32_t session, TZEBKeyPath& way) {
    way.Clear();
    TZEBBTreePage page = Fetch(session, root_page_no_);
    for (;;) {
        const std::int32_t count = page.EntryCount();
        if (page.IsLeaf() || count == 0) {
            way.Push(page.GetPageNo(), std::max(count - 1, 0), count);
            return page;
        }
        way.Push(page.GetPageNo(), count - 1, count);
        page = Child(session, page, count - 1, way);
    }
}

TZEBBTreePage TZEBBTree::LastOfWay(std::int32_t session, TZEBKeyPath& way) {
    // A kept way spares the descent: only its last page is fetched, and the callers check what
    // that page now is.
    if (way.Count() == 0) return WayToLast(session, way);
    return Fetch(session, way.At(way.Count() - 1).PageNo);
}

bool TZEBBTree::AboveLastKey(std::int32_t session, const std::uint8_t* key, TZEBKeyPath& way) {
    TZEBBTreePage page = LastOfWay(session, way);
    const std::int32_t count = page.EntryCount();
    // A way whose last page is no longer a non-empty leaf is cleared, so the next call descends
    // afresh.
    if (!page.IsLeaf() || count == 0) {
        way.Clear();
        // An empty page below the root is damage: the search reports it.
        return count == 0 && page.IsLeaf() && page.IsRoot();
    }
    return CompareEntryKey(page, count - 1, key, session, false) > 0;
}

bool TZEBBTree::AppendAfterLast(std::int32_t session, const std::uint8_t* key,
                                const std::uint8_t* value, TZEBKeyPath& way) {
    CheckKeyFitsPage(key_ref_, page_manager_.GetDataSize());
    TZEBBTreePage leaf = LastOfWay(session, way);
    const std::int32_t count = leaf.EntryCount();
    // The way's page must still be a leaf with no next page, so that it is the last leaf.
    // Otherwise the way is cleared, and false sends the caller to a normal insert.
    if (!leaf.IsLeaf() || leaf.NextPage() != -1 || (count == 0 && !leaf.IsRoot())) {
        way.Clear();
        return false;
    }
    // A key not above the last entry also answers false but keeps the way, which still leads to
    // the last leaf.
    if (count > 0 && CompareAt(leaf, count - 1, key, value, session, true) <= 0) return false;
    leaf.InsertEntry(count, key, value);
    leaf.MarkModified();
    const int level = way.Count() - 1;
    if (leaf.Overflows()) {
        // level is the leaf's index on the way, as Split expects. A split changes the pages on the
        // way, so the way is cleared for the next call to rebuild.
        Split(session, std::move(leaf), way, level);
        way.Clear();
        return true;
    }
    // Without a split, only the leaf's entry moves to the new last entry, with the count one
    // higher.
    way.At(level) = {leaf.GetPageNo(), count, count + 1};
    return true;
}

bool TZEBBTree::First(std::int32_t session, TZEBKeyPath& path) {
    return Edge(session, path, false);
}

bool TZEBBTree::Last(std::int32_t session, TZEBKeyPath& path) {
    return Edge(session, path, true);
}

bool TZEBBTree::EdgeKeyValue(std::int32_t session, bool last, std::uint8_t* key,
                             std::uint8_t* value) {
    TZEBKeyPath path;
    if (!Edge(session, path, last)) return false;
    ReadEntryAt(session, path, key, value);
    return true;
}

bool TZEBBTree::FirstKey(std::int32_t session, std::uint8_t* key) {
    return EdgeKeyValue(session, false, key, nullptr);
}
bool TZEBBTree::LastKey(std::int32_t session, std::uint8_t* key) {
    return EdgeKeyValue(session, true, key, nullptr);
}
bool TZEBBTree::FirstKeyValue(std::int32_t session, std::uint8_t* key, std::uint8_t* value) {
    return EdgeKeyValue(session, false, key, value);
}
bool TZEBBTree::LastKeyValue(std::int32_t session, std::uint8_t* key, std::uint8_t* value) {
    return EdgeKeyValue(session, true, key, value);
}

bool TZEBBTree::Next(std::int32_t session, TZEBKeyPath& path) {
    if (path.Count() == 0)
        throw EZEBException(step_codes_.next_position, "Index error: invalid position");
    // Finds the deepest level not on its last entry and moves it one on; each level below moves to
    // its right sibling's first entry. With the root on entry 1 of 3 and the leaf on entry 9 of
    // 10, the root goes to entry 2 and the leaf to entry 0 of its next page. Work is done on a
    // copy, so a throw leaves path as it was. False means path was already on the last entry.
    int level = path.Count() - 1;
    while (level >= 0 && path.At(level).EntryNo >= path.At(level).EntryCount - 1) --level;
    if (level < 0) return false;
    TZEBKeyPath moved;
    moved.Assign(path);
    ++moved.At(level).EntryNo;
    // Below the level that moved, every level goes on to its right sibling: the
    // siblings of one level are linked across parents.
    for (int deeper = level + 1; deeper < moved.Count(); ++deeper) {
        std::int32_t next_no = -1;
        {
            // At this point the page at this level is still the old one, and its next link gives
            // the page that the moved level leads to.
            TZEBBTreePage page = Fetch(session, moved.At(deeper).PageNo);
            next_no = page.NextPage();
        }
        if (next_no == -1)
            throw EZEBException(step_codes_.next_page, "Index error: invalid page number");
        TZEBBTreePage next = Fetch(session, next_no);
        moved.At(deeper) = {next_no, 0, next.EntryCount()};
    }
    path.Assign(moved);
    return true;
}

bool TZEBBTree::Prior(std::int32_t session, TZEBKeyPath& path) {
    if (path.Count() == 0)
        throw EZEBException(step_codes_.prior_position, "Index error: invalid position");
    // Mirrors Next: the deepest level not on its first entry steps back, and the levels below move
    // to their prior siblings' last entries.
    int level = path.Count() - 1;
    while (level >= 0 && path.At(level).EntryNo <= 0) --level;
    if (level < 0) return false;
    TZEBKeyPath moved;
    moved.Assign(path);
    --moved.At(level).EntryNo;
    for (int deeper = level + 1; deeper < moved.Count(); ++deeper) {
        std::int32_t prior_no = -1;
        {
            TZEBBTreePage page = Fetch(session, moved.At(deeper).PageNo);
            prior_no = page.PriorPage();
        }
        if (prior_no == -1)
            throw EZEBException(step_codes_.prior_page, "Index error: invalid page number");
        TZEBBTreePage prior = Fetch(session, prior_no);
        const std::int32_t count = prior.EntryCount();
        moved.At(deeper) = {prior_no, count - 1, count};
    }
    path.Assign(moved);
    return true;
}

TZEBBTreePage TZEBBTree::FetchPathLeaf(std::int32_t session, const TZEBKeyPath& path,
                                       std::int32_t empty_path_code) {
    // The path must end at a leaf entry within that leaf's count. empty_path_code lets each caller
    // report an empty path under its own code.
    if (path.Count() == 0) throw EZEBException(empty_path_code, "Index error: invalid position");
    const TZEBKeyPath::Entry& at = path.At(path.Count() - 1);
    TZEBBTreePage leaf = Fetch(session, at.PageNo);
    if (!leaf.IsLeaf() || at.EntryNo < 0 || at.EntryNo >= leaf.EntryCount())
        leaf.RaiseDamaged(at.EntryNo, "path entry");
    return leaf;
}

void TZEBBTree::ReadEntryAt(std::int32_t session, const TZEBKeyPath& path, std::uint8_t* key,
                            std::uint8_t* value, std::int32_t empty_path_code) {
    TZEBBTreePage leaf = FetchPathLeaf(session, path, empty_path_code);
    const TZEBKeyPath::Entry& at = path.At(path.Count() - 1);
    // key and value may each be null to skip that part.
    if (key)
        std::memcpy(key, leaf.KeyAddress(at.EntryNo), static_cast<std::size_t>(key_ref_.KeySize()));
    if (value) std::memcpy(value, leaf.ValueAddress(at.EntryNo), key_ref_.ValueSize());
}

std::int32_t TZEBBTree::ReadLeafRun(std::int32_t session, TZEBKeyPath& path, bool forward,
                                    std::int32_t max, std::uint8_t* values) {
    TZEBBTreePage leaf = FetchPathLeaf(session, path, 20068);
    TZEBKeyPath::Entry& at = path.At(path.Count() - 1);
    const std::int32_t count = leaf.EntryCount();
    const std::size_t value_size = key_ref_.ValueSize();
    // Takes up to max values after (forward) or before the current entry, within this leaf only,
    // and leaves the path on the last one taken. With entry 5 of 10, forward and max 8: 4 are
    // available, the values of entries 6 to 9 are copied, and the entry becomes 9. A max of 0 or
    // below copies nothing and answers 0.
    const std::int32_t available = forward ? count - 1 - at.EntryNo : at.EntryNo;
    const std::int32_t taken = std::min(max, available);
    const std::int32_t step = forward ? 1 : -1;
    std::int32_t entry = at.EntryNo;
    for (std::int32_t i = 0; i < taken; ++i) {
        entry += step;
        std::memcpy(values + static_cast<std::size_t>(i) * value_size, leaf.ValueAddress(entry),
                    value_size);
    }
    at.EntryNo = entry;
    // EntryCount is refreshed from the leaf, so a later Next or Prior sees the leaf's real size.
    at.EntryCount = count;
    return std::max<std::int32_t>(taken, 0);
}

std::int32_t TZEBBTree::ReadLeafRunWithin(std::int32_t session, TZEBKeyPath& path, bool forward,
                                          std::int32_t max, const std::uint8_t* key, int low,
                                          int high, std::uint8_t* values, bool& stopped) {
    stopped = false;
    TZEBBTreePage leaf = FetchPathLeaf(session, path, 20068);
    TZEBKeyPath::Entry& at = path.At(path.Count() - 1);
    const std::int32_t count = leaf.EntryCount();
    const std::size_t value_size = key_ref_.ValueSize();
    const std::int32_t available = forward ? count - 1 - at.EntryNo : at.EntryNo;
    const std::int32_t most = std::min(max, available);
    const std::int32_t step = forward ? 1 : -1;
    std::int32_t entry = at.EntryNo;
    std::int32_t taken = 0;
    for (; taken < most; ++taken) {
        // Before each step, the next entry is compared with key, and the sign (key against entry)
        // must lie in [low, high]; low = high = 0 takes only entries equal to key. The first entry
        // outside that range stops the run, with stopped set and the path on the last entry taken.
        const int c = CompareEntryKey(leaf, entry + step, key, session, true);
        const int sign = (c > 0) - (c < 0);
        if (sign < low || sign > high) {
            stopped = true;
            break;
        }
        entry += step;
        std::memcpy(values + static_cast<std::size_t>(taken) * value_size, leaf.ValueAddress(entry),
                    value_size);
    }
    at.EntryNo = entry;
    at.EntryCount = count;
    return taken;
}

int TZEBBTree::CompareKeyWithEntry(std::int32_t session, const TZEBKeyPath& path,
                                   const std::uint8_t* key) {
    TZEBBTreePage leaf = FetchPathLeaf(session, path, 20068);
    const TZEBKeyPath::Entry& at = path.At(path.Count() - 1);
    // Prefixes are settled, as the leaf's record id is at hand.
    return CompareEntryKey(leaf, at.EntryNo, key, session, true);
}

int TZEBBTree::CompareKeyWithCopiedBytes(std::int32_t session, const std::uint8_t* entry_key,
                                         const std::uint8_t* entry_value, const std::uint8_t* key) {
    // Answers as CompareEntryKey would for a leaf entry whose key and value were copied out, such
    // as into a TZEBBTreeEntryCopy, without fetching its leaf. The search probe is not used.
    if (key_ref_.HasTypedKeys()) return key_ref_.CompareTypedKeys(key, entry_key);
    if (key_ref_.HasPlainTextKey()) return key_ref_.CompareTextKeys(key, entry_key);
    const std::uint8_t* record_id = key_ref_.ValueSize() == kRecordIdSize ? entry_value : nullptr;
    return key_ref_.CompareKeys(key, entry_key, record_id, nullptr, session, true);
}

void TZEBBTree::WriteValueAt(std::int32_t session, const TZEBKeyPath& path,
                             const std::uint8_t* value, std::int32_t empty_path_code) {
    TZEBBTreePage leaf = FetchPathLeaf(session, path, empty_path_code);
    const TZEBKeyPath::Entry& at = path.At(path.Count() - 1);
    // Only the value is overwritten in place; the key and the entry's position stay.
    leaf.WriteValue(at.EntryNo, value);
    leaf.MarkModified();
}

void TZEBBTree::ReadEntryByPosition(std::int32_t session, const TZEBKeyPath& path,
                                    std::uint8_t* key, std::uint8_t* value,
                                    std::int32_t empty_path_code) {
    if (path.Count() == 0) throw EZEBException(empty_path_code, "Index error: invalid position");
    TZEBKeyPath walked;
    TZEBBTreePage page = Fetch(session, root_page_no_);
    // Follows the path's entry numbers from the root and ignores its page numbers, so it reads
    // whatever entry now stands at those positions. Every entry number must lie within its page,
    // and only the last level may be a leaf.
    for (int level = 0; level < path.Count(); ++level) {
        const std::int32_t entry = path.At(level).EntryNo;
        if (entry < 0 || entry >= page.EntryCount()) {
            throw EZEBException(empty_path_code, "Index error: invalid position");
        }
        const bool last_level = level == path.Count() - 1;
        if (page.IsLeaf() != last_level)
            throw EZEBException(empty_path_code, "Index error: invalid position");
        if (last_level) {
            if (key)
                std::memcpy(key, page.KeyAddress(entry),
                            static_cast<std::size_t>(key_ref_.KeySize()));
            if (value) std::memcpy(value, page.ValueAddress(entry), key_ref_.ValueSize());
            return;
        }
        walked.Push(page.GetPageNo(), entry, page.EntryCount());
        page = Child(session, page, entry, walked);
    }
}

// ---- Conditional search ---------------------------------------------------------------------

bool TZEBBTree::FindByCondition(std::int32_t session, bool forward, TZEBKeyPath& path,
                                TZEBBTreeCondition condition, const std::uint8_t* key,
                                TZEBBTreeEntryCopy* found) {
    path.Clear();
    // The copy flags are cleared first, so a miss leaves no stale copy marked held.
    if (found) {
        found->held = false;
        found->next_held = false;
        found->next_compared = false;
    }
    TZEBBTreePage root = FetchForSearch(session, root_page_no_);
    std::optional<TZEBTextKeyProbe> probe;
    if (key && !key_ref_.HasTypedKeys() && key_ref_.HasPlainTextKey()) {
        search_probe_ = &probe.emplace(key_ref_, key);
        search_probe_key_ = key;
    }
    const ForgetProbe forget{*this};
    if (FindByConditionIn(session, root, forward, path, condition, key, found)) return true;
    path.Clear();
    return false;
}

bool TZEBBTree::FindByConditionIn(std::int32_t session, TZEBBTreePage& page, bool forward,
                                  TZEBKeyPath& path, TZEBBTreeCondition condition,
                                  const std::uint8_t* key, TZEBBTreeEntryCopy* found) {
    const std::int32_t count = page.EntryCount();
    if (count == 0) return false;
    using C = TZEBBTreeCondition;
    // With no key, every entry qualifies.
    if (!key) condition = C::None;

    if (page.IsLeaf()) {
        std::int32_t b = 0;
        bool exists = false;
        auto bisect = [&](TZEBBisectMode mode) {
            return Bisect(page, session, true, mode, 0, nullptr, key);
        };
        // Worked example on leaf keys 1, 3, 3, 5 with key 3: Equal finds entries 1 and 2; Lower
        // finds 1 entry below; Greater finds the first entry above at 3; LowerOrEqual finds the
        // last entry at most the key at 2; GreaterOrEqual finds the first entry at least the key
        // at 1. Forward takes the leaf's first qualifying entry and backward its last. When none
        // qualifies, the leaf answers false and the caller tries the next child.
        switch (condition) {
            case C::Equal: {
                const BisectResult r =
                    bisect(forward ? TZEBBisectMode::FirstEqual : TZEBBisectMode::LastEqual);
                b = r.position;
                exists = r.outcome == Outcome::Found;
                break;
            }
            case C::Lower: {
                const std::int32_t below =
                    bisect(TZEBBisectMode::FirstEqual).position;  // entries lower than the key
                b = forward ? 0 : below - 1;
                exists = below > 0;
                break;
            }
            case C::Greater: {
                const BisectResult r = bisect(TZEBBisectMode::LastEqual);
                const std::int32_t above = r.position + (r.outcome == Outcome::Found ? 1 : 0);
                b = forward ? above : count - 1;
                exists = above < count;
                break;
            }
            case C::LowerOrEqual: {
                const BisectResult r = bisect(TZEBBisectMode::LastEqual);
                const std::int32_t last = r.position - (r.outcome == Outcome::Found ? 0 : 1);
                b = forward ? 0 : last;
                exists = last >= 0;
                break;
            }
            case C::GreaterOrEqual: {
                const std::int32_t first = bisect(TZEBBisectMode::FirstEqual).position;
                b = forward ? first : count - 1;
                exists = first < count;
                break;
            }
            case C::None:
                b = forward ? 0 : count - 1;
                exists = true;
                break;
        }
        if (!exists) return false;
        path.Push(page.GetPageNo(), b, count);
        // The found entry and its neighbour in the walking direction are copied only when they fit
        // the copy's buffers, and the neighbour only from within this leaf. next_compare holds key
        // compared against that neighbour when asked.
        if (found && key_ref_.KeySize() <= TZEBBTreeEntryCopy::kMaxKey &&
            key_ref_.ValueSize() <= TZEBBTreeEntryCopy::kMaxValue) {
            const auto key_size = static_cast<std::size_t>(key_ref_.KeySize());
            std::memcpy(found->key, page.KeyAddress(b), key_size);
            std::memcpy(found->value, page.ValueAddress(b), key_ref_.ValueSize());
            found->held = true;
            const std::int32_t next = forward ? b + 1 : b - 1;
            if (next >= 0 && next < count) {
                std::memcpy(found->next_key, page.KeyAddress(next), key_size);
                std::memcpy(found->next_value, page.ValueAddress(next), key_ref_.ValueSize());
                found->next_held = true;
                if (found->compare_next && key) {
                    found->next_compare = CompareEntryKey(page, next, key, session, true);
                    found->next_compared = true;
                }
            }
        }
        return true;
    }

    // The children that can hold satisfying entries. Separator i is not above
    // any key of child i and not below any key of child i - 1. Node keys compare
    // without settling prefixes: a non-zero answer is exact, 0 may only mean
    // that the prefixes cannot tell. Each bound below is taken only from exact
    // answers, so no child that may hold an answer is left out.
    const bool exact_ties = !key_ref_.HasPrefixColumns();
    const bool typed = key_ref_.HasTypedKeys();
    const bool plain_text = !typed && key_ref_.HasPlainTextKey();
    const std::uint8_t* first_key = page.KeyAddress(0);
    const std::ptrdiff_t stride = page.EntrySize();
    std::optional<TZEBTextKeyProbe> own;
    const TZEBTextKeyProbe* probe = plain_text ? &ProbeFor(key, own) : nullptr;
    const TZEBIntKeyProbe ints(key_ref_, key);
    const bool by_int = ints.Ready();
    // The first and the last child that can hold satisfying entries, by the
    // comparison of the key with separator i.
    const auto bounds = [&](auto cmp) {
        // The separator after the answer of last_where, when the bisection
        // compared it, and that answer: an equal search asks for it next.
        std::int32_t compared_after = -1;
        int compared_after_c = 0;
        // The last separator for which `holds` is true (0 when none).
        auto last_where = [&](auto holds) {
            std::int32_t lo = 1;
            std::int32_t hi = count - 1;
            std::int32_t found = 0;
            while (lo <= hi) {
                const std::int32_t mid = lo + (hi - lo) / 2;
                const int c = cmp(mid);
                if (holds(c)) {
                    found = mid;
                    lo = mid + 1;
                } else {
                    // hi only falls, so the last separator seen failing is the
                    // one right after the answer.
                    compared_after = mid;
                    compared_after_c = c;
                    hi = mid - 1;
                }
            }
            return found;
        };
        // The first separator from `from` on for which `holds` is true (count when none).
        auto first_where = [&](std::int32_t from, auto holds) {
            std::int32_t lo = std::max(from, 1);
            std::int32_t hi = count - 1;
            std::int32_t found = count;
            while (lo <= hi) {
                const std::int32_t mid = lo + (hi - lo) / 2;
                if (holds(cmp(mid))) {
                    found = mid;
                    hi = mid - 1;
                } else {
                    lo = mid + 1;
                }
            }
            return found;
        };
        // Worked example with separators _, 10, 20, 30, key 20, Equal and no prefix columns.
        // last_where compares 20 (0, fails) then 10 (key above), so q is 1, and separator 2 was
        // compared right after. That 0 is not above, so first_where from 2 finds 30 and p is 2.
        // Children 1 and 2 are searched, as equal keys may lie on both sides of a separator.
        std::int32_t q = 0;
        std::int32_t p = count - 1;
        if (condition != C::None) {
            // Lower bound: child j - 1 holds nothing that satisfies when separator j
            // lies below the key (or, for greater, is equal to it).
            if (condition == C::Equal || condition == C::GreaterOrEqual ||
                condition == C::Greater) {
                // This is strict only without prefix columns. Then a separator equal to the key is
                // exactly equal, and child j - 1, which holds no key above it, holds nothing
                // greater.
                const bool strict = condition == C::Greater && exact_ties;
                q = last_where([&](int c) { return c > 0 || (strict && c == 0); });
            }
            // Upper bound: child i and those after it hold nothing that satisfies
            // when separator i lies above the key (or, for lower, is equal to it).
            if (condition == C::Equal || condition == C::LowerOrEqual || condition == C::Lower) {
                const bool strict = condition == C::Lower && exact_ties;
                auto above = [&](int c) { return c < 0 || (strict && c == 0); };
                // An equal search usually ends in one child: try the next separator first.
                auto cmp_after_q = [&] {
                    return compared_after == q + 1 ? compared_after_c : cmp(q + 1);
                };
                if (condition == C::Equal && q + 1 < count && above(cmp_after_q())) {
                    p = q;
                } else {
                    p = first_where(condition == C::Equal ? q + 1 : 1, above) - 1;
                }
            }
        }
        return std::pair<std::int32_t, std::int32_t>{q, p};
    };
    std::int32_t q = 0;
    std::int32_t p = count - 1;
    // A single 32-bit integer key gets its own comparison, so the bisection does no dispatch per
    // separator.
    if (ints.IsInt32()) {
        std::tie(q, p) =
            bounds([&](std::int32_t i) { return ints.CompareInt32(first_key + i * stride); });
    } else {
        std::tie(q, p) = bounds([&](std::int32_t i) {
            if (by_int) return ints.Compare(first_key + i * stride);
            if (typed) return key_ref_.CompareTypedKeys(key, first_key + i * stride);
            if (plain_text) return probe->Compare(first_key + i * stride);
            return CompareEntryKey(page, i, key, session, false);
        });
    }
    // The clamps keep the range inside the node; when p ends below q, no child is tried.
    q = std::max(q, 0);
    p = std::min(p, count - 1);
    // Children are tried in walking direction. A child whose subtree yields nothing is popped off
    // the path and the next one is tried, as for Greater, where child q may hold no key above the
    // searched one.
    for (std::int32_t k = 0; k <= p - q; ++k) {
        const std::int32_t i = forward ? q + k : p - k;
        path.Push(page.GetPageNo(), i, count);
        TZEBBTreePage child = ChildForSearch(session, page, i, path);
        if (FindByConditionIn(session, child, forward, path, condition, key, found)) return true;
        path.Pop();
    }
    return false;
}

// ---- Freeing ---------------------------------------------------------------------------------

void TZEBBTree::FreeSubtree(std::int32_t session, bool keep_root) {
    if (root_page_no_ == -1) return;
    std::vector<std::int32_t> pages;
    std::unordered_set<std::int32_t> seen;
    std::vector<std::int32_t> level{root_page_no_};
    seen.insert(root_page_no_);
    // Level by level: only nodes are read; a level of leaves is known from its
    // first page, so freeing a tree does not read every leaf.
    for (int depth = 0; !level.empty(); ++depth) {
        if (depth > TZEBKeyPath::kMaxLevels) RaiseCircularLinks(level.front(), 0, "tree depth");
        pages.insert(pages.end(), level.begin(), level.end());
        bool leaves = false;
        {
            // The first page of a level tells whether the level is leaves. The leaves are then
            // freed by the numbers their parents list, without being read.
            TZEBBTreePage first = Fetch(session, level.front());
            leaves = first.IsLeaf();
        }
        if (leaves) break;
        std::vector<std::int32_t> below;
        for (const std::int32_t page_no : level) {
            TZEBBTreePage node = Fetch(session, page_no);
            if (node.IsLeaf()) node.RaiseDamaged(0, "leaf among nodes");
            for (std::int32_t i = 0; i < node.EntryCount(); ++i) {
                const std::int32_t child = node.ChildAt(i);
                // A page reached twice would be freed twice.
                if (!seen.insert(child).second)
                    RaiseCircularLinks(page_no, i, "page reached twice");
                below.push_back(child);
            }
        }
        level = std::move(below);
    }
    // Pages are freed only after the whole tree was listed, so no node is read after its page is
    // gone.
    for (const std::int32_t page_no : pages) {
        if (keep_root && page_no == root_page_no_) continue;
        page_manager_.RemovePage(session, page_no);
    }
}

void TZEBBTree::EmptyTree(std::int32_t session) {
    FreeSubtree(session, true);
    // The root is fetched only after the other pages are freed, then turned back into an empty
    // leaf that keeps its number.
    TZEBBTreePage root(page_manager_, key_ref_);
    root = TZEBBTreePage::FetchPage(page_manager_, key_ref_, session, root_page_no_);
    root.InitRoot();
    root.MarkModified();
}

// ---- Integrity --------------------------------------------------------------------------------

TZEBBTree::KeyBounds TZEBBTree::CheckSubtree(std::int32_t session, std::int32_t page_no, int depth,
                                             TZEBKeyPath& path, IntegrityState& state) {
    const std::int32_t key_size = key_ref_.KeySize();
    const bool exact = !key_ref_.HasPrefixColumns();
    // Keys compare without a session and without settling prefixes, so with prefix columns a 0 may
    // not be a true tie. Record-id order is checked only when exact says ties are true.
    auto compare = [&](const std::uint8_t* a, const std::uint8_t* b) {
        return key_ref_.CompareKeys(a, b, nullptr, nullptr, kInvalidSessionId, false);
    };

    TZEBBTreePage page = Fetch(session, page_no);
    // Only depth 0 may carry the root flag.
    if (page.IsRoot() != (depth == 0))
        RaiseIntegrity(storage_error::kIndexEntryDamaged.Code, page_no, 0, "root flag");
    if (static_cast<int>(state.levels.size()) <= depth)
        state.levels.resize(static_cast<std::size_t>(depth) + 1);
    state.levels[static_cast<std::size_t>(depth)].push_back(
        {page_no, page.PriorPage(), page.NextPage()});
    const std::int32_t count = page.EntryCount();
    KeyBounds bounds;

    if (page.IsLeaf()) {
        // Every leaf must sit at the depth of the first leaf met.
        if (state.leaf_depth == -1) state.leaf_depth = depth;
        if (state.leaf_depth != depth)
            RaiseIntegrity(storage_error::kIndexEntryDamaged.Code, page_no, 0, "leaf depth");
        // Only the root may be empty.
        if (count == 0) {
            if (depth != 0)
                RaiseIntegrity(storage_error::kIndexEntryDamaged.Code, page_no, 0, "empty page");
            return bounds;
        }
        for (std::int32_t i = 0; i + 1 < count; ++i) {
            const int c = compare(page.KeyAddress(i), page.KeyAddress(i + 1));
            if (c > 0) RaiseIntegrity(20028, page_no, i, "key order");
            if (c == 0 && exact &&
                key_ref_.CompareValues(page.ValueAddress(i), page.ValueAddress(i + 1)) >= 0) {
                RaiseIntegrity(20028, page_no, i, "record-id order");
            }
        }
        bounds.empty = false;
        bounds.first_key = CopyBytes(page.KeyAddress(0), key_size);
        bounds.first_value = CopyBytes(page.ValueAddress(0), key_ref_.ValueSize());
        bounds.last_key = CopyBytes(page.KeyAddress(count - 1), key_size);
        bounds.last_value = CopyBytes(page.ValueAddress(count - 1), key_ref_.ValueSize());
        return bounds;
    }

    if (count == 0)
        RaiseIntegrity(storage_error::kIndexEntryDamaged.Code, page_no, 0, "empty node");
    // Separator 0 carries no meaning, so order is checked from separator 1 on.
    for (std::int32_t i = 1; i + 1 < count; ++i) {
        if (compare(page.KeyAddress(i), page.KeyAddress(i + 1)) > 0)
            RaiseIntegrity(20029, page_no, i, "separator order");
    }
    std::vector<KeyBounds> children;
    children.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t child = page.ChildAt(i);
        // A child already on the path, or the node itself, would send the walk round for ever.
        if (path.ContainsPage(child) || child == page_no) {
            throw EZEBException(storage_error::kIndexCircularLinks, {page_no, i})
                .WithDetail("circular link");
        }
        if (!state.seen.insert(child).second)
            RaiseIntegrity(storage_error::kIndexEntryDamaged.Code, page_no, i,
                           "page reached twice");
        path.Push(page_no, i, count);
        children.push_back(CheckSubtree(session, child, depth + 1, path, state));
        path.Pop();
        if (children.back().empty)
            RaiseIntegrity(storage_error::kIndexEntryDamaged.Code, page_no, i, "empty subtree");
    }
    // Each separator must lie between the last key of the subtree on its left and the first key of
    // the subtree on its right. With exact ties, equal keys across that boundary must also rise by
    // record id.
    for (std::int32_t i = 1; i < count; ++i) {
        const std::uint8_t* separator = page.KeyAddress(i);
        if (compare(children[i - 1].last_key.data(), separator) > 0)
            RaiseIntegrity(20030, page_no, i, "left subtree above separator");
        if (compare(children[i].first_key.data(), separator) < 0)
            RaiseIntegrity(20031, page_no, i, "right subtree below separator");
        if (exact && compare(children[i - 1].last_key.data(), children[i].first_key.data()) == 0 &&
            key_ref_.CompareValues(children[i - 1].last_value.data(),
                                   children[i].first_value.data()) >= 0) {
            RaiseIntegrity(20194, page_no, i, "record-id order across children");
        }
    }
    // A node with one child: front and back are the same bounds.
    bounds.empty = false;
    bounds.first_key = children.front().first_key;
    bounds.first_value = children.front().first_value;
    bounds.last_key = children.back().last_key;
    bounds.last_value = children.back().last_value;
    return bounds;
}

void TZEBBTree::CheckIntegrity(std::int32_t session) {
    if (root_page_no_ == -1) return;
    IntegrityState state;
    state.seen.insert(root_page_no_);
    TZEBKeyPath path;
    CheckSubtree(session, root_page_no_, 0, path, state);
    // Each level is one chain, left to right, across parents.
    for (const auto& level : state.levels) {
        // Each depth's pages, gathered left to right, must link as one chain: the first page's
        // prior and the last page's next are -1, and every other link names the neighbour in the
        // list. j, the page's place in its level, is reported as the entry number.
        for (std::size_t j = 0; j < level.size(); ++j) {
            const std::int32_t expected_prior = j == 0 ? -1 : level[j - 1].page_no;
            const std::int32_t expected_next = j + 1 == level.size() ? -1 : level[j + 1].page_no;
            if (level[j].prior != expected_prior)
                RaiseLink(20033, level[j].page_no, static_cast<std::int32_t>(j));
            if (level[j].next != expected_next)
                RaiseLink(20034, level[j].page_no, static_cast<std::int32_t>(j));
        }
    }
}

}  // namespace zeb
