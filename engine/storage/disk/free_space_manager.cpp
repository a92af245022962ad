#include "engine/storage/disk/free_space_manager.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/pages/page.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

// Every page fetch asks whether its number is a map page; four divisions
// each time showed in profiles of large inserts. A number below 2^32 is a
// multiple of d exactly when n * ceil(2^64 / d), taken modulo 2^64, is below
// ceil(2^64 / d).
std::uint64_t DivisibilityFactor(std::int32_t divisor) {
    return std::numeric_limits<std::uint64_t>::max() / static_cast<std::uint64_t>(divisor) + 1;
}

bool IsMultiple(std::uint32_t n, std::uint64_t factor) {
    return n * factor <= factor - 1;
}

// The first byte from `from` on that is not 0xFF (all pages or extents
// taken), else `size`. A growing file's maps are full up to their end, and
// every allocation looks through them: eight bytes a step.
std::int32_t FirstNotFullByte(const std::uint8_t* bytes, std::int32_t from, std::int32_t size) {
    std::int32_t i = from;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof word);
        if (word != ~std::uint64_t{0}) break;
    }
    while (i < size && bytes[i] == 0xFF) ++i;
    return i;
}

constexpr std::uint16_t kEamType = static_cast<std::uint16_t>(TZEBPageType::EAM);
constexpr std::uint16_t kPfsType = static_cast<std::uint16_t>(TZEBPageType::PFS);

std::string_view TypeName(std::uint16_t type) {
    return type <= kHighestPageType ? GetPageTypeName(type) : std::string_view("Unknown");
}

}  // namespace

// Holds the header lock for one allocation or freeing and writes the page
// counts back when they changed, also when the work failed half-way.
class TZEBDatabaseFreeSpaceManager::HeaderLock {
  public:
    // An allocation may leave its writes pending (defer); any other work
    // writes what is pending first, so that it starts from the file.
    HeaderLock(TZEBDatabaseFreeSpaceManager& owner, std::int32_t error_code, bool defer = false)
        : owner_(owner) {
        owner_.host_->LockHeaderFor(error_code);
        {
            // Without a finished constructor no destructor gives the lock back.
            const auto unlock = rtl::OnFailure([this] { owner_.host_->UnlockHeaderFor(); });
            const bool deferring = defer && owner_.host_->DefersAllocationWrites() &&
                                   owner_.host_->MapKeepStamp() != 0;
            if (!deferring) owner_.WritePending();
            owner_.LoadCounts();
            owner_.defer_writes_ = deferring;
        }
        last_used_ = owner_.last_used_page_;
        count_ = owner_.page_count_;
        const std::uint64_t stamp = owner_.host_->MapKeepStamp();
        if (stamp == 0 || stamp != owner_.kept_stamp_) owner_.ForgetCached();
        owner_.kept_stamp_ = stamp;
        owner_.cache_maps_ = true;
    }
    ~HeaderLock() {
        owner_.cache_maps_ = false;
        owner_.defer_writes_ = false;
        // Pages another program may write are read again next time.
        if (owner_.kept_stamp_ == 0) owner_.ForgetCached();
        owner_.map_holds_ = -1;
        if (!finished_) {
            try {
                WriteBack();
            } catch (...) {
                // The first error is the one the caller sees.
            }
        }
        owner_.host_->UnlockHeaderFor();
    }
    void Finish() {
        finished_ = true;
        WriteBack();
    }

  private:
    void WriteBack() {
        if (owner_.last_used_page_ != last_used_ || owner_.page_count_ != count_) {
            if (owner_.defer_writes_) {
                owner_.host_->NotePageCounts(owner_.last_used_page_, owner_.page_count_);
                owner_.counts_pending_ = true;
            } else {
                owner_.host_->WritePageCounts(owner_.last_used_page_, owner_.page_count_);
            }
            last_used_ = owner_.last_used_page_;
            count_ = owner_.page_count_;
        }
    }

    TZEBDatabaseFreeSpaceManager& owner_;
    std::int32_t last_used_;
    std::int32_t count_;
    bool finished_ = false;
};

