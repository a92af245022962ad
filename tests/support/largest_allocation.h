#pragma once
// Watches the size of every heap allocation while a scope runs, so that tests
// of damaged input can tell when a size read from that input was trusted and
// turned into a huge allocation (which the system may grant lazily, so that
// nothing else would notice). Works under AddressSanitizer, whose allocator
// reports every allocation to installed hooks; elsewhere it sees nothing and
// Largest() stays 0.

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*));
#endif

namespace testing_support {

class LargestAllocation {
  public:
    LargestAllocation() {
        Install();
        largest_().store(0);
        armed_().store(true);
    }
    ~LargestAllocation() { armed_().store(false); }
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    // The largest single allocation since the scope began (bytes).
    std::size_t Largest() const { return largest_().load(); }
    void Reset() { largest_().store(0); }

  private:
    static std::atomic<bool>& armed_() {
        static std::atomic<bool> armed{false};
        return armed;
    }
    static std::atomic<std::size_t>& largest_() {
        static std::atomic<std::size_t> largest{0};
        return largest;
    }
    static void OnMalloc(const volatile void*, std::size_t size) {
        if (!armed_().load(std::memory_order_relaxed)) return;
        std::size_t seen = largest_().load(std::memory_order_relaxed);
        while (size > seen && !largest_().compare_exchange_weak(seen, size)) {
        }
    }
    static void OnFree(const volatile void*) {}
    static void Install() {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer keeps a handful of hook pairs for the whole process:
        // install this one once.
        static const int installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
        (void)installed;
#endif
    }
};

}  // namespace testing_support
