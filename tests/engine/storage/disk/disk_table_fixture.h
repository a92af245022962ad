/*
 * Builds one table in a database file of the fake file system for record-manager tests. The
 * constructor creates the file, defines the fields, sizes the records and commits that setup under
 * the system session. Insert then stores rows through the record manager as session 0, Commit
 * applies that session's changes, and Buffer and KeyOf write and read the key in field 0 of a
 * record buffer.
 */
#pragma once
// A table of a database file in the fake file system: a disk page manager,
// a field manager with an Integer key (field 0), a Bytes payload (field 1)
// and optionally a Memo (field 2), and the table's disk record manager.

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/tables/field_manager.h"
#include "tests/support/engine/fake_environment.h"

namespace testing_support {

struct DiskTableFixture {
    static constexpr const char* kPath = "/db/table.zeb";
    static constexpr std::int32_t kTableId = 77;
    static constexpr std::int32_t kSession = 0;

    explicit DiskTableFixture(std::int32_t payload_bytes, bool with_memo = false,
                              std::uint16_t page_size = 4096, bool multi_user = false) {
        pm.CreateDatabaseFile(kPath, zeb::TZEBPassword{}, 8, page_size);
        // The file is created single-user, then closed and opened again shared through Open, so
        // that other page managers can open kPath too.
        if (multi_user) {
            pm.CloseDatabaseFile();
            Open(pm);
        }
        auto& key = fields.FieldDefs().AddFieldDef();
        key.SetDataType(zeb::TZEBDataType::Integer, 0);
        auto& payload = fields.FieldDefs().AddFieldDef();
        payload.SetDataType(zeb::TZEBDataType::Bytes, payload_bytes);
        if (with_memo) {
            auto& memo = fields.FieldDefs().AddFieldDef();
            memo.SetDataType(zeb::TZEBDataType::Memo, 0);
        }
        // CalcOffsets must come first: the record sizes below and the BufferOffset that Buffer and
        // KeyOf use come from it.
        fields.CalcOffsets();
        records.SetRecordSizes(fields.FieldDefs().GetRecordBufferSize(),
                               fields.FieldDefs().GetRecordDataSize(),
                               fields.FieldDefs().GetCount());
        records.CreatePageIndex();
        // Commits the file and page-index setup under the system session, kept apart from the
        // test's own session 0 changes.
        pm.ApplyChanges(zeb::kSystemSessionId);
    }

    std::vector<std::uint8_t> Buffer(std::int32_t key_value) const {
        // Every field but the key stays zero, and the size follows the field definitions, so the
        // buffer matches what InsertRecord expects.
        std::vector<std::uint8_t> buffer(
            static_cast<std::size_t>(fields.FieldDefs().GetRecordBufferSize()), 0);
        zeb::StoreI32(buffer.data() + fields.FieldDefs()[0].BufferOffset, key_value);
        return buffer;
    }
    std::int32_t KeyOf(const std::vector<std::uint8_t>& buffer) const {
        return zeb::LoadI32(buffer.data() + fields.FieldDefs()[0].BufferOffset);
    }
    zeb::TZEBRecordID Insert(std::int32_t key_value) {
        zeb::TZEBRecordID id;
        const auto buffer = Buffer(key_value);
        // A refused insert becomes an exception with the record manager's last error code and
        // message, so a test never goes on with an unset id.
        if (!records.InsertRecord(kSession, buffer.data(), id)) {
            throw zeb::EZEBException(records.LastErrorCode(), records.LastErrorMessage());
        }
        return id;
    }
    void Commit() { pm.ApplyChanges(kSession); }
    // Opens the file shared with other connections (another page manager).
    static void Open(zeb::TZEBDiskPageManager& manager) {
        bool multi_user = true;
        bool repair_needed = false;
        bool read_only = false;
        manager.OpenDatabaseFile(kPath, zeb::TZEBPassword{}, multi_user, false, repair_needed,
                                 read_only);
    }

    // Members are built in the order declared: env before pm, which takes its environment, and pm
    // and fields before records, which takes both.
    FakeEnvironment env;
    zeb::TZEBDiskPageManager pm{env.environment};
    zeb::TZEBBaseFieldManager fields;
    zeb::TZEBDiskRecordManager records{pm, fields, kTableId};
};

}  // namespace testing_support
