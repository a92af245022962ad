#include "engine/core/memory_manager.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/core_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {
namespace {

// Block layout: size (4) | method (1) | head guard (4) | data | tail guard (4).
constexpr std::size_t kSizeOffset = 9;    // before the data
constexpr std::size_t kMethodOffset = 5;  // before the data
constexpr std::size_t kHeadOffset = 4;    // before the data
constexpr std::size_t kHeaderSize = 9;
constexpr std::size_t kOverhead = 13;
constexpr std::uint32_t kHeadGuard = 0x5A45B1D7;
constexpr std::uint32_t kTailGuard = 0xE7A1C0DE;
constexpr std::int64_t kMaxBlockSize = 0xFFFFFFFFLL;

enum : std::uint8_t { kMethodHeap = 0, kMethodVirtual = 1, kMethodGlobal = 2 };

unsigned char* BlockStart(const void* data) {
    return static_cast<unsigned char*>(const_cast<void*>(data)) - kHeaderSize;
}

bool HasHeadGuard(const void* data) {
    return LoadU32(static_cast<const unsigned char*>(data) - kHeadOffset) == kHeadGuard;
}

std::uint32_t StoredSize(const void* data) {
    return LoadU32(static_cast<const unsigned char*>(data) - kSizeOffset);
}

// The number of the "MemAvailable:" line (kB) in the text of /proc/meminfo,
// or -1 when the text has none or the figure is not a number.
std::int64_t ParseMemAvailable(std::string_view text) {
    constexpr std::string_view kKey = "MemAvailable:";
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, kKey.size()) != kKey) continue;
        std::size_t i = kKey.size();
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] < '0' || line[i] > '9') return -1;
        std::int64_t value = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            // Guards against a figure beyond the counter's range.
            if (value > (INT64_MAX - 9) / 10) return -1;
            value = value * 10 + (line[i] - '0');
        }
        return value;
    }
    return -1;
}

std::int64_t ReadAvailablePhysicalNow() {
    // MemAvailable counts what can be had without swapping, caches included.
    // The file is read with plain calls into a buffer on the stack rather
    // than through a stream.
    const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[8192];
        std::size_t used = 0;
        while (used < sizeof(buffer)) {
            const ssize_t got = ::read(fd, buffer + used, sizeof(buffer) - used);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            used += static_cast<std::size_t>(got);
        }
        ::close(fd);
        const std::int64_t kilobytes = ParseMemAvailable(std::string_view(buffer, used));
        if (kilobytes >= 0 && kilobytes <= INT64_MAX / 1024) return kilobytes * 1024;
    }
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        return static_cast<std::int64_t>(info.freeram + info.bufferram) * info.mem_unit;
    }
    return 0;
}

// Every table open sizes its page caches from the available memory, and
// the kernel builds /proc/meminfo afresh at each read: a reading is reused
// for a short while, which the cache sizes never notice.
constexpr std::uint32_t kAvailableReadingMs = 100;

std::int64_t ReadAvailablePhysical() {
    static std::mutex lock;
    static bool taken = false;
    static std::uint32_t taken_at = 0;
    static std::int64_t reading = 0;
    const std::uint32_t now = rtl::SystemClock::Instance().TickCount();
    std::lock_guard<std::mutex> guard(lock);
    // The tick count wraps: the unsigned difference stays right across it.
    if (!taken || now - taken_at >= kAvailableReadingMs) {
        reading = ReadAvailablePhysicalNow();
        taken_at = now;
        taken = true;
    }
    return reading;
}

// One thread's count of one manager. Only its thread writes it (plain load
// and store, no locked instruction); others read it under the manager's lock.
struct alignas(64) ThreadCounter {
    std::atomic<std::int64_t> bytes{0};
};

std::atomic<std::uint64_t> next_manager_id{1};

}  // namespace

