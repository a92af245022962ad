/*
 * Exercises the base field manager and the record buffer functions: autoincrement counters,
 * default values, record comparison, conversion between buffer form and stored form, and field
 * reads and writes with their errors. Fields are added through AddField, then CalcOffsets lays out
 * the record and InitAutoincValues starts one counter per field, in that order, before any counter
 * is used; LoadFromStream does both itself. A record buffer holds a NULL bitmap in which a set bit
 * marks a NULL field, and in the two-field layout loaded from a stream the first value starts at
 * offset 1. Tests that install global expression or storage hooks put back the previous ones.
 */
#include "engine/storage/tables/field_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/session.h"
#include "engine/core/sql/expression.h"
#include "engine/core/sql/expression_hooks.h"
#include "engine/core/storage_hooks.h"
#include "engine/core/zeb_stream.h"
#include "engine/storage/tables/record_bitmap.h"
#include "engine/storage/tables/record_buffer_hooks.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_cursor.h"
#include "tests/support/engine/test_session.h"

namespace {

using testing_support::EngineErrorCode;
using zeb::TZEBBaseFieldManager;
using zeb::TZEBFieldDef;
using zeb::TZEBFieldDefs;
using T = zeb::TZEBDataType;

using Session = testing_support::TestSession;

// The last value the session holds for the sequence of that field.
std::optional<std::int64_t> SequenceValue(Session& session, std::int32_t object_id) {
    // Null when the session holds no object with that id, or one of another type, so callers can
    // tell "no value yet" from a value.
    auto* object = dynamic_cast<zeb::TZEBSessionNamedObjectSequenceValue*>(
        session.FindNamedObjectById(object_id));
    if (object == nullptr) return std::nullopt;
    return object->LastValue;
}

// ObjectID is 100 plus the count after adding, so the first field gets 101 and the second 102.
// Tests use this id to find the field's sequence value in the session.
TZEBFieldDef& AddField(TZEBFieldDefs& defs, const char* name, T type, std::int32_t size = 0) {
    TZEBFieldDef& field = defs.AddFieldDef();
    field.SetName(name);
    field.SetDataType(type, size);
    field.ObjectID = 100 + defs.GetCount();
    return field;
}

// A record buffer with every field NULL.
std::vector<std::uint8_t> NullRecord(const TZEBFieldDefs& defs) {
    // Zero bytes of the full buffer size, with each field's bit set in the NULL bitmap.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(defs.GetRecordBufferSize()), 0);
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) zeb::SetBufferBit(true, i, record.data());
    return record;
}

// ---- Autoincrement -------------------------------------------------------------------------

constexpr std::int64_t kFails = INT64_MIN;  // marks a call that raises 20160

// expected lists the result of each call in order. Entries equal to kFails expect the exhausted
// error and its text instead of a value.
struct AutoincCase {
    const char* name;
    T type;
    std::int64_t increment;
    std::int64_t initial;
    std::int64_t min;
    std::int64_t max;
    bool cycled;
    std::vector<std::int64_t> expected;
};

TEST(FieldManager, AutoincrementValues) {
    const std::int64_t kMax64 = INT64_MAX;
    // With max 2, the values 1 and 2 come and then every further call fails. With max 0, counting
    // from 5000000000 goes on. Cycling with initial 2, min 1 and max 3 gives 3, then wraps to the
    // minimum 1. For narrow types the width limits the value even though max is INT64_MAX: a byte
    // stops after 255, and counting down from 1 stops after 0. A cycled byte wraps from 255 to its
    // minimum 5.
    const std::vector<AutoincCase> cases = {
        {"increment 0 counts by 1", T::AutoInc, 0, 0, 0, kMax64, false, {1, 2, 3}},
        {"negative increment", T::AutoIncLargeInt, -5, 0, 0, kMax64, false, {-5, -10}},
        {"max 0 disables the check",
         T::AutoIncLargeInt,
         1,
         5000000000,
         0,
         0,
         false,
         {5000000001, 5000000002}},
        {"past the maximum, twice", T::AutoInc, 1, 0, 0, 2, false, {1, 2, kFails, kFails}},
        {"cycle gives the minimum", T::AutoInc, 1, 2, 1, 3, true, {3, 1, 2, 3, 1}},
        {"1-byte signed width", T::AutoIncShortInt, 1, 126, 0, kMax64, false, {127, kFails}},
        {"1-byte width", T::AutoIncByte, 1, 254, 0, kMax64, false, {255, kFails, kFails}},
        {"1-byte width below 0", T::AutoIncByte, -1, 1, 0, kMax64, false, {0, kFails}},
        {"1-byte width cycles", T::AutoIncByte, 1, 254, 5, kMax64, true, {255, 5, 6}},
        {"2-byte signed width", T::AutoIncSmallInt, 1, 32766, 0, kMax64, false, {32767, kFails}},
        {"2-byte width", T::AutoIncWord, 1, 65534, 0, kMax64, false, {65535, kFails}},
        {"4-byte signed width",
         T::AutoIncInteger,
         1,
         2147483646,
         0,
         kMax64,
         false,
         {2147483647, kFails}},
        {"4-byte width", T::AutoIncCardinal, 1, 4294967294, 0, kMax64, false, {4294967295, kFails}},
        {"8 bytes end without wrapping",
         T::AutoIncLargeInt,
         1,
         kMax64 - 1,
         0,
         kMax64,
         false,
         {kMax64, kFails}},
    };
    for (const AutoincCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager per case. The string field added first puts the counter at field index
        // 1, which is why the calls below pass 1.
        TZEBBaseFieldManager manager;
        AddField(manager.FieldDefs(), "Name", T::String, 10);
        TZEBFieldDef& field = AddField(manager.FieldDefs(), "Counter", c.type);
        field.AutoincIncrement = c.increment;
        field.AutoincInitialValue = c.initial;
        field.AutoincMinValue = c.min;
        field.AutoincMaxValue = c.max;
        field.AutoincCycled = c.cycled;
        // Offsets first, then counters: the order every test here keeps before asking for a value.
        manager.CalcOffsets();
        manager.InitAutoincValues();
        for (std::int64_t expected : c.expected) {
            if (expected == kFails) {
                std::string message;
                EXPECT_EQ(EngineErrorCode([&] { manager.GetNextAutoincValue(1); }, &message),
                          zeb::storage_error::kAutoincExhausted.Code);
                EXPECT_NE(message.find("Autoinc max value exceeded for field 'Counter'"),
                          std::string::npos);
            } else {
                EXPECT_EQ(manager.GetNextAutoincValue(1), expected);
            }
        }
    }
}

