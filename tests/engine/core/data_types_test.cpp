/*
 * Checks the engine's type table and the helpers built on it against a hand-written copy of that
 * table. Each row's name, data type, storage type and dataset field type is compared, along with
 * the lookups that map between these keys and the predicates for each type. Further tests cover
 * buffer sizes per storage type, including refusal of unknown types and out-of-range sizes, and
 * copying a value into a fresh buffer from the memory manager. The rest pack dates and times into
 * day and millisecond counts and parse fixed-digit date and time literals. Failures are checked
 * either through the native code EngineErrorCode returns or through the exception's message.
 */
#include "engine/core/data_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/memory_manager.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/engine/engine_error.h"

namespace zeb {
namespace {

using db::TFieldType;

using testing_support::EngineErrorCode;

// The type table as the file format fixes it, with the predicates each row's
// data type and storage type must answer. Data type flags: S string, W wide
// string, Y bytes, A autoinc, B blob, Z sized, C castable. Storage type flags:
// s string, w wide string, n numeric, d date/time, b blob.
struct RowCase {
    // Type name as the table spells it; several rows repeat a name (FLOAT, BLOB), so the name
    // alone does not identify a row.
    std::string_view name;
    int data_type;
    int storage_type;
    TFieldType field_type;
    // A letter that is present means the matching data type predicate must answer true, and a
    // letter that is absent means it must answer false.
    std::string_view data_flags;
    // An empty string, as on the boolean and byte rows, means every storage predicate must answer
    // false.
    std::string_view storage_flags;
};

// clang-format off
constexpr RowCase kRows[] = {
    {"CHAR", 1, 1, TFieldType::ftFixedChar, "SZC", "s"},
    {"FIXEDCHAR", 1, 1, TFieldType::ftFixedChar, "SZC", "s"},
    {"STRING", 2, 3, TFieldType::ftString, "SZC", "s"},
    {"VARCHAR", 2, 3, TFieldType::ftString, "SZC", "s"},
    {"VARCHAR2", 2, 3, TFieldType::ftString, "SZC", "s"},
    {"WIDECHAR", 3, 2, TFieldType::ftWideString, "SWZC", "sw"},
    {"FIXEDWIDECHAR", 3, 2, TFieldType::ftWideString, "SWZC", "sw"},
    {"WIDESTRING", 4, 4, TFieldType::ftWideString, "SWZC", "sw"},
    {"WIDEVARCHAR", 4, 4, TFieldType::ftWideString, "SWZC", "sw"},
    {"SMALLINT", 6, 6, TFieldType::ftSmallint, "C", "n"},
    {"SIGNEDINT16", 6, 6, TFieldType::ftSmallint, "C", "n"},
    {"SHORTINT", 5, 5, TFieldType::ftSmallint, "C", "n"},
    {"SIGNEDINT8", 5, 5, TFieldType::ftSmallint, "C", "n"},
    {"INTEGER", 7, 7, TFieldType::ftInteger, "C", "n"},
    {"SIGNEDINT32", 7, 7, TFieldType::ftInteger, "C", "n"},
    {"LARGEINT", 8, 8, TFieldType::ftLargeint, "C", "n"},
    {"INT64", 8, 8, TFieldType::ftLargeint, "C", "n"},
    {"SIGNEDINT64", 8, 8, TFieldType::ftLargeint, "C", "n"},
    {"WORD", 10, 10, TFieldType::ftWord, "C", "n"},
    {"UNSIGNEDINT16", 10, 10, TFieldType::ftWord, "C", "n"},
    {"BYTE", 9, 9, TFieldType::ftWord, "C", "n"},
    {"UNSIGNEDINT8", 9, 9, TFieldType::ftWord, "C", "n"},
    {"CARDINAL", 11, 11, TFieldType::ftLargeint, "C", "n"},
    {"UNSIGNEDINT32", 11, 11, TFieldType::ftLargeint, "C", "n"},
    {"AUTOINC", 12, 7, TFieldType::ftAutoInc, "AC", "n"},
    {"AUTOINCSHORTINT", 13, 5, TFieldType::ftAutoInc, "AC", "n"},
    {"AUTOINCSMALLINT", 14, 6, TFieldType::ftAutoInc, "AC", "n"},
    {"AUTOINCINTEGER", 15, 7, TFieldType::ftAutoInc, "AC", "n"},
    {"AUTOINCLARGEINT", 16, 8, TFieldType::ftLargeint, "AC", "n"},
    {"AUTOINCBYTE", 17, 9, TFieldType::ftAutoInc, "AC", "n"},
    {"AUTOINCWORD", 18, 10, TFieldType::ftAutoInc, "AC", "n"},
    {"AUTOINCCARDINAL", 19, 11, TFieldType::ftAutoInc, "AC", "n"},
    {"FLOAT", 21, 13, TFieldType::ftFloat, "C", "n"},
    {"FLOAT", 21, 13, TFieldType::ftBCD, "C", "n"},
    {"SINGLE", 20, 12, TFieldType::ftFloat, "C", "n"},
    {"DOUBLE", 21, 13, TFieldType::ftFloat, "C", "n"},
    {"EXTENDED", 22, 14, TFieldType::ftFloat, "C", "n"},
    {"LOGICAL", 23, 21, TFieldType::ftBoolean, "C", ""},
    {"BOOLEAN", 23, 21, TFieldType::ftBoolean, "C", ""},
    {"BOOL", 23, 21, TFieldType::ftBoolean, "C", ""},
    {"BIT", 23, 21, TFieldType::ftBoolean, "C", ""},
    {"CURRENCY", 24, 22, TFieldType::ftCurrency, "C", "n"},
    {"MONEY", 24, 22, TFieldType::ftCurrency, "C", "n"},
    {"DATE", 25, 15, TFieldType::ftDate, "C", "d"},
    {"TIME", 26, 16, TFieldType::ftTime, "C", "d"},
    {"DATETIME", 27, 17, TFieldType::ftDateTime, "C", "d"},
    {"TIMESTAMP", 28, 17, TFieldType::ftTimeStamp, "C", "d"},
    {"BYTES", 29, 23, TFieldType::ftBytes, "YZ", ""},
    {"VARBYTES", 30, 24, TFieldType::ftVarBytes, "YZ", ""},
    {"BLOB", 31, 18, TFieldType::ftBlob, "B", "b"},
    {"BLOB", 31, 18, TFieldType::ftParadoxOle, "B", "b"},
    {"BLOB", 31, 18, TFieldType::ftTypedBinary, "B", "b"},
    {"BLOB", 31, 18, TFieldType::ftDBaseOle, "B", "b"},
    {"BLOB", 31, 18, TFieldType::ftOraBlob, "B", "b"},
    {"BLOB", 31, 18, TFieldType::ftOraClob, "B", "b"},
    {"GRAPHIC", 32, 18, TFieldType::ftGraphic, "B", "b"},
    {"MEMO", 33, 19, TFieldType::ftMemo, "BC", "b"},
    {"CLOB", 33, 19, TFieldType::ftMemo, "BC", "b"},
    {"FORMATTEDMEMO", 34, 19, TFieldType::ftFmtMemo, "BC", "b"},
    {"WIDEMEMO", 35, 20, TFieldType::ftBlob, "BC", "b"},
    {"WIDECLOB", 35, 20, TFieldType::ftMemo, "BC", "b"},
    {"GUID", 36, 1, TFieldType::ftGuid, "S", "s"},
};
// clang-format on

bool Has(std::string_view flags, char flag) {
    // Only presence is tested, so the order of the letters does not matter.
    return flags.find(flag) != std::string_view::npos;
}

// Scans kRows in order and returns the first row the predicate accepts, which is how the engine's
// lookups resolve a key shared by several rows. Data type 21, for example, is carried by two FLOAT
// rows and by DOUBLE, and the first FLOAT row answers for all three.
template <typename Pred>
const RowCase& FirstRow(Pred pred) {
    for (const RowCase& r : kRows)
        if (pred(r)) return r;
    // Never reached from the tests below: each predicate compares against a field of a row of
    // kRows, so that row itself always matches.
    throw std::logic_error("no row");
}

TEST(SQLFieldTypes, EveryRowAnswersItsLookupsAndPredicates) {
    // The sizes must agree before both tables are indexed by the same i; otherwise kRows[i] or
    // SQLFieldTypes[i] could run past its end.
    ASSERT_EQ(std::size(kRows), SQLFieldTypes.size());
    for (std::size_t i = 0; i < SQLFieldTypes.size(); ++i) {
        const RowCase& expected = kRows[i];
        const TSQLFieldType& row = SQLFieldTypes[i];
        // The trace carries the one-based row number as well as the name, because repeated names
        // alone cannot tell rows apart.
        SCOPED_TRACE("row " + std::to_string(i + 1) + " " + std::string(expected.name));
        EXPECT_EQ(row.Name, expected.name);
        EXPECT_EQ(static_cast<int>(row.DataType), expected.data_type);
        EXPECT_EQ(static_cast<int>(row.StorageType), expected.storage_type);
        EXPECT_EQ(row.FieldType, expected.field_type);

        // Lookups answer from the first row that carries the key.
        const RowCase& by_data =
            FirstRow([&](const RowCase& r) { return r.data_type == expected.data_type; });
        const RowCase& by_storage =
            FirstRow([&](const RowCase& r) { return r.storage_type == expected.storage_type; });
        const RowCase& by_field =
            FirstRow([&](const RowCase& r) { return r.field_type == expected.field_type; });
        // Reverse lookups answer from the first row with the key, not from this row. For the
        // DOUBLE row, data type 21 maps to storage 13 and the name FLOAT, both taken from the
        // first FLOAT row.
        EXPECT_EQ(static_cast<int>(DataTypeToStorageType(row.DataType)), by_data.storage_type);
        EXPECT_EQ(DataTypeToFieldType(row.DataType), by_data.field_type);
        EXPECT_EQ(GetDataTypeName(row.DataType), by_data.name);
        // Storage type 1 is shared by CHAR and GUID, so for the GUID row StorageTypeToDataType
        // must give 1, CHAR's data type, not 36.
        EXPECT_EQ(static_cast<int>(StorageTypeToDataType(row.StorageType)), by_storage.data_type);
        EXPECT_EQ(GetStorageTypeName(row.StorageType), by_storage.name);
        // The SINGLE row carries ftFloat, which first appears on FLOAT, so its field type maps
        // back to 21 rather than SINGLE's own 20.
        EXPECT_EQ(static_cast<int>(FieldTypeToDataType(row.FieldType)), by_field.data_type);

        const auto d = row.DataType;
        // Every predicate is checked in both directions, so a predicate answering true for a type
        // it should not accept fails here, as does one that answers false.
        EXPECT_EQ(IsStringDataType(d), Has(expected.data_flags, 'S'));
        EXPECT_EQ(IsWideStringDataType(d), Has(expected.data_flags, 'W'));
        EXPECT_EQ(IsBytesDataType(d), Has(expected.data_flags, 'Y'));
        EXPECT_EQ(IsAutoincDataType(d), Has(expected.data_flags, 'A'));
        EXPECT_EQ(IsBlobDataType(d), Has(expected.data_flags, 'B'));
        EXPECT_EQ(IsSizedDataType(d), Has(expected.data_flags, 'Z'));
        EXPECT_EQ(IsCastableDataType(d), Has(expected.data_flags, 'C'));

        const auto s = row.StorageType;
        EXPECT_EQ(IsStringStorageType(s), Has(expected.storage_flags, 's'));
        EXPECT_EQ(IsWideStringStorageType(s), Has(expected.storage_flags, 'w'));
        EXPECT_EQ(IsNumericStorageType(s), Has(expected.storage_flags, 'n'));
        EXPECT_EQ(IsDateTimeStorageType(s), Has(expected.storage_flags, 'd'));
        EXPECT_EQ(IsBlobStorageType(s), Has(expected.storage_flags, 'b'));
    }
}

// The name list runs from 0 to kDataTypeCount + 1, so the value below the range (None) and the
// value just past it must both print as Unknown.
TEST(SQLFieldTypes, NamesComeFromTheFirstRow) {
    // clang-format off
    const char* data_names[] = {
        "Unknown",         "CHAR",           "STRING",          "WIDECHAR",
        "WIDESTRING",      "SHORTINT",       "SMALLINT",        "INTEGER",
        "LARGEINT",        "BYTE",           "WORD",            "CARDINAL",
        "AUTOINC",         "AUTOINCSHORTINT", "AUTOINCSMALLINT", "AUTOINCINTEGER",
        "AUTOINCLARGEINT", "AUTOINCBYTE",    "AUTOINCWORD",     "AUTOINCCARDINAL",
        "SINGLE",          "FLOAT",          "EXTENDED",        "LOGICAL",
        "CURRENCY",        "DATE",           "TIME",            "DATETIME",
        "TIMESTAMP",       "BYTES",          "VARBYTES",        "BLOB",
        "GRAPHIC",         "MEMO",           "FORMATTEDMEMO",   "WIDEMEMO",
        "GUID",            "Unknown"};
    // clang-format on
    for (int t = 0; t <= kDataTypeCount + 1; ++t)
        EXPECT_EQ(GetDataTypeName(static_cast<TZEBDataType>(t)), data_names[t]) << t;

    // Storage type, its name, and the data type of its first row.
    struct StorageCase {
        int type;
        const char* name;
        // The data type StorageTypeToDataType must return: that of the first row with this storage
        // type, or 0 where no row carries it.
        int data_type;
    };
    // clang-format off
    const StorageCase storage[] = {
        {0, "Unknown", 0},     {1, "CHAR", 1},       {2, "WIDECHAR", 3},  {3, "STRING", 2},
        {4, "WIDESTRING", 4},  {5, "SHORTINT", 5},   {6, "SMALLINT", 6},  {7, "INTEGER", 7},
        {8, "LARGEINT", 8},    {9, "BYTE", 9},       {10, "WORD", 10},    {11, "CARDINAL", 11},
        {12, "SINGLE", 20},    {13, "FLOAT", 21},    {14, "EXTENDED", 22}, {15, "DATE", 25},
        {16, "TIME", 26},      {17, "DATETIME", 27}, {18, "BLOB", 31},    {19, "MEMO", 33},
        {20, "WIDEMEMO", 35},  {21, "LOGICAL", 23},  {22, "CURRENCY", 24}, {23, "BYTES", 29},
        {24, "VARBYTES", 30},  {25, "Unknown", 0},   {255, "Unknown", 0},
    };
    // clang-format on
    for (const auto& c : storage) {
        // Storage 2 comes before storage 3 in the table, so storage 2 maps to WIDECHAR's data type
        // 3 and storage 3 to STRING's 2. The values 25 and 255 lie past every row and must fall
        // back to Unknown and 0 instead of raising.
        const auto t = static_cast<TZEBStorageType>(c.type);
        EXPECT_EQ(GetStorageTypeName(t), c.name) << c.type;
        EXPECT_EQ(static_cast<int>(StorageTypeToDataType(t)), c.data_type) << c.type;
    }
    // Both None and 37, one past the last data type, must map to storage None rather than raise.
    EXPECT_EQ(DataTypeToStorageType(TZEBDataType::None), TZEBStorageType::None);
    EXPECT_EQ(DataTypeToStorageType(static_cast<TZEBDataType>(37)), TZEBStorageType::None);
}

TEST(SQLFieldTypes, MapsFieldTypesOfTheDatasetModel) {
    // ftWideString appears first on the WIDECHAR row, so it maps to WideChar even though the
    // WIDESTRING rows carry it too.
    EXPECT_EQ(FieldTypeToDataType(TFieldType::ftWideString), TZEBDataType::WideChar);
    // ftBCD is carried only by the second FLOAT row, so it still reaches data type Float.
    EXPECT_EQ(FieldTypeToDataType(TFieldType::ftBCD), TZEBDataType::Float);
    EXPECT_EQ(FieldTypeToDataType(TFieldType::ftOraClob), TZEBDataType::Blob);
    EXPECT_EQ(FieldTypeToDataType(TFieldType::ftGraphic), TZEBDataType::Graphic);
    EXPECT_EQ(DataTypeToFieldType(TZEBDataType::Float), TFieldType::ftFloat);
    EXPECT_EQ(DataTypeToFieldType(TZEBDataType::Blob), TFieldType::ftBlob);
    // Data type 35 first appears on WIDEMEMO, which carries ftBlob; WIDECLOB's ftMemo is never
    // returned for it.
    EXPECT_EQ(DataTypeToFieldType(TZEBDataType::WideMemo), TFieldType::ftBlob);
    // None maps to ftUnknown, even though FieldTypeToDataType on ftUnknown raises below; the two
    // directions are not inverses.
    EXPECT_EQ(DataTypeToFieldType(TZEBDataType::None), TFieldType::ftUnknown);

    // Field types no row carries name themselves by ordinal number.
    for (TFieldType t : {TFieldType::ftUnknown, TFieldType::ftCursor, TFieldType::ftVariant,
                         TFieldType::ftFMTBcd}) {
        // Each of these field types must raise; reaching ADD_FAILURE means the call returned a
        // value instead.
        try {
            FieldTypeToDataType(t);
            ADD_FAILURE() << "no error for field type " << static_cast<int>(t);
        } catch (const EZEBException& e) {
            EXPECT_EQ(e.NativeError(), 30289);
            // The message quotes the field type's ordinal number and then the native code, e.g.
            // 'Unknown DataType: '0' - Native error: 30289' for ftUnknown.
            EXPECT_EQ(e.Message(), "Unknown DataType: '" + std::to_string(static_cast<int>(t)) +
                                       "' - Native error: 30289");
        }
    }
}

// With size 20, the string storage types 1 and 3, as well as Bytes and VarBytes (23, 24), need 21
// bytes, size plus one. The wide string types 2 and 4 need 42, twice that. Every other type gets
// its fixed width whatever the size, e.g. 8 for storage 13 (FLOAT).
TEST(GetStorageTypeBufferSize, GivesEachTypesBufferForSizeTwenty) {
    const std::int32_t expected[] = {0, 21, 42, 21, 42, 1,  2,  4,  8, 1, 2,  4, 4,
                                     8, 10, 4,  4,  8,  10, 10, 10, 2, 8, 21, 21};
    // The loop starts at 1 because storage None has no size and raises, as the next test shows.
    for (int t = 1; t <= kStorageTypeCount; ++t)
        EXPECT_EQ(GetStorageTypeBufferSize(static_cast<TZEBStorageType>(t), 20), expected[t]) << t;
    // A fixed-width type never looks at the size, so even a negative one yields 4 and no error.
    EXPECT_EQ(GetStorageTypeBufferSize(TZEBStorageType::Integer, -5), 4);  // size ignored
}

TEST(GetStorageTypeBufferSize, RefusesUnknownTypesAndImpossibleSizes) {
    try {
        // For an unknown type the message quotes the type's name, Unknown, rather than its number.
        GetStorageTypeBufferSize(TZEBStorageType::None, 10);
        ADD_FAILURE();
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.Message(), "Unknown DataType: 'Unknown' - Native error: 30050");
    }
    // Storage 25 is one past the last type and raises the same code as None.
    EXPECT_EQ(
        EngineErrorCode([] { GetStorageTypeBufferSize(static_cast<TZEBStorageType>(25), 10); }),
        30050);
    // A damaged column size must not wrap into a small or negative buffer.
    EXPECT_EQ(EngineErrorCode([] { GetStorageTypeBufferSize(TZEBStorageType::String, -2); }),
              30050);
    // For a wide string 2 * (0x7FFFFFFF + 1) is 2^32, which no 32-bit result can hold, so the call
    // must raise instead of returning a wrapped value.
    EXPECT_EQ(
        EngineErrorCode([] { GetStorageTypeBufferSize(TZEBStorageType::WideString, 0x7FFFFFFF); }),
        30050);
    // Nor into a buffer larger than any record.
    EXPECT_EQ(
        EngineErrorCode([] { GetStorageTypeBufferSize(TZEBStorageType::String, 0x7FFFFFFE); }),
        30050);
    // One past kMaxFieldSize is refused while kMaxFieldSize itself is accepted below, so the upper
    // bound is inclusive.
    EXPECT_EQ(EngineErrorCode(
                  [] { GetStorageTypeBufferSize(TZEBStorageType::Bytes, kMaxFieldSize + 1); }),
              30050);
    // At the limit the terminator still fits: the result is kMaxFieldSize + 1, or twice that for a
    // wide string.
    EXPECT_EQ(GetStorageTypeBufferSize(TZEBStorageType::String, kMaxFieldSize), kMaxFieldSize + 1);
    EXPECT_EQ(GetStorageTypeBufferSize(TZEBStorageType::WideString, kMaxFieldSize),
              2 * (kMaxFieldSize + 1));
}

// TearDown frees whatever buffer a test leaves behind, so a failing ASSERT does not leak it. size
// starts at -1 so a call that never sets it shows up.
class CopyValueToNewBufferTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (buffer) MemoryManager().FreeAndNillMem(buffer);
    }
    void* buffer = nullptr;
    std::int32_t size = -1;
};

