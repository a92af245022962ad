#pragma once
// A database file with the disk engine's own objects: a database data, a
// session and cursors (fake ones with field definitions and record buffers)
// on its tables, with helpers to write and read rows of one small layout:
// ID autoincrement, K integer, Name string(20), Note memo, an index on K.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/disk/free_space_manager.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index.h"
#include "tests/support/engine/fake_cursor.h"
#include "tests/support/engine/test_database.h"

namespace testing_support {

inline constexpr std::int32_t kIdField = 0;
inline constexpr std::int32_t kKeyField = 1;
inline constexpr std::int32_t kNameField = 2;
inline constexpr std::int32_t kNoteField = 3;

inline std::vector<FakeField> RowFields() {
    return {{"ID", zeb::TZEBDataType::AutoInc},
            {"K", zeb::TZEBDataType::Integer},
            {"Name", zeb::TZEBDataType::String, 20},
            {"Note", zeb::TZEBDataType::Memo}};
}

inline const zeb::TZEBIndexDefs& RowIndexes() {
    static const zeb::TZEBIndexDefs* const indexes = [] {
        auto* made = new zeb::TZEBIndexDefs();
        zeb::TZEBIndexDef& index = made->AddIndexDef();
        index.SetName("IK");
        index.SetColumnCount(1);
        index.GetColumn(0).FieldName = "K";
        return made;
    }();
    return *indexes;
}

inline const zeb::TZEBIndexDefs& NoIndexes() {
    static const zeb::TZEBIndexDefs* const indexes = new zeb::TZEBIndexDefs();
    return *indexes;
}

// A cursor on one table of a database.
class RowCursor {
  public:
    RowCursor(zeb::TZEBDiskDatabaseData& database, zeb::TZEBBaseSession& session,
              const std::string& table, std::vector<FakeField> fields = RowFields())
        : database_(&database), cursor_(fields) {
        cursor_.TableName = table;
        cursor_.Session = &session;
    }
    ~RowCursor() { Close(); }

    zeb::TZEBCursor& Cursor() { return cursor_; }
    FakeCursor& Fake() { return cursor_; }
    zeb::TZEBDiskTableData& Table() { return *table_; }
    zeb::TZEBDiskTableData& Data() {
        return *static_cast<zeb::TZEBDiskTableData*>(database_->GetTableData(cursor_));
    }

    void Create(const zeb::TZEBIndexDefs& indexes = RowIndexes()) {
        zeb::TZEBDiskTableData& data = Data();
        try {
            data.CreateTable(cursor_, *cursor_.FieldDefs, indexes, zeb::TZEBConstraintDefs());
        } catch (...) {
            data.FreeIfUnused();
            throw;
        }
        data.FreeIfUnused();
    }
    void Open(bool exclusive = false) {
        cursor_.Exclusive = exclusive;
        zeb::TZEBDiskTableData& data = Data();
        try {
            data.ConnectCursor(&cursor_);
        } catch (...) {
            data.FreeIfUnused();
            throw;
        }
        table_ = &data;
    }
    void Close() {
        if (!table_) return;
        zeb::TZEBDiskTableData* table = std::exchange(table_, nullptr);
        table->DisconnectCursor(&cursor_);
        table->FreeIfUnused();
    }

    // A new row as the current record; the Note only when not empty.
    void* NewRow(std::int32_t key, const std::string& name, const std::string& note = "") {
        void* record = cursor_.NewRecord();
        table_->FieldManager()->ApplyAutoincValues(cursor_.Session, record);
        Fill(record, key, name);
        if (!note.empty()) WriteNote(record, note);
        return record;
    }
    void Insert(std::int32_t key, const std::string& name, const std::string& note = "") {
        NewRow(key, name, note);
        table_->InsertRecord(cursor_);
    }
    // The stored row as a new current record, as a cursor holds it before it
    // changes or deletes the row: the reference to its memo included, so that
    // the memo's pages are freed or replaced with the row.
    void* Load(const zeb::TZEBRecordID& id) {
        void* record = cursor_.NewRecord();
        cursor_.CurrentRecordID = id;
        cursor_.Bof = false;
        cursor_.Eof = false;
        if (table_->GetRecord(cursor_, zeb::TZEBGetMode::Current) !=
            zeb::TZEBNavigationResult::Found)
            throw zeb::EZEBException(20144, "Record not found");
        return record;
    }
    // Writes the stored row back with a new key, name and memo (an empty
    // memo replaces the old one with none).
    void Update(const zeb::TZEBRecordID& id, std::int32_t key, const std::string& name,
                const std::string& note) {
        void* old_record = Load(id);
        void* record = Load(id);
        Fill(record, key, name);
        WriteNote(record, note);
        cursor_.OldRecordBuffer = old_record;
        cursor_.CurrentRecordID = id;
        table_->UpdateRecord(cursor_);
    }
    void Delete(const zeb::TZEBRecordID& id) {
        Load(id);
        table_->DeleteRecord(cursor_);
    }

