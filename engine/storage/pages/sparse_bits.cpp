/*
 * Holds a bit set of size_ bits as a vector of blocks sorted by block number. Each block covers
 * kBlockBits bits in kBlockWords 64-bit words, and absent blocks read as all clear. Each block
 * keeps its own set-bit count and a prefix count `before` of the set bits in earlier blocks.
 * set_bit_count_ holds the total. Changes only lower stale_from_, and UpdatePrefixCounts refreshes
 * the `before` values from there on just ahead of the ordinal lookup (FindNthSetBit) and
 * CountBefore. hint_ caches the last block found, and spare_ keeps one freed word array for the
 * next new block.
 */
#include "engine/storage/pages/sparse_bits.h"

#include <algorithm>
#include <bit>

#include "engine/core/core_error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {

[[noreturn]] void RaiseInvalidBit(std::int32_t code, std::int64_t index, std::int64_t count) {
    throw EZEBException(code, "Invalid bit no = %d, number of bits = %d", {index, count});
}

// Mask of the bits below `bit` of one word (bit in 0 .. 64).
constexpr std::uint64_t LowMask(int bit) {
    // Shifting a 64-bit value by 64 is undefined, so bit 64 is answered separately with all ones.
    // Callers need that case for a mask that keeps a whole word.
    return bit >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bit) - 1;
}

// The first word at or after `w` of a block's `word_count` words that has a
// set bit, else word_count. A sparse block (a unique key's one record in a
// large numbering) is mostly empty words: four are tested at once.
int NextSetWord(const std::uint64_t* words, int w, int word_count) {
    // Stops at the first group of four words with a set bit. The second loop then picks the word
    // inside that group, or scans the fewer-than-four words left at the end.
    for (; w + 4 <= word_count; w += 4) {
        if ((words[w] | words[w + 1] | words[w + 2] | words[w + 3]) != 0) break;
    }
    for (; w < word_count; ++w) {
        if (words[w] != 0) return w;
    }
    return word_count;
}

// The last word at or before `w` that has a set bit, else -1.
int PriorSetWord(const std::uint64_t* words, int w) {
    // Called with w = -1 when the search starts below word 0; both loops then skip and -1 is
    // returned.
    for (; w >= 3; w -= 4) {
        if ((words[w] | words[w - 1] | words[w - 2] | words[w - 3]) != 0) break;
    }
    for (; w >= 0; --w) {
        if (words[w] != 0) return w;
    }
    return -1;
}

int CountWords(const std::uint64_t* words, int word_count) {
    int count = 0;
    for (int i = 0; i < word_count; ++i) count += std::popcount(words[i]);
    return count;
}

}  // namespace

// Counts each block's record plus its word array. spare_ is not included.
std::int64_t TZEBSparseBits::BlockBytes() const {
    return static_cast<std::int64_t>(blocks_.size()) *
           static_cast<std::int64_t>(sizeof(Block) + kBlockWords * sizeof(std::uint64_t));
}

// The index of the first block numbered at or above block_number. BlockFor inserts at this same
// position, which keeps blocks_ sorted.
std::size_t TZEBSparseBits::LowerBound(std::int64_t block_number) const {
    const auto at = std::lower_bound(
        blocks_.begin(), blocks_.end(), block_number,
        [](const Block& block, std::int64_t number) { return block.number < number; });
    return static_cast<std::size_t>(at - blocks_.begin());
}

void TZEBSparseBits::Touched(std::size_t block_index) const {
    // The block's own `before` stays right; the blocks after it move.
    stale_from_ = std::min(stale_from_, block_index + 1);
}

void TZEBSparseBits::UpdatePrefixCounts() const {
    // Nothing has changed since the last refresh.
    if (stale_from_ >= blocks_.size()) return;
    std::int64_t before = 0;
    if (stale_from_ > 0) {
        const Block& previous = blocks_[stale_from_ - 1];
        // Blocks below stale_from_ are still right, so the running sum resumes from the last of
        // them.
        before = previous.before + previous.count;
    }
    for (std::size_t i = stale_from_; i < blocks_.size(); ++i) {
        blocks_[i].before = before;
        before += blocks_[i].count;
    }
    stale_from_ = blocks_.size();
}

std::size_t TZEBSparseBits::FindBlock(std::int64_t block_number) const {
    // Builds and patches touch the same block many times in a row.
    if (hint_ < blocks_.size() && blocks_[hint_].number == block_number) return hint_;
    const std::size_t at = LowerBound(block_number);
    if (at == blocks_.size() || blocks_[at].number != block_number) return kNoBlock;
    hint_ = at;
    return at;
}

