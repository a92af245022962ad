#pragma once
// TField: one column of a dataset as the application and the data-aware
// controls see it. A field reads and writes its value through its dataset
// (GetFieldData / SetFieldData) in the native form of its type:
//
//   ftString, ftFixedChar, ftGuid  Size + 1 bytes, Windows-1252, zero-terminated
//   ftWideString                   (Size + 1) UTF-16 code units, zero-terminated
//   ftSmallint / ftWord            16-bit signed / unsigned
//   ftInteger, ftAutoInc           32-bit signed
//   ftLargeint                     64-bit signed
//   ftBoolean                      16-bit, 0 false, anything else true (written -1)
//   ftFloat, ftCurrency            64-bit double
//   ftDate                         32-bit days since 0001-01-01 plus one
//   ftTime                         32-bit milliseconds since midnight
//   ftDateTime                     64-bit double, milliseconds since 0001-01-01
//                                  counted as (days + 1) x 86400000 + ms
//   ftTimeStamp                    TSQLTimeStamp, 16 bytes, fields in order
//   ftBytes                        Size bytes
//   ftVarBytes                     16-bit length, then Size bytes
//   BLOB types                     no buffer: read and written through
//                                  TDataSet::CreateBlobStream
//
// Buffers are unaligned; every typed access goes through memcpy. Calculated
// and lookup fields keep their values in the dataset's calculated-field area
// (a null flag byte, then the native value at Offset()).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dataset/field_types.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/variant.h"

namespace db {

class TDataSet;

// Bytes of the native buffer of a value of this type and size (0 for BLOBs).
int FieldDataSize(TFieldType type, int size);
// The type's name as messages show it ("String", "Integer", "AutoInc", ...).
const char* FieldTypeName(TFieldType type);

class TField {
  public:
    using TFieldNotifyEvent = std::function<void(TField&)>;
    using TFieldGetTextEvent = std::function<void(TField&, std::string& text, bool display_text)>;
    using TFieldSetTextEvent = std::function<void(TField&, std::string_view text)>;

    virtual ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    // Identity. Names, kinds and sizes change only while the dataset is closed.
    const std::string& FieldName() const { return field_name_; }
    void SetFieldName(std::string name);
    TFieldType DataType() const { return data_type_; }
    TFieldKind FieldKind() const { return field_kind_; }
    void SetFieldKind(TFieldKind kind);
    bool Calculated() const { return field_kind_ == TFieldKind::fkCalculated; }
    bool Lookup() const { return field_kind_ == TFieldKind::fkLookup; }
    // 1-based number of the field definition the field is bound to; -1 for
    // calculated and lookup fields, 0 while unbound.
    int FieldNo() const { return field_no_; }
    // Position in the dataset's field list.
    int Index() const;
    TDataSet* DataSet() const { return dataset_; }
    int Size() const { return size_; }
    void SetSize(int size);
    // Bytes of the native buffer for this field's own Size.
    virtual int DataSize() const;
    // Offset of the value in the calculated-field area (calculated and
    // lookup fields), or the BLOB number of a BLOB field.
    int Offset() const { return offset_; }
    bool IsBlob() const { return IsBlobFieldType(data_type_); }
    // Part of the dataset's current index?
    bool IsIndexField() const;

    // Presentation.
    std::string DisplayLabel() const {
        return display_label_.empty() ? field_name_ : display_label_;
    }
    void SetDisplayLabel(std::string label);
    std::string DisplayName() const { return DisplayLabel(); }
    int DisplayWidth() const;
    void SetDisplayWidth(int width);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    const std::string& EditMask() const { return edit_mask_; }
    void SetEditMask(std::string mask);

    // Editing rules.
    bool Required() const { return required_; }
    void SetRequired(bool required) {
        Touch();
        required_ = required;
    }
    bool ReadOnly() const { return read_only_; }
    void SetReadOnly(bool read_only);
    // Not read-only, a data or lookup field, and the dataset can be modified.
    bool CanModify() const;

