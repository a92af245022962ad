/*
 * The storage-independent half of the per-table object that all cursors of an open table share. It
 * builds the field, index and constraint managers from caller definitions with fresh ObjectIDs,
 * keeps the list of connected cursors, and checks renames and deletes against that list. It also
 * adds and drops indexes together with their derived constraints, builds temporary indexes, and
 * walks records in physical order through the record manager. Public operations hold the database
 * lock through TZEBTableLock. The lock is recursive, so one operation calling another
 * (DeleteAllIndexes into DeleteIndex) takes it again. Session pages reach the page manager only
 * outside a transaction.
 */
#include "engine/storage/tables/table_data.h"

#include <algorithm>
#include <utility>

#include "engine/core/cursor.h"
#include "engine/core/error_codes.h"
#include "engine/core/memory_manager.h"
#include "engine/core/session.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/record_manager.h"
#include "platform/rtl/string_list.h"

namespace zeb {

namespace {

// A cursor without a session counts as outside a transaction, so CreateTemporaryIndex applies or
// discards its session pages at once.
bool InTransaction(const TZEBCursor& cursor) {
    return cursor.Session && cursor.Session->InTransaction;
}

// Restores and frees a cursor's saved position on every way out.
class SavedPosition {
  public:
    // A null cursor saves nothing, and the destructor then does nothing.
    explicit SavedPosition(TZEBCursor* cursor)
        : cursor_(cursor), position_(cursor ? cursor->SavePosition() : nullptr) {}
    // Runs on normal return and during stack unwinding alike, so a throwing AddIndex or
    // CreateTemporaryIndex still leaves the cursor where it stood; the position is restored before
    // it is freed.
    ~SavedPosition() {
        if (!cursor_) return;
        cursor_->RestorePosition(position_);
        cursor_->FreePosition(position_);
    }
    // A copy would restore and free the same saved position twice.
    SavedPosition(const SavedPosition&) = delete;
    SavedPosition& operator=(const SavedPosition&) = delete;

