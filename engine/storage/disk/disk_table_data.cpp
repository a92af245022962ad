#include "engine/storage/disk/disk_table_data.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/core/error_codes.h"
#include "engine/core/first_failure.h"
#include "engine/core/memory_manager.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/session.h"
#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_stream.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/table_locks_file.h"
#include "engine/storage/pages/page.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index.h"
#include "engine/storage/tables/index_manager.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stream.h"

namespace zeb {

namespace {

constexpr std::uint16_t kMetadataPageType = 8;
constexpr std::uint16_t kMostUpdatedPageType = 9;
constexpr std::uint8_t kMetadataAlgorithm = 1;
constexpr std::uint8_t kMetadataLevel = 1;

bool InTransaction(const TZEBCursor& cursor) {
    return cursor.Session && cursor.Session->InTransaction;
}

// The shared state read again before a change brings back the counters as
// stored: the autoincrement values the record already took must not go back
// with them, or the next insert of any connection hands them out again.
void KeepRecordAutoincValues(TZEBBaseFieldManager& fields, TZEBCursor& cursor) {
    const auto* record = static_cast<const std::uint8_t*>(cursor.CurrentRecordBuffer);
    const TZEBFieldDefs& definitions = fields.FieldDefs();
    for (std::int32_t i = 0; i < definitions.GetCount(); ++i) {
        const TZEBFieldDef& field = definitions[i];
        if (!IsAutoincDataType(field.DataType) || GetBufferBit(i, record)) continue;
        std::uint64_t value = 0;
        const std::int32_t size = std::min<std::int32_t>(field.BufferSize, 8);
        for (std::int32_t b = size - 1; b >= 0; --b)
            value = (value << 8) | record[field.BufferOffset + b];
        fields.RaiseAutoincValue(cursor.Session, i, static_cast<std::int64_t>(value));
    }
}

// The locks under which no other connection changes the table, so that the
// shared state read under them stays current (Read and Commit).
bool IsStateLock(TZEBTableLockType type) {
    return type == TZEBTableLockType::Read || type == TZEBTableLockType::Commit;
}

// A statement's record changes wait for its end as a transaction's do.
bool ChangesWait(const TZEBCursor& cursor) {
    return InTransaction(cursor) || cursor.InStatement();
}

// Pages of temporary indexes, private to one table data object. Like the
// temporary engine's pages they stay in memory up to a limit and go to an
// anonymous temporary file beyond it; an encrypted database's index pages
// never leave memory, because they hold its keys in the clear.
class TemporaryIndexPages final : public TZEBPageManager {
  public:
    TemporaryIndexPages(const TZEBEnvironment& environment, std::uint16_t page_size,
                        std::int64_t memory_page_limit, bool memory_only)
        : TZEBPageManager(environment), memory_only_(memory_only) {
        SetGeometry(page_size, page_header::kSize);
        memory_page_limit_ = memory_page_limit >= 0
                                 ? memory_page_limit
                                 : MemoryManager().GetAvailableMemory() / 10 / page_size;
    }
    ~TemporaryIndexPages() override = default;

    void AllocatePage(TZEBPage& page) override {
        std::size_t page_no = 0;
        while (page_no < used_.size() && used_[page_no]) ++page_no;
        if (page_no == used_.size()) {
            if (IsMemoryPage(page_no)) {
                slots_.emplace_back(static_cast<std::size_t>(GetPageSize()), 0);
            } else {
                if (!file_) file_ = DefaultSpillStreamFactory()();
                const std::int64_t needed = std::int64_t{GetPageSize()} * (page_no + 1);
                if (file_->Size() < needed) file_->SetSize(needed * 3 / 2);
            }
            used_.push_back(false);
        }
        used_[page_no] = true;
        ++page_count_;
        page.SetPageNo(static_cast<std::int32_t>(page_no));
        page.AllocBuffer();
    }
    void FreePage(std::int32_t page_no) override {
        Check(page_no);
        used_[static_cast<std::size_t>(page_no)] = false;
        --page_count_;
    }
    bool ReadPage(TZEBPage& page) override {
        const std::int32_t page_no = page.GetPageNo();
        Check(page_no);
        if (!page.GetBuffer() || !page.OwnsBuffer()) page.AllocBuffer();
        if (IsMemoryPage(static_cast<std::size_t>(page_no))) {
            std::memcpy(page.GetBuffer(), slots_[static_cast<std::size_t>(page_no)].data(),
                        static_cast<std::size_t>(GetPageSize()));
        } else {
            SetStreamPosition(*file_, 10396, std::int64_t{page_no} * GetPageSize());
            ReadStreamBuffer(page.GetBuffer(), GetPageSize(), *file_, 10396);
        }
        page.read_from_file = true;
        return true;
    }
    void WritePage(TZEBPage& page) override {
        const std::int32_t page_no = page.GetPageNo();
        Check(page_no);
        page.SetWriteCounter(NextWriteCounter(page.GetWriteCounter()));
        if (IsMemoryPage(static_cast<std::size_t>(page_no))) {
            std::memcpy(slots_[static_cast<std::size_t>(page_no)].data(), page.GetBuffer(),
                        static_cast<std::size_t>(GetPageSize()));
        } else {
            SetStreamPosition(*file_, 10397, std::int64_t{page_no} * GetPageSize());
            WriteStreamBuffer(page.GetBuffer(), GetPageSize(), *file_, 10397);
        }
    }

    bool HasSpillFile() const { return file_ != nullptr; }

  private:
    bool IsMemoryPage(std::size_t page_no) const {
        return memory_only_ || static_cast<std::int64_t>(page_no) < memory_page_limit_;
    }
    void Check(std::int32_t page_no) const {
        if (page_no < 0 || static_cast<std::size_t>(page_no) >= used_.size() ||
            !used_[static_cast<std::size_t>(page_no)]) {
            throw EZEBException(storage_error::kTemporaryIndexPageInvalid, {page_no});
        }
    }
    std::vector<std::vector<std::uint8_t>> slots_;
    std::vector<bool> used_;
    std::unique_ptr<TZEBStream> file_;
    std::int64_t memory_page_limit_ = 0;
    bool memory_only_;
};

}  // namespace

// For the scope of a table operation the cursor opens the table exclusively,
// as the operation needs it alone; the cursor's own wish comes back
// afterwards. With table_operation the table data also knows that one runs,
// so that connecting takes no database-tables lock of its own.
class TZEBDiskTableData::OperationScope {
  public:
    OperationScope(TZEBDiskTableData& table, TZEBCursor& cursor, bool table_operation)
        : table_(table),
          cursor_(cursor),
          wish_(cursor.Exclusive),
          table_operation_(table_operation) {
        cursor_.Exclusive = true;
        if (table_operation_) table_.in_table_operation_ = true;
    }
    ~OperationScope() {
        if (table_operation_) table_.in_table_operation_ = false;
        cursor_.Exclusive = wish_;
    }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

