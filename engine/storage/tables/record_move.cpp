#include "engine/storage/tables/record_move.h"

#include <algorithm>
#include <cstring>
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

bool BySourceId(const std::pair<TZEBRecordID, TZEBRecordID>& a,
                const std::pair<TZEBRecordID, TZEBRecordID>& b) {
    return a.first.Number != b.first.Number ? a.first.Number < b.first.Number
                                            : a.first.Slot < b.first.Slot;
}

// The moved records' destination ids in the key order of the source's index
// of the same name, which the destination's index most likely shares: its
// keys then need no sort. False when there is no such index, or its entries
// are not exactly the moved records (a stopped move, a damaged index); the
// destination's index sorts its keys then, as it checks any order it is given.
bool SourceKeyOrder(TZEBTableData& source, std::int32_t session, const TZEBIndexDef& index,
                    std::vector<std::pair<TZEBRecordID, TZEBRecordID>>& ids,
                    std::vector<TZEBRecordID>& order) {
    TZEBBaseIndexManager* indexes = source.IndexManager();
    if (indexes == nullptr) return false;
    const TZEBIndexDefs& definitions = indexes->IndexDefs();
    for (std::int32_t i = 0; i < definitions.GetCount(); ++i) {
        const TZEBIndexDef& candidate = definitions[i];
        if (candidate.IsTemporary() || !rtl::SameText(candidate.Name(), index.Name())) continue;
        try {
            std::vector<TZEBRecordID> source_order;
            if (!indexes->GetIndex(candidate.ObjectID)
                     .RecordIdsInKeyOrder(session, ids.size(), source_order) ||
                source_order.size() != ids.size()) {
                return false;
            }
            if (!std::is_sorted(ids.begin(), ids.end(), BySourceId))
                std::sort(ids.begin(), ids.end(), BySourceId);
            order.clear();
            order.reserve(source_order.size());
            for (const TZEBRecordID& id : source_order) {
                const auto found = std::lower_bound(ids.begin(), ids.end(),
                                                    std::make_pair(id, TZEBRecordID{}), BySourceId);
                if (found == ids.end() || !(found->first == id)) return false;
                order.push_back(found->second);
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
    // Each record's id in the source and in the destination, in the order moved.
    std::vector<std::pair<TZEBRecordID, TZEBRecordID>> ids;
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
        ids.emplace_back(source_id, destination_cursor.CurrentRecordID);
        ++moved;
        if (moved % step == 0 && progress && !progress(moved)) stopped = true;
    });
    // A stopped move keeps what it moved, so those records get their keys too.
    TZEBTableLock lock(destination);
    std::vector<TZEBRecordID> order;
    const auto likely_order = [&](const TZEBIndexDef& index) -> const std::vector<TZEBRecordID>* {
        return SourceKeyOrder(source, source_session, index, ids, order) ? &order : nullptr;
    };
    const bool unique = destination.IndexManager()->FillIndexesFromRecords(session, likely_order);
    if (!unique) return TZEBRecordMoveOutcome::KeysNotUnique;
    if (stopped) return TZEBRecordMoveOutcome::Stopped;
    if (progress && moved % step != 0) (void)progress(moved);
    return TZEBRecordMoveOutcome::Moved;
}

}  // namespace zeb
