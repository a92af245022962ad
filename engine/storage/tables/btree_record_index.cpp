#include "engine/storage/tables/btree_record_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/core/error_codes.h"
#include "engine/core/scan_conditions.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/record_bitmap.h"
#include "engine/storage/tables/scratch_file.h"
#include "engine/storage/tables/table_data.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

// Resets the compare lengths of a partial search on every way out.
class ScopedCompareLengths {
  public:
    // A whole-key search on a key that compares whole already changes
    // nothing, so it leaves the lengths alone.
    ScopedCompareLengths(TZEBRecordKeyRef& key_ref, const void* record_buffer, bool enable)
        : key_ref_(key_ref), active_(enable || key_ref.CompareLimited()) {
        if (active_) key_ref_.SetCompareLengths(record_buffer, enable);
    }
    ~ScopedCompareLengths() {
        if (active_) key_ref_.ResetCompareLengths();
    }
    ScopedCompareLengths(const ScopedCompareLengths&) = delete;
    ScopedCompareLengths& operator=(const ScopedCompareLengths&) = delete;

  private:
    TZEBRecordKeyRef& key_ref_;
    bool active_;
};

// A zero-filled key buffer of the index for one search: on the stack when the
// key is short, as most are, so that a search allocates nothing for it.
class SearchKey {
  public:
    explicit SearchKey(const TZEBBTreeKeyRef& key_ref) {
        if (key_ref.KeySize() > kInline) heap_ = key_ref.AllocKey();
    }
    std::uint8_t* get() { return heap_ ? heap_.as<std::uint8_t>() : inline_; }

  private:
    static constexpr std::int32_t kInline = 64;
    std::uint8_t inline_[kInline] = {};
    MemBlock heap_;
};

TZEBBTreeCondition ConditionKind(TZEBScanOperator scan_operator) {
    return static_cast<TZEBBTreeCondition>(scan_operator);
}

[[noreturn]] void RaiseCircularLeafLinks(std::int32_t page_no) {
    throw EZEBException(storage_error::kIndexCircularLinks, {page_no, 0});
}

}  // namespace

TZEBBTreeRecordIndex::TZEBBTreeRecordIndex(TZEBBaseIndexManager* index_manager)
    : TZEBIndex(index_manager) {}

TZEBBTreeRecordIndex::~TZEBBTreeRecordIndex() = default;

TZEBTableData& TZEBBTreeRecordIndex::Table() const {
    return *index_manager_->TableData();
}

TZEBPageManager& TZEBBTreeRecordIndex::Pages() const {
    return index_manager_->GetIndexPageManager(*definition_);
}

TZEBBTree TZEBBTreeRecordIndex::Tree() {
    return TZEBBTree(Pages(), key_ref_, definition_->RootPageNo);
}

void TZEBBTreeRecordIndex::BuildKeyRef() {
    // Copies and kept buffers have the size of the keys they came from.
    next_copy_of_ = nullptr;
    spare_state_.reset();
    node_copies_.Reset();
    node_copies_stamp_.reset();
    delete_copies_.Reset();
    delete_copies_pages_ = nullptr;
    key_ref_.BuildFromIndexDef(*definition_, &Table().FieldDefs());
    key_ref_.SetValueSize(kRecordIdSize);
    key_ref_.SetRecordSource(this);
}

void TZEBBTreeRecordIndex::CheckRoot(std::int32_t code) const {
    if (definition_->RootPageNo == -1) throw EZEBException(code, "Invalid page number");
}

// ---- Creating and freeing ------------------------------------------------------------------

void TZEBBTreeRecordIndex::CreateIndex(TZEBCursor* cursor, TZEBIndexDef& definition) {
    ++tree_changes_;
    TZEBIndex::CreateIndex(cursor, definition);
    BuildKeyRef();
    const std::int32_t session = CursorSessionId(cursor);
    const std::int32_t root = TZEBBTree::CreateTree(Pages(), key_ref_, session);
    definition.RootPageNo = root;
    definition_->RootPageNo = root;
    if (!cursor) return;
    // The half-built tree must not outlive the failed build. The root is
    // forgotten after the tree is freed (guards run in reverse order), and
    // also when freeing it fails.
    const auto forget_root = rtl::OnFailure([&] {
        definition.RootPageNo = -1;
        definition_->RootPageNo = -1;
    });
    const auto free_tree = rtl::OnFailure([&] { Tree().FreeSubtree(session, false); });
    FillFromRecords(session);
}

namespace {

// The positions of the entries with the ids in likely_order, in that order;
// empty when the ids are not exactly those of the entries.
std::vector<std::uint32_t> PositionsOf(const std::vector<TZEBRecordID>& likely_order,
                                       std::vector<std::pair<TZEBRecordID, std::uint32_t>> ids) {
    std::vector<std::uint32_t> order;
    if (likely_order.size() != ids.size()) return order;
    const auto by_id = [](const auto& a, const auto& b) {
        return a.first.Number != b.first.Number ? a.first.Number < b.first.Number
                                                : a.first.Slot < b.first.Slot;
    };
    if (!std::is_sorted(ids.begin(), ids.end(), by_id)) std::sort(ids.begin(), ids.end(), by_id);
    // A repeated id repeats a position, which the fill refuses.
    order.reserve(ids.size());
    for (const TZEBRecordID& id : likely_order) {
        const auto found =
            std::lower_bound(ids.begin(), ids.end(), std::make_pair(id, std::uint32_t{0}), by_id);
        if (found == ids.end() || !(found->first == id)) return {};
        order.push_back(found->second);
    }
    return order;
}

// An entry of a fill by one typed column: NULL or not and the key as a word
// whose unsigned order is the key's order, then its record id as a word in
// record-id order.
struct KeyWordEntry {
    std::uint32_t rank;  // 0 NULL, 1 a value (turned round when descending)
    std::uint32_t position;
    std::uint64_t key;
    std::uint64_t record;
};

// The word of a column value whose unsigned order is the order
// CompareTypedValues gives; none for kinds without one, and for a NaN,
// which is equal to every value there.
std::optional<std::uint64_t> OrderWord(TZEBKeyCompareKind kind, const std::uint8_t* value) {
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    const auto signed_word = [](std::int64_t v) { return static_cast<std::uint64_t>(v) ^ kSign; };
    const auto real_word = [&](double v) -> std::optional<std::uint64_t> {
        if (std::isnan(v)) return std::nullopt;
        // -0 and +0 are equal keys.
        if (v == 0) v = 0;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return (bits & kSign) != 0 ? ~bits : bits | kSign;
    };
    switch (kind) {
        case TZEBKeyCompareKind::Int8:
            return signed_word(LoadI8(value));
        case TZEBKeyCompareKind::Int16:
            return signed_word(LoadI16(value));
        case TZEBKeyCompareKind::Int32:
            return signed_word(LoadI32(value));
        case TZEBKeyCompareKind::Int64:
            return signed_word(LoadI64(value));
        case TZEBKeyCompareKind::UInt8:
            return LoadU8(value);
        case TZEBKeyCompareKind::UInt16:
            return LoadU16(value);
        case TZEBKeyCompareKind::UInt32:
            return LoadU32(value);
        case TZEBKeyCompareKind::Single:
            return real_word(LoadF32(value));
        case TZEBKeyCompareKind::Double:
            return real_word(LoadF64(value));
        case TZEBKeyCompareKind::DateTime: {
            // Days, then milliseconds, each a signed 32-bit number.
            const auto half = [](std::int32_t v) {
                return std::uint64_t{static_cast<std::uint32_t>(v) ^ 0x80000000u};
            };
            return (half(LoadI32(value)) << 32) | half(LoadI32(value + 4));
        }
        case TZEBKeyCompareKind::Logical:
            return LoadI16(value) != 0 ? 1 : 0;
        default:
            return std::nullopt;
    }
}

// Every place from 0 to count - 1 exactly once.
bool IsPermutation(const std::vector<std::uint32_t>& positions, std::int64_t count) {
    if (positions.size() != static_cast<std::size_t>(count)) return false;
    std::vector<bool> taken(positions.size(), false);
    for (const std::uint32_t position : positions) {
        if (position >= taken.size() || taken[position]) return false;
        taken[position] = true;
    }
    return true;
}

// The entries of a scratch file (kept in the order added) in another order,
// a piece of that order at a time: each piece is picked out of one pass over
// the file, block by block, reading only the blocks that hold entries of the
// piece.
class GatheredEntries {
  public:
    GatheredEntries(TZEBScratchFile& scratch, const std::vector<std::uint32_t>& order,
                    std::size_t entry_size, std::size_t memory)
        : scratch_(scratch), order_(order), entry_size_(entry_size) {
        const std::size_t block_bytes = std::max(entry_size, memory / 16);
        block_entries_ = block_bytes / entry_size;
        piece_entries_ = std::max<std::size_t>(
            1, (memory - std::min(memory, block_bytes)) / (entry_size + sizeof(Wanted)));
        block_.resize(block_entries_ * entry_size);
        starts_.resize((order.size() + block_entries_ - 1) / block_entries_ + 1);
    }
    const std::uint8_t* Next() {
        if (next_ == piece_end_) LoadPiece(next_);
        return piece_.data() + (next_++ - piece_start_) * entry_size_;
    }

