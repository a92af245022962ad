// The rows an operator copies into its result: NULLs, texts that fill their
// field, fields read by physical and by visible number, the sides of a UNION
// ALL of different widths, a memo that takes the dataset's way, and an INTO
// target of the user's. Every value must arrive as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "tests/engine/frontend/components/table_database_fixture.h"

namespace query_result_copy_test {

using db::TFieldType;
using testing_support::Kind;
using testing_support::TableDatabase;
using Rows = std::vector<std::string>;

const std::string kForty = "abcdefghijABCDEFGHIJabcdefghijABCDEFGHIJ";
const std::string kTwenty = "twenty chars exactly";

// A(ID, T1, T7, T8, T40, F, M) and B(ID, AID, W, N): texts of every width,
// filled to the last character or NULL; B has rows without a partner in A
// and one without a key.
class ResultCopy : public ::testing::TestWithParam<Kind> {
  protected:
    ResultCopy() : db(GetParam()) {
        const rtl::Variant null = rtl::Variant::Null();
        a_ = db.MakeFilledTable("A",
                                {{"ID", TFieldType::ftInteger, 0, true},
                                 {"T1", TFieldType::ftString, 1},
                                 {"T7", TFieldType::ftString, 7},
                                 {"T8", TFieldType::ftString, 8},
                                 {"T40", TFieldType::ftString, 40},
                                 {"F", TFieldType::ftFloat},
                                 {"M", TFieldType::ftMemo}},
                                {{1, "x", "seven77", "eight888", kForty, 1.5, "memo one"},
                                 {2, null, "s", null, "z", null, null},
                                 {3, "y", null, "e", null, -2.25, std::string(3000, 'm')},
                                 {4, null, null, null, null, null, null}})
                 ->TableName();
        b_ = db.MakeFilledTable("B",
                                {{"ID", TFieldType::ftInteger, 0, true},
                                 {"AID", TFieldType::ftInteger},
                                 {"W", TFieldType::ftString, 20},
                                 {"N", TFieldType::ftInteger}},
                                {{10, 1, "w-ten", 5},
                                 {11, 1, null, null},
                                 {12, 3, kTwenty, 7},
                                 {13, 9, "orphan", 1},
                                 {14, null, "nokey", 2}})
                 ->TableName();
        query.SetDatabaseName(db.DatabaseName());
    }
    ~ResultCopy() override { query.Disconnect(); }

    std::string Text(const std::string& text) const {
        std::string out = text;
        for (const auto& [from, to] : {std::pair{"{A}", a_}, std::pair{"{B}", b_}}) {
            for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from))
                out.replace(at, 3, to);
        }
        return out;
    }

    static Rows Read(db::TDataSet& data) {
        Rows rows;
        for (data.First(); !data.Eof(); data.Next()) {
            std::string row;
            for (int i = 0; i < data.FieldCount(); ++i)
                row += (i ? "|" : "") + data.Fields()[i]->AsString();
            rows.push_back(row);
        }
        return rows;
    }

    Rows Run(const std::string& text) {
        query.Close();
        query.SQL().SetText(Text(text));
        query.Open();
        return Read(query);
    }

    static Rows Sorted(Rows rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    TableDatabase db;
    std::string a_;
    std::string b_;
    zeb::TZEBQuery query;
};

