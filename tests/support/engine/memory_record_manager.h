#pragma once
// A record manager that keeps the records of one table in memory, for tests of
// the table data, index and constraint managers apart from any engine's own
// record storage.
// Records are stored whole as record buffers under ids numbered 1, 2, 3 ...
// (slot 0) in insertion order, which is their physical order.
//
// Every session sees every record. Each change is journaled per session until
// Commit; Rollback restores the session's changes in reverse order.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "engine/storage/tables/record_manager.h"

namespace testing_support {

class MemoryRecordManager final : public zeb::TZEBBaseRecordManager {
  public:
    explicit MemoryRecordManager(std::int32_t record_buffer_size);

    void EmptyTable(std::int32_t session) override;
    bool InsertRecord(std::int32_t session, const void* record_buffer,
                      zeb::TZEBRecordID& record_id) override;
    bool UpdateRecord(std::int32_t session, const void* record_buffer,
                      const zeb::TZEBRecordID& record_id) override;
    bool DeleteRecord(std::int32_t session, const zeb::TZEBRecordID& record_id) override;
    void GetRecord(std::int32_t session, zeb::TZEBRecordNavigation& navigation) override;
    int CompareRecordIds(const zeb::TZEBRecordID& first, const zeb::TZEBRecordID& second) override;
    std::int64_t GetApproxRecNo(std::int32_t session, const zeb::TZEBRecordID& record_id) override;

    void Commit(std::int32_t session);
    // True when the session had changes to undo.
    bool Rollback(std::int32_t session);

    // A record changed behind the indexes' back (another connection).
    void RemoveSilently(const zeb::TZEBRecordID& record_id);
    const std::map<zeb::TZEBRecordID, std::vector<std::uint8_t>>& Records() const {
        return records_;
    }
    std::int32_t NextNumber() const { return next_number_; }

  private:
    struct Undo {
        zeb::TZEBRecordID id;
        std::optional<std::vector<std::uint8_t>> before;  // nullopt: the record was new
    };
    void Journal(std::int32_t session, const zeb::TZEBRecordID& id);

    std::map<zeb::TZEBRecordID, std::vector<std::uint8_t>> records_;
    std::map<std::int32_t, std::vector<Undo>> journal_;
    std::int32_t next_number_ = 1;
};

}  // namespace testing_support
