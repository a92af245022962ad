// TZEBDataSet: cursor handling, database flags, record buffers, navigation,
// bookmarks, record count and number, provider support.

#include "engine/frontend/components/dataset.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "engine/core/data_types.h"
#include "engine/core/first_failure.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/record_id.h"
#include "engine/core/session.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/components/table_definitions.h"
#include "engine/frontend/local/local_session.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

[[noreturn]] void NilPointer(std::int32_t code) {
    throw EZEBException(code, "Nil pointer occured");
}

int ClampToInt(std::int64_t value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// The cursor's position, restored when the scope ends.
class SavedPosition {
  public:
    explicit SavedPosition(TZEBCursor& cursor)
        : cursor_(cursor), position_(cursor.SavePosition()), buffer_(cursor.CurrentRecordBuffer) {}
    ~SavedPosition() {
        cursor_.RestorePosition(position_);
        cursor_.FreePosition(position_);
        cursor_.CurrentRecordBuffer = buffer_;
    }
    SavedPosition(const SavedPosition&) = delete;
    SavedPosition& operator=(const SavedPosition&) = delete;

  private:
    TZEBCursor& cursor_;
    void* position_;
    void* buffer_;
};

}  // namespace

// ---- Construction -----------------------------------------------------------------------

TZEBDataSet::TZEBDataSet(TZEBComponent* owner)
    : db::TDataSet(owner), index_defs_(this), adv_index_defs_(this), restructure_index_defs_(this) {
    InsertIntoOwner();
}

TZEBDataSet::~TZEBDataSet() {
    db::TDataSet::Destroying();
    SendRemoveNotifications();
    FreeEditCopy();
    FreeKeyBuffers();
    FreeSpareRecordBuffers();
    try {
        DestroyHandle();
    } catch (...) {
    }
    // A close that failed half-way may leave reasons behind; the database
    // must not keep a pointer to this dataset.
    try {
        ReleaseDatabase(true);
    } catch (...) {
    }
}

std::string TZEBDataSet::CurrentVersion() const {
    return std::string(kCurrentVersionText);
}

TZEBCursor& TZEBDataSet::CheckCursor(std::int32_t code) const {
    if (cursor_ == nullptr) NilPointer(code);
    return *cursor_;
}

std::int32_t TZEBDataSet::RecordIdOffset() const {
    return cursor_ != nullptr ? cursor_->RecordDataSize : 0;
}

// ---- Properties -------------------------------------------------------------------------

void TZEBDataSet::SetDatabaseName(std::string_view value) {
    if (Loading()) {
        database_name_ = std::string(value);
        in_memory_ = rtl::SameText(database_name_, kMemoryDatabaseName);
        return;
    }
    if (database_name_ == value) return;
    CheckInactive();
    if (database_ != nullptr)
        db::DatabaseError("Cannot perform this operation on an open database", Name());
    database_name_ = std::string(value);
    in_memory_ = rtl::SameText(database_name_, kMemoryDatabaseName);
    DataEvent(db::TDataEvent::dePropertyChange);
}

void TZEBDataSet::SetSessionName(std::string_view name) {
    CheckInactive();
    session_name_ = std::string(name);
    DataEvent(db::TDataEvent::dePropertyChange);
}

void TZEBDataSet::SetInMemory(bool value) {
    CheckInactive();
    in_memory_ = value;
    if (value) database_name_ = std::string(kMemoryDatabaseName);
}

void TZEBDataSet::SetReadOnly(bool value) {
    CheckInactive();
    read_only_ = value;
}

// ---- Database flags ---------------------------------------------------------------------

TZEBDatabase& TZEBDataSet::OpenDatabase() {
    TZEBSession& session = Sessions().GetSession(session_name_);
    return session.OpenDatabase(database_name_, Owner());
}

void TZEBDataSet::CloseDatabase(TZEBDatabase& database) {
    if (database.Session() != nullptr) database.Session()->CloseDatabase(database);
}

void TZEBDataSet::SessionPreCheck() {
    if (session_name_.empty() || database_name_.empty()) return;
    TZEBSessionList& list = Sessions();
    TZEBSession* named = list.FindSession(session_name_);
    if (named == nullptr || named->FindDatabase(database_name_) != nullptr) return;
    TZEBSession* fallback = list.GetDefaultSession();
    if (fallback == nullptr || fallback == named) return;
    if (TZEBDatabase* database = fallback->FindDatabase(database_name_)) {
        // A database put on a form before its session existed moves to the
        // session its own SessionName names.
        database->BindSession(true);
    }
}

void TZEBDataSet::SetDBFlag(int flag, bool value) {
    if (flag < 0 || flag > 15) return;
    const auto bit = static_cast<std::uint16_t>(1u << flag);
    if (value) {
        if ((db_flags_ & bit) != 0) return;
        if (db_flags_ == 0) {
            SessionPreCheck();
            TZEBDatabase& database = OpenDatabase();
            database_ = &database;
            database.AddDataSet(*this);
        }
        db_flags_ = static_cast<std::uint16_t>(db_flags_ | bit);
        return;
    }
    if ((db_flags_ & bit) == 0) return;
    db_flags_ = static_cast<std::uint16_t>(db_flags_ & ~bit);
    if (db_flags_ == 0) ReleaseDatabase(!closing_for_database_);
}