  private:
    struct Wanted {
        std::uint32_t place;
        std::uint32_t slot;
    };
    void LoadPiece(std::size_t start) {
        const std::size_t end = std::min(order_.size(), start + piece_entries_);
        // The piece's entries by the block they lie in (a counting sort:
        // within a block their order does not matter).
        std::fill(starts_.begin(), starts_.end(), 0u);
        for (std::size_t i = start; i < end; ++i) ++starts_[order_[i] / block_entries_ + 1];
        for (std::size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
        wanted_.resize(end - start);
        for (std::size_t i = start; i < end; ++i) {
            const std::uint32_t place = order_[i];
            wanted_[starts_[place / block_entries_]++] = {place,
                                                          static_cast<std::uint32_t>(i - start)};
        }
        piece_.resize((end - start) * entry_size_);
        std::size_t block = static_cast<std::size_t>(-1);
        for (const Wanted& wanted : wanted_) {
            const std::size_t holder = wanted.place / block_entries_;
            if (holder != block) {
                block = holder;
                const std::size_t first = block * block_entries_;
                const std::size_t count = std::min(block_entries_, order_.size() - first);
                scratch_.Read(static_cast<std::int64_t>(first * entry_size_), block_.data(),
                              count * entry_size_);
            }
            std::memcpy(piece_.data() + std::size_t{wanted.slot} * entry_size_,
                        block_.data() + (wanted.place - block * block_entries_) * entry_size_,
                        entry_size_);
        }
        piece_start_ = start;
        piece_end_ = end;
    }

    TZEBScratchFile& scratch_;
    const std::vector<std::uint32_t>& order_;
    std::size_t entry_size_;
    std::size_t block_entries_ = 0;
    std::size_t piece_entries_ = 0;
    std::vector<std::uint8_t> block_;
    std::vector<std::uint8_t> piece_;
    std::vector<Wanted> wanted_;
    // Where each block's entries of the piece start in wanted_.
    std::vector<std::uint32_t> starts_;
    std::size_t piece_start_ = 0;
    std::size_t piece_end_ = 0;
    std::size_t next_ = 0;
};

// Sorted runs of a scratch file merged into one order, each run read a block
// at a time.
class MergedRuns {
  public:
    using Before = std::function<bool(const std::uint8_t*, const std::uint8_t*)>;
    MergedRuns(TZEBScratchFile& scratch, const std::vector<std::int64_t>& starts,
               std::int64_t count, std::size_t entry_size, std::size_t memory, Before before)
        : scratch_(scratch), entry_size_(entry_size), before_(std::move(before)) {
        const std::size_t block_entries =
            std::max<std::size_t>(1, memory / std::max<std::size_t>(starts.size(), 1) / entry_size);
        runs_.resize(starts.size());
        for (std::size_t r = 0; r < starts.size(); ++r) {
            Run& run = runs_[r];
            run.next = starts[r];
            run.end = r + 1 < starts.size() ? starts[r + 1] : count;
            run.block_entries = block_entries;
            if (Refill(run)) heap_.push_back(r);
        }
        std::make_heap(heap_.begin(), heap_.end(), Later{this});
        current_.resize(entry_size);
    }
    const std::uint8_t* Next() {
        std::pop_heap(heap_.begin(), heap_.end(), Later{this});
        Run& run = runs_[heap_.back()];
        std::memcpy(current_.data(), Head(run), entry_size_);
        ++run.at;
        if (run.at < run.held || Refill(run)) {
            std::push_heap(heap_.begin(), heap_.end(), Later{this});
        } else {
            heap_.pop_back();
        }
        return current_.data();
    }

  private:
    struct Run {
        std::int64_t next = 0;  // first entry not yet read
        std::int64_t end = 0;
        std::size_t block_entries = 0;
        std::vector<std::uint8_t> block;
        std::size_t held = 0;
        std::size_t at = 0;
    };
    // The run's next block; false when the run is used up.
    bool Refill(Run& run) {
        if (run.next >= run.end) return false;
        run.held = static_cast<std::size_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(run.block_entries), run.end - run.next));
        run.block.resize(run.held * entry_size_);
        scratch_.Read(run.next * static_cast<std::int64_t>(entry_size_), run.block.data(),
                      run.block.size());
        run.next += static_cast<std::int64_t>(run.held);
        run.at = 0;
        return true;
    }
    const std::uint8_t* Head(const Run& run) const {
        return run.block.data() + run.at * entry_size_;
    }
    // The heap's order: the run whose head comes first on top.
    struct Later {
        MergedRuns* runs;
        bool operator()(std::size_t a, std::size_t b) const {
            return runs->before_(runs->Head(runs->runs_[b]), runs->Head(runs->runs_[a]));
        }
    };

    TZEBScratchFile& scratch_;
    std::size_t entry_size_;
    Before before_;
    std::vector<Run> runs_;
    std::vector<std::size_t> heap_;
    std::vector<std::uint8_t> current_;
};

}  // namespace

bool TZEBBTreeRecordIndex::RecordIdsInKeyOrder(std::int32_t session, std::size_t most,
                                               std::vector<TZEBRecordID>& ids) {
    CheckRoot(20123);
    ids.clear();
    TZEBKeyPath path;
    if (!Tree().First(session, path)) return true;
    // Leaf after leaf along their links, each read once; a link that leads
    // astray (a damaged index) ends the walk with more entries than asked.
    for (std::int32_t page_no = path.At(path.Count() - 1).PageNo; page_no != -1;) {
        TZEBBTreePage leaf = TZEBBTreePage::FetchPage(Pages(), key_ref_, session, page_no);
        if (!leaf.IsLeaf()) return false;
        const std::int32_t count = leaf.EntryCount();
        if (ids.size() + static_cast<std::size_t>(count) > most) return false;
        for (std::int32_t i = 0; i < count; ++i) ids.push_back(LoadRecordId(leaf.ValueAddress(i)));
        page_no = leaf.NextPage();
    }
    return true;
}

class TZEBBTreeRecordIndex::Fill final : public TZEBIndexFill {
  public:
    Fill(TZEBBTreeRecordIndex& index, std::size_t memory) : index_(index), memory_(memory) {}
    // Room for the entries of the records to come, within the share, taken
    // at once: growing by doubling copies them and takes fresh memory for
    // each larger block (about twice what they need, from the system).
    void Expect(std::int64_t records) {
        if (records <= 0) return;
        const std::size_t entry = index_.FillEntrySize();
        const std::size_t most = memory_ / entry + 1;
        entries_.bytes.reserve(std::min(static_cast<std::size_t>(records), most) * entry);
    }
    void Add(const TZEBRecordID& record_id, const void* record_buffer) override {
        // Room for the whole share at once, so that the last growth does not
        // hold twice the share for a moment.
        const std::size_t entry = index_.FillEntrySize();
        if (entries_.bytes.size() + entry > entries_.bytes.capacity() &&
            entries_.bytes.capacity() < memory_ && entries_.bytes.size() >= memory_ / 4)
            entries_.bytes.reserve(memory_ + entry);
        index_.AddFillEntry(entries_, record_id, record_buffer);
        if (entries_.bytes.size() >= memory_) Spill();
    }
    bool Finish(std::int32_t session, const std::vector<std::uint32_t>* likely_positions) override {
        if (!scratch_) return index_.FillFromEntries(session, entries_, likely_positions);
        Spill();
        entries_.bytes = {};
        return index_.FillFromScratch(session, *scratch_, spilled_, likely_positions,
                                      IndexFillMemory());
    }

  private:
    // The entries held so far go to the end of the scratch file, which then
    // holds every entry in the order added.
    void Spill() {
        if (!scratch_)
            scratch_ =
                std::make_unique<TZEBScratchFile>(index_.Pages().Environment().GetFileSystem());
        if (entries_.count == 0) return;
        scratch_->Write(
            static_cast<std::int64_t>(spilled_) * static_cast<std::int64_t>(index_.FillEntrySize()),
            entries_.bytes.data(), entries_.bytes.size());
        spilled_ += entries_.count;
        entries_.bytes.clear();
        entries_.count = 0;
    }

    TZEBBTreeRecordIndex& index_;
    std::size_t memory_;
    FillEntries entries_;
    std::unique_ptr<TZEBScratchFile> scratch_;
    std::int64_t spilled_ = 0;
};

std::unique_ptr<TZEBIndexFill> TZEBBTreeRecordIndex::StartFill(std::size_t memory,
                                                               std::int64_t expected) {
    CheckRoot(20127);
    // A few hundred entries at least, so that a tiny share still spills in
    // runs worth a write.
    auto fill = std::make_unique<Fill>(*this, std::max<std::size_t>(memory, 64 * FillEntrySize()));
    fill->Expect(expected);
    return fill;
}

bool TZEBBTreeRecordIndex::VisitEntryRuns(std::int32_t session, std::size_t most,
                                          const EntryRunVisitor& visit) {
    CheckRoot(20123);
    if (key_ref_.ValueSize() != kRecordIdSize) return false;
    TZEBBTree tree = Tree();
    TZEBKeyPath path;
    if (!tree.First(session, path)) return true;
    TZEBKeyPath first;
    std::vector<std::uint8_t> values;
    std::vector<TZEBRecordID> ids;
    std::size_t visited = 0;
    for (;;) {
        // The run starts at the path's entry and takes the rest of its leaf.
        first.Assign(path);
        const std::int32_t room = std::max<std::int32_t>(path.At(path.Count() - 1).EntryCount, 1);
        values.resize(static_cast<std::size_t>(room) * kRecordIdSize);
        tree.ReadEntryAt(session, path, nullptr, values.data(), 20068);
        const std::int32_t count =
            1 + tree.ReadLeafRun(session, path, true, room - 1, values.data() + kRecordIdSize);
        visited += static_cast<std::size_t>(count);
        // A damaged tree whose links lead round in circles ends here too.
        if (visited > most) return false;
        ids.resize(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i)
            ids[static_cast<std::size_t>(i)] =
                LoadRecordId(values.data() + static_cast<std::size_t>(i) * kRecordIdSize);
        visit(first, ids.data(), count);
        if (!tree.Next(session, path)) return true;
    }
}

