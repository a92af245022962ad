#pragma once
// TZEBVariant: the engine's typed value. A field value read from a record, a
// default value, the bounds of a CHECK constraint, an SQL parameter and every
// intermediate result of the expression evaluator is one. It holds one value
// of one storage type in a raw MemoryManager buffer (the in-memory form of
// data_types.h), or NULL.
//
// The buffer is owned unless it was borrowed (Assign without copying,
// SetBuffer without copying): a borrowed buffer belongs to someone else (a
// record buffer, another variant) and must outlive the variant's use of it.
// Every operation that changes the value leaves the variant owning its buffer.
//
// An owned buffer is kept and refilled in place when the next value fits it
// (and does not leave most of it unused), so that a node of the expression
// evaluator that computes a value for every row allocates only for its first.
//
// Conversions between storage types go through ConvertValue
// (value_conversion.h) under the process-wide FormatSettings.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/data_types.h"
#include "engine/core/value_compare.h"
#include "engine/core/value_conversion.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/variant.h"

namespace zeb {

class TZEBVariant {
  public:
    static constexpr std::uint8_t kNullFlag = 255;

    // A NULL variant of that type, without a buffer.
    explicit TZEBVariant(TZEBStorageType storage_type = TZEBStorageType::None) noexcept
        : storage_type_(storage_type) {}
    // Copies own their data, also when the source borrows its buffer.
    TZEBVariant(const TZEBVariant& other);
    TZEBVariant& operator=(const TZEBVariant& other);
    TZEBVariant(TZEBVariant&& other) noexcept;
    TZEBVariant& operator=(TZEBVariant&& other) noexcept;
    virtual ~TZEBVariant();

    // ---- Fields --------------------------------------------------------------
    TZEBStorageType StorageType() const noexcept { return storage_type_; }
    // Bytes in Data(); texts count their terminating zero.
    std::int32_t Size() const noexcept { return size_; }
    const void* Data() const noexcept { return data_; }
    bool IsReference() const noexcept { return is_reference_; }
    std::uint8_t NullFlag() const noexcept { return null_flag_; }

    // ---- Life and raw access -------------------------------------------------
    // Frees an owned buffer; the variant becomes a NULL of the given type.
    void Reset(TZEBStorageType storage_type = TZEBStorageType::None) {
        if (data_ != nullptr && !is_reference_) {
            DropBuffer();
        } else {
            data_ = nullptr;
            size_ = 0;
            is_reference_ = false;
            null_flag_ = kNullFlag;
        }
        capacity_ = 0;
        storage_type_ = storage_type;
    }
    // Marks the value NULL; type and buffer stay (a later typed setter of the
    // same type reuses the buffer).
    void SetNull() noexcept { null_flag_ = kNullFlag; }
    // A NULL of the given type, as Reset makes it, that keeps an owned buffer
    // for the next value (a borrowed one is let go).
    void ResetKeepingBuffer(TZEBStorageType storage_type) noexcept {
        if (is_reference_) {
            data_ = nullptr;
            size_ = 0;
            is_reference_ = false;
        }
        null_flag_ = kNullFlag;
        storage_type_ = storage_type;
    }
    // A whole number or a float as the new value and type, as
    // ResetKeepingBuffer(None) followed by SetAsInteger or SetAsDouble leaves
    // it; stored in place when an owned buffer has room (a parameter set per
    // row).
    void ReplaceWithInteger(std::int32_t value);
    void ReplaceWithDouble(double value);
    bool IsNull() const noexcept { return null_flag_ != 0 || data_ == nullptr; }
    // Raises kValueIsNull "Value is Null".
    void CheckNotNull() const;
    // Takes the other's type, size and null flag; a value is copied into an
    // owned buffer, or with copy_data false its buffer is borrowed.
    void Assign(const TZEBVariant& other, bool copy_data) {
        if (copy_data || this == &other) {
            AssignCopy(other);
            return;
        }
        Borrow(other.data_, other.size_, other.storage_type_, other.null_flag_);
    }
    // Without copy_data the variant borrows buffer; with it the bytes are
    // copied into an owned buffer (its own one reused when it has exactly that
    // size). The value is not NULL afterwards unless buffer is null or a copy
    // of size 0 or less is asked for.
    void SetBuffer(const void* buffer, std::int32_t size, bool copy_data,
                   TZEBStorageType storage_type) {
        if (!copy_data) {
            if (data_ != nullptr && !is_reference_) DropBuffer();
            storage_type_ = storage_type;
            data_ = const_cast<void*>(buffer);
            size_ = size;
            capacity_ = 0;
            is_reference_ = true;
            null_flag_ = 0;
            return;
        }
        CopyBuffer(buffer, size, storage_type);
    }
    // Drops the value and refers to buffer (nothing is copied), with that
    // type and NULL flag; a null buffer leaves no value.
    void Borrow(const void* buffer, std::int32_t size, TZEBStorageType storage_type,
                std::uint8_t null_flag) {
        if (data_ != nullptr && !is_reference_) DropBuffer();
        storage_type_ = storage_type;
        capacity_ = 0;
        null_flag_ = null_flag;
        if (buffer == nullptr) {
            data_ = nullptr;
            size_ = 0;
            is_reference_ = false;
            return;
        }
        data_ = const_cast<void*>(buffer);
        size_ = size;
        is_reference_ = true;
    }
    // Copies Size() bytes into buffer and answers true. False when NULL or an
    // empty text (nothing to store). Raises kValueBufferTooSmall "Buffer size exceeded" when
    // buffer_size is not -1 and smaller than Size().
    bool GetBuffer(void* buffer, std::int32_t buffer_size) const;
    // Like CastTo, but a value that does not convert (30051, 30052) turns the
    // variant into a NULL of the new type instead of raising.
    void ChangeDataType(TZEBStorageType storage_type);
    // Converts the value in place; a NULL only takes the new type. On failure
    // the variant is unchanged.
    void CastTo(TZEBStorageType storage_type);
    // After this the variant owns its buffer (a borrowed one is copied), so
    // that its bytes may be rewritten in place through MutableData().
    void MakeOwned();
    void* MutableData() {
        MakeOwned();
        return data_;
    }
    // Makes the text value its first length characters (no more than it
    // has), terminated, in a buffer of its own.
    void TruncateText(std::size_t length);

