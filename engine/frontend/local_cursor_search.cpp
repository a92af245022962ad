// The local cursor's filters, searches and BLOB streams.

#include "engine/core/zeb_exception.h"
#include "engine/frontend/local_cursor.h"

namespace zeb {

namespace {
[[noreturn]] void NotYet() {
    throw EZEBException(30040, "Not implemented yet");
}
}  // namespace

// The stream takes ownership of the engine BLOB stream. The cursor is kept as a plain pointer and
// is not owned, so it must outlive this stream.
TZEBLocalBLOBStream::TZEBLocalBLOBStream(std::unique_ptr<TZEBEngineBlobStream> blob,
                                         std::uint8_t open_mode, std::int32_t field_no,
                                         TZEBLocalCursor* cursor)
    : blob_(std::move(blob)), open_mode_(open_mode), field_no_(field_no), cursor_(cursor) {}
// Destroying the stream destroys the owned engine BLOB stream with it.
TZEBLocalBLOBStream::~TZEBLocalBLOBStream() = default;
std::int64_t TZEBLocalBLOBStream::GetSize() {
    NotYet();
}
void TZEBLocalBLOBStream::SetSize(std::int64_t) {
    NotYet();
}
std::int32_t TZEBLocalBLOBStream::Read(void*, std::int32_t) {
    NotYet();
}
std::int32_t TZEBLocalBLOBStream::Write(const void*, std::int32_t) {
    NotYet();
}
std::int64_t TZEBLocalBLOBStream::Seek(std::int64_t, rtl::TSeekOrigin) {
    NotYet();
}

void TZEBLocalCursor::SetFilter(std::string_view, bool, bool) {
    NotYet();
}
void TZEBLocalCursor::CancelFilter() {
    NotYet();
}
bool TZEBLocalCursor::Locate(std::string_view, const rtl::Variant&, db::TLocateOptions) {
    NotYet();
}
bool TZEBLocalCursor::FindKey(bool) {
    NotYet();
}
bool TZEBLocalCursor::LocateValue(std::string_view, std::uint8_t, const TZEBVariant&) {
    NotYet();
}
TZEBStream* TZEBLocalCursor::OpenBlob(bool, bool, bool, std::uint8_t, std::int32_t) {
    NotYet();
}
void TZEBLocalCursor::CloseBlob(std::int32_t) {
    NotYet();
}
// The argument is ignored. A cursor with no OpenBlobs list does nothing; otherwise every entry is
// removed from the list.
void TZEBLocalCursor::FreeBlobs(bool) {
    if (OpenBlobs) OpenBlobs->clear();
}
std::string TZEBLocalCursor::ReadBlobField(const void*, std::int32_t) {
    NotYet();
}
void TZEBLocalCursor::CloseBlobEntry(std::size_t) {
    NotYet();
}

}  // namespace zeb
