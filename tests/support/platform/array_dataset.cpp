/*
 * Holds a dataset as rows in rows_ (an id plus raw field bytes) and a view_ of row indices that
 * RebuildView builds from the master range, the OnFilterRecord handler and the IndexFieldNames
 * order. position_ indexes view_: -1 is before the first record and view_.size() is past the last.
 * Each record buffer holds, per field def, a null-flag byte and the value, then the calculated
 * fields, the 4-byte row id that doubles as the bookmark, and one bookmark-flag byte. GetRecord
 * reads rows through the view, SetFieldData writes into the active buffer, and InternalPost copies
 * that buffer back into rows_ and rebuilds the view around the posted row. BLOB contents live in
 * blobs_ under slot numbers.
 */
#include "tests/support/platform/array_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/dataset/date_time_fields.h"
#include "platform/dataset/field_names.h"
#include "platform/dataset/key_values.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text_case.h"

namespace testing_support {

using db::TBookmarkFlag;
using db::TDataSetState;
using db::TFieldType;
using db::TGetMode;
using db::TGetResult;

namespace {

// These text types are stored NUL-terminated within the column; ftWideString is handled apart
// because its characters are two bytes.
bool IsTextType(TFieldType type) {
    return type == TFieldType::ftString || type == TFieldType::ftFixedChar ||
           type == TFieldType::ftGuid;
}

// A BLOB column stores only a 4-byte slot number into blobs_, never its content.
int StoredSize(TFieldType type, int size) {
    return db::IsBlobFieldType(type) ? 4 : db::FieldDataSize(type, size);
}

// Nulls first, then by value.
int CompareValues(const rtl::Variant& a, const rtl::Variant& b) {
    // Both null gives 0; only a null gives -1 so nulls sort first (a null, b 5: 0 - 1 = -1).
    if (a.IsNullOrEmpty() || b.IsNullOrEmpty()) {
        return (a.IsNullOrEmpty() ? 0 : 1) - (b.IsNullOrEmpty() ? 0 : 1);
    }
    // Any relationship other than less or greater, including values that cannot be compared,
    // counts as equal, so the stable sort keeps their row order.
    switch (rtl::VarCompareValue(a, b)) {
        case rtl::TVariantRelationship::vrLessThan:
            return -1;
        case rtl::TVariantRelationship::vrGreaterThan:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

// Collects what is written; storing it into the record when the stream goes
// away is what makes the new value visible, as with a real BLOB stream.
class TArrayDataSet::BlobWriteStream : public rtl::TMemoryStream {
  public:
    BlobWriteStream(TArrayDataSet& dataset, db::TField& field, bool modified)
        : dataset_(dataset), field_(field), modified_(modified) {}

    // Nothing changes unless the stream was written, resized or opened for plain writing. Empty
    // content stores slot 0 with a cleared null flag, making the field null. Otherwise each write
    // takes a new slot, and the old content stays in blobs_. Exceptions are handled here because
    // they must not leave a destructor.
    ~BlobWriteStream() override {
        if (!modified_) return;
        try {
            std::string bytes(reinterpret_cast<const char*>(Memory()),
                              static_cast<std::size_t>(GetSize()));
            std::byte* record = dataset_.GetActiveRecordBuffer();
            // Without an active record there is nowhere to store the value, and the written bytes
            // are dropped.
            if (record == nullptr) return;
            const int offset = dataset_.def_offsets_[field_.FieldNo() - 1];
            const std::int32_t slot = bytes.empty() ? 0 : dataset_.StoreBlob(std::move(bytes));
            // This is the layout CreateBlobStream reads: the flag byte, then the 4-byte slot right
            // after it.
            record[offset] = std::byte{static_cast<unsigned char>(slot != 0 ? 1 : 0)};
            std::memcpy(record + offset + 1, &slot, 4);
            dataset_.DataEvent(db::TDataEvent::deFieldChange, &field_);
        } catch (...) {
            db::HandleApplicationException();
        }
    }

    // Any write marks the stream modified, even a write of zero bytes.
    std::int32_t Write(const void* buffer, std::int32_t count) override {
        modified_ = true;
        return TMemoryStream::Write(buffer, count);
    }
    // Resizing counts as a change too, so SetSize(0) on a read-write stream empties the field.
    void SetSize(std::int64_t size) override {
        modified_ = true;
        TMemoryStream::SetSize(size);
    }

  private:
    TArrayDataSet& dataset_;
    db::TField& field_;
    bool modified_;
};

TArrayDataSet::TArrayDataSet(std::string name) : master_link_(*this) {
    SetName(std::move(name));
    master_link_.OnMasterChange = [this] { MasterChanged(); };
    master_link_.OnMasterDisable = [this] { MasterDisabled(); };
}

// The callbacks are cleared after Destroying so that a master change during teardown no longer
// reaches this object.
TArrayDataSet::~TArrayDataSet() {
    Destroying();
    master_link_.OnMasterChange = nullptr;
    master_link_.OnMasterDisable = nullptr;
}

// Values beyond FieldCount are ignored. An Empty variant leaves its field as Append and
// OnNewRecord left it, while a Null variant is assigned.
void TArrayDataSet::AppendRecord(const std::vector<rtl::Variant>& values) {
    Append();
    for (std::size_t i = 0; i < values.size() && static_cast<int>(i) < FieldCount(); ++i) {
        if (!values[i].IsEmpty()) Fields()[static_cast<int>(i)]->SetAsVariant(values[i]);
    }
    Post();
}

// CheckInactive allows the read-only switch only while the dataset is closed.
void TArrayDataSet::SetReadOnly(bool value) {
    CheckInactive();
    read_only_ = value;
}

// --- structure and buffers -----------------------------------------------------

void TArrayDataSet::InternalOpen() {
    // Each def takes one flag byte plus its stored size. For example, two BLOB fields get offsets
    // 0 and 5, and data_size_ is 10.
    FieldDefs().SetUpdated(true);
    def_offsets_.clear();
    int offset = 0;
    for (const auto& def : FieldDefs()) {
        def_offsets_.push_back(offset);
        offset += 1 + StoredSize(def->DataType(), def->Size());
    }
    data_size_ = offset;
    // Existing rows were stored with the structure they were made with; a
    // changed structure starts empty rather than misreading them.
    for (Row& row : rows_) {
        if (static_cast<int>(row.data.size()) != data_size_) {
            rows_.clear();
            break;
        }
    }
    // Default fields must exist before BindFields maps them to the defs.
    if (DefaultFields()) CreateFields();
    try {
        BindFields(true);
    } catch (...) {
        // A failed open leaves the dataset as it was before.
        BindFields(false);
        if (DefaultFields()) DestroyFields();
        throw;
    }
    // Behind the stored data come the calculated fields, then the 4-byte id at id_offset_, then
    // the bookmark flag, so the bookmark is exactly the id.
    SetCalcFieldsOffset(data_size_);
    id_offset_ = data_size_ + CalcFieldsSize();
    flag_offset_ = id_offset_ + 4;
    SetBookmarkSize(4);
    // The scratch buffers are full BufferSize because LoadRow writes the id and flag, and
    // calculated fields are computed into them.
    filter_record_.assign(static_cast<std::size_t>(BufferSize()), std::byte{0});
    old_record_.assign(static_cast<std::size_t>(BufferSize()), std::byte{0});
    lookup_record_.assign(static_cast<std::size_t>(BufferSize()), std::byte{0});
    filter_buffer_ = filter_record_.data();
    old_value_buffer_ = nullptr;
    open_ = true;
    RebuildView(std::nullopt, -1);
    // Whatever RebuildView chose, an opened dataset starts before its first record.
    position_ = -1;
}

// rows_ and blobs_ survive closing, so reopening with the same structure shows the same rows.
void TArrayDataSet::InternalClose() {
    open_ = false;
    view_.clear();
    position_ = -1;
    filter_buffer_ = nullptr;
    old_value_buffer_ = nullptr;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
}

// A zeroed buffer reads as every field null, with id 0.
std::byte* TArrayDataSet::AllocRecordBuffer() {
    auto* buffer = new std::byte[static_cast<std::size_t>(BufferSize())];
    std::memset(buffer, 0, static_cast<std::size_t>(BufferSize()));
    return buffer;
}

void TArrayDataSet::FreeRecordBuffer(std::byte*& buffer) {
    delete[] buffer;
    buffer = nullptr;
}

// Only the stored fields are cleared; the calculated fields, id and bookmark flag bytes are left
// as they are.
void TArrayDataSet::InternalInitRecord(std::byte* buffer) {
    std::memset(buffer, 0, static_cast<std::size_t>(data_size_));
}

std::int32_t TArrayDataSet::IdOf(const std::byte* buffer) const {
    std::int32_t id = 0;
    std::memcpy(&id, buffer + id_offset_, 4);
    return id;
}

void TArrayDataSet::SetId(std::byte* buffer, std::int32_t id) const {
    std::memcpy(buffer + id_offset_, &id, 4);
}

TBookmarkFlag TArrayDataSet::GetBookmarkFlag(const std::byte* buffer) {
    return static_cast<TBookmarkFlag>(buffer[flag_offset_]);
}

void TArrayDataSet::SetBookmarkFlag(std::byte* buffer, TBookmarkFlag flag) {
    buffer[flag_offset_] = static_cast<std::byte>(flag);
}

void TArrayDataSet::GetBookmarkData(const std::byte* buffer, std::byte* data) {
    std::memcpy(data, buffer + id_offset_, 4);
}

void TArrayDataSet::SetBookmarkData(std::byte* buffer, const std::byte* data) {
    std::memcpy(buffer + id_offset_, data, 4);
}

// Linear search by id over all rows, in storage order; -1 when absent.
int TArrayDataSet::RowIndexOf(std::int32_t id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

// Like RowIndexOf but in view order, so rows filtered out or outside the range give -1.
int TArrayDataSet::ViewIndexOf(std::int32_t id) const {
    for (std::size_t i = 0; i < view_.size(); ++i) {
        if (rows_[static_cast<std::size_t>(view_[i])].id == id) return static_cast<int>(i);
    }
    return -1;
}

// Calculated fields are not touched, so callers clear or recompute them afterwards.
void TArrayDataSet::LoadRow(std::byte* buffer, const Row& row) const {
    std::memcpy(buffer, row.data.data(), static_cast<std::size_t>(data_size_));
    SetId(buffer, row.id);
    buffer[flag_offset_] = static_cast<std::byte>(TBookmarkFlag::bfCurrent);
}

// Reads from a row's raw bytes, not from a record buffer, so it works for any row without moving
// the cursor. A cleared flag byte gives Null.
rtl::Variant TArrayDataSet::StoredValue(const std::byte* data, int def_index) const {
    const db::TFieldDef& def = FieldDefs()[def_index];
    const std::byte* slot = data + def_offsets_[static_cast<std::size_t>(def_index)];
    if (slot[0] == std::byte{0}) return rtl::Variant::Null();
    const std::byte* value = slot + 1;
    auto read = [value](auto v) {
        std::memcpy(&v, value, sizeof(v));
        return v;
    };
    switch (def.DataType()) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftGuid: {
            const char* text = reinterpret_cast<const char*>(value);
            // Text ends at the first NUL or after def.Size() bytes, whichever comes first.
            return rtl::Variant(
                std::string(text, strnlen(text, static_cast<std::size_t>(def.Size()))));
        }
        // Wide text has def.Size() UTF-16 units at most and also ends at the first zero unit.
        case TFieldType::ftWideString: {
            std::u16string text;
            for (int i = 0; i < def.Size(); ++i) {
                char16_t c;
                std::memcpy(&c, value + 2 * i, 2);
                if (c == 0) break;
                text += c;
            }
            return rtl::Variant(text);
        }
        case TFieldType::ftSmallint:
            return rtl::Variant(static_cast<std::int32_t>(read(std::int16_t{})));
        case TFieldType::ftWord:
            return rtl::Variant(static_cast<std::int32_t>(read(std::uint16_t{})));
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc:
            return rtl::Variant(read(std::int32_t{}));
        case TFieldType::ftLargeint:
            return rtl::Variant::FromInt64(read(std::int64_t{}));
        // Booleans are stored as 16 bits, and any nonzero value reads as true.
        case TFieldType::ftBoolean:
            return rtl::Variant(read(std::int16_t{}) != 0);
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
            return rtl::Variant(read(double{}));
        case TFieldType::ftDate:
            return rtl::Variant::FromDate(db::NativeDateToDateTime(read(std::int32_t{})));
        case TFieldType::ftTime:
            return rtl::Variant::FromDate(db::NativeTimeToDateTime(read(std::int32_t{})));
        case TFieldType::ftDateTime:
            return rtl::Variant::FromDate(db::NativeDateTimeToDateTime(read(double{})));
        // Types without a case here, BLOBs among them, read as Null; BLOB content is reached
        // through CreateBlobStream.
        default:
            return rtl::Variant::Null();
    }
}

// --- view: range, filter and order ---------------------------------------------

bool TArrayDataSet::RangeActive() const {
    // A link with no master fields applies no range even while active.
    return master_link_.Active() && !master_link_.Fields().empty();
}

// Master fields pair with the leading index fields by position: with IndexFieldNames "A;B" and one
// master field, only A is keyed. A master value that cannot be converted to the index field's type
// gives nullopt, and RebuildView then shows no rows.
std::optional<std::vector<rtl::Variant>> TArrayDataSet::MasterKeys() const {
    const std::vector<std::string> index_names = db::SplitFieldNames(index_field_names_);
    const auto& master_fields = master_link_.Fields();
    if (master_fields.size() > index_names.size())
        db::DatabaseError(db::msg::kFieldIndexError, Name());
    std::vector<rtl::Variant> keys;
    for (std::size_t i = 0; i < master_fields.size(); ++i) {
        std::optional<rtl::Variant> key = db::ConvertToFieldType(
            master_fields[i]->AsVariant(), FieldDefs().Find(index_names[i]).DataType());
        if (!key) return std::nullopt;
        keys.push_back(std::move(*key));
    }
    return keys;
}

// Filter state makes field reads come from filter_record_, which holds the row with cleared
// calculated fields. The Restore destructor puts back the previous state and filter buffer even
// when fn throws, so nested calls unwind correctly.
template <typename Fn>
auto TArrayDataSet::WithRowInFilterState(const Row& row, Fn fn) {
    LoadRow(filter_record_.data(), row);
    ClearCalcFields(filter_record_.data());
    std::byte* const saved_buffer = filter_buffer_;
    filter_buffer_ = filter_record_.data();
    const TDataSetState saved = SetTempState(TDataSetState::dsFilter);
    struct Restore {
        TArrayDataSet& self;
        TDataSetState state;
        std::byte* buffer;
        ~Restore() {
            self.RestoreState(state);
            self.filter_buffer_ = buffer;
        }
    } restore{*this, saved, saved_buffer};
    return fn();
}

bool TArrayDataSet::AcceptedByFilter(const Row& row) {
    // When unfiltered or without a handler, every row is accepted and no filter state is entered.
    if (!Filtered() || !OnFilterRecord()) return true;
    return WithRowInFilterState(row, [&] {
        bool accept = true;
        try {
            OnFilterRecord()(*this, accept);
        } catch (...) {
            // A failing handler must not stop the navigation; its verdict stands.
            db::HandleApplicationException();
        }
        return accept;
    });
}

// Rebuilds view_ and sets position_. A keep_id still in the view wins; otherwise fallback is
// clamped to [-1, size], so a fallback of 5 with 3 rows becomes 3 (past the end). An active range
// whose master keys fail to convert leaves the view empty.
void TArrayDataSet::RebuildView(std::optional<std::int32_t> keep_id, int fallback) {
    view_.clear();
    const std::vector<std::string> index_names = db::SplitFieldNames(index_field_names_);
    std::vector<int> index_defs;
    for (const std::string& name : index_names)
        index_defs.push_back(FieldDefs().Find(name).FieldNo() - 1);

    // The master range: leading index fields equal to the master's fields.
    range_applied_ = RangeActive();
    applied_keys_ = range_applied_ ? MasterKeys() : std::nullopt;
    // Without a range every row is a candidate; with one, rows must match each key under
    // KeyValueMatches with no options.
    if (!range_applied_ || applied_keys_) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const Row& row = rows_[i];
            bool in_range = true;
            if (range_applied_) {
                for (std::size_t k = 0; k < applied_keys_->size(); ++k) {
                    const int def = index_defs[k];
                    if (!db::KeyValueMatches(StoredValue(row.data.data(), def), (*applied_keys_)[k],
                                             FieldDefs()[def].DataType(), 0)) {
                        in_range = false;
                        break;
                    }
                }
            }
            if (in_range && AcceptedByFilter(row)) view_.push_back(static_cast<int>(i));
        }
    }
    if (!index_defs.empty()) {
        // The sort is stable, so rows with equal keys keep rows_ order, which is insertion order;
        // with empty IndexFieldNames the view keeps rows_ order.
        std::stable_sort(view_.begin(), view_.end(), [&](int a, int b) {
            for (int def : index_defs) {
                const int order =
                    CompareValues(StoredValue(rows_[static_cast<std::size_t>(a)].data.data(), def),
                                  StoredValue(rows_[static_cast<std::size_t>(b)].data.data(), def));
                if (order != 0) return order < 0;
            }
            return false;
        });
    }
    const int found = keep_id ? ViewIndexOf(*keep_id) : -1;
    position_ = found >= 0 ? found : std::clamp(fallback, -1, static_cast<int>(view_.size()));
}

void TArrayDataSet::SetIndexFieldNames(std::string names) {
    // Changing the order is allowed only in browse mode, so no pending edit is reordered.
    if (Active()) CheckBrowseMode();
    for (const std::string& name : db::SplitFieldNames(names)) FieldDefs().Find(name);
    index_field_names_ = std::move(names);
    if (Active()) {
        // The cursor position is synced first so that the active buffer holds the current record,
        // whose id the rebuilt view keeps.
        UpdateCursorPos();
        const std::optional<std::int32_t> current =
            IsEmpty() ? std::nullopt : std::optional<std::int32_t>(IdOf(ActiveBuffer()));
        RebuildView(current, -1);
        Resync(0);
    }
}

bool TArrayDataSet::GetIsIndexField(const db::TField& field) {
    for (const std::string& name : db::SplitFieldNames(index_field_names_)) {
        // Field names match without regard to case.
        if (rtl::SameText(name, field.FieldName())) return true;
    }
    return false;
}

void TArrayDataSet::MasterChanged() {
    CheckBrowseMode();
    // As a table applying its range: only a range that changed moves the
    // detail to its first record.
    if (range_applied_ && MasterKeys() == applied_keys_) return;
    RebuildView(std::nullopt, -1);
    First();
}

void TArrayDataSet::MasterDisabled() {
    CheckBrowseMode();
    // With the master disabled RangeActive is false, so the rebuilt view shows every row, still on
    // the current record.
    const std::optional<std::int32_t> current =
        IsEmpty() ? std::nullopt : std::optional<std::int32_t>(IdOf(ActiveBuffer()));
    RebuildView(current, -1);
    Resync(0);
}

void TArrayDataSet::DoOnNewRecord() {
    // A new detail record belongs to the master's record before anyone sees it.
    if (RangeActive()) {
        const std::vector<std::string> index_names = db::SplitFieldNames(index_field_names_);
        const auto& master_fields = master_link_.Fields();
        // Master values are assigned before the base handler, so a user's OnNewRecord already sees
        // them and can override them.
        for (std::size_t i = 0; i < master_fields.size() && i < index_names.size(); ++i) {
            FieldByName(index_names[i])->Assign(*master_fields[i]);
        }
    }
    TDataSet::DoOnNewRecord();
}

// --- reading ---------------------------------------------------------------------

TGetResult TArrayDataSet::GetRecord(std::byte* buffer, TGetMode mode, bool) {
    // gmCurrent never moves. gmNext from the last row sets position_ to count: with 3 rows at
    // position 2 it becomes 3 and reports EOF. gmPrior from the first row sets -1. Calculated
    // fields are recomputed for every row returned.
    const int count = static_cast<int>(view_.size());
    switch (mode) {
        case TGetMode::gmCurrent:
            if (position_ < 0) return TGetResult::grBOF;
            if (position_ >= count) return TGetResult::grEOF;
            break;
        case TGetMode::gmNext:
            if (position_ >= count - 1) {
                position_ = count;
                return TGetResult::grEOF;
            }
            ++position_;
            break;
        case TGetMode::gmPrior:
            if (position_ <= 0) {
                position_ = -1;
                return TGetResult::grBOF;
            }
            --position_;
            break;
    }
    LoadRow(buffer, rows_[static_cast<std::size_t>(view_[static_cast<std::size_t>(position_)])]);
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
    return TGetResult::grOK;
}

// The bookmark is the 4-byte row id.
void TArrayDataSet::InternalGotoBookmark(const std::byte* bookmark) {
    std::int32_t id = 0;
    std::memcpy(&id, bookmark, 4);
    const int index = ViewIndexOf(id);
    // A record that is gone leaves the cursor behind the end, so the exact
    // resynchronisation reports it.
    position_ = index >= 0 ? index : static_cast<int>(view_.size());
}

// An id not in the view leaves position_ unchanged.
void TArrayDataSet::InternalSetToRecord(std::byte* buffer) {
    const int index = ViewIndexOf(IdOf(buffer));
    if (index >= 0) position_ = index;
}

// Only a 4-byte bookmark whose row is in the current view is valid, so rows hidden by the filter
// or range are not.
bool TArrayDataSet::BookmarkValid(const db::TBookmark& bookmark) {
    if (!open_ || bookmark.size() != 4) return false;
    std::int32_t id = 0;
    std::memcpy(&id, bookmark.data(), 4);
    return ViewIndexOf(id) >= 0;
}

// Bookmarks compare by position in the current view, not by id. A row missing from the view gets
// -1 and sorts before every visible row; two missing rows compare equal.
int TArrayDataSet::CompareBookmarks(const db::TBookmark& a, const db::TBookmark& b) {
    if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
    std::int32_t id_a = 0;
    std::int32_t id_b = 0;
    std::memcpy(&id_a, a.data(), 4);
    std::memcpy(&id_b, b.data(), 4);
    const int pa = ViewIndexOf(id_a);
    const int pb = ViewIndexOf(id_b);
    return pa == pb ? 0 : (pa > pb ? 1 : -1);
}

int TArrayDataSet::GetRecordCount() {
    return open_ ? static_cast<int>(view_.size()) : 0;
}

// The number is the 1-based view position. It is -1 while inserting, on an empty view or for a row
// not in the view. During calculation the calc buffer is read instead of the active one.
int TArrayDataSet::GetRecNo() {
    if (State() == TDataSetState::dsInsert) return -1;
    const std::byte* buffer =
        State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (buffer == nullptr || IsEmpty()) return -1;
    const int index = ViewIndexOf(IdOf(buffer));
    return index >= 0 ? index + 1 : -1;
}

void TArrayDataSet::SetRecNo(int value) {
    CheckBrowseMode();
    if (view_.empty()) return;
    // Out-of-range numbers are clamped: 0 goes to 1, and 10 with 4 rows goes to 4. An empty view
    // returns before any scroll event.
    value = std::clamp(value, 1, static_cast<int>(view_.size()));
    DoBeforeScroll();
    position_ = value - 1;
    Resync(db::Option(db::TResyncMode::rmCenter));
    DoAfterScroll();
}

void TArrayDataSet::InternalRefresh() {
    const std::optional<std::int32_t> current =
        IsEmpty() ? std::nullopt : std::optional<std::int32_t>(IdOf(ActiveBuffer()));
    // A record that is gone falls back to the old position, clamped to the new view.
    RebuildView(current, position_);
}

// --- field data --------------------------------------------------------------------

bool TArrayDataSet::GetFieldData(const db::TField& field, void* buffer) {
    // Calculated and lookup fields are left to the base dataset; only stored fields read from the
    // record buffer.
    if (field.FieldKind() != db::TFieldKind::fkData) return TDataSet::GetFieldData(field, buffer);
    const std::byte* record = GetActiveRecordBuffer();
    if (record == nullptr || field.FieldNo() <= 0) return false;
    const int def = field.FieldNo() - 1;
    const std::byte* slot = record + def_offsets_[static_cast<std::size_t>(def)];
    if (slot[0] == std::byte{0}) return false;
    // A BLOB reports only whether it is non-null; its content is read through CreateBlobStream.
    if (buffer != nullptr && !field.IsBlob()) {
        const db::TFieldDef& field_def = FieldDefs()[def];
        std::memcpy(
            buffer, slot + 1,
            static_cast<std::size_t>(db::FieldDataSize(field_def.DataType(), field_def.Size())));
    }
    return true;
}

void TArrayDataSet::SetFieldData(db::TField& field, const void* buffer) {
    if (field.FieldKind() != db::TFieldKind::fkData) {
        TDataSet::SetFieldData(field, buffer);
        return;
    }
    // Stored fields are written only where a record is being edited.
    if (!InWriteState() || State() == TDataSetState::dsCalcFields)
        db::DatabaseError(db::msg::kNotEditing, Name());
    std::byte* record = GetActiveRecordBuffer();
    if (record == nullptr || field.FieldNo() <= 0) db::DatabaseError(db::msg::kNotEditing, Name());
    const int def = field.FieldNo() - 1;
    const db::TFieldDef& field_def = FieldDefs()[def];
    // Validation runs before any byte of the slot changes, so a rejected value leaves the old one
    // in place.
    field.Validate(buffer);
    std::byte* slot = record + def_offsets_[static_cast<std::size_t>(def)];
    const int size = StoredSize(field_def.DataType(), field_def.Size());
    // A null buffer clears the flag and zeroes the value bytes.
    slot[0] = std::byte{static_cast<unsigned char>(buffer != nullptr ? 1 : 0)};
    std::memset(slot + 1, 0, static_cast<std::size_t>(size));
    if (buffer != nullptr && !field.IsBlob()) {
        std::memcpy(slot + 1, buffer, static_cast<std::size_t>(size));
        // The stored text always ends within the column.
        if (IsTextType(field_def.DataType())) slot[size] = std::byte{0};
        if (field_def.DataType() == TFieldType::ftWideString) {
            slot[size] = std::byte{0};
            slot[size - 1] = std::byte{0};
        }
    }
    // No change event fires while fields are filled for calculation, filtering or new values.
    if (State() != TDataSetState::dsCalcFields && State() != TDataSetState::dsFilter &&
        State() != TDataSetState::dsNewValue) {
        DataEvent(db::TDataEvent::deFieldChange, &field);
    }
}

std::int32_t TArrayDataSet::StoreBlob(std::string bytes) {
    // Slots count up from next_blob_ and are never reused or freed, so an old slot still read by
    // another row's bytes keeps its content.
    const std::int32_t slot = next_blob_++;
    blobs_[slot] = std::move(bytes);
    return slot;
}

std::unique_ptr<rtl::TStream> TArrayDataSet::CreateBlobStream(db::TField& field,
                                                              db::TBlobStreamMode mode) {
    // Non-BLOB fields get no stream at all.
    if (!field.IsBlob() || field.FieldNo() <= 0) return nullptr;
    std::string content;
    if (const std::byte* record = GetActiveRecordBuffer()) {
        const std::byte* slot =
            record + def_offsets_[static_cast<std::size_t>(field.FieldNo() - 1)];
        std::int32_t id = 0;
        std::memcpy(&id, slot + 1, 4);
        // A cleared flag, or a slot not found in blobs_, reads as empty content.
        if (slot[0] != std::byte{0}) {
            const auto it = blobs_.find(id);
            if (it != blobs_.end()) content = it->second;
        }
    }
    if (mode == db::TBlobStreamMode::bmRead) {
        // A read stream is a copy, so changes to it never reach the record.
        auto stream = std::make_unique<rtl::TMemoryStream>();
        if (!content.empty())
            stream->WriteBuffer(content.data(), static_cast<std::int32_t>(content.size()));
        stream->SetPosition(0);
        return stream;
    }
    // Writing needs an edited or inserted record, checked before any stream exists.
    if (!InWriteState()) db::DatabaseError(db::msg::kNotEditing, Name());
    // Opening for writing alone empties the value, so the stream counts as a change.
    auto stream =
        std::make_unique<BlobWriteStream>(*this, field, mode == db::TBlobStreamMode::bmWrite);
    if (mode == db::TBlobStreamMode::bmReadWrite && !content.empty()) {
        // The base Write is called directly so that preloading the old content does not count as a
        // change.
        stream->TMemoryStream::Write(content.data(), static_cast<std::int32_t>(content.size()));
        stream->SetPosition(0);
    }
    return stream;
}

// --- editing -------------------------------------------------------------------------

void TArrayDataSet::InternalEdit() {
    // The whole active buffer, calculated fields and id included, becomes the old value until post
    // or cancel.
    std::memcpy(old_record_.data(), ActiveBuffer(), old_record_.size());
    old_value_buffer_ = old_record_.data();
}

void TArrayDataSet::InternalCancel() {
    old_value_buffer_ = nullptr;
}

void TArrayDataSet::InternalPost() {
    // The base post runs first, so its checks can stop the post before rows_ changes.
    TDataSet::InternalPost();
    std::byte* buffer = ActiveBuffer();
    std::int32_t id = 0;
    if (State() == TDataSetState::dsInsert) {
        Row row;
        row.id = next_id_++;
        row.data.assign(buffer, buffer + data_size_);
        // Autoincrement values: one above the highest handed out.
        for (int def = 0; def < FieldDefs().Count(); ++def) {
            if (FieldDefs()[def].DataType() != TFieldType::ftAutoInc) continue;
            std::byte* slot = row.data.data() + def_offsets_[static_cast<std::size_t>(def)];
            if (slot[0] != std::byte{0}) continue;
            std::int32_t highest = 0;
            for (const Row& other : rows_) {
                const rtl::Variant value = StoredValue(other.data.data(), def);
                if (!value.IsNull()) highest = std::max(highest, value.AsInteger());
            }
            const std::int32_t next = highest + 1;
            slot[0] = std::byte{1};
            std::memcpy(slot + 1, &next, 4);
        }
        id = row.id;
        // A bfBOF record goes first; a bfInserted record goes before the row whose id its buffer
        // holds; any other flag, or an id not found, appends the record.
        const TBookmarkFlag flag = GetBookmarkFlag(buffer);
        auto where = rows_.end();
        if (flag == TBookmarkFlag::bfBOF) {
            where = rows_.begin();
        } else if (flag == TBookmarkFlag::bfInserted) {
            const int before = RowIndexOf(IdOf(buffer));
            if (before >= 0) where = rows_.begin() + before;
        }
        rows_.insert(where, std::move(row));
    } else {
        id = IdOf(buffer);
        // An edited record is found by the id in its buffer; a row deleted in the meantime raises
        // an error.
        const int index = RowIndexOf(id);
        if (index < 0) db::DatabaseError(db::msg::kRecordNotFound, Name());
        rows_[static_cast<std::size_t>(index)].data.assign(buffer, buffer + data_size_);
    }
    old_value_buffer_ = nullptr;
    // The view keeps the posted row current, even when its new values move it in the order.
    RebuildView(id, position_);
}

void TArrayDataSet::InternalDelete() {
    // As the engine's cursor: a read-only dataset refuses, with an error that
    // is no database error, so OnDeleteError is not asked.
    if (read_only_) throw rtl::Exception(kReadOnlyMessage);
    // The row is found by the active buffer's id, not by position.
    const int index = RowIndexOf(IdOf(ActiveBuffer()));
    if (index < 0) db::DatabaseError(db::msg::kRecordNotFound, Name());
    rows_.erase(rows_.begin() + index);
    old_value_buffer_ = nullptr;
    // The following record takes the deleted one's place.
    RebuildView(std::nullopt, position_);
}

// --- filters and searching -------------------------------------------------------------

void TArrayDataSet::SetFiltered(bool value) {
    // While closed, only the flag is stored; the view is built on open.
    if (!Active()) {
        StoreFiltered(value);
        return;
    }
    CheckBrowseMode();
    StoreFiltered(value);
    // Turning the filter on or off moves to the first record of the new view.
    RebuildView(std::nullopt, -1);
    First();
}

void TArrayDataSet::SetFilterText(std::string text) {
    // Filter expressions belong to the engine; this dataset filters through
    // OnFilterRecord only and keeps the text as it is.
    StoreFilterText(std::move(text));
}

void TArrayDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (!Active()) {
        StoreOnFilterRecord(std::move(handler));
        return;
    }
    CheckBrowseMode();
    StoreOnFilterRecord(std::move(handler));
    // A new handler on an unfiltered dataset changes nothing shown, so the view is left alone.
    if (Filtered()) {
        RebuildView(std::nullopt, -1);
        First();
    }
}

bool TArrayDataSet::FindRecord(bool restart, bool go_forward) {
    CheckBrowseMode();
    DoBeforeScroll();
    UpdateCursorPos();
    const int count = static_cast<int>(view_.size());
    int start = 0;
    if (go_forward) {
        // Searching starts next to the current record. A current record missing from the view
        // gives -1, so a forward search starts at 0 and a backward one ends at once.
        start = restart ? 0 : (IsEmpty() ? 0 : ViewIndexOf(IdOf(ActiveBuffer())) + 1);
    } else {
        start =
            restart ? count - 1 : (IsEmpty() ? count - 1 : ViewIndexOf(IdOf(ActiveBuffer())) - 1);
    }
    const int step = go_forward ? 1 : -1;
    for (int i = start; i >= 0 && i < count; i += step) {
        const Row& row = rows_[static_cast<std::size_t>(view_[static_cast<std::size_t>(i)])];
        bool accept = true;
        // The handler is asked even when Filtered is off, and, unlike in AcceptedByFilter, its
        // exceptions propagate.
        if (OnFilterRecord()) {
            accept = WithRowInFilterState(row, [&] {
                bool result = true;
                OnFilterRecord()(*this, result);
                return result;
            });
        }
        if (accept) {
            position_ = i;
            Resync(db::Option(db::TResyncMode::rmExact) | db::Option(db::TResyncMode::rmCenter));
            DoAfterScroll();
            return true;
        }
    }
    return false;
}

bool TArrayDataSet::RowMatches(const Row& row, const std::vector<db::TField*>& fields,
                               const std::vector<rtl::Variant>& keys, db::TLocateOptions options) {
    // Filter state makes AsVariant read the candidate row instead of the active record, which
    // never moves.
    return WithRowInFilterState(row, [&] {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!db::KeyValueMatches(fields[i]->AsVariant(), keys[i], fields[i]->DataType(),
                                     options))
                return false;
        }
        return true;
    });
}

