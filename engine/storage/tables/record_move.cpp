#include "engine/storage/tables/record_move.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/core/data_types.h"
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

// The place of each moved record in the order moved, found by its source id:
// a table by page number and slot, made from the ids in physical order.
class MovedPlaces {
  public:
    // False when the ids are not in ascending order, or their pages too many.
    bool Build(const std::vector<TZEBRecordID>& ids) {
        if (ids.empty() || ids.front().Number < 0 ||
            !std::is_sorted(ids.begin(), ids.end(), [](const auto& a, const auto& b) {
                return a.Number != b.Number ? a.Number < b.Number : a.Slot < b.Slot;
            })) {
            return false;
        }
        // A page map of 4 bytes a page of the file at most; damaged ids
        // beyond any real file size are no order to follow.
        constexpr std::int32_t kMostPages = 1 << 26;
        if (ids.back().Number >= kMostPages) return false;
        pages_.assign(static_cast<std::size_t>(ids.back().Number) + 1, Page{});
        for (std::size_t first = 0; first < ids.size();) {
            std::size_t last = first;
            while (last + 1 < ids.size() && ids[last + 1].Number == ids[first].Number) ++last;
            Page& page = pages_[static_cast<std::size_t>(ids[first].Number)];
            page.start = static_cast<std::uint32_t>(places_.size());
            page.span = ids[last].Slot + 1u;
            places_.resize(places_.size() + page.span, 0);
            for (std::size_t i = first; i <= last; ++i)
                places_[page.start + ids[i].Slot] = static_cast<std::uint32_t>(i) + 1;
            first = last + 1;
        }
        return true;
    }
    // -1 for an id that was not moved.
    std::int64_t Find(const TZEBRecordID& id) const {
        if (id.Number < 0 || static_cast<std::size_t>(id.Number) >= pages_.size()) return -1;
        const Page& page = pages_[static_cast<std::size_t>(id.Number)];
        if (id.Slot >= page.span) return -1;
        return static_cast<std::int64_t>(places_[page.start + id.Slot]) - 1;
    }

  private:
    struct Page {
        std::uint32_t start = 0;
        std::uint32_t span = 0;
    };
    std::vector<Page> pages_;
    // Place + 1 of the record in each slot; 0 for a slot not moved.
    std::vector<std::uint32_t> places_;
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
            std::vector<TZEBRecordID> source_order;
            if (!indexes->GetIndex(candidate.ObjectID)
                     .RecordIdsInKeyOrder(session, moved_count, source_order) ||
                source_order.size() != moved_count) {
                return false;
            }
            order.clear();
            order.reserve(source_order.size());
            for (const TZEBRecordID& id : source_order) {
                const std::int64_t place = moved.Find(id);
                if (place < 0) return false;
                order.push_back(static_cast<std::uint32_t>(place));
            }
            return true;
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
    if (!destination.LoadsWithoutKeys()) throw EZEBException(30040, "Not implemented yet");
    const TZEBFieldDefs& fields = destination.FieldDefs();
    if (!StoredLayoutsAgree(source.FieldDefs(), fields)) {
        throw EZEBException(30040, "Not implemented yet");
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
    TZEBBaseFieldManager* field_manager = destination.FieldManager();
    TZEBBaseConstraintManager* constraints = destination.ConstraintManager();
    if (step < 1) step = 1;

    std::int64_t moved = 0;
    bool stopped = false;
    // The indexes take each record's key as it is stored.
    std::unique_ptr<TZEBBaseIndexManager::Fills> fills;
    {
        TZEBTableLock lock(destination);
        fills = destination.IndexManager()->StartFills();
    }
    // Each record's id in the source, in the order moved.
    std::vector<TZEBRecordID> source_ids;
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
        destination.InsertRecordWithoutKeys(destination_cursor);
        fills->Add(destination_cursor.CurrentRecordID, record.get());
        source_ids.push_back(source_id);
        ++moved;
        if (moved % step == 0 && progress && !progress(moved)) stopped = true;
    });
    destination.EndRecordLoad(destination_cursor);
    end_load.Dismiss();
    // A stopped move keeps what it moved, so those records get their keys too.
    TZEBTableLock lock(destination);
    MovedPlaces places;
    bool places_built = false;
    bool places_usable = false;
    std::vector<std::uint32_t> order;
    const auto likely_positions =
        [&](const TZEBIndexDef& index) -> const std::vector<std::uint32_t>* {
        if (!places_built) {
            places_built = true;
            places_usable = places.Build(source_ids);
        }
        return places_usable && SourceKeyOrder(source, source_session, index, places,
                                               source_ids.size(), order)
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
