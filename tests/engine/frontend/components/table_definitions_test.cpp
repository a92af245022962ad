/*
 * Tests the conversions between the platform's field and index definitions, the Adv definitions
 * and the engine's definitions, and the checks made on the way. A table is built in a fixed order:
 * platform FieldDefs get their GUID sizes fixed, become Adv field defs, are prepared (texts turned
 * into typed values) and validated. Its indexes become Adv index defs, have their sizes adjusted
 * against the Adv fields, and become engine index defs. AdvFieldDefsToEngineDefs then produces the
 * engine fields and the constraints, including the key constraints taken from those indexes. The
 * round trip stores such a table on disk and reads fields, constraints and indexes back through
 * the reverse conversions, while the error tests check codes and texts through ErrorText.
 */
#include "engine/frontend/components/table_definitions.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/sql/expression.h"
#include "tests/engine/frontend/local/local_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace table_definitions_test {

using db::TFieldType;
using testing_support::EngineErrorCode;
using zeb::TZEBAdvFieldDefs;
using zeb::TZEBAdvIndexDefs;
using zeb::TZEBDataType;
using zeb::TZEBStorageType;

// Each constant holds a single option bit, so the cases can combine them with | and compare them
// with Options.
constexpr db::TIndexOptions kPrimary = db::Option(db::TIndexOption::ixPrimary);
constexpr db::TIndexOptions kUnique = db::Option(db::TIndexOption::ixUnique);
constexpr db::TIndexOptions kDescending = db::Option(db::TIndexOption::ixDescending);
constexpr db::TIndexOptions kCaseInsensitive = db::Option(db::TIndexOption::ixCaseInsensitive);

// The message without the " - Native error: nnnnn" every engine error ends with.
template <typename F>
std::string ErrorText(F&& f, std::int32_t* code) {
    // EngineErrorCode runs f and returns the engine error's code, putting its message here; the
    // accepted cases below expect a code of 0 when f raises nothing.
    std::string message;
    *code = EngineErrorCode(std::forward<F>(f), &message);
    // If the suffix is absent, find returns npos and substr(0, npos) keeps the whole message, so a
    // message without a native part still compares in full.
    return message.substr(0, message.find(" - Native error: "));
}

// ---- Type table -----------------------------------------------------------------------------

TEST(DatasetTypeMap, DataTypesGiveTheirPlatformFieldTypes) {
    // Data types 0 to 36 in order.
    const TFieldType expected[] = {
        TFieldType::ftUnknown,    TFieldType::ftFixedChar,  TFieldType::ftString,
        TFieldType::ftWideString, TFieldType::ftWideString, TFieldType::ftSmallint,
        TFieldType::ftSmallint,   TFieldType::ftInteger,    TFieldType::ftLargeint,
        TFieldType::ftWord,       TFieldType::ftWord,       TFieldType::ftLargeint,
        TFieldType::ftAutoInc,    TFieldType::ftAutoInc,    TFieldType::ftAutoInc,
        TFieldType::ftAutoInc,    TFieldType::ftLargeint,   TFieldType::ftAutoInc,
        TFieldType::ftAutoInc,    TFieldType::ftAutoInc,    TFieldType::ftFloat,
        TFieldType::ftFloat,      TFieldType::ftFloat,      TFieldType::ftBoolean,
        TFieldType::ftCurrency,   TFieldType::ftDate,       TFieldType::ftTime,
        TFieldType::ftDateTime,   TFieldType::ftTimeStamp,  TFieldType::ftBytes,
        TFieldType::ftVarBytes,   TFieldType::ftBlob,       TFieldType::ftGraphic,
        TFieldType::ftMemo,       TFieldType::ftFmtMemo,    TFieldType::ftBlob,
        TFieldType::ftGuid,
    };
    // Keeps the table in step with the loop bound, so expected[type] never reads past the array
    // for types 0 to 36.
    ASSERT_EQ(std::size(expected), 37u);
    for (int type = 0; type <= 36; ++type) {
        SCOPED_TRACE("data type " + std::to_string(type));
        // The map is many to one: data types 3 and 4 both give ftWideString, and 12 to 15 and 17
        // to 19 all give ftAutoInc.
        EXPECT_EQ(zeb::DataTypeToFieldType(static_cast<TZEBDataType>(type)), expected[type]);
    }
    // One past the last data type falls back to ftUnknown instead of raising an error.
    EXPECT_EQ(zeb::DataTypeToFieldType(static_cast<TZEBDataType>(37)), TFieldType::ftUnknown);
}

