/*
 * Reads, writes and copies table constraint definitions, and builds a UNIQUE or PRIMARY KEY
 * constraint from an index. NOT NULL and CHECK share a short stored form: metadata, three 32-bit
 * ids, then the owner, table and target names, each behind a one-byte count; CHECK then adds its
 * minimum and maximum values. UNIQUE writes four-byte counts and adds its column list. Every name
 * set goes through AcceptName: the base class cuts it to the object-name limit, while NOT NULL and
 * CHECK refuse an over-long name. TZEBConstraintDefs stores each item as a type byte followed by
 * the item's own form, and CreateOfType turns that byte back into an empty object of the right
 * kind before it is loaded.
 */
#include "engine/core/constraint_defs.h"

#include <utility>

#include "engine/core/byte_order.h"
#include "engine/core/core_error_codes.h"
#include "engine/core/index_defs.h"
#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_stream.h"

namespace zeb {

namespace {

// Labels for the owner, table and target name slots, indexed by the slot number the setters pass
// (0, 1, 2); used only in error messages.
constexpr const char* kNameSlotNames[3] = {"owner", "table", "target"};

// A name behind a count c = n + 1 whose first byte is the length n: one count
// byte in the NOT NULL and CHECK forms, four in the UNIQUE form.
void WriteCountedName(rtl::TStream& stream, std::string_view name, bool wide_count,
                      std::int32_t count_code, std::int32_t bytes_code) {
    // The size is cast to one byte, so only the size modulo 256 is written; callers must keep
    // names within that.
    const auto length = static_cast<std::uint8_t>(name.size());
    const std::int32_t count = length + 1;
    if (wide_count) {
        WriteInt32(stream, count, count_code);
    } else {
        WriteByte(stream, static_cast<std::uint8_t>(count), count_code);
    }
    // Example: "ab" gives count 3 and the bytes 2, 'a', 'b'. The count goes first, then the length
    // byte, then the characters.
    std::string bytes(static_cast<std::size_t>(count), '\0');
    bytes[0] = static_cast<char>(length);
    bytes.replace(1, length, name.substr(0, length));
    WriteStreamBuffer(bytes.data(), count, stream, bytes_code);
}

std::string ReadCountedName(rtl::TStream& stream, bool wide_count, std::int32_t count_code,
                            std::int32_t bytes_code) {
    const std::int32_t count =
        wide_count ? ReadInt32(stream, count_code) : ReadByte(stream, count_code);
    // A count outside 1 .. 256 cannot come from a name; trusting it would
    // allocate what the file says.
    if (count < 1 || count > static_cast<std::int32_t>(kMaxObjectNameLength) + 1) {
        throw EZEBException(count_code, "Invalid name length read from stream - Count = %d",
                            {count});
    }
    std::string bytes(static_cast<std::size_t>(count), '\0');
    ReadStreamBuffer(bytes.data(), count, stream, bytes_code);
    const auto length = static_cast<std::uint8_t>(bytes[0]);
    // The length byte must agree with the count: count 3 with length byte 2 yields the two
    // characters that follow, while a length byte of 5 raises under bytes_code.
    if (length != count - 1) {
        throw EZEBException(bytes_code,
                            "Invalid name length read from stream - Count = %d, Length = %d",
                            {count, length});
    }
    return bytes.substr(1);
}

// Cuts rather than refuses: the base class and the UNIQUE column names keep only the first
// kMaxObjectNameLength characters of any name.
std::string CutName(std::string_view name) {
    return std::string(name.substr(0, kMaxObjectNameLength));
}

}  // namespace

// ---- TZEBConstraintDef ------------------------------------------------------------------

std::string TZEBConstraintDef::AcceptName(std::string_view name, int /*name_slot*/) const {
    // name_slot is ignored here; the NOT NULL and CHECK overrides use it to pick the slot label
    // and the error code.
    return CutName(name);
}

void TZEBConstraintDef::SetOwnerName(std::string_view name) {
    // Each setter passes its slot number (0 owner, 1 table, 2 target), which matches
    // kNameSlotNames and the write-code tables.
    owner_name_ = AcceptName(name, 0);
}
void TZEBConstraintDef::SetTableName(std::string_view name) {
    table_name_ = AcceptName(name, 1);
}
void TZEBConstraintDef::SetTargetName(std::string_view name) {
    target_name_ = AcceptName(name, 2);
}

void TZEBConstraintDef::Assign(const TZEBMetaObjectDef& source) {
    if (&source == this) return;
    // If the source is not a constraint definition, the reference dynamic_cast throws
    // std::bad_cast.
    const auto& other = dynamic_cast<const TZEBConstraintDef&>(source);
    // Through the setters, so that a name this class cannot store is refused.
    SetOwnerName(other.owner_name_);
    SetTableName(other.table_name_);
    SetTargetName(other.target_name_);
    // A refused name raises before the base fields and the three IDs are copied.
    TZEBMetaObjectDef::Assign(other);
    OwnerID = other.OwnerID;
    TableID = other.TableID;
    TargetID = other.TargetID;
}

// codes.ids holds the write codes of the three IDs. codes.names holds a count code and a bytes
// code per slot, so slot i uses names[2i] and names[2i+1]; for the NOT NULL owner these are 10243
// and 10244.
void TZEBConstraintDef::SaveShortForm(rtl::TStream& stream, const ShortFormCodes& codes) const {
    TZEBMetaObjectDef::SaveToStream(stream);
    WriteInt32(stream, OwnerID, codes.ids[0]);
    WriteInt32(stream, TableID, codes.ids[1]);
    WriteInt32(stream, TargetID, codes.ids[2]);
    const std::string* names[3] = {&owner_name_, &table_name_, &target_name_};
    for (int i = 0; i < 3; ++i) {
        // The setters keep these names short enough; this guards the count
        // byte against ever wrapping to 0.
        if (names[i]->size() > kMaxShortCountedNameLength) {
            // The error carries the slot's count code, the same code the setter's refusal uses.
            throw EZEBException(codes.names[2 * i],
                                "Cannot store %s name '%s': more than %d characters",
                                {kNameSlotNames[i], *names[i], kMaxShortCountedNameLength});
        }
        WriteCountedName(stream, *names[i], false, codes.names[2 * i], codes.names[2 * i + 1]);
    }
}

// Reads in the order SaveShortForm writes. The names are assigned directly rather than through the
// setters, so each is bounded only by ReadCountedName's limit.
void TZEBConstraintDef::LoadShortForm(rtl::TStream& stream, const ShortFormCodes& codes) {
    TZEBMetaObjectDef::LoadFromStream(stream);
    OwnerID = ReadInt32(stream, codes.ids[0]);
    TableID = ReadInt32(stream, codes.ids[1]);
    TargetID = ReadInt32(stream, codes.ids[2]);
    std::string* names[3] = {&owner_name_, &table_name_, &target_name_};
    for (int i = 0; i < 3; ++i) {
        *names[i] = ReadCountedName(stream, false, codes.names[2 * i], codes.names[2 * i + 1]);
    }
}

// ---- NOT NULL --------------------------------------------------------------------------

namespace {
// Write codes of the name counts per slot, used when a name is refused.
constexpr std::int32_t kNotNullNameWriteCodes[3] = {10243, 10245, 10247};
// The count codes of the CHECK form's three name slots: names[0], [2] and [4] in its SaveToStream.
// The NOT NULL table above does the same for NOT NULL.
constexpr std::int32_t kCheckNameWriteCodes[3] = {10221, 10223, 10225};

// Unlike CutName, this refuses a too-long name instead of shortening it, so the value a caller
// sets is exactly the value SaveShortForm writes.
std::string AcceptShortCountedName(std::string_view name, int name_slot, const char* kind,
                                   const std::int32_t (&codes)[3]) {
    if (name.size() > kMaxShortCountedNameLength) {
        throw EZEBException(
            codes[name_slot],
            "Invalid %s name for a %s constraint: '%s' has %d characters, at most %d are allowed",
            {kNameSlotNames[name_slot], kind, name, name.size(), kMaxShortCountedNameLength});
    }
    return std::string(name);
}
}  // namespace

TZEBConstraintDefNotNull::TZEBConstraintDefNotNull()
    : TZEBConstraintDef(TZEBConstraintType::NotNull) {
    ObjectID = 0;
}

std::string TZEBConstraintDefNotNull::AcceptName(std::string_view name, int name_slot) const {
    return AcceptShortCountedName(name, name_slot, "NOT NULL", kNotNullNameWriteCodes);
}

void TZEBConstraintDefNotNull::SaveToStream(rtl::TStream& stream) const {
    // The first list holds the OwnerID, TableID and TargetID write codes; the second holds the
    // count and bytes codes for the owner, table and target names.
    SaveShortForm(stream, {{10240, 10241, 10242}, {10243, 10244, 10245, 10246, 10247, 10248}});
}

void TZEBConstraintDefNotNull::LoadFromStream(rtl::TStream& stream) {
    // The load codes differ from the save codes, so an error code shows whether the failure came
    // while reading or while writing.
    LoadShortForm(stream, {{10249, 10250, 10251}, {10252, 10253, 10254, 10255, 10256, 10257}});
}

// ---- CHECK ------------------------------------------------------------------------------

TZEBConstraintDefCheck::TZEBConstraintDefCheck() : TZEBConstraintDef(TZEBConstraintType::Check) {
    ObjectID = 0;
}

std::string TZEBConstraintDefCheck::AcceptName(std::string_view name, int name_slot) const {
    return AcceptShortCountedName(name, name_slot, "CHECK", kCheckNameWriteCodes);
}

void TZEBConstraintDefCheck::Assign(const TZEBMetaObjectDef& source) {
    if (&source == this) return;
    TZEBConstraintDef::Assign(source);
    const auto& other = dynamic_cast<const TZEBConstraintDefCheck&>(source);
    // The bounds are copied only after the base Assign, so a refused name raises before either
    // value changes.
    MinValue.Assign(other.MinValue, true);
    MaxValue.Assign(other.MaxValue, true);
}

void TZEBConstraintDefCheck::SaveToStream(rtl::TStream& stream) const {
    // The bounds follow the short form, and LoadFromStream reads them back in the same order,
    // minimum first.
    SaveShortForm(stream, {{10227, 10228, 10229}, {10221, 10222, 10223, 10224, 10225, 10226}});
    MinValue.SaveToStream(stream);
    MaxValue.SaveToStream(stream);
}

void TZEBConstraintDefCheck::LoadFromStream(rtl::TStream& stream) {
    LoadShortForm(stream, {{10230, 10231, 10232}, {10233, 10234, 10235, 10236, 10237, 10238}});
    MinValue.LoadFromStream(stream);
    MaxValue.LoadFromStream(stream);
}

// ---- UNIQUE and PRIMARY KEY ----------------------------------------------------------

void TZEBConstraintDefUnique::Assign(const TZEBMetaObjectDef& source) {
    if (&source == this) return;
    TZEBConstraintDef::Assign(source);
    // The columns are copied whole after the names. The names pass through the base AcceptName, so
    // here they are cut, not refused.
    Columns = dynamic_cast<const TZEBConstraintDefUnique&>(source).Columns;
}

void TZEBConstraintDefUnique::AddColumn(std::string_view field_name, std::int32_t field_id) {
    // The id is kept as given; IndexDefToConstraintDef passes 0.
    Columns.push_back({CutName(field_name), field_id});
}

void TZEBConstraintDefUnique::SaveToStream(rtl::TStream& stream) const {
    TZEBMetaObjectDef::SaveToStream(stream);
    WriteInt32(stream, OwnerID, 30313);
    WriteInt32(stream, TableID, 30314);
    WriteInt32(stream, TargetID, 30318);
    // This form uses four-byte counts. LoadFromStream reads in the same order: owner, table,
    // target, then the column count and each column's id and name.
    WriteCountedName(stream, owner_name_, true, 30315, 30316);
    WriteCountedName(stream, table_name_, true, 30317, 30318);
    WriteCountedName(stream, target_name_, true, 30323, 30324);
    WriteInt32(stream, static_cast<std::int32_t>(Columns.size()), 30319);
    for (const auto& column : Columns) {
        WriteInt32(stream, column.FieldID, 30320);
        // Cut again on write, so that the length byte stays within ReadCountedName's limit even
        // when Columns was filled directly.
        WriteCountedName(stream, column.FieldName.substr(0, kMaxObjectNameLength), true, 30321,
                         30322);
    }
}

void TZEBConstraintDefUnique::LoadFromStream(rtl::TStream& stream) {
    TZEBMetaObjectDef::LoadFromStream(stream);
    OwnerID = ReadInt32(stream, 30303);
    TableID = ReadInt32(stream, 30304);
    TargetID = ReadInt32(stream, 30317);
    owner_name_ = ReadCountedName(stream, true, 30305, 30306);
    table_name_ = ReadCountedName(stream, true, 30307, 30308);
    target_name_ = ReadCountedName(stream, true, 30321, 30322);
    const std::int32_t count = ReadInt32(stream, 30309);
    // Each column takes at least 9 bytes (id, count, length byte).
    const std::int64_t left = StreamBytesLeft(stream);
    // Example: with 100 bytes left, at most 11 columns are accepted (100 / 9). A count of 12, or a
    // negative one, raises before any memory is reserved.
    if (count < 0 || count > left / 9) {
        throw EZEBException(core_error::kUniqueConstraintItemCountInvalid, {count, left});
    }
    // Columns are read into a local vector and moved in only at the end, so a read that fails part
    // way leaves Columns as it was.
    std::vector<TZEBConstraintColumn> columns;
    columns.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        TZEBConstraintColumn column;
        column.FieldID = ReadInt32(stream, 30310);
        column.FieldName = ReadCountedName(stream, true, 30311, 30312);
        columns.push_back(std::move(column));
    }
    Columns = std::move(columns);
}

