/*
 * Tests two helpers that read plain SQL text. GetTableNameFromSQL names the table after the
 * top-level FROM. GetIndexForOrderBy turns a top-level ORDER BY into an index definition whose
 * fields and descending fields are joined by semicolons. Both skip literals, comments and
 * subqueries, and an index is built only when every entry resolves, by name or by position in the
 * given dataset's field definitions.
 */
#include "platform/dataset/sql_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/platform/array_dataset.h"

namespace {

using db::TFieldType;

TEST(SQLUtils, TableNameFromSQL) {
    struct Case {
        const char* sql;
        const char* table;
    };
    // The name comes back without double quotes or brackets, a qualified name is kept whole, and
    // only the first source of a list counts; a subquery as source, a missing name or an
    // unterminated literal gives an empty string.
    const Case cases[] = {
        {"select * from Messung where MainID = 1", "Messung"},
        {"SELECT a FROM \"Werte 2\" w", "Werte 2"},
        {"select a from [skalen], b", "skalen"},
        {"select a from probe.StatMat", "probe.StatMat"},
        // FROM inside a subquery, in a literal or a comment does not count.
        {"select (select 1 from x) from y", "y"},
        {"select 'from x' /* from z */ -- from w\n from y", "y"},
        {"delete from werte where MainID=?", "werte"},
        {"select * from (select a from b) s", ""},
        {"select 1", ""},
        {"select * from", ""},
        {"select 'unterminated from x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(db::GetTableNameFromSQL(c.sql), c.table);
    }
}

TEST(SQLUtils, IndexForOrderBy) {
    struct Case {
        const char* sql;
        const char* fields;  // nullptr: no index
        const char* desc_fields;
    };
    // Positions count from one in the field definitions, so 2 is Name and 1 is Code. A prefix such
    // as t. is dropped, desc and descending both mark a field descending, and a semicolon ends the
    // clause. An unknown name, a position past the last field, or one too large for an integer
    // gives no index.
    const Case cases[] = {
        {"select * from t order by Name", "Name", ""},
        {"select * from t order by t.Code desc, Name asc", "Code;Name", "Code"},
        {"select * from t order by 2 DESCENDING, 1", "Name;Code", "Name"},
        {"select * from t order by Code; select 1", "Code", ""},
        {"select * from t", nullptr, nullptr},
        {"select * from t order by Missing", nullptr, nullptr},
        {"select * from t order by 3", nullptr, nullptr},
        {"select * from t order by 99999999999999999999", nullptr, nullptr},
        {"select (select a from b order by a) from t", nullptr, nullptr},
    };
    // The dataset is left closed; the cases rely only on the two field definitions added here.
    testing_support::TArrayDataSet ds;
    ds.FieldDefs().Add("Code", TFieldType::ftInteger);
    ds.FieldDefs().Add("Name", TFieldType::ftString, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const std::unique_ptr<db::TIndexDef> index = db::GetIndexForOrderBy(c.sql, &ds);
        if (c.fields == nullptr) {
            EXPECT_EQ(index, nullptr);
            continue;
        }
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->Fields(), c.fields);
        EXPECT_EQ(index->DescFields(), c.desc_fields);
    }
    // Without a dataset names are taken as they stand; numbers name nothing.
    EXPECT_EQ(db::GetIndexForOrderBy("select * from t order by Missing", nullptr)->Fields(),
              "Missing");
    EXPECT_EQ(db::GetIndexForOrderBy("select * from t order by 1", nullptr), nullptr);
}

}  // namespace
