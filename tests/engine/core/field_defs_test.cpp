/*
 * Checks how field definitions are saved, sized and laid out in a record, and how a field list
 * copies, searches and reads back. Single fields and whole lists are saved with SavedBytes and
 * then compared with forms built byte by byte with Bytes, or reloaded through StreamOf and checked
 * field by field. Damaged or oversized forms are fed to LoadFromStream and judged by the engine
 * error code that EngineErrorCode extracts. A fixture installs counting expression hooks so that
 * default expressions can be seen being compiled and freed.
 */
#include "engine/core/field_defs.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/sql/expression_hooks.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/core/definitions_test_support.h"

namespace zeb {
namespace {

using test::Bytes;
using test::SavedBytes;
using test::StreamOf;
using testing_support::EngineErrorCode;

// Adds a field to the list and sets its name and type; SetDataType derives DataSize and BufferSize
// from the type and size, so tests can read them right after this returns.
TZEBFieldDef& AddField(TZEBFieldDefs& defs, const std::string& name, TZEBDataType type,
                       std::int32_t size = 0) {
    TZEBFieldDef& field = defs.AddFieldDef();
    field.SetName(name);
    field.SetDataType(type, size);
    return field;
}

// The tail every field form shares: the default autoincrement settings.
Bytes& AutoincDefaults(Bytes& b) {
    // Four 64-bit values and one byte, written the same for every field type, so each expected
    // form appends them here instead of restating them.
    return b.I64(1).I64(0).I64(0).I64(INT64_MAX).U8(0);
}

TEST(FieldDef, IntegerFieldFormHasNoBlobBytes) {
    TZEBFieldDefs defs;
    TZEBFieldDef& field = AddField(defs, "ID", TZEBDataType::Integer);
    // The object ID is written right after the name, so it appears as I32(5) in the expected form.
    field.ObjectID = 5;

    Bytes expected;
    // Name, object ID, the storage and data type bytes, then the size, which stays 0 for an
    // INTEGER; no BLOB settings follow for this storage type.
    expected.Short("ID").I32(5).U8(7).U8(7).I32(0);
    AutoincDefaults(expected).U8(0).U8(255);  // no default: an untyped NULL
    EXPECT_EQ(SavedBytes(field), expected.data);
}

TEST(FieldDef, MemoFieldFormCarriesBlobSettings) {
    TZEBFieldDefs defs;
    TZEBFieldDef& field = AddField(defs, "Notes", TZEBDataType::Memo);
    field.ObjectID = 6;
    field.BlobCompressionAlgorithm = 1;
    field.BlobCompressionMode = 6;

    Bytes expected;
    // For a Memo the BLOB settings sit between the size and the autoincrement tail: compression
    // algorithm 1, mode 6, and block size 102400, which the field carries although the test never
    // sets it.
    expected.Short("Notes").I32(6).U8(19).U8(33).I32(0).U8(1).U8(6).I32(102400);
    AutoincDefaults(expected).U8(0).U8(255);
    EXPECT_EQ(SavedBytes(field), expected.data);
}

// The stored form of a field of the given type, size and (BLOB types only)
// block size, as a damaged file may carry it.
Bytes FieldForm(TZEBStorageType storage, TZEBDataType type, std::int32_t size,
                std::int32_t block_size = DefaultBLOBBlockSize) {
    // Mirrors the save layout of the tests above, so a test can plant a size or block size that
    // SetDataType would never produce.
    Bytes b;
    b.Short("F").I32(1).U8(static_cast<std::uint8_t>(storage)).U8(static_cast<std::uint8_t>(type));
    b.I32(size);
    // Only BLOB storage types carry the algorithm, mode and block size, matching the Memo form
    // above.
    if (IsBlobStorageType(storage)) b.U8(1).U8(6).I32(block_size);
    AutoincDefaults(b).U8(0).U8(255);
    return b;
}

TEST(FieldDef, SizesNoEngineCanStoreAreRefusedWhenReadBack) {
    using S = TZEBStorageType;
    using D = TZEBDataType;
    struct Case {
        const char* what;
        Bytes form;
        std::int32_t code;
    };
    // Each entry pairs a form with the code LoadFromStream must raise; oversized field sizes give
    // 10189, and bad block sizes give 10194.
    const Case cases[] = {
        {"text of 2 GiB", FieldForm(S::String, D::String, 0x7FFFFFF0), 10189},
        {"wide text beyond the bound", FieldForm(S::WideString, D::WideString, kMaxFieldSize + 1),
         10189},
        {"bytes beyond the bound", FieldForm(S::Bytes, D::Bytes, kMaxFieldSize + 1), 10189},
        {"negative block size", FieldForm(S::Memo, D::Memo, 0, -5), 10194},
        {"2 GiB blocks", FieldForm(S::Blob, D::Blob, 0, 0x7FFFFFF0), 10194},
        {"blocks just beyond the bound", FieldForm(S::Blob, D::Blob, 0, kMaxBLOBBlockSize + 1),
         10194},
    };
    for (const Case& c : cases) {
        // A fresh definition for each case, so one refused load cannot leave state that changes
        // the next.
        TZEBFieldDef loaded;
        EXPECT_EQ(EngineErrorCode([&] { loaded.LoadFromStream(*StreamOf(c.form.data)); }), c.code)
            << c.what;
    }
    // The bounds themselves load.
    TZEBFieldDef text;
    text.LoadFromStream(*StreamOf(FieldForm(S::String, D::String, kMaxFieldSize).data));
    // The bound itself is accepted; a text of kMaxFieldSize bytes gets one extra buffer byte, just
    // as String 20 gives 21 below.
    EXPECT_EQ(text.BufferSize, kMaxFieldSize + 1);
    TZEBFieldDef blob;
    blob.LoadFromStream(*StreamOf(FieldForm(S::Blob, D::Blob, 0, kMaxBLOBBlockSize).data));
    EXPECT_EQ(blob.BlobBlockSize, kMaxBLOBBlockSize);
}

TEST(FieldDef, SizesNoEngineCanStoreAreRefusedWhenDefined) {
    TZEBFieldDef field;
    // A valid size is set first so the refused calls can be shown to leave it untouched.
    field.SetDataType(TZEBDataType::String, 20);
    // Overlarge and negative sizes are refused alike, with code 10172 and an "Invalid size"
    // message.
    for (std::int32_t size : {0x7FFFFFF0, kMaxFieldSize + 1, -1}) {
        std::string message;
        EXPECT_EQ(EngineErrorCode([&] { field.SetDataType(TZEBDataType::String, size); }, &message),
                  10172)
            << size;
        EXPECT_NE(message.find("Invalid size"), std::string::npos) << message;
    }
    EXPECT_EQ(field.Size, 20);  // unchanged
    field.SetDataType(TZEBDataType::VarBytes, kMaxFieldSize);
    EXPECT_EQ(field.BufferSize, kMaxFieldSize + 1);

    // A block size that could not be read back is not written either.
    TZEBFieldDefs defs;
    TZEBFieldDef& memo = AddField(defs, "Notes", TZEBDataType::Memo);
    // BlobBlockSize is set directly, past SetDataType, so the check only happens when the field is
    // saved, with code 10177.
    for (std::int32_t block_size : {-5, kMaxBLOBBlockSize + 1, 0x7FFFFFF0}) {
        memo.BlobBlockSize = block_size;
        EXPECT_EQ(EngineErrorCode([&] { (void)SavedBytes(memo); }), 10177) << block_size;
    }
}

TEST(FieldDefs, RecordsNoEngineCanStoreAreRefused) {
    // Five texts within the field bound make a record beyond the record bound.
    TZEBFieldDefs defs;
    for (int i = 0; i < 5; ++i) {
        // Each field alone is within the field bound.
        AddField(defs, "T" + std::to_string(i), TZEBDataType::String, kMaxFieldSize);
    }
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { defs.CalcFieldOffsets(); }, &message), 10195);
    // The size is the one-byte null bitmap for five fields plus five buffers of kMaxFieldSize + 1
    // bytes: 327681 - 1 = 5 × 65536.
    EXPECT_NE(message.find("Record size = 327681 is too large"), std::string::npos) << message;