bool TZEBBTreeRecordIndex::FillFromRecords(std::int32_t session,
                                           const std::vector<TZEBRecordID>* likely_order) {
    CheckRoot(20127);
    FillEntries entries;
    Table().VisitRecords(session, [&](const TZEBRecordID& record_id, const void* buffer) {
        AddFillEntry(entries, record_id, buffer);
    });
    std::vector<std::uint32_t> positions;
    if (likely_order != nullptr) {
        const std::size_t entry_size = FillEntrySize();
        std::vector<std::pair<TZEBRecordID, std::uint32_t>> ids(
            static_cast<std::size_t>(entries.count));
        for (std::size_t i = 0; i < ids.size(); ++i)
            ids[i] = {LoadRecordId(entries.bytes.data() + i * entry_size + key_ref_.KeySize()),
                      static_cast<std::uint32_t>(i)};
        positions = PositionsOf(*likely_order, std::move(ids));
    }
    return FillFromEntries(session, entries, positions.empty() ? nullptr : &positions);
}

std::size_t TZEBBTreeRecordIndex::FillEntrySize() const {
    return static_cast<std::size_t>(key_ref_.KeySize()) + kRecordIdSize +
           (key_ref_.HasPrefixColumns() ? static_cast<std::size_t>(key_ref_.FullKeySize()) : 0);
}

void TZEBBTreeRecordIndex::AddFillEntry(FillEntries& entries, const TZEBRecordID& record_id,
                                        const void* buffer) {
    const std::int32_t key_size = key_ref_.KeySize();
    const bool prefixed = key_ref_.HasPrefixColumns();
    const std::size_t entry_size = FillEntrySize();
    const std::size_t at = entries.bytes.size();
    entries.bytes.resize(at + entry_size);
    std::uint8_t* entry = entries.bytes.data() + at;
    key_ref_.BuildKey(buffer, entry);
    StoreRecordId(entry + key_size, record_id);
    if (prefixed) key_ref_.BuildFullKey(buffer, entry + key_size + kRecordIdSize);
    ++entries.count;
    key_ref_.SetLastRecordBuffer(nullptr);
}

bool TZEBBTreeRecordIndex::FillFromEntries(std::int32_t session, const FillEntries& fill,
                                           const std::vector<std::uint32_t>* likely_positions) {
    // A fill builds a new tree, whether from one walk of its own or from the
    // walk shared by all indexes: a kept delete path no longer holds.
    ++tree_changes_;
    CheckRoot(20127);
    std::vector<std::uint32_t> order;
    const bool unique = SortFillEntries(session, fill, likely_positions, order);
    const std::size_t entry_size = FillEntrySize();
    Tree().BuildFromSorted(session, fill.count, [&](std::int64_t i) {
        return static_cast<const std::uint8_t*>(fill.bytes.data() +
                                                order[static_cast<std::size_t>(i)] * entry_size);
    });
    return unique;
}

int TZEBBTreeRecordIndex::CompareFillKeys(const std::uint8_t* a, const std::uint8_t* b,
                                          std::int32_t session) {
    const std::int32_t key_size = key_ref_.KeySize();
    if (key_ref_.HasPrefixColumns())
        return key_ref_.CompareFullKeys(a + key_size + kRecordIdSize, b + key_size + kRecordIdSize);
    if (key_ref_.HasTypedKeys()) return key_ref_.CompareTypedKeys(a, b);
    return key_ref_.CompareKeys(a, b, nullptr, nullptr, session, false);
}

int TZEBBTreeRecordIndex::CompareFillEntries(const std::uint8_t* a, const std::uint8_t* b,
                                             std::int32_t session) {
    const int c = CompareFillKeys(a, b, session);
    if (c != 0) return c;
    const std::int32_t key_size = key_ref_.KeySize();
    return key_ref_.CompareValues(a + key_size, b + key_size);
}

bool TZEBBTreeRecordIndex::SortFillEntries(std::int32_t session, const FillEntries& fill,
                                           const std::vector<std::uint32_t>* likely_positions,
                                           std::vector<std::uint32_t>& order) {
    const std::size_t entry_size = FillEntrySize();
    const std::vector<std::uint8_t>& entries = fill.bytes;
    const std::int64_t count = fill.count;
    const auto at = [&](std::uint32_t i) { return entries.data() + i * entry_size; };
    order.clear();
    if (likely_positions != nullptr && IsPermutation(*likely_positions, count))
        order = *likely_positions;
    if (order.size() != static_cast<std::size_t>(count)) {
        order.resize(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    }
    const auto before = [&](std::uint32_t x, std::uint32_t y) {
        return CompareFillEntries(at(x), at(y), session) < 0;
    };
    bool unique = true;
    if (SortByKeyWords(fill, order, unique)) {
        // Sorted and checked by the words of the keys.
    } else {
        // Records often lie in the order of a key (a primary key counted
        // up): one look saves the sort.
        if (!std::is_sorted(order.begin(), order.end(), before))
            std::sort(order.begin(), order.end(), before);
        if (definition_->Unique || definition_->Primary) {
            for (std::size_t i = 1; i < order.size() && unique; ++i)
                unique = CompareFillKeys(at(order[i - 1]), at(order[i]), session) != 0;
        }
    }
    return unique;
}

void TZEBBTreeRecordIndex::BuildFromStream(std::int32_t session, std::int64_t count,
                                           const std::function<const std::uint8_t*()>& next) {
    // The tree asks for its entries in order, each one once or twice in a row.
    std::int64_t taken = -1;
    const std::uint8_t* current = nullptr;
    Tree().BuildFromSorted(session, count, [&](std::int64_t i) {
        while (taken < i) {
            current = next();
            ++taken;
        }
        return current;
    });
}

bool TZEBBTreeRecordIndex::FillFromScratch(std::int32_t session, TZEBScratchFile& scratch,
                                           std::int64_t count,
                                           const std::vector<std::uint32_t>* likely_positions,
                                           std::size_t memory) {
    ++tree_changes_;
    CheckRoot(20127);
    const std::size_t entry_size = FillEntrySize();
    const std::size_t key_size = static_cast<std::size_t>(key_ref_.KeySize());
    const bool unique_index = definition_->Unique || definition_->Primary;
    memory = std::max<std::size_t>(memory, 256 * (entry_size + 32));

    // The order the keys probably sort in, when one look through it (a piece
    // at a time) finds it sorted: the keys need no sort at all.
    if (likely_positions != nullptr && IsPermutation(*likely_positions, count)) {
        bool sorted = true;
        bool unique = true;
        {
            GatheredEntries gathered(scratch, *likely_positions, entry_size, memory);
            std::vector<std::uint8_t> prior(entry_size);
            for (std::int64_t i = 0; i < count && sorted; ++i) {
                const std::uint8_t* entry = gathered.Next();
                if (i > 0) {
                    const int c = CompareFillKeys(prior.data(), entry, session);
                    if (c > 0 || (c == 0 && key_ref_.CompareValues(prior.data() + key_size,
                                                                   entry + key_size) >= 0)) {
                        sorted = false;
                    } else if (c == 0 && unique_index) {
                        unique = false;
                    }
                }
                std::memcpy(prior.data(), entry, entry_size);
            }
        }
        if (sorted) {
            GatheredEntries gathered(scratch, *likely_positions, entry_size, memory);
            BuildFromStream(session, count, [&] { return gathered.Next(); });
            return unique;
        }
    }

    // Otherwise runs that fit the memory are sorted in place in the file
    // (the entry, its order and its sort word, and its copy in the sorted
    // run), then merged.
    const std::size_t run_entries =
        std::max<std::size_t>(1, memory / (2 * entry_size + sizeof(std::uint32_t) + 24));
    std::vector<std::int64_t> run_starts;
    {
        FillEntries run;
        std::vector<std::uint32_t> order;
        std::vector<std::uint8_t> sorted;
        for (std::int64_t first = 0; first < count;
             first += static_cast<std::int64_t>(run_entries)) {
            const std::int64_t n =
                std::min<std::int64_t>(static_cast<std::int64_t>(run_entries), count - first);
            run.bytes.resize(static_cast<std::size_t>(n) * entry_size);
            run.count = n;
            const std::int64_t offset = first * static_cast<std::int64_t>(entry_size);
            scratch.Read(offset, run.bytes.data(), run.bytes.size());
            // Equal keys inside a run are found again by the merge.
            (void)SortFillEntries(session, run, nullptr, order);
            sorted.resize(run.bytes.size());
            for (std::size_t i = 0; i < order.size(); ++i)
                std::memcpy(sorted.data() + i * entry_size,
                            run.bytes.data() + std::size_t{order[i]} * entry_size, entry_size);
            scratch.Write(offset, sorted.data(), sorted.size());
            run_starts.push_back(first);
        }
    }
    MergedRuns merged(scratch, run_starts, count, entry_size, memory,
                      [&](const std::uint8_t* a, const std::uint8_t* b) {
                          return CompareFillEntries(a, b, session) < 0;
                      });
    bool unique = true;
    std::vector<std::uint8_t> prior(entry_size);
    std::int64_t handed = 0;
    BuildFromStream(session, count, [&] {
        const std::uint8_t* entry = merged.Next();
        if (unique_index && unique && handed > 0 &&
            CompareFillKeys(prior.data(), entry, session) == 0)
            unique = false;
        if (unique_index) std::memcpy(prior.data(), entry, entry_size);
        ++handed;
        return entry;
    });
    return unique;
}

bool TZEBBTreeRecordIndex::SortByKeyWords(const FillEntries& fill,
                                          std::vector<std::uint32_t>& order, bool& unique) const {
    // One column of a type compared inside the key, record ids as values
    // (the usual temporary index of an ORDER BY): the entries sort as words,
    // without a call of the key comparison for each pair.
    // The words take 24 bytes an entry beside the entries themselves: a fill
    // of more (an index made over a large table) sorts as before.
    constexpr std::size_t kMostWordEntries = std::size_t{1} << 20;
    if (key_ref_.HasPrefixColumns() || !key_ref_.HasTypedKeys() ||
        key_ref_.CompareColumnCount() != 1 || key_ref_.ValueSize() != kRecordIdSize ||
        order.size() > kMostWordEntries)
        return false;
    const TZEBKeyColumn& column = key_ref_.Column(0);
    const std::size_t key_size = static_cast<std::size_t>(key_ref_.KeySize());
    const std::size_t entry_size = FillEntrySize();
    std::vector<KeyWordEntry> words(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint8_t* entry = fill.bytes.data() + std::size_t{order[i]} * entry_size;
        const std::uint8_t* value = entry + column.KeyOffset;
        KeyWordEntry& word = words[i];
        word.position = order[i];
        if (column.HasNullFlag && value[0] != 0) {
            word.rank = 0;
            word.key = 0;
        } else {
            const std::optional<std::uint64_t> key =
                OrderWord(column.CompareKind, column.HasNullFlag ? value + 1 : value);
            if (!key) return false;
            word.rank = 1;
            word.key = *key;
        }
        // A descending column turns the order of the keys round, NULL
        // included; equal keys stay in record-id order.
        if (column.Descending) {
            word.rank = 1 - word.rank;
            word.key = ~word.key;
        }
        const TZEBRecordID id = LoadRecordId(entry + key_size);
        word.record =
            (std::uint64_t{static_cast<std::uint32_t>(id.Number) ^ 0x80000000u} << 16) | id.Slot;
    }
    const auto before = [](const KeyWordEntry& a, const KeyWordEntry& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.key != b.key) return a.key < b.key;
        return a.record < b.record;
    };
    // Records often lie in the order of a key (a primary key counted up):
    // one look saves the sort.
    if (!std::is_sorted(words.begin(), words.end(), before))
        std::sort(words.begin(), words.end(), before);
    unique = true;
    for (std::size_t i = 0; i < words.size(); ++i) {
        order[i] = words[i].position;
        if (i > 0 && (definition_->Unique || definition_->Primary) &&
            words[i - 1].rank == words[i].rank && words[i - 1].key == words[i].key)
            unique = false;
    }
    return true;
}

