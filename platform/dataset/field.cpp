/*
 * Implements TField, the typed view of one column of a dataset's record, and TFields, the
 * dataset's list of fields. Values move as raw buffers through GetData and SetData to the dataset.
 * The typed accessors are virtual functions that the base reports as access errors, and subclasses
 * override the ones they support. Definition properties pass through CheckInactive, while display
 * properties notify the active dataset with a layout change. Lookup fields get their value from
 * CalcLookupValue, which keeps recent key and answer pairs tied to the lookup dataset's answer
 * generation so that a repeated key skips Lookup.
 */
#include "platform/dataset/field.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/dataset/key_values.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text_case.h"

namespace db {

// Returns the number of bytes a value takes in the record buffer. A negative size counts as 0.
// String types add one byte, so Size 20 gives 21. Wide strings take two bytes per character
// including that extra one, so Size 20 gives 42. VarBytes adds two bytes. Types that are not
// listed give 0.
int FieldDataSize(TFieldType type, int size) {
    switch (type) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftGuid:
            return std::max(size, 0) + 1;
        case TFieldType::ftWideString:
            return (std::max(size, 0) + 1) * 2;
        case TFieldType::ftSmallint:
        case TFieldType::ftWord:
        case TFieldType::ftBoolean:
            return 2;
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc:
        case TFieldType::ftDate:
        case TFieldType::ftTime:
            return 4;
        case TFieldType::ftLargeint:
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftDateTime:
            return 8;
        case TFieldType::ftTimeStamp:
            return 16;
        case TFieldType::ftBytes:
            return std::max(size, 0);
        case TFieldType::ftVarBytes:
            return std::max(size, 0) + 2;
        default:
            return 0;
    }
}

const char* FieldTypeName(TFieldType type) {
    static const char* const kNames[] = {
        "Unknown",    "String",     "Smallint", "Integer",     "Word",      "Boolean",
        "Float",      "Currency",   "BCD",      "Date",        "Time",      "DateTime",
        "Bytes",      "VarBytes",   "AutoInc",  "Blob",        "Memo",      "Graphic",
        "FmtMemo",    "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor",    "FixedChar",
        "WideString", "Largeint",   "ADT",      "Array",       "Reference", "DataSet",
        "OraBlob",    "OraClob",    "Variant",  "Interface",   "IDispatch", "Guid",
        "TimeStamp",  "FMTBcd",
    };
    // Ties the table length to kFieldTypeCount, so a type added without a name fails to compile.
    // Out-of-range values get "Unknown".
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == kFieldTypeCount);
    const auto index = static_cast<int>(type);
    return index >= 0 && index < kFieldTypeCount ? kNames[index] : "Unknown";
}

TField::TField(TFieldType type, int size) : data_type_(type), size_(size) {}

TField::~TField() {
    DetachLookupDataSet();
}

// Removes this field from the lookup dataset's referrer list, so that list no longer holds a
// pointer to it, and drops the kept lookup answers first. It is noexcept because the destructor
// calls it.
void TField::DetachLookupDataSet() noexcept {
    ForgetLookupValue();
    if (lookup_dataset_ == nullptr) return;
    auto& referrers = lookup_dataset_->lookup_referrers_;
    referrers.erase(std::remove(referrers.begin(), referrers.end(), this), referrers.end());
    lookup_dataset_ = nullptr;
}

// A field without a dataset has nothing to check.
void TField::CheckInactive() const {
    if (dataset_ != nullptr) dataset_->CheckInactive();
}

void TField::SetFieldName(std::string name) {
    // CheckInactive runs before Touch, so nothing is changed when the check fails. The other
    // definition setters follow the same order.
    CheckInactive();
    Touch();
    field_name_ = std::move(name);
}

void TField::SetFieldKind(TFieldKind kind) {
    CheckInactive();
    Touch();
    field_kind_ = kind;
}

// Uses a linear search of the dataset's fields; the result is -1 without a dataset.
int TField::Index() const {
    return dataset_ != nullptr ? dataset_->Fields().IndexOf(this) : -1;
}

