// SELECT statements generated from a small grammar over small random tables,
// each answered three times: by our engine over tables without indexes, by our
// engine over the same rows with indexes on the filtered, joined and sorted
// columns, and by SQLite. The two runs of our engine must agree on every
// query; SQLite must agree where the two dialects mean the same thing.
//
// Known differences of this dialect, generated only for the comparison of our
// two runs with each other:
// | form                         | here                              | SQLite                |
// |------------------------------|-----------------------------------|-----------------------|
// | x = NULL, x <> NULL          | NULL-lowest: true for NULL x      | NULL (never true)     |
// | text field <> < > 'const'    | NULL-lowest: a NULL x is below    | NULL for a NULL x     |
// |                              | every text; own collation         | binary order          |
// | NOT (...)                    | NOT of a NULL-lowest FALSE is     | NOT NULL is NULL      |
// |                              | TRUE                              |                       |
// | text IN (...), text BETWEEN  | case-insensitive                  | binary (the SQLite    |
// |                              |                                   | text says NOCASE)     |
// | text LIKE                    | case-sensitive; a NULL x matches  | case-insensitive      |
// |                              | as the empty text                 | (pragma sets it)      |
// | ORDER BY of text             | own collation (lower case first,  | binary                |
// |                              | letters before case)              |                       |
// | MIN, MAX of text             | case-insensitive: of 'a' and 'A'  | binary                |
// |                              | the first met (so the access path |                       |
// |                              | decides; compared case-folded)    |                       |
// | NULL IN (sub-select)         | TRUE when the sub-select has a    | NULL                  |
// |                              | NULL                              |                       |
// | ''                           | an empty text is NULL             | a value               |
// | integer / integer            | (not generated)                   | integer division      |
// Numbers are compared as doubles printed with 12 significant digits, so
// an integer and a real of the same value agree (AVG, SUM of mixed types).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/operators/query_name_demand.h"
#include "engine/frontend/operators/query_operator.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/platform/trials.h"

namespace sql_select_differential_test {

using db::TFieldType;
using testing_support::Kind;
using testing_support::TableDatabase;
using Rows = std::vector<std::string>;

// ---- Data ------------------------------------------------------------------------------------

// T1(ID, A, B, C, D) and T2(ID, K, V, S): integers, reals, short texts of
// mixed case, all but ID with NULLs and duplicates.
struct Cell {
    bool null = true;
    double number = 0;
    std::string text;
};
using Row = std::vector<Cell>;

struct Column {
    const char* name;
    bool text;
    bool real;
};
const std::vector<Column> kColumns1 = {{"ID", false, false},
                                       {"A", false, false},
                                       {"B", false, true},
                                       {"C", true, false},
                                       {"D", false, false}};
const std::vector<Column> kColumns2 = {
    {"ID", false, false}, {"K", false, false}, {"V", false, true}, {"S", true, false}};

const std::vector<int> kIntegers = {-1, 0, 1, 2, 3, 5};
const std::vector<double> kReals = {-1.5, 0, 0.25, 1, 2.5, 3};
const std::vector<std::string> kTexts = {"a", "A", "ab", "Ab", "aB", "abc", "b", "B", "ba", "x1"};

struct DataSet {
    std::vector<Row> t1;
    std::vector<Row> t2;
};

Cell RandomCell(std::mt19937& rng, const Column& column) {
    Cell cell;
    if (std::uniform_int_distribution<int>(0, 5)(rng) == 0) return cell;
    cell.null = false;
    if (column.text) {
        cell.text = kTexts[rng() % kTexts.size()];
    } else if (column.real) {
        cell.number = kReals[rng() % kReals.size()];
    } else {
        cell.number = kIntegers[rng() % kIntegers.size()];
    }
    return cell;
}

std::vector<Row> RandomRows(std::mt19937& rng, const std::vector<Column>& columns, int max_rows) {
    const int count = std::uniform_int_distribution<int>(0, max_rows)(rng);
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        Row row;
        Cell id;
        id.null = false;
        id.number = i + 1;
        row.push_back(id);
        for (std::size_t c = 1; c < columns.size(); ++c) row.push_back(RandomCell(rng, columns[c]));
        rows.push_back(row);
    }
    std::shuffle(rows.begin(), rows.end(), rng);
    return rows;
}

// Both tables filled from one seed, each with up to max_rows rows.
DataSet RandomDataSet(std::uint32_t seed, int max_rows) {
    std::mt19937 rng(seed);
    DataSet data;
    data.t1 = RandomRows(rng, kColumns1, max_rows);
    data.t2 = RandomRows(rng, kColumns2, max_rows);
    return data;
}

// The text with {1} and {2} standing for SQLite's two tables.
std::string SqliteText(std::string text) {
    for (const char* from : {"{1}", "{2}"}) {
        for (std::size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, 3, from[1] == '1' ? "t1" : "t2");
    }
    return text;
}

// A value as the comparison sees it.
std::string NumberText(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "#%.12g", value == 0 ? 0.0 : value);
    return text;
}

// ---- SQLite ----------------------------------------------------------------------------------

class Sqlite {
  public:
    Sqlite() {
        sqlite3_open(":memory:", &db_);
        Exec("PRAGMA case_sensitive_like = ON");
    }
    ~Sqlite() { sqlite3_close(db_); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    void Exec(const std::string& text) {
        char* error = nullptr;
        if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << text << ": " << (error ? error : "?");
            sqlite3_free(error);
        }
    }

    void Load(const char* table, const std::vector<Column>& columns, const std::vector<Row>& rows) {
        Exec(std::string("DROP TABLE IF EXISTS ") + table);
        std::string create = std::string("CREATE TABLE ") + table + "(";
        for (std::size_t c = 0; c < columns.size(); ++c)
            create += std::string(c ? ", " : "") + columns[c].name +
                      (columns[c].text   ? " TEXT"
                       : columns[c].real ? " REAL"
                                         : " INTEGER");
        Exec(create + ")");
        for (const Row& row : rows) {
            std::string insert = std::string("INSERT INTO ") + table + " VALUES(";
            for (std::size_t c = 0; c < row.size(); ++c) {
                insert += c ? ", " : "";
                if (row[c].null) {
                    insert += "NULL";
                } else if (columns[c].text) {
                    insert += "'" + row[c].text + "'";
                } else {
                    char text[40];
                    std::snprintf(text, sizeof text, "%.17g", row[c].number);
                    insert += text;
                }
            }
            Exec(insert + ")");
        }
    }

    // false with the message when SQLite refuses the text.
    bool Query(const std::string& text, Rows& rows, std::string& error) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(db_);
            return false;
        }
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                row += i ? "|" : "";
                switch (sqlite3_column_type(statement, i)) {
                    case SQLITE_NULL:
                        row += "NULL";
                        break;
                    case SQLITE_INTEGER:
                    case SQLITE_FLOAT:
                        row += NumberText(sqlite3_column_double(statement, i));
                        break;
                    default:
                        row += "'" +
                               std::string(reinterpret_cast<const char*>(
                                   sqlite3_column_text(statement, i))) +
                               "'";
                }
            }
            rows.push_back(row);
        }
        const bool ok = rc == SQLITE_DONE;
        if (!ok) error = sqlite3_errmsg(db_);
        sqlite3_finalize(statement);
        return ok;
    }

  private:
    sqlite3* db_ = nullptr;
};

// ---- Our engine ------------------------------------------------------------------------------

// The two tables of a data set in one of our databases, with or without
// indexes.
class EngineTables {
  public:
    EngineTables(TableDatabase& db, const std::string& suffix, bool indexed, const DataSet& data)
        : db_(db) {
        t1_ = Make("T1" + suffix, kColumns1, data.t1, indexed,
                   {{"I1ID", "ID", db::Option(db::TIndexOption::ixPrimary)},
                    {"I1A", "A", 0},
                    {"I1B", "B", db::Option(db::TIndexOption::ixDescending)},
                    {"I1C", "C", 0},
                    {"I1Ci", "C", db::Option(db::TIndexOption::ixCaseInsensitive)},
                    {"I1DA", "D;A", 0}});
        t2_ = Make("T2" + suffix, kColumns2, data.t2, indexed,
                   {{"I2K", "K", 0},
                    {"I2V", "V", 0},
                    {"I2S", "S", db::Option(db::TIndexOption::ixCaseInsensitive)},
                    {"I2SK", "S;K", 0}});
        query_.SetDatabaseName(db.DatabaseName());
    }
    ~EngineTables() {
        query_.Disconnect();
        for (const std::string& name : {t1_, t2_}) {
            zeb::TZEBTable table;
            table.SetDatabaseName(db_.DatabaseName());
            table.SetTableName(name);
            try {
                table.DeleteTable();
            } catch (...) {
            }
        }
    }