void TZEBBTreeRecordIndex::DropIndex(std::int32_t session) {
    ++tree_changes_;
    CheckRoot(20119);
    Tree().FreeSubtree(session, false);
    definition_->RootPageNo = -1;
}

void TZEBBTreeRecordIndex::EmptyIndex(std::int32_t session) {
    ++tree_changes_;
    CheckRoot(20120);
    Tree().EmptyTree(session);
}

void TZEBBTreeRecordIndex::OpenIndex(const TZEBIndexDef& definition) {
    TZEBIndex::OpenIndex(definition);
    BuildKeyRef();
}

void TZEBBTreeRecordIndex::RebuildIndex(TZEBCursor* cursor) {
    DropIndex(CursorSessionId(cursor));
    CreateIndex(cursor, *definition_);
    // The stored definition must not keep the freed root until the next key
    // insert: an index object opened from it meanwhile would read freed pages.
    index_manager_->StoreRootPageNo(definition_->ObjectID, definition_->RootPageNo);
}

// ---- Navigation ------------------------------------------------------------------------------

void TZEBBTreeRecordIndex::TakeEntry(std::int32_t session, TZEBBTree& tree, const TZEBKeyPath& path,
                                     TZEBRecordNavigation& navigation, std::int32_t change_counter,
                                     TZEBIndexPositionCache* cache) {
    std::uint8_t value[kRecordIdSize];
    tree.ReadEntryAt(session, path, nullptr, value, 20068);
    const TZEBRecordID record_id = LoadRecordId(value);
    navigation.RecordId = record_id;
    navigation.Bof = false;
    navigation.Eof = false;
    navigation.Result = TZEBNavigationResult::Found;
    if (navigation.RecordBuffer) {
        TZEBRecordNavigation read;
        read.Mode = TZEBGetMode::Current;
        read.RecordId = record_id;
        read.RecordBuffer = navigation.RecordBuffer;
        Table().RecordManager()->GetRecord(session, read);
        navigation.Result = read.Result;
    }
    if (cache) {
        cache->IndexID = definition_->ObjectID;
        cache->ChangeCounter = change_counter;
        cache->RecordID = record_id;
        cache->KeyPath->Assign(path);
    }
}

void TZEBBTreeRecordIndex::TakeEnd(TZEBRecordNavigation& navigation) {
    if (navigation.Mode == TZEBGetMode::Prior) {
        navigation.Result = TZEBNavigationResult::Bof;
        navigation.Bof = true;
        navigation.Eof = false;
    } else {
        navigation.Result = TZEBNavigationResult::Eof;
        navigation.Eof = true;
        navigation.Bof = false;
    }
}

void TZEBBTreeRecordIndex::GetRecord(std::int32_t session, TZEBRecordNavigation& navigation,
                                     std::int32_t change_counter, TZEBIndexPositionCache* cache) {
    if (navigation.Mode == TZEBGetMode::Current)
        throw EZEBException(storage_error::kIndexStepModeCurrent);
    CheckRoot(20123);
    TZEBBTree tree = Tree();
    TZEBKeyPath path;
    bool found = false;
    if (navigation.Bof) {
        found = tree.First(session, path);
    } else if (navigation.Eof) {
        found = tree.Last(session, path);
    } else {
        if (cache && cache->Matches(definition_->ObjectID, navigation.RecordId, change_counter)) {
            path.Assign(*cache->KeyPath);
        } else if (!cache && step_stamp_.has_value() && step_record_ == navigation.RecordId &&
                   step_change_counter_ == change_counter && !Table().IsMultiUser() &&
                   *step_stamp_ == NearStampNow(session)) {
            path.Assign(step_path_);
        } else if (!FindRecordEntry(session, navigation.RecordId, path, navigation.RecordBuffer)) {
            navigation.Result = TZEBNavigationResult::Missing;
            return;
        }
        found = navigation.Mode == TZEBGetMode::Next ? tree.Next(session, path)
                                                     : tree.Prior(session, path);
    }
    if (found) {
        TakeEntry(session, tree, path, navigation, change_counter, cache);
        RememberStep(session, path, navigation.RecordId, change_counter, cache);
    } else {
        step_stamp_.reset();
        TakeEnd(navigation);
    }
}

void TZEBBTreeRecordIndex::RememberStep(std::int32_t session, const TZEBKeyPath& path,
                                        const TZEBRecordID& record_id, std::int32_t change_counter,
                                        const TZEBIndexPositionCache* cache) {
    step_stamp_.reset();
    // A caller with a cache of its own keeps the position there.
    if (cache != nullptr) return;
    step_path_.Assign(path);
    step_record_ = record_id;
    step_change_counter_ = change_counter;
    step_stamp_ = NearStampNow(session);
}

std::int32_t TZEBBTreeRecordIndex::ReadRecordIdRun(std::int32_t session, TZEBKeyPath& path,
                                                   bool forward, std::int32_t max,
                                                   TZEBRecordID* ids) {
    CheckRoot(20123);
    if (max <= 0 || key_ref_.ValueSize() != kRecordIdSize) return 0;
    TZEBBTree tree = Tree();
    // A read-ahead window's run fits on the stack; only longer ones allocate.
    constexpr std::int32_t kOnStack = 64;
    std::uint8_t on_stack[kOnStack * kRecordIdSize];
    std::vector<std::uint8_t> on_heap;
    std::uint8_t* values = on_stack;
    if (max > kOnStack) {
        on_heap.resize(static_cast<std::size_t>(max) * kRecordIdSize);
        values = on_heap.data();
    }
    std::int32_t read = 0;
    for (;;) {
        read += tree.ReadLeafRun(session, path, forward, max - read,
                                 values + static_cast<std::size_t>(read) * kRecordIdSize);
        if (read >= max) break;
        // The leaf is used up: its neighbour's edge entry comes next.
        if (!(forward ? tree.Next(session, path) : tree.Prior(session, path))) break;
        tree.ReadEntryAt(session, path, nullptr,
                         values + static_cast<std::size_t>(read) * kRecordIdSize, 20068);
        ++read;
        if (read >= max) break;
    }
    for (std::int32_t i = 0; i < read; ++i)
        ids[i] = LoadRecordId(values + static_cast<std::size_t>(i) * kRecordIdSize);
    return read;
}

