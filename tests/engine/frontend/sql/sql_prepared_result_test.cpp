// A prepared one-table SELECT keeps its result table between runs and fills
// it again at each run: emptied, the new rows copied in, read back by the
// query. Whatever the last run left (no row, one, a few, more than the first
// block of records a result takes), the next result must hold exactly its own
// rows, with their NULLs, read forward, backward and by record number, as the
// table itself shows them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"
#include "platform/rtl/variant.h"
#include "tests/engine/frontend/components/table_database_fixture.h"

namespace {

using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBQuery;

constexpr int kManyRows = 1200;
const std::vector<std::string> kShown = {"ID", "A", "F", "S", "W", "B"};

// The shown fields of the dataset's current row, NULLs told from empty text.
std::string RowText(db::TDataSet& dataset) {
    std::string text;
    for (const std::string& name : kShown) {
        db::TField* field = dataset.FieldByName(name);
        text += field->IsNull() ? " <null>" : " " + field->AsString();
    }
    return text;
}

class PreparedResult : public ::testing::Test {
  protected:
    PreparedResult() : db_(Kind::Disk) {
        db_.Component()->Open();
        // Group 0 has no row, 1 one, 2 two, 3 more than a result's first
        // block of records, 4 three rows with NULLs in every shown field but
        // the key. W makes the rows wide (no BLOBs).
        std::vector<std::vector<rtl::Variant>> rows;
        int id = 0;
        const auto add = [&](int group, int count) {
            for (int i = 0; i < count; ++i, ++id)
                rows.push_back(
                    {id, group, id * 3 - 7, id * 0.25, "s" + std::to_string(id),
                     std::string(200, static_cast<char>('a' + id % 26)) + std::to_string(id),
                     id % 2 == 0});
        };
        add(1, 1);
        add(2, 2);
        add(3, kManyRows);
        rows.push_back({id++, 4, rtl::Variant(), rtl::Variant(), rtl::Variant(), rtl::Variant(),
                        rtl::Variant()});
        rows.push_back({id++, 4, 5, rtl::Variant(), "", rtl::Variant(), false});
        rows.push_back({id++, 4, rtl::Variant(), 1.5, rtl::Variant(), "", rtl::Variant()});
        add(2, 0);
        table_ = db_.MakeFilledTable("T",
                                     {{"ID", db::TFieldType::ftInteger, 0, true},
                                      {"G", db::TFieldType::ftInteger},
                                      {"A", db::TFieldType::ftInteger},
                                      {"F", db::TFieldType::ftFloat},
                                      {"S", db::TFieldType::ftString, 20},
                                      {"W", db::TFieldType::ftString, 240},
                                      {"B", db::TFieldType::ftBoolean}},
                                     rows);
    }
    ~PreparedResult() override { table_->Close(); }

    // The rows of the group as the table shows them, in the table's order.
    std::vector<std::string> Expected(int group) {
        std::vector<std::string> rows;
        for (table_->First(); !table_->Eof(); table_->Next())
            if (table_->FieldByName("G")->AsInteger() == group) rows.push_back(RowText(*table_));
        return rows;
    }

    TableDatabase db_;
    std::unique_ptr<zeb::TZEBTable> table_;
};

// One prepared query run for groups of every size after one another; each
// result read forward, backward and by record number.
TEST_F(PreparedResult, EachRunReadsItsOwnRowsWhateverTheLastOneHeld) {
    TZEBQuery query;
    query.SetDatabaseName(db_.DatabaseName());
    query.SQL().SetText("SELECT ID, A, F, S, W, B FROM " + db_.Table("T") + " WHERE G = :g");
    for (const int group : {2, 0, 1, 3, 4, 3, 2, 0, 1, 4, 0, 3}) {
        SCOPED_TRACE("group " + std::to_string(group));
        const std::vector<std::string> expected = Expected(group);
        query.Params().ParamByName("g").SetAsInteger(group);
        query.Open();
        EXPECT_EQ(query.RecordCount(), static_cast<int>(expected.size()));

        std::vector<std::string> forward;
        for (query.First(); !query.Eof(); query.Next()) forward.push_back(RowText(query));
        EXPECT_EQ(forward, expected);

        std::vector<std::string> backward;
        for (query.Last(); !query.Bof(); query.Prior()) backward.push_back(RowText(query));
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, expected);

        // Record numbers from the end, the middle and the start.
        const int count = static_cast<int>(expected.size());
        for (const int number : {count, count / 2 + 1, 1, 2, count - 1}) {
            if (number < 1 || number > count) continue;
            SCOPED_TRACE("record " + std::to_string(number));
            query.SetRecNo(number);
            EXPECT_EQ(query.RecNo(), number);
            EXPECT_EQ(RowText(query), expected[static_cast<std::size_t>(number - 1)]);
        }
        query.Close();
    }
    query.Disconnect();
}

}  // namespace
