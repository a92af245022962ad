#pragma once
// The BLOB slots of a table data as the local cursor reaches them, through
// TZEBTableData& whatever the engine: a value written through a stream, a copy
// of its stored form moved into a second record, both inserted and read back
// from the table through read streams.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/compressed_blob_stream.h"
#include "engine/core/memory_manager.h"
#include "engine/core/zeb_stream.h"
#include "engine/storage/tables/engine_blob_stream.h"
#include "engine/storage/tables/table_data.h"
#include "tests/support/engine/fake_cursor.h"

namespace testing_support {

// The values of `field` in physical order, read through OpenBlobStream.
inline std::vector<std::string> BlobsThroughSlots(zeb::TZEBTableData& table, FakeCursor& cursor,
                                                  std::int32_t field) {
    std::vector<std::string> values;
    void* record = cursor.NewRecord();
    cursor.IndexID = -1;
    cursor.Bof = true;
    cursor.Eof = false;
    while (table.GetRecord(cursor, zeb::TZEBGetMode::Next) == zeb::TZEBNavigationResult::Found) {
        auto blob = table.OpenBlobStream(cursor, false, field, true);
        std::string bytes(static_cast<std::size_t>(blob->Stream->Size()), '\0');
        if (!bytes.empty())
            zeb::ReadStreamBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                  *blob->Stream, 1);
        values.push_back(bytes);
        blob.reset();
        table.FreeRecordBlobs(record);
    }
    return values;
}

// Inserts `bytes` through a write stream and AssignBlob, then a second record
// whose field takes the stored form read from the first through ReadBlobData
// and WriteBlobData. `new_record` makes the cursor's fresh current record.
template <typename NewRecord>
void InsertBlobsThroughSlots(zeb::TZEBTableData& table, FakeCursor& cursor, std::int32_t field,
                             const std::string& bytes, NewRecord&& new_record) {
    void* first = new_record();
    {
        auto blob = table.OpenBlobStream(cursor, true, field, false);
        if (!bytes.empty())
            zeb::WriteStreamBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                   *blob->Stream, 1);
        blob->Modified = true;
        table.AssignBlob(cursor, *blob);
    }
    zeb::TZEBStoredBlobHead head;
    zeb::MemBlock data;
    table.ReadBlobData(&cursor, field, first, head, data);
    table.InsertRecord(cursor);
    table.FreeRecordBlobs(first);
    new_record();
    table.WriteBlobData(&cursor, field, cursor.CurrentRecordBuffer, head, data.get());
    table.InsertRecord(cursor);
    table.FreeRecordBlobs(cursor.CurrentRecordBuffer);
}

}  // namespace testing_support
