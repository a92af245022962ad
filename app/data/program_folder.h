#pragma once
// The program folder built from the authored sources: the station file
// "stdat/stsys.zeb", the device list "stdat/StDev.zeb", the text dictionary
// "stdat/StDict.zeb", the template user data file "Data/standard.zeb" and the
// pictures beside the executable.
//
// The sources folder holds one sub-folder per data file with one TSV file per
// table, named after the table (stsys/SetUpSt.tsv), and the folder
// "pictures". The dictionary's TSV lists entry numbers instead of codes: its
// rows are numbered by their position (entry n is row n + 1), so every entry
// up to the last gets a row, empty where no text is authored.
//
// Files the station changes while it works (its settings in stsys.zeb, the
// user data file, its own logo.bmp) are replaced only while they are as the
// last build left them; a changed one is kept and reported. The manifest
// ".built-files" in the program folder records what each build wrote.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app::data {

struct DataFileSource {
    std::string_view Database;      // the schema's database component
    std::string_view SourceFolder;  // below the sources folder
    std::string_view RelativePath;  // below the program folder
    bool StationData = false;       // the station writes it
};

std::span<const DataFileSource> DataFileSources();

// The dictionary's rows, one per entry of the interface texts.
inline constexpr int kDictionaryRows = 1000;

// Builds one data file from its sources into file, which must not exist;
// every table of its database is created, the authored ones are filled, and
// the file is opened again to check that every table opens with its rows.
void BuildDataFile(const std::filesystem::path& sources, const DataFileSource& source,
                   const std::filesystem::path& file);

struct ProgramFolderReport {
    std::vector<std::string> Written;  // relative paths
    std::vector<std::string> Kept;     // changed by the station since the last build
};

// Builds every data file and copies the pictures into program_dir (created
// when missing). Raises AuthoredDataError for a fault in the sources and
// std::exception for a failing file operation; files already in place stay
// as they were then.
ProgramFolderReport BuildProgramFolder(const std::filesystem::path& sources,
                                       const std::filesystem::path& program_dir);

}  // namespace app::data
