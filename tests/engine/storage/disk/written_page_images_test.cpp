// The bytes of the pages a connection last wrote, kept for its next commit's
// journal: what is found is what was kept last for that page, against a model
// of the same operations, through replacements, forgotten pages, clears and
// evictions of the image used longest ago.

#include "engine/storage/disk/written_page_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "tests/support/platform/trials.h"

namespace written_page_images_test {

constexpr std::size_t kPageSize = 64;

std::vector<std::uint8_t> PageBytes(std::int32_t page_no, std::uint32_t version) {
    std::vector<std::uint8_t> bytes(kPageSize);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(page_no * 31 + version * 7 + i);
    return bytes;
}

// Kept pages and when each was last used, as the class is to keep them.
struct Model {
    struct Kept {
        std::vector<std::uint8_t> bytes;
        std::uint64_t used = 0;
    };
    std::map<std::int32_t, Kept> pages;
    std::uint64_t clock = 0;
    std::size_t capacity;

    void Keep(std::int32_t page_no, const std::vector<std::uint8_t>& bytes) {
        if (capacity == 0) return;
        if (pages.count(page_no) == 0 && pages.size() == capacity) {
            auto oldest = pages.begin();
            for (auto it = pages.begin(); it != pages.end(); ++it) {
                if (it->second.used < oldest->second.used) oldest = it;
            }
            pages.erase(oldest);
        }
        pages[page_no] = {bytes, ++clock};
    }
    const std::vector<std::uint8_t>* Find(std::int32_t page_no) {
        const auto it = pages.find(page_no);
        if (it == pages.end()) return nullptr;
        it->second.used = ++clock;
        return &it->second.bytes;
    }
};

TEST(WrittenPageImages, FindsWhatWasKeptLastThroughForgetsClearsAndEvictions) {
    for (const std::size_t capacity :
         {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{32}}) {
        SCOPED_TRACE(capacity);
        std::mt19937 random(static_cast<std::uint32_t>(17 + capacity));
        zeb::TZEBWrittenPageImages images(capacity);
        Model model{{}, 0, capacity};
        std::uint32_t version = 0;
        // Page numbers from a range a few times the capacity, many of them
        // sharing a slot of the page numbers' table.
        const auto page = [&] {
            const std::int32_t spread = static_cast<std::int32_t>(3 * capacity + 5);
            const std::int32_t n = static_cast<std::int32_t>(random() % spread);
            return random() % 2 == 0 ? n : n * 64;
        };
        const int steps = testing_support::Trials(20000);
        for (int step = 0; step < steps; ++step) {
            const unsigned pick = random() % 100;
            const std::int32_t page_no = page();
            if (pick < 45) {
                const std::vector<std::uint8_t> bytes = PageBytes(page_no, ++version);
                images.Keep(page_no, bytes.data(), bytes.size());
                model.Keep(page_no, bytes);
            } else if (pick < 85) {
                const std::uint8_t* found = images.Find(page_no, kPageSize);
                const std::vector<std::uint8_t>* expected = model.Find(page_no);
                ASSERT_EQ(found != nullptr, expected != nullptr) << step << " page " << page_no;
                if (found != nullptr) {
                    ASSERT_EQ(std::vector<std::uint8_t>(found, found + kPageSize), *expected)
                        << step;
                }
                // A size the page was not kept at finds nothing.
                ASSERT_EQ(images.Find(page_no, kPageSize + 1), nullptr);
            } else if (pick < 98) {
                images.Forget(page_no);
                model.pages.erase(page_no);
            } else {
                images.Clear();
                model.pages.clear();
            }
            ASSERT_EQ(images.Empty(), model.pages.empty()) << step;
        }
    }
}

}  // namespace written_page_images_test