INSTANTIATE_TEST_SUITE_P(Tables, ResultCopy, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(ResultCopy, JoinsCopyEveryValueWithItsNullsAndFullWidthTexts) {
    struct Case {
        const char* sql;
        Rows rows;
    };
    const std::vector<Case> cases = {
        // The side without a partner is NULL in every field.
        {"SELECT a.ID, a.T1, a.T7, a.T8, a.T40, a.F, b.ID, b.W, b.N FROM {A} a LEFT JOIN {B} b "
         "ON b.AID = a.ID",
         {"1|x|seven77|eight888|" + kForty + "|1.5|10|w-ten|5",
          "1|x|seven77|eight888|" + kForty + "|1.5|11||", "2||s||z||||",
          "3|y||e||-2.25|12|" + kTwenty + "|7", "4||||||||"}},
        {"SELECT a.T8, b.W FROM {A} a RIGHT JOIN {B} b ON b.AID = a.ID",
         {"eight888|w-ten", "eight888|", "e|" + kTwenty, "|orphan", "|nokey"}},
        // A derived table shows its fields in another order than it stores
        // them.
        {"SELECT a.T7, d.W, d.N FROM {A} a JOIN (SELECT N, W, AID FROM {B} WHERE N > 1) d "
         "ON d.AID = a.ID",
         {"seven77|w-ten|5", "|" + kTwenty + "|7"}},
        // A memo is copied through the dataset, beside the other fields.
        {"SELECT a.ID, a.M, b.W FROM {A} a JOIN {B} b ON b.AID = a.ID",
         {"1|memo one|w-ten", "1|memo one|", "3|" + std::string(3000, 'm') + "|" + kTwenty}},
        {"SELECT DISTINCT a.T8, b.N FROM {A} a LEFT JOIN {B} b ON b.AID = a.ID",
         {"eight888|5", "eight888|", "|", "e|7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Sorted(Run(c.sql)), Sorted(c.rows));
    }
}

TEST_P(ResultCopy, UnionAllOfSidesOfDifferentWidthsKeepsEachValueInItsPlace) {
    // The first column is 8 characters on the left, 20 in the middle and 1
    // on the right: each side's values land whole, in the order given.
    EXPECT_EQ(Run("SELECT T8, ID FROM {A} UNION ALL SELECT W, N FROM {B} UNION ALL "
                  "SELECT T1, ID FROM {A}"),
              (Rows{"eight888|1", "|2", "e|3", "|4", "w-ten|5", "|", kTwenty + "|7", "orphan|1",
                    "nokey|2", "x|1", "|2", "y|3", "|4"}));
    EXPECT_EQ(Run("SELECT T40, F FROM {A} WHERE ID < 3 UNION ALL SELECT W, N FROM {B} WHERE ID > "
                  "11"),
              (Rows{kForty + "|1.5", "z|", kTwenty + "|7", "orphan|1", "nokey|2"}));
}

// A join's result holds the columns it shows and those its ORDER BY sorts
// by; the keys and columns its conditions read are not kept. Each of these
// must still reach the rows: sorting by columns that are not shown (TOP
// included), a condition over both sides, a derived table over such a join
// and a count of its rows.
TEST_P(ResultCopy, AJoinKeepsWhatItShowsAndWhatItSortsBy) {
    struct Case {
        const char* sql;
        Rows rows;
        bool ordered;
    };
    const std::vector<Case> cases = {
        {"SELECT b.W FROM {A} a JOIN {B} b ON b.AID = a.ID ORDER BY a.F, b.ID DESC",
         {kTwenty, "", "w-ten"},
         true},
        {"SELECT TOP 2 b.W FROM {A} a JOIN {B} b ON b.AID = a.ID ORDER BY b.ID DESC",
         {kTwenty, ""},
         true},
        {"SELECT a.T7 FROM {A} a JOIN {B} b ON b.AID = a.ID WHERE b.N > a.F",
         {"seven77", ""},
         false},
        {"SELECT d.W FROM (SELECT b.W, a.F FROM {A} a JOIN {B} b ON b.AID = a.ID) d "
         "WHERE d.F > 0",
         {"w-ten", ""},
         false},
        {"SELECT COUNT(*) FROM (SELECT a.ID FROM {A} a JOIN {B} b ON b.AID = a.ID) d", {"3"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const Rows rows = Run(c.sql);
        EXPECT_EQ(c.ordered ? rows : Sorted(rows), c.ordered ? c.rows : Sorted(c.rows));
        EXPECT_EQ(query.FieldCount(), 1);
    }
}

TEST_P(ResultCopy, AJoinIntoAUsersTableWritesTheSameRows) {
    const std::string target = db.Table("Ziel");
    Run("SELECT a.ID, a.T40, a.M, b.W, b.N INTO " + target +
        " FROM {A} a LEFT JOIN {B} b ON b.AID = a.ID");
    zeb::TZEBTable kept;
    kept.SetDatabaseName(db.DatabaseName());
    kept.SetTableName(target);
    kept.Open();
    EXPECT_EQ(Sorted(Read(kept)),
              Sorted({"1|" + kForty + "|memo one|w-ten|5", "1|" + kForty + "|memo one||", "2|z|||",
                      "3||" + std::string(3000, 'm') + "|" + kTwenty + "|7", "4||||"}));
    kept.Close();
}

}  // namespace query_result_copy_test
