// SELECT statements end to end through the query component: the parse shapes
// of the grammar, the operator tree they build, and the rows they return
// from real tables (MEMORY and disk).

#include "engine/frontend/sql/sql_select.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/engine/frontend/sql/sql_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/engine/shared_file_connections.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/temp_dir.h"

namespace sql_select_test {

using db::TFieldType;
using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBQuery;
using Rows = std::vector<std::string>;

// Proben(ID, Name, Code) and Werte(ID, ProbeID, Wert): three samples, their
// readings; sample 3 has none, reading 6 belongs to no sample.
class SQLSelect : public ::testing::TestWithParam<Kind> {
  protected:
    SQLSelect() : db(GetParam()) {
        const auto proben = db.MakeFilledTable(
            "Proben",
            {{"ID", TFieldType::ftInteger, 0, true},
             {"Name", TFieldType::ftString, 10},
             {"Code", TFieldType::ftInteger}},
            {{1, "Stahl", 10}, {2, "Alu", 20}, {3, "Holz", rtl::Variant::Null()}});
        proben_ = proben->TableName();
        const auto werte = db.MakeFilledTable(
            "Werte",
            {{"ID", TFieldType::ftInteger, 0, true},
             {"ProbeID", TFieldType::ftInteger},
             {"Wert", TFieldType::ftFloat}},
            {{1, 1, 1.5}, {2, 1, 2.5}, {3, 2, 4.0}, {4, 1, 3.0}, {5, 2, 6.0}, {6, 9, 7.0}});
        werte_ = werte->TableName();
        query.SetDatabaseName(db.DatabaseName());
    }
    ~SQLSelect() override { query.Disconnect(); }

    // The text with P for the sample table and W for the readings.
    std::string Text(std::string text) const {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool word_start =
                i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]));
            const bool word_end =
                i + 1 == text.size() || !std::isalnum(static_cast<unsigned char>(text[i + 1]));
            if (word_start && word_end && text[i] == 'P') {
                out += proben_;
            } else if (word_start && word_end && text[i] == 'W') {
                out += werte_;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    // The header, then the rows as "v1,v2,...".
    Rows Run(const std::string& text) {
        query.Close();
        query.SQL().SetText(Text(text));
        query.Open();
        Rows rows;
        std::string header;
        for (int i = 0; i < query.FieldCount(); ++i)
            header += (i ? "," : "") + query.Fields()[i]->FieldName();
        rows.push_back(header);
        for (query.First(); !query.Eof(); query.Next()) {
            std::string row;
            for (int i = 0; i < query.FieldCount(); ++i)
                row += (i ? "," : "") + query.Fields()[i]->AsString();
            rows.push_back(row);
        }
        return rows;
    }

    std::int32_t Error(const std::string& text, std::string* message = nullptr) {
        query.Close();
        query.SQL().SetText(Text(text));
        return EngineErrorCode([&] { query.Open(); }, message);
    }

    TableDatabase db;
    std::string proben_;
    std::string werte_;
    TZEBQuery query;
};

