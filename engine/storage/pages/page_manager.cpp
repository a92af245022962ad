#include "engine/storage/pages/page_manager.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

#include "engine/core/error_codes.h"
#include "engine/core/memory_manager.h"
#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_stream.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

constexpr std::int64_t kCacheBytesPerPage = 65536;
constexpr std::int64_t kMaxCachedPages = 1000;
constexpr std::size_t kMaxSparePages = 64;
// Neighbouring pages of the spill file are written and read back together,
// at most this many bytes a call.
constexpr std::size_t kSpillRunBytes = 256 * 1024;
// A cache that grows with its storage takes at most this much memory, and at
// most an eighth of the memory available when the manager was made.
constexpr std::int64_t kMaxCacheAllowance = std::int64_t{32} << 20;

// Blocks with free slots (of page objects or of page buffers) are kept in a
// list, newest first: a slot is taken from the head, and a block that
// empties leaves the list from wherever it stands.
template <class Block>
void LinkPartial(Block*& head, Block& block) noexcept {
    block.prev = nullptr;
    block.next = head;
    if (head != nullptr) head->prev = &block;
    head = &block;
    block.partial = true;
}

template <class Block>
void UnlinkPartial(Block*& head, Block& block) noexcept {
    if (block.prev != nullptr)
        block.prev->next = block.next;
    else
        head = block.next;
    if (block.next != nullptr) block.next->prev = block.prev;
    block.prev = block.next = nullptr;
    block.partial = false;
}

}  // namespace

struct TZEBPageManager::PageBlock {
    static constexpr std::size_t kSlots = 32;
    struct Slot {
        PageBlock* block;
        Slot* next_free;
        alignas(TZEBPage) unsigned char object[sizeof(TZEBPage)];
    };
    static Slot* SlotOf(TZEBPage* page) noexcept {
        return reinterpret_cast<Slot*>(reinterpret_cast<unsigned char*>(page) -
                                       offsetof(Slot, object));
    }
    std::size_t live = 0;
    // Slots from here on were never handed out.
    std::size_t carved = 0;
    Slot* free = nullptr;
    PageBlock* prev = nullptr;
    PageBlock* next = nullptr;
    bool partial = false;
    Slot slots[kSlots];
};

// A slot is the block's address, the next free slot's buffer and the page
// buffer, kept apart so that a freed buffer can be poisoned whole. The
// addresses are stored as bytes: the memory manager's blocks are not aligned.
struct TZEBPageManager::BufferBlock {
    static constexpr std::int64_t kSlotHeader = 16;
    // Blocks stay below the size from which the heap maps each one apart.
    static constexpr std::int64_t kMaxBlockBytes = 64 * 1024;
    static constexpr std::int32_t kMaxSlots = 16;
    void* memory = nullptr;
    std::int32_t buffer_size = 0;
    std::int32_t slots = 0;
    std::int32_t live = 0;
    // Slots from here on were never handed out.
    std::int32_t carved = 0;
    std::uint8_t* free = nullptr;
    BufferBlock* prev = nullptr;
    BufferBlock* next = nullptr;
    bool partial = false;
    // Left by a change of the page size: freed when its last slot comes back.
    bool retired = false;

    std::uint8_t* Buffer(std::int32_t slot) const noexcept {
        return static_cast<std::uint8_t*>(memory) +
               static_cast<std::int64_t>(slot) * (kSlotHeader + buffer_size) + kSlotHeader;
    }
    static BufferBlock* Of(const std::uint8_t* buffer) noexcept {
        BufferBlock* block = nullptr;
        std::memcpy(&block, buffer - kSlotHeader, sizeof block);
        return block;
    }
    static std::uint8_t* NextFree(const std::uint8_t* buffer) noexcept {
        std::uint8_t* next = nullptr;
        std::memcpy(&next, buffer - kSlotHeader + 8, sizeof next);
        return next;
    }
    static void SetNextFree(std::uint8_t* buffer, std::uint8_t* next) noexcept {
        std::memcpy(buffer - kSlotHeader + 8, &next, sizeof next);
    }
};

TZEBPageManager::TZEBPageManager(const TZEBEnvironment& environment) : environment_(&environment) {
    // Reserved up front, so that keeping a spare page object never allocates.
    spare_pages_.reserve(kMaxSparePages);
    spare_buffers_.reserve(kMaxSparePages);
    const std::int64_t available = MemoryManager().GetAvailableMemory();
    cache_limit_ = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(available / kCacheBytesPerPage, 0, kMaxCachedPages));
    cache_allowance_ = std::clamp<std::int64_t>(available / 8, 0, kMaxCacheAllowance);
}

namespace {

// Frees every page of the list along its order of use (which needs no memory,
// unlike the page-number order).
template <typename Free>
void FreeAll(TZEBSortedPageList& list, Free&& free) noexcept {
    TZEBPage* page = list.FindOldest();
    while (page) {
        TZEBPage* next = TZEBSortedPageList::NewerThan(page);
        free(page);
        page = next;
    }
    list.Clear();
}

}  // namespace

TZEBPageManager::~TZEBPageManager() {
    auto free = [this](TZEBPage* page) { DestroyPageObject(page); };
    for (auto& entry : sessions_) FreeAll(entry->pages, free);
    FreeAll(shared_cache_, free);
    for (TZEBPage* page : detached_) DestroyPageObject(page);
    detached_.clear();
    FreeSpares();
    // Every page object is gone: what is left is the block handed out from
    // (a block that empties otherwise frees itself).
    delete open_block_;
    // So are their buffers: each block left has no slot in use.
    while (partial_buffer_blocks_ != nullptr) {
        BufferBlock* block = partial_buffer_blocks_;
        UnlinkPartialBufferBlock(*block);
        if (block != open_buffer_block_) FreeBufferBlock(block);
    }
    if (open_buffer_block_ != nullptr) FreeBufferBlock(open_buffer_block_);
    open_buffer_block_ = nullptr;
}

