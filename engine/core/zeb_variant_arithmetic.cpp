// Arithmetic of TZEBVariant: self := self op other in the common storage type
// of the two values.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "engine/core/byte_order.h"
#include "engine/core/core_error_codes.h"
#include "engine/core/value_compare.h"
#include "engine/core/value_conversion.h"
#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_variant.h"

namespace zeb {
namespace {

using S = TZEBStorageType;

constexpr std::int64_t kMSecsPerDay = 86400000;

// The operations in the order of their error codes 30124 to 30127.
enum class Op { Add, Subtract, Multiply, Divide };

[[noreturn]] void RaiseNotNumeric(Op op) {
    static constexpr const char* kSymbols[] = {"+", "-", "*", "/"};
    const int index = static_cast<int>(op);
    throw EZEBException(core_error::kArithmeticOperandNotNumeric.Code + index,
                        "Not numeric argument in numeric operator '%s'", {kSymbols[index]});
}

// A failure the platform would have raised inside a division, reported as
// 30128 with the platform's text.
[[noreturn]] void RaiseDivisionError(const char* platform_message) {
    throw EZEBException(core_error::kDivisionError, {platform_message});
}

bool IsInteger(S t) {
    return t >= S::ShortInt && t <= S::Cardinal;
}
bool IsText(S t) {
    return t >= S::Char && t <= S::WideString;
}
bool IsAnsi(S t) {
    return t == S::Char || t == S::String;
}

// An 8-bit text value up to its terminating zero, within its size.
std::string_view AnsiTextView(const void* data, std::int32_t size) {
    if (data == nullptr || size <= 0) return {};
    const auto* text = static_cast<const char*>(data);
    return {text, ::strnlen(text, static_cast<std::size_t>(size))};
}

// Types Negate handles.
bool IsNegatable(S t) {
    return IsInteger(t) || (t >= S::Single && t <= S::Extended) || t == S::Currency ||
           t == S::Date || t == S::Logical;
}

int WidthOf(S t) {
    switch (t) {
        case S::ShortInt:
        case S::Byte:
            return 8;
        case S::SmallInt:
        case S::Word:
            return 16;
        case S::Integer:
        case S::Cardinal:
        case S::Date:
        case S::Time:
            return 32;
        default:
            return 64;
    }
}

bool IsSigned(S t) {
    return t <= S::LargeInt || t == S::Date || t == S::Time;
}

std::uint64_t MaskOf(int width) {
    return width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
}

std::uint64_t LoadBits(const void* p, int width) {
    switch (width) {
        case 8:
            return LoadU8(p);
        case 16:
            return LoadU16(p);
        case 32:
            return LoadU32(p);
        default:
            return LoadU64(p);
    }
}

void StoreBits(void* p, int width, std::uint64_t bits) {
    switch (width) {
        case 8:
            StoreU8(p, static_cast<std::uint8_t>(bits));
            break;
        case 16:
            StoreU16(p, static_cast<std::uint16_t>(bits));
            break;
        case 32:
            StoreU32(p, static_cast<std::uint32_t>(bits));
            break;
        default:
            StoreU64(p, bits);
            break;
    }
}

std::int64_t SignExtend(std::uint64_t bits, int width) {
    if (width == 64) return static_cast<std::int64_t>(bits);
    bits &= MaskOf(width);
    const std::uint64_t sign = std::uint64_t{1} << (width - 1);
    return static_cast<std::int64_t>((bits ^ sign) - sign);
}

// An engine error, so that a statement that overflows reports it as every
// other failure of the engine, with a code.
[[noreturn]] void RaiseIntegerOverflow() {
    throw EZEBException(core_error::kIntegerOverflow);
}

// Whether a sum, difference or product of two integers of the width leaves
// the range of the type; the exact result is computed in 64 bits, or checked
// by the compiler's overflow builtins at 64 bits.
bool IntegerOverflows(std::uint64_t a, std::uint64_t b, int width, bool is_signed, Op op) {
    if (is_signed) {
        const std::int64_t sa = SignExtend(a, width);
        const std::int64_t sb = SignExtend(b, width);
        std::int64_t r = 0;
        bool overflow = false;
        switch (op) {
            case Op::Add:
                overflow = __builtin_add_overflow(sa, sb, &r);
                break;
            case Op::Subtract:
                overflow = __builtin_sub_overflow(sa, sb, &r);
                break;
            default:
                overflow = __builtin_mul_overflow(sa, sb, &r);
                break;
        }
        if (overflow || width == 64) return overflow;
        const std::int64_t limit = std::int64_t{1} << (width - 1);
        return r < -limit || r >= limit;
    }
    const std::uint64_t mask = MaskOf(width);
    const std::uint64_t ua = a & mask;
    const std::uint64_t ub = b & mask;
    std::uint64_t r = 0;
    bool overflow = false;
    switch (op) {
        case Op::Add:
            overflow = __builtin_add_overflow(ua, ub, &r);
            break;
        case Op::Subtract:
            overflow = __builtin_sub_overflow(ua, ub, &r);
            break;
        default:
            overflow = __builtin_mul_overflow(ua, ub, &r);
            break;
    }
    return overflow || r > mask;
}

// Integer arithmetic in the width of the type, done on unsigned bits. With
// checked set (the integer types) a sum, difference or product the type
// cannot hold raises 30125 "Integer overflow", as ABS of the most negative value
// does, instead of wrapping into a plausible but wrong number; day numbers
// and milliseconds (checked false) keep wrapping in their 32 bits. A division
// by zero, or of the smallest value by -1 (a quotient the width cannot hold),
// raises.
std::uint64_t IntegerResult(std::uint64_t a, std::uint64_t b, int width, bool is_signed, Op op,
                            bool checked = false) {
    if (op != Op::Divide && checked && IntegerOverflows(a, b, width, is_signed, op))
        RaiseIntegerOverflow();
    switch (op) {
        case Op::Add:
            return a + b;
        case Op::Subtract:
            return a - b;
        case Op::Multiply:
            return a * b;
        case Op::Divide:
            break;
    }
    const std::uint64_t mask = MaskOf(width);
    if ((b & mask) == 0) RaiseDivisionError("Division by zero");
    if (!is_signed) return (a & mask) / (b & mask);
    const std::int64_t sa = SignExtend(a, width);
    const std::int64_t sb = SignExtend(b, width);
    if (sb == -1 && sa == SignExtend(std::uint64_t{1} << (width - 1), width))
        RaiseDivisionError("Integer overflow");
    return static_cast<std::uint64_t>(sa / sb);
}

// Floating-point arithmetic that never yields inf or NaN silently: overflow
// and invalid operations raise 30157 with the platform's texts (an engine
// error, as an integer overflow is), a division reports them as 30128.
template <typename F>
F FloatResult(F a, F b, Op op) {
    F result{};
    switch (op) {
        case Op::Add:
            result = a + b;
            break;
        case Op::Subtract:
            result = a - b;
            break;
        case Op::Multiply:
            result = a * b;
            break;
        case Op::Divide:
            if (b == 0) {
                if (a == 0 || std::isnan(a)) RaiseDivisionError("Invalid floating point operation");
                RaiseDivisionError("Floating point division by zero");
            }
            result = a / b;
            break;
    }
    if (std::isfinite(result)) return result;
    const bool invalid = std::isnan(result);
    if (op == Op::Divide)
        RaiseDivisionError(invalid ? "Invalid floating point operation"
                                   : "Floating point overflow");
    throw EZEBException(core_error::kFloatResultNotFinite,
                        invalid ? "Invalid floating point operation" : "Floating point overflow");
}

// Moves whole days out of the milliseconds once they reach a day (the carry
// of every operation); a difference also borrows a day for negative
// milliseconds, so that its time of day stays in 0 .. 86399999.
TZEBDateTime Carry(std::int64_t days, std::int64_t milliseconds, Op op) {
    if (milliseconds > kMSecsPerDay - 1) {
        days += milliseconds / kMSecsPerDay;
        milliseconds %= kMSecsPerDay;
    } else if (op == Op::Subtract && milliseconds < 0) {
        const std::int64_t borrowed = (kMSecsPerDay - 1 - milliseconds) / kMSecsPerDay;
        days -= borrowed;
        milliseconds += borrowed * kMSecsPerDay;
    }
    // The day number wraps in its 32 bits like every integer of a value.
    return {static_cast<std::int32_t>(SignExtend(static_cast<std::uint64_t>(days), 32)),
            static_cast<std::int32_t>(milliseconds)};
}

TZEBDateTime DateTimeResult(const TZEBDateTime& a, const TZEBDateTime& b, Op op) {
    const auto bits = [](std::int32_t v) { return static_cast<std::uint64_t>(std::int64_t{v}); };
    // Day numbers combine in their 32 bits, with wrap-around.
    const std::int64_t days =
        SignExtend(IntegerResult(bits(a.Date), bits(b.Date), 32, true, op), 32);
    std::int64_t ms = 0;
    switch (op) {
        case Op::Add:
            ms = std::int64_t{a.Time} + b.Time;
            break;
        case Op::Subtract:
            ms = std::int64_t{a.Time} - b.Time;
            break;
        case Op::Multiply:
            ms = std::int64_t{a.Time} * b.Time;
            break;
        case Op::Divide:
            ms = SignExtend(IntegerResult(bits(a.Time), bits(b.Time), 32, true, op), 32);
            break;
    }
    return Carry(days, ms, op);
}

}  // namespace

void TZEBVariant::Calculate(const TZEBVariant& other, ArithmeticOp arithmetic_op) {
    // ArithmeticOp lists the operations in the same order.
    const Op op = static_cast<Op>(arithmetic_op);
    const S common = GetCommonStorageType(storage_type_, other.storage_type_, false);

    if (IsText(common)) {
        if (op != Op::Add) RaiseNotNumeric(op);
        // The other side is read before this one changes: it may be this one.
        if (IsAnsi(common)) {
            std::string tail_copy;
            std::string_view tail;
            // The other's text is read where it lies unless it lies in this
            // value's buffer (the other may be this value, or borrow from it),
            // which the sum rewrites.
            const auto* own = static_cast<const char*>(data_);
            const auto* other_text = static_cast<const char*>(other.data_);
            const bool in_own_buffer = own != nullptr && other_text != nullptr &&
                                       other_text < own + std::max(size_, capacity_) &&
                                       own < other_text + other.size_;
            if (IsAnsi(other.storage_type_) && !in_own_buffer) {
                tail = AnsiTextView(other.data_, other.size_);
            } else {
                tail_copy = other.GetAsString();
                tail = tail_copy;
            }
            if (!IsAnsi(storage_type_)) CastTo(common);
            AppendAnsiText(tail, common);
        } else {
            const std::u16string tail = other.GetAsWideString();
            CastTo(common);
            const std::u16string text = GetAsWideString() + tail;
            std::string bytes((text.size() + 1) * 2, '\0');
            for (std::size_t i = 0; i < text.size(); ++i) StoreU16(bytes.data() + 2 * i, text[i]);
            SetBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), true, common);
        }
        return;
    }
    if (!IsScalarStorageType(common)) {
        // No common type: the cast reports the pair that does not convert.
        CastTo(common);
        RaiseNotNumeric(op);
    }

    // The commonest sums and products of a statement (a float column with a
    // float or integer) go without the general conversion.
    if (common == S::Float && storage_type_ == S::Float && data_ != nullptr && size_ >= 8 &&
        other.data_ != nullptr &&
        ((other.storage_type_ == S::Float && other.size_ >= 8) ||
         (other.storage_type_ == S::Integer && other.size_ >= 4))) {
        const double b = other.storage_type_ == S::Float
                             ? LoadF64(other.data_)
                             : static_cast<double>(LoadI32(other.data_));
        unsigned char bytes[8];
        StoreF64(bytes, FloatResult(LoadF64(data_), b, op));
        StoreOwned(S::Float, bytes, 8);
        return;
    }
    // So do two 32-bit integers (an integer column with a constant), checked
    // for overflow as below.
    if (common == S::Integer && storage_type_ == S::Integer && data_ != nullptr && size_ >= 4 &&
        other.storage_type_ == S::Integer && other.data_ != nullptr && other.size_ >= 4) {
        unsigned char bytes[4];
        StoreBits(bytes, 32,
                  IntegerResult(LoadBits(data_, 32), LoadBits(other.data_, 32), 32, true, op,
                                IsInteger(S::Integer)));
        StoreOwned(S::Integer, bytes, 4);
        return;
    }
    const TZEBScalarValue b =
        ConvertToScalar(other.data_, other.size_, other.storage_type_, common);
    CastTo(common);
    const void* a = data_;
    TZEBScalarValue result;
    result.Size = b.Size;
    switch (common) {
        case S::ShortInt:
        case S::SmallInt:
        case S::Integer:
        case S::LargeInt:
        case S::Byte:
        case S::Word:
        case S::Cardinal:
        case S::Date:
        case S::Time: {
            const int width = WidthOf(common);
            StoreBits(result.Bytes.data(), width,
                      IntegerResult(LoadBits(a, width), LoadBits(b.data(), width), width,
                                    IsSigned(common), op, IsInteger(common)));
            break;
        }
        case S::Single:
            StoreF32(result.Bytes.data(), FloatResult(LoadF32(a), LoadF32(b.data()), op));
            break;
        case S::Float:
        case S::Currency:
            StoreF64(result.Bytes.data(), FloatResult(LoadF64(a), LoadF64(b.data()), op));
            break;
        case S::Extended:
            StoreExtended(result.Bytes.data(),
                          FloatResult(LoadExtended(a), LoadExtended(b.data()), op));
            break;
        case S::DateTime: {
            const auto* pa = static_cast<const unsigned char*>(a);
            const TZEBDateTime r =
                DateTimeResult({LoadI32(pa), LoadI32(pa + 4)},
                               {LoadI32(b.data()), LoadI32(b.Bytes.data() + 4)}, op);
            StoreI32(result.Bytes.data(), r.Date);
            StoreI32(result.Bytes.data() + 4, r.Time);
            break;
        }
        case S::Logical: {
            // Sum, product and quotient of two Booleans are all their OR; a
            // difference adds the negated second one.
            const bool x = LoadI16(a) != 0;
            const bool y = LoadI16(b.data()) != 0;
            const bool r = op == Op::Subtract ? (x || !y) : (x || y);
            StoreI16(result.Bytes.data(), r ? -1 : 0);
            break;
        }
        default:
            RaiseNotNumeric(op);
    }
    StoreOwned(common, result.data(), result.Size);
}

