/*
 * Implements the base dataset. Opening and closing go through cursor hooks that a concrete dataset
 * provides, while this code owns the fields, binds them to field definitions and keeps calculated
 * and lookup values in an area of each record buffer at calc_fields_offset_. DataEvent counts
 * every change, marks the record modified, triggers recalculation and forwards the change to every
 * attached data source, unless controls are disabled or a temporary state is in force.
 * SetTempState and RestoreState must come in pairs, since they stack the modified flag. Searching,
 * bookmark validation and record numbering are base hooks here that find nothing.
 */
#include "platform/dataset/dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/dataset/data_link.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/dataset/field_names.h"
#include "platform/rtl/scope_guard.h"

namespace db {

namespace {

// Any two BLOB types count as compatible, whatever their kinds.
bool SameBlobFamily(TFieldType a, TFieldType b) {
    return IsBlobFieldType(a) && IsBlobFieldType(b);
}

// A persistent field of type a may show a column of type b.
bool CompatibleTypes(TFieldType a, TFieldType b) {
    if (a == b) return true;
    // Tests the two types in either order, so ftInteger/ftAutoInc matches whichever side is the
    // field.
    auto pair = [&](TFieldType x, TFieldType y) {
        return (a == x && b == y) || (a == y && b == x);
    };
    return pair(TFieldType::ftInteger, TFieldType::ftAutoInc) ||
           pair(TFieldType::ftString, TFieldType::ftFixedChar) || SameBlobFamily(a, b);
}

}  // namespace

TDataSet::TDataSet(rtl::TComponent* owner) : rtl::TComponent(owner), field_defs_(this) {
    fields_.dataset_ = this;
}

TDataSet::~TDataSet() {
    // A concrete dataset closed itself in Destroying(); its buffers are gone.
    // Whatever still refers to this dataset lets go of it here.
    while (!data_sources_.empty()) {
        // Popped before the update, so a source that detaches itself during UpdateState finds
        // nothing left to remove, and the loop still ends.
        TDataSource* source = data_sources_.back();
        data_sources_.pop_back();
        // Cleared first so that the source's UpdateState sees no dataset.
        source->dataset_ = nullptr;
        try {
            source->UpdateState();
        } catch (...) {
            // Links reacting to the loss of their dataset must not stop the destruction.
        }
    }
    // Lookup fields elsewhere lose their lookup dataset; own fields leave
    // the lists of the datasets they look up in.
    for (TField* field : lookup_referrers_) field->lookup_dataset_ = nullptr;
    lookup_referrers_.clear();
    for (auto& field : owned_fields_) field->DetachLookupDataSet();
}

void TDataSet::Destroying() noexcept {
    // Only the first call does anything, so Destroying may be called more than once.
    if (destroying_) return;
    destroying_ = true;
    SetDestroying();
    try {
        if (Active()) Close();
    } catch (...) {
        // The dataset goes away in any case; what the close could not do is
        // cleaned up below.
    }
    // Close may have thrown before changing the state. The state is assigned directly, without
    // DataEvent, so no link is notified while the dataset goes away.
    if (state_ != TDataSetState::dsInactive) state_ = TDataSetState::dsInactive;
    FreeBuffers();
    try {
        if (IsCursorOpen()) InternalClose();
    } catch (...) {
    }
}

// Frees every record buffer through FreeRecordBuffer and ignores its failures. It then resets the
// bookkeeping, so the dataset has no buffers and no records, and current_record_ is -1.
void TDataSet::FreeBuffers() noexcept {
    for (std::byte*& buffer : buffers_) {
        if (buffer != nullptr) {
            try {
                FreeRecordBuffer(buffer);
            } catch (...) {
            }
            buffer = nullptr;
        }
    }
    buffers_.clear();
    buffer_count_ = 0;
    record_count_ = 0;
    active_record_ = 0;
    current_record_ = -1;
}

// --- opening and closing ---------------------------------------------------

void TDataSet::SetActive(bool value) {
    // While streaming in, Active is only recorded; Loaded opens the dataset once loading has
    // finished.
    if (Loading()) {
        streamed_active_ = value;
        return;
    }
    // Setting the current value does nothing, so the Before/After handlers do not fire twice.
    if (Active() == value) return;
    if (value) {
        DoBeforeOpen();
        {
            // A failed open leaves no cursor behind.
            auto close = rtl::OnFailure([this] {
                state_ = TDataSetState::dsInactive;
                CloseCursor();
            });
            // If OpenCursor throws, the guard sets the state to inactive and closes the cursor
            // before the error propagates. Dismiss stops the guard from running on success.
            OpenCursor(false);
            close.Dismiss();
        }
        // Runs outside the guard because OpenCursorComplete handles an open that did not complete
        // by closing the cursor itself.
        OpenCursorComplete();
    } else {
        // While the dataset is being destroyed, the close skips the BeforeClose and AfterClose
        // handlers and only drops the state and the cursor.
        if (!destroying_) DoBeforeClose();
        SetState(TDataSetState::dsInactive);
        CloseCursor();
        if (!destroying_) DoAfterClose();
    }
}

void TDataSet::Loaded() {
    rtl::TComponent::Loaded();
    // The streamed flag is cleared before the real open, so it does not linger once the dataset is
    // active.
    if (!streamed_active_) return;
    streamed_active_ = false;
    SetActive(true);
}

// With info_query set, the cursor opens only far enough for InternalInitFieldDefs to read the
// field definitions. Otherwise the full open runs.
void TDataSet::OpenCursor(bool info_query) {
    if (info_query) {
        const TDefsReadScope reading(*this);
        InternalInitFieldDefs();
    } else {
        DoInternalOpen();
    }
}

void TDataSet::DoInternalOpen() {
    // Records whether the dataset had no fields before InternalOpen ran.
    default_fields_ = FieldCount() == 0;
    const TDefsReadScope reading(*this);
    InternalOpen();
    // Set only after InternalOpen has returned. OpenCursorComplete reads it to choose between
    // browsing and closing again.
    internal_open_complete_ = true;
    UpdateBufferCount();
    // A freshly opened cursor starts at the beginning.
    bof_ = true;
}

void TDataSet::OpenCursorComplete() {
    if (internal_open_complete_) {
        SetState(TDataSetState::dsBrowse);
        DoAfterOpen();
        // AfterScroll runs only when there is a record to be on.
        if (!IsEmpty()) DoAfterScroll();
    } else {
        SetState(TDataSetState::dsInactive);
        CloseCursor();
    }
}

void TDataSet::CloseCursor() {
    // Cleared first so that a later OpenCursorComplete cannot take an earlier open for a new one.
    internal_open_complete_ = false;
    ClearBuffers();
    SetBufferCount(0);
    // InternalClose runs only on an open cursor, so CloseCursor is also usable after a failed or
    // partial open.
    if (IsCursorOpen()) InternalClose();
}

void TDataSet::NotifyDefChanged() {
    // Definition changes are ignored while loading and while defs_reading_ is nonzero.
    if (!Loading() && defs_reading_ == 0) DefChanged();
}

void TDataSet::InitFieldDefs() {
    const TDefsReadScope reading(*this);
    // An open cursor already has its structure, so the definitions are read from it directly.
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
        return;
    }
    // The cursor opened only to read the structure is closed again; a
    // descendant's handle (and what it holds) would otherwise stay behind.
    {
        auto close = rtl::OnFailure([this] { CloseCursor(); });
        OpenCursor(true);
        close.Dismiss();
    }
    CloseCursor();
}

