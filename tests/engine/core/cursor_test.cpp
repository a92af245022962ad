/*
 * Tests the code that the `TZEBCursor` base class carries itself: the record layout, reading and
 * writing field values, projections with aliases, saving a position, index and range state,
 * renaming fields, and the route through the storage hooks. `BufferOnlyCursor` stubs every
 * abstract operation and does real work only in `InitFieldDefs`, `InitRecord`, `First` and `Last`.
 * The fixture adds four fields, lays out the record, then allocates a buffer in which every field
 * is NULL and makes it the current record. The last argument of `GetFieldValue` and
 * `SetFieldValue` picks the numbering: true counts physical fields and false counts visible ones,
 * as the projection tests show.
 */
#include "engine/core/cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "engine/core/null_bitmap.h"
#include "engine/core/storage_hooks.h"
#include "tests/engine/core/definitions_test_support.h"

namespace zeb {
namespace {

using testing_support::EngineErrorCode;

// A cursor over a table that lives in its field definitions only: enough to
// run the code the base class carries.
class BufferOnlyCursor : public TZEBCursor {
  public:
    // Table, lock, index, navigation and blob operations are empty or return fixed answers; none
    // of these tests depends on them.
    void CreateTable(const TZEBFieldDefs&, const TZEBIndexDefs&,
                     const TZEBConstraintDefs&) override {}
    void DeleteTable() override {}
    void EmptyTable() override {}
    void RenameTable(std::string_view new_name) override { TableName.assign(new_name); }
    // Computes the layout first so buffer offsets exist. Unless a projection is active, the
    // visible list is a copy of all fields with FieldNo set to the physical index, so visible i
    // means physical i.
    void InitFieldDefs() override {
        CalcRecordLayout();
        if (!ProjectionActive) {
            VisibleFieldDefs = std::make_unique<TZEBFieldDefs>();
            VisibleFieldDefs->Assign(*FieldDefs);
            for (int i = 0; i < VisibleFieldDefs->GetCount(); ++i)
                (*VisibleFieldDefs)[i].FieldNo = i;
        }
    }
    // Marks the table open and moves to the start.
    void OpenTable(const TZEBFieldDefs*, const TZEBIndexDefs*, const TZEBConstraintDefs*) override {
        Opened = true;
        First();
    }
    void CloseTable() override { Opened = false; }
    void Lock() override {}
    void Unlock() override {}
    bool LockTable(zeb::TZEBTableLockType, std::int32_t, std::int32_t, bool) override {
        return true;
    }
    bool UnlockTable(zeb::TZEBTableLockType, bool) override { return true; }
    void AddIndex(const TZEBIndexDef&) override {}
    void DeleteIndex(std::string_view) override {}
    void DeleteAllIndexes() override {}
    void CreateTemporaryIndex(rtl::TStringList&, rtl::TStringList&, rtl::TStringList&,
                              std::string& name, bool& created) override {
        name.clear();
        created = false;
    }
    bool FindIndexForFields(rtl::TStringList&, rtl::TStringList&, rtl::TStringList&) override {
        return false;
    }
    void CopyFieldTo(std::int32_t, bool, TZEBCursor&, std::int32_t) override {}
    // Zeroes only the data part, `RecordDataSize` bytes, and leaves the bytes behind it alone. It
    // then sets the NULL bit of every field, so each field starts out NULL.
    void InitRecord(void* record_buffer, bool) override {
        auto* record = static_cast<std::uint8_t*>(record_buffer);
        std::memset(record, 0, static_cast<std::size_t>(RecordDataSize));
        for (int i = 0; i < FieldDefs->GetCount(); ++i) SetBufferBit(true, i, record);
    }
    std::int64_t GetRecordCount() override { return 0; }
    db::TGetResult GetRecord(db::TGetMode) override { return db::TGetResult::grEOF; }
    void SetRecNo(std::int64_t) override {}
    std::int64_t GetRecNo() override { return 0; }
    // Clears the record ID, which is what the position test saves before calling this.
    void First() override {
        Bof = true;
        Eof = false;
        CurrentRecordID = {};
    }
    void Last() override {
        Bof = false;
        Eof = true;
    }
    void Insert() override {}
    void Edit() override {}
    void Cancel(bool) override {}
    void Post(bool) override {}
    void Delete() override {}
    void SetTemporaryIndex(rtl::TStringList&, rtl::TStringList&, rtl::TStringList&) override {}
    void SetFilter(std::string_view, bool, bool) override {}
    void CancelFilter() override {}
    bool Locate(std::string_view, const rtl::Variant&, db::TLocateOptions) override {
        return false;
    }
    bool FindKey(bool) override { return false; }
    bool LocateValue(std::string_view, std::uint8_t, const TZEBVariant&) override { return false; }
    TZEBStream* OpenBlob(bool, bool, bool, std::uint8_t, std::int32_t) override { return nullptr; }
    void CloseBlob(std::int32_t) override {}
    void FreeBlobs(bool) override {}
    std::int64_t GetLastAutoincValue(std::int32_t) override { return 0; }
    void StartStatement() override {}
    void CommitStatement() override {}
    void RollbackStatement() override {}
    // Every record passes.
    bool CheckConstraints(bool) override { return true; }
};

// Fields: ID INTEGER, Name STRING(10), Wide WIDESTRING(4), Note MEMO.
class CursorBase : public ::testing::Test {
  protected:
    // The fields have to be defined before `InitFieldDefs`, and the buffer can only be allocated
    // after that, once `RecordBufferSize` is known.
    void SetUp() override {
        cursor_.FieldDefs = std::make_unique<TZEBFieldDefs>();
        Add("ID", TZEBDataType::Integer, 0);
        Add("Name", TZEBDataType::String, 10);
        Add("Wide", TZEBDataType::WideString, 4);
        Add("Note", TZEBDataType::Memo, 0);
        cursor_.InitFieldDefs();
        record_ = cursor_.AllocRecordBuffer();
        cursor_.InitRecord(record_, false);
        cursor_.CurrentRecordBuffer = record_;
    }
    void TearDown() override { cursor_.FreeRecordBuffer(record_); }