void TZEBVariant::AppendAnsiText(std::string_view tail, TZEBStorageType storage_type) {
    const std::size_t head = AnsiTextView(data_, size_).size();
    const std::size_t total = head + tail.size() + 1;
    // Guards against a text longer than the 32-bit size of a value.
    if (total > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw EZEBException(core_error::kAllocationSizeInvalid, {static_cast<std::int64_t>(total)});
    const auto size = static_cast<std::int32_t>(total);
    if (data_ == nullptr || is_reference_ || size > capacity_) {
        MemBlock block(size);
        if (head > 0) std::memcpy(block.get(), data_, head);
        const std::uint8_t flag = null_flag_;
        Adopt(std::move(block), size, storage_type);
        null_flag_ = flag;
    }
    auto* text = static_cast<char*>(data_);
    std::memcpy(text + head, tail.data(), tail.size());
    text[head + tail.size()] = '\0';
    size_ = size;
    storage_type_ = storage_type;
}

void TZEBVariant::Add(const TZEBVariant& other) {
    if (other.IsNull()) {
        // "abc" + NULL keeps the text; every other sum with NULL is NULL.
        if (!IsStringType()) SetNull();
        return;
    }
    if (IsNull()) {
        if (IsStringType()) Assign(other, true);
        return;
    }
    Calculate(other, ArithmeticOp::Add);
}

// The sum with the negated operand, as the expression evaluator has always
// formed it, but computed in the common type of the two values: negating an
// unsigned operand in its own width first would wrap (10 - WORD 5 would be
// 65541).
void TZEBVariant::Subtract(const TZEBVariant& other) {
    if (other.IsNull()) {
        if (!IsStringType()) SetNull();
        return;
    }
    if (IsNull()) {
        if (IsStringType()) {
            Assign(other, true);
            Negate();
        }
        return;
    }
    if (!IsNegatable(other.storage_type_))
        throw EZEBException(core_error::kNegateNotNumeric,
                            {GetStorageTypeName(other.storage_type_)});
    Calculate(other, ArithmeticOp::Subtract);
}

void TZEBVariant::Multiply(const TZEBVariant& other) {
    if (other.IsNull()) {
        SetNull();
        return;
    }
    if (IsNull()) return;
    Calculate(other, ArithmeticOp::Multiply);
}

void TZEBVariant::Divide(const TZEBVariant& other) {
    if (other.IsNull()) {
        SetNull();
        return;
    }
    if (IsNull()) return;
    Calculate(other, ArithmeticOp::Divide);
}

void TZEBVariant::Negate() {
    if (IsNull()) return;
    const S type = storage_type_;
    TZEBScalarValue result;
    switch (type) {
        case S::ShortInt:
        case S::SmallInt:
        case S::Integer:
        case S::LargeInt:
        case S::Byte:
        case S::Word:
        case S::Cardinal:
        case S::Date: {
            const int width = WidthOf(type);
            const std::uint64_t bits = LoadBits(data_, width);
            // A negation the type cannot hold (the most negative value of a
            // signed type, every unsigned value but 0) is an overflow; day
            // numbers keep wrapping (the empty date stays the empty date).
            if (type != S::Date && IntegerOverflows(0, bits, width, IsSigned(type), Op::Subtract))
                RaiseIntegerOverflow();
            result.Size = width / 8;
            StoreBits(result.Bytes.data(), width, 0 - bits);
            break;
        }
        case S::Single:
            result.Size = 4;
            StoreF32(result.Bytes.data(), -LoadF32(data_));
            break;
        case S::Float:
        case S::Currency:
            result.Size = 8;
            StoreF64(result.Bytes.data(), -LoadF64(data_));
            break;
        case S::Extended:
            result.Size = 10;
            StoreExtended(result.Bytes.data(), -LoadExtended(data_));
            break;
        case S::Logical:
            result.Size = 2;
            StoreI16(result.Bytes.data(), LoadI16(data_) != 0 ? 0 : -1);
            break;
        default:
            throw EZEBException(core_error::kNegateNotNumeric, {GetStorageTypeName(type)});
    }
    StoreOwned(type, result.data(), result.Size);
}

}  // namespace zeb