// --- fields ----------------------------------------------------------------

TField& TDataSet::AddField(std::unique_ptr<TField> field) {
    CheckInactive();
    // Names must be non-empty and unique within the dataset. Either failure raises EDatabaseError
    // with the dataset's name in front.
    if (field->FieldName().empty()) DatabaseError(msg::kFieldNameMissing, Name());
    if (FindField(field->FieldName()) != nullptr) {
        DatabaseErrorFmt(msg::kDuplicateFieldName, {field->FieldName()}, Name());
    }
    field->dataset_ = this;
    // Every field's lookup key list is dropped because the field list it was resolved against is
    // about to change. BindFields rebuilds the lists.
    ForgetBoundLookupKeys();
    // The field list holds raw pointers while owned_fields_ owns the fields. The returned
    // reference is valid as long as the field stays owned.
    fields_.fields_.push_back(field.get());
    owned_fields_.push_back(std::move(field));
    return *owned_fields_.back();
}

void TDataSet::RemoveField(TField& field) {
    CheckInactive();
    // Links are told before the field disappears below, so none keeps a pointer to it.
    NotifyFieldsDestroying();
    field.DetachLookupDataSet();
    ForgetBoundLookupKeys();
    auto& list = fields_.fields_;
    list.erase(std::remove(list.begin(), list.end(), &field), list.end());
    // Erasing the unique_ptr destroys the field, so the reference passed in dangles afterwards.
    owned_fields_.erase(std::remove_if(owned_fields_.begin(), owned_fields_.end(),
                                       [&](const auto& owned) { return owned.get() == &field; }),
                        owned_fields_.end());
}

