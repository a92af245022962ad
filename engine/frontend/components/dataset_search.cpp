// TZEBDataSet: filters and the filter callback, FindRecord, Locate, Lookup,
// the SQL filter and the projection of the query executor.

#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "engine/core/frontend_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/dataset.h"
#include "engine/frontend/local/local_session.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

// Raises EZEBException with the given code. Being [[noreturn]], it serves as a guard before
// cursor_ is dereferenced.
[[noreturn]] void NilPointer(std::int32_t code) {
    throw EZEBException(code, "Nil pointer occured");
}

}  // namespace

// ---- The filter callback ----------------------------------------------------------------

bool TZEBDataSet::FilterRecord(void* record_buffer) {
    // Every record passes, without entering the filter state, when no record handler is assigned,
    // or when neither Filtered nor a FindRecord search (finding_) is under way.
    if ((!Filtered() && !finding_) || !OnFilterRecord()) return true;
    // The temporary dsFilter state and filter_buffer_ together make field reads inside the handler
    // come from record_buffer. Both earlier values are kept so the caller's state and buffer
    // return afterwards.
    const db::TDataSetState saved_state = SetTempState(db::TDataSetState::dsFilter);
    std::byte* const saved_buffer = filter_buffer_;
    filter_buffer_ = static_cast<std::byte*>(record_buffer);
    // A handler that never sets accept lets the record through.
    bool accept = true;
    try {
        // Calculated fields inside the handler show the record under test.
        if (CalcFieldsSize() > 0) {
            ClearCalcFields(filter_buffer_);
            CalculateFields(filter_buffer_);
        }
        OnFilterRecord()(*this, accept);
    } catch (...) {
        // A failing handler must not end the navigation: the application
        // hears of it, and Accept stays as the handler left it.
        InternalHandleException();
    }
    // These restores run on every path, because the catch absorbs failures from CalculateFields as
    // well as from the handler.
    filter_buffer_ = saved_buffer;
    RestoreState(saved_state);
    return accept;
}

// ---- Installing filters -----------------------------------------------------------------

void TZEBDataSet::InstallFilters() {
    // CheckCursor raises the given code when there is no cursor.
    TZEBCursor& cursor = CheckCursor(frontend_error::kInstallFiltersWithoutCursor);
    if (!Filter().empty()) {
        const db::TFilterOptions options = FilterOptions();
        // Partial compare is on unless foNoPartialCompare is set. For example, options
        // {foCaseInsensitive} give SetFilter(text, true, true).
        cursor.SetFilter(Filter(), db::HasOption(options, db::TFilterOption::foCaseInsensitive),
                         !db::HasOption(options, db::TFilterOption::foNoPartialCompare));
    } else {
        cursor.CancelFilter();
    }
    if (OnFilterRecord()) {
        // The lambda captures this, so the cursor's callback is valid only while the dataset
        // lives; RemoveFilters clears it.
        cursor.OnFilterRecord = [this](TZEBCursor&, void* record) { return FilterRecord(record); };
    } else {
        cursor.OnFilterRecord = nullptr;
    }
    // A handler that changed answers anew for every record.
    cursor.ResetRecordBitmap();
}

void TZEBDataSet::RemoveFilters() {
    TZEBCursor& cursor = CheckCursor(frontend_error::kRemoveFiltersWithoutCursor);
    // Cancels only when an expression is installed.
    if (cursor.FilterExpression) cursor.CancelFilter();
    // The callback would accept every record of an unfiltered dataset; without
    // it the cursor need not ask.
    cursor.OnFilterRecord = nullptr;
    cursor.ResetRecordBitmap();
}

void TZEBDataSet::SetFiltered(bool value) {
    // While closed, only the flag is stored.
    if (!Active()) {
        StoreFiltered(value);
        return;
    }
    CheckBrowseMode();
    if (cursor_ == nullptr) NilPointer(frontend_error::kSetFilteredWithoutCursor);
    // An unchanged value skips installing, but First still runs, so setting the same value still
    // moves to the first record.
    if (value != Filtered()) {
        if (value) {
            StoreFiltered(true);
            // The flag is set before installing. If InstallFilters throws, the guard puts it back
            // to false so Filtered does not report a filter that never went in; Dismiss keeps it
            // on success.
            auto undo = rtl::OnFailure([this] { StoreFiltered(false); });
            InstallFilters();
            undo.Dismiss();
        } else {
            RemoveFilters();
            StoreFiltered(false);
        }
    }
    First();
}

