/*
 * Holds the table list in memory (tables_) and moves it to and from a transacted internal file
 * through the system session. OpenFile attaches the file once. LoadTables decodes fixed 272-byte
 * records into tables_, and SaveTables encodes all of tables_ and writes it out. Find, add,
 * delete, rename and info calls touch only tables_, so their changes reach disk only with
 * SaveTables. GetTablesList reloads from the file first. Names are cut to 255 characters and
 * compared without ASCII letter case.
 */
#include "engine/storage/disk/table_list_file.h"

#include <algorithm>
#include <cstring>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/pages/page.h"
#include "engine/storage/pages/page_manager.h"
#include "platform/rtl/string_list.h"

namespace zeb {
namespace {

constexpr auto kPageType = static_cast<std::uint16_t>(TZEBPageType::TableList);

// Lengths must match first; only a to z are folded to upper case, so other bytes, including
// non-ASCII letters, must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// 255 is the most that the one-byte length in a record can hold.
std::string_view Cut(std::string_view name) {
    return name.substr(0, std::min(name.size(), TZEBTableListFile::kMaxNameLength));
}

}  // namespace

TZEBTableListFile::TZEBTableListFile(TZEBPageManager& page_manager)
    : page_manager_(&page_manager) {}

std::int32_t TZEBTableListFile::CreateFile() {
    // A temporary object is used: the new file is not opened here, and the caller opens it with
    // OpenFile and the returned start page.
    TZEBInternalDBTransactedAccessFile file(*page_manager_, kPageType);
    file.CreateFile(kSystemSessionId);
    return file.GetStartPage();
}

void TZEBTableListFile::OpenFile(std::int32_t start_page) {
    // A second open throws instead of replacing the file in use.
    if (file_) throw EZEBException(storage_error::kTableListOpenTwice);
    auto file = std::make_unique<TZEBInternalDBTransactedAccessFile>(*page_manager_, kPageType);
    file->OpenFile(start_page);
    // file_ is set only after OpenFile returns, so a failed open leaves IsOpen false.
    file_ = std::move(file);
}

void TZEBTableListFile::LoadTables() {
    if (!file_) throw EZEBException(storage_error::kTransactedFileClosed, {"ReadFile"});
    // A trailing partial record is dropped, as the division is integral.
    const std::uint32_t count = file_->GetDataSize(kSystemSessionId) / kEntrySize;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * kEntrySize);
    file_->ReadFile(kSystemSessionId, bytes.data(), true, static_cast<std::uint32_t>(bytes.size()));
    tables_.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = bytes.data() + static_cast<std::size_t>(i) * kEntrySize;
        Entry entry;
        // The length byte is at offset 0 and the characters follow from offset 1; bytes past the
        // length are ignored.
        entry.name.assign(reinterpret_cast<const char*>(p + 1), LoadU8(p));
        // The fixed offsets are id 256, metadata 260, most-updated 264 and table-locks 268, ending
        // at 272, which is kEntrySize.
        entry.table_id = LoadI32(p + 256);
        entry.metadata_start = LoadI32(p + 260);
        entry.most_updated_start = LoadI32(p + 264);
        entry.table_locks_start = LoadI32(p + 268);
        tables_.push_back(std::move(entry));
    }
}

void TZEBTableListFile::SaveTables() {
    if (!file_) throw EZEBException(storage_error::kTransactedFileClosed, {"WriteFile"});
    std::vector<std::uint8_t> bytes(tables_.size() * kEntrySize);
    for (std::size_t i = 0; i < tables_.size(); ++i) {
        std::uint8_t* p = bytes.data() + i * kEntrySize;
        // The name is cut again so that its length fits the byte and the copy ends before offset
        // 256.
        const std::string_view name = Cut(tables_[i].name);
        StoreU8(p, static_cast<std::uint8_t>(name.size()));
        // Bytes after a short name stay zero from the vector's initial fill.
        std::memcpy(p + 1, name.data(), name.size());
        StoreI32(p + 256, tables_[i].table_id);
        StoreI32(p + 260, tables_[i].metadata_start);
        StoreI32(p + 264, tables_[i].most_updated_start);
        StoreI32(p + 268, tables_[i].table_locks_start);
    }
    file_->WriteFile(kSystemSessionId, bytes.data(), 0, 0,
                     static_cast<std::uint32_t>(bytes.size()));
}

std::int32_t TZEBTableListFile::FindTable(std::string_view name) const {
    for (std::size_t i = 0; i < tables_.size(); ++i) {
        // The first case-insensitive match wins.
        if (SameName(tables_[i].name, name)) return static_cast<std::int32_t>(i);
    }
    return -1;
}

void TZEBTableListFile::AddTable(std::int32_t table_id, std::string_view name,
                                 std::int32_t metadata_start, std::int32_t most_updated_start,
                                 std::int32_t table_locks_start) {
    // Checked after the cut: two long names that differ only beyond it would
    // otherwise become two tables of one stored name.
    const std::string_view cut = Cut(name);
    if (FindTable(cut) != -1) {
        throw EZEBException(storage_error::kTableExists, {cut});
    }
    tables_.push_back(
        {std::string(cut), table_id, metadata_start, most_updated_start, table_locks_start});
}

TZEBTableListFile::Entry TZEBTableListFile::GetTableInfo(std::string_view name) const {
    const std::int32_t index = FindTable(name);
    if (index == -1) throw EZEBException(storage_error::kTableNotInList, {name});
    // A copy is returned, so later changes to the list do not reach it.
    return tables_[static_cast<std::size_t>(index)];
}

void TZEBTableListFile::DeleteTable(std::string_view name) {
    const std::int32_t index = FindTable(name);
    if (index == -1) throw EZEBException(storage_error::kDeletedTableNotInList, {name});
    // The indexes of the later tables drop by one, so an index from an earlier FindTable is stale
    // after a delete.
    tables_.erase(tables_.begin() + index);
}

void TZEBTableListFile::RenameTable(std::string_view name, std::string_view new_name) {
    const std::int32_t index = FindTable(name);
    if (index == -1) throw EZEBException(storage_error::kRenamedTableNotInList, {name});
    // Only the name changes: the id and start pages of the entry stay.
    tables_[static_cast<std::size_t>(index)].name = std::string(Cut(new_name));
}

void TZEBTableListFile::GetTablesList(rtl::TStringList& list) {
    // The reload replaces tables_, so changes not yet saved are lost; without an open file this
    // throws kTransactedFileClosed.
    LoadTables();
    list.Clear();
    for (const Entry& entry : tables_) list.Add(entry.name);
}

}  // namespace zeb
