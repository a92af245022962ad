#include "engine/core/memory_manager.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/core/byte_order.h"
#include "engine/core/zeb_exception.h"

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

std::int64_t ReadAvailablePhysical() {
    // MemAvailable counts what can be had without swapping, caches included.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::int64_t value = 0;
    std::string unit;
    while (meminfo >> key >> value) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:") return value * 1024;
    }
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        return static_cast<std::int64_t>(info.freeram + info.bufferram) * info.mem_unit;
    }
    return 0;
}

}  // namespace

TZEBMemoryManager& MemoryManager() {
    // Never destroyed: blocks may still be freed by static objects at exit.
    static TZEBMemoryManager* manager = new TZEBMemoryManager;
    return *manager;
}

void* TZEBMemoryManager::GetMem(std::int64_t size) {
    // The block header holds 32 bits of size: larger or negative requests would
    // corrupt the counter and misplace the tail guard.
    if (size <= 0 || size > kMaxBlockSize) {
        throw EZEBException(30286, "Cannot allocate %d bytes", {size});
    }
    std::int64_t limit = MemoryLimit();
    if (limit != 0 && AllocatedBytes() + size > limit) {
        throw EZEBException(30004, "Memory limit exceeded (Limit = %d bytes)", {limit});
    }
    auto* block =
        static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size) + kOverhead));
    if (block == nullptr) {
        throw EZEBException(30015, "GetMem error: %s", {"Out of memory"});
    }
    StoreU32(block, static_cast<std::uint32_t>(size));
    block[4] = kMethodGlobal;
    StoreU32(block + 5, kHeadGuard);
    unsigned char* data = block + kHeaderSize;
    StoreU32(data + size, kTailGuard);
    allocated_bytes_.fetch_add(size, std::memory_order_relaxed);
    return data;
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
    allocated_bytes_.fetch_sub(size, std::memory_order_relaxed);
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
    switch (Release(pointer)) {
        case FreeOutcome::Foreign:
            throw EZEBException(30001, "Invalid pointer");
        case FreeOutcome::Overrun:
            pointer = nullptr;
            throw EZEBException(30137, "Memory overrun detected");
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
            throw EZEBException(30002, "Invalid pointer");
        }
        std::int64_t old_size = StoredSize(pointer);
        void* fresh = GetMem(new_size);
        std::size_t keep = static_cast<std::size_t>(std::min(old_size, new_size));
        std::memcpy(fresh, pointer, keep);
        if (zero_fill && new_size > old_size) {
            std::memset(static_cast<unsigned char*>(fresh) + old_size, 0,
                        static_cast<std::size_t>(new_size - old_size));
        }
        try {
            FreeAndNillMem(pointer);
        } catch (...) {
            // The old block is gone (overrun) or still ours (foreign); either way
            // the caller keeps the new one.
            void* keep_fresh = fresh;
            if (pointer != nullptr)
                FreeNoThrow(keep_fresh);
            else
                pointer = fresh;
            throw;
        }
        pointer = fresh;
    } catch (const rtl::Exception& e) {
        throw EZEBException(30014, "ReallocMem error: %s", {e.Message()});
    }
}

std::int64_t TZEBMemoryManager::GetMemSize(const void* pointer) const {
    if (pointer == nullptr) return 0;
    if (!HasHeadGuard(pointer)) throw EZEBException(30005, "Invalid pointer");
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