  private:
    TZEBDiskTableData& table_;
    TZEBCursor& cursor_;
    const bool wish_;
    const bool table_operation_;
};

// Read lock, shared state re-read and page validation for one record access of
// a multi-user database. A read-only single-user connection beside another
// program's writer holds the header lock instead, which keeps the writer's
// commits out for the access, and reads the state again when a commit came
// since its last access. Nothing for a single-user writer.
class TZEBDiskTableData::ReadDiscipline {
  public:
    ReadDiscipline(TZEBDiskTableData& table, std::int32_t session, std::int32_t error_code)
        : table_(table),
          session_(session),
          active_(table.IsMultiUser()),
          shared_(!active_ && table.DiskPages().ReadsSharedFile()) {
        if (shared_) {
            table.BeginSharedRead(session);
            return;
        }
        if (!active_) return;
        const TZEBDiskRetryPolicy& policy = table.Database().Policy();
        if (!table.LockTable(session, TZEBTableLockType::Read, true, policy.read_delay_ms,
                             policy.read_tries))
            throw EZEBException(error_code, "Table is locked");
        // A constructor that throws runs no destructor: the lock goes here.
        auto release = rtl::OnFailure([this] { (void)Release(); });
        table.ReadMostUpdatedState(session);
        table.DiskPages().TablePagesCache().EnterTable(session, table.table_id_);
        release.Dismiss();
        entered_ = true;
    }
    ~ReadDiscipline() { (void)Release(); }
    ReadDiscipline(const ReadDiscipline&) = delete;
    ReadDiscipline& operator=(const ReadDiscipline&) = delete;

  private:
    bool Release() noexcept {
        if (std::exchange(shared_, false)) table_.DiskPages().EndSharedRead();
        if (!active_) return true;
        active_ = false;
        try {
            if (entered_)
                table_.DiskPages().TablePagesCache().LeaveTable(session_, table_.table_id_);
            return table_.UnlockTable(session_, TZEBTableLockType::Read, true);
        } catch (...) {
            return false;
        }
    }
    TZEBDiskTableData& table_;
    std::int32_t session_;
    bool active_;
    bool shared_;
    bool entered_ = false;
};

void TZEBDiskTableData::BeginSharedRead(std::int32_t session) {
    TZEBDiskPageManager& pages = DiskPages();
    const std::uint64_t epoch = pages.BeginSharedRead();
    if (epoch == shared_state_epoch_) return;
    auto end = rtl::OnFailure([&pages] { pages.EndSharedRead(); });
    ReadMostUpdatedState(session);
    shared_state_epoch_ = epoch;
    end.Dismiss();
}

TZEBDiskTableData::TZEBDiskTableData(TZEBDiskDatabaseData* database_data)
    : TZEBTableData(database_data) {}

TZEBDiskTableData::~TZEBDiskTableData() {
    FreeManagers();
    FreeFiles();
}

TZEBDiskDatabaseData& TZEBDiskTableData::Database() const {
    return *static_cast<TZEBDiskDatabaseData*>(DatabaseData());
}

TZEBDiskPageManager& TZEBDiskTableData::DiskPages() const {
    return *static_cast<TZEBDiskPageManager*>(page_manager_);
}

bool TZEBDiskTableData::IsMultiUser() const {
    return Database().MultiUser;
}

bool TZEBDiskTableData::OtherProgramsMayChange() const {
    // Without all session slots the file is another program's, which writes it.
    return Database().MultiUser || !Database().AllSlotsLocked();
}

const TZEBDiskRetryPolicy* TZEBDiskTableData::RetryPolicy() const {
    return &Database().Policy();
}

TZEBDiskRecordManager* TZEBDiskTableData::DiskRecordManager() const {
    return static_cast<TZEBDiskRecordManager*>(RecordManager());
}

// ---- Managers -----------------------------------------------------------------------------------

void TZEBDiskTableData::CreateRecordManager() {
    blob_manager_.reset();
    record_manager_.reset();
    auto records =
        std::make_unique<TZEBDiskRecordManager>(*page_manager_, *field_manager_, table_id_);
    const TZEBFieldDefs& fields = FieldDefs();
    records->SetRecordSizes(fields.GetRecordBufferSize(), GetStoredRecordSize(), fields.GetCount());
    record_manager_ = std::move(records);
}

void TZEBDiskTableData::CreateBlobManager() {
    blob_manager_ = std::make_unique<TZEBDiskBlobManager>(*page_manager_, *field_manager_,
                                                          *DiskRecordManager());
}

void TZEBDiskTableData::CreateFieldManager(const TZEBFieldDefs& field_defs) {
    field_manager_ = std::make_unique<TZEBBaseFieldManager>(this);
    TZEBTableData::CreateFieldManager(field_defs);
}

void TZEBDiskTableData::CreateIndexManager(const TZEBIndexDefs& index_defs) {
    index_manager_.reset();
    temporary_pages_ = MakeTemporaryIndexPages();
    index_manager_ = std::make_unique<TZEBBaseIndexManager>(this, temporary_pages_.get());
    TZEBTableData::CreateIndexManager(index_defs);
}

void TZEBDiskTableData::CreateConstraintManager(const TZEBConstraintDefs& constraint_defs) {
    constraint_manager_ = std::make_unique<TZEBBaseConstraintManager>(this);
    TZEBTableData::CreateConstraintManager(constraint_defs);
}

std::unique_ptr<TZEBPageManager> TZEBDiskTableData::MakeTemporaryIndexPages() const {
    const TZEBDiskDatabaseData& database = Database();
    return std::make_unique<TemporaryIndexPages>(
        page_manager_->Environment(), static_cast<std::uint16_t>(page_manager_->GetPageSize()),
        database.TemporaryIndexMemoryPages, database.IsEncrypted());
}

bool TZEBDiskTableData::TemporaryIndexesSpilled() const {
    const auto* pages = dynamic_cast<const TemporaryIndexPages*>(temporary_pages_.get());
    return pages != nullptr && pages->HasSpillFile();
}

void TZEBDiskTableData::FreeManagers() noexcept {
    // Index objects read records, the BLOB manager names the record manager.
    index_manager_.reset();
    blob_manager_.reset();
    constraint_manager_.reset();
    record_manager_.reset();
    field_manager_.reset();
    temporary_pages_.reset();
    pending_state_.clear();
}

bool TZEBDiskTableData::PagesHeldByTransaction(std::int32_t session, bool in_transaction) {
    // Sessions sharing the id share its pages: a statement of one ending
    // outside a transaction must not write or discard the pages of another's
    // open transaction (its rollback would be lost, or its changes).
    return in_transaction || Database().OtherTransactionHoldsPages(nullptr, session);
}

void TZEBDiskTableData::CommitChanges(std::int32_t session, bool in_transaction) {
    TZEBTableData::CommitChanges(session, PagesHeldByTransaction(session, in_transaction));
    if (temporary_pages_) temporary_pages_->ApplyChanges(session);
}

void TZEBDiskTableData::RollbackChanges(std::int32_t session, bool in_transaction) {
    const bool held = PagesHeldByTransaction(session, in_transaction);
    if (!held) pending_state_.erase(session);
    TZEBTableData::RollbackChanges(session, held);
    if (temporary_pages_) temporary_pages_->DiscardSessionPages(session);
}

void TZEBDiskTableData::SavePendingState(std::int32_t session) {
    TZEBTableLock lock(*this);
    if (!pending_state_.contains(session)) return;
    if (!most_updated_file_ || !field_manager_ || !record_manager_) {
        pending_state_.erase(session);
        return;
    }
    SaveMostUpdated(session);
}

// ---- Files --------------------------------------------------------------------------------------

void TZEBDiskTableData::CreateFiles() {
    table_locks_file_ = std::make_unique<TZEBTableLocksFile>(DiskPages());
    created_locks_start_ = table_locks_file_->CreateFile(Database().MaxConnections);
    metadata_file_ =
        std::make_unique<TZEBInternalDBTransactedAccessFile>(*page_manager_, kMetadataPageType);
    metadata_file_->CreateFile(kSystemSessionId);
    most_updated_file_ =
        std::make_unique<TZEBInternalDBTransactedAccessFile>(*page_manager_, kMostUpdatedPageType);
    most_updated_file_->CreateFile(kSystemSessionId);
}

void TZEBDiskTableData::OpenFiles(std::int32_t metadata_start, std::int32_t most_updated_start,
                                  std::int32_t table_locks_start) {
    metadata_file_ =
        std::make_unique<TZEBInternalDBTransactedAccessFile>(*page_manager_, kMetadataPageType);
    metadata_file_->OpenFile(metadata_start);
    most_updated_file_ =
        std::make_unique<TZEBInternalDBTransactedAccessFile>(*page_manager_, kMostUpdatedPageType);
    most_updated_file_->OpenFile(most_updated_start);
    table_locks_file_ = std::make_unique<TZEBTableLocksFile>(DiskPages());
    table_locks_file_->OpenFile(table_locks_start);
}

void TZEBDiskTableData::DeleteFiles() {
    metadata_file_->DeleteFile(kSystemSessionId);
    most_updated_file_->DeleteFile(kSystemSessionId);
    table_locks_file_->DeleteFile();
}

void TZEBDiskTableData::FreeFiles() noexcept {
    metadata_file_.reset();
    most_updated_file_.reset();
    table_locks_file_.reset();
}

std::int32_t TZEBDiskTableData::GetStoredRecordSize() const {
    if (!field_manager_ || field_manager_->FieldDefs().GetCount() == 0)
        throw EZEBException(storage_error::kStoredRecordWithoutFields);
    return field_manager_->FieldDefs().GetRecordDataSize();
}

std::int32_t TZEBDiskTableData::MostUpdatedStateSize() const {
    return field_manager_->AutoincBlockSize() + 8;
}

void TZEBDiskTableData::SaveMostUpdated(std::int32_t session) {
    const std::int32_t size = (field_manager_->FieldDefs().GetCount() * 8 + 8) * 4;
    // Written at every commit: the buffer is kept.
    std::vector<std::uint8_t>& buffer = state_buffer_;
    buffer.assign(static_cast<std::size_t>(size), 0);
    std::int32_t position = 0;
    field_manager_->WriteAutoincValues(buffer.data(), size, position);
    DiskRecordManager()->SaveState(buffer.data(), size, position);
    if (position > size) throw EZEBException(storage_error::kTableStateInvalid);
    most_updated_file_->WriteFile(session, buffer.data(), 0, 0,
                                  static_cast<std::uint32_t>(position));
    last_change_count_ = record_manager_->GetChangeCounter();
    pending_state_.erase(session);
}

void TZEBDiskTableData::ReadMostUpdatedState(std::int32_t session) {
    if (!most_updated_file_) throw EZEBException(storage_error::kTableStateFileMissing);
    TZEBDiskTablePagesCacheManager& cache = DiskPages().TablePagesCache();
    // Only a lock keeps others from changing the state: without one it is
    // read from the file every time and not remembered.
    const bool locked = !IsMultiUser() || StateLocks(session) > 0;
    const bool cached = locked && cache.IsTableStateCached(session, table_id_);
    std::uint32_t stored_size = 0;
    std::uint32_t data_size = 0;
    std::uint8_t algorithm = 0;
    bool read_from_file = false;
    most_updated_file_->GetSize(session, !cached, stored_size, data_size, algorithm,
                                read_from_file);
    const std::int32_t limit = (field_manager_->FieldDefs().GetCount() * 8 + 8) * 4;
    if (data_size > static_cast<std::uint32_t>(limit))
        throw EZEBException(storage_error::kTableStateInvalid);
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(data_size, 1), 0);
    most_updated_file_->ReadFile(session, buffer.data(), read_from_file, data_size);
    std::int32_t position = 0;
    const auto size = static_cast<std::int32_t>(data_size);
    field_manager_->ReadAutoincValues(buffer.data(), size, position);
    DiskRecordManager()->LoadState(buffer.data(), size, position);
    last_change_count_ = record_manager_->GetChangeCounter();
    if (locked) cache.SetTableStateCached(session, table_id_, last_change_count_);
}