    // Characters of a text value (Size - 1, or Size / 2 - 1 for wide texts);
    // -1 when NULL or not a text.
    std::int32_t GetStringLength() const noexcept;

    bool IsNumericType() const noexcept { return IsNumericStorageType(storage_type_); }
    bool IsStringType() const noexcept { return IsStringStorageType(storage_type_); }
    bool IsWideStringType() const noexcept { return IsWideStringStorageType(storage_type_); }
    bool IsBlobType() const noexcept { return IsBlobStorageType(storage_type_); }
    bool IsDateTimeType() const noexcept { return IsDateTimeStorageType(storage_type_); }

    // ---- Stream form (stored in database files) --------------------------------
    // storage type (1 byte), null byte (255 NULL, then nothing; 0 a value),
    // size (unsigned 32-bit) and the value's bytes, little-endian. Items that
    // cannot be written raise 10179-10182; items that cannot be read, or read
    // as nonsense (a size the stream does not hold, a number of the wrong
    // width, a text without its terminating zero), raise 10183-10186.
    void SaveToStream(rtl::TStream& stream) const;
    void LoadFromStream(rtl::TStream& stream);

    // ---- Typed setters and getters ---------------------------------------------
    // A setter keeps a type the variant already has and stores the value
    // converted into it (SetAsInteger(42) on a STRING variant stores "42"); an
    // untyped variant takes the setter's type. An empty text never becomes a
    // value: it leaves the variant NULL. On a failed conversion the variant is
    // unchanged.
    //
    // A getter converts into its type. Getters of texts give "" for NULL, all
    // others raise kValueIsNull "Value is Null".
    void SetAsString(std::string_view value);
    std::string GetAsString() const;
    void SetAsWideString(std::u16string_view value);
    std::u16string GetAsWideString() const;
    void SetAsShortInt(std::int8_t value);
    std::int8_t GetAsShortInt() const;
    void SetAsSmallInt(std::int16_t value);
    std::int16_t GetAsSmallInt() const;
    void SetAsInteger(std::int32_t value);
    std::int32_t GetAsInteger() const;
    void SetAsLargeInt(std::int64_t value);
    std::int64_t GetAsLargeInt() const;
    void SetAsByte(std::uint8_t value);
    std::uint8_t GetAsByte() const;
    void SetAsWord(std::uint16_t value);
    std::uint16_t GetAsWord() const;
    void SetAsCardinal(std::uint32_t value);
    std::uint32_t GetAsCardinal() const;
    void SetAsSingle(float value);
    float GetAsSingle() const;
    void SetAsDouble(double value);
    double GetAsDouble() const;
    void SetAsExtended(long double value);
    long double GetAsExtended() const;
    // DATE as a day number (0001-01-01 is day 1).
    void SetAsDateNumber(std::int32_t day_number);
    std::int32_t GetAsDateNumber() const;
    // DATE as the platform's date value. The empty date reads as 0.
    void SetAsDate(rtl::TDateTime value);
    rtl::TDateTime GetAsDate() const;
    // TIME as milliseconds since midnight.
    void SetAsTimeNumber(std::int32_t milliseconds);
    std::int32_t GetAsTimeNumber() const;
    void SetAsTime(rtl::TDateTime value);
    rtl::TDateTime GetAsTime() const;
    void SetAsDateTimeRecord(const TZEBDateTime& value);
    TZEBDateTime GetAsDateTimeRecord() const;
    // An empty-date day reads as day 0 of the platform (the time alone).
    void SetAsDateTime(rtl::TDateTime value);
    rtl::TDateTime GetAsDateTime() const;
    // LOGICAL: True is stored as -1.
    void SetAsBoolean(bool value);
    bool GetAsBoolean() const;
    // CURRENCY: the amount itself in a double.
    void SetAsCurrency(double value);
    double GetAsCurrency() const;