// Traced with ID starting at 5. A generated value is 6, and an explicit 3 leaves the counter at 6.
// An explicit 10 raises the counter to 10, and an explicit -1 leaves it alone, so the next
// generated value is 11.
TEST(FieldManager, ExplicitValuesPushTheCounterForwardOnly) {
    TZEBBaseFieldManager manager;
    TZEBFieldDefs& defs = manager.FieldDefs();
    TZEBFieldDef& id = AddField(defs, "ID", T::AutoInc);
    TZEBFieldDef& number = AddField(defs, "Number", T::AutoIncCardinal);
    id.AutoincInitialValue = 5;
    number.AutoincInitialValue = 0;
    manager.CalcOffsets();
    manager.InitAutoincValues();
    Session session;
    // Inserts a record whose fields are all NULL except, when given, an explicit ID with its NULL
    // bit cleared. ApplyAutoincValues fills in what is left NULL, so bit 0 is clear afterwards
    // either way. The lambda returns the ID that ends up in the record.
    auto insert = [&](std::optional<std::int32_t> explicit_id) {
        std::vector<std::uint8_t> record = NullRecord(defs);
        if (explicit_id) {
            zeb::StoreI32(record.data() + id.BufferOffset, *explicit_id);
            zeb::SetBufferBit(false, 0, record.data());
        }
        manager.ApplyAutoincValues(&session, record.data());
        EXPECT_FALSE(zeb::GetBufferBit(0, record.data()));
        return zeb::LoadI32(record.data() + id.BufferOffset);
    };
    EXPECT_EQ(insert(std::nullopt), 6);
    // The generated value is also recorded in the session under the field's ObjectID.
    EXPECT_EQ(SequenceValue(session, id.ObjectID), 6);
    EXPECT_EQ(insert(3), 3);  // below the counter: nothing moves
    // 7 proves the counter was still 6 after the explicit 3, and this call itself moves the
    // counter to 7.
    EXPECT_EQ(manager.GetNextAutoincValue(0), 7);
    EXPECT_EQ(insert(10), 10);
    // An explicit value above the counter is recorded in the session too.
    EXPECT_EQ(SequenceValue(session, id.ObjectID), 10);
    // An explicit -1 in a 4-byte signed field is -1: the counter stays, and the
    // next value is not 0.
    EXPECT_EQ(insert(-1), -1);
    EXPECT_EQ(insert(std::nullopt), 11);

    // The same bytes in an unsigned 4-byte field are 4294967295, the last value
    // that fits: the next one is refused.
    std::vector<std::uint8_t> record = NullRecord(defs);
    zeb::StoreU32(record.data() + number.BufferOffset, 0xFFFFFFFFu);
    zeb::SetBufferBit(false, 1, record.data());
    // The counter of field 1 is raised to 4294967295, so the next value would not fit and is
    // refused. The refused call leaves the counter unchanged.
    manager.ApplyAutoincValues(&session, record.data());
    EXPECT_EQ(manager.AutoincValues()[1], 4294967295LL);
    EXPECT_EQ(EngineErrorCode([&] { manager.GetNextAutoincValue(1); }),
              zeb::storage_error::kAutoincExhausted.Code);
    EXPECT_EQ(manager.AutoincValues()[1], 4294967295LL);
}