void TDataSet::ForgetBoundLookupKeys() noexcept {
    for (TField* field : fields_) {
        field->lookup_key_list_.clear();
        field->lookup_keys_bound_ = false;
    }
}

std::vector<TField*> TDataSet::GetFieldList(std::string_view names) const {
    // Split as SplitFieldNames does, without a string per name: lookup fields
    // ask for their key fields each time a field of the record changes.
    std::vector<TField*> result;
    std::size_t start = 0;
    // Example: " A ; B" gives "A" and "B", and "A;;B" skips the empty middle part. The test start
    // <= size lets a name after the last ';' be read; with empty names the loop runs once and
    // finds nothing.
    while (start <= names.size()) {
        std::size_t end = names.find(';', start);
        if (end == std::string_view::npos) end = names.size();
        std::string_view name = names.substr(start, end - start);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        // Blank entries are skipped. Each other entry goes through FieldByName, in the order
        // given.
        if (!name.empty()) result.push_back(FieldByName(name));
        start = end + 1;
    }
    return result;
}

rtl::Variant TDataSet::FieldValues(std::string_view names) const {
    const std::vector<TField*> fields = GetFieldList(names);
    // A single name gives that field's value itself. Zero or several names give a variant array:
    // "A;B" yields [A, B].
    if (fields.size() == 1) return fields[0]->AsVariant();
    std::vector<rtl::Variant> values;
    values.reserve(fields.size());
    for (TField* field : fields) values.push_back(field->AsVariant());
    return rtl::VarArrayOf(values);
}

void TDataSet::CreateFields() {
    for (const auto& def : field_defs_) {
        // Hidden columns get no field.
        if (HasOption(def->Attributes(), TFieldAttribute::faHiddenCol)) continue;
        AddField(def->CreateField());
    }
}

// The current fields are kept for reuse only if every one is untouched, is not a BLOB and has no
// lookup dataset; otherwise all are destroyed. Kept fields leave the field list but stay alive in
// set_aside_fields_ for TakeBackDefaultFields.
void TDataSet::SetAsideDefaultFields() {
    set_aside_fields_.clear();
    bool keep = true;
    for (const auto& field : owned_fields_)
        keep = keep && field->Untouched() && !field->IsBlob() && field->LookupDataSet() == nullptr;
    if (!keep) {
        DestroyFields();
        return;
    }
    // Links are told before the pointers vanish from the list.
    NotifyFieldsDestroying();
    fields_.fields_.clear();
    set_aside_fields_ = std::move(owned_fields_);
    owned_fields_.clear();
}

// Returns true only if the set-aside fields match the visible definitions one for one.
// defs_as_made skips the name, type, flag, visibility and size checks, but the untouched test and
// the count must still hold.
bool TDataSet::TakeBackDefaultFields(bool defs_as_made) {
    std::vector<std::unique_ptr<TField>> fields = std::move(set_aside_fields_);
    set_aside_fields_.clear();
    // Fields created in the meantime win, and the set-aside fields are dropped.
    if (fields.empty() || FieldCount() != 0) return false;
    // Each must be what the definition would make now, in the same order;
    // it is bound to that definition as BindFields would find it by name.
    // None is calculated, a lookup or a BLOB (SetAsideDefaultFields keeps no
    // such field). Fields refused go with the vector, bound or not.
    std::size_t next = 0;
    for (const auto& def : field_defs_) {
        if (HasOption(def->Attributes(), TFieldAttribute::faHiddenCol)) continue;
        // There are more visible definitions than kept fields, so the set is refused.
        if (next >= fields.size()) return false;
        TField& field = *fields[next++];
        if (!field.Untouched()) return false;
        if (!defs_as_made) {
            if (field.FieldName() != def->Name() || field.DataType() != def->DataType() ||
                field.Required() != def->Required() ||
                field.ReadOnly() != HasOption(def->Attributes(), TFieldAttribute::faReadonly) ||
                !field.Visible())
                return false;
            // Example: a definition that takes a column size of 20 refuses a kept field of size
            // 30.
            if (def->TakesColumnSize() && field.Size() != def->Size()) return false;
        }
        field.field_no_ = def->FieldNo();
        field.bound_size_ = def->Size();
    }
    // There are fewer visible definitions than kept fields, so the set is refused.
    if (next != fields.size()) return false;
    // Both totals are zero, as BindFields would compute them for this set.
    calc_fields_size_ = 0;
    blob_field_count_ = 0;
    for (auto& field : fields) {
        field->dataset_ = this;
        fields_.fields_.push_back(field.get());
    }
    owned_fields_ = std::move(fields);
    return true;
}