// Both setters come here. The checks run before anything is stored, so a failing check leaves the
// old text and options. While closed, the settings are only stored.
void TZEBDataSet::ApplyFilterSettings(std::string text, db::TFilterOptions options) {
    if (Active()) {
        CheckBrowseMode();
        if (cursor_ == nullptr) NilPointer(frontend_error::kApplyFilterWithoutCursor);
    }
    StoreFilterText(std::move(text));
    StoreFilterOptions(options);
    if (Active() && Filtered()) {
        InstallFilters();
        First();
    }
}

void TZEBDataSet::SetFilterText(std::string text) {
    ApplyFilterSettings(std::move(text), FilterOptions());
}

void TZEBDataSet::SetFilterOptions(db::TFilterOptions options) {
    ApplyFilterSettings(Filter(), options);
}

void TZEBDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (!Active()) {
        StoreOnFilterRecord(std::move(handler));
        return;
    }
    CheckBrowseMode();
    if (cursor_ == nullptr) NilPointer(frontend_error::kSetOnFilterRecordWithoutCursor);
    const bool was_assigned = static_cast<bool>(OnFilterRecord());
    const bool assigned = static_cast<bool>(handler);
    StoreOnFilterRecord(std::move(handler));
    // When filtered, the filters are installed again even if a handler was assigned both before
    // and after, since the new handler may judge records differently. When not filtered,
    // RemoveFilters runs only when assignment itself changed.
    if (was_assigned != assigned || Filtered()) {
        if (Filtered()) {
            InstallFilters();
        } else {
            RemoveFilters();
        }
    }
    if (Filtered()) First();
}

void TZEBDataSet::InternalRefresh() {
    // Cached lookup answers are dropped on every refresh. The bitmap is reset only when a record
    // handler could judge records anew.
    ForgetLookupAnswers();
    if (Active() && Filtered() && OnFilterRecord() && cursor_ != nullptr)
        cursor_->ResetRecordBitmap();
}

// ---- FindRecord, Locate, Lookup ---------------------------------------------------------

bool TZEBDataSet::FindRecord(bool restart, bool go_forward) {
    CheckBrowseMode();
    DoBeforeScroll();
    bool found = false;
    if (cursor_ == nullptr) NilPointer(frontend_error::kFindRecordWithoutCursor);
    UpdateCursorPos();
    CursorPosChanged();
    // An unfiltered dataset gets filters installed for this search alone, with finding_ set so
    // that FilterRecord applies the handler. The OnExit guard undoes both on any exit from the
    // block, including a throw.
    const bool temporary = !Filtered();
    {
        auto remove = rtl::OnExit([this, temporary] {
            if (!temporary) return;
            finding_ = false;
            RemoveFilters();
        });
        if (temporary) {
            finding_ = true;
            InstallFilters();
        }
        std::byte* buffer = AllocRecordBuffer();
        auto free_buffer = rtl::OnExit([this, &buffer] { FreeRecordBuffer(buffer); });
        if (go_forward) {
            // Without restart, the search continues from the position set by UpdateCursorPos
            // above.
            if (restart) InternalFirst();
            found = GetRecord(buffer, db::TGetMode::gmNext, false) == db::TGetResult::grOK;
        } else {
            if (restart) InternalLast();
            found = GetRecord(buffer, db::TGetMode::gmPrior, false) == db::TGetResult::grOK;
        }
    }
    // This runs after the block, so temporary filters are already gone when Resync reads the
    // window again.
    if (found) {
        Resync(db::Option(db::TResyncMode::rmExact) | db::Option(db::TResyncMode::rmCenter));
        DoAfterScroll();
    }
    return found;
}

bool TZEBDataSet::LocateRecord(std::string_view key_fields, const rtl::Variant& key_values,
                               db::TLocateOptions options, bool for_lookup) {
    // Raises the closed-dataset error when there is no cursor or the dataset is inactive.
    if (cursor_ == nullptr || !Active())
        throw EZEBException(frontend_error::kLocateOnClosedDataset);
    TZEBCursor& cursor = *cursor_;
    // A lookup goes through the lookup check; any other search goes through CheckBrowseMode.
    if (for_lookup) {
        CheckBrowseModeForLookup();
    } else {
        CheckBrowseMode();
    }
    CursorPosChanged();
    // The cursor reads the found record into TempBuffer while dsFilter is in force. The guard
    // restores the state and buffer on every exit.
    const db::TDataSetState saved_state = SetTempState(db::TDataSetState::dsFilter);
    std::byte* const saved_buffer = filter_buffer_;
    auto restore = rtl::OnExit([this, saved_state, saved_buffer] {
        filter_buffer_ = saved_buffer;
        RestoreState(saved_state);
    });
    filter_buffer_ = TempBuffer();
    cursor.CurrentRecordBuffer = filter_buffer_;
    const bool found = cursor.Locate(key_fields, key_values, options);
    if (found && filter_buffer_ != nullptr) {
        // Stamping the record id and bfCurrent lets the buffer stand as the current record when
        // Locate passes it to NoteFoundRecord.
        StoreRecordId(filter_buffer_ + RecordIdOffset(), cursor.CurrentRecordID);
        SetBookmarkFlag(filter_buffer_, db::TBookmarkFlag::bfCurrent);
    }
    return found;
}