void TZEBBTreeRecordIndex::GetRecordNearKey(std::int32_t session, TZEBRecordNavigation& navigation,
                                            std::int32_t change_counter,
                                            TZEBIndexPositionCache* cache) {
    CheckRoot(20293);
    TZEBBTree tree = Tree();
    MemBlock key = key_ref_.AllocKey();
    key_ref_.BuildKey(navigation.RecordBuffer, key.as<std::uint8_t>());
    TZEBKeyPath path;
    bool found = false;
    {
        ScopedKeyRecordBuffer bound(key_ref_, navigation.RecordBuffer);
        const bool backward = navigation.Mode == TZEBGetMode::Prior;
        found =
            tree.FindByCondition(session, !backward, path,
                                 backward ? TZEBBTreeCondition::Lower : TZEBBTreeCondition::Greater,
                                 key.as<std::uint8_t>());
    }
    if (found) {
        TakeEntry(session, tree, path, navigation, change_counter, cache);
        RememberStep(session, path, navigation.RecordId, change_counter, cache);
    } else {
        step_stamp_.reset();
        TakeEnd(navigation);
    }
}

bool TZEBBTreeRecordIndex::FindRecordEntry(std::int32_t session, const TZEBRecordID& record_id,
                                           TZEBKeyPath& key_path, const void* record_buffer) {
    CheckRoot(20124);
    key_path.Clear();
    // Without a buffer the key values come from the stored record.
    MemBlock stored;
    if (!record_buffer) {
        stored = MemBlock(std::max<std::int32_t>(GetRecordBufferSize(), 1), true);
        if (!ReadRecord(session, record_id, stored.get())) return false;
        record_buffer = stored.get();
    }
    MemBlock key = key_ref_.AllocKey();
    key_ref_.BuildKey(record_buffer, key.as<std::uint8_t>());
    std::uint8_t value[kRecordIdSize];
    StoreRecordId(value, record_id);
    ScopedKeyRecordBuffer bound(key_ref_, record_buffer);
    return Tree().FindEntry(session, key.as<std::uint8_t>(), key_path, value);
}

int TZEBBTreeRecordIndex::CompareKeyPaths(const TZEBKeyPath* first, const TZEBKeyPath* second) {
    if (!first) throw EZEBException(storage_error::kCompareFirstKeyPathMissing);
    if (!second) throw EZEBException(storage_error::kCompareSecondKeyPathMissing);
    return TZEBKeyPath::Compare(*first, *second);
}

// ---- Record numbers -------------------------------------------------------------------------

std::int64_t TZEBBTreeRecordIndex::GetRecNo(std::int32_t session, const TZEBRecordID& record_id,
                                            const void* record_buffer) {
    TZEBKeyPath path;
    if (!FindRecordEntry(session, record_id, path, record_buffer)) return -1;
    const TZEBKeyPath::Entry& leaf = path.At(path.Count() - 1);
    std::int64_t position = static_cast<std::int64_t>(leaf.EntryNo) + 1;
    std::unordered_set<std::int32_t> seen{leaf.PageNo};
    std::int32_t page_no = leaf.PageNo;
    for (;;) {
        TZEBBTreePage page = TZEBBTreePage::FetchPage(Pages(), key_ref_, session, page_no);
        if (page_no != leaf.PageNo) position += page.EntryCount();
        page_no = page.PriorPage();
        if (page_no == -1) break;
        // A damaged chain of leaf links must not walk for ever.
        if (!seen.insert(page_no).second) RaiseCircularLeafLinks(page_no);
    }
    return position;
}

void TZEBBTreeRecordIndex::GetRecordIdByRecNo(std::int32_t session, TZEBRecordID& record_id,
                                              std::int64_t record_no) {
    CheckRoot(20123);
    TZEBKeyPath path;
    TZEBBTree tree = Tree();
    if (!tree.First(session, path)) throw EZEBException(storage_error::kIndexEmptyForRecNo);
    // Without this a number of 0 or below would read before the entries.
    if (record_no < 1) throw EZEBException(storage_error::kIndexRecNoBelowOne);
    std::int64_t sum = 0;
    std::int32_t page_no = path.At(path.Count() - 1).PageNo;
    std::unordered_set<std::int32_t> seen;
    while (page_no != -1) {
        if (!seen.insert(page_no).second) RaiseCircularLeafLinks(page_no);
        TZEBBTreePage page = TZEBBTreePage::FetchPage(Pages(), key_ref_, session, page_no);
        const std::int64_t count = page.EntryCount();
        if (sum + count >= record_no) {
            record_id =
                LoadRecordId(page.ValueAddress(static_cast<std::int32_t>(record_no - sum - 1)));
            return;
        }
        sum += count;
        page_no = page.NextPage();
    }
    throw EZEBException(storage_error::kIndexRecNoBeyondCount);
}

void TZEBBTreeRecordIndex::FilterDistinct(std::int32_t session, TZEBRecordBitmap* bitmap,
                                          std::int32_t key_field_count) {
    if (!bitmap) throw EZEBException(storage_error::kFilterDistinctWithoutBitmap);
    if (definition_->RootPageNo == -1) return;
    ScopedCompareColumns columns(key_ref_, key_field_count);
    TZEBBTree tree = Tree();
    TZEBKeyPath path;
    MemBlock previous_key = key_ref_.AllocKey();
    MemBlock key = key_ref_.AllocKey();
    std::uint8_t previous_value[kRecordIdSize];
    std::uint8_t value[kRecordIdSize];
    bool have_previous = false;
    for (bool more = tree.First(session, path); more; more = tree.Next(session, path)) {
        if (!bitmap->GetBitAtKeyPath(definition_->ObjectID, path)) continue;
        tree.ReadEntryAt(session, path, key.as<std::uint8_t>(), value);
        if (have_previous &&
            key_ref_.CompareKeys(previous_key.as<std::uint8_t>(), key.as<std::uint8_t>(), value,
                                 previous_value, session, true) == 0) {
            bitmap->ClearBitAtKeyPath(definition_->ObjectID, path);
            continue;
        }
        std::memcpy(previous_key.get(), key.get(), static_cast<std::size_t>(key_ref_.KeySize()));
        std::memcpy(previous_value, value, kRecordIdSize);
        have_previous = true;
    }
}

// ---- Range scans ------------------------------------------------------------------------------

std::unique_ptr<TZEBIndexScanState> TZEBBTreeRecordIndex::CreateScanState() {
    if (spare_state_) return std::move(spare_state_);
    return std::make_unique<TZEBIndexScanState>();
}

void TZEBBTreeRecordIndex::FreeScanState(std::unique_ptr<TZEBIndexScanState>& state) {
    if (!state || spare_state_ || !state->CurrentPath) {
        state.reset();
        return;
    }
    // Given back as a new state starts.
    TZEBIndexScanState& spare = *state;
    spare.Forward = false;
    spare.Started = false;
    spare.EndPath.reset();
    spare.EndPending = false;
    spare.KeyCheckedSteps = 0;
    spare.CurrentPath->Clear();
    spare.CheckedKey = MemBlock();
    spare.CheckedKeyOf = nullptr;
    spare.NextEntryAsked = false;
    if (next_copy_of_ == &spare) next_copy_of_ = nullptr;
    spare_state_ = std::move(state);
}

bool TZEBBTreeRecordIndex::FindByScanCondition(std::int32_t session, TZEBBTree& tree, bool forward,
                                               TZEBKeyPath& path,
                                               const TZEBScanSearchCondition& condition,
                                               bool partial, TZEBBTreeEntryCopy* found) {
    SearchKey key(key_ref_);
    key_ref_.BuildKey(condition.KeyBuffer, key.get());
    ScopedCompareColumns columns(key_ref_, condition.KeyFieldCount);
    ScopedCompareLengths lengths(key_ref_, condition.KeyBuffer, partial);
    ScopedKeyRecordBuffer bound(key_ref_, condition.KeyBuffer);
    path.Clear();
    OfferNodeCopies(session, tree);
    const auto done = rtl::OnExit([&] { tree.UseNodeCopies(nullptr); });
    return tree.FindByCondition(session, forward, path, ConditionKind(condition.ScanOperator),
                                key.get(), found);
}

void TZEBBTreeRecordIndex::OfferNodeCopies(std::int32_t session, TZEBBTree& tree) {
    // Another program may change the tree in the file at any time: on a
    // shared file, and under a read-only connection, which another program
    // may have opened for writing.
    const TZEBDatabaseData* database = Table().DatabaseData();
    if (Table().IsMultiUser() || (database != nullptr && database->ReadOnly)) {
        node_copies_.Reset();
        node_copies_stamp_.reset();
        return;
    }
    const TZEBPageManager& pages = Pages();
    if (&pages != node_copies_pages_) {
        node_copies_.Reset();
        node_copies_pages_ = &pages;
        node_copies_stamp_.reset();
    }
    const NearStamp now{session, pages.SharedGeneration(), tree_changes_, definition_->RootPageNo};
    if (!node_copies_stamp_.has_value() || !(*node_copies_stamp_ == now)) {
        node_copies_.Clear();
        node_copies_stamp_ = now;
        return;
    }
    // The second search under one stamp starts to copy.
    tree.UseNodeCopies(&node_copies_);
}

namespace {

// Whether an entry meets a condition of this operator, given the comparison
// of the condition's key with the entry's (the entry lies below it when c > 0).
bool MeetsByComparison(TZEBScanOperator scan_operator, int c) {
    switch (scan_operator) {
        case TZEBScanOperator::Equal:
            return c == 0;
        case TZEBScanOperator::Less:
            return c > 0;
        case TZEBScanOperator::LessOrEqual:
            return c >= 0;
        case TZEBScanOperator::Greater:
            return c < 0;
        case TZEBScanOperator::GreaterOrEqual:
            return c <= 0;
        default:
            return true;
    }
}

}  // namespace