    // Read back, the list is refused whole.
    Bytes form;
    // A list form is a 32-bit count followed by each field's own form.
    form.I32(5);
    for (int i = 0; i < 5; ++i) {
        const Bytes field = FieldForm(TZEBStorageType::String, TZEBDataType::String, kMaxFieldSize);
        form.data.insert(form.data.end(), field.data.begin(), field.data.end());
    }
    TZEBFieldDefs loaded;
    // The whole list fails with 10159 and keeps none of the five fields, unlike the damaged list
    // further down, which keeps what it read before the damage.
    EXPECT_EQ(EngineErrorCode([&] { loaded.LoadFromStream(*StreamOf(form.data)); }), 10159);
    EXPECT_EQ(loaded.GetCount(), 0);

    // Three fit.
    defs.Delete(4);
    defs.Delete(3);
    defs.CalcFieldOffsets();
    EXPECT_EQ(defs.GetRecordBufferSize(), 1 + 3 * (kMaxFieldSize + 1));
}

TEST(FieldDef, RoundTripKeepsEveryStoredFieldAndRecomputesSizes) {
    // The form carries the declared size but no buffer or data size, so the sizes checked after
    // loading were computed again from the type.
    TZEBFieldDefs defs;
    TZEBFieldDef& text = AddField(defs, "Name", TZEBDataType::String, 20);
    text.ObjectID = 11;
    text.DefaultValue.SetAsString("n/a");
    TZEBFieldDef& counter = AddField(defs, "Nr", TZEBDataType::AutoIncLargeInt);
    counter.AutoincIncrement = -2;
    counter.AutoincInitialValue = 100;
    counter.AutoincMinValue = 7;
    // A negative step and a maximum below the initial value are saved and loaded as given; neither
    // step checks the autoincrement range.
    counter.AutoincMaxValue = 0;
    counter.AutoincCycled = true;
    TZEBFieldDef& blob = AddField(defs, "Data", TZEBDataType::Blob);
    blob.BlobBlockSize = 4096;
    blob.BlobCompressionAlgorithm = 2;
    blob.BlobCompressionMode = 9;

    const auto bytes = SavedBytes(defs);
    TZEBFieldDefs loaded;
    loaded.LoadFromStream(*StreamOf(bytes));

    ASSERT_EQ(loaded.GetCount(), 3);
    // Saving the loaded list again gives the same bytes, so nothing stored is lost or reordered.
    EXPECT_EQ(SavedBytes(loaded), bytes);
    EXPECT_EQ(loaded[0].Name(), "Name");
    EXPECT_EQ(loaded[0].ObjectID, 11);
    EXPECT_EQ(loaded[0].DefaultValue.GetAsString(), "n/a");
    EXPECT_EQ(loaded[0].BufferSize, 21);
    EXPECT_EQ(loaded[1].DataType, TZEBDataType::AutoIncLargeInt);
    EXPECT_EQ(loaded[1].AutoincIncrement, -2);
    EXPECT_EQ(loaded[1].AutoincInitialValue, 100);
    EXPECT_EQ(loaded[1].AutoincMinValue, 7);
    EXPECT_EQ(loaded[1].AutoincMaxValue, 0);
    EXPECT_TRUE(loaded[1].AutoincCycled);
    // An AutoIncLargeInt takes 8 bytes with size 0.
    EXPECT_EQ(loaded[1].BufferSize, 8);
    EXPECT_EQ(loaded[2].BlobBlockSize, 4096);
    EXPECT_EQ(loaded[2].BlobCompressionAlgorithm, 2);
    EXPECT_EQ(loaded[2].BlobCompressionMode, 9);
    // A BLOB keeps 6 bytes in the stored record and 10 in the record buffer, whatever its block
    // size.
    EXPECT_EQ(loaded[2].DataSize, 6);
    EXPECT_EQ(loaded[2].BufferSize, 10);
}

