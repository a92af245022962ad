/*
 * Exercises TZEBVariant outside arithmetic: typed setters that keep the variant's type, getters
 * that convert, NULL handling, borrowing versus owning a buffer through Assign and SetBuffer, and
 * conversion to and from rtl::Variant. The stream form is checked as one type byte, one null byte,
 * a four-byte size and the payload; the short-write and damaged-input tests each fail at one of
 * these items and expect that item's code. Saved and Loaded pass a value through a
 * TZEBTMemoryStream so every round-trip and damage case shares one path.
 */
#include "engine/core/zeb_variant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/memory_manager.h"
#include "engine/core/zeb_stream.h"
#include "platform/rtl/stream.h"
#include "tests/engine/core/variant_test_support.h"

namespace zeb {
namespace {

using namespace zeb::testing;
using ::testing::HasSubstr;

// ---- Typed setters and getters ----------------------------------------------------

TEST(TZEBVariant, EmptyTextIsNull) {
    // Setting an empty text stores NULL rather than a zero-length value; the STRING type stays,
    // and reading the NULL as an integer raises 30016.
    TZEBVariant v;
    v.SetAsString("");
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.StorageType(), S::String);
    EXPECT_EQ(v.GetAsString(), "");
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { v.GetAsInteger(); }, &message), 30016);
    EXPECT_THAT(message, HasSubstr("Value is Null"));

    // A text starting with the zero character is empty too, as is an empty
    // wide text; both also clear a value of another type.
    TZEBVariant number = Int(5);
    // Only the first character is checked, so "\0abc" counts as empty and nulls the INTEGER while
    // keeping its type.
    number.SetAsString(std::string_view("\0abc", 4));
    EXPECT_TRUE(number.IsNull());
    EXPECT_EQ(number.StorageType(), S::Integer);
    TZEBVariant wide = Wide(u"x");
    wide.SetAsWideString(u"");
    EXPECT_TRUE(wide.IsNull());
    EXPECT_EQ(wide.GetAsWideString(), u"");
}

TEST(TZEBVariant, SetterKeepsTheTypeTheVariantHas) {
    TZEBVariant v = Str("12");
    // The integer is converted into the variant's existing STRING type instead of retyping it.
    v.SetAsInteger(7);
    EXPECT_EQ(Describe(v), "STRING '7'");

    TZEBVariant d(S::Date);
    d.SetAsString("2004-05-06");
    EXPECT_EQ(Describe(d), "DATE 731707");

    // A variant built without a type takes the type of the first setter used.
    TZEBVariant untyped;
    untyped.SetAsWord(9);
    EXPECT_EQ(Describe(untyped), "WORD 9");
}

TEST(TZEBVariant, SetterReusesItsOwnBufferAfterSetNull) {
    TZEBVariant v = Int(1);
    // SetNull keeps the allocated buffer, so a later value of the same size lands at the same
    // address.
    const void* buffer = v.Data();
    v.SetNull();
    EXPECT_TRUE(v.IsNull());
    v.SetAsInteger(2);
    EXPECT_EQ(v.Data(), buffer);
    EXPECT_EQ(v.GetAsInteger(), 2);
}

TEST(TZEBVariant, FailedSetterLeavesTheValue) {
    TZEBVariant v = Int(5);
    // "abc" cannot convert to INTEGER; the raise happens before any write, so 5 remains.
    EXPECT_EQ(EngineErrorCode([&] { v.SetAsString("abc"); }), 30051);
    EXPECT_EQ(Describe(v), "INTEGER 5");
}