TZEBDatabaseFreeSpaceManager::TZEBDatabaseFreeSpaceManager(TZEBFreeSpaceHost& host, int page_size,
                                                           int extent_size,
                                                           std::int32_t last_used_page,
                                                           std::int32_t page_count)
    : host_(&host),
      page_size_(page_size),
      extent_size_(extent_size),
      data_size_(page_size - page_header::kSize),
      pfs_span_(0),
      extents_per_eam_(0),
      eam_span_(0),
      last_used_page_(last_used_page),
      page_count_(page_count) {
    const std::int64_t eam_span = static_cast<std::int64_t>(data_size_) * 4 * extent_size;
    // A damaged header must not give spans of zero or beyond a page number.
    if (data_size_ <= 0 || extent_size < 1 || eam_span > std::numeric_limits<std::int32_t>::max()) {
        throw EZEBException(storage_error::kDatabaseFormatInvalid);
    }
    pfs_span_ = data_size_ * 8;
    extents_per_eam_ = data_size_ * 4;
    eam_span_ = static_cast<std::int32_t>(eam_span);
    pfs_factor_ = DivisibilityFactor(pfs_span_);
    eam_factor_ = DivisibilityFactor(eam_span_);
    map_.resize(static_cast<std::size_t>(page_size));
}

void TZEBDatabaseFreeSpaceManager::LoadCounts() {
    std::int32_t last_used = -1;
    std::int32_t count = 0;
    host_->ReadPageCounts(last_used, count);
    if (count < 0 || last_used < -1 || last_used >= count) {
        throw EZEBException(storage_error::kDatabaseFormatInvalid);
    }
    last_used_page_ = last_used;
    page_count_ = count;
}

bool TZEBDatabaseFreeSpaceManager::IsMapPage(std::int32_t n) const {
    if (n < 0) return false;
    const auto page = static_cast<std::uint32_t>(n);
    if (IsMultiple(page, pfs_factor_) || IsMultiple(page, eam_factor_)) return true;
    return n > 0 && IsMultiple(page - 1, pfs_factor_) && IsMultiple(page - 1, eam_factor_);
}

void TZEBDatabaseFreeSpaceManager::CheckNotMapPage(std::int32_t n) const {
    if (IsMapPage(n)) throw EZEBException(storage_error::kMapPageFreed, {n});
}

std::int32_t TZEBDatabaseFreeSpaceManager::EamPageNo(std::int32_t k) const {
    const std::int64_t first = static_cast<std::int64_t>(k) * eam_span_;
    return static_cast<std::int32_t>(first % pfs_span_ == 0 ? first + 1 : first);
}

std::int32_t TZEBDatabaseFreeSpaceManager::GrowthQuantum() const {
    if (page_count_ == 0) return 6;
    return std::max(page_count_ / 10, extent_size_);
}

void TZEBDatabaseFreeSpaceManager::CheckAddress(std::int32_t n, std::int32_t error_code) const {
    if (n < 0 || n >= page_count_) {
        throw EZEBException(error_code, "Page: %d cannot be addressed. TotalPageCount=%d",
                            {n, page_count_});
    }
}

TZEBDatabaseFreeSpaceManager::CachedMap* TZEBDatabaseFreeSpaceManager::FindCached(
    std::int32_t page_no) {
    for (CachedMap& map : cached_maps_) {
        if (map.page_no == page_no) return &map;
    }
    return nullptr;
}

void TZEBDatabaseFreeSpaceManager::Cache(std::int32_t page_no) {
    CachedMap* slot = FindCached(-1);
    if (!slot) slot = &cached_maps_.emplace_back();
    slot->bytes.assign(map_.begin(), map_.end());
    slot->page_no = page_no;
    slot->dirty_from = slot->dirty_to = 0;
}

void TZEBDatabaseFreeSpaceManager::ForgetCached() noexcept {
    // Pending bytes are written before anything can move the keep stamp (a
    // commit writes them first); were any left, they would go to the file
    // now rather than be lost: a page marked used too many is a leak, one
    // marked free too many would be handed out twice.
    try {
        WritePending();
    } catch (...) {
        // The map pages are read again; the pages whose marks did not reach
        // the file count as free there.
    }
    for (CachedMap& map : cached_maps_) {
        map.page_no = -1;
        map.dirty_from = map.dirty_to = 0;
    }
    map_holds_ = -1;
    kept_stamp_ = 0;
}