// Traced with initial value 40. Before any value is drawn, the session's last value is the
// counter's 40, and a plain field gives 0. NextAutoincValue with the session yields 41 and records
// it. A later GetNextAutoincValue without a session leaves the session's value at 41.
TEST(FieldManager, LastAutoincValueComesFromTheSession) {
    TZEBBaseFieldManager manager;
    TZEBFieldDef& id = AddField(manager.FieldDefs(), "ID", T::AutoInc);
    AddField(manager.FieldDefs(), "Plain", T::Integer);
    id.AutoincInitialValue = 40;
    manager.CalcOffsets();
    manager.InitAutoincValues();
    Session session;
    EXPECT_EQ(manager.GetLastAutoincValue(&session, 0), 40);
    EXPECT_EQ(manager.GetLastAutoincValue(&session, 1), 0);
    EXPECT_EQ(manager.NextAutoincValue(&session, 0), 41);
    manager.GetNextAutoincValue(0);  // another session's value
    EXPECT_EQ(manager.GetLastAutoincValue(&session, 0), 41);
    Session other;
    // Unlike the single-user session above, a multi-user session that never drew a value gets an
    // error here, not the counter.
    other.MultiUser = true;
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { manager.GetLastAutoincValue(&other, 0); }, &message),
              zeb::storage_error::kSequenceWithoutLastValue.Code);
    EXPECT_NE(
        message.find("No SequenceLastValue in session for sequence 'ID'. Call GetNextVal first"),
        std::string::npos);
    // Index 2 lies past the two fields.
    EXPECT_EQ(EngineErrorCode([&] { manager.GetNextAutoincValue(2); }),
              zeb::storage_error::kAutoincFieldNotFound.Code);
    manager.FieldDefs().AddFieldDef();  // a field the value array does not cover yet
    // Field 2 now exists, but the counters were started for two fields and InitAutoincValues has
    // not run again.
    EXPECT_EQ(EngineErrorCode([&] { manager.GetNextAutoincValue(2); }),
              zeb::storage_error::kAutoincFieldWithoutCounter.Code);
}

// The block is a 4-byte count of counters followed by one 8-byte value each: here 3 + 4 + 2 * 8 =
// 23. A's counter is 8 after one value drawn from 7. The offset is advanced past whatever was
// written or read.
TEST(FieldManager, AutoincBlockRoundTripsAndRefusesDamagedCount) {
    TZEBBaseFieldManager manager;
    AddField(manager.FieldDefs(), "A", T::AutoInc).AutoincInitialValue = 7;
    AddField(manager.FieldDefs(), "B", T::String, 5);
    manager.CalcOffsets();
    manager.InitAutoincValues();
    manager.GetNextAutoincValue(0);
    std::vector<std::uint8_t> buffer(64, 0xEE);
    std::int32_t offset = 3;
    manager.WriteAutoincValues(buffer.data(), 64, offset);
    EXPECT_EQ(offset, 3 + 4 + 16);
    EXPECT_EQ(zeb::LoadI32(buffer.data() + 3), 2);
    EXPECT_EQ(zeb::LoadI64(buffer.data() + 7), 8);

    // A manager with no fields still reads both counters from the block, with the non-autoinc B
    // read as 0.
    TZEBBaseFieldManager loaded;
    offset = 3;
    loaded.ReadAutoincValues(buffer.data(), 64, offset);
    EXPECT_EQ(offset, 23);
    EXPECT_EQ(loaded.AutoincValues(), (std::vector<std::int64_t>{8, 0}));

    // A count far too large for the 64-byte buffer, like a negative one, marks the block as
    // damaged.
    zeb::StoreI32(buffer.data() + 3, 0x10000000);
    offset = 3;
    EXPECT_EQ(EngineErrorCode([&] { loaded.ReadAutoincValues(buffer.data(), 64, offset); }),
              zeb::storage_error::kTableStateInvalid.Code);
    zeb::StoreI32(buffer.data() + 3, -1);
    EXPECT_EQ(EngineErrorCode([&] { loaded.ReadAutoincValues(buffer.data(), 64, offset); }),
              zeb::storage_error::kTableStateInvalid.Code);
    // Starting at 50, the 4 + 16 bytes would end at 70, past the 64-byte buffer, so the write is
    // refused.
    offset = 50;
    EXPECT_EQ(EngineErrorCode([&] { manager.WriteAutoincValues(buffer.data(), 64, offset); }),
              zeb::storage_error::kTableStateInvalid.Code);
}

TEST(FieldManager, LoadingDefinitionsLaysOutRecordsAndStartsCounters) {
    TZEBBaseFieldManager source;
    AddField(source.FieldDefs(), "Name", T::String, 10);
    AddField(source.FieldDefs(), "ID", T::AutoIncLargeInt).AutoincInitialValue = 99;
    zeb::TZEBMemoryStream stream;
    source.SaveToStream(stream);
    stream.SetPosition(0);

    // Loading lays out the record and starts the counters with no call to CalcOffsets or
    // InitAutoincValues. The NULL bitmap byte puts Name at 1 and ID at 12. The counters hold 0 for
    // Name and 99, the initial value, for ID.
    TZEBBaseFieldManager loaded;
    loaded.LoadFromStream(stream);
    ASSERT_EQ(loaded.FieldDefs().GetCount(), 2);
    EXPECT_EQ(loaded.FieldDefs()[0].BufferOffset, 1);
    EXPECT_EQ(loaded.FieldDefs()[1].BufferOffset, 12);
    EXPECT_EQ(loaded.AutoincValues(), (std::vector<std::int64_t>{0, 99}));
    EXPECT_EQ(loaded.GetNextAutoincValue(1), 100);
}

// ---- Defaults ---------------------------------------------------------------------------------