std::size_t TZEBSparseBits::BlockFor(std::int64_t block_number) {
    std::size_t at = FindBlock(block_number);
    if (at != kNoBlock) return at;
    at = LowerBound(block_number);
    Block block;
    block.number = block_number;
    if (spare_) {
        block.words = std::move(spare_);
        // A spare array still holds the bits of the block it came from, so it is zeroed before
        // reuse.
        std::fill_n(block.words.get(), kBlockWords, std::uint64_t{0});
    } else {
        block.words = std::make_unique<std::uint64_t[]>(kBlockWords);
    }
    // Inserting can move every later block, so a pointer into blocks_ held across this call would
    // no longer be valid. SetBits takes its pointer again after each call.
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(at), std::move(block));
    // Unlike Touched, the limit is `at` itself: the new block's own `before` has never been set.
    stale_from_ = std::min(stale_from_, at);
    hint_ = at;
    return at;
}

void TZEBSparseBits::SetSize(std::int64_t size) {
    if (size < 0) RaiseInvalidBit(core_error::kBitNumberOutOfRange, size, size_);
    // Growing only moves size_; the new bits have no blocks and read as clear.
    if (size < size_) {
        // Drop whole blocks at or beyond the new end, then the tail of the last.
        const std::int64_t last_block = size == 0 ? -1 : (size - 1) / kBlockBits;
        const std::size_t keep = LowerBound(last_block + 1);
        for (std::size_t i = keep; i < blocks_.size(); ++i) set_bit_count_ -= blocks_[i].count;
        // Only the first dropped block's words can become the spare, because KeepSpare keeps one
        // array.
        if (keep < blocks_.size()) KeepSpare(blocks_[keep]);
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(keep), blocks_.end());
        stale_from_ = std::min(stale_from_, blocks_.size());
        if (!blocks_.empty() && blocks_.back().number == last_block) {
            Block& block = blocks_.back();
            // Example: bits = 130 gives full_words = 2 and tail = 2. Word 2 keeps bits 0 and 1,
            // and words 3 onward are zeroed.
            const std::int64_t bits = size - last_block * kBlockBits;  // 1 .. kBlockBits
            const int full_words = static_cast<int>(bits / 64);
            const int tail = static_cast<int>(bits % 64);
            // When full_words reaches kBlockWords the block ends at the new size and nothing is
            // cut.
            if (full_words < kBlockWords) {
                block.words[full_words] &= LowMask(tail);
                for (int w = full_words + 1; w < kBlockWords; ++w) block.words[w] = 0;
            }
            const int count = CountWords(block.words.get(), kBlockWords);
            // The block's `before` stays valid and every block after it was erased, so only the
            // totals change.
            set_bit_count_ -= block.count - count;
            block.count = count;
        }
    }
    size_ = size;
}

void TZEBSparseBits::KeepSpare(Block& block) {
    // The block's words are moved out, leaving it without an array; this is called only on blocks
    // about to be erased or cleared.
    if (!spare_ && block.words) spare_ = std::move(block.words);
}

void TZEBSparseBits::Clear() {
    if (!blocks_.empty()) KeepSpare(blocks_.front());
    blocks_.clear();
    size_ = 0;
    set_bit_count_ = 0;
    stale_from_ = 0;
}

bool TZEBSparseBits::GetBit(std::int64_t index) const {
    // Unlike SetBit, an index outside the set reads as clear instead of raising.
    if (index < 0 || index >= size_) return false;
    const std::size_t at = FindBlock(index / kBlockBits);
    if (at == kNoBlock) return false;
    const std::int64_t bit = index % kBlockBits;
    return (blocks_[at].words[bit / 64] >> (bit % 64)) & 1u;
}

void TZEBSparseBits::SetBit(std::int64_t index, bool value) {
    if (index < 0 || index >= size_) RaiseInvalidBit(core_error::kBitWriteOutOfRange, index, size_);
    const std::int64_t number = index / kBlockBits;
    std::size_t at = FindBlock(number);
    if (at == kNoBlock) {
        // A missing block already reads as all clear.
        if (!value) return;  // clearing never creates a block
        at = BlockFor(number);
    }
    Block& block = blocks_[at];
    const std::int64_t bit = index % kBlockBits;
    std::uint64_t& word = block.words[bit / 64];
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    // Writing the value a bit already has returns early, so counts are never changed twice and the
    // prefix counts stay valid.
    if (((word & mask) != 0) == value) return;
    if (value) {
        word |= mask;
        ++block.count;
        ++set_bit_count_;
    } else {
        word &= ~mask;
        --block.count;
        --set_bit_count_;
    }
    Touched(at);
}

