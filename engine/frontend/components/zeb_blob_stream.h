#pragma once
// TZEBBLOBStream: the stream a BLOB field of an engine dataset reads and
// writes through (TDataSet::CreateBlobStream). It wraps the engine stream the
// cursor opens for the field of the active record.
//
// Ownership: the cursor owns the engine stream. This stream registers itself
// as its owner (TZEBBlobStreamOwner); when the cursor closes the engine stream
// first (closing the table, freeing its BLOBs), the cursor tells this stream,
// which drops its link and never touches it again. Closing from this side
// detaches first and then lets the dataset close the field, so an engine
// stream is closed exactly once.
//
// Writing: a stream without an engine stream stores nothing, so a write or a
// size change through it raises kBlobStreamMissing rather than report success.

#include <cstdint>
#include <string>

#include "engine/frontend/local/local_cursor.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_types.h"

namespace zeb {

class TZEBDataSet;

class TZEBBLOBStream final : public TZEBStream, public TZEBBlobStreamOwner {
  public:
    // Write modes on a read-only dataset raise 10106. In write mode the value
    // is truncated at the start, so that writing replaces it whole.
    TZEBBLOBStream(db::TField& field, db::TBlobStreamMode mode);
    // Close, with a failure handed to the application's exception handler.
    ~TZEBBLOBStream() override;

    // Lets the dataset close the field (which stores a written value); when
    // something was written the BLOB field is marked modified (the dataset's
    // Post, Cancel or Delete closes it once more through FreeFieldBuffers)
    // and changes. Raises what the store raises.
    void Close();

    bool HasEngineStream() const { return engine_ != nullptr; }
    db::TBlobStreamMode Mode() const { return mode_; }
    bool Modified() const;

    std::int64_t GetSize() override;
    void SetSize(std::int64_t new_size) override;
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;

    void BlobClosedByCursor() noexcept override;

    // kBlobStreamMissing "Cannot write BLOB field %s: the record has no BLOB stream".
    [[noreturn]] static void RaiseNoEngineStream(const db::TField& field);

  private:
    TZEBDataSet* dataset_ = nullptr;
    db::TField* field_ = nullptr;
    db::TBlobStreamMode mode_;
    std::string field_name_;
    TZEBStream* engine_ = nullptr;
    // Set when the engine stream is not the local cursor's (no modified flag).
    bool written_ = false;
};

}  // namespace zeb
