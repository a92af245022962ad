#pragma once
// A minimal engine dataset for the dataset tests: TestDataSet opens one
// table through the local cursor, on the process's MEMORY database or on a
// disk database component, the way a table component does.
//
//   DataSetDatabase db(Kind::Disk);           // a file, or MEMORY
//   db.CreateTable("T", {{"ID", Integer}});   // through a cursor of its own
//   TestDataSet ds(db, "T");  ds.Open();

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/dataset.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/local/local_cursor.h"
#include "engine/frontend/local/local_session.h"
#include "tests/engine/frontend/local/local_fixture.h"

namespace testing_support {

// A local cursor whose record operations can be made to report a code, as a
// locked table or a refused constraint would.
class ScriptedCursor final : public zeb::TZEBLocalCursor {
  public:
    void Post(bool inserting) override {
        if (post_code == 0) {
            zeb::TZEBLocalCursor::Post(inserting);
            return;
        }
        LastErrorCode = post_code;
        LastErrorText = post_text;
        ++refused_posts;
        if (once) post_code = 0;
    }

    std::int32_t post_code = 0;
    std::string post_text;
    bool once = false;
    int refused_posts = 0;
};

// The MEMORY database or a file with a database component named after it.
class DataSetDatabase {
  public:
    explicit DataSetDatabase(Kind kind) : local_(kind) {
        zeb::StartupEngine();
        if (kind == Kind::Disk) {
            static int counter = 0;
            name_ = "dsdb" + std::to_string(++counter);
            database_ = std::make_unique<zeb::TZEBDatabase>();
            database_->SetName(name_);
            database_->SetDatabaseName(name_);
            database_->SetDatabaseFileName(local_.path());
        } else {
            name_ = "MEMORY";
        }
    }
    ~DataSetDatabase() {
        if (database_) database_->Close();
    }

    Kind kind() const { return local_.kind(); }
    const std::string& DatabaseName() const { return name_; }
    std::string Table(const std::string& name) const { return local_.Table(name); }
    zeb::TZEBDatabase* Component() const { return database_.get(); }

    void CreateTable(const std::string& name, const std::vector<FakeField>& fields,
                     const zeb::TZEBIndexDefs& indexes = zeb::TZEBIndexDefs()) {
        auto session = local_.Connect();
        auto cursor = local_.Create(*session, name, fields, indexes);
        cursor->CloseTable();
    }

  private:
    LocalDatabase local_;
    std::string name_;
    std::unique_ptr<zeb::TZEBDatabase> database_;
};

class TestDataSet : public zeb::TZEBDataSet {
  public:
    TestDataSet(const DataSetDatabase& database, const std::string& table)
        : table_(database.Table(table)) {
        SetName("TestDataSet");
        SetDatabaseName(database.DatabaseName());
    }
    // On a database component the test made itself, by its name.
    TestDataSet(const std::string& database_name, std::string table) : table_(std::move(table)) {
        SetName("TestDataSet");
        SetDatabaseName(database_name);
    }
    ~TestDataSet() override { db::TDataSet::Destroying(); }

    // The cursor of the open dataset as the scripted local cursor.
    ScriptedCursor& Scripted() { return static_cast<ScriptedCursor&>(*Cursor()); }

    // Runs the model's insert-record road: the buffer of the record being
    // inserted goes to the cursor.
    void AddActiveRecord() { InternalAddRecord(ActiveBuffer(), true); }

    // Set: the cursor opens no BLOB stream (a record another connection took).
    bool refuse_blobs = false;
    std::string index_name;

  protected:
    std::unique_ptr<zeb::TZEBCursor> CreateHandle() override {
        auto cursor = std::make_unique<ScriptedCursor>();
        cursor->Session = Database()->LocalSession();
        cursor->TableName = table_;
        cursor->InMemory = InMemory();
        cursor->ReadOnly = ReadOnly();
        cursor->OpenTable(nullptr, nullptr, nullptr);
        if (!index_name.empty()) cursor->SetIndexName(index_name);
        return cursor;
    }
    zeb::TZEBStream* OpenBlob(const db::TField& field, db::TBlobStreamMode mode) override {
        if (refuse_blobs) return nullptr;
        return zeb::TZEBDataSet::OpenBlob(field, mode);
    }

  private:
    std::string table_;
};

}  // namespace testing_support
