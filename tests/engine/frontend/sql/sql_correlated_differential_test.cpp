// Correlated sub-selects generated at random over joins of two and three
// tables, on both sides of the reference: EXISTS, IN and scalar sub-selects
// in WHERE, in ON, in the select list, in UPDATE ... SET and in DELETE ...
// WHERE, the sub-select and the query around it each over inner, left,
// right and full joins. Every statement runs under every join walk, on
// MEMORY and on disk, and must give the rows (or leave the table) SQLite
// does. A failure prints the seed, the statement and the rows of the
// tables, enough to replay it by hand.
//
// Only forms both dialects read alike are generated: integer columns (no
// text collation), every name qualified, no NOT around a condition that may
// be NULL, IN only over sub-selects without NULLs and only where a NULL
// answer counts as false, scalar sub-selects only as aggregates (one row),
// no UPDATE whose sub-select reads the table it changes (SQLite reads the
// rows already changed), and no term of the enclosing row alone in an inner
// join's ON (SQLite 3.40 takes it for the whole sub-select's, and a RIGHT or
// FULL join above then loses the rows it keeps).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/frontend/operators/query_join_operator.h"
#include "engine/frontend/sql/query.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/engine/frontend/sql/sql_join_walks.h"
#include "tests/support/platform/trials.h"

namespace sql_correlated_differential_test {

using sql_join_walks::AskedWalk;
using sql_join_walks::Rows;
using sql_join_walks::Walk;
using sql_join_walks::WalkName;
using testing_support::Kind;
using testing_support::TableDatabase;

// Three tables of the same shape, so that every name a sub-select reads is
// also a name of the query around it: only the qualifier tells them apart.
const char* const kTableNames[] = {"T1", "T2", "T3"};
const char* const kColumns[] = {"id", "x", "y"};
const char* const kJoinWords[] = {"JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL OUTER JOIN"};

class Generator {
  public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool OneIn(int n) { return Below(n) == 0; }

    // INSERTs of up to five rows per table: id unique, x and y small with
    // NULLs and repeats, so that joins match several rows and NULL-filled
    // rows meet every comparison.
    std::vector<std::string> Rows() {
        std::vector<std::string> inserts;
        for (const char* table : kTableNames) {
            const int count = Below(6);
            for (int id = 1; id <= count; ++id) {
                inserts.push_back("INSERT INTO {" + std::string(table) + "} VALUES (" +
                                  std::to_string(id) + ", " + Value() + ", " + Value() + ")");
            }
        }
        return inserts;
    }

    // A statement with {T1}..{T3} for the tables.
    struct Statement {
        std::string text;
        std::string changed_table;  // empty for a SELECT
    };

    Statement Next() {
        switch (Below(6)) {
            case 0:
                return {Select(/*sub_in_on=*/false, /*sub_in_list=*/true), ""};
            case 1:
                return {Select(true, false), ""};
            case 2:
                return Update();
            case 3:
                return Delete();
            default:
                return {Select(false, false), ""};
        }
    }

  private:
    struct Source {
        std::string alias;
        std::string table;  // "T1".."T3"
    };

    std::string Value() {
        if (OneIn(4)) return "NULL";
        return std::to_string(Below(4));
    }
    std::string Column() { return kColumns[Below(3)]; }
    std::string Field(const std::vector<Source>& sources) {
        return sources[static_cast<std::size_t>(Below(static_cast<int>(sources.size())))].alias +
               "." + Column();
    }
    std::string Table() { return kTableNames[Below(3)]; }

    // One comparison term: between two of the sources given, or with a
    // constant, or a NULL test.
    std::string Term(const std::vector<Source>& first, const std::vector<Source>& second) {
        static const char* const kOperators[] = {"=", "=", "<", ">", "<>", "<="};
        switch (Below(5)) {
            case 0:
                return Field(first) + " " + kOperators[Below(6)] + " " + std::to_string(Below(4));
            case 1:
                return Field(first) + (OneIn(2) ? " IS NULL" : " IS NOT NULL");
            default:
                return Field(first) + " " + kOperators[Below(6)] + " " + Field(second);
        }
    }