void TZEBDiskTableData::SaveMetadata(std::int32_t session) {
    rtl::TMemoryStream stream;
    field_manager_->SaveToStream(stream);
    index_manager_->SaveToStream(stream);
    constraint_manager_->SaveToStream(stream);
    DiskRecordManager()->SaveIndexRoot(stream);
    blob_manager_->SaveIndexRoot(stream);
    metadata_file_->WriteFile(session, stream.Memory(), kMetadataLevel, kMetadataAlgorithm,
                              static_cast<std::uint32_t>(stream.GetSize()));
}

void TZEBDiskTableData::LoadMetadata(std::int32_t session) {
    std::uint32_t stored_size = 0;
    std::uint32_t data_size = 0;
    std::uint8_t algorithm = 0;
    bool read_from_file = false;
    metadata_file_->GetSize(session, true, stored_size, data_size, algorithm, read_from_file);
    rtl::TMemoryStream stream;
    stream.SetSize(data_size);
    if (data_size > 0) metadata_file_->ReadFile(session, stream.Memory(), true, data_size);
    stream.SetPosition(0);
    field_manager_->LoadFromStream(stream);
    field_manager_->CalcOffsets();
    index_manager_->LoadFromStream(stream);
    constraint_manager_->LoadFromStream(stream);
    DiskRecordManager()->LoadIndexRoot(stream);
    blob_manager_->LoadIndexRoot(stream);
}

// ---- Table operations ---------------------------------------------------------------------------