// ---- TZEBConstraintDefs --------------------------------------------------------------

std::unique_ptr<TZEBConstraintDef> TZEBConstraintDefs::CreateOfType(std::uint8_t constraint_type) {
    // Maps a stored type byte to a new, empty definition of that kind; any other byte gives
    // nullptr, which the callers turn into an exception.
    switch (constraint_type) {
        case static_cast<std::uint8_t>(TZEBConstraintType::PrimaryKey):
            return std::make_unique<TZEBConstraintDefPrimary>();
        case static_cast<std::uint8_t>(TZEBConstraintType::Unique):
            return std::make_unique<TZEBConstraintDefUnique>();
        case static_cast<std::uint8_t>(TZEBConstraintType::NotNull):
            return std::make_unique<TZEBConstraintDefNotNull>();
        case static_cast<std::uint8_t>(TZEBConstraintType::Check):
            return std::make_unique<TZEBConstraintDefCheck>();
        default:
            return nullptr;
    }
}

void TZEBConstraintDefs::Assign(const TZEBMetaObjectDefs& source) {
    if (&source == this) return;
    // The list is cleared first, so if a duplicate or unknown item raises, the items already
    // copied stay in the list.
    Clear();
    for (std::int32_t i = 0; i < source.GetCount(); ++i) {
        const auto& item = dynamic_cast<const TZEBConstraintDef&>(source.GetItem(i));
        if (IsDuplicateName(item.Name())) {
            throw EZEBException(core_error::kDuplicateFieldName, {item.Name()});
        }
        // Copies are made by type, so each kind's own Assign runs and fills its extra fields
        // (columns, CHECK bounds).
        auto copy = CreateOfType(static_cast<std::uint8_t>(item.ConstraintType()));
        if (!copy) throw EZEBException(core_error::kNotImplemented);
        copy->Assign(item);
        AddItem(std::move(copy));
    }
}

