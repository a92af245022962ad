#pragma once
// A temporary database file of the station program for the application's
// tests: tables made with the field names the program uses, filled row by
// row, opened through the engine's table components as the data module
// opens them.
//
//   StationFile file;
//   file.Create("KanalX", {{"Code", ftAutoInc}, {"Kanal", ftString, 20}}, {{"IKanalTxt",
//   "Kanal;Code"}}); auto kanal = file.Table("KanalX");                // closed TZEBTable
//   file.Fill("KanalX", {{rtl::Variant::Empty(), "Kraft"}});

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "platform/dataset/field_types.h"
#include "platform/rtl/variant.h"
#include "tests/support/platform/temp_dir.h"

namespace testing_support {

struct StationField {
    const char* name;
    db::TFieldType type;
    int size = 0;
};

struct StationIndex {
    std::string name;
    std::string fields;
    db::TIndexOptions options = 0;
};

class StationFile {
  public:
    explicit StationFile(const std::string& file_name = "stsys.zeb") {
        zeb::StartupEngine();
        static std::atomic<int> counter{0};
        name_ = "station" + std::to_string(++counter);
        path_ = dir_.File(file_name);
        database_.SetName(name_);
        database_.SetDatabaseName(name_);
        database_.SetDatabaseFileName(path_);
        database_.CreateDatabase();
    }
    ~StationFile() {
        try {
            database_.Close();
        } catch (...) {
        }
    }
    StationFile(const StationFile&) = delete;
    StationFile& operator=(const StationFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& DatabaseName() const { return name_; }
    zeb::TZEBDatabase& Database() { return database_; }
    const TempDir& Folder() const { return dir_; }

    void Create(const std::string& table, const std::vector<StationField>& fields,
                const std::vector<StationIndex>& indexes = {}) {
        zeb::TZEBTable maker;
        maker.SetDatabaseName(name_);
        maker.SetTableName(table);
        for (const StationField& f : fields) maker.FieldDefs().Add(f.name, f.type, f.size);
        for (const StationIndex& i : indexes) maker.IndexDefs().Add(i.name, i.fields, i.options);
        maker.CreateTable();
    }

    // A closed table component on the table, ordered by `index` when given.
    std::unique_ptr<zeb::TZEBTable> Table(const std::string& table, const std::string& index = "") {
        auto component = std::make_unique<zeb::TZEBTable>();
        component->SetDatabaseName(name_);
        component->SetTableName(table);
        if (!index.empty()) component->SetIndexName(index);
        return component;
    }

    // Appends rows, the values in field order (Empty leaves a field as it
    // is), in one transaction.
    void Fill(const std::string& table, const std::vector<std::vector<rtl::Variant>>& rows) {
        auto component = Table(table);
        component->Open();
        database_.StartTransaction();
        for (const std::vector<rtl::Variant>& row : rows) {
            component->Append();
            for (std::size_t i = 0; i < row.size(); ++i)
                if (!row[i].IsEmpty())
                    component->Fields()[static_cast<int>(i)]->SetAsVariant(row[i]);
            component->Post();
        }
        database_.Commit(false);
        component->Close();
    }

  private:
    TempDir dir_;
    std::string name_;
    std::string path_;
    zeb::TZEBDatabase database_;
};

}  // namespace testing_support