TEST_F(CopyValueToNewBufferTest, CopiesTextsWithTheirTerminator) {
    // Five text bytes plus the terminator make 6, the same sum that GetStorageTypeBufferSize gives
    // for a string of size 5.
    CopyValueToNewBuffer(TZEBStorageType::String, "H\xE4rte", buffer, size);
    ASSERT_EQ(size, 6);
    EXPECT_EQ(std::memcmp(buffer, "H\xE4rte", 6), 0);
    // The allocation is exactly the copied size, with no extra bytes.
    EXPECT_EQ(MemoryManager().GetMemSize(buffer), 6);
    // Freed mid-test so that TearDown only has to deal with the second copy's allocation.
    MemoryManager().FreeAndNillMem(buffer);

    // A wide text lying unaligned in a record.
    unsigned char record[9] = {0xEE, 'A', 0, 0xE4, 0, 'z', 0, 0, 0};
    // record + 1 sits at an odd address. From there 'A', 0xE4 and 'z' are each a two-byte unit,
    // followed by a two-byte zero terminator, which makes the expected 8 bytes. The leading 0xEE
    // byte exists only to force the misalignment.
    CopyValueToNewBuffer(TZEBStorageType::WideChar, record + 1, buffer, size);
    ASSERT_EQ(size, 8);
    EXPECT_EQ(std::memcmp(buffer, record + 1, 8), 0);
}