// Because several data types share a field type, the reverse map has to pick one of them, and it
// is not always the lowest: ftFloat gives 21 although 20 and 22 also map to ftFloat, and
// ftSmallint gives 6 although 5 does too.
TEST(DatasetTypeMap, PlatformFieldTypesGiveTheFirstDataTypeThatCarriesThem) {
    struct Case {
        TFieldType field_type;
        int data_type;  // 0: refused with 30289
    };
    // Some field types that no data type gives back are still accepted here: ftBCD goes to 21, and
    // the OLE, Oracle and typed binary kinds all go to 31 as blobs.
    const Case cases[] = {
        {TFieldType::ftFixedChar, 1},    {TFieldType::ftString, 2},
        {TFieldType::ftWideString, 3},   {TFieldType::ftSmallint, 6},
        {TFieldType::ftInteger, 7},      {TFieldType::ftLargeint, 8},
        {TFieldType::ftWord, 10},        {TFieldType::ftAutoInc, 12},
        {TFieldType::ftFloat, 21},       {TFieldType::ftBCD, 21},
        {TFieldType::ftBoolean, 23},     {TFieldType::ftCurrency, 24},
        {TFieldType::ftDate, 25},        {TFieldType::ftTime, 26},
        {TFieldType::ftDateTime, 27},    {TFieldType::ftTimeStamp, 28},
        {TFieldType::ftBytes, 29},       {TFieldType::ftVarBytes, 30},
        {TFieldType::ftBlob, 31},        {TFieldType::ftParadoxOle, 31},
        {TFieldType::ftTypedBinary, 31}, {TFieldType::ftDBaseOle, 31},
        {TFieldType::ftOraBlob, 31},     {TFieldType::ftOraClob, 31},
        {TFieldType::ftGraphic, 32},     {TFieldType::ftMemo, 33},
        {TFieldType::ftFmtMemo, 34},     {TFieldType::ftGuid, 36},
        {TFieldType::ftUnknown, 0},      {TFieldType::ftCursor, 0},
        {TFieldType::ftADT, 0},          {TFieldType::ftArray, 0},
        {TFieldType::ftReference, 0},    {TFieldType::ftDataSet, 0},
        {TFieldType::ftVariant, 0},      {TFieldType::ftInterface, 0},
        {TFieldType::ftIDispatch, 0},    {TFieldType::ftFMTBcd, 0},
    };
    // There must be exactly one case per field type, so adding a field type to the enum makes this
    // fail until it gets a case.
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(db::kFieldTypeCount));
    for (const Case& c : cases) {
        const int ordinal = static_cast<int>(c.field_type);
        SCOPED_TRACE("field type " + std::to_string(ordinal));
        // Mapped types are compared through the ordinal of the returned data type.
        if (c.data_type != 0) {
            EXPECT_EQ(static_cast<int>(zeb::FieldTypeToDataType(c.field_type)), c.data_type);
            continue;
        }
        std::int32_t code = 0;
        // Refused types raise 30289, and the message quotes the field type's ordinal, not its
        // name.
        const std::string text = ErrorText([&] { zeb::FieldTypeToDataType(c.field_type); }, &code);
        EXPECT_EQ(code, 30289);
        EXPECT_EQ(text, "Unknown DataType: '" + std::to_string(ordinal) + "'");
    }
}

// ---- Field definitions ------------------------------------------------------------------------

TEST(AdvFieldDefsValidation, RefusesEachBadItemWithItsCodeAndText) {
    // algorithm and mode become the last two arguments of Add, the blob compression algorithm and
    // mode. The mode is only checked when the algorithm is nonzero: "blob mode 0" uses algorithm 1
    // and fails, while "uncompressed blob" with 0 and 0 passes.
    struct Case {
        const char* what;
        std::string name;
        TZEBDataType type;
        std::int32_t size;
        std::uint8_t algorithm;
        std::uint8_t mode;
        std::int32_t code;  // 0: accepted
        std::string text;
    };
    // 256 characters is one past the longest accepted name; the "name of 255" case passes.
    const std::string long_name(256, 'N');
    // FieldNo=1 in every message because the bad item is added after ID, so the number counts from
    // 0. A GUID is reported as CHAR(0). Sizes only matter for sized types, which is why an Integer
    // of size 0 passes.
    const Case cases[] = {
        {"empty name", "", TZEBDataType::Integer, 0, 0, 0, 30499,
         "Missing field name. FieldNo=1, table 'Werte'"},
        {"name too long", long_name, TZEBDataType::Integer, 0, 0, 0, 30499,
         "Field name '" + long_name + "' is too long. FieldNo=1, table 'Werte'"},
        {"name of 255", std::string(255, 'N'), TZEBDataType::Integer, 0, 0, 0, 0, ""},
        {"string size 0", "Pruefer", TZEBDataType::String, 0, 0, 0, 30453,
         "Cannot create table 'Werte' with field: Pruefer STRING(0)"},
        {"char negative", "Kurz", TZEBDataType::Char, -2, 0, 0, 30453,
         "Cannot create table 'Werte' with field: Kurz CHAR(-2)"},
        {"widestring", "W", TZEBDataType::WideString, 0, 0, 0, 30453,
         "Cannot create table 'Werte' with field: W WIDESTRING(0)"},
        {"guid unsized", "G", TZEBDataType::Guid, 0, 0, 0, 30453,
         "Cannot create table 'Werte' with field: G CHAR(0)"},
        {"bytes", "B", TZEBDataType::Bytes, 0, 0, 0, 30453,
         "Cannot create table 'Werte' with field: B BYTES(0)"},
        {"varbytes", "V", TZEBDataType::VarBytes, -1, 0, 0, 30453,
         "Cannot create table 'Werte' with field: V VARBYTES(-1)"},
        {"blob mode 0", "Bild", TZEBDataType::Blob, 0, 1, 0, 20257,
         "Invalid BlobCompressionMode (must be in 1..9 range) for blob field 'Bild'. Cannot "
         "create table 'Werte'"},
        {"memo mode 10", "Notiz", TZEBDataType::Memo, 0, 2, 10, 20257,
         "Invalid BlobCompressionMode (must be in 1..9 range) for blob field 'Notiz'. Cannot "
         "create table 'Werte'"},
        {"uncompressed blob", "Bild", TZEBDataType::Graphic, 0, 0, 0, 0, ""},
        {"memo mode 9", "Notiz", TZEBDataType::WideMemo, 0, 3, 9, 0, ""},
        {"integer size 0", "Zahl", TZEBDataType::Integer, 0, 0, 0, 0, ""},
    };
    // Each case gets new defs, so one case's bad item never affects the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TZEBAdvFieldDefs defs;
        defs.Add("ID", TZEBDataType::AutoInc, 0, false);
        // The bad or borderline item goes in second, after a valid AutoInc ID.
        defs.Add(c.name, c.type, c.size, false, c.algorithm, c.mode);
        std::int32_t code = 0;
        const std::string text =
            ErrorText([&] { zeb::ValidateAdvFieldDefs(defs, "Werte"); }, &code);
        // For the accepted cases only the code is checked; their text is not compared.
        EXPECT_EQ(code, c.code);
        if (c.code != 0) {
            EXPECT_EQ(text, c.text);
        }
    }
}