void TZEBDiskTableData::CreateTable(TZEBCursor& cursor, const TZEBFieldDefs& field_defs,
                                    const TZEBIndexDefs& index_defs,
                                    const TZEBConstraintDefs& constraint_defs) {
    TZEBTableLock lock(*this);
    if (field_defs.GetCount() == 0)
        throw EZEBException(storage_error::kCreateDiskTableWithoutFields);
    SetTableName(cursor.TableName);
    table_id_ = Database().GetNewTableId();
    TZEBTablesLockGuard tables(Database());
    bool listed = false;
    auto undo = rtl::OnFailure([&] {
        page_manager_->DiscardSessionPages(kSystemSessionId);
        FreeManagers();
        FreeFiles();
        if (listed) Database().ReloadTables();
    });
    CreateFiles();
    CreateFieldManager(field_defs);
    CreateIndexManager(index_defs);
    CreateConstraintManager(constraint_defs);
    CreateRecordManager();
    CreateBlobManager();
    SaveMostUpdated(kSystemSessionId);
    DiskRecordManager()->CreatePageIndex();
    if (field_manager_->HasBlobFields()) blob_manager_->CreatePageIndex();
    index_manager_->CreateAllIndexes(nullptr);
    SaveMetadata(kSystemSessionId);
    listed = true;
    Database().AddTable(table_id_, TableName(), metadata_file_->GetStartPage(),
                        most_updated_file_->GetStartPage(), created_locks_start_);
    FreeManagers();
    FreeFiles();
    page_manager_->ApplyChanges(kSystemSessionId);
    undo.Dismiss();
    tables.Release();
}

void TZEBDiskTableData::OpenStorage(TZEBCursor& cursor) {
    const std::int32_t session = CursorSessionId(&cursor);
    // Beside another program's writer the definitions and the state are read
    // between its commits, not across one.
    TZEBDiskPageManager& pages = DiskPages();
    const bool shared = pages.ReadsSharedFile();
    const std::uint64_t epoch = shared ? pages.BeginSharedRead() : 0;
    const auto end_shared = rtl::OnExit([&pages, shared] {
        if (shared) pages.EndSharedRead();
    });
    const TZEBTableListFile::Entry entry = Database().GetTableInfo(TableName());
    table_id_ = entry.table_id;
    auto undo = rtl::OnFailure([this] {
        FreeManagers();
        FreeFiles();
    });
    OpenFiles(entry.metadata_start, entry.most_updated_start, entry.table_locks_start);
    field_manager_ = std::make_unique<TZEBBaseFieldManager>(this);
    temporary_pages_ = MakeTemporaryIndexPages();
    index_manager_ = std::make_unique<TZEBBaseIndexManager>(this, temporary_pages_.get());
    constraint_manager_ = std::make_unique<TZEBBaseConstraintManager>(this);
    record_manager_ =
        std::make_unique<TZEBDiskRecordManager>(*page_manager_, *field_manager_, table_id_);
    CreateBlobManager();
    LoadMetadata(session);
    const TZEBFieldDefs& fields = FieldDefs();
    DiskRecordManager()->SetRecordSizes(fields.GetRecordBufferSize(), GetStoredRecordSize(),
                                        fields.GetCount());
    if (Repair || cursor.RepairOpen)
        ReadStateOrRepair(cursor);
    else
        ReadMostUpdatedState(session);
    shared_state_epoch_ = epoch;
    exclusive_ = cursor.Exclusive;
}

void TZEBDiskTableData::ConnectCursor(TZEBCursor* cursor) {
    TZEBTableLock lock(*this);
    std::unique_ptr<TZEBTablesLockGuard> tables;
    if (!in_table_operation_) tables = std::make_unique<TZEBTablesLockGuard>(Database());
    if (!Cursors().empty() && cursor->Exclusive && !exclusive_) {
        throw EZEBException(storage_error::kExclusiveOpenRefused, {TableName()});
    }
    if (Cursors().empty()) OpenStorage(*cursor);
    TZEBTableData::ConnectCursor(cursor);
    const std::int32_t session = CursorSessionId(cursor);
    const TZEBDiskRetryPolicy& policy = Database().Policy();
    const TZEBTableLockType type =
        cursor->Exclusive ? TZEBTableLockType::Exclusive : TZEBTableLockType::Open;
    // A refused cursor must not stay listed: it would keep the table open.
    auto detach = rtl::OnFailure([this, cursor] {
        TZEBTableData::DisconnectCursor(cursor);
        if (Cursors().empty()) {
            FreeManagers();
            FreeFiles();
        }
    });
    if (!LockTable(session, type, true, policy.open_delay_ms, policy.open_tries)) {
        if (type == TZEBTableLockType::Exclusive) {
            throw EZEBException(storage_error::kExclusiveTableOpenElsewhere, {TableName()});
        }
        throw EZEBException(storage_error::kOpenTableLocked, {TableName()});
    }
    detach.Dismiss();
    held_locks_[cursor] = type;
    if (tables) tables->Release();
}

void TZEBDiskTableData::DisconnectCursor(TZEBCursor* cursor) {
    TZEBTableLock lock(*this);
    FirstFailure failure;
    const bool listed = std::find(Cursors().begin(), Cursors().end(), cursor) != Cursors().end();
    if (auto it = held_locks_.find(cursor); it != held_locks_.end()) {
        if (listed && table_locks_file_) {
            failure.Run([&] { UnlockTable(CursorSessionId(cursor), it->second, true); });
        }
        held_locks_.erase(it);
    }
    TZEBTableData::DisconnectCursor(cursor);
    if (Cursors().empty()) {
        // The managers go with the last cursor: a state still in memory only
        // goes into its session's pages first.
        for (const std::int32_t session : std::set<std::int32_t>(pending_state_))
            failure.Run([&] { SaveMostUpdated(session); });
        FreeManagers();
        FreeFiles();
        exclusive_ = false;
    }
    failure.Raise();
}

bool TZEBDiskTableData::FreeIfUnused() {
    if (!Cursors().empty()) return false;
    Database().FreeTableData(this);
    return true;
}

void TZEBDiskTableData::DeleteTable(TZEBCursor* cursor, bool force) {
    if (cursor == nullptr) {
        TZEBTableData::DeleteTable(nullptr, force);
        return;
    }
    // The object goes with the table, also when deleting it failed; a cursor
    // still connected keeps it.
    auto release = rtl::OnExit([this] { FreeIfUnused(); });
    DropStorage(*cursor, force);
}