    // Lookup definition: the value is LookupResultField of the LookupDataSet
    // record whose LookupKeyFields equal this record's KeyFields.
    const std::string& KeyFields() const { return key_fields_; }
    void SetKeyFields(std::string names);
    TDataSet* LookupDataSet() const { return lookup_dataset_; }
    void SetLookupDataSet(TDataSet* dataset);
    const std::string& LookupKeyFields() const { return lookup_key_fields_; }
    void SetLookupKeyFields(std::string names);
    const std::string& LookupResultField() const { return lookup_result_field_; }
    void SetLookupResultField(std::string name);

    // Value.
    bool IsNull() const;
    void Clear();
    std::string AsString() const { return GetAsString(); }
    void SetAsString(std::string_view value) { SetAsStringValue(value); }
    std::u16string AsWideString() const { return GetAsWideString(); }
    void SetAsWideString(std::u16string_view value) { SetAsWideStringValue(value); }
    std::int32_t AsInteger() const { return GetAsInteger(); }
    void SetAsInteger(std::int32_t value) { SetAsIntegerValue(value); }
    std::int64_t AsLargeInt() const { return GetAsLargeInt(); }
    void SetAsLargeInt(std::int64_t value) { SetAsLargeIntValue(value); }
    double AsFloat() const { return GetAsFloat(); }
    void SetAsFloat(double value) { SetAsFloatValue(value); }
    rtl::Currency AsCurrency() const { return GetAsCurrency(); }
    void SetAsCurrency(rtl::Currency value) { SetAsCurrencyValue(value); }
    bool AsBoolean() const { return GetAsBoolean(); }
    void SetAsBoolean(bool value) { SetAsBooleanValue(value); }
    rtl::TDateTime AsDateTime() const { return GetAsDateTime(); }
    void SetAsDateTime(rtl::TDateTime value) { SetAsDateTimeValue(value); }
    // Null gives a Null variant; assigning Null or Empty clears the field.
    rtl::Variant AsVariant() const;
    void SetAsVariant(const rtl::Variant& value);
    rtl::Variant Value() const { return AsVariant(); }
    void SetValue(const rtl::Variant& value) { SetAsVariant(value); }
    // The value as it was before the current edit; Null while inserting.
    rtl::Variant OldValue() const;
    // Copies the value of another field (Null stays Null).
    void Assign(const TField& source);

    // Text for editing (Text) and for showing (DisplayText); both pass
    // through OnGetText. SetText passes through OnSetText.
    std::string Text() const;
    std::string DisplayText() const;
    void SetText(std::string_view text);

    // Raw native value. GetData answers False for Null; a null buffer only
    // asks for the null state. SetData with a null buffer stores Null.
    bool GetData(void* buffer) const;
    void SetData(const void* buffer);
    // Runs OnValidate for a value about to be stored; inside the handler the
    // field reads that new value. Datasets call it from SetFieldData.
    void Validate(const void* buffer);
    // Asks the dataset's controls to focus this field's control.
    void FocusControl();

    // Size of the buffer GetData and SetData use: the native size for the
    // larger of the field's own size and that of the field definition it is
    // bound to, so a persistent field declared with another size than the
    // table's column never overruns a buffer.
    int BufferSize() const;
    // The size that bounds what SetAs... may store: the smaller of the own
    // size and the bound definition's size.
    int StorageSize() const;

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

    // No property was set and no handler given since the field definition
    // made the field: a dataset may then hand the same object out again for
    // the same definition instead of making a new one.
    bool Untouched() const {
        return !touched_ && !OnChange && !OnValidate && !OnGetText && !OnSetText;
    }

  protected:
    explicit TField(TFieldType type, int size = 0);

    // Every property setter calls this (see Untouched).
    void Touch() { touched_ = true; }

    void SetDataType(TFieldType type) { data_type_ = type; }
    void CheckInactive() const;
    // Repaints the controls of an open dataset after a presentation change.
    void PropertyChanged();
    [[noreturn]] void AccessError(const char* type_name) const;
    [[noreturn]] void RangeError(const std::string& value, const std::string& min,
                                 const std::string& max) const;