// PrepareAdvFieldDefs turns the text defaults and bounds into values of each field's storage type,
// and sets sizes by data type.
TEST(AdvFieldDefsPreparation, TypesValuesAndSizesFollowTheDataType) {
    // Prepare relies on the expression hooks to tell the NOW default from a date value; the round
    // trip gets them through LocalDatabase instead.
    zeb::InstallExpressionHooks();
    TZEBAdvFieldDefs defs;
    // An Integer carries no size, so the 10 given here comes back as 0.
    auto& number = defs.Add("Zahl", TZEBDataType::Integer, 10, false);
    number.DefaultValue.SetAsString("42");
    number.MinValue.SetAsString("");
    auto& text = defs.Add("Pruefer", TZEBDataType::String, 20, false);
    // An empty default on a string field becomes NULL, not an empty string.
    text.DefaultValue.SetAsString("");
    auto& date = defs.Add("Datum", TZEBDataType::Date, 0, false);
    date.DefaultValue.SetAsString("NOW");
    auto& value = defs.Add("Haerte", TZEBDataType::Float, 0, false);
    value.MaxValue.SetAsString("250");
    // An unsized GUID is given 38 by Prepare.
    defs.Add("Kennung", TZEBDataType::Guid, 0, false);
    defs.Add("Roh", TZEBDataType::VarBytes, 16, false);
    // A blob's size is dropped to 0 whatever was given.
    defs.Add("Bild", TZEBDataType::Blob, 5, false);

    zeb::PrepareAdvFieldDefs(defs);

    EXPECT_EQ(defs[0].Size, 0);
    EXPECT_EQ(defs[0].DefaultValue.StorageType(), TZEBStorageType::Integer);
    EXPECT_EQ(defs[0].DefaultValue.GetAsInteger(), 42);
    // An empty text means no bound.
    EXPECT_TRUE(defs[0].MinValue.IsNull());
    // A NULL bound only takes the field's type.
    EXPECT_TRUE(defs[0].MaxValue.IsNull());
    // MaxValue was never set, yet after Prepare it holds the Integer storage type while staying
    // NULL.
    EXPECT_EQ(defs[0].MaxValue.StorageType(), TZEBStorageType::Integer);
    EXPECT_EQ(defs[1].Size, 20);
    EXPECT_TRUE(defs[1].DefaultValue.IsNull());
    // An expression default is evaluated on every insert, so it stays a text.
    EXPECT_EQ(defs[2].DefaultValue.StorageType(), TZEBStorageType::String);
    EXPECT_EQ(defs[2].DefaultValue.GetAsString(), "NOW");
    EXPECT_EQ(defs[3].MaxValue.StorageType(), TZEBStorageType::Float);
    EXPECT_EQ(defs[3].MaxValue.GetAsDouble(), 250.0);
    // GUID gets 38, VarBytes keeps its 16, and the blob ends at 0.
    EXPECT_EQ(defs[4].Size, 38);
    EXPECT_EQ(defs[5].Size, 16);
    EXPECT_EQ(defs[6].Size, 0);

    // A default that is no value of the type is refused, not dropped.
    TZEBAdvFieldDefs bad;
    // "zwoelf" is no integer, so Prepare fails with 30051 instead of leaving the default empty.
    bad.Add("Zahl", TZEBDataType::Integer, 0, false).DefaultValue.SetAsString("zwoelf");
    EXPECT_EQ(EngineErrorCode([&] { zeb::PrepareAdvFieldDefs(bad); }), 30051);
}

