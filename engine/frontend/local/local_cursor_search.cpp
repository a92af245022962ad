// The local cursor's filters, searches and BLOB streams.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/compressed_blob_stream.h"
#include "engine/core/core_error_codes.h"
#include "engine/core/first_failure.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/sql/expression.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/local/local_cursor.h"
#include "engine/storage/tables/lock_retry_policy.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

constexpr std::uint8_t kBlobWrite = 0;
constexpr std::uint8_t kBlobRead = 1;

bool HasLocateOption(db::TLocateOptions options, db::TLocateOption option) {
    return (options & static_cast<db::TLocateOptions>(option)) != 0;
}

}  // namespace

// ---- TZEBLocalBLOBStream -------------------------------------------------------------------

TZEBLocalBLOBStream::TZEBLocalBLOBStream(std::unique_ptr<TZEBEngineBlobStream> blob,
                                         std::uint8_t open_mode, std::int32_t field_no,
                                         TZEBLocalCursor* cursor)
    : blob_(std::move(blob)), open_mode_(open_mode), field_no_(field_no), cursor_(cursor) {}

TZEBLocalBLOBStream::~TZEBLocalBLOBStream() {
    // An owner still attached would keep a pointer to a freed stream.
    if (owner_ != nullptr) {
        TZEBBlobStreamOwner* owner = std::exchange(owner_, nullptr);
        owner->BlobClosedByCursor();
    }
    // blob_ frees the compressed stream before the temporary stream under it.
}

std::int64_t TZEBLocalBLOBStream::GetSize() {
    return blob_->Stream->GetSize();
}

void TZEBLocalBLOBStream::SetSize(std::int64_t new_size) {
    if (open_mode_ == kBlobRead) throw EZEBException(frontend_error::kBlobStreamReadOnlyOnResize);
    blob_->Stream->SetSize(new_size);
    // A truncation is a change even when nothing is written afterwards.
    blob_->Modified = true;
}

std::int32_t TZEBLocalBLOBStream::Read(void* buffer, std::int32_t count) {
    return blob_->Stream->Read(buffer, count);
}

std::int32_t TZEBLocalBLOBStream::Write(const void* buffer, std::int32_t count) {
    if (open_mode_ == kBlobRead) throw EZEBException(frontend_error::kBlobStreamReadOnlyOnWrite);
    const std::int32_t written = blob_->Stream->Write(buffer, count);
    if (count > 0) blob_->Modified = true;
    return written;
}

std::int64_t TZEBLocalBLOBStream::Seek(std::int64_t offset, rtl::TSeekOrigin origin) {
    return blob_->Stream->Seek(offset, origin);
}

// ---- Filters and searches ------------------------------------------------------------------

void TZEBLocalCursor::SetFilter(std::string_view filter_text, bool case_insensitive,
                                bool partial_compare) {
    // The old filter goes first: a text that does not compile leaves none.
    FilterExpression.reset();
    ResetRecordBitmap();
    auto expression = MakeErased<TZEBExpression>();
    expression->ParseFilter(this, filter_text, case_insensitive, partial_compare);
    FilterExpression = std::move(expression);
    ResetRecordBitmap();
}

void TZEBLocalCursor::CancelFilter() {
    FilterExpression.reset();
    ResetRecordBitmap();
}

bool TZEBLocalCursor::Locate(std::string_view key_fields, const rtl::Variant& key_values,
                             db::TLocateOptions options) {
    TZEBTableData& table = Table();
    if (locating_) {
        TZEBExpression condition;
        condition.ParseForLocate(this, key_fields, key_values,
                                 HasLocateOption(options, db::TLocateOption::loCaseInsensitive),
                                 HasLocateOption(options, db::TLocateOption::loPartialKey));
        return table.LocateRecord(*this, &condition);
    }
    TZEBExpression& condition = KeptLocateCondition(key_fields, key_values, options);
    locating_ = true;
    auto done = rtl::OnExit([this] { locating_ = false; });
    return table.LocateRecord(*this, &condition);
}

void TZEBLocalCursor::ForgetKeptLocate() {
    // The plan refers to the condition's nodes.
    LocateWalk.reset();
    KeptLocate.reset();
    locate_shape_ = LocateShape{};
    ++KeptLocateGeneration;
}

