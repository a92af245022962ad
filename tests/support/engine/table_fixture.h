#pragma once
// One table with a fake cursor on it, for tests of the index, constraint and
// table machinery, on one of two engines: the test table of a TestDatabaseData
// (journaled records, pages copied between cache and store) or a table of the
// memory engine (TZEBMemoryDatabaseData):
//
//   TableFixture t({{"ID", TZEBDataType::Integer}, {"NAME", TZEBDataType::String, 30}});
//   TableFixture m(Engine::Memory, fields);
//   t.Insert({{"ID", Int(5)}, {"NAME", Text("x")}});   // fields left out are NULL

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/core/zeb_variant.h"
#include "engine/storage/memory/memory_database_data.h"
#include "engine/storage/memory/memory_table_data.h"
#include "engine/storage/tables/index_manager.h"
#include "tests/support/engine/fake_cursor.h"
#include "tests/support/engine/test_database.h"

namespace testing_support {

inline zeb::TZEBVariant Int(std::int32_t value) {
    zeb::TZEBVariant v;
    v.SetAsInteger(value);
    return v;
}
inline zeb::TZEBVariant Text(const std::string& value) {
    zeb::TZEBVariant v;
    v.SetAsString(value);
    return v;
}
inline zeb::TZEBVariant Null() {
    return zeb::TZEBVariant();
}

using FieldValues = std::vector<std::pair<std::string, zeb::TZEBVariant>>;

enum class Engine { Test, Memory };

inline const char* EngineName(Engine engine) {
    return engine == Engine::Test ? "TestTable" : "MemoryEngine";
}

class TableFixture {
  public:
    explicit TableFixture(const std::vector<FakeField>& fields,
                          const zeb::TZEBEnvironment& environment = zeb::DefaultEnvironment(),
                          const zeb::TZEBIndexDefs& indexes = zeb::TZEBIndexDefs(),
                          const zeb::TZEBConstraintDefs& constraints = zeb::TZEBConstraintDefs(),
                          Engine engine_kind = Engine::Test)
        : engine(engine_kind),
          database(environment),
          memory_database(environment),
          cursor(fields),
          other(fields) {
        cursor.Session = &session;
        cursor.TableName = "T";
        other.Session = &other_session;
        other.TableName = "T";
        if (engine == Engine::Test) {
            test_table = &database.AddTable("T", *cursor.FieldDefs, indexes, constraints);
            table = test_table;
        } else {
            memory_table =
                static_cast<zeb::TZEBMemoryTableData*>(memory_database.CreateTableData(cursor));
            memory_table->CreateTable(cursor, *cursor.FieldDefs, indexes, constraints);
            table = memory_table;
        }
        Database().Connect(session);
        Database().Connect(other_session);
        other_session.SessionID = 1;
    }
    TableFixture(Engine engine_kind, const std::vector<FakeField>& fields,
                 const zeb::TZEBIndexDefs& indexes = zeb::TZEBIndexDefs(),
                 const zeb::TZEBConstraintDefs& constraints = zeb::TZEBConstraintDefs())
        : TableFixture(fields, zeb::DefaultEnvironment(), indexes, constraints, engine_kind) {}

    // The database the table lives in.
    zeb::TZEBDatabaseData& Database() {
        return engine == Engine::Test ? static_cast<zeb::TZEBDatabaseData&>(database)
                                      : memory_database;
    }