void TZEBDataSet::ReleaseDatabase(bool close_database) {
    db_flags_ = 0;
    TZEBDatabase* database = std::exchange(database_, nullptr);
    if (database == nullptr) return;
    TZEBSession* session = database->Session();
    if (session == nullptr) {
        database->RemoveDataSet(*this);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(Sessions().SessionLock());
    database->RemoveDataSet(*this);
    // A database that is closing its datasets drops every reference itself;
    // letting it go from here would free it under its own Close.
    if (close_database) {
        try {
            session->CloseDatabase(*database);
        } catch (...) {
            if (!IsDestroying()) throw;
        }
    }
}

void TZEBDataSet::CloseForDatabase() {
    closing_for_database_ = true;
    // The dataset leaves the closing database also when its own close fails.
    auto leave = rtl::OnExit([this] {
        closing_for_database_ = false;
        try {
            ReleaseDatabase(false);
        } catch (...) {
        }
    });
    Disconnect();
}

void TZEBDataSet::Disconnect() {
    Close();
}

// ---- Cursor -----------------------------------------------------------------------------

void TZEBDataSet::SetHandedCursor(TZEBCursor* cursor) {
    CheckInactive();
    handed_cursor_ = cursor;
}

void TZEBDataSet::OpenCursor(bool info_query) {
    if (database_name_.empty()) db::DatabaseError("DatabaseName property is blank", Name());
    // Definitions read from the table as it opens are not the user's changes.
    const TDefsReadScope reading(*this);
    SetDBFlag(kDBFlagOpen, true);
    if (cursor_ == nullptr) {
        if (handed_cursor_ != nullptr) {
            cursor_ = handed_cursor_;
        } else {
            owned_cursor_ = CreateHandle();
            // A query's CreateHandle hands over the processor's cursor instead.
            cursor_ = owned_cursor_ ? owned_cursor_.get() : handed_cursor_;
        }
    }
    if (cursor_ == nullptr) throw EZEBException(frontend_error::kCursorNotCreated);
    db::TDataSet::OpenCursor(info_query);
}

void TZEBDataSet::CloseCursor() {
    if (cursor_ != nullptr && cursor_->OpenBlobs && !cursor_->OpenBlobs->empty()) {
        // Streams still open lose their engine streams before the record
        // buffers go; without a record nothing is stored.
        cursor_->CurrentRecordBuffer = nullptr;
        try {
            cursor_->FreeBlobs(false);
        } catch (...) {
            // The table's close releases what is left.
        }
    }
    // A result the next run hands again keeps its record buffers for it.
    keep_spare_records_ = cursor_ != nullptr && ResultKeptAcrossClose();
    auto stop_keeping = rtl::OnExit([this] { keep_spare_records_ = false; });
    // Every step runs, whatever an earlier one raised; the first failure is
    // the one reported.
    FirstFailure failure;
    failure.Run([this] { db::TDataSet::CloseCursor(); });
    failure.Run([this] { DestroyHandle(); });
    failure.Run([this] { SetDBFlag(kDBFlagOpen, false); });
    failure.Raise();
}

void TZEBDataSet::DestroyHandle() {
    defs_read_from_ = nullptr;
    ForgetRun();
    TZEBCursor* cursor = std::exchange(cursor_, nullptr);
    const bool handed = cursor != nullptr && cursor == handed_cursor_;
    handed_cursor_ = nullptr;
    // A handed cursor stays with whoever handed it (a projection keeps its own).
    if (handed || !owned_cursor_) return;
    std::unique_ptr<TZEBCursor> owned = std::move(owned_cursor_);
    owned->ProjectionActive = false;
    // The cursor goes also when its table fails to close.
    if (owned->Opened) owned->CloseTable();
}

void TZEBDataSet::SetCalcAreaSize() {
    if (cursor_ == nullptr) return;
    SetCalcFieldsOffset(cursor_->RecordDataSize + kDataSetBookmarkSize);
    // The buffers the cursor allocates carry the calculated fields behind the
    // record id and flag.
    cursor_->RecordBufferSize = cursor_->RecordDataSize + kDataSetBookmarkSize + CalcFieldsSize();
}

void TZEBDataSet::InternalInitFieldDefs() {
    if (cursor_ == nullptr) {
        FieldDefs().Clear();
        return;
    }
    if (cursor_ == std::exchange(defs_cursor_, nullptr) && ResultHandedAgain() &&
        engine_field_defs_.GetCount() > 0) {
        SetCalcAreaSize();
        // Built from the same engine definitions they would come out as
        // they stand, unless someone changed them since.
        if (FieldDefsAsOpened()) {
            defs_found_as_opened_ = true;
            return;
        }
        FieldDefs().Clear();
        EngineDefsToFieldDefs(engine_field_defs_, cursor_->ConstraintDefs.get(), FieldDefs());
        return;
    }
    if (cursor_ == std::exchange(defs_read_from_, nullptr) && !cursor_->ProjectionActive &&
        cursor_->VisibleFieldDefs) {
        // Read from this very cursor a moment ago, before it showed any
        // projection: building them again would give the same definitions.
        SetCalcAreaSize();
        engine_field_defs_.Clear();
        engine_field_defs_.Assign(*cursor_->VisibleFieldDefs);
        return;
    }
    FieldDefs().Clear();
    cursor_->InitFieldDefs();
    SetCalcAreaSize();
    engine_field_defs_.Clear();
    if (cursor_->VisibleFieldDefs) engine_field_defs_.Assign(*cursor_->VisibleFieldDefs);
    EngineDefsToFieldDefs(engine_field_defs_, cursor_->ConstraintDefs.get(), FieldDefs());
    EngineDefsToAdvFieldDefs(engine_field_defs_, cursor_->ConstraintDefs.get(), adv_field_defs_,
                             cursor_->ProjectionActive);
    restructure_field_defs_.Assign(adv_field_defs_);
}

void TZEBDataSet::InternalOpen() {
    CheckCursor(frontend_error::kOpenWithoutCursor);
    if (cursor_ != std::exchange(direct_kept_cursor_, nullptr) || !ResultHandedAgain() ||
        result_runs_ != direct_kept_run_ + 1)
        ForgetDirectFields();
    ForgetLookupAnswers();
    SetBookmarkSize(kDataSetBookmarkSize);
    FieldDefs().SetUpdated(false);
    defs_found_as_opened_ = false;
    InternalInitFieldDefs();
    FieldDefs().SetUpdated(true);

    RebuildIndexKeyList();
    FreeEditCopy();
    for (const auto& def : FieldDefs()) {
        if (def->DataType() == db::TFieldType::ftGuid) def->SetSize(38);
    }
    // The fields of the last open serve again when the definitions are the
    // ones they were made from (a kept result opened anew). Found the same
    // while they were built, nothing has changed them since.
    const bool found_same = std::exchange(defs_found_as_opened_, false);
    const bool same_defs = IsHandedCursor() && (found_same || FieldDefsAsOpened());
    if (IsHandedCursor()) {
        // Definitions found the same are noted already.
        if (!same_defs) NoteOpenedFieldDefs();
    } else {
        opened_field_defs_.clear();
    }
    if (!same_defs || !DefaultFields()) DropSetAsideFields();
    // Fields taken back come bound to the definitions they match.
    bool bound = false;
    if (DefaultFields()) {
        bound = TakeBackDefaultFields(same_defs);
        if (!bound) CreateFields();
    }
    if (!bound) BindFields(true);
    SetCalcAreaSize();
    if (Filtered()) {
        InstallFilters();
    } else {
        RemoveFilters();
    }
    AllocKeyBuffers();
    ResetCursorRange();
    PrepareCursor();
}

void TZEBDataSet::RebuildIndexKeyList() {
    TZEBCursor& cursor = CheckCursor(frontend_error::kOpenWithoutCursor);
    index_field_numbers_.clear();
    if (cursor.IndexID == -1) return;
    const TZEBIndexDefs& indexes = cursor.GetIndexDefs();
    const auto* index = static_cast<const TZEBIndexDef*>(indexes.FindItemByName(cursor.IndexName));
    if (index == nullptr)
        throw EZEBException(frontend_error::kIndexForKeyListNotFound, {cursor.IndexName});
    for (std::int32_t i = 0; i < index->GetColumnCount(); ++i) {
        const std::string& name = index->GetColumn(i).FieldName;
        const std::int32_t position = cursor.FieldDefs ? cursor.FieldDefs->IndexOfName(name) : -1;
        index_field_numbers_.push_back(position + 1);
    }
}

void TZEBDataSet::InternalClose() {
    ForgetRun();
    // A result the next run hands again: asked once, nothing below changes it.
    const bool kept = cursor_ != nullptr && ResultKeptAcrossClose();
    if (kept) {
        direct_kept_cursor_ = cursor_;
        direct_kept_run_ = result_runs_;
    } else {
        ForgetDirectFields();
    }
    ForgetLookupAnswers();
    FreeEditCopy();
    // The next run of a kept result opens with key buffers of the same size.
    if (kept) {
        current_key_buffer_ = nullptr;
    } else {
        FreeKeyBuffers();
    }
    filter_buffer_ = nullptr;
    BindFields(false);
    if (DefaultFields()) {
        if (kept) {
            SetAsideDefaultFields();
        } else {
            DestroyFields();
        }
    }
    if (kept) {
        defs_cursor_ = cursor_;
    } else {
        defs_cursor_ = nullptr;
        engine_field_defs_.Clear();
        adv_field_defs_.Clear();
        restructure_field_defs_.Clear();
    }
    engine_index_defs_.Clear();
    engine_constraint_defs_.Clear();
    adv_index_defs_.Clear();
    restructure_index_defs_.Clear();
    index_field_numbers_.clear();
    // The advanced definitions are gone: the next Update of the closed
    // dataset reads them again instead of answering from the emptied lists.
    FieldDefs().SetUpdated(false);
}

void TZEBDataSet::NoteOpenedFieldDefs() {
    const db::TFieldDefs& defs = FieldDefs();
    opened_field_defs_.resize(static_cast<std::size_t>(defs.Count()));
    std::size_t i = 0;
    for (const auto& def : defs) {
        OpenedFieldDef& noted = opened_field_defs_[i++];
        // Assigned in place: the names' buffers serve from open to open.
        noted.name.assign(def->Name());
        noted.type = def->DataType();
        noted.size = def->Size();
        noted.attributes = def->Attributes();
        noted.precision = def->Precision();
        noted.internal_calc = def->InternalCalcField();
    }
}

bool TZEBDataSet::FieldDefsAsOpened() const {
    const db::TFieldDefs& defs = FieldDefs();
    if (opened_field_defs_.empty() ||
        static_cast<std::size_t>(defs.Count()) != opened_field_defs_.size())
        return false;
    std::size_t i = 0;
    for (const auto& def : defs) {
        const OpenedFieldDef& noted = opened_field_defs_[i];
        ++i;
        if (def->FieldNo() != static_cast<int>(i) || def->Name() != noted.name ||
            def->DataType() != noted.type || def->Size() != noted.size ||
            def->Attributes() != noted.attributes || def->Precision() != noted.precision ||
            def->InternalCalcField() != noted.internal_calc)
            return false;
    }
    return true;
}

void TZEBDataSet::SetActive(bool value) {
    if (!value && cursor_ != nullptr &&
        (State() == db::TDataSetState::dsEdit || State() == db::TDataSetState::dsInsert)) {
        // The pending change is dropped at cursor level (locks, BLOB copies)
        // before the buffers go.
        const bool inserting = State() == db::TDataSetState::dsInsert;
        FreeEditCopy();
        cursor_->CurrentRecordBuffer = GetActiveRecordBuffer();
        cursor_->OldRecordBuffer = nullptr;
        cursor_->Cancel(inserting);
    }
    db::TDataSet::SetActive(value);
}

bool TZEBDataSet::GetCanModify() {
    return db::TDataSet::GetCanModify() && !read_only_;
}

void TZEBDataSet::ResetCursorRange() {
    CheckCursor(frontend_error::kCancelRangeWithoutCursor).CancelRange();
}

// ---- Key buffers ------------------------------------------------------------------------

void TZEBDataSet::AllocKeyBuffers() {
    TZEBCursor& cursor = CheckCursor(frontend_error::kAllocKeyBuffersWithoutCursor);
    // The cursor initialises a key buffer as a whole record buffer (its
    // InitRecord clears RecordBufferSize bytes), which is longer than a key
    // buffer by the flag byte and the calculated fields: the room for that
    // guards against a write past the block.
    const std::int64_t size =
        std::max<std::int64_t>(std::max(cursor.KeyBufferSize, cursor.RecordBufferSize), 1);
    const std::int32_t fields = cursor.FieldDefs ? cursor.FieldDefs->GetCount() : 0;
    if (key_buffer_size_ == size && key_buffers_[0] != nullptr) {
        // Kept over the close of a kept result: cleared as new ones are,
        // unless they still stand as this cursor cleared them.
        current_key_buffer_ = nullptr;
        if (key_buffers_clean_ && key_buffers_cursor_ == &cursor && key_buffers_fields_ == fields)
            return;
        for (void* buffer : key_buffers_) {
            std::memset(buffer, 0, static_cast<std::size_t>(size));
            cursor.InitKeyBuffer(buffer);
        }
        NoteKeyBuffersClean(cursor, fields);
        return;
    }
    FreeKeyBuffers();
    auto free_made = rtl::OnFailure([this] { FreeKeyBuffers(); });
    for (void*& buffer : key_buffers_) {
        buffer = MemoryManager().AllocMem(size);
        cursor.InitKeyBuffer(buffer);
    }
    key_buffer_size_ = size;
    NoteKeyBuffersClean(cursor, fields);
    free_made.Dismiss();
}

void TZEBDataSet::NoteKeyBuffersClean(const TZEBCursor& cursor, std::int32_t fields) noexcept {
    key_buffers_clean_ = true;
    key_buffers_cursor_ = &cursor;
    key_buffers_fields_ = fields;
}

void TZEBDataSet::FreeKeyBuffers() noexcept {
    current_key_buffer_ = nullptr;
    key_buffer_size_ = 0;
    key_buffers_clean_ = false;
    key_buffers_cursor_ = nullptr;
    for (void*& buffer : key_buffers_) {
        if (buffer == nullptr) continue;
        try {
            MemoryManager().FreeAndNillMem(buffer);
        } catch (...) {
            // A damaged guard word is reported by the memory manager's
            // counters; the buffer is gone either way.
            buffer = nullptr;
        }
    }
}

void TZEBDataSet::InitKeyBuffer(void* buffer) {
    CheckCursor(frontend_error::kInitKeyBufferWithoutCursor).InitKeyBuffer(buffer);
}

// ---- Record buffers ---------------------------------------------------------------------

std::byte* TZEBDataSet::AllocRecordBuffer() {
    TZEBCursor& cursor = CheckCursor(frontend_error::kAllocRecordBufferWithoutCursor);
    if (!spare_record_buffers_.empty()) {
        if (spare_record_size_ == cursor.RecordBufferSize) {
            void* buffer = spare_record_buffers_.back();
            spare_record_buffers_.pop_back();
            // As the memory manager hands out a new block: cleared.
            std::memset(buffer, 0, static_cast<std::size_t>(spare_record_size_));
            return static_cast<std::byte*>(buffer);
        }
        FreeSpareRecordBuffers();
    }
    return static_cast<std::byte*>(cursor.AllocRecordBuffer());
}

void TZEBDataSet::FreeSpareRecordBuffers() noexcept {
    for (void*& buffer : spare_record_buffers_) {
        try {
            MemoryManager().FreeAndNillMem(buffer);
        } catch (...) {
            // A damaged guard word is reported by the memory manager's
            // counters; the buffer is gone either way.
        }
    }
    spare_record_buffers_.clear();
}

void TZEBDataSet::FreeRecordBuffer(std::byte*& buffer) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kFreeRecordBufferWithoutCursor);
    void* block = buffer;
    buffer = nullptr;
    if (filter_buffer_ == block) filter_buffer_ = nullptr;
    if (posted_record_ == static_cast<std::byte*>(block)) posted_record_ = nullptr;
    // The cursor must not reach a freed buffer later (closing a BLOB stream
    // stores into its current buffer).
    if (cursor.CurrentRecordBuffer == block) cursor.CurrentRecordBuffer = nullptr;
    if (cursor.OldRecordBuffer == block) cursor.OldRecordBuffer = nullptr;
    // A window of a few buffers is all a dataset without controls holds.
    constexpr std::size_t kMostSpare = 4;
    if (keep_spare_records_ && block != nullptr && cursor.RecordBufferSize > 0 &&
        spare_record_buffers_.size() < kMostSpare) {
        if (spare_record_buffers_.empty()) {
            spare_record_size_ = cursor.RecordBufferSize;
            // Room made now, so that parking a buffer cannot fail.
            try {
                spare_record_buffers_.reserve(kMostSpare);
            } catch (const std::bad_alloc&) {
            }
        }
        if (spare_record_size_ == cursor.RecordBufferSize &&
            spare_record_buffers_.size() < spare_record_buffers_.capacity()) {
            spare_record_buffers_.push_back(block);
            return;
        }
    }
    cursor.FreeRecordBuffer(block);
}

