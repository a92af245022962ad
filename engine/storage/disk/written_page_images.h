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
    explicit TZEBWrittenPageImages(std::size_t capacity = 32) : capacity_(capacity) {}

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
    // The slot of the page (-1: a free slot), or kNone.
    std::size_t SlotOf(std::int32_t page_no) const noexcept;
    // The page of each slot, -1 for a free one: searched alone, apart from
    // the bytes.
    std::vector<std::int32_t> pages_;
    struct Image {
        std::uint64_t used = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Image> images_;
    std::size_t capacity_;
    std::size_t count_ = 0;
    std::uint64_t clock_ = 0;
};

}  // namespace zeb