TEST(FieldDef, SizesOfTheLayoutCases) {
    struct Case {
        TZEBDataType type;
        std::int32_t size;
        std::int32_t data_size;
        std::int32_t buffer_size;
    };
    // Texts take one byte more than their size (20 → 21), wide texts two bytes per character plus
    // two (20 → 42), BLOB types 6 stored and 10 buffered, and INTEGER 4; in these cases only BLOB
    // types have different data and buffer sizes.
    const Case cases[] = {
        {TZEBDataType::Blob, 0, 6, 10},         {TZEBDataType::Memo, 0, 6, 10},
        {TZEBDataType::WideMemo, 0, 6, 10},     {TZEBDataType::String, 20, 21, 21},
        {TZEBDataType::WideString, 20, 42, 42}, {TZEBDataType::Integer, 0, 4, 4},
    };
    for (const Case& c : cases) {
        TZEBFieldDef field;
        field.SetDataType(c.type, c.size);
        EXPECT_EQ(field.DataSize, c.data_size) << GetDataTypeName(c.type);
        EXPECT_EQ(field.BufferSize, c.buffer_size) << GetDataTypeName(c.type);
    }
}

TEST(FieldDef, SetDataTypeRefusesATypeWithoutStorage) {
    TZEBFieldDef field;
    field.SetDataType(TZEBDataType::Integer, 0);
    try {
        // The error code is 30007, the message calls the type 'Unknown', and the field keeps its
        // earlier type.
        field.SetDataType(TZEBDataType::None, 0);
        FAIL() << "no exception";
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), 30007);
        EXPECT_NE(e.Message().find("Unsupported data type 'Unknown'"), std::string::npos)
            << e.Message();
    }
    EXPECT_EQ(field.DataType, TZEBDataType::Integer);  // unchanged
}