void TDataSet::DestroyFields() {
    NotifyFieldsDestroying();
    // Lookup links are cut before the fields are destroyed, so no lookup dataset keeps them as
    // referrers.
    for (auto& field : owned_fields_) field->DetachLookupDataSet();
    fields_.fields_.clear();
    owned_fields_.clear();
}

void TDataSet::NotifyFieldsDestroying() noexcept {
    // Links of disabled controls still believe the dataset open and would
    // otherwise keep pointers to the fields after they are gone.
    for (TDataSource* source : data_sources_) {
        for (TDataLink* link : source->links_) {
            try {
                // A failing link is skipped so that every other link is still told.
                link->FieldsDestroying();
            } catch (...) {
            }
        }
    }
}

void TDataSet::BindFields(bool binding) {
    // With binding false, every field loses its field number and bound size. With binding true,
    // calculated and lookup fields get a slot in the calc area, and data fields get the number and
    // size of their definition.
    calc_fields_size_ = 0;
    blob_field_count_ = 0;
    for (TField* field : fields_) {
        field->lookup_key_list_.clear();
        field->lookup_keys_bound_ = false;
        if (!binding) {
            field->field_no_ = 0;
            field->bound_size_ = 0;
            continue;
        }
        if (field->FieldKind() == TFieldKind::fkCalculated ||
            field->FieldKind() == TFieldKind::fkLookup) {
            field->field_no_ = -1;
            field->bound_size_ = 0;
            field->offset_ = calc_fields_size_;
            // Each slot is one flag byte followed by the data. Example: a field of DataSize 4 at
            // offset 0 takes bytes 0 to 4, and the next slot starts at 5.
            calc_fields_size_ += field->DataSize() + 1;
            if (field->Lookup()) {
                // A lookup field needs its lookup dataset and all three field names; otherwise
                // binding fails.
                if (field->LookupDataSet() == nullptr || field->KeyFields().empty() ||
                    field->LookupKeyFields().empty() || field->LookupResultField().empty()) {
                    DatabaseErrorFmt(msg::kLookupInfoError, {field->DisplayName()}, Name());
                }
                // Key fields are resolved now so that RecalculateAfterChange can compare the
                // changed field against them by pointer.
                field->lookup_key_list_ = GetFieldList(field->KeyFields());
                field->lookup_keys_bound_ = true;
            }
            continue;
        }
        // A data field must have a definition of the same name and a compatible type. For example,
        // an ftAutoInc column may bind an ftInteger field.
        const TFieldDef* def = field_defs_.FindDef(field->FieldName());
        if (def == nullptr) DatabaseErrorFmt(msg::kFieldNotFound, {field->DisplayName()}, Name());
        if (!CompatibleTypes(field->DataType(), def->DataType())) {
            DatabaseErrorFmt(msg::kFieldTypeMismatch,
                             {field->DisplayName(), FieldTypeName(field->DataType()),
                              FieldTypeName(def->DataType())},
                             Name());
        }
        field->field_no_ = def->FieldNo();
        field->bound_size_ = def->Size();
        // BLOB fields are numbered 0, 1, 2 in list order. Their offset_ holds that number, not a
        // byte offset.
        if (field->IsBlob()) field->offset_ = blob_field_count_++;
    }
}

void TDataSet::CheckRequiredFields() {
    for (TField* field : fields_) {
        // Autoincrement values are assigned by the post itself.
        if (field->Required() && !field->ReadOnly() && field->FieldKind() == TFieldKind::fkData &&
            field->DataType() != TFieldType::ftAutoInc && field->IsNull()) {
            // The first required field found null gets FocusControl and then the error, so later
            // fields are not checked.
            field->FocusControl();
            DatabaseErrorFmt(msg::kFieldRequired, {field->DisplayName()});
        }
    }
}

void TDataSet::GetCalcFields(std::byte* buffer) {
    // With no calc area there is nothing to calculate, and the state is left unchanged.
    if (calc_fields_size_ <= 0) return;
    const TDataSetState saved = SetTempState(TDataSetState::dsCalcFields);
    {
        // The temporary state is restored on both paths: by the guard if CalculateFields throws,
        // and by the restore after the block otherwise.
        auto restore = rtl::OnFailure([&] { RestoreState(saved); });
        CalculateFields(buffer);
        restore.Dismiss();
    }
    RestoreState(saved);
}

