/*
 * Checks the byte forms that constraint definitions save and load, on their own and as a list,
 * plus the errors for bad names and damaged streams. Expected streams are built with the `Bytes`
 * writer from the test support, field by field. The `Name` helper fixes owner, table and target
 * IDs at 1, 2 and 3, so every expected form can spell them out. A list form starts with a
 * four-byte count and a type byte per item (0 primary, 2 unique, as these tests write them), and
 * byte offsets into a saved list are counted from that header.
 */
#include "engine/core/constraint_defs.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/core/definitions_test_support.h"

namespace zeb {
namespace {

using test::Bytes;
using test::SavedBytes;
using test::StreamOf;
using testing_support::EngineErrorCode;

// A name behind a count c = n + 1 whose first byte is the length n.
Bytes& CountedByte(Bytes& b, const std::string& name) {
    // One-byte count of name length plus one, then the name as `Short` writes it (length byte and
    // characters); "O" gives 2, 1, 'O'. NOT NULL and CHECK forms store their three names this way.
    return b.U8(static_cast<std::uint8_t>(name.size() + 1)).Short(name);
}
// Same layout with a four-byte count, as UNIQUE and PRIMARY KEY forms store their names and column
// names.
Bytes& CountedInt(Bytes& b, const std::string& name) {
    return b.I32(static_cast<std::int32_t>(name.size() + 1)).Short(name);
}

// The fixed IDs 1, 2 and 3 are what the expected streams write after ObjectID with
// `I32(1).I32(2).I32(3)`.
void Name(TZEBConstraintDef& c, const char* name, const char* owner, const char* table,
          const char* target) {
    c.SetName(name);
    c.SetOwnerName(owner);
    c.SetTableName(table);
    c.SetTargetName(target);
    c.OwnerID = 1;
    c.TableID = 2;
    c.TargetID = 3;
}

// NOT NULL and CHECK start with ObjectID 0 while UNIQUE and PRIMARY KEY start with -1; items keep
// the order they were added in.
TEST(ConstraintDefs, NewDefinitionsStartAsTheirClassSays) {
    TZEBConstraintDefs defs;
    EXPECT_EQ(defs.AddNotNull().ObjectID, 0);
    EXPECT_EQ(defs.AddCheck().ObjectID, 0);
    EXPECT_EQ(defs.AddUnique().ObjectID, -1);
    EXPECT_EQ(defs.AddPrimaryKey().ObjectID, -1);
    EXPECT_EQ(defs[0].ConstraintType(), TZEBConstraintType::NotNull);
    EXPECT_EQ(defs[1].ConstraintType(), TZEBConstraintType::Check);
    EXPECT_EQ(defs[2].ConstraintType(), TZEBConstraintType::Unique);
    EXPECT_EQ(defs[3].ConstraintType(), TZEBConstraintType::PrimaryKey);
    EXPECT_TRUE(defs[1].Name().empty());
}

// A single definition saved on its own has no list header: name, ObjectID, the three IDs, then the
// three counted names.
TEST(ConstraintDefs, NotNullForm) {
    TZEBConstraintDefNotNull c;
    Name(c, "NN", "O", "T", "F");
    c.ObjectID = 9;
    Bytes expected;
    expected.Short("NN").I32(9).I32(1).I32(2).I32(3);
    CountedByte(CountedByte(CountedByte(expected, "O"), "T"), "F");
    EXPECT_EQ(SavedBytes(c), expected.data);
}

// An empty owner name is still written, as count 1 and length 0.
TEST(ConstraintDefs, CheckFormEndsWithBothBounds) {
    TZEBConstraintDefCheck c;
    Name(c, "CK", "", "Tab", "Val");
    c.MinValue.SetAsInteger(5);  // MaxValue stays NULL: no upper bound
    Bytes expected;
    expected.Short("CK").I32(0).I32(1).I32(2).I32(3);
    CountedByte(CountedByte(CountedByte(expected, ""), "Tab"), "Val");
    // The bounds follow the names, minimum first, in the bytes the test spells out; a NULL bound
    // still takes two bytes.
    expected.U8(7).U8(0).I32(4).I32(5);  // INTEGER 5
    expected.U8(0).U8(255);              // untyped NULL
    EXPECT_EQ(SavedBytes(c), expected.data);
}

// Saved through the list, so the expected stream begins with count 1 and the type byte; the
// columns follow the names as a count, then a field ID and a counted name for each column.
TEST(ConstraintDefs, UniqueAndPrimaryFormsUseFourByteCounts) {
    for (bool primary : {false, true}) {
        TZEBConstraintDefs defs;
        TZEBConstraintDefUnique& c = primary ? defs.AddPrimaryKey() : defs.AddUnique();
        Name(c, "U", "O", "T", "Idx");
        c.ObjectID = 4;
        c.AddColumn("A", 21);
        c.AddColumn("BC", 22);

        Bytes expected;
        expected.I32(1).U8(primary ? 0 : 2);
        expected.Short("U").I32(4).I32(1).I32(2).I32(3);
        CountedInt(CountedInt(CountedInt(expected, "O"), "T"), "Idx");
        expected.I32(2);
        CountedInt(expected.I32(21), "A");
        CountedInt(expected.I32(22), "BC");
        EXPECT_EQ(SavedBytes(defs), expected.data) << (primary ? "primary" : "unique");
    }
}

// Loading must rebuild each subclass and give back the very same bytes when saved again, so any
// field dropped or reordered in a form shows up here.
TEST(ConstraintDefs, ListRoundTripKeepsEveryTypeAndValue) {
    TZEBConstraintDefs defs;
    Name(defs.AddNotNull(), "N", "o", "t", "f1");
    TZEBConstraintDefCheck& check = defs.AddCheck();
    Name(check, "C", "o", "t", "f2");
    check.MinValue.SetAsDouble(-1.5);
    check.MaxValue.SetAsString("zz");
    TZEBConstraintDefPrimary& primary = defs.AddPrimaryKey();
    Name(primary, "P", "o", "t", "PK");
    primary.AddColumn("f1", 7);
    Name(defs.AddUnique(), "Q", "o", "t", "UQ");

    const auto bytes = SavedBytes(defs);
    TZEBConstraintDefs loaded;
    loaded.LoadFromStream(*StreamOf(bytes));
    ASSERT_EQ(loaded.GetCount(), 4);
    EXPECT_EQ(SavedBytes(loaded), bytes);
    EXPECT_NE(dynamic_cast<TZEBConstraintDefNotNull*>(&loaded[0]), nullptr);
    auto* loaded_check = dynamic_cast<TZEBConstraintDefCheck*>(&loaded[1]);
    ASSERT_NE(loaded_check, nullptr);
    EXPECT_DOUBLE_EQ(loaded_check->MinValue.GetAsDouble(), -1.5);
    EXPECT_EQ(loaded_check->MaxValue.GetAsString(), "zz");
    auto* loaded_primary = dynamic_cast<TZEBConstraintDefPrimary*>(&loaded[2]);
    ASSERT_NE(loaded_primary, nullptr);
    ASSERT_EQ(loaded_primary->Columns.size(), 1u);
    EXPECT_EQ(loaded_primary->Columns[0].FieldName, "f1");
    EXPECT_EQ(loaded_primary->Columns[0].FieldID, 7);
    EXPECT_EQ(loaded[3].TargetName(), "UQ");
    EXPECT_EQ(loaded[3].TargetID, 3);
}

// Assign makes its own copies: setting the source bound to 11 afterwards leaves the copy at 10.
// Two unnamed constraints are accepted side by side.
TEST(ConstraintDefs, AssignMakesTheClassOfEachType) {
    TZEBConstraintDefs source;
    Name(source.AddNotNull(), "", "", "T", "A");
    Name(source.AddNotNull(), "", "", "T", "B");  // two unnamed constraints
    TZEBConstraintDefCheck& check = source.AddCheck();
    Name(check, "C", "", "T", "A");
    check.MaxValue.SetAsInteger(10);
    Name(source.AddPrimaryKey(), "P", "", "T", "PK");

    TZEBConstraintDefs copy;
    copy.Assign(source);
    check.MaxValue.SetAsInteger(11);
    ASSERT_EQ(copy.GetCount(), 4);
    EXPECT_EQ(copy[1].TargetName(), "B");
    auto* copied_check = dynamic_cast<TZEBConstraintDefCheck*>(&copy[2]);
    ASSERT_NE(copied_check, nullptr);
    EXPECT_EQ(copied_check->MaxValue.GetAsInteger(), 10);
    EXPECT_NE(dynamic_cast<TZEBConstraintDefPrimary*>(&copy[3]), nullptr);

    // The source now holds "C" and "c", and Assign from it raises 10424.
    Name(source.AddUnique(), "c", "", "T", "U");
    EXPECT_EQ(EngineErrorCode([&] { copy.Assign(source); }), 10424);
}

// NOT NULL and CHECK refuse 255 characters when a name is set, with a separate code for owner,
// table and target (and different codes again for CHECK); 254 characters is the longest name they
// accept.
TEST(ConstraintDefs, NotNullAndCheckRefuseA255CharacterNameWhenItIsSet) {
    const std::string longest(254, 'n');
    const std::string too_long(255, 'n');
    TZEBConstraintDefNotNull not_null;
    not_null.SetTargetName(longest);
    EXPECT_EQ(EngineErrorCode([&] { not_null.SetOwnerName(too_long); }), 10243);
    EXPECT_EQ(EngineErrorCode([&] { not_null.SetTableName(too_long); }), 10245);
    EXPECT_EQ(EngineErrorCode([&] { not_null.SetTargetName(too_long); }), 10247);
    EXPECT_EQ(not_null.TargetName(), longest);

    TZEBConstraintDefCheck check;
    EXPECT_EQ(EngineErrorCode([&] { check.SetTableName(too_long); }), 10223);

    // The longest name that can be set is stored and read back whole.
    TZEBConstraintDefNotNull loaded;
    loaded.LoadFromStream(*StreamOf(SavedBytes(not_null)));
    EXPECT_EQ(loaded.TargetName(), longest);

    // UNIQUE forms hold 255 characters; longer names are cut there.
    TZEBConstraintDefUnique unique;
    // UNIQUE cuts a 300-character name to 255 without an error, and loading keeps all 255.
    unique.SetTargetName(std::string(300, 'u'));
    EXPECT_EQ(unique.TargetName().size(), 255u);
    TZEBConstraintDefUnique unique_loaded;
    unique_loaded.LoadFromStream(*StreamOf(SavedBytes(unique)));
    EXPECT_EQ(unique_loaded.TargetName(), unique.TargetName());
}

TEST(ConstraintDefs, DamagedFormsGiveTheItemsReadError) {
    TZEBConstraintDefs defs;
    Name(defs.AddNotNull(), "N", "o", "t", "f");
    const auto good = SavedBytes(defs);

    auto unknown_type = good;
    // Byte 4 is the type byte of the first item, right after the four-byte list count.
    unknown_type[4] = 1;
    TZEBConstraintDefs loaded;
    try {
        loaded.LoadFromStream(*StreamOf(unknown_type));
        FAIL() << "no exception";
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), 30316);
        EXPECT_NE(e.Message().find("Unknown Constraint Type: '1'"), std::string::npos)
            << e.Message();
    }

