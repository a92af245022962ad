// Offset and deformation correction of the path: the deformation lookup, the
// offset with its renumbering, and the correction with its shift away from
// zero. Kept as they are because stored curves depend on them: the lookup
// walks every plan's rows in the table's order, and a deformation larger
// than the path turns into a positive path (the magnitude is taken).

#include "app/testplans/evaluation/path_corrections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using app::DeformationRow;
using app::OptionalValue;
using app::PathRow;

constexpr std::nullopt_t kEmptyPathValue = std::nullopt;

PathRow PathRowOf(OptionalValue tiefe, OptionalValue haerte, OptionalValue tiefe2 = kEmptyPathValue,
                  std::int32_t number = 0) {
    return {tiefe, tiefe2, haerte, number};
}

TEST(PathCorrections, DeformationLookupTable) {
    const std::vector<DeformationRow> table = {{10, 0.1}, {20, 0.3}};
    // Two plans' rows in the table's order (plan, then row): the first row of
    // any plan with P2 >= force answers.
    const std::vector<DeformationRow> two_plans = {{10, 0.1}, {20, 0.3}, {5, 0.05}, {30, 0.9}};
    struct Case {
        std::string name;
        const std::vector<DeformationRow>& table;
        double force;
        double expected;
    };
    const std::vector<DeformationRow> none;
    const std::vector<DeformationRow> unordered = {{20, 0.3}, {10, 0.1}};
    const std::vector<Case> cases = {
        {"between rows", table, 15, 0.3},
        {"on a row", table, 10, 0.1},
        {"below the first", table, -5, 0.1},
        {"beyond the last", table, 25, 0},
        {"empty table", none, 15, 0},
        {"rows out of order: the first that fits", unordered, 5, 0.3},
        {"second plan's rows after the first's", two_plans, 25, 0.9},
        {"first plan's row before a smaller one", two_plans, 7, 0.1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::DeformationAt(c.table, c.force), c.expected) << c.name;
    }
}

TEST(PathCorrections, OffsetShiftsAndRenumbers) {
    std::vector<PathRow> rows = {PathRowOf(1.5, 3, 7, 9),
                                 PathRowOf(kEmptyPathValue, 4, kEmptyPathValue, 9),
                                 PathRowOf(-1, 5, 2, 0)};
    app::ApplyOffset(rows, 0.5, false);
    EXPECT_EQ(rows[0].Tiefe, 1.0);
    // An empty path counts as 0 and becomes a value.
    EXPECT_EQ(rows[1].Tiefe, -0.5);
    EXPECT_EQ(rows[2].Tiefe, -1.5);
    // Without a return curve its path stays.
    EXPECT_EQ(rows[0].Tiefe2, 7);
    EXPECT_EQ(rows[1].Tiefe2, kEmptyPathValue);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].LaufendeNr, i + 1);

    app::ApplyOffset(rows, -0.5, true);
    EXPECT_EQ(rows[0].Tiefe, 1.5);
    EXPECT_EQ(rows[0].Tiefe2, 7.5);
    EXPECT_EQ(rows[1].Tiefe2, 0.5);

    // An offset of 0 only renumbers.
    std::vector<PathRow> same = {PathRowOf(2, 1, kEmptyPathValue, 5),
                                 PathRowOf(3, 1, kEmptyPathValue, 5)};
    app::ApplyOffset(same, 0, false);
    EXPECT_EQ(same[0].Tiefe, 2);
    EXPECT_EQ(same[1].LaufendeNr, 2);

    std::vector<PathRow> empty;
    app::ApplyOffset(empty, 1, true);
    EXPECT_TRUE(empty.empty());
}

TEST(PathCorrections, RunningNumbersStopAtTheFieldsLargestValue) {
    EXPECT_EQ(app::RunningNumberOfRow(1), 1);
    EXPECT_EQ(app::RunningNumberOfRow(10001), 10001);
    EXPECT_EQ(app::RunningNumberOfRow(32767), 32767);
    EXPECT_EQ(app::RunningNumberOfRow(32768), 32767);
    EXPECT_EQ(app::RunningNumberOfRow(1000000), 32767);
}

TEST(PathCorrections, CorrectionTable) {
    const std::vector<DeformationRow> table = {{10, 0.1}, {20, 0.3}};
    struct Case {
        std::string name;
        std::vector<PathRow> rows;
        std::vector<OptionalValue> expected;
    };
    const std::vector<Case> cases = {
        {"paths above 0.2 lose the deformation",
         {PathRowOf(1, 15), PathRowOf(2, 5), PathRowOf(3, 25)},
         {1 - 0.3, 2 - 0.1, 3.0}},
        // Not changed: a negative force, a path of 0 or below, an empty path.
        {"rows left alone",
         {PathRowOf(1, -1), PathRowOf(0, 15), PathRowOf(-0.5, 15), PathRowOf(kEmptyPathValue, 15)},
         {1.0, 0.0, -0.5, kEmptyPathValue}},
        {"empty force counts as 0", {PathRowOf(1, kEmptyPathValue)}, {1 - 0.1}},
        // The magnitude: a deformation larger than the path turns positive.
        {"deformation larger than the path", {PathRowOf(0.25, 15)}, {std::fabs(0.25 - 0.3)}},
        // A first path below 0.2 shifts every row by +2 and back by -2.
        {"shifted away from zero",
         {PathRowOf(0.1, 15), PathRowOf(0.5, 15), PathRowOf(-1, 15)},
         {std::fabs((0.1 + 2) - 0.3) - 2, std::fabs((0.5 + 2) - 0.3) - 2,
          std::fabs((-1 + 2.0) - 0.3) - 2}},
        // Shifted, an empty path counts as 0 and comes back as a value.
        {"empty first path", {PathRowOf(kEmptyPathValue, 15)}, {std::fabs((0.0 + 2) - 0.3) - 2}},
        {"no rows", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<PathRow> rows = c.rows;
        app::CorrectDeformation(rows, table, false);
        ASSERT_EQ(rows.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].Tiefe, c.expected[i]) << c.name << " row " << i;
        }
    }
}

TEST(PathCorrections, ShiftedCorrectionRenumbersAndMovesTheReturnPath) {
    const std::vector<DeformationRow> table = {{10, 0.1}, {20, 0.3}};
    // The worked example: path 0.1 at force 15 ends at |2.1 - 0.3| - 2 = -0.2.
    std::vector<PathRow> rows = {PathRowOf(0.1, 15, kEmptyPathValue, 7),
                                 PathRowOf(0.7, 15, 1.3, 7)};
    app::CorrectDeformation(rows, table, true);
    EXPECT_NEAR(*rows[0].Tiefe, -0.2, 1e-12);
    EXPECT_EQ(rows[0].LaufendeNr, 1);
    EXPECT_EQ(rows[1].LaufendeNr, 2);
    // The return path goes +2 and -2: an empty one comes back as 0.
    EXPECT_EQ(rows[0].Tiefe2, 0.0);
    EXPECT_EQ(rows[1].Tiefe2, (1.3 + 2) - 2);

    // Not shifted: numbers and return paths stay.
    std::vector<PathRow> plain = {PathRowOf(0.5, 15, kEmptyPathValue, 7)};
    app::CorrectDeformation(plain, table, true);
    EXPECT_EQ(plain[0].LaufendeNr, 7);
    EXPECT_EQ(plain[0].Tiefe2, kEmptyPathValue);
}

}  // namespace