// AdvFieldDefsToEngineDefs produces the engine fields and the constraint list from the Adv fields
// and the engine indexes.
TEST(AdvFieldDefsToEngineDefs, MakesFieldsAndConstraintsOfATable) {
    TZEBAdvFieldDefs defs;
    // Required makes a NOT NULL constraint; the autoincrement settings are carried over to the
    // engine field one by one.
    auto& id = defs.Add("ID", TZEBDataType::AutoInc, 0, true);
    id.AutoincIncrement = 5;
    id.AutoincInitialValue = 100;
    id.AutoincMinValue = 1;
    id.AutoincMaxValue = 100000;
    id.AutoincCycled = true;
    auto& value = defs.Add("Haerte", TZEBDataType::Float, 0, true);
    value.MinValue.SetAsDouble(0);
    // Compression algorithm 1 with mode 6, within the 1..9 range that validation demands.
    auto& memo = defs.Add("Notiz", TZEBDataType::Memo, 0, false, 1, 6);
    // A block size of 0 comes out as 102400 in the engine field, while the Bild field's 4096 is
    // kept.
    memo.BlobBlockSize = 0;
    defs.Add("Bild", TZEBDataType::Blob, 0, false).BlobBlockSize = 4096;

    zeb::TZEBIndexDefs indexes;
    zeb::TZEBAdvFieldDefs& fields = defs;
    // The arguments are index name, field list, options, temporary flag, then the descending,
    // case-insensitive and size lists, and the field defs used to check the names.
    zeb::BuildIndexDef(indexes.AddIndexDef(), "PK", "ID", kPrimary, false, "", "", "", fields);
    // An index with no key option adds no constraint, so only PK shows up among the constraints.
    zeb::BuildIndexDef(indexes.AddIndexDef(), "ByValue", "Haerte", 0, false, "", "", "", fields);

    zeb::TZEBFieldDefs engine_fields;
    zeb::TZEBConstraintDefs constraints;
    // false marks a permanent table, so NOT NULL and CHECK constraints are produced as well as
    // keys.
    zeb::AdvFieldDefsToEngineDefs(defs, indexes, false, engine_fields, constraints);
    // One engine field per Adv field, in the same order.
    ASSERT_EQ(engine_fields.GetCount(), 4);
    EXPECT_EQ(engine_fields[0].StorageType, TZEBStorageType::Integer);
    EXPECT_EQ(engine_fields[0].AutoincIncrement, 5);
    EXPECT_EQ(engine_fields[0].AutoincInitialValue, 100);
    EXPECT_EQ(engine_fields[0].AutoincMinValue, 1);
    EXPECT_EQ(engine_fields[0].AutoincMaxValue, 100000);
    EXPECT_TRUE(engine_fields[0].AutoincCycled);
    EXPECT_EQ(engine_fields[2].BlobCompressionAlgorithm, 1);
    EXPECT_EQ(engine_fields[2].BlobCompressionMode, 6);
    EXPECT_EQ(engine_fields[2].BlobBlockSize, 102400);
    EXPECT_EQ(engine_fields[3].BlobBlockSize, 4096);

    // NOT NULL for ID and Haerte, CHECK for Haerte, the primary key.
    ASSERT_EQ(constraints.GetCount(), 4);
    // The order is ID's NOT NULL, then Haerte's NOT NULL and CHECK, then the key constraints taken
    // from the indexes.
    EXPECT_EQ(constraints[0].ConstraintType(), zeb::TZEBConstraintType::NotNull);
    EXPECT_EQ(constraints[0].TargetName(), "ID");
    EXPECT_EQ(constraints[1].TargetName(), "Haerte");
    EXPECT_EQ(constraints[2].ConstraintType(), zeb::TZEBConstraintType::Check);
    EXPECT_EQ(constraints[2].TargetName(), "Haerte");
    // The CHECK holds the minimum that was set with SetAsDouble(0).
    EXPECT_EQ(
        static_cast<const zeb::TZEBConstraintDefCheck&>(constraints[2]).MinValue.GetAsDouble(),
        0.0);
    EXPECT_EQ(constraints[3].ConstraintType(), zeb::TZEBConstraintType::PrimaryKey);
    // Key constraint names are built from a prefix and the column names joined with "$".
    EXPECT_EQ(constraints[3].Name(), "C_PK$ID");
    // A table's constraint list takes them all (two of one name it would refuse).
    zeb::TZEBConstraintDefs copy;
    EXPECT_NO_THROW(copy.Assign(constraints));

    // A temporary table checks no constraints but keys.
    zeb::AdvFieldDefsToEngineDefs(defs, indexes, true, engine_fields, constraints);
    // The same output lists are filled again and end with only the key, so the call replaces their
    // contents instead of appending to them.
    ASSERT_EQ(constraints.GetCount(), 1);
    EXPECT_EQ(constraints[0].Name(), "C_PK$ID");
}

// Constraints are matched to fields by TargetID against the field's ObjectID; an id with no
// matching field fails, and NOT NULL and CHECK report different codes.
TEST(EngineDefsToAdvFieldDefs, RefusesConstraintsOfUnknownFields) {
    zeb::TZEBFieldDefs fields;
    auto& field = fields.AddFieldDef();
    field.SetName("Zahl");
    field.SetDataType(TZEBDataType::Integer, 0);
    // The only field has object id 5, so a TargetID of 9 matches nothing.
    field.ObjectID = 5;
    TZEBAdvFieldDefs adv;

    zeb::TZEBConstraintDefs not_null;
    not_null.AddNotNull().TargetID = 9;
    std::int32_t code = 0;
    EXPECT_EQ(ErrorText([&] { zeb::EngineDefsToAdvFieldDefs(fields, &not_null, adv); }, &code),
              "Field #9 not found");
    // 30032 for a NOT NULL constraint, while the CHECK below gives 30031 with the same text.
    EXPECT_EQ(code, 30032);

    zeb::TZEBConstraintDefs check;
    check.AddCheck().TargetID = 9;
    EXPECT_EQ(ErrorText([&] { zeb::EngineDefsToAdvFieldDefs(fields, &check, adv); }, &code),
              "Field #9 not found");
    EXPECT_EQ(code, 30031);

    // Pointing the CHECK at object id 5 makes it match the field.
    check[0].TargetID = 5;
    // adv was also passed to the failed calls, yet it ends with one item, so the call fills it
    // anew.
    zeb::EngineDefsToAdvFieldDefs(fields, &check, adv);
    ASSERT_EQ(adv.GetCount(), 1);
    // The Adv field's FieldID comes from the engine field's ObjectID.
    EXPECT_EQ(adv[0].FieldID, 5);
}

