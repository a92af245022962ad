// The local cursor's tables, definitions, indexes and locks.

#include "engine/frontend/local/local_cursor.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

#include "engine/core/core_error_codes.h"
#include "engine/core/data_types.h"
#include "engine/core/first_failure.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/local/kept_tables.h"
#include "engine/frontend/local/local_session.h"
#include "engine/storage/memory/temporary_record_manager.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/record_bitmap.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

using DatabaseGuard = std::lock_guard<std::recursive_mutex>;

// The session forgets the cached sequence values of the table's fields.
void ForgetSequenceValues(TZEBCursor& cursor, TZEBTableData& table) {
    // A stored table that no cursor has open has not read its definitions
    // yet: it is opened for the moment it takes to read them.
    const bool open_here = table.FieldManager() == nullptr;
    // Connecting the cursor makes the table read its definitions; open_here records whether that
    // happened here, so the guard disconnects only a connection made here and leaves a table other
    // cursors hold open connected.
    if (open_here) table.ConnectCursor(&cursor);
    auto leave = rtl::OnExit([&cursor, &table, open_here] {
        if (open_here) table.DisconnectCursor(&cursor);
    });
    // Still no field manager after connecting means there are no definitions to read; the guard
    // disconnects on this return as on any other.
    if (table.FieldManager() == nullptr) return;
    const TZEBFieldDefs& definitions = table.FieldDefs();
    for (std::int32_t i = 0; i < definitions.GetCount(); ++i) {
        // Each field definition's ObjectID is what the session's named objects are removed by; a
        // table with no fields makes no call.
        cursor.Session->RemoveNamedObjectById(definitions.GetFieldDef(i).ObjectID);
    }
}

}  // namespace

// ---- Construction -------------------------------------------------------------------------------

TZEBLocalCursor::TZEBLocalCursor() {
    // Made once here; BindTableData and CloseTable only invalidate it, and CloseTable tests it for
    // null before doing so.
    PositionCache = std::make_unique<TZEBIndexPositionCache>();
}

TZEBLocalCursor::~TZEBLocalCursor() {
    // A destructor must not let an exception out. CloseTable finishes all its steps before it
    // raises the first failure, so the cursor is closed even when the catch is reached.
    try {
        CloseTable();
    } catch (...) {
        // Closing frees what the cursor holds; a failure has nobody to go to.
    }
}