void TZEBPageManager::FreeSpares() noexcept {
    for (TZEBPage* page : spare_pages_) {
        ASAN_UNPOISON_MEMORY_REGION(page, sizeof(TZEBPage));
        DestroyPageObject(page);
    }
    spare_pages_.clear();
    for (std::uint8_t* buffer : spare_buffers_) {
        ASAN_UNPOISON_MEMORY_REGION(buffer, page_size_);
        void* p = buffer;
        MemoryManager().FreeNoThrow(p);
    }
    spare_buffers_.clear();
}

void TZEBPageManager::SetGeometry(std::uint16_t page_size, std::uint16_t header_size) {
    // Kept page objects and buffers have the size of the pages they came from.
    if (page_size != page_size_ || header_size != header_size_) FreeSpares();
    if (page_size != page_size_) RetireBufferBlocks();
    page_size_ = page_size;
    header_size_ = header_size;
    data_size_ = static_cast<std::uint16_t>(page_size - header_size);
}

void TZEBPageManager::CheckSession(std::int32_t session) {
    if (session < kSystemSessionId || session == kInvalidSessionId) {
        throw EZEBException(storage_error::kSessionIdInvalid);
    }
}

void TZEBPageManager::CheckPageType(const TZEBPage& page, std::uint16_t page_type) const {
    if (header_size_ > 0 && page_type != kAnyPageType && page.GetPageType() != page_type) {
        throw EZEBException(storage_error::kPageTypeUnexpected, {page_type, page.GetPageType()});
    }
}

void TZEBPageManager::LinkPartialBlock(PageBlock& block) noexcept {
    LinkPartial(partial_blocks_, block);
}

void TZEBPageManager::UnlinkPartialBlock(PageBlock& block) noexcept {
    UnlinkPartial(partial_blocks_, block);
}

TZEBPage* TZEBPageManager::ConstructPageObject() {
    PageBlock* block = open_block_;
    if (block == nullptr || (block->free == nullptr && block->carved == PageBlock::kSlots)) {
        // The full block is found again through its slots when one frees.
        if (partial_blocks_ != nullptr) {
            block = partial_blocks_;
            UnlinkPartialBlock(*block);
        } else {
            block = new PageBlock;
            ++page_blocks_;
        }
        open_block_ = block;
    }
    PageBlock::Slot* slot = block->free;
    if (slot != nullptr) {
        block->free = slot->next_free;
    } else {
        slot = &block->slots[block->carved++];
        slot->block = block;
    }
    ASAN_UNPOISON_MEMORY_REGION(slot->object, sizeof(TZEBPage));
    try {
        auto* page = new (slot->object) TZEBPage(*this);
        ++block->live;
        return page;
    } catch (...) {
        slot->next_free = block->free;
        block->free = slot;
        throw;
    }
}

void TZEBPageManager::DestroyPageObject(TZEBPage* page) noexcept {
    if (page == nullptr) return;
    PageBlock::Slot* slot = PageBlock::SlotOf(page);
    PageBlock* block = slot->block;
    page->~TZEBPage();
    // A freed page object must not be read through a pointer kept too long.
    ASAN_POISON_MEMORY_REGION(slot->object, sizeof(TZEBPage));
    slot->next_free = block->free;
    block->free = slot;
    --block->live;
    if (block == open_block_) return;
    if (block->live == 0) {
        if (block->partial) UnlinkPartialBlock(*block);
        delete block;
        --page_blocks_;
    } else if (!block->partial) {
        LinkPartialBlock(*block);
    }
}

void TZEBPageManager::LinkPartialBufferBlock(BufferBlock& block) noexcept {
    LinkPartial(partial_buffer_blocks_, block);
}

void TZEBPageManager::UnlinkPartialBufferBlock(BufferBlock& block) noexcept {
    UnlinkPartial(partial_buffer_blocks_, block);
}

void TZEBPageManager::FreeBufferBlock(BufferBlock* block) noexcept {
    // The memory manager checks its guards on the way out.
    ASAN_UNPOISON_MEMORY_REGION(
        block->memory, static_cast<std::size_t>(block->slots) *
                           static_cast<std::size_t>(BufferBlock::kSlotHeader + block->buffer_size));
    MemoryManager().FreeNoThrow(block->memory);
    delete block;
    --buffer_blocks_;
}

void TZEBPageManager::RetireBufferBlocks() noexcept {
    while (partial_buffer_blocks_ != nullptr) {
        BufferBlock* block = partial_buffer_blocks_;
        UnlinkPartialBufferBlock(*block);
        block->retired = true;
    }
    if (BufferBlock* block = open_buffer_block_) {
        open_buffer_block_ = nullptr;
        block->retired = true;
        if (block->live == 0) FreeBufferBlock(block);
    }
}