  private:
    TZEBCursor* cursor_;
    void* position_;
};

// Names longer than kMaxObjectNameLength lose their tail (one three characters over the limit
// loses its last three); shorter names pass unchanged.
std::string Cut(std::string_view name) {
    return std::string(name.substr(0, std::min(name.size(), kMaxObjectNameLength)));
}

}  // namespace

// Without database data, page_manager_ stays null, so CommitChanges and RollbackChanges do
// nothing, and DatabaseLock falls back to own_lock_.
TZEBTableData::TZEBTableData(TZEBDatabaseData* database_data) : database_data_(database_data) {
    if (database_data_) page_manager_ = database_data_->PageManager();
}

TZEBTableData::~TZEBTableData() {
    // Index objects read records through the record manager: they go first.
    index_manager_.reset();
    constraint_manager_.reset();
    field_manager_.reset();
    record_manager_.reset();
}

// ---- Managers -----------------------------------------------------------------------------------

void TZEBTableData::CreateFieldManager(const TZEBFieldDefs& field_defs) {
    // A manager a descendant already made is reused. The definitions are copied into its own list,
    // IDs are assigned there, offsets are calculated from the final list, and autoincrement values
    // come last.
    if (!field_manager_) field_manager_ = std::make_unique<TZEBBaseFieldManager>(this);
    TZEBFieldDefs& own = field_manager_->FieldDefs();
    own.Assign(field_defs);
    AssignObjectIDs(own);
    own.CalcFieldOffsets();
    field_manager_->InitAutoincValues();
}

void TZEBTableData::CreateIndexManager(const TZEBIndexDefs& index_defs) {
    if (!index_manager_) index_manager_ = std::make_unique<TZEBBaseIndexManager>(this, nullptr);
    // IDs go onto a local copy, so the caller's definitions keep theirs; the index manager
    // receives the copy.
    TZEBIndexDefs copy;
    copy.Assign(index_defs);
    AssignObjectIDs(copy);
    index_manager_->AssignIndexDefs(copy);
}

void TZEBTableData::CreateConstraintManager(const TZEBConstraintDefs& constraint_defs) {
    if (!constraint_manager_)
        constraint_manager_ = std::make_unique<TZEBBaseConstraintManager>(this);
    TZEBConstraintDefs copy;
    copy.Assign(constraint_defs);
    AssignObjectIDs(copy);
    // Every definition is checked before anything is assigned, so an unsupported type throws with
    // the manager's previous definitions untouched.
    for (std::int32_t i = 0; i < copy.GetCount(); ++i) {
        TZEBConstraintDef& definition = copy[i];
        switch (definition.ConstraintType()) {
            case TZEBConstraintType::PrimaryKey:
            case TZEBConstraintType::Unique:
            case TZEBConstraintType::NotNull:
            case TZEBConstraintType::Check:
                // Constraints carry the table name cut to the object-name limit.
                definition.SetTableName(Cut(table_name_));
                break;
            default:
                throw EZEBException(storage_error::kConstraintTypeNotImplemented);
        }
    }
    constraint_manager_->ConstraintDefs().Assign(copy);
    // Binding happens before naming, so NameUnnamedConstraints sees bound constraints.
    constraint_manager_->BindConstraints();
    constraint_manager_->NameUnnamedConstraints();
}

void TZEBTableData::InitCursorRecordLayout(TZEBCursor& cursor) {
    const TZEBFieldDefs& fields = FieldDefs();
    // The zero offset for an empty list is never used: GetRecordBufferSize then throws
    // kTableWithoutFields.
    cursor.FirstFieldOffset = fields.GetCount() > 0 ? fields[0].BufferOffset : 0;
    cursor.RecordBufferSize = GetRecordBufferSize();
}

void TZEBTableData::CommitChanges(std::int32_t session, bool in_transaction) {
    // Inside a transaction the session's pages wait for the transaction's end.
    if (!in_transaction && page_manager_) page_manager_->ApplyChanges(session);
}

void TZEBTableData::RollbackChanges(std::int32_t session, bool in_transaction) {
    if (!in_transaction && page_manager_) page_manager_->DiscardSessionPages(session);
}

// ---- Table operations
// ------------------------------------------------------------------------------

void TZEBTableData::DeleteTable(TZEBCursor* /*cursor*/, bool force) {
    TZEBTableLock lock(*this);
    // Any connected cursor blocks an unforced delete, the caller's own included if it is
    // connected; force skips the check.
    if (!force && !cursors_.empty()) {
        throw EZEBException(storage_error::kDeleteTableOpenElsewhere, {table_name_});
    }
}

void TZEBTableData::EmptyTable(TZEBCursor* cursor) {
    TZEBTableLock lock(*this);
    if (field_manager_) field_manager_->InitAutoincValues();
    EmptyAllIndexes(CursorSessionId(cursor));
}

void TZEBTableData::RenameTable(std::string_view new_name, TZEBCursor& /*cursor*/) {
    TZEBTableLock lock(*this);
    // Unlike DeleteTable there is no force, so the caller's own connected cursor also blocks the
    // rename.
    if (!cursors_.empty()) {
        throw EZEBException(storage_error::kRenameTableOpenElsewhere, {table_name_});
    }
    table_name_ = std::string(new_name);
}

void TZEBTableData::ConnectCursor(TZEBCursor* cursor) {
    TZEBTableLock lock(*this);
    // A cursor connected twice appears twice.
    cursors_.push_back(cursor);
}

void TZEBTableData::DisconnectCursor(TZEBCursor* cursor) {
    TZEBTableLock lock(*this);
    // std::erase removes every occurrence, so one disconnect clears a cursor connected twice.
    std::erase(cursors_, cursor);
}

void TZEBTableData::RenameField(std::string_view old_name, std::string_view new_name) {
    TZEBTableLock lock(*this);
    TZEBFieldDefs& fields = field_manager_->FieldDefs();
    TZEBFieldDef* field = fields.FindByName(old_name);
    if (!field) throw EZEBException(storage_error::kRenameFieldNotFound, {std::string(old_name)});
    // Renaming a field to its own name finds that field here and raises kRenameFieldExists.
    if (fields.FindByName(new_name)) {
        throw EZEBException(storage_error::kRenameFieldExists,
                            {std::string(old_name), std::string(new_name)});
    }
    // The stored old name is copied before SetName replaces it. Indexes and constraints receive
    // the stored spellings, old and new, which may differ from the arguments.
    const std::string stored_old = field->Name();
    field->SetName(new_name);
    if (index_manager_) index_manager_->RenameFieldInIndexes(stored_old, field->Name());
    // A restructure, copy, compact or repair binds constraints by name again.
    if (constraint_manager_) constraint_manager_->RenameField(stored_old, field->Name());
}

std::int32_t TZEBTableData::AddIndex(TZEBIndexDef& definition, TZEBCursor* cursor) {
    TZEBTableLock lock(*this);
    // The position is saved before the index is built and restored after the constraint step, or
    // when either throws.
    SavedPosition position(cursor);
    const std::int32_t object_id = index_manager_->AddIndex(cursor, definition);
    // A null cursor counts as not temporary, so a non-temporary index added without a cursor still
    // derives its constraint.
    if (!definition.IsTemporary() && !(cursor && cursor->Temporary) && constraint_manager_) {
        constraint_manager_->AddIndexConstraint(
            *index_manager_->IndexDefs().FindByObjectID(object_id));
    }
    return object_id;
}

void TZEBTableData::DeleteIndex(std::int32_t object_id, TZEBCursor* cursor) {
    TZEBTableLock lock(*this);
    std::int32_t session = kSystemSessionId;
    // Without a cursor the drop runs in the system session and the index's constraint is left
    // alone.
    if (cursor) {
        const TZEBIndexDef* definition = index_manager_->IndexDefs().FindByObjectID(object_id);
        // The definition is looked up before DropIndex, since afterwards the ID no longer
        // resolves.
        if (definition && !definition->IsTemporary() && !cursor->Temporary && constraint_manager_)
            constraint_manager_->DropIndexConstraint(object_id);
        session = CursorSessionId(cursor);
    }
    index_manager_->DropIndex(session, object_id);
}

void TZEBTableData::InsertRecordWithoutKeys(TZEBCursor& /*cursor*/, bool /*with_blobs*/) {
    throw EZEBException(storage_error::kBlobsNotImplemented);
}

void TZEBTableData::FreeAllBlobs(void* record_buffer) {
    if (!field_manager_ || !field_manager_->HasBlobFields()) return;
    const TZEBFieldDefs& fields = field_manager_->FieldDefs();
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        if (IsBlobStorageType(fields[i].StorageType)) FreeBlob(record_buffer, i);
    }
}