    // ObjectID is the count after adding, so the four fields get IDs 1 to 4.
    void Add(const char* name, TZEBDataType type, std::int32_t size) {
        TZEBFieldDef& field = cursor_.FieldDefs->AddFieldDef();
        field.SetName(name);
        field.SetDataType(type, size);
        field.ObjectID = cursor_.FieldDefs->GetCount();
    }
    std::uint8_t* Record() { return static_cast<std::uint8_t*>(record_); }
    // Takes a physical field number and uses the offset that the layout gave it.
    std::uint8_t* FieldBytes(int physical) {
        return Record() + (*cursor_.FieldDefs)[physical].BufferOffset;
    }

    BufferOnlyCursor cursor_;
    void* record_ = nullptr;
};

// Name takes 11 bytes, ten characters and a terminator; Wide takes 10, five two-byte units. That
// gives 36 data bytes, with the record ID right behind them.
TEST_F(CursorBase, RecordLayoutKeepsBufferAndStoredSizesApart) {
    // Bitmap 1, ID 4, Name 11, Wide 10, Note 10 in the buffer.
    EXPECT_EQ(cursor_.FirstFieldOffset, 1);
    EXPECT_EQ(cursor_.RecordDataSize, 1 + 4 + 11 + 10 + 10);
    EXPECT_EQ(cursor_.RecordIDOffset, cursor_.RecordDataSize);
    EXPECT_EQ(cursor_.RecordBufferSize, cursor_.RecordDataSize + 7);
    EXPECT_EQ(cursor_.KeyBufferSize, cursor_.RecordDataSize + 6);
    // The stored record holds the MEMO in 6 bytes.
    EXPECT_EQ(cursor_.FieldDefs->GetRecordDataSize(), cursor_.RecordDataSize - 4);
    // The buffer comes from the memory manager with exactly `RecordBufferSize` bytes.
    EXPECT_EQ(MemoryManager().GetMemSize(record_), cursor_.RecordBufferSize);
}

TEST_F(CursorBase, RecordLayoutRefusesRecordsNoEngineCanStore) {
    // A definition list that would make every record buffer of the cursor
    // larger than any engine stores is refused before a buffer is sized.
    const std::int32_t before = cursor_.RecordBufferSize;
    // Four WIDESTRING fields of half the largest field size each push the record past the limit:
    // 10195, and `RecordBufferSize` keeps its old value, so the check runs before any size is
    // stored.
    for (int i = 0; i < 4; ++i) Add("Text", TZEBDataType::WideString, kMaxFieldSize / 2);
    EXPECT_EQ(EngineErrorCode([&] { cursor_.CalcRecordLayout(); }), 10195);
    EXPECT_EQ(cursor_.RecordBufferSize, before);
}

// The text "12" is converted into the INTEGER field: the NULL bit is cleared and the four field
// bytes hold 12. Reading gives back an integer, not text.
TEST_F(CursorBase, SetFieldValueConvertsTextIntoAnIntegerField) {
    TZEBVariant value;
    value.SetAsString("12");
    cursor_.SetFieldValue(value, 0, nullptr, true);
    EXPECT_FALSE(GetBufferBit(0, Record()));
    EXPECT_EQ(LoadI32(FieldBytes(0)), 12);

    TZEBVariant read;
    cursor_.GetFieldValue(read, 0, true);
    EXPECT_EQ(read.StorageType(), TZEBStorageType::Integer);
    EXPECT_EQ(read.GetAsInteger(), 12);
}

// A failed conversion (30051) keeps the 12 that was there before.
TEST_F(CursorBase, SetFieldValueThatDoesNotConvertLeavesTheFieldAlone) {
    TZEBVariant twelve;
    twelve.SetAsInteger(12);
    cursor_.SetFieldValue(twelve, 0, nullptr, true);
    TZEBVariant bad;
    bad.SetAsString("ab");
    EXPECT_EQ(EngineErrorCode([&] { cursor_.SetFieldValue(bad, 0, nullptr, true); }), 30051);
    EXPECT_EQ(LoadI32(FieldBytes(0)), 12);

    // Too long for STRING(10): refused before the record changes.
    TZEBVariant name;
    name.SetAsString("short");
    cursor_.SetFieldValue(name, 1, nullptr, true);
    TZEBVariant too_long;
    too_long.SetAsString("eleven char");
    // Eleven characters against STRING(10) give 20056, and "short" stays in the buffer.
    EXPECT_EQ(EngineErrorCode([&] { cursor_.SetFieldValue(too_long, 1, nullptr, true); }), 20056);
    EXPECT_STREQ(reinterpret_cast<const char*>(FieldBytes(1)), "short");
}

// All ten characters are written first, so every byte of the field is in use.
TEST_F(CursorBase, EmptyTextClearsTheOldBytesOfTheField) {
    TZEBVariant value;
    value.SetAsString("abcdefghij");
    cursor_.SetFieldValue(value, 1, nullptr, true);
    // A value that is not NULL but whose cast gives an empty text.
    TZEBVariant blank;
    // A one-byte Char buffer, not NULL, that casts to empty text.
    blank.SetBuffer("", 1, true, TZEBStorageType::Char);
    cursor_.SetFieldValue(blank, 1, nullptr, true);
    // All 11 bytes become zero, terminator slot included, and the field is empty but not NULL.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(FieldBytes(1)[i], 0) << i;
    EXPECT_FALSE(GetBufferBit(1, Record()));
}

// A default-constructed variant is NULL, so writing it sets the field's NULL bit.
TEST_F(CursorBase, NullValuesSetTheBitAndNullFieldsKeepTheVariantsType) {
    TZEBVariant value;
    value.SetAsInteger(5);
    cursor_.SetFieldValue(value, 0, nullptr, true);
    TZEBVariant null_value;
    cursor_.SetFieldValue(null_value, 0, nullptr, true);
    EXPECT_TRUE(GetBufferBit(0, Record()));

    // Reading a NULL field makes the variant NULL but keeps its Integer storage type.
    TZEBVariant read(TZEBStorageType::Integer);
    read.SetAsInteger(99);
    cursor_.GetFieldValue(read, 1, true);  // Name is NULL
    EXPECT_TRUE(read.IsNull());
    EXPECT_EQ(read.StorageType(), TZEBStorageType::Integer);
}

// Read lengths are those of the values, 3 and 2, not the field sizes 10 and 4.
TEST_F(CursorBase, TextValuesReadBackWithTheirOwnLength) {
    TZEBVariant value;
    value.SetAsString("abc");
    cursor_.SetFieldValue(value, 1, nullptr, true);
    TZEBVariant wide;
    wide.SetAsWideString(u"xy");
    cursor_.SetFieldValue(wide, 2, nullptr, true);

    TZEBVariant read;
    cursor_.GetFieldValue(read, 1, true);
    EXPECT_EQ(read.GetAsString(), "abc");
    EXPECT_EQ(read.GetStringLength(), 3);
    cursor_.GetFieldValue(read, 2, true);
    EXPECT_EQ(read.StorageType(), TZEBStorageType::WideString);
    EXPECT_EQ(read.GetAsWideString(), u"xy");
    EXPECT_EQ(read.GetStringLength(), 2);
}

// With four fields, number 4 is one past the end. Each call and numbering raises its own code
// (20191, 10317, 20192, 20193, 10005, 10006), which tells apart where a bad number was caught.
TEST_F(CursorBase, FieldNumbersOutsideTheListsAreRefused) {
    TZEBVariant value;
    EXPECT_EQ(EngineErrorCode([&] { cursor_.GetFieldValue(value, 4, true); }), 20191);
    EXPECT_EQ(EngineErrorCode([&] { cursor_.GetFieldValue(value, -1, false); }), 10317);
    EXPECT_EQ(EngineErrorCode([&] { cursor_.SetFieldValue(value, 4, nullptr, true); }), 20192);
    EXPECT_EQ(EngineErrorCode([&] { cursor_.SetFieldValue(value, 4, nullptr, false); }), 20193);
    std::uint8_t destination[16];
    EXPECT_EQ(EngineErrorCode([&] { cursor_.GetFieldData(4, destination, record_); }), 10005);
    EXPECT_EQ(EngineErrorCode([&] { cursor_.SetFieldData(4, destination, record_); }), 10006);
}

// Field names are looked up without regard to case, so "name" finds Name. An empty alias keeps the
// field's own name, and a repeated alias gets "_1". FieldNo maps each visible field to its
// physical one, so Name appears twice.
TEST_F(CursorBase, ProjectionNamesFieldsByAliasAndMapsThemToPhysicalOnes) {
    rtl::TStringList names, aliases;
    for (const char* n : {"Name", "ID", "name"}) names.Add(n);
    for (const char* a : {"X", "", "X"}) aliases.Add(a);
    cursor_.SetProjection(names, aliases);

    TZEBFieldDefs& visible = *cursor_.VisibleFieldDefs;
    ASSERT_EQ(visible.GetCount(), 3);
    EXPECT_EQ(visible[0].Name(), "X");
    EXPECT_EQ(visible[1].Name(), "ID");
    EXPECT_EQ(visible[2].Name(), "X_1");
    EXPECT_EQ(visible[0].FieldNo, 1);
    EXPECT_EQ(visible[1].FieldNo, 0);
    EXPECT_EQ(visible[2].FieldNo, 1);

    TZEBVariant value;
    value.SetAsString("via alias");
    // Writing visible field 2 and reading visible field 0 both reach physical Name.
    cursor_.SetFieldValue(value, 2, nullptr, false);  // visible field 2 is Name
    TZEBVariant read;
    cursor_.GetFieldValue(read, 0, false);
    EXPECT_EQ(read.GetAsString(), "via alias");
}

// Without aliases a repeated field keeps its plain name; only aliases are made unique.
TEST_F(CursorBase, ProjectionWithoutAliasKeepsRepeatedNames) {
    rtl::TStringList names, aliases;
    for (const char* n : {"ID", "ID"}) names.Add(n);
    aliases.Add("");
    aliases.Add("");
    cursor_.SetProjection(names, aliases);
    EXPECT_EQ((*cursor_.VisibleFieldDefs)[1].Name(), "ID");
}

// Alias count and name count must match (10321), an empty name list is refused (10322), and an
// unknown field gives 10323 naming it. After each failure the visible list still holds all four
// fields.
TEST_F(CursorBase, ProjectionErrorsLeaveTheVisibleFields) {
    rtl::TStringList names, aliases, empty;
    names.Add("ID");
    EXPECT_EQ(EngineErrorCode([&] { cursor_.SetProjection(names, empty); }), 10321);
    EXPECT_EQ(EngineErrorCode([&] { cursor_.SetProjection(empty, empty); }), 10322);
    names.Add("Missing");
    aliases.Add("");
    aliases.Add("");
    try {
        cursor_.SetProjection(names, aliases);
        FAIL() << "no exception";
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), 10323);
        EXPECT_NE(e.Message().find("Cannot find field Missing"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(cursor_.VisibleFieldDefs->GetCount(), 4);
}

// The suffix still fits within 255 characters: the second alias becomes 253 'a's followed by "_1".
TEST_F(CursorBase, LongAliasStillFindsAFreeName) {
    const std::string alias(255, 'a');
    rtl::TStringList names, aliases;
    names.Add("ID");
    names.Add("Name");
    aliases.Add(alias);
    aliases.Add(alias);
    cursor_.SetProjection(names, aliases);
    const std::string second = (*cursor_.VisibleFieldDefs)[1].Name();
    EXPECT_EQ(second.size(), 255u);
    EXPECT_EQ(second.substr(253), "_1");
}

// SavePosition returns an 8-byte block from the memory manager. Restoring it brings back Bof, Eof
// and the record ID after First changed them.
TEST_F(CursorBase, SaveAndRestorePosition) {
    cursor_.Bof = false;
    cursor_.Eof = false;
    cursor_.CurrentRecordID = {4711, 3};
    void* position = cursor_.SavePosition();
    EXPECT_EQ(MemoryManager().GetMemSize(position), 8);
    cursor_.First();
    EXPECT_TRUE(cursor_.Bof);
    cursor_.RestorePosition(position);
    EXPECT_FALSE(cursor_.Bof);
    EXPECT_FALSE(cursor_.Eof);
    EXPECT_EQ(cursor_.CurrentRecordID, (TZEBRecordID{4711, 3}));
    // FreePosition sets the caller's pointer to null.
    cursor_.FreePosition(position);
    EXPECT_EQ(position, nullptr);
}

// Two records holding the same values must have the same bytes after clearing, whatever junk lay
// behind the terminators.
TEST_F(CursorBase, ClearUnusedFieldBytesMakesEqualRecordsEqualBytes) {
    TZEBVariant value;
    value.SetAsString("abc");
    cursor_.SetFieldValue(value, 1, nullptr, true);
    value.SetAsWideString(u"x");
    cursor_.SetFieldValue(value, 2, nullptr, true);
    // Leftovers behind the terminators, and in a NULL text field.
    std::memset(FieldBytes(1) + 4, 'z', 7);
    std::memset(FieldBytes(2) + 4, 'z', 6);
    void* other = cursor_.AllocRecordBuffer();
    std::memcpy(other, record_, static_cast<std::size_t>(cursor_.RecordBufferSize));
    // In the copy, Name is marked NULL while its old text and junk stay in place.
    SetBufferBit(true, 1, other);

    cursor_.ClearUnusedFieldBytes(record_);
    EXPECT_STREQ(reinterpret_cast<const char*>(FieldBytes(1)), "abc");
    for (int i = 4; i < 11; ++i) EXPECT_EQ(FieldBytes(1)[i], 0) << i;
    // Only the unit 'x' survives in Wide; everything from byte 2 on is zero.
    for (int i = 2; i < 10; ++i) EXPECT_EQ(FieldBytes(2)[i], 0) << i;
    EXPECT_EQ(FieldBytes(2)[0], 'x');

    // A NULL text field is cleared over its whole width, characters included.
    cursor_.ClearUnusedFieldBytes(other);
    const auto* other_name =
        static_cast<std::uint8_t*>(other) + (*cursor_.FieldDefs)[1].BufferOffset;
    for (int i = 0; i < 11; ++i) EXPECT_EQ(other_name[i], 0) << i;
    cursor_.FreeRecordBuffer(other);
}

// SetIndexName matches without regard to case and takes the index's ObjectID, 8. An unknown name
// is kept with ID -1, and an empty name leaves no index active.
TEST_F(CursorBase, IndexNameRangeAndSubsetState) {
    auto indexes = std::make_shared<TZEBIndexDefs>();
    TZEBIndexDef& index = indexes->AddIndexDef();
    index.SetName("ByName");
    index.ObjectID = 8;
    cursor_.IndexDefs = std::move(indexes);

    cursor_.SetIndexName("BYNAME");
    EXPECT_EQ(cursor_.IndexID, 8);
    EXPECT_TRUE(cursor_.IsIndexActive());
    cursor_.SetIndexName("Missing");
    EXPECT_EQ(cursor_.IndexName, "Missing");
    EXPECT_EQ(cursor_.IndexID, -1);
    cursor_.SetIndexName("");
    EXPECT_FALSE(cursor_.IsIndexActive());

    EXPECT_FALSE(cursor_.IsSubsetActive());
    void* key = cursor_.AllocKeyBuffer();
    // A fresh key buffer has its NULL bits set; bit 3 is Note.
    cursor_.InitKeyBuffer(key);
    EXPECT_TRUE(GetBufferBit(3, key));
    // The fifth argument is what becomes `RangeStartExclusive`. An active range, a filter callback
    // or a DISTINCT field count each make the cursor count as a subset.
    cursor_.SetRange(key, nullptr, 1, 0, true, false);
    EXPECT_TRUE(cursor_.IsRangeActive());
    EXPECT_TRUE(cursor_.RangeStartExclusive);
    EXPECT_TRUE(cursor_.IsSubsetActive());
    cursor_.CancelRange();
    EXPECT_FALSE(cursor_.IsRangeActive());
    // Key buffers are freed through the same call as record buffers.
    cursor_.FreeRecordBuffer(key);

    cursor_.OnFilterRecord = [](TZEBCursor&, void*) { return true; };
    EXPECT_TRUE(cursor_.IsFilterActive());
    cursor_.OnFilterRecord = nullptr;
    cursor_.DistinctFieldCount = 1;
    EXPECT_TRUE(cursor_.IsDistinct());
    EXPECT_TRUE(cursor_.IsSubsetActive());
}

// The old name is found without regard to case, and the new name clashes without regard to case as
// well: "id" collides with ID (30346). An unknown old name gives 30345.
TEST_F(CursorBase, RenameFieldChecksBothNames) {
    cursor_.RenameField("name", "Title");
    EXPECT_EQ((*cursor_.FieldDefs)[1].Name(), "Title");
    try {
        cursor_.RenameField("Nope", "X");
        FAIL() << "no exception";
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), 30345);
        EXPECT_NE(e.Message().find("Field 'Nope' not found"), std::string::npos) << e.Message();
    }
    try {
        cursor_.RenameField("Title", "id");
        FAIL() << "no exception";
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), 30346);
        EXPECT_NE(e.Message().find("Cannot rename field 'Title'. Field 'id' already exists"),
                  std::string::npos)
            << e.Message();
    }
}

