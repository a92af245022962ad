#pragma once
// TZEBDiskRecordManager: the records of one table of a database file. They
// live in record pages (record_page.h); the table's record-page map
// (TZEBBTreeRecordPageIndex) lists those pages with the number of records on
// each, so that a free slot, the first and last page and exact record
// numbers are found without scanning pages.
//
// Stored state (the table's shared state): i32 change counter, i32 record
// count. Stored metadata: i32 root page number of the record-page map.
//
// The change counter never goes back, not even when the table is emptied:
// other connections compare it with the value they cached pages at, and a
// repeated value would make them trust pages of a different record set.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/pages/btree_page_index.h"
#include "engine/storage/tables/record_manager.h"

namespace rtl {
class TStream;
}

namespace zeb {

class TZEBBaseFieldManager;
class TZEBDiskPageManager;
class TZEBPage;
class TZEBPageManager;
class TZEBSmallRecordPage;

class TZEBDiskRecordManager : public TZEBBaseRecordManager {
  public:
    // The page manager and the field manager are borrowed and outlive the
    // record manager; table_id is the id written into the table's record pages.
    TZEBDiskRecordManager(TZEBPageManager& page_manager, TZEBBaseFieldManager& field_manager,
                          std::int32_t table_id);
    ~TZEBDiskRecordManager() override;

    // R and N; kRecordTooLargeForPage when not one record of R bytes fits a page. Counters 0.
    void SetRecordSizes(std::int32_t record_size, std::int32_t stored_size,
                        std::int32_t field_count);
    std::int32_t GetRecordsPerPage() const { return records_per_page_; }
    std::int32_t GetStoredRecordSize() const { return stored_size_; }
    std::int32_t GetTableId() const { return table_id_; }
    TZEBBTreeRecordPageIndex& PageIndex() { return page_index_; }

    // ---- Record manager operations ------------------------------------------
    // Frees every record page for the session and empties the map; the
    // record count becomes 0 and the change counter moves on.
    void EmptyTable(std::int32_t session) override;
    // False when the record could not be stored; the reason is kept in
    // LastError until the next insert.
    bool InsertRecord(std::int32_t session, const void* record_buffer,
                      TZEBRecordID& record_id) override;
    bool UpdateRecord(std::int32_t session, const void* record_buffer,
                      const TZEBRecordID& record_id) override;
    bool DeleteRecord(std::int32_t session, const TZEBRecordID& record_id) override;
    // In multi-user mode the current record's page may have been freed or
    // reused by another connection; Next then ends as at EOF and Prior starts
    // again from the last record.
    void GetRecord(std::int32_t session, TZEBRecordNavigation& navigation) override;
    // A step off the record's page asks the page map only whether a page lies
    // beyond, not for the page itself.
    bool HasNeighbour(std::int32_t session, const TZEBRecordID& from, bool forward) override;
    // The record and the steps from it under one fetch of its page.
    bool ReadWithNeighbours(std::int32_t session, const TZEBRecordID& id, void* record_buffer,
                            bool& next, bool& prior) override;
    // Neighbours on one page are read under one fetch of it.
    std::int32_t ReadRecords(std::int32_t session, const TZEBRecordID* ids, std::int32_t count,
                             std::uint8_t* out, std::int32_t stride) override;
    std::int32_t ReadRecordRun(std::int32_t session, const TZEBRecordID& from, bool forward,
                               std::int32_t max, TZEBRecordID* ids, std::uint8_t* out,
                               std::int32_t stride) override;
    int CompareRecordIds(const TZEBRecordID& first, const TZEBRecordID& second) override;
    // Record count div 2 whatever the id; GetRecNo gives the exact number.
    std::int64_t GetApproxRecNo(std::int32_t session, const TZEBRecordID& record_id) override;

    // A load of many records by one session inside its transaction
    // (BeginAppend .. EndAppend): its inserts fill fresh pages one after
    // another, without a free-slot search, and a page enters the map once,
    // when it is full or the load ends, instead of a map update per record.
    // Any other operation of the manager first enters the page being filled
    // and ends the load; a rollback drops it with the page.
    void BeginAppend(std::int32_t session);
    void EndAppend();

    // The cause of the last failed InsertRecord (code 0 and no text after a
    // successful one).
    std::int32_t LastErrorCode() const { return last_error_code_; }
    const std::string& LastErrorMessage() const { return last_error_message_; }

    // ---- Exact record numbers (1-based, physical order) -----------------------
    void SetRecNo(std::int32_t session, TZEBRecordID& record_id, std::int64_t record_no);
    std::int64_t GetRecNo(std::int32_t session, const TZEBRecordID& record_id);