// A station's readings table, defined as the application defines its tables:
// platform FieldDefs and IndexDefs, with the engine-level settings added.
TEST(TableDefinitionsRoundTrip, ReadingsTableSurvivesTheEngineAndComesBack) {
    // Installs the expression language too, which tells NOW from a date.
    testing_support::LocalDatabase database(testing_support::Kind::Disk);

    // Fields 0 to 10 in this order; the indices used below (adv[3], adv[8] and so on) depend on
    // it.
    db::TFieldDefs platform;
    platform.Add("ID", TFieldType::ftAutoInc);
    // The fourth argument marks MainID as required; its size is 0.
    platform.Add("MainID", TFieldType::ftInteger, 0, true);
    platform.Add("LaufendeNr", TFieldType::ftSmallint);
    platform.Add("Haerte", TFieldType::ftFloat);
    platform.Add("Tiefe", TFieldType::ftFloat);
    platform.Add("Datum", TFieldType::ftDate);
    platform.Add("Zeit", TFieldType::ftTime);
    platform.Add("Pruefer", TFieldType::ftString, 20);
    platform.Add("Bemerkung", TFieldType::ftMemo);
    platform.Add("Gueltig", TFieldType::ftBoolean);
    platform.Add("Kennung", TFieldType::ftGuid);
    db::TIndexDefs platform_indexes;
    platform_indexes.Add("PK", "ID", kPrimary);
    // BySeries sorts LaufendeNr descending through the list, while MainID stays ascending.
    auto& by_series = platform_indexes.Add("BySeries", "MainID;LaufendeNr", 0);
    by_series.SetDescFields("LaufendeNr");
    // The case-insensitive option covers the whole index and comes back as the list "Pruefer".
    platform_indexes.Add("ByTester", "Pruefer", kCaseInsensitive);

    // CreateTable's way from an empty AdvFieldDefs.
    zeb::FixGuidFieldDefSizes(platform);
    // Field 10 is the GUID, which has its size set to 38 in the platform defs before they are
    // converted.
    EXPECT_EQ(platform[10].Size(), 38);
    TZEBAdvFieldDefs adv;
    zeb::FieldDefsToAdvFieldDefs(platform, adv);
    ASSERT_EQ(adv.GetCount(), 11);
    EXPECT_EQ(adv[0].DataType, TZEBDataType::AutoInc);
    EXPECT_EQ(adv[2].DataType, TZEBDataType::SmallInt);
    EXPECT_EQ(adv[10].DataType, TZEBDataType::Guid);
    // Required is carried over from the platform field.
    EXPECT_TRUE(adv[1].Required);
    // What the caller adds before creating.
    adv[0].AutoincInitialValue = 1000;
    // Bounds and defaults are given as text and get their types from Prepare; "NOW" stays text.
    adv[1].MinValue.SetAsString("1");
    adv[3].MinValue.SetAsString("0");
    adv[3].MaxValue.SetAsString("999.5");
    adv[4].DefaultValue.SetAsString("0.25");
    adv[5].DefaultValue.SetAsString("NOW");
    adv[7].DefaultValue.SetAsString("Werker");
    // Compression for the memo, within the range that validation checks.
    adv[8].BlobCompressionAlgorithm = 1;
    adv[8].BlobCompressionMode = 6;
    // Prepared before it is validated, the same order as the CreateTable path followed here.
    zeb::PrepareAdvFieldDefs(adv);
    zeb::ValidateAdvFieldDefs(adv, "WerteStat");

    TZEBAdvIndexDefs adv_indexes;
    zeb::IndexDefsToAdvIndexDefs(platform_indexes, adv_indexes);
    // ByTester is index 2 here, in the order the indexes were added; its size of 12 is below
    // Pruefer's 20 and is kept.
    adv_indexes[2].MaxIndexedSizes = "12";
    // Missing sizes become 20: BySeries comes back as "20;20" because neither of its fields
    // carries a size.
    zeb::AdjustIndexSizes(adv_indexes, adv);
    zeb::TZEBIndexDefs engine_indexes;
    zeb::AdvIndexDefsToEngineIndexDefs(adv_indexes, adv, engine_indexes);
    zeb::TZEBFieldDefs engine_fields;
    zeb::TZEBConstraintDefs engine_constraints;
    // The engine indexes are passed in so that the primary key becomes a constraint named C_PK$ID.
    zeb::AdvFieldDefsToEngineDefs(adv, engine_indexes, false, engine_fields, engine_constraints);

    // Through a real table: created, stored, opened again.
    auto session = database.Connect();
    {
        // The creator lives in its own scope, so it is gone before the table is opened again by
        // name.
        auto creator = database.NewCursor(*session, "WerteStat");
        creator->CreateTable(engine_fields, engine_indexes, engine_constraints);
    }
    auto cursor = database.Open(*session, "WerteStat");

    TZEBAdvFieldDefs back;
    // Fields and constraints are read back from the opened cursor, not from the definitions that
    // were written.
    zeb::EngineDefsToAdvFieldDefs(*cursor->VisibleFieldDefs, cursor->ConstraintDefs.get(), back);
    ASSERT_EQ(back.GetCount(), adv.GetCount());
    for (std::int32_t i = 0; i < adv.GetCount(); ++i) {
        SCOPED_TRACE(adv[i].Name);
        EXPECT_EQ(back[i].Name, adv[i].Name);
        EXPECT_EQ(back[i].DataType, adv[i].DataType);
        // Each field comes back with an object id from storage, put into FieldID.
        EXPECT_NE(back[i].FieldID, -1);
        // A GUID comes back with size 0 although 38 was written; every other size must match.
        EXPECT_EQ(back[i].Size, adv[i].DataType == TZEBDataType::Guid ? 0 : adv[i].Size);
        EXPECT_EQ(back[i].Required, adv[i].Required);
        EXPECT_EQ(back[i].DefaultValue.IsNull(), adv[i].DefaultValue.IsNull());
        if (!adv[i].DefaultValue.IsNull()) {
            // Defaults are compared as text, which covers "NOW" as well as the numbers.
            EXPECT_EQ(back[i].DefaultValue.GetAsString(), adv[i].DefaultValue.GetAsString());
        }
        EXPECT_EQ(back[i].MinValue.IsNull(), adv[i].MinValue.IsNull());
        EXPECT_EQ(back[i].MaxValue.IsNull(), adv[i].MaxValue.IsNull());
    }
    // Besides NULL or not, the actual values of the autoincrement start, the bounds, the defaults
    // and the compression must survive.
    EXPECT_EQ(back[0].AutoincInitialValue, 1000);
    EXPECT_EQ(back[1].MinValue.GetAsInteger(), 1);
    EXPECT_EQ(back[3].MaxValue.GetAsDouble(), 999.5);
    EXPECT_EQ(back[4].DefaultValue.GetAsDouble(), 0.25);
    EXPECT_EQ(back[5].DefaultValue.GetAsString(), "NOW");
    EXPECT_EQ(back[8].BlobCompressionAlgorithm, 1);
    EXPECT_EQ(back[8].BlobCompressionMode, 6);
    // The key constraint is stored under its generated name.
    EXPECT_NE(cursor->ConstraintDefs->FindByName("C_PK$ID"), nullptr);

    TZEBAdvIndexDefs back_indexes;
    zeb::EngineIndexDefsToAdvIndexDefs(cursor->GetIndexDefs(), back_indexes);
    ASSERT_EQ(back_indexes.GetCount(), 3);
    const auto* by_series_back = back_indexes.Find("BySeries");
    ASSERT_NE(by_series_back, nullptr);
    EXPECT_EQ(by_series_back->Fields, "MainID;LaufendeNr");
    EXPECT_EQ(by_series_back->DescFields, "LaufendeNr");
    // The sizes come back as AdjustIndexSizes wrote them.
    EXPECT_EQ(by_series_back->MaxIndexedSizes, "20;20");
    const auto* by_tester_back = back_indexes.Find("ByTester");
    ASSERT_NE(by_tester_back, nullptr);
    EXPECT_EQ(by_tester_back->CaseInsFields, "Pruefer");
    EXPECT_EQ(by_tester_back->MaxIndexedSizes, "12");
    // Only the primary bit is set in the options that come back.
    EXPECT_EQ(back_indexes.Find("PK")->Options, kPrimary);

    // And back to the platform's definitions.
    db::TFieldDefs platform_back;
    // Two ways back to platform defs, through the Adv defs and straight from the engine defs; both
    // must match the original field by field.
    zeb::AdvFieldDefsToFieldDefs(back, platform_back);
    db::TFieldDefs from_engine;
    zeb::EngineDefsToFieldDefs(*cursor->VisibleFieldDefs, cursor->ConstraintDefs.get(),
                               from_engine);
    ASSERT_EQ(platform_back.Count(), platform.Count());
    ASSERT_EQ(from_engine.Count(), platform.Count());
    for (int i = 0; i < platform.Count(); ++i) {
        SCOPED_TRACE(platform[i].Name());
        EXPECT_EQ(platform_back[i].Name(), platform[i].Name());
        EXPECT_EQ(platform_back[i].DataType(), platform[i].DataType());
        EXPECT_EQ(platform_back[i].Required(), platform[i].Required());
        EXPECT_EQ(from_engine[i].Name(), platform[i].Name());
        EXPECT_EQ(from_engine[i].DataType(), platform[i].DataType());
        EXPECT_EQ(from_engine[i].Required(), platform[i].Required());
        // A GUID's size is its type's, not declared.
        const int size = platform[i].DataType() == TFieldType::ftGuid ? 0 : platform[i].Size();
        EXPECT_EQ(platform_back[i].Size(), size);
        EXPECT_EQ(from_engine[i].Size(), size);
    }
    db::TIndexDefs indexes_back;
    // The index lists and options come back from the Adv defs too.
    zeb::AdvIndexDefsToIndexDefs(back_indexes, indexes_back);
    ASSERT_EQ(indexes_back.Count(), 3);
    EXPECT_EQ(indexes_back.Find("BySeries").DescFields(), "LaufendeNr");
    EXPECT_EQ(indexes_back.Find("ByTester").CaseInsFields(), "Pruefer");
    EXPECT_EQ(indexes_back.Find("PK").Options(), kPrimary);
}

