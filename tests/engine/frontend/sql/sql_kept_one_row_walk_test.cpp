// A kept statement whose levels each walk to one row (a key's row, or the one
// row holding a value) learns the end of each walk from its first step, and
// its bitmaps keep their first record from run to run. Each run must still
// see what a second program committed in between: the row deleted, written
// again elsewhere in the file, its key moved, a second row of a value that
// had one, and that row gone again.

#include <gtest/gtest.h>

#include "tests/support/engine/kept_statements_second_program.h"

namespace sql_kept_one_row_walk_test {

TEST(KeptOneRowWalkSecondProgram, EachRunSeesTheOtherProgramsCommits) {
    testing_support::KeptStatementsSecondProgram check;
    check.make = {"CREATE TABLE S (ID INTEGER, PRIMARY KEY pk (ID))",
                  "INSERT INTO S (ID) VALUES (1), (2), (3), (4), (5), (6)",
                  "CREATE TABLE F (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))",
                  "INSERT INTO F (ID, V) VALUES (1, 2), (2, 3), (3, 5), (4, 6)"};
    check.peer_make = {"CREATE TABLE S (ID INTEGER PRIMARY KEY)",
                       "CREATE TABLE F (ID INTEGER PRIMARY KEY, V INTEGER)", check.make[1],
                       check.make[3]};
    check.rounds = {{"DELETE FROM F WHERE ID = 1"},       {"INSERT INTO F (ID, V) VALUES (1, 7)"},
                    {"UPDATE F SET ID = 8 WHERE ID = 3"}, {"INSERT INTO F (ID, V) VALUES (3, 3)"},
                    {"DELETE FROM F WHERE ID = 2"},       {"INSERT INTO F (ID, V) VALUES (9, 5)"},
                    {"DELETE FROM F WHERE ID = 8"}};
    check.statements = {
        "SELECT ID, (SELECT (SELECT V FROM F WHERE ID = 3) FROM F WHERE ID = 1) AS M FROM S "
        "WHERE ID < 4",
        "SELECT ID FROM S WHERE ID IN (SELECT ID FROM F WHERE V = 3)",
        "SELECT ID FROM S WHERE ID IN (SELECT ID - 3 FROM F WHERE V = 5)"};
    check.Run("onerow");
}

}  // namespace sql_kept_one_row_walk_test