bool TZEBDataSet::Locate(std::string_view key_fields, const rtl::Variant& key_values,
                         db::TLocateOptions options) {
    // Checked here as well, so a closed dataset raises before DoBeforeScroll fires.
    if (cursor_ == nullptr || !Active())
        throw EZEBException(frontend_error::kLocateOnClosedDataset);
    DoBeforeScroll();
    const bool found = LocateRecord(key_fields, key_values, options, false);
    if (found) {
        // The record the locate read is the one the window shows first.
        if (std::byte* located = TempBuffer()) NoteFoundRecord(located);
        Resync(db::Option(db::TResyncMode::rmExact) | db::Option(db::TResyncMode::rmCenter));
        DoAfterScroll();
    }
    return found;
}

namespace {

// value in a form that tells apart whatever Locate could tell apart: its
// type and its exact value. False for kinds not worth keeping.
bool AppendLookupKey(const rtl::Variant& value, std::string& key) {
    // The type tag and ':' come first, so equal text of different types differs. Strings carry a
    // length prefix: "ab" adds "<type>:2:ab", so separators in the text cannot merge with what
    // follows. Doubles add their raw bytes, so only identical bit patterns match. Arrays add their
    // bounds, then each element after '|'. A single unsupported element makes the whole key
    // unusable.
    const rtl::TVarType type = value.VarType();
    key += std::to_string(type);
    key += ':';
    switch (type) {
        case rtl::varNull:
            break;
        case rtl::varSmallint:
        case rtl::varInteger:
        case rtl::varShortInt:
        case rtl::varByte:
        case rtl::varWord:
        case rtl::varLongWord:
        case rtl::varInt64:
            key += std::to_string(value.AsInt64());
            break;
        case rtl::varDouble:
        case rtl::varDate: {
            const double number = value.AsDouble();
            char bytes[sizeof number];
            std::memcpy(bytes, &number, sizeof number);
            key.append(bytes, sizeof bytes);
            break;
        }
        case rtl::varString: {
            const std::string text = value.AsString();
            key += std::to_string(text.size());
            key += ':';
            key += text;
            break;
        }
        default:
            if (!value.IsArray()) return false;
            key += std::to_string(value.ArrayLowBound());
            key += ',';
            key += std::to_string(value.ArrayHighBound());
            for (int i = value.ArrayLowBound(); i <= value.ArrayHighBound(); ++i) {
                key += '|';
                if (!AppendLookupKey(value[i], key)) return false;
            }
            break;
    }
    return true;
}

}  // namespace

bool TZEBDataSet::LookupStampNow(LookupStamp& stamp) const {
    // Refuses whenever anything besides stored records could shape an answer: a record handler,
    // calculated fields, the cursor callback or an SQL filter. Otherwise equal stamps mean the
    // same cursor, subset, index and record set.
    if (cursor_ == nullptr || !Active() || OnFilterRecord() || OnCalcFields ||
        CalcFieldsSize() != 0 || cursor_->OnFilterRecord || cursor_->SQLFilter != nullptr)
        return false;
    stamp.cursor = cursor_;
    stamp.subset = cursor_->SubsetGeneration;
    stamp.index = cursor_->IndexID;
    return cursor_->RecordSetStamp(stamp.records, stamp.shared);
}

bool TZEBDataSet::LookupResultsAreData(std::string_view result_fields) const {
    // Other field kinds are computed, so answers that read them are never cached.
    for (const db::TField* field : GetFieldList(result_fields)) {
        if (field->FieldKind() != db::TFieldKind::fkData) return false;
    }
    return true;
}

void TZEBDataSet::ForgetLookupAnswers() {
    lookup_cache_.clear();
    // Bumping the generation makes holders of an older generation treat their answers as stale
    // even when the stamp is unchanged.
    ++answers_generation_;
}