void TField::SetSize(int size) {
    CheckInactive();
    Touch();
    size_ = size;
}

int TField::DataSize() const {
    return FieldDataSize(data_type_, size_);
}

int TField::BufferSize() const {
    // Uses the larger of Size and the bound size, so one buffer holds either. For example,
    // ftString with Size 30 and bound size 20 gives 31.
    return FieldDataSize(data_type_, std::max(size_, bound_size_));
}

int TField::StorageSize() const {
    // Uses the smaller of the two when a bound size is set; the same example gives 20.
    return bound_size_ > 0 ? std::min(size_, bound_size_) : size_;
}

bool TField::IsIndexField() const {
    // Only data fields are asked about, since other kinds are not part of the dataset's own
    // record.
    return dataset_ != nullptr && field_kind_ == TFieldKind::fkData &&
           dataset_->GetIsIndexField(*this);
}

void TField::PropertyChanged() {
    // Only an active dataset is told; a closed one has no controls showing its layout.
    if (dataset_ != nullptr && dataset_->Active()) dataset_->DataEvent(TDataEvent::deLayoutChange);
}

void TField::SetDisplayLabel(std::string label) {
    Touch();
    display_label_ = std::move(label);
    PropertyChanged();
}

int TField::DisplayWidth() const {
    // A negative width means the type's default width.
    return display_width_ >= 0 ? display_width_ : DefaultDisplayWidth();
}

void TField::SetDisplayWidth(int width) {
    Touch();
    display_width_ = width;
    PropertyChanged();
}

void TField::SetVisible(bool visible) {
    Touch();
    visible_ = visible;
    PropertyChanged();
}

void TField::SetAlignment(TAlignment alignment) {
    Touch();
    alignment_ = alignment;
    PropertyChanged();
}

void TField::SetEditMask(std::string mask) {
    Touch();
    edit_mask_ = std::move(mask);
    PropertyChanged();
}

void TField::SetReadOnly(bool read_only) {
    Touch();
    read_only_ = read_only;
    // Sends deDataSetChange rather than the layout change of the other display setters.
    if (dataset_ != nullptr && dataset_->Active()) dataset_->DataEvent(TDataEvent::deDataSetChange);
}

// Only data and lookup fields can be modified, and only when the dataset itself can be modified.
bool TField::CanModify() const {
    if (read_only_ || dataset_ == nullptr) return false;
    if (field_kind_ != TFieldKind::fkData && field_kind_ != TFieldKind::fkLookup) return false;
    return dataset_->CanModify();
}

void TField::SetKeyFields(std::string names) {
    CheckInactive();
    Touch();
    key_fields_ = std::move(names);
}

void TField::SetLookupDataSet(TDataSet* dataset) {
    CheckInactive();
    Touch();
    // Touch runs even when the dataset is the same. The old dataset is detached before the new one
    // registers this field.
    if (lookup_dataset_ == dataset) return;
    DetachLookupDataSet();
    lookup_dataset_ = dataset;
    if (dataset != nullptr) dataset->lookup_referrers_.push_back(this);
}

void TField::SetLookupKeyFields(std::string names) {
    CheckInactive();
    Touch();
    lookup_key_fields_ = std::move(names);
}

void TField::SetLookupResultField(std::string name) {
    CheckInactive();
    Touch();
    lookup_result_field_ = std::move(name);
}

bool TField::IsNull() const {
    // A null buffer asks only whether a value is present.
    return !GetData(nullptr);
}

void TField::Clear() {
    // DoClear is the overridable step; the base writes Null through SetData(nullptr).
    DoClear();
}

void TField::DoClear() {
    SetData(nullptr);
}

rtl::Variant TField::AsVariant() const {
    // Null is answered here, so GetAsVariant overrides never see it.
    if (IsNull()) return rtl::Variant::Null();
    return GetAsVariant();
}