    // The text with {1} and {2} standing for the two tables.
    std::string Text(const std::string& text) const {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}') {
                out += text[i + 1] == '1' ? t1_ : t2_;
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    // false with the message when the statement raises.
    bool Query(const std::string& text, Rows& rows, std::string& error) {
        try {
            query_.Close();
            query_.SQL().SetText(Text(text));
            query_.Open();
            columns.clear();
            for (int i = 0; i < query_.FieldCount(); ++i) {
                // A generated name ("Expr{GUID}") differs from run to run.
                std::string name = query_.Fields()[i]->FieldName();
                if (name.rfind("Expr{", 0) == 0) name = "Expr";
                columns += (i ? "," : "") + name;
            }
            for (query_.First(); !query_.Eof(); query_.Next()) {
                std::string row;
                for (int i = 0; i < query_.FieldCount(); ++i) {
                    db::TField* field = query_.Fields()[i];
                    row += i ? "|" : "";
                    if (field->IsNull()) {
                        row += "NULL";
                    } else if (field->DataType() == TFieldType::ftString ||
                               field->DataType() == TFieldType::ftFixedChar ||
                               field->DataType() == TFieldType::ftWideString ||
                               field->DataType() == TFieldType::ftMemo) {
                        row += "'" + field->AsString() + "'";
                    } else {
                        row += NumberText(field->AsFloat());
                    }
                }
                rows.push_back(row);
            }
            query_.Close();
            return true;
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
    }

    // The column names of the last result Query read.
    std::string columns;

    // A statement without a result; false with the message when it raises.
    bool Exec(const std::string& text, std::string& error) {
        try {
            query_.Close();
            query_.SQL().SetText(Text(text));
            query_.ExecSQL();
            return true;
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
    }

  private:
    struct Index {
        const char* name;
        const char* fields;
        db::TIndexOptions options;
    };

    std::string Make(const std::string& name, const std::vector<Column>& columns,
                     const std::vector<Row>& rows, bool indexed,
                     const std::vector<Index>& indexes) {
        auto table = db_.MakeTable(name);
        for (const Column& column : columns) {
            if (column.text) {
                table->FieldDefs().Add(column.name, TFieldType::ftString, 6);
            } else {
                table->FieldDefs().Add(column.name,
                                       column.real ? TFieldType::ftFloat : TFieldType::ftInteger);
            }
        }
        if (indexed) {
            for (const Index& index : indexes)
                table->IndexDefs().Add(index.name, index.fields, index.options);
        }
        table->CreateTable();
        table->Open();
        for (const Row& row : rows) {
            table->Append();
            for (std::size_t c = 0; c < columns.size(); ++c) {
                if (row[c].null) continue;
                db::TField* field = table->FieldByName(columns[c].name);
                if (columns[c].text) {
                    field->SetAsString(row[c].text);
                } else if (columns[c].real) {
                    field->SetAsFloat(row[c].number);
                } else {
                    field->SetAsInteger(static_cast<std::int32_t>(row[c].number));
                }
            }
            table->Post();
        }
        table->Close();
        return table->TableName();
    }

    TableDatabase& db_;
    std::string t1_;
    std::string t2_;
    zeb::TZEBQuery query_;
};

// One data set in the tables of our two runs (without and with indexes) and
// in SQLite's.
struct LoadedSet {
    LoadedSet(TableDatabase& db, Sqlite& sqlite, const std::string& name, const DataSet& data)
        : plain(db, "P" + name, false, data), indexed(db, "I" + name, true, data) {
        sqlite.Load("t1", kColumns1, data.t1);
        sqlite.Load("t2", kColumns2, data.t2);
    }
    EngineTables plain;
    EngineTables indexed;
};

// ---- Queries ---------------------------------------------------------------------------------

// One generated statement: our text, SQLite's text where the dialects agree
// (empty otherwise), and how the results compare.
struct Statement {
    std::string ours;
    std::string theirs;
    // The result is fully ordered: our two runs compare as sequences.
    bool ordered = false;
    // ... and SQLite orders it alike (numbers only): compared as sequences too.
    bool theirs_ordered = false;
    // MIN and MAX of texts: among values that differ only in case the first
    // one met wins, which depends on the access path.
    bool fold_case = false;
};

// Text built in both dialects at once.
struct Dual {
    std::string ours;
    std::string theirs;
    bool agree = true;

    Dual& Add(const std::string& both) {
        ours += both;
        theirs += both;
        return *this;
    }
    Dual& Add(const Dual& other) {
        ours += other.ours;
        theirs += other.theirs;
        agree = agree && other.agree;
        return *this;
    }
};

class Generator {
  public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    Statement Next() {
        switch (Pick(11)) {
            case 0:
            case 1:
            case 2:
                return Single();
            case 10:
                return Derived();
            case 3:
            case 4:
                return Join();
            case 5:
            case 6:
                return Group();
            case 7:
                return Aggregate();
            default:
                return SetOperation();
        }
    }

  private:
    struct Ref {
        std::string alias;
        const std::vector<Column>* columns;
    };

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool Chance(int percent) { return Pick(100) < percent; }

    std::string NumberLiteral(bool real) {
        if (real || Chance(20)) {
            const double values[] = {-1.5, 0.25, 1, 1.5, 2.5, 3};
            char text[20];
            std::snprintf(text, sizeof text, "%g", values[Pick(6)]);
            return text;
        }
        return std::to_string(kIntegers[Pick(static_cast<int>(kIntegers.size()))]);
    }
    std::string TextLiteral() { return "'" + kTexts[Pick(static_cast<int>(kTexts.size()))] + "'"; }

    const Column& AnyColumn(const Ref& ref) {
        return (*ref.columns)[Pick(static_cast<int>(ref.columns->size()))];
    }
    const Column& ColumnOf(const Ref& ref, bool text) {
        for (;;) {
            const Column& column = AnyColumn(ref);
            if (column.text == text) return column;
        }
    }
    std::string Name(const Ref& ref, const Column& column) { return ref.alias + "." + column.name; }

    Dual Atom(const std::vector<Ref>& refs) {
        const Ref& ref = refs[Pick(static_cast<int>(refs.size()))];
        const char* ops[] = {"=", "<>", "<", "<=", ">", ">="};
        Dual d;
        switch (Pick(13)) {
            case 0:
            case 1: {  // number against a constant
                const Column& c = ColumnOf(ref, false);
                d.Add(Name(ref, c) + " " + ops[Pick(6)] + " " + NumberLiteral(c.real));
                return d;
            }
            case 2: {  // two fields: strict both ways
                const Ref& other = refs[Pick(static_cast<int>(refs.size()))];
                d.Add(Name(ref, ColumnOf(ref, false)) + " " + ops[Pick(6)] + " " +
                      Name(other, ColumnOf(other, false)));
                return d;
            }
            case 3: {  // text against a constant
                const int op = Pick(6);
                d.Add(Name(ref, ColumnOf(ref, true)) + " " + ops[op] + " " + TextLiteral());
                d.agree = op == 0;
                return d;
            }
            case 4: {
                const Column& c = ColumnOf(ref, false);
                std::string low = NumberLiteral(c.real), high = NumberLiteral(c.real);
                d.Add(Name(ref, c) + " BETWEEN " + low + " AND " + high);
                return d;
            }
            case 5: {
                const bool text = Chance(40);
                const Column& c = ColumnOf(ref, text);
                std::string list;
                for (int i = Pick(3) + 1; i > 0; --i)
                    list +=
                        (list.empty() ? "" : ", ") + (text ? TextLiteral() : NumberLiteral(c.real));
                d.ours = Name(ref, c) + " IN (" + list + ")";
                d.theirs = Name(ref, c) + (text ? " COLLATE NOCASE" : "") + " IN (" + list + ")";
                return d;
            }
            case 6: {
                const char* patterns[] = {"'a%'", "'A%'",  "'%b'",  "'_b%'",
                                          "'a_'", "'%a%'", "'ab%'", "'%'"};
                const int p = Pick(8);
                d.Add(Name(ref, ColumnOf(ref, true)) + " LIKE " + patterns[p]);
                d.agree = p != 7;  // "%" holds for NULL here
                return d;
            }
            case 7:
                d.Add(Name(ref, AnyColumn(ref)) + (Chance(50) ? " IS NULL" : " IS NOT NULL"));
                return d;
            case 8: {
                d.Add(Name(ref, AnyColumn(ref)) + (Chance(50) ? " = NULL" : " <> NULL"));
                d.agree = false;
                return d;
            }
            case 9: {
                d.Add("NOT (").Add(Atom(refs)).Add(")");
                d.agree = false;
                return d;
            }
            case 10: {
                d.Add(Name(ref, ColumnOf(ref, true)) + " BETWEEN " + TextLiteral() + " AND " +
                      TextLiteral());
                d.agree = false;
                return d;
            }
            case 11:
                if (refs.size() == 1 && ref.alias == "x") {
                    // A sub-select, plain or correlated, over the other table.
                    const Column& c = ColumnOf(ref, false);
                    if (Chance(50)) {
                        // NULL finds a NULL of the sub-select here: SQLite sees
                        // the form without NULLs.
                        const bool nulls = Chance(40);
                        d.Add(Name(ref, c) + " IN (SELECT z.K FROM {2} z WHERE z.V " +
                              ops[Pick(6)] + " " + NumberLiteral(true) +
                              (nulls ? ")" : " AND z.K IS NOT NULL)"));
                        d.agree = !nulls;
                    } else {
                        d.Add("EXISTS (SELECT * FROM {2} z WHERE z.K = " + Name(ref, c) + ")");
                    }
                    return d;
                }
                [[fallthrough]];
            default: {
                const Column& c = ColumnOf(ref, false);
                d.Add(Name(ref, c) + " " + ops[Pick(6)] + " " + NumberLiteral(c.real));
                return d;
            }
        }
    }

    Dual Condition(const std::vector<Ref>& refs, int depth = 0) {
        if (depth >= 2 || Chance(45)) return Atom(refs);
        Dual d;
        d.Add("(").Add(Condition(refs, depth + 1)).Add(Chance(50) ? " AND " : " OR ");
        d.Add(Condition(refs, depth + 1)).Add(")");
        return d;
    }

    // The select list: columns of the references; notes whether any is text.
    std::vector<std::string> Columns(const std::vector<Ref>& refs, std::vector<bool>& text) {
        std::vector<std::string> list;
        for (int i = Pick(3) + 1; i > 0; --i) {
            const Ref& ref = refs[Pick(static_cast<int>(refs.size()))];
            const Column& c = AnyColumn(ref);
            const std::string name = Name(ref, c);
            if (std::find(list.begin(), list.end(), name) != list.end()) continue;
            list.push_back(name);
            text.push_back(c.text);
        }
        return list;
    }

    static std::string Join(const std::vector<std::string>& items) {
        std::string out;
        for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
        return out;
    }

    // ORDER BY every column of the result (by number), so that the order is
    // total up to equal rows.
    // names, when given, are the columns' names, used instead of the numbers
    // half of the time.
    void OrderAll(Statement& s, const std::vector<bool>& text, Dual& d,
                  const std::vector<std::string>* names = nullptr) {
        std::vector<int> order(text.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i) + 1;
        std::shuffle(order.begin(), order.end(), rng_);
        d.Add(" ORDER BY ");
        bool any_text = false;
        const bool by_name = names != nullptr && Chance(50);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::string column = by_name ? (*names)[static_cast<std::size_t>(order[i] - 1)]
                                               : std::to_string(order[i]);
            d.Add(std::string(i ? ", " : "") + column + (Chance(40) ? " DESC" : ""));
            any_text = any_text || text[order[i] - 1];
        }
        s.ordered = true;
        s.theirs_ordered = !any_text;
    }

    Statement Finish(Statement s, const Dual& d) {
        s.ours = d.ours;
        s.theirs = d.agree ? d.theirs : "";
        return s;
    }

    // SELECT [DISTINCT] [TOP] ... FROM t1 WHERE ... [ORDER BY]
    Statement Single() {
        Statement s;
        const std::vector<Ref> refs = {Pick(2) ? Ref{"x", &kColumns1} : Ref{"y", &kColumns2}};
        const std::string table = refs[0].alias == "x" ? "{1} x" : "{2} y";
        std::vector<bool> text;
        std::vector<std::string> list;
        const bool star = Chance(15);
        if (star) {
            for (const Column& c : *refs[0].columns) text.push_back(c.text);
        } else {
            list = Columns(refs, text);
            if (Chance(15)) {
                const std::string& a = refs[0].alias;
                list.push_back(a == "x" ? (Chance(50) ? "x.A + x.D" : "x.B * 2")
                                        : (Chance(50) ? "y.K - y.ID" : "y.V + 1"));
                text.push_back(false);
            }
        }
        const bool distinct = Chance(30);
        const bool ordered = Chance(50);
        const bool top = ordered && Chance(40);
        const int count = Pick(4) + 1;
        const int start = Chance(30) ? Pick(3) + 1 : 0;
        Dual d;
        d.Add("SELECT ");
        if (distinct) d.Add("DISTINCT ");
        if (top) {
            d.ours +=
                "TOP " + std::to_string(count) + (start ? ", " + std::to_string(start) : "") + " ";
        }
        d.Add((star ? std::string("*") : Join(list)) + " FROM " + table);
        if (Chance(85)) d.Add(" WHERE ").Add(Condition(refs));
        std::vector<std::string> names = list;
        if (star) {
            for (const Column& c : *refs[0].columns) names.push_back(Name(refs[0], c));
        }
        const bool plain = std::none_of(names.begin(), names.end(), [](const std::string& n) {
            return n.find(' ') != std::string::npos;
        });
        if (ordered) OrderAll(s, text, d, plain ? &names : nullptr);
        if (top) {
            d.theirs += " LIMIT " + std::to_string(count) +
                        (start ? " OFFSET " + std::to_string(start - 1) : "");
            // SQLite picks other rows when it sorts texts otherwise.
            d.agree = d.agree && s.theirs_ordered;
        }
        return Finish(s, d);
    }

    // A derived table: a SELECT over t1 whose columns the outer SELECT
    // filters and sorts by their aliases.
    Statement Derived() {
        Statement s;
        const std::vector<Ref> refs = {{"x", &kColumns1}};
        std::vector<bool> text;
        const std::vector<std::string> columns = Columns(refs, text);
        std::string inner;
        std::vector<std::string> outer;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::string alias = "c" + std::to_string(i + 1);
            inner += (i ? ", " : "") + columns[i] + " AS " + alias;
            outer.push_back("d." + alias);
        }
        Dual d;
        d.Add(std::string("SELECT ") + (Chance(30) ? "DISTINCT " : "") + Join(outer) +
              " FROM (SELECT " + (Chance(30) ? "DISTINCT " : "") + inner + " FROM {1} x");
        if (Chance(70)) d.Add(" WHERE ").Add(Condition(refs));
        d.Add(") d");
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] || !Chance(50)) continue;
            const char* ops[] = {"=", "<", ">="};
            d.Add(" WHERE " + outer[i] + " " + ops[Pick(3)] + " " + NumberLiteral(false));
            break;
        }
        if (Chance(50)) OrderAll(s, text, d);
        return Finish(s, d);
    }

    // Inner and left joins on an equality, written with ON or in WHERE.
    Statement Join() {
        Statement s;
        const std::vector<Ref> refs = {{"x", &kColumns1}, {"y", &kColumns2}};
        const char* keys[][2] = {{"A", "K"}, {"D", "K"}, {"C", "S"},
                                 {"B", "V"}, {"A", "V"}, {"ID", "ID"}};
        const auto& key = keys[Pick(6)];
        std::vector<bool> text;
        std::vector<std::string> list = Columns(refs, text);
        Dual d;
        d.Add("SELECT " + std::string(Chance(20) ? "DISTINCT " : "") + Join(list) + " FROM ");
        const std::string on = std::string("x.") + key[0] + " = y." + key[1];
        const int form = Pick(3);
        bool where = Chance(70);
        if (form == 0) {
            d.Add("{1} x, {2} y WHERE " + on);
            if (where) d.Add(" AND ").Add(Condition(refs));
        } else {
            d.Add(std::string("{1} x ") + (form == 1 ? "JOIN" : "LEFT JOIN") + " {2} y ON " + on);
            if (Chance(25)) d.Add(" AND ").Add(Condition(refs));
            if (form == 2 && Chance(20)) {
                d.Add(" WHERE y.ID IS NULL");
            } else if (where) {
                d.Add(" WHERE ").Add(Condition(refs));
            }
        }
        if (Chance(50)) {
            OrderAll(s, text, d);
            if (Chance(30)) {
                const std::string count = std::to_string(Pick(5) + 1);
                const std::string head =
                    d.ours.rfind("SELECT DISTINCT ", 0) == 0 ? "SELECT DISTINCT " : "SELECT ";
                d.ours.insert(head.size(), "TOP " + count + " ");
                d.theirs += " LIMIT " + count;
                d.agree = d.agree && s.theirs_ordered;
            }
        }
        return Finish(s, d);
    }

    // GROUP BY with the aggregates.
    Statement Group() {
        Statement s;
        const bool join = Chance(25);
        std::vector<Ref> refs = {{"x", &kColumns1}};
        if (join) refs.push_back({"y", &kColumns2});
        const char* groups[] = {"A", "C", "D"};
        const int first = Pick(3);
        std::string group = std::string("x.") + groups[first];
        std::vector<bool> text = {first == 1};
        if (Chance(25)) {
            const int second = (first + 1 + Pick(2)) % 3;
            group += std::string(", x.") + groups[second];
            text.push_back(second == 1);
        }
        Dual d;
        d.Add("SELECT " + group);
        const char* numbers[] = {"x.A", "x.B", "x.D"};
        bool agree = true;
        // Whether the first aggregate column is a number (MIN and MAX of texts
        // are not).
        bool first_numeric = true;
        for (int i = Pick(3) + 1; i > 0; --i) {
            const bool first_aggregate = !s.fold_case && d.ours.find('(') == std::string::npos;
            const std::string arg =
                join && Chance(50) ? std::string(Chance(50) ? "y.K" : "y.V") : numbers[Pick(3)];
            switch (Pick(8)) {
                case 0:
                    d.Add(", COUNT(*)");
                    break;
                case 1:
                    d.Add(", COUNT(" + std::string(Chance(30) ? "DISTINCT " : "") + arg + ")");
                    break;
                case 2:
                    d.Add(", SUM(" + arg + ")");
                    break;
                case 3:
                    d.Add(", MIN(" + arg + ")");
                    break;
                case 4:
                    d.Add(", MAX(" + arg + ")");
                    break;
                case 5:
                    d.Add(", AVG(" + arg + ")");
                    break;
                case 6:
                    // Aggregates inside a computed column.
                    d.Add(", SUM(" + arg + ") + COUNT(*)");
                    break;
                default:
                    d.Add(std::string(", ") + (Chance(50) ? "MIN" : "MAX") + "(x.C)");
                    agree = false;
                    s.fold_case = true;
                    if (first_aggregate) first_numeric = false;
                    break;
            }
        }
        d.Add(join ? " FROM {1} x JOIN {2} y ON x.A = y.K" : " FROM {1} x");
        if (Chance(60)) d.Add(" WHERE ").Add(Condition(refs));
        d.Add(" GROUP BY " + group);
        switch (Pick(6)) {
            case 0:
                d.Add(" HAVING COUNT(*) > 1");
                break;
            case 1:
                d.Add(" HAVING SUM(x.A) >= 1");
                break;
            case 2:
                d.Add(" HAVING MIN(x.B) < 1 OR MAX(x.D) = 3");
                break;
            default:
                break;
        }
        // The groups are unique, so their columns order the result fully.
        if (Chance(30)) {
            OrderAll(s, text, d);
            if (first_numeric && Chance(40)) {
                // The first aggregate ahead of the groups.
                const std::string by = " ORDER BY " + std::to_string(text.size() + 1) + " DESC, ";
                for (std::string* t : {&d.ours, &d.theirs})
                    t->replace(t->find(" ORDER BY "), 10, by);
            }
        }
        d.agree = d.agree && agree;
        return Finish(s, d);
    }

    // Aggregates without GROUP BY: one row, also over no rows.
    Statement Aggregate() {
        Statement s;
        const std::vector<Ref> refs = {{"x", &kColumns1}};
        Dual d;
        d.Add("SELECT COUNT(*), SUM(x.A), MIN(x.B), MAX(x.D), AVG(x.B) FROM {1} x");
        if (Chance(80)) d.Add(" WHERE ").Add(Condition(refs));
        return Finish(s, d);
    }

    // Two SELECTs combined; the columns pair by kind.
    Statement SetOperation() {
        Statement s;
        const std::vector<Ref> left = {{"x", &kColumns1}};
        const std::vector<Ref> right = {{"y", &kColumns2}};
        const char* pairs[][2] = {{"x.A", "y.K"}, {"x.D", "y.K"},           {"x.C", "y.S"},
                                  {"x.B", "y.V"}, {"x.A, x.C", "y.K, y.S"}, {"x.ID", "y.ID"}};
        const int p = Pick(6);
        const char* ops[] = {"UNION", "UNION ALL", "EXCEPT", "INTERSECT"};
        Dual d;
        d.Add(std::string("SELECT ") + pairs[p][0] + " FROM {1} x");
        if (Chance(60)) d.Add(" WHERE ").Add(Condition(left));
        d.Add(std::string(" ") + ops[Pick(4)] + " SELECT " + pairs[p][1] + " FROM {2} y");
        if (Chance(60)) d.Add(" WHERE ").Add(Condition(right));
        if (Chance(40)) {
            std::vector<bool> text = {p == 2 || p == 4};
            if (p == 4) text = {false, true};
            OrderAll(s, text, d);
        }
        return Finish(s, d);
    }

    std::mt19937 rng_;
};