int TZEBDataSet::GetRecordSize() {
    return CheckCursor(frontend_error::kRecordSizeWithoutCursor).RecordDataSize;
}

void TZEBDataSet::InternalInitRecord(std::byte* buffer) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kInitRecordWithoutCursor);
    // Clearing the fields of an edited record must keep its id and flag.
    std::byte trailer[kDataSetBookmarkSize];
    const std::int32_t offset = RecordIdOffset();
    std::memcpy(trailer, buffer + offset, sizeof trailer);
    cursor.InitRecord(buffer, true);
    std::memcpy(buffer + offset, trailer, sizeof trailer);
}

void TZEBDataSet::InitRecord(std::byte* buffer) {
    db::TDataSet::InitRecord(buffer);
    StoreRecordId(buffer + RecordIdOffset(), TZEBRecordID{-1, 0xFFFF});
}

void TZEBDataSet::ClearCalcFields(std::byte* buffer) {
    if (buffer == nullptr) NilPointer(frontend_error::kRecordBufferMissing);
    if (cursor_ == nullptr) NilPointer(frontend_error::kClearCalcFieldsWithoutCursor);
    if (CalcFieldsSize() > 0)
        std::memset(buffer + CalcFieldsOffset(), 0, static_cast<std::size_t>(CalcFieldsSize()));
}