std::uint64_t TZEBDataSet::LookupAnswersGeneration() {
    // In browse mode a lookup posts nothing first; the stamp holds only
    // where the answers depend on nothing but the records, range and order.
    LookupStamp stamp;
    // Returns 0 when no generation can be promised. Otherwise the generation moves with the stamp:
    // stamp S1 gives g, and a change to S2 gives g+1.
    if (State() != db::TDataSetState::dsBrowse || !LookupStampNow(stamp)) return 0;
    if (!(stamp == answers_stamp_)) {
        answers_stamp_ = stamp;
        ++answers_generation_;
    }
    return answers_generation_;
}

rtl::Variant TZEBDataSet::Lookup(std::string_view key_fields, const rtl::Variant& key_values,
                                 std::string_view result_fields) {
    // The key joins key fields, result fields and the encoded values with a separator byte. For
    // example, Lookup("ID", 5, "Name") is keyed by all three.
    std::string key;
    key.append(key_fields);
    key += '\x1f';
    key.append(result_fields);
    key += '\x1f';
    bool keep = AppendLookupKey(key_values, key);
    LookupStamp stamp;
    // A closed dataset skips the cache and goes on to LocateRecord, which raises.
    if (keep && Active()) {
        // A record of this dataset being edited is posted or cancelled first,
        // as the search would do; that change moves the stamp.
        CheckBrowseModeForLookup();
        keep = LookupStampNow(stamp);
        // The cache is used only when the stamp equals the one it was filled under.
        if (keep && stamp == lookup_stamp_) {
            if (auto found = lookup_cache_.find(key); found != lookup_cache_.end())
                return found->second;
        }
    }
    // An answer that is not found stays Null, and Null is cached too.
    rtl::Variant result = rtl::Variant::Null();
    if (LocateRecord(key_fields, key_values, 0, true)) {
        std::byte* buffer = TempBuffer();
        ReadCalculatedRecord(buffer, [&] { result = FieldValues(result_fields); });
    }
    LookupStamp after;
    // The stamp is taken again after the search. The answer is stored only if nothing moved
    // meanwhile and every result field is plain data.
    if (keep && LookupStampNow(after) && after == stamp && LookupResultsAreData(result_fields)) {
        // The cache is cleared when its stamp is stale or it holds kLookupCacheLimit entries, so
        // it never grows past that limit.
        if (!(stamp == lookup_stamp_) || lookup_cache_.size() >= kLookupCacheLimit) {
            lookup_cache_.clear();
            lookup_stamp_ = stamp;
        }
        lookup_cache_.emplace(std::move(key), result);
    }
    return result;
}

// ---- Services of the SQL executor -------------------------------------------------------

void TZEBDataSet::SetSQLFilter(TZEBExpression* condition, std::int32_t source_number,
                               std::uint32_t flags) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kSQLFilterWithoutCursor);
    cursor.SetSQLFilter(condition, source_number, flags);
    // Records the cursor has already judged are judged again with the condition.
    cursor.ResetRecordBitmap();
}

void TZEBDataSet::RenewSQLFilterValues() {
    CheckCursor(frontend_error::kSQLFilterWithoutCursor).RenewSQLFilterValues();
}

bool TZEBDataSet::IsDistinct() const {
    return CheckCursor(frontend_error::kIsDistinctWithoutCursor).IsDistinct();
}

// The dataset is reopened on the same cursor with ProjectionActive set, and handed_cursor_
// pointing at it, so that Close leaves the cursor alone and Open keeps the projected fields. If
// that fails, the flags are reverted and a reopen is tried when the dataset owns the cursor or was
// already handed it. A second failure is swallowed and the first is rethrown. On success the flags
// return to their earlier values and the cursor takes the database's local session.
void TZEBDataSet::SetProjection(const rtl::TStringList& field_names,
                                const rtl::TStringList& aliases) {
    TZEBCursor* const target = &CheckCursor(frontend_error::kSetProjectionWithoutCursor);
    TZEBCursor* const handed_before = handed_cursor_;
    target->SetProjection(field_names, aliases);
    // Opening again keeps the visible fields, and the close does not free
    // the cursor: the same one comes back.
    target->ProjectionActive = true;
    target->Bof = true;
    handed_cursor_ = target;
    try {
        Close();
        cursor_ = target;
        handed_cursor_ = target;
        Open();
    } catch (...) {
        target->ProjectionActive = false;
        handed_cursor_ = handed_before;
        try {
            Close();
            if (owned_cursor_.get() == target || handed_before == target) cursor_ = target;
            Open();
        } catch (...) {
            // The first failure is the one the caller needs to see.
        }
        throw;
    }
    target->ProjectionActive = false;
    handed_cursor_ = handed_before;
    if (database_ != nullptr && database_->LocalSession() != nullptr)
        target->Session = database_->LocalSession();
}

}  // namespace zeb