TEST_F(CopyValueToNewBufferTest, CopiesOtherValuesInTheirBufferSize) {
    const std::int32_t number = -123456;
    // An integer copies exactly its fixed width, 4 bytes, with no terminator.
    CopyValueToNewBuffer(TZEBStorageType::Integer, &number, buffer, size);
    ASSERT_EQ(size, 4);
    EXPECT_EQ(std::memcmp(buffer, &number, 4), 0);
    MemoryManager().FreeAndNillMem(buffer);

    const unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
    // A Bytes value of size 5 takes 6 bytes, size plus one, matching the 21 returned for size 20
    // in the buffer-size test.
    CopyValueToNewBuffer(TZEBStorageType::Bytes, bytes, buffer, size, 5);
    ASSERT_EQ(size, 6);
    EXPECT_EQ(std::memcmp(buffer, bytes, 6), 0);
}

TEST_F(CopyValueToNewBufferTest, RaisesInsteadOfLeavingTheValueNull) {
    const std::int32_t number = 7;
    // A sentinel pointer that is never dereferenced; it shows whether a failed call wrote to out.
    void* const untouched = reinterpret_cast<void*>(0x1);
    void* out = untouched;
    std::int32_t out_size = -1;
    EXPECT_EQ(EngineErrorCode(
                  [&] { CopyValueToNewBuffer(TZEBStorageType::None, &number, out, out_size); }),
              30050);
    EXPECT_EQ(EngineErrorCode([&] {
                  CopyValueToNewBuffer(static_cast<TZEBStorageType>(99), &number, out, out_size);
              }),
              30050);
    // A null source raises a code of its own, distinct from the unknown-type code, for string and
    // fixed-width types alike.
    EXPECT_EQ(EngineErrorCode(
                  [&] { CopyValueToNewBuffer(TZEBStorageType::String, nullptr, out, out_size); }),
              30054);
    EXPECT_EQ(EngineErrorCode(
                  [&] { CopyValueToNewBuffer(TZEBStorageType::Float, nullptr, out, out_size); }),
              30054);
    // None of the four failures touched the output buffer or size.
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(out_size, -1);
}

