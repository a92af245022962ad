#pragma once
// The enumerations of the dataset model that the engine shares with it. Their
// ordinal numbers appear in messages ("Unknown DataType: '%s'" names a field
// type by number), so the order is fixed.

#include <cstdint>
#include <type_traits>

namespace db {

enum class TFieldType : std::uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
};

inline constexpr int kFieldTypeCount = static_cast<int>(TFieldType::ftFMTBcd) + 1;

// The field types whose values live in BLOB streams.
constexpr bool IsBlobFieldType(TFieldType t) {
    switch (t) {
        case TFieldType::ftBlob:
        case TFieldType::ftMemo:
        case TFieldType::ftGraphic:
        case TFieldType::ftFmtMemo:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary:
        case TFieldType::ftOraBlob:
        case TFieldType::ftOraClob:
            return true;
        default:
            return false;
    }
}

// Which record a dataset asks its cursor for.
enum class TGetMode { gmCurrent, gmNext, gmPrior };
// What the cursor answers.
enum class TGetResult { grOK, grBOF, grEOF, grError };

enum class TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};

// Position marks of a record buffer, in the order the model stores them.
enum class TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum class TUpdateMode { upWhereAll, upWhereChanged, upWhereKeyOnly };

enum class TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = std::uint8_t;  // bit set of TLocateOption

enum class TFilterOption { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = std::uint8_t;  // bit set of TFilterOption

enum class TIndexOption : std::uint8_t {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
    ixExpression = 16,
    ixNonMaintained = 32,
};
using TIndexOptions = std::uint8_t;  // bit set of TIndexOption

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// What a dataset tells its data sources and links.
enum class TDataEvent {
    deFieldChange,      // one field of the active record changed (field given)
    deRecordChange,     // the active record changed as a whole (field may be given)
    deDataSetChange,    // the record window was rebuilt
    deDataSetScroll,    // the record window scrolled (distance given)
    deLayoutChange,     // fields were added, removed or rearranged
    deUpdateRecord,     // links are asked to write their pending edits
    deUpdateState,      // the dataset state changed
    deCheckBrowseMode,  // the dataset is about to leave the active record
    dePropertyChange,   // a property that changes the structure changed
    deFieldListChange,  // the field list changed
    deFocusControl,     // the control of a field is asked to take the focus
};

// How Resync rebuilds the record window.
enum class TResyncMode : std::uint8_t { rmExact = 1, rmCenter = 2 };
using TResyncModes = std::uint8_t;  // bit set of TResyncMode

// The answer of OnEditError, OnPostError and OnDeleteError.
enum class TDataAction { daFail, daAbort, daRetry };

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// Attributes of a field definition.
enum class TFieldAttribute : std::uint8_t {
    faHiddenCol = 1,
    faReadonly = 2,
    faRequired = 4,
    faLink = 8,
    faUnNamed = 16,
    faFixed = 32,
};
using TFieldAttributes = std::uint8_t;  // bit set of TFieldAttribute

// The native form of a time-stamp field value.
struct TSQLTimeStamp {
    std::int16_t Year = 0;
    std::uint16_t Month = 0;
    std::uint16_t Day = 0;
    std::uint16_t Hour = 0;
    std::uint16_t Minute = 0;
    std::uint16_t Second = 0;
    std::uint32_t Fractions = 0;  // milliseconds

    friend bool operator==(const TSQLTimeStamp&, const TSQLTimeStamp&) = default;
};

// Bit-set helpers for the option enums above.
template <typename E>
constexpr bool HasOption(std::uint8_t set, E option) {
    return (set & static_cast<std::uint8_t>(option)) != 0;
}
template <typename E>
constexpr std::uint8_t Option(E option) {
    return static_cast<std::uint8_t>(option);
}

// Option sets are written as in the old platform: ixPrimary | ixUnique,
// options & loPartialKey, options |= foCaseInsensitive.
template <typename E>
concept OptionFlag = std::is_same_v<E, TLocateOption> || std::is_same_v<E, TFilterOption> ||
    std::is_same_v<E, TIndexOption> || std::is_same_v<E, TResyncMode> ||
    std::is_same_v<E, TFieldAttribute>;
template <OptionFlag E>
constexpr std::uint8_t operator|(E a, E b) {
    return static_cast<std::uint8_t>(Option(a) | Option(b));
}
template <OptionFlag E>
constexpr std::uint8_t operator|(std::uint8_t set, E option) {
    return static_cast<std::uint8_t>(set | Option(option));
}
template <OptionFlag E>
constexpr std::uint8_t operator&(std::uint8_t set, E option) {
    return static_cast<std::uint8_t>(set & Option(option));
}
template <OptionFlag E>
constexpr std::uint8_t& operator|=(std::uint8_t& set, E option) {
    set = static_cast<std::uint8_t>(set | Option(option));
    return set;
}

}  // namespace db