TEST(TZEBVariant, GettersConvert) {
    // German settings are active only for this scope; they turn the decimal point of formatted
    // output into a comma.
    rtl::ScopedFormatSettings german(rtl::FormatSettings::German());
    const TZEBVariant text = Str("2004-05-06 07:08:09");
    EXPECT_EQ(text.GetAsDateNumber(), kMay6th2004);
    // 7:08:09 is 7 * 3600000 + 8 * 60000 + 9 * 1000 = 25689000 ms after midnight.
    EXPECT_EQ(text.GetAsDateTimeRecord(), (TZEBDateTime{kMay6th2004, 25689000}));
    EXPECT_DOUBLE_EQ(Str("1.25").GetAsDouble(), 1.25);
    EXPECT_EQ(Dbl(1.25).GetAsString(), "1,25");
    // 300 - 256 = 44: only the low byte is kept.
    EXPECT_EQ(Int(300).GetAsByte(), 44);  // cut to the width, no range check
    EXPECT_TRUE(Str("TRUE").GetAsBoolean());
    EXPECT_EQ(Int(-3).GetAsWideString(), u"-3");
    EXPECT_EQ(static_cast<double>(Str("2.5").GetAsExtended()), 2.5);
}

TEST(TZEBVariant, DateValuesRoundTripThroughThePlatformForm) {
    TZEBVariant v;
    // The platform form is a day count plus the time as a fraction of a day; the variant splits it
    // into its day number and milliseconds.
    v.SetAsDateTime(rtl::EncodeDate(2004, 5, 6) + rtl::EncodeTime(7, 8, 9, 0));
    EXPECT_EQ(Describe(v), "DATETIME 731707/25689000");
    EXPECT_DOUBLE_EQ(v.GetAsDate(), rtl::EncodeDate(2004, 5, 6));
    EXPECT_DOUBLE_EQ(v.GetAsTime(), rtl::EncodeTime(7, 8, 9, 0));

    // Without a date (a TIME made into a DATETIME) the value is the time alone,
    // and the empty date reads as the platform's zero date.
    EXPECT_DOUBLE_EQ(Stamp(kEmptyDate, 21600000).GetAsDateTime(), 0.25);
    EXPECT_DOUBLE_EQ(Day(kEmptyDate).GetAsDate(), 0.0);
}

// ---- Ownership and borrowing -------------------------------------------------------

TEST(TZEBVariant, AssignBorrowsOrCopies) {
    const TZEBVariant source = Str("abc");
    TZEBVariant borrowed;
    borrowed.Assign(source, false);
    // The borrower shares the lender's bytes, so it must not outlive source.
    EXPECT_TRUE(borrowed.IsReference());
    EXPECT_EQ(borrowed.Data(), source.Data());

    TZEBVariant copied;
    copied.Assign(source, true);
    EXPECT_FALSE(copied.IsReference());
    EXPECT_NE(copied.Data(), source.Data());
    EXPECT_EQ(copied.GetAsString(), "abc");

    // A copy made from a borrower owns its bytes.
    const TZEBVariant copy_of_borrower(borrowed);
    EXPECT_FALSE(copy_of_borrower.IsReference());
    EXPECT_EQ(copy_of_borrower.GetAsString(), "abc");
}

TEST(TZEBVariant, ChangingABorrowedValueNeverWritesIntoTheLender) {
    unsigned char record[4];
    StoreI32(record, 10);
    TZEBVariant v;
    // Borrows the caller's four bytes: ownership stays with record.
    v.SetBuffer(record, 4, false, S::Integer);
    ASSERT_TRUE(v.IsReference());

    // The first change detaches the variant into its own buffer: 11, then 12, then -12, while
    // record keeps 10.
    v.SetAsInteger(11);
    v.Add(Int(1));
    v.Negate();
    EXPECT_EQ(v.GetAsInteger(), -12);
    EXPECT_FALSE(v.IsReference());
    EXPECT_EQ(LoadI32(record), 10);
}

TEST(TZEBVariant, SetBufferCopiesIntoItsOwnBufferOfTheSameSize) {
    TZEBVariant v = Int(1);
    const void* buffer = v.Data();
    unsigned char bytes[4];
    StoreI32(bytes, 77);
    // With copy set and a matching size, the bytes go into the existing buffer instead of a new
    // allocation.
    v.SetBuffer(bytes, 4, true, S::Integer);
    EXPECT_EQ(v.Data(), buffer);
    EXPECT_EQ(v.GetAsInteger(), 77);
}