TEST(FieldManager, ApplyDefaultsWritesValuesAndEvaluatesExpressions) {
    // Expression hooks are needed to compile the default. They are put back as they were before
    // anything is applied, and the compiled expression is evaluated after that.
    zeb::TZEBExpressionHooks* previous = zeb::GetExpressionHooks();
    zeb::InstallExpressionHooks();
    TZEBBaseFieldManager manager;
    TZEBFieldDefs& defs = manager.FieldDefs();
    AddField(defs, "Plain", T::Integer).DefaultValue.SetAsString("17");
    TZEBFieldDef& computed = AddField(defs, "Computed", T::Float);
    // Compiled as an expression, so the field gets 2 * 3 + 0.5 = 6.5.
    computed.DefaultValue.SetAsString("2 * 3 + 0.5");
    computed.CompileDefaultExpression();
    AddField(defs, "Text", T::String, 8).DefaultValue.SetAsString("abc");
    AddField(defs, "None", T::Integer);
    manager.CalcOffsets();
    std::vector<std::uint8_t> record = NullRecord(defs);
    zeb::SetExpressionHooks(previous);
    ASSERT_TRUE(computed.DefaultExpression);

    // Without a session, each default is converted to its field's type and the field's NULL bit
    // cleared. None has no default and stays NULL.
    manager.ApplyDefaults(nullptr, record.data());
    EXPECT_EQ(zeb::LoadI32(record.data() + defs[0].BufferOffset), 17);
    EXPECT_DOUBLE_EQ(zeb::LoadF64(record.data() + defs[1].BufferOffset), 6.5);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + defs[2].BufferOffset), "abc");
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(zeb::GetBufferBit(i, record.data()));
    EXPECT_TRUE(zeb::GetBufferBit(3, record.data()));

    // A default the field cannot hold is an error, not a NULL.
    defs[2].DefaultValue.SetAsString("far too long");
    // Twelve characters do not fit the 8-character field.
    EXPECT_EQ(EngineErrorCode([&] { manager.ApplyDefaults(nullptr, record.data()); }), 20056);
}

// ---- Records ------------------------------------------------------------------------------------

TEST(FieldManager, CompareRecordBuffersLooksPastZeroBytesButNotPastTerminators) {
    // Texts compare only up to their terminator, so bytes behind it differ without effect.
    // Integers compare in full, and NULL bits count too.
    TZEBBaseFieldManager manager;
    TZEBFieldDefs& defs = manager.FieldDefs();
    AddField(defs, "Number", T::Integer);
    AddField(defs, "Text", T::String, 10);
    AddField(defs, "Wide", T::WideString, 4);
    manager.CalcOffsets();
    std::vector<std::uint8_t> a(static_cast<std::size_t>(defs.GetRecordBufferSize()), 0);
    std::vector<std::uint8_t> b = a;
    std::memcpy(a.data() + defs[1].BufferOffset, "ab\0xyz", 6);
    std::memcpy(b.data() + defs[1].BufferOffset, "ab\0qq", 5);
    // The wide text is empty because its first character is 0, so this character behind it is not
    // compared.
    zeb::StoreU16(a.data() + defs[2].BufferOffset + 4, 0x41);  // behind the empty text
    EXPECT_TRUE(manager.CompareRecordBuffers(a.data(), b.data()));

    // 0x01000000 against 0x02000000: the difference follows three zero bytes.
    zeb::StoreI32(a.data() + defs[0].BufferOffset, 0x01000000);
    zeb::StoreI32(b.data() + defs[0].BufferOffset, 0x02000000);
    EXPECT_FALSE(manager.CompareRecordBuffers(a.data(), b.data()));
    zeb::StoreI32(b.data() + defs[0].BufferOffset, 0x01000000);
    b[static_cast<std::size_t>(defs[1].BufferOffset) + 1] = 'c';
    EXPECT_FALSE(manager.CompareRecordBuffers(a.data(), b.data()));
    b[static_cast<std::size_t>(defs[1].BufferOffset) + 1] = 'b';
    // Only the NULL bit of the empty wide text differs now, and that alone makes the records
    // unequal.
    zeb::SetBufferBit(true, 2, b.data());
    EXPECT_FALSE(manager.CompareRecordBuffers(a.data(), b.data()));
}

