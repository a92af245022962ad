// TZEBTable: the set-key state over the key buffers, key searches, ranges
// and the master-detail link.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <typeinfo>

#include "engine/core/frontend_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/dataset/string_fields.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

// Every missing key buffer ends here, and the function never returns; the code passed in tells
// which operation asked for the buffer.
[[noreturn]] void NilPointer(std::int32_t code) {
    throw EZEBException(code, "Nil pointer occured");
}

// Offsets in the key header behind the record part of a key buffer.
constexpr std::size_t kKeyModified = 0;
// The header holds one byte for the modified flag, one for the exclusive flag, and then a 32-bit
// field count starting at offset 2.
constexpr std::size_t kKeyExclusive = 1;
constexpr std::size_t kKeyFieldCount = 2;

// The count sits at an odd offset, so it is copied byte by byte rather than read through an int
// pointer; a freshly cleared key reads 0.
std::int32_t LoadFieldCount(const std::uint8_t* header) {
    std::int32_t value = 0;
    std::memcpy(&value, header + kKeyFieldCount, sizeof value);
    return value;
}

void StoreFieldCount(std::uint8_t* header, std::int32_t value) {
    std::memcpy(header + kKeyFieldCount, &value, sizeof value);
}

}  // namespace

// ---- Key buffers
// ---------------------------------------------------------------------------------

std::int32_t TZEBTable::KeySize() const {
    // Without a cursor the size is 0, so every copy and compare over KeySize bytes touches
    // nothing.
    return Cursor() != nullptr ? Cursor()->KeyBufferSize : 0;
}

std::uint8_t* TZEBTable::KeyHeader(void* key_buffer) const {
    // A key buffer holds the record data first, with the key header directly behind it at
    // RecordDataSize.
    return static_cast<std::uint8_t*>(key_buffer) + Cursor()->RecordDataSize;
}

void TZEBTable::SetKeyBuffer(TZEBKeyIndex which, bool clear) {
    CheckCursor(frontend_error::kSetKeyWithoutCursor);
    CheckBrowseMode();
    void* key = KeyBuffer(which);
    if (key == nullptr) NilPointer(frontend_error::kSetKeyWithoutCursor);
    SetCurrentKeyBuffer(key);
    // The key is kept as it was in kiSave, so that Cancel, through PostKeyBuffer(false), can put
    // it back.
    std::memcpy(KeyBuffer(TZEBKeyIndex::kiSave), key, static_cast<std::size_t>(KeySize()));
    // SetKey, SetRangeStart and SetRangeEnd pass clear; the Edit variants keep the previous values
    // so they can be changed.
    if (clear) InitKeyBuffer(key);
    SetState(db::TDataSetState::dsSetKey);
    // The dataset's modified flag takes the flag stored with this key, so re-editing a key that
    // was never changed starts unmodified.
    SetModified(KeyHeader(key)[kKeyModified] != 0);
    DataEvent(db::TDataEvent::deDataSetChange);
}

void TZEBTable::PostKeyBuffer(bool commit) {
    CheckCursor(frontend_error::kPostKeyWithoutCursor);
    DataEvent(db::TDataEvent::deCheckBrowseMode);
    void* key = CurrentKeyBuffer();
    if (key != nullptr) {
        if (commit) {
            // Committing keeps only whether fields were changed, since the field values are
            // already in the buffer.
            KeyHeader(key)[kKeyModified] = Modified() ? 1 : 0;
        } else {
            // Without commit, the copy saved by SetKeyBuffer undoes every change made in the key
            // state.
            std::memcpy(key, KeyBuffer(TZEBKeyIndex::kiSave), static_cast<std::size_t>(KeySize()));
        }
    }
    SetState(db::TDataSetState::dsBrowse);
    DataEvent(db::TDataEvent::deDataSetChange);
}

void TZEBTable::Post() {
    if (State() != db::TDataSetState::dsSetKey) {
        TZEBDataSet::Post();
        return;
    }
    // In the key state the base Post runs first; the key buffer is then committed and the state
    // set back to browse.
    TZEBDataSet::Post();
    PostKeyBuffer(true);
}

void TZEBTable::Cancel() {
    if (State() != db::TDataSetState::dsSetKey) {
        TZEBDataSet::Cancel();
        return;
    }
    // Cancel follows the same order, but the key is restored from its saved copy instead.
    TZEBDataSet::Cancel();
    PostKeyBuffer(false);
}