std::byte* TZEBDataSet::GetActiveRecordBuffer() {
    switch (State()) {
        case db::TDataSetState::dsSetKey:
            return static_cast<std::byte*>(current_key_buffer_);
        case db::TDataSetState::dsOldValue:
            return EditCopy();
        default:
            return db::TDataSet::GetActiveRecordBuffer();
    }
}

db::TGetResult TZEBDataSet::GetRecord(std::byte* buffer, db::TGetMode mode, bool do_check) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kGetRecordWithoutCursor);
    if (mode != db::TGetMode::gmNext) ForgetRun();
    // The read that follows an insert (the dataset's resync) finds the
    // record where it was posted from, the one that follows a Locate where
    // the locate read it. Anything else forgets that buffer.
    const bool found = std::exchange(posted_found_, false);
    if (std::byte* posted = std::exchange(posted_record_, nullptr);
        posted != nullptr && (posted != buffer || found) && mode == db::TGetMode::gmCurrent &&
        !cursor.Bof && !cursor.Eof && cursor.CurrentRecordID == posted_record_id_ &&
        (found || !cursor.IsSubsetActive())) {
        if (posted != buffer)
            std::memcpy(buffer, posted, static_cast<std::size_t>(cursor.RecordBufferSize));
        cursor.CurrentRecordBuffer = buffer;
        StoreRecordId(buffer + RecordIdOffset(), cursor.CurrentRecordID);
        SetBookmarkFlag(buffer, db::TBookmarkFlag::bfCurrent);
        ClearCalcFields(buffer);
        GetCalcFields(buffer);
        return db::TGetResult::grOK;
    }
    cursor.CurrentRecordBuffer = buffer;
    db::TGetResult result = db::TGetResult::grError;
    // Only a forward step with a run at hand, or the second of two forward
    // steps from a row, asks for one.
    if (mode != db::TGetMode::gmNext || (run_count_ == 0 && (!run_forward_ || cursor.Bof)) ||
        !StepFromRun(cursor, buffer, result)) {
        const bool from_row = !cursor.Bof;
        result = cursor.GetRecord(mode);
        run_forward_ = mode == db::TGetMode::gmNext && from_row && result == db::TGetResult::grOK;
    }
    if (result == db::TGetResult::grOK) {
        StoreRecordId(buffer + RecordIdOffset(), cursor.CurrentRecordID);
        SetBookmarkFlag(buffer, db::TBookmarkFlag::bfCurrent);
        ClearCalcFields(buffer);
        GetCalcFields(buffer);
    } else if (result == db::TGetResult::grError && do_check) {
        throw EZEBException(frontend_error::kRecordNotRetrieved);
    }
    return result;
}

