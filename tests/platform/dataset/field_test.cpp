/*
 * Checks single field objects of a dataset: the field class each type gets, the bytes each type
 * keeps in the record buffer, conversions between types and texts under German format settings,
 * errors for values a field cannot hold, null handling, display and edit texts, validation and
 * blob streams. Most tests use a fixture that opens an array dataset with one field of each type
 * and appends a record, so every field can be written. The other tests build small datasets to
 * check refusals in read-only and browse state, the error for a missing field, searches by name as
 * the field list changes, and persistent fields bound by name and type when the dataset opens.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/dataset/blob_fields.h"
#include "platform/dataset/boolean_field.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/date_time_fields.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/string_fields.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/stream.h"
#include "tests/support/platform/array_dataset.h"

namespace {

using db::TFieldType;
using testing_support::TArrayDataSet;

// One record with a field of every type, in insert state.
class FieldValues : public ::testing::Test {
  protected:
    // Appending leaves the record in insert state, so every test of the fixture can write each
    // field without calling Edit.
    void SetUp() override {
        auto& defs = ds.FieldDefs();
        defs.Add("Str", TFieldType::ftString, 10);
        defs.Add("Wide", TFieldType::ftWideString, 5);
        defs.Add("Small", TFieldType::ftSmallint);
        defs.Add("Int", TFieldType::ftInteger);
        defs.Add("Word", TFieldType::ftWord);
        defs.Add("Big", TFieldType::ftLargeint);
        defs.Add("Flt", TFieldType::ftFloat);
        defs.Add("Cur", TFieldType::ftCurrency);
        defs.Add("Bool", TFieldType::ftBoolean);
        defs.Add("Dt", TFieldType::ftDate);
        defs.Add("Tm", TFieldType::ftTime);
        defs.Add("DtTm", TFieldType::ftDateTime);
        defs.Add("Bytes", TFieldType::ftBytes, 4);
        defs.Add("VarBytes", TFieldType::ftVarBytes, 6);
        defs.Add("Memo", TFieldType::ftMemo);
        defs.Add("Guid", TFieldType::ftGuid, 38);
        ds.Open();
        ds.Append();
    }

    // Goes through FieldByName, which throws for a name the dataset lacks, so a misspelt name
    // fails the test with an error.
    db::TField& F(const char* name) { return *ds.FieldByName(name); }

    template <typename T>
    T Native(const char* name) {
        // Reads the field's whole record buffer and copies its first sizeof(T) bytes; GetData must
        // report a value, so this is only for fields already set.
        std::vector<unsigned char> buffer(static_cast<std::size_t>(F(name).BufferSize()));
        EXPECT_TRUE(F(name).GetData(buffer.data()));
        T value{};
        std::memcpy(&value, buffer.data(), sizeof(T));
        return value;
    }

    std::vector<unsigned char> Raw(const char* name) {
        std::vector<unsigned char> buffer(static_cast<std::size_t>(F(name).BufferSize()));
        EXPECT_TRUE(F(name).GetData(buffer.data()));
        return buffer;
    }

    // Declared before ds, so it is constructed before the dataset and destroyed after it; the
    // tests show these settings use a comma for decimals, a dot for thousands and dd.mm.yyyy
    // dates.
    rtl::ScopedFormatSettings settings_{rtl::FormatSettings::German()};
    TArrayDataSet ds;
};

TEST_F(FieldValues, DefaultFieldsHaveTheClassOfTheirType) {
    EXPECT_NE(dynamic_cast<db::TStringField*>(&F("Str")), nullptr);
    EXPECT_NE(dynamic_cast<db::TWideStringField*>(&F("Wide")), nullptr);
    EXPECT_NE(dynamic_cast<db::TSmallintField*>(&F("Small")), nullptr);
    EXPECT_NE(dynamic_cast<db::TWordField*>(&F("Word")), nullptr);
    EXPECT_NE(dynamic_cast<db::TLargeintField*>(&F("Big")), nullptr);
    EXPECT_NE(dynamic_cast<db::TCurrencyField*>(&F("Cur")), nullptr);
    EXPECT_NE(dynamic_cast<db::TBooleanField*>(&F("Bool")), nullptr);
    EXPECT_NE(dynamic_cast<db::TDateField*>(&F("Dt")), nullptr);
    EXPECT_NE(dynamic_cast<db::TTimeField*>(&F("Tm")), nullptr);
    EXPECT_NE(dynamic_cast<db::TMemoField*>(&F("Memo")), nullptr);
    EXPECT_NE(dynamic_cast<db::TGuidField*>(&F("Guid")), nullptr);
    EXPECT_EQ(F("Str").Size(), 10);
    // Number fields are right-justified and text fields left-justified.
    EXPECT_EQ(F("Flt").Alignment(), db::TAlignment::taRightJustify);
    EXPECT_EQ(F("Str").Alignment(), db::TAlignment::taLeftJustify);
}

TEST_F(FieldValues, StoresTheNativeFormOfEachType) {
    F("Dt").SetAsDateTime(rtl::EncodeDate(1, 1, 1));
    EXPECT_EQ(Native<std::int32_t>("Dt"), 1);  // days since 0001-01-01 plus one
    // EncodeDate(1899, 12, 30) stores 693594 in this day count, and the .75 of a day is lost.
    F("Dt").SetAsDateTime(rtl::EncodeDate(1899, 12, 30) + 0.75);
    EXPECT_EQ(Native<std::int32_t>("Dt"), 693594);  // the time part is dropped

    // Noon is 12 x 3,600,000 = 43,200,000 milliseconds since midnight, and it reads back as half a
    // day.
    F("Tm").SetAsDateTime(rtl::EncodeTime(12, 0, 0, 0));
    EXPECT_EQ(Native<std::int32_t>("Tm"), 43200000);
    EXPECT_EQ(F("Tm").AsDateTime(), 0.5);

    F("DtTm").SetAsDateTime(0.25);  // 1899-12-30 06:00
    // The whole value in milliseconds: 693594 days of 86,400,000 each, plus 0.25 x 86,400,000 =
    // 21,600,000 for six hours.
    EXPECT_EQ(Native<double>("DtTm"), 693594.0 * 86400000.0 + 21600000.0);
    EXPECT_EQ(F("DtTm").AsDateTime(), 0.25);

    F("Bool").SetAsBoolean(true);
    // True is kept as the 16-bit value -1.
    EXPECT_EQ(Native<std::int16_t>("Bool"), -1);

    F("Small").SetAsInteger(-2);
    EXPECT_EQ(Native<std::int16_t>("Small"), -2);
    F("Word").SetAsInteger(65535);
    EXPECT_EQ(Native<std::uint16_t>("Word"), 65535);
    F("Big").SetAsLargeInt(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Native<std::int64_t>("Big"), std::numeric_limits<std::int64_t>::max());
    F("Cur").SetAsFloat(12.34);
    // A currency field stores a double; AsCurrency, tested below, gives its scaled form.
    EXPECT_EQ(Native<double>("Cur"), 12.34);

    F("Str").SetAsString("abc");
    // The fourth byte is the terminating zero after the three characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Raw("Str").data()), 4),
              std::string("abc\0", 4));

    F("Wide").SetAsWideString(u"\u00e4b");
    const auto wide = Raw("Wide");
    char16_t chars[3];
    std::memcpy(chars, wide.data(), sizeof(chars));
    EXPECT_EQ(chars[0], u'\u00e4');
    EXPECT_EQ(chars[1], u'b');
    // Two 16-bit characters and a zero terminator.
    EXPECT_EQ(chars[2], u'\0');

    F("VarBytes").SetAsString("xy");
    const auto var_bytes = Raw("VarBytes");
    // A variable-length field starts with a two-byte length, here 2 with its low byte first,
    // followed by the bytes themselves.
    EXPECT_EQ(var_bytes[0], 2);
    EXPECT_EQ(var_bytes[1], 0);
    EXPECT_EQ(var_bytes[2], 'x');
    EXPECT_EQ(var_bytes[3], 'y');

    F("Bytes").SetAsString("z");
    // A fixed-size field is padded with zeros to its size of 4, and AsString returns all four
    // bytes.
    EXPECT_EQ(F("Bytes").AsString(), std::string("z\0\0\0", 4));
}

TEST_F(FieldValues, ConvertsBetweenTypesAndTexts) {
    // Blanks around the number are ignored; the value then reads back as a float, as text and as
    // an integer variant.
    F("Int").SetAsString(" 42 ");
    EXPECT_EQ(F("Int").AsInteger(), 42);
    EXPECT_EQ(F("Int").AsFloat(), 42.0);
    EXPECT_EQ(F("Int").AsString(), "42");
    EXPECT_EQ(F("Int").AsVariant().VarType(), rtl::varInteger);

    F("Int").SetAsFloat(2.5);  // half to even
    EXPECT_EQ(F("Int").AsInteger(), 2);
    F("Int").SetAsVariant(rtl::Variant("17"));
    EXPECT_EQ(F("Int").AsInteger(), 17);

    // Parsed and shown with the German decimal comma; AsInteger rounds 1.5 half to even, giving 2.
    F("Flt").SetAsString("1,5");
    EXPECT_EQ(F("Flt").AsFloat(), 1.5);
    EXPECT_EQ(F("Flt").AsString(), "1,5");
    EXPECT_EQ(F("Flt").AsInteger(), 2);
    EXPECT_EQ(F("Flt").AsVariant().VarType(), rtl::varDouble);

    F("Cur").SetAsFloat(3.25);
    EXPECT_EQ(F("Cur").AsVariant().VarType(), rtl::varCurrency);
    // Scaled holds the value times 10,000, so 3.25 gives 32500.
    EXPECT_EQ(F("Cur").AsCurrency().Scaled, 32500);

    F("Str").SetAsString("12");
    EXPECT_EQ(F("Str").AsInteger(), 12);
    F("Str").SetAsString("abcdefghijKLM");  // cut to the field's size
    EXPECT_EQ(F("Str").AsString(), "abcdefghij");
    EXPECT_EQ(F("Str").AsVariant().VarType(), rtl::varString);

    F("Wide").SetAsString(
        "\xe4\xf6\xfc"
        "abc");  // Windows-1252 umlauts, cut to 5
    EXPECT_EQ(F("Wide").AsWideString(), u"\u00e4\u00f6\u00fcab");
    EXPECT_EQ(F("Wide").AsVariant().VarType(), rtl::varOleStr);

    // Text matches a leading part of the true or false name without regard to case, so fa is
    // false; AsString shows True.
    F("Bool").SetAsString("fa");
    EXPECT_FALSE(F("Bool").AsBoolean());
    F("Bool").SetAsString("TRUE");
    EXPECT_TRUE(F("Bool").AsBoolean());
    EXPECT_EQ(F("Bool").AsString(), "True");
    // With display values set, Ja and Nein take the place of True and False for text in both
    // directions, so n now means false.
    static_cast<db::TBooleanField&>(F("Bool")).SetDisplayValues("Ja;Nein");
    EXPECT_EQ(F("Bool").AsString(), "Ja");
    F("Bool").SetAsString("n");
    EXPECT_FALSE(F("Bool").AsBoolean());
    F("Bool").SetAsVariant(rtl::Variant("True"));  // a variant text that is no display value
    EXPECT_TRUE(F("Bool").AsBoolean());

    F("Dt").SetAsString("29.02.2024");
    EXPECT_EQ(F("Dt").AsDateTime(), rtl::EncodeDate(2024, 2, 29));
    EXPECT_EQ(F("Dt").AsString(), "29.02.2024");
    EXPECT_EQ(F("Dt").AsVariant().VarType(), rtl::varDate);

    // 9,000,000,000 is beyond the 32-bit range, so it needs the large-integer field and comes back
    // as an Int64 variant.
    F("Big").SetAsString("9000000000");
    EXPECT_EQ(F("Big").AsLargeInt(), 9000000000LL);
    EXPECT_EQ(F("Big").AsVariant().VarType(), rtl::varInt64);

    F("Memo").SetAsString("line 1\r\nline 2");
    EXPECT_EQ(F("Memo").AsString(), "line 1\r\nline 2");
    // BlobSize counts bytes: six for each line plus two for CR LF, 14 in all.
    EXPECT_EQ(static_cast<db::TBlobField&>(F("Memo")).BlobSize(), 14);
}

TEST_F(FieldValues, RefusesValuesTheFieldCannotHold) {
    // Each case names a field, an action that must throw EDatabaseError, and the exact message
    // expected.
    struct Case {
        const char* field;
        std::function<void(db::TField&)> assign;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"Int", [](db::TField& f) { f.SetAsString("4x2"); },
         "'4x2' is not a valid integer value for field 'Int'"},
        {"Small", [](db::TField& f) { f.SetAsInteger(40000); },
         "40000 is not a valid value for field 'Small'. The allowed range is -32768 to 32767"},
        {"Word", [](db::TField& f) { f.SetAsInteger(-1); },
         "-1 is not a valid value for field 'Word'. The allowed range is 0 to 65535"},
        {"Flt", [](db::TField& f) { f.SetAsFloat(std::nan("")); }, "Invalid value for field 'Flt'"},
        {"Flt", [](db::TField& f) { f.SetAsFloat(INFINITY); }, "Invalid value for field 'Flt'"},
        {"Flt", [](db::TField& f) { f.SetAsString("1.5.5"); },
         "'1.5.5' is not a valid floating point value for field 'Flt'"},
        {"Bool", [](db::TField& f) { f.SetAsString("maybe"); },
         "'maybe' is not a valid boolean value for field 'Bool'"},
        {"Int", [](db::TField& f) { f.SetAsFloat(1e30); }, "Invalid value for field 'Int'"},
        {"Int", [](db::TField& f) { (void)f.AsBoolean(); },
         "Cannot access field 'Int' as type Boolean"},
        {"Dt", [](db::TField& f) { f.SetAsDateTime(1e9); }, "Invalid value for field 'Dt'"},
        {"Guid", [](db::TField& f) { f.SetAsString("abc"); },
         "'abc' is not a valid GUID value for field 'Guid'"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE puts the expected message into any failure, since several cases use the
        // same field.
        SCOPED_TRACE(c.message);
        try {
            c.assign(F(c.field));
            // ADD_FAILURE, unlike FAIL, does not return from the test, so the remaining cases
            // still run.
            ADD_FAILURE() << "no error";
        } catch (const db::EDatabaseError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    F("Big").SetAsLargeInt(1LL << 40);
    // 2 to the 40th does not fit a 32-bit integer, so reading it as one throws.
    EXPECT_THROW(F("Big").AsInteger(), db::EDatabaseError);
}

TEST_F(FieldValues, NullValuesReadAsEmpty) {
    // After Append every field, text, blob and GUID fields included, starts as null.
    for (const db::TField* field : ds.Fields()) {
        SCOPED_TRACE(field->FieldName());
        EXPECT_TRUE(field->IsNull());
        EXPECT_TRUE(field->AsVariant().IsNull());
    }
    // A null field reads as 0 or as empty text without raising.
    EXPECT_EQ(F("Int").AsInteger(), 0);
    EXPECT_EQ(F("Str").AsString(), "");
    F("Int").SetAsInteger(5);
    F("Int").SetAsVariant(rtl::Variant::Null());
    EXPECT_TRUE(F("Int").IsNull());
    F("Int").SetAsString("");  // an empty text clears a number
    EXPECT_TRUE(F("Int").IsNull());
    F("Str").SetAsString("");
    EXPECT_FALSE(F("Str").IsNull());  // an empty text is a value of a text field
}

TEST_F(FieldValues, DisplayAndEditTextsFollowTheFormats) {
    auto& flt = static_cast<db::TFloatField&>(F("Flt"));
    flt.SetAsFloat(1234.5);
    // Without a format the value is shown with the German decimal comma and no thousands
    // separator.
    EXPECT_EQ(flt.DisplayText(), "1234,5");
    flt.SetDisplayFormat("#,##0.00");
    EXPECT_EQ(flt.DisplayText(), "1.234,50");
    EXPECT_EQ(flt.Text(), "1234,5");  // editing shows the plain value

    auto& cur = static_cast<db::TFloatField&>(F("Cur"));
    cur.SetAsFloat(2.5);
    // The edit text of a currency field has two decimals even without a display format.
    EXPECT_EQ(cur.Text(), "2,50");

    auto& integer = static_cast<db::TIntegerField&>(F("Int"));
    integer.SetAsInteger(1234567);
    integer.SetDisplayFormat("#,##0");
    EXPECT_EQ(integer.DisplayText(), "1.234.567");

    auto& time = static_cast<db::TDateTimeField&>(F("Tm"));
    time.SetAsDateTime(rtl::EncodeTime(7, 5, 0, 0));
    time.SetDisplayFormat("hh:nn");
    EXPECT_EQ(time.DisplayText(), "07:05");

    F("Memo").SetAsString("x");
    // A memo with data shows (MEMO) in capitals; a null memo shows (memo).
    EXPECT_EQ(F("Memo").DisplayText(), "(MEMO)");
    F("Memo").Clear();
    EXPECT_TRUE(F("Memo").IsNull());
    EXPECT_EQ(F("Memo").DisplayText(), "(memo)");

    // OnGetText replaces both texts; display tells a call from DisplayText apart from one from
    // Text.
    F("Str").OnGetText = [](db::TField& field, std::string& text, bool display) {
        text = (display ? "D:" : "E:") + field.AsString();
    };
    F("Str").SetAsString("v");
    EXPECT_EQ(F("Str").DisplayText(), "D:v");
    EXPECT_EQ(F("Str").Text(), "E:v");
}

TEST_F(FieldValues, OnValidateSeesTheNewValueAndCanRefuseIt) {
    auto& field = F("Int");
    field.SetAsInteger(1);
    std::vector<std::int32_t> seen;
    int changes = 0;
    // OnValidate sees the new value before it is stored; a throw keeps the old value and skips
    // OnChange, so changes counts only the 7.
    field.OnValidate = [&](db::TField& f) {
        seen.push_back(f.AsInteger());
        if (f.AsInteger() < 0) throw db::EDatabaseError("negative");
    };
    field.OnChange = [&](db::TField&) { ++changes; };
    field.SetAsInteger(7);
    EXPECT_THROW(field.SetAsInteger(-3), db::EDatabaseError);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{7, -3}));
    EXPECT_EQ(field.AsInteger(), 7);  // the refused value was never stored
    EXPECT_EQ(changes, 1);
}

TEST_F(FieldValues, BlobFieldsLoadAndSaveStreams) {
    auto& memo = static_cast<db::TBlobField&>(F("Memo"));
    rtl::TMemoryStream source;
    source.WriteBuffer("stream content", 14);
    memo.LoadFromStream(source);
    rtl::TMemoryStream target;
    memo.SaveToStream(target);
    // The saved stream holds exactly the 14 loaded bytes, and the value is still there after Post.
    ASSERT_EQ(target.Size(), 14);
    EXPECT_EQ(std::memcmp(target.Memory(), "stream content", 14), 0);
    ds.Post();
    EXPECT_EQ(memo.AsString(), "stream content");
}

TEST(FieldRules, ReadOnlyFieldsAndBrowseStateRefuseWrites) {
    TArrayDataSet ds;
    ds.FieldDefs().Add("Int", TFieldType::ftInteger);
    ds.Open();
    ds.AppendRecord({1});
    db::TField& field = *ds.FieldByName("int");  // names match without regard to case
    try {
        // After AppendRecord the dataset is in browse state, so a write is refused until Edit.
        field.SetAsInteger(2);
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Dataset not in edit or insert mode");
    }
    ds.Edit();
    // Read-only wins even in edit state, and CanModify reports it.
    field.SetReadOnly(true);
    try {
        field.SetAsInteger(2);
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'Int' cannot be modified");
    }
    EXPECT_FALSE(field.CanModify());
}

TEST(FieldRules, MissingFieldNamesTheDataset) {
    // The name passed to the constructor prefixes the not-found message.
    TArrayDataSet ds("Samples");
    ds.FieldDefs().Add("ID", TFieldType::ftInteger);
    ds.Open();
    // FindField returns null where FieldByName throws.
    EXPECT_EQ(ds.FindField("nope"), nullptr);
    try {
        ds.FieldByName("Nope");
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Samples: Field 'Nope' not found");
    }
    // Index 5 is past the single field, and the list throws rather than return null.
    EXPECT_THROW(ds.Fields()[5], db::EDatabaseError);
}

// A search by a name finds the field of that name as the list stands,
// whatever was asked by the same text before: a text that changed in place,
// another case, fields removed or made again in another order.
TEST(FieldRules, SearchesFollowTheFieldsAndTheTextAsTheyChange) {
    TArrayDataSet ds;
    ds.FieldDefs().Add("A", TFieldType::ftInteger);
    ds.FieldDefs().Add("B", TFieldType::ftInteger);
    ds.FieldDefs().Add("Cc", TFieldType::ftInteger);
    ds.Open();
    const char* const b = "B";
    const char* const lower_b = "b";
    std::string text = "Cc";
    // The same pointers and string are searched twice, so a repeated search must give the same
    // field as the first.
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(ds.FindField(b), ds.Fields()[1]);
        EXPECT_EQ(ds.FindField(lower_b), ds.Fields()[1]);
        EXPECT_EQ(ds.FindField(text), ds.Fields()[2]);
    }
    text[0] = 'X';  // the same bytes in memory, another name
    EXPECT_EQ(ds.FindField(text), nullptr);
    text = "cC";
    EXPECT_EQ(ds.FindField(text), ds.Fields()[2]);
    // Built as a followed by a blank and then shortened to a, so the search must use the text as
    // it now stands.
    text = "a ";
    text.pop_back();
    EXPECT_EQ(ds.FindField(text), ds.Fields()[0]);

    // Made again in another order: the positions found before hold others.
    ds.Close();
    ds.FieldDefs().Clear();
    // Reopened with Cc first and B second: B now has position 1, and a names no field.
    ds.FieldDefs().Add("Cc", TFieldType::ftInteger);
    ds.FieldDefs().Add("B", TFieldType::ftInteger);
    ds.Open();
    EXPECT_EQ(ds.FindField(b)->FieldName(), "B");
    EXPECT_EQ(ds.FindField(lower_b), ds.Fields()[1]);
    EXPECT_EQ(ds.FindField(text), nullptr);
    ds.Close();

    // A field removed before the one found moves it up.
    TArrayDataSet persistent;
    persistent.FieldDefs().Add("A", TFieldType::ftInteger);
    persistent.FieldDefs().Add("B", TFieldType::ftInteger);
    // Fields added while the dataset is closed are persistent and are found without opening it.
    auto& a = persistent.AddField<db::TIntegerField>("A");
    auto& field_b = persistent.AddField<db::TIntegerField>("B");
    EXPECT_EQ(persistent.FindField(b), &field_b);
    persistent.RemoveField(a);
    EXPECT_EQ(persistent.FindField(b), &field_b);
    persistent.RemoveField(field_b);
    // Once B itself is removed, the same text finds nothing.
    EXPECT_EQ(persistent.FindField(b), nullptr);
}

TEST(FieldRules, PersistentFieldsBindByNameAndType) {
    TArrayDataSet ds;
    ds.FieldDefs().Add("Code", TFieldType::ftAutoInc);
    ds.FieldDefs().Add("Name", TFieldType::ftString, 20);
    // An integer field shows an autoincrement column; a string field declared
    // wider than its column stores no more than the column holds.
    auto& code = ds.AddField<db::TIntegerField>("Code");
    auto& name = ds.AddField<db::TStringField>("Name", 50);
    ds.Open();
    // Because fields were added before Open, the dataset makes no default fields.
    EXPECT_FALSE(ds.DefaultFields());
    ds.Append();
    name.SetAsString(std::string(30, 'x'));
    ds.Post();
    EXPECT_EQ(name.AsString(), std::string(20, 'x'));
    EXPECT_EQ(code.AsInteger(), 1);  // assigned by the post
    ds.Close();

    TArrayDataSet wrong;
    wrong.FieldDefs().Add("Name", TFieldType::ftString, 20);
    wrong.AddField<db::TFloatField>("Name");
    try {
        // Open checks each persistent field against the definition of its name; a Float field on a
        // String column fails, and the dataset stays closed.
        wrong.Open();
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Type mismatch for field 'Name', expecting: Float actual: String");
    }
    EXPECT_FALSE(wrong.Active());

    TArrayDataSet missing;
    missing.FieldDefs().Add("A", TFieldType::ftString, 20);
    missing.AddField<db::TStringField>("B");
    // A persistent field whose name has no definition also stops Open.
    EXPECT_THROW(missing.Open(), db::EDatabaseError);
    EXPECT_FALSE(missing.Active());
}

TEST(FieldRules, FieldsChangeOnlyWhileTheDatasetIsClosed) {
    TArrayDataSet ds;
    ds.FieldDefs().Add("A", TFieldType::ftString, 20);
    auto& field = ds.AddField<db::TStringField>("A");
    // Field names clash without regard to case.
    EXPECT_THROW(ds.AddField<db::TStringField>("a"), db::EDatabaseError);  // duplicate name
    ds.Open();
    try {
        // Changing a field's size and adding fields both need a closed dataset.
        field.SetSize(5);
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Cannot perform this operation on an open dataset");
    }
    EXPECT_THROW(ds.AddField<db::TStringField>("B"), db::EDatabaseError);
}

}  // namespace