void TField::SetAsVariant(const rtl::Variant& value) {
    // Null and Empty variants both clear the field.
    if (value.IsNullOrEmpty()) {
        Clear();
    } else {
        SetVarValue(value);
    }
}

rtl::Variant TField::OldValue() const {
    if (dataset_ == nullptr) return rtl::Variant::Null();
    switch (dataset_->State()) {
        case TDataSetState::dsEdit: {
            // While editing, the dataset is switched to dsOldValue so the read comes from the
            // record as it was before the edit. The guard restores the state if AsVariant throws,
            // and the normal path restores it after Dismiss.
            const TDataSetState saved = dataset_->SetTempState(TDataSetState::dsOldValue);
            rtl::Variant value;
            {
                auto restore = rtl::OnFailure([&] { dataset_->RestoreState(saved); });
                value = AsVariant();
                restore.Dismiss();
            }
            dataset_->RestoreState(saved);
            return value;
        }
        case TDataSetState::dsInsert:
            // A record being inserted has no earlier value.
            return rtl::Variant::Null();
        default:
            return AsVariant();
    }
}

void TField::Assign(const TField& source) {
    if (source.IsNull()) {
        Clear();
    } else {
        SetAsVariant(source.AsVariant());
    }
}

std::string TField::Text() const {
    std::string text;
    if (OnGetText) {
        // An OnGetText handler replaces GetText completely. The handler takes a non-const field,
        // which is why const_cast is used; false asks for edit text.
        OnGetText(const_cast<TField&>(*this), text, false);
    } else {
        GetText(text, false);
    }
    return text;
}

std::string TField::DisplayText() const {
    std::string text;
    if (OnGetText) {
        OnGetText(const_cast<TField&>(*this), text, true);
    } else {
        GetText(text, true);
    }
    return text;
}

void TField::SetText(std::string_view text) {
    if (OnSetText) {
        OnSetText(*this, text);
    } else {
        SetAsString(text);
    }
}

bool TField::GetData(void* buffer) const {
    if (dataset_ == nullptr) DatabaseErrorFmt(msg::kFieldNoDataSet, {DisplayName()});
    // During Validate, reads return the buffer being validated, so OnValidate sees the proposed
    // value rather than the stored one. A null buffer reads as Null, and a copy takes BufferSize
    // bytes.
    if (validating_) {
        if (validate_buffer_ == nullptr) return false;
        if (buffer != nullptr) std::memcpy(buffer, validate_buffer_, BufferSize());
        return true;
    }
    return dataset_->GetFieldData(*this, buffer);
}

void TField::SetData(const void* buffer) {
    if (dataset_ == nullptr) DatabaseErrorFmt(msg::kFieldNoDataSet, {DisplayName()});
    const TDataSetState state = dataset_->State();
    // Only data fields are checked for read-only. Writes are still allowed in dsSetKey and
    // dsFilter states, where the record being filled is not the stored data.
    if (field_kind_ == TFieldKind::fkData && read_only_ && state != TDataSetState::dsSetKey &&
        state != TDataSetState::dsFilter) {
        DatabaseErrorFmt(msg::kFieldReadOnly, {DisplayName()}, dataset_->Name());
    }
    dataset_->SetFieldData(*this, buffer);
}

void TField::Validate(const void* buffer) {
    if (!OnValidate) return;
    // The destructor clears both flags even when OnValidate throws, so later reads go back to the
    // dataset.
    struct Reset {
        TField& field;
        ~Reset() {
            field.validating_ = false;
            field.validate_buffer_ = nullptr;
        }
    } reset{*this};
    validate_buffer_ = buffer;
    validating_ = true;
    OnValidate(*this);
}

void TField::FocusControl() {
    if (dataset_ != nullptr && dataset_->Active())
        dataset_->DataEvent(TDataEvent::deFocusControl, this);
}

void TField::Change() {
    if (OnChange) OnChange(*this);
}

void TField::AccessError(const char* type_name) const {
    DatabaseErrorFmt(msg::kFieldAccessError, {DisplayName(), type_name});
}