int TArrayDataSet::FindMatch(std::string_view key_fields, const rtl::Variant& key_values,
                             db::TLocateOptions options) {
    if (!open_) db::DatabaseError(db::msg::kDataSetClosed, Name());
    const std::vector<db::TField*> fields = GetFieldList(key_fields);
    if (fields.empty()) return -1;
    std::vector<rtl::Variant> raw;
    // A variant array gives one key per field; any other value is a single key, so it matches only
    // a single field.
    if (key_values.IsArray()) {
        for (int i = key_values.ArrayLowBound(); i <= key_values.ArrayHighBound(); ++i)
            raw.push_back(key_values[i]);
    } else {
        raw.push_back(key_values);
    }
    // A different number of keys and fields finds nothing, as does a key that cannot be converted.
    if (raw.size() != fields.size()) return -1;
    std::vector<rtl::Variant> keys;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // A Null key stays Null: it finds the records whose field is Null.
        if (raw[i].IsNullOrEmpty()) {
            keys.push_back(rtl::Variant::Null());
            continue;
        }
        std::optional<rtl::Variant> key = db::ConvertToFieldType(raw[i], fields[i]->DataType());
        if (!key) return -1;
        keys.push_back(std::move(*key));
    }
    // Only the view is searched, so rows hidden by the filter or range are never found.
    for (std::size_t i = 0; i < view_.size(); ++i) {
        if (RowMatches(rows_[static_cast<std::size_t>(view_[i])], fields, keys, options))
            return static_cast<int>(i);
    }
    return -1;
}