void TZEBDatabaseFreeSpaceManager::ReadMap(std::int32_t page_no, std::uint16_t type,
                                           std::int32_t error_code) {
    // Outside an allocation the kept pages count only while the stamp holds.
    if (!cache_maps_ && kept_stamp_ != 0 && host_->MapKeepStamp() != kept_stamp_) ForgetCached();
    if (const CachedMap* cached = FindCached(page_no)) {
        if (map_holds_ != page_no)
            std::copy(cached->bytes.begin(), cached->bytes.end(), map_.begin());
    } else {
        map_holds_ = -1;
        host_->ReadMapPage(page_no, map_.data());
        if (cache_maps_) Cache(page_no);
    }
    map_holds_ = cache_maps_ ? page_no : -1;
    const std::uint16_t found = LoadU16(map_.data() + page_header::kPageType);
    if (found != type) {
        throw EZEBException(error_code, "Wrong page type. Found '%s', but expecting: '%s'",
                            {TypeName(found), TypeName(type)});
    }
}

void TZEBDatabaseFreeSpaceManager::WriteMap(std::int32_t page_no, std::int32_t changed) {
    if (defer_map_writes_ && cache_maps_) {
        const std::int32_t first = changed >= 0 ? changed : 0;
        const std::int32_t end = changed >= 0 ? changed + 1 : page_size_;
        if (CachedMap* cached = FindCached(page_no)) {
            std::copy(map_.begin(), map_.end(), cached->bytes.begin());
        } else {
            Cache(page_no);
        }
        map_holds_ = page_no;
        for (DeferredMap& deferred : deferred_maps_) {
            if (deferred.page_no != page_no) continue;
            deferred.first = std::min(deferred.first, first);
            deferred.end = std::max(deferred.end, end);
            return;
        }
        deferred_maps_.push_back({page_no, first, end});
        return;
    }
    if (defer_writes_ && changed >= 0) {
        // Kept in memory with the range of bytes the file still lacks.
        CachedMap* cached = FindCached(page_no);
        if (!cached) {
            Cache(page_no);
            cached = FindCached(page_no);
        } else {
            cached->bytes[static_cast<std::size_t>(changed)] =
                map_[static_cast<std::size_t>(changed)];
        }
        if (cached->dirty_from == cached->dirty_to) {
            cached->dirty_from = changed;
            cached->dirty_to = changed + 1;
        } else {
            cached->dirty_from = std::min(cached->dirty_from, changed);
            cached->dirty_to = std::max(cached->dirty_to, changed + 1);
        }
        map_holds_ = page_no;
        return;
    }
    // A write that fails leaves the page as unknown as the file is.
    if (CachedMap* cached = FindCached(page_no)) cached->page_no = -1;
    map_holds_ = -1;
    if (changed >= 0) {
        host_->WriteMapBytes(page_no, map_.data(), changed, 1);
    } else {
        host_->WriteMapPage(page_no, map_.data());
    }
    if (cache_maps_) {
        Cache(page_no);
        map_holds_ = page_no;
    }
}

void TZEBDatabaseFreeSpaceManager::WriteDeferredMaps() {
    auto drop = rtl::OnFailure([this] { DropDeferredMaps(); });
    while (!deferred_maps_.empty()) {
        const DeferredMap deferred = deferred_maps_.back();
        CachedMap* cached = FindCached(deferred.page_no);
        // The cached page is what the file will hold: written from there, so
        // that the write counter the host raises stays with it.
        if (cached == nullptr) throw EZEBException(storage_error::kDatabaseFormatInvalid);
        if (map_holds_ == deferred.page_no) map_holds_ = -1;
        const std::int32_t page_no = deferred.page_no;
        cached->page_no = -1;
        if (deferred.first == 0 && deferred.end == page_size_) {
            host_->WriteMapPage(page_no, cached->bytes.data());
        } else {
            host_->WriteMapBytes(page_no, cached->bytes.data(), deferred.first,
                                 deferred.end - deferred.first);
        }
        cached->page_no = page_no;
        deferred_maps_.pop_back();
    }
    drop.Dismiss();
}