TEST_F(CopyValueToNewBufferTest, RaisesWhenMemoryIsRefused) {
    const std::int64_t old_limit = MemoryManager().MemoryLimit();
    // The limit leaves only 4 bytes free, fewer than the 8 a Float buffer needs, so the allocation
    // is refused.
    MemoryManager().SetMemoryLimit(MemoryManager().AllocatedBytes() + 4);
    const double value = 1.5;
    const std::int32_t code = EngineErrorCode(
        [&] { CopyValueToNewBuffer(TZEBStorageType::Float, &value, buffer, size); });
    // The limit is put back before any assertion, so a failure here cannot leave later tests with
    // a lowered limit.
    MemoryManager().SetMemoryLimit(old_limit);
    EXPECT_NE(code, 0);
    // The buffer stays null, so TearDown has nothing to free.
    EXPECT_EQ(buffer, nullptr);
}

TEST(DatePacking, CountsDaysFromYearOne) {
    // Platform date 0 (1899-12-30) is day 693594 in a count where 0001-01-01 is day 1.
    EXPECT_EQ(PackDate(rtl::EncodeDate(1899, 12, 30)), 693594);
    EXPECT_EQ(PackDate(rtl::EncodeDate(1, 1, 1)), 1);
    // A time of day is dropped: 18:00 on a date packs to the same day as midnight.
    EXPECT_EQ(PackDate(rtl::EncodeDate(2004, 5, 6) + 0.75), PackDate(rtl::EncodeDate(2004, 5, 6)));
    EXPECT_EQ(PackDate(-1.25), 693593);  // 1899-12-29 06:00
    // Unpacking subtracts the same offset, so day 693594 becomes platform date 0.0.
    EXPECT_EQ(UnpackDate(693594), 0.0);
    EXPECT_EQ(UnpackDate(PackDate(rtl::EncodeDate(2004, 5, 6))), rtl::EncodeDate(2004, 5, 6));
    // Far below the representable platform dates nothing overflows.
    EXPECT_EQ(UnpackDate(kEmptyDate), -2147483648.0 - 693594.0);
    // A count too large for a packed day, or NaN, raises a conversion error rather than returning
    // a value.
    EXPECT_THROW(PackDate(1e12), rtl::EConvertError);
    EXPECT_THROW(PackDate(std::nan("")), rtl::EConvertError);
}