void TZEBDiskTableData::DropStorage(TZEBCursor& cursor, bool force) {
    TZEBTableLock lock(*this);
    // After a failed undo, before anything else is tried (see RunChange).
    DiskPages().RefuseWhenBroken();
    TZEBTableData::DeleteTable(&cursor, force);
    TZEBTablesLockGuard tables(Database());
    const OperationScope scope(*this, cursor, true);
    ConnectCursor(&cursor);
    FirstFailure failure;
    try {
        DeleteAllIndexes(nullptr);
        blob_manager_->DropBlobs(kSystemSessionId);
        DiskRecordManager()->DropRecords(kSystemSessionId);
        UnlockTable(CursorSessionId(&cursor), TZEBTableLockType::Exclusive, false);
        held_locks_.erase(&cursor);
        DeleteFiles();
    } catch (...) {
        failure.Keep();
        // Nothing half-freed is committed: the table's pages stay whole and
        // merely unreferenced once its entry is gone, as compaction finds them.
        page_manager_->DiscardSessionPages(kSystemSessionId);
    }
    DisconnectCursor(&cursor);
    try {
        Database().DeleteTable(TableName());
        page_manager_->ApplyChanges(kSystemSessionId);
    } catch (...) {
        page_manager_->DiscardSessionPages(kSystemSessionId);
        Database().ReloadTables();
        failure.Keep();
    }
    failure.Raise();
    tables.Release();
}

void TZEBDiskTableData::EmptyTable(TZEBCursor* cursor) {
    TZEBTableLock lock(*this);
    if (!cursor) throw EZEBException(storage_error::kDeleteWithoutCursor);
    // After a failed undo, before anything else is tried (see RunChange).
    DiskPages().RefuseWhenBroken();
    const OperationScope scope(*this, *cursor, false);
    ConnectCursor(cursor);
    const std::int32_t session = CursorSessionId(cursor);
    const bool in_transaction = InTransaction(*cursor);
    auto disconnect = rtl::OnFailure([this, cursor] { DisconnectCursor(cursor); });
    auto rollback = rtl::OnFailure(
        [this, session, in_transaction] { RollbackChanges(session, in_transaction); });
    TZEBTableData::EmptyTable(cursor);
    blob_manager_->EmptyBlobs(session);
    record_manager_->EmptyTable(session);
    SaveMostUpdated(session);
    CommitChanges(session, in_transaction);
    rollback.Dismiss();
    disconnect.Dismiss();
    DisconnectCursor(cursor);
}

void TZEBDiskTableData::RenameTable(std::string_view new_name, TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    // After a failed undo, before anything else is tried (see RunChange).
    DiskPages().RefuseWhenBroken();
    TZEBTablesLockGuard tables(Database());
    const OperationScope scope(*this, cursor, true);
    // Only to prove that nobody else has the table open.
    ConnectCursor(&cursor);
    DisconnectCursor(&cursor);
    auto undo = rtl::OnFailure([this] {
        page_manager_->DiscardSessionPages(kSystemSessionId);
        Database().ReloadTables();
    });
    Database().RenameTable(TableName(), new_name);
    page_manager_->ApplyChanges(kSystemSessionId);
    undo.Dismiss();
    SetTableName(new_name);
    tables.Release();
}

void TZEBDiskTableData::RenameField(std::string_view old_name, std::string_view new_name) {
    TZEBTableLock lock(*this);
    TZEBTableData::RenameField(old_name, new_name);
    auto undo = rtl::OnFailure([this] { page_manager_->DiscardSessionPages(kSystemSessionId); });
    SaveMetadata(kSystemSessionId);
    page_manager_->ApplyChanges(kSystemSessionId);
}

std::int32_t TZEBDiskTableData::AddIndex(TZEBIndexDef& definition, TZEBCursor* cursor) {
    TZEBTableLock lock(*this);
    const std::int32_t session = CursorSessionId(cursor);
    const bool in_transaction = cursor && InTransaction(*cursor);
    auto rollback = rtl::OnFailure(
        [this, session, in_transaction] { RollbackChanges(session, in_transaction); });
    const std::int32_t object_id = TZEBTableData::AddIndex(definition, cursor);
    SaveMetadata(session);
    CommitChanges(session, in_transaction);
    return object_id;
}

void TZEBDiskTableData::DeleteIndex(std::int32_t object_id, TZEBCursor* cursor) {
    TZEBTableLock lock(*this);
    // After a failed undo, before the index is dropped in memory (see RunChange).
    DiskPages().RefuseWhenBroken();
    const TZEBIndexDef* definition = index_manager_->IndexDefs().FindByObjectID(object_id);
    const bool temporary = definition && definition->IsTemporary();
    TZEBTableData::DeleteIndex(object_id, cursor);
    if (!cursor) return;
    const std::int32_t session = CursorSessionId(cursor);
    if (!temporary) SaveMetadata(session);
    CommitChanges(session, InTransaction(*cursor));
}

// ---- Record numbers -----------------------------------------------------------------------------

std::int64_t TZEBDiskTableData::GetRecordNoLimit(std::int32_t session) {
    TZEBTableLock lock(*this);
    return DiskRecordManager()->PhysicalUpperBound(session);
}

std::int64_t TZEBDiskTableData::RecordIdToRecNo(const TZEBRecordID& record_id) {
    return DiskRecordManager()->RecordIdToPhysicalNo(record_id);
}

TZEBRecordID TZEBDiskTableData::RecNoToRecordId(std::int64_t record_no) {
    return DiskRecordManager()->PhysicalNoToRecordId(record_no);
}

void TZEBDiskTableData::RecordIdsToRecNos(const TZEBRecordID* record_ids, std::int32_t count,
                                          std::int64_t* record_nos) {
    const TZEBDiskRecordManager& records = *DiskRecordManager();
    for (std::int32_t i = 0; i < count; ++i)
        record_nos[i] = records.RecordIdToPhysicalNo(record_ids[i]);
}

void TZEBDiskTableData::RecNosToRecordIds(const std::int64_t* record_nos, std::int32_t count,
                                          TZEBRecordID* record_ids) {
    const TZEBDiskRecordManager& records = *DiskRecordManager();
    for (std::int32_t i = 0; i < count; ++i)
        record_ids[i] = records.PhysicalNoToRecordId(record_nos[i]);
}

void TZEBDiskTableData::InternalSetRecNo(TZEBCursor& cursor, std::int64_t record_no) {
    TZEBTableLock lock(*this);
    const std::int32_t session = CursorSessionId(&cursor);
    ReadDiscipline read(*this, session, 20219);
    DiskRecordManager()->SetRecNo(session, cursor.CurrentRecordID, record_no);
}

std::int64_t TZEBDiskTableData::InternalGetRecNo(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    const std::int32_t session = CursorSessionId(&cursor);
    ReadDiscipline read(*this, session, 20220);
    return DiskRecordManager()->GetRecNo(session, cursor.CurrentRecordID);
}

std::int64_t TZEBDiskTableData::GetPhysicalRecordCount(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    const std::int32_t session = CursorSessionId(&cursor);
    ReadDiscipline read(*this, session, 20218);
    return record_manager_->GetRecordCount();
}

std::int64_t TZEBDiskTableData::GetLastAutoincValue(std::int32_t field_no,
                                                    std::int32_t /*session*/) {
    TZEBTableLock lock(*this);
    const auto& values = field_manager_->AutoincValues();
    if (field_no < 0 || static_cast<std::size_t>(field_no) >= values.size()) return 0;
    return values[static_cast<std::size_t>(field_no)];
}