// A NOT NULL constraint on an autoincrement field does not make the platform field required, while
// the same constraint on Name does.
TEST(EngineDefsToFieldDefs, AutoincrementFieldsAreNeverRequired) {
    zeb::TZEBFieldDefs fields;
    const struct {
        const char* name;
        TZEBDataType type;
        std::int32_t size;
    } specs[] = {{"ID", TZEBDataType::AutoIncInteger, 0},
                 {"Name", TZEBDataType::WideString, 30},
                 {"Roh", TZEBDataType::Bytes, 8}};
    std::int32_t object_id = 10;
    for (const auto& spec : specs) {
        auto& field = fields.AddFieldDef();
        field.SetName(spec.name);
        field.SetDataType(spec.type, spec.size);
        // The object ids are 10, 11 and 12, in the order of specs.
        field.ObjectID = object_id++;
    }
    zeb::TZEBConstraintDefs constraints;
    // NOT NULL for ids 10 and 11 only; id minus 10 gives the matching field, so Roh stays without
    // a constraint.
    for (std::int32_t id : {10, 11}) {
        auto& not_null = constraints.AddNotNull();
        not_null.SetTargetName(fields[id - 10].Name());
        not_null.TargetID = id;
    }
    db::TFieldDefs platform;
    zeb::EngineDefsToFieldDefs(fields, &constraints, platform);
    ASSERT_EQ(platform.Count(), 3);
    EXPECT_EQ(platform[0].DataType(), TFieldType::ftAutoInc);
    EXPECT_FALSE(platform[0].Required());
    EXPECT_TRUE(platform[1].Required());
    EXPECT_EQ(platform[1].DataType(), TFieldType::ftWideString);
    EXPECT_EQ(platform[1].Size(), 30);
    // Sizes of sized types come through: 30 for the wide string and 8 for the bytes.
    EXPECT_EQ(platform[2].Size(), 8);
    EXPECT_FALSE(platform[2].Required());
}

