// The local cursor's records, editing and statement transactions.

#include <algorithm>
#include <cstring>

#include "engine/core/data_types.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/memory_manager.h"
#include "engine/core/record_id.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/local/local_cursor.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/lock_retry_policy.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

TZEBTableData& TZEBLocalCursor::Table() const {
    if (table_data_ == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    return *table_data_;
}

void TZEBLocalCursor::InitRecord(void* record_buffer, bool with_defaults) {
    const std::int32_t field_count = FieldDefs ? FieldDefs->GetCount() : 0;
    const std::int32_t bitmap_size = (field_count + 7) / 8;
    std::memset(record_buffer, 0xFF, static_cast<std::size_t>(bitmap_size));
    std::memset(static_cast<std::uint8_t*>(record_buffer) + bitmap_size, 0,
                static_cast<std::size_t>(RecordBufferSize - bitmap_size));
    if (with_defaults && !Temporary && Table().FieldManager() != nullptr) {
        Table().FieldManager()->ApplyDefaults(Session, record_buffer);
    }
}

void TZEBLocalCursor::FreeRecordBuffer(void*& record_buffer) {
    if (record_buffer == nullptr) return;
    // The buffer goes whatever happens to the BLOB copies it holds.
    auto free_buffer = rtl::OnExit([&] { TZEBCursor::FreeRecordBuffer(record_buffer); });
    if (table_data_ != nullptr) table_data_->FreeRecordBlobs(record_buffer);
}

std::int64_t TZEBLocalCursor::GetRecordCount() {
    return Table().GetRecordCount(*this);
}

db::TGetResult TZEBLocalCursor::GetRecord(db::TGetMode get_mode) {
    TZEBTableData& table = Table();
    // The table's step takes the database lock itself.
    TZEBGetMode mode = TZEBGetMode::Current;
    if (get_mode == db::TGetMode::gmNext) mode = TZEBGetMode::Next;
    if (get_mode == db::TGetMode::gmPrior) mode = TZEBGetMode::Prior;
    switch (table.GetRecord(*this, mode)) {
        case TZEBNavigationResult::Found:
            return db::TGetResult::grOK;
        case TZEBNavigationResult::Bof:
            return db::TGetResult::grBOF;
        case TZEBNavigationResult::Eof:
            return db::TGetResult::grEOF;
        case TZEBNavigationResult::Missing:
            break;
    }
    return db::TGetResult::grError;
}

std::int32_t TZEBLocalCursor::TakeNextRows(std::vector<std::uint8_t>& records,
                                           std::vector<TZEBRecordID>& ids,
                                           std::int32_t& record_size) {
    return Table().TakeSubsetWindowRun(*this, records, ids, record_size);
}

std::int32_t TZEBLocalCursor::TakeForwardRun(std::vector<std::uint8_t>& records,
                                             std::vector<TZEBRecordID>& ids,
                                             std::int32_t& record_size, std::int32_t most,
                                             bool& ends_records) {
    return Table().TakeForwardRun(*this, records, ids, record_size, most, ends_records);
}

bool TZEBLocalCursor::CollectRecordIds(std::vector<TZEBRecordID>& ids) {
    return Table().CollectRecordIds(*this, ids);
}

db::TGetResult TZEBLocalCursor::ReadRecordById(const TZEBRecordID& id) {
    switch (Table().ReadRecordById(*this, id)) {
        case TZEBNavigationResult::Found:
            return db::TGetResult::grOK;
        case TZEBNavigationResult::Missing:
            return db::TGetResult::grError;
        default:
            return db::TGetResult::grEOF;
    }
}

TZEBIndexEndResult TZEBLocalCursor::ReadIndexEnd(std::int32_t index_id, bool from_last,
                                                 std::int32_t field_no, void* record_buffer) {
    return Table().ReadIndexEnd(*this, index_id, from_last, field_no, record_buffer);
}

void TZEBLocalCursor::SetRecNo(std::int64_t record_number) {
    Table().SetRecNo(*this, record_number);
}

std::int64_t TZEBLocalCursor::GetRecNo() {
    return Table().GetRecNo(*this);
}
void TZEBLocalCursor::First() {
    Bof = true;
    Eof = false;
}
void TZEBLocalCursor::Last() {
    Bof = false;
    Eof = true;
}
void TZEBLocalCursor::Insert() {}

// ---- The edit protocol --------------------------------------------------------------------------

void TZEBLocalCursor::PauseUnlocked(std::uint32_t delay_ms) {
    TZEBTableData& table = Table();
    const TZEBEnvironment& environment = table.DatabaseData() != nullptr
                                             ? table.DatabaseData()->Environment()
                                             : DefaultEnvironment();
    Unlock();
    auto relock = rtl::OnExit([this] { Lock(); });
    environment.GetSleeper().Sleep(delay_ms);
}

bool TZEBLocalCursor::LockTableInRounds(TZEBTableData& table, TZEBTableLockType type, int tries,
                                        std::uint32_t delay_ms) {
    for (int round = 0; round < tries; ++round) {
        if (table.LockTable(SessionId(), type, true, delay_ms, 1)) return true;
        if (round + 1 < tries) PauseUnlocked(delay_ms);
    }
    return false;
}

void TZEBLocalCursor::ReleaseEditLocks(TZEBTableData& table) {
    const std::optional<TZEBTableLockType> table_lock = edit_table_lock_;
    const bool record_locked = edit_record_locked_;
    edit_table_lock_.reset();
    edit_record_locked_ = false;
    if (record_locked) table.UnlockRecord(SessionId(), edit_record_id_);
    // The Transaction lock belongs to the transaction and stays until it
    // ends; the end of a transaction backs a record lock still held with an
    // Edit lock, which goes with the record lock.
    if (table_lock == TZEBTableLockType::Edit ||
        (table_lock == TZEBTableLockType::Transaction && !InTransaction())) {
        table.UnlockTable(SessionId(), TZEBTableLockType::Edit, true);
    }
}

TZEBRecordID TZEBLocalCursor::BufferRecordId() const {
    if (CurrentRecordBuffer == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    return LoadRecordId(static_cast<const std::uint8_t*>(CurrentRecordBuffer) + RecordIDOffset);
}

void TZEBLocalCursor::SetBufferRecordId(const TZEBRecordID& id, std::uint8_t state) {
    auto* buffer = static_cast<std::uint8_t*>(CurrentRecordBuffer);
    StoreRecordId(buffer + RecordIDOffset, id);
    buffer[RecordIDOffset + kRecordIdSize] = state;
}

bool TZEBLocalCursor::ReReadBufferRecord() {
    CurrentRecordID = BufferRecordId();
    Bof = false;
    Eof = false;
    return ReReadCurrent();
}

bool TZEBLocalCursor::SameRecordImage(const void* first, const void* second) const {
    const auto* a = static_cast<const std::uint8_t*>(first);
    const auto* b = static_cast<const std::uint8_t*>(second);
    std::int32_t from = 0;
    // Bytes of a field beyond its stored size (the handle of a BLOB loaded
    // into the buffer) are the buffer's own, not the record's: a re-read
    // clears them, so a dataset that showed a memo would otherwise never
    // delete its record.
    for (std::int32_t i = 0; i < FieldDefs->GetCount(); ++i) {
        const TZEBFieldDef& field = FieldDefs->GetFieldDef(i);
        if (field.BufferSize <= field.DataSize) continue;
        const std::int32_t own = field.BufferOffset + field.DataSize;
        if (std::memcmp(a + from, b + from, static_cast<std::size_t>(own - from)) != 0) {
            return false;
        }
        from = field.BufferOffset + field.BufferSize;
    }
    return std::memcmp(a + from, b + from, static_cast<std::size_t>(RecordBufferSize - from)) == 0;
}

bool TZEBLocalCursor::RunPostChecks(bool inserting) {
    TZEBTableData& table = Table();
    try {
        if (inserting) {
            // Only another connection can have moved the shared state (the
            // autoincrement counters); a single-user file has none that writes.
            if (MultiUser()) table.ReadMostUpdatedState(SessionId());
            if (table.FieldManager() != nullptr) {
                table.FieldManager()->ApplyAutoincValues(Session, CurrentRecordBuffer);
            }
        }
        if (!table.AppendOnly() && table.ConstraintManager() != nullptr) {
            table.ConstraintManager()->CheckConstraints(SessionId(), CurrentRecordBuffer, true,
                                                        CurrentRecordID, inserting,
                                                        OldRecordBuffer);
        }
    } catch (const rtl::Exception& error) {
        LastErrorCode = -8;
        LastErrorText = error.Message();
        return false;
    }
    return true;
}

void TZEBLocalCursor::Edit() {
    TZEBTableData& table = Table();
    Lock();
    auto unlock = rtl::OnExit([this] { Unlock(); });
    LastErrorCode = 0;
    LastErrorText.clear();
    if (table.AppendOnly()) {
        LastErrorCode = -9;
        return;
    }
    if (!MultiUser()) return;
    // An edit that was never posted nor cancelled is over now: its locks
    // would refuse this one and outlive the cursor.
    ReleaseEditLocks(table);
    const TZEBDiskRetryPolicy& policy = *table.RetryPolicy();
    const TZEBTableLockType type =
        InTransaction() ? TZEBTableLockType::Transaction : TZEBTableLockType::Edit;
    if (!table.LockTable(SessionId(), type, true, policy.edit_delay_ms, policy.edit_tries)) {
        LastErrorCode = -13;
        return;
    }
    const TZEBRecordID record_id = CurrentRecordID;
    bool record_locked = false;
    const auto release = [&] {
        if (record_locked) table.UnlockRecord(SessionId(), record_id);
        table.UnlockTable(SessionId(), type, true);
    };
    auto release_on_failure = rtl::OnFailure(release);
    if (!table.LockRecord(SessionId(), record_id, policy.record_delay_ms, policy.record_tries)) {
        release_on_failure.Dismiss();
        release();
        LastErrorCode = -12;
        return;
    }
    record_locked = true;
    MemBlock copy(RecordBufferSize);
    std::memcpy(copy.get(), CurrentRecordBuffer, static_cast<std::size_t>(RecordBufferSize));
    // The dataset's buffer comes back in every case: after a failure it keeps
    // this connection's values, after success the equal values with the BLOB
    // copies it holds (a re-read drops their handles).
    auto put_back = rtl::OnExit([&] {
        std::memcpy(CurrentRecordBuffer, copy.get(), static_cast<std::size_t>(RecordBufferSize));
    });
    Bof = false;
    Eof = false;
    if (!ReReadCurrent()) {
        LastErrorCode = -6;
    } else if (!table.FieldManager()->CompareRecordBuffers(copy.get(), CurrentRecordBuffer)) {
        LastErrorCode = -4;
    }
    release_on_failure.Dismiss();
    if (LastErrorCode != 0) {
        release();
        return;
    }
    edit_table_lock_ = type;
    edit_record_locked_ = true;
    edit_record_id_ = record_id;
}

void TZEBLocalCursor::Cancel(bool inserting) {
    TZEBTableData& table = Table();
    Lock();
    auto unlock = rtl::OnExit([this] { Unlock(); });
    LastErrorCode = 0;
    LastErrorText.clear();
    // The edit's locks go whatever happens to the BLOBs.
    auto release = rtl::OnExit([&] {
        if (!inserting && MultiUser()) ReleaseEditLocks(table);
    });
    FreeBlobs(true);
    if (CurrentRecordBuffer == nullptr) return;
    table.DiscardRecordBlobs(CurrentRecordBuffer);
    if (inserting) table.FreeAllBlobs(CurrentRecordBuffer);
}

bool TZEBLocalCursor::BeginRecordChange(TZEBTableData& table, bool deleting) {
    LastErrorCode = 0;
    LastErrorText.clear();
    if (!MultiUser()) return true;
    const TZEBDiskRetryPolicy& policy = *table.RetryPolicy();
    // Delete waits as long as an edit does; Post has rounds of its own.
    const int tries = deleting ? policy.edit_tries : policy.post_tries;
    const std::uint32_t delay_ms = deleting ? policy.edit_delay_ms : policy.post_delay_ms;
    const TZEBTableLockType type =
        InTransaction() ? TZEBTableLockType::Transaction : TZEBTableLockType::Commit;
    if (LockTableInRounds(table, type, tries, delay_ms)) return true;
    LastErrorCode = -13;
    return false;
}

void TZEBLocalCursor::Post(bool inserting) {
    PostRecord(inserting, true);
}

bool TZEBLocalCursor::AppendsPlainRecords() {
    if (table_data_ == nullptr || MultiUser()) return false;
    TZEBTableData& table = Table();
    if (!table.AppendOnly()) return false;
    if (const TZEBBaseFieldManager* fields = table.FieldManager()) {
        const TZEBFieldDefs& defs = fields->FieldDefs();
        for (std::int32_t i = 0; i < defs.GetCount(); ++i)
            if (IsAutoincDataType(defs[i].DataType)) return false;
    }
    return true;
}

void TZEBLocalCursor::AppendPlainRecord(bool defer_keys) {
    TZEBTableData& table = Table();
    if (CurrentRecordBuffer == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    LastErrorCode = 0;
    LastErrorText.clear();
    // The insert takes the table's lock itself; there are no BLOBs to write,
    // no counters to move and no constraints to check.
    if (!(defer_keys ? table.InsertRecordDeferringKeys(*this) : table.InsertRecord(*this))) {
        LastErrorCode = -1;
        return;
    }
    SetBufferRecordId(CurrentRecordID, 3);
}

void TZEBLocalCursor::AppendPlainRecordRun(std::byte* records, std::int32_t count,
                                           std::int32_t stride) {
    TZEBTableData& table = Table();
    if (records == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    LastErrorCode = 0;
    LastErrorText.clear();
    if (count <= 0) return;
    std::int32_t stored = 0;
    if (!table.InsertRecordsDeferringKeys(*this, records, count, stride, stored)) {
        LastErrorCode = -1;
        return;
    }
    // The cursor stands on the last record, its buffer holding it.
    SetBufferRecordId(CurrentRecordID, 3);
}

void TZEBLocalCursor::FinishPlainRecords() {
    Table().BuildTemporaryIndexes(*this);
}

void TZEBLocalCursor::PostReadRecord() {
    // A shared file's record may have changed in another program between
    // the read and the edit's record lock: there it is compared as ever.
    PostRecord(false, MultiUser());
}

bool TZEBLocalCursor::InsertedRecordReadsAsPosted() const {
    // Every engine stores the field bytes of a record as they stand in the
    // buffer; only a BLOB's in-memory reference is formed anew on a read.
    if (table_data_ == nullptr || !FieldDefs || MultiUser()) return false;
    // The table knows (and keeps) whether its fields have one.
    if (const TZEBBaseFieldManager* fields = table_data_->FieldManager();
        fields != nullptr && fields->FieldDefs().GetCount() == FieldDefs->GetCount()) {
        return !fields->HasBlobStorage();
    }
    for (std::int32_t i = 0; i < FieldDefs->GetCount(); ++i)
        if (IsBlobStorageType(FieldDefs->GetFieldDef(i).StorageType)) return false;
    return true;
}

void TZEBLocalCursor::PostRecord(bool inserting, bool compare_stored) {
    TZEBTableData& table = Table();
    if (CurrentRecordBuffer == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    Lock();
    auto unlock = rtl::OnExit([this] { Unlock(); });
    // Refused: the edit's locks stay for another Post or the Cancel.
    if (!BeginRecordChange(table, false)) return;
    TZEBTableData* shared = MultiUser() ? &table : nullptr;
    const bool in_transaction = InTransaction();
    bool checks_passed = false;
    auto release = rtl::OnExit([&] {
        if (shared == nullptr) return;
        if (!inserting && checks_passed) ReleaseEditLocks(*shared);
        if (!in_transaction) shared->UnlockTable(SessionId(), TZEBTableLockType::Commit, true);
    });
    if (!inserting) CurrentRecordID = BufferRecordId();
    if (!RunPostChecks(inserting)) return;
    checks_passed = true;
    FreeBlobs(true);
    if (inserting) {
        if (!table.InsertRecord(*this)) {
            LastErrorCode = -1;
            return;
        }
        SetBufferRecordId(CurrentRecordID, 3);
        return;
    }
    if (!compare_stored) {
        Bof = false;
        Eof = false;
        if (!table.UpdateRecord(*this)) LastErrorCode = -2;
        return;
    }
    MemBlock copy(RecordBufferSize);
    std::memcpy(copy.get(), CurrentRecordBuffer, static_cast<std::size_t>(RecordBufferSize));
    auto put_back = rtl::OnFailure([&] {
        std::memcpy(CurrentRecordBuffer, copy.get(), static_cast<std::size_t>(RecordBufferSize));
    });
    const bool found = ReReadBufferRecord();
    const bool unchanged =
        found && (OldRecordBuffer == nullptr ||
                  table.FieldManager()->CompareRecordBuffers(OldRecordBuffer, CurrentRecordBuffer));
    std::memcpy(CurrentRecordBuffer, copy.get(), static_cast<std::size_t>(RecordBufferSize));
    put_back.Dismiss();
    if (!found) {
        LastErrorCode = -6;
    } else if (!unchanged) {
        LastErrorCode = -4;
    } else if (!table.UpdateRecord(*this)) {
        LastErrorCode = -2;
    }
}

void TZEBLocalCursor::Delete() {
    DeleteRecord(true);
}

void TZEBLocalCursor::DeleteReadRecord() {
    DeleteRecord(MultiUser());
}

void TZEBLocalCursor::DeleteRecord(bool compare_stored) {
    TZEBTableData& table = Table();
    if (CurrentRecordBuffer == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    Lock();
    auto unlock = rtl::OnExit([this] { Unlock(); });
    const TZEBRecordID record_id = BufferRecordId();
    if (!BeginRecordChange(table, true)) return;
    TZEBTableData* shared = MultiUser() ? &table : nullptr;
    const bool in_transaction = InTransaction();
    bool record_locked = false;
    if (shared != nullptr) {
        const TZEBDiskRetryPolicy& policy = *table.RetryPolicy();
        if (!table.LockRecord(SessionId(), record_id, policy.record_delay_ms,
                              policy.record_tries)) {
            table.UnlockTable(
                SessionId(),
                in_transaction ? TZEBTableLockType::Transaction : TZEBTableLockType::Commit, true);
            LastErrorCode = -12;
            return;
        }
        record_locked = true;
    }
    auto release = rtl::OnExit([&] {
        if (shared == nullptr) return;
        if (record_locked) shared->UnlockRecord(SessionId(), record_id);
        if (!in_transaction) shared->UnlockTable(SessionId(), TZEBTableLockType::Commit, true);
    });
    if (table.AppendOnly()) {
        LastErrorCode = -10;
        return;
    }
    if (!compare_stored) {
        CurrentRecordID = record_id;
        Bof = false;
        Eof = false;
        // The caller goes on by record id: where the cursor stands after
        // the delete does not matter.
        if (!table.DeleteRecordById(*this)) LastErrorCode = -3;
        return;
    }
    // Deletes come row after row: the copy's buffer is kept, not allocated
    // for each.
    delete_copy_.resize(static_cast<std::size_t>(std::max(RecordBufferSize, 1)));
    std::uint8_t* const copy = delete_copy_.data();
    std::memcpy(copy, CurrentRecordBuffer, static_cast<std::size_t>(RecordBufferSize));
    auto put_back = rtl::OnExit([&] {
        std::memcpy(CurrentRecordBuffer, copy, static_cast<std::size_t>(RecordBufferSize));
    });
    if (!ReReadBufferRecord()) {
        LastErrorCode = -7;
        return;
    }
    if (!SameRecordImage(copy, CurrentRecordBuffer)) {
        LastErrorCode = -5;
        return;
    }
    put_back.Dismiss();
    std::memcpy(CurrentRecordBuffer, copy, static_cast<std::size_t>(RecordBufferSize));
    if (!table.DeleteRecord(*this)) LastErrorCode = -3;
}

std::int64_t TZEBLocalCursor::GetLastAutoincValue(std::int32_t field_no) {
    TZEBTableData& table = Table();
    Lock();
    auto unlock = rtl::OnExit([this] { Unlock(); });
    // The session's own last value: another connection's inserts move the
    // table's counter, not what this connection was given.
    if (table.FieldManager() != nullptr) {
        return table.FieldManager()->GetLastAutoincValue(Session, field_no);
    }
    return table.GetLastAutoincValue(field_no, SessionId());
}

// ---- Statement transactions ---------------------------------------------------------------------

void TZEBLocalCursor::StartStatement() {
    if (!InTransaction()) in_statement_ = true;
}

void TZEBLocalCursor::CommitStatement() {
    const bool active = in_statement_ && !InTransaction();
    in_statement_ = false;
    if (!active || table_data_ == nullptr) return;
    Lock();
    auto unlock = rtl::OnExit([this] { Unlock(); });
    table_data_->CommitStatement(SessionId());
}

void TZEBLocalCursor::RollbackStatement() {
    const bool active = in_statement_ && !InTransaction();
    in_statement_ = false;
    if (!active || table_data_ == nullptr) return;
    Lock();
    auto unlock = rtl::OnExit([this] { Unlock(); });
    table_data_->RollbackStatement(SessionId());
}

bool TZEBLocalCursor::RecordSetStamp(std::uint64_t& records, std::uint64_t& shared) const {
    if (table_data_ == nullptr || table_data_->OtherProgramsMayChange() ||
        table_data_->PageManager() == nullptr)
        return false;
    records = table_data_->ChangeEpoch().Value();
    const TZEBPageManager& pages = *table_data_->PageManager();
    // While a session holds changes, its commit or rollback changes what the
    // others read without a change of a record: every commit, rollback and
    // reload then counts. With none held, every session reads the committed
    // records, which move only with a change of this table's records (its
    // epoch) or a reload of the pages, so that a commit in another table
    // leaves what was read of this one good. The low bit keeps the two kinds
    // of number apart.
    shared = pages.AnySessionChanges() ? (pages.SharedGeneration() << 1) | 1
                                       : pages.ReloadGeneration() << 1;
    return true;
}

bool TZEBLocalCursor::CheckConstraints(bool inserting) {
    TZEBTableData& table = Table();
    if (table.ConstraintManager() == nullptr) return true;
    Lock();
    auto unlock = rtl::OnExit([this] { Unlock(); });
    return table.ConstraintManager()->CheckConstraints(SessionId(), CurrentRecordBuffer, false,
                                                       CurrentRecordID, inserting, OldRecordBuffer);
}

bool TZEBLocalCursor::ReReadCurrent() {
    return Table().GetRecord(*this, TZEBGetMode::Current) == TZEBNavigationResult::Found;
}

}  // namespace zeb
