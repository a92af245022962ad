#include "engine/storage/tables/record_move.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/core/data_types.h"
#include "engine/core/error_codes.h"
#include "engine/core/field_defs.h"
#include "engine/core/memory_manager.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/table_data.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text_case.h"

namespace zeb {

bool StoredLayoutsAgree(const TZEBFieldDefs& source, const TZEBFieldDefs& destination) {
    if (source.GetCount() != destination.GetCount()) return false;
    if (source.GetRecordBufferSize() != destination.GetRecordBufferSize()) return false;
    for (std::int32_t i = 0; i < source.GetCount(); ++i) {
        const TZEBFieldDef& a = source[i];
        const TZEBFieldDef& b = destination[i];
        if (!rtl::SameText(a.Name(), b.Name()) || a.StorageType != b.StorageType ||
            a.DataType != b.DataType || a.Size != b.Size || a.BufferSize != b.BufferSize ||
            a.BufferOffset != b.BufferOffset || a.DataSize != b.DataSize ||
            a.DataOffset != b.DataOffset) {
            return false;
        }
        // A BLOB image is stored compressed: both sides must read it alike.
        if (IsBlobStorageType(a.StorageType) &&
            (a.BlobCompressionAlgorithm != b.BlobCompressionAlgorithm ||
             a.BlobCompressionMode != b.BlobCompressionMode ||
             a.BlobBlockSize != b.BlobBlockSize)) {
            return false;
        }
    }
    return true;
}

namespace {

// The place of each moved record in the order moved, found by its source id.
// The ids come in ascending order (the source's physical order), so a page's
// moved slots are a bit each, and a slot's place is the places before its
// word plus the bits set before it there: a few bits a record instead of the
// ids themselves.
class MovedPlaces {
  public:
    // Ids out of ascending order, or pages too many, make the table unusable.
    void Add(const TZEBRecordID& id) {
        if (!usable_) return;
        // A page map of 8 bytes a page of the file at most; damaged ids
        // beyond any real file size are no order to follow.
        constexpr std::int32_t kMostPages = 1 << 26;
        if (id.Number < 0 || id.Number >= kMostPages ||
            (count_ > 0 &&
             (id.Number < last_.Number || (id.Number == last_.Number && id.Slot <= last_.Slot)))) {
            Drop();
            return;
        }
        if (pages_.size() <= static_cast<std::size_t>(id.Number))
            pages_.resize(static_cast<std::size_t>(id.Number) + 1, Page{});
        Page& page = pages_[static_cast<std::size_t>(id.Number)];
        if (page.words == 0) page.first = static_cast<std::uint32_t>(words_.size());
        const std::uint32_t word = id.Slot / 64u;
        // Only the page of the last id grows, so its words stay side by side.
        while (page.words <= word) {
            words_.push_back(Word{0, static_cast<std::uint32_t>(count_)});
            ++page.words;
        }
        words_[page.first + word].bits |= std::uint64_t{1} << (id.Slot % 64u);
        last_ = id;
        ++count_;
    }
    bool Usable() const { return usable_ && count_ > 0; }
    // -1 for an id that was not moved.
    std::int64_t Find(const TZEBRecordID& id) const {
        if (id.Number < 0 || static_cast<std::size_t>(id.Number) >= pages_.size()) return -1;
        const Page& page = pages_[static_cast<std::size_t>(id.Number)];
        const std::uint32_t word = id.Slot / 64u;
        if (word >= page.words) return -1;
        const Word& bits = words_[page.first + word];
        const std::uint64_t bit = std::uint64_t{1} << (id.Slot % 64u);
        if ((bits.bits & bit) == 0) return -1;
        return static_cast<std::int64_t>(bits.before) + std::popcount(bits.bits & (bit - 1));
    }

