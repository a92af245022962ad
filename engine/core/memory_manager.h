#pragma once
// The engine's raw buffers (records, keys, pages, values, BLOBs, bit arrays)
// all come from one memory manager. It counts the bytes handed out, can refuse
// allocations above a limit, and surrounds every block with guard words so that
// a foreign pointer or a write past the end is detected when the block is freed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace zeb {

// Counting. Every thread counts the blocks it takes and frees in a counter of
// its own, so that GetMem and FreeAndNillMem cost no locked instruction beyond
// what malloc and free cost; AllocatedBytes adds the counters up. A block freed
// on another thread than the one that took it counts there, which the sum
// does not mind. With a limit set, GetMem reserves the bytes under a lock that
// sees every counter before it takes the memory, and gives them back when the
// system has none, so that threads together never pass the limit.
class TZEBMemoryManager {
  public:
    TZEBMemoryManager();
    ~TZEBMemoryManager();
    TZEBMemoryManager(const TZEBMemoryManager&) = delete;
    TZEBMemoryManager& operator=(const TZEBMemoryManager&) = delete;

    // Raises kAllocationSizeInvalid for sizes of 0, below 0 or above 0xFFFFFFFF (the block header
    // holds 32 bits), kMemoryLimitExceeded above the limit, kGetMemFailed when the system has no
    // memory.
    void* GetMem(std::int64_t size);
    // GetMem, then the data is zero-filled.
    void* AllocMem(std::int64_t size);
    // Frees the block and sets the pointer to nullptr. A pointer without the head
    // guard raises kFreedPointerInvalid and frees nothing; a damaged tail guard raises
    // kMemoryOverrun after the block has been freed.
    void FreeAndNillMem(void*& pointer);
    template <typename T>
    void FreeAndNillMem(T*& pointer) {
        void* p = pointer;
        try {
            FreeAndNillMem(p);
        } catch (...) {
            pointer = static_cast<T*>(p);
            throw;
        }
        pointer = nullptr;
    }
    // Replaces the block by a new one of the new size (it always moves), keeping
    // min(old, new) bytes; zero_fill clears the grown part. Every failure is
    // raised as 30014.
    void ReallocMem(void*& pointer, bool zero_fill, std::int64_t new_size);
    void ReallocMemZeroed(void*& pointer, std::int64_t new_size) {
        ReallocMem(pointer, true, new_size);
    }
    template <typename T>
    void ReallocMem(T*& pointer, bool zero_fill, std::int64_t new_size) {
        void* p = pointer;
        ReallocMem(p, zero_fill, new_size);
        pointer = static_cast<T*>(p);
    }
    template <typename T>
    void ReallocMemZeroed(T*& pointer, std::int64_t new_size) {
        ReallocMem(pointer, true, new_size);
    }
    // Data size of a block; 0 for nullptr; kSizedPointerInvalid for a pointer without the head
    // guard.
    std::int64_t GetMemSize(const void* pointer) const;
    // Free physical memory, bounded by the limit when one is set.
    std::int64_t GetAvailableMemory();

    // Frees without raising: for destructors. Answers false when the block was
    // foreign (left alone) or overrun (freed all the same).
    bool FreeNoThrow(void*& pointer) noexcept;

    std::int64_t MemoryLimit() const { return memory_limit_.load(std::memory_order_relaxed); }
    void SetMemoryLimit(std::int64_t limit) {
        memory_limit_.store(limit, std::memory_order_relaxed);
    }
    // Sum of the data sizes of all live blocks.
    std::int64_t AllocatedBytes() const;
    std::int64_t LastAvailablePhysical() const {
        return last_available_physical_.load(std::memory_order_relaxed);
    }

    struct Counters;  // shared with the threads that count into it (memory_manager.cpp)

  private:
    enum class FreeOutcome { Freed, Foreign, Overrun };
    FreeOutcome Release(void* pointer) noexcept;
    void FreeSlowly(void*& pointer);
    void* GetMemWithinLimit(std::int64_t size, std::int64_t limit);
    // Gives back the count of a block the system could not supply; raises 30015.
    [[noreturn, gnu::noinline, gnu::cold]] void RaiseNoMemoryCounted(std::int64_t size);
    // Adds delta to the calling thread's counter.
    void Count(std::int64_t delta) noexcept;
    void CountSlowly(std::int64_t delta) noexcept;
    // Reserves size bytes for the calling thread unless that passes the limit.
    bool Reserve(std::int64_t size, std::int64_t limit);

    std::uint64_t id_;
    std::shared_ptr<Counters> counters_;
    std::atomic<std::int64_t> memory_limit_{0};
    std::atomic<std::int64_t> last_available_physical_{0};
};

// The one memory manager of the process.
TZEBMemoryManager& MemoryManager();

// Copies count bytes; correct when the ranges overlap.
void SafeMove(const void* source, void* destination, std::size_t count);

// Owns one MemoryManager block and frees it when it goes out of scope.
class MemBlock {
  public:
    MemBlock() = default;
    explicit MemBlock(std::int64_t size, bool zeroed = false)
        : data_(zeroed ? MemoryManager().AllocMem(size) : MemoryManager().GetMem(size)) {}
    // Takes ownership of a block from MemoryManager.
    static MemBlock Adopt(void* block) {
        MemBlock b;
        b.data_ = block;
        return b;
    }
    ~MemBlock() { Reset(); }
    MemBlock(MemBlock&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
    MemBlock& operator=(MemBlock&& other) noexcept {
        if (this != &other) {
            Reset();
            data_ = std::exchange(other.data_, nullptr);
        }
        return *this;
    }
    MemBlock(const MemBlock&) = delete;
    MemBlock& operator=(const MemBlock&) = delete;

    void* get() const { return data_; }
    template <typename T>
    T* as() const {
        return static_cast<T*>(data_);
    }
    std::int64_t size() const { return data_ ? MemoryManager().GetMemSize(data_) : 0; }
    explicit operator bool() const { return data_ != nullptr; }
    // Gives up ownership.
    void* release() { return std::exchange(data_, nullptr); }
    void Reset() noexcept {
        if (data_) MemoryManager().FreeNoThrow(data_);
        data_ = nullptr;
    }
    void Resize(std::int64_t new_size, bool zero_fill = true) {
        if (data_) {
            MemoryManager().ReallocMem(data_, zero_fill, new_size);
        } else {
            data_ =
                zero_fill ? MemoryManager().AllocMem(new_size) : MemoryManager().GetMem(new_size);
        }
    }

  private:
    void* data_ = nullptr;
};

}  // namespace zeb
