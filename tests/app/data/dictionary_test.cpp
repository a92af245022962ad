// The interface texts: every entry the program's code asks for is in the
// built dictionary, in German and in English, at the row its number names.
//
// The code asks for an entry as UiText(n) or UiTexts[n], or hands the number
// on as the last argument of a SetText(...) helper; the test collects the
// numbers from every source file below app/.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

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

// Entry numbers the sources below app/ ask for, with the file of the first use.
std::map<int, std::string> EntriesTheCodeAsksFor() {
    const std::regex uses[] = {std::regex(R"(\bUiTexts?\s*[\[(]\s*(\d+)\s*[\])])"),
                               std::regex(R"(\bSetText\s*\([^;()]*,\s*(\d+)\s*\))")};
    std::map<int, std::string> entries;
    for (const fs::directory_entry& file :
         fs::recursive_directory_iterator(fs::path(TORVANE_SOURCE_DIR) / "app")) {
        const std::string extension = file.path().extension().string();
        if (extension != ".cpp" && extension != ".h") continue;
        std::ifstream stream(file.path());
        std::stringstream text;
        text << stream.rdbuf();
        const std::string source = text.str();
        for (const std::regex& use : uses) {
            for (std::sregex_iterator it(source.begin(), source.end(), use), end; it != end; ++it) {
                entries.emplace(std::stoi((*it)[1].str()), file.path().string());
            }
        }
    }
    return entries;
}

bool Blank(const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos;
}

TEST(Dictionary, EveryEntryTheCodeAsksForHasAGermanAndAnEnglishText) {
    const std::map<int, Entry> dictionary = BuiltDictionary();
    const std::map<int, std::string> asked = EntriesTheCodeAsksFor();
    EXPECT_FALSE(asked.empty()) << "no UiText(n) found below app/: has the accessor changed?";
    for (const auto& [entry, file] : asked) {
        ASSERT_TRUE(dictionary.count(entry)) << "entry " << entry << " (" << file << ")";
        EXPECT_FALSE(Blank(dictionary.at(entry).German))
            << "entry " << entry << " (" << file << ")";
        EXPECT_FALSE(Blank(dictionary.at(entry).English))
            << "entry " << entry << " (" << file << ")";
    }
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
