// The schema against its reference list (schema_golden.txt, written down
// from the documented layout of the data files): the declaration in the
// code, and the data files the program-folder tool builds from it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/schema/schema.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/index_defs.h"
#include "tests/support/app/program_folder.h"

namespace {

using app::schema::FieldType;

// Quotes only names that contain a blank, so "Max. Wert" becomes "\"Max. Wert\"" while "Max" stays
// bare. A point alone does not trigger quoting.
std::string Name(std::string_view name) {
    return name.find(' ') == std::string_view::npos ? std::string(name)
                                                    : "\"" + std::string(name) + "\"";
}

// Appends the size only for strings; a string field of size 50 gives its type name followed by "
// 50".
std::string TypeText(FieldType type, int size) {
    std::string text(app::schema::FieldTypeName(type));
    if (type == FieldType::String) text += " " + std::to_string(size);
    return text;
}

// Each flag adds a word with a leading blank, always in the order primary, unique, descending; no
// flags give an empty text.
std::string IndexFlags(std::uint8_t flags) {
    std::string text;
    if (flags & app::schema::kPrimary) text += " primary";
    if (flags & app::schema::kUnique) text += " unique";
    if (flags & app::schema::kDescending) text += " descending";
    return text;
}

// The reference list without comments and blank lines, each line trimmed.
std::vector<std::string> ReferenceLines() {
    // The path is built from the test data folder macro that the build provides.
    std::ifstream file(std::string(TORVANE_TEST_DATA_DIR) +
                       "/app_model/base/schema/schema_golden.txt");
    // Not fatal: a missing file yields no lines, and the comparison then fails on the line count.
    EXPECT_TRUE(file.good());
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) {
        // Only leading blanks are cut; tabs and trailing blanks stay. A line with nothing but
        // blanks, or whose first non-blank is '#', is skipped.
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line[start] == '#') continue;
        lines.push_back(line.substr(start));
    }
    return lines;
}

// The declaration in the reference list's form.
std::vector<std::string> DeclaredLines() {
    // All database lines come first, then each table's head line followed by its fields, lookups
    // and indexes. The reference list has to follow the same order line by line.
    std::vector<std::string> lines;
    for (const app::schema::Database& database : app::schema::Databases()) {
        std::string line = "database " + std::string(database.Component) +
                           " name=" + std::string(database.DatabaseName) + " file=";
        switch (database.File) {
            case app::schema::DatabaseFile::UserData:
                line += "data";
                break;
            case app::schema::DatabaseFile::Program:
                line += std::string(database.RelativePath);
                break;
            case app::schema::DatabaseFile::None:
                line += "none";
                break;
        }
        // Optional attributes appear only when set, always in this order, so the reference list
        // must write them in the same order.
        if (database.Exclusive) line += " exclusive";
        lines.push_back(line);
    }
    for (const app::schema::Table& table : app::schema::Tables()) {
        std::string head = "table " + std::string(table.Name) +
                           " component=" + std::string(table.Component) +
                           " database=" + std::string(table.Database);
        if (table.Exclusive) head += " exclusive";
        if (table.Filtered) head += " filtered";
        if (!table.IndexName.empty()) head += " index=" + std::string(table.IndexName);
        if (!table.IndexFieldNames.empty()) head += " order=" + std::string(table.IndexFieldNames);
        if (!table.MasterTable.empty()) head += " master=" + std::string(table.MasterTable);
        if (!table.MasterFields.empty()) head += " fields=" + std::string(table.MasterFields);
        if (!table.DataSource.empty()) head += " source=" + std::string(table.DataSource);
        lines.push_back(head);
        for (const app::schema::Field& field : table.Fields) {
            // A field line reads "field", the possibly quoted name, then the type text, then
            // format, label, hidden and centered where present.
            std::string line = "field " + Name(field.Name) + " " + TypeText(field.Type, field.Size);
            if (!field.DisplayFormat.empty())
                line += " format=\"" + std::string(field.DisplayFormat) + "\"";
            if (!field.Label.empty()) line += " label=\"" + std::string(field.Label) + "\"";
            if (field.Hidden) line += " hidden";
            if (field.Centered) line += " centered";
            lines.push_back(line);
        }
        for (const app::schema::Lookup& lookup : table.Lookups) {
            // A lookup line reads "lookup <name> <type> <table>.<result> where <lookup key> =
            // <key>", with only the result field quoted when it holds a blank.
            std::string line =
                "lookup " + std::string(lookup.Name) + " " + TypeText(lookup.Type, lookup.Size) +
                " " + std::string(lookup.Table) + "." + Name(lookup.ResultField) + " where " +
                std::string(lookup.LookupKeyField) + " = " + std::string(lookup.KeyField);
            if (!lookup.Label.empty()) line += " label=\"" + std::string(lookup.Label) + "\"";
            if (lookup.Hidden) line += " hidden";
            lines.push_back(line);
        }
        for (const app::schema::Index& index : table.Indexes) {
            lines.push_back("index " + std::string(index.Name) + " " + std::string(index.Fields) +
                            IndexFlags(index.Flags));
        }
    }
    return lines;
}