namespace {

// Runs calculate with buffer as the record being calculated. A handler that
// changes a data field while the fields are being calculated would otherwise
// start the calculation again, without end: one already running makes none.
template <typename Calculate>
void CalculateOnce(bool& calculating, std::byte*& calc_buffer, std::byte* buffer,
                   Calculate&& calculate) {
    if (calculating) return;
    calculating = true;
    std::byte* const saved_buffer = calc_buffer;
    // Restores the outer calc buffer and clears the flag on return or throw, so a nested call
    // leaves the outer calculation's buffer in place.
    const auto restore = rtl::OnExit([&calculating, &calc_buffer, saved_buffer] {
        calc_buffer = saved_buffer;
        calculating = false;
    });
    calc_buffer = buffer;
    calculate();
}

}  // namespace

void TDataSet::CalculateFields(std::byte* buffer) {
    // A full calculation rewrites the lookups, so what RecalculateAfterChange recorded about this
    // buffer no longer holds.
    if (buffer == lookups_shown_buffer_) lookups_shown_buffer_ = nullptr;
    CalculateOnce(calculating_, calc_buffer_, buffer, [this, buffer] {
        // In dsInternalCalc the area is not cleared and lookups are not recomputed; only
        // DoOnCalcFields runs.
        if (state_ != TDataSetState::dsInternalCalc) {
            ClearCalcFields(buffer);
            for (TField* field : fields_) {
                if (field->Lookup()) field->CalcLookupValue();
            }
        }
        DoOnCalcFields();
    });
}

void TDataSet::RecalculateAfterChange(const TField& changed, std::byte* buffer) {
    // The shortcut applies only with no OnCalcFields handler, no calculated fields and a state
    // other than dsInternalCalc. In that case only lookup fields hold calculated values, and only
    // those keyed on the changed field need a fresh lookup.
    const bool lookups_only = !OnCalcFields && state_ != TDataSetState::dsInternalCalc &&
                              std::none_of(fields_.begin(), fields_.end(), [](const TField* field) {
                                  return field->FieldKind() == TFieldKind::fkCalculated;
                              });
    if (!lookups_only) {
        CalculateFields(buffer);
        return;
    }
    CalculateOnce(calculating_, calc_buffer_, buffer, [this, &changed, buffer] {
        // Only this change came since the last one left every lookup of
        // this record showing its kept value: the keys are still those.
        const std::uint64_t events = record_event_count_;
        // Example: a full check made during record event 7 sets lookups_shown_events_ to 7. The
        // next data-field change raises the count to 8, and 7 + 1 == 8, so lookups that are not
        // keyed on the changed field may take the cheap check.
        const bool keys_as_shown = buffer != nullptr && buffer == lookups_shown_buffer_ &&
                                   lookups_shown_events_ + 1 == events;
        lookups_shown_buffer_ = nullptr;
        bool all_shown = true;
        for (TField* field : fields_) {
            if (!field->Lookup()) continue;
            const std::vector<TField*>& keys = field->lookup_key_list_;
            const bool keyed = std::find(keys.begin(), keys.end(), &changed) != keys.end();
            if (!keyed) {
                // On the cheap path, a lookup that is not keyed on the changed field and still
                // shows its kept value needs no work.
                if (keys_as_shown && field->LookupStillShowsKeptValue(buffer)) continue;
                std::size_t shown = 0;
                // Otherwise LookupShowsKeptValue decides whether the kept value can stay, and its
                // shown result goes to MarkLookupShown.
                if (field->LookupShowsKeptValue(buffer, &shown)) {
                    all_shown = field->MarkLookupShown(shown) && all_shown;
                    continue;
                }
            }
            // Cleared first, as the whole area is for a full calculation: a
            // lookup that finds nothing leaves Null.
            SetCalcFieldData(buffer, *field, nullptr);
            // all_shown stays true only if every lookup, whether kept or looked up again, was
            // marked shown.
            all_shown = field->CalcLookupValue() && field->MarkLookupShown(0) && all_shown;
        }
        // A handler that changed the record meanwhile leaves the next change
        // to check every key.
        if (all_shown && record_event_count_ == events) {
            lookups_shown_buffer_ = buffer;
            lookups_shown_events_ = events;
        }
    });
}

// Puts the dataset in dsCalcFields with buffer as the calc buffer while read runs, so field reads
// see that record's calculated values. The previous buffer and state come back on both paths.
void TDataSet::ReadCalculatedRecord(std::byte* buffer, const std::function<void()>& read) {
    const TDataSetState saved_state = SetTempState(TDataSetState::dsCalcFields);
    std::byte* const saved_buffer = calc_buffer_;
    auto restore = [&] {
        calc_buffer_ = saved_buffer;
        RestoreState(saved_state);
    };
    {
        auto restore_on_failure = rtl::OnFailure(restore);
        calc_buffer_ = buffer;
        // Cleared first: a calculation already running (a handler asking its
        // own dataset) computes nothing, and old values must not show.
        ClearCalcFields(buffer);
        // With no calc area there is nothing to compute, but read still runs in the calc state.
        if (calc_fields_size_ > 0) CalculateFields(buffer);
        read();
        restore_on_failure.Dismiss();
    }
    restore();
}