    // Typed reads of the native value; false for Null.
    template <typename T>
    bool ReadNative(T& value) const;
    template <typename T>
    void WriteNative(const T& value);

    virtual std::string GetAsString() const;
    virtual void SetAsStringValue(std::string_view value);
    virtual std::u16string GetAsWideString() const;
    virtual void SetAsWideStringValue(std::u16string_view value);
    virtual std::int32_t GetAsInteger() const;
    virtual void SetAsIntegerValue(std::int32_t value);
    virtual std::int64_t GetAsLargeInt() const;
    virtual void SetAsLargeIntValue(std::int64_t value);
    virtual double GetAsFloat() const;
    virtual void SetAsFloatValue(double value);
    virtual rtl::Currency GetAsCurrency() const;
    virtual void SetAsCurrencyValue(rtl::Currency value);
    virtual bool GetAsBoolean() const;
    virtual void SetAsBooleanValue(bool value);
    virtual rtl::TDateTime GetAsDateTime() const;
    virtual void SetAsDateTimeValue(rtl::TDateTime value);
    // Value of a non-null field.
    virtual rtl::Variant GetAsVariant() const;
    // Stores a value that is neither Null nor Empty.
    virtual void SetVarValue(const rtl::Variant& value);
    virtual void GetText(std::string& text, bool display_text) const;
    virtual int DefaultDisplayWidth() const;
    virtual void DoClear();

    // Called through the dataset when the field's value changed.
    virtual void Change();
    // The dataset leaves the record (Post, Cancel, Delete): the field lets go
    // of what it buffered for it. Plain fields buffer nothing.
    virtual void FreeBuffers() {}

  private:
    friend class TDataSet;
    friend class TFieldDef;

    // A value looked up for these key bytes, and the calculated-field slot
    // as that value left it (empty: not known).
    struct KeptLookup {
        std::vector<std::byte> keys;
        rtl::Variant value;
        std::vector<std::byte> slot;
    };

    // True where the record now shows the first kept value (see
    // MarkLookupShown).
    bool CalcLookupValue();
    void DetachLookupDataSet() noexcept;
    // The key fields' bytes in the record (a flag for Null, then the data);
    // false for a key whose value is not its bytes alone (a BLOB).
    bool LookupKeyBytes(const std::vector<TField*>& keys, std::vector<std::byte>& bytes) const;
    void ForgetLookupValue() noexcept;
    // Remembers the calculated-field slot of the record being calculated as
    // the kept value left it; nothing where a change handler may have run
    // on it since.
    void KeepLookupSlot(KeptLookup& kept);
    // The kept value for these key bytes; nullptr when none is.
    KeptLookup* KeptLookupOf(const std::vector<std::byte>& keys);
    // The record shows the value the lookup would give now: its keys and the
    // lookup dataset's answers are those of the kept value, and its slot
    // holds that value as it was stored. `shown` receives the kept value's
    // place.
    bool LookupShowsKeptValue(const std::byte* record, std::size_t* shown = nullptr);
    // Remembers that the record being calculated shows the kept value at
    // `index` (its slot and keys are that value's), as long as the kept
    // values stay as they are; false where no such value is kept.
    bool MarkLookupShown(std::size_t index);
    // LookupShowsKeptValue for a record whose keys did not change since
    // MarkLookupShown: its slot and the lookup dataset's answers are checked,
    // its keys are not read.
    bool LookupStillShowsKeptValue(const std::byte* record);

    std::string field_name_;
    TFieldType data_type_;
    TFieldKind field_kind_ = TFieldKind::fkData;
    int field_no_ = 0;
    int size_ = 0;
    int bound_size_ = 0;  // size of the field definition while bound
    int offset_ = 0;
    TDataSet* dataset_ = nullptr;

    std::string display_label_;
    int display_width_ = -1;  // -1: the type's default
    bool visible_ = true;
    TAlignment alignment_ = TAlignment::taLeftJustify;
    std::string edit_mask_;
    bool required_ = false;
    bool read_only_ = false;

