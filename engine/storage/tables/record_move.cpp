#include "engine/storage/tables/record_move.h"

#include <algorithm>
#include <cstring>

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
    source.VisitRecords(source_session, [&](const TZEBRecordID&, const void* stored) {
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
        ++moved;
        if (moved % step == 0 && progress && !progress(moved)) stopped = true;
    });
    // A stopped move keeps what it moved, so those records get their keys too.
    TZEBTableLock lock(destination);
    const bool unique = destination.IndexManager()->FillIndexesFromRecords(session);
    if (!unique) return TZEBRecordMoveOutcome::KeysNotUnique;
    if (stopped) return TZEBRecordMoveOutcome::Stopped;
    if (progress && moved % step != 0) (void)progress(moved);
    return TZEBRecordMoveOutcome::Moved;
}

}  // namespace zeb