    // Empty and Null make the variant NULL; Smallint, Integer, Single, Double,
    // Currency, Date, OleStr, Boolean, ShortInt, Byte, Word, LongWord, Int64
    // and String variants go through the matching typed setter. Any other
    // variant type raises kVariantTypeNotStored "Unsupported Variant Type %s" with its number.
    void SetAsVariant(const rtl::Variant& value);
    // NULL gives Null; texts a String or OleStr; integers the variant of the
    // same width and sign; floats and money a Double; dates and times a Date;
    // LOGICAL a Boolean. BLOB, MEMO, WIDEMEMO, BYTES and VARBYTES raise kVariantTypeNotLoaded
    // "Unsupported Variant Type %s" with the storage type's name.
    rtl::Variant GetAsVariant() const;

    // ---- Comparison and arithmetic ---------------------------------------------
    // This value against other (CompareValueBuffers); folded unless raw_codes.
    // With partial, texts compare only over other's length (prefix search).
    TZEBCompareResult Compare(const TZEBVariant& other, bool raw_codes = false,
                              bool case_insensitive = false, bool partial = false) const;

    // self := self op other, in the common storage type of the two (arithmetic
    // promotion). An integer result that its type cannot hold raises
    // EZEBException kIntegerOverflow "Integer overflow" instead of wrapping around;
    // floating-point overflow raises 30157 "Floating point overflow" and
    // invalid operations 30157 "Invalid floating point operation" (Divide
    // turns all of them into kDivisionError, as it does for division by zero). NULL
    // rules: see the definitions.
    void Add(const TZEBVariant& other);
    void Subtract(const TZEBVariant& other);
    void Multiply(const TZEBVariant& other);
    void Divide(const TZEBVariant& other);
    // Integers negate in their type: a negation the type cannot hold (the
    // most negative value of a signed type, any unsigned value but 0) raises
    // kIntegerOverflow "Integer overflow". Floats and money change sign, DATE negates the day
    // number, LOGICAL becomes its opposite; other types raise 30123.
    void Negate();

  private:
    enum class ArithmeticOp : std::uint8_t { Add, Subtract, Multiply, Divide };
    // self := self op other in the common type, both sides not NULL.
    void Calculate(const TZEBVariant& other, ArithmeticOp op);
    // Appends tail (no zero inside, not within this value's buffer) to the
    // 8-bit text value, which then has the given text type.
    void AppendAnsiText(std::string_view tail, TZEBStorageType storage_type);

    // Frees an owned buffer; the type stays, the value is NULL.
    void DropBuffer();
    // Takes the other's type, size and null flag with an owned copy of its
    // bytes.
    void AssignCopy(const TZEBVariant& other);
    void CopyBuffer(const void* buffer, std::int32_t size, TZEBStorageType storage_type);

    // Takes ownership of block as the new value of the given type.
    void Adopt(MemBlock block, std::int32_t size, TZEBStorageType storage_type);
    // Stores a value of a fixed-size type, reusing an owned buffer of that
    // size.
    void StoreOwned(TZEBStorageType storage_type, const void* bytes, std::int32_t size);
    // The typed setters of the fixed-size types.
    void SetScalar(TZEBStorageType type, const void* bytes, std::int32_t size);
    // The value replaced by the bytes of a fixed-size type, in the buffer it
    // owns when they fit.
    void ReplaceWithScalar(TZEBStorageType type, const void* bytes, std::int32_t size);
    // The value converted into a fixed-size type (NULL raises kValueIsNull).
    TZEBScalarValue ScalarAs(TZEBStorageType type) const;

    TZEBStorageType storage_type_ = TZEBStorageType::None;
    std::int32_t size_ = 0;
    // Bytes of the owned buffer (0 when there is none or it is borrowed).
    std::int32_t capacity_ = 0;
    void* data_ = nullptr;
    bool is_reference_ = false;
    std::uint8_t null_flag_ = kNullFlag;
};

}  // namespace zeb