TEST_F(CursorBase, RenameFieldChecksTheNameAsItIsKept) {
    const std::string long_name(255, 'n');
    // Name is renamed to a name of 255 characters.
    cursor_.RenameField("Name", long_name);
    // Cut to 255 characters, this name is the one just given to Name.
    EXPECT_EQ(EngineErrorCode([&] { cursor_.RenameField("ID", long_name + "x"); }), 30346);
    EXPECT_EQ((*cursor_.FieldDefs)[0].Name(), "ID");
    EXPECT_EQ(cursor_.FieldDefs->IndexOfName(long_name), 1);
}

// Record-buffer routines that copy raw field bytes, so the test sees which
// physical field the cursor asked for.
class RawStorageHooks : public TZEBStorageHooks {
  public:
    // A NULL field reports false and copies nothing. Otherwise the whole `BufferSize` of the field
    // is copied. A null destination only reports whether a value is there.
    bool ReadFieldFromRecordBuffer(std::int32_t field_no, const TZEBFieldDefs& defs,
                                   void* destination, const void* record_buffer) override {
        const TZEBFieldDef& field = defs[field_no];
        if (GetBufferBit(field_no, record_buffer)) return false;
        if (destination != nullptr) {
            std::memcpy(destination,
                        static_cast<const std::uint8_t*>(record_buffer) + field.BufferOffset,
                        static_cast<std::size_t>(field.BufferSize));
        }
        return true;
    }
    // A null source marks the field NULL and copies nothing; any other source clears the NULL bit
    // and overwrites the field's bytes.
    void WriteFieldToRecordBuffer(std::int32_t field_no, const TZEBFieldDefs& defs,
                                  const void* source, void* record_buffer) override {
        const TZEBFieldDef& field = defs[field_no];
        SetBufferBit(source == nullptr, field_no, record_buffer);
        if (source != nullptr) {
            std::memcpy(static_cast<std::uint8_t*>(record_buffer) + field.BufferOffset, source,
                        static_cast<std::size_t>(field.BufferSize));
        }
    }
    // Only counts the calls, so the test can see that the cursor leaves clearing to storage.
    void ClearRecordBitmap(TZEBRecordBitmap&) override { ++bitmap_clears; }
    int bitmap_clears = 0;
};