// Reports only the first differing line, numbered from 1 and showing both texts, then returns
// without comparing sizes. Sizes are compared only when the shared prefix matches, which catches
// missing or extra lines at the end.
void ExpectSameLines(const std::vector<std::string>& expected,
                     const std::vector<std::string>& actual, const std::string& what) {
    const std::size_t common = std::min(expected.size(), actual.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (expected[i] != actual[i]) {
            ADD_FAILURE() << what << ", line " << i + 1 << ":\n  reference: " << expected[i]
                          << "\n  found:     " << actual[i];
            return;
        }
    }
    EXPECT_EQ(expected.size(), actual.size()) << what;
}

TEST(AppSchema, DeclarationMatchesTheReferenceList) {
    ExpectSameLines(ReferenceLines(), DeclaredLines(), "the schema in the code");
}

// Besides the counts (29 + 14 + 1 + 1 = 45 tables), checks that every lookup target, lookup field,
// default index and master table named in the declaration exists.
TEST(AppSchema, HoldsFortyFiveTablesInFourFilesAndTheOpeningOrderNamesOnlyThem) {
    std::map<std::string_view, int> per_database;
    for (const app::schema::Table& table : app::schema::Tables()) {
        ++per_database[table.Database];
        // Every name the declaration refers to exists.
        for (const app::schema::Lookup& lookup : table.Lookups) {
            // Fatal, because the target is dereferenced on the next lines.
            const app::schema::Table* target = app::schema::FindTable(lookup.Table);
            ASSERT_NE(target, nullptr) << table.Name << "." << lookup.Name;
            EXPECT_NE(target->FindField(lookup.ResultField), nullptr)
                << table.Name << "." << lookup.Name;
            EXPECT_NE(target->FindField(lookup.LookupKeyField), nullptr)
                << table.Name << "." << lookup.Name;
            EXPECT_NE(table.FindField(lookup.KeyField), nullptr)
                << table.Name << "." << lookup.Name;
        }
        if (!table.IndexName.empty()) {
            EXPECT_NE(table.FindIndex(table.IndexName), nullptr) << table.Name;
        }
        if (!table.MasterTable.empty()) {
            EXPECT_NE(app::schema::FindTable(table.MasterTable), nullptr) << table.Name;
        }
    }
    EXPECT_EQ(app::schema::Tables().size(), 45u);
    EXPECT_EQ(per_database["a5"], 29);
    EXPECT_EQ(per_database["StSys"], 14);
    EXPECT_EQ(per_database["Stdev"], 1);
    EXPECT_EQ(per_database["stdict"], 1);

    // A second insert of the same name fails, which reports the duplicate. The 41 opened tables
    // are the 45 minus the four that stay closed.
    std::set<std::string_view> opened;
    for (std::string_view name : app::schema::OpenAllOrder()) {
        EXPECT_NE(app::schema::FindTable(name), nullptr) << name;
        EXPECT_TRUE(opened.insert(name).second) << name << " twice";
    }
    EXPECT_EQ(opened.size(), 41u);
    for (std::string_view left_closed : {"dictionary", "Zoom", "ScaleY2", "A1"}) {
        EXPECT_EQ(opened.count(left_closed), 0u) << left_closed;
    }
}

// Translates the engine's stored types into the reference list's words. An unmapped type shows its
// numeric code, so the mismatching line makes the type visible.
std::string StoredType(const db::TFieldDef& def) {
    using db::TFieldType;
    switch (def.DataType()) {
        case TFieldType::ftAutoInc:
            return "autoinc";
        case TFieldType::ftSmallint:
            return "int16";
        case TFieldType::ftInteger:
            return "int32";
        case TFieldType::ftLargeint:
            return "int64";
        case TFieldType::ftFloat:
            return "float";
        case TFieldType::ftBoolean:
            return "bool";
        case TFieldType::ftDate:
            return "date";
        case TFieldType::ftTime:
            return "time";
        case TFieldType::ftMemo:
            return "memo";
        case TFieldType::ftGraphic:
            return "graphic";
        case TFieldType::ftString:
            return "string " + std::to_string(def.Size());
        default:
            return "type " + std::to_string(static_cast<int>(def.DataType()));
    }
}