// Fills one field of each of 24 data types and converts the record from buffer to stored form and
// back. Every field must then read as written.
TEST(FieldManager, StoredFormRoundTripOfEveryStorageType) {
    TZEBBaseFieldManager manager;
    TZEBFieldDefs& defs = manager.FieldDefs();
    const std::vector<std::pair<T, std::int32_t>> types = {
        {T::Char, 4},     {T::WideChar, 3}, {T::String, 12},  {T::WideString, 6}, {T::ShortInt, 0},
        {T::SmallInt, 0}, {T::Integer, 0},  {T::LargeInt, 0}, {T::Byte, 0},       {T::Word, 0},
        {T::Cardinal, 0}, {T::Single, 0},   {T::Float, 0},    {T::Extended, 0},   {T::Date, 0},
        {T::Time, 0},     {T::DateTime, 0}, {T::Blob, 0},     {T::Memo, 0},       {T::WideMemo, 0},
        {T::Logical, 0},  {T::Currency, 0}, {T::Bytes, 5},    {T::VarBytes, 5},
    };
    std::set<zeb::TZEBStorageType> storage_types;
    for (const auto& [type, size] : types) {
        storage_types.insert(AddField(defs, "F", type, size).StorageType);
    }
    // Guards that the list covers 24 distinct storage types, not just 24 data types.
    ASSERT_EQ(storage_types.size(), 24u);
    manager.CalcOffsets();

    // Every field gets a value of distinct bytes, in the dataset's format.
    std::vector<std::uint8_t> record = NullRecord(defs);
    std::vector<std::vector<std::uint8_t>> written;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        const TZEBFieldDef& field = defs[i];
        std::vector<std::uint8_t> value(16, 0);
        // Values are given in the form the reads return: Single and Extended as 8-byte doubles,
        // Cardinal as 8 bytes, ShortInt as 2. 0.25 and -1234.5625 are exact in binary, so keeping
        // them narrower or in 10 bytes loses nothing.
        switch (field.DataType) {
            case T::Char:
                std::memcpy(value.data(), "xyz", 3);
                break;
            case T::String:
                std::memcpy(value.data(), "hello", 5);
                break;
            case T::WideChar:
            case T::WideString:
                zeb::StoreU16(value.data(), u'\u00e4');
                zeb::StoreU16(value.data() + 2, u'\u20ac');
                break;
            case T::ShortInt:
                zeb::StoreI16(value.data(), -7);
                break;
            case T::Cardinal:
                zeb::StoreU64(value.data(), 4000000000u);
                break;
            case T::Single:
                zeb::StoreF64(value.data(), 0.25);
                break;
            case T::Extended:
                zeb::StoreF64(value.data(), -1234.5625);
                break;
            case T::Float:
            case T::Currency:
                zeb::StoreF64(value.data(), 3.75);
                break;
            default:
                // Other types get BufferSize pattern bytes built from the field index and byte
                // position. Bytes past that stay 0 and are compared as 0 after reading back.
                for (std::int32_t k = 0; k < field.BufferSize; ++k) {
                    value[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(i * 16 + k + 1);
                }
                break;
        }
        zeb::WriteFieldToRecordBuffer(i, defs, value.data(), record.data());
        written.push_back(value);
    }
    // EXTENDED is stored in its 10-byte form.
    const TZEBFieldDef& extended = defs[13];
    std::uint8_t ten[10];
    zeb::StoreExtended(ten, -1234.5625L);
    EXPECT_EQ(std::memcmp(record.data() + extended.BufferOffset, ten, 10), 0);

    // Pre-filled with 0xCC so any byte the conversion leaves unwritten would show. The buffer read
    // back is filled the same way.
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(defs.GetRecordDataSize()), 0xCC);
    manager.RecordBufferToData(record.data(), stored.data());
    EXPECT_EQ(std::memcmp(stored.data() + extended.DataOffset, ten, 10), 0);
    std::vector<std::uint8_t> back(record.size(), 0xCC);
    manager.RecordDataToBuffer(stored.data(), back.data());
    EXPECT_TRUE(manager.CompareRecordBuffers(record.data(), back.data()));

    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        SCOPED_TRACE(i);
        const TZEBFieldDef& field = defs[i];
        std::vector<std::uint8_t> read(16, 0);
        ASSERT_TRUE(zeb::ReadFieldFromRecordBuffer(i, defs, read.data(), back.data()));
        // For BLOB storage types only the first 6 bytes, the stored reference, are compared, and
        // the value read is not checked.
        if (zeb::IsBlobStorageType(field.StorageType)) {
            // Only the stored reference survives a round trip.
            EXPECT_EQ(std::memcmp(back.data() + field.BufferOffset,
                                  record.data() + field.BufferOffset, 6),
                      0);
            continue;
        }
        EXPECT_EQ(read, written[static_cast<std::size_t>(i)]);
    }
}

// Integers the record holds narrower than the dataset layer does: read back
// sign- or zero-extended into every byte of the wider form, and a value the
// column cannot hold is refused with the field left as it was.
TEST(FieldManager, NarrowIntegersWidenOnReadAndAreRangeCheckedOnWrite) {
    struct Case {
        T type;
        std::int32_t width;  // of the dataset layer's form
        std::int64_t value;
        bool fits;
    };
    // 200 in a ShortInt falls outside -128..127 and fails, while -128 and 127 fit. A Byte given 2
    // bytes refuses 300 and 65535. A Cardinal given 8 bytes refuses -1 and 5000000000 but takes
    // 4294967295.
    const Case cases[] = {
        {T::ShortInt, 2, -128, true},
        {T::ShortInt, 2, 127, true},
        {T::ShortInt, 2, 200, false},
        {T::ShortInt, 2, -129, false},
        {T::Byte, 2, 255, true},
        {T::Byte, 2, 300, false},
        {T::Byte, 2, 65535, false},
        {T::Cardinal, 8, 4294967295, true},
        {T::Cardinal, 8, 5000000000, false},
        {T::Cardinal, 8, -1, false},
        {T::AutoIncShortInt, 4, -5, true},
        {T::AutoIncShortInt, 4, 200, false},
        {T::AutoIncSmallInt, 4, -30000, true},
        {T::AutoIncSmallInt, 4, 40000, false},
        {T::AutoIncByte, 4, 200, true},
        {T::AutoIncByte, 4, -1, false},
        {T::AutoIncWord, 4, 65535, true},
        {T::AutoIncWord, 4, 65536, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " " + std::to_string(c.value));
        TZEBFieldDefs defs;
        AddField(defs, "N", c.type);
        defs.CalcFieldOffsets();
        std::vector<std::uint8_t> record = NullRecord(defs);
        // 7 in the first byte with zeros after it reads as 7 at any width, and a refused write has
        // to leave exactly this.
        std::uint8_t seven[8] = {7};
        zeb::WriteFieldToRecordBuffer(0, defs, seven, record.data());
        std::uint8_t value[8];
        zeb::StoreI64(value, c.value);
        std::string message;
        const std::int32_t code = EngineErrorCode(
            [&] { zeb::WriteFieldToRecordBuffer(0, defs, value, record.data()); }, &message);
        std::uint8_t read[9];
        std::memset(read, 0xAB, sizeof read);
        ASSERT_TRUE(zeb::ReadFieldFromRecordBuffer(0, defs, read, record.data()));
        if (c.fits) {
            EXPECT_EQ(code, 0) << message;
            EXPECT_EQ(std::memcmp(read, value, static_cast<std::size_t>(c.width)), 0);
        } else {
            EXPECT_EQ(code, 30051);
            EXPECT_EQ(message.rfind("Cannot cast from '", 0), 0u) << message;
            EXPECT_EQ(std::memcmp(read, seven, static_cast<std::size_t>(c.width)), 0);
        }
        EXPECT_EQ(read[c.width], 0xAB);  // nothing written past the wider form
    }
}