std::string Show(const Rows& rows) {
    std::string out;
    for (const std::string& row : rows) out += "\n    " + row;
    return rows.empty() ? " (none)" : out;
}

// The statement gives SQLite's rows, as a set, from both our tables of the set.
void ExpectRowsAsSqlite(LoadedSet& loaded, Sqlite& sqlite, const std::string& statement, int set) {
    const std::string sqlite_text = SqliteText(statement);
    Rows reference;
    std::string error;
    ASSERT_TRUE(sqlite.Query(sqlite_text, reference, error)) << sqlite_text << ": " << error;
    std::sort(reference.begin(), reference.end());
    for (EngineTables* tables : {&loaded.plain, &loaded.indexed}) {
        Rows ours;
        ASSERT_TRUE(tables->Query(statement, ours, error))
            << "set " << set << ": " << statement << "\n  raised: " << error;
        std::sort(ours.begin(), ours.end());
        EXPECT_EQ(ours, reference) << "set " << set << ": " << statement
                                   << "\n  ours:" << Show(ours) << "\n  SQLite:" << Show(reference);
    }
}

// ---- The test --------------------------------------------------------------------------------

TEST(SQLSelectDifferential, IndexedPlainAndSqliteAgree) {
    TableDatabase memory(Kind::Memory);
    TableDatabase disk(Kind::Disk);
    Sqlite sqlite;
    const int data_sets = testing_support::Trials(24);
    const int per_set = 45;
    int compared_with_sqlite = 0;
    int failures = 0;
    for (int set = 0; set < data_sets && failures < 20; ++set) {
        const DataSet data = RandomDataSet(0x5e1ec7u + static_cast<std::uint32_t>(set), 12);
        LoadedSet loaded(set % 2 == 0 ? memory : disk, sqlite, std::to_string(set), data);
        EngineTables& plain = loaded.plain;
        EngineTables& indexed = loaded.indexed;
        Generator generator(0xd1ffu * 31 + static_cast<std::uint32_t>(set));
        for (int q = 0; q < per_set && failures < 20; ++q) {
            const Statement s = generator.Next();
            Rows ours, theirs, reference;
            std::string error;
            if (!plain.Query(s.ours, ours, error)) {
                ADD_FAILURE() << "set " << set << ": " << s.ours
                              << "\n  plain run raised: " << error;
                ++failures;
                continue;
            }
            if (!indexed.Query(s.ours, theirs, error)) {
                ADD_FAILURE() << "set " << set << ": " << s.ours
                              << "\n  indexed run raised: " << error;
                ++failures;
                continue;
            }
            if (s.fold_case) {
                for (Rows* rows : {&ours, &theirs})
                    for (std::string& row : *rows)
                        for (char& c : row)
                            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            if (!s.ordered) {
                std::sort(ours.begin(), ours.end());
                std::sort(theirs.begin(), theirs.end());
            }
            if (ours != theirs) {
                ADD_FAILURE() << "set " << set << ": " << s.ours
                              << "\n  without indexes:" << Show(ours)
                              << "\n  with indexes:" << Show(theirs);
                ++failures;
                continue;
            }
            if (s.theirs.empty()) continue;
            const std::string sqlite_text = SqliteText(s.theirs);
            if (!sqlite.Query(sqlite_text, reference, error)) {
                ADD_FAILURE() << sqlite_text << "\n  SQLite refused: " << error;
                ++failures;
                continue;
            }
            ++compared_with_sqlite;
            if (!s.theirs_ordered) {
                std::sort(ours.begin(), ours.end());
                std::sort(reference.begin(), reference.end());
            }
            if (ours != reference) {
                ADD_FAILURE() << "set " << set << ": " << s.ours << "\n  ours:" << Show(ours)
                              << "\n  SQLite (" << sqlite_text << "):" << Show(reference);
                ++failures;
            }
        }
    }
    RecordProperty("statements_compared_with_sqlite", compared_with_sqlite);
    // About half of the statements (576 of the 1 080 of the default run) use
    // only forms both dialects mean alike; far fewer would prove little.
    EXPECT_GE(compared_with_sqlite, data_sets * per_set * 2 / 5);
}

// Sub-selects answered from a result held in memory (read once per
// statement, searched by sorted integers or hashed texts) and from the
// statement run for each evaluation. A correlated form that keeps every row
// (z.ID is never -x.ID) must answer as the self-contained one; SQLite agrees
// where both dialects read NULL alike. Data-changing statements whose
// sub-select reads the table they change must see it as it was before the
// statement, as SQLite does.
TEST(SQLSelectDifferential, SubSelectsAnswerAsSqliteAndAsTheirCorrelatedForms) {
    struct Case {
        const char* ours;
        // The same sub-select made correlated; nullptr when none.
        const char* correlated;
        bool with_sqlite;
    };
    const std::vector<Case> selects = {
        {"SELECT x.ID FROM {1} x WHERE x.A NOT IN (SELECT z.K FROM {2} z)",
         "SELECT x.ID FROM {1} x WHERE x.A NOT IN (SELECT z.K FROM {2} z WHERE z.ID <> -x.ID)",
         false},
        {"SELECT x.ID FROM {1} x WHERE x.A IS NOT NULL AND x.A NOT IN "
         "(SELECT z.K FROM {2} z WHERE z.K IS NOT NULL)",
         "SELECT x.ID FROM {1} x WHERE x.A IS NOT NULL AND x.A NOT IN "
         "(SELECT z.K FROM {2} z WHERE z.K IS NOT NULL AND z.ID <> -x.ID)",
         true},
        {"SELECT x.ID FROM {1} x WHERE x.B IN (SELECT z.K FROM {2} z WHERE z.K IS NOT NULL)",
         "SELECT x.ID FROM {1} x WHERE x.B IN "
         "(SELECT z.K FROM {2} z WHERE z.K IS NOT NULL AND z.ID <> -x.ID)",
         true},
        {"SELECT x.ID FROM {1} x WHERE x.C IN (SELECT z.S FROM {2} z)",
         "SELECT x.ID FROM {1} x WHERE x.C IN (SELECT z.S FROM {2} z WHERE z.ID <> -x.ID)", false},
        {"SELECT x.ID, (SELECT MAX(z.V) FROM {2} z WHERE z.K = x.A) FROM {1} x", nullptr, true},
        {"SELECT x.ID, y.ID FROM {1} x JOIN {2} y ON y.K = x.A "
         "WHERE EXISTS (SELECT * FROM {2} z WHERE z.K = x.D AND z.V > y.V)",
         nullptr, true},
        {"SELECT x.ID, y.ID FROM {1} x JOIN {2} y ON y.K = x.A "
         "WHERE y.V IN (SELECT z.B FROM {1} z WHERE z.B IS NOT NULL)",
         "SELECT x.ID, y.ID FROM {1} x JOIN {2} y ON y.K = x.A "
         "WHERE y.V IN (SELECT z.B FROM {1} z WHERE z.B IS NOT NULL AND z.ID <> -y.ID)",
         true},
        // Computed columns of one table, read from its rows without a
        // result table.
        {"SELECT x.ID FROM {1} x WHERE x.A IN (SELECT z.K + 1 FROM {2} z WHERE z.K IS NOT NULL)",
         "SELECT x.ID FROM {1} x WHERE x.A IN "
         "(SELECT z.K + 1 FROM {2} z WHERE z.K IS NOT NULL AND z.ID <> -x.ID)",
         true},
        {"SELECT x.ID FROM {1} x WHERE x.A NOT IN (SELECT z.K * 1 FROM {2} z)",
         "SELECT x.ID FROM {1} x WHERE x.A NOT IN (SELECT z.K * 1 FROM {2} z WHERE z.ID <> -x.ID)",
         false},
        {"SELECT x.ID FROM {1} x WHERE x.B IN (SELECT z.V * 2 FROM {2} z WHERE z.V IS NOT NULL)",
         "SELECT x.ID FROM {1} x WHERE x.B IN "
         "(SELECT z.V * 2 FROM {2} z WHERE z.V IS NOT NULL AND z.ID <> -x.ID)",
         true},
        // Values of another type than the column's: the column keeps them as
        // its type makes them.
        {"SELECT x.ID FROM {1} x WHERE x.B IN "
         "(SELECT CASE WHEN z.K > 1 THEN z.K ELSE z.V END FROM {2} z)",
         "SELECT x.ID FROM {1} x WHERE x.B IN "
         "(SELECT CASE WHEN z.K > 1 THEN z.K ELSE z.V END FROM {2} z WHERE z.ID <> -x.ID)",
         false},
        {"SELECT x.ID FROM {1} x WHERE x.C IN "
         "(SELECT COALESCE(z.S, 'abcdefgh', 'x') FROM {2} z)",
         "SELECT x.ID FROM {1} x WHERE x.C IN "
         "(SELECT COALESCE(z.S, 'abcdefgh', 'x') FROM {2} z WHERE z.ID <> -x.ID)",
         false},
        {"SELECT x.ID FROM {1} x WHERE x.C IN (SELECT UPPER(z.S) FROM {2} z)",
         "SELECT x.ID FROM {1} x WHERE x.C IN (SELECT UPPER(z.S) FROM {2} z WHERE z.ID <> -x.ID)",
         false},
        {"SELECT x.ID, (SELECT z.V + 1 FROM {2} z WHERE z.ID = 1), "
         "(SELECT (SELECT w.K * 2 FROM {2} w WHERE w.ID = 1) FROM {2} y WHERE y.ID = 1) "
         "FROM {1} x WHERE EXISTS (SELECT v.K + 1 FROM {2} v WHERE v.ID = 1)",
         "SELECT x.ID, (SELECT z.V + 1 FROM {2} z WHERE z.ID = 1 AND z.ID <> -x.ID), "
         "(SELECT (SELECT w.K * 2 FROM {2} w WHERE w.ID = 1) FROM {2} y "
         "WHERE y.ID = 1 AND y.ID <> -x.ID) "
         "FROM {1} x WHERE EXISTS (SELECT v.K + 1 FROM {2} v WHERE v.ID = 1 AND v.ID <> -x.ID)",
         true},
    };
    const std::vector<const char*> changes = {
        "DELETE FROM {1} WHERE A IN (SELECT z.A FROM {1} z WHERE z.B > 0 AND z.A IS NOT NULL)",
        "UPDATE {1} SET D = D + 10 WHERE A IN (SELECT z.D FROM {1} z WHERE z.D IS NOT NULL)",
        "DELETE FROM {1} WHERE ID = (SELECT MAX(z.ID) FROM {1} z)",
    };
    TableDatabase memory(Kind::Memory);
    TableDatabase disk(Kind::Disk);
    Sqlite sqlite;
    const int data_sets = testing_support::Trials(12);
    for (int set = 0; set < data_sets; ++set) {
        const DataSet data = RandomDataSet(0x5ab5e1u + static_cast<std::uint32_t>(set), 12);
        TableDatabase& db = set % 2 == 0 ? memory : disk;
        sqlite.Load("t1", kColumns1, data.t1);
        sqlite.Load("t2", kColumns2, data.t2);
        for (const bool indexed : {false, true}) {
            EngineTables tables(db, "S" + std::to_string(set) + (indexed ? "I" : "P"), indexed,
                                data);
            for (const Case& c : selects) {
                SCOPED_TRACE(std::string("set ") + std::to_string(set) + ": " + c.ours);
                Rows ours, correlated, reference;
                std::string error;
                ASSERT_TRUE(tables.Query(c.ours, ours, error)) << error;
                std::sort(ours.begin(), ours.end());
                if (c.correlated != nullptr) {
                    ASSERT_TRUE(tables.Query(c.correlated, correlated, error)) << error;
                    std::sort(correlated.begin(), correlated.end());
                    EXPECT_EQ(ours, correlated) << c.correlated;
                }
                if (!c.with_sqlite) continue;
                ASSERT_TRUE(sqlite.Query(SqliteText(c.ours), reference, error)) << error;
                std::sort(reference.begin(), reference.end());
                EXPECT_EQ(ours, reference);
            }
        }
        for (const char* change : changes) {
            SCOPED_TRACE(std::string("set ") + std::to_string(set) + ": " + change);
            EngineTables tables(db, "C" + std::to_string(set), true, data);
            sqlite.Load("t1", kColumns1, data.t1);
            std::string error;
            Rows ours, reference;
            ASSERT_TRUE(tables.Exec(change, error)) << error;
            ASSERT_TRUE(sqlite.Query(SqliteText(change), reference, error)) << error;
            const std::string all = "SELECT ID, A, B, C, D FROM {1}";
            ASSERT_TRUE(tables.Query(all, ours, error)) << error;
            ASSERT_TRUE(sqlite.Query(SqliteText(all), reference, error)) << error;
            std::sort(ours.begin(), ours.end());
            std::sort(reference.begin(), reference.end());
            EXPECT_EQ(ours, reference);
        }
    }
}

// A self-contained sub-select read from its table's rows fails as its
// correlated twin, which runs through a result table: too many or too few
// rows, too many columns, a value that cannot be computed.
TEST(SQLSelectDifferential, SubSelectsReadFromTheirRowsFailAsTheirCorrelatedForms) {
    const auto number = [](double value) {
        Cell cell;
        cell.null = false;
        cell.number = value;
        return cell;
    };
    const auto text = [](const char* value) {
        Cell cell;
        cell.null = false;
        cell.text = value;
        return cell;
    };
    DataSet data;
    for (int id = 1; id <= 2; ++id)
        data.t1.push_back({number(id), number(id), number(0.5), text("a"), number(2)});
    for (int id = 1; id <= 3; ++id) data.t2.push_back({number(id), number(id), Cell(), text("b")});
    struct Case {
        const char* sub_select;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"SELECT x.ID FROM {1} x WHERE x.A = (SELECT z.K + 1 FROM {2} z WHERE z.K > 0{c})",
         "Subquery must have only one row"},
        {"SELECT x.ID FROM {1} x WHERE x.A = (SELECT z.K + 1 FROM {2} z WHERE z.K > 9{c})",
         "Subquery must have one row, but it contains 0 rows"},
        {"SELECT x.ID FROM {1} x WHERE x.A IN (SELECT z.K + 1, z.ID FROM {2} z WHERE z.K > 0{c})",
         "Subquery must have only one result field"},
        {"SELECT x.ID FROM {1} x WHERE x.A IN (SELECT 1 / (z.K - z.K) FROM {2} z WHERE z.K > 0{c})",
         ""},
        {"SELECT x.ID FROM {1} x WHERE x.A IN (SELECT z.K / 0 FROM {2} z WHERE z.K > 2{c})", ""},
    };
    TableDatabase memory(Kind::Memory);
    TableDatabase disk(Kind::Disk);
    for (TableDatabase* db : {&memory, &disk}) {
        EngineTables tables(*db, "F", false, data);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sub_select);
            const auto with = [&c](const char* condition) {
                std::string statement = c.sub_select;
                statement.replace(statement.find("{c}"), 3, condition);
                return statement;
            };
            Rows rows;
            std::string ours_error;
            std::string twin_error;
            EXPECT_FALSE(tables.Query(with(""), rows, ours_error));
            EXPECT_FALSE(tables.Query(with(" AND z.ID <> -x.ID"), rows, twin_error));
            EXPECT_NE(ours_error, "");
            EXPECT_NE(ours_error.find(c.message), std::string::npos) << ours_error;
            EXPECT_EQ(ours_error, twin_error);
        }
    }
}