void TDataSet::ClearCalcFields(std::byte* buffer) {
    if (buffer != nullptr && calc_fields_size_ > 0) {
        // Zeroes every flag byte, so each calculated field reads as Null until it is set.
        std::memset(buffer + calc_fields_offset_, 0, static_cast<std::size_t>(calc_fields_size_));
    }
}

bool TDataSet::GetCalcFieldData(const std::byte* record, const TField& field, void* buffer) const {
    if (record == nullptr || calc_fields_size_ <= 0) return false;
    const std::byte* slot = record + calc_fields_offset_ + field.Offset();
    // A flag of 0 means Null, so nothing is copied and false is returned.
    if (slot[0] == std::byte{0}) return false;
    // A null buffer only tests whether a value is present.
    if (buffer != nullptr)
        std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field.DataSize()));
    return true;
}

void TDataSet::SetCalcFieldData(std::byte* record, const TField& field, const void* buffer) {
    if (record == nullptr || calc_fields_size_ <= 0) return;
    std::byte* slot = record + calc_fields_offset_ + field.Offset();
    // A null buffer stores Null as flag 0 and zeroed data, so a later read finds no value.
    slot[0] = std::byte{static_cast<unsigned char>(buffer != nullptr ? 1 : 0)};
    if (buffer != nullptr) {
        std::memcpy(slot + 1, buffer, static_cast<std::size_t>(field.DataSize()));
    } else {
        std::memset(slot + 1, 0, static_cast<std::size_t>(field.DataSize()));
    }
}

void TDataSet::InitRecord(std::byte* buffer) {
    // The record is rebuilt, so the lookup shortcut must not trust this buffer.
    if (buffer == lookups_shown_buffer_) lookups_shown_buffer_ = nullptr;
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    // A new record is marked as inserted, so BookmarkAvailable refuses it while it keeps that
    // flag.
    SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

std::byte* TDataSet::GetActiveRecordBuffer() {
    // The state decides which record fields read and write. Browse on an empty dataset gives none,
    // the calc states give the record being calculated, dsFilter and dsOldValue give their own
    // buffers, and any other state gives nullptr.
    switch (state_) {
        case TDataSetState::dsBrowse:
            return IsEmpty() ? nullptr : ActiveBuffer();
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
            return ActiveBuffer();
        case TDataSetState::dsCalcFields:
        case TDataSetState::dsInternalCalc:
            return calc_buffer_;
        case TDataSetState::dsFilter:
            return filter_buffer_;
        case TDataSetState::dsOldValue:
            return old_value_buffer_;
        default:
            return nullptr;
    }
}

bool TDataSet::GetFieldData(const TField& field, void* buffer) {
    // Data fields are not stored at this level, so the base returns false for them.
    if (field.FieldKind() == TFieldKind::fkCalculated ||
        field.FieldKind() == TFieldKind::fkLookup) {
        return GetCalcFieldData(GetActiveRecordBuffer(), field, buffer);
    }
    return false;
}

void TDataSet::SetFieldData(TField& field, const void* buffer) {
    // The write state is checked before the field kind, so data fields also raise outside a write
    // state; inside one, they are ignored here.
    if (!InWriteState()) DatabaseError(msg::kNotEditing, Name());
    if (field.FieldKind() != TFieldKind::fkCalculated && field.FieldKind() != TFieldKind::fkLookup)
        return;
    std::byte* record = GetActiveRecordBuffer();
    if (record == nullptr) DatabaseError(msg::kNotEditing, Name());
    SetCalcFieldData(record, field, buffer);
    // Writes in dsCalcFields, dsFilter and dsNewValue raise no field change, so setting a
    // calculated value during a calculation does not start another one.
    if (state_ != TDataSetState::dsCalcFields && state_ != TDataSetState::dsFilter &&
        state_ != TDataSetState::dsNewValue) {
        DataEvent(TDataEvent::deFieldChange, &field);
    }
}

// There is no BLOB support at this level, so callers get nullptr.
std::unique_ptr<rtl::TStream> TDataSet::CreateBlobStream(TField&, TBlobStreamMode) {
    return nullptr;
}

// --- state -----------------------------------------------------------------

void TDataSet::SetState(TDataSetState state) {
    // For the same state there is no event, and modified_ is left untouched.
    if (state_ == state) return;
    state_ = state;
    // Every real state change clears modified_ and announces deUpdateState.
    modified_ = false;
    DataEvent(TDataEvent::deUpdateState);
}

// Changes the state without any event and pushes modified_. Each call must be paired with
// RestoreState and the returned state, innermost first.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
    const TDataSetState saved = state_;
    temp_saved_modified_.push_back(modified_);
    ++temp_state_depth_;
    state_ = state;
    return saved;
}