std::uint8_t* TZEBPageManager::TakeBlockBuffer() noexcept {
    BufferBlock* block = open_buffer_block_;
    if (block == nullptr || (block->free == nullptr && block->carved == block->slots)) {
        // The full block is found again through its slots when one comes back.
        if (partial_buffer_blocks_ != nullptr) {
            block = partial_buffer_blocks_;
            UnlinkPartialBufferBlock(*block);
        } else {
            const std::int64_t slot_bytes = BufferBlock::kSlotHeader + page_size_;
            const auto slots = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                BufferBlock::kMaxBlockBytes / slot_bytes, 1, BufferBlock::kMaxSlots));
            try {
                auto fresh = std::make_unique<BufferBlock>();
                fresh->memory = MemoryManager().GetMem(slots * slot_bytes);
                fresh->buffer_size = page_size_;
                fresh->slots = slots;
                block = fresh.release();
            } catch (...) {
                // Over the limit or out of memory for a whole block: the
                // caller's single buffer raises if that fails too.
                return nullptr;
            }
            ++buffer_blocks_;
            ASAN_POISON_MEMORY_REGION(block->memory, static_cast<std::size_t>(slots * slot_bytes));
        }
        open_buffer_block_ = block;
    }
    std::uint8_t* buffer = block->free;
    if (buffer != nullptr) {
        block->free = BufferBlock::NextFree(buffer);
    } else {
        buffer = block->Buffer(block->carved++);
        ASAN_UNPOISON_MEMORY_REGION(buffer - BufferBlock::kSlotHeader, BufferBlock::kSlotHeader);
        std::memcpy(buffer - BufferBlock::kSlotHeader, &block, sizeof block);
    }
    ++block->live;
    ASAN_UNPOISON_MEMORY_REGION(buffer, static_cast<std::size_t>(block->buffer_size));
    return buffer;
}

void TZEBPageManager::ReturnBlockBuffer(std::uint8_t* buffer) noexcept {
    BufferBlock* block = BufferBlock::Of(buffer);
    // Bytes of a page that went must not be read through a pointer kept too long.
    ASAN_POISON_MEMORY_REGION(buffer, static_cast<std::size_t>(block->buffer_size));
    BufferBlock::SetNextFree(buffer, block->free);
    block->free = buffer;
    --block->live;
    if (block == open_buffer_block_) return;
    if (block->live == 0) {
        if (block->partial) UnlinkPartialBufferBlock(*block);
        FreeBufferBlock(block);
    } else if (!block->partial && !block->retired) {
        LinkPartialBufferBlock(*block);
    }
}

TZEBPage* TZEBPageManager::NewPageObject() {
    if (spare_pages_.empty()) return ConstructPageObject();
    TZEBPage* page = spare_pages_.back();
    spare_pages_.pop_back();
    ASAN_UNPOISON_MEMORY_REGION(page, sizeof(TZEBPage));
    return page;
}

void TZEBPageManager::KeepSpareBuffer(TZEBPage& page) noexcept {
    if (spare_buffers_.size() >= kMaxSparePages || spare_buffers_.capacity() < kMaxSparePages ||
        page.GetPageSize() != page_size_)
        return;
    std::uint8_t* buffer = page.TakeOwnedBuffer();
    if (!buffer) return;
    spare_buffers_.push_back(buffer);
    // Bytes of a page that went must not be read through a pointer kept too long.
    ASAN_POISON_MEMORY_REGION(buffer, page_size_);
}

void TZEBPageManager::GiveReadBuffer(TZEBPage& page) {
    if (page.GetPageSize() != page_size_) {
        page.AllocBufferForRead();
        return;
    }
    if (!spare_buffers_.empty()) {
        std::uint8_t* buffer = spare_buffers_.back();
        spare_buffers_.pop_back();
        ASAN_UNPOISON_MEMORY_REGION(buffer, page_size_);
        page.AdoptBuffer(buffer);
        return;
    }
    // The page's own buffer goes back to its block before a slot is taken.
    page.FreeBuffer();
    if (std::uint8_t* buffer = TakeBlockBuffer()) {
        page.AdoptBlockBuffer(buffer);
        return;
    }
    page.AllocBufferForRead();
}

void TZEBPageManager::FreePageObject(TZEBPage* page) noexcept {
    if (!page) return;
    KeepSpareBuffer(*page);
    if (spare_pages_.size() < kMaxSparePages && spare_pages_.capacity() >= kMaxSparePages) {
        page->Reset();
        spare_pages_.push_back(page);
        // A spare object is as good as freed: a use of it through a pointer
        // kept too long must still be caught by the address sanitizer.
        ASAN_POISON_MEMORY_REGION(page, sizeof(TZEBPage));
        return;
    }
    DestroyPageObject(page);
}

// ---- Sessions ------------------------------------------------------------------------

bool TZEBPageManager::FindSession(std::int32_t session, std::size_t& position) const {
    const auto it =
        std::lower_bound(sessions_.begin(), sessions_.end(), session,
                         [](const auto& entry, std::int32_t id) { return entry->session_id < id; });
    position = static_cast<std::size_t>(it - sessions_.begin());
    return it != sessions_.end() && (*it)->session_id == session;
}