bool TZEBDataSet::StepFromRun(TZEBCursor& cursor, std::byte* buffer, db::TGetResult& result) {
    bool holds = false;
    if (run_count_ > 0) {
        // The run holds while nothing moved the cursor off the row the last
        // step handed out, changed its order or subset, or changed the table.
        std::uint64_t records = 0;
        std::uint64_t shared = 0;
        holds = !cursor.Bof && !cursor.Eof && cursor.IndexID == -1 && !cursor.IsSubsetActive() &&
                cursor.CurrentRecordID == run_ids_[static_cast<std::size_t>(run_at_ - 1)] &&
                cursor.RecordSetStamp(records, shared) && records == run_records_stamp_ &&
                shared == run_shared_stamp_;
        if (holds && run_at_ < run_count_) {
            const auto at = static_cast<std::size_t>(run_at_++);
            const auto size = static_cast<std::size_t>(run_record_size_);
            std::memcpy(buffer, run_records_.data() + at * size, size);
            cursor.CurrentRecordID = run_ids_[at];
            result = db::TGetResult::grOK;
            return true;
        }
        if (holds && run_ends_records_) {
            // The ordinary step from the last record answers EOF and leaves
            // the cursor where it stands.
            result = db::TGetResult::grEOF;
            return true;
        }
    }
    // Reads that step from the start and once more are not charged for a
    // run: a point lookup reads one row and asks for the next only to find
    // the end.
    const bool take = (holds || run_forward_) && !cursor.Bof;
    ForgetRun();
    if (!take) return false;
    // Room for a few dozen rows: a result read front to back is read in a
    // few copies, and a large one is never held twice over.
    constexpr std::int32_t kRunBytes = 32768;
    const std::int32_t most = std::clamp(kRunBytes / std::max(cursor.RecordDataSize, 1), 2, 1024);
    std::int32_t size = 0;
    bool ends_records = false;
    const std::int32_t count =
        cursor.TakeForwardRun(run_records_, run_ids_, size, most, ends_records);
    if (count <= 0) {
        if (!ends_records) return false;
        result = db::TGetResult::grEOF;
        return true;
    }
    // The run's rows are copied into record buffers of the cursor's size.
    if (size <= 0 || size > cursor.RecordDataSize ||
        run_ids_.size() < static_cast<std::size_t>(count) ||
        run_records_.size() < static_cast<std::size_t>(count) * static_cast<std::size_t>(size))
        throw EZEBException(frontend_error::kRecordNotRetrieved);
    std::memcpy(buffer, run_records_.data(), static_cast<std::size_t>(size));
    result = db::TGetResult::grOK;
    std::uint64_t records = 0;
    std::uint64_t shared = 0;
    // Without stamps nothing more is handed out: each step reads its own row.
    if (!cursor.RecordSetStamp(records, shared)) return true;
    run_record_size_ = size;
    run_count_ = count;
    run_at_ = 1;
    run_ends_records_ = ends_records;
    run_records_stamp_ = records;
    run_shared_stamp_ = shared;
    return true;
}

