/*
 * Serializes named object definitions and keeps them in an ordered list that owns them. A
 * definition is written as a one-byte name length, the name bytes and a four-byte ObjectID. A list
 * is written as a four-byte count followed by its definitions in order. Loading clears the list,
 * checks the count against the bytes left in the stream, and creates each item through
 * InternalAddCreated, which the base list refuses, so a derived list must supply it. Assign copies
 * another list item by item and rejects a repeated name, and the index methods keep positions
 * within 0..GetCount()-1.
 */
#include "engine/core/meta_object_defs.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/core_error_codes.h"
#include "engine/core/string_compare.h"
#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_stream.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

// ---- Stream helpers -------------------------------------------------------------

void WriteShortText(rtl::TStream& stream, std::string_view text, std::int32_t length_code,
                    std::int32_t text_code) {
    // Names longer than kMaxObjectNameLength are cut before writing, so a name read back can be
    // shorter than the one that was saved.
    if (text.size() > kMaxObjectNameLength) text = text.substr(0, kMaxObjectNameLength);
    const auto length = static_cast<std::uint8_t>(text.size());
    WriteStreamBuffer(&length, 1, stream, length_code);
    // An empty name is written as its length byte alone; ReadShortText mirrors this by skipping
    // the text read when the length is 0.
    if (length > 0) WriteStreamBuffer(text.data(), length, stream, text_code);
}

std::string ReadShortText(rtl::TStream& stream, std::int32_t length_code, std::int32_t text_code) {
    std::uint8_t length = 0;
    ReadStreamBuffer(&length, 1, stream, length_code);
    // The length comes from one byte, so a damaged stream can never make this read ask for more
    // than 255 characters.
    std::string text(length, '\0');
    if (length > 0) ReadStreamBuffer(text.data(), length, stream, text_code);
    return text;
}

void WriteInt32(rtl::TStream& stream, std::int32_t value, std::int32_t code) {
    std::uint8_t bytes[4];
    // Written through a four-byte buffer with StoreI32 and read back with LoadI32, so the writer
    // and the reader share one layout.
    StoreI32(bytes, value);
    WriteStreamBuffer(bytes, 4, stream, code);
}

std::int32_t ReadInt32(rtl::TStream& stream, std::int32_t code) {
    std::uint8_t bytes[4];
    ReadStreamBuffer(bytes, 4, stream, code);
    return LoadI32(bytes);
}

void WriteInt64(rtl::TStream& stream, std::int64_t value, std::int32_t code) {
    std::uint8_t bytes[8];
    StoreI64(bytes, value);
    WriteStreamBuffer(bytes, 8, stream, code);
}

std::int64_t ReadInt64(rtl::TStream& stream, std::int32_t code) {
    std::uint8_t bytes[8];
    ReadStreamBuffer(bytes, 8, stream, code);
    return LoadI64(bytes);
}

void WriteByte(rtl::TStream& stream, std::uint8_t value, std::int32_t code) {
    WriteStreamBuffer(&value, 1, stream, code);
}

std::uint8_t ReadByte(rtl::TStream& stream, std::int32_t code) {
    std::uint8_t value = 0;
    ReadStreamBuffer(&value, 1, stream, code);
    return value;
}

std::int64_t StreamBytesLeft(rtl::TStream& stream) {
    const std::int64_t position = stream.Position();
    const std::int64_t size = stream.Size();
    // A position at or past the end gives 0, never a negative count, so ReadCount's bound then
    // refuses any positive count.
    return size > position ? size - position : 0;
}

// ---- TZEBMetaObjectDef ------------------------------------------------------------

void TZEBMetaObjectDef::SetName(std::string_view name) {
    // Cut to kMaxObjectNameLength characters, the same bound WriteShortText applies when the name
    // is saved.
    name_.assign(name.substr(0, kMaxObjectNameLength));
}

void TZEBMetaObjectDef::Assign(const TZEBMetaObjectDef& source) {
    if (&source == this) return;
    name_ = source.name_;
    ObjectID = source.ObjectID;
}