void TZEBDatabaseFreeSpaceManager::DropDeferredMaps() noexcept {
    // Pages whose changes did not reach the file are as unknown as the file is.
    for (const DeferredMap& deferred : deferred_maps_) {
        if (CachedMap* cached = FindCached(deferred.page_no)) cached->page_no = -1;
        if (map_holds_ == deferred.page_no) map_holds_ = -1;
    }
    deferred_maps_.clear();
}

void TZEBDatabaseFreeSpaceManager::WriteNewMapPage(std::int32_t page_no, std::uint16_t type) {
    std::fill(map_.begin(), map_.end(), 0);
    std::uint8_t* p = map_.data();
    std::memcpy(p + page_header::kMagic, "ZEBP", 4);
    StoreU16(p + page_header::kPageType, type);
    StoreI32(p + page_header::kNextPage, -1);
    StoreI32(p + page_header::kTableId, -1);
    StoreI32(p + page_header::kReserved26, -1);
    // A PFS page marks itself used; an EAM page marks extent 0 of its span
    // partly used.
    p[page_header::kSize] = 1;
    WriteMap(page_no);
}

bool TZEBDatabaseFreeSpaceManager::IsPageUsed(std::int32_t n) {
    return IsPageUsedBelow(n, page_count_);
}

bool TZEBDatabaseFreeSpaceManager::IsPageUsedBelow(std::int32_t n, std::int32_t limit) {
    if (n < 0 || n >= limit) return false;
    const std::int32_t pfs = n / pfs_span_ * pfs_span_;
    ReadMap(pfs, kPfsType, 30430);
    const std::int32_t bit = n % pfs_span_;
    return (map_[page_header::kSize + bit / 8] >> (bit % 8) & 1) != 0;
}

void TZEBDatabaseFreeSpaceManager::SetPageState(std::int32_t n, bool used) {
    SetPageBit(n, used);
    UpdateExtentState(n);
}

void TZEBDatabaseFreeSpaceManager::SetPageBit(std::int32_t n, bool used) {
    CheckAddress(n, 30430);
    const std::int32_t pfs = n / pfs_span_ * pfs_span_;
    ReadMap(pfs, kPfsType, 30424);
    const std::int32_t bit = n % pfs_span_;
    std::uint8_t& byte = map_[page_header::kSize + bit / 8];
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit % 8));
    if (used) {
        if (byte & mask) throw EZEBException(storage_error::kPageAlreadyUsed, {n});
        byte = static_cast<std::uint8_t>(byte | mask);
    } else {
        if (!(byte & mask)) throw EZEBException(storage_error::kPageAlreadyFree, {n});
        byte = static_cast<std::uint8_t>(byte & ~mask);
    }
    WriteMap(pfs, page_header::kSize + bit / 8);
}

void TZEBDatabaseFreeSpaceManager::UpdateExtentState(std::int32_t n) {
    CheckAddress(n, 30431);
    UpdateExtentStateBelow(n, page_count_);
}

void TZEBDatabaseFreeSpaceManager::UpdateExtentStateBelow(std::int32_t n, std::int32_t limit) {
    const std::int32_t extent = n / extent_size_;
    const std::int32_t first = extent * extent_size_;
    bool any_used = false;
    bool any_free = false;
    for (std::int32_t i = 0; i < extent_size_ && !(any_used && any_free); ++i) {
        if (IsPageUsedBelow(first + i, limit)) {
            any_used = true;
        } else {
            any_free = true;
        }
    }
    const std::uint8_t state = !any_used ? 0 : any_free ? 1 : 3;
    const std::int32_t k = n / eam_span_;
    const std::int32_t eam = EamPageNo(k);
    ReadMap(eam, kEamType, 30428);
    const std::int32_t j = extent % extents_per_eam_;
    std::uint8_t& byte = map_[page_header::kSize + j / 4];
    const int shift = 2 * (j % 4);
    const auto changed = static_cast<std::uint8_t>((byte & ~(3u << shift)) |
                                                   (static_cast<unsigned>(state) << shift));
    if (changed != byte) {
        byte = changed;
        WriteMap(eam, page_header::kSize + j / 4);
    }
}