void TDataSet::RestoreState(TDataSetState state) {
    state_ = state;
    // Unpaired calls cannot drive the depth below zero or pop an empty stack.
    if (temp_state_depth_ > 0) --temp_state_depth_;
    if (!temp_saved_modified_.empty()) {
        modified_ = temp_saved_modified_.back();
        temp_saved_modified_.pop_back();
    }
}

void TDataSet::CheckBrowseModeForLookup() {
    CheckActive();
    // Edit, insert and set-key go to CheckBrowseMode; every other active state passes through
    // unchanged.
    switch (state_) {
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
        case TDataSetState::dsSetKey:
            CheckBrowseMode();
            break;
        default:
            break;
    }
}

void TDataSet::CheckActive() const {
    if (state_ == TDataSetState::dsInactive) DatabaseError(msg::kDataSetClosed, Name());
}

void TDataSet::CheckInactive() const {
    if (Active()) DatabaseError(msg::kDataSetOpen, Name());
}

void TDataSet::CheckCanModify() {
    if (!GetCanModify()) DatabaseError(msg::kDataSetReadOnly, Name());
}

bool TDataSet::InWriteState() const {
    switch (state_) {
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
        case TDataSetState::dsSetKey:
        case TDataSetState::dsCalcFields:
        case TDataSetState::dsFilter:
        case TDataSetState::dsNewValue:
        case TDataSetState::dsInternalCalc:
            return true;
        default:
            return false;
    }
}

// Only EDatabaseError is handled. With no handler the action stays daFail and the error is
// rethrown, daAbort becomes EAbort, and any other action repeats the operation after
// UpdateCursorPos.
void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& on_error) {
    for (;;) {
        try {
            UpdateCursorPos();
            (this->*operation)();
            return;
        } catch (EDatabaseError& error) {
            TDataAction action = TDataAction::daFail;
            if (on_error) on_error(*this, error, action);
            if (action == TDataAction::daFail) throw;
            if (action == TDataAction::daAbort) throw rtl::EAbort(msg::kOperationAborted);
        }
    }
}

// --- data events and controls -----------------------------------------------

void TDataSet::DataEvent(TDataEvent event, TField* field, int info) {
    // data_event_count_ counts every event. record_event_count_ skips changes of lookup fields, so
    // RecalculateAfterChange can tell whether anything else touched the record.
    ++data_event_count_;
    if (event != TDataEvent::deFieldChange || field == nullptr || !field->Lookup())
        ++record_event_count_;
    if (event == TDataEvent::deFieldChange && field != nullptr) {
        if (field->FieldKind() == TFieldKind::fkData ||
            field->FieldKind() == TFieldKind::fkInternalCalc) {
            modified_ = true;
        }
        // In dsSetKey a change neither recalculates nor calls the field's Change.
        if (state_ != TDataSetState::dsSetKey) {
            if (field->FieldKind() == TFieldKind::fkData && calc_fields_size_ > 0 &&
                auto_calc_fields_) {
                // Recalculation follows only changes of data fields, and only with a calc area and
                // auto_calc_fields_ set.
                RecalculateAfterChange(*field, ActiveBuffer());
            }
            field->Change();
        }
    }
    const bool notify =
        disable_count_ == 0 && temp_state_depth_ == 0 && state_ != TDataSetState::dsBlockRead;
    if (notify) {
        // By index: a handler may attach or detach sources while we go.
        for (std::size_t i = 0; i < data_sources_.size(); ++i)
            data_sources_[i]->DataEvent(event, field, info);
    } else if (disable_count_ != 0 &&
               ((event == TDataEvent::deUpdateState && state_ == TDataSetState::dsInactive) ||
                event == TDataEvent::deLayoutChange)) {
        // While controls are disabled, a close or a layout change upgrades the event that
        // EnableControls will send to deLayoutChange.
        enable_event_ = TDataEvent::deLayoutChange;
    }
}

