// InsertRecord and AppendRecord (values in field order, posted at once through
// InternalAddRecord), SetFields, TFields::FieldByNumber and the base answers
// of GetCurrentRecord and GetDetailLinkFields.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/dataset/numeric_fields.h"
#include "tests/support/platform/array_dataset.h"
#include "tests/support/platform/recording_data_link.h"

namespace {

using db::TDataSetState;
using db::TFieldType;
using rtl::Variant;

// Counts which road stored a record.
class AddingDataSet : public testing_support::TArrayDataSet {
  public:
    // Each stored record adds one entry here: "add(insert)" or "add(append)" when it went through
    // InternalAddRecord, and "post" when it went through the ordinary InternalPost.
    std::vector<std::string> road;

  protected:
    // The buffer handed in must be the active record buffer. The base InternalPost is called by
    // qualified name, which bypasses this class's override, so an add leaves one entry and no
    // "post".
    void InternalAddRecord(std::byte* buffer, bool append) override {
        road.push_back(append ? "add(append)" : "add(insert)");
        EXPECT_EQ(buffer, ActiveBuffer());
        TArrayDataSet::InternalPost();
    }
    void InternalPost() override {
        road.push_back("post");
        TArrayDataSet::InternalPost();
    }
};

class AddRecord : public ::testing::Test {
  protected:
    AddRecord() {
        // ID is required, as the fourth argument says. The refused-record test relies on that
        // through the "must have a value" message.
        ds.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        ds.FieldDefs().Add("Name", TFieldType::ftString, 20);
        ds.FieldDefs().Add("Note", TFieldType::ftString, 20);
        ds.SetIndexFieldNames("ID");
        ds.Open();
        base().AppendRecord({Variant(10), Variant("ten"), Variant("x")});
        base().AppendRecord({Variant(30), Variant("thirty"), Variant("y")});
        // The two seed rows, IDs 10 and 30, are added before road is cleared, so every test starts
        // with an empty road.
        ds.road.clear();
    }
    db::TDataSet& base() { return ds; }
    // Formats each row as ID:Name:Note, printing "null" for a null Note. An unset Name prints as
    // an empty string, as "40::null" shows. The walk leaves the cursor at Eof.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            rows.push_back(
                ds.FieldByName("ID")->AsString() + ":" + ds.FieldByName("Name")->AsString() + ":" +
                (ds.FieldByName("Note")->IsNull() ? "null" : ds.FieldByName("Note")->AsString()));
        }
        return rows;
    }

    AddingDataSet ds;
};

// Two values for three fields go to ID and Name in order, and Note stays null. One InsertRecord
// call runs the insert events and then the post events, and ends in dsBrowse.
TEST_F(AddRecord, InsertAndAppendPostTheValuesThroughInternalAddRecord) {
    ds.First();
    testing_support::EventLog log;
    testing_support::RecordDataSetEvents(ds, log);
    base().InsertRecord({Variant(20), Variant("twenty")});
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 20);
    EXPECT_EQ(
        log, (std::vector<std::string>{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                                       "AfterScroll", "BeforePost", "AfterPost"}));
    base().AppendRecord({Variant(40)});
    EXPECT_EQ(ds.road, (std::vector<std::string>{"add(insert)", "add(append)"}));
    // Fields without a value stay empty.
    EXPECT_EQ(Rows(),
              (std::vector<std::string>{"10:ten:x", "20:twenty:null", "30:thirty:y", "40::null"}));
    // The ordinary road is left as it was.
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(50);
    ds.Post();
    EXPECT_EQ(ds.road.back(), "post");
}

// The null required ID stops the post before InternalAddRecord is reached, so road stays empty.
// The record stays in dsInsert with Name already assigned.
TEST_F(AddRecord, ARefusedRecordStaysInInsertState) {
    try {
        base().AppendRecord({Variant::Null(), Variant("nameless")});
        ADD_FAILURE() << "no error";
    } catch (const db::EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Field 'ID' must have a value");
    }
    EXPECT_TRUE(ds.road.empty());
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "nameless");
    // Corrected, the next Post is the ordinary one.
    ds.FieldByName("ID")->SetAsInteger(5);
    ds.Post();
    EXPECT_EQ(ds.road, (std::vector<std::string>{"post"}));
    EXPECT_EQ(Rows().front(), "5:nameless:null");
}

// Values are assigned in field order. 11 replaces ID 10, an empty Variant leaves Name "ten" as it
// was, and Null clears Note: "10:ten:x" becomes "11:ten:null".
TEST_F(AddRecord, SetFieldsAssignsInOrderNullClearsEmptyKeeps) {
    ds.First();
    ds.Edit();
    ds.SetFields({Variant(11), Variant(), Variant::Null()});
    ds.Post();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"11:ten:null", "30:thirty:y"}));

    // Outside an edit state, and with more values than fields: refused.
    const auto message = [&](const std::vector<Variant>& values) {
        try {
            ds.SetFields(values);
        } catch (const db::EDatabaseError& error) {
            return error.Message();
        }
        return std::string();
    };
    // The Post above left the dataset in browse, so SetFields is refused as not editing.
    EXPECT_EQ(message({Variant(1)}), db::msg::kNotEditing);
    ds.Edit();
    // Four values for three fields are refused with the field-index error. Cancel then leaves the
    // edit state.
    EXPECT_EQ(message({Variant(1), Variant(2), Variant(3), Variant(4)}), db::msg::kFieldIndexError);
    ds.Cancel();
}

// Numbers are 1-based over the definitions: 1 is ID and 3 is Note. Zero, 4 (one past the three
// fields) and -1 all give nullptr.
TEST_F(AddRecord, FieldByNumberFindsTheFieldBoundToADefinition) {
    const db::TFields& fields = ds.Fields();
    EXPECT_EQ(fields.FieldByNumber(1), ds.FieldByName("ID"));
    EXPECT_EQ(fields.FieldByNumber(3), ds.FieldByName("Note"));
    EXPECT_EQ(fields.FieldByNumber(0), nullptr);
    EXPECT_EQ(fields.FieldByNumber(4), nullptr);
    EXPECT_EQ(fields.FieldByNumber(-1), nullptr);
}

// The base GetDetailLinkFields empties both vectors even when they were filled before the call.
// The base GetCurrentRecord returns false.
TEST_F(AddRecord, BaseHasNoCurrentRecordReaderAndNoDetailLink) {
    std::vector<db::TField*> master{ds.FieldByName("ID")};
    std::vector<db::TField*> detail{ds.FieldByName("ID")};
    ds.GetDetailLinkFields(master, detail);
    EXPECT_TRUE(master.empty());
    EXPECT_TRUE(detail.empty());
    std::byte buffer[64] = {};
    EXPECT_FALSE(ds.GetCurrentRecord(buffer));
}

}  // namespace