INSTANTIATE_TEST_SUITE_P(Tables, SQLSelect, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(SQLSelect, ProjectionConditionsAndOrder) {
    EXPECT_EQ(Run("SELECT * FROM P ORDER BY Name"),
              (Rows{"ID,Name,Code", "2,Alu,20", "3,Holz,", "1,Stahl,10"}));
    EXPECT_EQ(Run("SELECT Name, ID FROM P WHERE Code > 10 OR Code IS NULL ORDER BY 2 DESC"),
              (Rows{"Name,ID", "Holz,3", "Alu,2"}));
    EXPECT_EQ(Run("SELECT ID AS Nr, ID FROM P WHERE ID < 3"), (Rows{"Nr,ID_1", "1,1", "2,2"}));
    // A repeated column gets a name of its own.
    EXPECT_EQ(Run("SELECT ID, ID FROM P WHERE ID = 1"), (Rows{"ID,ID_1", "1,1"}));
    EXPECT_EQ(Run("SELECT ID * 2 AS Doppelt FROM P WHERE ID = 2"), (Rows{"Doppelt", "4"}));
    // An empty computed text still makes a column.
    EXPECT_EQ(Run("SELECT '' AS Leer, ID FROM P WHERE ID = 1"), (Rows{"Leer,ID", ",1"}));
    // An alias of the select list stands for its field in WHERE.
    EXPECT_EQ(Run("SELECT Name AS N FROM P WHERE N = 'Alu'"), (Rows{"N", "Alu"}));
    EXPECT_EQ(Run("SELECT DISTINCT ProbeID FROM W ORDER BY ProbeID"),
              (Rows{"ProbeID", "1", "2", "9"}));
}

TEST_P(SQLSelect, RepeatedColumnsOfSeveralTablesAreShownUnderNamesOfTheirOwn) {
    // The second table's ID is shown as ID_1: a repeated column takes the
    // next name no other column is shown under.
    const std::vector<std::pair<std::string, Rows>> cases = {
        {"SELECT P.ID, W.ID FROM P, W WHERE P.ID = 1 AND W.ID = 3", {"ID,ID_1", "1,3"}},
        {"SELECT P.ID, W.ID, P.ID FROM P, W WHERE P.ID = 1 AND W.ID = 3",
         {"ID,ID_1,ID_2", "1,3,1"}},
        {"SELECT P.ID, P.ID, W.ID FROM P, W WHERE P.ID = 1 AND W.ID = 3",
         {"ID,ID_1,ID_2", "1,1,3"}},
        {"SELECT W.ID, P.ID, W.ID, P.ID FROM P, W WHERE P.ID = 1 AND W.ID = 3",
         {"ID,ID_1,ID_2,ID_3", "3,1,3,1"}},
        {"SELECT P.ID, W.ID, P.ID FROM P JOIN W ON W.ProbeID = P.ID WHERE W.ID = 3",
         {"ID,ID_1,ID_2", "2,3,2"}},
        {"SELECT P.ID, W.ID, P.ID FROM P LEFT JOIN W ON W.ProbeID = P.ID WHERE P.ID = 3",
         {"ID,ID_1,ID_2", "3,,3"}},
        // A name given in the statement stays the column's, made distinct
        // where another column came first.
        {"SELECT P.ID, W.ID, P.ID AS ID_1 FROM P, W WHERE P.ID = 1 AND W.ID = 3",
         {"ID,ID_1,ID_1_1", "1,3,1"}},
        {"SELECT P.ID + 1 AS ID_1, W.ID FROM P, W WHERE P.ID = 1 AND W.ID = 3", {"ID_1,ID", "2,3"}},
        {"SELECT P.ID, W.ID, P.ID, COUNT(*) AS N FROM P, W WHERE P.ID = 1 AND W.ID = 3 "
         "GROUP BY P.ID, W.ID",
         {"ID,ID_1,ID_2,N", "1,3,1,1"}},
    };
    for (const auto& [text, rows] : cases) EXPECT_EQ(Run(text), rows) << text;
}

TEST_P(SQLSelect, EqualsNullIsTrueForNullValuesInThisDialect) {
    // A field compared with a NULL constant or parameter compares NULL-lowest:
    // it holds exactly for the NULL values (standard SQL: never).
    EXPECT_EQ(Run("SELECT Name FROM P WHERE Code = NULL"), (Rows{"Name", "Holz"}));
    query.Close();
    query.SQL().SetText(Text("SELECT Name FROM P WHERE Code = :c"));
    query.Params().ParamByName("c").SetDataType(TFieldType::ftInteger);
    query.Params().ParamByName("c").Clear();
    query.Open();
    EXPECT_EQ(query.RecordCount(), 1);
    // Between two fields the comparison is strict.
    EXPECT_EQ(Run("SELECT p.ID FROM P p, P q WHERE p.ID = q.ID AND p.Code = q.Code ORDER BY 1"),
              (Rows{"ID", "1", "2"}));
}

TEST_P(SQLSelect, TopCountsAndStartRow) {
    EXPECT_EQ(Run("SELECT TOP 2 ID FROM W ORDER BY ID"), (Rows{"ID", "1", "2"}));
    // TOP count, start row.
    EXPECT_EQ(Run("SELECT TOP 2, 3 ID FROM W ORDER BY ID"), (Rows{"ID", "3", "4"}));
    EXPECT_EQ(Run("SELECT TOP 1, 2 ID FROM W WHERE ProbeID = 1 ORDER BY ID"), (Rows{"ID", "2"}));
}

TEST_P(SQLSelect, JoinsOfSamplesAndReadings) {
    // Comma join with the equality in WHERE: an inner join.
    EXPECT_EQ(Run("SELECT p.Name, w.Wert FROM P p, W w WHERE p.ID = w.ProbeID AND w.Wert > 2 "
                  "ORDER BY w.Wert"),
              (Rows{"Name,Wert", "Stahl,2.5", "Stahl,3", "Alu,4", "Alu,6"}));
    EXPECT_EQ(Run("SELECT p.Name, w.ID FROM P p JOIN W w ON p.ID = w.ProbeID WHERE p.ID = 2 "
                  "ORDER BY w.ID"),
              (Rows{"Name,ID", "Alu,3", "Alu,5"}));
    // Without the equality the comma join is a cross join.
    EXPECT_EQ(Run("SELECT COUNT(*) AS n FROM P, W"), (Rows{"n", "18"}));
    const Rows left =
        Run("SELECT p.ID, w.ID FROM P p LEFT JOIN W w ON p.ID = w.ProbeID "
            "ORDER BY 1, 2");
    ASSERT_EQ(left.size(), 7U);
    EXPECT_EQ(left[1], "1,1");
    EXPECT_EQ(left.back(), "3,");  // the sample without readings, once
}

TEST_P(SQLSelect, ConditionsOverBothSidesOfAJoinReadFieldsNotSelected) {
    // The join evaluates these itself, from fields of its inputs that the
    // select list does not show.
    EXPECT_EQ(
        Run("SELECT p.ID FROM P p, W w WHERE p.ID = w.ProbeID AND (p.Code > 10 OR w.Wert > 5)"),
        (Rows{"ID", "2", "2"}));
    EXPECT_EQ(
        Run("SELECT w.ID FROM P p JOIN W w ON p.ID = w.ProbeID AND (p.Code > 10 OR w.Wert < 2) "
            "ORDER BY 1"),
        (Rows{"ID", "1", "3", "5"}));
}

TEST_P(SQLSelect, OrderByColumnsNamedAlikeAndColumnNumbers) {
    // Two columns called ID: the number picks the one it counts to.
    EXPECT_EQ(Run("SELECT p.ID, w.ID FROM P p JOIN W w ON p.ID = w.ProbeID ORDER BY 2 DESC"),
              (Rows{"ID,ID_1", "2,5", "1,4", "2,3", "1,2", "1,1"}));
    EXPECT_EQ(Run("SELECT w.ID, p.ID FROM P p JOIN W w ON p.ID = w.ProbeID ORDER BY 2, 1"),
              (Rows{"ID,ID_1", "1,1", "2,1", "4,1", "3,2", "5,2"}));
    // By name the qualifier picks it; the result still sorts by that column.
    EXPECT_EQ(Run("SELECT p.ID, w.ID FROM P p JOIN W w ON p.ID = w.ProbeID ORDER BY w.ID"),
              (Rows{"ID,ID_1", "1,1", "1,2", "2,3", "1,4", "2,5"}));
    EXPECT_EQ(Run("SELECT TOP 2 p.ID, w.ID FROM P p JOIN W w ON p.ID = w.ProbeID ORDER BY 2 DESC"),
              (Rows{"ID,ID_1", "2,5", "1,4"}));
    // The columns of a query expression by number.
    EXPECT_EQ(Run("SELECT ID FROM P WHERE ID = 3 UNION SELECT ProbeID FROM W ORDER BY 1 DESC"),
              (Rows{"ID", "9", "3", "2", "1"}));
    EXPECT_EQ(Error("SELECT ID FROM P UNION SELECT ProbeID FROM W ORDER BY 2"), 20243);
}

TEST_P(SQLSelect, GroupingAndAggregates) {
    EXPECT_EQ(Run("SELECT ProbeID, COUNT(*) AS n, AVG(Wert) AS m, MIN(Wert) AS lo, MAX(Wert) AS hi "
                  "FROM W GROUP BY ProbeID"),
              (Rows{"ProbeID,n,m,lo,hi", "1,3,2.33333333333333,1.5,3", "2,2,5,4,6", "9,1,7,7,7"}));
    // COUNT(*) without GROUP BY is one group, also over no rows.
    EXPECT_EQ(Run("SELECT COUNT(*) AS n FROM W"), (Rows{"n", "6"}));
    EXPECT_EQ(Run("SELECT COUNT(*) AS n, SUM(Wert) AS s FROM W WHERE ID > 100"),
              (Rows{"n,s", "0,"}));
    EXPECT_EQ(Run("SELECT ProbeID, COUNT(*) AS n FROM W GROUP BY ProbeID HAVING COUNT(*) > 1"),
              (Rows{"ProbeID,n", "1,3", "2,2"}));
}

TEST_P(SQLSelect, QueryExpressions) {
    // INTERSECT binds tighter than UNION.
    EXPECT_EQ(Run("SELECT ID FROM P UNION SELECT ProbeID FROM W INTERSECT SELECT ID FROM P"),
              (Rows{"ID", "1", "2", "3"}));
    // The final ORDER BY sorts the whole union.
    EXPECT_EQ(Run("SELECT ID FROM P WHERE ID = 3 UNION SELECT ProbeID FROM W ORDER BY ID DESC"),
              (Rows{"ID", "9", "3", "2", "1"}));
    EXPECT_EQ(Run("SELECT ProbeID FROM W EXCEPT SELECT ID FROM P"), (Rows{"ProbeID", "9"}));
    EXPECT_EQ(Run("SELECT ProbeID FROM W MINUS SELECT ID FROM P"), (Rows{"ProbeID", "9"}));
    EXPECT_EQ(Run("SELECT ID FROM P UNION ALL SELECT ID FROM P").size(), 7U);
}

TEST_P(SQLSelect, ChainsOfUnionAllKeepEveryRowInOrder) {
    // Each UNION ALL takes over the rows of the one before; where a later
    // part has wider fields, or an order is asked for, the rows are copied.
    EXPECT_EQ(Run("SELECT ID, Name FROM P UNION ALL SELECT ProbeID, 'x' FROM W WHERE ID < 3 "
                  "UNION ALL SELECT ID, Name FROM P WHERE ID = 2 UNION ALL "
                  "SELECT Code, 'a much longer text' FROM P WHERE ID = 1"),
              (Rows{"ID,Name", "1,Stahl", "2,Alu", "3,Holz", "1,x", "1,x", "2,Alu",
                    "10,a much longer text"}));
    EXPECT_EQ(Run("SELECT ID FROM P UNION ALL SELECT ProbeID FROM W UNION ALL SELECT ID FROM P "
                  "ORDER BY ID DESC")
                  .size(),
              13U);
    EXPECT_EQ(Run("SELECT COUNT(*) AS n FROM (SELECT ID FROM P UNION ALL SELECT ID FROM W UNION "
                  "ALL SELECT ID FROM W) x"),
              (Rows{"n", "15"}));
    EXPECT_EQ(Run("SELECT ID FROM P UNION ALL SELECT ID FROM P UNION SELECT ProbeID FROM W"),
              (Rows{"ID", "1", "2", "3", "9"}));
}

TEST_P(SQLSelect, SubSelects) {
    EXPECT_EQ(Run("SELECT Name FROM P WHERE ID IN (SELECT ProbeID FROM W WHERE Wert > 3) "
                  "ORDER BY Name"),
              (Rows{"Name", "Alu"}));
    EXPECT_EQ(Run("SELECT Name FROM P WHERE EXISTS (SELECT * FROM W WHERE W.ProbeID = P.ID) "
                  "ORDER BY Name"),
              (Rows{"Name", "Alu", "Stahl"}));
    EXPECT_EQ(Run("SELECT x.n FROM (SELECT COUNT(*) AS n FROM W) x"), (Rows{"n", "6"}));
}

// A self-contained sub-select steps its table's rows straight into the
// table's record and holds an integer column as plain numbers: each computed
// value must read the row reached (a MEMO too), a condition of its own the
// same row, and IN, NOT IN with a NULL and ALL must answer from the numbers
// as the correlated twin does, which reads through a result table. No
// expected rows: as the twin.
TEST_P(SQLSelect, SubSelectsReadingTheirRowsInPlaceSeeEachRow) {
    const auto notes = db.MakeFilledTable(
        "Notizen",
        {{"ID", TFieldType::ftInteger, 0, true},
         {"Text", TFieldType::ftMemo},
         {"Gruppe", TFieldType::ftInteger}},
        {{1, "a", 1}, {2, "bb", 2}, {3, "ccc", 1}, {4, "ddddd", rtl::Variant::Null()}});
    const std::string n = notes->TableName();
    const std::vector<std::pair<std::string, Rows>> cases = {
        {"SELECT ID FROM W WHERE ID IN (SELECT LENGTH(Text) FROM " + n + " z{c}) ORDER BY ID",
         {"ID", "1", "2", "3", "5"}},
        {"SELECT ID FROM W WHERE ID IN (SELECT z.ID + z.Gruppe FROM " + n +
             " z WHERE z.Gruppe IS NOT NULL{c}) ORDER BY ID",
         {"ID", "2", "4"}},
        {"SELECT ID FROM W WHERE ID NOT IN (SELECT z.ID * 2 FROM " + n +
             " z WHERE z.ID + 0 > 1{c}) ORDER BY ID",
         {"ID", "1", "2", "3", "5"}},
        // A float probe among integers.
        {"SELECT ID FROM W WHERE Wert IN (SELECT z.ID + 1 FROM " + n + " z{c}) ORDER BY ID",
         {"ID", "3", "4"}},
        {"SELECT ID FROM W WHERE ID > ALL (SELECT z.Gruppe + 1 FROM " + n +
             " z WHERE z.Gruppe IS NOT NULL{c}) ORDER BY ID",
         {"ID", "4", "5", "6"}},
        {"SELECT ID FROM W WHERE ID < ANY (SELECT z.Gruppe * 2 FROM " + n + " z{c}) ORDER BY ID",
         {"ID", "1", "2", "3"}},
        {"SELECT ID FROM W WHERE ID NOT IN (SELECT z.Gruppe + 0 FROM " + n + " z{c}) ORDER BY ID",
         {}},
        // A NULL probe finds the NULL the column holds.
        {"SELECT ID FROM P WHERE Code IN (SELECT z.Gruppe * 10 FROM " + n + " z{c}) ORDER BY ID",
         {"ID", "1", "2", "3"}},
    };
    for (const auto& [text, expected] : cases) {
        Rows answers[2];
        for (int twin = 0; twin < 2; ++twin) {
            std::string statement = text;
            std::string filter;
            // The outer table: "SELECT ID FROM " and its letter.
            const std::string outer = statement.substr(15, 1);
            if (twin == 1)
                filter = (statement.find(" z WHERE ") == std::string::npos ? " WHERE" : " AND") +
                         std::string(" z.ID <> -") + outer + ".ID";
            statement.replace(statement.find("{c}"), 3, filter);
            SCOPED_TRACE(statement);
            answers[twin] = Run(statement);
            if (!expected.empty()) {
                EXPECT_EQ(answers[twin], expected);
            }
        }
        EXPECT_EQ(answers[0], answers[1]) << text;
    }
}

TEST_P(SQLSelect, SubSelectsNestedDeepAnswerAsShallowOnes) {
    std::string in_chain = "SELECT ProbeID FROM W WHERE Wert > 3";
    std::string id_chain = "SELECT ID FROM W WHERE Wert > 3";
    std::string scalar = "SELECT MAX(Wert) FROM W";
    for (int level = 0; level < 12; ++level) {
        in_chain = "SELECT ProbeID FROM W WHERE ProbeID IN (" + in_chain + ")";
        id_chain = "SELECT ID FROM W WHERE ID IN (" + id_chain + ")";
        scalar = "SELECT (" + scalar + ") FROM P WHERE ID = 1";
    }
    EXPECT_EQ(Run("SELECT Name FROM P WHERE ID IN (" + in_chain + ")"), (Rows{"Name", "Alu"}));
    EXPECT_EQ(Run("SELECT ID, (" + scalar + ") AS m FROM P ORDER BY ID"),
              (Rows{"ID,m", "1,7", "2,7", "3,7"}));
    // A correlated sub-select around the self-contained chain.
    EXPECT_EQ(Run("SELECT Name FROM P WHERE EXISTS (SELECT * FROM W WHERE W.ProbeID = P.ID AND "
                  "W.ID IN (" +
                  id_chain + ")) ORDER BY Name"),
              (Rows{"Name", "Alu"}));
}

TEST_P(SQLSelect, IntoAndLiveResults) {
    const std::string copy = db.Table("Kopie");
    Run("SELECT * INTO " + copy + " FROM W WHERE ProbeID = 1");
    zeb::TZEBTable kept;
    kept.SetDatabaseName(db.DatabaseName());
    kept.SetTableName(copy);
    kept.Open();
    EXPECT_EQ(kept.RecordCount(), 3);
    kept.Close();

    // INTO MEMORY makes an in-memory table whatever the query's database.
    const std::string memory_copy = "SelInto" + std::to_string(static_cast<int>(GetParam()));
    Run("SELECT * INTO MEMORY " + memory_copy + " FROM P");
    zeb::TZEBTable in_memory;
    in_memory.SetDatabaseName("MEMORY");
    in_memory.SetTableName(memory_copy);
    in_memory.Open();
    EXPECT_EQ(in_memory.RecordCount(), 3);
    in_memory.Close();
    in_memory.DeleteTable();

    // One table with RequestLive is editable; a join is read-only.
    query.Close();
    query.SetRequestLive(true);
    Run("SELECT * FROM P");
    EXPECT_FALSE(query.ReadOnly());
    Run("SELECT p.ID FROM P p, W w WHERE p.ID = w.ProbeID");
    EXPECT_TRUE(query.ReadOnly());
    query.Close();
    query.SetRequestLive(false);
    Run("SELECT * FROM P");
    EXPECT_TRUE(query.ReadOnly());
}

TEST_P(SQLSelect, ErrorsOfTheStatement) {
    struct Case {
        const char* text;
        std::int32_t code;
    };
    const Case cases[] = {
        {"SELECT ID FROM P ORDER BY 9", 20243},
        {"SELECT ID FROM P WHERE Z.ID = 1", 30144},  // a table not in FROM
        {"SELECT ID FROM P ORDER BY Nichts", 30195},
        {"SELECT ID P WHERE", 30184},
        {"SELECT TOP x ID FROM P", 30158},
        {"SELECT TOP 1, FROM P", 30159},
        {"SELECT * INTO t FROM P UNION SELECT * FROM W", 20272},
        {"SELECT * FROM P CROSS P", 30168},
        {"SELECT * FROM P LEFT WHERE", 30175},
        {"SELECT * FROM P JOIN W USING ID", 30167},
        {"SELECT * FROM P GROUP ID", 30185},
        {"SELECT * FROM P GROUP BY ID + 1", 10409},
        {"SELECT * FROM P ORDER ID", 30188},
        {"SELECT * FROM P UNION CORRESPONDING BY ID SELECT * FROM W", 30193},
        {"SELECT * FROM P UNION DELETE", 30194},
        {"SELECT * FROM P p JOIN W w USING (Name)", 10332},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string message;
        EXPECT_EQ(Error(c.text, &message), c.code) << message;
    }
}

// Two connections of one process on one multi-user file: a SELECT of the
// second one meets the first one's commit lock. Opening its table already
// reads, so it waits as the file's retry policy says (through the
// environment's sleeper) and reads the committed rows once the commit ends;
// a commit that never ends gives "Table is locked" and leaves nothing held.
// The rounds of the statement's own read locks are the query's policy.
TEST(SQLSelectLocks, ASelectWaitsForAnotherConnectionsCommit) {
    testing_support::SharedFileConnections files("sqllock");
    zeb::TZEBDatabase& writer = files.writer;
    zeb::TZEBDatabase& reader = files.reader;
    zeb::TZEBTable holder;
    holder.SetDatabaseName(writer.DatabaseName());
    holder.SetTableName("Messung");
    holder.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
    holder.CreateTable();
    holder.Open();
    holder.Append();
    holder.FieldByName("ID")->SetAsInteger(7);
    holder.Post();

    TZEBQuery query;
    query.SetDatabaseName(reader.DatabaseName());
    query.SQL().SetText("SELECT ID FROM Messung");
    testing_support::FakeSleeper rounds;
    zeb::TZEBLockRetryPolicy policy;
    policy.LeafTries = 1;
    policy.LeafDelayMs = 0;
    policy.Rounds = 3;
    policy.Sleeper = &rounds;
    query.SetLockRetryPolicy(policy);

    ASSERT_TRUE(holder.Cursor()->LockTable(zeb::TZEBTableLockType::Commit, 1, 0, false));
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { query.Open(); }, &message), 10303);
    EXPECT_NE(message.find("Table is locked"), std::string::npos) << message;
    EXPECT_FALSE(query.Active());

    // The commit ends while the reader waits.
    files.env.sleeper.OnSleep([&](std::uint32_t) {
        holder.Cursor()->UnlockTable(zeb::TZEBTableLockType::Commit, false);
    });
    query.Open();
    EXPECT_EQ(query.RecordCount(), 1);
    EXPECT_TRUE(rounds.Calls().empty());  // no round of the statement's own was needed
    query.Close();
    // Nothing of the SELECT stays locked.
    EXPECT_TRUE(holder.Cursor()->LockTable(zeb::TZEBTableLockType::Commit, 1, 0, false));
    EXPECT_TRUE(holder.Cursor()->UnlockTable(zeb::TZEBTableLockType::Commit, false));
    files.env.sleeper.OnSleep(nullptr);
    holder.Close();
    reader.Close();
    writer.Close();
}

