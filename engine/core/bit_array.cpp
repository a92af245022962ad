/*
 * Implements a bit array that keeps its set-bit count in step with its bits. Counting, finding the
 * n-th set bit and finding a bit's rank can then skip whole bytes, using a compile-time table of
 * set bits per byte. Within this file, SetSize, SetBit, SetAllBits and LoadFromStream change bits,
 * and each keeps, adjusts or recounts set_bit_count_. After each of them, the bits past bit_count_
 * in the last byte are clear, which the byte-wise counts and searches depend on. SaveToStream
 * writes the bit count, the set count and the bytes, and LoadFromStream reads them back into a new
 * buffer.
 */
#include "engine/core/bit_array.h"

#include <array>
#include <cstring>

#include "engine/core/byte_order.h"
#include "engine/core/core_error_codes.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_stream.h"

namespace zeb {

namespace {

// Counts the ones in each byte value at compile time; 0xB5 = 10110101 gives 5.
constexpr std::array<std::uint8_t, 256> MakeBitCountTable() {
    std::array<std::uint8_t, 256> table{};
    for (int value = 0; value < 256; ++value) {
        int bits = 0;
        for (int v = value; v != 0; v >>= 1) bits += v & 1;
        table[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(bits);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kBitsInByte = MakeBitCountTable();

// Rounds up to whole bytes: 13 bits need 2 bytes, 16 need 2 and 17 need 3.
constexpr std::int32_t BytesFor(std::int32_t bit_count) {
    return bit_count / 8 + (bit_count % 8 != 0 ? 1 : 0);
}

[[noreturn]] void RaiseInvalidBit(std::int32_t code, std::int32_t index, std::int32_t count) {
    throw EZEBException(code, "Invalid bit no = %d, number of bits = %d", {index, count});
}

}  // namespace

std::uint8_t TZEBBitsArray::BitsInByte(std::uint8_t value) {
    return kBitsInByte[value];
}

std::int32_t TZEBBitsArray::CountSetBits(std::int32_t bit_count) const {
    const auto* bytes = buffer_.as<std::uint8_t>();
    // With no buffer or a non-positive count, the result is 0 and no memory is read.
    if (bytes == nullptr || bit_count <= 0) return 0;
    std::int32_t count = 0;
    const std::int32_t whole = bit_count / 8;
    for (std::int32_t i = 0; i < whole; ++i) count += kBitsInByte[bytes[i]];
    const std::int32_t rest = bit_count % 8;
    // Only the low rest bits of the partial byte count. For 13 bits, rest is 5 and the mask is (1
    // << 5) - 1 = 0x1F.
    if (rest != 0) count += kBitsInByte[bytes[whole] & ((1u << rest) - 1u)];
    return count;
}

void TZEBBitsArray::ClearTailBits() {
    const std::int32_t rest = bit_count_ % 8;
    if (rest != 0 && buffer_) {
        // Uses the same mask as CountSetBits to keep the bits below bit_count_ and clear the rest
        // of that byte.
        buffer_.as<std::uint8_t>()[bit_count_ / 8] &= static_cast<std::uint8_t>((1u << rest) - 1u);
    }
}

void TZEBBitsArray::SetSize(std::int32_t bit_count) {
    // A negative size raises before anything changes.
    if (bit_count < 0) RaiseInvalidBit(core_error::kBitNumberOutOfRange, bit_count, bit_count_);
    // A size of zero releases the buffer outright instead of keeping an empty block.
    if (bit_count == 0) {
        buffer_.Reset();
        bit_count_ = 0;
        set_bit_count_ = 0;
        return;
    }
    const std::int32_t new_bytes = BytesFor(bit_count);
    if (!buffer_) {
        buffer_ = MemBlock(new_bytes, true);
    } else if (new_bytes != ByteCount()) {
        buffer_.Resize(new_bytes, true);
    }
    const std::int32_t old_count = bit_count_;
    bit_count_ = bit_count;
    // Growth keeps the set count, which holds only because the added bits read as clear. Shrinking
    // recounts over the kept bits.
    if (bit_count < old_count) {
        set_bit_count_ = CountSetBits(bit_count);
    }
    // Bits past the count stay clear, so that bits added by a later growth
    // read as clear even when they share a byte with existing ones.
    ClearTailBits();
}

bool TZEBBitsArray::GetBit(std::int32_t index) const {
    if (index < 0 || index >= bit_count_)
        RaiseInvalidBit(core_error::kBitNumberOutOfRange, index, bit_count_);
    return GetBufferBit(index, buffer_.get());
}

void TZEBBitsArray::SetBit(std::int32_t index, bool value) {
    if (index < 0 || index >= bit_count_)
        RaiseInvalidBit(core_error::kBitWriteOutOfRange, index, bit_count_);
    // Writing a bit's current value returns early, so set_bit_count_ changes only when a bit
    // really flips.
    if (GetBufferBit(index, buffer_.get()) == value) return;
    SetBufferBit(value, index, buffer_.get());
    set_bit_count_ += value ? 1 : -1;
}

void TZEBBitsArray::SetAllBits() {
    if (!buffer_) return;
    // Every byte becomes 0xFF and then the tail bits are cleared again, so the count equals
    // bit_count_ exactly.
    std::memset(buffer_.get(), 0xFF, static_cast<std::size_t>(ByteCount()));
    ClearTailBits();
    set_bit_count_ = bit_count_;
}

bool TZEBBitsArray::FindFirst(bool value, std::int32_t& index) const {
    const auto* bytes = buffer_.as<std::uint8_t>();
    if (bytes == nullptr || bit_count_ == 0) return false;
    // The counts answer at once when no bit can match.
    if (value && set_bit_count_ == 0) return false;
    if (!value && set_bit_count_ == bit_count_) return false;
    // Bytes of all 0x00 hold no set bit and bytes of all 0xFF hold no clear bit, so they are
    // skipped without a bit scan. The bit < bit_count_ limit keeps the cleared tail of the last
    // byte from being reported as a clear bit.
    const std::uint8_t skip = value ? 0x00 : 0xFF;
    const std::int32_t byte_count = ByteCount();
    for (std::int32_t b = 0; b < byte_count; ++b) {
        if (bytes[b] == skip) continue;
        for (std::int32_t bit = b * 8; bit < b * 8 + 8 && bit < bit_count_; ++bit) {
            if (GetBufferBit(bit, bytes) == value) {
                index = bit;
                return true;
            }
        }
    }
    return false;
}

bool TZEBBitsArray::FindNextSetBit(bool from_start, bool forward, std::int32_t& index,
                                   std::int32_t current) const {
    const auto* bytes = buffer_.as<std::uint8_t>();
    if (bytes == nullptr || bit_count_ == 0 || set_bit_count_ == 0) return false;
    // The position is 64-bit, so current + step cannot overflow at the ends of the int32 range. A
    // current outside the array ends the loop at once with false.
    const std::int64_t step = forward ? 1 : -1;
    std::int64_t i =
        from_start ? (forward ? 0 : bit_count_ - 1) : static_cast<std::int64_t>(current) + step;
    while (i >= 0 && i < bit_count_) {
        // Whole clear bytes are passed in one step.
        if (bytes[i >> 3] == 0) {
            // Going forward jumps to the first bit of the next byte, and going backward to the
            // last bit of the previous byte. From bit 13 going backward with byte 1 empty, i
            // becomes 7.
            i = forward ? ((i >> 3) + 1) * 8 : (i >> 3) * 8 - 1;
            continue;
        }
        if (GetBufferBit(static_cast<std::int32_t>(i), bytes)) {
            index = static_cast<std::int32_t>(i);
            return true;
        }
        i += step;
    }
    return false;
}

std::int32_t TZEBBitsArray::FindNthSetBit(std::int32_t n) const {
    if (n < 0 || n >= set_bit_count_)
        RaiseInvalidBit(core_error::kSetBitOrdinalOutOfRange, n, set_bit_count_);
    // When every bit is set, the n-th set bit is bit n.
    if (set_bit_count_ == bit_count_) return n;
    const auto* bytes = buffer_.as<std::uint8_t>();
    std::int32_t before = 0;
    const std::int32_t byte_count = ByteCount();
    for (std::int32_t b = 0; b < byte_count; ++b) {
        const std::int32_t in_byte = kBitsInByte[bytes[b]];
        // Whole bytes are skipped while their set bits keep the total at or below n. With bytes
        // holding 2 and 3 set bits and n = 3, the first byte is skipped with before = 2, and the
        // second is scanned and returns its second set bit.
        if (before + in_byte <= n) {
            before += in_byte;
            continue;
        }
        for (std::int32_t bit = b * 8; bit < b * 8 + 8 && bit < bit_count_; ++bit) {
            if (GetBufferBit(bit, bytes)) {
                if (before == n) return bit;
                ++before;
            }
        }
        break;
    }
    // The set-bit count said the bit exists; only a broken invariant gets here.
    RaiseInvalidBit(core_error::kSetBitOrdinalOutOfRange, n, set_bit_count_);
}

std::int32_t TZEBBitsArray::GetSetBitOrdinal(std::int32_t index) const {
    if (index < 0 || index >= bit_count_)
        RaiseInvalidBit(core_error::kOrdinalBitOutOfRange, index, bit_count_);
    if (set_bit_count_ == bit_count_) return index;
    const auto* bytes = buffer_.as<std::uint8_t>();
    std::int32_t count = 0;
    const std::int32_t byte_index = index / 8;
    for (std::int32_t b = 0; b < byte_index; ++b) count += kBitsInByte[bytes[b]];
    // The mask keeps bits 0 through index % 8 of the last byte, index included; for index % 8 = 2
    // it is (2 << 2) - 1 = 7.
    const std::uint32_t mask = (2u << (index % 8)) - 1u;
    count += kBitsInByte[bytes[byte_index] & mask];
    // Subtracting one makes the result for a set bit its zero-based rank, the n that FindNthSetBit
    // maps back to it. For a clear bit it is the rank of the last set bit before it, or -1 when
    // there is none.
    return count - 1;
}

void TZEBBitsArray::SaveToStream(rtl::TStream& stream) const {
    std::uint8_t number[4];
    StoreI32(number, bit_count_);
    WriteStreamBuffer(number, 4, stream, core_error::kBitCountNotWritten);
    StoreI32(number, set_bit_count_);
    WriteStreamBuffer(number, 4, stream, core_error::kSetBitCountNotWritten);
    // An empty array writes only the two counts.
    if (bit_count_ >= 1) {
        if (!buffer_) throw EZEBException(core_error::kBitArraySavedWithoutBuffer);
        WriteStreamBuffer(buffer_.get(), ByteCount(), stream, core_error::kBitsNotWritten);
    }
}

void TZEBBitsArray::LoadFromStream(rtl::TStream& stream) {
    std::uint8_t number[4];
    ReadStreamBuffer(number, 4, stream, core_error::kBitCountNotRead);
    const std::int32_t bit_count = LoadI32(number);
    ReadStreamBuffer(number, 4, stream, core_error::kSetBitCountNotRead);
    // The stored set-bit count is not trusted: it is recounted below.
    const std::int64_t position = stream.Position();
    const std::int64_t left = stream.Size() - position;
    // A damaged bit count must not allocate beyond what the stream holds.
    if (bit_count < 0 || BytesFor(bit_count) > left) {
        throw EZEBException(core_error::kBitCountInvalidInStream, {bit_count, left});
    }
    // Reading goes into a local block, which replaces the array only after every read has
    // succeeded, so a throw leaves the old contents in place.
    MemBlock buffer;
    if (bit_count > 0) {
        buffer = MemBlock(BytesFor(bit_count), true);
        ReadStreamBuffer(buffer.get(), BytesFor(bit_count), stream, core_error::kBitsNotRead);
    }
    buffer_ = std::move(buffer);
    bit_count_ = bit_count;
    // Stray bits past the count in the stored last byte are cleared before the recount.
    ClearTailBits();
    set_bit_count_ = CountSetBits(bit_count_);
}

}  // namespace zeb