// This getter and the three accessors below work only in the key state with a current buffer;
// anywhere else they raise kNotEditing.
bool TZEBTable::KeyExclusive() const {
    if (State() != db::TDataSetState::dsSetKey || CurrentKeyBuffer() == nullptr)
        db::DatabaseError(db::msg::kNotEditing, Name());
    return KeyHeader(CurrentKeyBuffer())[kKeyExclusive] != 0;
}

void TZEBTable::SetKeyExclusive(bool value) {
    if (State() != db::TDataSetState::dsSetKey || CurrentKeyBuffer() == nullptr)
        db::DatabaseError(db::msg::kNotEditing, Name());
    KeyHeader(CurrentKeyBuffer())[kKeyExclusive] = value ? 1 : 0;
}

std::int32_t TZEBTable::KeyFieldCount() const {
    if (State() != db::TDataSetState::dsSetKey || CurrentKeyBuffer() == nullptr)
        db::DatabaseError(db::msg::kNotEditing, Name());
    // A count of 0 is what a cleared key holds, and SetCursorRange reads it as the whole index.
    return LoadFieldCount(KeyHeader(CurrentKeyBuffer()));
}

void TZEBTable::SetKeyFieldCount(std::int32_t value) {
    if (State() != db::TDataSetState::dsSetKey || CurrentKeyBuffer() == nullptr)
        db::DatabaseError(db::msg::kNotEditing, Name());
    StoreFieldCount(KeyHeader(CurrentKeyBuffer()), value);
}

// position counts the index's columns from 0, in the order of IndexFieldNumbers.
db::TField& TZEBTable::IndexField(std::size_t position) {
    const std::vector<int>& numbers = IndexFieldNumbers();
    if (position >= numbers.size()) db::DatabaseError(db::msg::kFieldIndexError, Name());
    const int number = numbers[position];
    // Only a data field counts, so a lookup or calculated field with the same FieldNo is passed
    // over.
    for (db::TField* field : Fields()) {
        if (field->FieldNo() == number && field->FieldKind() == db::TFieldKind::fkData)
            return *field;
    }
    std::string name;
    // FieldNo is 1-based, so index field number 3 names FieldDefs[2]; a number out of range leaves
    // the name in the error empty.
    if (number > 0 && number <= FieldDefs().Count()) name = FieldDefs()[number - 1].Name();
    db::DatabaseErrorFmt("Cannot access index field '%s'", {name}, Name());
}