// Chains of three and more joins, where a level keeps only the columns the
// levels above it read: each statement reads a lower level's columns in
// another way (shown, sorted by, filtered on, counted, grouped, through a
// derived table or a sub-select, beside an outer join).
TEST(SQLSelectDifferential, JoinChainsAnswerAsSqliteDoes) {
    const char* const statements[] = {
        "SELECT b.V FROM {1} a JOIN {2} b ON b.K = a.A JOIN {1} c ON c.A = b.K "
        "JOIN {2} d ON d.K = c.D",
        "SELECT a.ID, d.V FROM {1} a JOIN {2} b ON b.K = a.A JOIN {1} c ON c.D = b.K "
        "JOIN {2} d ON d.K = c.A ORDER BY b.ID, c.ID",
        "SELECT COUNT(*) FROM {1} a JOIN {2} b ON b.K = a.A JOIN {1} c ON c.A = b.K",
        "SELECT * FROM {1} a JOIN {2} b ON b.K = a.A JOIN {1} c ON c.A = b.K",
        "SELECT a.ID, c.ID FROM {1} a JOIN {2} b ON b.K = a.A JOIN {1} c ON c.A = b.K "
        "WHERE a.B < c.B",
        "SELECT a.ID, b.ID, c.ID FROM {1} a LEFT JOIN {2} b ON b.K = a.A "
        "JOIN {1} c ON c.A = a.D JOIN {2} d ON d.K = c.D",
        "SELECT x.ID, d.S FROM (SELECT a.ID, b.K FROM {1} a JOIN {2} b ON b.K = a.A "
        "JOIN {1} c ON c.A = b.K) x JOIN {2} d ON d.K = x.K",
        "SELECT b.K, COUNT(*), SUM(c.B) FROM {1} a JOIN {2} b ON b.K = a.A "
        "JOIN {1} c ON c.A = b.K GROUP BY b.K",
        "SELECT DISTINCT c.D FROM {1} a JOIN {2} b ON b.K = a.A JOIN {1} c ON c.A = b.K",
        "SELECT a.ID, d.ID FROM {1} a, {2} b, {1} c, {2} d "
        "WHERE b.K = a.A AND c.A = b.K AND d.K = c.D",
        "SELECT a.ID FROM {1} a WHERE a.A IN (SELECT b.K FROM {2} b "
        "JOIN {1} c ON c.D = b.K JOIN {2} d ON d.K = c.A)",
        "SELECT c.ID, b.V * 2 FROM {1} a JOIN {2} b ON b.K = a.A JOIN {1} c ON c.A = b.K",
        "SELECT f.ID, c.C FROM {1} a JOIN {2} b ON b.K = a.A JOIN {1} c ON c.A = b.K "
        "JOIN {2} d ON d.K = c.D JOIN {1} e ON e.D = d.K JOIN {2} f ON f.K = e.A "
        "WHERE a.B > 0",
    };
    TableDatabase memory(Kind::Memory);
    TableDatabase disk(Kind::Disk);
    Sqlite sqlite;
    for (int set = 0; set < 6; ++set) {
        const DataSet data = RandomDataSet(0xc4a1u + static_cast<std::uint32_t>(set), 10);
        LoadedSet loaded(set % 2 == 0 ? memory : disk, sqlite, "C" + std::to_string(set), data);
        for (const char* statement : statements) ExpectRowsAsSqlite(loaded, sqlite, statement, set);
    }
}