TEST(TZEBVariant, GetBuffer) {
    unsigned char out[8] = {};
    // NULL, a text whose first byte is zero, and a wide text whose first unit is zero all return
    // false and write nothing.
    EXPECT_FALSE(TZEBVariant(S::Integer).GetBuffer(out, 8));
    EXPECT_FALSE(Raw(S::String, std::string_view("\0", 1)).GetBuffer(out, 8));
    EXPECT_FALSE(Raw(S::WideString, std::string_view("\0\0", 2)).GetBuffer(out, 8));
    // Ten characters do not fit eight bytes, so 20056 is raised rather than truncating.
    EXPECT_EQ(EngineErrorCode([&] { Str("abcdefghij").GetBuffer(out, 8); }), 20056);

    // A size of -1 is accepted here, and the integer's four bytes are written.
    ASSERT_TRUE(Int(5).GetBuffer(out, -1));
    EXPECT_EQ(LoadI32(out), 5);
}

TEST(TZEBVariant, CastToAndChangeDataType) {
    TZEBVariant v = Str("12x");
    // A failed cast raises 30051 and leaves the text and its type intact.
    EXPECT_EQ(EngineErrorCode([&] { v.CastTo(S::Integer); }), 30051);
    EXPECT_EQ(Describe(v), "STRING '12x'");

    // Unlike CastTo, an unconvertible value becomes a NULL of the new type instead of raising.
    v.ChangeDataType(S::Integer);
    EXPECT_EQ(Describe(v), "INTEGER NULL");

    TZEBVariant n = Int(5);
    n.ChangeDataType(S::String);
    EXPECT_EQ(Describe(n), "STRING '5'");

    TZEBVariant null(S::Date);
    // Casting a NULL just changes the type and keeps the NULL.
    null.CastTo(S::Float);
    EXPECT_EQ(Describe(null), "FLOAT NULL");
}

TEST(TZEBVariant, StringLength) {
    EXPECT_EQ(Str("abc").GetStringLength(), 3);
    EXPECT_EQ(Wide(u"abcd").GetStringLength(), 4);
    // -1 marks both a non-text value and a NULL text, so it cannot be mistaken for an empty
    // length.
    EXPECT_EQ(Int(1).GetStringLength(), -1);
    EXPECT_EQ(TZEBVariant(S::String).GetStringLength(), -1);
}

// ---- Stream form -----------------------------------------------------------------------

using VariantBytes = std::vector<unsigned char>;