    // FROM of one to three tables joined left-deep, each ON pairing the new
    // table with one before it, sometimes with a term of the enclosing
    // row (outer) or a constant term.
    std::string From(std::vector<Source>& sources, const std::string& prefix, int tables,
                     const std::vector<Source>& outer, const std::string& avoid_table) {
        std::string text;
        for (int i = 0; i < tables; ++i) {
            std::string table = Table();
            while (!avoid_table.empty() && table == avoid_table) table = Table();
            Source source{prefix + std::to_string(i + 1), table};
            // Now and then a table goes by its own name. Not one the query
            // around goes by: an ON before it would name a table not joined
            // yet, which SQLite refuses.
            const auto same = [&](const Source& s) { return s.table == table; };
            const auto same_name = [&](const Source& s) { return s.alias == "{" + table + "}"; };
            if (std::none_of(sources.begin(), sources.end(), same) &&
                std::none_of(outer.begin(), outer.end(), same_name) && OneIn(5))
                source.alias = "{" + table + "}";
            const std::string written =
                "{" + table + "}" + (source.alias[0] == '{' ? "" : " " + source.alias);
            if (i == 0) {
                text = written;
                sources.push_back(source);
                continue;
            }
            const std::vector<Source> before = sources;
            sources.push_back(source);
            const int join = Below(4);
            text += std::string(" ") + kJoinWords[join] + " " + written + " ON " + source.alias +
                    "." + Column() + " = " + Field(before);
            // (An alias the query around shares is the sub-select's own table
            // here, one that may not be joined yet: no term of that row then.)
            if (!outer.empty() && prefix != "o" && OneIn(2)) {
                // An inner join's term reads its own table too: SQLite 3.40
                // takes a term of the enclosing row alone in an inner join's
                // ON for one of the whole statement and drops the rows a
                // RIGHT or FULL join above must keep.
                text += " AND " + (join == 0 ? Field(outer) + " = " + Field({source})
                                             : Term(outer, {source}));
            }
            if (OneIn(4)) text += " AND " + Term({source}, before);
        }
        return text;
    }

    // A WHERE of one to three terms over the sub-select's own sources, most
    // of them reading the enclosing row.
    std::string SubWhere(const std::vector<Source>& own, const std::vector<Source>& outer) {
        std::string text;
        const int terms = 1 + Below(3);
        for (int i = 0; i < terms; ++i) {
            std::string term = OneIn(4) ? Term(own, own) : Term(own, outer);
            if (!outer.empty() && OneIn(6)) term = "(" + term + " OR " + Term(outer, own) + ")";
            // A sub-select inside, reading this sub-select's row.
            if (OneIn(7)) term = Nested(own);
            text += (i ? " AND " : "") + term;
        }
        return text;
    }

    std::string Nested(const std::vector<Source>& around) {
        std::string table = Table();
        while (table == avoid_table_) table = Table();
        const std::vector<Source> own = {{"n1", table}};
        const std::string where = Term(own, around);
        if (OneIn(2)) return "EXISTS (SELECT 1 FROM {" + table + "} n1 WHERE " + where + ")";
        return "(SELECT COUNT(*) FROM {" + table + "} n1 WHERE " + where + ") > " +
               std::to_string(Below(2));
    }

    // A correlated sub-select as a condition (EXISTS, NOT EXISTS, IN, or a
    // comparison of a scalar one).
    std::string SubCondition(const std::vector<Source>& outer, const std::string& avoid_table) {
        std::vector<Source> own;
        // Now and then the sub-select calls its tables as the query around
        // does its own: the nearer name hides the other.
        const std::string from = From(own, OneIn(6) ? "o" : "s", 1 + Below(3), outer, avoid_table);
        const std::string where = SubWhere(own, outer);
        switch (Below(5)) {
            case 0:
            case 1:
                return "EXISTS (SELECT 1 FROM " + from + " WHERE " + where + ")";
            case 2:
                return "NOT EXISTS (SELECT 1 FROM " + from + " WHERE " + where + ")";
            case 3: {
                const std::string field = Field(own);
                return Field(outer) + " IN (SELECT " + field + " FROM " + from + " WHERE " + where +
                       " AND " + field + " IS NOT NULL)";
            }
            default:
                return Scalar(own, from, where) + (OneIn(2) ? " > " : " = ") +
                       (OneIn(2) ? std::to_string(Below(3)) : Field(outer));
        }
    }