bool TZEBBTreeRecordIndex::EntryMeetsCondition(std::int32_t session, TZEBBTree& tree,
                                               const TZEBKeyPath& path,
                                               const TZEBScanSearchCondition& condition,
                                               TZEBIndexScanState* state,
                                               const TZEBBTreeEntryCopy* copy) {
    // With a state, the condition's key is built once for all its checks.
    std::optional<SearchKey> own;
    std::uint8_t* key = nullptr;
    if (state != nullptr) {
        if (state->CheckedKeyOf != &condition || !state->CheckedKey) {
            state->CheckedKeyOf = nullptr;
            state->CheckedKey = key_ref_.AllocKey();
            key_ref_.BuildKey(condition.KeyBuffer, state->CheckedKey.as<std::uint8_t>());
            state->CheckedKeyOf = &condition;
        }
        key = state->CheckedKey.as<std::uint8_t>();
    } else {
        key = own.emplace(key_ref_).get();
        key_ref_.BuildKey(condition.KeyBuffer, key);
    }
    ScopedCompareColumns columns(key_ref_, condition.KeyFieldCount);
    ScopedCompareLengths lengths(key_ref_, condition.KeyBuffer, condition.PartialCompare);
    ScopedKeyRecordBuffer bound(key_ref_, condition.KeyBuffer);
    // c compares the condition's key with the entry's: the entry lies below
    // the key when c > 0.
    const int c = copy != nullptr && copy->held ? tree.CompareKeyWithCopy(session, *copy, key)
                                                : tree.CompareKeyWithEntry(session, path, key);
    return MeetsByComparison(condition.ScanOperator, c);
}

bool TZEBBTreeRecordIndex::PositionStart(std::int32_t session, TZEBBTree& tree, bool restart,
                                         TZEBIndexScanState& state, const TZEBRecordID& record_id,
                                         const void* record_buffer,
                                         const TZEBScanSearchCondition* start_condition,
                                         bool forward, TZEBBTreeEntryCopy& found) {
    TZEBKeyPath& current = *state.CurrentPath;
    found.held = false;
    found.next_held = false;
    found.next_compared = false;
    if (!start_condition) {
        if (restart) return forward ? tree.First(session, current) : tree.Last(session, current);
        return FindRecordEntry(session, record_id, current, record_buffer);
    }
    // Only a restart stays on the entry the search found.
    if (!FindByScanCondition(session, tree, forward, current, *start_condition,
                             start_condition->PartialCompare, restart ? &found : nullptr)) {
        return false;
    }
    if (restart) return true;
    // The scan goes on after a current record: from the record itself, or from
    // just before the condition's first entry when that lies ahead of it.
    TZEBKeyPath own;
    if (!FindRecordEntry(session, record_id, own, record_buffer)) return false;
    const int c = TZEBKeyPath::Compare(own, current);
    if (forward ? c < 0 : c > 0) {
        if (forward) {
            tree.Prior(session, current);
        } else {
            tree.Next(session, current);
        }
    } else {
        current.Assign(own);
    }
    return true;
}

bool TZEBBTreeRecordIndex::PositionEnd(std::int32_t session, TZEBBTree& tree,
                                       TZEBIndexScanState& state,
                                       const TZEBScanSearchCondition* start_condition,
                                       const TZEBScanSearchCondition* end_condition, bool forward) {
    state.EndPath.reset();
    if (!start_condition) return true;
    const TZEBScanSearchCondition& condition = end_condition ? *end_condition : *start_condition;
    auto end = std::make_unique<TZEBKeyPath>();
    if (!FindByScanCondition(session, tree, !forward, *end, condition,
                             start_condition->PartialCompare)) {
        return false;
    }
    state.EndPath = std::move(end);
    return true;
}

namespace {

// Whether the bound that ends a scan in this direction can be checked entry
// by entry: an upper bound going forward, a lower one going back, each of
// which holds from the start up to some entry and no further. A prefix
// search compares over the prefix's own length, which only the search for
// its last entry follows.
bool EndCheckedByKey(const TZEBScanSearchCondition* start, const TZEBScanSearchCondition& end,
                     bool forward) {
    if (start == nullptr || start->PartialCompare || end.PartialCompare) return false;
    switch (end.ScanOperator) {
        case TZEBScanOperator::Less:
        case TZEBScanOperator::LessOrEqual:
            return forward;
        case TZEBScanOperator::Greater:
        case TZEBScanOperator::GreaterOrEqual:
            return !forward;
        default:
            return false;
    }
}

// A few entries of an equality, or of a range up to its bound, are checked
// by their keys; a longer run pays for the search of its last entry once. A
// range's few entries are often all it has.
constexpr std::int32_t kKeyCheckedSteps = 4;
constexpr std::int32_t kRangeKeyCheckedSteps = 16;

// The condition a step of a scan whose end is still pending checks its entry
// against by key, and how many steps may do so; nullptr when the step finds
// the end by its place instead.
const TZEBScanSearchCondition* KeyCheckedEnd(const TZEBScanSearchCondition* start,
                                             const TZEBScanSearchCondition* end, bool forward,
                                             bool state_forward, std::int32_t& steps) {
    if (end != nullptr) {
        steps = kRangeKeyCheckedSteps;
        return forward == state_forward && EndCheckedByKey(start, *end, forward) ? end : nullptr;
    }
    steps = kKeyCheckedSteps;
    return start != nullptr && start->ScanOperator == TZEBScanOperator::Equal ? start : nullptr;
}

}  // namespace

bool TZEBBTreeRecordIndex::ScanNext(std::int32_t session, bool restart, TZEBIndexScanState* state,
                                    TZEBRecordID& record_id, const void* record_buffer,
                                    const TZEBScanSearchCondition* start_condition,
                                    const TZEBScanSearchCondition* end_condition, bool forward) {
    if (!state) throw EZEBException(storage_error::kScanWithoutState);
    if (restart && state->Started) throw EZEBException(storage_error::kScanParamsInvalid);
    if (definition_->RootPageNo == -1) return false;
    TZEBBTree tree = Tree();
    // The first entry of a scan from a condition, as its search read it.
    TZEBBTreeEntryCopy found;
    if (!state->Started) {
        next_copy_of_ = nullptr;
        next_copy_compared_ = false;
        next_copy_condition_ = nullptr;
        // An equality checks the entry after the first against its own
        // condition: the search compares it while it has the leaf.
        found.compare_next = state->NextEntryAsked && restart && start_condition != nullptr &&
                             end_condition == nullptr &&
                             start_condition->ScanOperator == TZEBScanOperator::Equal;
        if (!PositionStart(session, tree, restart, *state, record_id, record_buffer,
                           start_condition, forward, found)) {
            return false;
        }
        if (found.held && found.next_held && !Table().IsMultiUser()) {
            std::memcpy(next_copy_.key, found.next_key,
                        static_cast<std::size_t>(key_ref_.KeySize()));
            std::memcpy(next_copy_.value, found.next_value, key_ref_.ValueSize());
            next_copy_.held = true;
            next_copy_stamp_ = NearStampNow(session);
            next_copy_of_ = state;
            next_copy_compared_ = found.next_compared;
            next_copy_compare_ = found.next_compare;
            next_copy_condition_ = start_condition;
        }
        // One condition bounds both ends of one run of entries: the first
        // entry found lies inside it, and its last entry exists with it.
        // A scan from its start to a bound of its own checks its first
        // entries against that bound instead.
        state->EndPath.reset();
        const bool bounded = restart && end_condition != nullptr &&
                             EndCheckedByKey(start_condition, *end_condition, forward);
        state->EndPending =
            restart && start_condition != nullptr && (end_condition == nullptr || bounded);
        state->KeyCheckedSteps = 0;
        if (!state->EndPending &&
            !PositionEnd(session, tree, *state, start_condition, end_condition, forward))
            return false;
        if (bounded &&
            !EntryMeetsCondition(session, tree, *state->CurrentPath, *end_condition, state, &found))
            return false;
    } else if (state->EndPending) {
        std::int32_t steps = 0;
        const TZEBScanSearchCondition* checked =
            KeyCheckedEnd(start_condition, end_condition, forward, state->Forward, steps);
        if (checked != nullptr && state->KeyCheckedSteps < steps) {
            // The first step after the search: the entry it goes to was
            // copied from the leaf then, when it lies on the same leaf.
            const bool copied = next_copy_of_ == state && state->KeyCheckedSteps == 0 &&
                                forward == state->Forward &&
                                next_copy_stamp_ == NearStampNow(session) && !Table().IsMultiUser();
            next_copy_of_ = nullptr;
            ++state->KeyCheckedSteps;
            TZEBKeyPath& current = *state->CurrentPath;
            if (copied) {
                const bool meets =
                    next_copy_compared_ && checked == next_copy_condition_
                        ? MeetsByComparison(checked->ScanOperator, next_copy_compare_)
                        : EntryMeetsCondition(session, tree, current, *checked, nullptr,
                                              &next_copy_);
                if (!meets) return false;
                TZEBKeyPath::Entry& leaf = current.At(current.Count() - 1);
                leaf.EntryNo += forward ? 1 : -1;
                record_id = LoadRecordId(next_copy_.value);
                return true;
            }
            const bool stepped =
                forward ? tree.Next(session, current) : tree.Prior(session, current);
            if (!stepped || !EntryMeetsCondition(session, tree, current, *checked, state))
                return false;
            std::uint8_t value[kRecordIdSize];
            tree.ReadEntryAt(session, current, nullptr, value, 20068);
            record_id = LoadRecordId(value);
            return true;
        }
        state->EndPending = false;
        if (!PositionEnd(session, tree, *state, start_condition, end_condition, state->Forward))
            return false;
    }
    TZEBKeyPath& current = *state->CurrentPath;
    if (!restart) {
        const bool stepped = forward ? tree.Next(session, current) : tree.Prior(session, current);
        if (!stepped) return false;
        found.held = false;
    }
    if (state->EndPath) {
        const int c = TZEBKeyPath::Compare(current, *state->EndPath);
        if (forward ? c > 0 : c < 0) return false;
    }
    if (found.held) {
        record_id = LoadRecordId(found.value);
    } else {
        std::uint8_t value[kRecordIdSize];
        tree.ReadEntryAt(session, current, nullptr, value, 20068);
        record_id = LoadRecordId(value);
    }
    if (!state->Started) {
        state->Forward = forward;
        state->Started = true;
    }
    return true;
}