// Qualified names in long chains: a lookup passes over the part of the chain
// whose tables cannot answer to the qualifier. Qualifiers in another case,
// bare table names, t.*, self-joins, outer joins, derived tables, names used
// only by ORDER BY, GROUP BY or HAVING, and sub-selects reading the chain's
// tables (also columns nothing else reads, or that a join renamed) must still
// find their fields; qualifiers no table has must still fail.
TEST(SQLSelectDifferential, QualifiedNamesInLongJoinChainsResolveAsSqliteDoes) {
    const std::string chain =
        " FROM {1} a JOIN {2} b ON B.K = a.A JOIN {1} c ON c.A = b.K JOIN {2} d ON d.K = C.D "
        "JOIN {1} e ON e.D = d.K JOIN {2} f ON F.K = E.A JOIN {1} g ON g.A = f.K "
        "JOIN {2} h ON h.K = g.D";
    const std::string statements[] = {
        "SELECT A.ID, h.V, D.S" + chain,
        "SELECT c.*, H.ID" + chain,
        "SELECT a.ID, e.B" + chain + " ORDER BY E.C, G.ID",
        "SELECT b.K, COUNT(*), MAX(g.B)" + chain + " GROUP BY B.K HAVING MIN(a.ID) >= 0",
        "SELECT a.ID" + chain + " WHERE EXISTS (SELECT * FROM {2} z WHERE z.K = G.A)",
        "SELECT a.ID, (SELECT COUNT(*) FROM {2} z WHERE z.K = c.D), "
        "(SELECT MAX(z.V) FROM {2} z WHERE z.K = A.D)" +
            chain,
        "SELECT a.ID, (SELECT MAX(z.ID) FROM {2} z WHERE z.K = e.B)" + chain + " ORDER BY b.ID",
        "SELECT a.ID" + chain + " WHERE a.B < (SELECT MAX(z.V) FROM {2} z WHERE z.K = c.A)",
        "SELECT {1}.ID, d.V FROM {1} JOIN {2} b ON b.K = {1}.A JOIN {2} c ON c.K = B.K "
        "JOIN {2} d ON d.K = c.K JOIN {2} e ON e.K = d.K",
        "SELECT a.*, e.ID FROM {1} a JOIN {1} b ON b.A = a.A JOIN {1} c ON c.A = B.A "
        "JOIN {1} d ON d.A = c.A JOIN {1} e ON E.A = d.A",
        "SELECT a.ID, b.ID, c.ID, f.ID FROM {1} a LEFT JOIN {2} b ON b.K = a.A "
        "LEFT JOIN {1} c ON C.A = B.K JOIN {2} d ON d.K = a.D JOIN {1} e ON e.D = D.K "
        "LEFT JOIN {2} f ON f.K = e.A",
        "SELECT x.ID, g.ID FROM (SELECT a.ID, b.K FROM {1} a JOIN {2} b ON b.K = a.A) x "
        "JOIN {1} c ON c.A = X.K JOIN {2} d ON d.K = c.D JOIN {1} e ON e.D = d.K "
        "JOIN {2} f ON f.K = e.A JOIN {1} g ON G.A = f.K",
        "SELECT a.ID, f.V FROM {1} a, {2} b, {1} c, {2} d, {1} e, {2} f "
        "WHERE B.K = a.A AND c.A = b.K AND d.K = C.D AND E.D = d.K AND f.K = e.A",
    };
    TableDatabase memory(Kind::Memory);
    TableDatabase disk(Kind::Disk);
    Sqlite sqlite;
    for (int set = 0; set < 4; ++set) {
        const DataSet data = RandomDataSet(0x9a11u + static_cast<std::uint32_t>(set), 8);
        LoadedSet loaded(set % 2 == 0 ? memory : disk, sqlite, "Q" + std::to_string(set), data);
        for (const std::string& statement : statements)
            ExpectRowsAsSqlite(loaded, sqlite, statement, set);
    }
    const struct {
        std::string statement;
        const char* message;
    } failing[] = {
        {"SELECT q.ID" + chain, "Cannot find field ID"},
        {"SELECT a.ID" + chain + " JOIN {1} i ON i.A = q.K",
         "ON condition for JOIN is not applicable"},
        {"SELECT a.ID" + chain + " ORDER BY q.ID", ""},
    };
    const DataSet data = RandomDataSet(0x9a11u, 8);
    LoadedSet loaded(memory, sqlite, "QF", data);
    for (const auto& c : failing) {
        Rows ours;
        std::string error;
        EXPECT_FALSE(loaded.plain.Query(c.statement, ours, error)) << c.statement;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.statement << ": " << error;
    }
}

