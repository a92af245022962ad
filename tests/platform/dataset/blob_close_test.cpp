// The BLOB close chain: a BLOB field marked modified is closed through the
// dataset's CloseBlob when the dataset leaves the record by Post, Cancel or
// Delete (FreeFieldBuffers), exactly once, and only that field.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/blob_fields.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/data_source.h"
#include "tests/support/platform/array_dataset.h"

namespace {

using db::TFieldType;

class BlobClosingDataSet : public testing_support::TArrayDataSet {
  public:
    void CloseBlob(db::TField& field) override { closed.push_back(field.FieldName()); }
    std::vector<std::string> closed;
};

// Three records with a memo and a blob; a window of three records.
class BlobClose : public ::testing::Test {
  protected:
    BlobClose() {
        ds.FieldDefs().Add("ID", TFieldType::ftInteger);
        ds.FieldDefs().Add("Memo", TFieldType::ftMemo);
        ds.FieldDefs().Add("Data", TFieldType::ftBlob);
        source.SetDataSet(&ds);
        link.SetBufferCount(3);
        link.SetDataSource(&source);
        ds.Open();
        for (int id = 1; id <= 3; ++id) ds.AppendRecord({id});
        ds.First();
        memo = dynamic_cast<db::TBlobField*>(ds.FieldByName("Memo"));
        data = dynamic_cast<db::TBlobField*>(ds.FieldByName("Data"));
        ds.closed.clear();
    }
    ~BlobClose() override { link.SetDataSource(nullptr); }

    BlobClosingDataSet ds;
    db::TDataSource source;
    db::TDataLink link;
    db::TBlobField* memo = nullptr;
    db::TBlobField* data = nullptr;
};

TEST_F(BlobClose, PostCancelAndDeleteCloseTheModifiedBlobFieldOnce) {
    struct Case {
        const char* name;
        void (*leave)(db::TDataSet&);
    };
    const Case cases[] = {
        {"Post", [](db::TDataSet& d) { d.Post(); }},
        {"Cancel", [](db::TDataSet& d) { d.Cancel(); }},
        {"Delete", [](db::TDataSet& d) { d.Delete(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ds.Edit();
        ds.FieldByName("ID")->SetAsInteger(9);
        memo->SetModified(true);
        EXPECT_TRUE(memo->Modified());
        EXPECT_FALSE(data->Modified());
        c.leave(ds);
        EXPECT_EQ(ds.closed, (std::vector<std::string>{"Memo"}));
        EXPECT_FALSE(memo->Modified());
        ds.closed.clear();
        // Nothing modified: nothing to close.
        ds.Edit();
        ds.Post();
        EXPECT_TRUE(ds.closed.empty());
    }
}

TEST_F(BlobClose, ModifiedBelongsToTheRecordThatWasActive) {
    ds.Edit();
    data->SetModified(true);
    ds.Post();
    ds.closed.clear();
    // Marked while on the first record, read while on the second.
    data->SetModified(true);
    ds.Next();
    EXPECT_FALSE(data->Modified());
    ds.Prior();
    EXPECT_TRUE(data->Modified());
}

TEST_F(BlobClose, BaseDataSetKeepsNoBlobsToClose) {
    testing_support::TArrayDataSet plain;
    plain.FieldDefs().Add("Memo", TFieldType::ftMemo);
    plain.Open();
    plain.Append();
    dynamic_cast<db::TBlobField&>(*plain.FieldByName("Memo")).SetModified(true);
    plain.Post();  // the base CloseBlob does nothing and raises nothing
    EXPECT_FALSE(dynamic_cast<db::TBlobField&>(*plain.FieldByName("Memo")).Modified());
}

}  // namespace