TZEBNavigationResult TZEBDiskTableData::GetRecord(TZEBCursor& cursor, TZEBGetMode mode) {
    TZEBTableLock lock(*this);
    const std::int32_t session = CursorSessionId(&cursor);
    ReadDiscipline read(*this, session, 20212);
    // Another program's commits may have changed the table under a
    // temporary index, as another connection's do in multi-user mode.
    if (IsMultiUser() || DiskPages().ReadsSharedFile()) {
        bool rebuilt = false;
        index_manager_->RefreshTemporaryIndexes(cursor, rebuilt);
        if (rebuilt) {
            temporary_pages_->ApplyChanges(session);
            // A kept walk may stand in the index that was just built anew.
            cursor.ScanWalk.reset();
            cursor.LocateWalk.reset();
        }
    }
    // The filters, ranges and index conditions of the cursor are the base
    // class's; this layer adds the multi-user read rule around them.
    return GetRecordLocked(cursor, mode);
}

TZEBIndexEndResult TZEBDiskTableData::ReadIndexEnd(TZEBCursor& cursor, std::int32_t index_id,
                                                   bool from_last, std::int32_t field_no,
                                                   void* record_buffer) {
    TZEBTableLock lock(*this);
    // The read rule of a step: another connection's or program's commits
    // are seen as a step sees them.
    ReadDiscipline read(*this, CursorSessionId(&cursor), 20212);
    return ReadIndexEndLocked(cursor, index_id, from_last, field_no, record_buffer);
}

std::int32_t TZEBDiskTableData::TakeSubsetWindowRun(TZEBCursor& cursor,
                                                    std::vector<std::uint8_t>& records,
                                                    std::vector<TZEBRecordID>& ids,
                                                    std::int32_t& record_size) {
    TZEBTableLock lock(*this);
    // Another program's commits are seen only by a read of the shared file,
    // which each step of such a table makes for itself.
    if (IsMultiUser() || DiskPages().ReadsSharedFile()) return 0;
    return TZEBTableData::TakeSubsetWindowRun(cursor, records, ids, record_size);
}

bool TZEBDiskTableData::LocateRecord(TZEBCursor& cursor, TZEBExpression* condition) {
    TZEBTableLock lock(*this);
    ReadDiscipline read(*this, CursorSessionId(&cursor), 20214);
    return LocateRecordHeld(cursor, condition);
}

bool TZEBDiskTableData::FindKey(TZEBCursor& cursor, TZEBScanOperator kind, const void* key_buffer,
                                std::int32_t field_count) {
    TZEBTableLock lock(*this);
    ReadDiscipline read(*this, CursorSessionId(&cursor), 20215);
    return FindKeyHeld(cursor, kind, key_buffer, field_count);
}

void TZEBDiskTableData::SetRecNo(TZEBCursor& cursor, std::int64_t record_no) {
    TZEBTableLock lock(*this);
    ReadDiscipline read(*this, CursorSessionId(&cursor), 20216);
    TZEBTableData::SetRecNo(cursor, record_no);
}

std::int64_t TZEBDiskTableData::GetRecNo(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    ReadDiscipline read(*this, CursorSessionId(&cursor), 20217);
    return TZEBTableData::GetRecNo(cursor);
}

std::int64_t TZEBDiskTableData::GetRecordCount(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    ReadDiscipline read(*this, CursorSessionId(&cursor), 20218);
    return TZEBTableData::GetRecordCount(cursor);
}

// ---- BLOBs --------------------------------------------------------------------------------------

void TZEBDiskTableData::FreeRecordBlobs(void* record_buffer) {
    FreeAllBlobs(record_buffer);
}

void TZEBDiskTableData::FreeBlob(void* record_buffer, std::int32_t field_no) {
    if (blob_manager_) blob_manager_->FreeBlob(record_buffer, field_no, false);
}

TZEBDiskBlobManager& TZEBDiskTableData::Blobs() const {
    if (!blob_manager_) throw EZEBException(storage_error::kBlobManagerMissing);
    return *blob_manager_;
}

void TZEBDiskTableData::AssignBlob(TZEBCursor& cursor, TZEBEngineBlobStream& blob) {
    TZEBTableLock lock(*this);
    if (!blob.Stream || !blob.Base) return;
    if (!cursor.CurrentRecordBuffer) throw EZEBException(storage_error::kBlobManagerMissing);
    Blobs().AssignFromStream(cursor.CurrentRecordBuffer, blob.FieldNo, *blob.Stream, *blob.Base,
                             blob.Modified);
}

std::unique_ptr<TZEBEngineBlobStream> TZEBDiskTableData::OpenBlobStream(TZEBCursor& cursor,
                                                                        bool for_write,
                                                                        std::int32_t field_no,
                                                                        bool keep_value) {
    TZEBTableLock lock(*this);
    // Not keeping the value opens an empty stream, as writing mode does.
    TZEBBlobStreamMode mode = TZEBBlobStreamMode::Write;
    if (keep_value) mode = for_write ? TZEBBlobStreamMode::ReadWrite : TZEBBlobStreamMode::Read;
    const bool shared = mode != TZEBBlobStreamMode::Write && DiskPages().ReadsSharedFile();
    if (shared) BeginSharedRead(CursorSessionId(&cursor));
    const auto end_shared = rtl::OnExit([this, shared] {
        if (shared) DiskPages().EndSharedRead();
    });
    TZEBOpenedBlobStream opened = Blobs().OpenBlobStream(CursorSessionId(&cursor), mode,
                                                         cursor.CurrentRecordBuffer, field_no);
    auto result = std::make_unique<TZEBEngineBlobStream>();
    result->Base = std::move(opened.base);
    result->Stream = std::move(opened.blob);
    result->FieldNo = field_no;
    result->KeepValue = keep_value;
    result->Cursor = &cursor;
    return result;
}

void TZEBDiskTableData::ReadBlobData(TZEBCursor* cursor, std::int32_t field_no, void* record_buffer,
                                     TZEBStoredBlobHead& head, MemBlock& data) {
    TZEBTableLock lock(*this);
    head = TZEBStoredBlobHead{};
    data.Reset();
    // Beside another program's writer a BLOB, too, is read between its commits.
    const bool shared = DiskPages().ReadsSharedFile();
    if (shared) BeginSharedRead(CursorSessionId(cursor));
    const auto end_shared = rtl::OnExit([this, shared] {
        if (shared) DiskPages().EndSharedRead();
    });
    TZEBBlobSizes sizes;
    const std::uint8_t* image =
        Blobs().ReadBlobData(CursorSessionId(cursor), record_buffer, sizes, field_no);
    head = {sizes.BlockCount, sizes.UncompressedSize, sizes.StoredSize};
    if (image && sizes.StoredSize > 0) {
        data = MemBlock(sizes.StoredSize);
        std::memcpy(data.get(), image, static_cast<std::size_t>(sizes.StoredSize));
    }
}