namespace {

// The record id of the entry a search stopped on: from the copy it took while
// it had the leaf, else read again along its way.
TZEBRecordID FoundRecordId(TZEBBTree& tree, std::int32_t session, const TZEBKeyPath& way,
                           const TZEBBTreeEntryCopy& found) {
    if (found.held) return LoadRecordId(found.value);
    std::uint8_t value[kRecordIdSize];
    tree.ReadEntryAt(session, way, nullptr, value, 20068);
    return LoadRecordId(value);
}

}  // namespace

bool TZEBBTreeRecordIndex::FindFirstEntry(std::int32_t session,
                                          const TZEBScanSearchCondition& condition, bool forward,
                                          TZEBRecordID& record_id) {
    if (definition_->RootPageNo == -1) return false;
    TZEBBTree tree = Tree();
    // The search copies the entry it stops on while it has the leaf.
    TZEBBTreeEntryCopy found;
    if (!FindByScanCondition(session, tree, forward, first_entry_way_, condition,
                             condition.PartialCompare, &found)) {
        return false;
    }
    record_id = FoundRecordId(tree, session, first_entry_way_, found);
    return true;
}

bool TZEBBTreeRecordIndex::FindFirstEqualEntry(std::int32_t session,
                                               const TZEBScanSearchCondition& condition,
                                               TZEBRecordID& record_id, bool& alone) {
    alone = false;
    if (definition_->RootPageNo == -1) return false;
    TZEBBTree tree = Tree();
    // The search compares the entry after the one it stops on while it has
    // the leaf; an entry at the leaf's end leaves the question open.
    TZEBBTreeEntryCopy found;
    found.compare_next = condition.ScanOperator == TZEBScanOperator::Equal;
    if (!FindByScanCondition(session, tree, true, first_entry_way_, condition,
                             condition.PartialCompare, &found)) {
        return false;
    }
    record_id = FoundRecordId(tree, session, first_entry_way_, found);
    alone = found.held && found.next_held && found.next_compared &&
            !MeetsByComparison(condition.ScanOperator, found.next_compare);
    return true;
}

std::int32_t TZEBBTreeRecordIndex::ScanNextRun(std::int32_t session, TZEBIndexScanState* state,
                                               std::int32_t max, TZEBRecordID* ids) {
    constexpr std::int32_t kMostPerRun = 256;
    if (state == nullptr || !state->Started || state->EndPending || !state->Forward || max <= 0 ||
        definition_->RootPageNo == -1 || key_ref_.ValueSize() != kRecordIdSize)
        return 0;
    TZEBKeyPath& current = *state->CurrentPath;
    if (current.Count() == 0) return 0;
    std::int32_t most = std::min(max, kMostPerRun);
    if (state->EndPath) {
        // The place is not past the end (ScanNext checked it): an end on
        // another leaf lies beyond this one.
        const TZEBKeyPath& end = *state->EndPath;
        if (end.Count() != current.Count()) return 0;
        const TZEBKeyPath::Entry& at = current.At(current.Count() - 1);
        const TZEBKeyPath::Entry& last = end.At(end.Count() - 1);
        if (at.PageNo == last.PageNo) most = std::min(most, last.EntryNo - at.EntryNo);
    }
    if (most <= 0) return 0;
    std::uint8_t values[kMostPerRun * kRecordIdSize];
    TZEBBTree tree = Tree();
    const std::int32_t read = tree.ReadLeafRun(session, current, true, most, values);
    for (std::int32_t i = 0; i < read; ++i)
        ids[i] = LoadRecordId(values + static_cast<std::size_t>(i) * kRecordIdSize);
    return read;
}

std::int32_t TZEBBTreeRecordIndex::ScanNextKeyedRun(std::int32_t session, TZEBIndexScanState* state,
                                                    const TZEBScanSearchCondition* start_condition,
                                                    const TZEBScanSearchCondition* end_condition,
                                                    bool forward, std::int32_t max,
                                                    TZEBRecordID* ids, bool& ended) {
    constexpr std::int32_t kMostPerRun = kRangeKeyCheckedSteps;
    ended = false;
    if (state == nullptr || !state->Started || !state->EndPending || max <= 0 ||
        start_condition == nullptr || definition_->RootPageNo == -1 ||
        key_ref_.ValueSize() != kRecordIdSize)
        return 0;
    std::int32_t steps = 0;
    const TZEBScanSearchCondition* checked =
        KeyCheckedEnd(start_condition, end_condition, forward, state->Forward, steps);
    if (checked == nullptr || state->KeyCheckedSteps >= steps) return 0;
    TZEBKeyPath& current = *state->CurrentPath;
    if (current.Count() == 0) return 0;
    // The signs of the comparison of the condition's key with an entry's key
    // that meet the condition (MeetsByComparison).
    int low = 0;
    int high = 0;
    switch (checked->ScanOperator) {
        case TZEBScanOperator::Equal:
            break;
        case TZEBScanOperator::Less:
            low = 1;
            high = 1;
            break;
        case TZEBScanOperator::LessOrEqual:
            high = 1;
            break;
        case TZEBScanOperator::Greater:
            low = -1;
            high = -1;
            break;
        case TZEBScanOperator::GreaterOrEqual:
            low = -1;
            break;
        default:
            return 0;
    }
    // The condition's key, built once for the scan as its single steps do.
    if (state->CheckedKeyOf != checked || !state->CheckedKey) {
        state->CheckedKeyOf = nullptr;
        state->CheckedKey = key_ref_.AllocKey();
        key_ref_.BuildKey(checked->KeyBuffer, state->CheckedKey.as<std::uint8_t>());
        state->CheckedKeyOf = checked;
    }
    ScopedCompareColumns columns(key_ref_, checked->KeyFieldCount);
    ScopedCompareLengths lengths(key_ref_, checked->KeyBuffer, checked->PartialCompare);
    ScopedKeyRecordBuffer bound(key_ref_, checked->KeyBuffer);
    const std::int32_t most = std::min({max, steps - state->KeyCheckedSteps, kMostPerRun});
    std::uint8_t values[kMostPerRun * kRecordIdSize];
    TZEBBTree tree = Tree();
    bool stopped = false;
    const std::int32_t read =
        tree.ReadLeafRunWithin(session, current, forward, most,
                               state->CheckedKey.as<std::uint8_t>(), low, high, values, stopped);
    // The copy a search took of the entry after its first one is of no use
    // once the place moved on.
    next_copy_of_ = nullptr;
    state->KeyCheckedSteps += read;
    for (std::int32_t i = 0; i < read; ++i)
        ids[i] = LoadRecordId(values + static_cast<std::size_t>(i) * kRecordIdSize);
    ended = stopped;
    return read;
}

// ---- Keys
// ----------------------------------------------------------------------------------------

int TZEBBTreeRecordIndex::CompareKeyFields(const void* first, const void* second,
                                           std::int32_t key_field_count) {
    // Short keys (the common case: a few numbers, a short text) are built on
    // the stack; a range check or a merge of conditions then allocates nothing.
    constexpr std::int32_t kStackKey = 256;
    const std::int32_t size = key_ref_.FullKeySize() > 0 ? key_ref_.FullKeySize() : 1;
    alignas(8) std::uint8_t stack_a[kStackKey];
    alignas(8) std::uint8_t stack_b[kStackKey];
    MemBlock heap_a;
    MemBlock heap_b;
    std::uint8_t* a = stack_a;
    std::uint8_t* b = stack_b;
    if (size > kStackKey) {
        heap_a = key_ref_.AllocFullKey();
        heap_b = key_ref_.AllocFullKey();
        a = heap_a.as<std::uint8_t>();
        b = heap_b.as<std::uint8_t>();
    } else {
        std::memset(a, 0, static_cast<std::size_t>(size));
        std::memset(b, 0, static_cast<std::size_t>(size));
    }
    key_ref_.BuildFullKey(first, a);
    key_ref_.BuildFullKey(second, b);
    ScopedCompareColumns columns(key_ref_, key_field_count);
    return key_ref_.CompareFullKeys(a, b);
}

int TZEBBTreeRecordIndex::ConditionDirection(const TZEBScanSearchCondition& condition) {
    switch (condition.ScanOperator) {
        case TZEBScanOperator::Greater:
        case TZEBScanOperator::GreaterOrEqual:
            return -1;
        case TZEBScanOperator::Less:
        case TZEBScanOperator::LessOrEqual:
            return 1;
        default:
            return 0;
    }
}