    std::string key_fields_;
    TDataSet* lookup_dataset_ = nullptr;
    std::string lookup_key_fields_;
    std::string lookup_result_field_;
    // The values last looked up (the latest first) while the lookup
    // dataset's answers were at this generation (0: none kept). A record
    // whose keys did not change finds its value here instead of asking the
    // lookup dataset again at every change of another field. Two are kept:
    // a new record shows the answer for its empty key until its key is set.
    std::uint64_t lookup_kept_generation_ = 0;
    std::array<KeptLookup, 2> lookup_kept_;
    std::size_t lookup_kept_count_ = 0;
    std::vector<std::byte> lookup_key_scratch_;
    // Moves at every change of the kept values; the one MarkLookupShown saw
    // and the kept value the record showed then.
    std::uint64_t lookup_kept_serial_ = 1;
    std::uint64_t lookup_shown_serial_ = 0;
    std::size_t lookup_shown_index_ = 0;
    // The key fields, found when the dataset bound its fields (they stay
    // while it is open: fields are added and removed only while closed).
    std::vector<TField*> lookup_key_list_;
    bool lookup_keys_bound_ = false;

    bool touched_ = false;
    // While OnValidate runs, reads see the value about to be stored.
    mutable bool validating_ = false;
    const void* validate_buffer_ = nullptr;
};

// The fields of a dataset in their order. Names match without regard to case.
class TFields {
  public:
    int Count() const { return static_cast<int>(fields_.size()); }
    // Raises EDatabaseError "Field index out of range".
    TField* operator[](int index) const;
    TField* FindField(std::string_view name) const;
    // Raises EDatabaseError "Field '%s' not found" (prefixed with the dataset's name).
    TField* FieldByName(std::string_view name) const;
    // The data field bound to the 1-based field number of the dataset's
    // field definitions; nullptr when none shows it.
    TField* FieldByNumber(int field_no) const;
    int IndexOf(const TField* field) const;
    auto begin() const { return fields_.begin(); }
    auto end() const { return fields_.end(); }

  private:
    friend class TDataSet;

    void IndexNames() const;

    std::vector<TField*> fields_;
    const TDataSet* dataset_ = nullptr;
    // (TextHash of the name, position) in that order, as the list stood when
    // a search last found a name the index did not know. A search checks the
    // name at the position it is given, so a list changed since only costs
    // the walk through it that every search once made.
    mutable std::vector<std::pair<std::uint32_t, std::size_t>> by_name_;
    // The names last found, by where the caller's text lies: the code of a
    // reading asks for the same few fields by the same literals again and
    // again. A hit holds the position of the field found; it counts only
    // while the field there still has that name, which names unique within
    // the list make the one the search finds, however the list changed
    // since. The position is checked against the list, never the
    // field it once held.
    struct NameHit {
        const char* text = nullptr;
        std::size_t size = 0;
        std::size_t position = 0;
    };
    // Eight sets of four: the names a reading asks of one dataset seldom
    // push each other out.
    static constexpr std::size_t kNameHitWays = 4;
    static constexpr std::size_t kNameHits = 8 * kNameHitWays;
    static std::size_t NameHitSet(std::string_view name) noexcept {
        // Fibonacci hashing of the address: literals lie close together.
        const std::uint64_t key =
            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name.data())) ^ name.size();
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 61) * kNameHitWays;
    }
    mutable std::array<NameHit, kNameHits> name_hits_{};
    // The way of each set that the next new name takes.
    mutable std::array<std::uint8_t, kNameHits / kNameHitWays> name_hit_next_{};
};

template <typename T>
bool TField::ReadNative(T& value) const {
    unsigned char buffer[sizeof(T)];
    if (!GetData(buffer)) return false;
    std::memcpy(&value, buffer, sizeof(T));
    return true;
}

template <typename T>
void TField::WriteNative(const T& value) {
    unsigned char buffer[sizeof(T)];
    std::memcpy(buffer, &value, sizeof(T));
    SetData(buffer);
}

}  // namespace db