TZEBLocalSession& TZEBLocalCursor::LocalSession() const {
    // Session is the base cursor's pointer; a missing session, or one of another kind, yields null
    // from the cast and is reported as a missing object.
    auto* session = dynamic_cast<TZEBLocalSession*>(Session);
    if (session == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    return *session;
}

TZEBDatabaseData& TZEBLocalCursor::DatabaseData() const {
    // A session without database data is reported the same way as a missing session.
    TZEBDatabaseData* database = LocalSession().DatabaseData();
    if (database == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    return *database;
}

bool TZEBLocalCursor::MultiUser() const {
    // False while closed: only a bound table can be shared.
    return table_data_ != nullptr && table_data_->IsMultiUser();
}

std::int32_t TZEBLocalCursor::SessionId() const {
    // -1 without a session; this value goes to the table's lock calls as the session id.
    return Session != nullptr ? Session->SessionID : -1;
}

bool TZEBLocalCursor::InTransaction() const {
    return Session != nullptr && Session->InTransaction;
}

// ---- Table operations ---------------------------------------------------------------------------

void TZEBLocalCursor::CreateTable(const TZEBFieldDefs& field_defs, const TZEBIndexDefs& index_defs,
                                  const TZEBConstraintDefs& constraint_defs) {
    // Parked statements of this name let go before the database lock is taken, as kept_tables
    // requires; an idle statement's open table would otherwise stand in the way of replacing it.
    kept_tables::LetGo(TableName);
    TZEBDatabaseData& database = DatabaseData();
    DatabaseGuard guard(database.CriticalSection());
    // The cursor's own earlier table goes first. The OnExit guard closes again on every exit, so
    // CreateTable leaves the cursor closed even when it succeeds.
    CloseTable();
    auto close = rtl::OnExit([this] { CloseTable(); });
    // An existing table of the name is replaced. DeleteTable lets go and closes once more, and it
    // takes the same recursive database lock a second time.
    if (Session->TableExists(TableName)) DeleteTable();
    TZEBTableData* table = database.GetTableData(*this);
    if (table == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    // An in-memory table object is listed as a table from the moment it is
    // made: one whose creation failed must not stay behind as an empty table.
    bool created = false;
    // Runs on every exit. Once created is true the object is only released if no cursor uses it;
    // while it is false (CreateTable threw) it is discarded instead.
    auto release = rtl::OnExit([table, &created] {
        if (created) {
            table->ReleaseIfUnused();
        } else {
            table->DiscardIfUnused();
        }
    });
    table->CreateTable(*this, field_defs, index_defs, constraint_defs);
    // Set only after CreateTable returns, so an exception from it leaves created false.
    created = true;
}

void TZEBLocalCursor::DeleteTable() {
    kept_tables::LetGo(TableName);
    TZEBDatabaseData& database = DatabaseData();
    DatabaseGuard guard(database.CriticalSection());
    CloseTable();
    // The session's list is asked first. A name the session does not list gives
    // kDeleteTableNotInDatabase; a listed table the database data cannot supply gives
    // kDeleteTableNotFound.
    if (!Session->TableExists(TableName)) {
        throw EZEBException(frontend_error::kDeleteTableNotInDatabase, {TableName});
    }
    TZEBTableData* table = database.GetTableData(*this);
    if (table == nullptr) {
        throw EZEBException(frontend_error::kDeleteTableNotFound, {TableName});
    }
    {
        // OnFailure releases the object only when forgetting sequence values throws. On success
        // the object stays held for DeleteTable below.
        auto release = rtl::OnFailure([table] { table->ReleaseIfUnused(); });
        // Skipped when the session holds no named objects, which spares opening a stored table
        // only to read its definitions.
        if (!Session->NamedObjects.empty()) ForgetSequenceValues(*this, *table);
    }
    // The object goes with the table.
    table->DeleteTable(this, false);
}

void TZEBLocalCursor::EmptyTable() {
    kept_tables::LetGo(TableName);
    TZEBDatabaseData& database = DatabaseData();
    DatabaseGuard guard(database.CriticalSection());
    CloseTable();
    if (!Session->TableExists(TableName)) {
        throw EZEBException(frontend_error::kEmptyTableNotInDatabase, {TableName});
    }
    TZEBTableData* table = database.GetTableData(*this);
    if (table == nullptr) {
        throw EZEBException(frontend_error::kEmptyTableNotFound, {TableName});
    }
    // Released on every exit, whether EmptyTable succeeds or throws; unlike DeleteTable, the
    // object outlives the operation.
    auto release = rtl::OnExit([table] { table->ReleaseIfUnused(); });
    table->EmptyTable(this);
}

void TZEBLocalCursor::EmptyOpenTable(bool for_refill) {
    // Table() raises while the cursor is closed.
    TZEBTableData& table = Table();
    // Only a temporary table nobody else reads may lose its rows under an
    // open cursor.
    if (!Temporary || table.Cursors().size() != 1 || table.Cursors().front() != this)
        throw EZEBException(core_error::kNotImplemented);
    // for_refill only affects a temporary record manager, which keeps its memory at the next
    // empty, and that empty is the one just below. Any other record manager is left as it is.
    if (for_refill) {
        if (auto* records = dynamic_cast<TZEBTemporaryRecordManager*>(table.RecordManager()))
            records->KeepMemoryAtNextEmpty();
    }
    table.EmptyTable(this);
    // What the cursor learnt about the rows that are gone.
    if (!RecordBitmap || !RecordBitmap->RenewFor(&table))
        RecordBitmap = MakeErased<TZEBRecordBitmap>(&table);
    // Walks, the located position and cached index positions refer to rows that are gone. The
    // cursor ends at Bof, the same pair of flags BindTableData sets on opening.
    ScanWalk.reset();
    LocateWalk.reset();
    PositionCache->Invalidate();
    Bof = true;
    Eof = false;
}

void TZEBLocalCursor::RenameTable(std::string_view new_name) {
    kept_tables::LetGo(TableName);
    TZEBDatabaseData& database = DatabaseData();
    DatabaseGuard guard(database.CriticalSection());
    CloseTable();
    if (!Session->TableExists(TableName)) {
        throw EZEBException(frontend_error::kRenameTableNotInDatabase, {TableName});
    }
    // Exactly the same name is refused. A name equal by rtl::SameText skips the existence test
    // below, since that test would find the table itself.
    if (new_name == TableName) {
        throw EZEBException(frontend_error::kRenameTableIntoItself, {TableName});
    }
    if (!rtl::SameText(new_name, TableName) && Session->TableExists(new_name)) {
        throw EZEBException(frontend_error::kRenameTableTargetExists, {std::string(new_name)});
    }
    TZEBTableData* table = database.GetTableData(*this);
    if (table == nullptr) {
        throw EZEBException(frontend_error::kRenameTableNotFound, {TableName});
    }
    {
        // The object is held only for the rename and released on every exit from this block.
        auto release = rtl::OnExit([table] { table->ReleaseIfUnused(); });
        table->RenameTable(new_name, *this);
    }
    // TableName follows the table only after the rename succeeded, so a failure leaves the cursor
    // under its old name.
    TableName = std::string(new_name);
}

// ---- Opening and closing ------------------------------------------------------------------------

void TZEBLocalCursor::OpenTable(const TZEBFieldDefs* field_defs, const TZEBIndexDefs* index_defs,
                                const TZEBConstraintDefs* constraint_defs) {
    // A second open does nothing, even when other definitions are passed.
    if (Opened) return;
    // Statements idle between runs must not keep the table from us.
    if (Exclusive) kept_tables::LetGo(TableName);
    TZEBDatabaseData& database = DatabaseData();
    DatabaseGuard guard(database.CriticalSection());
    // Null when no table of the cursor's name exists.
    TZEBTableData* table = database.OpenTableData(*this);
    if (table == nullptr) {
        // Only a transient cursor makes its table on open; any other cursor reports
        // kOpenTableNotFound.
        if (!Transient) {
            throw EZEBException(frontend_error::kOpenTableNotFound, {TableName});
        }
        table = database.CreateTableData(*this);
        // This guard covers only CreateTable in this block, and a failure there discards the new
        // object. The inner catch keeps a failing discard from replacing the exception that is
        // already unwinding.
        auto drop = rtl::OnFailure([table] {
            try {
                table->DiscardIfUnused();
            } catch (...) {
            }
        });
        // A null definition pointer stands for an empty list, so a transient table can be made
        // with no fields, indexes or constraints.
        const TZEBFieldDefs no_fields;
        const TZEBIndexDefs no_indexes;
        const TZEBConstraintDefs no_constraints;
        table->CreateTable(*this, field_defs ? *field_defs : no_fields,
                           index_defs ? *index_defs : no_indexes,
                           constraint_defs ? *constraint_defs : no_constraints);
    }
    // A failure of BindTableData releases the object again, so a failed open holds nothing.
    auto release = rtl::OnFailure([table] { table->ReleaseIfUnused(); });
    BindTableData(*table);
}

void TZEBLocalCursor::AttachTableData(TZEBTableData& table_data) {
    if (Opened) return;
    // The lock comes from the table itself, since no session database is looked up on this path.
    DatabaseGuard guard(table_data.DatabaseLock());
    BindTableData(table_data);
    // From here a failure unbinds through CloseTable, which also disconnects the cursor and
    // releases or discards the object.
    auto unbind = rtl::OnFailure([this] { CloseTable(); });
    InitFieldDefs();
}

void TZEBLocalCursor::BindTableData(TZEBTableData& table_data) {
    table_data.Repair = RepairOpen;
    // Connected before table_data_ is set. RefreshIndexDefs reads table_data_, so it has to follow
    // the assignment.
    table_data.ConnectCursor(this);
    table_data_ = &table_data;
    Bof = true;
    Eof = false;
    RefreshIndexDefs();
    OpenBlobs = std::make_unique<TZEBOpenBlobList>();
    RecordBitmap = MakeErased<TZEBRecordBitmap>(&table_data);
    PositionCache->Invalidate();
    // Set last, so OpenTable's early return only ever sees a cursor whose binding finished.
    Opened = true;
}

void TZEBLocalCursor::CloseTable() {
    // Every step runs even when one before it failed, so that a failed close
    // (a lost file, a lock that cannot be released) still leaves the cursor
    // closed and unbound instead of half open; the first failure is reported.
    FirstFailure failure;
    if (table_data_ != nullptr) {
        // Open BLOBs name the table: they go first.
        // An edit neither posted nor cancelled must not keep its record locked.
        failure.Run([this] {
            // Runs only while an edit still holds its locks. ReleaseEditLocks needs the table, so
            // this step runs while table_data_ is still set.
            if (edit_table_lock_) ReleaseEditLocks(*table_data_);
        });
        // false closes every open BLOB, not only those opened for writing.
        failure.Run([this] { FreeBlobs(false); });
        // table_data_ is cleared before disconnecting, so the cursor counts as unbound from here
        // even if the steps below fail.
        TZEBTableData* table = std::exchange(table_data_, nullptr);
        // Held for the disconnect and release steps, until the end of this block.
        DatabaseGuard guard(table->DatabaseLock());
        failure.Run([this, table] { table->DisconnectCursor(this); });
        failure.Run([this, table] {
            // A transient table is discarded once no cursor uses it; a stored one is only
            // released.
            if (Transient) {
                table->DiscardIfUnused();
            } else {
                table->ReleaseIfUnused();
            }
        });
    }
    // These resets run after every step above, failed or not; Raise at the end throws the first
    // recorded failure, if there was one.
    Opened = false;
    in_statement_ = false;
    RecordBitmap.reset();
    ScanWalk.reset();
    RecordWindow.reset();
    ForgetKeptLocate();
    FilterExpression.reset();
    FieldDefs.reset();
    // While a projection is active the visible list stays; InitFieldDefs likewise leaves it alone
    // then.
    if (!ProjectionActive) VisibleFieldDefs.reset();
    IndexDefs.reset();
    OpenBlobs.reset();
    ConstraintDefs.reset();
    if (PositionCache) PositionCache->Invalidate();
    failure.Raise();
}

// ---- Definitions --------------------------------------------------------------------------------

void TZEBLocalCursor::InitFieldDefs() {
    if (table_data_ == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    auto fields = std::make_unique<TZEBFieldDefs>();
    // The cursor works on its own copy of the table's definitions, taken again at each
    // InitFieldDefs.
    fields->Assign(table_data_->FieldDefs());
    FieldDefs = std::move(fields);
    // CalcRecordLayout works from FieldDefs, so it follows the assignment.
    CalcRecordLayout();
    if (!ProjectionActive) {
        auto visible = std::make_unique<TZEBFieldDefs>();
        // Without a projection each visible field mirrors a physical one, with FieldNo set to its
        // position. Visible field 2 maps to physical field 2, the mapping ResolveAliases and
        // CopyFieldTo read.
        for (std::int32_t i = 0; i < FieldDefs->GetCount(); ++i) {
            TZEBFieldDef& field = visible->AddFieldDef();
            field.Assign(FieldDefs->GetFieldDef(i));
            field.FieldNo = i;
        }
        VisibleFieldDefs = std::move(visible);
    }
    RefreshConstraintDefs();
}

void TZEBLocalCursor::RefreshIndexDefs() {
    if (table_data_ != nullptr && table_data_->IndexManager() != nullptr) {
        // Under the lock every change to the indexes holds, so that the
        // shared copy is never made from a list half changed, nor made just
        // after a change looked for one to drop.
        DatabaseGuard guard(table_data_->DatabaseLock());
        IndexDefs = std::as_const(*table_data_->IndexManager()).SharedIndexDefs();
    } else {
        // One shared empty list serves every closed cursor and every table without an index
        // manager, so IndexDefs is never null after a refresh.
        static const auto no_indexes = std::make_shared<const TZEBIndexDefs>();
        IndexDefs = no_indexes;
    }
}

void TZEBLocalCursor::RefreshConstraintDefs() {
    // Unlike the index list, this copy is taken without the database lock.
    if (table_data_ != nullptr && table_data_->ConstraintManager() != nullptr) {
        ConstraintDefs = std::as_const(*table_data_->ConstraintManager()).SharedConstraintDefs();
    } else {
        static const auto no_constraints = std::make_shared<const TZEBConstraintDefs>();
        ConstraintDefs = no_constraints;
    }
}

void TZEBLocalCursor::RenameField(std::string_view old_name, std::string_view new_name) {
    if (table_data_ == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    table_data_->RenameField(old_name, new_name);
}

const TZEBIndexDefs& TZEBLocalCursor::GetIndexDefs() {
    // Refreshing first makes the base class return the table's current indexes rather than those
    // of the last refresh.
    RefreshIndexDefs();
    return TZEBCursor::GetIndexDefs();
}

void TZEBLocalCursor::AddIndex(const TZEBIndexDef& index_def) {
    if (table_data_ == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    // A duplicate name is refused here, against the cursor's list, before the table is asked.
    if (IndexDefs && IndexDefs->FindItemByName(index_def.Name()) != nullptr) {
        throw EZEBException(frontend_error::kCreateIndexExists, {index_def.Name()});
    }
    // The table receives a copy of the caller's definition, not the definition itself.
    TZEBIndexDef definition;
    definition.Assign(index_def);
    table_data_->AddIndex(definition, this);
    RefreshIndexDefs();
    RefreshConstraintDefs();
}

void TZEBLocalCursor::DeleteIndex(std::string_view index_name) {
    if (table_data_ == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    // Looked up by name in the cursor's list; the table then deletes by the found ObjectID.
    const TZEBMetaObjectDef* definition =
        IndexDefs ? IndexDefs->FindItemByName(index_name) : nullptr;
    if (definition == nullptr) {
        throw EZEBException(frontend_error::kDeleteIndexNotFound, {std::string(index_name)});
    }
    table_data_->DeleteIndex(definition->ObjectID, this);
    RefreshIndexDefs();
    RefreshConstraintDefs();
}

void TZEBLocalCursor::DeleteAllIndexes() {
    if (table_data_ == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    table_data_->DeleteAllIndexes(this);
    RefreshIndexDefs();
    RefreshConstraintDefs();
}

void TZEBLocalCursor::ResolveAliases(rtl::TStringList& field_names) const {
    if (!FieldDefs || !VisibleFieldDefs) return;
    for (std::int32_t i = 0; i < field_names.Count(); ++i) {
        const std::string& name = field_names[i];
        // Names that are already physical stay. A name found only among the visible fields is
        // replaced: for example, visible "Total" with FieldNo 3 becomes the name of physical field
        // 3.
        if (FieldDefs->IndexOfName(name) >= 0) continue;
        const std::int32_t visible = VisibleFieldDefs->IndexOfName(name);
        if (visible < 0) continue;
        const std::int32_t physical = VisibleFieldDefs->GetFieldDef(visible).FieldNo;
        // A FieldNo outside the physical list leaves the name unchanged.
        if (physical >= 0 && physical < FieldDefs->GetCount()) {
            field_names.SetStrings(i, FieldDefs->GetFieldDef(physical).Name());
        }
    }
}

void TZEBLocalCursor::CreateTemporaryIndex(rtl::TStringList& field_names,
                                           rtl::TStringList& directions, rtl::TStringList& cases,
                                           std::string& index_name, bool& created) {
    if (table_data_ == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    // The caller's own list is rewritten, so the caller sees the resolved names afterwards.
    ResolveAliases(field_names);
    table_data_->CreateTemporaryIndex(*this, field_names, index_name, created, directions, cases);
    RefreshIndexDefs();
}

bool TZEBLocalCursor::FindIndexForFields(rtl::TStringList& field_names,
                                         rtl::TStringList& directions, rtl::TStringList& cases) {
    if (table_data_ == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    ResolveAliases(field_names);
    return table_data_->FindIndexForFields(*this, field_names, directions, cases);
}

void TZEBLocalCursor::SetTemporaryIndex(rtl::TStringList& field_names, rtl::TStringList& directions,
                                        rtl::TStringList& cases) {
    Lock();
    // The table's internal lock covers making the index, selecting it and resetting the record
    // bitmap; OnExit unlocks it on failure too.
    auto unlock = rtl::OnExit([this] { Unlock(); });
    std::string index_name;
    bool created = false;
    CreateTemporaryIndex(field_names, directions, cases, index_name, created);
    SetIndexName(index_name);
    // The number of fields the index was asked for.
    DistinctFieldCount = field_names.Count();
    ResetRecordBitmap();
}

// ---- Copying a field ----------------------------------------------------------------------------

void TZEBLocalCursor::CopyFieldTo(std::int32_t field_no, bool physical, TZEBCursor& destination,
                                  std::int32_t destination_field) {
    // field_no counts in the physical list when physical is set, else in the visible list;
    // destination_field always counts in the destination's visible list.
    const TZEBFieldDefs* source_list = physical ? FieldDefs.get() : VisibleFieldDefs.get();
    const std::int32_t source_count = source_list ? source_list->GetCount() : 0;
    // A missing list counts as zero fields, so every number fails this check.
    if (field_no < 0 || field_no >= source_count) {
        throw EZEBException(frontend_error::kCopyFieldSourceNumberInvalid,
                            {field_no, source_count});
    }
    const std::int32_t destination_count =
        destination.VisibleFieldDefs ? destination.VisibleFieldDefs->GetCount() : 0;
    if (destination_field < 0 || destination_field >= destination_count) {
        throw EZEBException(frontend_error::kCopyFieldTargetNumberInvalid,
                            {destination_field, destination_count});
    }
    // Both records must be there: a cursor without its owner's buffer (or
    // closed under a projection) would be read or written through nothing.
    if (CurrentRecordBuffer == nullptr || destination.CurrentRecordBuffer == nullptr ||
        !FieldDefs || !destination.FieldDefs) {
        throw EZEBException(frontend_error::kRequiredObjectMissing);
    }
    // Visible numbers are mapped to physical ones and then checked again, since a visible FieldNo
    // may point outside the physical list.
    const std::int32_t source_no =
        physical ? field_no : VisibleFieldDefs->GetFieldDef(field_no).FieldNo;
    const std::int32_t target_no =
        destination.VisibleFieldDefs->GetFieldDef(destination_field).FieldNo;
    if (source_no < 0 || source_no >= FieldDefs->GetCount()) {
        throw EZEBException(frontend_error::kCopyFieldSourceNumberInvalid,
                            {source_no, FieldDefs->GetCount()});
    }
    if (target_no < 0 || target_no >= destination.FieldDefs->GetCount()) {
        throw EZEBException(frontend_error::kCopyFieldTargetNumberInvalid,
                            {target_no, destination.FieldDefs->GetCount()});
    }
    const TZEBFieldDef& source = FieldDefs->GetFieldDef(source_no);
    const TZEBFieldDef& target = destination.FieldDefs->GetFieldDef(target_no);
    void* target_buffer = destination.CurrentRecordBuffer;
    // A null source only sets the target's null bit; the target's data bytes stay as they were.
    if (GetBufferBit(source_no, CurrentRecordBuffer)) {
        SetBufferBit(true, target_no, target_buffer);
        return;
    }
    const bool blob = IsBlobStorageType(source.StorageType);
    // Same storage type and size, and not a BLOB: the null bit is cleared and the bytes are copied
    // at each field's offset. For example, two 8-byte fields at offsets 16 and 40 copy 8 bytes
    // from 16 to 40.
    if (source.StorageType == target.StorageType && !blob &&
        source.BufferSize == target.BufferSize) {
        SetBufferBit(false, target_no, target_buffer);
        std::memcpy(static_cast<std::uint8_t*>(target_buffer) + target.BufferOffset,
                    static_cast<const std::uint8_t*>(CurrentRecordBuffer) + source.BufferOffset,
                    static_cast<std::size_t>(source.BufferSize));
        return;
    }
    // BLOB to BLOB goes through the table data of both cursors, so the destination has to be a
    // local cursor with a bound table.
    if (blob && IsBlobStorageType(target.StorageType)) {
        auto* target_cursor = dynamic_cast<TZEBLocalCursor*>(&destination);
        if (table_data_ == nullptr || target_cursor == nullptr ||
            target_cursor->table_data_ == nullptr) {
            throw EZEBException(frontend_error::kRequiredObjectMissing);
        }
        TZEBStoredBlobHead head;
        MemBlock data;
        table_data_->ReadBlobData(this, source_no, CurrentRecordBuffer, head, data);
        // Only what the read loaded goes: the record still holds its value
        // (a join copies one outer row once per partner).
        auto release = rtl::OnExit(
            [this, source_no] { table_data_->ReleaseLoadedBlob(CurrentRecordBuffer, source_no); });
        target_cursor->table_data_->WriteBlobData(target_cursor, target_no, target_buffer, head,
                                                  data.get());
        return;
    }
    // Any other pair goes through a variant, read by the physical number and written by the
    // destination's visible number.
    TZEBVariant value;
    GetFieldValue(value, source_no, true);
    destination.SetFieldValue(value, destination_field, target_buffer, false);
}

// ---- Locks
// ----------------------------------------------------------------------------------------

void TZEBLocalCursor::Lock() {
    if (table_data_ == nullptr) throw EZEBException(frontend_error::kLockWithoutTableData);
    table_data_->Lock();
}

void TZEBLocalCursor::Unlock() {
    if (table_data_ == nullptr) throw EZEBException(frontend_error::kUnlockWithoutTableData);
    table_data_->Unlock();
}

bool TZEBLocalCursor::LockTable(TZEBTableLockType lock_type, std::int32_t tries,
                                std::int32_t delay_ms, bool option) {
    if (table_data_ == nullptr) throw EZEBException(frontend_error::kLockTableWithoutSession);
    // Parked statements of the name let go first, since their open table could keep an exclusive
    // lock from being granted.
    if (lock_type == TZEBTableLockType::Exclusive) kept_tables::LetGo(TableName);
    // The table takes option before delay and tries, an order different from this method's
    // parameters.
    return table_data_->LockTable(SessionId(), lock_type, option,
                                  static_cast<std::uint32_t>(delay_ms), tries);
}

bool TZEBLocalCursor::UnlockTable(TZEBTableLockType lock_type, bool option) {
    if (table_data_ == nullptr) throw EZEBException(frontend_error::kUnlockTableWithoutSession);
    return table_data_->UnlockTable(SessionId(), lock_type, option);
}

void TZEBLocalCursor::VisitRecords(const TZEBRecordVisitor& visitor) {
    if (table_data_ == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    // The session id is passed so the visit covers the records as seen by this cursor's session.
    table_data_->VisitRecords(SessionId(), visitor);
}

}  // namespace zeb