struct TZEBMemoryManager::Counters {
    std::mutex lock;
    // Counts of threads that have ended.
    std::int64_t retired = 0;
    std::vector<std::unique_ptr<ThreadCounter>> live;

    std::int64_t SumLocked() const {
        std::int64_t sum = retired;
        for (const auto& counter : live) sum += counter->bytes.load(std::memory_order_relaxed);
        return sum;
    }
};

namespace {

using Counters = TZEBMemoryManager::Counters;

// The counters of the managers a thread has used. When the thread ends, its
// counts move to each manager's retired count.
struct ThreadCounters {
    struct Entry {
        std::uint64_t id;
        ThreadCounter* counter;
        std::shared_ptr<Counters> counters;
    };
    std::vector<Entry> entries;
    ~ThreadCounters();
};

// The last manager the thread counted for: the fast path. Trivially
// destructible, so that it stays readable after ThreadCounters is gone
// (blocks freed by static objects at exit).
thread_local std::uint64_t last_id = 0;
thread_local ThreadCounter* last_counter = nullptr;
thread_local bool thread_ending = false;
thread_local ThreadCounters thread_counters;

void Retire(ThreadCounters::Entry& entry) {
    std::lock_guard<std::mutex> guard(entry.counters->lock);
    auto& live = entry.counters->live;
    for (auto it = live.begin(); it != live.end(); ++it) {
        if (it->get() == entry.counter) {
            entry.counters->retired += entry.counter->bytes.load(std::memory_order_relaxed);
            live.erase(it);
            break;
        }
    }
}

ThreadCounters::~ThreadCounters() {
    thread_ending = true;
    last_id = 0;
    last_counter = nullptr;
    for (Entry& entry : entries) Retire(entry);
}

// The calling thread's counter for the manager; nullptr when the thread is
// ending and has no counters any more.
[[gnu::noinline]] ThreadCounter* FindCounter(std::uint64_t id,
                                             const std::shared_ptr<Counters>& counters) {
    if (thread_ending) return nullptr;
    auto& entries = thread_counters.entries;
    ThreadCounter* found = nullptr;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->id == id) {
            found = it->counter;
            ++it;
        } else if (it->counters.use_count() == 1) {
            // Its manager is gone, and nothing counts there any more.
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    if (found == nullptr) {
        auto counter = std::make_unique<ThreadCounter>();
        found = counter.get();
        {
            std::lock_guard<std::mutex> guard(counters->lock);
            counters->live.push_back(std::move(counter));
        }
        entries.push_back({id, found, counters});
    }
    last_id = id;
    last_counter = found;
    return found;
}

inline ThreadCounter* CounterOf(std::uint64_t id, const std::shared_ptr<Counters>& counters) {
    if (last_id == id) [[likely]]
        return last_counter;
    return FindCounter(id, counters);
}

}  // namespace

TZEBMemoryManager::TZEBMemoryManager()
    : id_(next_manager_id.fetch_add(1)), counters_(std::make_shared<Counters>()) {}

TZEBMemoryManager::~TZEBMemoryManager() = default;

[[gnu::always_inline]] inline void TZEBMemoryManager::Count(std::int64_t delta) noexcept {
    if (last_id == id_) [[likely]] {
        last_counter->bytes.store(last_counter->bytes.load(std::memory_order_relaxed) + delta,
                                  std::memory_order_relaxed);
        return;
    }
    CountSlowly(delta);
}

[[gnu::noinline]] void TZEBMemoryManager::CountSlowly(std::int64_t delta) noexcept {
    if (ThreadCounter* counter = FindCounter(id_, counters_)) {
        counter->bytes.store(counter->bytes.load(std::memory_order_relaxed) + delta,
                             std::memory_order_relaxed);
        return;
    }
    std::lock_guard<std::mutex> guard(counters_->lock);
    counters_->retired += delta;
}