    // Owner name count 0, and a count that disagrees with the length byte.
    const std::size_t owner_count = 4 + 1 + 2 + 4 + 12;
    // Offset 23 of the owner count is the 4-byte list count, 1 type byte, 2 bytes of `Short("N")`,
    // the 4-byte ObjectID and the 12 bytes of the three IDs. A count of 0 gives 10252; at offset
    // 24, a length byte of 5 against count 2 gives 10253.
    auto zero_count = good;
    zero_count[owner_count] = 0;
    EXPECT_EQ(EngineErrorCode([&] { loaded.LoadFromStream(*StreamOf(zero_count)); }), 10252);
    auto wrong_length = good;
    wrong_length[owner_count + 1] = 5;
    EXPECT_EQ(EngineErrorCode([&] { loaded.LoadFromStream(*StreamOf(wrong_length)); }), 10253);

    // A UNIQUE column count beyond the stream.
    TZEBConstraintDefUnique unique;
    // An empty UNIQUE form ends with its four-byte column count, so changing its last byte turns
    // the count of 0 into one far beyond the bytes that are left.
    auto unique_bytes = SavedBytes(unique);
    unique_bytes[unique_bytes.size() - 1] = 0x7F;
    EXPECT_EQ(EngineErrorCode([&] { unique.LoadFromStream(*StreamOf(unique_bytes)); }), 30309);
    // A UNIQUE name count beyond 256.
    Bytes huge_name;
    // Empty name, ObjectID -1, the three IDs, then an owner name count of 100000.
    huge_name.Short("").I32(-1).I32(0).I32(0).I32(0).I32(100000);
    EXPECT_EQ(EngineErrorCode([&] { unique.LoadFromStream(*StreamOf(huge_name.data)); }), 30305);
}

}  // namespace
}  // namespace zeb