std::int32_t TZEBDatabaseFreeSpaceManager::FindLastUsedPage() {
    if (last_used_page_ == -1) return -1;
    for (std::int32_t k = std::max(page_count_ - 1, 0) / pfs_span_; k >= 0; --k) {
        const std::int32_t pfs = k * pfs_span_;
        ReadMap(pfs, kPfsType, 30432);
        // Bits past the file's last page describe no page: the search starts
        // at the byte of that page, not at the end of the map.
        const std::int64_t last_byte = (static_cast<std::int64_t>(page_count_) - 1 - pfs) / 8;
        for (auto i = static_cast<std::int32_t>(std::min<std::int64_t>(data_size_ - 1, last_byte));
             i >= 0; --i) {
            const std::uint8_t byte = map_[page_header::kSize + i];
            if (byte == 0) continue;
            for (int bit = 7; bit >= 0; --bit) {
                if (!(byte >> bit & 1)) continue;
                const std::int32_t page = pfs + 8 * i + bit;
                if (page < page_count_ && !IsMapPage(page)) return page;
            }
        }
    }
    return -1;
}

std::int32_t TZEBDatabaseFreeSpaceManager::SearchEamPage(std::int32_t k) {
    const std::int32_t eam = EamPageNo(k);
    if (eam >= page_count_) return -1;
    ReadMap(eam, kEamType, 30423);
    std::int32_t extent = -1;
    for (std::int32_t i = 0; extent < 0; ++i) {
        i = FirstNotFullByte(map_.data() + page_header::kSize, i, data_size_);
        if (i >= data_size_) break;
        const std::uint8_t byte = map_[page_header::kSize + i];
        for (int j = 0; j < 4; ++j) {
            if (!(byte >> (2 * j + 1) & 1)) {
                extent = k * extents_per_eam_ + 4 * i + j;
                break;
            }
        }
    }
    if (extent < 0) return -1;
    const std::int64_t first_page = static_cast<std::int64_t>(extent) * extent_size_;
    const std::int64_t last_page = first_page + extent_size_ - 1;
    const std::int64_t first_pfs = first_page / pfs_span_;
    std::int64_t last_pfs = last_page / pfs_span_;
    if (first_pfs * pfs_span_ >= page_count_) return -1;
    while (last_pfs * pfs_span_ >= page_count_) --last_pfs;
    std::int32_t found = -1;
    for (std::int64_t p = first_pfs; p <= last_pfs; ++p) {
        const auto pfs = static_cast<std::int32_t>(p * pfs_span_);
        ReadMap(pfs, kPfsType, 30423);
        const std::int32_t i = FirstNotFullByte(map_.data() + page_header::kSize, 0, data_size_);
        if (i < data_size_) {
            const std::uint8_t byte = map_[page_header::kSize + i];
            int bit = 0;
            while (byte >> bit & 1) ++bit;
            found = pfs + 8 * i + bit;
            break;
        }
    }
    return found < page_count_ ? found : -1;
}

std::int32_t TZEBDatabaseFreeSpaceManager::FindFreePage() {
    if (last_used_page_ == -1) return -1;
    const std::int32_t last_span = (page_count_ - 1) / eam_span_;
    if (const std::int32_t page = SearchEamPage(last_span); page != -1) return page;
    for (std::int32_t k = 0; k < last_span; ++k) {
        if (const std::int32_t page = SearchEamPage(k); page != -1) return page;
    }
    return -1;
}