// Rebuilds every block with fresh arrays. The spare is left as it is, and hint_ only misses if it
// no longer matches.
void TZEBSparseBits::SetAllBits() {
    blocks_.clear();
    stale_from_ = 0;
    set_bit_count_ = 0;
    const std::int64_t block_count = (size_ + kBlockBits - 1) / kBlockBits;
    blocks_.reserve(static_cast<std::size_t>(block_count));
    for (std::int64_t number = 0; number < block_count; ++number) {
        Block block;
        block.number = number;
        block.words = std::make_unique<std::uint64_t[]>(kBlockWords);
        // Only the last block can be partial. Example: 130 bits give words 0 and 1 all ones, word
        // 2 LowMask(2), and the rest zero.
        const std::int64_t bits = std::min<std::int64_t>(kBlockBits, size_ - number * kBlockBits);
        for (int w = 0; w < kBlockWords; ++w) {
            const std::int64_t left = bits - static_cast<std::int64_t>(w) * 64;
            block.words[w] =
                left <= 0 ? 0 : LowMask(static_cast<int>(std::min<std::int64_t>(left, 64)));
        }
        block.count = static_cast<std::int32_t>(bits);
        set_bit_count_ += bits;
        blocks_.push_back(std::move(block));
    }
}

bool TZEBSparseBits::FindNextSetBit(bool from_start, bool forward, std::int64_t& index,
                                    std::int64_t current) const {
    if (size_ == 0 || set_bit_count_ == 0) return false;
    std::int64_t start;
    if (from_start) {
        start = forward ? 0 : size_ - 1;
    } else {
        // There is no bit beyond current in the chosen direction. Otherwise start is clamped, so a
        // current of -5 going forward starts at 0.
        if (forward ? current >= size_ - 1 : current <= 0) return false;
        start = forward ? std::max<std::int64_t>(current + 1, 0)
                        : std::min<std::int64_t>(current - 1, size_ - 1);
    }
    const std::int64_t number = start / kBlockBits;
    if (forward) {
        for (std::size_t at = LowerBound(number); at < blocks_.size(); ++at) {
            const Block& block = blocks_[at];
            if (block.count == 0) continue;
            const std::int64_t first = block.number == number ? start % kBlockBits : 0;
            int w = static_cast<int>(first / 64);
            // Only the block that holds start has its bits below start masked off; later blocks
            // are searched from bit 0.
            std::uint64_t word = block.words[w] & ~LowMask(static_cast<int>(first % 64));
            if (word == 0) {
                w = NextSetWord(block.words.get(), w + 1, kBlockWords);
                if (w == kBlockWords) continue;
                word = block.words[w];
            }
            index = block.number * kBlockBits + w * 64 + std::countr_zero(word);
            // Set bits are kept below size_ by SetSize and the setters, and this check keeps a
            // found bit from lying past the end.
            return index < size_;
        }
        return false;
    }
    // Stepping back from the first block numbered above start's block visits that block first, if
    // it exists, then the earlier ones.
    std::size_t at = LowerBound(number + 1);
    while (at > 0) {
        const Block& block = blocks_[--at];
        if (block.count == 0) continue;
        const std::int64_t last = block.number == number ? start % kBlockBits : kBlockBits - 1;
        int w = static_cast<int>(last / 64);
        // For last % 64 = 63 the mask takes 64 bits, which LowMask turns into a whole word.
        std::uint64_t word = block.words[w] & LowMask(static_cast<int>(last % 64) + 1);
        if (word == 0) {
            w = PriorSetWord(block.words.get(), w - 1);
            if (w < 0) continue;
            word = block.words[w];
        }
        index = block.number * kBlockBits + w * 64 + 63 - std::countl_zero(word);
        return true;
    }
    return false;
}

// Writes up to max positions after or before current, exclusive, in search order. positions must
// have room for max entries.
std::int32_t TZEBSparseBits::NextSetBits(bool forward, std::int64_t current,
                                         std::int64_t* positions, std::int32_t max) const {
    if (max <= 0 || size_ == 0 || set_bit_count_ == 0) return 0;
    if (forward ? current >= size_ - 1 : current <= 0) return 0;
    const std::int64_t start = forward ? std::max<std::int64_t>(current + 1, 0)
                                       : std::min<std::int64_t>(current - 1, size_ - 1);
    const std::int64_t number = start / kBlockBits;
    std::int32_t found = 0;
    if (forward) {
        for (std::size_t at = LowerBound(number); at < blocks_.size(); ++at) {
            const Block& block = blocks_[at];
            if (block.count == 0) continue;
            const std::int64_t first = block.number == number ? start % kBlockBits : 0;
            const std::int64_t base = block.number * kBlockBits;
            for (int w = static_cast<int>(first / 64); w < kBlockWords; ++w) {
                std::uint64_t word = block.words[w];
                if (w == first / 64) word &= ~LowMask(static_cast<int>(first % 64));
                while (word != 0) {
                    const std::int64_t index = base + w * 64 + std::countr_zero(word);
                    if (index >= size_) return found;
                    positions[found++] = index;
                    if (found == max) return found;
                    word &= word - 1;
                }
            }
        }
        return found;
    }
    std::size_t at = LowerBound(number + 1);
    while (at > 0) {
        const Block& block = blocks_[--at];
        if (block.count == 0) continue;
        const std::int64_t last = block.number == number ? start % kBlockBits : kBlockBits - 1;
        const std::int64_t base = block.number * kBlockBits;
        for (int w = static_cast<int>(last / 64); w >= 0; --w) {
            std::uint64_t word = block.words[w];
            if (w == last / 64) word &= LowMask(static_cast<int>(last % 64) + 1);
            while (word != 0) {
                const int top = 63 - std::countl_zero(word);
                positions[found++] = base + w * 64 + top;
                if (found == max) return found;
                // Clears the top bit just taken, so the next pass finds the next lower one.
                word &= ~(std::uint64_t{1} << top);
            }
        }
    }
    return found;
}