// The file keeps the direction per field: an index declared descending has
// every field descending.
std::string StoredIndexFlags(const db::TIndexDef& def) {
    // An index counts as descending when the option is set, or when its descending fields equal
    // all of its fields. A partial list is written as "descending=<fields>", which no reference
    // line contains, so it shows as a difference.
    std::string text;
    if (db::HasOption(def.Options(), db::TIndexOption::ixPrimary)) text += " primary";
    if (db::HasOption(def.Options(), db::TIndexOption::ixUnique)) text += " unique";
    if (db::HasOption(def.Options(), db::TIndexOption::ixDescending) ||
        (!def.DescFields().empty() && def.DescFields() == def.Fields())) {
        text += " descending";
    } else if (!def.DescFields().empty()) {
        text += " descending=" + def.DescFields();
    }
    return text;
}

// The field and index lines of each table of the reference list, without
// what only the program knows (formats, captions, lookups).
std::map<std::string, std::vector<std::string>> ReferenceStructure() {
    std::map<std::string, std::vector<std::string>> tables;
    std::string current;
    for (const std::string& line : ReferenceLines()) {
        if (line.rfind("table ", 0) == 0) {
            // The table name is the text between "table " and the next blank; a head line with no
            // further blank gives the rest of the line.
            current = line.substr(6, line.find(' ', 6) - 6);
            // The map access creates the entry, so a table with no field or index lines still
            // counts towards the 45.
            tables[current];
        } else if (line.rfind("field ", 0) == 0) {
            std::string stored = line;
            // Each attribute found is cut off together with everything after it, so the field line
            // keeps only name and type. Database and lookup lines are dropped.
            for (std::string_view extra : {" format=", " label=", " hidden", " centered"}) {
                const std::size_t at = stored.find(extra, 6);
                if (at != std::string::npos) stored.erase(at);
            }
            tables[current].push_back(stored);
        } else if (line.rfind("index ", 0) == 0) {
            tables[current].push_back(line);
        }
    }
    return tables;
}

TEST(AppSchema, BuiltDataFilesHoldEveryTableAsTheReferenceListsIt) {
    zeb::StartupEngine();
    const std::map<std::string, std::vector<std::string>> reference = ReferenceStructure();
    ASSERT_EQ(reference.size(), 45u);
    // Reads the data files that the program-folder tool built, not the copies other tests make.
    const std::filesystem::path folder = testing_support::BuiltProgramFolder();
    for (const app::schema::Database& spec : app::schema::Databases()) {
        if (spec.File == app::schema::DatabaseFile::None) continue;
        // User data lives under the default data file name; every other database file uses its
        // relative path in the folder.
        const std::filesystem::path file = spec.File == app::schema::DatabaseFile::UserData
                                               ? folder / app::schema::kDefaultDataFile
                                               : folder / spec.RelativePath;
        zeb::TZEBDatabase database;
        // The same database name serves every file in turn, so each database is closed at the end
        // of its pass before the next one opens under that name.
        database.SetDatabaseName("SchemaReference");
        database.SetDatabaseFileName(file.string());
        database.Open();
        rtl::TStringList names;
        database.GetTablesList(names);
        std::set<std::string> in_file;
        for (int i = 0; i < names.Count(); ++i) in_file.insert(names[i]);
        std::set<std::string> declared;
        for (const app::schema::Table& table : app::schema::Tables()) {
            // Only tables whose declared database equals this file's component are checked against
            // it.
            if (table.Database != spec.Component) continue;
            declared.insert(std::string(table.Name));
            zeb::TZEBTable component;
            component.SetDatabaseName("SchemaReference");
            component.SetTableName(table.Name);
            component.Open();
            std::vector<std::string> stored;
            for (const auto& def : component.FieldDefs()) {
                stored.push_back("field " + Name(def->Name()) + " " + StoredType(*def));
            }
            // Index definitions are refreshed from the open table before they are listed.
            component.IndexDefs().Update();
            for (const auto& def : component.IndexDefs()) {
                stored.push_back("index " + def->Name() + " " + def->Fields() +
                                 StoredIndexFlags(*def));
            }
            component.Close();
            ExpectSameLines(reference.at(std::string(table.Name)), stored,
                            file.filename().string() + " table " + std::string(table.Name));
        }
        // Set equality fails on a table that is in the file but not declared, as well as on one
        // that is declared but missing from the file.
        EXPECT_EQ(in_file, declared) << file;
        database.Close();
    }
}

}  // namespace