// A join read by a join above it keeps its rows in memory instead of a
// temporary table. The rows must come in the order the temporary tables gave
// them: ties of the join keys in the order they came, NULL keys first. Each
// statement runs three ways: held, through tables only, and with room for a
// few values only, so that holding gives up half-way and fills a table.
TEST(SQLSelectDifferential, JoinChainsHeldInMemoryGiveTheRowsOfTemporaryTables) {
    const char* const statements[] = {
        "SELECT a.ID, b.ID, c.ID, d.ID FROM {1} a JOIN {2} b ON b.K = a.A "
        "JOIN {1} c ON c.D = b.K JOIN {2} d ON d.K = c.A",
        "SELECT a.ID, b.ID, c.ID FROM {1} a LEFT JOIN {2} b ON b.K = a.A "
        "LEFT JOIN {1} c ON c.A = b.K",
        "SELECT a.ID, b.ID, c.ID FROM {1} a JOIN {2} b ON b.S = a.C JOIN {1} c ON c.C = b.S",
        "SELECT a.ID, b.ID, c.ID FROM {1} a JOIN {2} b ON b.K = a.A AND b.V > a.B "
        "JOIN {1} c ON c.A = b.K AND c.B <> b.V",
        "SELECT a.ID, b.ID, c.ID FROM {1} a, {2} b, {1} c WHERE b.K = a.A AND c.D = b.K",
        "SELECT a.ID, b.ID, c.ID FROM {1} a JOIN {2} b ON b.K = a.A "
        "RIGHT JOIN {1} c ON c.A = b.K",
        "SELECT a.ID, e.ID, c.C FROM {1} a JOIN {2} b ON b.K = a.D JOIN {1} c ON c.A = b.K "
        "JOIN {2} d ON d.K = c.D JOIN {1} e ON e.A = d.K",
    };
    struct RestoreLimit {
        std::int64_t limit = zeb::TZEBAO::HeldValueLimit();
        ~RestoreLimit() { zeb::TZEBAO::SetHeldValueLimit(limit); }
    } restore;
    TableDatabase memory(Kind::Memory);
    TableDatabase disk(Kind::Disk);
    Sqlite sqlite;
    for (int set = 0; set < 6; ++set) {
        const DataSet data = RandomDataSet(0x4e1du + static_cast<std::uint32_t>(set), 12);
        LoadedSet loaded(set % 2 == 0 ? memory : disk, sqlite, "H" + std::to_string(set), data);
        for (const char* statement : statements) {
            SCOPED_TRACE(std::string("set ") + std::to_string(set) + ": " + statement);
            Rows reference;
            std::string error;
            ASSERT_TRUE(sqlite.Query(SqliteText(statement), reference, error)) << error;
            std::sort(reference.begin(), reference.end());
            for (EngineTables* tables : {&loaded.plain, &loaded.indexed}) {
                Rows held, through_tables, given_up;
                zeb::TZEBAO::SetHeldValueLimit(restore.limit);
                ASSERT_TRUE(tables->Query(statement, held, error)) << error;
                zeb::TZEBAO::SetHeldValueLimit(0);
                ASSERT_TRUE(tables->Query(statement, through_tables, error)) << error;
                zeb::TZEBAO::SetHeldValueLimit(7);
                ASSERT_TRUE(tables->Query(statement, given_up, error)) << error;
                EXPECT_EQ(held, through_tables)
                    << "held:" << Show(held) << "\n  tables:" << Show(through_tables);
                EXPECT_EQ(given_up, through_tables);
                std::sort(held.begin(), held.end());
                EXPECT_EQ(held, reference);
            }
        }
    }
}

