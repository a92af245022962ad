/*
 * Splits a temporary table's pages between the inner memory manager and a spill file, with one
 * bitmap (used_) and slot count covering both. AllocatePage picks the side, and FreePage, ReadPage
 * and WritePage check that bitmap before sending the call to the side that holds the page number.
 */
#include "engine/storage/memory/temporary_page_manager.h"

#include <algorithm>

#include "engine/core/error_codes.h"
#include "engine/core/memory_manager.h"
#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_stream.h"

namespace zeb {

TZEBTemporaryPageManager::TZEBTemporaryPageManager(Options options,
                                                   const TZEBEnvironment& environment)
    : TZEBPageManager(environment),
      memory_page_limit_(options.memory_page_limit),
      inner_(environment),
      memory_only_(options.memory_only),
      spill_factory_(options.spill_factory ? std::move(options.spill_factory)
                                           : DefaultSpillStreamFactory()) {
    SetGeometry(TZEBMemoryPageManager::kPageSize, 0);
    // Any negative limit, not only -1, is replaced by available memory / 10 / page size.
    if (memory_page_limit_ < 0)
        memory_page_limit_ =
            MemoryManager().GetAvailableMemory() / 10 / TZEBMemoryPageManager::kPageSize;
}

// The base frees the page objects; the inner manager's buffers outlive them.
TZEBTemporaryPageManager::~TZEBTemporaryPageManager() = default;

bool TZEBTemporaryPageManager::IsAllocated(std::int32_t page_no) const {
    return page_no >= 0 && page_no < used_.BitCount() && used_.GetBit(page_no);
}

void TZEBTemporaryPageManager::EnsureFile() {
    if (!file_) file_ = spill_factory_();
}

void TZEBTemporaryPageManager::AllocatePage(TZEBPage& page) {
    // The spill path numbers pages from slot_count_, so a freed file page number is never handed
    // out again.
    if (!memory_only_ && slot_count_ >= memory_page_limit_) {
        EnsureFile();
        const std::int32_t page_no = slot_count_;
        ++slot_count_;
        used_.SetSize(slot_count_);
        used_.SetBit(page_no, true);
        ++page_count_;
        const std::int64_t needed = std::int64_t{GetPageSize()} * slot_count_;
        // The file grows to one and a half times what is needed: at slot count 100 it becomes 150
        // pages long, so the next 50 file pages need no resize.
        if (file_->Size() < needed) file_->SetSize(needed * 3 / 2);
        page.SetPageNo(page_no);
        page.AllocBuffer();
        return;
    }
    // The inner manager may reuse a freed number, so the slot count grows only for a number at or
    // past it.
    inner_.AllocatePage(page);
    const std::int32_t page_no = page.GetPageNo();
    if (page_no >= slot_count_) {
        slot_count_ = page_no + 1;
        used_.SetSize(slot_count_);
    }
    used_.SetBit(page_no, true);
    ++page_count_;
}

void TZEBTemporaryPageManager::FreePage(std::int32_t page_no) {
    // A second free of the same page, a negative number or one past the slot count raises here.
    if (!IsAllocated(page_no)) throw EZEBException(storage_error::kTemporaryPageNotAllocated);
    --page_count_;
    used_.SetBit(page_no, false);
    // A file page is only unmarked; its space in the file stays.
    if (IsMemoryPage(page_no)) inner_.FreePage(page_no);
}

bool TZEBTemporaryPageManager::ReadPage(TZEBPage& page) {
    const std::int32_t page_no = page.GetPageNo();
    if (!IsAllocated(page_no)) throw EZEBException(storage_error::kTemporaryPageNotAllocated);
    if (IsMemoryPage(page_no)) return inner_.ReadPage(page);
    if (!file_) throw EZEBException(storage_error::kTemporaryPageFileMissing);
    // The page gets a buffer of its own before the read, so the bytes never land in a buffer the
    // page does not own.
    if (!page.GetBuffer() || !page.OwnsBuffer()) page.AllocBuffer();
    SetStreamPosition(*file_, 10396, std::int64_t{page_no} * GetPageSize());
    ReadStreamBuffer(page.GetBuffer(), GetPageSize(), *file_, 10396);
    return true;
}

void TZEBTemporaryPageManager::WritePage(TZEBPage& page) {
    const std::int32_t page_no = page.GetPageNo();
    if (!IsAllocated(page_no))
        throw EZEBException(storage_error::kTemporaryPageNotAllocatedOnWrite);
    if (IsMemoryPage(page_no)) {
        inner_.WritePage(page);
        return;
    }
    // Makes the file if no file exists yet.
    EnsureFile();
    SetStreamPosition(*file_, 10397, std::int64_t{page_no} * GetPageSize());
    WriteStreamBuffer(page.GetBuffer(), GetPageSize(), *file_, 10397);
}

}  // namespace zeb