// The name is written before the ObjectID, and LoadFromStream reads them in the same order;
// changing one without the other breaks every stored definition.
void TZEBMetaObjectDef::SaveToStream(rtl::TStream& stream) const {
    WriteShortText(stream, name_, 10164, 10165);
    WriteInt32(stream, ObjectID, 10168);
}

void TZEBMetaObjectDef::LoadFromStream(rtl::TStream& stream) {
    name_ = ReadShortText(stream, 10166, 10167);
    ObjectID = ReadInt32(stream, 10169);
}

// ---- TZEBMetaObjectDefs -------------------------------------------------------------

TZEBMetaObjectDef& TZEBMetaObjectDefs::InternalAddCreated() {
    // The base list cannot create definitions. Any list that loads or assigns must override this
    // to append a new definition of its own type and return it.
    throw EZEBException(core_error::kMethodNotOverridden, {"InternalAddCreated", ClassName()});
}

void TZEBMetaObjectDefs::WriteCount(rtl::TStream& stream, std::int32_t count, std::int32_t code) {
    WriteInt32(stream, count, code);
}

std::int32_t TZEBMetaObjectDefs::ReadCount(rtl::TStream& stream, std::int32_t code,
                                           std::int32_t min_item_size) {
    // Dividing the bytes left avoids the overflow that count * min_item_size could hit. Example:
    // 100 bytes left and items of at least 5 bytes allow 20, so a count of 21 is refused. A
    // min_item_size of 0 skips the bound, leaving only the negative check.
    const std::int32_t count = ReadInt32(stream, code);
    const std::int64_t left = StreamBytesLeft(stream);
    if (count < 0 || (min_item_size > 0 && count > left / min_item_size)) {
        throw EZEBException(code,
                            "Invalid item count read from stream - Count = %d, Bytes left = %d",
                            {count, left});
    }
    return count;
}

void TZEBMetaObjectDefs::SaveToStream(rtl::TStream& stream) const {
    WriteCount(stream, GetCount(), 10158);
    for (const auto& item : items_) item->SaveToStream(stream);
}

void TZEBMetaObjectDefs::LoadFromStream(rtl::TStream& stream) {
    // Clear runs first, so a load that fails leaves only the definitions read before the failure.
    Clear();
    // The smallest definition is an empty name and an ObjectID.
    LoadItems(stream, ReadCount(stream, 10159, 5));
}

void TZEBMetaObjectDefs::LoadItems(rtl::TStream& stream, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        TZEBMetaObjectDef& definition = InternalAddCreated();
        // A definition that fails half-way is dropped, not kept half-read.
        auto drop = rtl::OnFailure([this] { items_.pop_back(); });
        definition.LoadFromStream(stream);
        drop.Dismiss();
    }
}

bool TZEBMetaObjectDefs::IsDuplicateName(std::string_view name) const {
    // Empty names are never reported as duplicates, so any number of unnamed definitions may share
    // a list.
    return !name.empty() && IndexOfName(name) != -1;
}