    // A new record buffer of the cursor with the values, every other field NULL.
    void* Record(const FieldValues& values, FakeCursor* on = nullptr) {
        FakeCursor& c = on ? *on : cursor;
        void* record = c.NewRecord();
        for (const auto& [name, value] : values) c.Set(record, name, value);
        return record;
    }
    zeb::TZEBRecordID Insert(const FieldValues& values, FakeCursor* on = nullptr) {
        FakeCursor& c = on ? *on : cursor;
        c.CurrentRecordBuffer = Record(values, &c);
        table->InsertRecord(c);
        return c.CurrentRecordID;
    }
    // The stored record becomes the old buffer, the values the new one.
    void Update(const zeb::TZEBRecordID& id, const FieldValues& values) {
        cursor.OldRecordBuffer = Stored(id);
        cursor.CurrentRecordBuffer = Record(values);
        cursor.CurrentRecordID = id;
        table->UpdateRecord(cursor);
    }
    void Delete(const zeb::TZEBRecordID& id) {
        // Edited values in the buffer must not matter: keys go with the stored ones.
        cursor.CurrentRecordBuffer = Record({});
        cursor.CurrentRecordID = id;
        table->DeleteRecord(cursor);
    }
    // The record goes without its keys (another connection deleted it).
    void RemoveBehindTheIndexes(const zeb::TZEBRecordID& id) {
        if (test_table) {
            test_table->Records().RemoveSilently(id);
        } else {
            table->RecordManager()->DeleteRecord(zeb::kSystemSessionId, id);
        }
    }
    // A buffer holding the stored record.
    void* Stored(const zeb::TZEBRecordID& id) {
        void* record = cursor.NewRecord();
        zeb::TZEBRecordNavigation read;
        read.RecordId = id;
        read.RecordBuffer = record;
        table->RecordManager()->GetRecord(zeb::kSystemSessionId, read);
        return record;
    }

    std::int32_t AddIndex(const std::string& name, const std::vector<std::string>& fields,
                          bool unique = false, bool primary = false) {
        zeb::TZEBIndexDef definition;
        definition.SetName(name);
        definition.Unique = unique;
        definition.Primary = primary;
        definition.SetColumnCount(static_cast<std::int32_t>(fields.size()));
        for (std::size_t i = 0; i < fields.size(); ++i)
            definition.GetColumn(static_cast<std::int32_t>(i)).FieldName = fields[i];
        const std::int32_t id = table->AddIndex(definition, &cursor);
        table->CommitChanges(session.SessionID, false);
        return id;
    }
    zeb::TZEBBaseIndexManager& Indexes() { return *table->IndexManager(); }

    // Record ids in the order of the index, walked with NavigateIndex from BOF.
    std::vector<zeb::TZEBRecordID> IndexOrder(std::int32_t index_id, bool backward = false,
                                              std::int32_t session_id = 0) {
        std::vector<zeb::TZEBRecordID> ids;
        void* buffer = cursor.NewRecord();
        zeb::TZEBRecordNavigation navigation;
        navigation.IndexId = index_id;
        navigation.Mode = backward ? zeb::TZEBGetMode::Prior : zeb::TZEBGetMode::Next;
        navigation.RecordBuffer = buffer;
        (backward ? navigation.Eof : navigation.Bof) = true;
        for (;;) {
            Indexes().NavigateIndex(session_id, navigation, table->PositionStamp(), nullptr);
            if (navigation.Result != zeb::TZEBNavigationResult::Found) break;
            ids.push_back(navigation.RecordId);
        }
        return ids;
    }

    // The integer field of a stored record; -1 for NULL.
    std::int32_t IntOf(const zeb::TZEBRecordID& id, const std::string& field) {
        zeb::TZEBVariant value;
        cursor.CurrentRecordBuffer = Stored(id);
        cursor.GetFieldValue(value, cursor.FieldNumber(field), true);
        return value.IsNull() ? -1 : value.GetAsInteger();
    }

    Engine engine;
    TestDatabaseData database;
    zeb::TZEBMemoryDatabaseData memory_database;
    TestSession session{0};
    TestSession other_session{1};
    FakeCursor cursor;
    FakeCursor other;
    zeb::TZEBTableData* table = nullptr;
    // The table as the engine made it; nullptr on the other engine.
    TestTableData* test_table = nullptr;
    zeb::TZEBMemoryTableData* memory_table = nullptr;
};

}  // namespace testing_support