// Writing nullptr or an empty text sets the field NULL and zeroes its value bytes, so the record
// equals the fresh all-NULL one. Reading a NULL field returns false.
TEST(FieldManager, WritingNullZeroesTheValueBytes) {
    TZEBFieldDefs defs;
    AddField(defs, "Number", T::LargeInt);
    AddField(defs, "Text", T::String, 10);
    defs.CalcFieldOffsets();
    const std::vector<std::uint8_t> fresh = NullRecord(defs);
    std::vector<std::uint8_t> record = fresh;
    const std::int64_t value = 0x1122334455667788;
    zeb::WriteFieldToRecordBuffer(0, defs, &value, record.data());
    zeb::WriteFieldToRecordBuffer(1, defs, "long text", record.data());
    zeb::WriteFieldToRecordBuffer(0, defs, nullptr, record.data());
    zeb::WriteFieldToRecordBuffer(1, defs, "", record.data());  // empty text is NULL
    EXPECT_EQ(record, fresh);
    EXPECT_FALSE(zeb::ReadFieldFromRecordBuffer(1, defs, nullptr, record.data()));

    // A shorter text leaves no bytes of the longer one behind it, and a source
    // shorter than the field is not read past its terminator.
    zeb::WriteFieldToRecordBuffer(1, defs, "long text", record.data());
    const char short_text[3] = {'a', 'b', 0};
    zeb::WriteFieldToRecordBuffer(1, defs, short_text, record.data());
    // Expected: the fresh record with field 1 not NULL, holding "ab" and then only zeros.
    std::vector<std::uint8_t> expected = fresh;
    zeb::SetBufferBit(false, 1, expected.data());
    std::memcpy(expected.data() + defs[1].BufferOffset, "ab", 2);
    EXPECT_EQ(record, expected);

    // A source as long as the field or longer fills it but its last byte,
    // which stays the text's end.
    const char* const long_text = "0123456789ABCDEFGHIJ";
    // Guards that the source is longer than the whole field, so the truncating write is the one
    // exercised.
    ASSERT_GT(std::strlen(long_text), static_cast<std::size_t>(defs[1].BufferSize));
    // Only the first BufferSize - 1 characters are copied, and the field's last byte stays 0 as in
    // the fresh record.
    zeb::WriteFieldToRecordBuffer(1, defs, long_text, record.data());
    expected = fresh;
    zeb::SetBufferBit(false, 1, expected.data());
    std::memcpy(expected.data() + defs[1].BufferOffset, long_text,
                static_cast<std::size_t>(defs[1].BufferSize - 1));
    EXPECT_EQ(record, expected);
}

// Bad field numbers, a null record buffer and null compare buffers each raise their own code. The
// message names the bad number and the field count.
TEST(FieldManager, FieldAccessErrors) {
    TZEBFieldDefs defs;
    AddField(defs, "A", T::Integer);
    defs.CalcFieldOffsets();
    std::vector<std::uint8_t> record = NullRecord(defs);
    std::string message;
    EXPECT_EQ(
        EngineErrorCode([&] { zeb::ReadFieldFromRecordBuffer(1, defs, nullptr, record.data()); },
                        &message),
        10000);
    EXPECT_NE(message.find("Invalid field number - FieldNo = 1, FieldCount = 1"),
              std::string::npos);
    EXPECT_EQ(EngineErrorCode([&] { zeb::ReadFieldFromRecordBuffer(0, defs, nullptr, nullptr); }),
              zeb::storage_error::kNoRecordBufferForField.Code);
    EXPECT_EQ(
        EngineErrorCode([&] { zeb::WriteFieldToRecordBuffer(-1, defs, nullptr, record.data()); }),
        10004);
    EXPECT_EQ(EngineErrorCode([&] { zeb::BuffersEqual(nullptr, "a", 1); }),
              zeb::storage_error::kCompareFirstBufferMissing.Code);
    EXPECT_EQ(EngineErrorCode([&] { zeb::BuffersEqual("a", nullptr, 1); }),
              zeb::storage_error::kCompareSecondBufferMissing.Code);
    // BuffersEqual compares only the first n bytes: "abc" and "abd" agree on 2 bytes and differ on
    // 3.
    EXPECT_TRUE(zeb::BuffersEqual("abc", "abd", 2));
    EXPECT_FALSE(zeb::BuffersEqual("abc", "abd", 3));
}