namespace {

// Lists up to this long check each name against those before it.
constexpr std::size_t kNamesCheckedOneByOne = 16;

// A name of ASCII letters, digits and underscores: the collation compares
// its characters one to one, so two of them are the same name exactly when
// their upper-case forms are equal.
bool IsPlainName(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// True when every name is plain and no two are the same: then no name of the
// list repeats another. False says nothing either way.
bool PlainNamesAllDistinct(const std::vector<std::unique_ptr<TZEBMetaObjectDef>>& items) {
    std::unordered_set<std::string> seen;
    seen.reserve(items.size());
    std::string upper;
    for (const auto& item : items) {
        const std::string& name = item->Name();
        if (!IsPlainName(name)) return false;
        upper.assign(name);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // Example: "Id" and "ID" both become "ID", so the second insert fails and Assign takes the
        // slow walk, where the repeat is found and reported.
        if (!seen.insert(upper).second) return false;
    }
    return true;
}

}  // namespace

void TZEBMetaObjectDefs::Assign(const TZEBMetaObjectDefs& source) {
    if (&source == this) return;
    Clear();
    // Checking each name against all before it grows with the square of the
    // list: a long list of plain names (a join's result over many tables) is
    // checked at once by hashing; any other list, and one that does repeat a
    // name, takes the walk that finds and reports the repeated name.
    const bool distinct =
        source.items_.size() > kNamesCheckedOneByOne && PlainNamesAllDistinct(source.items_);
    // When distinct is true, the check is skipped for every item. Otherwise each name is checked
    // against the items already copied, and a repeat throws with those earlier copies left in the
    // list.
    for (const auto& item : source.items_) {
        if (!distinct && IsDuplicateName(item->Name())) {
            throw EZEBException(core_error::kDuplicateFieldName, {item->Name()});
        }
        InternalAddCreated().Assign(*item);
    }
}

void TZEBMetaObjectDefs::CheckIndex(std::int32_t index) const {
    if (index < 0 || index >= GetCount()) RaiseIndexOutOfBounds(index);
}

void TZEBMetaObjectDefs::RaiseIndexOutOfBounds(std::int32_t index) {
    throw rtl::EListError(rtl::Format("List index out of bounds (%d)", {index}));
}

std::int32_t TZEBMetaObjectDefs::AddItem(std::unique_ptr<TZEBMetaObjectDef> definition) {
    if (!definition) throw EZEBException(core_error::kListItemMissing);
    items_.push_back(std::move(definition));
    // The new item is the last one, so its index is the count less one.
    return GetCount() - 1;
}

void TZEBMetaObjectDefs::InsertItem(std::int32_t index,
                                    std::unique_ptr<TZEBMetaObjectDef> definition) {
    if (!definition) throw EZEBException(core_error::kListItemMissing);
    // An index equal to GetCount() is accepted and appends; any other index must point at an
    // existing item.
    if (index != GetCount()) CheckIndex(index);
    items_.insert(items_.begin() + index, std::move(definition));
}

void TZEBMetaObjectDefs::SetItemAt(std::int32_t index,
                                   std::unique_ptr<TZEBMetaObjectDef> definition) {
    if (!definition) throw EZEBException(core_error::kListItemMissing);
    CheckIndex(index);
    items_[static_cast<std::size_t>(index)] = std::move(definition);
}

void TZEBMetaObjectDefs::Delete(std::int32_t index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
}

void TZEBMetaObjectDefs::Move(std::int32_t current_index, std::int32_t new_index) {
    if (current_index == new_index) return;
    CheckIndex(current_index);
    CheckIndex(new_index);
    // Both indexes refer to the list before the move, and the item ends at new_index. Example:
    // moving 0 to 2 in A B C D gives B C A D.
    auto item = std::move(items_[static_cast<std::size_t>(current_index)]);
    items_.erase(items_.begin() + current_index);
    items_.insert(items_.begin() + new_index, std::move(item));
}

std::int32_t TZEBMetaObjectDefs::IndexOfName(std::string_view name) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // The first match wins, so when names repeat only the earliest is found; sameness is
        // whatever SameAnsiText decides.
        if (SameAnsiText(items_[i]->Name(), name)) return static_cast<std::int32_t>(i);
    }
    return -1;
}

TZEBMetaObjectDef* TZEBMetaObjectDefs::FindItemByName(std::string_view name) const {
    const std::int32_t index = IndexOfName(name);
    return index == -1 ? nullptr : items_[static_cast<std::size_t>(index)].get();
}

std::int32_t TZEBMetaObjectDefs::IndexOfObjectID(std::int32_t object_id) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // Nothing here keeps ObjectIDs unique, so the first item with the ID is returned.
        if (items_[i]->ObjectID == object_id) return static_cast<std::int32_t>(i);
    }
    return -1;
}

TZEBMetaObjectDef* TZEBMetaObjectDefs::FindItemByObjectID(std::int32_t object_id) const {
    const std::int32_t index = IndexOfObjectID(object_id);
    return index == -1 ? nullptr : items_[static_cast<std::size_t>(index)].get();
}

}  // namespace zeb
