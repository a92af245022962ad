/*
 * Checks, for both a memory and a disk table, how memo and BLOB fields move through streams: whole
 * values going in and coming back, change marking by write streams, refusal when the record offers
 * no engine stream, and streams that outlive the cursor. Each test gets its own DataSetDatabase
 * with an empty table B (ID, NOTE memo, DATA blob) and works on it through one or two TestDataSet
 * instances. The field indices 1 and 2 used with ReadFieldValue and WriteFieldValue follow the
 * column order given here.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_variant.h"
#include "engine/frontend/components/dataset.h"
#include "engine/frontend/components/zeb_blob_stream.h"
#include "platform/dataset/blob_fields.h"
#include "platform/rtl/stream.h"
#include "tests/engine/frontend/components/dataset_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace dataset_blob_test {

using testing_support::DataSetDatabase;
using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TestDataSet;
using zeb::TZEBDataType;

class DataSetBlob : public ::testing::TestWithParam<Kind> {
  protected:
    // Runs once per test and parameter, so every test starts from an empty table B.
    DataSetBlob() : db(GetParam()) {
        db.CreateTable("B", {{"ID", TZEBDataType::Integer},
                             {"NOTE", TZEBDataType::Memo},
                             {"DATA", TZEBDataType::Blob}});
    }

    static std::string Pattern(std::size_t size) {
        std::string bytes(size, '\0');
        // Byte i is (7·i + i/251) & 0xFF, e.g. i=0 gives 0, i=1 gives 7 and i=251 gives 1758 &
        // 0xFF = 222; the i/251 term keeps the bytes from repeating every 256, and byte 0 makes
        // sure embedded zero bytes survive the round trip.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        return bytes;
    }

    DataSetDatabase db;
};

INSTANTIATE_TEST_SUITE_P(Tables, DataSetBlob, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(DataSetBlob, ValuesWrittenThroughStreamsComeBackWhole) {
    const std::string big = Pattern(300000);
    {
        TestDataSet ds(db, "B");
        ds.Open();
        ds.Append();
        ds.FieldByName("ID")->SetAsInteger(1);
        ds.FieldByName("NOTE")->SetAsString("Prüfplan");
        rtl::TMemoryStream source;
        source.WriteBuffer(big.data(), static_cast<std::int32_t>(big.size()));
        source.SetPosition(0);
        static_cast<db::TBlobField*>(ds.FieldByName("DATA"))->LoadFromStream(source);
        ds.Post();
        ds.Append();
        ds.FieldByName("ID")->SetAsInteger(2);
        // Row 2 sets only ID, so its NOTE stays null and its DATA empty for the checks below.
        ds.Post();
        // Writing again replaces the value whole.
        ds.First();
        // Shortens NOTE from "Prüfplan" to "kurz" while DATA is untouched: the 300000 bytes must
        // survive an edit of another field, and the old longer memo must leave no tail.
        ds.Edit();
        ds.FieldByName("NOTE")->SetAsString("kurz");
        ds.Post();
    }
    // A fresh dataset, so the values are read back from the table and not from the first one's
    // record buffer.
    TestDataSet ds(db, "B");
    ds.Open();
    ds.First();
    EXPECT_EQ(ds.FieldByName("NOTE")->AsString(), "kurz");
    EXPECT_EQ(ds.FieldByName("DATA")->AsString(), big);
    ds.Next();
    EXPECT_TRUE(ds.FieldByName("NOTE")->IsNull());
    // AsString of the empty blob gives "", while ReadFieldValue on the same row reports null.
    EXPECT_EQ(ds.FieldByName("DATA")->AsString(), "");

    // The executor reads and writes BLOB values whole.
    ds.First();
    zeb::TZEBVariant value;
    // Index 2 is DATA in the column order of the constructor; index 1 below is NOTE.
    ds.ReadFieldValue(value, 2, false);
    ASSERT_FALSE(value.IsNull());
    EXPECT_EQ(std::string(static_cast<const char*>(value.Data()), value.Size()), big);
    ds.Next();
    ds.ReadFieldValue(value, 2, false);
    EXPECT_TRUE(value.IsNull());
    ds.Edit();
    zeb::TZEBVariant text;
    text.SetAsString("vom Ausführer");
    ds.WriteFieldValue(text, 1, false);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("NOTE")->AsString(), "vom Ausführer");
}

TEST_P(DataSetBlob, WriteStreamMarksTheFieldChangedAndReadStreamDoesNot) {
    TestDataSet ds(db, "B");
    ds.Open();
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(1);
    ds.Post();
    int changes = 0;
    ds.FieldByName("NOTE")->OnChange = [&](db::TField&) { ++changes; };
    ds.Edit();
    // Edit alone marks nothing as modified.
    EXPECT_FALSE(ds.Modified());
    {
        auto reader = ds.CreateBlobStream(*ds.FieldByName("NOTE"), db::TBlobStreamMode::bmRead);
        char byte = 0;
        // Row 1 set only ID, so its NOTE reads as zero bytes.
        EXPECT_EQ(reader->Read(&byte, 1), 0);
    }
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(ds.Modified());
    {
        auto writer = ds.CreateBlobStream(*ds.FieldByName("NOTE"), db::TBlobStreamMode::bmWrite);
        writer->WriteBuffer("abc", 3);
    }
    // Checked after the block has destroyed the writer: one OnChange for the whole stream, not one
    // per write.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(ds.Modified());
    ds.Post();
    EXPECT_EQ(ds.FieldByName("NOTE")->AsString(), "abc");
    // Outside edit and insert no write stream opens.
    EXPECT_EQ(EngineErrorCode([&] {
                  // After Post the dataset is back in browse state, so opening a write stream
                  // raises error 10111.
                  ds.CreateBlobStream(*ds.FieldByName("NOTE"), db::TBlobStreamMode::bmWrite);
              }),
              10111);
}

// Without an engine stream nothing can be stored: every write raises.
TEST_P(DataSetBlob, StreamWithoutEngineStreamRefusesWrites) {
    TestDataSet ds(db, "B");
    ds.Open();
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(1);
    ds.FieldByName("NOTE")->SetAsString("kept");
    ds.Post();
    ds.Edit();
    // From here the dataset hands out no engine stream for the record.
    ds.refuse_blobs = true;
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { ds.FieldByName("NOTE")->SetAsString("lost"); }, &message),
              10109);
    EXPECT_EQ(message,
              "Cannot write BLOB field NOTE: the record has no BLOB stream - Native error: 10109");
    EXPECT_EQ(EngineErrorCode([&] { ds.FieldByName("NOTE")->Clear(); }), 10109);
    // A stream built straight on the field, with no engine stream behind it.
    zeb::TZEBBLOBStream stream(*ds.FieldByName("NOTE"), db::TBlobStreamMode::bmReadWrite);
    EXPECT_FALSE(stream.HasEngineStream());
    EXPECT_EQ(EngineErrorCode([&] { stream.Write("x", 1); }), 10109);
    EXPECT_EQ(EngineErrorCode([&] { stream.SetSize(0); }), 10109);
    char byte = 0;
    EXPECT_EQ(stream.Read(&byte, 1), 0);
    // Reads give 0 bytes and a zero-length write returns 0 without raising; only writes of at
    // least one byte and SetSize raise.
    EXPECT_EQ(stream.Write("x", 0), 0);
    ds.refuse_blobs = false;
    // Cancel drops the refused edit, so the posted "kept" remains.
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("NOTE")->AsString(), "kept");
}

// The cursor closing its BLOB streams first (the dataset closes) detaches
// the dataset's stream, which then neither reads through a freed stream nor
// closes the field a second time.
TEST_P(DataSetBlob, StreamOutlivingItsCursorIsDetached) {
    TestDataSet ds(db, "B");
    ds.Open();
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(1);
    ds.FieldByName("NOTE")->SetAsString("text");
    ds.Post();
    auto reader = ds.CreateBlobStream(*ds.FieldByName("NOTE"), db::TBlobStreamMode::bmRead);
    auto* stream = static_cast<zeb::TZEBBLOBStream*>(reader.get());
    ASSERT_TRUE(stream->HasEngineStream());
    char bytes[4] = {};
    // The first 2 bytes of "text" come through while the cursor is open.
    EXPECT_EQ(reader->Read(bytes, 2), 2);
    ds.Close();
    EXPECT_FALSE(stream->HasEngineStream());
    EXPECT_EQ(reader->Read(bytes, 2), 0);
    // Destroying the detached stream must not close the field a second time.
    reader.reset();

    // Closed from the dataset's side, the cursor's entry goes once.
    ds.Open();
    ds.Edit();
    auto writer = ds.CreateBlobStream(*ds.FieldByName("NOTE"), db::TBlobStreamMode::bmWrite);
    writer->WriteBuffer("neu", 3);
    // Closing explicitly removes the cursor's entry in OpenBlobs; the reset after it must not
    // remove it again.
    static_cast<zeb::TZEBBLOBStream&>(*writer).Close();
    EXPECT_TRUE(ds.Cursor()->OpenBlobs->empty());
    writer.reset();
    ds.Post();
    EXPECT_EQ(ds.FieldByName("NOTE")->AsString(), "neu");
}

}  // namespace dataset_blob_test
