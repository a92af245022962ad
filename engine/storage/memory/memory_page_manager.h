#pragma once
// TZEBMemoryPageManager: the page store of a memory table's indexes (and the
// memory part of a temporary table's). Every page lives in a zero-filled
// 4096-byte buffer of its own that stays until the manager goes; page objects
// borrow these buffers, so page contents change in place and nothing is
// written to disk.
//
// Because contents change in place, throwing a session's pages away cannot
// restore them. The base's DiscardSessionPages would, on top, give the pages
// the session allocated back to the free pages while the index still links
// them, and the next allocation would hand out a live B-tree page a second
// time. Owners of this manager therefore never discard: they apply (keep) the
// session's pages instead, see KeepSessionPages.

#include <cstdint>
#include <vector>

#include "engine/core/bit_array.h"
#include "engine/core/memory_manager.h"
#include "engine/storage/pages/page_manager.h"

namespace zeb {

class TZEBMemoryPageManager : public TZEBPageManager {
  public:
    static constexpr std::uint16_t kPageSize = 4096;
    static constexpr std::int32_t kGrowthStep = 50;

    explicit TZEBMemoryPageManager(const TZEBEnvironment& environment = DefaultEnvironment());
    ~TZEBMemoryPageManager() override;

    // The stream form (slot count, highest page, growth step, page size,
    // header size, page count, used-page bitmap, every page buffer). Load
    // refuses a manager that has pages (kMemoryPagesLoadedTwice): their objects borrow the
    // buffers it would replace.
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) override;
    // The first free page number, else the next one; kMemoryPageNumberTaken when the bit is
    // already set.
    void AllocatePage(TZEBPage& page) override;
    // The buffer stays for the next allocation of the number.
    void FreePage(std::int32_t page_no) override;
    // kMemoryPageNotAllocated / kMemoryPageNotAllocatedOnWrite "Page allocation not released" for a
    // page not allocated.
    bool ReadPage(TZEBPage& page) override;
    void WritePage(TZEBPage& page) override;

    // What a rollback does to these pages: their contents cannot go back, so
    // the session's pages are applied and every allocated page stays
    // allocated.
    void KeepSessionPages(std::int32_t session) { ApplyChanges(session); }

    bool IsAllocated(std::int32_t page_no) const;
    std::int32_t SlotCount() const { return slot_count_; }
    std::int32_t HighestPageNo() const { return highest_page_no_; }
    const TZEBBitsArray& UsedPages() const { return used_; }
    // The page-size bytes of a slot, nullptr outside the slots.
    const std::uint8_t* PageBuffer(std::int32_t page_no) const;

  private:
    void GrowBuffers(std::int32_t count);

    TZEBBitsArray used_;
    std::int32_t slot_count_ = 0;
    std::int32_t growth_step_ = kGrowthStep;
    std::int32_t highest_page_no_ = -1;
    std::vector<MemBlock> buffers_;
};

}  // namespace zeb
