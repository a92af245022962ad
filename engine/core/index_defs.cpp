/*
 * Reads, writes, copies and searches index definitions. Each TZEBIndexDef writes its base
 * meta-object form, then its flags, column count and root page, and then its columns;
 * TZEBIndexDefs writes a count followed by every non-temporary definition. Loading reads the
 * fields back in exactly the order they were written, and checks the column count against the
 * bytes left before it makes any columns. FindIndexIDForFields walks the list in order and returns
 * the ObjectID of the first index whose leading columns satisfy the requested names, directions
 * and case rules.
 */
#include "engine/core/index_defs.h"

#include "engine/core/core_error_codes.h"
#include "engine/core/field_defs.h"
#include "engine/core/string_compare.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/exceptions.h"

namespace zeb {

namespace {

// Throws with the caller's error code and both counts when the two lists differ in length, so that
// later loops can index all three lists by one position.
void CheckSameLength(const rtl::TStringList& names, const rtl::TStringList& other,
                     std::int32_t code) {
    if (names.Count() != other.Count()) {
        throw EZEBException(code, "Error - different list lengths. L1 = %d, L2 = %d",
                            {names.Count(), other.Count()});
    }
}

}  // namespace

// ---- TZEBIndexColumn --------------------------------------------------------------

void TZEBIndexColumn::SaveToStream(rtl::TStream& stream) const {
    // The order of these writes must match LoadFromStream field for field, since neither form
    // carries field tags.
    WriteShortText(stream, FieldName, 10354, 10355);
    // True is stored as kStoredTrue (255) and false as 0. Loading treats any non-zero byte as
    // true.
    WriteByte(stream, Descending ? kStoredTrue : 0, 10356);
    WriteByte(stream, CaseInsensitive ? kStoredTrue : 0, 10357);
    WriteInt32(stream, MaxIndexedSize, 20169);
}

void TZEBIndexColumn::LoadFromStream(rtl::TStream& stream) {
    FieldName = ReadShortText(stream, 10358, 10359);
    Descending = ReadByte(stream, 10360) != 0;
    CaseInsensitive = ReadByte(stream, 10361) != 0;
    MaxIndexedSize = ReadInt32(stream, 20168);
}

// ---- TZEBIndexDef --------------------------------------------------------------------

void TZEBIndexDef::Assign(const TZEBMetaObjectDef& source) {
    // Self-assignment returns at once, before any field is overwritten.
    if (&source == this) return;
    // A reference dynamic_cast throws std::bad_cast when the source is not an index definition, so
    // no field is copied from another kind of definition.
    const auto& other = dynamic_cast<const TZEBIndexDef&>(source);
    TZEBMetaObjectDef::Assign(other);
    IndexKind = other.IndexKind;
    columns_ = other.columns_;
    Unique = other.Unique;
    Primary = other.Primary;
    RootPageNo = other.RootPageNo;
    Temporary = other.Temporary;
    SessionID = other.SessionID;
    ChangeCounter = other.ChangeCounter;
}

// The column count goes before RootPageNo and the columns go last. LoadFromStream needs the count
// before it can size the column vector.
void TZEBIndexDef::SaveToStream(rtl::TStream& stream) const {
    TZEBMetaObjectDef::SaveToStream(stream);
    WriteByte(stream, IndexKind, 10344);
    WriteByte(stream, Unique ? kStoredTrue : 0, 10345);
    WriteByte(stream, Primary ? kStoredTrue : 0, 10346);
    WriteInt32(stream, GetColumnCount(), 10347);
    WriteInt32(stream, RootPageNo, 10348);
    for (const auto& column : columns_) column.SaveToStream(stream);
}

void TZEBIndexDef::LoadFromStream(rtl::TStream& stream) {
    TZEBMetaObjectDef::LoadFromStream(stream);
    IndexKind = ReadByte(stream, 10349);
    Unique = ReadByte(stream, 10350) != 0;
    Primary = ReadByte(stream, 10351) != 0;
    const std::int32_t count = ReadInt32(stream, 10352);
    RootPageNo = ReadInt32(stream, 10353);
    // The columns are made before they are read: a damaged count must not make
    // more of them than the stream can hold.
    const std::int64_t left = StreamBytesLeft(stream);
    // With 70 bytes left and kMinStoredSize 7, at most 10 columns fit, so a count of 11 throws.
    // The check runs before SetColumnCount, so a damaged count never allocates columns.
    if (count < 0 || count > left / TZEBIndexColumn::kMinStoredSize) {
        throw EZEBException(core_error::kIndexDefItemCountInvalid, {count, left});
    }
    // Temporary and SessionID are not part of the stored form. They are reset so that a reused
    // object always reads back as a persistent index with no owner.
    Temporary = 0;
    SessionID = -1;
    SetColumnCount(count);
    for (auto& column : columns_) column.LoadFromStream(stream);
}

TZEBIndexColumn& TZEBIndexDef::GetColumn(std::int32_t index) {
    if (index < 0 || index >= GetColumnCount()) {
        throw rtl::EListError(rtl::Format("List index out of bounds (%d)", {index}));
    }
    return columns_[static_cast<std::size_t>(index)];
}

const TZEBIndexColumn& TZEBIndexDef::GetColumn(std::int32_t index) const {
    // The const overload goes through the non-const one to share its bounds check; it does not
    // modify the object.
    return const_cast<TZEBIndexDef*>(this)->GetColumn(index);
}

void TZEBIndexDef::SetColumnCount(std::int32_t count) {
    if (count < 0) throw rtl::EListError(rtl::Format("List index out of bounds (%d)", {count}));
    columns_.resize(static_cast<std::size_t>(count));
}

void TZEBIndexDef::AssignColumns(const rtl::TStringList& field_names,
                                 const rtl::TStringList& directions,
                                 const rtl::TStringList& cases) {
    CheckSameLength(field_names, directions, 10278);
    CheckSameLength(field_names, cases, 10279);
    // The columns are built in a local vector and moved in at the end, so columns_ changes only
    // after every column has been filled.
    std::vector<TZEBIndexColumn> columns(static_cast<std::size_t>(field_names.Count()));
    for (int i = 0; i < field_names.Count(); ++i) {
        TZEBIndexColumn& column = columns[static_cast<std::size_t>(i)];
        column.FieldName = field_names[i];
        // The comparisons are exact and case-sensitive. Any other direction entry, including
        // "desc", gives an ascending column.
        column.Descending = directions[i] == "DESC";
        column.CaseInsensitive = cases[i] == "NO_CASE";
        column.MaxIndexedSize = kDefaultMaxIndexedSize;
    }
    columns_ = std::move(columns);
}

// ---- TZEBIndexDefs ------------------------------------------------------------------------

void TZEBIndexDefs::SaveToStream(rtl::TStream& stream) const {
    // The stored count must equal the number of definitions written below, so temporary indexes
    // are skipped both here and in the writing loop.
    std::int32_t stored = 0;
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        if (!GetIndexDef(i).IsTemporary()) ++stored;
    }
    WriteCount(stream, stored, 10343);
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const TZEBIndexDef& index = GetIndexDef(i);
        if (!index.IsTemporary()) index.SaveToStream(stream);
    }
}