// A join keeps links only for the fields a name still to be looked up can
// find. Every statement gives the same rows, column names (the names a join
// makes distinct, "ID_1" and longer, included) and errors as with joins that
// keep every field.
TEST(SQLSelectDifferential, JoinsLeavingOutUnnamedFieldsAnswerAsJoinsKeepingThem) {
    const std::string chain =
        " FROM {1} a JOIN {2} b ON b.K = a.A JOIN {1} c ON c.A = b.K JOIN {2} d ON d.K = c.D "
        "JOIN {1} e ON e.D = d.K";
    const std::string statements[] = {
        "SELECT a.ID, e.ID, c.ID, d.ID" + chain,
        "SELECT e.ID, a.ID, b.V, d.S" + chain + " ORDER BY e.ID, 2",
        "SELECT a.ID, c.B + e.B AS Total, d.S" + chain + " WHERE b.V > 0 OR e.C = 'a'",
        "SELECT b.K, COUNT(*), MAX(e.B)" + chain + " GROUP BY b.K HAVING MIN(a.ID) >= 0",
        "SELECT COUNT(*)" + chain,
        "SELECT DISTINCT c.A, e.D" + chain,
        "SELECT TOP 3 a.ID, e.ID" + chain + " ORDER BY e.ID DESC",
        "SELECT ID, K" + chain,
        "SELECT a.ID AS D, d.ID" + chain + " ORDER BY D",
        "SELECT a.ID, b.ID, c.ID, e.ID FROM {1} a LEFT JOIN {2} b ON b.K = a.A "
        "LEFT JOIN {1} c ON c.A = b.K JOIN {2} d ON d.K = a.D RIGHT JOIN {1} e ON e.D = d.K",
        "SELECT a.ID, e.ID FROM {1} a JOIN {1} b USING (A) JOIN {1} c USING (D) "
        "JOIN {1} e ON e.B = c.B",
        "SELECT a.ID, c.ID, e.ID FROM {1} a, {2} b, {1} c, {2} d, {1} e "
        "WHERE b.K = a.A AND c.A = b.K AND d.K = c.D AND e.D = d.K AND a.B < e.B",
        "SELECT a.ID, c.ID FROM {1} a, {2} b, {1} c",
        "SELECT a.ID, c.ID FROM {1} a JOIN ({2} b JOIN {1} c ON c.A = b.K) ON b.K = a.A",
        "SELECT ID_1" + chain,
        "SELECT a.ID, ID_12" + chain,
        "SELECT A" + chain,
        "SELECT a.ID" + chain + " ORDER BY q.ID",
        "SELECT a.ID" + chain + " WHERE z.K = 1",
    };
    struct Restore {
        ~Restore() { zeb::TZEBNameDemand::SetEnabled(true); }
    } restore;
    TableDatabase memory(Kind::Memory);
    TableDatabase disk(Kind::Disk);
    Sqlite sqlite;
    for (int set = 0; set < 4; ++set) {
        const DataSet data = RandomDataSet(0x7c03u + static_cast<std::uint32_t>(set), 10);
        LoadedSet loaded(set % 2 == 0 ? memory : disk, sqlite, "N" + std::to_string(set), data);
        for (const std::string& statement : statements) {
            SCOPED_TRACE("set " + std::to_string(set) + ": " + statement);
            for (EngineTables* tables : {&loaded.plain, &loaded.indexed}) {
                Rows every_field, named_only;
                std::string every_error, named_error;
                zeb::TZEBNameDemand::SetEnabled(false);
                const bool every_ok = tables->Query(statement, every_field, every_error);
                const std::string every_columns = tables->columns;
                zeb::TZEBNameDemand::SetEnabled(true);
                const bool named_ok = tables->Query(statement, named_only, named_error);
                ASSERT_EQ(named_ok, every_ok) << every_error << " / " << named_error;
                EXPECT_EQ(named_error, every_error);
                if (!every_ok) continue;
                EXPECT_EQ(tables->columns, every_columns);
                EXPECT_EQ(named_only, every_field)
                    << "named only:" << Show(named_only) << "\n  every field:" << Show(every_field);
            }
        }
    }
}

