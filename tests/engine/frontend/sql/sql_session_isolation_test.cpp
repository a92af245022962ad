// Another session's transaction on the same database file, read and written
// meanwhile by this session in different ways (joins, a join through a
// temporary index, a sub-select, a sort, a walk). Whatever this session
// does, the other session's rollback leaves exactly the committed rows, in
// both sessions and in the file, and its commit exactly the rows it saw.
//
// Opened multi-user, each session has a connection of its own, and this
// session reads only committed rows. Opened single-user, the sessions of one
// program share one connection and its pages (id 0): this session may see
// the other's uncommitted rows, but it must not make them permanent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/sql/query.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/query_rows.h"

namespace sql_session_isolation_test {

using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::QueryRowsText;
using testing_support::TableDatabase;

// Replaces every X and U standing alone as a word by the tables' names.
std::string Named(const std::string& sql, const std::string& x, const std::string& u) {
    std::string text;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const bool alone = (i == 0 || sql[i - 1] == ' ' || sql[i - 1] == '(') &&
                           (i + 1 == sql.size() || sql[i + 1] == ' ' || sql[i + 1] == '.' ||
                            sql[i + 1] == '(' || sql[i + 1] == ')');
        if (alone && sql[i] == 'X')
            text += x;
        else if (alone && sql[i] == 'U')
            text += u;
        else
            text += sql[i];
    }
    return text;
}

enum class Mode { SingleUser, MultiUser };

class OtherSessionTransaction : public ::testing::TestWithParam<Mode> {
  protected:
    OtherSessionTransaction() : db_(Kind::Disk) {
        db_.Component()->MultiUser = MultiUser();
        db_.Component()->Open();
        other_session_.SetSessionName("IsolationOther");
        other_.SetSessionName("IsolationOther");
        other_.SetName("IsolationOtherDb");
        other_.SetDatabaseName("IsolationOtherDb");
        other_.SetDatabaseFileName(db_.Component()->DatabaseFileName());
        other_.MultiUser = MultiUser();
        other_.Open();
        other_writer_.SetSessionName("IsolationOther");
        other_writer_.SetDatabaseName("IsolationOtherDb");
        here_.SetDatabaseName(db_.DatabaseName());
    }
    ~OtherSessionTransaction() override {
        here_.Disconnect();
        other_writer_.Disconnect();
        other_.Close();
    }

    static bool MultiUser() { return GetParam() == Mode::MultiUser; }

    // Each case has tables of its own names.
    void MakeTables() {
        x_ = db_.Table("X" + std::to_string(++tables_));
        u_ = db_.Table("U" + std::to_string(tables_));
        Exec(here_, "CREATE TABLE X (ID INTEGER, G INTEGER, C INTEGER, PRIMARY KEY pk (ID))");
        Exec(here_,
             "INSERT INTO X (ID, G, C) VALUES (1, 1, 10), (2, 2, 20), (3, 3, 30), "
             "(4, 0, 40), (5, 1, 50)");
        Exec(here_, "CREATE TABLE U (ID INTEGER, PRIMARY KEY pk (ID))");
        Exec(here_, "INSERT INTO U (ID) VALUES (0), (1), (2), (3)");
    }
    void DropTables() {
        Exec(here_, "DROP TABLE X");
        Exec(here_, "DROP TABLE U");
    }

    void Exec(zeb::TZEBQuery& query, const std::string& sql) {
        ASSERT_EQ(Run(query, sql), 0) << sql;
    }
    // The error code the statement raises, 0 when it runs.
    int Run(zeb::TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(Named(sql, x_, u_));
        return EngineErrorCode([&] { query.ExecSQL(); });
    }
    std::string Read(zeb::TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(Named(sql, x_, u_));
        return QueryRowsText(query);
    }
    // Both tables' rows as a session sees them.
    std::string Rows(zeb::TZEBQuery& query) {
        return "X" + Read(query, "SELECT ID, G, C FROM X ORDER BY ID") + " U" +
               Read(query, "SELECT ID FROM U ORDER BY ID");
    }

    TableDatabase db_;
    zeb::TZEBSession other_session_;
    zeb::TZEBDatabase other_;
    zeb::TZEBQuery other_writer_;
    zeb::TZEBQuery here_;
    std::string x_;
    std::string u_;
    int tables_ = 0;
};

