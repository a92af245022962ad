/*
 * Holds one engine value of one storage type in a MemoryManager buffer that the variant either
 * owns or borrows, or marks it NULL. Most changes to the value go through a few private steps:
 * StoreOwned refills an owned buffer in place when Fits allows it, Adopt swaps in a freshly
 * allocated block, and DropBuffer frees an owned one. Typed setters build the little-endian bytes
 * on the stack and pass them to SetScalar, which converts them into a type the variant already
 * holds. Getters read through ScalarAs or the text converters, and two getters read common integer
 * and float types directly. The stream form, casts, platform variants and comparison all work on
 * the same fields, with data_, size_, capacity_, is_reference_ and null_flag_ kept consistent by
 * each step.
 */
#include "engine/core/zeb_variant.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "engine/core/byte_order.h"
#include "engine/core/core_error_codes.h"
#include "engine/core/memory_manager.h"
#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_stream.h"

namespace zeb {
namespace {

using S = TZEBStorageType;

// A number in its little-endian in-memory form.
template <typename T>
std::array<unsigned char, sizeof(T)> LittleEndian(T value) {
    // StoreLE fills the array, so its initial contents do not matter.
    std::array<unsigned char, sizeof(T)> bytes;
    StoreLE(bytes.data(), value);
    return bytes;
}

// Char and String count as 8-bit texts, and WideChar and WideString as 16-bit texts, in every text
// check below.
bool IsAnsi(S t) {
    return t == S::Char || t == S::String;
}
bool IsWide(S t) {
    return t == S::WideChar || t == S::WideString;
}

// Characters before the first zero, or the whole view when it has none: "ab\0c" gives 2.
std::size_t AnsiLength(std::string_view text) {
    const auto zero = text.find('\0');
    return zero == std::string_view::npos ? text.size() : zero;
}

std::size_t WideLength(std::u16string_view text) {
    const auto zero = text.find(u'\0');
    return zero == std::u16string_view::npos ? text.size() : zero;
}

// A 16-bit text in its little-endian in-memory form.
std::string WideBytes(std::u16string_view text, bool terminated) {
    std::string bytes((text.size() + (terminated ? 1 : 0)) * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) StoreU16(bytes.data() + 2 * i, text[i]);
    return bytes;
}

}  // namespace

// ---- Life ------------------------------------------------------------------------

TZEBVariant::TZEBVariant(const TZEBVariant& other) {
    // The default member initializers leave this a NULL of type None without a buffer, so
    // AssignCopy starts from an empty state.
    Assign(other, true);
}

TZEBVariant& TZEBVariant::operator=(const TZEBVariant& other) {
    // Into the buffer this value owns when the other's value fits it.
    if (this != &other) AssignCopy(other);
    return *this;
}

// The source keeps its storage type but is left a NULL without a buffer and without ownership, so
// its destructor frees nothing.
TZEBVariant::TZEBVariant(TZEBVariant&& other) noexcept
    : storage_type_(other.storage_type_),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      is_reference_(std::exchange(other.is_reference_, false)),
      null_flag_(std::exchange(other.null_flag_, kNullFlag)) {}

TZEBVariant& TZEBVariant::operator=(TZEBVariant&& other) noexcept {
    if (this != &other) {
        // This variant's own buffer is freed first, because it is overwritten by the other's
        // pointer below.
        if (data_ != nullptr && !is_reference_) MemoryManager().FreeNoThrow(data_);
        storage_type_ = other.storage_type_;
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        data_ = std::exchange(other.data_, nullptr);
        is_reference_ = std::exchange(other.is_reference_, false);
        null_flag_ = std::exchange(other.null_flag_, kNullFlag);
    }
    return *this;
}

TZEBVariant::~TZEBVariant() {
    // A borrowed buffer belongs to someone else and is never freed here.
    if (data_ != nullptr && !is_reference_) MemoryManager().FreeNoThrow(data_);
}

void TZEBVariant::DropBuffer() {
    void* buffer = std::exchange(data_, nullptr);
    // Ownership is read here because is_reference_ is cleared below.
    const bool owned = !is_reference_;
    size_ = 0;
    capacity_ = 0;
    is_reference_ = false;
    null_flag_ = kNullFlag;
    // The state is consistent before the free, which reports a damaged block.
    if (buffer != nullptr && owned) MemoryManager().FreeAndNillMem(buffer);
}

void TZEBVariant::Adopt(MemBlock block, std::int32_t size, TZEBStorageType storage_type) {
    // The old value is freed first and the new block is always owned. The capacity equals the
    // size, so a later value may reuse the block only when Fits allows it.
    DropBuffer();
    data_ = block.release();
    size_ = size;
    capacity_ = size;
    storage_type_ = storage_type;
    null_flag_ = 0;
}

namespace {

// Whether an owned buffer of capacity bytes takes a value of size bytes: it
// must hold it and not stay mostly unused (a long text followed by numbers).
bool Fits(std::int32_t capacity, std::int32_t size) {
    // The 64-bit product keeps 2 * size from overflowing. For example, a capacity of 40 takes a
    // size of 8 (40 <= 80), but a capacity of 100 does not, so a new block is allocated.
    return size <= capacity && capacity <= 2 * static_cast<std::int64_t>(size) + 64;
}

}  // namespace

void TZEBVariant::StoreOwned(TZEBStorageType storage_type, const void* bytes, std::int32_t size) {
    if (data_ != nullptr && !is_reference_ && Fits(capacity_, size)) {
        // The bytes may be the variant's own (a part of its value).
        std::memmove(data_, bytes, static_cast<std::size_t>(size));
        size_ = size;
        storage_type_ = storage_type;
        null_flag_ = 0;
        return;
    }
    // The copy is made before Adopt drops the old buffer, because bytes may point into that
    // buffer.
    MemBlock block(size);
    std::memcpy(block.get(), bytes, static_cast<std::size_t>(size));
    Adopt(std::move(block), size, storage_type);
}

void TZEBVariant::CopyBuffer(const void* buffer, std::int32_t size, TZEBStorageType storage_type) {
    // A null buffer or a size of 0 or less leaves a NULL of the given type.
    if (buffer == nullptr || size <= 0) {
        Reset(storage_type);
        return;
    }
    StoreOwned(storage_type, buffer, size);
}

void TZEBVariant::MakeOwned() {
    // An owned buffer or a missing one needs no copy.
    if (!is_reference_ || data_ == nullptr) return;
    MemBlock block(size_);
    std::memcpy(block.get(), data_, static_cast<std::size_t>(size_));
    // Adopt clears the null flag, so the saved flag keeps a borrowed NULL-flagged value NULL.
    const std::uint8_t flag = null_flag_;
    Adopt(std::move(block), size_, storage_type_);
    null_flag_ = flag;
}

void TZEBVariant::TruncateText(std::size_t length) {
    const std::size_t unit = IsWide(storage_type_) ? 2 : 1;
    // The count of bytes includes the terminator: a wide text cut to 3 characters needs (3 + 1) *
    // 2 = 8 bytes.
    const std::size_t needed = (length + 1) * unit;
    // Guards against a text longer than the 32-bit size of a value.
    if (needed > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw EZEBException(core_error::kAllocationSizeInvalid,
                            {static_cast<std::int64_t>(needed)});
    const auto size = static_cast<std::int32_t>(needed);
    // After MakeOwned, a formerly borrowed value has a capacity equal to its size, so the check
    // below compares against the copy.
    MakeOwned();
    if (data_ == nullptr || size > capacity_) {
        // A text that filled its whole buffer gets room for its terminator.
        MemBlock block(size);
        if (data_ != nullptr)
            std::memcpy(block.get(), data_, static_cast<std::size_t>(std::min(size_, size)));
        Adopt(std::move(block), size, storage_type_);
    }
    auto* bytes = static_cast<unsigned char*>(data_);
    // One or two zero bytes end the text after length characters; the bytes past them stay in the
    // buffer but fall outside size_.
    for (std::size_t i = 0; i < unit; ++i) bytes[length * unit + i] = 0;
    size_ = size;
    null_flag_ = 0;
}

void TZEBVariant::CheckNotNull() const {
    if (IsNull()) throw EZEBException(core_error::kValueIsNull);
}

void TZEBVariant::AssignCopy(const TZEBVariant& other) {
    if (this == &other) {
        // Borrowing from oneself would leave nobody owning the buffer.
        MakeOwned();
        return;
    }
    // For a source without bytes, only its type and null flag are taken, and no buffer is kept.
    // Because data_ stays null, IsNull reports NULL whatever size_ holds.
    if (other.data_ == nullptr || other.size_ <= 0) {
        Reset(TZEBStorageType::None);
        storage_type_ = other.storage_type_;
        null_flag_ = other.null_flag_;
        if (other.data_ != nullptr) size_ = other.size_;
        return;
    }
    if (data_ != nullptr && !is_reference_ && Fits(capacity_, other.size_)) {
        // The other may borrow this very buffer.
        std::memmove(data_, other.data_, static_cast<std::size_t>(other.size_));
    } else {
        // The copy is taken before DropBuffer, because the other may borrow this variant's buffer
        // when it does not fit.
        MemBlock copy(other.size_);
        std::memcpy(copy.get(), other.data_, static_cast<std::size_t>(other.size_));
        DropBuffer();
        data_ = copy.release();
        // The new block is exactly the other's size.
        capacity_ = other.size_;
    }
    storage_type_ = other.storage_type_;
    size_ = other.size_;
    null_flag_ = other.null_flag_;
}

bool TZEBVariant::GetBuffer(void* buffer, std::int32_t buffer_size) const {
    // NULL returns false without touching buffer.
    if (IsNull()) return false;
    const auto* bytes = static_cast<const unsigned char*>(data_);
    // An empty text is no value: the caller stores NULL.
    if (IsAnsi(storage_type_) && (size_ <= 1 || bytes[0] == 0)) return false;
    // A wide text of only its two-byte terminator, or one whose first character is zero, counts as
    // empty.
    if (IsWide(storage_type_) && (size_ <= 2 || (bytes[0] == 0 && bytes[1] == 0))) return false;
    // A buffer_size of -1 skips the size check, and the caller must then supply at least Size()
    // bytes.
    if (buffer_size != -1 && buffer_size < size_)
        throw EZEBException(core_error::kValueBufferTooSmall);
    std::memcpy(buffer, data_, static_cast<std::size_t>(size_));
    return true;
}

void TZEBVariant::ChangeDataType(TZEBStorageType storage_type) {
    // A NULL needs no conversion and only takes the new type without a buffer.
    if (IsNull()) {
        Reset(storage_type);
        return;
    }
    try {
        CastTo(storage_type);
    } catch (const EZEBException& e) {
        // Only these two native error codes are turned into a NULL of the new type; every other
        // error is raised again unchanged.
        if (e.NativeError() != 30051 && e.NativeError() != 30052) throw;
        Reset(storage_type);
    }
}

void TZEBVariant::CastTo(TZEBStorageType storage_type) {
    // The same type is left untouched, including its null flag and any borrowed buffer.
    if (storage_type == storage_type_) return;
    if (IsNull()) {
        Reset(storage_type);
        return;
    }
    if (IsScalarStorageType(storage_type)) {
        // A number or date converts on the stack and refills the buffer.
        const TZEBScalarValue value = ConvertToScalar(data_, size_, storage_type_, storage_type);
        StoreOwned(storage_type, value.data(), value.Size);
        return;
    }
    std::int32_t result_size = 0;
    // The converter reports the size of the block it returns through result_size.
    MemBlock result = ConvertValue(data_, size_, storage_type_, result_size, storage_type);
    Adopt(std::move(result), result_size, storage_type);
}

std::int32_t TZEBVariant::GetStringLength() const noexcept {
    if (IsNull()) return -1;
    // Texts count their terminator: an 8-bit "abc" has a size of 4 and gives 3, and a wide u"ab"
    // has a size of 6 and gives 2.
    if (IsAnsi(storage_type_)) return size_ - 1;
    if (IsWide(storage_type_)) return size_ / 2 - 1;
    return -1;
}

// ---- Stream form -------------------------------------------------------------------

void TZEBVariant::SaveToStream(rtl::TStream& stream) const {
    // A value of no bytes (a borrowed empty buffer) is written as NULL: the
    // reader refuses a size of 0.
    const bool null = IsNull() || size_ <= 0;
    // The type and null bytes are written one at a time, so that each failure raises its own error
    // code.
    unsigned char head[2] = {static_cast<unsigned char>(storage_type_),
                             static_cast<unsigned char>(null ? kNullFlag : 0)};
    WriteStreamBuffer(&head[0], 1, stream, core_error::kValueTypeNotWritten);
    WriteStreamBuffer(&head[1], 1, stream, core_error::kValueNullFlagNotWritten);
    if (null) return;
    unsigned char size[4];
    // A NULL ends after the two head bytes; otherwise the size and then the bytes of the value
    // follow.
    StoreU32(size, static_cast<std::uint32_t>(size_));
    WriteStreamBuffer(size, 4, stream, core_error::kValueSizeNotWritten);
    WriteStreamBuffer(data_, size_, stream, core_error::kValueDataNotWritten);
}

void TZEBVariant::LoadFromStream(rtl::TStream& stream) {
    // The variant starts as a NULL of type None, so a read that raises leaves no part of the old
    // value.
    Reset(TZEBStorageType::None);
    unsigned char type = 0;
    ReadStreamBuffer(&type, 1, stream, core_error::kValueTypeNotRead);
    // Guards against a damaged type byte that no later operation could handle.
    if (type > kStorageTypeCount)
        throw EZEBException(core_error::kValueTypeInvalidInStream,
                            {static_cast<int>(type), stream.Position() - 1});
    const auto storage_type = static_cast<TZEBStorageType>(type);
    unsigned char null_byte = 0;
    ReadStreamBuffer(&null_byte, 1, stream, core_error::kValueNullFlagNotRead);
    // Any nonzero null byte counts as NULL, and no size or data follows it in the stream.
    if (null_byte != 0) {
        storage_type_ = storage_type;
        return;
    }
    unsigned char size_bytes[4];
    ReadStreamBuffer(size_bytes, 4, stream, core_error::kValueSizeNotRead);
    const std::uint32_t size = LoadU32(size_bytes);
    // The position is taken after the size bytes, so the check below compares the value against
    // the bytes that remain. For example, at position 10 in a 20-byte stream, a size of 12 raises.
    const std::int64_t position = stream.Position();
    const std::int64_t stream_size = stream.Size();
    // Guards against a damaged size asking for a negative or huge buffer: the
    // value can be no larger than what the stream still holds.
    if (size == 0 || size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
        static_cast<std::int64_t>(size) > stream_size - position)
        throw EZEBException(core_error::kValueSizeBeyondStream,
                            {static_cast<std::int64_t>(size), position, stream_size});
    // Guards against a number of the wrong width, which its readers would overrun.
    // BLOB values are free in size: a record's BLOB reference or a text's bytes.
    if (IsScalarStorageType(storage_type)) {
        // Fixed-size types must have exactly the width that GetStorageTypeBufferSize reports.
        const std::int32_t expected = GetStorageTypeBufferSize(storage_type, 0);
        if (static_cast<std::int32_t>(size) != expected)
            throw EZEBException(
                core_error::kValueSizeInvalidForType,
                {static_cast<std::int64_t>(size), GetStorageTypeName(storage_type)});
    }
    MemBlock block(size);
    ReadStreamBuffer(block.get(), static_cast<std::int32_t>(size), stream,
                     core_error::kValueTextNotRead);
    // Guards against a text without its terminating zero, which every reader
    // of the value would run past.
    const auto* bytes = block.as<const unsigned char>();
    // The size < 2 test comes first, so bytes[size - 2] is never read before the block starts. A
    // wide text must also have an even size and end in two zero bytes.
    const bool unterminated =
        (IsAnsi(storage_type) && bytes[size - 1] != 0) ||
        (IsWide(storage_type) &&
         (size < 2 || size % 2 != 0 || bytes[size - 1] != 0 || bytes[size - 2] != 0));
    if (unterminated) throw EZEBException(core_error::kValueTextInvalidInStream, {position});
    Adopt(std::move(block), static_cast<std::int32_t>(size), storage_type);
}

// ---- Typed setters ----------------------------------------------------------------

void TZEBVariant::SetScalar(TZEBStorageType type, const void* bytes, std::int32_t size) {
    // An untyped variant takes the setter's type, and a typed one keeps its own.
    const S own = storage_type_ == S::None ? type : storage_type_;
    if (own == type) {
        StoreOwned(type, bytes, size);
        return;
    }
    std::int32_t result_size = 0;
    // The setter's bytes are converted into the variant's type: SetAsInteger(42) on a STRING
    // variant stores the text "42" in a new block.
    MemBlock result = ConvertValue(bytes, size, type, result_size, own);
    Adopt(std::move(result), result_size, own);
}

void TZEBVariant::SetAsString(std::string_view value) {
    const S own = storage_type_ == S::None ? S::String : storage_type_;
    // The text is cut at its first zero, so "ab\0c" stores "ab".
    const std::string_view text = value.substr(0, AnsiLength(value));
    // An empty text leaves a NULL that keeps the type, and any owned buffer is freed.
    if (text.empty()) {
        Reset(own);
        return;
    }
    // The length check keeps size + 1 within the 32-bit size of a value.
    if (IsAnsi(own) &&
        text.size() < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        const auto size = static_cast<std::int32_t>(text.size() + 1);
        // In-place reuse also requires that the text lies wholly outside the owned buffer, because
        // memcpy must not copy overlapping bytes.
        if (data_ != nullptr && !is_reference_ && Fits(capacity_, size) &&
            (text.data() + text.size() <= static_cast<const char*>(data_) ||
             text.data() >= static_cast<const char*>(data_) + capacity_)) {
            // Refilled in place; the text is not the variant's own.
            std::memcpy(data_, text.data(), text.size());
            static_cast<char*>(data_)[text.size()] = '\0';
            size_ = size;
            storage_type_ = own;
            null_flag_ = 0;
            return;
        }
        // Texts that overlap the buffer or do not fit go into a new exact-size block with a zero
        // written after them.
        MemBlock block(size);
        std::memcpy(block.get(), text.data(), text.size());
        block.as<char>()[text.size()] = '\0';
        Adopt(std::move(block), size, own);
        return;
    }
    std::int32_t result_size = 0;
    // Non-text types get the bare characters without a terminator, and ConvertValue turns them
    // into the variant's type.
    MemBlock result = ConvertValue(text.data(), static_cast<std::int32_t>(text.size()), S::String,
                                   result_size, own);
    Adopt(std::move(result), result_size, own);
}

void TZEBVariant::SetAsWideString(std::u16string_view value) {
    const S own = storage_type_ == S::None ? S::WideString : storage_type_;
    const std::u16string_view text = value.substr(0, WideLength(value));
    if (text.empty()) {
        Reset(own);
        return;
    }
    // The terminator is added only when the target is a wide text, because ConvertValue takes the
    // bare characters.
    const std::string bytes = WideBytes(text, IsWide(own));
    if (IsWide(own)) {
        // A wide value is always stored in a new block, and any owned buffer is freed by Adopt.
        MemBlock block(static_cast<std::int64_t>(bytes.size()));
        std::memcpy(block.get(), bytes.data(), bytes.size());
        Adopt(std::move(block), static_cast<std::int32_t>(bytes.size()), own);
        return;
    }
    std::int32_t result_size = 0;
    MemBlock result = ConvertValue(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                   S::WideString, result_size, own);
    Adopt(std::move(result), result_size, own);
}

void TZEBVariant::SetAsShortInt(std::int8_t value) {
    const auto b = LittleEndian(value);
    // Each setter builds its bytes on the stack, and SetScalar copies them before returning.
    SetScalar(S::ShortInt, b.data(), b.size());
}

void TZEBVariant::SetAsSmallInt(std::int16_t value) {
    const auto b = LittleEndian(value);
    SetScalar(S::SmallInt, b.data(), b.size());
}

void TZEBVariant::SetAsInteger(std::int32_t value) {
    const auto b = LittleEndian(value);
    SetScalar(S::Integer, b.data(), b.size());
}

// Unlike SetAsInteger, the variant's previous type is dropped: the value always becomes an
// INTEGER.
void TZEBVariant::ReplaceWithInteger(std::int32_t value) {
    const auto b = LittleEndian(value);
    ReplaceWithScalar(S::Integer, b.data(), b.size());
}

void TZEBVariant::ReplaceWithDouble(double value) {
    const auto b = LittleEndian(value);
    ReplaceWithScalar(S::Float, b.data(), b.size());
}

void TZEBVariant::ReplaceWithScalar(TZEBStorageType type, const void* bytes, std::int32_t size) {
    // An owned buffer that fits is overwritten, and the type changes with the value; the same copy
    // serves ReplaceWithDouble.
    if (data_ != nullptr && !is_reference_ && Fits(capacity_, size)) {
        std::memcpy(data_, bytes, static_cast<std::size_t>(size));
        size_ = size;
        storage_type_ = type;
        null_flag_ = 0;
        return;
    }
    // Resetting to None makes SetScalar take the given type instead of converting. The kept buffer
    // already failed Fits, so StoreOwned allocates.
    ResetKeepingBuffer(S::None);
    SetScalar(type, bytes, size);
}

void TZEBVariant::SetAsLargeInt(std::int64_t value) {
    const auto b = LittleEndian(value);
    SetScalar(S::LargeInt, b.data(), b.size());
}

void TZEBVariant::SetAsByte(std::uint8_t value) {
    const auto b = LittleEndian(value);
    SetScalar(S::Byte, b.data(), b.size());
}

void TZEBVariant::SetAsWord(std::uint16_t value) {
    const auto b = LittleEndian(value);
    SetScalar(S::Word, b.data(), b.size());
}

void TZEBVariant::SetAsCardinal(std::uint32_t value) {
    const auto b = LittleEndian(value);
    SetScalar(S::Cardinal, b.data(), b.size());
}

void TZEBVariant::SetAsSingle(float value) {
    const auto b = LittleEndian(value);
    SetScalar(S::Single, b.data(), b.size());
}

void TZEBVariant::SetAsDouble(double value) {
    const auto b = LittleEndian(value);
    SetScalar(S::Float, b.data(), b.size());
}

void TZEBVariant::SetAsExtended(long double value) {
    // The extended value takes 10 bytes in the form StoreExtended writes, whatever sizeof(long
    // double) is on the platform.
    unsigned char b[10];
    StoreExtended(b, value);
    SetScalar(S::Extended, b, 10);
}

void TZEBVariant::SetAsDateNumber(std::int32_t day_number) {
    const auto b = LittleEndian(day_number);
    SetScalar(S::Date, b.data(), b.size());
}

void TZEBVariant::SetAsDate(rtl::TDateTime value) {
    // PackDate turns the platform date into the day number that DATE stores.
    SetAsDateNumber(PackDate(value));
}

void TZEBVariant::SetAsTimeNumber(std::int32_t milliseconds) {
    const auto b = LittleEndian(milliseconds);
    SetScalar(S::Time, b.data(), b.size());
}

void TZEBVariant::SetAsTime(rtl::TDateTime value) {
    SetAsTimeNumber(PackTime(value));
}

void TZEBVariant::SetAsDateTimeRecord(const TZEBDateTime& value) {
    // The date's day number fills the first four bytes and the time fills the next four, the same
    // layout GetAsDateTimeRecord reads.
    unsigned char b[8];
    StoreI32(b, value.Date);
    StoreI32(b + 4, value.Time);
    SetScalar(S::DateTime, b, 8);
}

void TZEBVariant::SetAsDateTime(rtl::TDateTime value) {
    SetAsDateTimeRecord(PackDateTime(value));
}

void TZEBVariant::SetAsBoolean(bool value) {
    // True is stored as the 16-bit -1 and false as 0, so GetAsBoolean treats any nonzero value as
    // true.
    const auto b = LittleEndian<std::int16_t>(value ? -1 : 0);
    SetScalar(S::Logical, b.data(), b.size());
}

void TZEBVariant::SetAsCurrency(double value) {
    const auto b = LittleEndian(value);
    SetScalar(S::Currency, b.data(), b.size());
}

// ---- Typed getters -----------------------------------------------------------------

TZEBScalarValue TZEBVariant::ScalarAs(TZEBStorageType type) const {
    // A NULL raises before any conversion; a failed conversion raises from ConvertToScalar.
    CheckNotNull();
    return ConvertToScalar(data_, size_, storage_type_, type);
}

std::string TZEBVariant::GetAsString() const {
    // Text getters return an empty string for NULL instead of raising.
    if (IsNull()) return {};
    if (IsAnsi(storage_type_)) {
        const auto* text = static_cast<const char*>(data_);
        // The stored size counts the terminator, so the length is taken up to the first zero.
        return std::string(text, AnsiLength({text, static_cast<std::size_t>(size_)}));
    }
    // Non-text types are formatted by the converter.
    return ConvertToAnsiText(data_, size_, storage_type_);
}

std::u16string TZEBVariant::GetAsWideString() const {
    if (IsNull()) return {};
    return ConvertToWideText(data_, size_, storage_type_);
}

std::int8_t TZEBVariant::GetAsShortInt() const {
    // Each getter converts into its own fixed-size type and then reads the bytes.
    return LoadI8(ScalarAs(S::ShortInt).data());
}
std::int16_t TZEBVariant::GetAsSmallInt() const {
    return LoadI16(ScalarAs(S::SmallInt).data());
}
std::int32_t TZEBVariant::GetAsInteger() const {
    return LoadI32(ScalarAs(S::Integer).data());
}
std::int64_t TZEBVariant::GetAsLargeInt() const {
    // Integers of any width fit as they are: join keys and counters read
    // this way per row, without the general conversion.
    if (null_flag_ == 0 && data_ != nullptr) {
        switch (storage_type_) {
            case S::ShortInt:
                if (size_ >= 1) return LoadI8(data_);
                break;
            case S::SmallInt:
                if (size_ >= 2) return LoadI16(data_);
                break;
            case S::Integer:
                if (size_ >= 4) return LoadI32(data_);
                break;
            case S::LargeInt:
                if (size_ >= 8) return LoadI64(data_);
                break;
            case S::Byte:
                if (size_ >= 1) return LoadU8(data_);
                break;
            case S::Word:
                if (size_ >= 2) return LoadU16(data_);
                break;
            case S::Cardinal:
                if (size_ >= 4) return LoadU32(data_);
                break;
            default:
                break;
        }
    }
    // Other types, including texts, floats and dates, go through ScalarAs, which raises for NULL.
    return LoadI64(ScalarAs(S::LargeInt).data());
}
std::uint8_t TZEBVariant::GetAsByte() const {
    return LoadU8(ScalarAs(S::Byte).data());
}
std::uint16_t TZEBVariant::GetAsWord() const {
    return LoadU16(ScalarAs(S::Word).data());
}
std::uint32_t TZEBVariant::GetAsCardinal() const {
    return LoadU32(ScalarAs(S::Cardinal).data());
}
float TZEBVariant::GetAsSingle() const {
    return LoadF32(ScalarAs(S::Single).data());
}
double TZEBVariant::GetAsDouble() const {
    // A float is read as it is, as every row of a float column is.
    if (storage_type_ == S::Float && null_flag_ == 0 && data_ != nullptr && size_ >= 8)
        return LoadF64(data_);
    return LoadF64(ScalarAs(S::Float).data());
}
long double TZEBVariant::GetAsExtended() const {
    return LoadExtended(ScalarAs(S::Extended).data());
}
std::int32_t TZEBVariant::GetAsDateNumber() const {
    return LoadI32(ScalarAs(S::Date).data());
}
std::int32_t TZEBVariant::GetAsTimeNumber() const {
    return LoadI32(ScalarAs(S::Time).data());
}

rtl::TDateTime TZEBVariant::GetAsDate() const {
    const std::int32_t day = GetAsDateNumber();
    // The empty date reads as 0.0 instead of being unpacked.
    return day == kEmptyDate ? 0.0 : UnpackDate(day);
}

rtl::TDateTime TZEBVariant::GetAsTime() const {
    return UnpackTime(GetAsTimeNumber());
}

TZEBDateTime TZEBVariant::GetAsDateTimeRecord() const {
    const TZEBScalarValue value = ScalarAs(S::DateTime);
    // The time is read from bytes 4 to 7 of the record.
    return {LoadI32(value.data()), LoadI32(value.Bytes.data() + 4)};
}

rtl::TDateTime TZEBVariant::GetAsDateTime() const {
    const TZEBDateTime value = GetAsDateTimeRecord();
    // With the empty date, only the time part is unpacked.
    if (value.Date == kEmptyDate) return UnpackTime(value.Time);
    return UnpackDateTime(value);
}

bool TZEBVariant::GetAsBoolean() const {
    // Any nonzero 16-bit value reads as true, not only -1.
    return LoadI16(ScalarAs(S::Logical).data()) != 0;
}
double TZEBVariant::GetAsCurrency() const {
    return LoadF64(ScalarAs(S::Currency).data());
}

// ---- Platform variants ----------------------------------------------------------------

void TZEBVariant::SetAsVariant(const rtl::Variant& value) {
    // The platform variant's type number selects the typed setter; each setter then stores into
    // the variant's existing type when it has one.
    const rtl::TVarType type = value.VarType();
    switch (type) {
        case rtl::varEmpty:
        case rtl::varNull:
            // SetNull keeps the storage type and any buffer for a later setter.
            SetNull();
            return;
        case rtl::varSmallint:
            // Smaller integer types are narrowed with static_cast from the variant's integer.
            SetAsSmallInt(static_cast<std::int16_t>(value.AsInteger()));
            return;
        case rtl::varInteger:
            SetAsInteger(value.AsInteger());
            return;
        case rtl::varSingle:
            SetAsSingle(static_cast<float>(value.AsDouble()));
            return;
        case rtl::varDouble:
            SetAsDouble(value.AsDouble());
            return;
        case rtl::varCurrency:
            SetAsCurrency(value.AsCurrency().ToDouble());
            return;
        case rtl::varDate:
            SetAsDateTime(value.AsDateTime());
            return;
        case rtl::varOleStr:
            SetAsWideString(value.AsWideString());
            return;
        case rtl::varBoolean:
            SetAsBoolean(value.AsBoolean());
            return;
        case rtl::varShortInt:
            SetAsShortInt(static_cast<std::int8_t>(value.AsInteger()));
            return;
        case rtl::varByte:
            SetAsByte(static_cast<std::uint8_t>(value.AsInteger()));
            return;
        case rtl::varWord:
            SetAsWord(static_cast<std::uint16_t>(value.AsInteger()));
            return;
        case rtl::varLongWord:
            // The value is read as a 64-bit integer so that values above the 32-bit signed maximum
            // keep their value.
            SetAsCardinal(static_cast<std::uint32_t>(value.AsInt64()));
            return;
        case rtl::varInt64:
            SetAsLargeInt(value.AsInt64());
            return;
        default:
            break;
    }
    // The string variant types of the platform (varString and its kin).
    if (type >= rtl::varString && type <= rtl::varString + 31) {
        SetAsString(value.AsString());
        return;
    }
    // The unsupported type number is reported as text.
    throw EZEBException(core_error::kVariantTypeNotStored, {std::to_string(type)});
}

rtl::Variant TZEBVariant::GetAsVariant() const {
    // NULL gives the platform Null of any storage type, before the type switch.
    if (IsNull()) return rtl::Variant::Null();
    switch (storage_type_) {
        case S::Char:
        case S::String:
            return rtl::Variant(GetAsString());
        case S::WideChar:
        case S::WideString:
            return rtl::Variant(GetAsWideString());
        case S::ShortInt:
            return rtl::Variant::FromShortInt(GetAsShortInt());
        case S::SmallInt:
            return rtl::Variant::FromSmallint(GetAsSmallInt());
        case S::Integer:
            return rtl::Variant(GetAsInteger());
        case S::LargeInt:
            return rtl::Variant::FromInt64(GetAsLargeInt());
        case S::Byte:
            return rtl::Variant::FromByte(GetAsByte());
        case S::Word:
            return rtl::Variant::FromWord(GetAsWord());
        case S::Cardinal:
            return rtl::Variant::FromLongWord(GetAsCardinal());
        case S::Single:
        case S::Float:
        case S::Extended:
        case S::Currency:
            // SINGLE, EXTENDED and CURRENCY go through GetAsDouble, which converts them into a
            // double.
            return rtl::Variant(GetAsDouble());
        case S::Date:
            return rtl::Variant::FromDate(GetAsDate());
        case S::Time:
            return rtl::Variant::FromDate(GetAsTime());
        case S::DateTime:
            return rtl::Variant::FromDate(GetAsDateTime());
        case S::Logical:
            return rtl::Variant(GetAsBoolean());
        default:
            break;
    }
    // BLOB included: a BLOB value holds either a record's BLOB reference or the
    // bytes of a text, and neither is a value a caller could use.
    throw EZEBException(core_error::kVariantTypeNotLoaded, {GetStorageTypeName(storage_type_)});
}

// ---- Comparison ---------------------------------------------------------------------

TZEBCompareResult TZEBVariant::Compare(const TZEBVariant& other, bool raw_codes,
                                       bool case_insensitive, bool partial) const {
    // When other is NULL or not a text, GetStringLength gives -1 and the length is not limited.
    const std::int32_t max_length = partial ? other.GetStringLength() : -1;
    // Both null states and both sizes are passed on, so CompareValueBuffers can handle NULL and
    // buffers without terminators.
    const TZEBCompareResult result =
        CompareValueBuffers(data_, other.data_, storage_type_, other.storage_type_, IsNull(),
                            other.IsNull(), max_length, case_insensitive, size_, other.size_);
    // With raw_codes the result of CompareValueBuffers is returned as it is; otherwise it goes
    // through FoldCompareResult.
    return raw_codes ? result : FoldCompareResult(result);
}

}  // namespace zeb