// A stored record read into a buffer full of old bytes gives the same buffer
// as one read into a cleared buffer: nothing of the old contents shows, also
// not behind a BLOB's stored reference.
TEST(FieldManager, ReadingARecordLeavesNoOldBytes) {
    TZEBBaseFieldManager manager;
    TZEBFieldDefs& defs = manager.FieldDefs();
    AddField(defs, "ID", T::Integer);
    AddField(defs, "Name", T::String, 12);
    AddField(defs, "Notes", T::Memo);
    AddField(defs, "Force", T::Float);
    AddField(defs, "Picture", T::Blob);
    defs.CalcFieldOffsets();
    // The stored bytes follow a pattern that changes from byte to byte. Any byte taken from the
    // wrong place, or any 0xCC left over, would make dirty differ from clean.
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(defs.GetRecordDataSize()));
    for (std::size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const auto size = static_cast<std::size_t>(defs.GetRecordBufferSize());
    std::vector<std::uint8_t> clean(size, 0);
    std::vector<std::uint8_t> dirty(size, 0xCC);
    manager.RecordDataToBuffer(stored.data(), clean.data());
    manager.RecordDataToBuffer(stored.data(), dirty.data());
    EXPECT_EQ(dirty, clean);
    const TZEBFieldDef& notes = defs[2];
    // The memo's stored reference is copied into the buffer unchanged, all DataSize bytes of it.
    EXPECT_EQ(std::memcmp(clean.data() + notes.BufferOffset, stored.data() + notes.DataOffset,
                          static_cast<std::size_t>(notes.DataSize)),
              0);
}

// A field that lies beyond the end of the caller's record layout is refused
// instead of read from past the buffer; a cursor checks against its own.
TEST(FieldManager, FieldsBeyondTheLayoutEndAreRefused) {
    TZEBFieldDefs defs;
    AddField(defs, "A", T::Integer);
    AddField(defs, "B", T::Integer);
    defs.CalcFieldOffsets();
    std::vector<std::uint8_t> record = NullRecord(defs);
    const std::int32_t seven = 7;
    zeb::WriteFieldToRecordBuffer(1, defs, &seven, record.data());
    // B begins where A ends, so a layout ending here does not cover B.
    const std::int32_t end_of_a = defs[0].BufferOffset + defs[0].BufferSize;
    std::int32_t read = 0;
    EXPECT_EQ(EngineErrorCode(
                  [&] { zeb::ReadFieldFromRecordBuffer(1, defs, &read, record.data(), end_of_a); }),
              zeb::storage_error::kFieldOutsideRecordBuffer.Code);
    // With the full buffer size as the end, B reads back as 7.
    EXPECT_TRUE(
        zeb::ReadFieldFromRecordBuffer(1, defs, &read, record.data(), defs.GetRecordBufferSize()));
    EXPECT_EQ(read, 7);

    zeb::TZEBStorageHooks* previous = zeb::GetStorageHooks();
    // The fake cursor's field access goes through the installed storage hooks, and the previous
    // hooks are put back at the end.
    zeb::InstallStorageHooks();
    testing_support::FakeCursor cursor({{"Count", T::Integer}, {"Total", T::Integer}});
    void* buffer = cursor.NewRecord();
    cursor.SetFieldData(1, &seven, buffer);
    EXPECT_TRUE(cursor.GetFieldData(1, &read, buffer));
    // Shrinking the cursor's own record size to B's offset puts B outside it. The cursor checks
    // against its own size, as this call passes no end.
    cursor.RecordDataSize = (*cursor.FieldDefs)[1].BufferOffset;
    EXPECT_EQ(EngineErrorCode([&] { cursor.GetFieldData(1, &read, buffer); }),
              zeb::storage_error::kFieldOutsideRecordBuffer.Code);
    zeb::SetStorageHooks(previous);
}

// Only the first BLOB field's block size is checked. Picture's 0 goes unnoticed while Notes's is
// nonzero, and setting Notes's size to 0 raises an error naming Notes. Notes was added without
// setting a block size and still passed.
TEST(FieldManager, HasBlobFieldsChecksOnlyTheFirstBlobField) {
    TZEBBaseFieldManager manager;
    AddField(manager.FieldDefs(), "A", T::Integer);
    EXPECT_FALSE(manager.HasBlobFields());
    AddField(manager.FieldDefs(), "Notes", T::Memo);
    AddField(manager.FieldDefs(), "Picture", T::Blob).BlobBlockSize = 0;
    EXPECT_TRUE(manager.HasBlobFields());
    manager.FieldDefs()[1].BlobBlockSize = 0;
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { manager.HasBlobFields(); }, &message),
              zeb::storage_error::kBlobFieldBlockSizeZero.Code);
    EXPECT_NE(message.find("BLOB block size should be > 0 for field Notes"), std::string::npos);
}