TEST_P(OtherSessionTransaction,
       ItsRollbackHoldsAndItsCommitKeepsWhatItSawWhateverThisSessionReads) {
    // Statements of this session that read X, and U, in different ways.
    const std::vector<std::string> reads = {
        "SELECT x.ID, U.ID FROM X x JOIN U ON U.ID = x.G ORDER BY x.ID",
        "SELECT x.ID, U.ID FROM X x JOIN U ON U.ID = x.G",
        "SELECT U.ID, x.ID FROM U JOIN X x ON x.G = U.ID ORDER BY U.ID, x.ID",
        "SELECT x.ID, U.ID FROM X x LEFT JOIN U ON U.ID = x.G - 1 ORDER BY x.ID",
        // No index answers y.C: the join goes through a temporary one.
        "SELECT x.ID, y.ID FROM X x JOIN X y ON y.C = x.G * 10 + 10 ORDER BY x.ID",
        "SELECT MAX(x.C), COUNT(*) FROM X x JOIN U ON U.ID = x.G",
        "SELECT x.ID FROM X x WHERE x.G IN (SELECT ID FROM U) ORDER BY x.ID",
        "SELECT ID, C FROM X ORDER BY G, ID",
        "SELECT MAX(C), COUNT(*) FROM X",
    };
    struct Change {
        const char* name;
        std::vector<std::string> statements;
    };
    const std::vector<Change> changes = {
        {"delete and insert",
         {"DELETE FROM X WHERE ID = 5", "INSERT INTO X (ID, G, C) VALUES (6, 2, 60)"}},
        {"update", {"UPDATE X SET G = 3, C = 35 WHERE ID = 1"}},
        {"update of a key", {"UPDATE X SET ID = 9 WHERE ID = 2"}},
        {"both tables",
         {"DELETE FROM U WHERE ID = 1", "INSERT INTO U (ID) VALUES (7)",
          "UPDATE X SET G = 7 WHERE ID = 4"}},
        {"many rows",
         {"INSERT INTO X (ID, G, C) SELECT ID + 100, ID, ID FROM X", "DELETE FROM X WHERE ID < 3"}},
    };
    for (const Change& change : changes) {
        for (const bool commit : {false, true}) {
            for (const std::string& read : reads) {
                SCOPED_TRACE(std::string(change.name) + (commit ? ", commit: " : ", rollback: ") +
                             read);
                MakeTables();
                const std::string committed = Rows(here_);
                const std::string answer = Read(here_, read);

                Exec(other_writer_, "START TRANSACTION");
                for (const std::string& statement : change.statements)
                    Exec(other_writer_, statement);
                const std::string changed = Rows(other_writer_);
                const std::string changed_answer = Read(other_writer_, read);
                ASSERT_NE(changed, committed);

                const std::string during = Read(here_, read);
                if (MultiUser()) {
                    EXPECT_EQ(during, answer) << "read here during the transaction";
                    EXPECT_EQ(Rows(here_), committed) << "rows here during the transaction";
                }
                EXPECT_EQ(Rows(other_writer_), changed) << "rows there during the transaction";

                Exec(other_writer_, commit ? "COMMIT" : "ROLLBACK");
                const std::string after = commit ? changed : committed;
                EXPECT_EQ(Rows(here_), after) << "here after the transaction";
                EXPECT_EQ(Rows(other_writer_), after) << "there after the transaction";
                EXPECT_EQ(Read(here_, read), commit ? changed_answer : answer)
                    << "read here after the transaction";
                if (!MultiUser()) DropTables();
            }
        }
    }
}

// A statement of this session that fails while the other's transaction is
// open rolls back nothing of it, neither its rows nor the counts it keeps in
// memory. What the transaction's end left is what the file holds when
// opened anew.
TEST_P(OtherSessionTransaction, ItsEndHoldsInTheFileAfterAFailedStatementHere) {
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        MakeTables();
        Exec(other_writer_, "START TRANSACTION");
        Exec(other_writer_, "DELETE FROM X WHERE ID = 5");
        Exec(other_writer_, "INSERT INTO X (ID, G, C) VALUES (6, 2, 60)");
        Read(here_, "SELECT x.ID, U.ID FROM X x JOIN U ON U.ID = x.G");
        // (A connection of its own would wait for the other's locks.)
        for (const char* failing :
             {"INSERT INTO X (ID, G, C) VALUES (1, 0, 0)", "UPDATE X SET ID = 1 WHERE ID = 2"}) {
            if (MultiUser()) break;
            here_.SQL().SetText(Named(failing, x_, u_));
            EXPECT_THROW(here_.ExecSQL(), rtl::Exception) << failing;
        }
        Exec(other_writer_, "INSERT INTO X (ID, G, C) VALUES (7, 3, 70)");
        EXPECT_EQ(Read(other_writer_, "SELECT ID, C FROM X ORDER BY ID"),
                  "| 1 10| 2 20| 3 30| 4 40| 6 60| 7 70");
        Exec(other_writer_, commit ? "COMMIT" : "ROLLBACK");
        Exec(here_, "INSERT INTO U (ID) VALUES (8)");

        here_.Disconnect();
        other_writer_.Disconnect();
        other_.Close();
        db_.Component()->Close();
        db_.Component()->Open();
        other_.Open();
        const std::string rows = commit ? "| 1 10| 2 20| 3 30| 4 40| 6 60| 7 70| 6"
                                        : "| 1 10| 2 20| 3 30| 4 40| 5 50| 5";
        EXPECT_EQ(
            Read(here_, "SELECT ID, C FROM X ORDER BY ID") + Read(here_, "SELECT COUNT(*) FROM X"),
            rows);
        EXPECT_EQ(Read(here_, "SELECT ID FROM U ORDER BY ID"), "| 0| 1| 2| 3| 8");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, OtherSessionTransaction,
                         ::testing::Values(Mode::SingleUser, Mode::MultiUser),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return info.param == Mode::MultiUser ? "MultiUser" : "SingleUser";
                         });

}  // namespace sql_session_isolation_test
