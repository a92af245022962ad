/*
 * Builds the program folder from the authored data once per test process, copies it for each test,
 * and opens a folder's data files. SchemaTables works in stages that depend on each other:
 * databases opened, tables and data sources made, fields and master links wired, tables opened
 * masters first, then lookup tables refreshed. Table and Database throw std::out_of_range for an
 * unknown name.
 */
#include "tests/support/app/program_folder.h"

#include <stdexcept>

#include "app/base/schema/schema.h"
#include "app/base/schema/schema_build.h"
#include "app/data/program_folder.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "tests/support/platform/temp_dir.h"

namespace testing_support {
namespace fs = std::filesystem;

fs::path AuthoredDataDir() {
    return fs::path(TORVANE_APP_DATA_DIR);
}

const fs::path& BuiltProgramFolder() {
    // Removed when the process ends.
    static TempDir folder;
    // Runs once, after folder exists; if the build throws, built stays uninitialised and the next
    // call builds again.
    static const bool built = [] {
        app::data::BuildProgramFolder(AuthoredDataDir(), folder.path());
        return true;
    }();
    (void)built;
    return folder.path();
}

void CopyProgramFolder(const fs::path& target) {
    fs::copy(BuiltProgramFolder(), target,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

SchemaTables::SchemaTables(const fs::path& program_dir, std::vector<std::string> closed) {
    // The engine is started before any component is made.
    zeb::StartupEngine();
    for (const app::schema::Database& spec : app::schema::Databases()) {
        // Skipped specs get no entry, so Database() throws for their component.
        if (spec.File == app::schema::DatabaseFile::None) continue;
        auto database = std::make_unique<zeb::TZEBDatabase>();
        app::schema::ConfigureDatabase(spec, *database);
        const fs::path file = spec.File == app::schema::DatabaseFile::UserData
                                  ? program_dir / app::schema::kDefaultDataFile
                                  : program_dir / spec.RelativePath;
        database->SetDatabaseFileName(file.string());
        database->Open();
        // A duplicate component name keeps the first entry.
        databases_.emplace(std::string(spec.Component), std::move(database));
    }
    for (const app::schema::Table& spec : app::schema::Tables()) {
        auto table = std::make_unique<zeb::TZEBTable>();
        app::schema::ConfigureTable(spec, *table);
        // Each data source is made from the table's raw pointer, so the table must outlive it;
        // sources_ is declared last and so is destroyed first.
        sources_.emplace(std::string(spec.Name), std::make_unique<db::TDataSource>(table.get()));
        tables_.emplace(std::string(spec.Name), std::move(table));
    }
    // This is a second pass because fields, lookups and master links may name any table, and by
    // now they all exist.
    for (const app::schema::Table& spec : app::schema::Tables()) {
        zeb::TZEBTable& table = Table(spec.Name);
        app::schema::AddPersistentFields(spec, table, [this](std::string_view name) {
            return static_cast<db::TDataSet*>(&Table(name));
        });
        if (!spec.MasterTable.empty()) {
            table.SetMasterSource(sources_.find(spec.MasterTable)->second.get());
            table.SetMasterFields(spec.MasterFields);
        }
    }
    auto keep_closed = [&closed](std::string_view name) {
        for (const std::string& item : closed) {
            if (item == name) return true;
        }
        return false;
    };
    // Masters first: the data module's order, then the tables it leaves closed.
    for (std::string_view name : app::schema::OpenAllOrder()) {
        if (!keep_closed(name)) Table(name).Open();
    }
    for (const app::schema::Table& spec : app::schema::Tables()) {
        // Catches tables missing from OpenAllOrder; the Active check keeps tables already opened
        // from opening twice.
        if (!keep_closed(spec.Name) && !Table(spec.Name).Active()) Table(spec.Name).Open();
    }
    // A lookup is read when its row is fetched: rows fetched before their
    // lookup table opened read again now.
    for (const app::schema::Table& spec : app::schema::Tables()) {
        if (!spec.Lookups.empty() && Table(spec.Name).Active()) Table(spec.Name).Refresh();
    }
}

// Any exception from Close is swallowed so that it cannot leave the destructor.
SchemaTables::~SchemaTables() {
    try {
        Close();
    } catch (...) {
    }
}

void SchemaTables::Close() {
    // Tables are closed before the databases, each map in name order.
    for (auto& [name, table] : tables_) table->Close();
    for (auto& [name, database] : databases_) database->Close();
}

zeb::TZEBTable& SchemaTables::Table(std::string_view name) {
    // The transparent std::less<> comparator lets find take a string_view without building a
    // std::string.
    auto found = tables_.find(name);
    if (found == tables_.end()) throw std::out_of_range("no table " + std::string(name));
    return *found->second;
}

zeb::TZEBDatabase& SchemaTables::Database(std::string_view component) {
    auto found = databases_.find(component);
    if (found == databases_.end()) throw std::out_of_range("no database " + std::string(component));
    return *found->second;
}

}  // namespace testing_support
