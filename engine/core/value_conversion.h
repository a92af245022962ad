#pragma once
// Conversion of a value from one storage type to another: every cast,
// comparison of different types and arithmetic operation of the engine goes
// through it.
//
// Texts follow the FormatSettings given (the process-wide ones by default):
// numbers print with its decimal separator, dates and times with its short
// date and long time formats. Texts are read back as numbers with "." as the
// decimal separator whatever the settings say (SQL literals and stored texts
// are written that way), except money, which follows the settings.
//
// Failures raise EZEBException:
//   kConversionFailed "Cannot cast from '%s' to '%s'"  a convertible pair whose value does
//         not convert (a text that does not parse, a date that does not
//         exist, a number outside the range of the target)
//   kConversionNotPossible "Cannot cast from '%s' to '%s'"  a pair that never converts
// with the storage type names of source and target. The source is never
// changed.

#include <array>
#include <cstdint>
#include <string>

#include "engine/core/data_types.h"
#include "engine/core/memory_manager.h"
#include "platform/rtl/format_settings.h"

namespace zeb {

// Numbers in SQL literals and stored texts: "." as the decimal separator
// whatever the user's settings say.
const rtl::FormatSettings& PointSettings();

// Converts the value at source (of source_size bytes, -1 when the size is not
// known: texts then run to their terminating zero) into a new MemoryManager
// block of result_size bytes, which the caller owns.
//
// Never convertible: a source of type None, BLOB, BYTES or VARBYTES; a target
// of type None, MEMO, WIDEMEMO, BYTES or VARBYTES; LOGICAL and CURRENCY to
// DATE, TIME and DATETIME; LOGICAL to CURRENCY; anything but a text to BLOB.
// A MEMO source is its bytes as 8-bit text, a WIDEMEMO source its bytes as
// 16-bit text. Equal types are copied.
MemBlock ConvertValue(const void* source, std::int32_t source_size, TZEBStorageType source_type,
                      std::int32_t& result_size, TZEBStorageType target_type,
                      const rtl::FormatSettings& settings = rtl::GlobalFormatSettings());

// The allocation-free forms behind ConvertValue, for callers that want the
// result as a C++ value: typed getters, comparisons and arithmetic.

// A value of a fixed-size storage type (SHORTINT to DATETIME, LOGICAL,
// CURRENCY) in its in-memory form.
struct TZEBScalarValue {
    std::array<unsigned char, 10> Bytes{};
    std::int32_t Size = 0;

    const void* data() const { return Bytes.data(); }
};

// True for the storage types a TZEBScalarValue holds.
constexpr bool IsScalarStorageType(TZEBStorageType t) {
    return (t >= TZEBStorageType::ShortInt && t <= TZEBStorageType::DateTime) ||
           t == TZEBStorageType::Logical || t == TZEBStorageType::Currency;
}

// target_type must be a scalar storage type.
TZEBScalarValue ConvertToScalar(const void* source, std::int32_t source_size,
                                TZEBStorageType source_type, TZEBStorageType target_type,
                                const rtl::FormatSettings& settings = rtl::GlobalFormatSettings());
// The value as 8-bit text (the conversion to STRING).
std::string ConvertToAnsiText(const void* source, std::int32_t source_size,
                              TZEBStorageType source_type,
                              const rtl::FormatSettings& settings = rtl::GlobalFormatSettings());
// The value as 16-bit text (the conversion to WIDESTRING).
std::u16string ConvertToWideText(const void* source, std::int32_t source_size,
                                 TZEBStorageType source_type,
                                 const rtl::FormatSettings& settings = rtl::GlobalFormatSettings());

}  // namespace zeb