std::int64_t TZEBBTreeRecordIndex::EstimateRecordCount(std::int32_t session,
                                                       const TZEBScanSearchCondition& first,
                                                       const TZEBScanSearchCondition& second,
                                                       std::int64_t record_count) {
    CheckRoot(20125);
    const bool first_is_lower = ConditionDirection(first) < 0;
    const TZEBScanSearchCondition& lower = first_is_lower ? first : second;
    const TZEBScanSearchCondition& upper = first_is_lower ? second : first;
    ScopedCompareColumns columns(key_ref_, lower.KeyFieldCount);
    TZEBBTree tree = Tree();
    MemBlock key = key_ref_.AllocKey();
    TZEBKeyPath path;
    double positions[2] = {0, 0};
    const TZEBScanSearchCondition* bounds[2] = {&lower, &upper};
    for (int i = 0; i < 2; ++i) {
        key_ref_.BuildKey(bounds[i]->KeyBuffer, key.as<std::uint8_t>());
        ScopedKeyRecordBuffer bound(key_ref_, bounds[i]->KeyBuffer);
        path.Clear();
        if (!tree.FindByCondition(session, i == 0, path, ConditionKind(bounds[i]->ScanOperator),
                                  key.as<std::uint8_t>())) {
            return 0;
        }
        positions[i] = path.ApproxPosition();
    }
    const double estimate =
        std::nearbyint((positions[1] - positions[0]) * static_cast<double>(record_count));
    if (estimate <= 0) return 0;
    if (estimate >= static_cast<double>(record_count)) return record_count;
    return static_cast<std::int64_t>(estimate);
}

bool TZEBBTreeRecordIndex::IsKeyUnique(std::int32_t session, const void* record_buffer) {
    CheckRoot(20126);
    if (!definition_->Unique && !definition_->Primary) return true;
    std::uint8_t* const key = WorkKey();
    key_ref_.BuildKey(record_buffer, key);
    ScopedKeyRecordBuffer bound(key_ref_, record_buffer);
    TZEBBTree tree = Tree();
    // A key above every stored one (a counted-up key) needs no search.
    if (Table().IsMultiUser()) {
        if (tree.AboveLastKey(session, key)) return true;
    } else {
        if (!LastWayIsCurrent(session)) last_way_.Clear();
        last_way_stamp_.reset();
        const bool above = tree.AboveLastKey(session, key, last_way_);
        // The insert that follows appends along the same way.
        last_way_stamp_ = NearStampNow(session);
        if (above) return true;
    }
    TZEBKeyPath path;
    return !tree.FindByCondition(session, true, path, TZEBBTreeCondition::Equal, key);
}

bool TZEBBTreeRecordIndex::IsKeyUniqueForUpdate(std::int32_t session, const void* old_record_buffer,
                                                const void* new_record_buffer) {
    if (CompareKeyFields(old_record_buffer, new_record_buffer, key_ref_.GetColumnCount()) != 0)
        return IsKeyUnique(session, new_record_buffer);
    return true;
}

std::uint8_t* TZEBBTreeRecordIndex::WorkKey() {
    // Cleared as a new key is: bytes a key leaves unwritten compare as zeros.
    work_key_.assign(static_cast<std::size_t>(std::max(key_ref_.KeySize(), 1)), 0);
    return work_key_.data();
}

bool TZEBBTreeRecordIndex::LastWayIsCurrent(std::int32_t session) const {
    // Where no other program shares the file, every change of the tree in
    // this one shows in the stamp.
    return last_way_stamp_.has_value() && *last_way_stamp_ == NearStampNow(session) &&
           !Table().IsMultiUser();
}

void TZEBBTreeRecordIndex::InsertKey(std::int32_t session, const void* record_buffer,
                                     const TZEBRecordID& record_id) {
    const bool way_current = LastWayIsCurrent(session);
    last_way_stamp_.reset();
    ++tree_changes_;
    CheckRoot(20127);
    std::uint8_t* const key = WorkKey();
    key_ref_.BuildKey(record_buffer, key);
    std::uint8_t value[kRecordIdSize];
    StoreRecordId(value, record_id);
    ScopedKeyRecordBuffer bound(key_ref_, record_buffer);
    TZEBBTree tree = Tree();
    if ((way_current || appending_) && !Table().IsMultiUser()) {
        if (!way_current) last_way_.Clear();
        if (tree.AppendAfterLast(session, key, value, last_way_)) {
            appending_ = true;
            last_way_stamp_ = NearStampNow(session);
            return;
        }
    }
    TZEBKeyPath path;
    tree.Insert(session, key, path, value);
    // Whether the entry went to the end: every level of its way at its last entry.
    appending_ = path.Count() > 0;
    for (int level = 0; level < path.Count() && appending_; ++level)
        appending_ = path.At(level).EntryNo == path.At(level).EntryCount - 1;
}

void TZEBBTreeRecordIndex::DeleteKey(std::int32_t session, const void* record_buffer,
                                     const TZEBRecordID& record_id, std::int32_t not_found_code) {
    CheckRoot(20127);
    // A statement deletes row after row: the key's buffer is kept, not
    // allocated for each.
    delete_key_.assign(static_cast<std::size_t>(std::max(key_ref_.KeySize(), 1)), 0);
    key_ref_.BuildKey(record_buffer, delete_key_.data());
    std::uint8_t value[kRecordIdSize];
    StoreRecordId(value, record_id);
    ScopedKeyRecordBuffer bound(key_ref_, record_buffer);
    TZEBKeyPath path;
    // Where no other program shares the file, every change of the tree in
    // this one shows in the stamp: then the last delete's way is the tree's.
    const bool near_is_current =
        near_stamp_.has_value() && *near_stamp_ == NearStampNow(session) && !Table().IsMultiUser();
    near_stamp_.reset();
    ++tree_changes_;
    TZEBBTree tree = Tree();
    // The nodes copied by the deletes since the way was last current are the
    // tree's as long as it is current: deletes that keep the shape change
    // leaves only.
    const TZEBPageManager& pages = Pages();
    if (!near_is_current || &pages != delete_copies_pages_) {
        delete_copies_.Clear();
        if (&pages != delete_copies_pages_) delete_copies_.Reset();
        delete_copies_pages_ = &pages;
        delete_near_lacked_ = false;
    } else {
        tree.UseNodeCopies(&delete_copies_);
    }
    bool kept_shape = false;
    if (!tree.Delete(session, delete_key_.data(), path, value, &delete_near_, near_is_current,
                     &kept_shape, &delete_near_lacked_)) {
        throw EZEBException(not_found_code, "Index error: cannot delete entry. Entry not found");
    }
    if (kept_shape) near_stamp_ = NearStampNow(session);
}

TZEBBTreeRecordIndex::NearStamp TZEBBTreeRecordIndex::NearStampNow(std::int32_t session) const {
    // The session's own commits leave its ways as they are: what it reads of
    // the tree changes only with tree_changes_ or its view.
    return {session, Pages().ViewGeneration(session), tree_changes_, definition_->RootPageNo};
}

void TZEBBTreeRecordIndex::InsertRecordKey(TZEBCursor& cursor) {
    InsertKey(CursorSessionId(&cursor), cursor.CurrentRecordBuffer, cursor.CurrentRecordID);
}

void TZEBBTreeRecordIndex::DeleteRecordKey(TZEBCursor& cursor) {
    DeleteKey(CursorSessionId(&cursor), cursor.CurrentRecordBuffer, cursor.CurrentRecordID, 20027);
}

void TZEBBTreeRecordIndex::UpdateRecordKey(TZEBCursor& cursor, bool delete_old) {
    // Most updates leave an index's columns alone: then there is no key to build.
    if (key_ref_.SameKeyBytes(cursor.OldRecordBuffer, cursor.CurrentRecordBuffer)) return;
    MemBlock old_key = key_ref_.AllocFullKey();
    MemBlock new_key = key_ref_.AllocFullKey();
    key_ref_.BuildFullKey(cursor.OldRecordBuffer, old_key.as<std::uint8_t>());
    key_ref_.BuildFullKey(cursor.CurrentRecordBuffer, new_key.as<std::uint8_t>());
    if (key_ref_.CompareFullKeys(old_key.as<std::uint8_t>(), new_key.as<std::uint8_t>()) == 0)
        return;
    const std::int32_t session = CursorSessionId(&cursor);
    if (delete_old) {
        DeleteKey(session, cursor.OldRecordBuffer, cursor.CurrentRecordID, 20250);
    } else {
        InsertKey(session, cursor.CurrentRecordBuffer, cursor.CurrentRecordID);
    }
}

std::int32_t TZEBBTreeRecordIndex::GetFanOut() {
    return Pages().GetDataSize() / (key_ref_.KeySize() + 4);
}

void TZEBBTreeRecordIndex::GetRecordIdAtKeyPath(std::int32_t session, const TZEBKeyPath& key_path,
                                                TZEBRecordID& record_id) {
    CheckRoot(20123);
    std::uint8_t value[kRecordIdSize];
    Tree().ReadEntryByPosition(session, key_path, nullptr, value, 20068);
    record_id = LoadRecordId(value);
}

// ---- Record source ----------------------------------------------------------------------------

std::int32_t TZEBBTreeRecordIndex::GetRecordBufferSize() {
    return Table().FieldDefs().GetRecordBufferSize();
}

bool TZEBBTreeRecordIndex::ReadRecord(std::int32_t session, const TZEBRecordID& record_id,
                                      void* buffer) {
    TZEBRecordNavigation read;
    read.Mode = TZEBGetMode::Current;
    read.RecordId = record_id;
    read.RecordBuffer = buffer;
    Table().RecordManager()->GetRecord(session, read);
    return read.Result == TZEBNavigationResult::Found;
}

}  // namespace zeb