TZEBExpression& TZEBLocalCursor::KeptLocateCondition(std::string_view key_fields,
                                                     const rtl::Variant& key_values,
                                                     db::TLocateOptions options) {
    const bool array = key_values.IsArray();
    const auto value_at = [&](std::size_t i) -> rtl::Variant {
        return array ? key_values[key_values.ArrayLowBound() + static_cast<int>(i)] : key_values;
    };
    // A single value is read where it stands: a copy of a text costs a block.
    const auto type_at = [&](std::size_t i) {
        return array ? value_at(i).VarType() : key_values.VarType();
    };
    const std::size_t count =
        array ? static_cast<std::size_t>(
                    std::max(key_values.ArrayHighBound() - key_values.ArrayLowBound() + 1, 0))
              : 1;
    LocateShape& shape = locate_shape_;
    bool same = KeptLocate && shape.fields == key_fields && shape.options == options &&
                shape.array == array && shape.types.size() == count &&
                shape.constants.size() == count && shape.columns.size() == count;
    for (std::size_t i = 0; same && i < count; ++i) same = type_at(i) == shape.types[i];
    if (same) {
        try {
            for (std::size_t i = 0; i < count; ++i) {
                const rtl::TVarType vt = type_at(i);
                if (!array && vt >= rtl::varString && vt <= rtl::varString + 31) {
                    // A text is taken as it stands whatever the column
                    // (LocateKeyValue converts only dates, times and wide
                    // texts), into the constant's own buffer.
                    const std::string* text = key_values.StringInPlace();
                    shape.constants[i]->RebindText(text != nullptr ? std::string_view(*text)
                                                                   : key_values.AsString());
                    continue;
                }
                shape.constants[i]->Rebind(
                    array ? TZEBExpression::LocateKeyValue(*shape.columns[i], value_at(i))
                          : TZEBExpression::LocateKeyValue(*shape.columns[i], key_values));
            }
        } catch (...) {
            ForgetKeptLocate();
            throw;
        }
        return *KeptLocate;
    }
    ForgetKeptLocate();
    auto condition = MakeErased<TZEBExpression>();
    condition->ParseForLocate(this, key_fields, key_values,
                              HasLocateOption(options, db::TLocateOption::loCaseInsensitive),
                              HasLocateOption(options, db::TLocateOption::loPartialKey));
    // The comparisons, in the order of the key values, each a column against
    // a constant; a condition of another form is used once and not kept.
    LocateShape fresh;
    std::vector<TZEBExprNode*> comparisons;
    if (condition->Root && condition->Root->Kind() == TZEBExprNodeKind::Comparison) {
        comparisons.push_back(condition->Root.get());
    } else if (condition->Root && condition->Root->Kind() == TZEBExprNodeKind::Boolean) {
        for (const TZEBExprNodePtr& operand : condition->Root->Operands)
            comparisons.push_back(operand.get());
    }
    for (TZEBExprNode* comparison : comparisons) {
        if (comparison->Kind() != TZEBExprNodeKind::Comparison || comparison->OperandCount() != 2 ||
            comparison->Operand(0).Kind() != TZEBExprNodeKind::Field ||
            comparison->Operand(1).Kind() != TZEBExprNodeKind::Const)
            break;
        fresh.columns.push_back(static_cast<const TZEBExprNodeField*>(&comparison->Operand(0)));
        fresh.constants.push_back(static_cast<TZEBExprNodeConst*>(&comparison->Operand(1)));
    }
    KeptLocate = std::move(condition);
    if (fresh.constants.size() == count) {
        fresh.fields = std::string(key_fields);
        fresh.options = options;
        fresh.array = array;
        for (std::size_t i = 0; i < count; ++i) fresh.types.push_back(value_at(i).VarType());
        shape = std::move(fresh);
    }
    return *KeptLocate;
}

