#pragma once
// Watches every heap allocation while a scope runs: how many there were and
// the largest one. Tests of hot paths use the count to show that nothing is
// allocated; tests of damaged input use the largest size to tell when a size
// read from that input was trusted and turned into a huge allocation (which
// the system may grant lazily, so that nothing else would notice). Works under
// AddressSanitizer, whose allocator reports every allocation to installed
// hooks; elsewhere it sees nothing, Available() is false and both figures stay 0.

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace testing_support {

class AllocationWatch {
  public:
    static bool Available() {
#if defined(__SANITIZE_ADDRESS__)
        return true;
#else
        return false;
#endif
    }

    AllocationWatch() {
        Install();
        Reset();
        armed().store(true);
    }
    ~AllocationWatch() {
        armed().store(false);
    }
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    // Allocations since the scope began or the last Reset.
    long Count() const {
        return count().load();
    }
    // The largest single allocation since then (bytes).
    std::size_t Largest() const {
        return largest().load();
    }
    void Reset() {
        count().store(0);
        largest().store(0);
    }

  private:
    static std::atomic<bool>& armed() {
        static std::atomic<bool> value{false};
        return value;
    }
    static std::atomic<long>& count() {
        static std::atomic<long> value{0};
        return value;
    }
    static std::atomic<std::size_t>& largest() {
        static std::atomic<std::size_t> value{0};
        return value;
    }
    static void OnMalloc(const volatile void*, std::size_t size) {
        if (!armed().load(std::memory_order_relaxed)) return;
        count().fetch_add(1, std::memory_order_relaxed);
        std::size_t seen = largest().load(std::memory_order_relaxed);
        while (size > seen && !largest().compare_exchange_weak(seen, size)) {
        }
    }
    static void OnFree(const volatile void*) {}
    static void Install() {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer keeps only a handful of hook pairs for the whole
        // process: install this one once.
        static const int installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
        (void)installed;
#endif
    }
};

}  // namespace testing_support