    // Physical numbers of the table data: page x N + slot and back; the
    // upper bound is (last page + 1) x N, or 1 without record pages.
    // Inline: bitmaps turn whole runs of records into numbers and back.
    std::int64_t RecordIdToPhysicalNo(const TZEBRecordID& record_id) const {
        return static_cast<std::int64_t>(record_id.Number) * records_per_page_ + record_id.Slot;
    }
    TZEBRecordID PhysicalNoToRecordId(std::int64_t number) const {
        if (records_per_page_ <= 0 || number < 0) return {};
        return {static_cast<std::int32_t>(number / records_per_page_),
                static_cast<std::uint16_t>(number % records_per_page_)};
    }
    std::int64_t PhysicalUpperBound(std::int32_t session);

    // ---- Map and state ------------------------------------------------------------
    // kRecordCountsDisagree when the map's sum is not the record count.
    void CheckRecordCount(std::int32_t session);
    // Builds a new map from the pages of the file that belong to the table
    // and were not freed (repair of a table whose map and stored count
    // disagree, or of a file a commit cut short left).
    void RebuildPageIndex(std::int32_t session);
    void CreatePageIndex();
    void DropRecords(std::int32_t session);
    void LoadIndexRoot(rtl::TStream& stream);
    void SaveIndexRoot(rtl::TStream& stream) const;
    // 8 bytes at position, which advances; a buffer too short raises 20164
    // "Invalid table header data".
    void LoadState(const void* buffer, std::int32_t buffer_size, std::int32_t& position);
    void SaveState(void* buffer, std::int32_t buffer_size, std::int32_t& position) const;

    // A page of this table that nobody freed or reused: type 10, this
    // table's id, a live write counter. Always true while the file is read
    // for a repair copy or comes from an old version.
    bool IsValidRecordPage(const TZEBPage& page) const;

  private:
    // The file is read for a repair copy, or comes from an old version.
    bool IsValidRecordPageSkipped() const;
    // IsValidRecordPage, and in multi-user mode not freed in the file since
    // it was cached (one read of its stored write counter).
    bool IsLiveRecordPage(const TZEBPage& page) const;
    void CheckSizes() const;
    void AppendRecord(std::int32_t session, const void* record_buffer, TZEBRecordID& record_id);
    // The page a load is filling enters the map and the load ends; nothing
    // enters when the record set changed since (a rollback took the page).
    void SettleAppend() {
        if (append_.session >= 0) EnterAppendPage();
    }
    void EnterAppendPage();
    void ReadInto(const TZEBSmallRecordPage& page, const TZEBRecordID& record_id,
                  void* record_buffer, std::int32_t error_code);
    // The record at navigation.RecordId from its page (GetRecord, mode Current).
    void ReadCurrent(TZEBPage& page, TZEBRecordNavigation& navigation);
    // Reads of a run: where the stored form is the buffer form, straight from
    // the page into the buffer.
    bool SameFormAsBuffer() const;
    void ReadRunRecord(const TZEBSmallRecordPage& page, const TZEBRecordID& record_id,
                       void* record_buffer, bool same_form);
    // From BOF forwards / EOF backwards.
    void ReadFromEdge(std::int32_t session, TZEBRecordNavigation& navigation, bool first);
    void Found(TZEBRecordNavigation& navigation, const TZEBRecordID& record_id);

    TZEBPageManager& page_manager_;
    // The page manager as a disk one (nullptr otherwise), found once: every
    // record read asks it whether record pages are checked.
    TZEBDiskPageManager* disk_page_manager_;
    TZEBBaseFieldManager& field_manager_;
    TZEBBTreeRecordPageIndex page_index_;
    std::int32_t table_id_;
    std::int32_t records_per_page_ = 0;
    std::int32_t stored_size_ = 0;
    std::vector<std::uint8_t> work_;
    // The page the session's last insert left room on, and the map entry of
    // that page. Good while the record set's epoch has not moved since: any
    // other change, a rollback or a state read back from the file moves it.
    // others_full: a search for a free slot found none and only this
    // session's inserts came since, so no other page has room either (an
    // insert that fills the page leaves a hint without page: a new one).
    struct FreeSlotHint {
        std::int32_t session = -1;
        std::uint64_t epoch = TZEBTableEpoch::kNever;
        std::int32_t page_no = -1;
        TZEBBTreePageIndex::Place place;
        bool others_full = false;
    };
    FreeSlotHint free_slot_;
    // The map entry of the page the session's last delete left records on,
    // under the same rule: deletes of neighbouring records (a run of one
    // key) change one page's count after another without a map search.
    FreeSlotHint last_removed_;
    // The load under way: its session (-1: none), the epoch after its last
    // record, the page it fills (-1: none yet) and the records on it.
    struct AppendRun {
        std::int32_t session = -1;
        std::uint64_t epoch = TZEBTableEpoch::kNever;
        std::int32_t page_no = -1;
        std::int32_t count = 0;
    };
    AppendRun append_;
    std::int32_t last_error_code_ = 0;
    std::string last_error_message_;
};

}  // namespace zeb