std::vector<unsigned char> Saved(const TZEBVariant& v) {
    TZEBMemoryStream stream;
    v.SaveToStream(stream);
    // Copies the bytes out before the stream, and the memory it owns, goes out of scope.
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

TZEBVariant Loaded(const std::vector<unsigned char>& bytes) {
    TZEBMemoryStream stream;
    stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // Rewinds after the write; otherwise the load would start at the end and find nothing.
    stream.SetPosition(0);
    // Starts as a FLOAT so that a passing round trip proves the type came from the stream.
    TZEBVariant v(S::Float);
    v.LoadFromStream(stream);
    return v;
}

TEST(TZEBVariantStream, GoldenBytes) {
    EXPECT_EQ(Saved(TZEBVariant(S::Integer)), (VariantBytes{7, 255}));
    EXPECT_EQ(Saved(Int(5)), (VariantBytes{7, 0, 4, 0, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(Saved(Str("ab")), (VariantBytes{3, 0, 3, 0, 0, 0, 'a', 'b', 0}));
    EXPECT_EQ(Saved(Wide(u"\u00e4")), (VariantBytes{4, 0, 4, 0, 0, 0, 0xE4, 0, 0, 0}));
    EXPECT_EQ(Saved(Stamp(kMay6th2004, 1000)),
              (VariantBytes{17, 0, 8, 0, 0, 0, 0x3B, 0x2A, 0x0B, 0x00, 0xE8, 0x03, 0, 0}));
    EXPECT_EQ(Saved(Bool(true)), (VariantBytes{21, 0, 2, 0, 0, 0, 0xFF, 0xFF}));
    // 1.0 as an 80-bit extended: mantissa 8000000000000000h, exponent 3FFFh.
    EXPECT_EQ(Saved(Ext(1.0L)),
              (VariantBytes{14, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));
}

TEST(TZEBVariantStream, EveryTypeRoundTrips) {
    const TZEBVariant values[] = {Raw(S::Char, std::string_view("ab\0", 3)),
                                  Raw(S::WideChar, std::string_view("a\0\0\0", 4)),
                                  Str("text"),
                                  Wide(u"w\u20ac"),
                                  Short(-8),
                                  Small(-16000),
                                  Int(-2000000000),
                                  Large(-9000000000000LL),
                                  Byte(200),
                                  Word(60000),
                                  Card(4000000000u),
                                  Sgl(1.5f),
                                  Dbl(-2.75),
                                  Ext(3.125L),
                                  Day(kMay6th2004),
                                  Ms(25689000),
                                  Stamp(kMay6th2004, 25689000),
                                  Raw(S::Blob, "0123456789"),
                                  Raw(S::Memo, "9876543210"),
                                  Raw(S::WideMemo, "abcdefghij"),
                                  Bool(true),
                                  Curr(12.5),
                                  Raw(S::Bytes, std::string_view("\x01\0\x02", 3)),
                                  Raw(S::VarBytes, "xyz"),
                                  TZEBVariant(S::Date)};
    for (const TZEBVariant& original : values) {
        // Size and bytes are compared directly; the payload is compared only for non-NULL values,
        // which have one.
        const TZEBVariant copy = Loaded(Saved(original));
        EXPECT_EQ(copy.StorageType(), original.StorageType()) << Describe(original);
        EXPECT_EQ(copy.IsNull(), original.IsNull()) << Describe(original);
        ASSERT_EQ(copy.Size(), original.Size()) << Describe(original);
        if (!original.IsNull()) {
            EXPECT_EQ(
                std::memcmp(copy.Data(), original.Data(), static_cast<std::size_t>(copy.Size())), 0)
                << Describe(original);
        }
    }
}

// BLOB and MEMO values hold either a record's BLOB reference or the bytes of a
// text (a text cast to BLOB, a MEMO given as text), so their size is free.
TEST(TZEBVariantStream, BlobAndMemoValuesOfAnySizeReadBack) {
    TZEBVariant cast = Str("Anhang");
    // A text cast to BLOB holds the text's bytes rather than a record reference.
    cast.CastTo(S::Blob);
    const TZEBVariant values[] = {cast, Raw(S::Memo, "abc"),
                                  Raw(S::WideMemo, std::string_view("a\0b\0", 4)),
                                  Raw(S::Blob, std::string(300, 'x'))};
    for (const TZEBVariant& original : values) {
        TZEBVariant copy;
        std::string message;
        EXPECT_EQ(EngineErrorCode([&] { copy = Loaded(Saved(original)); }, &message), 0)
            << Describe(original) << message;
        EXPECT_EQ(copy.StorageType(), original.StorageType()) << Describe(original);
        ASSERT_EQ(copy.Size(), original.Size()) << Describe(original);
        EXPECT_EQ(std::memcmp(copy.Data(), original.Data(), static_cast<std::size_t>(copy.Size())),
                  0)
            << Describe(original);
    }
}

TEST(TZEBVariantStream, AnyNonZeroNullByteReadsAsNull) {
    // The null byte is 1, not 255, yet the value still loads as NULL.
    EXPECT_EQ(Describe(Loaded({7, 1, 4, 0, 0, 0, 5, 0, 0, 0})), "INTEGER NULL");
}

struct DamagedStream {
    const char* name;
    std::vector<unsigned char> bytes;
    std::int32_t error;
};

// The expected code names the item that fails: 10183 the type, 10184 the null byte, 10185 the
// size, and 10186 the payload. A size of 0xFFFFFFFF, a size with the sign bit set, a size past the
// stream's end, zero, or a width that does not match the type are all rejected at the size.
TEST(TZEBVariantStream, DamagedFormsRaiseTheCodeOfTheItemRead) {
    const DamagedStream cases[] = {
        {"Nothing", {}, 10183},
        {"UnknownType", {99, 0}, 10183},
        {"NoNullByte", {7}, 10184},
        {"ShortSize", {7, 0, 4, 0}, 10185},
        {"HugeSize", {3, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, 10185},
        {"NegativeAsSigned", {3, 0, 0x00, 0x00, 0x00, 0x80, 'a', 0}, 10185},
        {"SizeBeyondStream", {7, 0, 8, 0, 0, 0, 5, 0, 0, 0}, 10185},
        {"ZeroSize", {7, 0, 0, 0, 0, 0}, 10185},
        {"NumberOfWrongWidth", {7, 0, 2, 0, 0, 0, 5, 0}, 10185},
        {"TextWithoutTerminator", {3, 0, 2, 0, 0, 0, 'a', 'b'}, 10186},
        {"WideTextOfOddSize", {4, 0, 3, 0, 0, 0, 'a', 0, 0}, 10186},
    };
    for (const DamagedStream& c : cases) {
        // Comparing allocated bytes before and after checks that each failed load frees whatever
        // it allocated.
        const std::int64_t before = MemoryManager().AllocatedBytes();
        std::string message;
        EXPECT_EQ(EngineErrorCode([&] { Loaded(c.bytes); }, &message), c.error)
            << c.name << ": " << message;
        EXPECT_EQ(MemoryManager().AllocatedBytes(), before) << c.name;
    }
}

// A stream that takes nothing: every write falls short.
class FullStream : public rtl::TStream {
  public:
    explicit FullStream(std::int32_t room) : room_(room) {}
    void SetSize(std::int64_t) override {}
    std::int32_t Read(void*, std::int32_t) override { return 0; }
    // Takes at most the remaining room and reports the short count, which is how the writer
    // detects the failure.
    std::int32_t Write(const void*, std::int32_t count) override {
        const std::int32_t n = std::min(count, room_);
        room_ -= n;
        position_ += n;
        return n;
    }
    // Ignores the requested offset and origin and reports the current position.
    std::int64_t Seek(std::int64_t, rtl::TSeekOrigin) override { return position_; }

  private:
    std::int32_t room_;
    std::int64_t position_ = 0;
};

TEST(TZEBVariantStream, ShortWritesRaiseTheCodeOfTheItemWritten) {
    // Room values map to the item that cannot be written: 0 the type byte, 1 the null byte, 2 the
    // four-byte size (only two bytes left), and 6 the payload.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 10179}, {1, 10180}, {2, 10181}, {6, 10182}};
    for (const auto& [room, code] : cases) {
        FullStream stream(room);
        std::string message;
        EXPECT_EQ(EngineErrorCode([&] { Int(5).SaveToStream(stream); }, &message), code) << room;
        EXPECT_THAT(message, HasSubstr("Cannot write to stream"));
    }
}

// ---- Platform variants ------------------------------------------------------------------

TEST(TZEBVariant, SetAsVariantUsesTheMatchingSetter) {
    const std::pair<rtl::Variant, const char*> cases[] = {
        {rtl::Variant(std::int32_t{-5}), "INTEGER -5"},
        {rtl::Variant::FromSmallint(-300), "SMALLINT -300"},
        {rtl::Variant::FromShortInt(-3), "SHORTINT -3"},
        {rtl::Variant::FromByte(200), "BYTE 200"},
        {rtl::Variant::FromWord(60000), "WORD 60000"},
        {rtl::Variant::FromLongWord(4000000000u), "CARDINAL 4000000000"},
        {rtl::Variant::FromInt64(-9000000000LL), "LARGEINT -9000000000"},
        {rtl::Variant::FromSingle(0.5f), "SINGLE 0.5"},
        {rtl::Variant(2.5), "FLOAT 2.5"},
        {rtl::Variant(rtl::Currency::FromDouble(1.25)), "CURRENCY 1.25"},
        {rtl::Variant::FromDate(rtl::EncodeDate(2004, 5, 6) + 0.5), "DATETIME 731707/43200000"},
        {rtl::Variant(std::string("abc")), "STRING 'abc'"},
        {rtl::Variant(std::u16string(u"abc")), "WIDESTRING 'abc'"},
        {rtl::Variant(true), "LOGICAL True"},
    };
    for (const auto& [value, expected] : cases) {
        TZEBVariant v;
        v.SetAsVariant(value);
        EXPECT_EQ(Describe(v), expected);
        // And back: the platform variant of the same kind and value.
        const rtl::Variant back = v.GetAsVariant();
        // GetAsVariant must rebuild the same platform kind, so WORD returns as a word variant and
        // CARDINAL as a long word.
        EXPECT_TRUE(back == value) << expected;
    }
}

TEST(TZEBVariant, SetAsVariantOfNullOrEmptyMakesNull) {
    TZEBVariant v = Int(5);
    // A platform Null keeps the variant's INTEGER type; an empty variant also yields NULL, and it
    // reads back as a null platform variant.
    v.SetAsVariant(rtl::Variant::Null());
    EXPECT_EQ(Describe(v), "INTEGER NULL");
    v.SetAsInteger(6);
    v.SetAsVariant(rtl::Variant());
    EXPECT_TRUE(v.IsNull());
    EXPECT_TRUE(v.GetAsVariant().IsNull());
}

TEST(TZEBVariant, UnsupportedPlatformVariants) {
    std::string message;
    TZEBVariant v;
    // The message carries the platform's type number rather than a name.
    EXPECT_EQ(EngineErrorCode([&] { v.SetAsVariant(rtl::Variant::FromUInt64(1)); }, &message),
              30113);
    EXPECT_THAT(message, HasSubstr("Unsupported Variant Type 21"));
    EXPECT_EQ(EngineErrorCode([&] { v.SetAsVariant(rtl::VarArrayOf({1, 2})); }), 30113);

    // These types have no platform variant form, and the message names the storage type.
    for (const S type : {S::Memo, S::WideMemo, S::Bytes, S::VarBytes, S::Blob}) {
        EXPECT_EQ(EngineErrorCode([&] { Raw(type, "0123456789").GetAsVariant(); }, &message),
                  30114);
        EXPECT_THAT(message, HasSubstr(std::string(GetStorageTypeName(type))));
    }
}

TEST(TZEBVariant, GetAsVariantOfDatesAndTimes) {
    EXPECT_EQ(Day(kMay6th2004).GetAsVariant().VarType(), rtl::varDate);
    EXPECT_DOUBLE_EQ(Day(kMay6th2004).GetAsVariant().AsDateTime(), rtl::EncodeDate(2004, 5, 6));
    // A TIME converts to the fraction of a day: 21600000 / 86400000 = 0.25.
    EXPECT_DOUBLE_EQ(Ms(21600000).GetAsVariant().AsDateTime(), 0.25);
    // CURRENCY comes back as a double rather than a currency variant.
    EXPECT_EQ(Curr(1.5).GetAsVariant().VarType(), rtl::varDouble);
    EXPECT_EQ(Word(5).GetAsVariant().VarType(), rtl::varWord);
}

}  // namespace
}  // namespace zeb