void TZEBIndexDefs::LoadFromStream(rtl::TStream& stream) {
    // The list is cleared first, so loading replaces the definitions instead of adding to them.
    Clear();
    // Smallest index form: empty name, ObjectID, kind, two flags, column
    // count and root page.
    constexpr std::int32_t kMinIndexSize = 1 + 4 + 1 + 1 + 1 + 4 + 4;
    const std::int32_t count = ReadCount(stream, 10159, kMinIndexSize);
    LoadItems(stream, count);
}

std::int32_t TZEBIndexDefs::FindIndexIDForFields(const rtl::TStringList* field_names,
                                                 const rtl::TStringList* directions,
                                                 const rtl::TStringList* cases,
                                                 const TZEBFieldDefs* field_defs,
                                                 std::int32_t session_id) const {
    if (field_names == nullptr) throw EZEBException(core_error::kIndexLookupWithoutFieldNames);
    if (directions == nullptr) throw EZEBException(core_error::kIndexLookupWithoutDirections);
    if (cases == nullptr) throw EZEBException(core_error::kIndexLookupWithoutCases);
    CheckSameLength(*field_names, *directions, 10276);
    CheckSameLength(*field_names, *cases, 10277);

    const std::int32_t name_count = field_names->Count();
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const TZEBIndexDef& index = GetIndexDef(i);
        // An index is matched by prefix. Names [A, B] fit an index on (A, B, C), while an index on
        // (A) alone is skipped.
        if (index.GetColumnCount() < name_count) continue;
        // A temporary index belonging to another session is skipped. Persistent indexes are
        // checked for every session.
        if (index.IsTemporary() && index.SessionID != session_id) continue;
        bool fits = true;
        for (std::int32_t n = 0; n < name_count && fits; ++n) {
            const TZEBIndexColumn& column = index.GetColumn(n);
            const std::string& name = (*field_names)[n];
            if (!SameAnsiText(name, column.FieldName)) {
                fits = false;
                break;
            }
            const std::string& direction = (*directions)[n];
            if ((direction == "ASC" && column.Descending) ||
                (direction == "DESC" && !column.Descending)) {
                fits = false;
                break;
            }
            const std::string& case_entry = (*cases)[n];
            // "CASE" rejects a case-insensitive column only for a text field found in field_defs.
            // When field_defs is null or the name is not found, any column passes.
            if (case_entry == "CASE") {
                const TZEBFieldDef* field =
                    field_defs != nullptr ? field_defs->FindByName(name) : nullptr;
                if (field != nullptr && IsStringStorageType(field->StorageType) &&
                    column.CaseInsensitive) {
                    fits = false;
                }
            } else if (case_entry == "NO_CASE" && !column.CaseInsensitive) {
                fits = false;
            }
        }
        // Returns the ObjectID of the definition, not its position in the list.
        if (fits) return index.ObjectID;
    }
    return -1;
}

}  // namespace zeb