// What a manager keeps of its layout (where the two record forms agree,
// whether BLOB fields are there) follows a new layout of the same manager:
// a table without BLOB fields loaded anew with a memo in the middle stores
// and reads its records by the new layout.
TEST(FieldManager, WhatIsKeptOfTheLayoutFollowsANewLayout) {
    // Saves a layout of A, then an optional memo, then B to the stream and rewinds the stream for
    // loading.
    const auto layout = [](bool with_memo, zeb::TZEBMemoryStream& stream) {
        TZEBBaseFieldManager source;
        AddField(source.FieldDefs(), "A", T::Integer);
        if (with_memo) AddField(source.FieldDefs(), "Notes", T::Memo);
        AddField(source.FieldDefs(), "B", T::Float);
        source.SaveToStream(stream);
        stream.SetPosition(0);
    };
    TZEBBaseFieldManager manager;
    zeb::TZEBMemoryStream plain;
    layout(false, plain);
    manager.LoadFromStream(plain);
    // CalcOffsets runs again after each load. With no BLOB field, the stored and buffer forms
    // agree.
    manager.CalcOffsets();
    EXPECT_FALSE(manager.HasBlobFields());
    EXPECT_TRUE(manager.StoredFormIsBufferForm());

    zeb::TZEBMemoryStream with_memo;
    layout(true, with_memo);
    manager.LoadFromStream(with_memo);
    manager.CalcOffsets();
    // With the memo in the middle, the manager's answers about BLOB fields and matching forms
    // change with the new layout.
    EXPECT_TRUE(manager.HasBlobFields());
    EXPECT_FALSE(manager.StoredFormIsBufferForm());
    const TZEBFieldDefs& defs = manager.FieldDefs();
    std::vector<std::uint8_t> record = NullRecord(defs);
    zeb::StoreI32(record.data() + defs[0].BufferOffset, 7);
    zeb::SetBufferBit(false, 0, record.data());
    zeb::StoreF64(record.data() + defs[2].BufferOffset, 2.5);
    zeb::SetBufferBit(false, 2, record.data());
    // The stored and read-back buffers start as 0xEE, so leftovers from the old layout would show.
    // A and B round trip at their new offsets, and the memo stays NULL.
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(defs.GetRecordDataSize()), 0xEE);
    manager.RecordBufferToData(record.data(), stored.data());
    EXPECT_EQ(zeb::LoadF64(stored.data() + defs[2].DataOffset), 2.5);
    std::vector<std::uint8_t> back(record.size(), 0xEE);
    manager.RecordDataToBuffer(stored.data(), back.data());
    EXPECT_EQ(zeb::LoadI32(back.data() + defs[0].BufferOffset), 7);
    EXPECT_EQ(zeb::LoadF64(back.data() + defs[2].BufferOffset), 2.5);
    EXPECT_TRUE(zeb::GetBufferBit(1, back.data()));
}

// ---- Storage hooks --------------------------------------------------------------------------

class NoTable : public zeb::TZEBRecordNumbering {
  public:
    std::int64_t RecordIdToRecNo(const zeb::TZEBRecordID& id) override { return id.Slot; }
    zeb::TZEBRecordID RecNoToRecordId(std::int64_t n) override {
        return {0, static_cast<std::uint16_t>(n)};
    }
    std::int32_t GetIndexFanOut(std::int32_t) override { return 10; }
    const zeb::TZEBTableEpoch& ChangeEpoch() const override { return epoch; }
    zeb::TZEBTableEpoch epoch;
};

// With storage hooks installed, a fake cursor's field access works on real record buffers. A
// ShortInt -3 and a text round trip, and a NULL write makes the read return false.
TEST(RecordBufferHooks, CursorFieldAccessAndBitmapResetWorkOnRealBuffers) {
    zeb::TZEBStorageHooks* previous = zeb::GetStorageHooks();
    zeb::InstallStorageHooks();
    testing_support::FakeCursor cursor({{"Count", T::ShortInt}, {"Name", T::String, 8}});
    void* record = cursor.NewRecord();
    const std::int16_t minus_three = -3;
    cursor.SetFieldData(0, &minus_three, record);
    cursor.SetFieldData(1, "Probe", record);
    std::int16_t count = 0;
    char name[9] = {};
    EXPECT_TRUE(cursor.GetFieldData(0, &count, record));
    EXPECT_TRUE(cursor.GetFieldData(1, name, record));
    EXPECT_EQ(count, -3);
    EXPECT_STREQ(name, "Probe");
    cursor.SetFieldData(1, nullptr, record);
    EXPECT_FALSE(cursor.GetFieldData(1, name, record));

    NoTable table;
    cursor.RecordBitmap = zeb::MakeErased<zeb::TZEBRecordBitmap>(&table);
    cursor.RecordBitmap->SetRecordBit({0, 4});
    cursor.RecordBitmap->SetBuilt(true);
    // Resetting empties the bitmap and clears its built flag.
    cursor.ResetRecordBitmap();
    EXPECT_EQ(cursor.RecordBitmap->Size(), 0);
    EXPECT_FALSE(cursor.RecordBitmap->IsBuilt());
    zeb::SetStorageHooks(previous);
}

}  // namespace