TEST(DatePacking, KeepsTheTimeOfDayInMilliseconds) {
    // Half a day is 12 h, i.e. 12 * 3600 * 1000 = 43200000 ms.
    EXPECT_EQ(PackTime(0.5), 43200000);
    // The whole days are dropped and the fraction .25 packs as 6 h, i.e. 21600000 ms.
    EXPECT_EQ(PackTime(38000.25), 21600000);
    // For -1.25 the fraction's magnitude, .25, is kept, matching the 06:00 in the comment at
    // PackDate(-1.25).
    EXPECT_EQ(PackTime(-1.25), 21600000);  // negative values keep the time of day
    // 7:08:09.010 is (428 * 60 + 9) * 1000 + 10 = 25689010 ms.
    EXPECT_EQ(PackTime(rtl::EncodeTime(7, 8, 9, 10)), ((7 * 60 + 8) * 60 + 9) * 1000 + 10);
    // Rounding is to the nearest even millisecond: 0.5 ms goes down to 0, while 1.5 ms on the next
    // line goes up to 2.
    EXPECT_EQ(PackTime(0.5 / 86400000.0), 0);  // half a millisecond rounds to even
    EXPECT_EQ(PackTime(1.5 / 86400000.0), 2);
    // 86399999.9 ms rounds to 86400000, a full day, which packs as 0.
    EXPECT_EQ(PackTime(1.0 - 0.1 / 86400000.0), 0);  // a full day is midnight
    EXPECT_EQ(UnpackTime(43200000), 0.5);
    // 86400000 + 21600000 unpacks to 0.25 because the first full day is dropped.
    EXPECT_EQ(UnpackTime(86400000 + 21600000), 0.25);  // whole days drop away
}