bool TZEBDataSet::WalksRows() const {
    return cursor_ != nullptr && State() == db::TDataSetState::dsBrowse && !IsEmpty() &&
           !Filtered() && CalcFieldsSize() == 0 && ActiveBuffer() != nullptr;
}

void TZEBDataSet::WalkFromStart() {
    walk_count_ = 0;
    walk_at_ = 0;
    walk_past_first_ = false;
    walk_ended_ = false;
    CheckCursor(frontend_error::kFirstWithoutCursor).First();
}

bool TZEBDataSet::WalkToNextRow() {
    // The dataset's own read of a row (GetRecord's, without the calculated
    // fields a walk never has): the record, its id and its bookmark flag, so
    // that a BLOB a computed value reads finds its record.
    TZEBCursor& cursor = CheckCursor(frontend_error::kGetRecordWithoutCursor);
    posted_found_ = false;
    posted_record_ = nullptr;
    std::byte* const buffer = ActiveBuffer();
    cursor.CurrentRecordBuffer = buffer;
    if (walk_at_ < walk_count_) {
        // A row of the run taken with the last step: the cursor is set on it
        // as its own step would have set it.
        if (buffer == nullptr) NilPointer(frontend_error::kRecordBufferMissing);
        const auto at = static_cast<std::size_t>(walk_at_++);
        const auto size = static_cast<std::size_t>(walk_record_size_);
        std::memcpy(buffer, walk_records_.data() + at * size, size);
        cursor.CurrentRecordID = walk_ids_[at];
        const std::int32_t offset = RecordIdOffset();
        StoreRecordId(buffer + offset, cursor.CurrentRecordID);
        buffer[offset + kRecordIdSize] = static_cast<std::byte>(db::TBookmarkFlag::bfCurrent);
        return true;
    }
    walk_count_ = 0;
    walk_at_ = 0;
    // Where the first step knew its row to be the last, the end is where
    // that step left the cursor, as a step finding nothing further leaves it.
    if (walk_ended_) return false;
    const bool first = !walk_past_first_;
    cursor.AsksWhetherFirstRowIsLast = first;
    cursor.FirstRowIsLast = false;
    const db::TGetResult result = cursor.GetRecord(db::TGetMode::gmNext);
    cursor.AsksWhetherFirstRowIsLast = false;
    if (result == db::TGetResult::grOK) {
        if (buffer == nullptr) NilPointer(frontend_error::kRecordBufferMissing);
        const std::int32_t offset = RecordIdOffset();
        StoreRecordId(buffer + offset, cursor.CurrentRecordID);
        buffer[offset + kRecordIdSize] = static_cast<std::byte>(db::TBookmarkFlag::bfCurrent);
        // The rows the next steps would read, taken now under one check that
        // nothing changed; the cursor stays on this row until they are handed out.
        // The first step from the start reads nothing ahead (a walk of one
        // row, a point lookup, is not charged for asking).
        if (walk_past_first_) {
            const TZEBRecordID here = cursor.CurrentRecordID;
            walk_count_ = cursor.TakeNextRows(walk_records_, walk_ids_, walk_record_size_);
            cursor.CurrentRecordID = here;
        }
        walk_ended_ = first && cursor.FirstRowIsLast;
        walk_past_first_ = true;
        return true;
    }
    if (result == db::TGetResult::grError) throw EZEBException(frontend_error::kRecordNotRetrieved);
    return false;
}

