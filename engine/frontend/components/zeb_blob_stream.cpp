/*
 * Wraps the engine stream that a dataset opens for a BLOB field, and reports writes back to that
 * dataset. The constructor finds the dataset's own field and opens the engine stream; when that
 * stream is a local cursor's, it registers itself as its owner. Close and BlobClosedByCursor both
 * cut the link. After that, reads, sizes and seeks give zero, and writes raise kBlobStreamMissing.
 * Close hands the field back to the dataset; when anything was written, it marks the field
 * modified and sends a field-change event.
 */
#include "engine/frontend/components/zeb_blob_stream.h"

#include "engine/core/frontend_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/dataset.h"
#include "platform/dataset/blob_fields.h"
#include "platform/dataset/database_error.h"

namespace zeb {

namespace {
[[noreturn]] void RaiseNoStream(const std::string& field_name) {
    throw EZEBException(frontend_error::kBlobStreamMissing, {field_name});
}
}  // namespace

void TZEBBLOBStream::RaiseNoEngineStream(const db::TField& field) {
    RaiseNoStream(field.FieldName());
}

TZEBBLOBStream::TZEBBLOBStream(db::TField& field, db::TBlobStreamMode mode)
    : mode_(mode), field_name_(field.FieldName()) {
    // Only engine datasets can give an engine stream; a field of any other dataset is refused.
    auto* dataset = dynamic_cast<TZEBDataSet*>(field.DataSet());
    if (dataset == nullptr) throw EZEBException(frontend_error::kBlobStreamWithoutDataset);
    if (mode != db::TBlobStreamMode::bmRead && dataset->ReadOnly())
        throw EZEBException(frontend_error::kBlobStreamReadOnlyDataset);
    // The dataset's own field object of that name (a caller may hand a field
    // of a clone).
    db::TField* own = dataset->FieldByName(field.FieldName());
    TZEBStream* engine = dataset->OpenBlob(*own, mode);
    // When the dataset opens no stream, the object stays detached: reads give 0 and writes raise.
    if (engine == nullptr) return;
    dataset_ = dataset;
    field_ = own;
    engine_ = engine;
    if (auto* local = dynamic_cast<TZEBLocalBLOBStream*>(engine)) local->SetOwner(this);
    if (mode == db::TBlobStreamMode::bmWrite) {
        try {
            // Cuts the value at the offset the newly opened stream reports, so later writes
            // replace the old value rather than extend it.
            engine->SetSize(engine->Seek(0, rtl::TSeekOrigin::soCurrent));
        } catch (...) {
            try {
                Close();
            } catch (...) {
            }
            throw;
        }
    }
}

TZEBBLOBStream::~TZEBBLOBStream() {
    try {
        Close();
    } catch (...) {
        db::HandleApplicationException();
    }
}

bool TZEBBLOBStream::Modified() const {
    // A local cursor's stream keeps its own modified flag; other streams rely on written_.
    if (const auto* local = dynamic_cast<const TZEBLocalBLOBStream*>(engine_))
        return local->Modified();
    return written_;
}

void TZEBBLOBStream::Close() {
    if (engine_ == nullptr) return;
    // Read before the link is cut, because Modified asks engine_.
    const bool modified = Modified();
    if (auto* local = dynamic_cast<TZEBLocalBLOBStream*>(engine_)) local->SetOwner(nullptr);
    // Detached before CloseBlob, so a cursor notification during the close finds nothing to touch.
    // Clearing the pointers first also makes a nested Close return at the guard.
    engine_ = nullptr;
    TZEBDataSet* dataset = dataset_;
    db::TField* field = field_;
    dataset_ = nullptr;
    field_ = nullptr;
    dataset->CloseBlob(*field);
    if (!modified) return;
    if (auto* blob = dynamic_cast<db::TBlobField*>(field)) blob->SetModified(true);
    try {
        // A failing handler only goes to the application's handler; the field stays closed and
        // marked modified.
        dataset->DataEvent(db::TDataEvent::deFieldChange, field);
    } catch (...) {
        db::HandleApplicationException();
    }
}

void TZEBBLOBStream::BlobClosedByCursor() noexcept {
    engine_ = nullptr;
    dataset_ = nullptr;
    field_ = nullptr;
}

std::int64_t TZEBBLOBStream::GetSize() {
    return engine_ != nullptr ? engine_->GetSize() : 0;
}

void TZEBBLOBStream::SetSize(std::int64_t new_size) {
    if (engine_ == nullptr) RaiseNoStream(field_name_);
    engine_->SetSize(new_size);
    // written_ is set only when the size really took effect.
    if (engine_->GetSize() == new_size) written_ = true;
}

std::int32_t TZEBBLOBStream::Read(void* buffer, std::int32_t count) {
    return engine_ != nullptr ? engine_->Read(buffer, count) : 0;
}

std::int32_t TZEBBLOBStream::Write(const void* buffer, std::int32_t count) {
    if (engine_ == nullptr) {
        // A zero or negative write on a detached stream stores nothing and reports 0 rather than
        // raising.
        if (count <= 0) return 0;
        RaiseNoStream(field_name_);
    }
    const std::int32_t written = engine_->Write(buffer, count);
    if (written > 0) written_ = true;
    return written;
}

std::int64_t TZEBBLOBStream::Seek(std::int64_t offset, rtl::TSeekOrigin origin) {
    return engine_ != nullptr ? engine_->Seek(offset, origin) : 0;
}

}  // namespace zeb