bool TZEBMemoryManager::Reserve(std::int64_t size, std::int64_t limit) {
    ThreadCounter* counter = CounterOf(id_, counters_);
    std::lock_guard<std::mutex> guard(counters_->lock);
    if (counters_->SumLocked() + size > limit) return false;
    if (counter != nullptr) {
        counter->bytes.store(counter->bytes.load(std::memory_order_relaxed) + size,
                             std::memory_order_relaxed);
    } else {
        counters_->retired += size;
    }
    return true;
}

std::int64_t TZEBMemoryManager::AllocatedBytes() const {
    std::lock_guard<std::mutex> guard(counters_->lock);
    return counters_->SumLocked();
}

TZEBMemoryManager& MemoryManager() {
    // Never destroyed: blocks may still be freed by static objects at exit.
    static TZEBMemoryManager* manager = new TZEBMemoryManager;
    return *manager;
}

namespace {

[[noreturn, gnu::noinline, gnu::cold]] void RaiseBadSize(std::int64_t size) {
    throw EZEBException(core_error::kAllocationSizeInvalid, {size});
}

[[noreturn, gnu::noinline, gnu::cold]] void RaiseNoMemory() {
    throw EZEBException(core_error::kGetMemFailed, {"Out of memory"});
}

// Writes the header and the tail guard around the data of a new block.
[[gnu::always_inline]] inline unsigned char* FrameBlock(unsigned char* block, std::int64_t size) {
    StoreU32(block, static_cast<std::uint32_t>(size));
    block[4] = kMethodGlobal;
    StoreU32(block + 5, kHeadGuard);
    unsigned char* data = block + kHeaderSize;
    StoreU32(data + size, kTailGuard);
    return data;
}

}  // namespace

void* TZEBMemoryManager::GetMem(std::int64_t size) {
    // The block header holds 32 bits of size: larger or negative requests would
    // corrupt the counter and misplace the tail guard.
    if (static_cast<std::uint64_t>(size) - 1 >= static_cast<std::uint64_t>(kMaxBlockSize))
        [[unlikely]]
        RaiseBadSize(size);
    const std::int64_t limit = MemoryLimit();
    if (limit != 0) [[unlikely]]
        return GetMemWithinLimit(size, limit);
    // Counted first (no limit to pass, so the order is free): nothing but the
    // size has to outlive the call to malloc.
    Count(size);
    auto* block =
        static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size) + kOverhead));
    if (block == nullptr) [[unlikely]]
        RaiseNoMemoryCounted(size);
    return FrameBlock(block, size);
}

void TZEBMemoryManager::RaiseNoMemoryCounted(std::int64_t size) {
    Count(-size);
    RaiseNoMemory();
}

[[gnu::noinline]] void* TZEBMemoryManager::GetMemWithinLimit(std::int64_t size,
                                                             std::int64_t limit) {
    // The bytes are counted before the memory is taken, so that threads
    // allocating at once cannot all pass the limit test before any counts.
    if (!Reserve(size, limit)) {
        throw EZEBException(core_error::kMemoryLimitExceeded, {limit});
    }
    auto* block =
        static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size) + kOverhead));
    if (block == nullptr) {
        Count(-size);
        RaiseNoMemory();
    }
    return FrameBlock(block, size);
}

void* TZEBMemoryManager::AllocMem(std::int64_t size) {
    void* data = GetMem(size);
    std::memset(data, 0, static_cast<std::size_t>(size));
    return data;
}

TZEBMemoryManager::FreeOutcome TZEBMemoryManager::Release(void* pointer) noexcept {
    if (!HasHeadGuard(pointer)) return FreeOutcome::Foreign;
    std::uint32_t size = StoredSize(pointer);
    unsigned char* data = static_cast<unsigned char*>(pointer);
    bool tail_intact = LoadU32(data + size) == kTailGuard;
    std::uint8_t method = *(data - kMethodOffset);
    Count(-static_cast<std::int64_t>(size));
    unsigned char* block = BlockStart(pointer);
    if (method == kMethodVirtual) {
        munmap(block, size + kOverhead);
    } else {
        // Heap and global blocks both come from the C heap here; an unknown code
        // means the header was overwritten, which the caller reports.
        std::free(block);
        if (method != kMethodHeap && method != kMethodGlobal) tail_intact = false;
    }
    return tail_intact ? FreeOutcome::Freed : FreeOutcome::Overrun;
}