void TZEBTableData::AssignBlob(TZEBCursor& /*cursor*/, TZEBEngineBlobStream& /*blob*/) {
    throw EZEBException(storage_error::kBlobsNotImplemented);
}

std::unique_ptr<TZEBEngineBlobStream> TZEBTableData::OpenBlobStream(TZEBCursor& /*cursor*/,
                                                                    bool /*for_write*/,
                                                                    std::int32_t /*field_no*/,
                                                                    bool /*keep_value*/) {
    throw EZEBException(storage_error::kBlobsNotImplemented);
}

void TZEBTableData::ReadBlobData(TZEBCursor* /*cursor*/, std::int32_t /*field_no*/,
                                 void* /*record_buffer*/, TZEBStoredBlobHead& /*head*/,
                                 MemBlock& /*data*/) {
    throw EZEBException(storage_error::kBlobsNotImplemented);
}

void TZEBTableData::WriteBlobData(TZEBCursor* /*cursor*/, std::int32_t /*field_no*/,
                                  void* /*record_buffer*/, const TZEBStoredBlobHead& /*head*/,
                                  const void* /*data*/) {
    throw EZEBException(storage_error::kBlobsNotImplemented);
}

std::int64_t TZEBTableData::GetLastAutoincValue(std::int32_t /*field_no*/,
                                                std::int32_t /*session*/) {
    return 0;
}