TEST(SQLSelectParse, ShapesOfTheGrammar) {
    testing_support::FakeQuery query;
    const auto parse = [&](const char* text) {
        auto lexer = std::make_unique<zeb::TZEBLexer>(text, nullptr);
        lexer->NextCommand();
        auto statement = zeb::TZEBSQLCommand::Create<zeb::TZEBSQLUnion>(*lexer, query);
        return std::make_pair(std::move(lexer), std::move(statement));
    };
    using Ref = zeb::TZEBTableReference;
    {
        // Joins without ON nest to the right; ON closes the innermost one.
        auto [lexer, statement] = parse("SELECT * FROM a JOIN b JOIN c ON b.x = c.x");
        const auto& select = *statement->Root().Select;
        const Ref& top = *select.From.front();
        ASSERT_EQ(top.RefKind, Ref::Kind::Join);
        EXPECT_EQ(top.Left->TableName, "a");
        EXPECT_FALSE(top.On);
        ASSERT_EQ(top.Right->RefKind, Ref::Kind::Join);
        EXPECT_TRUE(top.Right->On);
    }
    {
        auto [lexer, statement] =
            parse("SELECT * FROM a JOIN b ON a.x = b.x LEFT JOIN c ON b.y = c.y");
        const Ref& top = *statement->Root().Select->From.front();
        EXPECT_EQ(top.JoinType, zeb::TZEBJoinType::LeftOuter);
        ASSERT_EQ(top.Left->RefKind, Ref::Kind::Join);
        EXPECT_EQ(top.Right->TableName, "c");
    }
    {
        auto [lexer, statement] = parse("SELECT TOP 5, 10 a, a, b x FROM t, u v");
        const auto& select = *statement->Root().Select;
        EXPECT_EQ(select.TopRowCount, 5);
        EXPECT_EQ(select.TopStartRow, 10);
        ASSERT_EQ(select.SelectList.size(), 3U);
        EXPECT_FALSE(select.SelectList[0].IsExpression);
        EXPECT_TRUE(select.SelectList[1].Duplicate);
        EXPECT_EQ(select.SelectList[1].Alias, "a_1");
        EXPECT_EQ(select.SelectList[2].Alias, "x");
        ASSERT_EQ(select.From.size(), 2U);
        EXPECT_EQ(select.From[1]->Alias, "v");
    }
    {
        auto [lexer, statement] =
            parse("SELECT a FROM t UNION SELECT a FROM u INTERSECT SELECT a FROM v");
        const auto& root = statement->Root();
        EXPECT_EQ(root.NodeKind, zeb::TZEBQueryExprNode::Kind::Union);
        EXPECT_EQ(root.Right->NodeKind, zeb::TZEBQueryExprNode::Kind::Intersect);
    }
    {
        auto [lexer, statement] = parse("SELECT a FROM t UNION SELECT a FROM u ORDER BY a DESC");
        ASSERT_EQ(statement->OrderBy.size(), 1U);
        EXPECT_TRUE(statement->OrderBy[0].Descending);
        EXPECT_TRUE(statement->Root().Right->Select->OrderBy.empty());
    }
}

}  // namespace sql_select_test