bool TZEBTable::SetKeyFields(TZEBKeyIndex which, const std::vector<rtl::Variant>& values) {
    CheckCursor(frontend_error::kSetKeyWithoutCursor);
    // On a closed dataset the browse check is skipped, so keys can be prepared before opening.
    if (Active()) CheckBrowseMode();
    void* key = KeyBuffer(which);
    if (key == nullptr) NilPointer(frontend_error::kSetKeyWithoutCursor);
    void* previous = CurrentKeyBuffer();
    // The key state lasts only for this call: the guard restores the earlier state and current
    // buffer on return and on an exception alike.
    const db::TDataSetState saved = SetTempState(db::TDataSetState::dsSetKey);
    auto restore = rtl::OnExit([this, saved, previous] {
        RestoreState(saved);
        SetCurrentKeyBuffer(previous);
    });
    SetCurrentKeyBuffer(key);
    // Each call starts from a cleared key, so index fields past values.size() stay NULL.
    InitKeyBuffer(key);
    TZEBCursor& cursor = *Cursor();
    // A text for a plain text field is laid into the key as the field would
    // store it (cut to the field's size and at a zero), without the field's
    // conversions: in the key state a field change only marks the key
    // modified, so nothing else would see the difference. Anything with a
    // handler, another type or another field class goes through the field.
    const auto set_text_in_place = [&](db::TField& field, const rtl::Variant& value) {
        constexpr int kMostBytes = 256;
        if (value.VarType() != rtl::varString || typeid(field) != typeid(db::TStringField) ||
            field.DataType() != db::TFieldType::ftString ||
            field.FieldKind() != db::TFieldKind::fkData || field.OnValidate || field.ReadOnly() ||
            !cursor.VisibleFieldDefs)
            return false;
        // FieldNo is 1-based, while the cursor's visible definitions count from 0.
        const std::int32_t field_no = field.FieldNo() - 1;
        if (field_no < 0 || field_no >= cursor.VisibleFieldDefs->GetCount()) return false;
        const int native_size = field.BufferSize();
        const int engine_size = cursor.VisibleFieldDefs->GetFieldDef(field_no).BufferSize;
        // Both widths must fit the scratch area; a wider field goes through the field path
        // instead.
        if (native_size <= 0 || native_size > kMostBytes || engine_size > kMostBytes) return false;
        // The cursor reads the engine's width from the source: never past it.
        char bytes[kMostBytes + 8] = {};
        // Checked above to be a varString: its text is read where it stands.
        const std::string& text = *value.StringInPlace();
        // For example, with StorageSize 4, "abcdef" gives length 4 and stored 4, while "ab"
        // followed by a zero and "cd" gives length 4 and stored 2; with no zero, find returns npos
        // and stored equals length.
        const std::size_t length = std::min<std::size_t>(
            text.size(), static_cast<std::size_t>(std::max(field.StorageSize(), 0)));
        const std::size_t stored =
            std::min(length, std::string_view(text.data(), length).find('\0'));
        std::memcpy(bytes, text.data(), std::min(stored, static_cast<std::size_t>(native_size)));
        // The bytes behind the stored text remain zero up to the field's buffer size, as a cleared
        // key would hold them.
        cursor.SetFieldData(field_no, bytes, key);
        SetModified(true);
        return true;
    };
    // The key starts cleared (every field NULL, every byte zero) and a text
    // laid in place leaves zeros behind it.
    bool clean = true;
    // Values pair with index fields by position; a value past the last index field makes
    // IndexField raise kFieldIndexError.
    for (std::size_t i = 0; i < values.size(); ++i) {
        db::TField& field = IndexField(i);
        if (!set_text_in_place(field, values[i])) {
            clean = false;
            field.SetAsVariant(values[i]);
        }
    }
    std::uint8_t* header = KeyHeader(key);
    // The count says how many leading index fields the key uses, for instance 2 for two values on
    // a three-field index.
    StoreFieldCount(header, static_cast<std::int32_t>(values.size()));
    header[kKeyModified] = Modified() ? 1 : 0;
    // The result is true only when every value was laid in place, so the key has no stray bytes.
    return clean;
}

// ---- Key searches
// --------------------------------------------------------------------------------

void TZEBTable::SetKey() {
    SetKeyBuffer(TZEBKeyIndex::kiLookup, true);
}

void TZEBTable::EditKey() {
    SetKeyBuffer(TZEBKeyIndex::kiLookup, false);
}

bool TZEBTable::GotoKeyBuffer(bool nearest, bool key_clean) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kGotoKeyWithoutCursor);
    CheckBrowseMode();
    DoBeforeScroll();
    CursorPosChanged();
    void* key = KeyBuffer(TZEBKeyIndex::kiLookup);
    // A key set through fields may keep bytes behind texts or in NULL fields, and these are
    // cleared before the search compares; a key SetKeyFields reported clean skips this step.
    if (!key_clean) cursor.ClearUnusedFieldBytes(key);
    cursor.FindKeyBuffer = key;
    cursor.FindKeyFieldCount = LoadFieldCount(KeyHeader(key));
    // The guard drops the search key when the call ends, even by an exception, so a later read
    // never sees a stale key.
    auto forget = rtl::OnExit([&cursor] {
        cursor.FindKeyBuffer = nullptr;
        cursor.FindKeyRecordRead = false;
    });
    // The search reads the record it finds into the spare buffer, and the
    // window takes it from there, as after a Locate.
    std::byte* const spare = TempBuffer();
    cursor.CurrentRecordBuffer = spare;
    cursor.FindKeyRecordRead = false;
    const bool found = cursor.FindKey(nearest);
    if (found && spare != nullptr && cursor.FindKeyRecordRead) {
        NoteFoundRecord(spare);
    }
    // A hit resyncs exactly and centred, and a nearest miss resyncs centred only; a plain miss
    // neither resyncs nor fires AfterScroll, although BeforeScroll has already fired.
    if (found) {
        Resync(static_cast<db::TResyncModes>(db::TResyncMode::rmExact) |
               static_cast<db::TResyncModes>(db::TResyncMode::rmCenter));
    } else if (nearest) {
        Resync(static_cast<db::TResyncModes>(db::TResyncMode::rmCenter));
    }
    if (found || nearest) DoAfterScroll();
    return found;
}