TEST(FieldDef, AssignCopiesAllButFieldNoAndOwnsTheDefault) {
    TZEBFieldDef source;
    source.SetName("Price");
    source.ObjectID = 3;
    source.SetDataType(TZEBDataType::Currency, 0);
    // Offsets and FieldNo are set by hand to see which layout values Assign carries over.
    source.DataOffset = 9;
    source.BufferOffset = 12;
    source.FieldNo = 4;
    source.DefaultValue.SetAsDouble(1.5);
    source.AutoincMaxValue = 99;

    TZEBFieldDef copy;
    copy.Assign(source);
    // This is changed after the copy, so a shared default would show 2.5 in the copy.
    source.DefaultValue.SetAsDouble(2.5);

    EXPECT_EQ(copy.Name(), "Price");
    EXPECT_EQ(copy.ObjectID, 3);
    EXPECT_EQ(copy.StorageType, TZEBStorageType::Currency);
    EXPECT_EQ(copy.DataOffset, 9);
    EXPECT_EQ(copy.BufferOffset, 12);
    // FieldNo is the one value not copied; the copy keeps its own 0.
    EXPECT_EQ(copy.FieldNo, 0);
    EXPECT_EQ(copy.AutoincMaxValue, 99);
    EXPECT_DOUBLE_EQ(copy.DefaultValue.GetAsDouble(), 1.5);
}

TEST(FieldDef, NamesAreCutAt255Characters) {
    TZEBFieldDef field;
    field.SetName(std::string(300, 'x'));
    // The stored name keeps 255 of the 300 characters.
    EXPECT_EQ(field.Name().size(), 255u);
}

// Expression hooks that treat the default text "NOW" as an expression and
// count the compiled expressions alive. The expression itself is a token the
// hooks never dereference.
class CountingExpressionHooks : public TZEBExpressionHooks {
  public:
    // Counts expressions handed out and not yet deleted; it is static so the capture-free deleter
    // can reach it, and SetUp resets it.
    static inline int alive = 0;

    bool IsExpressionDefaultValue(const TZEBVariant& value) override {
        // Only the exact text "NOW" counts as an expression default; "42" below does not.
        return value.GetAsString() == "NOW";
    }
    ErasedOwner<TZEBExpression> CompileValueText(std::string_view) override {
        ++alive;
        // Every expression shares this one address, and the deleter only decrements the count, so
        // the same pointer can be handed out many times.
        static int token;
        return ErasedOwner<TZEBExpression>(
            reinterpret_cast<TZEBExpression*>(&token),
            ErasedDeleter<TZEBExpression>{[](TZEBExpression*) noexcept { --alive; }});
    }
    // The remaining hooks do nothing; these tests only compile and free default expressions.
    void BindToCursor(TZEBExpression&, TZEBCursor&, std::int32_t, std::uint32_t) override {}
    void CollectIndexConditions(TZEBExpression&, const TZEBIndexDefs&,
                                TZEBScanSearchConditionArray&, std::int32_t) override {}
    bool ExtendIndexCondition(TZEBExpression&, TZEBScanSearchCondition&,
                              const TZEBIndexDef&) override {
        return false;
    }
    std::vector<ErasedOwner<TZEBExprNode>> DetachConditionNodes(TZEBExpression&,
                                                                TZEBScanSearchConditionArray&,
                                                                std::int32_t,
                                                                std::int32_t) override {
        return {};
    }
    void AttachAndOperand(TZEBExpression&, ErasedOwner<TZEBExprNode>) override {}
};