std::int32_t TZEBDatabaseFreeSpaceManager::Grow() {
    const bool new_file = last_used_page_ == -1;
    const std::int32_t old_pfs = new_file ? -1 : std::max(page_count_ - 1, 0) / pfs_span_;
    const std::int32_t old_eam = new_file ? -1 : std::max(page_count_ - 1, 0) / eam_span_;
    std::int64_t candidate = static_cast<std::int64_t>(last_used_page_) + 1;
    while (IsMapPage(static_cast<std::int32_t>(candidate))) ++candidate;
    std::int64_t n = GrowthQuantum();
    if (candidate >= page_count_ + n) n = candidate - page_count_ + 1;
    // The file never ends on a map page.
    while (IsMapPage(static_cast<std::int32_t>(page_count_ + n - 1))) ++n;
    if (page_count_ + n > std::numeric_limits<std::int32_t>::max()) {
        throw EZEBException(storage_error::kPageNotAddressable, {candidate, page_count_});
    }
    host_->AddPages(static_cast<std::int32_t>(n));
    page_count_ += static_cast<std::int32_t>(n);
    const std::int32_t new_pfs = (page_count_ - 1) / pfs_span_;
    const std::int32_t new_eam = (page_count_ - 1) / eam_span_;
    for (std::int32_t k = old_pfs + 1; k <= new_pfs; ++k) WriteNewMapPage(k * pfs_span_, kPfsType);
    for (std::int32_t k = old_eam + 1; k <= new_eam; ++k) WriteNewMapPage(EamPageNo(k), kEamType);
    if (!new_file && (new_pfs > old_pfs || new_eam > old_eam)) host_->SyncNewMaps();
    const auto page = static_cast<std::int32_t>(candidate);
    last_used_page_ = page;
    MarkNewMaps(old_pfs + 1, new_pfs, old_eam + 1, new_eam);
    MarkGrown(page);
    return page;
}

void TZEBDatabaseFreeSpaceManager::MarkNewMaps(std::int32_t first_pfs, std::int32_t last_pfs,
                                               std::int32_t first_eam, std::int32_t last_eam) {
    // With the bit, the state of the EAM page's own extent: with extent size 1
    // no PFS page shares that extent to set it.
    for (std::int32_t k = first_eam; k <= last_eam; ++k) MarkGrown(EamPageNo(k));
    for (std::int32_t k = first_pfs; k <= last_pfs; ++k) UpdateExtentState(k * pfs_span_);
}

bool TZEBDatabaseFreeSpaceManager::WriteMissingMaps(std::int32_t first_missing) {
    HeaderLock lock(*this, 20230);
    if (page_count_ <= first_missing) return false;
    const std::int32_t last_pfs = (page_count_ - 1) / pfs_span_;
    const std::int32_t last_eam = (page_count_ - 1) / eam_span_;
    std::int32_t first_pfs = last_pfs + 1;
    std::int32_t first_eam = last_eam + 1;
    // The spans whose map pages lie at or after the first missing page.
    while (first_pfs > 0 && (first_pfs - 1) * static_cast<std::int64_t>(pfs_span_) >= first_missing)
        --first_pfs;
    while (first_eam > 0 && EamPageNo(first_eam - 1) >= first_missing) --first_eam;
    if (first_pfs > last_pfs && first_eam > last_eam) return false;
    for (std::int32_t k = first_pfs; k <= last_pfs; ++k) WriteNewMapPage(k * pfs_span_, kPfsType);
    for (std::int32_t k = first_eam; k <= last_eam; ++k) WriteNewMapPage(EamPageNo(k), kEamType);
    MarkNewMaps(first_pfs, last_pfs, first_eam, last_eam);
    lock.Finish();
    return true;
}

// Nothing above the last used page is in use, so a mark found there was left
// by an allocation whose page counts never reached the file: a process that
// died between writing the map and the header, or a power loss that kept
// the one write and not the other. The page is taken as it is.
void TZEBDatabaseFreeSpaceManager::MarkGrown(std::int32_t page_no) {
    if (!IsPageUsed(page_no)) SetPageBit(page_no, true);
    UpdateExtentState(page_no);
}

bool TZEBDatabaseFreeSpaceManager::HasPendingWrites() const {
    if (counts_pending_) return true;
    for (const CachedMap& map : cached_maps_) {
        if (map.dirty_from != map.dirty_to) return true;
    }
    return false;
}