bool TZEBTable::GotoKey() {
    return GotoKeyBuffer(false);
}

void TZEBTable::GotoNearest() {
    GotoKeyBuffer(true);
}

bool TZEBTable::FindKey(const std::vector<rtl::Variant>& key_values) {
    CheckBrowseMode();
    const bool clean = SetKeyFields(TZEBKeyIndex::kiLookup, key_values);
    // Passing on the clean result lets GotoKeyBuffer skip clearing unused bytes.
    return GotoKeyBuffer(false, clean);
}

void TZEBTable::FindNearest(const std::vector<rtl::Variant>& key_values) {
    CheckBrowseMode();
    // The clean result is not passed on here: GotoNearest searches with the clearing step.
    SetKeyFields(TZEBKeyIndex::kiLookup, key_values);
    GotoNearest();
}

// ---- Ranges
// --------------------------------------------------------------------------------------

void TZEBTable::SetRangeStart() {
    SetKeyBuffer(TZEBKeyIndex::kiRangeStart, true);
}

void TZEBTable::SetRangeEnd() {
    SetKeyBuffer(TZEBKeyIndex::kiRangeEnd, true);
}

void TZEBTable::EditRangeStart() {
    SetKeyBuffer(TZEBKeyIndex::kiRangeStart, false);
}

void TZEBTable::EditRangeEnd() {
    SetKeyBuffer(TZEBKeyIndex::kiRangeEnd, false);
}

// Returns whether the applied range changed; the current buffers then hold the new range.
bool TZEBTable::SetCursorRange() {
    TZEBCursor& cursor = CheckCursor(frontend_error::kSetRangeWithoutCursor);
    void* start = KeyBuffer(TZEBKeyIndex::kiRangeStart);
    void* end = KeyBuffer(TZEBKeyIndex::kiRangeEnd);
    void* current_start = KeyBuffer(TZEBKeyIndex::kiCurRangeStart);
    void* current_end = KeyBuffer(TZEBKeyIndex::kiCurRangeEnd);
    if (start == nullptr || end == nullptr || current_start == nullptr || current_end == nullptr)
        NilPointer(frontend_error::kSetRangeWithoutCursor);
    // Bytes behind texts and of NULL fields would make equal keys differ.
    for (void* key : {start, end, current_start, current_end}) cursor.ClearUnusedFieldBytes(key);
    const auto size = static_cast<std::size_t>(KeySize());
    // An unchanged range returns false, so ApplyRange leaves the position alone.
    if (std::memcmp(start, current_start, size) == 0 && std::memcmp(end, current_end, size) == 0)
        return false;
    std::memcpy(current_start, start, size);
    std::memcpy(current_end, end, size);
    const auto all_fields = static_cast<std::int32_t>(IndexFieldNumbers().size());
    auto count_of = [&](void* key) {
        const std::int32_t count = LoadFieldCount(KeyHeader(key));
        // A count of 0 means every index field: on a three-field index, a start key with count 0
        // uses 3 and one with count 1 uses 1.
        return count > 0 ? count : all_fields;
    };
    // The cursor keeps pointers to the current range buffers, which change
    // only here, so editing the range start or end leaves it alone.
    cursor.SetRange(current_start, current_end, count_of(current_start), count_of(current_end),
                    KeyHeader(current_start)[kKeyExclusive] != 0,
                    KeyHeader(current_end)[kKeyExclusive] != 0);
    return true;
}

bool TZEBTable::ResetRange() {
    TZEBCursor& cursor = CheckCursor(frontend_error::kCancelRangeWithoutCursor);
    // The result lets CancelRange skip the resync when no range was set.
    const bool had_range = cursor.IsRangeActive();
    cursor.CancelRange();
    // The range applied last is forgotten, so that the next one is set even
    // when it equals it.
    for (TZEBKeyIndex which : {TZEBKeyIndex::kiCurRangeStart, TZEBKeyIndex::kiCurRangeEnd}) {
        // Cleared current buffers no longer equal any prepared range, so the memcmp in
        // SetCursorRange sees a change.
        if (void* key = KeyBuffer(which)) InitKeyBuffer(key);
    }
    return had_range;
}

