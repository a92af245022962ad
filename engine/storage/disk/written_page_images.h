#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeb {

// The bytes of a few pages as this connection last wrote them to its file,
// so that the next commit copies them into its journal from memory instead
// of reading them back: the pages a run's commits write are the same few
// again and again. The owner decides whether they still stand for the file
// and clears them whenever that cannot be vouched for.
class TZEBWrittenPageImages {
  public:
    // The slots are made at once; their bytes when first kept.
    explicit TZEBWrittenPageImages(std::size_t capacity = 32);

    void Clear() noexcept;
    // The page was (or may have been) written otherwise: its bytes go.
    void Forget(std::int32_t page_no) noexcept;
    // Keeps `size` bytes of the page, over what was kept of it; the image
    // used longest ago makes room. Without memory the page is forgotten.
    void Keep(std::int32_t page_no, const std::uint8_t* bytes, std::size_t size) noexcept;
    // The bytes kept of the page, when they are `size` bytes; else nullptr.
    const std::uint8_t* Find(std::int32_t page_no, std::size_t size) noexcept;
    bool Empty() const noexcept { return count_ == 0; }

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // The slot of the page, or kNone. Every commit asks for each page it
    // writes: the slots are found through a small hash table of their page
    // numbers (open addressing, at most half full), not by a walk of them all.
    std::size_t SlotOf(std::int32_t page_no) const noexcept;
    std::size_t Home(std::int32_t page_no) const noexcept {
        // Fibonacci hashing: neighbouring page numbers spread over the table.
        return static_cast<std::size_t>((static_cast<std::uint32_t>(page_no) * 0x9E3779B9u) >>
                                        shift_);
    }
    void Index(std::int32_t page_no, std::size_t slot) noexcept;
    void Unindex(std::int32_t page_no) noexcept;
    // The slot's page leaves it (the slot becomes free).
    void Release(std::size_t slot) noexcept;
    // Slot + 1 per bucket, 0 for an empty one; 2^(32 - shift_) of them.
    std::vector<std::uint16_t> buckets_;
    int shift_ = 32;
    // The page of each slot, -1 for a free one.
    std::vector<std::int32_t> pages_;
    // The free slots; room for all of them is reserved, so a slot is always
    // handed back without asking for memory.
    std::vector<std::size_t> free_;
    struct Image {
        std::uint64_t used = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Image> images_;
    std::size_t count_ = 0;
    std::uint64_t clock_ = 0;
};

}  // namespace zeb
