/*
 * Builds each data file of the program folder from per-table TSV sources into a fresh database
 * file and checks it by reopening it. It then copies the .bmp and .png pictures. A manifest maps
 * each written relative path to a content hash plus size. That manifest decides whether a file the
 * station writes may be overwritten: it may when missing or when unchanged since the last build;
 * otherwise it is kept and reported. Each file is replaced through a new file built beside it, and
 * the manifest is rewritten once at the end.
 */
#include "app/data/program_folder.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "app/base/schema/schema.h"
#include "app/base/schema/schema_build.h"
#include "app/data/table_loader.h"
#include "app/data/tsv_table.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "platform/rtl/file_replace.h"

namespace app::data {
namespace fs = std::filesystem;

namespace {

// Each entry gives the schema database, the source sub-folder, the path below the program folder
// and whether the station writes the file, which is what subjects it to the manifest check.
constexpr DataFileSource kDataFiles[] = {
    {"StSys", "stsys", "stdat/stsys.zeb", true},
    {"Stdev", "stdev", "stdat/StDev.zeb", false},
    {"stdict", "stdict", "stdat/StDict.zeb", false},
    {"a5", "standard", "Data/standard.zeb", true},
};

// Pictures the station replaces with its own.
constexpr std::string_view kStationPictures[] = {"logo.bmp"};

// The manifest lives inside the program folder under this name. Its lines are path, tab, hash.
constexpr std::string_view kManifestName = ".built-files";
constexpr std::string_view kPicturesFolder = "pictures";

// The builder's own database name, so that it never meets a database
// component of the program running in the same process.
std::string BuildDatabaseName(const DataFileSource& source) {
    // For example, database "a5" is built under "ProgramFolderBuild_a5".
    return "ProgramFolderBuild_" + std::string(source.Database);
}

// The dictionary's TSV names entries; the table's rows are numbered by
// position, so every entry up to the last one gets a row of its own.
TsvTable DictionaryRows(const TsvTable& authored) {
    const int entry_column = authored.Column("entry");
    const int german = authored.Column("D");
    const int english = authored.Column("E");
    // Exactly these three columns are accepted, in any order.
    if (entry_column < 0 || german < 0 || english < 0 || authored.Header.size() != 3) {
        throw AuthoredDataError(authored.Source + ": the columns are entry, D and E");
    }
    std::map<int, const TsvRow*> entries;
    for (const TsvRow& row : authored.Rows) {
        const std::string where = authored.Where(row);
        const std::optional<std::string>& number = row.Cells[entry_column];
        int entry = -1;
        if (number) {
            try {
                std::size_t used = 0;
                entry = std::stoi(*number, &used);
                // The whole cell must be a number: "12" gives 12, while "12a" stops early and
                // becomes -1, which is reported below. A missing cell also stays -1.
                if (used != number->size()) entry = -1;
            } catch (const std::exception&) {
                entry = -1;
            }
        }
        // Entries run from 0 to kDictionaryRows - 1, so with 1000 rows entry 1000 is refused.
        if (entry < 0 || entry >= kDictionaryRows) {
            throw AuthoredDataError(where + "an entry is a number from 0 to " +
                                    std::to_string(kDictionaryRows - 1));
        }
        // A text missing in one language would load as a blank in both.
        if (!row.Cells[german] || !row.Cells[english]) {
            throw AuthoredDataError(where + "entry " + *number +
                                    " needs a German and an English text");
        }
        // The map keeps the entries sorted and catches a second row for the same entry number.
        if (!entries.emplace(entry, &row).second) {
            throw AuthoredDataError(where + "entry " + *number + " is given twice");
        }
    }
    TsvTable rows;
    rows.Source = authored.Source;
    rows.Header = {"code", "D", "E"};
    for (int entry = 0; entry < kDictionaryRows; ++entry) {
        TsvRow row;
        auto found = entries.find(entry);
        row.Line = found == entries.end() ? 0 : found->second->Line;
        row.Cells.emplace_back(std::to_string(entry + 1));
        if (found == entries.end()) {
            row.Cells.emplace_back(std::nullopt);
            row.Cells.emplace_back(std::nullopt);
        } else {
            row.Cells.push_back(found->second->Cells[german]);
            row.Cells.push_back(found->second->Cells[english]);
        }
        rows.Rows.push_back(std::move(row));
    }
    return rows;
}

// Keeps the schema's order of tables, which is also the order they are created and checked in.
std::vector<const schema::Table*> TablesOf(std::string_view database) {
    std::vector<const schema::Table*> tables;
    for (const schema::Table& table : schema::Tables()) {
        if (table.Database == database) tables.push_back(&table);
    }
    return tables;
}

// Hashes every byte by xor-then-multiply over 64 bits, reading in 64 KiB blocks. gcount covers the
// short last block.
std::string HashFile(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) throw std::system_error(errno, std::generic_category(), file.string());
    std::uint64_t hash = 14695981039346656037ull;
    char buffer[65536];
    while (stream) {
        stream.read(buffer, sizeof buffer);
        for (std::streamsize i = 0; i < stream.gcount(); ++i) {
            hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
        }
    }
    std::ostringstream text;
    // The result is the hash in hex, a space and the size in decimal, so a 3-byte file ends in "
    // 3". Equal strings mean the file is as recorded.
    text << std::hex << hash << ' ' << std::dec << fs::file_size(file);
    return text.str();
}

using Manifest = std::map<std::string, std::string>;

Manifest ReadManifest(const fs::path& file) {
    Manifest manifest;
    // A missing or unreadable manifest gives an empty map, and then every existing station file
    // counts as changed.
    std::ifstream stream(file);
    std::string line;
    while (std::getline(stream, line)) {
        const std::size_t tab = line.find('\t');
        // Lines without a tab are skipped. A path listed twice keeps its last hash.
        if (tab != std::string::npos) manifest[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return manifest;
}

// A file of the program folder is replaced by a new one built beside it, so
// the file in place stays whole until the new one is complete.
void ThrowIfNotReplaced(int error, const fs::path& target) {
    // 0 means success; any other value is an errno-style code raised with the path.
    if (error != 0) throw std::system_error(error, std::generic_category(), target.string());
}

void ReplaceWithContent(const fs::path& target, const std::string& content) {
    ThrowIfNotReplaced(rtl::TryReplaceFileContents(target.string(), content), target);
}

// The map's order writes the paths sorted, one per line.
void WriteManifest(const fs::path& file, const Manifest& manifest) {
    std::string text;
    for (const auto& [path, hash] : manifest) text += path + '\t' + hash + '\n';
    ReplaceWithContent(file, text);
}

std::string ReadWhole(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) throw std::system_error(errno, std::generic_category(), file.string());
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Whether the file at relative may be replaced: it is missing, or the
// station does not change it, or it is as the last build wrote it.
bool MayReplace(const fs::path& program_dir, const std::string& relative, bool station_data,
                const Manifest& manifest) {
    const fs::path target = program_dir / relative;
    // Files the station does not write are always rebuilt.
    if (!fs::exists(target) || !station_data) return true;
    auto recorded = manifest.find(relative);
    // An existing station file is replaced only when the manifest has it and its hash still
    // matches. Without a record it is kept.
    return recorded != manifest.end() && recorded->second == HashFile(target);
}

}  // namespace

std::span<const DataFileSource> DataFileSources() {
    return kDataFiles;
}

void BuildDataFile(const fs::path& sources, const DataFileSource& source, const fs::path& file) {
    // The engine is started before any database component is created.
    zeb::StartupEngine();
    const schema::Database* spec = schema::FindDatabase(source.Database);
    if (spec == nullptr) {
        throw AuthoredDataError("no database " + std::string(source.Database) + " in the schema");
    }
    const std::string name = BuildDatabaseName(source);
    zeb::TZEBDatabase database;
    schema::ConfigureDatabase(*spec, database);
    // Both names are set to the builder's name, so the tables below find this database and not a
    // component of the running program.
    database.SetName(name);
    database.SetDatabaseName(name);
    database.SilentMode = true;
    database.SetDatabaseFileName(file.string());
    // The file given must not exist yet.
    database.CreateDatabase();

    const fs::path folder = sources / source.SourceFolder;
    const std::vector<const schema::Table*> tables = TablesOf(source.Database);
    std::set<std::string> known;
    for (const schema::Table* table : tables) known.insert(std::string(table->Name) + ".tsv");
    if (fs::is_directory(folder)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string file_name = entry.path().filename().string();
            // A stray .tsv that names no table of this database is an authoring fault, not
            // something to ignore. Other files in the folder are passed over.
            if (entry.path().extension() == ".tsv" && !known.count(file_name)) {
                throw AuthoredDataError(entry.path().string() + ": no table of that name in " +
                                        std::string(source.RelativePath));
            }
        }
    }

    std::map<std::string_view, std::size_t> expected_rows;
    database.Open();
    for (const schema::Table* table : tables) {
        zeb::TZEBTable component;
        component.SetDatabaseName(name);
        component.SetTableName(table->Name);
        schema::CreateTable(*table, component);
        // A table with no TSV is still created and is expected to hold 0 rows.
        expected_rows[table->Name] = 0;
        const fs::path tsv = folder / (std::string(table->Name) + ".tsv");
        if (!fs::exists(tsv)) continue;
        TsvTable rows = ReadTsvFile(tsv);
        // The dictionary's entry-numbered rows are rewritten into code-numbered rows before
        // loading.
        if (table->Name == "dictionary") rows = DictionaryRows(rows);
        component.Open();
        expected_rows[table->Name] = LoadRows(*table, component, rows);
        component.Close();
    }
    // Closing and opening again checks the file as stored, not the engine's state from the load.
    database.Close();

    // The file as the program will meet it: every table opens and holds its rows.
    database.Open();
    for (const schema::Table* table : tables) {
        zeb::TZEBTable component;
        component.SetDatabaseName(name);
        component.SetTableName(table->Name);
        component.Open();
        const std::size_t count = static_cast<std::size_t>(component.RecordCount());
        component.Close();
        // The count from LoadRows must match RecordCount. For example, 3 authored rows stored as 2
        // fail here.
        if (count != expected_rows[table->Name]) {
            throw AuthoredDataError(file.string() + ": " + std::string(table->Name) + " holds " +
                                    std::to_string(count) + " rows, not " +
                                    std::to_string(expected_rows[table->Name]));
        }
    }
    database.Close();
}

ProgramFolderReport BuildProgramFolder(const fs::path& sources, const fs::path& program_dir) {
    ProgramFolderReport report;
    fs::create_directories(program_dir);
    const fs::path manifest_file = program_dir / kManifestName;
    // Read once before any file is written; updated in memory as files are replaced.
    Manifest manifest = ReadManifest(manifest_file);

    for (const DataFileSource& source : kDataFiles) {
        const std::string relative(source.RelativePath);
        const fs::path target = program_dir / relative;
        // A kept file is reported and its manifest entry is left as it was.
        if (!MayReplace(program_dir, relative, source.StationData, manifest)) {
            report.Kept.push_back(relative);
            continue;
        }
        fs::create_directories(target.parent_path());
        // The engine creates its file itself (exclusively) under the name it is given.
        std::string hash;
        // The engine is given the name of the new file and creates it itself. The hash is taken
        // from that new file and is only used after the replacement has succeeded.
        const auto build = [&](const std::string& building) {
            BuildDataFile(sources, source, building);
            hash = HashFile(building);
            return 0;
        };
        ThrowIfNotReplaced(rtl::ReplaceFileBuiltByName(target.string(), build), target);
        // Recorded only after the file is in place.
        manifest[relative] = hash;
        report.Written.push_back(relative);
    }

    const fs::path pictures = sources / kPicturesFolder;
    // The pictures folder must exist: std::filesystem::directory_iterator throws for a missing
    // one.
    for (const fs::directory_entry& entry : fs::directory_iterator(pictures)) {
        const std::string name = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".bmp" && extension != ".png")) continue;
        bool station_picture = false;
        // Only names in kStationPictures get the manifest check; every other picture is always
        // overwritten.
        for (std::string_view kept : kStationPictures) station_picture |= name == kept;
        if (!MayReplace(program_dir, name, station_picture, manifest)) {
            report.Kept.push_back(name);
            continue;
        }
        ReplaceWithContent(program_dir / name, ReadWhole(entry.path()));
        // Hashed from the copy in the program folder, so the record matches what the next build
        // will find there.
        const std::string hash = HashFile(program_dir / name);
        manifest[name] = hash;
        report.Written.push_back(name);
    }

    // Written once, after every file, so the manifest holds the entries of both written and kept
    // files.
    WriteManifest(manifest_file, manifest);
    return report;
}

}  // namespace app::data