class FieldDefDefaults : public ::testing::Test {
  protected:
    // alive is static, so each test starts it from zero.
    void SetUp() override { CountingExpressionHooks::alive = 0; }
    CountingExpressionHooks hooks_;
    // Declared after hooks_, so it is built after and destroyed before the hooks it points to.
    test::ScopedExpressionHooks installed_{&hooks_};
};

TEST_F(FieldDefDefaults, ExpressionDefaultIsCompiledOnAssignAndLoadAndFreedWithTheField) {
    {
        TZEBFieldDef source;
        source.SetDataType(TZEBDataType::DateTime, 0);
        // Setting the default directly compiles nothing: with copy and loaded alive, the count is
        // 2, not 3.
        source.DefaultValue.SetAsString("NOW");

        TZEBFieldDef copy;
        copy.Assign(source);
        EXPECT_NE(copy.DefaultExpression, nullptr);

        TZEBFieldDef loaded;
        loaded.LoadFromStream(*StreamOf(SavedBytes(source)));
        EXPECT_NE(loaded.DefaultExpression, nullptr);
        EXPECT_EQ(CountingExpressionHooks::alive, 2);

        TZEBFieldDef plain;
        plain.DefaultValue.SetAsString("42");
        // plain has no expression default, so Assign frees copy's expression and leaves it null;
        // the count drops to 1, which is loaded's expression.
        copy.Assign(plain);  // the old expression goes, none replaces it
        EXPECT_EQ(copy.DefaultExpression, nullptr);
        EXPECT_EQ(CountingExpressionHooks::alive, 1);
    }
    // Leaving the scope destroys loaded and frees the last expression.
    EXPECT_EQ(CountingExpressionHooks::alive, 0);
}

TEST(FieldDefs, NineFieldsGiveATwoByteBitmapAndOffsetsBehindIt) {
    TZEBFieldDefs defs;
    // Eight INTEGERs fill one bitmap byte, and the ninth field needs a second one.
    for (int i = 0; i < 8; ++i) AddField(defs, "F" + std::to_string(i), TZEBDataType::Integer);
    AddField(defs, "Blob", TZEBDataType::Blob);
    // Offsets start behind the bitmap and grow by each field's size: 2 + 8 × 4 = 34 for the BLOB.
    defs.CalcFieldOffsets();

    EXPECT_EQ(defs.GetNullBitmapSize(), 2);
    EXPECT_EQ(defs[0].BufferOffset, 2);
    EXPECT_EQ(defs[0].DataOffset, 2);
    EXPECT_EQ(defs[8].BufferOffset, 2 + 8 * 4);
    EXPECT_EQ(defs[8].DataOffset, 2 + 8 * 4);
    // The record buffer holds the BLOB in 10 bytes, the stored record in 6.
    EXPECT_EQ(defs.GetRecordBufferSize(), 2 + 32 + 10);
    EXPECT_EQ(defs.GetRecordDataSize(), 2 + 32 + 6);
}

TEST(FieldDefs, OffsetsFollowBufferAndDataSizesSeparately) {
    TZEBFieldDefs defs;
    // The Memo comes first, so its 10 buffer bytes and 6 data bytes push every later buffer offset
    // 4 past its data offset.
    AddField(defs, "M", TZEBDataType::Memo);
    AddField(defs, "S", TZEBDataType::String, 20);
    AddField(defs, "W", TZEBDataType::WideString, 20);
    defs.CalcFieldOffsets();
    EXPECT_EQ(defs[1].BufferOffset, 1 + 10);
    EXPECT_EQ(defs[1].DataOffset, 1 + 6);
    EXPECT_EQ(defs[2].BufferOffset, 1 + 10 + 21);
    EXPECT_EQ(defs[2].DataOffset, 1 + 6 + 21);
}