TEST(DatePacking, RoundTripsDatesWithTimes) {
    const rtl::TDateTime stamp = rtl::EncodeDate(2004, 5, 6) + rtl::EncodeTime(7, 8, 9, 0);
    const TZEBDateTime packed = PackDateTime(stamp);
    EXPECT_EQ(packed.Date, PackDate(rtl::EncodeDate(2004, 5, 6)));
    // 7:08:09 is 25689 seconds, i.e. 25689000 ms.
    EXPECT_EQ(packed.Time, 25689000);
    // Adding the date and time doubles need not round-trip bit for bit, hence the tolerance.
    EXPECT_NEAR(UnpackDateTime(packed), stamp, 1e-9);

    // Before 1899-12-30 the time counts back from the negative day.
    const TZEBDateTime early = PackDateTime(-1.25);
    // The day of -1.25 is 693593, one before 693594, and its time is the 6 h taken from the
    // fraction's magnitude.
    EXPECT_EQ(early, (TZEBDateTime{693593, 21600000}));
    EXPECT_EQ(UnpackDateTime(early), -1.25);
    // Day 1 plus one second unpacks and packs back to the same pair.
    EXPECT_EQ(PackDateTime(UnpackDateTime(1, 1000)), (TZEBDateTime{1, 1000}));

    // A time that rounds to a full day moves to the next day.
    const TZEBDateTime carried = PackDateTime(100.0 + (1.0 - 0.1 / 86400000.0));
    // The time rounds to a full day, which carries over: day 100 + 1 after the offset 693594, with
    // time 0.
    EXPECT_EQ(carried, (TZEBDateTime{693594 + 101, 0}));
}