// Names looked up across a chain of ten tables, where the table that answers
// is far from the join that asks: the same table twice under two aliases,
// qualifiers and names in other cases, names only a qualifier makes unique,
// and the names a join makes distinct ("ID_5"). Rows agree with SQLite where
// SQLite takes the statement; rows, column names and errors agree with joins
// that keep every field.
TEST(SQLSelectDifferential, NamesFarDownLongChainsResolveAsJoinsKeepingEveryField) {
    const std::string chain =
        " FROM {1} a JOIN {2} b ON b.K = a.A JOIN {1} c ON c.A = b.K JOIN {2} d ON d.K = c.D "
        "JOIN {1} e ON e.D = d.K JOIN {2} f ON f.K = e.A JOIN {1} g ON g.A = f.K "
        "JOIN {2} h ON h.K = g.D JOIN {1} i ON i.D = h.K JOIN {2} j ON j.K = I.a";
    const struct {
        std::string statement;
        bool sqlite;  // SQLite takes it as it stands
    } cases[] = {
        {"SELECT a.C, i.C, a.ID + i.ID" + chain, true},
        {"SELECT b.V, j.V, b.S, J.s" + chain + " WHERE A.b < I.B OR j.v > B.v", true},
        {"SELECT A.id, I.Id, j.ID" + chain + " ORDER BY i.c, A.ID", true},
        {"SELECT a.ID" + chain + " JOIN {1} k ON k.C = a.C WHERE k.ID <> A.ID", true},
        {"SELECT i.ID AS a, a.ID AS i" + chain, true},
        {"SELECT b.K, COUNT(*)" + chain + " GROUP BY b.K HAVING MAX(i.B) >= MIN(A.b)", true},
        {"SELECT V, S, C" + chain, false},
        {"SELECT ID_5, V_2, a.ID" + chain, false},
        {"SELECT id_9, c_1, s_3" + chain, false},
        {"SELECT a.ID, ID_99" + chain, false},
        {"SELECT a.V" + chain, false},
        {"SELECT k.ID" + chain, false},
        {"SELECT a.ID" + chain + " WHERE x.C = 'a'", false},
    };
    struct Restore {
        ~Restore() { zeb::TZEBNameDemand::SetEnabled(true); }
    } restore;
    TableDatabase memory(Kind::Memory);
    TableDatabase disk(Kind::Disk);
    Sqlite sqlite;
    for (int set = 0; set < 4; ++set) {
        const DataSet data = RandomDataSet(0x3b7du + static_cast<std::uint32_t>(set), 6);
        LoadedSet loaded(set % 2 == 0 ? memory : disk, sqlite, "F" + std::to_string(set), data);
        for (const auto& c : cases) {
            SCOPED_TRACE("set " + std::to_string(set) + ": " + c.statement);
            if (c.sqlite) ExpectRowsAsSqlite(loaded, sqlite, c.statement, set);
            for (EngineTables* tables : {&loaded.plain, &loaded.indexed}) {
                Rows every_field, named_only;
                std::string every_error, named_error;
                zeb::TZEBNameDemand::SetEnabled(false);
                const bool every_ok = tables->Query(c.statement, every_field, every_error);
                const std::string every_columns = tables->columns;
                zeb::TZEBNameDemand::SetEnabled(true);
                const bool named_ok = tables->Query(c.statement, named_only, named_error);
                ASSERT_EQ(named_ok, every_ok) << every_error << " / " << named_error;
                EXPECT_EQ(named_error, every_error);
                if (!every_ok) continue;
                EXPECT_EQ(tables->columns, every_columns);
                EXPECT_EQ(named_only, every_field);
            }
        }
    }
}

}  // namespace sql_select_differential_test