void TZEBSparseBits::SetBits(const std::int64_t* positions, std::int32_t count) {
    Block* block = nullptr;
    std::size_t at = 0;
    std::int64_t number = -1;
    std::int32_t added = 0;
    // The counts are brought up to date once per block, not once per bit.
    const auto settle = [&] {
        if (block == nullptr || added == 0) return;
        block->count += added;
        set_bit_count_ += added;
        Touched(at);
        added = 0;
    };
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int64_t index = positions[i];
        if (index < 0 || index >= size_) {
            // The counts are settled before raising, so they match the bits already written by
            // this call.
            settle();
            RaiseInvalidBit(core_error::kBitWriteOutOfRange, index, size_);
        }
        // A run of records mostly lies in one block.
        if (index / kBlockBits != number) {
            settle();
            number = index / kBlockBits;
            // The block pointer is taken again after BlockFor, since an insert there can move
            // blocks.
            at = BlockFor(number);
            block = &blocks_[at];
        }
        const std::int64_t bit = index % kBlockBits;
        std::uint64_t& word = block->words[bit / 64];
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        // Only newly set bits are counted, so duplicate positions add once. Example: {5, 5, 6} in
        // one block adds 2.
        added += (word & mask) == 0 ? 1 : 0;
        word |= mask;
    }
    settle();
}

// Returns the index of the set bit with zero-based ordinal n.
std::int64_t TZEBSparseBits::FindNthSetBit(std::int64_t n) const {
    if (n < 0 || n >= set_bit_count_)
        RaiseInvalidBit(core_error::kSetBitOrdinalOutOfRange, n, set_bit_count_);
    UpdatePrefixCounts();
    // The last block whose `before` is not above n holds the bit.
    auto at = std::upper_bound(
        blocks_.begin(), blocks_.end(), n,
        [](std::int64_t wanted, const Block& block) { return wanted < block.before; });
    // Blocks with no bits share their `before` with the next block and are stepped over. Example:
    // counts 3, 0, 2 give `before` 0, 3, 3. For n = 2 the search lands past block 0 and steps back
    // to it with left = 2; for n = 3 it lands at the end and steps back to block 2 with left = 0.
    while (at != blocks_.begin()) {
        --at;
        if (at->count == 0 || at->before > n) continue;
        std::int64_t left = n - at->before;
        for (int w = 0; w < kBlockWords; ++w) {
            std::uint64_t word = at->words[w];
            const int bits = std::popcount(word);
            if (left >= bits) {
                left -= bits;
                continue;
            }
            // Clearing the lowest set bit `left` times leaves the wanted bit lowest.
            for (; left > 0; --left) word &= word - 1;  // drop the lowest set bits
            return at->number * kBlockBits + w * 64 + std::countr_zero(word);
        }
        break;
    }
    // The set-bit count said the bit exists; only a broken invariant gets here.
    RaiseInvalidBit(core_error::kSetBitOrdinalOutOfRange, n, set_bit_count_);
}

// Counts the set bits at positions below index; index is clamped to 0 .. size_.
std::int64_t TZEBSparseBits::CountBefore(std::int64_t index) const {
    index = std::clamp<std::int64_t>(index, 0, size_);
    if (set_bit_count_ == 0 || index == 0) return 0;
    UpdatePrefixCounts();
    const std::int64_t number = index / kBlockBits;
    const std::size_t at = LowerBound(number);
    // No block sits at or past index's block, so every set bit lies below index.
    if (at == blocks_.size()) return set_bit_count_;
    const Block& block = blocks_[at];
    // The first block past index's position starts after it, so its prefix count is the answer.
    if (block.number != number) return block.before;
    const std::int64_t bit = index % kBlockBits;
    // Example: bit = 130 adds words 0 and 1 whole, then word 2 masked to bits 0 and 1.
    std::int64_t count = block.before + CountWords(block.words.get(), static_cast<int>(bit / 64));
    count += std::popcount(block.words[bit / 64] & LowMask(static_cast<int>(bit % 64)));
    return count;
}

}  // namespace zeb