void TZEBDiskTableData::WriteBlobData(TZEBCursor* /*cursor*/, std::int32_t field_no,
                                      void* record_buffer, const TZEBStoredBlobHead& head,
                                      const void* data) {
    TZEBTableLock lock(*this);
    Blobs().WriteBlobData(record_buffer, data,
                          {head.BlockCount, head.UncompressedSize, head.StoredSize}, field_no);
}

void TZEBDiskTableData::DiscardRecordBlobs(void* record_buffer) {
    if (!blob_manager_ || !field_manager_->HasBlobFields()) return;
    const TZEBFieldDefs& fields = field_manager_->FieldDefs();
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        if (IsBlobStorageType(fields[i].StorageType))
            blob_manager_->FreeBlob(record_buffer, i, true);
    }
}

// ---- Record changes -----------------------------------------------------------------------------

void TZEBDiskTableData::RaiseRefused() const {
    const TZEBDiskRecordManager* records = DiskRecordManager();
    if (records->LastErrorCode() != 0 || !records->LastErrorMessage().empty())
        throw EZEBException(records->LastErrorCode(), records->LastErrorMessage());
    throw EZEBException(storage_error::kRecordChangeRefused);
}

template <typename Change>
void TZEBDiskTableData::RunChange(TZEBCursor& cursor, Change&& change) {
    // After a failed undo the file may hold any part of the failed commit:
    // a change is refused before it reads a page of it (which may be half
    // written) or the table's state.
    DiskPages().RefuseWhenBroken();
    const std::int32_t session = CursorSessionId(&cursor);
    const bool in_transaction = ChangesWait(cursor);
    auto rollback = rtl::OnFailure([this, session, in_transaction] {
        if (in_transaction) return;
        // Saved BLOBs, removed keys and counters of the failed change go.
        RollbackChanges(session, false);
        record_manager_->NoteRollback();
        ReadMostUpdatedState(session);
    });
    bool entered = false;
    auto leave = rtl::OnFailure([&] {
        if (entered) DiskPages().TablePagesCache().LeaveTable(session, table_id_);
    });
    if (IsMultiUser()) {
        ReadMostUpdatedState(session);
        DiskPages().TablePagesCache().EnterTable(session, table_id_);
        entered = true;
    }
    change(session);
    // In a file no other program shares, nobody reads the state before the
    // commit: a statement or transaction writes it once, as its pages go to
    // the file. A shared file's state is read back before each change.
    if (in_transaction && !IsMultiUser()) {
        pending_state_.insert(session);
    } else {
        SaveMostUpdated(session);
    }
    CommitChanges(session, in_transaction);
    // The change is committed: a failure to leave the cache undoes nothing.
    leave.Dismiss();
    rollback.Dismiss();
    if (entered) DiskPages().TablePagesCache().LeaveTable(session, table_id_);
}

bool TZEBDiskTableData::InsertRecord(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    if (!record_manager_) throw EZEBException(storage_error::kInsertWithoutRecordManager);
    if (!cursor.CurrentRecordBuffer) throw EZEBException(storage_error::kInsertWithoutRecordBuffer);
    RunChange(cursor, [&](std::int32_t session) {
        if (IsMultiUser()) {
            KeepRecordAutoincValues(*field_manager_, cursor);
            bool rebuilt = false;
            index_manager_->RefreshTemporaryIndexes(cursor, rebuilt);
        }
        blob_manager_->SaveAllBlobs(session, cursor.CurrentRecordBuffer);
        const bool bitmap_current = RecordBitmapIsCurrent(cursor);
        if (!record_manager_->InsertRecord(session, cursor.CurrentRecordBuffer,
                                           cursor.CurrentRecordID)) {
            RaiseRefused();
        }
        PatchRecordBitmap(cursor, IsRecordVisible(cursor), bitmap_current);
        index_manager_->InsertRecordKeys(cursor);
        cursor.Bof = false;
        cursor.Eof = false;
    });
    return true;
}

void TZEBDiskTableData::InsertRecordWithoutKeys(TZEBCursor& cursor, bool with_blobs) {
    TZEBTableLock lock(*this);
    if (!record_manager_) throw EZEBException(storage_error::kInsertWithoutRecordManager);
    if (!cursor.CurrentRecordBuffer) throw EZEBException(storage_error::kInsertWithoutRecordBuffer);
    RunChange(cursor, [&](std::int32_t session) {
        if (IsMultiUser()) KeepRecordAutoincValues(*field_manager_, cursor);
        if (with_blobs) blob_manager_->SaveAllBlobs(session, cursor.CurrentRecordBuffer);
        if (!record_manager_->InsertRecord(session, cursor.CurrentRecordBuffer,
                                           cursor.CurrentRecordID)) {
            RaiseRefused();
        }
    });
}

void TZEBDiskTableData::BeginRecordLoad(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    // Outside a transaction each insert goes to the file on its own, map and all.
    if (!record_manager_ || IsMultiUser() || !ChangesWait(cursor)) return;
    DiskRecordManager()->BeginAppend(CursorSessionId(&cursor));
}

void TZEBDiskTableData::EndRecordLoad(TZEBCursor& /*cursor*/) {
    TZEBTableLock lock(*this);
    if (record_manager_) DiskRecordManager()->EndAppend();
}

bool TZEBDiskTableData::DeleteRecord(TZEBCursor& cursor) {
    return RemoveRecord(cursor, true);
}

bool TZEBDiskTableData::DeleteRecordById(TZEBCursor& cursor) {
    return RemoveRecord(cursor, false);
}

bool TZEBDiskTableData::RemoveRecord(TZEBCursor& cursor, bool find_neighbours) {
    TZEBTableLock lock(*this);
    if (!record_manager_) throw EZEBException(storage_error::kDeleteWithoutCursor);
    TZEBNeighbours neighbours;
    const TZEBRecordID deleted = cursor.CurrentRecordID;
    // A window the probe set aside is taken up again only after a delete
    // that went through.
    auto drop_window = rtl::OnFailure([&] {
        if (neighbours.window_kept) DropWindow(cursor);
    });
    RunChange(cursor, [&](std::int32_t session) {
        if (IsMultiUser()) {
            bool rebuilt = false;
            index_manager_->RefreshTemporaryIndexes(cursor, rebuilt);
        }
        // A table without BLOB fields has none to let go: one look at its
        // fields decides.
        const bool blobs = field_manager_ && field_manager_->HasBlobFields();
        // Where nobody else changes the file and no BLOBs are let go from the
        // caller's buffer first, the probe may read the record the keys are
        // taken from.
        bool record_read = false;
        if (find_neighbours) {
            neighbours =
                ProbeNeighbours(cursor, IsMultiUser() || blobs ? nullptr : &record_read, true);
        }
        if (cursor.CurrentRecordBuffer && blobs) {
            FreeAllBlobs(cursor.CurrentRecordBuffer);
            blob_manager_->DeleteRecordBlobs(session, cursor.CurrentRecordBuffer);
        }
        const bool bitmap_current = RecordBitmapIsCurrent(cursor);
        // A delete by id comes from a caller that read the record itself
        // under the table's lock; in a shared file another program may have
        // changed it since, so there it is read again.
        index_manager_->DeleteRecordKeys(cursor,
                                         record_read || (!find_neighbours && !IsMultiUser()));
        if (!record_manager_->DeleteRecord(session, cursor.CurrentRecordID)) {
            throw EZEBException(storage_error::kRecordChangeRefused);
        }
        PatchRecordBitmap(cursor, false, bitmap_current);
    });
    drop_window.Dismiss();
    if (neighbours.window_kept) ResumeWindowAfterDelete(cursor, deleted);
    // Between two records the cursor keeps the deleted id with BOF set; at an
    // end of its order it stands where the probe that failed stopped.
    if (neighbours.both || !find_neighbours) {
        cursor.Bof = true;
    } else {
        cursor.CurrentRecordID = neighbours.stopped_at;
        cursor.Bof = false;
    }
    cursor.Eof = false;
    return true;
}