std::size_t TZEBPageManager::AddSession(std::int32_t session) {
    std::size_t position = 0;
    if (FindSession(session, position)) return position;
    auto entry = std::make_unique<SessionEntry>();
    entry->session_id = session;
    entry->view = ++view_clock_;
    sessions_.insert(sessions_.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
    return position;
}

TZEBPageManager::SessionEntry& TZEBPageManager::SessionFor(std::int32_t session) {
    if (last_session_ && last_session_->session_id == session) return *last_session_;
    // Entries are never removed, so the pointer stays valid.
    last_session_ = sessions_[AddSession(session)].get();
    return *last_session_;
}

std::uint64_t TZEBPageManager::ViewGeneration(std::int32_t session) const {
    if (last_session_ && last_session_->session_id == session) return last_session_->view;
    std::size_t position = 0;
    return FindSession(session, position) ? sessions_[position]->view : 0;
}

void TZEBPageManager::MoveViews(std::int32_t except) {
    for (const auto& entry : sessions_) {
        if (entry->session_id != except) entry->view = ++view_clock_;
    }
}

bool TZEBPageManager::UsesSharedPages(std::int32_t session) const {
    CheckSharedUseCounts();
    std::size_t position = 0;
    // A session that never met the manager uses no page.
    return FindSession(session, position) && sessions_[position]->shared_in_use > 0;
}

const TZEBSortedPageList* TZEBPageManager::SessionPages(std::int32_t session) const {
    std::size_t position = 0;
    return FindSession(session, position) ? &sessions_[position]->pages : nullptr;
}

namespace {
const std::vector<std::int32_t> kNoPages;
}  // namespace

const std::vector<std::int32_t>& TZEBPageManager::SessionAllocatedPages(
    std::int32_t session) const {
    std::size_t position = 0;
    return FindSession(session, position) ? sessions_[position]->allocated : kNoPages;
}

const std::vector<std::int32_t>& TZEBPageManager::SessionRemovedPages(std::int32_t session) const {
    std::size_t position = 0;
    return FindSession(session, position) ? sessions_[position]->removed : kNoPages;
}

bool TZEBPageManager::HasSessionChanges(std::int32_t session) const {
    std::size_t position = 0;
    if (!FindSession(session, position)) return false;
    const SessionEntry& entry = *sessions_[position];
    return entry.pages.Count() > 0 || !entry.spilled.empty() || !entry.allocated.empty() ||
           !entry.removed.empty();
}

std::vector<std::int32_t> TZEBPageManager::SessionsWithChanges() const {
    std::vector<std::int32_t> sessions;
    for (const auto& entry : sessions_) {
        if (entry->pages.Count() > 0 || !entry->spilled.empty() || !entry->allocated.empty() ||
            !entry->removed.empty())
            sessions.push_back(entry->session_id);
    }
    return sessions;
}

bool TZEBPageManager::AnySessionChanges() const {
    for (const auto& entry : sessions_) {
        if (entry->pages.Count() > 0 || !entry->spilled.empty() || !entry->allocated.empty() ||
            !entry->removed.empty())
            return true;
    }
    return false;
}

bool TZEBPageManager::FindInList(const TZEBSortedPageList* list, std::int32_t page_no,
                                 TZEBPage*& page) {
    page = list ? list->FindPage(page_no) : nullptr;
    return page != nullptr;
}

// ---- Cache maintenance -----------------------------------------------------------------

void TZEBPageManager::DropSharedCopy(TZEBPage* page) {
    shared_cache_.Delete(page->GetPageNo());
    page->list = nullptr;
    if (page->use_count > 0) {
        // Held aside, the copy is no longer a shared page in use.
        SessionEntry& user = SessionFor(page->session);
        --user.shared_in_use;
        assert(user.shared_in_use >= 0);
        page->stale = true;
        detached_.push_back(page);
    } else {
        FreePageObject(page);
    }
}

void TZEBPageManager::RemoveAndFreePage(TZEBSortedPageList& list, std::int32_t page_no) {
    TZEBPage* page = list.FindPage(page_no);
    if (!page) return;
    if (&list == &shared_cache_) {
        DropSharedCopy(page);
        return;
    }
    list.Delete(page_no);
    page->list = nullptr;
    FreePageObject(page);
}

bool TZEBPageManager::GrowCacheLimit() {
    if (shared_cache_.Count() < cache_limit_) return true;
    if (!cache_fits_storage_ || page_size_ == 0) return false;
    const std::int64_t wanted = PagesWorthCaching();
    if (wanted <= cache_limit_) return false;
    const std::int64_t allowed =
        std::max<std::int64_t>(cache_allowance_ / page_size_, cache_limit_);
    // Grown in steps of an eighth at least, so that a file growing page by
    // page does not ask again on every release.
    const std::int64_t step = std::max<std::int64_t>(wanted, cache_limit_ + cache_limit_ / 8);
    cache_limit_ = static_cast<std::int32_t>(std::min(step, allowed));
    return shared_cache_.Count() < cache_limit_;
}

void TZEBPageManager::TrimSharedCache() {
    if (GrowCacheLimit()) return;
    TZEBPage* candidate = shared_cache_.FindOldest();
    while (candidate && shared_cache_.Count() > cache_limit_) {
        TZEBPage* next = TZEBSortedPageList::NewerThan(candidate);
        // Pages in use are never dropped; the limit is a target, not a bound.
        if (candidate->use_count == 0) EvictSharedPage(candidate);
        candidate = next;
    }
}

// ---- Virtual operations -------------------------------------------------------------------

std::int32_t TZEBPageManager::GetPageCount() {
    return page_count_;
}

bool TZEBPageManager::IsCachedPageValid(std::int32_t, TZEBPage&) {
    return false;
}

void TZEBPageManager::UpdatePageCache(std::int32_t, TZEBPage&) {}

void TZEBPageManager::LoadFromStream(rtl::TStream&) {}

void TZEBPageManager::SaveToStream(rtl::TStream&) {}

bool TZEBPageManager::ReadStoredWriteCounter(std::int32_t, std::int32_t&) {
    return false;
}

void TZEBPageManager::RemovePage(std::int32_t session, std::int32_t page_no) {
    CheckSession(session);
    SessionFor(session).removed.push_back(page_no);
}

TZEBPage* TZEBPageManager::GetPage(std::int32_t session, std::int32_t page_no,
                                   std::uint16_t page_type, bool refresh) {
    CheckSession(session);
    SessionEntry& entry = SessionFor(session);
    TZEBPage* page = entry.pages.FindPage(page_no);
    if (page) {
        // The session's pages leave for the spill file least recently used first.
        entry.pages.TouchHeld(page);
    } else if (!entry.spilled.empty()) {
        page = TakeBackSpilled(entry, page_no);
    }
    if (!page) {
        // A stale copy the session is still working on serves its nested use.
        for (TZEBPage* held : detached_) {
            if (held->GetPageNo() == page_no && held->session == session) {
                CheckPageType(*held, page_type);
                ++held->use_count;
                return held;
            }
        }
        page = shared_cache_.FindPage(page_no);
        if (page) {
            // A page another session is working on is neither refreshed nor lent.
            if (page->use_count > 0 && page->session != session) {
                throw EZEBException(storage_error::kPageUsedByOtherSession);
            }
            NoteReadAgain(*page);
            if (refresh && !IsCachedPageValid(session, *page)) {
                {
                    // Whatever a failed re-read left in the buffer must not be served later.
                    const auto drop_copy = rtl::OnFailure([&] {
                        if (page->use_count == 0) DropSharedCopy(page);
                    });
                    page->Refresh();
                }
                UpdatePageCache(session, *page);
            }
        } else {
            TZEBPage* fresh = NewPageObject();
            fresh->SetPageNo(page_no);
            fresh->session = session;
            // Until the read succeeded the page is cached nowhere: a failed read
            // must not leave a blank page that later reads take for the stored one.
            auto free_fresh = rtl::OnFailure([&] { FreePageObject(fresh); });
            const bool read = ReadPage(*fresh);
            free_fresh.Dismiss();
            if (!read) {
                FreePageObject(fresh);
                throw EZEBFileError(storage_error::kPageNotRead, {page_no});
            }
            page = fresh;
            page->passing = passing_reads_ > 0;
            shared_cache_.Add(page);
            page->list = &shared_cache_;
            Admit(*page);
            CheckPageType(*page, page_type);
            UpdatePageCache(session, *page);
        }
    }
    // Also a page found in a cache is checked: a page refused once must not be
    // handed out as the other type by the next request for it.
    CheckPageType(*page, page_type);
    if (page->use_count > 0 && page->session != session) {
        throw EZEBException(storage_error::kPageUsedByOtherSession);
    }
    if (page->use_count == 0 && page->list == &shared_cache_) ++entry.shared_in_use;
    page->session = session;
    ++page->use_count;
    return page;
}

TZEBPage* TZEBPageManager::PeekCleanPage(std::int32_t, std::int32_t) {
    return nullptr;
}

TZEBPage* TZEBPageManager::PeekSharedCopy(std::int32_t session, std::int32_t page_no) {
    // Another program may have changed a cached page of a shared file behind
    // the cache: such a page is checked (and refreshed) by GetPage only.
    if (multi_user_) return nullptr;
    CheckSession(session);
    SessionEntry& entry = SessionFor(session);
    // The session's own modified or spilled version is what it reads. Inside a
    // transaction that changed pages the peek rarely finds a clean page, so it
    // gives up at once and leaves the read to GetPage.
    if (entry.pages.Count() > 0 || !entry.spilled.empty()) return nullptr;
    // So is a stale copy it is still working on.
    for (const TZEBPage* held : detached_) {
        if (held->GetPageNo() == page_no) return nullptr;
    }
    TZEBPage* page = shared_cache_.FindPage(page_no);
    if (!page || page->modified) return nullptr;
    // A page another session is working on is not lent: GetPage refuses it.
    if (page->use_count > 0 && page->session != session) return nullptr;
    // Kept in the cache as long as a fetch would have kept it.
    NoteReadAgain(*page);
    shared_cache_.TouchHeld(page);
    return page;
}

TZEBPage* TZEBPageManager::NewPage(std::int32_t session, std::uint16_t page_type) {
    CheckSession(session);
    SessionEntry& entry = SessionFor(session);
    TZEBPage* made = NewPageObject();
    auto free_made = rtl::OnFailure([&] { FreePageObject(made); });
    TZEBPage* fresh = made;
    AllocatePage(*fresh);
    const std::int32_t page_no = fresh->GetPageNo();
    if (page_no == -1) throw EZEBException(storage_error::kPageNumberMissing);
    fresh->use_count = 1;
    fresh->modified = true;
    fresh->read_from_file = false;
    if (header_size_ > 0) {
        fresh->SetPageType(page_type);
        fresh->SetWriteCounter(RandomStartWriteCounter(environment_->GetRandom()));
    }
    fresh->session = session;
    // A copy of a page freed earlier must not be found instead of the new one.
    if (TZEBPage* old = shared_cache_.FindPage(page_no)) DropSharedCopy(old);
    if (const auto spilled = entry.spilled.find(page_no); spilled != entry.spilled.end()) {
        free_spill_slots_.push_back(spilled->second.slot);
        entry.spilled.erase(spilled);
    }
    entry.pages.Add(fresh);
    free_made.Dismiss();
    TZEBPage* page = fresh;
    page->list = &entry.pages;
    entry.allocated.push_back(page_no);
    SpillWhenOverLimit(entry);
    return page;
}

void TZEBPageManager::ReleaseHeldPage(TZEBPage& page) noexcept {
    assert(page.use_count > 0 && "a page released more often than used");
    try {
        ReleasePage(page);
    } catch (...) {  // NOLINT(bugprone-empty-catch): reported by the assertion above
    }
}

void TZEBPageManager::ReleasePage(TZEBPage& page) {
    // Guards against a release without a matching GetPage or NewPage, which
    // would let another session take a page that is still in use.
    if (page.use_count <= 0) {
        throw EZEBException(storage_error::kPageReleasedTooOften, {page.GetPageNo()});
    }
    --page.use_count;
    assert(page.use_count >= 0);
    if (page.use_count > 0) return;
    page.read_from_file = false;
    if (page.list == &shared_cache_) {
        SessionEntry& user = SessionFor(page.session);
        --user.shared_in_use;
        // Every release of a shared page matches one use of it.
        assert(user.shared_in_use >= 0);
    }

    if (page.list == nullptr) {
        // A stale copy: its newer version is in storage.
        auto it = std::find(detached_.begin(), detached_.end(), &page);
        if (it != detached_.end()) detached_.erase(it);
        page.stale = false;
        SessionEntry& entry = SessionFor(page.session);
        if (page.modified && !entry.pages.FindPage(page.GetPageNo())) {
            entry.pages.Add(&page);
            page.list = &entry.pages;
            SpillWhenOverLimit(entry);
        } else {
            FreePageObject(&page);
        }
        return;
    }
    if (page.list != &shared_cache_) return;

    if (page.modified) {
        page.passing = false;
        shared_cache_.Delete(page.GetPageNo());
        SessionEntry& entry = SessionFor(page.session);
        entry.pages.Add(&page);
        page.list = &entry.pages;
        SpillWhenOverLimit(entry);
        return;
    }
    shared_cache_.TouchHeld(&page);
    if (page.passing) KeepPassingPage(page);
    if (shared_cache_.Count() > cache_limit_) TrimSharedCache();
}

void TZEBPageManager::KeepPassingPage(TZEBPage& page) {
    const std::int32_t page_no = page.GetPageNo();
    for (const std::int32_t kept : passing_kept_) {
        if (kept == page_no) return;
    }
    const std::int32_t out = passing_kept_[passing_next_];
    passing_kept_[passing_next_] = page_no;
    passing_next_ = (passing_next_ + 1) % kPassingPagesKept;
    if (out < 0) return;
    // The number may have left the cache meanwhile, or come back as a page
    // someone wants: only an idle passing copy goes.
    TZEBPage* old = shared_cache_.FindPage(out);
    if (old != nullptr && old->passing && old->use_count == 0 && !old->modified)
        EvictSharedPage(old);
}

void TZEBPageManager::Admit(TZEBPage& page) {
    page.admitted = ++admissions_;
    page.walked = walk_reads_ > 0;
    if (departed_.empty()) return;
    const Departed& gone =
        departed_[static_cast<std::uint32_t>(page.GetPageNo()) * 0x9E3779B9u % kDepartedSlots];
    // Read again a cache's worth of reads after it left at most: wanted.
    if (gone.page_no == page.GetPageNo() &&
        admissions_ - gone.when <= static_cast<std::uint64_t>(std::max(cache_limit_, 64)))
        Keep(page);
}

void TZEBPageManager::Keep(TZEBPage& page) {
    shared_cache_.Promote(&page);
    page.passing = false;
    const std::int32_t kept_most = std::max(cache_limit_ - cache_limit_ / 4, 1);
    while (shared_cache_.KeptCount() > kept_most) shared_cache_.DemoteOldestKept();
}

void TZEBPageManager::NoteDeparture(const TZEBPage& page) {
    if (departed_.empty()) departed_.resize(kDepartedSlots);
    Departed& slot =
        departed_[static_cast<std::uint32_t>(page.GetPageNo()) * 0x9E3779B9u % kDepartedSlots];
    slot.page_no = page.GetPageNo();
    slot.when = admissions_;
}

void TZEBPageManager::EvictSharedPage(TZEBPage* page) {
    NoteDeparture(*page);
    shared_cache_.Delete(page->GetPageNo());
    page->list = nullptr;
    FreePageObject(page);
}

bool TZEBPageManager::WalkPassesCache(std::int64_t pages) const {
    if (multi_user_ || page_size_ == 0 || !CachesFilePages()) return false;
    const std::int64_t most = std::max<std::int64_t>(
        cache_limit_, cache_fits_storage_ ? cache_allowance_ / page_size_ : 0);
    return pages > most;
}

void TZEBPageManager::CheckSharedUseCounts() const {
#ifndef NDEBUG
    if (shared_cache_.Count() > 4096) return;
    for (const auto& entry : sessions_) {
        std::int32_t in_use = 0;
        for (const TZEBPage* page = shared_cache_.FindOldest(); page;
             page = TZEBSortedPageList::NewerThan(page)) {
            if (page->use_count > 0 && page->session == entry->session_id) ++in_use;
        }
        assert(in_use == entry->shared_in_use);
    }
#endif
}

void TZEBPageManager::ApplyChanges(std::int32_t session) {
    ++shared_generation_;
    MoveViews(session);
    std::size_t position = 0;
    const bool known = FindSession(session, position);
    if (UsesSharedPages(session)) throw EZEBException(storage_error::kSessionPagesNotReleased);
    for (const TZEBPage* page : detached_) {
        if (page->session == session) throw EZEBException(storage_error::kSessionPagesNotReleased);
    }
    if (!known) return;
    SessionEntry& entry = *sessions_[position];
    // Checked before anything is freed: a removed page must not be freed under
    // its user.
    for (std::int32_t i = 0; i < entry.pages.Count(); ++i) {
        const TZEBPage* page = entry.pages.PageAt(i);
        if (!page->modified) throw EZEBException(storage_error::kApplyPageInvalid);
        if (page->use_count > 0) throw EZEBException(storage_error::kApplyPageInUse);
    }

    // A number leaves the list once it is freed, so a retry after a failure
    // never frees a page twice; the pages freed leave the caches either way.
    std::size_t freed = 0;
    const auto forget_freed = [&] {
        for (std::size_t i = 0; i < freed; ++i) {
            const std::int32_t page_no = entry.removed[i];
            RemoveAndFreePage(entry.pages, page_no);
            RemoveAndFreePage(shared_cache_, page_no);
            if (const auto spilled = entry.spilled.find(page_no); spilled != entry.spilled.end()) {
                free_spill_slots_.push_back(spilled->second.slot);
                entry.spilled.erase(spilled);
            }
        }
        entry.removed.erase(entry.removed.begin(),
                            entry.removed.begin() + static_cast<std::ptrdiff_t>(freed));
    };
    try {
        FreePages(entry.removed, freed);
    } catch (...) {
        forget_freed();
        throw;
    }
    forget_freed();
    entry.allocated.clear();

    // Pages are written in ascending page order. Those written leave the
    // session's list together, also when a later write fails, unless the
    // storage undoes a failed commit: then they are not what is stored.
    std::int32_t written = 0;
    auto move_written = rtl::OnFailure([&] {
        if (KeepsWrittenPagesOnFailure()) MoveWrittenPages(entry, written);
    });
    WriteSessionPages(entry, written);
    move_written.Dismiss();
    MoveWrittenPages(entry, written);
    ForgetSpilled(entry);
}

void TZEBPageManager::FreePages(const std::vector<std::int32_t>& pages, std::size_t& freed) {
    for (; freed < pages.size(); ++freed) FreePage(pages[freed]);
}

void TZEBPageManager::WriteSessionPages(SessionEntry& entry, std::int32_t& written) {
    TZEBPage* scratch = nullptr;
    auto free_scratch = rtl::OnExit([&] { FreePageObject(scratch); });
    auto next_spilled = entry.spilled.begin();
    // The spilled slots now held in spill_run_.
    std::int64_t run_first = 0;
    std::int64_t run_count = 0;
    const auto size = static_cast<std::size_t>(page_size_);
    const auto run_pages =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(kSpillRunBytes / size));
    BeginPageWrites();
    auto drop_held = rtl::OnFailure([&] { EndPageWrites(false); });
    for (;;) {
        TZEBPage* page = written < entry.pages.Count() ? entry.pages.PageAt(written) : nullptr;
        if (next_spilled != entry.spilled.end() &&
            (page == nullptr || next_spilled->first < page->GetPageNo())) {
            if (scratch == nullptr) scratch = NewPageObject();
            scratch->SetPageNo(next_spilled->first);
            const std::int64_t slot = next_spilled->second.slot;
            if (slot < run_first || slot >= run_first + run_count) {
                // The pages that follow in page order and sit in the next
                // slots come back with this one in one read.
                std::int64_t count = 1;
                for (auto it = std::next(next_spilled);
                     it != entry.spilled.end() && count < run_pages &&
                     it->second.slot == slot + count;
                     ++it) {
                    ++count;
                }
                run_count = 0;
                spill_run_.resize(
                    std::max(spill_run_.size(), static_cast<std::size_t>(count) * size));
                ReadStreamBufferAt(spill_run_.data(), static_cast<std::int32_t>(count * page_size_),
                                   *spill_file_, slot * page_size_, 10396);
                run_first = slot;
                run_count = count;
            }
            if (scratch->GetBuffer() == nullptr || scratch->GetBufferSize() != page_size_) {
                GiveReadBuffer(*scratch);
            }
            std::memcpy(scratch->GetBuffer(),
                        spill_run_.data() + static_cast<std::size_t>(slot - run_first) * size,
                        size);
            scratch->may_encrypt = next_spilled->second.may_encrypt;
            scratch->modified = true;
            scratch->session = entry.session_id;
            WritePage(*scratch);
            // One page number has one cached copy: an older copy another
            // session read while this one was private goes now.
            if (TZEBPage* old = shared_cache_.FindPage(next_spilled->first)) DropSharedCopy(old);
            ++next_spilled;
            continue;
        }
        if (page == nullptr) {
            EndPageWrites(true);
            drop_held.Dismiss();
            return;
        }
        if (!page->modified) throw EZEBException(storage_error::kApplyPageInvalid);
        if (page->use_count > 0) throw EZEBException(storage_error::kApplyPageInUse);
        WritePage(*page);
        ++written;
    }
}