void TField::RangeError(const std::string& value, const std::string& min,
                        const std::string& max) const {
    DatabaseErrorFmt(msg::kFieldRangeError, {value, DisplayName(), min, max});
}

std::string TField::GetAsString() const {
    // The base does not support string access and reports it through AccessError. Subclasses
    // override the accessors their type supports, and the other base accessors below follow the
    // same pattern.
    AccessError(msg::kTypeNameString);
}
void TField::SetAsStringValue(std::string_view) {
    AccessError(msg::kTypeNameString);
}
std::u16string TField::GetAsWideString() const {
    // Goes through the ANSI string accessor, so any field that supports strings also supports wide
    // strings.
    return rtl::AnsiToWide(GetAsString());
}
void TField::SetAsWideStringValue(std::u16string_view value) {
    SetAsString(rtl::WideToAnsi(value));
}
std::int32_t TField::GetAsInteger() const {
    AccessError(msg::kTypeNameInteger);
}
void TField::SetAsIntegerValue(std::int32_t) {
    AccessError(msg::kTypeNameInteger);
}
std::int64_t TField::GetAsLargeInt() const {
    AccessError(msg::kTypeNameLargeint);
}
void TField::SetAsLargeIntValue(std::int64_t) {
    AccessError(msg::kTypeNameLargeint);
}
double TField::GetAsFloat() const {
    AccessError(msg::kTypeNameFloat);
}
void TField::SetAsFloatValue(double) {
    AccessError(msg::kTypeNameFloat);
}
rtl::Currency TField::GetAsCurrency() const {
    AccessError(msg::kTypeNameCurrency);
}
void TField::SetAsCurrencyValue(rtl::Currency) {
    AccessError(msg::kTypeNameCurrency);
}
bool TField::GetAsBoolean() const {
    AccessError(msg::kTypeNameBoolean);
}
void TField::SetAsBooleanValue(bool) {
    AccessError(msg::kTypeNameBoolean);
}
rtl::TDateTime TField::GetAsDateTime() const {
    AccessError(msg::kTypeNameDateTime);
}
void TField::SetAsDateTimeValue(rtl::TDateTime) {
    AccessError(msg::kTypeNameDateTime);
}
rtl::Variant TField::GetAsVariant() const {
    AccessError(msg::kTypeNameVariant);
}
void TField::SetVarValue(const rtl::Variant&) {
    AccessError(msg::kTypeNameVariant);
}

void TField::GetText(std::string& text, bool) const {
    // The base ignores display_text; edit text and display text are the same.
    text = GetAsString();
}

int TField::DefaultDisplayWidth() const {
    return 10;
}

void TField::ForgetLookupValue() noexcept {
    // Moving the serial makes any index recorded by MarkLookupShown stale. Generation 0 marks that
    // nothing kept belongs to any generation.
    ++lookup_kept_serial_;
    lookup_kept_generation_ = 0;
    for (KeptLookup& kept : lookup_kept_) {
        kept.keys.clear();
        kept.value = rtl::Variant::Null();
        kept.slot.clear();
    }
    lookup_kept_count_ = 0;
}

void TField::KeepLookupSlot(KeptLookup& kept) {
    kept.slot.clear();
    // Copies the field's slot in the calculated-field buffer right after the value was set: one
    // leading byte and then DataSize bytes. Later records can then be matched byte for byte.
    // Nothing is copied while an OnChange handler is set or while nothing is kept.
    if (OnChange || lookup_kept_generation_ == 0 || dataset_ == nullptr) return;
    const std::byte* record = dataset_->calc_buffer_;
    if (record == nullptr || dataset_->calc_fields_size_ <= 0) return;
    const std::byte* slot = record + dataset_->calc_fields_offset_ + Offset();
    kept.slot.assign(slot, slot + 1 + DataSize());
}

TField::KeptLookup* TField::KeptLookupOf(const std::vector<std::byte>& keys) {
    for (std::size_t i = 0; i < lookup_kept_count_; ++i) {
        if (lookup_kept_[i].keys == keys) return &lookup_kept_[i];
    }
    return nullptr;
}

