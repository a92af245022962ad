// AssignFieldValue between fields of two plain datasets: the cases where a
// plain field assignment would lose or garble the value.

#include "engine/frontend/components/field_value_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/platform/array_dataset.h"

namespace field_value_copy_test {

using db::TFieldType;
using testing_support::TArrayDataSet;

// Two datasets with the same five fields, covering blob, graphic, wide string, large integer and
// text. Each is opened and given one appended record, so every field can be written and read
// before a copy.
class FieldValueCopy : public ::testing::Test {
  protected:
    FieldValueCopy() : source("Source"), destination("Destination") {
        for (TArrayDataSet* dataset : {&source, &destination}) {
            dataset->FieldDefs().Add("Blob", TFieldType::ftBlob);
            dataset->FieldDefs().Add("Picture", TFieldType::ftGraphic);
            dataset->FieldDefs().Add("Wide", TFieldType::ftWideString, 10);
            dataset->FieldDefs().Add("Big", TFieldType::ftLargeint);
            dataset->FieldDefs().Add("Text", TFieldType::ftString, 20);
            dataset->Open();
        }
        source.Append();
        destination.Append();
    }

    // Copies the named source field into the named destination field of the two current records.
    void Copy(const char* from, const char* to) {
        zeb::AssignFieldValue(*source.FieldByName(from), *destination.FieldByName(to));
    }

    TArrayDataSet source;
    TArrayDataSet destination;
};

TEST_F(FieldValueCopy, CopiesBlobsWithoutThePictureHeader) {
    const std::string data = "\x01\x02\x03\x04";
    // The length arguments keep the embedded zero bytes, which would otherwise end the string
    // early. An eight-byte header precedes the four data bytes, and only the data reach the blob.
    std::string framed("\x01\x00\x00\x01", 4);
    framed += std::string("\x04\x00\x00\x00", 4) + data;
    source.FieldByName("Picture")->SetAsString(framed);
    Copy("Picture", "Blob");
    EXPECT_EQ(destination.FieldByName("Blob")->AsString(), data);

    // A header whose length does not match the rest is data.
    std::string wrong = framed + "x";
    // One extra byte makes the header disagree with what follows, so the whole value, header
    // included, arrives unchanged.
    source.FieldByName("Blob")->SetAsString(wrong);
    Copy("Blob", "Picture");
    EXPECT_EQ(destination.FieldByName("Picture")->AsString(), wrong);
}

TEST_F(FieldValueCopy, WideTextGoesIntoBlobsAsSixteenBitCharactersAndBack) {
    source.FieldByName("Wide")->SetAsWideString(u"Zug\u00e4");
    Copy("Wide", "Blob");
    // Each of the four characters becomes two bytes, low byte first, giving eight; going back,
    // four bytes give two characters.
    EXPECT_EQ(destination.FieldByName("Blob")->AsString(), std::string("Z\0u\0g\0\xe4\0", 8));
    source.FieldByName("Blob")->SetAsString(std::string("O\0k\0", 4));
    Copy("Blob", "Wide");
    EXPECT_EQ(destination.FieldByName("Wide")->AsWideString(), u"Ok");
}

TEST_F(FieldValueCopy, LargeIntegersKeepAllTheirBitsAndNullStaysNull) {
    // 2^40 + 7 = 1099511627783, which needs more than 32 bits; it must survive a copy to another
    // large integer, to text and back.
    const std::int64_t big = (std::int64_t{1} << 40) + 7;
    source.FieldByName("Big")->SetAsLargeInt(big);
    Copy("Big", "Big");
    EXPECT_EQ(destination.FieldByName("Big")->AsLargeInt(), big);
    Copy("Big", "Text");
    EXPECT_EQ(destination.FieldByName("Text")->AsString(), "1099511627783");
    source.FieldByName("Text")->SetAsString("1099511627783");
    // Clearing first shows that the copy from text sets the value itself.
    destination.FieldByName("Big")->Clear();
    Copy("Text", "Big");
    EXPECT_EQ(destination.FieldByName("Big")->AsLargeInt(), big);

    source.FieldByName("Big")->Clear();
    Copy("Big", "Big");
    EXPECT_TRUE(destination.FieldByName("Big")->IsNull());
    source.FieldByName("Blob")->Clear();
    // A non-null old value shows that a null source clears the destination rather than leaving it
    // as it was.
    destination.FieldByName("Blob")->SetAsString("old");
    Copy("Blob", "Blob");
    EXPECT_TRUE(destination.FieldByName("Blob")->IsNull());
}

}  // namespace field_value_copy_test
