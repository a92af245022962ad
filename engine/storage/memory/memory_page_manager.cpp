/*
 * Keeps a table's pages in memory. One bit per slot marks which page numbers are in use, and one
 * zeroed buffer per slot, made on first use, holds each page's bytes. Pages borrow these buffers
 * rather than copy them, so a write copies back only when a page holds a buffer of its own.
 * SaveToStream and LoadFromStream move the counts, the bitmap and every slot's bytes, used or not.
 * Loading builds everything in locals and replaces the state only after every check passes.
 */
#include "engine/storage/memory/memory_page_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_stream.h"

namespace zeb {

namespace {

template <typename T>
void WriteItem(rtl::TStream& stream, T value, std::int32_t code) {
    std::uint8_t bytes[sizeof(T)];
    StoreLE<T>(bytes, value);
    WriteStreamBuffer(bytes, sizeof(T), stream, code);
}

template <typename T>
T ReadItem(rtl::TStream& stream, std::int32_t code) {
    std::uint8_t bytes[sizeof(T)];
    ReadStreamBuffer(bytes, sizeof(T), stream, code);
    return LoadLE<T>(bytes);
}

}  // namespace

TZEBMemoryPageManager::TZEBMemoryPageManager(const TZEBEnvironment& environment)
    : TZEBPageManager(environment) {
    // The page size is kPageSize with a header size of 0; LoadFromStream accepts only a stream
    // with these same two values.
    SetGeometry(kPageSize, 0);
}

// The base frees the page objects first; they only borrow the buffers.
TZEBMemoryPageManager::~TZEBMemoryPageManager() = default;

bool TZEBMemoryPageManager::IsAllocated(std::int32_t page_no) const {
    return page_no >= 0 && page_no < used_.BitCount() && used_.GetBit(page_no);
}

const std::uint8_t* TZEBMemoryPageManager::PageBuffer(std::int32_t page_no) const {
    if (page_no < 0 || static_cast<std::size_t>(page_no) >= buffers_.size()) return nullptr;
    return buffers_[static_cast<std::size_t>(page_no)].as<std::uint8_t>();
}

void TZEBMemoryPageManager::GrowBuffers(std::int32_t count) {
    const auto wanted = static_cast<std::size_t>(std::max(count, 0));
    // Capacity at least doubles whenever it grows, so allocating pages one at a time reserves
    // rarely.
    if (buffers_.capacity() < wanted) buffers_.reserve(std::max(wanted, 2 * buffers_.capacity()));
    while (static_cast<std::int32_t>(buffers_.size()) < count)
        buffers_.emplace_back(GetPageSize(), true);
}

void TZEBMemoryPageManager::AllocatePage(TZEBPage& page) {
    std::int32_t page_no = 0;
    // The lowest clear bit is reused only when it lies at or below the highest page handed out.
    // For example, with highest 4 and page 2 freed, page 2 is taken; with none freed, page 5 is
    // taken.
    if (!used_.FindFirst(false, page_no) || page_no > highest_page_no_)
        page_no = highest_page_no_ + 1;
    // page_no is at most highest + 1 and highest stays below slot_count_, so one positive growth
    // step is enough.
    if (page_no >= slot_count_) {
        slot_count_ += growth_step_;
        used_.SetSize(slot_count_);
    }
    if (used_.GetBit(page_no)) throw EZEBException(storage_error::kMemoryPageNumberTaken);
    used_.SetBit(page_no, true);
    ++page_count_;
    highest_page_no_ = std::max(highest_page_no_, page_no);
    // Buffers are made as pages are first used: a small table (an index of a
    // few keys in a temporary result) zeroes one page, not a whole step.
    if (static_cast<std::int32_t>(buffers_.size()) < page_no + 1) GrowBuffers(page_no + 1);
    page.SetPageNo(page_no);
    page.BorrowBuffer(buffers_[static_cast<std::size_t>(page_no)].as<std::uint8_t>());
}

void TZEBMemoryPageManager::FreePage(std::int32_t page_no) {
    // A page not in use raises, so freeing a page twice is caught. Its buffer stays in place for
    // reuse.
    if (!IsAllocated(page_no)) throw EZEBException(storage_error::kMemoryPageNotAllocated);
    used_.SetBit(page_no, false);
    --page_count_;
}

bool TZEBMemoryPageManager::ReadPage(TZEBPage& page) {
    const std::int32_t page_no = page.GetPageNo();
    if (!IsAllocated(page_no)) throw EZEBException(storage_error::kMemoryPageNotAllocated);
    // ReadPage never returns false; a page not in use raises instead.
    page.BorrowBuffer(buffers_[static_cast<std::size_t>(page_no)].as<std::uint8_t>());
    return true;
}

void TZEBMemoryPageManager::WritePage(TZEBPage& page) {
    const std::int32_t page_no = page.GetPageNo();
    if (!IsAllocated(page_no)) throw EZEBException(storage_error::kMemoryPageNotAllocatedOnWrite);
    std::uint8_t* slot = buffers_[static_cast<std::size_t>(page_no)].as<std::uint8_t>();
    // A page that was enlarged owns a buffer of its own: its page is copied back.
    if (page.GetBuffer() != slot)
        std::memcpy(slot, page.GetBuffer(), static_cast<std::size_t>(GetPageSize()));
}

void TZEBMemoryPageManager::SaveToStream(rtl::TStream& stream) {
    WriteItem<std::int32_t>(stream, slot_count_, 10362);
    WriteItem<std::int32_t>(stream, highest_page_no_, 10363);
    WriteItem<std::int32_t>(stream, growth_step_, 10364);
    WriteItem<std::uint16_t>(stream, static_cast<std::uint16_t>(GetPageSize()), 10365);
    WriteItem<std::uint16_t>(stream, static_cast<std::uint16_t>(GetHeaderSize()), 10366);
    WriteItem<std::int32_t>(stream, page_count_, 10367);
    used_.SaveToStream(stream);
    // Every slot gets a buffer before the write, so the stream always holds slot_count_ pages of
    // bytes; unused slots hold zeros or their old contents.
    GrowBuffers(slot_count_);
    for (std::int32_t i = 0; i < slot_count_; ++i)
        WriteStreamBuffer(buffers_[static_cast<std::size_t>(i)].get(), GetPageSize(), stream,
                          10368);
}

void TZEBMemoryPageManager::LoadFromStream(rtl::TStream& stream) {
    // Cached page objects borrow the buffers that loading replaces.
    if (slot_count_ != 0 || SharedCache().Count() != 0)
        throw EZEBException(storage_error::kMemoryPagesLoadedTwice);
    const auto slot_count = ReadItem<std::int32_t>(stream, 10369);
    const auto highest = ReadItem<std::int32_t>(stream, 10370);
    const auto growth_step = ReadItem<std::int32_t>(stream, 10371);
    const auto page_size = ReadItem<std::uint16_t>(stream, 10372);
    const auto header_size = ReadItem<std::uint16_t>(stream, 10373);
    const auto page_count = ReadItem<std::int32_t>(stream, 10374);
    // A damaged stream must not size buffers beyond what it can hold.
    const std::int64_t remaining = stream.Size() - stream.Position();
    // For example, a header of 32 slots needs at least 32 page-sized blocks still unread, highest
    // in the range -1 to 31, and page_count at most 32.
    if (slot_count < 0 || page_size != kPageSize || header_size != 0 || growth_step <= 0 ||
        highest < -1 || highest >= slot_count || page_count < 0 || page_count > slot_count ||
        static_cast<std::int64_t>(slot_count) * page_size > remaining) {
        throw EZEBException(storage_error::kMemoryPageStreamInvalid);
    }
    TZEBBitsArray used;
    used.LoadFromStream(stream);
    // The bitmap must match both the slot count and the count of pages in use.
    if (used.BitCount() != slot_count || used.SetBitCount() != page_count)
        throw EZEBException(storage_error::kMemoryPageStreamInvalid);
    std::vector<MemBlock> buffers;
    buffers.reserve(static_cast<std::size_t>(slot_count));
    for (std::int32_t i = 0; i < slot_count; ++i) {
        buffers.emplace_back(page_size, true);
        ReadStreamBuffer(buffers.back().get(), page_size, stream, 10375);
    }
    // Resizing to 0 first clears every old bit before the loaded bits are copied in.
    used_.SetSize(0);
    used_.SetSize(slot_count);
    for (std::int32_t i = 0; i < slot_count; ++i) used_.SetBit(i, used.GetBit(i));
    buffers_ = std::move(buffers);
    slot_count_ = slot_count;
    highest_page_no_ = highest;
    growth_step_ = growth_step;
    page_count_ = page_count;
}

}  // namespace zeb