TEST(FieldDefs, LayoutBeyond32BitsIsAnErrorNotAWrap) {
    TZEBFieldDefs defs;
    for (int i = 0; i < 3; ++i) {
        TZEBFieldDef& field = AddField(defs, "F" + std::to_string(i), TZEBDataType::Bytes, 0);
        // Sizes are set directly, past SetDataType's size check: three fields of 2^30 bytes add up
        // to more than the 32-bit range.
        field.BufferSize = 1 << 30;
        field.DataSize = 1 << 30;
    }
    // The record bound refuses such a layout before any offset is computed.
    EXPECT_EQ(EngineErrorCode([&] { defs.CalcFieldOffsets(); }), 10195);
    // Reading the total still raises an overflow error rather than returning a wrapped value.
    EXPECT_THROW(defs.GetRecordBufferSize(), rtl::EIntOverflow);
}

TEST(FieldDefs, NameLookupsIgnoreCase) {
    TZEBFieldDefs defs;
    AddField(defs, "ID", TZEBDataType::Integer).ObjectID = 1;
    AddField(defs, "CUSTOMER", TZEBDataType::String, 10).ObjectID = 2;
    // Lookups ignore case but need the whole name: "custom" matches nothing, so IndexOf gives -1
    // and Find gives null.
    EXPECT_EQ(defs.IndexOfName("customer"), 1);
    EXPECT_EQ(defs.FindByName("Customer"), &defs[1]);
    EXPECT_EQ(defs.IndexOfName("custom"), -1);
    EXPECT_EQ(defs.FindByName("none"), nullptr);
    EXPECT_EQ(defs.IndexOfObjectID(2), 1);
    EXPECT_EQ(defs.FindByObjectID(7), nullptr);
}

TEST(FieldDefs, AssignCopiesInOrderAndRefusesADuplicateName) {
    TZEBFieldDefs source;
    AddField(source, "A", TZEBDataType::Integer);
    AddField(source, "B", TZEBDataType::String, 5);
    TZEBFieldDefs copy;
    AddField(copy, "Old", TZEBDataType::Integer);
    // Assign replaces the copy's "Old" field instead of appending after it, and "B" as a String of
    // 5 gets BufferSize 6.
    copy.Assign(source);
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy[1].Name(), "B");
    EXPECT_EQ(copy[1].BufferSize, 6);

    // "a" repeats "A" only in case; Assign raises 10424, and the message names the later field.
    AddField(source, "a", TZEBDataType::Integer);
    try {
        copy.Assign(source);
        FAIL() << "no exception";
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), 10424);
        EXPECT_NE(e.Message().find("Duplicate field name a"), std::string::npos) << e.Message();
    }
}