// True when the record's slot bytes equal a kept entry's slot, the lookup dataset's generation
// still matches, and the current key bytes equal that entry's keys. The key bytes are built once,
// only after a slot matches, and the matching index is returned through shown.
bool TField::LookupShowsKeptValue(const std::byte* record, std::size_t* shown) {
    if (lookup_kept_count_ == 0 || record == nullptr || !lookup_keys_bound_ ||
        lookup_dataset_ == nullptr || !lookup_dataset_->Active())
        return false;
    const std::byte* slot = record + dataset_->calc_fields_offset_ + Offset();
    bool answers_known = false;
    for (std::size_t i = 0; i < lookup_kept_count_; ++i) {
        const KeptLookup& kept = lookup_kept_[i];
        if (kept.slot.empty() || std::memcmp(kept.slot.data(), slot, kept.slot.size()) != 0)
            continue;
        if (!answers_known) {
            const std::uint64_t generation = lookup_dataset_->LookupAnswersGeneration();
            if (generation == 0 || generation != lookup_kept_generation_ ||
                !LookupKeyBytes(lookup_key_list_, lookup_key_scratch_))
                return false;
            answers_known = true;
        }
        if (lookup_key_scratch_ == kept.keys) {
            if (shown != nullptr) *shown = i;
            return true;
        }
    }
    return false;
}

// Records which entry is shown, stamped with the current serial. A later ForgetLookupValue or
// CalcLookupValue moves the serial and invalidates it.
bool TField::MarkLookupShown(std::size_t index) {
    if (index >= lookup_kept_count_ || lookup_kept_[index].slot.empty()) return false;
    lookup_shown_serial_ = lookup_kept_serial_;
    lookup_shown_index_ = index;
    return true;
}

// A cheaper check than LookupShowsKeptValue: it compares only the slot bytes and the generation,
// without rebuilding the keys, so it holds only while the serial is unchanged since
// MarkLookupShown.
bool TField::LookupStillShowsKeptValue(const std::byte* record) {
    if (lookup_shown_serial_ != lookup_kept_serial_ || lookup_shown_index_ >= lookup_kept_count_ ||
        record == nullptr || !lookup_keys_bound_ || lookup_dataset_ == nullptr ||
        !lookup_dataset_->Active())
        return false;
    const KeptLookup& kept = lookup_kept_[lookup_shown_index_];
    const std::byte* slot = record + dataset_->calc_fields_offset_ + Offset();
    if (kept.slot.empty() || std::memcmp(kept.slot.data(), slot, kept.slot.size()) != 0)
        return false;
    const std::uint64_t generation = lookup_dataset_->LookupAnswersGeneration();
    return generation != 0 && generation == lookup_kept_generation_;
}

// For each key, writes one presence byte followed by BufferSize bytes. For example, two Integer
// keys give 2 * (1 + 4) = 10 bytes. A Null key is zero-filled, so two Null keys compare equal
// whatever the buffer held. Blob keys and non-data keys give false.
bool TField::LookupKeyBytes(const std::vector<TField*>& keys, std::vector<std::byte>& bytes) const {
    bytes.clear();
    for (const TField* key : keys) {
        if (key->IsBlob() || key->FieldKind() != TFieldKind::fkData) return false;
        const auto size = static_cast<std::size_t>(std::max(key->BufferSize(), 0));
        const std::size_t at = bytes.size();
        bytes.resize(at + 1 + size);
        const bool present = key->GetData(bytes.data() + at + 1);
        bytes[at] = present ? std::byte{1} : std::byte{0};
        if (!present)
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + 1), bytes.end(),
                      std::byte{0});
    }
    return true;
}