bool TZEBTableData::InsertRecordsDeferringKeys(TZEBCursor& cursor, std::byte* records,
                                               std::int32_t count, std::int32_t stride,
                                               std::int32_t& stored) {
    // Example: count 5, stride 100: buffers sit at offsets 0, 100, 200 and so on. A refusal of the
    // third leaves stored at 2, the cursor's buffer on offset 200, and returns false.
    stored = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        // Widening before the multiply keeps i times stride from overflowing 32 bits.
        cursor.CurrentRecordBuffer = records + static_cast<std::ptrdiff_t>(i) * stride;
        if (!InsertRecordDeferringKeys(cursor)) return false;
        ++stored;
    }
    return true;
}

void TZEBTableData::BuildTemporaryIndexes(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    // A result nobody sorts has no index to build.
    if (!index_manager_ || std::as_const(*index_manager_).IndexDefs().GetCount() == 0) return;
    bool rebuilt = false;
    index_manager_->RefreshTemporaryIndexes(cursor, rebuilt);
}

void TZEBTableData::RollbackTransaction(std::int32_t session) {
    TZEBTableLock lock(*this);
    // The records may have gone back to an older state: whatever was built on
    // the newer one is stale.
    if (record_manager_) record_manager_->NoteRollback();
    if (!index_manager_) return;
    // The loop iterates over a copy, so a refresh that connects or disconnects a cursor cannot
    // invalidate it.
    for (TZEBCursor* cursor : std::vector<TZEBCursor*>(cursors_)) {
        // Only cursors of the rolled-back session refresh their temporary indexes.
        if (CursorSessionId(cursor) != session) continue;
        bool rebuilt = false;
        index_manager_->RefreshTemporaryIndexes(*cursor, rebuilt);
    }
}

// ---- TZEBRecordNumbering ------------------------------------------------------------------------

std::int32_t TZEBTableData::GetIndexFanOut(std::int32_t index_id) {
    return index_manager_->GetIndex(index_id).GetFanOut();
}

const TZEBTableEpoch& TZEBTableData::ChangeEpoch() const {
    // Before CreateRecordManager runs, the epoch is the object's own idle_epoch_.
    return record_manager_ ? record_manager_->Epoch() : idle_epoch_;
}

// ---- Operations
// -------------------------------------------------------------------------------------

void TZEBTableData::Lock() {
    // Lock and Unlock must pair on the same thread; the recursive mutex counts nested locks.
    DatabaseLock().lock();
}

void TZEBTableData::Unlock() {
    DatabaseLock().unlock();
}

std::recursive_mutex& TZEBTableData::DatabaseLock() {
    // Without database data, the private lock serializes this table only, not the database.
    return database_data_ ? database_data_->CriticalSection() : own_lock_;
}

void TZEBTableData::AssignObjectIDs(TZEBMetaObjectDefs& definitions) {
    // Each definition gets its own GetNewTableId call, in list order.
    for (std::int32_t i = 0; i < definitions.GetCount(); ++i)
        definitions.GetItem(i).ObjectID = database_data_->GetNewTableId();
}

const TZEBFieldDefs& TZEBTableData::FieldDefs() const {
    // A missing field manager raises an error rather than yielding an empty list.
    if (!field_manager_) throw EZEBException(storage_error::kTableWithoutFields);
    return field_manager_->FieldDefs();
}

std::int32_t TZEBTableData::GetRecordBufferSize() const {
    const TZEBFieldDefs& fields = FieldDefs();
    // An empty field list raises the same error as a missing manager.
    if (fields.GetCount() == 0) throw EZEBException(storage_error::kTableWithoutFields);
    return fields.GetRecordBufferSize();
}

void TZEBTableData::DeleteAllIndexes(TZEBCursor* cursor) {
    // Always deletes the first remaining index. The loop ends only because each DropIndex takes
    // its definition out of IndexDefs.
    while (index_manager_->IndexDefs().GetCount() > 0)
        DeleteIndex(index_manager_->IndexDefs()[0].ObjectID, cursor);
}

void TZEBTableData::EmptyAllIndexes(std::int32_t session) {
    if (index_manager_) index_manager_->EmptyAllIndexes(session);
}