void TZEBConstraintDefs::SaveToStream(rtl::TStream& stream) const {
    WriteCount(stream, GetCount(), 10158);
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const TZEBConstraintDef& item = GetConstraintDef(i);
        // Each item's type byte comes before it, so LoadFromStream can create the right kind
        // before reading its body.
        WriteByte(stream, static_cast<std::uint8_t>(item.ConstraintType()), 10219);
        item.SaveToStream(stream);
    }
}

void TZEBConstraintDefs::LoadFromStream(rtl::TStream& stream) {
    Clear();
    // Smallest constraint: type byte, empty name, ObjectID, three ids and
    // three one-byte counted names.
    constexpr std::int32_t kMinConstraintSize = 1 + 1 + 4 + 12 + 6;
    // kMinConstraintSize works out to 24 bytes; it is passed to ReadCount together with the count
    // code.
    const std::int32_t count = ReadCount(stream, 10159, kMinConstraintSize);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint8_t type = ReadByte(stream, 10220);
        auto definition = CreateOfType(type);
        // An unknown type byte stops the load, because the length of the item's body depends on
        // its type.
        if (!definition) throw EZEBException(core_error::kConstraintTypeUnknown, {type});
        definition->LoadFromStream(stream);
        AddItem(std::move(definition));
    }
}

std::unique_ptr<TZEBConstraintDef> IndexDefToConstraintDef(const TZEBIndexDef& index_def) {
    std::unique_ptr<TZEBConstraintDefUnique> constraint;
    std::string name;
    // Primary is tested first, so an index marked both primary and unique becomes a primary key
    // constraint; an index that is neither gives nullptr.
    if (index_def.Primary) {
        constraint = std::make_unique<TZEBConstraintDefPrimary>();
        name = "C_PK";
    } else if (index_def.Unique) {
        constraint = std::make_unique<TZEBConstraintDefUnique>();
        name = "C_Unique";
    } else {
        return nullptr;
    }
    constraint->SetTargetName(index_def.Name());
    for (std::int32_t i = 0; i < index_def.GetColumnCount(); ++i) {
        const std::string& field_name = index_def.GetColumn(i).FieldName;
        constraint->AddColumn(field_name, 0);
        // Example: a primary index on the fields ID and Code gives the name "C_PK$ID$Code". The
        // name uses the full field names, while AddColumn stores them cut.
        name += "$" + field_name;
    }
    constraint->SetName(name);
    return constraint;
}

}  // namespace zeb