// Sets the lookup value and returns true only when a kept entry stands for the value just set and
// no change handler looked up again during the set.
bool TField::CalcLookupValue() {
    // The calculated-field area was cleared before, so every early return
    // leaves the lookup value Null.
    ++lookup_kept_serial_;
    if (lookup_dataset_ == nullptr || !lookup_dataset_->Active()) return false;
    std::vector<TField*> found_keys;
    // Keys that are not bound are found by name on every call.
    if (!lookup_keys_bound_) found_keys = dataset_->GetFieldList(key_fields_);
    const std::vector<TField*>& keys = lookup_keys_bound_ ? lookup_key_list_ : found_keys;
    // The same key bytes give the same answer while the lookup dataset's
    // answers stand still: the value kept from the last lookup is the one
    // the lookup would give now.
    const std::uint64_t generation = lookup_dataset_->LookupAnswersGeneration();
    std::vector<std::byte>& key_bytes = lookup_key_scratch_;
    // Generation 0 means the lookup dataset offers no generation, so nothing is reused or kept.
    const bool keyed = generation != 0 && LookupKeyBytes(keys, key_bytes);
    if (KeptLookup* kept =
            keyed && generation == lookup_kept_generation_ ? KeptLookupOf(key_bytes) : nullptr) {
        // The latest first; a copy of the value, as the field's change
        // handlers run while it is being set.
        if (kept != &lookup_kept_[0]) std::swap(*kept, lookup_kept_[0]);
        // This is a copy because the field's change handlers run while it is being set.
        const rtl::Variant value = lookup_kept_[0].value;
        const std::uint64_t serial = lookup_kept_serial_;
        SetAsVariant(value);
        if (lookup_kept_count_ > 0) KeepLookupSlot(lookup_kept_[0]);
        return lookup_kept_count_ > 0 && lookup_kept_serial_ == serial;
    }
    const std::vector<TField*> lookup_keys = lookup_dataset_->GetFieldList(lookup_key_fields_);
    // When the key counts differ, the value stays Null.
    if (keys.empty() || keys.size() != lookup_keys.size()) return false;
    // A Null key is handed on as it is: the lookup dataset finds a record
    // whose key is Null, as its Lookup does for any caller.
    std::vector<rtl::Variant> values;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const rtl::Variant value = keys[i]->AsVariant();
        if (value.IsNullOrEmpty()) {
            values.push_back(rtl::Variant::Null());
            continue;
        }
        // Each key is converted to the type of its lookup key. A key that cannot be converted
        // leaves the value Null.
        std::optional<rtl::Variant> key = ConvertToFieldType(value, lookup_keys[i]->DataType());
        if (!key) return false;
        values.push_back(std::move(*key));
    }
    // A single key is passed as a plain value and several keys as a variant array.
    const rtl::Variant key_values = values.size() == 1 ? values[0] : rtl::VarArrayOf(values);
    rtl::Variant value =
        lookup_dataset_->Lookup(lookup_key_fields_, key_values, lookup_result_field_);
    // Kept only where the answer is the lookup dataset's stored data and
    // the lookup itself moved nothing.
    bool data_result = keyed;
    if (keyed) {
        for (const TField* result : lookup_dataset_->GetFieldList(lookup_result_field_))
            data_result = data_result && result->FieldKind() == TFieldKind::fkData;
    }
    // The generation is read again because Lookup itself may have moved it, and an answer from a
    // moved generation is not kept.
    if (data_result && lookup_dataset_->LookupAnswersGeneration() == generation) {
        // Entries from an older generation are dropped before the new one is added.
        if (generation != lookup_kept_generation_) ForgetLookupValue();
        lookup_kept_generation_ = generation;
        // The previous latest entry moves to the second place. The new keys are swapped in,
        // leaving the old keys in the scratch vector. The count grows up to the size of the array.
        std::swap(lookup_kept_[0], lookup_kept_[1]);
        lookup_kept_[0].keys.swap(key_bytes);
        lookup_kept_[0].value = value;
        lookup_kept_[0].slot.clear();
        lookup_kept_count_ = std::min(lookup_kept_count_ + 1, lookup_kept_.size());
    } else {
        ForgetLookupValue();
    }
    // A change handler that looked up again meanwhile moves the serial.
    const std::uint64_t serial = lookup_kept_serial_;
    SetAsVariant(value);
    if (lookup_kept_count_ > 0) KeepLookupSlot(lookup_kept_[0]);
    return lookup_kept_count_ > 0 && lookup_kept_serial_ == serial;
}