// ---- Spilling a session's pages ------------------------------------------------------------

std::vector<std::int32_t> TZEBPageManager::SessionSpilledPages(std::int32_t session) const {
    std::vector<std::int32_t> pages;
    std::size_t position = 0;
    if (!FindSession(session, position)) return pages;
    for (const auto& [page_no, spilled] : sessions_[position]->spilled) pages.push_back(page_no);
    return pages;
}

void TZEBPageManager::SpillPages(SessionEntry& entry) {
    const std::int32_t keep = session_page_limit_ - session_page_limit_ / 4;
    if (!spill_file_) spill_file_ = DefaultSpillStreamFactory()();
    // The pages to go are chosen first and then written, so that pages put
    // in neighbouring slots go out in one write instead of one each.
    struct Going {
        std::int64_t slot;
        TZEBPage* page;
    };
    std::vector<Going> going;
    std::int32_t left = entry.pages.Count();
    for (TZEBPage* page = entry.pages.FindOldest(); page != nullptr && left > keep;
         page = TZEBSortedPageList::NewerThan(page)) {
        // Pages in use stay. An idle page holds a page's worth at most, also
        // when its buffer grew while it waited for a split.
        if (page->use_count == 0 && page->modified && page->GetBufferSize() >= page_size_) {
            going.push_back({0, page});
            --left;
        }
    }
    if (going.empty()) return;
    // Slots follow the page numbers, lowest free slots first: a commit reads
    // its spilled pages back in page order, and finds them side by side.
    std::sort(going.begin(), going.end(), [](const Going& a, const Going& b) {
        return a.page->GetPageNo() < b.page->GetPageNo();
    });
    std::sort(free_spill_slots_.begin(), free_spill_slots_.end(), std::greater<>());
    for (Going& item : going) {
        if (!free_spill_slots_.empty()) {
            item.slot = free_spill_slots_.back();
            free_spill_slots_.pop_back();
        } else {
            item.slot = spill_slots_++;
        }
    }
    std::sort(going.begin(), going.end(),
              [](const Going& a, const Going& b) { return a.slot < b.slot; });
    // Slots of pages not yet written go back when a write fails; the pages
    // stay in memory.
    std::size_t done = 0;
    auto give_back = rtl::OnFailure([&] {
        for (std::size_t i = done; i < going.size(); ++i)
            free_spill_slots_.push_back(going[i].slot);
    });
    const auto size = static_cast<std::size_t>(page_size_);
    const std::size_t run_pages = std::max<std::size_t>(1, kSpillRunBytes / size);
    while (done < going.size()) {
        std::size_t end = done + 1;
        while (end < going.size() && end - done < run_pages &&
               going[end].slot == going[end - 1].slot + 1) {
            ++end;
        }
        const std::uint8_t* bytes = going[done].page->GetBuffer();
        if (end - done > 1) {
            spill_run_.resize(std::max(spill_run_.size(), (end - done) * size));
            for (std::size_t i = done; i < end; ++i) {
                std::memcpy(spill_run_.data() + (i - done) * size, going[i].page->GetBuffer(),
                            size);
            }
            bytes = spill_run_.data();
        }
        WriteStreamBufferAt(bytes, static_cast<std::int32_t>((end - done) * size), *spill_file_,
                            going[done].slot * page_size_, 10397);
        for (; done < end; ++done) {
            TZEBPage* page = going[done].page;
            entry.spilled[page->GetPageNo()] = {going[done].slot, page->may_encrypt};
            entry.pages.Delete(page->GetPageNo());
            FreePageObject(page);
        }
    }
}