// ---- Index definitions ------------------------------------------------------------------------

TEST(BuildIndexDef, ColumnsTakeDirectionCaseAndSizeFromTheLists) {
    db::TFieldDefs fields;
    fields.Add("MainID", TFieldType::ftInteger);
    fields.Add("Pruefer", TFieldType::ftString, 20);
    fields.Add("Datum", TFieldType::ftDate);

    struct Column {
        const char* name;
        bool descending;
        bool case_insensitive;
        std::int32_t size;
    };
    struct Case {
        const char* what;
        const char* fields;
        db::TIndexOptions options;
        const char* desc;
        const char* case_ins;
        const char* sizes;
        std::vector<Column> columns;
    };
    // Lists match field names without regard to case ("datum", "PRUEFER"), and sizes apply by
    // position: "4;30" gives MainID 4 and Pruefer 30, even though Pruefer's field size is 20, and
    // Datum 20. Empty lists let the option bits apply to every column; a non-empty list takes the
    // place of its option. Commas also separate, spaces around names are trimmed, a trailing
    // separator adds no column, and surplus sizes are ignored.
    const Case cases[] = {
        {"lists name the columns",
         "MainID;Pruefer;Datum",
         kUnique,
         "datum",
         "PRUEFER",
         "4;30",
         {{"MainID", false, false, 4}, {"Pruefer", false, true, 30}, {"Datum", true, false, 20}}},
        {"options for all when lists are empty",
         "MainID,Pruefer",
         kDescending | kCaseInsensitive,
         "",
         "",
         "",
         {{"MainID", true, true, 20}, {"Pruefer", true, true, 20}}},
        {"a list overrides its option",
         "MainID;Pruefer",
         kDescending,
         "Pruefer",
         "",
         "",
         {{"MainID", false, false, 20}, {"Pruefer", true, false, 20}}},
        {"empty and missing sizes are 20",
         "MainID; Pruefer ;Datum",
         0,
         "",
         "",
         ";15",
         {{"MainID", false, false, 20},
          {"Pruefer", false, false, 15},
          {"Datum", false, false, 20}}},
        {"a trailing separator ends the list",
         "MainID;Pruefer;",
         0,
         "",
         "",
         "5;6;7;8",
         {{"MainID", false, false, 5}, {"Pruefer", false, false, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zeb::TZEBIndexDef index;
        zeb::BuildIndexDef(index, "Idx", c.fields, c.options, false, c.desc, c.case_ins, c.sizes,
                           fields);
        EXPECT_EQ(index.Name(), "Idx");
        // Unique follows the ixUnique bit; none of the cases sets ixPrimary.
        EXPECT_EQ(index.Unique, db::HasOption(c.options, db::TIndexOption::ixUnique));
        EXPECT_FALSE(index.Primary);
        EXPECT_FALSE(index.IsTemporary());
        ASSERT_EQ(index.GetColumnCount(), static_cast<std::int32_t>(c.columns.size()));
        for (std::size_t i = 0; i < c.columns.size(); ++i) {
            const zeb::TZEBIndexColumn& column = index.GetColumn(static_cast<std::int32_t>(i));
            SCOPED_TRACE(c.columns[i].name);
            EXPECT_EQ(column.FieldName, c.columns[i].name);
            EXPECT_EQ(column.Descending, c.columns[i].descending);
            EXPECT_EQ(column.CaseInsensitive, c.columns[i].case_insensitive);
            EXPECT_EQ(column.MaxIndexedSize, c.columns[i].size);
        }
    }

    zeb::TZEBIndexDef temporary;
    // true makes the index temporary, and Primary still comes from the option.
    zeb::BuildIndexDef(temporary, "Sort", "Datum", kPrimary, true, "", "", "", fields);
    EXPECT_TRUE(temporary.IsTemporary());
    EXPECT_TRUE(temporary.Primary);

    // And back: the lists joined with ";", options reduced to the key bits.
    zeb::TZEBIndexDef index;
    // A descending option on a whole index, a case list naming only Pruefer, and a size given for
    // the first column only.
    zeb::BuildIndexDef(index, "Idx", "MainID,Pruefer", kUnique | kDescending, false, "", "Pruefer",
                       "8", fields);
    zeb::TZEBAdvIndexDef adv;
    // Going back to Adv form, the descending option becomes a list of every column, the sizes are
    // written out in full ("8;20"), and the options keep only the unique bit.
    zeb::IndexDefToAdvIndexDef(index, adv);
    EXPECT_EQ(adv.Name, "Idx");
    EXPECT_EQ(adv.Fields, "MainID;Pruefer");
    EXPECT_EQ(adv.DescFields, "MainID;Pruefer");
    EXPECT_EQ(adv.CaseInsFields, "Pruefer");
    EXPECT_EQ(adv.MaxIndexedSizes, "8;20");
    EXPECT_EQ(adv.Options, kUnique);
    EXPECT_FALSE(adv.Temporary);
}

// Names must be 1 to 255 characters long (20048). An entirely empty field text gives 20049, while
// any empty entry between separators, an unknown field or a bad size gives 20050.
TEST(BuildIndexDef, RefusesBadNamesFieldsAndSizes) {
    db::TFieldDefs fields;
    fields.Add("Code", TFieldType::ftInteger);
    struct Case {
        const char* what;
        std::string name;
        const char* fields;
        const char* sizes;
        std::int32_t code;
        std::string text;
    };
    const std::string long_name(256, 'I');
    // Unlike the accepted trailing separator, ";," and the empty middle entry in "Code;;Code" are
    // refused. A size must be a number that fits in 32 bits, so "99999999999" fails.
    const Case cases[] = {
        {"empty name", "", "Code", "", 20048, "Invalid index name ''"},
        {"name too long", long_name, "Code", "", 20048, "Invalid index name '" + long_name + "'"},
        {"no fields", "Idx", "", "", 20049, "Cannot find index field ''"},
        {"separators only", "Idx", ";,", "", 20050, "Cannot find index field ''"},
        {"unknown field", "Idx", "Code;Name", "", 20050, "Cannot find index field 'Name'"},
        {"empty entry", "Idx", "Code;;Code", "", 20050, "Cannot find index field ''"},
        {"size no number", "Idx", "Code", "zehn", 20050,
         "Invalid MaxIndexedSize 'zehn' of index field 'Code'"},
        {"size too large", "Idx", "Code", "99999999999", 20050,
         "Invalid MaxIndexedSize '99999999999' of index field 'Code'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zeb::TZEBIndexDef index;
        std::int32_t code = 0;
        const std::string text = ErrorText(
            [&] { zeb::BuildIndexDef(index, c.name, c.fields, 0, false, "", "", c.sizes, fields); },
            &code);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(text, c.text);
    }
}

// A positive size is kept only for a sized field (String, WideChar, VarBytes) or for a name the
// field defs do not list; everything else becomes 20, including GUID, Integer and Memo, sizes of 0
// or below, and empty or missing entries.
TEST(AdjustIndexSizes, KeepsPositiveSizesOfSizedAndUnknownFieldsOnly) {
    TZEBAdvFieldDefs fields;
    fields.Add("Text", TZEBDataType::String, 40, false);
    fields.Add("Wide", TZEBDataType::WideChar, 40, false);
    fields.Add("Roh", TZEBDataType::VarBytes, 40, false);
    fields.Add("Kennung", TZEBDataType::Guid, 38, false);
    fields.Add("Zahl", TZEBDataType::Integer, 0, false);
    fields.Add("Notiz", TZEBDataType::Memo, 0, false);

    struct Case {
        const char* fields;
        const char* sizes;
        const char* adjusted;
    };
    const Case cases[] = {
        {"Text;Wide;Roh", "30;31;32", "30;31;32"},
        {"Text;Wide;Roh", "0;-4;", "20;20;20"},
        {"Kennung;Zahl;Notiz", "30;4;100", "20;20;20"},
        {"text;Fremd", "7;9", "7;9"},
        {"Text;Zahl", "", "20;20"},
    };
    TZEBAdvIndexDefs indexes;
    for (const Case& c : cases) {
        // Each case gets its own index, named Idx1, Idx2 and so on from the count after adding.
        auto& item = indexes.Add();
        item.Name = std::string("Idx") + std::to_string(indexes.GetCount());
        item.Fields = c.fields;
        item.MaxIndexedSizes = c.sizes;
        // Every index gets the descending option, which AdjustIndexSizes rewrites as a list of its
        // fields.
        item.Options = kDescending;
    }
    // One call adjusts every index against the same field defs.
    zeb::AdjustIndexSizes(indexes, fields);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].fields);
        const zeb::TZEBAdvIndexDef& item = indexes[static_cast<std::int32_t>(i)];
        EXPECT_EQ(item.MaxIndexedSizes, cases[i].adjusted);
        // Rewritten from the engine form: the descending option became a list.
        EXPECT_EQ(item.Options, 0);
        EXPECT_EQ(item.DescFields, item.Fields);
    }
}

// A primary index gives a PrimaryKey constraint named C_PK$ followed by its columns joined with
// "$", even when unique is set as well. A unique one gives C_Unique$..., and any other index gives
// none. The constraint's target is the index name.
TEST(IndexDefToConstraintDef, PrimaryAndUniqueIndexesNameTheirKeyConstraints) {
    TZEBAdvFieldDefs fields;
    fields.Add("Code", TZEBDataType::Integer, 0, false);
    fields.Add("Name", TZEBDataType::String, 20, false);
    struct Case {
        db::TIndexOptions options;
        const char* fields;
        const char* name;  // nullptr: no constraint
        zeb::TZEBConstraintType type;
    };
    const Case cases[] = {
        {kPrimary, "Code", "C_PK$Code", zeb::TZEBConstraintType::PrimaryKey},
        {kPrimary | kUnique, "Code;Name", "C_PK$Code$Name", zeb::TZEBConstraintType::PrimaryKey},
        {kUnique, "Name;Code", "C_Unique$Name$Code", zeb::TZEBConstraintType::Unique},
        {kDescending, "Code", nullptr, zeb::TZEBConstraintType::Unique},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        zeb::TZEBIndexDef index;
        // Here BuildIndexDef checks the field names against Adv field defs.
        zeb::BuildIndexDef(index, "Key", c.fields, c.options, false, "", "", "", fields);
        auto constraint = zeb::IndexDefToConstraintDef(index);
        if (c.name == nullptr) {
            EXPECT_EQ(constraint, nullptr);
            continue;
        }
        ASSERT_NE(constraint, nullptr);
        EXPECT_EQ(constraint->Name(), c.name);
        EXPECT_EQ(constraint->ConstraintType(), c.type);
        EXPECT_EQ(constraint->TargetName(), "Key");
        // The primary key case is read through the same TZEBConstraintDefUnique view, whose
        // Columns must follow the index's columns in order.
        const auto& columns = static_cast<zeb::TZEBConstraintDefUnique&>(*constraint).Columns;
        ASSERT_EQ(columns.size(), static_cast<std::size_t>(index.GetColumnCount()));
        for (std::size_t i = 0; i < columns.size(); ++i)
            EXPECT_EQ(columns[i].FieldName,
                      index.GetColumn(static_cast<std::int32_t>(i)).FieldName);
    }
}

}  // namespace table_definitions_test