void TDataSet::DisableControls() {
    // Only the outermost call records the state and resets the pending event to deDataSetChange.
    if (disable_count_ == 0) {
        disable_state_ = state_;
        enable_event_ = TDataEvent::deDataSetChange;
    }
    ++disable_count_;
}

void TDataSet::EnableControls() {
    if (disable_count_ == 0) return;
    if (--disable_count_ != 0) return;
    // Example: DisableControls while in dsBrowse, then Edit. The last EnableControls sends
    // deUpdateState and then the pending event, unless either state is inactive.
    if (disable_state_ != state_) DataEvent(TDataEvent::deUpdateState);
    if (disable_state_ != TDataSetState::dsInactive && state_ != TDataSetState::dsInactive) {
        DataEvent(enable_event_);
    }
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& master_fields,
                                   std::vector<TField*>& detail_fields) {
    // The base has no master-detail link, so both lists come back empty.
    master_fields.clear();
    detail_fields.clear();
}

bool TDataSet::IsLinkedTo(const TDataSource* data_source) const {
    // Follow the masters from the source; a path back here is a circle.
    int guard = 0;
    // The walk is capped at 10000 steps, so a cycle that does not pass through this dataset still
    // ends.
    while (data_source != nullptr && guard++ < 10000) {
        const TDataSet* dataset = data_source->DataSet();
        if (dataset == nullptr) break;
        if (dataset == this) return true;
        data_source = dataset->GetDataSource();
    }
    return false;
}

void TDataSet::AddDataSource(TDataSource* source) {
    data_sources_.push_back(source);
    // The buffer count is recomputed whenever a source joins or leaves.
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
    data_sources_.erase(std::remove(data_sources_.begin(), data_sources_.end(), source),
                        data_sources_.end());
    UpdateBufferCount();
}

// --- filters and searching (hooks) --------------------------------------------

void TDataSet::SetFilterText(std::string text) {
    // With an active filter, CheckBrowseMode runs first and the cursor goes back to the first
    // record afterwards. An inactive or unfiltered dataset only stores the value.
    if (Active() && filtered_) CheckBrowseMode();
    filter_text_ = std::move(text);
    if (Active() && filtered_) First();
}

void TDataSet::SetFiltered(bool value) {
    // When the dataset is active, this always re-reads from the first record, even if the value is
    // unchanged.
    if (Active()) {
        CheckBrowseMode();
        filtered_ = value;
        First();
    } else {
        filtered_ = value;
    }
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
    if (Active() && filtered_) CheckBrowseMode();
    filter_options_ = options;
    if (Active() && filtered_) First();
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (Active() && filtered_) CheckBrowseMode();
    on_filter_record_ = std::move(handler);
    if (Active() && filtered_) First();
}

// A base searching hook: no record is found, Locate gives false and Lookup gives Null.
bool TDataSet::FindRecord(bool, bool) {
    return false;
}

bool TDataSet::Locate(std::string_view, const rtl::Variant&, TLocateOptions) {
    return false;
}

rtl::Variant TDataSet::Lookup(std::string_view, const rtl::Variant&, std::string_view) {
    return rtl::Variant::Null();
}

// --- bookmarks -----------------------------------------------------------------

bool TDataSet::BookmarkAvailable() {
    // Only a record flagged bfCurrent in browse, edit or insert has a bookmark, so an inserted
    // record does not.
    return (state_ == TDataSetState::dsBrowse || state_ == TDataSetState::dsEdit ||
            state_ == TDataSetState::dsInsert) &&
           !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
    // When no bookmark is available or the size is not positive, the result is empty, and
    // GotoBookmark ignores an empty bookmark.
    if (!BookmarkAvailable() || bookmark_size_ <= 0) return {};
    TBookmark bookmark(static_cast<std::size_t>(bookmark_size_));
    GetBookmarkData(ActiveBuffer(), bookmark.data());
    return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    if (bookmark.empty()) return;
    // A bookmark of another dataset or a truncated one would be read past its end.
    if (static_cast<int>(bookmark.size()) != bookmark_size_)
        DatabaseError(msg::kBookmarkInvalid, Name());
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(bookmark.data());
    Resync(Option(TResyncMode::rmExact) | Option(TResyncMode::rmCenter));
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) {
    return false;
}

// Empty bookmarks sort after all others. Non-empty ones compare element by element, so {1,2} comes
// before {1,3} and a prefix comes before its extension.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    if (a.empty() && b.empty()) return 0;
    if (a.empty()) return 1;
    if (b.empty()) return -1;
    if (a == b) return 0;
    return a < b ? -1 : 1;
}

// Record numbers cannot be set at this level, so the call does nothing.
void TDataSet::SetRecNo(int) {}

}  // namespace db