void TZEBPageManager::ReadSpilled(std::int64_t slot, TZEBPage& page) {
    if (page.GetBuffer() == nullptr || page.GetBufferSize() != page_size_) GiveReadBuffer(page);
    ReadStreamBufferAt(page.GetBuffer(), page_size_, *spill_file_, slot * page_size_, 10396);
}

TZEBPage* TZEBPageManager::TakeBackSpilled(SessionEntry& entry, std::int32_t page_no) {
    const auto spilled = entry.spilled.find(page_no);
    if (spilled == entry.spilled.end()) return nullptr;
    TZEBPage* page = NewPageObject();
    auto free_page = rtl::OnFailure([&] { FreePageObject(page); });
    page->SetPageNo(page_no);
    ReadSpilled(spilled->second.slot, *page);
    page->may_encrypt = spilled->second.may_encrypt;
    page->modified = true;
    page->session = entry.session_id;
    entry.pages.Add(page);
    page->list = &entry.pages;
    free_page.Dismiss();
    free_spill_slots_.push_back(spilled->second.slot);
    entry.spilled.erase(spilled);
    return page;
}

void TZEBPageManager::ForgetSpilled(SessionEntry& entry) noexcept {
    for (const auto& [page_no, spilled] : entry.spilled) free_spill_slots_.push_back(spilled.slot);
    entry.spilled.clear();
}