bool TZEBDiskTableData::UpdateRecord(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    if (!record_manager_) throw EZEBException(storage_error::kUpdateWithoutRecordManager);
    if (!cursor.CurrentRecordBuffer) throw EZEBException(storage_error::kUpdateWithoutRecordBuffer);
    RunChange(cursor, [&](std::int32_t session) {
        if (IsMultiUser()) {
            bool rebuilt = false;
            index_manager_->RefreshTemporaryIndexes(cursor, rebuilt);
        }
        index_manager_->UpdateRecordKeys(cursor, true);
        blob_manager_->SaveAllBlobs(session, cursor.CurrentRecordBuffer);
        const bool bitmap_current = RecordBitmapIsCurrent(cursor);
        if (!record_manager_->UpdateRecord(session, cursor.CurrentRecordBuffer,
                                           cursor.CurrentRecordID)) {
            throw EZEBException(storage_error::kRecordChangeRefused);
        }
        index_manager_->UpdateRecordKeys(cursor, false);
        PatchRecordBitmap(cursor, IsRecordVisible(cursor), bitmap_current);
    });
    return true;
}

void TZEBDiskTableData::CommitStatement(std::int32_t session) {
    CommitChanges(session, false);
}

void TZEBDiskTableData::RollbackStatement(std::int32_t session) {
    // The pages and the counters in memory are also another session's open
    // transaction's: they stay for its commit or rollback.
    if (Database().OtherTransactionHoldsPages(nullptr, session)) return;
    RollbackChanges(session, false);
    // The counters and the record count in memory went ahead with the
    // discarded pages: they come back from the file, and what was built on
    // the newer records is stale.
    RollbackTransaction(session);
}

void TZEBDiskTableData::RollbackTransaction(std::int32_t session) {
    TZEBTableLock lock(*this);
    pending_state_.erase(session);
    if (most_updated_file_ && field_manager_ && record_manager_) ReadMostUpdatedState(session);
    if (temporary_pages_) temporary_pages_->DiscardSessionPages(session);
    TZEBTableData::RollbackTransaction(session);
    if (temporary_pages_) temporary_pages_->ApplyChanges(session);
}

std::int32_t TZEBDiskTableData::StateLocks(std::int32_t session) const {
    const auto it = state_locks_.find(session);
    return it == state_locks_.end() ? 0 : it->second;
}

// ---- Locks --------------------------------------------------------------------------------------

bool TZEBDiskTableData::LockTable(std::int32_t session, TZEBTableLockType type, bool ignore_edit,
                                  std::uint32_t delay_ms, int tries) {
    if (!IsMultiUser()) return true;
    if (!Database().LockManager()->LockTable(session, type, ignore_edit, delay_ms, tries,
                                             *table_locks_file_)) {
        return false;
    }
    if (type == TZEBTableLockType::Read)
        DiskPages().TablePagesCache().AddReadLock(session, table_id_);
    if (type == TZEBTableLockType::Commit)
        DiskPages().TablePagesCache().AddCommitLock(session, table_id_);
    if (IsStateLock(type)) ++state_locks_[session];
    return true;
}

bool TZEBDiskTableData::UnlockTable(std::int32_t session, TZEBTableLockType type,
                                    bool only_when_held) {
    if (!IsMultiUser()) return true;
    if (!Database().LockManager()->UnlockTable(session, type, false, only_when_held,
                                               *table_locks_file_)) {
        return false;
    }
    if (type == TZEBTableLockType::Read)
        DiskPages().TablePagesCache().RemoveReadLock(session, table_id_);
    if (type == TZEBTableLockType::Commit)
        DiskPages().TablePagesCache().RemoveCommitLock(session, table_id_);
    if (IsStateLock(type) && state_locks_[session] > 0) --state_locks_[session];
    return true;
}

bool TZEBDiskTableData::LockRecord(std::int32_t session, const TZEBRecordID& record_id,
                                   std::uint32_t delay_ms, int tries) {
    if (!IsMultiUser()) return true;
    return Database().LockManager()->LockRecord(session, *table_locks_file_, delay_ms, tries,
                                                record_id);
}

bool TZEBDiskTableData::UnlockRecord(std::int32_t session, const TZEBRecordID& record_id) {
    if (!IsMultiUser()) return true;
    return Database().LockManager()->UnlockRecord(session, *table_locks_file_, record_id);
}

// ---- Repair -------------------------------------------------------------------------------------

void TZEBDiskTableData::RepairPageIndex(std::int32_t session) {
    if (GetStoredRecordSize() < page_manager_->GetDataSize()) {
        DiskRecordManager()->RebuildPageIndex(session);
        return;
    }
    throw EZEBException(storage_error::kPageIndexOfLargeTableUnrepairable, {TableName()});
}

void TZEBDiskTableData::ReadStateOrRepair(TZEBCursor& cursor) {
    const std::int32_t session = CursorSessionId(&cursor);
    // Contents that do not add up are what a repair mends; a file that
    // cannot be read is not, and a rebuild on it would commit on a failing
    // disk.
    bool agree = true;
    try {
        ReadMostUpdatedState(session);
        DiskRecordManager()->CheckRecordCount(session);
    } catch (const EZEBFileError&) {
        throw;
    } catch (const EZEBException&) {
        agree = false;
    }
    // A commit cut short leaves any subset of its pages written: a map and a
    // count that agree can still list a record page that was never written,
    // which would end the copy of the table there. In a file left that way
    // (flagged, and not for its old format) the map is built again from the
    // record pages whenever that is possible.
    const bool cut_commit =
        Database().RepairNeeded && DiskPages().GetHeader().Version >= kLowestCurrentVersion;
    const bool rebuild =
        !agree || (cut_commit && GetStoredRecordSize() < page_manager_->GetDataSize());
    if (!rebuild) return;
    RepairPageIndex(session);
    SaveMetadata(session);
    SaveMostUpdated(session);
    CommitChanges(session, false);
}

}  // namespace zeb
