/*
 * Each factory creates a variant of one storage type and stores its value through the matching
 * setter. RawBool and Raw hand bytes straight to SetBuffer instead, so tests can pick the exact
 * stored form. Describe renders a variant as its storage type name plus value. It reads dates,
 * times, date-times, floats, currency and Booleans from the stored bytes with the byte-order
 * loaders, and formats floats with fixed English settings.
 */
#pragma once
// Helpers for the value tests: variants made in one line, and a text of a
// variant's type and value that does not depend on the locale, so that tables
// of conversions and operations can state their results plainly.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_variant.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/number_text.h"
#include "tests/support/engine/engine_error.h"

namespace zeb::testing {

using S = TZEBStorageType;

inline TZEBVariant Typed(S type) {
    return TZEBVariant(type);
}
inline TZEBVariant Str(std::string_view text) {
    TZEBVariant v(S::String);
    v.SetAsString(text);
    return v;
}
inline TZEBVariant Wide(std::u16string_view text) {
    TZEBVariant v(S::WideString);
    v.SetAsWideString(text);
    return v;
}
inline TZEBVariant Int(std::int32_t value) {
    TZEBVariant v(S::Integer);
    v.SetAsInteger(value);
    return v;
}
inline TZEBVariant Large(std::int64_t value) {
    TZEBVariant v(S::LargeInt);
    v.SetAsLargeInt(value);
    return v;
}
inline TZEBVariant Short(std::int8_t value) {
    TZEBVariant v(S::ShortInt);
    v.SetAsShortInt(value);
    return v;
}
inline TZEBVariant Small(std::int16_t value) {
    TZEBVariant v(S::SmallInt);
    v.SetAsSmallInt(value);
    return v;
}
inline TZEBVariant Byte(std::uint8_t value) {
    TZEBVariant v(S::Byte);
    v.SetAsByte(value);
    return v;
}
inline TZEBVariant Word(std::uint16_t value) {
    TZEBVariant v(S::Word);
    v.SetAsWord(value);
    return v;
}
inline TZEBVariant Card(std::uint32_t value) {
    TZEBVariant v(S::Cardinal);
    v.SetAsCardinal(value);
    return v;
}
inline TZEBVariant Sgl(float value) {
    TZEBVariant v(S::Single);
    v.SetAsSingle(value);
    return v;
}
inline TZEBVariant Dbl(double value) {
    TZEBVariant v(S::Float);
    v.SetAsDouble(value);
    return v;
}
inline TZEBVariant Ext(long double value) {
    TZEBVariant v(S::Extended);
    v.SetAsExtended(value);
    return v;
}
inline TZEBVariant Curr(double value) {
    TZEBVariant v(S::Currency);
    v.SetAsCurrency(value);
    return v;
}
inline TZEBVariant Bool(bool value) {
    TZEBVariant v(S::Logical);
    v.SetAsBoolean(value);
    return v;
}
// A LOGICAL holding the raw 16-bit value (any non-zero value is True).
inline TZEBVariant RawBool(std::int16_t raw) {
    // StoreI16 lays the raw value out in the engine's byte order before SetBuffer takes the two
    // bytes, so a test can supply any 16-bit pattern as a LOGICAL.
    unsigned char b[2];
    StoreI16(b, raw);
    TZEBVariant v;
    v.SetBuffer(b, 2, true, S::Logical);
    return v;
}
inline TZEBVariant Day(std::int32_t day_number) {
    TZEBVariant v(S::Date);
    v.SetAsDateNumber(day_number);
    return v;
}
inline TZEBVariant Ms(std::int32_t milliseconds) {
    TZEBVariant v(S::Time);
    v.SetAsTimeNumber(milliseconds);
    return v;
}
inline TZEBVariant Stamp(std::int32_t day_number, std::int32_t milliseconds) {
    TZEBVariant v(S::DateTime);
    // The record is day number then milliseconds, which Describe reads back as two 32-bit values
    // at offsets 0 and 4.
    v.SetAsDateTimeRecord({day_number, milliseconds});
    return v;
}
// BYTES, MEMO, BLOB and the like: the bytes as they are, no terminator added.
inline TZEBVariant Raw(S type, std::string_view bytes) {
    TZEBVariant v;
    // The size is narrowed to 32 bits for SetBuffer and nothing is appended, so Raw(S::Blob, "ab")
    // describes as BLOB 61 62.
    v.SetBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), true, type);
    return v;
}

// 2004-05-06 as an engine day number.
inline constexpr std::int32_t kMay6th2004 = 731707;

// "TYPE value": texts quoted (wide ones as UTF-8), floats with 15 digits and
// ".", DATE and TIME as their numbers, DATETIME as day/ms, byte types in hex.
inline std::string Describe(const TZEBVariant& v) {
    const std::string name(GetStorageTypeName(v.StorageType()));
    // Checked before any data is read, so a null of any type prints as its name plus NULL, e.g.
    // INTEGER NULL.
    if (v.IsNull()) return name + " NULL";
    const auto* bytes = static_cast<const unsigned char*>(v.Data());
    // Fixed English settings keep float output independent of any ScopedFormatSettings in force,
    // which is why FLOAT rows expect '.' even under German.
    const rtl::FormatSettings point = rtl::FormatSettings::English();
    switch (v.StorageType()) {
        case S::Char:
        case S::String:
            return name + " '" + v.GetAsString() + "'";
        case S::WideChar:
        case S::WideString:
            return name + " '" + rtl::WideToUtf8(v.GetAsWideString()) + "'";
        case S::ShortInt:
        case S::SmallInt:
        case S::Integer:
        case S::LargeInt:
            // Signed types go through GetAsLargeInt; the cast table relies on this printing
            // SHORTINT -1 as -1 rather than as its unsigned byte value.
            return name + " " + std::to_string(v.GetAsLargeInt());
        case S::Byte:
            return name + " " + std::to_string(v.GetAsByte());
        case S::Word:
            return name + " " + std::to_string(v.GetAsWord());
        case S::Cardinal:
            return name + " " + std::to_string(v.GetAsCardinal());
        case S::Single:
            return name + " " + rtl::FloatToStr(v.GetAsSingle(), point);
        case S::Float:
        case S::Currency:
            // FLOAT and CURRENCY are both read as an eight-byte double straight from the buffer.
            return name + " " + rtl::FloatToStr(LoadF64(bytes), point);
        case S::Extended:
            return name + " " + rtl::FloatToStr(LoadExtended(bytes), point);
        case S::Date:
        case S::Time:
            // DATE and TIME print their raw 32-bit numbers, a day number and milliseconds, so
            // 2004-05-06 shows as 731707 rather than as formatted text.
            return name + " " + std::to_string(LoadI32(bytes));
        case S::DateTime:
            return name + " " + std::to_string(LoadI32(bytes)) + "/" +
                   std::to_string(LoadI32(bytes + 4));
        case S::Logical:
            return name + (LoadI16(bytes) != 0 ? " True" : " False");
        default: {
            std::string text = name;
            // All other types, MEMO and BLOB among them, print each of their Size() bytes as '
            // %02X'; the four-char buffer fits the space, two digits and the terminator.
            for (std::int32_t i = 0; i < v.Size(); ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
                text += hex;
            }
            return text;
        }
    }
}

using testing_support::EngineErrorCode;

}  // namespace zeb::testing