void TZEBPageManager::MoveWrittenPages(SessionEntry& entry, std::int32_t count) {
    std::vector<TZEBPage*>& pages = moved_pages_;
    pages.clear();
    for (std::int32_t i = 0; i < count; ++i) pages.push_back(entry.pages.PageAt(i));
    entry.pages.DeleteFirst(count);
    for (TZEBPage* page : pages) {
        page->modified = false;
        page->list = nullptr;
        // One page number has one cached copy: an older copy another session
        // read while this one was private goes now.
        if (TZEBPage* old = shared_cache_.FindPage(page->GetPageNo())) DropSharedCopy(old);
        if (GrowCacheLimit()) {
            shared_cache_.Add(page);
            page->list = &shared_cache_;
            Admit(*page);
        } else {
            FreePageObject(page);
        }
    }
}

void TZEBPageManager::DropSharedCache() {
    ++shared_generation_;
    ++reload_generation_;
    MoveViews(-1);
    std::vector<TZEBPage*> pages;
    for (TZEBPage* page = shared_cache_.FindOldest(); page;
         page = TZEBSortedPageList::NewerThan(page))
        pages.push_back(page);
    for (TZEBPage* page : pages) DropSharedCopy(page);
}

void TZEBPageManager::DiscardSessionPages(std::int32_t session) {
    ++shared_generation_;
    std::size_t position = 0;
    if (!FindSession(session, position)) {
        SessionPagesDiscarded(session);
        return;
    }
    SessionEntry& entry = *sessions_[position];
    entry.view = ++view_clock_;
    // Everything is checked before anything is freed, so a failed rollback
    // leaves the session's pages as they were.
    for (std::int32_t i = 0; i < entry.pages.Count(); ++i) {
        const TZEBPage* page = entry.pages.PageAt(i);
        if (!page->modified) throw EZEBException(storage_error::kDiscardPageInvalid);
        if (page->use_count > 0) throw EZEBException(storage_error::kDiscardPageInUse);
    }
    FreeAll(entry.pages, [this](TZEBPage* page) { FreePageObject(page); });
    ForgetSpilled(entry);
    entry.removed.clear();
    std::size_t freed = 0;
    auto forget_freed = rtl::OnFailure([&] {
        // What was given back already must not be given back again by a retry.
        entry.allocated.erase(entry.allocated.begin(),
                              entry.allocated.begin() + static_cast<std::ptrdiff_t>(freed));
    });
    for (; freed < entry.allocated.size(); ++freed) FreePage(entry.allocated[freed]);
    forget_freed.Dismiss();
    entry.allocated.clear();
    SessionPagesDiscarded(session);
}

void TZEBPageManager::CheckNoUncommittedPages() const {
    for (const auto& entry : sessions_) {
        if (entry->pages.Count() > 0 || !entry->spilled.empty())
            throw EZEBException(storage_error::kUncommittedPagesLeft);
    }
}

}  // namespace zeb
