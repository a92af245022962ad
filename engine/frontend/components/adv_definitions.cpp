/*
 * Implements two owning lists, one of field definitions and one of index definitions. Each list
 * holds its items through unique_ptr in a vector, so a reference from Add or GetItem stays valid
 * while other items are appended, until that item is deleted or the list is cleared or reassigned.
 * Name lookups go through IndexOfName, which compares ignoring case and answers the first match;
 * Find and Delete build on IndexOf. Assign builds deep copies in a separate vector and moves them
 * in at the end.
 */
#include "engine/frontend/components/adv_definitions.h"

#include "engine/core/frontend_error_codes.h"
#include "engine/core/string_compare.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace zeb {
namespace {

// The sign test comes first, so the cast to size_t only sees non-negative values; -1 with a count
// of 3 raises with "(-1)" instead of wrapping to a huge position.
void CheckListIndex(std::int32_t index, std::size_t count) {
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        throw rtl::EListError(rtl::Format("List index out of bounds (%d)", {index}));
    }
}

// Works for either list, since both hold pointers to items with a Name; with duplicate names only
// the first is found, so the later ones are reachable by position alone.
template <typename Items>
std::int32_t IndexOfName(const Items& items, std::string_view name) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (SameAnsiText(items[i]->Name, name)) return static_cast<std::int32_t>(i);
    }
    return -1;
}

}  // namespace

// ---- TZEBAdvFieldDefs ---------------------------------------------------------------------

TZEBAdvFieldDef& TZEBAdvFieldDefs::GetItem(std::int32_t index) const {
    CheckListIndex(index, items_.size());
    return *items_[static_cast<std::size_t>(index)];
}

// The unique_ptr keeps the item at a fixed address, so the returned reference survives a later
// push_back that reallocates the vector.
TZEBAdvFieldDef& TZEBAdvFieldDefs::Add() {
    items_.push_back(std::make_unique<TZEBAdvFieldDef>());
    return *items_.back();
}

TZEBAdvFieldDef& TZEBAdvFieldDefs::Add(std::string_view name, TZEBDataType data_type,
                                       std::int32_t size, bool required,
                                       std::uint8_t blob_compression_algorithm,
                                       std::uint8_t blob_compression_mode) {
    // Starts from a default item, so FieldID stays -1 and the autoincrement, default, bounds and
    // BlobBlockSize members keep their initial values.
    TZEBAdvFieldDef& item = Add();
    item.Name = std::string(name);
    item.DataType = data_type;
    item.Size = size;
    item.Required = required;
    item.BlobCompressionAlgorithm = blob_compression_algorithm;
    item.BlobCompressionMode = blob_compression_mode;
    return item;
}

void TZEBAdvFieldDefs::Delete(std::string_view name) {
    const std::int32_t index = IndexOf(name);
    // Only the first item of that name is erased; a second item with the same name stays in the
    // list.
    if (index == -1) throw EZEBException(frontend_error::kAdvFieldDefDeleteNotFound, {name});
    items_.erase(items_.begin() + index);
}

void TZEBAdvFieldDefs::Assign(const TZEBAdvFieldDefs& source) {
    if (&source == this) return;
    // A failing copy leaves the current items untouched, because items_ is replaced only after
    // every copy is made.
    std::vector<std::unique_ptr<TZEBAdvFieldDef>> copies;
    copies.reserve(source.items_.size());
    for (const auto& item : source.items_)
        copies.push_back(std::make_unique<TZEBAdvFieldDef>(*item));
    items_ = std::move(copies);
}

std::int32_t TZEBAdvFieldDefs::IndexOf(std::string_view name) const {
    return IndexOfName(items_, name);
}

TZEBAdvFieldDef* TZEBAdvFieldDefs::Find(std::string_view name) const {
    const std::int32_t index = IndexOf(name);
    return index == -1 ? nullptr : items_[static_cast<std::size_t>(index)].get();
}

// ---- TZEBAdvIndexDef(s) -------------------------------------------------------------------

bool TZEBAdvIndexDef::IsTemporaryItem() const {
    // The name test is on the upper-cased name, so an index named "IdxTemporary1" counts as
    // temporary even with the flag off.
    return Temporary || AnsiUpperCaseEngine(Name).find("TEMPORARY") != std::string::npos;
}

TZEBAdvIndexDef& TZEBAdvIndexDefs::GetItem(std::int32_t index) const {
    CheckListIndex(index, items_.size());
    return *items_[static_cast<std::size_t>(index)];
}

TZEBAdvIndexDef& TZEBAdvIndexDefs::Add() {
    items_.push_back(std::make_unique<TZEBAdvIndexDef>());
    return *items_.back();
}

void TZEBAdvIndexDefs::Assign(const TZEBAdvIndexDefs& source, bool skip_temporary) {
    // Against itself there is nothing to copy: without skip_temporary the list stays as it is, and
    // with it the temporary items are erased in place, keeping the order of the rest.
    if (&source == this) {
        if (!skip_temporary) return;
        std::erase_if(items_, [](const auto& item) { return item->IsTemporaryItem(); });
        return;
    }
    std::vector<std::unique_ptr<TZEBAdvIndexDef>> copies;
    for (const auto& item : source.items_) {
        if (skip_temporary && item->IsTemporaryItem()) continue;
        copies.push_back(std::make_unique<TZEBAdvIndexDef>(*item));
    }
    items_ = std::move(copies);
}

std::int32_t TZEBAdvIndexDefs::IndexOf(std::string_view name) const {
    return IndexOfName(items_, name);
}

TZEBAdvIndexDef* TZEBAdvIndexDefs::Find(std::string_view name) const {
    const std::int32_t index = IndexOf(name);
    return index == -1 ? nullptr : items_[static_cast<std::size_t>(index)].get();
}

}  // namespace zeb
