/*
 * Reads and writes BLOB field values whole, through streams the dataset creates for the field.
 * OpenStream asks the dataset for a read or write stream, and the string, variant and stream
 * conversions copy through it. Destroying a write stream is what stores the value. Modified,
 * SetModified and FreeBuffers track an unclosed write per active record and close it through the
 * dataset's CloseBlob.
 */
#include "platform/dataset/blob_fields.h"

#include <algorithm>
#include <limits>

#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/rtl/text_case.h"

namespace db {

namespace {

// Copies run in pieces of 65536 bytes, so each Read or WriteBuffer count stays well inside int32.
constexpr std::int32_t kChunk = 1 << 16;

std::unique_ptr<rtl::TStream> OpenStream(const TBlobField& field, TBlobStreamMode mode) {
    const TDataSet* dataset = field.DataSet();
    // A field with no dataset has no stream to open.
    if (dataset == nullptr) DatabaseErrorFmt(msg::kFieldNoDataSet, {field.DisplayName()});
    // A dataset without records has no value to read: an empty one, as a
    // data-aware memo on an empty detail set shows it.
    if (mode == TBlobStreamMode::bmRead && dataset->State() == TDataSetState::dsBrowse &&
        dataset->IsEmpty())
        return nullptr;
    // CreateBlobStream takes a non-const field, hence the cast even for reads.
    return field.DataSet()->CreateBlobStream(const_cast<TBlobField&>(field), mode);
}

// Splits the value so each WriteBuffer gets at most kChunk bytes; 150000 bytes go as 65536, 65536
// and 18928.
void WriteAll(rtl::TStream& stream, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto count =
            static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - done, kChunk));
        stream.WriteBuffer(bytes.data() + done, count);
        done += static_cast<std::size_t>(count);
    }
}

}  // namespace

TBlobField::TBlobField() : TBlobField(TFieldType::ftBlob) {}

TBlobField::TBlobField(TFieldType type) : TField(type) {}

TMemoField::TMemoField() : TBlobField(TFieldType::ftMemo) {}

TGraphicField::TGraphicField() : TBlobField(TFieldType::ftGraphic) {}

std::int64_t TBlobField::BlobSize() const {
    const auto stream = OpenStream(*this, TBlobStreamMode::bmRead);
    // No stream, as on an empty browse dataset, counts as size 0.
    return stream ? stream->Size() : 0;
}

std::string TBlobField::GetAsString() const {
    const auto stream = OpenStream(*this, TBlobStreamMode::bmRead);
    if (!stream) return {};
    const std::int64_t size = stream->Size();
    // A text cannot hold more than this; a larger BLOB is refused rather than cut.
    if (size > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max())) {
        DatabaseErrorFmt(msg::kBlobTooLarge, {DisplayName()});
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    stream->SetPosition(0);
    // Reads until Read returns zero or less instead of relying on Size, which only sizes the
    // reserve.
    char chunk[kChunk];
    for (;;) {
        const std::int32_t read = stream->Read(chunk, kChunk);
        if (read <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(read));
    }
    return bytes;
}

void TBlobField::SetAsStringValue(std::string_view value) {
    auto stream = OpenStream(*this, TBlobStreamMode::bmWrite);
    if (!stream) return;
    WriteAll(*stream, value);
    stream.reset();  // closing the stream stores the value
}

void TBlobField::LoadFromStream(rtl::TStream& source) {
    auto stream = OpenStream(*this, TBlobStreamMode::bmWrite);
    if (!stream) return;
    stream->CopyFrom(source, 0);
    stream.reset();
}

void TBlobField::SaveToStream(rtl::TStream& destination) const {
    const auto stream = OpenStream(*this, TBlobStreamMode::bmRead);
    // An empty value writes nothing to the destination.
    if (!stream || stream->Size() == 0) return;
    destination.CopyFrom(*stream, 0);
}

void TBlobField::DoClear() {
    // Opening a write stream and closing it without writing stores an empty value.
    auto stream = OpenStream(*this, TBlobStreamMode::bmWrite);
    stream.reset();
}

bool TBlobField::Modified() const {
    // True only while the modified record is still active: modified at record 3 and then scrolled
    // to record 4, it reads false although modified_ is still set.
    return modified_ && DataSet() != nullptr && modified_record_ == DataSet()->ActiveRecord();
}

void TBlobField::SetModified(bool value) {
    Touch();
    modified_ = value;
    // Clearing the flag, or having no dataset, records -1.
    modified_record_ = value && DataSet() != nullptr ? DataSet()->ActiveRecord() : -1;
}

void TBlobField::FreeBuffers() {
    if (!modified_) return;
    // Cleared first: a close that fails must not be tried again at every
    // later Post, Cancel or Delete.
    modified_ = false;
    modified_record_ = -1;
    if (DataSet() != nullptr) DataSet()->CloseBlob(*this);
}

rtl::Variant TBlobField::GetAsVariant() const {
    return rtl::Variant(GetAsString());
}

// A byte array becomes a string of its bytes, with the same 0..255 check as the byte fields; any
// other variant is written as its text. Both go through SetAsString.
void TBlobField::SetVarValue(const rtl::Variant& value) {
    if (!value.IsArray()) {
        SetAsString(value.AsString());
        return;
    }
    std::string bytes;
    for (int i = value.ArrayLowBound(); i <= value.ArrayHighBound(); ++i) {
        const std::int32_t byte = value[i].AsInteger();
        if (byte < 0 || byte > 255) DatabaseErrorFmt(msg::kFieldValueError, {DisplayName()});
        bytes.push_back(static_cast<char>(byte));
    }
    SetAsString(bytes);
}

void TBlobField::GetText(std::string& text, bool) const {
    std::string name = FieldTypeName(DataType());
    if (IsNull()) {
        // Without a value the type name is lowered with ASCII-only folding, giving "(memo)"; with
        // one it goes through AnsiUpperCase, giving "(MEMO)".
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else {
        name = rtl::AnsiUpperCase(name);
    }
    text = "(" + name + ")";
}

}  // namespace db