    std::string Scalar(const std::vector<Source>& own, const std::string& from,
                       const std::string& where) {
        static const char* const kAggregates[] = {"COUNT(*)", "COUNT", "MAX", "MIN"};
        const std::string aggregate = kAggregates[Below(4)];
        const std::string value =
            aggregate == "COUNT(*)" ? aggregate : aggregate + "(" + Field(own) + ")";
        return "(SELECT " + value + " FROM " + from + " WHERE " + where + ")";
    }

    std::string ScalarOver(const std::vector<Source>& outer, const std::string& avoid_table) {
        std::vector<Source> own;
        const std::string from = From(own, "s", 1 + Below(3), outer, avoid_table);
        return Scalar(own, from, SubWhere(own, outer));
    }

    std::string Select(bool sub_in_on, bool sub_in_list) {
        std::vector<Source> outer;
        // A sub-select in ON needs a join to stand in.
        const int tables = sub_in_on ? 2 + Below(2) : 1 + Below(3);
        std::string from;
        for (int i = 0; i < tables; ++i) {
            Source source{"o" + std::to_string(i + 1), Table()};
            if (i == 0) {
                from = "{" + source.table + "} " + source.alias;
                outer.push_back(source);
                continue;
            }
            const std::vector<Source> before = outer;
            outer.push_back(source);
            from += std::string(" ") + kJoinWords[Below(4)] + " {" + source.table + "} " +
                    source.alias + " ON " + source.alias + "." + Column() + " = " + Field(before);
            // A sub-select in the ON reads the tables joined so far.
            if (sub_in_on && i == tables - 1) from += " AND " + SubCondition(outer, "");
        }
        std::string list;
        for (const Source& source : outer)
            list += (list.empty() ? "" : ", ") + source.alias + ".id";
        if (sub_in_list) list += ", " + ScalarOver(outer, "");
        std::string text = "SELECT " + list + " FROM " + from;
        if (!sub_in_list && !sub_in_on) {
            text += " WHERE " + SubCondition(outer, "");
            if (OneIn(3)) text += (OneIn(2) ? " AND " : " OR ") + Term(outer, outer);
        } else if (OneIn(3)) {
            text += " WHERE " + Term(outer, outer);
        }
        if (OneIn(5)) text = "SELECT DISTINCT" + text.substr(6);
        return text;
    }

    Statement Update() {
        const std::string table = Table();
        avoid_table_ = table;
        const std::vector<Source> outer = {{"{" + table + "}", table}};
        std::string text = "UPDATE {" + table + "} SET " + (OneIn(2) ? "x" : "y") + " = " +
                           ScalarOver(outer, table);
        if (OneIn(2)) text += " WHERE " + SubCondition(outer, table);
        avoid_table_.clear();
        return {text, table};
    }

    Statement Delete() {
        const std::string table = Table();
        const std::vector<Source> outer = {{"{" + table + "}", table}};
        return {"DELETE FROM {" + table + "} WHERE " + SubCondition(outer, ""), table};
    }

    std::mt19937 rng_;
    // The table an UPDATE changes, which none of its sub-selects reads.
    std::string avoid_table_;
};

class SQLCorrelatedDifferential : public ::testing::TestWithParam<Kind> {
  protected:
    SQLCorrelatedDifferential() : db(GetParam()) {
        for (const char* name : kTableNames)
            names_.push_back({"{" + std::string(name) + "}", db.Table(name)});
        query.SetDatabaseName(db.DatabaseName());
        for (const char* name : kTableNames) {
            const std::string create =
                "CREATE TABLE {" + std::string(name) + "} (id INTEGER, x INTEGER, y INTEGER)";
            Exec(Ours(create));
            sqlite.Exec(Theirs(create));
            // The search walk needs indexes on the join fields.
            for (const char* column : {"x", "y"}) {
                Exec(Ours("CREATE INDEX " + std::string(name) + column + " ON {" + name + "} (" +
                          column + ")"));
            }
        }
    }
    ~SQLCorrelatedDifferential() override { query.Disconnect(); }