void TZEBTable::ResetCursorRange() {
    ResetRange();
}

void TZEBTable::ApplyRange() {
    CheckBrowseMode();
    if (!SetCursorRange()) return;
    TZEBCursor& cursor = *Cursor();
    // A read lock, when granted, is held while First reads the new range, and the guard releases
    // it only if it was taken.
    const bool locked = cursor.LockTable(TZEBTableLockType::Read, 900, 100, true);
    auto unlock = rtl::OnExit([&cursor, locked] {
        if (locked) cursor.UnlockTable(TZEBTableLockType::Read, true);
    });
    First();
}

void TZEBTable::CancelRange() {
    CheckBrowseMode();
    // The position is noted before the range goes, so Resync(0) can rebuild the window around the
    // same record.
    UpdateCursorPos();
    if (!ResetRange()) return;
    TZEBCursor& cursor = *Cursor();
    const bool locked = cursor.LockTable(TZEBTableLockType::Read, 900, 100, true);
    auto unlock = rtl::OnExit([&cursor, locked] {
        if (locked) cursor.UnlockTable(TZEBTableLockType::Read, true);
    });
    Resync(0);
}

void TZEBTable::SetRange(const std::vector<rtl::Variant>& start_values,
                         const std::vector<rtl::Variant>& end_values) {
    CheckBrowseMode();
    SetKeyFields(TZEBKeyIndex::kiRangeStart, start_values);
    SetKeyFields(TZEBKeyIndex::kiRangeEnd, end_values);
    ApplyRange();
}

// ---- Master-detail
// -------------------------------------------------------------------------------

bool TZEBTable::MasterLinkActive() const {
    return master_link_.Active() && !master_link_.Fields().empty();
}

void TZEBTable::SetLinkRanges(const std::vector<db::TField*>& master_fields) {
    CheckCursor(frontend_error::kSetLinkRangesWithoutCursor);
    void* start = KeyBuffer(TZEBKeyIndex::kiRangeStart);
    void* end = KeyBuffer(TZEBKeyIndex::kiRangeEnd);
    if (start == nullptr || end == nullptr) NilPointer(frontend_error::kSetLinkRangesWithoutCursor);
    void* previous = CurrentKeyBuffer();
    const db::TDataSetState saved = SetTempState(db::TDataSetState::dsSetKey);
    auto restore = rtl::OnExit([this, saved, previous] {
        RestoreState(saved);
        SetCurrentKeyBuffer(previous);
    });
    SetCurrentKeyBuffer(start);
    InitKeyBuffer(start);
    std::uint8_t* header = KeyHeader(start);
    header[kKeyModified] = 1;
    // Each master field is copied into the index field of the same position; for example, a master
    // value of 42 makes the start key 42.
    for (std::size_t i = 0; i < master_fields.size(); ++i) IndexField(i).Assign(*master_fields[i]);
    StoreFieldCount(header, static_cast<std::int32_t>(master_fields.size()));
    // The end key becomes an exact copy, header included, so the range holds just the records
    // matching the master values.
    std::memcpy(end, start, static_cast<std::size_t>(KeySize()));
}

// The range is set without moving the cursor, unlike MasterChanged, which goes through ApplyRange.
void TZEBTable::CheckMasterRange() {
    if (!MasterLinkActive()) return;
    SetLinkRanges(master_link_.Fields());
    SetCursorRange();
}

void TZEBTable::MasterChanged() {
    CheckBrowseMode();
    SetLinkRanges(master_link_.Fields());
    // ApplyRange moves to the first record only when the master values actually changed the range.
    ApplyRange();
}

void TZEBTable::MasterDisabled() {
    // Disabling the master drops the range entirely rather than keeping the last master values.
    CancelRange();
}

void TZEBTable::DoOnNewRecord() {
    // A new detail record takes the master values in its index fields, so it falls within the link
    // range.
    if (MasterLinkActive()) {
        const std::vector<db::TField*>& master_fields = master_link_.Fields();
        for (std::size_t i = 0; i < master_fields.size(); ++i)
            IndexField(i).Assign(*master_fields[i]);
    }
    TZEBDataSet::DoOnNewRecord();
}

}  // namespace zeb