void TZEBTableData::CreateTemporaryIndex(TZEBCursor& cursor, const rtl::TStringList& field_names,
                                         std::string& index_name, bool& created,
                                         const rtl::TStringList& directions,
                                         const rtl::TStringList& cases) {
    TZEBTableLock lock(*this);
    // The position is declared outside the try, so it is restored after the commit or rollback,
    // even when the exception is rethrown.
    SavedPosition position(&cursor);
    const std::int32_t session = CursorSessionId(&cursor);
    // Any failure, kTemporaryIndexVanished included, rolls back the session's pages (outside a
    // transaction) and is rethrown unchanged.
    try {
        const std::int32_t object_id = index_manager_->FindOrCreateIndexForFields(
            cursor, field_names, created, directions, cases);
        const TZEBIndexDef* definition = index_manager_->IndexDefs().FindByObjectID(object_id);
        if (!definition) throw EZEBException(storage_error::kTemporaryIndexVanished, {object_id});
        index_name = definition->Name();
        CommitChanges(session, InTransaction(cursor));
    } catch (...) {
        RollbackChanges(session, InTransaction(cursor));
        throw;
    }
}

bool TZEBTableData::FindIndexForFields(TZEBCursor& cursor, const rtl::TStringList& field_names,
                                       const rtl::TStringList& directions,
                                       const rtl::TStringList& cases) {
    TZEBTableLock lock(*this);
    // FieldDefs raises kTableWithoutFields when there is no field manager, before the index
    // manager is asked.
    return index_manager_->HasIndexForFields(field_names, directions, cases, &FieldDefs(),
                                             CursorSessionId(&cursor));
}

void TZEBTableData::VisitRecords(std::int32_t session, const TZEBRecordVisitor& visitor) {
    TZEBTableLock lock(*this);
    // The size is kept at one byte or more, so the buffer and each run slot have room.
    const std::int32_t size = std::max<std::int32_t>(GetRecordBufferSize(), 1);
    MemBlock buffer(size, true);
    TZEBRecordNavigation navigation;
    navigation.Mode = TZEBGetMode::Next;
    navigation.Bof = true;
    navigation.RecordBuffer = buffer.get();
    // The records come in runs (a record page is fetched once for all its
    // records); a short run is no proof of the end: the ordinary step after
    // it decides, and reports what a damaged page holds.
    constexpr std::int32_t kRun = 64;
    std::vector<TZEBRecordID> ids(static_cast<std::size_t>(kRun));
    // Record i of a run lies at i times size: with size 48, the 64 slots take 3072 bytes.
    std::vector<std::uint8_t> run(static_cast<std::size_t>(kRun) * static_cast<std::size_t>(size));
    for (;;) {
        // From Bof, Next yields the first record. Later passes step on from the last id of the
        // previous run, and anything but Found ends the walk.
        record_manager_->GetRecord(session, navigation);
        if (navigation.Result != TZEBNavigationResult::Found) return;
        visitor(navigation.RecordId, buffer.get());
        // Clearing Bof and Eof makes the next GetRecord continue from RecordId, not restart.
        navigation.Bof = false;
        navigation.Eof = false;
        for (;;) {
            const std::int32_t read = record_manager_->ReadRecordRun(
                session, navigation.RecordId, true, kRun, ids.data(), run.data(), size);
            for (std::int32_t i = 0; i < read; ++i) {
                visitor(ids[static_cast<std::size_t>(i)],
                        run.data() + static_cast<std::ptrdiff_t>(i) * size);
            }
            // An empty run keeps the previous id, so the outer step starts from the same record.
            if (read > 0) navigation.RecordId = ids[static_cast<std::size_t>(read - 1)];
            // Example with 150 records: GetRecord gives 1, runs give 64, 64 and 21, then GetRecord
            // finds nothing and the walk returns.
            if (read < kRun) break;
        }
    }
}

std::int32_t TZEBTableData::PositionStamp() const {
    // Masking the top bit keeps the stamp non-negative: an epoch of 0x80000003 stamps as 3.
    return static_cast<std::int32_t>(ChangeEpoch().Value() & 0x7fffffff);
}

}  // namespace zeb
