// The interface texts: every entry the program's code asks for is in the
// built dictionary, in German and in English, at the row its number names.
//
// The code names the entries it asks for (app/base/language/
// dictionary_entries.h); the test reads the names and numbers from that
// header and finds no entry asked for by a bare number below app/.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/data/program_folder.h"
#include "app/data/tsv_table.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "tests/support/app/program_folder.h"

namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string German;
    std::string English;
};

// The dictionary as the language switch reads it: the rows in the order of
// the index ICODE, row k giving entry k - 1.
std::map<int, Entry> BuiltDictionary() {
    zeb::StartupEngine();
    zeb::TZEBDatabase database;
    database.SetDatabaseName("DictionaryCheck");
    database.SetDatabaseFileName(
        (testing_support::BuiltProgramFolder() / "stdat/StDict.zeb").string());
    zeb::TZEBTable table;
    table.SetDatabaseName("DictionaryCheck");
    table.SetTableName("dictionary");
    table.SetIndexName("ICODE");
    table.Open();
    std::map<int, Entry> entries;
    int entry = 0;
    for (table.First(); !table.Eof(); table.Next(), ++entry) {
        entries[entry] = {rtl::AnsiToUtf8(table.FieldByName("D")->AsString()),
                          rtl::AnsiToUtf8(table.FieldByName("E")->AsString())};
    }
    table.Close();
    database.Close();
    return entries;
}

// The entries the code asks for: the named entries of the header every
// caller of UiText uses, with their names.
std::map<int, std::string> NamedEntries() {
    std::ifstream stream(fs::path(TORVANE_SOURCE_DIR) / "app/base/language/dictionary_entries.h");
    std::stringstream text;
    text << stream.rdbuf();
    const std::string source = text.str();
    const std::regex constant(R"(inline constexpr int (k\w+) = (\d+);)");
    std::map<int, std::string> entries;
    for (std::sregex_iterator it(source.begin(), source.end(), constant), end; it != end; ++it) {
        const int entry = std::stoi((*it)[2].str());
        EXPECT_TRUE(entries.emplace(entry, (*it)[1].str()).second)
            << "entry " << entry << " has two names";
    }
    return entries;
}

// Places below app/ that still ask for an entry by its bare number, as
// UiText(n), UiTexts[n] or the last argument of a SetText(...) helper.
std::vector<std::string> BareEntryNumbers() {
    const std::regex uses[] = {std::regex(R"(\bUiTexts?\s*[\[(]\s*\d+\s*[\])])"),
                               std::regex(R"(\bUiText\s*\([^;()]*\?\s*\d+\s*:\s*\d+\s*\))"),
                               std::regex(R"(\bSetText\s*\([^;()]*,\s*\d+\s*\))")};
    std::vector<std::string> found;
    for (const fs::directory_entry& file :
         fs::recursive_directory_iterator(fs::path(TORVANE_SOURCE_DIR) / "app")) {
        const std::string extension = file.path().extension().string();
        if (extension != ".cpp" && extension != ".h") continue;
        std::ifstream stream(file.path());
        std::stringstream text;
        text << stream.rdbuf();
        const std::string source = text.str();
        for (const std::regex& use : uses) {
            for (std::sregex_iterator it(source.begin(), source.end(), use), end; it != end; ++it)
                found.push_back(file.path().string() + ": " + it->str());
        }
    }
    return found;
}

bool Blank(const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos;
}

TEST(Dictionary, EveryNamedEntryHasAGermanAndAnEnglishText) {
    const std::map<int, Entry> dictionary = BuiltDictionary();
    const std::map<int, std::string> named = NamedEntries();
    EXPECT_FALSE(named.empty()) << "no named entry found: has the header moved?";
    for (const auto& [entry, name] : named) {
        ASSERT_TRUE(dictionary.count(entry)) << name << " = " << entry;
        EXPECT_FALSE(Blank(dictionary.at(entry).German)) << name << " = " << entry;
        EXPECT_FALSE(Blank(dictionary.at(entry).English)) << name << " = " << entry;
    }
}

// A bare number says nothing to the reader and escapes the check above.
TEST(Dictionary, TheCodeAsksForEntriesByName) {
    for (const std::string& place : BareEntryNumbers()) ADD_FAILURE() << place;
}

TEST(Dictionary, AuthoredEntriesStandAtTheirPositionsAndTheRestIsEmpty) {
    const std::map<int, Entry> dictionary = BuiltDictionary();
    ASSERT_EQ(dictionary.size(), static_cast<std::size_t>(app::data::kDictionaryRows));
    const app::data::TsvTable authored =
        app::data::ReadTsvFile(testing_support::AuthoredDataDir() / "stdict/dictionary.tsv");
    std::set<int> given;
    for (const app::data::TsvRow& row : authored.Rows) {
        const int entry = std::stoi(*row.Cells[0]);
        given.insert(entry);
        EXPECT_EQ(dictionary.at(entry).German, *row.Cells[1]) << entry;
        EXPECT_EQ(dictionary.at(entry).English, *row.Cells[2]) << entry;
    }
    // Every text the program's windows name: a good three hundred and fifty.
    EXPECT_GT(given.size(), 350u);
    for (const auto& [entry, texts] : dictionary) {
        if (given.count(entry)) continue;
        EXPECT_EQ(texts.German, "") << entry;
        EXPECT_EQ(texts.English, "") << entry;
    }
}

}  // namespace
