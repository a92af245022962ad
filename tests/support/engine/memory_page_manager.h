#pragma once
// A page manager that keeps its stored pages in memory, for tests and
// benchmarks of everything that stands on pages, with the page cache at work
// as over a file.
//
// By default a read copies the stored page into the page object and a write
// copies it back, so the per-session cache can be watched at work: a session's
// private change does not reach the store before its commit. With
// lend_buffers, pages borrow the stored buffers as the memory engine does, and
// changes land in place.
//
// Reads can be made to fail (answer false), to see what the cache does with a
// page that could not be read.

#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/memory_manager.h"
#include "engine/storage/pages/page_manager.h"

namespace testing_support {

class MemoryPageManager : public zeb::TZEBPageManager {
  public:
    struct Options {
        std::uint16_t page_size = 4096;
        std::uint16_t header_size = 0;
        bool lend_buffers = false;
        // The services of the manager; nullptr: the default environment.
        const zeb::TZEBEnvironment* environment = nullptr;
    };

    MemoryPageManager();
    explicit MemoryPageManager(Options options);
    ~MemoryPageManager() override;

    void AllocatePage(zeb::TZEBPage& page) override;
    void FreePage(std::int32_t page_no) override;
    bool ReadPage(zeb::TZEBPage& page) override;
    void WritePage(zeb::TZEBPage& page) override;

    // The next `times` reads of the page fail (a negative count: every read).
    void FailReads(std::int32_t page_no, int times = 1);
    void ClearReadFailures() { failures_.clear(); }
    // The next write of the page raises (what a full disk does to a commit).
    void FailNextWrite(std::int32_t page_no) { write_failures_.push_back(page_no); }

    bool IsAllocated(std::int32_t page_no) const;
    // The stored bytes of a page (page size), nullptr when the slot does not exist.
    const std::uint8_t* StoredPage(std::int32_t page_no) const;
    std::int64_t Reads() const { return reads_; }
    std::int64_t Writes() const { return writes_; }
    std::int64_t Frees() const { return frees_; }

  private:
    void CheckAllocated(std::int32_t page_no, std::int32_t code) const;

    Options options_;
    std::vector<zeb::MemBlock> slots_;
    std::vector<bool> used_;
    // No slot below this one is free, so allocation need not scan the used ones.
    std::size_t first_free_ = 0;
    std::map<std::int32_t, int> failures_;
    std::vector<std::int32_t> write_failures_;
    std::int64_t reads_ = 0;
    std::int64_t writes_ = 0;
    std::int64_t frees_ = 0;
};

}  // namespace testing_support