  private:
    void Drop() {
        usable_ = false;
        pages_ = {};
        words_ = {};
    }
    struct Page {
        std::uint32_t first = 0;
        std::uint32_t words = 0;
    };
    struct Word {
        std::uint64_t bits;
        // Places of the records moved before this word's first.
        std::uint32_t before;
    };
    std::vector<Page> pages_;
    std::vector<Word> words_;
    TZEBRecordID last_;
    std::int64_t count_ = 0;
    bool usable_ = true;
};

// The moved records' places in the key order of the source's index of the
// same name, which the destination's index most likely shares: its keys then
// need no sort. False when there is no such index, or its entries are not
// exactly the moved records (a stopped move, a damaged index); the
// destination's index sorts its keys then, as it checks any order it is given.
bool SourceKeyOrder(TZEBTableData& source, std::int32_t session, const TZEBIndexDef& index,
                    const MovedPlaces& moved, std::size_t moved_count,
                    std::vector<std::uint32_t>& order) {
    TZEBBaseIndexManager* indexes = source.IndexManager();
    if (indexes == nullptr) return false;
    const TZEBIndexDefs& definitions = indexes->IndexDefs();
    for (std::int32_t i = 0; i < definitions.GetCount(); ++i) {
        const TZEBIndexDef& candidate = definitions[i];
        if (candidate.IsTemporary() || !rtl::SameText(candidate.Name(), index.Name())) continue;
        try {
            order.clear();
            order.reserve(moved_count);
            bool all_moved = true;
            const bool walked =
                indexes->GetIndex(candidate.ObjectID)
                    .VisitEntryRuns(
                        session, moved_count,
                        [&](const TZEBKeyPath&, const TZEBRecordID* ids, std::int32_t count) {
                            for (std::int32_t n = 0; n < count && all_moved; ++n) {
                                const std::int64_t place = moved.Find(ids[n]);
                                if (place < 0) all_moved = false;
                                order.push_back(static_cast<std::uint32_t>(place));
                            }
                        });
            return walked && all_moved && order.size() == moved_count;
        } catch (const rtl::Exception&) {
            return false;  // a damaged index of the source: the keys are sorted
        }
    }
    return false;
}

}  // namespace

TZEBRecordMoveOutcome MoveStoredRecords(TZEBTableData& source, TZEBCursor& source_cursor,
                                        TZEBTableData& destination, TZEBCursor& destination_cursor,
                                        std::int64_t step,
                                        const std::function<bool(std::int64_t)>& progress) {
    if (!destination.LoadsWithoutKeys()) throw EZEBException(storage_error::kBlobsNotImplemented);
    const TZEBFieldDefs& fields = destination.FieldDefs();
    if (!StoredLayoutsAgree(source.FieldDefs(), fields)) {
        throw EZEBException(storage_error::kBlobsNotImplemented);
    }
    const std::int32_t source_session = CursorSessionId(&source_cursor);
    const std::int32_t session = CursorSessionId(&destination_cursor);
    const std::int32_t fields_size = fields.GetRecordBufferSize();
    MemBlock read(std::max<std::int32_t>(source.GetRecordBufferSize(), 1), true);
    MemBlock record(std::max(destination_cursor.RecordBufferSize, fields_size), true);
    void* const saved_buffer = destination_cursor.CurrentRecordBuffer;
    destination_cursor.CurrentRecordBuffer = record.get();
    auto restore = rtl::OnExit([&] { destination_cursor.CurrentRecordBuffer = saved_buffer; });
    std::vector<std::int32_t> blob_fields;
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        if (IsBlobStorageType(fields[i].StorageType)) blob_fields.push_back(i);
    }
    // Counters are moved on only where the destination has any: every record
    // would pay the walk through its fields for nothing.
    TZEBBaseFieldManager* field_manager = nullptr;
    if (TZEBBaseFieldManager* manager = destination.FieldManager()) {
        for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
            if (IsAutoincDataType(fields[i].DataType)) field_manager = manager;
        }
    }
    TZEBBaseConstraintManager* constraints = destination.ConstraintManager();
    if (step < 1) step = 1;

    std::int64_t moved = 0;
    bool stopped = false;
    // The indexes take each record's key as it is stored.
    std::unique_ptr<TZEBBaseIndexManager::Fills> fills;
    {
        TZEBTableLock lock(destination);
        fills = destination.IndexManager()->StartFills(source.RecordManager()->GetRecordCount());
    }
    // Where each record of the source went, in the order moved.
    MovedPlaces places;
    destination.BeginRecordLoad(destination_cursor);
    auto end_load = rtl::OnFailure([&] {
        try {
            destination.EndRecordLoad(destination_cursor);
        } catch (const rtl::Exception&) {
            // The caller rolls the records back.
        }
    });
    source.VisitRecords(source_session, [&](const TZEBRecordID& source_id, const void* stored) {
        if (stopped) return;
        std::memcpy(read.get(), stored, static_cast<std::size_t>(fields_size));
        std::memset(record.get(), 0, static_cast<std::size_t>(record.size()));
        std::memcpy(record.get(), stored, static_cast<std::size_t>(fields_size));
        auto* bytes = static_cast<std::uint8_t*>(record.get());
        for (const std::int32_t field_no : blob_fields) {
            const TZEBFieldDef& field = fields[field_no];
            // The reference names the source's BLOB pages: the image goes
            // over and the destination stores it anew.
            std::memset(bytes + field.BufferOffset, 0, static_cast<std::size_t>(field.BufferSize));
            TZEBStoredBlobHead head;
            MemBlock image;
            source.ReadBlobData(&source_cursor, field_no, read.get(), head, image);
            source.FreeBlob(read.get(), field_no);
            destination.WriteBlobData(&destination_cursor, field_no, record.get(), head,
                                      image.get());
        }
        auto drop_blobs = rtl::OnExit([&] {
            if (!blob_fields.empty()) destination.DiscardRecordBlobs(record.get());
        });
        if (field_manager != nullptr)
            field_manager->ApplyAutoincValues(destination_cursor.Session, record.get());
        // Repeated keys show when the indexes are filled after the move: the
        // indexes are empty until then, so asking them now finds nothing.
        if (constraints != nullptr) {
            constraints->CheckConstraints(session, record.get(), true,
                                          destination_cursor.CurrentRecordID, true, nullptr, false);
        }
        destination.InsertRecordWithoutKeys(destination_cursor, !blob_fields.empty());
        fills->Add(destination_cursor.CurrentRecordID, record.get());
        places.Add(source_id);
        ++moved;
        if (moved % step == 0 && progress && !progress(moved)) stopped = true;
    });
    destination.EndRecordLoad(destination_cursor);
    end_load.Dismiss();
    // A stopped move keeps what it moved, so those records get their keys too.
    TZEBTableLock lock(destination);
    std::vector<std::uint32_t> order;
    const auto likely_positions =
        [&](const TZEBIndexDef& index) -> const std::vector<std::uint32_t>* {
        return places.Usable() && SourceKeyOrder(source, source_session, index, places,
                                                 static_cast<std::size_t>(moved), order)
                   ? &order
                   : nullptr;
    };
    const bool unique = fills->Finish(session, likely_positions);
    if (!unique) return TZEBRecordMoveOutcome::KeysNotUnique;
    if (stopped) return TZEBRecordMoveOutcome::Stopped;
    if (progress && moved % step != 0) (void)progress(moved);
    return TZEBRecordMoveOutcome::Moved;
}

}  // namespace zeb