bool TArrayDataSet::Locate(std::string_view key_fields, const rtl::Variant& key_values,
                           db::TLocateOptions options) {
    CheckBrowseMode();
    DoBeforeScroll();
    const int found = FindMatch(key_fields, key_values, options);
    if (found < 0) return false;
    // The cursor moves only on success, but DoBeforeScroll has already run either way.
    position_ = found;
    Resync(db::Option(db::TResyncMode::rmExact) | db::Option(db::TResyncMode::rmCenter));
    DoAfterScroll();
    return true;
}

rtl::Variant TArrayDataSet::Lookup(std::string_view key_fields, const rtl::Variant& key_values,
                                   std::string_view result_fields) {
    // A closed dataset or a missing match gives Null.
    if (!open_) return rtl::Variant::Null();
    CheckBrowseModeForLookup();
    const int found = FindMatch(key_fields, key_values, 0);
    if (found < 0) return rtl::Variant::Null();
    // The result may be a calculated field: the found record is read with
    // its calculated fields, without moving the dataset.
    std::byte* record = lookup_record_.data();
    LoadRow(record, rows_[static_cast<std::size_t>(view_[static_cast<std::size_t>(found)])]);
    rtl::Variant result;
    ReadCalculatedRecord(record, [&] { result = FieldValues(result_fields); });
    return result;
}

}  // namespace testing_support