bool TZEBLocalCursor::FindKey(bool nearest) {
    TZEBTableData& table = Table();
    if (FindKeyBuffer == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    std::int32_t field_count = FindKeyFieldCount;
    if (field_count <= 0 && IndexDefs) {
        // The owner's key header counts 0 for the whole key of the index.
        if (const TZEBIndexDef* index = IndexDefs->FindByObjectID(IndexID))
            field_count = index->GetColumnCount();
    }
    return table.FindKey(*this,
                         nearest ? TZEBScanOperator::GreaterOrEqual : TZEBScanOperator::Equal,
                         FindKeyBuffer, field_count);
}

bool TZEBLocalCursor::LocateValue(std::string_view field_name, std::uint8_t comparison_operator,
                                  const TZEBVariant& value) {
    TZEBTableData& table = Table();
    TZEBExpression condition;
    condition.BuildFieldComparison(this, field_name, value,
                                   static_cast<TZEBExprOperator>(comparison_operator));
    return table.LocateRecord(*this, &condition);
}

// ---- BLOBs ---------------------------------------------------------------------------------

TZEBStream* TZEBLocalCursor::OpenBlob(bool /*inserting*/, bool /*editing*/, bool browsing,
                                      std::uint8_t open_mode, std::int32_t field_no) {
    TZEBTableData& table = Table();
    Lock();
    auto unlock = rtl::OnExit([this] { Unlock(); });
    if (!MultiUser()) return OpenBlobEntry(open_mode, field_no);

    const TZEBDiskRetryPolicy& policy = *table.RetryPolicy();
    const std::int32_t session = SessionId();
    if (!table.LockTable(session, TZEBTableLockType::Read, false, policy.read_delay_ms,
                         policy.read_tries))
        return nullptr;
    auto release = rtl::OnExit(
        [&table, session] { table.UnlockTable(session, TZEBTableLockType::Read, false); });
    if (browsing && OpenBlobs && OpenBlobs->empty()) {
        // The record may have gone since the owner read it: without it there
        // is no BLOB to open.
        void* position = SavePosition();
        auto free_position = rtl::OnExit([this, &position] { FreePosition(position); });
        Bof = false;
        Eof = false;
        const bool found =
            table.GetRecord(*this, TZEBGetMode::Current) == TZEBNavigationResult::Found;
        RestorePosition(position);
        if (!found) return nullptr;
    }
    return OpenBlobEntry(open_mode, field_no);
}

TZEBLocalBLOBStream* TZEBLocalCursor::OpenBlobEntry(std::uint8_t open_mode, std::int32_t field_no) {
    const std::int32_t visible_count = VisibleFieldDefs ? VisibleFieldDefs->GetCount() : 0;
    if (field_no < 0 || field_no >= visible_count) {
        throw EZEBException(frontend_error::kOpenBlobFieldNumberInvalid, {field_no, visible_count});
    }
    if (!OpenBlobs) throw EZEBException(frontend_error::kOpenBlobWithoutBlobList);
    const std::int32_t physical = VisibleFieldDefs->GetFieldDef(field_no).FieldNo;
    if (open_mode != kBlobRead) {
        for (const auto& entry : *OpenBlobs) {
            const auto* open = dynamic_cast<const TZEBLocalBLOBStream*>(entry.get());
            if (open == nullptr) throw EZEBException(frontend_error::kOpenBlobEntryNotLocal);
            if (open->FieldNo() == physical && open->ForWriting()) {
                throw EZEBException(frontend_error::kBlobFieldAlreadyOpen,
                                    {physical, FieldDefs->GetFieldDef(physical).Name()});
            }
        }
    }
    // A write open starts empty; read and read/write start from the value.
    std::unique_ptr<TZEBEngineBlobStream> blob =
        Table().OpenBlobStream(*this, open_mode == kBlobWrite, physical, open_mode != kBlobWrite);
    if (!blob || !blob->Stream) return nullptr;
    auto stream = std::make_unique<TZEBLocalBLOBStream>(std::move(blob), open_mode, physical, this);
    TZEBLocalBLOBStream* result = stream.get();
    OpenBlobs->push_back(std::move(stream));
    return result;
}

void TZEBLocalCursor::CloseBlob(std::int32_t field_no) {
    Lock();
    auto unlock = rtl::OnExit([this] { Unlock(); });
    const std::int32_t visible_count = VisibleFieldDefs ? VisibleFieldDefs->GetCount() : 0;
    if (field_no < 0 || field_no >= visible_count) {
        throw EZEBException(frontend_error::kCloseBlobFieldNumberInvalid,
                            {field_no, visible_count});
    }
    if (!OpenBlobs) throw EZEBException(frontend_error::kCloseBlobWithoutBlobList);
    const std::int32_t physical = VisibleFieldDefs->GetFieldDef(field_no).FieldNo;
    FirstFailure failure;
    // Each pass takes the first entry of the field that is still listed: an
    // owner told of the close may close BLOBs itself, and what it closed is
    // no longer listed.
    for (;;) {
        std::size_t index = 0;
        bool found = false;
        for (; index < OpenBlobs->size(); ++index) {
            const auto* open = dynamic_cast<const TZEBLocalBLOBStream*>((*OpenBlobs)[index].get());
            if (open == nullptr) throw EZEBException(frontend_error::kCloseBlobEntryNotLocal);
            if (open->FieldNo() == physical) {
                found = true;
                break;
            }
        }
        if (!found) break;
        failure.Run([this, index] { CloseBlobEntry(index); });
    }
    failure.Raise();
}

void TZEBLocalCursor::FreeBlobs(bool writing_only) {
    // Every post asks; a table without BLOBs has nothing open.
    if (!OpenBlobs || OpenBlobs->empty()) return;
    TZEBTableData* locked = table_data_;
    if (locked != nullptr) locked->Lock();
    auto unlock = rtl::OnExit([locked] {
        if (locked != nullptr) locked->Unlock();
    });
    FirstFailure failure;
    for (;;) {
        // Empty entries cannot be closed; they are only dropped.
        std::erase_if(*OpenBlobs, [](const std::unique_ptr<TZEBStream>& entry) {
            return dynamic_cast<const TZEBLocalBLOBStream*>(entry.get()) == nullptr;
        });
        const auto next =
            std::find_if(OpenBlobs->begin(), OpenBlobs->end(), [writing_only](const auto& entry) {
                return !writing_only ||
                       static_cast<const TZEBLocalBLOBStream&>(*entry).ForWriting();
            });
        if (next == OpenBlobs->end()) break;
        const auto index = static_cast<std::size_t>(next - OpenBlobs->begin());
        failure.Run([this, index] { CloseBlobEntry(index); });
    }
    failure.Raise();
}

void TZEBLocalCursor::CloseBlobEntry(std::size_t index) {
    if (!OpenBlobs || index >= OpenBlobs->size()) return;
    // Out of the list before anything can fail or call back, so that no
    // path closes the entry a second time.
    std::unique_ptr<TZEBStream> taken = std::move((*OpenBlobs)[index]);
    OpenBlobs->erase(OpenBlobs->begin() + static_cast<std::ptrdiff_t>(index));
    auto* entry = dynamic_cast<TZEBLocalBLOBStream*>(taken.get());
    if (entry == nullptr) return;
    auto tell_owner = rtl::OnExit([entry] {
        if (TZEBBlobStreamOwner* owner = entry->Owner()) {
            entry->SetOwner(nullptr);
            owner->BlobClosedByCursor();
        }
    });
    // Without a record buffer the owner has left the record: nothing to
    // store into and no copy to release.
    if (table_data_ == nullptr || CurrentRecordBuffer == nullptr) return;
    if (entry->ForWriting()) table_data_->AssignBlob(*this, entry->Blob());
    if (!entry->Modified()) table_data_->ReleaseLoadedBlob(CurrentRecordBuffer, entry->FieldNo());
}

std::string TZEBLocalCursor::ReadBlobField(const void* record_buffer, std::int32_t field_no) {
    TZEBTableData& table = Table();
    if (record_buffer == nullptr || !FieldDefs || field_no < 0 || field_no >= FieldDefs->GetCount())
        throw EZEBException(core_error::kBlobValueNotRead);
    if (GetBufferBit(field_no, record_buffer)) return {};
    void* buffer = const_cast<void*>(record_buffer);
    TZEBStoredBlobHead head;
    MemBlock data;
    {
        // A disk table loads the value into a cache entry of the buffer; the
        // entry goes again, or every record of a filter scan would leave one.
        auto release =
            rtl::OnExit([&table, buffer, field_no] { table.ReleaseLoadedBlob(buffer, field_no); });
        table.ReadBlobData(this, field_no, buffer, head, data);
    }
    if (head.StoredSize <= 0) return {};
    const TZEBFieldDef& field = FieldDefs->GetFieldDef(field_no);
    TZEBCompressedBLOBDescriptor descriptor;
    descriptor.BlockSize = static_cast<std::uint32_t>(field.BlobBlockSize);
    descriptor.CompressionAlgorithm =
        static_cast<TZEBCompressionAlgorithm>(field.BlobCompressionAlgorithm);
    descriptor.CompressionMode = field.BlobCompressionMode;
    descriptor.BlockCount = head.BlockCount;
    descriptor.UncompressedSize = head.UncompressedSize;
    TZEBMemoryStream base(std::move(data));
    TZEBCompressedBLOBStream stream(base, false, false, descriptor);
    std::string text;
    // Read as far as the blocks deliver, not as far as a damaged size claims.
    char chunk[8192];
    for (;;) {
        const std::int32_t got = stream.Read(chunk, static_cast<std::int32_t>(sizeof chunk));
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

}  // namespace zeb