void TZEBDatabaseFreeSpaceManager::WritePending() {
    for (CachedMap& map : cached_maps_) {
        if (map.dirty_from == map.dirty_to) continue;
        // The write counter changes in the kept copy as in the file; map_
        // takes the page from the copy again.
        if (map_holds_ == map.page_no) map_holds_ = -1;
        host_->WriteMapBytes(map.page_no, map.bytes.data(), map.dirty_from,
                             map.dirty_to - map.dirty_from);
        map.dirty_from = map.dirty_to = 0;
    }
    if (counts_pending_) {
        host_->WritePageCounts(last_used_page_, page_count_);
        counts_pending_ = false;
    }
}

std::int32_t TZEBDatabaseFreeSpaceManager::AllocatePage() {
    HeaderLock lock(*this, 20231, true);
    std::int32_t page = FindFreePage();
    if (page == -1) {
        page = Grow();
    } else {
        // Marked on this path too, or the next allocation hands the page out
        // again and two objects share it.
        SetPageState(page, true);
    }
    if (page > last_used_page_) last_used_page_ = page;
    lock.Finish();
    return page;
}

void TZEBDatabaseFreeSpaceManager::Shrink(std::int32_t quantum) {
    const std::int32_t unused = page_count_ - last_used_page_ - 1;
    if (unused < quantum) return;
    std::int32_t cut = unused / quantum * quantum;
    // The file must not end on a map page: a PFS page whose EAM companion is
    // cut off would leave that span without its map for good.
    while (cut > 0 && IsMapPage(page_count_ - cut - 1)) --cut;
    if (cut == 0) return;
    const std::int32_t new_count = page_count_ - cut;
    // Map pages that go with the cut leave no trace in the maps that stay:
    // their bits in a surviving PFS page, and the state of their extents.
    // Only the map pages are visited, so a damaged page count costs no long loop.
    std::vector<std::int32_t> cut_maps;
    for (std::int64_t k = new_count / pfs_span_; k * pfs_span_ < page_count_; ++k) {
        if (k * pfs_span_ >= new_count)
            cut_maps.push_back(static_cast<std::int32_t>(k * pfs_span_));
    }
    for (std::int64_t k = new_count / eam_span_; k * eam_span_ < page_count_; ++k) {
        const std::int32_t eam = EamPageNo(static_cast<std::int32_t>(k));
        if (eam >= new_count && eam < page_count_) cut_maps.push_back(eam);
    }
    for (const std::int32_t page : cut_maps) {
        const std::int32_t pfs = page / pfs_span_ * pfs_span_;
        if (pfs < new_count && page != pfs) SetPageBit(page, false);
    }
    for (const std::int32_t page : cut_maps) {
        if (EamPageNo(page / eam_span_) < new_count) UpdateExtentStateBelow(page, new_count);
    }
    // The maps reach the file before it is cut, as they do page by page.
    WriteDeferredMaps();
    host_->RemovePages(cut);
    page_count_ = new_count;
    // Map pages cut off are written afresh when the file grows again.
    for (CachedMap& map : cached_maps_) {
        if (map.page_no >= new_count) map.page_no = -1;
    }
    map_holds_ = -1;
}

void TZEBDatabaseFreeSpaceManager::FreePage(std::int32_t page_no) {
    // Freeing a map page would clear the map's own bit.
    CheckNotMapPage(page_no);
    HeaderLock lock(*this, 20232);
    SetPageState(page_no, false);
    last_used_page_ = FindLastUsedPage();
    Shrink(GrowthQuantum());
    lock.Finish();
}

void TZEBDatabaseFreeSpaceManager::FreePages(const std::vector<std::int32_t>& pages) {
    for (const std::int32_t page_no : pages) CheckNotMapPage(page_no);
    HeaderLock lock(*this, 20232);
    defer_map_writes_ = true;
    const auto stop_deferring = rtl::OnExit([this] {
        defer_map_writes_ = false;
        DropDeferredMaps();
    });
    for (const std::int32_t page_no : pages) {
        SetPageState(page_no, false);
        last_used_page_ = FindLastUsedPage();
        Shrink(GrowthQuantum());
    }
    WriteDeferredMaps();
    lock.Finish();
}

void TZEBDatabaseFreeSpaceManager::TruncateUnusedPages() {
    HeaderLock lock(*this, 20232);
    Shrink(1);
    lock.Finish();
}

}  // namespace zeb
