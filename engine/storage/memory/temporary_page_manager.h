#pragma once
// TZEBTemporaryPageManager: the index pages of a temporary table. Pages below
// the memory page limit (a tenth of the available memory, in pages, fixed at
// creation) live in an inner TZEBMemoryPageManager; pages above it in a spill
// file, page n at n x page size (the file keeps room for the memory pages
// too). A memory-only manager never makes a file. Freed file pages are not
// used again: file page numbers always come from the slot count.
//
// Memory pages change in place and cannot be restored; so, as for memory
// tables, owners keep a session's pages on rollback (KeepSessionPages) and
// never let the base give allocated pages back while an index links them.

#include <cstdint>
#include <memory>

#include "engine/core/bit_array.h"
#include "engine/storage/memory/memory_page_manager.h"
#include "engine/storage/memory/temporary_record_manager.h"
#include "engine/storage/pages/page_manager.h"

namespace zeb {

class TZEBTemporaryPageManager : public TZEBPageManager {
  public:
    struct Options {
        bool memory_only = false;
        // Pages kept in memory; -1: available memory / 10 / page size.
        std::int64_t memory_page_limit = -1;
        TZEBSpillStreamFactory spill_factory;
    };

    explicit TZEBTemporaryPageManager(Options options,
                                      const TZEBEnvironment& environment = DefaultEnvironment());
    ~TZEBTemporaryPageManager() override;

    void AllocatePage(TZEBPage& page) override;
    void FreePage(std::int32_t page_no) override;
    // 10396 / 10397 "Page allocation not released" for a page not allocated;
    // a file page read short raises (kTemporaryPageFileMissing without a file).
    bool ReadPage(TZEBPage& page) override;
    void WritePage(TZEBPage& page) override;

    void KeepSessionPages(std::int32_t session) { ApplyChanges(session); }

    bool IsAllocated(std::int32_t page_no) const;
    bool HasSpillFile() const { return file_ != nullptr; }
    TZEBStream* SpillFile() const { return file_.get(); }
    std::int64_t MemoryPageLimit() const { return memory_page_limit_; }
    std::int32_t SlotCount() const { return slot_count_; }

  private:
    bool IsMemoryPage(std::int32_t page_no) const {
        return memory_only_ || page_no < memory_page_limit_;
    }
    void EnsureFile();

    TZEBBitsArray used_;
    std::int32_t slot_count_ = 0;
    std::unique_ptr<TZEBStream> file_;
    std::int64_t memory_page_limit_;
    TZEBMemoryPageManager inner_;
    bool memory_only_;
    TZEBSpillStreamFactory spill_factory_;
};

}  // namespace zeb