TField* TFields::operator[](int index) const {
    // Both ends are checked; the error names the dataset when there is one.
    if (index < 0 || index >= Count())
        DatabaseError(msg::kFieldIndexError, dataset_ ? dataset_->Name() : "");
    return fields_[index];
}

// Searches in three stages: the hit cache, the hash index, and finally a linear walk. All name
// comparisons ignore case.
TField* TFields::FindField(std::string_view name) const {
    const std::size_t set = NameHitSet(name);
    for (std::size_t way = 0; way < kNameHitWays; ++way) {
        const NameHit& hit = name_hits_[set + way];
        // A cache hit needs the same text pointer and length as the caller's name, so only
        // repeated calls with the same string buffer hit. The field's name is checked again
        // because that buffer may now hold other text, or the fields may have changed.
        if (hit.text != name.data() || hit.size != name.size() || hit.position >= fields_.size())
            continue;
        // Callers often spell a name in another case than the field's.
        const std::string& found = fields_[hit.position]->FieldName();
        if (found.size() == name.size() &&
            (name.empty() || std::memcmp(found.data(), name.data(), name.size()) == 0 ||
             rtl::SameText(found, name)))
            return fields_[hit.position];
    }
    // Replaces entries round-robin within the name's set.
    const auto remember = [&](std::size_t position) {
        std::uint8_t& next = name_hit_next_[set / kNameHitWays];
        name_hits_[set + next] = {name.data(), name.size(), position};
        next = static_cast<std::uint8_t>((next + 1) % kNameHitWays);
        return fields_[position];
    };
    // Names are unique within a dataset, and among equal hashes the index
    // lists the first position first: what it finds is what the walk finds.
    const std::uint32_t hash = rtl::TextHash(name);
    // by_name_ is sorted by hash and then position, so searching with position 0 lands on the
    // first entry with this hash.
    auto at = std::lower_bound(by_name_.begin(), by_name_.end(), std::pair{hash, std::size_t{0}});
    for (; at != by_name_.end() && at->first == hash; ++at) {
        if (at->second < fields_.size() && rtl::SameText(fields_[at->second]->FieldName(), name))
            return remember(at->second);
    }
    // Finds names the index does not list under their hash and rebuilds the index, so the next
    // lookup of the same name is found there.
    for (std::size_t position = 0; position < fields_.size(); ++position) {
        if (rtl::SameText(fields_[position]->FieldName(), name)) {
            IndexNames();
            return remember(position);
        }
    }
    return nullptr;
}

// Rebuilds the index as (hash, position) pairs sorted by hash and then position.
void TFields::IndexNames() const {
    by_name_.clear();
    by_name_.reserve(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i)
        by_name_.emplace_back(rtl::TextHash(fields_[i]->FieldName()), i);
    std::sort(by_name_.begin(), by_name_.end());
}

TField* TFields::FieldByName(std::string_view name) const {
    TField* field = FindField(name);
    if (field == nullptr)
        DatabaseErrorFmt(msg::kFieldNotFound, {name}, dataset_ ? dataset_->Name() : "");
    return field;
}

TField* TFields::FieldByNumber(int field_no) const {
    // Field numbers start at 1, so zero and negative numbers give nullptr. The search is linear.
    if (field_no <= 0) return nullptr;
    for (TField* field : fields_) {
        if (field->FieldNo() == field_no) return field;
    }
    return nullptr;
}

int TFields::IndexOf(const TField* field) const {
    const auto it = std::find(fields_.begin(), fields_.end(), field);
    return it == fields_.end() ? -1 : static_cast<int>(it - fields_.begin());
}

}  // namespace db