    struct Row {
        std::int32_t id = 0;
        std::int32_t key = 0;
        std::string name;
        std::string note;
        zeb::TZEBRecordID record_id;
    };
    // Every row in physical order (or in the order of the index).
    std::vector<Row> ReadAll(std::int32_t index_id = -1) {
        std::vector<Row> rows;
        void* record = cursor_.NewRecord();
        cursor_.IndexID = index_id;
        cursor_.Bof = true;
        cursor_.Eof = false;
        const zeb::TZEBFieldDefs& fields = table_->FieldDefs();
        while (table_->GetRecord(cursor_, zeb::TZEBGetMode::Next) ==
               zeb::TZEBNavigationResult::Found) {
            auto* bytes = static_cast<std::uint8_t*>(record);
            Row row;
            row.id = zeb::LoadI32(bytes + fields[kIdField].BufferOffset);
            row.key = zeb::LoadI32(bytes + fields[kKeyField].BufferOffset);
            row.name = reinterpret_cast<const char*>(bytes + fields[kNameField].BufferOffset);
            row.record_id = cursor_.CurrentRecordID;
            if (fields.GetCount() > kNoteField && !zeb::GetBufferBit(kNoteField, record)) {
                zeb::TZEBBlobSizes sizes;
                const std::uint8_t* data = table_->BlobManager()->ReadBlobData(
                    zeb::CursorSessionId(&cursor_), record, sizes, kNoteField);
                if (data)
                    row.note.assign(reinterpret_cast<const char*>(data),
                                    static_cast<std::size_t>(sizes.UncompressedSize));
                table_->BlobManager()->FreeBlob(record, kNoteField, true);
            }
            rows.push_back(row);
        }
        cursor_.IndexID = -1;
        return rows;
    }

  private:
    void Fill(void* record, std::int32_t key, const std::string& name) {
        const zeb::TZEBFieldDefs& fields = table_->FieldDefs();
        auto* bytes = static_cast<std::uint8_t*>(record);
        zeb::StoreI32(bytes + fields[kKeyField].BufferOffset, key);
        zeb::SetBufferBit(false, kKeyField, record);
        std::memset(bytes + fields[kNameField].BufferOffset, 0, 21);
        std::memcpy(bytes + fields[kNameField].BufferOffset, name.data(),
                    std::min<std::size_t>(name.size(), 20));
        zeb::SetBufferBit(false, kNameField, record);
    }
    void WriteNote(void* record, const std::string& note) {
        table_->BlobManager()->WriteBlobData(
            record, note.data(),
            {1, static_cast<std::int64_t>(note.size()), static_cast<std::int64_t>(note.size())},
            kNoteField);
    }

    zeb::TZEBDiskDatabaseData* database_;
    FakeCursor cursor_;
    zeb::TZEBDiskTableData* table_ = nullptr;
};

// A connection: database data and one session.
class Connection {
  public:
    Connection(const std::string& path, bool multi_user,
               const zeb::TZEBEnvironment& environment = zeb::DefaultEnvironment(),
               zeb::TZEBDiskRetryPolicy policy = {})
        : data(environment, policy) {
        data.FileName = path;
        session.MultiUser = multi_user;
    }
    ~Connection() {
        try {
            Disconnect();
        } catch (...) {
        }
    }
    void Connect() {
        data.Connect(session);
        connected_ = true;
    }
    void Disconnect() {
        if (!connected_) return;
        connected_ = false;
        data.Disconnect(session);
    }

    zeb::TZEBDiskDatabaseData data;
    TestSession session;

  private:
    bool connected_ = false;
};

inline void CreateDatabase(const std::string& path,
                           const zeb::TZEBEnvironment& environment = zeb::DefaultEnvironment(),
                           std::int32_t max_connections = 500) {
    zeb::TZEBDiskDatabaseData data(environment);
    data.FileName = path;
    data.MaxConnections = max_connections;
    data.Open();
}

// Free pages of the open file below its page count, map pages not counted.
inline std::int32_t FreePageCount(zeb::TZEBDiskDatabaseData& data) {
    zeb::TZEBDatabaseFreeSpaceManager& space = *data.DiskPageManager()->FreeSpaceManager();
    std::int32_t free = 0;
    for (std::int32_t page = 0; page < data.DiskPageManager()->GetHeader().PageCount; ++page) {
        if (!space.IsMapPage(page) && !space.IsPageUsed(page)) ++free;
    }
    return free;
}

}  // namespace testing_support

namespace testing_support {

// A record change as the local cursor makes it in multi-user mode: the Commit
// lock around a change outside a transaction, the Transaction lock (kept until
// the commit) inside one.
template <typename Change>
void Post(RowCursor& rows, Change&& change) {
    zeb::TZEBDiskTableData& table = rows.Table();
    const std::int32_t session = zeb::CursorSessionId(&rows.Cursor());
    const bool in_transaction = rows.Cursor().Session->InTransaction;
    const zeb::TZEBTableLockType type =
        in_transaction ? zeb::TZEBTableLockType::Transaction : zeb::TZEBTableLockType::Commit;
    if (!table.LockTable(session, type, false, 10, 1000))
        throw zeb::EZEBException(20225, "Table is locked");
    try {
        change();
    } catch (...) {
        if (!in_transaction) table.UnlockTable(session, zeb::TZEBTableLockType::Commit, false);
        throw;
    }
    if (!in_transaction) table.UnlockTable(session, zeb::TZEBTableLockType::Commit, false);
}

// Short waits, so that a refused lock is seen at once.
inline zeb::TZEBDiskRetryPolicy ShortWaits() {
    zeb::TZEBDiskRetryPolicy policy;
    policy.open_tries = 3;
    policy.open_delay_ms = 5;
    policy.read_tries = 3;
    policy.read_delay_ms = 5;
    policy.tables_tries = 200;
    policy.tables_delay_ms = 5;
    policy.lock_manager.transaction_tries = 3;
    policy.lock_manager.transaction_delay_ms = 5;
    policy.lock_manager.release_tries = 3;
    policy.lock_manager.release_delay_ms = 5;
    return policy;
}

}  // namespace testing_support