void TZEBMemoryManager::FreeAndNillMem(void*& pointer) {
    unsigned char* data = static_cast<unsigned char*>(pointer);
    // The common case (an intact block of the C heap) is decided before the
    // block is freed, so that free is the last call; everything else goes the
    // long way.
    if (HasHeadGuard(data)) [[likely]] {
        const std::uint32_t size = StoredSize(data);
        if (LoadU32(data + size) == kTailGuard && *(data - kMethodOffset) == kMethodGlobal)
            [[likely]] {
            Count(-static_cast<std::int64_t>(size));
            pointer = nullptr;
            std::free(BlockStart(data));
            return;
        }
    }
    FreeSlowly(pointer);
}

[[gnu::noinline]] void TZEBMemoryManager::FreeSlowly(void*& pointer) {
    switch (Release(pointer)) {
        case FreeOutcome::Foreign:
            throw EZEBException(core_error::kFreedPointerInvalid);
        case FreeOutcome::Overrun:
            pointer = nullptr;
            throw EZEBException(core_error::kMemoryOverrun);
        case FreeOutcome::Freed:
            pointer = nullptr;
            return;
    }
}

bool TZEBMemoryManager::FreeNoThrow(void*& pointer) noexcept {
    if (pointer == nullptr) return true;
    FreeOutcome outcome = Release(pointer);
    if (outcome == FreeOutcome::Foreign) return false;
    pointer = nullptr;
    return outcome == FreeOutcome::Freed;
}

void TZEBMemoryManager::ReallocMem(void*& pointer, bool zero_fill, std::int64_t new_size) {
    try {
        if (pointer == nullptr || !HasHeadGuard(pointer)) {
            throw EZEBException(core_error::kReallocatedPointerInvalid);
        }
        std::int64_t old_size = StoredSize(pointer);
        void* fresh = GetMem(new_size);
        std::size_t keep = static_cast<std::size_t>(std::min(old_size, new_size));
        std::memcpy(fresh, pointer, keep);
        if (zero_fill && new_size > old_size) {
            std::memset(static_cast<unsigned char*>(fresh) + old_size, 0,
                        static_cast<std::size_t>(new_size - old_size));
        }
        // When freeing the old block fails after releasing it (an overrun
        // found on the way), the caller keeps the new block; when the old one
        // could not be released at all, the new one goes and the old stays.
        auto settle = rtl::OnFailure([this, &pointer, fresh] {
            void* keep_fresh = fresh;
            if (pointer != nullptr)
                FreeNoThrow(keep_fresh);
            else
                pointer = fresh;
        });
        FreeAndNillMem(pointer);
        settle.Dismiss();
        pointer = fresh;
    } catch (const rtl::Exception& e) {
        throw EZEBException(core_error::kReallocFailed, {e.Message()});
    }
}

std::int64_t TZEBMemoryManager::GetMemSize(const void* pointer) const {
    if (pointer == nullptr) return 0;
    if (!HasHeadGuard(pointer)) throw EZEBException(core_error::kSizedPointerInvalid);
    return StoredSize(pointer);
}

std::int64_t TZEBMemoryManager::GetAvailableMemory() {
    std::int64_t available = ReadAvailablePhysical();
    last_available_physical_.store(available, std::memory_order_relaxed);
    std::int64_t limit = MemoryLimit();
    if (limit != 0 && limit < available) return limit;
    return available;
}

void SafeMove(const void* source, void* destination, std::size_t count) {
    if (count != 0) std::memmove(destination, source, count);
}

}  // namespace zeb