bool TZEBDataSet::GetCurrentRecord(std::byte* buffer) {
    if (cursor_ == nullptr || IsEmpty() || State() == db::TDataSetState::dsInactive) return false;
    std::byte* active = ActiveBuffer();
    if (active == nullptr || GetBookmarkFlag(active) != db::TBookmarkFlag::bfCurrent) return false;
    UpdateCursorPos();
    cursor_->CurrentRecordBuffer = buffer;
    return cursor_->GetRecord(db::TGetMode::gmCurrent) == db::TGetResult::grOK;
}

void TZEBDataSet::InternalFirst() {
    CheckCursor(frontend_error::kFirstWithoutCursor).First();
}

void TZEBDataSet::InternalLast() {
    CheckCursor(frontend_error::kLastWithoutCursor).Last();
}

// ---- Bookmarks --------------------------------------------------------------------------

db::TBookmarkFlag TZEBDataSet::GetBookmarkFlag(const std::byte* buffer) {
    if (buffer == nullptr) NilPointer(frontend_error::kGetBookmarkFlagWithoutBuffer);
    if (cursor_ == nullptr) NilPointer(frontend_error::kGetBookmarkFlagWithoutCursor);
    const auto value = static_cast<std::uint8_t>(buffer[RecordIdOffset() + kRecordIdSize]);
    return value <= 3 ? static_cast<db::TBookmarkFlag>(value) : db::TBookmarkFlag::bfCurrent;
}

void TZEBDataSet::SetBookmarkFlag(std::byte* buffer, db::TBookmarkFlag flag) {
    if (cursor_ == nullptr) NilPointer(frontend_error::kSetBookmarkFlagWithoutCursor);
    if (buffer == nullptr) return;
    buffer[RecordIdOffset() + kRecordIdSize] = static_cast<std::byte>(flag);
}

void TZEBDataSet::GetBookmarkData(const std::byte* buffer, std::byte* data) {
    if (buffer == nullptr) NilPointer(frontend_error::kGetBookmarkDataWithoutBuffer);
    if (data == nullptr) NilPointer(frontend_error::kGetBookmarkDataWithoutTarget);
    if (cursor_ == nullptr) NilPointer(frontend_error::kGetBookmarkDataWithoutCursor);
    std::memcpy(data, buffer + RecordIdOffset(), kRecordIdSize);
    data[kRecordIdSize] = std::byte{0};
}

void TZEBDataSet::SetBookmarkData(std::byte* buffer, const std::byte* data) {
    if (cursor_ == nullptr) NilPointer(frontend_error::kSetBookmarkDataWithoutCursor);
    if (buffer == nullptr || data == nullptr)
        NilPointer(frontend_error::kSetBookmarkDataWithoutBuffer);
    std::memcpy(buffer + RecordIdOffset(), data, kRecordIdSize);
}

void TZEBDataSet::InternalGotoBookmark(const std::byte* bookmark) {
    if (bookmark == nullptr) NilPointer(frontend_error::kGotoBookmarkWithoutBookmark);
    TZEBCursor& cursor = CheckCursor(frontend_error::kGotoBookmarkWithoutCursor);
    cursor.CurrentRecordID = LoadRecordId(bookmark);
    cursor.Bof = false;
    cursor.Eof = false;
}

