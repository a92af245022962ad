// The join operator over real MEMORY tables: a randomized comparison of all
// five join types with a nested-loop reference (duplicate and NULL keys,
// mixed-case texts, text keys met by numeric ones, remaining ON conditions),
// the run-start rewind, large inputs joined through a hash of the inner rows,
// inputs reordered for TOP with ORDER BY, NATURAL joins, the errors of
// building a join and the cross-join count.

#include "engine/frontend/operators/query_join_operator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/sql/expression.h"
#include "engine/core/sql/sql_lexer.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/operators/query_table_operator.h"
#include "platform/dataset/field.h"
#include "platform/rtl/text_case.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/trials.h"

namespace query_join_operator_test {

using db::TFieldType;
using testing_support::EngineErrorCode;
using testing_support::Kind;
using zeb::TZEBAO;
using zeb::TZEBAOJoin;
using zeb::TZEBAOTable;
using zeb::TZEBFields;
using zeb::TZEBJoinType;
using zeb::TZEBSelectListItem;

using Int = std::optional<int>;
using Text = std::optional<std::string>;
using Rows = std::vector<std::string>;

// One row of the test tables: Id, K, T, D (digits as text), N, V.
struct Row {
    // Each table gets its own range of Ids (1, 101, 201 and so on), so every row shows once in a
    // result. An absent optional below stays a NULL field, because MakeTable sets only the values
    // that are present.
    int Id = 0;
    // The integer join key. The random rows keep it within 0..3, so duplicate keys are common.
    Int K;
    Text T;
    // Digits stored as text. It is met by the integer N in the key choices that mix types.
    Text D;
    Int N;
    // Used only by the remaining ON condition "a.V <= b.V". A NULL V fails that condition.
    Int V;
};

// Renders a missing value as "NULL", the same text Result writes for a NULL field, so reference
// lines and operator lines can be compared as strings.
std::string Show(const Int& value) {
    return value ? std::to_string(*value) : "NULL";
}
std::string Show(const Text& value) {
    return value ? *value : "NULL";
}
// Joins the six columns in the order MakeTable defines them. For example {1, 7} with the rest
// absent gives "1|7|NULL|NULL|NULL|NULL".
std::string Show(const Row& row) {
    return std::to_string(row.Id) + "|" + Show(row.K) + "|" + Show(row.T) + "|" + Show(row.D) +
           "|" + Show(row.N) + "|" + Show(row.V);
}
// One NULL per column. It stands for the side of an outer-join row that found no partner.
const std::string kNullRow = "NULL|NULL|NULL|NULL|NULL|NULL";

// An empty table name leaves the field unqualified, which the error cases use to make K ambiguous
// between the two inputs.
TZEBSelectListItem Name(std::string name, std::string table = {}) {
    TZEBSelectListItem item;
    item.FieldName = std::move(name);
    item.TableName = std::move(table);
    return item;
}

// Each pair is (table, field), with the table first. This is the reverse of the (field, table)
// order that Name takes.
TZEBFields Names(const std::vector<std::pair<std::string, std::string>>& names) {
    TZEBFields fields;
    for (const auto& [table, name] : names) fields.push_back(Name(name, table));
    return fields;
}

// A condition as an ON clause would compile it.
std::unique_ptr<zeb::TZEBExpression> Condition(const std::string& text) {
    // An empty text yields no condition, so the join receives nullptr and only its keys decide.
    if (text.empty()) return nullptr;
    zeb::TZEBLexer lexer(text, nullptr);
    // The lexer is moved to its first command before the expression parses a condition from it.
    lexer.NextCommand();
    auto expression = std::make_unique<zeb::TZEBExpression>();
    expression->ParseCondition(nullptr, lexer);
    return expression;
}

// Every field of the operator, as SELECT * would build it.
void SelectAll(TZEBAO& op) {
    TZEBFields none;
    // The empty list with -1 is the form the tests use for all fields. The chain test passes a
    // real list with 1 instead.
    op.BuildFieldList(none, -1, false);
}

// The rows of an opened operator, each as "v1|v2|...", sorted.
Rows Result(TZEBAO& op) {
    // Values are read from the result table's fields after each move, so the line reflects the
    // current row.
    zeb::TZEBTable& table = op.ResultTable();
    Rows rows;
    for (op.First(); !op.Eof(); op.Next()) {
        std::string line;
        for (int i = 0; i < table.FieldCount(); ++i) {
            db::TField* field = table.Fields()[i];
            line += (i ? "|" : "") + (field->IsNull() ? std::string("NULL") : field->AsString());
        }
        rows.push_back(line);
    }
    // Sorting makes the comparison independent of the order in which a merge, seek, hash or walk
    // emits rows. The Reference side is sorted the same way.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The result table's column names in their order. The NATURAL tests use them to check the renaming
// and which columns a select list picks.
std::vector<std::string> FieldNames(TZEBAO& op) {
    std::vector<std::string> names;
    zeb::TZEBTable& table = op.ResultTable();
    for (int i = 0; i < table.FieldCount(); ++i) names.push_back(table.Fields()[i]->FieldName());
    return names;
}

// Each test builds its tables in a fresh MEMORY database owned by the fixture.
class JoinOperator : public ::testing::Test {
  protected:
    JoinOperator() : db(Kind::Memory) {}

    // A table of the six columns holding rows, under its own name.
    std::string MakeTable(const std::string& name, const std::vector<Row>& rows) {
        // Callers use the name this returns from TableName(), not the requested one, to open the
        // table again.
        auto table = db.MakeTable(name);
        // This column order fixes the layout that Show, kNullRow and the join fields' positions (K
        // at 1, N at 4) depend on.
        table->FieldDefs().Add("Id", TFieldType::ftInteger, 0, true);
        table->FieldDefs().Add("K", TFieldType::ftInteger);
        // Width 10 fits every text the tests store, the longest being "100".
        table->FieldDefs().Add("T", TFieldType::ftString, 10);
        table->FieldDefs().Add("D", TFieldType::ftString, 10);
        table->FieldDefs().Add("N", TFieldType::ftInteger);
        table->FieldDefs().Add("V", TFieldType::ftInteger);
        table->CreateTable();
        table->Open();
        // Each row is appended, filled with only its present values and posted. A missing optional
        // therefore stays NULL in the table.
        for (const Row& row : rows) {
            table->Append();
            table->FieldByName("Id")->SetAsInteger(row.Id);
            if (row.K) table->FieldByName("K")->SetAsInteger(*row.K);
            if (row.T) table->FieldByName("T")->SetAsString(*row.T);
            if (row.D) table->FieldByName("D")->SetAsString(*row.D);
            if (row.N) table->FieldByName("N")->SetAsInteger(*row.N);
            if (row.V) table->FieldByName("V")->SetAsInteger(*row.V);
            table->Post();
        }
        return table->TableName();
    }

    // Each call creates its own dataset and hands ownership to the operator, so the same table can
    // appear twice under different aliases.
    std::unique_ptr<TZEBAOTable> Leaf(const std::string& table_name, const std::string& alias) {
        auto dataset = std::make_unique<zeb::TZEBTable>();
        dataset->SetDatabaseName(db.DatabaseName());
        dataset->SetTableName(table_name);
        return std::make_unique<TZEBAOTable>(table_name, alias, db.Component(), std::move(dataset));
    }

    // a JOIN b on the given columns (a.x = b.y for each pair) and condition.
    std::unique_ptr<TZEBAOJoin> Join(const std::string& a, const std::string& b, TZEBJoinType type,
                                     const std::vector<std::pair<std::string, std::string>>& keys,
                                     const std::string& condition = {}) {
        // The key pairs become a-qualified left fields and b-qualified right fields in the same
        // order. No pairs leave both lists empty, for a cross join or an unkeyed one.
        TZEBFields left;
        TZEBFields right;
        for (const auto& [x, y] : keys) {
            left.push_back(Name(x, "a"));
            right.push_back(Name(y, "b"));
        }
        // The false marks a non-NATURAL join; the NaturalJoin tests pass true and no field lists.
        auto join = std::make_unique<TZEBAOJoin>(Leaf(a, "a"), Leaf(b, "b"), type, false, &left,
                                                 &right, Condition(condition));
        // All twelve columns, six from each side, are selected so Result can be compared with
        // Reference's lines.
        SelectAll(*join);
        return join;
    }

    testing_support::TableDatabase db;
};

// ---- Randomized comparison with a nested loop ------------------------------------------------

struct KeyChoice {
    // Pairs of (left field, right field) that Join qualifies with a and b.
    std::vector<std::pair<std::string, std::string>> columns;
    // The reference predicate for the key. The Same helpers make any NULL side unequal.
    std::function<bool(const Row&, const Row&)> equal;
    // The value comparison meets both inputs in the order their indexes give.
    bool same_types;
};

// A NULL on either side never matches, not even NULL with NULL, as in SQL equality.
bool Same(const Int& a, const Int& b) {
    return a && b && *a == *b;
}
bool Same(const Text& a, const Text& b) {
    return a && b && *a == *b;
}
// The number is written in decimal and compared exactly. So "10" meets 10 and "9" meets 9, while
// "10" never meets 100.
bool SameAsText(const Text& text, const Int& number) {
    return text && number && *text == std::to_string(*number);
}

// A plain nested loop over all pairs. It serves as the truth the join operator must reproduce for
// every type.
Rows Reference(const std::vector<Row>& a, const std::vector<Row>& b, TZEBJoinType type,
               const KeyChoice* key, bool condition) {
    // A cross join takes every pair. Any other type with no key and no condition also takes every
    // pair, so an unkeyed inner join equals the cross product. A condition pair with V 2 and 3
    // qualifies; 3 and 2, or any NULL V, does not.
    const auto qualifies = [&](const Row& x, const Row& y) {
        if (type == TZEBJoinType::Cross) return true;
        if (key != nullptr && !key->equal(x, y)) return false;
        return !condition || (x.V && y.V && *x.V <= *y.V);
    };
    Rows rows;
    // Marks the right rows that found any partner, so that right and full outer joins can add the
    // rest afterwards.
    std::vector<bool> b_matched(b.size(), false);
    for (const Row& x : a) {
        bool matched = false;
        for (std::size_t j = 0; j < b.size(); ++j) {
            if (!qualifies(x, b[j])) continue;
            matched = true;
            b_matched[j] = true;
            rows.push_back(Show(x) + "|" + Show(b[j]));
        }
        // A left row with no partner appears once, padded with kNullRow, and only for left and
        // full outer joins.
        if (!matched && (type == TZEBJoinType::LeftOuter || type == TZEBJoinType::FullOuter))
            rows.push_back(Show(x) + "|" + kNullRow);
    }
    // The unmatched right rows come last, padded on the left, once each.
    if (type == TZEBJoinType::RightOuter || type == TZEBJoinType::FullOuter) {
        for (std::size_t j = 0; j < b.size(); ++j)
            if (!b_matched[j]) rows.push_back(kNullRow + "|" + Show(b[j]));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Between 0 and 7 rows, so empty tables occur. Ids count up from first_id.
std::vector<Row> RandomRows(std::mt19937& random, int first_id) {
    static const std::vector<Text> texts = {std::nullopt, "a", "A", "b", "B", "ab", "\xE4", "\xC4"};
    // Each entry holds the text and the number of the same value, so D and N can meet. The first
    // entry is NULL in both.
    static const std::vector<std::pair<Text, Int>> digits = {
        {std::nullopt, std::nullopt}, {"2", 2}, {"9", 9}, {"10", 10}, {"100", 100}};
    // Yields 0..n-1 through a modulo of the generator's output.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<Row> rows(static_cast<std::size_t>(pick(8)));
    int id = first_id;
    for (Row& row : rows) {
        row.Id = id++;
        // A draw of 0 leaves K NULL; 1..4 give K = 0..3.
        const int k = pick(5);
        if (k > 0) row.K = k - 1;
        row.T = texts[static_cast<std::size_t>(pick(static_cast<int>(texts.size())))];
        // D and N are drawn separately, so a pairing of text and number matches only by chance.
        row.D = digits[static_cast<std::size_t>(pick(5))].first;
        row.N = digits[static_cast<std::size_t>(pick(5))].second;
        // V is NULL or 0..3, which makes the condition a.V <= b.V both pass and fail often.
        const int v = pick(5);
        if (v > 0) row.V = v - 1;
    }
    return rows;
}

TEST_F(JoinOperator, EveryJoinTypeFindsWhatANestedLoopFinds) {
    const std::vector<KeyChoice> keys = {
        {{{"K", "K"}}, [](const Row& x, const Row& y) { return Same(x.K, y.K); }, true},
        {{{"T", "T"}}, [](const Row& x, const Row& y) { return Same(x.T, y.T); }, true},
        {{{"K", "K"}, {"T", "T"}},
         [](const Row& x, const Row& y) { return Same(x.K, y.K) && Same(x.T, y.T); },
         true},
        // A text key met by a numeric one compares as text: "10" < "9", while
        // the numeric input is sorted 9 before 10.
        {{{"D", "N"}}, [](const Row& x, const Row& y) { return SameAsText(x.D, y.N); }, false},
        {{{"N", "D"}}, [](const Row& x, const Row& y) { return SameAsText(y.D, x.N); }, false},
    };
    const std::vector<TZEBJoinType> types = {TZEBJoinType::Cross, TZEBJoinType::Inner,
                                             TZEBJoinType::LeftOuter, TZEBJoinType::RightOuter,
                                             TZEBJoinType::FullOuter};
    // The number of rounds comes from testing_support::Trials, with 12 given.
    const int trials = testing_support::Trials(12);
    for (int trial = 0; trial < trials; ++trial) {
        // The seed depends only on the trial, so a failure reported through SCOPED_TRACE can be
        // replayed.
        std::mt19937 random(static_cast<std::uint32_t>(4711 + trial));
        const std::vector<Row> a = RandomRows(random, 1);
        const std::vector<Row> b = RandomRows(random, 101);
        // The trial number in the table names keeps each round's tables apart within the one
        // database.
        const std::string ta = MakeTable("A" + std::to_string(trial), a);
        const std::string tb = MakeTable("B" + std::to_string(trial), b);
        for (TZEBJoinType type : types) {
            // k = -1 stands for no key, which gives empty field lists.
            for (int k = -1; k < static_cast<int>(keys.size()); ++k) {
                const KeyChoice* key = k < 0 ? nullptr : &keys[static_cast<std::size_t>(k)];
                for (const bool condition : {false, true}) {
                    // Reference's cross join ignores key and condition, so those combinations are
                    // not run.
                    if (type == TZEBJoinType::Cross && (key != nullptr || condition)) continue;
                    SCOPED_TRACE("trial " + std::to_string(trial) + ", type " +
                                 std::to_string(static_cast<int>(type)) + ", key " +
                                 std::to_string(k) + ", condition " + std::to_string(condition));
                    auto join =
                        Join(ta, tb, type,
                             key != nullptr ? key->columns
                                            : std::vector<std::pair<std::string, std::string>>{},
                             condition ? "a.V <= b.V" : "");
                    join->OpenResult(true, nullptr, nullptr);
                    EXPECT_EQ(Result(*join), Reference(a, b, type, key, condition));
                    // Keys of one type are merged: the children's order is the
                    // order the value comparison gives, and their indexes
                    // vouch for it without a pass over the inputs.
                    if (key != nullptr && key->same_types) {
                        EXPECT_TRUE(join->Merged());
                        EXPECT_FALSE(join->OrderRead());
                    }
                    // For keys that mix text and number, only the ordered read is required;
                    // whether a merge happens is not checked here.
                    if (key != nullptr && !key->same_types) {
                        EXPECT_TRUE(join->OrderRead());
                    }
                }
            }
        }
    }
}

TEST_F(JoinOperator, TextKeysMetByNumbersAreNotMergedInTheWrongOrder) {
    // Sorted as texts: 10, 100, 2, 9; as numbers: 2, 9, 10, 100. A merge in
    // either order would pass 10 and 100 by.
    const std::string a = MakeTable("TA", {{1, {}, {}, "9", {}, {}},
                                           {2, {}, {}, "10", {}, {}},
                                           {3, {}, {}, "100", {}, {}},
                                           {4, {}, {}, "2", {}, {}}});
    const std::string b = MakeTable("TB", {{11, {}, {}, {}, 100, {}},
                                           {12, {}, {}, {}, 2, {}},
                                           {13, {}, {}, {}, 10, {}},
                                           {14, {}, {}, {}, 9, {}}});
    // Every D finds its N as text, so all four types give the same four rows and no NULL-padded
    // ones.
    for (TZEBJoinType type : {TZEBJoinType::Inner, TZEBJoinType::LeftOuter,
                              TZEBJoinType::RightOuter, TZEBJoinType::FullOuter}) {
        auto join = Join(a, b, type, {{"D", "N"}});
        join->OpenResult(true, nullptr, nullptr);
        // The inputs must be read in an order the operator establishes itself, not merged on the
        // order of their indexes.
        EXPECT_TRUE(join->OrderRead());
        EXPECT_FALSE(join->Merged());
        EXPECT_EQ(Result(*join), (Rows{"1|NULL|NULL|9|NULL|NULL|14|NULL|NULL|NULL|9|NULL",
                                       "2|NULL|NULL|10|NULL|NULL|13|NULL|NULL|NULL|10|NULL",
                                       "3|NULL|NULL|100|NULL|NULL|11|NULL|NULL|NULL|100|NULL",
                                       "4|NULL|NULL|2|NULL|NULL|12|NULL|NULL|NULL|2|NULL"}))
            << static_cast<int>(type);
    }
}

TEST_F(JoinOperator, DuplicateKeysPairEveryRowAndPartnerlessRowsComeOnceWithNulls) {
    // Three rows with key 7, one with 8 and one NULL key. Against two 7s the inner join gives 3 ×
    // 2 = 6 rows.
    const std::string a = MakeTable("DA", {{1, 7, {}, {}, {}, {}},
                                           {2, 7, {}, {}, {}, {}},
                                           {3, 7, {}, {}, {}, {}},
                                           {4, 8, {}, {}, {}, {}},
                                           {5, {}, {}, {}, {}, {}}});
    const std::string b = MakeTable("DB", {{11, 7, {}, {}, {}, {}}, {12, 7, {}, {}, {}, {}}});
    {
        auto join = Join(a, b, TZEBJoinType::Inner, {{"K", "K"}});
        join->OpenResult(true, nullptr, nullptr);
        EXPECT_EQ(join->GetRecordCount(), 6);
    }
    auto join = Join(a, b, TZEBJoinType::LeftOuter, {{"K", "K"}});
    // The left outer type reports itself as an outer join before it is opened.
    EXPECT_TRUE(join->IsOuterJoin());
    join->OpenResult(true, nullptr, nullptr);
    const Rows rows = Result(*join);
    // 6 paired rows plus row 4 (key 8) and row 5 (NULL key), each padded once, make 8.
    ASSERT_EQ(rows.size(), 8U);
    // Each partnerless row must appear exactly once, not once for every inner row it was compared
    // with.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "4|8|NULL|NULL|NULL|NULL|" + kNullRow), 1);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "5|NULL|NULL|NULL|NULL|NULL|" + kNullRow), 1);
}

TEST_F(JoinOperator, MergeRewindsOnlyToTheStartOfTheRunOfEqualKeys) {
    // Keys 0..39 twice on the left, once on the right (stored descending):
    // a new outer key goes back to the first inner row of the last key and
    // reads on to the first one beyond, a repeated key to the start of its
    // run: about five inner keys per key, where a rewind to the first row
    // would read some 1600.
    std::vector<Row> left;
    std::vector<Row> right;
    // Left rows 2k+1 and 2k+2 share key k. The right row 1000-k holds key 39-k, so the right table
    // is stored from key 39 down to 0.
    for (int k = 0; k < 40; ++k) {
        left.push_back({2 * k + 1, k, {}, {}, {}, {}});
        left.push_back({2 * k + 2, k, {}, {}, {}, {}});
        right.push_back({1000 - k, 39 - k, {}, {}, {}, {}});
    }
    const std::string a = MakeTable("RA", left);
    const std::string b = MakeTable("RB", right);
    for (TZEBJoinType type :
         {TZEBJoinType::LeftOuter, TZEBJoinType::RightOuter, TZEBJoinType::FullOuter}) {
        auto join = Join(a, b, type, {{"K", "K"}});
        join->OpenResult(true, nullptr, nullptr);
        // Every key has two left rows and one right row with no unmatched row on either side, so
        // all three outer types give 2 × 40 = 80 rows.
        EXPECT_EQ(join->GetRecordCount(), 80) << static_cast<int>(type);
        EXPECT_TRUE(join->Merged());
        // At most 6 inner keys per outer key, 240 in all, bound the rewinds.
        EXPECT_LE(join->InnerKeysCompared(), 6 * 40) << static_cast<int>(type);
    }
}

TEST_F(JoinOperator, AnInnerInputOfIntegerKeysIsSearchedForEachOuterKey) {
    // Outer keys 0, 10, .. 90 (and one NULL) against inner keys 0 .. 99 and
    // NULLs: each outer row finds its partner through the inner index and
    // compares a couple of inner keys, where walking would read them all.
    std::vector<Row> outer;
    std::vector<Row> inner;
    // Outer keys 0, 10 … 90 with Ids 1..10. Row 11 carries the NULL key.
    for (int k = 0; k < 10; ++k) outer.push_back({k + 1, 10 * k, {}, {}, {}, {}});
    outer.push_back({11, {}, {}, {}, {}, {}});
    // Inner keys 99 down to 0 are stored descending, followed by five NULL keys and a second 95.
    // No outer key is 95, so that duplicate is never paired.
    for (int k = 99; k >= 0; --k) inner.push_back({1000 + k, k, {}, {}, {}, {}});
    for (int k = 0; k < 5; ++k) inner.push_back({2000 + k, {}, {}, {}, {}, {}});
    inner.push_back({3000, 95, {}, {}, {}, {}});
    const std::string a = MakeTable("SeekA", outer);
    const std::string b = MakeTable("SeekB", inner);
    const KeyChoice key{
        {{"K", "K"}}, [](const Row& x, const Row& y) { return Same(x.K, y.K); }, true};
    for (TZEBJoinType type : {TZEBJoinType::Inner, TZEBJoinType::LeftOuter}) {
        auto join = Join(a, b, type, {{"K", "K"}});
        join->OpenResult(true, nullptr, nullptr);
        EXPECT_EQ(Result(*join), Reference(outer, inner, type, &key, false))
            << static_cast<int>(type);
        // One search for each of the ten non-NULL outer keys. The NULL outer row searches for
        // nothing.
        EXPECT_EQ(join->InnerSeeks(), 10) << static_cast<int>(type);
        // At most two inner keys compared per search, 20 in all.
        EXPECT_LE(join->InnerKeysCompared(), 2 * 10) << static_cast<int>(type);
    }
    // The inner input of a right outer join is the left one.
    auto join = Join(b, a, TZEBJoinType::RightOuter, {{"K", "K"}});
    join->OpenResult(true, nullptr, nullptr);
    EXPECT_EQ(Result(*join), Reference(inner, outer, TZEBJoinType::RightOuter, &key, false));
    EXPECT_EQ(join->InnerSeeks(), 10);
    // A full outer join counts inner rows from the first: it walks them.
    join = Join(a, b, TZEBJoinType::FullOuter, {{"K", "K"}});
    join->OpenResult(true, nullptr, nullptr);
    EXPECT_EQ(Result(*join), Reference(outer, inner, TZEBJoinType::FullOuter, &key, false));
    // No searches at all, because the full outer join walks the inner rows instead.
    EXPECT_EQ(join->InnerSeeks(), 0);
}

TEST_F(JoinOperator, LargeInputsOfIntegerKeysAreJoinedThroughAHashOfTheInnerRows) {
    // Inputs of some thousand rows with many keys in common, keys missing
    // on either side and NULL keys: the inner input is read once into memory
    // by key. Every join type and key shape gives the nested loop's rows; a
    // full outer join walks as before.
    std::mt19937 random(20261213);
    // K, N and V are each NULL with one chance in ten. K lies in 0..keys-1, N in 0..2 and V in
    // 0..49.
    const auto make_rows = [&random](int count, int first_id, unsigned keys) {
        std::vector<Row> rows;
        for (int i = 0; i < count; ++i) {
            Row row;
            row.Id = first_id + i;
            if (random() % 10 != 0) row.K = static_cast<int>(random() % keys);
            if (random() % 10 != 0) row.N = static_cast<int>(random() % 3);
            if (random() % 10 != 0) row.V = static_cast<int>(random() % 50);
            rows.push_back(row);
        }
        return rows;
    };
    // 1300 and 1700 rows over 400 keys give about three and four rows per key, with keys missing
    // on either side.
    const std::vector<Row> a = make_rows(1300, 1, 400);
    const std::vector<Row> b = make_rows(1700, 5001, 400);
    const std::string ta = MakeTable("HashA", a);
    const std::string tb = MakeTable("HashB", b);
    const KeyChoice single{
        {{"K", "K"}}, [](const Row& x, const Row& y) { return Same(x.K, y.K); }, true};
    // N takes only three values, so many pairs agree on K but fail on N.
    const KeyChoice pair{
        {{"K", "K"}, {"N", "N"}},
        [](const Row& x, const Row& y) { return Same(x.K, y.K) && Same(x.N, y.N); },
        true};
    // A key field of one side met by another field of the other.
    const KeyChoice crossed{
        {{"K", "V"}}, [](const Row& x, const Row& y) { return Same(x.K, y.V); }, true};
    // Each case gives the key and whether the condition a.V <= b.V is added.
    const std::vector<std::pair<const KeyChoice*, bool>> cases = {
        {&single, false}, {&single, true}, {&pair, false}, {&crossed, false}};
    for (const auto& [key, condition] : cases) {
        for (TZEBJoinType type : {TZEBJoinType::Inner, TZEBJoinType::LeftOuter,
                                  TZEBJoinType::RightOuter, TZEBJoinType::FullOuter}) {
            SCOPED_TRACE("type " + std::to_string(static_cast<int>(type)) + ", " +
                         key->columns.front().first + "=" + key->columns.front().second + " and " +
                         std::to_string(key->columns.size() - 1) + " more, condition " +
                         std::to_string(condition));
            auto join = Join(ta, tb, type, key->columns, condition ? "a.V <= b.V" : "");
            join->OpenResult(true, nullptr, nullptr);
            // Every type except the full outer join must use the hash.
            EXPECT_EQ(join->Hashed(), type != TZEBJoinType::FullOuter);
            EXPECT_EQ(Result(*join), Reference(a, b, type, key, condition));
        }
    }
    // A small outer input starts with searches of the inner index; many
    // partners per key make the walk read the inner input over and over, and
    // it turns to the hash on the way.
    const std::vector<Row> few = make_rows(150, 9001, 20);
    const std::vector<Row> many = make_rows(1700, 12001, 20);
    const std::string tf = MakeTable("HashFew", few);
    const std::string tm = MakeTable("HashMany", many);
    for (TZEBJoinType type : {TZEBJoinType::Inner, TZEBJoinType::LeftOuter}) {
        SCOPED_TRACE("turning, type " + std::to_string(static_cast<int>(type)));
        auto join = Join(tf, tm, type, single.columns, "a.V <= b.V");
        join->OpenResult(true, nullptr, nullptr);
        // Searches must have happened and the hash must have been built in the same run: the join
        // switched method while running.
        EXPECT_GT(join->InnerSeeks(), 0);
        EXPECT_TRUE(join->Hashed());
        EXPECT_EQ(Result(*join), Reference(few, many, type, &single, true));
    }
}

TEST_F(JoinOperator, TopWithOrderByReordersTheLeftInputAndStillFindsEveryPair) {
    // TOP 3 ... ORDER BY V sorts the left input on V before the join, which
    // is not the order of its join key K.
    const std::string a = MakeTable("TopA", {{1, 3, {}, {}, {}, 0},
                                             {2, 1, {}, {}, {}, 1},
                                             {3, 2, {}, {}, {}, 2},
                                             {4, 0, {}, {}, {}, 3}});
    const std::string b = MakeTable("TopB", {{11, 0, {}, {}, {}, {}},
                                             {12, 1, {}, {}, {}, {}},
                                             {13, 2, {}, {}, {}, {}},
                                             {14, 3, {}, {}, {}, {}}});
    auto join = Join(a, b, TZEBJoinType::LeftOuter, {{"K", "K"}});
    // Three rows are kept. Ordered by V they are Ids 1, 2 and 3; Id 4 (V 3) is cut off.
    join->SetRowLimits(1, 3);
    join->SetOrderBy("V", "", "");
    join->OpenResult(true, nullptr, nullptr);
    // The left input is read in the order of V, so it cannot be merged on K.
    EXPECT_TRUE(join->OrderRead());
    EXPECT_FALSE(join->Merged());
    EXPECT_EQ(Result(*join), (Rows{"1|3|NULL|NULL|NULL|0|14|3|NULL|NULL|NULL|NULL",
                                   "2|1|NULL|NULL|NULL|1|12|1|NULL|NULL|NULL|NULL",
                                   "3|2|NULL|NULL|NULL|2|13|2|NULL|NULL|NULL|NULL"}));
}

TEST_F(JoinOperator, TopWithOrderByKeepsTheSmallerInputRight) {
    // The right input is the smaller one, but the rows are wanted in the
    // order of a left column: the inputs must not change sides.
    const std::string a = MakeTable("SwapA", {{1, 0, {}, {}, {}, 3},
                                              {2, 1, {}, {}, {}, 0},
                                              {3, 2, {}, {}, {}, 2},
                                              {4, 3, {}, {}, {}, 1}});
    // The inner matches are Ids 1 (a.V 3), 2 (a.V 0) and 4 (a.V 1). By a.V the first two are Ids 2
    // and 4. Ordering by b's V (0, 9, 8) would take Ids 1 and 4 instead.
    const std::string b = MakeTable(
        "SwapB", {{11, 0, {}, {}, {}, 0}, {12, 1, {}, {}, {}, 9}, {13, 3, {}, {}, {}, 8}});
    auto join = Join(a, b, TZEBJoinType::Inner, {{"K", "K"}});
    // Two rows are kept.
    join->SetRowLimits(1, 2);
    join->SetOrderBy("V", "", "");
    join->OpenResult(true, nullptr, nullptr);
    EXPECT_EQ(Result(*join), (Rows{"2|1|NULL|NULL|NULL|0|12|1|NULL|NULL|NULL|9",
                                   "4|3|NULL|NULL|NULL|1|13|3|NULL|NULL|NULL|8"}));
}

// (a JOIN b ON a.K = b.K) JOIN c ON b.T = c.T: the inner join's result table
// is sorted on a column it renamed.
TEST_F(JoinOperator, AJoinOfAJoinFindsWhatANestedLoopFinds) {
    using Pair = std::pair<std::optional<Row>, std::optional<Row>>;
    const auto show = [](const std::optional<Row>& row) { return row ? Show(*row) : kNullRow; };
    const int trials = testing_support::Trials(4);
    for (int trial = 0; trial < trials; ++trial) {
        std::mt19937 random(static_cast<std::uint32_t>(815 + trial));
        const std::vector<Row> a = RandomRows(random, 1);
        const std::vector<Row> b = RandomRows(random, 101);
        const std::vector<Row> c = RandomRows(random, 201);
        const std::string ta = MakeTable("NA" + std::to_string(trial), a);
        const std::string tb = MakeTable("NB" + std::to_string(trial), b);
        const std::string tc = MakeTable("NC" + std::to_string(trial), c);
        for (TZEBJoinType type : {TZEBJoinType::Inner, TZEBJoinType::LeftOuter,
                                  TZEBJoinType::RightOuter, TZEBJoinType::FullOuter}) {
            SCOPED_TRACE("trial " + std::to_string(trial) + ", type " +
                         std::to_string(static_cast<int>(type)));
            // The inner join of a and b on K, computed in memory in the same way Reference does
            // it.
            std::vector<Pair> inner;
            for (const Row& x : a)
                for (const Row& y : b)
                    if (Same(x.K, y.K)) inner.emplace_back(x, y);
            Rows expected;
            std::vector<bool> c_matched(c.size(), false);
            // Each a–b pair then meets c on b.T. The right side of that pair supplies the T.
            for (const Pair& pair : inner) {
                bool matched = false;
                for (std::size_t j = 0; j < c.size(); ++j) {
                    if (!Same(pair.second->T, c[j].T)) continue;
                    // The pair and the c row are both recorded as having a partner.
                    matched = c_matched[j] = true;
                    expected.push_back(show(pair.first) + "|" + show(pair.second) + "|" +
                                       Show(c[j]));
                }
                if (!matched &&
                    (type == TZEBJoinType::LeftOuter || type == TZEBJoinType::FullOuter))
                    expected.push_back(show(pair.first) + "|" + show(pair.second) + "|" + kNullRow);
            }
            // Unmatched c rows are padded with NULLs for both a and b.
            for (std::size_t j = 0; j < c.size(); ++j) {
                if (!c_matched[j] &&
                    (type == TZEBJoinType::RightOuter || type == TZEBJoinType::FullOuter))
                    expected.push_back(kNullRow + "|" + kNullRow + "|" + Show(c[j]));
            }
            std::sort(expected.begin(), expected.end());

            // The inner join gets no select list of its own; SelectAll on the outer join brings in
            // all its columns.
            TZEBFields k1 = Names({{"a", "K"}});
            TZEBFields k2 = Names({{"b", "K"}});
            auto ab = std::make_unique<TZEBAOJoin>(Leaf(ta, "a"), Leaf(tb, "b"),
                                                   TZEBJoinType::Inner, false, &k1, &k2, nullptr);
            TZEBFields t1 = Names({{"b", "T"}});
            TZEBFields t2 = Names({{"c", "T"}});
            // The left input is the join ab itself, so its renamed T column is the left key.
            TZEBAOJoin join(std::move(ab), Leaf(tc, "c"), type, false, &t1, &t2, nullptr);
            SelectAll(join);
            join.OpenResult(true, nullptr, nullptr);
            EXPECT_EQ(Result(join), expected);
            // The inner join's sorted result is merged with c on b.T without an ordered read.
            EXPECT_TRUE(join.Merged());
            EXPECT_FALSE(join.OrderRead());
        }
    }
}

// The names a join gives its columns, worked out the slow way: a taken name
// gets "_1" and then 2, 3, ... appended until no earlier column has it
// (ignoring case), hidden columns first, then all.
std::vector<std::string> DistinctNamesOneByOne(std::vector<std::string> names,
                                               const std::vector<bool>& hidden) {
    // Looks at all earlier names, ignoring case through rtl::SameText.
    const auto taken_before = [&](std::size_t i, const std::string& name) {
        for (std::size_t j = 0; j < i; ++j)
            if (rtl::SameText(names[j], name)) return true;
        return false;
    };
    // Numbers are appended to the built name rather than replacing the last one. So a taken "Id"
    // becomes "Id_1", then "Id_12" if that is taken too, then "Id_123".
    const auto make_unique = [&](std::size_t i) {
        if (!taken_before(i, names[i])) return;
        std::string built = names[i] + "_1";
        for (int number = 2; taken_before(i, built); ++number) built += std::to_string(number);
        names[i] = built;
    };
    // The loops start at 1 because the first column keeps its name. The hidden columns are renamed
    // first, against the names before them as they stand at that moment.
    for (std::size_t i = 1; i < names.size(); ++i)
        if (hidden[i]) make_unique(i);
    for (std::size_t i = 1; i < names.size(); ++i) make_unique(i);
    return names;
}

// A long chain of joins over tables whose column names repeat in other cases
// and collide with the names made for repeats: every level names its columns
// as the one-by-one rule does, a qualified name deep in the chain still finds
// its own table's column, and the chain joins its rows.
TEST_F(JoinOperator, ALongChainNamesItsColumnsAndFindsEachTablesOwnColumn) {
    // Rows with Ids 1..3 serve as the plain table at the levels that are not multiples of 3 (and
    // at level 0).
    const std::vector<Row> rows = {{1, 10, std::string("x"), {}, 5, {}},
                                   {2, 20, std::string("y"), {}, 6, {}},
                                   {3, 30, std::string("z"), {}, 7, {}}};
    const std::string plain = MakeTable("CHAIN_A", rows);
    // ID, k_1 and Id_12 match, ignoring case, the names the rule makes for repeated Id and K. This
    // forces the later stages of the numbering.
    auto odd = db.MakeTable("CHAIN_B");
    odd->FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
    odd->FieldDefs().Add("k_1", TFieldType::ftInteger);
    odd->FieldDefs().Add("Id_12", TFieldType::ftInteger);
    odd->CreateTable();
    odd->Open();
    for (int id = 1; id <= 3; ++id) {
        odd->Append();
        // Fields are set by position: ID, k_1, Id_12.
        odd->Fields()[0]->SetAsInteger(id);
        odd->Fields()[1]->SetAsInteger(id * 100);
        odd->Fields()[2]->SetAsInteger(id * 1000);
        odd->Post();
    }
    const std::string other = odd->TableName();
    // The leaves open the table again through datasets of their own.
    odd->Close();

    constexpr int kLevels = 24;
    // Each level wraps the chain so far as the left input, so the chain grows down its left side.
    std::unique_ptr<TZEBAO> chain = Leaf(plain, "t0");
    // The physical column names in chain order, extended by each level's table. They are fed to
    // the one-by-one rule for comparison.
    std::vector<std::string> physical = {"Id", "K", "T", "D", "N", "V"};
    for (int level = 1; level <= kLevels; ++level) {
        const std::string alias = "t" + std::to_string(level);
        // Every third level joins CHAIN_B, whose key column is spelled ID.
        const bool b = level % 3 == 0;
        // The previous level's Id meets this level's Id, and both run 1..3, so keyed levels pair
        // rows one to one.
        TZEBFields left = Names({{"t" + std::to_string(level - 1), "Id"}});
        TZEBFields right = Names({{alias, b ? "ID" : "Id"}});
        // Every fourth level is a cross join: its columns stay hidden.
        const bool keyed = level % 4 != 0;
        chain = std::make_unique<TZEBAOJoin>(std::move(chain), Leaf(b ? other : plain, alias),
                                             keyed ? TZEBJoinType::Inner : TZEBJoinType::Cross,
                                             false, keyed ? &left : nullptr,
                                             keyed ? &right : nullptr, nullptr);
        if (b) {
            for (const char* name : {"ID", "k_1", "Id_12"}) physical.push_back(name);
        } else {
            for (const char* name : {"Id", "K", "T", "D", "N", "V"}) physical.push_back(name);
        }
        std::vector<bool> hidden;
        std::vector<std::string> names;
        // The chain's current names and hidden flags are collected at every level, not only at the
        // end.
        for (std::int32_t i = 0; i < chain->FieldCount(); ++i) {
            hidden.push_back(chain->Field(i).Hidden);
            names.push_back(chain->Field(i).Name);
        }
        ASSERT_EQ(names, DistinctNamesOneByOne(physical, hidden)) << "level " << level;
    }

    // Each qualified name answers with its own table's column, however deep.
    std::int32_t start = 0;
    for (int level = 0; level <= kLevels; ++level) {
        // Level 0 is the plain table even though 0 % 3 == 0.
        const bool b = level % 3 == 0 && level > 0;
        std::vector<std::int32_t> positions;
        ASSERT_EQ(chain->FindFields(b ? "k_1" : "K", "t" + std::to_string(level), false, &positions,
                                    true, false),
                  1)
            << level;
        ASSERT_EQ(positions, (std::vector<std::int32_t>{start + 1})) << level;
        // Plain tables contribute 6 columns and CHAIN_B tables 3.
        start += b ? 3 : 6;
    }
    std::vector<std::int32_t> positions;
    // 25 tables minus the 8 CHAIN_B levels (3, 6, … 24) leave 17 plain tables with a column K.
    EXPECT_EQ(chain->FindFields("K", "", false, &positions, true, false), 17);

    // Cross joins at every fourth level multiply the three matching rows.
    TZEBFields select = Names({{"t0", "Id"}, {"t24", "Id_12"}});
    chain->BuildFieldList(select, 1, false);
    chain->OpenResult(true, nullptr, nullptr);
    // The keyed levels keep the three rows. Each of the six cross-join levels (4, 8, … 24)
    // multiplies by 3, giving 3 × 3^6 = 2187.
    EXPECT_EQ(chain->GetRecordCount(), 3 * 3 * 3 * 3 * 3 * 3 * 3);
}

// A leaf opened on an index of its own keeps that index, which the join's
// order does not replace: an index on the join field that is descending or
// ignores case gives an order the merge cannot walk.
TEST_F(JoinOperator, ALeafOnAnotherIndexOfTheJoinFieldIsReadForItsOrder) {
    // Ignoring case, a and A tie and keep the order they were stored in; the
    // case-sensitive comparison puts a before A.
    const std::vector<Row> rows_a = {{1, {}, "A", {}, {}, {}},
                                     {2, {}, "a", {}, {}, {}},
                                     {3, {}, "B", {}, {}, {}},
                                     {4, {}, "b", {}, {}, {}}};
    const std::vector<Row> rows_b = {{11, {}, "a", {}, {}, {}},
                                     {12, {}, "A", {}, {}, {}},
                                     {13, {}, "b", {}, {}, {}},
                                     {14, {}, "B", {}, {}, {}}};
    const std::string a = MakeTable("OwnA", rows_a);
    const std::string b = MakeTable("OwnB", rows_b);
    struct Case {
        const char* name;
        const char* descending;
        const char* case_insensitive;
    };
    // One index ignores case on T and one runs descending on T.
    for (const Case& index : {Case{"ByTextNoCase", "", "T"}, Case{"ByTextDown", "T", ""}}) {
        // This dataset exists only to add the index to a's table and remove it afterwards.
        zeb::TZEBTable table;
        table.SetDatabaseName(db.DatabaseName());
        table.SetTableName(a);
        table.AddIndex(index.name, "T", 0, index.descending, index.case_insensitive);
        for (TZEBJoinType type : {TZEBJoinType::Inner, TZEBJoinType::LeftOuter,
                                  TZEBJoinType::RightOuter, TZEBJoinType::FullOuter}) {
            SCOPED_TRACE(std::string(index.name) + ", type " +
                         std::to_string(static_cast<int>(type)));
            auto leaf = Leaf(a, "a");
            // The leaf is set to that index before the join is built, so the join finds it already
            // chosen.
            leaf->ResultTable().SetIndexName(index.name);
            TZEBFields left = Names({{"a", "T"}});
            TZEBFields right = Names({{"b", "T"}});
            TZEBAOJoin join(std::move(leaf), Leaf(b, "b"), type, false, &left, &right, nullptr);
            SelectAll(join);
            join.OpenResult(true, nullptr, nullptr);
            EXPECT_TRUE(join.OrderRead());
            const KeyChoice key{
                {{"T", "T"}}, [](const Row& x, const Row& y) { return Same(x.T, y.T); }, true};
            EXPECT_EQ(Result(join), Reference(rows_a, rows_b, type, &key, false));
        }
        // The index is removed, so the next case and later tests see the table without it.
        table.DeleteIndex(index.name);
    }
}

// ---- NATURAL --------------------------------------------------------------------------------

class NaturalJoin : public ::testing::Test {
  protected:
    NaturalJoin() : db(Kind::Memory) {}

    // Strings get width 10 and the other types 0. Values are given as text.
    std::string Table(const std::string& name,
                      const std::vector<std::pair<std::string, TFieldType>>& columns,
                      const std::vector<std::vector<std::string>>& rows) {
        auto table = db.MakeTable(name);
        for (const auto& [column, type] : columns)
            table->FieldDefs().Add(column, type, type == TFieldType::ftString ? 10 : 0);
        table->CreateTable();
        table->Open();
        for (const auto& row : rows) {
            table->Append();
            for (std::size_t i = 0; i < row.size(); ++i)
                if (!row[i].empty()) table->Fields()[static_cast<int>(i)]->SetAsString(row[i]);
            table->Post();
        }
        return table->TableName();
    }

    std::unique_ptr<TZEBAOTable> Leaf(const std::string& table_name) {
        auto dataset = std::make_unique<zeb::TZEBTable>();
        dataset->SetDatabaseName(db.DatabaseName());
        dataset->SetTableName(table_name);
        // No alias: the table is known by its own name.
        return std::make_unique<TZEBAOTable>(table_name, "", db.Component(), std::move(dataset));
    }

    testing_support::TableDatabase db;
};

TEST_F(NaturalJoin, PairsColumnsOfTheSameNameIgnoringCaseAndShowsBoth) {
    const std::string p =
        Table("P", {{"Probe", TFieldType::ftString}, {"Wert", TFieldType::ftInteger}},
              {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"", "4"}});
    const std::string q =
        Table("Q", {{"Ort", TFieldType::ftString}, {"PROBE", TFieldType::ftString}},
              {{"Nord", "A"}, {"Sued", "A"}, {"West", "c"}, {"Ost", ""}});
    struct Case {
        TZEBJoinType type;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {TZEBJoinType::Inner, {"A|1|Nord|A", "A|1|Sued|A"}},
        {TZEBJoinType::LeftOuter,
         {"A|1|Nord|A", "A|1|Sued|A", "B|2|NULL|NULL", "C|3|NULL|NULL", "NULL|4|NULL|NULL"}},
        {TZEBJoinType::FullOuter,
         {"A|1|Nord|A", "A|1|Sued|A", "B|2|NULL|NULL", "C|3|NULL|NULL", "NULL|4|NULL|NULL",
          "NULL|NULL|Ost|NULL", "NULL|NULL|West|c"}},
    };
    for (const Case& c : cases) {
        TZEBAOJoin join(Leaf(p), Leaf(q), c.type, true, nullptr, nullptr, nullptr);
        // Keyed, because the two inputs share a name when case is ignored.
        ASSERT_TRUE(join.Keyed());
        EXPECT_EQ(join.LeftJoinFields(), (std::vector<std::int32_t>{0}));
        // Field positions count across both inputs: P has two columns, so Q's second column PROBE
        // is 2 + 1 = 3.
        EXPECT_EQ(join.RightJoinFields(), (std::vector<std::int32_t>{3}));
        // Without a select list only the paired columns are selected.
        join.OpenResult(true, nullptr, nullptr);
        // PROBE becomes PROBE_1 because Probe, ignoring case, is already taken.
        EXPECT_EQ(FieldNames(join), (std::vector<std::string>{"Probe", "PROBE_1"}));
    }
    for (const Case& c : cases) {
        TZEBAOJoin join(Leaf(p), Leaf(q), c.type, true, nullptr, nullptr, nullptr);
        SelectAll(join);
        join.OpenResult(true, nullptr, nullptr);
        EXPECT_EQ(FieldNames(join), (std::vector<std::string>{"Probe", "Wert", "Ort", "PROBE_1"}));
        EXPECT_EQ(Result(join), c.rows) << static_cast<int>(c.type);
    }
}

TEST_F(NaturalJoin, WithoutCommonNamesEveryPairQualifies) {
    const std::string p = Table("P", {{"Probe", TFieldType::ftString}}, {{"A"}, {"B"}});
    const std::string q =
        Table("Q", {{"Ort", TFieldType::ftString}}, {{"Nord"}, {"Sued"}, {"West"}});
    for (TZEBJoinType type : {TZEBJoinType::Inner, TZEBJoinType::LeftOuter}) {
        TZEBAOJoin join(Leaf(p), Leaf(q), type, true, nullptr, nullptr, nullptr);
        // With no shared name there is no key, and every pair qualifies: 2 × 3 = 6 rows.
        EXPECT_FALSE(join.Keyed());
        SelectAll(join);
        join.OpenResult(true, nullptr, nullptr);
        EXPECT_EQ(Result(join), (Rows{"A|Nord", "A|Sued", "A|West", "B|Nord", "B|Sued", "B|West"}));
    }
}

// ---- Errors ---------------------------------------------------------------------------------

TEST_F(JoinOperator, BuildingRefusesJoinFieldsThatDoNotFit) {
    // Empty tables suffice, because each error here is raised while the join is constructed.
    const std::string a = MakeTable("EA", {});
    const std::string b = MakeTable("EB", {});
    struct Case {
        std::vector<std::pair<std::string, std::string>> left;
        std::vector<std::pair<std::string, std::string>> right;
        std::int32_t code;
        std::string message;
    };
    // The expected codes are 10330 for lists of different lengths, 10331 for a bad left field,
    // 10332 for a bad right field (with i its index) and 10334 for two fields of one table. The
    // ambiguous unqualified K reports FieldExists = 2; No1 = 1 and No2 = 5 are the positions of K
    // and V in a.
    const std::vector<Case> cases = {
        {{{"a", "K"}, {"a", "T"}},
         {{"b", "K"}},
         10330,
         "Error - different list lengths. L1 = 2, L2 = 1"},
        {{{"a", "Fehlt"}},
         {{"b", "K"}},
         10331,
         "Invalid field for join operation. Table name = 'a', FieldName = 'Fehlt', i = 0, "
         "FieldExists = 0"},
        // Unqualified, K names a field of either table.
        {{{"", "K"}},
         {{"b", "K"}},
         10331,
         "Invalid field for join operation. Table name = '', FieldName = 'K', i = 0, "
         "FieldExists = 2"},
        {{{"a", "K"}, {"a", "T"}},
         {{"b", "K"}, {"b", "Fehlt"}},
         10332,
         "Invalid field for join operation. Table name = 'b', FieldName = 'Fehlt', i = 1, "
         "FieldExists = 0"},
        {{{"a", "K"}},
         {{"a", "V"}},
         10334,
         "Both join fields are from the same table. Field1 = 'K', Field2 = 'V', No1 = 1, "
         "No2 = 5."},
    };
    for (const Case& c : cases) {
        const TZEBFields left = Names(c.left);
        const TZEBFields right = Names(c.right);
        std::string message;
        EXPECT_EQ(EngineErrorCode(
                      [&] {
                          TZEBAOJoin join(Leaf(a, "a"), Leaf(b, "b"), TZEBJoinType::Inner, false,
                                          &left, &right, nullptr);
                      },
                      &message),
                  c.code)
            << c.message;
        // The message carries the code again as a " - Native error: " suffix.
        EXPECT_EQ(message, c.message + " - Native error: " + std::to_string(c.code));
    }
    // A pair given right field first is turned round.
    const TZEBFields left = Names({{"b", "K"}});
    const TZEBFields right = Names({{"a", "N"}});
    TZEBAOJoin join(Leaf(a, "a"), Leaf(b, "b"), TZEBJoinType::LeftOuter, false, &left, &right,
                    nullptr);
    // The pair is swapped so that a.N (position 4) is on the left and b.K (6 + 1 = 7) on the
    // right.
    EXPECT_EQ(join.LeftJoinFields(), (std::vector<std::int32_t>{4}));
    EXPECT_EQ(join.RightJoinFields(), (std::vector<std::int32_t>{7}));
}

TEST_F(JoinOperator, KeysThatCannotBeComparedRaise10328) {
    auto dates = db.MakeTable("Dates");
    dates->FieldDefs().Add("Tag", TFieldType::ftDate);
    dates->CreateTable();
    dates->Open();
    dates->Append();
    dates->FieldByName("Tag")->SetAsDateTime(45000.0);
    dates->Post();
    auto flags = db.MakeTable("Flags");
    flags->FieldDefs().Add("Ok", TFieldType::ftBoolean);
    flags->CreateTable();
    flags->Open();
    flags->Append();
    flags->FieldByName("Ok")->SetAsBoolean(true);
    flags->Post();
    // Construction succeeds. The mismatch of date and boolean surfaces only when the join is
    // opened.
    auto join = Join(dates->TableName(), flags->TableName(), TZEBJoinType::Inner, {{"Tag", "Ok"}});
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { join->OpenResult(true, nullptr, nullptr); }, &message), 10328);
    // rfind with position 0 checks that the message begins with this text; the rest of it may
    // vary.
    EXPECT_EQ(message.rfind("Cannot compare values for fields: Tag, Ok. Error: ", 0), 0U)
        << message;
}

// ---- Cross-join count -----------------------------------------------------------------------

// A leaf that only claims a number of rows.
class CountedLeaf : public TZEBAO {
  public:
    // A TZEBAO without a dataset. Only its single hidden Integer field and its count exist.
    CountedLeaf(std::string name, std::int32_t count)
        : TZEBAO(nullptr, nullptr, std::move(name), {}), count_(count) {
        zeb::TZEBFieldLink& field = AddField();
        field.Name = "X";
        field.DataType = zeb::TZEBDataType::Integer;
        field.Hidden = true;
    }
    // The claimed count is all the join reads from this leaf.
    std::int32_t GetRecordCount() override { return count_; }

  private:
    std::int32_t count_;
};

TEST(JoinOperatorCount, CrossJoinCountIsTheProductClampedTo32Bits) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // The cases are 3 × 4 = 12, a zero side giving 0, 65536² = 2^32 which is clamped, 46341² which
    // lies just above the 32-bit maximum, and max × max which is also clamped.
    const std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> cases = {
        {3, 4, 12}, {0, 100000, 0}, {65536, 65536, kMax}, {46341, 46341, kMax}, {kMax, kMax, kMax}};
    for (const auto& [left, right, expected] : cases) {
        TZEBAOJoin join(std::make_unique<CountedLeaf>("L", left),
                        std::make_unique<CountedLeaf>("R", right), TZEBJoinType::Inner, false,
                        nullptr, nullptr, nullptr);
        // Built as Inner with no key fields, the join reports itself as Cross.
        EXPECT_EQ(join.JoinType(), TZEBJoinType::Cross);
        EXPECT_EQ(join.GetRecordCount(), expected) << left << " x " << right;
    }
}

}  // namespace query_join_operator_test
