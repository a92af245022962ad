#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/dataset/numeric_fields.h"
#include "tests/support/platform/array_dataset.h"
#include "tests/support/platform/dataset_calc_lookup_contract.h"
#include "tests/support/platform/dataset_maker.h"

namespace testing_support {

INSTANTIATE_TEST_SUITE_P(Array, ContractCalcLookup, ::testing::Values(ArrayMaker()), MakerCaseName);

}  // namespace testing_support

namespace {

using db::TFieldKind;
using db::TFieldType;
using testing_support::TArrayDataSet;

// Reads a record into a buffer of its own and computes its calculated fields
// there, as the engine's Lookup does with the record its cursor located.
class TemporaryRecordReader : public TArrayDataSet {
  public:
    ~TemporaryRecordReader() override { Destroying(); }

    // The named fields of the number-th record (1-based).
    rtl::Variant Read(int number, std::string_view names) {
        std::byte* buffer = AllocRecordBuffer();
        rtl::Variant result;
        try {
            CursorPosChanged();
            InternalFirst();
            for (int i = 0; i < number; ++i) GetRecord(buffer, db::TGetMode::gmNext, true);
            // Only the stored fields come from the read.
            ClearCalcFields(buffer);
            ReadCalculatedRecord(buffer, [&] { result = FieldValues(names); });
        } catch (...) {
            FreeRecordBuffer(buffer);
            throw;
        }
        FreeRecordBuffer(buffer);
        return result;
    }
};

TEST(CalculatedRecord, DescendantReadsCalculatedFieldsOfATemporaryBuffer) {
    TemporaryRecordReader ds;
    ds.FieldDefs().Add("ID", TFieldType::ftInteger);
    ds.AddField<db::TIntegerField>("ID");
    ds.AddField<db::TIntegerField>("Twice", 0, TFieldKind::fkCalculated);
    std::vector<db::TDataSetState> states;
    ds.OnCalcFields = [&](db::TDataSet& d) {
        states.push_back(d.State());
        d.FieldByName("Twice")->SetAsInteger(2 * d.FieldByName("ID")->AsInteger());
    };
    ds.Open();
    for (int i = 1; i <= 3; ++i) ds.AppendRecord({i});
    ds.First();
    states.clear();

    const rtl::Variant values = ds.Read(3, "ID;Twice");
    ASSERT_TRUE(values.IsArray());
    EXPECT_EQ(values[0].AsInteger(), 3);
    EXPECT_EQ(values[1].AsInteger(), 6);
    EXPECT_EQ(ds.Read(2, "Twice").AsInteger(), 4);
    EXPECT_EQ(states.back(), db::TDataSetState::dsCalcFields);
    // A failing read leaves the dataset as it was.
    EXPECT_THROW(ds.Read(2, "Missing"), db::EDatabaseError);
    EXPECT_EQ(ds.State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
    EXPECT_EQ(ds.FieldByName("Twice")->AsInteger(), 2);
    ds.Next();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
}

}  // namespace