TEST(DateLiterals, AcceptOnlyTheFixedDigitForms) {
    struct Case {
        const char* text;
        int kind;  // 0 date, 1 time, 2 date and time
        bool accepted;
        double expected;
    };
    const double may6 = rtl::EncodeDate(2004, 5, 6);
    const double t070809 = rtl::EncodeTime(7, 8, 9, 0);
    // Only four-digit years and two-digit fields are accepted. The separators -, / and . all work,
    // and a single trailing space is tolerated. A 'T' between date and time and a trailing 'Z' are
    // allowed, but a missing seconds field or an AM/PM suffix is rejected.
    const Case cases[] = {
        {"2004-05-06", 0, true, may6},
        {"2004-05-06 ", 0, true, may6},
        {"2004/05/06", 0, true, may6},
        {"2004.05.06", 0, true, may6},
        {"2004-05-06 12", 0, false, 0},
        {"04-05-06", 0, false, 0},
        {"2004-5-6", 0, false, 0},
        {"2004-05", 0, false, 0},
        {"", 0, false, 0},
        {"20040506", 0, false, 0},
        {"2004-05-06 07:08:09", 2, true, may6 + t070809},
        {"2004-05-06T07:08:09Z", 2, true, may6 + t070809},
        {"2004-05-06 07:08", 2, false, 0},
        {"2004-05-06", 2, false, 0},
        {"07:08:09", 1, true, t070809},
        {"07:08:09 ", 1, true, t070809},
        {"7:08:09", 1, false, 0},
        {"07:08:09 PM", 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // value is only checked for accepted cases, so the preset -1 matters only when parsing
        // succeeds.
        rtl::TDateTime value = -1;
        const bool accepted = c.kind == 0   ? ParseDateLiteral(c.text, value)
                              : c.kind == 1 ? ParseTimeLiteral(c.text, value)
                                            : ParseDateTimeLiteral(c.text, value);
        EXPECT_EQ(accepted, c.accepted);
        if (c.accepted) {
            EXPECT_NEAR(value, c.expected, 1e-9);
        }
    }
    rtl::TDateTime value;
    ASSERT_TRUE(ParseDateTimeLiteral("2004-05-06 07:08:09", value));
    // A parsed date-time carries no milliseconds: its time packs to exactly 25689000.
    EXPECT_EQ(PackTime(value), ((7 * 60 + 8) * 60 + 9) * 1000);
}

TEST(DateLiterals, LeaveImpossibleDatesToTheEncoder) {
    rtl::TDateTime value;
    // These texts have the right digit shape, so the parsers hand month 13, hour 25 and year 0 on
    // to the encoders, which raise EConvertError instead of returning false.
    EXPECT_THROW(ParseDateLiteral("2004-13-06", value), rtl::EConvertError);
    EXPECT_THROW(ParseTimeLiteral("25:00:00", value), rtl::EConvertError);
    EXPECT_THROW(ParseDateTimeLiteral("0000-01-01 00:00:00", value), rtl::EConvertError);
}

}  // namespace
}  // namespace zeb
