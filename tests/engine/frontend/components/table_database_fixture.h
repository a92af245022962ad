#pragma once
// Table components over the MEMORY database or a disk database component,
// for the table tests:
//
//   TableDatabase db(Kind::Disk);
//   auto t = db.MakeTable("Bezeichnung");   // a TZEBTable on it, closed
//
// MEMORY tables are shared by the process: each TableDatabase names its tables
// uniquely and deletes those it made when it goes.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "platform/rtl/variant.h"
#include "tests/engine/frontend/local/local_fixture.h"

namespace testing_support {

class TableDatabase {
  public:
    explicit TableDatabase(Kind kind) : local_(kind) {
        zeb::StartupEngine();
        static std::atomic<int> counter{0};
        const int number = ++counter;
        if (kind == Kind::Disk) {
            name_ = "tabledb" + std::to_string(number);
            database_ = std::make_unique<zeb::TZEBDatabase>();
            database_->SetName(name_);
            database_->SetDatabaseName(name_);
            database_->SetDatabaseFileName(local_.path());
        } else {
            name_ = "MEMORY";
            prefix_ = "TT" + std::to_string(number) + "_";
        }
    }
    ~TableDatabase() {
        for (const std::string& table : made_) {
            zeb::TZEBTable cleanup;
            cleanup.SetDatabaseName(name_);
            cleanup.SetTableName(table);
            try {
                if (cleanup.Exists()) cleanup.DeleteTable();
            } catch (...) {
            }
        }
        if (database_) database_->Close();
    }

    Kind kind() const { return local_.kind(); }
    const std::string& DatabaseName() const { return name_; }
    zeb::TZEBDatabase* Component() const { return database_.get(); }
    // The name a table of this database has (unique in the process for MEMORY).
    std::string Table(const std::string& name) {
        std::string full = prefix_ + name;
        made_.push_back(full);
        return full;
    }

    std::unique_ptr<zeb::TZEBTable> MakeTable(const std::string& name) {
        auto table = std::make_unique<zeb::TZEBTable>();
        table->SetName("Table_" + name);
        table->SetDatabaseName(name_);
        table->SetTableName(Table(name));
        return table;
    }

    struct Field {
        std::string name;
        db::TFieldType type;
        std::int32_t size = 0;
        bool required = false;
    };
    // A new table with the fields, created, opened and filled with the rows,
    // each a value per field in field order (a NULL value leaves the field
    // NULL). The table stays open.
    std::unique_ptr<zeb::TZEBTable> MakeFilledTable(
        const std::string& name, const std::vector<Field>& fields,
        const std::vector<std::vector<rtl::Variant>>& rows) {
        auto table = MakeTable(name);
        for (const Field& field : fields)
            table->FieldDefs().Add(field.name, field.type, field.size, field.required);
        table->CreateTable();
        table->Open();
        for (const auto& row : rows) {
            table->Append();
            for (std::size_t i = 0; i < fields.size() && i < row.size(); ++i)
                table->FieldByName(fields[i].name)->SetAsVariant(row[i]);
            table->Post();
        }
        return table;
    }

  private:
    LocalDatabase local_;
    std::string name_;
    std::string prefix_;
    std::vector<std::string> made_;
    std::unique_ptr<zeb::TZEBDatabase> database_;
};

}  // namespace testing_support
