/*
 * Keeps a list of (kind, start page) pairs in a transacted internal file that must sit at page 2.
 * Load decodes the whole file into entries_, and Save encodes entries_ and writes them back.
 * AddEntry and FindEntry work only on memory, so an added entry reaches disk only through a later
 * Save.
 */
#include "engine/storage/disk/system_directory.h"

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/pages/page.h"
#include "engine/storage/pages/page_manager.h"

namespace zeb {

TZEBSystemDirectory::TZEBSystemDirectory(TZEBPageManager& page_manager)
    : page_manager_(&page_manager),
      file_(page_manager, static_cast<std::uint16_t>(TZEBPageType::FileSystemDirectory)) {}

void TZEBSystemDirectory::CreateFile() {
    // The page manager picks the start page, so it can only be checked once the file exists.
    file_.CreateFile(kSystemSessionId);
    const std::int32_t start = file_.GetStartPage();
    if (start != kStartPage) {
        // The file is deleted before the throw so that the wrongly placed page goes back and no
        // half-made directory remains.
        file_.DeleteFile(kSystemSessionId);
        throw EZEBException(storage_error::kSystemDirectoryMisplaced, {kStartPage, start});
    }
}

void TZEBSystemDirectory::Load() {
    file_.OpenFile(kStartPage);
    // Integer division drops a trailing partial entry: 12 bytes give a count of 2, and only 10
    // bytes are read.
    const std::uint32_t count = file_.GetDataSize(kSystemSessionId) / kEntrySize;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * kEntrySize);
    file_.ReadFile(kSystemSessionId, bytes.data(), true, static_cast<std::uint32_t>(bytes.size()));
    entries_.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = bytes.data() + static_cast<std::size_t>(i) * kEntrySize;
        // The kind is at offset 0 and the start page at offsets 1 to 4.
        entries_.push_back({LoadU8(p), LoadI32(p + 1)});
    }
}

void TZEBSystemDirectory::Save() {
    std::vector<std::uint8_t> bytes(entries_.size() * kEntrySize);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        StoreU8(bytes.data() + i * kEntrySize, entries_[i].kind);
        // Each entry takes 5 bytes, so 3 entries encode to 15 bytes.
        StoreI32(bytes.data() + i * kEntrySize + 1, entries_[i].start_page);
    }
    file_.OpenFile(kStartPage);
    file_.WriteFile(kSystemSessionId, bytes.data(), 0, 0, static_cast<std::uint32_t>(bytes.size()));
}

void TZEBSystemDirectory::AddEntry(std::uint8_t kind, std::int32_t start_page) {
    // Duplicates are not checked: FindEntry returns the first entry of a kind, so a later entry of
    // the same kind is never found.
    entries_.push_back({kind, start_page});
}

std::int32_t TZEBSystemDirectory::FindEntry(std::uint8_t kind) const {
    for (const Entry& entry : entries_) {
        if (entry.kind == kind) return entry.start_page;
    }
    return -1;
}

}  // namespace zeb