// Long lists (a join's result over many tables) are checked by hashing plain
// names; every other list, and one that repeats a name, is checked name by
// name. Both must refuse the same repeats and name the same field.
TEST(FieldDefs, AssignOfALongListRefusesEveryKindOfRepeatedName) {
    struct Case {
        const char* first;
        const char* repeat;  // nullptr: a name of its own
    };
    // Position 12 holds first, and position 25 holds the repeat or a distinct name.
    const Case cases[] = {
        {"Reading_7", nullptr},      // plain, all distinct
        {"Reading_7", "READING_7"},  // plain, case differs
        {"Grenzwert7", "Grenzwert7"},
        {"Ma\xDF"
         "7",
         nullptr},  // not plain (Windows-1252), distinct
        {"Ma\xDF"
         "7",
         "MA\xDF"
         "7"},  // not plain, the same ignoring case
        {"\xC4rger", "\xE4RGER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        TZEBFieldDefs source;
        // Thirty fields, with the names under test at 12 and 25, so the repeat comes well after
        // the first.
        for (int i = 0; i < 30; ++i) {
            std::string name = "F" + std::to_string(i);
            if (i == 12) name = c.first;
            if (i == 25) name = c.repeat != nullptr ? c.repeat : std::string("Other");
            AddField(source, name, TZEBDataType::Integer);
        }
        TZEBFieldDefs copy;
        if (c.repeat == nullptr) {
            // Distinct names are copied in full and in order.
            copy.Assign(source);
            ASSERT_EQ(copy.GetCount(), 30);
            EXPECT_EQ(copy[12].Name(), c.first);
            EXPECT_EQ(copy[29].Name(), "F29");
            continue;
        }
        try {
            copy.Assign(source);
            FAIL() << "no exception";
        } catch (const EZEBException& e) {
            EXPECT_EQ(e.NativeError(), 10424);
            // The message names the later field, spelled as at position 25.
            EXPECT_NE(e.Message().find(std::string("Duplicate field name ") + c.repeat),
                      std::string::npos)
                << e.Message();
        }
    }
}

TEST(FieldDefs, ListEditingKeepsOrder) {
    TZEBFieldDefs defs;
    for (const char* name : {"A", "B", "C"}) AddField(defs, name, TZEBDataType::Integer);
    // Move(0, 2) takes A out and puts it last, giving B, C, A; Delete(1) then drops C.
    defs.Move(0, 2);
    EXPECT_EQ(defs[0].Name(), "B");
    EXPECT_EQ(defs[2].Name(), "A");
    defs.Delete(1);
    auto inserted = std::make_unique<TZEBFieldDef>();
    inserted->SetName("X");
    // Insert takes ownership of the definition and places it at position 0.
    defs.Insert(0, std::move(inserted));
    EXPECT_EQ(defs[0].Name(), "X");
    EXPECT_EQ(defs[1].Name(), "B");
    EXPECT_EQ(defs[2].Name(), "A");
    // Indexes out of range, past the end or negative, raise a list error.
    EXPECT_THROW(defs.GetItem(3), rtl::EListError);
    EXPECT_THROW(defs.Delete(-1), rtl::EListError);
}

TEST(MetaObjectDefs, BaseListHasNoItemClass) {
    TZEBMetaObjectDefs list;
    try {
        // The base list has no item class to create, so adding fails with 30339 and a message
        // naming the method and the class.
        list.InternalAddCreated();
        FAIL() << "no exception";
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), 30339);
        EXPECT_NE(
            e.Message().find(
                "The method 'InternalAddCreated' not overrided in class 'TZEBMetaObjectDefs'"),
            std::string::npos)
            << e.Message();
    }
}

TEST(FieldDefs, DamagedStreamsGiveTheItemsReadError) {
    TZEBFieldDefs defs;
    AddField(defs, "A", TZEBDataType::Integer);
    AddField(defs, "B", TZEBDataType::String, 10);
    // good is the count followed by the forms of A and B.
    const auto good = SavedBytes(defs);

    // A count the stream cannot hold, a negative count, a stream that ends
    // inside the last definition.
    auto huge = good;
    // Byte 3 holds the count's sign bit, so 0x7F here keeps the count positive and 0x80 below
    // makes it negative.
    huge[0] = 0xFF, huge[1] = 0xFF, huge[2] = 0xFF, huge[3] = 0x7F;
    auto negative = good;
    negative[3] = 0x80;
    auto cut = good;
    cut.resize(good.size() - 1);
    // The second field's default with a type byte no value has.
    auto bad_default = good;
    // size - 2 is the first of B's two default bytes, the 0 in the forms above.
    bad_default[good.size() - 2] = 200;
    // A storage type that does not match the data type.
    auto mismatched = good;
    // The offset skips the 4-byte count, the short name "A" in 2 bytes and the 4-byte object ID,
    // landing on the storage byte.
    mismatched[4 + 1 + 1 + 4] = 3;  // first field: STRING storage for an INTEGER

    TZEBFieldDefs loaded;
    EXPECT_EQ(EngineErrorCode([&] { loaded.LoadFromStream(*StreamOf(huge)); }), 10159);
    EXPECT_EQ(EngineErrorCode([&] { loaded.LoadFromStream(*StreamOf(negative)); }), 10159);
    // A storage type that does not match gives 10189, the same code as the oversized sizes above.
    EXPECT_EQ(EngineErrorCode([&] { loaded.LoadFromStream(*StreamOf(mismatched)); }), 10189);
    EXPECT_EQ(EngineErrorCode([&] { loaded.LoadFromStream(*StreamOf(cut)); }), 10184);
    EXPECT_EQ(EngineErrorCode([&] { loaded.LoadFromStream(*StreamOf(bad_default)); }), 10183);
    // The definitions read completely stay.
    ASSERT_EQ(loaded.GetCount(), 1);
    EXPECT_EQ(loaded[0].Name(), "A");
}

}  // namespace
}  // namespace zeb