void TZEBDataSet::InternalSetToRecord(std::byte* buffer) {
    if (cursor_ == nullptr) NilPointer(frontend_error::kSetToRecordWithoutCursor);
    if (buffer == nullptr) NilPointer(frontend_error::kSetToRecordWithoutBuffer);
    InternalGotoBookmark(buffer + RecordIdOffset());
}

int TZEBDataSet::CompareBookmarks(const db::TBookmark& a, const db::TBookmark& b) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kCompareBookmarksWithoutCursor);
    if (a.empty() && b.empty()) return 0;
    if (a.empty()) return 1;
    if (b.empty()) return -1;
    // A bookmark of another dataset or a truncated one would be read past its end.
    if (a.size() < kRecordIdSize || b.size() < kRecordIdSize)
        db::DatabaseError(db::msg::kBookmarkInvalid, Name());
    std::int64_t positions[2] = {-1, -1};
    {
        SavedPosition saved(cursor);
        std::byte* buffer = AllocRecordBuffer();
        auto free_buffer = rtl::OnExit([&] { FreeRecordBuffer(buffer); });
        const db::TBookmark* marks[2] = {&a, &b};
        for (int i = 0; i < 2; ++i) {
            cursor.CurrentRecordBuffer = buffer;
            cursor.CurrentRecordID = LoadRecordId(marks[i]->data());
            cursor.Bof = false;
            cursor.Eof = false;
            if (cursor.GetRecord(db::TGetMode::gmCurrent) == db::TGetResult::grOK) {
                positions[i] = cursor.GetRecNo();
            }
        }
    }
    if (positions[0] == positions[1]) return 0;
    return positions[0] > positions[1] ? 1 : -1;
}

bool TZEBDataSet::BookmarkValid(const db::TBookmark& bookmark) {
    if (cursor_ == nullptr || bookmark.size() < kRecordIdSize) return false;
    TZEBCursor& cursor = *cursor_;
    // A cached position could answer for a record that is gone.
    if (cursor.PositionCache) cursor.PositionCache->Invalidate();
    SavedPosition saved(cursor);
    std::byte* buffer = AllocRecordBuffer();
    auto free_buffer = rtl::OnExit([&] { FreeRecordBuffer(buffer); });
    cursor.CurrentRecordBuffer = buffer;
    cursor.CurrentRecordID = LoadRecordId(bookmark.data());
    cursor.Bof = false;
    cursor.Eof = false;
    return cursor.GetRecord(db::TGetMode::gmCurrent) == db::TGetResult::grOK;
}

// ---- Record count and number ------------------------------------------------------------

bool TZEBDataSet::GetIsIndexField(const db::TField& field) {
    const int number = field.FieldNo();
    if (number <= 0) return false;
    return std::find(index_field_numbers_.begin(), index_field_numbers_.end(), number) !=
           index_field_numbers_.end();
}

int TZEBDataSet::GetRecordCount() {
    if (!Active()) return 0;
    TZEBCursor& cursor = CheckCursor(frontend_error::kRecordCountWithoutCursor);
    return ClampToInt(cursor.GetRecordCount());
}

int TZEBDataSet::GetRecNo() {
    TZEBCursor& cursor = CheckCursor(frontend_error::kGetRecNoWithoutCursor);
    if (State() == db::TDataSetState::dsInsert) return -1;
    std::byte* buffer = nullptr;
    if (State() == db::TDataSetState::dsCalcFields) {
        buffer = CalcBuffer();
    } else if (!IsEmpty()) {
        buffer = ActiveBuffer();
    }
    if (buffer == nullptr) return -1;
    SavedPosition saved(cursor);
    cursor.Bof = false;
    cursor.Eof = false;
    cursor.CurrentRecordID = LoadRecordId(buffer + RecordIdOffset());
    return ClampToInt(cursor.GetRecNo());
}

void TZEBDataSet::SetRecNo(int value) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kSetRecNoWithoutCursor);
    CheckBrowseMode();
    DoBeforeScroll();
    cursor.SetRecNo(value);
    Resync(db::Option(db::TResyncMode::rmCenter));
    DoAfterScroll();
}

// ---- Provider support -------------------------------------------------------------------

bool TZEBDataSet::PSInTransaction() const {
    if (cursor_ == nullptr || cursor_->Session == nullptr) return false;
    return cursor_->Session->InTransaction;
}

void TZEBDataSet::PSStartTransaction() {
    SetDBFlag(kDBFlagProvider, true);
    auto release = rtl::OnFailure([this] { SetDBFlag(kDBFlagProvider, false); });
    database_->StartTransaction();
    release.Dismiss();
}

void TZEBDataSet::PSEndTransaction(bool commit) {
    auto release = rtl::OnExit([this] { SetDBFlag(kDBFlagProvider, false); });
    if (database_ == nullptr) return;
    if (commit) {
        database_->Commit(true);
    } else {
        database_->Rollback();
    }
}

void TZEBDataSet::PSReset() {
    if (!Active()) return;
    Close();
    Open();
}

bool TZEBDataSet::PSUpdateRecord(TZEBUpdateKind kind, db::TDataSet& delta) {
    if (!OnUpdateRecord) return false;
    TZEBUpdateAction action = TZEBUpdateAction::uaFail;
    OnUpdateRecord(delta, kind, action);
    return action == TZEBUpdateAction::uaApplied;
}

}  // namespace zeb
