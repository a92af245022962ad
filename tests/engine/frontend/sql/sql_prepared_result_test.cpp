// A prepared one-table SELECT keeps its result table between runs and fills
// it again at each run: emptied, the new rows copied in, read back by the
// query. Whatever the last run left (no row, one, a few, more than the first
// block of records a result takes), the next result must hold exactly its own
// rows, with their NULLs, read forward, backward and by record number, as the
// table itself shows them. A result ordered by one column is sorted again at
// each run: NULL first, equal keys (0 and -0 among them) in the table's
// order, either way round.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"
#include "platform/rtl/variant.h"
#include "tests/engine/frontend/components/table_database_fixture.h"

namespace sql_prepared_result_test {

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

// Values of one column of every kind the sort of a one-column order knows,
// with NULLs, ties, extremes and both zeros.
struct OrderedColumn {
    std::string name;
    db::TFieldType type;
    std::vector<std::optional<double>> values;  // nullopt: NULL
};

const std::vector<OrderedColumn>& OrderedColumns() {
    static const std::vector<OrderedColumn> columns = {
        {"I", db::TFieldType::ftInteger, {std::nullopt, -2147483648.0, -5, 0, 7, 2147483647, -5}},
        {"L",
         db::TFieldType::ftLargeint,
         {4611686018427387904.0, std::nullopt, -4611686018427387904.0, 3, 3}},
        {"M", db::TFieldType::ftSmallint, {-32768, 32767, std::nullopt, 0, -1}},
        {"U", db::TFieldType::ftWord, {65535, 0, std::nullopt, 5, 5, 65535}},
        {"F", db::TFieldType::ftFloat, {-0.0, 1.5, std::nullopt, -1e300, 0.0, 1e300, -2.5, 0.0}},
        {"B", db::TFieldType::ftBoolean, {1, std::nullopt, 0, 1, 0}},
        {"D", db::TFieldType::ftDateTime, {45000.25, 1.5, std::nullopt, 45000.25, 45000.75, 2.0}},
    };
    return columns;
}

// A prepared query ordered by each column, both ways, run again for two
// ranges of rows: the rows come in the order of a sort of the values.
TEST(PreparedOrderedResult, SortsByOneColumnAsTheValuesDo) {
    TableDatabase db(Kind::Disk);
    db.Component()->Open();
    constexpr int kRows = 300;
    std::vector<std::vector<rtl::Variant>> rows;
    const auto value_of = [](const OrderedColumn& column, int id) {
        return column.values[static_cast<std::size_t>(id * 7 + id / 5) % column.values.size()];
    };
    for (int id = 0; id < kRows; ++id) {
        std::vector<rtl::Variant> row{id};
        for (const OrderedColumn& column : OrderedColumns()) {
            const std::optional<double> value = value_of(column, id);
            if (!value) {
                row.emplace_back();
            } else if (column.type == db::TFieldType::ftBoolean) {
                row.emplace_back(*value != 0);
            } else if (column.type == db::TFieldType::ftLargeint) {
                row.emplace_back(static_cast<std::int64_t>(*value));
            } else if (column.type == db::TFieldType::ftDateTime) {
                row.push_back(rtl::Variant::FromDate(rtl::TDateTime(*value)));
            } else if (column.type == db::TFieldType::ftFloat) {
                row.emplace_back(*value);
            } else {
                row.emplace_back(static_cast<std::int32_t>(*value));
            }
        }
        rows.push_back(std::move(row));
    }
    std::vector<TableDatabase::Field> defs{{"ID", db::TFieldType::ftInteger, 0, true}};
    for (const OrderedColumn& column : OrderedColumns()) defs.push_back({column.name, column.type});
    auto table = db.MakeFilledTable("O", defs, rows);
    table->Close();

    for (const OrderedColumn& column : OrderedColumns()) {
        for (const bool descending : {false, true}) {
            SCOPED_TRACE(column.name + (descending ? " DESC" : ""));
            TZEBQuery query;
            query.SetDatabaseName(db.DatabaseName());
            query.SQL().SetText("SELECT ID, " + column.name + " FROM " + db.Table("O") +
                                " WHERE ID >= :lo ORDER BY " + column.name +
                                (descending ? " DESC" : ""));
            for (const int low : {0, kRows / 3, 0}) {
                SCOPED_TRACE("from " + std::to_string(low));
                std::vector<int> expected;
                for (int id = low; id < kRows; ++id) expected.push_back(id);
                // NULL below every value; ties keep the table's order.
                const auto key_before = [&](int a, int b) {
                    const std::optional<double> x = value_of(column, a);
                    const std::optional<double> y = value_of(column, b);
                    if (!x || !y) return !x && y.has_value();
                    return *x < *y;
                };
                std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
                    return descending ? key_before(b, a) : key_before(a, b);
                });
                query.Params().ParamByName("lo").SetAsInteger(low);
                query.Open();
                std::vector<int> got;
                for (query.First(); !query.Eof(); query.Next())
                    got.push_back(query.FieldByName("ID")->AsInteger());
                query.Close();
                EXPECT_EQ(got, expected);
            }
            query.Disconnect();
        }
    }
}

}  // namespace sql_prepared_result_test
