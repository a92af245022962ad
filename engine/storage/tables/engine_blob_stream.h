#pragma once
// What the memory and temporary engines hand a cursor that opens a BLOB: the
// compressed BLOB stream over a temporary stream of its own that holds the
// stored bytes, with the field and cursor it belongs to. Closing it
// (AssignBlob of the table data) stores the bytes again when they changed.

#include <cstdint>
#include <memory>

#include "engine/core/compressed_blob_stream.h"
#include "engine/core/zeb_stream.h"

namespace zeb {

class TZEBCursor;

struct TZEBEngineBlobStream {
    std::unique_ptr<TZEBTemporaryStream> Base;
    std::unique_ptr<TZEBCompressedBLOBStream> Stream;
    std::int32_t FieldNo = 0;
    bool KeepValue = false;
    // Set by the writer of the stream; an unmodified stream is not stored.
    bool Modified = false;
    TZEBCursor* Cursor = nullptr;
};

// The descriptor a stored BLOB of the field is opened with.
struct TZEBStoredBlobHead {
    std::int32_t BlockCount = 0;
    std::int64_t UncompressedSize = 0;
    std::int64_t StoredSize = 0;
};

}  // namespace zeb