    std::string Ours(const std::string& text) const {
        return sql_join_walks::Replaced(text, names_);
    }
    static std::string Theirs(const std::string& text) {
        return sql_join_walks::Replaced(text, {{"{T1}", "T1"}, {"{T2}", "T2"}, {"{T3}", "T3"}});
    }
    void Exec(const std::string& text) {
        query.Close();
        query.SQL().SetText(text);
        query.ExecSQL();
    }
    void WriteRows(const std::vector<std::string>& inserts, bool peer) {
        for (const char* name : kTableNames) {
            Exec(Ours("DELETE FROM {" + std::string(name) + "}"));
            if (peer) sqlite.Exec("DELETE FROM " + std::string(name));
        }
        for (const std::string& insert : inserts) {
            Exec(Ours(insert));
            if (peer) sqlite.Exec(Theirs(insert));
        }
    }
    static std::string Listed(const Rows& rows) {
        std::string text;
        for (const std::string& row : rows) text += "(" + row + ") ";
        return text;
    }
    // The rows of a table as the inserts write them, as SQLite lists them.
    Rows TableBefore(const std::vector<std::string>& inserts, const std::string& table) {
        sql_join_walks::Sqlite fresh;
        fresh.Exec("CREATE TABLE " + table + " (id INTEGER, x INTEGER, y INTEGER)");
        const std::string prefix = "INSERT INTO {" + table + "} ";
        for (const std::string& insert : inserts)
            if (insert.rfind(prefix, 0) == 0) fresh.Exec(Theirs(insert));
        Rows rows = fresh.RowList("SELECT id, x, y FROM " + table);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    static std::string ContentsOf(const std::vector<std::string>& inserts) {
        std::string text;
        for (const std::string& insert : inserts) text += Theirs(insert) + ";\n";
        return text;
    }

    TableDatabase db;
    zeb::TZEBQuery query;
    sql_join_walks::Sqlite sqlite;

  private:
    std::vector<std::pair<std::string, std::string>> names_;
};

INSTANTIATE_TEST_SUITE_P(Tables, SQLCorrelatedDifferential,
                         ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(SQLCorrelatedDifferential, CorrelatedSubSelectsOverJoinsAnswerAsSqlite) {
    const std::uint32_t seed = 20261216u + static_cast<std::uint32_t>(GetParam());
    Generator generator(seed);
    const int statements = testing_support::Trials(160);
    int failures = 0;
    // The statements must reach rows: a generator whose conditions are
    // never true would compare empty answers only.
    int selects_with_rows = 0;
    int changes_made = 0;
    std::vector<std::string> inserts;
    for (int n = 0; n < statements && failures < 5; ++n) {
        // New rows now and then; a statement that changes a table starts
        // from them again.
        if (n % 16 == 0) {
            inserts = generator.Rows();
            WriteRows(inserts, true);
        }
        const Generator::Statement statement = generator.Next();
        const bool changes = !statement.changed_table.empty();
        const std::string read_back =
            changes ? "SELECT id, x, y FROM {" + statement.changed_table + "}" : "";
        Rows expected;
        if (changes) {
            WriteRows(inserts, true);
            sqlite.Exec(Theirs(statement.text));
            expected = sqlite.RowList(Theirs(read_back));
        } else {
            expected = sqlite.RowList(Theirs(statement.text));
        }
        std::sort(expected.begin(), expected.end());
        if (!changes && !expected.empty()) ++selects_with_rows;
        if (changes && expected != TableBefore(inserts, statement.changed_table)) ++changes_made;
        for (const Walk walk : {Walk::Loop, Walk::Hash, Walk::Search, Walk::Merge, Walk::Chosen}) {
            Rows rows;
            std::string raised;
            try {
                AskedWalk asked(walk);
                if (changes) {
                    WriteRows(inserts, false);
                    Exec(Ours(statement.text));
                    rows = sql_join_walks::RowsOf(query, Ours(read_back), false);
                } else {
                    rows = sql_join_walks::RowsOf(query, Ours(statement.text), false);
                }
            } catch (const std::exception& e) {
                raised = e.what();
            }
            if (raised.empty() && rows == expected) continue;
            ++failures;
            ADD_FAILURE() << "seed " << seed << ", statement " << n << ", walk " << WalkName(walk)
                          << "\n"
                          << Theirs(statement.text) << "\nexpected: " << Listed(expected)
                          << "\ngot:      " << (raised.empty() ? Listed(rows) : "raised " + raised)
                          << "\ntables:\n"
                          << ContentsOf(inserts);
            break;
        }
        if (changes) WriteRows(inserts, true);
    }
    EXPECT_GT(selects_with_rows, statements / 6);
    EXPECT_GT(changes_made, statements / 20);
}

}  // namespace sql_correlated_differential_test
