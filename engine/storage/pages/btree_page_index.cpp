/*
 * Keeps a B-tree map from a page number (4-byte key) to a 16-bit amount, with a record-count
 * variant and a BLOB-byte variant built on shared add, subtract and find logic. Lookups go through
 * FindPage, which fills a key path; ReadAmount and WriteAmount then act on the entry at the path's
 * end. AddAmountAt and SetAmountAt first try a remembered Place (leaf page and entry number) and
 * fall back to a search when it no longer names the page. Each change that can reshape the tree
 * bumps shape_changes_, which CurrentEnds compares before trusting its cached first and last
 * pages. Record-number work walks leaves through their sibling links via WalkEntries, summing
 * amounts.
 */
#include "engine/storage/pages/btree_page_index.h"

#include <algorithm>
#include <unordered_set>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/pages/btree_page.h"

namespace zeb {

namespace {

// Largest amount the 16-bit value can hold; a sum above it raises page-full instead of wrapping.
constexpr std::int32_t kMaxAmount = 65535;

[[noreturn]] void RaiseInvalidPageNumber(std::int32_t code) {
    throw EZEBException(code, "Invalid page number");
}

[[noreturn]] void RaisePageFull() {
    throw EZEBException(storage_error::kPageIndexPageFull);
}

// The key and value bytes handed to the tree's Insert and Delete: the page number, then its
// amount.
struct Entry {
    std::uint8_t key[4];
    std::uint8_t value[2];
};

// The amount is cut to 16 bits, so callers keep it within 0..kMaxAmount: AddAmount checks added,
// and SetOrSubtract passes a stored value that already fits.
Entry MakeEntry(std::int32_t page_no, std::int32_t amount) {
    Entry entry{};
    StoreI32(entry.key, page_no);
    StoreU16(entry.value, static_cast<std::uint16_t>(amount));
    return entry;
}

}  // namespace

TZEBBTreePageIndex::TZEBBTreePageIndex(TZEBPageManager& page_manager)
    : page_manager_(page_manager) {}

// A root of -1 means no tree exists. The code lets each caller report its own error number.
void TZEBBTreePageIndex::CheckTree(std::int32_t code) const {
    if (root_page_no_ == -1) throw EZEBException(code, "Index error: invalid page number");
}

// Bumping shape_changes_ drops any ends cached by CurrentEnds.
void TZEBBTreePageIndex::CreateTree(std::int32_t session) {
    ++shape_changes_;
    root_page_no_ = TZEBBTree::CreateTree(page_manager_, key_ref_, session);
}

void TZEBBTreePageIndex::DeleteTree(std::int32_t session) {
    ++shape_changes_;
    Tree().FreeSubtree(session, false);
    root_page_no_ = -1;
}

// With no tree this does nothing, unlike DeleteTree, which does not check.
void TZEBBTreePageIndex::EmptyTree(std::int32_t session) {
    if (root_page_no_ == -1) return;
    ++shape_changes_;
    Tree().EmptyTree(session);
}

// The path is cleared before the check, so a caller that catches the error is left with an empty
// path, not a stale one.
bool TZEBBTreePageIndex::First(std::int32_t session, TZEBKeyPath& path) {
    path.Clear();
    CheckTree(20115);
    return Tree().First(session, path);
}

bool TZEBBTreePageIndex::Last(std::int32_t session, TZEBKeyPath& path) {
    path.Clear();
    CheckTree(20116);
    return Tree().Last(session, path);
}

// There is no root check here, because the path must already come from First, Last or FindPage.
bool TZEBBTreePageIndex::Next(std::int32_t session, TZEBKeyPath& path) {
    return Tree().Next(session, path);
}

bool TZEBBTreePageIndex::Prior(std::int32_t session, TZEBKeyPath& path) {
    return Tree().Prior(session, path);
}

bool TZEBBTreePageIndex::FindPage(std::int32_t session, std::int32_t page_no, TZEBKeyPath& path) {
    CheckTree(20117);
    std::uint8_t key[4];
    StoreI32(key, page_no);
    path.Clear();
    return Tree().FindByCondition(session, true, path, TZEBBTreeCondition::Equal, key);
}

// A null key pointer makes ReadEntryAt read only the value; 20107 is the error number it reports.
std::uint16_t TZEBBTreePageIndex::ReadAmount(std::int32_t session, const TZEBKeyPath& path) {
    std::uint8_t value[2];
    Tree().ReadEntryAt(session, path, nullptr, value, 20107);
    return LoadU16(value);
}

void TZEBBTreePageIndex::WriteAmount(std::int32_t session, const TZEBKeyPath& path,
                                     std::uint16_t amount) {
    std::uint8_t value[2];
    StoreU16(value, amount);
    Tree().WriteValueAt(session, path, value, 20108);
}

std::int32_t TZEBBTreePageIndex::ReadPageNo(std::int32_t session, const TZEBKeyPath& path) {
    std::uint8_t key[4];
    Tree().ReadEntryAt(session, path, key, nullptr, 20103);
    return LoadI32(key);
}

// Only two leaves are searched, the last and then the first, never the whole map. In the last leaf
// the entries run from the end down to entry 1. In the first leaf they run from entry 0 up to n-2.
// For n = 5 that is 4,3,2,1 and then 0,1,2,3. For n = 1 both passes look at entry 0.
bool TZEBBTreePageIndex::FindPageWithRoom(std::int32_t session, std::int32_t added,
                                          std::int32_t& page_no, Place* place) {
    // Returns the page number and, if asked, where its entry sits, so AddAmountAt can skip the
    // search.
    const auto found = [&](const TZEBBTreePage& leaf, std::int32_t i) {
        page_no = LoadI32(leaf.KeyAddress(i));
        if (place) *place = {leaf.GetPageNo(), i};
        return true;
    };
    TZEBKeyPath path;
    if (!Last(session, path)) return false;
    {
        // The enclosing braces release this leaf before First fetches pages again.
        TZEBBTreePage leaf = TZEBBTreePage::FetchPage(page_manager_, key_ref_, session,
                                                      path.At(path.Count() - 1).PageNo);
        const std::int32_t n = leaf.EntryCount();
        // The first entry of the last leaf is left to the pass over the first
        // leaf when both are one leaf, and not examined otherwise.
        const std::int32_t checks = std::max(1, n - 1);
        for (std::int32_t i = n - 1; i >= n - checks && i >= 0; --i) {
            if (HasRoom(LoadU16(leaf.ValueAddress(i)), added)) return found(leaf, i);
        }
    }
    if (!First(session, path)) return false;
    TZEBBTreePage leaf = TZEBBTreePage::FetchPage(page_manager_, key_ref_, session,
                                                  path.At(path.Count() - 1).PageNo);
    const std::int32_t n = leaf.EntryCount();
    const std::int32_t checks = std::max(1, n - 1);
    for (std::int32_t i = 0; i < checks && i < n; ++i) {
        if (HasRoom(LoadU16(leaf.ValueAddress(i)), added)) return found(leaf, i);
    }
    return false;
}

// Returns the page's new amount. The fast path trusts the Place only if it still names a leaf, the
// entry is in range, and its key is this page, since splits and merges may have moved the entry.
// Otherwise it searches, and updates place on success. A page not yet in the map is inserted by
// AddAmount and place stays empty.
std::int32_t TZEBBTreePageIndex::AddAmountAt(std::int32_t session, std::int32_t added,
                                             std::int32_t page_no, Place& place) {
    CheckTree(20118);
    // Only a positive amount takes the fast path; zero or a negative amount goes through
    // AddAmount's checks.
    if (place.leaf >= 0 && added > 0) {
        TZEBBTreePage leaf = TZEBBTreePage::FetchPage(page_manager_, key_ref_, session, place.leaf);
        if (leaf.IsLeaf() && place.entry >= 0 && place.entry < leaf.EntryCount() &&
            LoadI32(leaf.KeyAddress(place.entry)) == page_no) {
            const std::int32_t amount = LoadU16(leaf.ValueAddress(place.entry));
            // A page needs room by the subclass's rule, and the sum must still fit in 16 bits.
            if (!HasRoom(amount, added) || amount + added > kMaxAmount) RaisePageFull();
            std::uint8_t value[2];
            StoreU16(value, static_cast<std::uint16_t>(amount + added));
            leaf.WriteValue(place.entry, value);
            // The value was written into the page directly rather than through the tree's
            // WriteValueAt, so the page is flagged as changed here.
            leaf.MarkModified();
            return amount + added;
        }
    }
    // Cleared so a stale Place never survives a failed search or an insert.
    place = Place{};
    if (added > 0 && added <= kMaxAmount) {
        TZEBKeyPath path;
        if (FindPage(session, page_no, path)) {
            const std::int32_t amount = ReadAmount(session, path);
            if (!HasRoom(amount, added) || amount + added > kMaxAmount) RaisePageFull();
            WriteAmount(session, path, static_cast<std::uint16_t>(amount + added));
            const TZEBKeyPath::Entry& found = path.At(path.Count() - 1);
            place = {found.PageNo, found.EntryNo};
            return amount + added;
        }
    }
    // Not in the map (or an amount it refuses): AddAmount enters it or raises.
    AddAmount(session, added, page_no);
    return added;
}

// Writes an absolute amount only through the remembered Place. False tells the caller to take the
// slower path. Zero is refused because a zero amount means the entry must leave the map, which
// only SetOrSubtract does.
bool TZEBBTreePageIndex::SetAmountAt(std::int32_t session, std::int32_t page_no,
                                     std::int32_t new_amount, const Place& place) {
    CheckTree(20118);
    if (place.leaf < 0 || new_amount <= 0 || new_amount > kMaxAmount) return false;
    TZEBBTreePage leaf = TZEBBTreePage::FetchPage(page_manager_, key_ref_, session, place.leaf);
    if (!leaf.IsLeaf() || place.entry < 0 || place.entry >= leaf.EntryCount() ||
        LoadI32(leaf.KeyAddress(place.entry)) != page_no) {
        return false;
    }
    std::uint8_t value[2];
    StoreU16(value, static_cast<std::uint16_t>(new_amount));
    leaf.WriteValue(place.entry, value);
    leaf.MarkModified();
    return true;
}

void TZEBBTreePageIndex::AddAmount(std::int32_t session, std::int32_t added, std::int32_t page_no) {
    CheckTree(20118);
    // Adding nothing changes nothing; an entry of 0 would put a page in the map
    // that holds nothing.
    if (added == 0) return;
    // A negative amount or one too large for 16 bits is reported as page-full.
    if (added < 0 || added > kMaxAmount) RaisePageFull();
    TZEBKeyPath path;
    // A new page gets its own entry with the whole amount; inserting may split pages, hence the
    // shape count.
    if (!FindPage(session, page_no, path)) {
        Entry entry = MakeEntry(page_no, added);
        path.Clear();
        ++shape_changes_;
        Tree().Insert(session, entry.key, path, entry.value);
        return;
    }
    const std::int32_t amount = ReadAmount(session, path);
    if (!HasRoom(amount, added) || amount + added > kMaxAmount) RaisePageFull();
    WriteAmount(session, path, static_cast<std::uint16_t>(amount + added));
}

// A negative new_amount selects subtract mode; otherwise new_amount replaces the stored value. A
// result of 0 removes the entry. For example, stored 3 minus 1 writes 2, but stored 1 minus 1
// deletes the page from the map.
void TZEBBTreePageIndex::SetOrSubtract(std::int32_t session, std::int32_t subtracted,
                                       std::int32_t new_amount, std::int32_t page_no,
                                       Place* place) {
    // Cleared first, so a caller is left without a Place after an error or a deletion.
    if (place) *place = Place{};
    if (root_page_no_ == -1) RaiseInvalidPageNumber(20110);
    TZEBKeyPath path;
    if (!FindPage(session, page_no, path)) RaiseInvalidPageNumber(20111);
    const std::int32_t stored = ReadAmount(session, path);
    std::int32_t amount;
    if (new_amount < 0) {
        // An entry that already holds 0 has nothing left to take away.
        if (stored == 0) throw EZEBException(storage_error::kPageIndexPageEmpty);
        // Taking away more than the page holds means the map and the page
        // disagree; wrapping in 16 bits would hide it.
        if (subtracted < 0 || subtracted > stored) {
            throw EZEBException(storage_error::kPageIndexAmountDamaged,
                                {page_no, stored, subtracted});
        }
        amount = stored - subtracted;
    } else {
        // A new_amount of 0 falls through to deletion below.
        if (new_amount > kMaxAmount) RaisePageFull();
        amount = new_amount;
    }
    if (amount != 0) {
        WriteAmount(session, path, static_cast<std::uint16_t>(amount));
        if (place) *place = {path.At(path.Count() - 1).PageNo, path.At(path.Count() - 1).EntryNo};
        return;
    }
    // Delete is given the stored amount as the entry's value as well as its key.
    Entry entry = MakeEntry(page_no, stored);
    path.Clear();
    ++shape_changes_;
    // Failing to delete an entry that was just found is reported as an invalid page number.
    if (!Tree().Delete(session, entry.key, path, entry.value)) RaiseInvalidPageNumber(20111);
}

void TZEBBTreePageIndex::CheckIntegrity(std::int32_t session) {
    if (root_page_no_ == -1) return;
    Tree().CheckIntegrity(session);
}

// Visits (page, amount) pairs from the path's entry across linked leaves until visit returns false
// or the chain ends at -1. Forward mode includes the starting entry and follows NextPage. Backward
// mode starts one entry before it and follows PriorPage.
template <typename Visit>
void TZEBBTreePageIndex::WalkEntries(std::int32_t session, const TZEBKeyPath& path, bool forward,
                                     Visit visit) {
    if (path.Count() == 0) return;
    std::int32_t leaf_no = path.At(path.Count() - 1).PageNo;
    std::int32_t from = path.At(path.Count() - 1).EntryNo;
    // A damaged sibling link that loops would walk for ever.
    std::unordered_set<std::int32_t> seen;
    bool first_leaf = true;
    while (leaf_no != -1) {
        TZEBBTreePage leaf = TZEBBTreePage::FetchPage(page_manager_, key_ref_, session, leaf_no);
        // A leaf seen twice, or a page on the chain that is not a leaf, raises the integrity error
        // for that page.
        if (!seen.insert(leaf_no).second || !leaf.IsLeaf()) leaf.RaiseDamaged(0);
        const std::int32_t n = leaf.EntryCount();
        if (forward) {
            // A negative entry number starts at entry 0.
            for (std::int32_t i = first_leaf ? std::max(from, 0) : 0; i < n; ++i) {
                if (!visit(LoadI32(leaf.KeyAddress(i)), LoadU16(leaf.ValueAddress(i)))) return;
            }
            leaf_no = leaf.NextPage();
        } else {
            // For from = 2 this visits entries 1 and 0, so the path's own entry is never summed.
            // from is capped at n.
            for (std::int32_t i = (first_leaf ? std::min(from, n) : n) - 1; i >= 0; --i) {
                if (!visit(LoadI32(leaf.KeyAddress(i)), LoadU16(leaf.ValueAddress(i)))) return;
            }
            leaf_no = leaf.PriorPage();
        }
        first_leaf = false;
    }
}

// ---- Record-page map ------------------------------------------------------------------------

bool TZEBBTreeRecordPageIndex::HasRoom(std::int32_t amount, std::int32_t /*added*/) {
    // Only the current count matters: a page has a free slot while it holds fewer records than
    // records_per_page_.
    return amount < records_per_page_;
}

bool TZEBBTreeRecordPageIndex::FindPageWithFreeSlot(std::int32_t session, std::int32_t& page_no,
                                                    Place* place) {
    // A free slot means room for one more record.
    return FindPageWithRoom(session, 1, page_no, place);
}

std::int32_t TZEBBTreeRecordPageIndex::AddRecordAt(std::int32_t session, std::int32_t page_no,
                                                   Place& place) {
    return AddAmountAt(session, 1, page_no, place);
}

void TZEBBTreeRecordPageIndex::AddRecords(std::int32_t session, std::int32_t page_no,
                                          std::int32_t count) {
    AddAmount(session, count, page_no);
}

void TZEBBTreeRecordPageIndex::RemoveRecord(std::int32_t session, std::int32_t page_no,
                                            std::int32_t new_count, Place* place) {
    // A negative new_count removes one record; any other value becomes the count, and 0 drops the
    // page from the map.
    SetOrSubtract(session, 1, new_count, page_no, place);
}

bool TZEBBTreeRecordPageIndex::GetFirstPage(std::int32_t session, std::int32_t& page_no) {
    TZEBKeyPath path;
    if (!First(session, path)) return false;
    page_no = ReadPageNo(session, path);
    return true;
}

bool TZEBBTreeRecordPageIndex::GetLastPage(std::int32_t session, std::int32_t& page_no) {
    TZEBKeyPath path;
    if (!Last(session, path)) return false;
    page_no = ReadPageNo(session, path);
    return true;
}

// The page must already be in the map, or error 20104 is raised; Next then moves the path to the
// following entry.
bool TZEBBTreeRecordPageIndex::GetNextPage(std::int32_t session, std::int32_t page_no,
                                           std::int32_t& next_page_no) {
    TZEBKeyPath path;
    if (root_page_no_ == -1 || !FindPage(session, page_no, path)) RaiseInvalidPageNumber(20104);
    if (!Next(session, path)) return false;
    next_page_no = ReadPageNo(session, path);
    return true;
}

bool TZEBBTreeRecordPageIndex::GetPriorPage(std::int32_t session, std::int32_t page_no,
                                            std::int32_t& prior_page_no) {
    TZEBKeyPath path;
    if (root_page_no_ == -1 || !FindPage(session, page_no, path)) RaiseInvalidPageNumber(20105);
    if (!Prior(session, path)) return false;
    prior_page_no = ReadPageNo(session, path);
    return true;
}

// Unlike GetNextPage, page_no need not be in the map: the Greater search finds the first key above
// it.
bool TZEBBTreeRecordPageIndex::GetPageAfter(std::int32_t session, std::int32_t page_no,
                                            std::int32_t& next_page_no) {
    if (root_page_no_ == -1) RaiseInvalidPageNumber(20104);
    std::uint8_t key[4];
    StoreI32(key, page_no);
    TZEBKeyPath path;
    if (!Tree().FindByCondition(session, true, path, TZEBBTreeCondition::Greater, key))
        return false;
    next_page_no = ReadPageNo(session, path);
    return true;
}

bool TZEBBTreeRecordPageIndex::GetPageBefore(std::int32_t session, std::int32_t page_no,
                                             std::int32_t& prior_page_no) {
    if (root_page_no_ == -1) RaiseInvalidPageNumber(20105);
    std::uint8_t key[4];
    StoreI32(key, page_no);
    TZEBKeyPath path;
    // The Lower condition looks for a key below page_no, so page_no itself need not be in the map.
    if (!Tree().FindByCondition(session, false, path, TZEBBTreeCondition::Lower, key)) return false;
    prior_page_no = ReadPageNo(session, path);
    return true;
}

// Caches the first and last page numbers, but only in single-user mode; multi-user gets null, and
// callers then search the tree. The cache holds while the session, view generation, shape count
// and root all match. Amount changes leave it valid because they add or remove no entries.
const TZEBBTreeRecordPageIndex::Ends* TZEBBTreeRecordPageIndex::CurrentEnds(std::int32_t session) {
    if (page_manager_.IsMultiUser()) return nullptr;
    const std::uint64_t view = page_manager_.ViewGeneration(session);
    if (ends_.known && ends_.session == session && ends_.view == view &&
        ends_.shape == shape_changes_ && ends_.root == root_page_no_) {
        return &ends_;
    }
    // Marked unknown before the rebuild, so a lookup that throws cannot leave the old ends looking
    // valid.
    ends_.known = false;
    Ends ends;
    ends.empty = !GetFirstPage(session, ends.first);
    // If a last page cannot be found after a first one was, the map is treated as empty.
    if (!ends.empty && !GetLastPage(session, ends.last)) ends.empty = true;
    ends.session = session;
    ends.view = view;
    ends.shape = shape_changes_;
    ends.root = root_page_no_;
    ends.known = true;
    ends_ = ends;
    return &ends_;
}

bool TZEBBTreeRecordPageIndex::HasPageAfter(std::int32_t session, std::int32_t page_no) {
    if (root_page_no_ == -1) RaiseInvalidPageNumber(20104);
    // With ends 10 and 40, any page_no below 40 has a page after it, whether or not it is in the
    // map. This matches GetPageAfter's Greater search.
    if (const Ends* ends = CurrentEnds(session)) return !ends->empty && ends->last > page_no;
    std::int32_t next = 0;
    return GetPageAfter(session, page_no, next);
}

bool TZEBBTreeRecordPageIndex::HasPageBefore(std::int32_t session, std::int32_t page_no) {
    if (root_page_no_ == -1) RaiseInvalidPageNumber(20105);
    if (const Ends* ends = CurrentEnds(session)) return !ends->empty && ends->first < page_no;
    std::int32_t prior = 0;
    return GetPageBefore(session, page_no, prior);
}

// Record numbers count from 0 across pages in key order. With counts 3 and 5, record 4 passes the
// first page (sum 3), and 3 + 5 > 4 picks the second page, giving ordinal 1. A negative record_no,
// or one at or past the total, raises.
void TZEBBTreeRecordPageIndex::RecNoToPage(std::int32_t session, std::int32_t& page_no,
                                           std::int32_t& ordinal, std::int64_t record_no) {
    TZEBKeyPath path;
    bool found = false;
    if (record_no >= 0 && First(session, path)) {
        std::int64_t sum = 0;
        WalkEntries(session, path, true, [&](std::int32_t page, std::uint16_t count) {
            if (sum + count > record_no) {
                page_no = page;
                ordinal = static_cast<std::int32_t>(record_no - sum);
                found = true;
                return false;
            }
            sum += count;
            return true;
        });
    }
    if (!found) throw EZEBException(storage_error::kPageIndexRecNoBeyondCount);
}

// The inverse of RecNoToPage: it sums the counts of every entry before this page's entry, then
// adds ordinal. With counts 3 and 5, ordinal 1 on the second page gives record 4.
void TZEBBTreeRecordPageIndex::PageToRecNo(std::int32_t session, std::int32_t page_no,
                                           std::int64_t& record_no, std::int32_t ordinal) {
    TZEBKeyPath path;
    if (root_page_no_ == -1 || !FindPage(session, page_no, path)) RaiseInvalidPageNumber(20114);
    std::int64_t sum = 0;
    WalkEntries(session, path, false, [&](std::int32_t, std::uint16_t count) {
        sum += count;
        return true;
    });
    record_no = sum + ordinal;
}

// An empty map sums to 0. A mismatch raises with both totals and returns nothing.
std::int64_t TZEBBTreeRecordPageIndex::CheckRecordCount(std::int32_t session,
                                                        std::int64_t expected) {
    std::int64_t sum = 0;
    TZEBKeyPath path;
    if (First(session, path)) {
        WalkEntries(session, path, true, [&](std::int32_t, std::uint16_t count) {
            sum += count;
            return true;
        });
    }
    if (sum != expected) {
        throw EZEBException(storage_error::kRecordCountsDisagree, {sum, expected});
    }
    return sum;
}

// ---- BLOB-page map ----------------------------------------------------------------------------

bool TZEBBTreeBlobPageIndex::HasRoom(std::int32_t amount, std::int32_t added) {
    // The sum is taken in 64 bits. With a data size of 4096, used 4000 plus 93 makes 4093, which
    // has room, but plus 94 makes 4094, which does not.
    return static_cast<std::int64_t>(amount) + added < page_manager_.GetDataSize() - 2;
}

void TZEBBTreeBlobPageIndex::AddToPage(std::int32_t session, std::int32_t bytes,
                                       std::int32_t page_no) {
    AddAmount(session, bytes, page_no);
}

void TZEBBTreeBlobPageIndex::RemoveFromPage(std::int32_t session, std::int32_t bytes,
                                            std::int32_t page_no) {
    // -1 selects subtract mode; when a page's bytes reach 0 its entry leaves the map.
    SetOrSubtract(session, bytes, -1, page_no);
}

// Returns -1 for a page not in the map. With no tree, FindPage's own check still raises.
std::int32_t TZEBBTreeBlobPageIndex::GetPageUsage(std::int32_t session, std::int32_t page_no) {
    TZEBKeyPath path;
    if (!FindPage(session, page_no, path)) return -1;
    return ReadAmount(session, path);
}

}  // namespace zeb