TEST_F(CursorBase, FieldDataGoesThroughTheRecordBufferRoutinesOfThePhysicalField) {
    RawStorageHooks hooks;
    // Held in an optional so the hooks can be removed partway through, before the test installs
    // none at all.
    std::optional<test::ScopedStorageHooks> installed(std::in_place, &hooks);
    rtl::TStringList names, aliases;
    names.Add("ID");
    aliases.Add("Key");
    // Visible field 0 is now ID under the alias Key.
    cursor_.SetProjection(names, aliases);

    const std::int32_t forty_two = 42;
    // Through the hooks, the bytes land at the physical ID offset, and a null pointer marks the
    // field NULL.
    cursor_.SetFieldData(0, &forty_two, record_);
    EXPECT_EQ(LoadI32(FieldBytes(0)), 42);
    std::int32_t out = 0;
    EXPECT_TRUE(cursor_.GetFieldData(0, &out, record_));
    EXPECT_EQ(out, 42);
    cursor_.SetFieldData(0, nullptr, record_);
    EXPECT_FALSE(cursor_.GetFieldData(0, &out, record_));

    // The bitmap is not the cursor's to look into: clearing goes to storage.
    static int token;
    // The address of a dummy static stands in for a bitmap so that the cursor holds one. Nothing
    // in the test looks inside it; only the hook is called.
    cursor_.RecordBitmap = ErasedOwner<TZEBRecordBitmap>(
        reinterpret_cast<TZEBRecordBitmap*>(&token), ErasedDeleter<TZEBRecordBitmap>{});
    // SetRange and ResetRecordBitmap each clear the bitmap once, which gives the count of 2.
    cursor_.SetRange(nullptr, nullptr, 0, 0, false, false);
    cursor_.ResetRecordBitmap();
    EXPECT_EQ(hooks.bitmap_clears, 2);
    // The bitmap is released while the hooks are still installed.
    cursor_.RecordBitmap.reset();
    installed.reset();
    test::ScopedStorageHooks none(nullptr);

    // With no storage hooks at all, reading field data raises 30035.
    EXPECT_EQ(EngineErrorCode([&] { cursor_.GetFieldData(0, &out, record_); }), 30035);
}

}  // namespace
}  // namespace zeb
