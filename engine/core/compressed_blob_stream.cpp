/*
 * Presents a BLOB kept in a base stream as a seekable stream, either as plain bytes at
 * StartPosition or as a chain of compressed blocks. Each block is a 20-byte header followed by its
 * compressed bytes. The constructor positions the base and walks the header chain into index_,
 * which holds each block's header and base position. Read decompresses the block under position_.
 * Write only appends: it rewrites a partial last block, then adds new blocks. SetSize zero-fills
 * through Write or cuts the chain and recompresses the shortened block. Seek only moves position_.
 * UpdateTotals copies size_ and the block count back into descriptor_ after each change.
 */
#include "engine/core/compressed_blob_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/byte_order.h"
#include "engine/core/core_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {
namespace {

// The four %d values are filled in order from the list passed with the message: position, stream
// size, piece size, bytes actually moved.
constexpr const char* kWriteMessage =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
constexpr const char* kReadMessage =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
// Matches the 4+4+4+8 byte layout that Store and Load use.
constexpr std::int64_t kHeaderSize = TZEBCompressedStreamBlockHeader::kStoredSize;
// The stream interface counts in int32, so longer transfers are split into pieces of at most
// 2147483647 bytes.
constexpr std::int64_t kMaxPiece = std::numeric_limits<std::int32_t>::max();

// The largest compressed form any of the three algorithms gives for a block of
// block_size plain bytes (PPM allows a twentieth more plus 50 bytes, bzip2 a
// hundredth plus 600, zlib far less). A header claiming more is damaged.
std::int64_t MaxCompressedSize(std::uint32_t block_size) {
    // For a 524288-byte block this gives 524288 + 32768 + 1024 = 558080 bytes.
    return static_cast<std::int64_t>(block_size) + block_size / 16 + 1024;
}

// Reads count bytes in pieces the stream interface can take.
void ReadFully(rtl::TStream& stream, std::uint8_t* buffer, std::int64_t count,
               std::int32_t error_code) {
    while (count > 0) {
        // For a count of 3 GiB, the first piece is 2147483647 bytes and the second is the rest.
        const auto n = static_cast<std::int32_t>(std::min(count, kMaxPiece));
        // Taken before the read, so the error reports where the failing piece began.
        const std::int64_t position = stream.Position();
        const std::int32_t read = stream.Read(buffer, n);
        // A short piece throws, so callers never see a partially filled buffer.
        if (read != n)
            throw EZEBException(error_code, kReadMessage, {position, stream.Size(), n, read});
        buffer += n;
        count -= n;
    }
}

void WriteFully(rtl::TStream& stream, const std::uint8_t* buffer, std::int64_t count,
                std::int32_t error_code, bool plain_message) {
    while (count > 0) {
        const auto n = static_cast<std::int32_t>(std::min(count, kMaxPiece));
        const std::int64_t position = stream.Position();
        const std::int32_t written = stream.Write(buffer, n);
        if (written != n) {
            // The shorter message is chosen by SetSize's rewrite of a cut block.
            if (plain_message) throw EZEBException(error_code, "Error writing to stream");
            throw EZEBException(error_code, kWriteMessage, {position, stream.Size(), n, written});
        }
        buffer += n;
        count -= n;
    }
}

// Unknown origin values set valid to false, and Seek then leaves the position unchanged.
std::int64_t SeekBase(rtl::TSeekOrigin origin, std::int64_t position, std::int64_t size,
                      bool& valid) {
    valid = true;
    switch (origin) {
        case rtl::soBeginning:
            return 0;
        case rtl::soCurrent:
            return position;
        case rtl::soEnd:
            return size;
    }
    valid = false;
    return 0;
}

}  // namespace

// Mode 0 takes the default. Modes 1 to 3 give 512 KiB, 4 to 6 give 1 MiB, and anything higher
// gives 1.5 MiB; for example, mode 5 gives 1048576.
std::uint32_t GetBLOBBlockSize(std::uint8_t compression_mode) {
    if (compression_mode == 0) return DefaultBLOBBlockSize;
    if (compression_mode <= 3) return 524288;
    if (compression_mode <= 6) return 1048576;
    return 1572864;
}

// Writes the 20-byte header at offsets 0, 4, 8 and 12, little-endian whatever the host.
void TZEBCompressedStreamBlockHeader::Store(void* destination) const {
    auto* p = static_cast<std::uint8_t*>(destination);
    StoreU32(p, CompressedSize);
    StoreU32(p + 4, UncompressedSize);
    StoreU32(p + 8, Crc32);
    StoreI64(p + 12, BlockLength);
}

TZEBCompressedStreamBlockHeader TZEBCompressedStreamBlockHeader::Load(const void* source) {
    const auto* p = static_cast<const std::uint8_t*>(source);
    TZEBCompressedStreamBlockHeader h;
    h.CompressedSize = LoadU32(p);
    h.UncompressedSize = LoadU32(p + 4);
    h.Crc32 = LoadU32(p + 8);
    h.BlockLength = LoadI64(p + 12);
    return h;
}

// Writes the 32-byte descriptor; bytes 30 and 31 are always written as zero.
void TZEBCompressedBLOBDescriptor::Store(void* destination) const {
    auto* p = static_cast<std::uint8_t*>(destination);
    StoreU32(p, BlockSize);
    StoreI64(p + 4, BlockCount);
    StoreI64(p + 12, UncompressedSize);
    StoreI64(p + 20, StartPosition);
    StoreU8(p + 28, static_cast<std::uint8_t>(CompressionAlgorithm));
    StoreU8(p + 29, CompressionMode);
    StoreU16(p + 30, 0);
}

TZEBCompressedBLOBDescriptor TZEBCompressedBLOBDescriptor::Load(const void* source) {
    const auto* p = static_cast<const std::uint8_t*>(source);
    TZEBCompressedBLOBDescriptor d;
    d.BlockSize = LoadU32(p);
    d.BlockCount = LoadI64(p + 4);
    d.UncompressedSize = LoadI64(p + 12);
    d.StartPosition = LoadI64(p + 20);
    d.CompressionAlgorithm = static_cast<TZEBCompressionAlgorithm>(LoadU8(p + 28));
    d.CompressionMode = LoadU8(p + 29);
    return d;
}

// ---------------------------------------------------------------------------

TZEBCompressedBLOBStream::TZEBCompressedBLOBStream(rtl::TStream& base, bool tolerate_short_data,
                                                   bool new_blob,
                                                   const TZEBCompressedBLOBDescriptor& descriptor)
    : base_(&base),
      tolerate_short_data_(tolerate_short_data),
      start_position_(descriptor.StartPosition),
      mode_(descriptor.CompressionMode),
      algorithm_(descriptor.CompressionAlgorithm),
      descriptor_(descriptor) {
    // Must come first, because LoadBlockIndex refuses to start unless the base sits exactly at
    // start_position_.
    SetStreamPosition(base, core_error::kBlobStartPositionNotSet, start_position_);
    if (Compressed()) {
        // A block size of 0 takes the default of the mode, also for a stored
        // BLOB: a wrong guess then fails the header checks instead of dividing
        // by zero.
        block_size_ = descriptor.BlockSize != 0 ? descriptor.BlockSize : GetBLOBBlockSize(mode_);
        // Guards against a damaged descriptor making every block a huge buffer.
        if (block_size_ > static_cast<std::uint32_t>(kMaxBLOBBlockSize)) {
            throw EZEBException(core_error::kBlobBlockSizeTooLarge,
                                {block_size_, kMaxBLOBBlockSize});
        }
        // Keeps the size actually used, so a stored 0 is replaced by the mode's default in what
        // callers later read back.
        descriptor_.BlockSize = block_size_;
        // A new BLOB reads no headers, so the index starts empty whatever count the descriptor
        // held.
        if (new_blob) descriptor_.BlockCount = 0;
        // Clamped because copy pieces are int32 counts.
        SetCopyBlockSize(static_cast<std::int32_t>(std::min<std::int64_t>(block_size_, kMaxPiece)));
        LoadBlockIndex(descriptor_.BlockCount);
        position_ = 0;
        current_block_ = 0;
    } else if (new_blob) {
        size_ = 0;
    } else {
        // A stored BLOB's size comes only from the descriptor. Unless short data is tolerated, the
        // base must reach start + size: start 100 and size 50 need a base of at least 150 bytes.
        size_ = descriptor.UncompressedSize;
        if (!tolerate_short_data_) {
            const std::int64_t base_size = base.Size();
            std::int64_t needed = 0;
            // The overflow check keeps a huge stored size from wrapping past the comparison.
            if (size_ < 0 || __builtin_add_overflow(start_position_, size_, &needed) ||
                base_size < needed) {
                throw EZEBException(
                    core_error::kBlobStreamTooSmallOnOpen,
                    {base_size, start_position_ + std::max<std::int64_t>(size_, 0)});
            }
        }
    }
    // Also runs for stored BLOBs, where the ratio stays 0.
    UpdateTotals();
}

// With a 524288-byte block, every block but the last must hold exactly 524288 plain bytes, and the
// last 1 to 524288. BlockLength must equal CompressedSize + 20.
void TZEBCompressedBLOBStream::CheckHeader(const TZEBCompressedStreamBlockHeader& header,
                                           bool last) const {
    // Guards against sizes from a damaged file: they are bounded by the block
    // size before anything is allocated or copied by them.
    if (header.UncompressedSize == 0 || header.UncompressedSize > block_size_ ||
        (!last && header.UncompressedSize != block_size_)) {
        throw EZEBException(core_error::kBlobBlockSizeMismatch,
                            {block_size_, header.UncompressedSize});
    }
    if (header.CompressedSize == 0 || header.CompressedSize > MaxCompressedSize(block_size_) ||
        header.BlockLength != static_cast<std::int64_t>(header.CompressedSize) + kHeaderSize) {
        throw EZEBException(
            core_error::kBlobBlockNotDecompressed,
            {static_cast<int>(algorithm_), header.CompressedSize, header.UncompressedSize});
    }
}

void TZEBCompressedBLOBStream::LoadBlockIndex(std::int64_t block_count) {
    // The chain is walked from the current base position, so a base left elsewhere would read
    // garbage as headers.
    if (base_->Position() != start_position_) {
        throw EZEBException(core_error::kBlobStreamPositionNotSet,
                            {start_position_, base_->Position(), base_->Size()});
    }
    const std::int64_t base_size = base_->Size();
    if (block_count < 0) {
        throw EZEBException(core_error::kBlobStreamTooSmallForIndex,
                            {base_size, start_position_ + kHeaderSize});
    }
    index_.clear();
    size_ = 0;
    std::uint8_t raw[kHeaderSize];
    // Each step checks that 20 header bytes remain, reads and validates the header, and records
    // the header's own position. It then seeks to the next header at position + BlockLength.
    for (std::int64_t i = 0; i < block_count; ++i) {
        const std::int64_t block_position = base_->Position();
        if (base_size - block_position < kHeaderSize) {
            // Stops at a truncated header and keeps the blocks read so far; the count is corrected
            // below.
            if (tolerate_short_data_) break;
            throw EZEBException(core_error::kBlobStreamTooSmallForIndex,
                                {base_size, block_position + kHeaderSize});
        }
        ReadStreamBuffer(raw, kHeaderSize, *base_, core_error::kBlobIndexHeaderNotRead);
        const auto header = TZEBCompressedStreamBlockHeader::Load(raw);
        // Only the block the descriptor calls last may be partial.
        CheckHeader(header, i == block_count - 1);
        size_ += header.UncompressedSize;
        index_.push_back(BlockEntry{header, block_position});
        SetStreamPosition(*base_, core_error::kBlobIndexNextBlockNotReached,
                          block_position + header.BlockLength);
    }
    // A chain cut short (tolerated) may now end in a full block only.
    descriptor_.BlockCount = static_cast<std::int64_t>(index_.size());
}

// Counts only compressed payload, not the 20-byte headers. A size of 1000 with 250 compressed
// bytes gives a ratio of 75.0 percent.
void TZEBCompressedBLOBStream::UpdateTotals() {
    compressed_size_ = 0;
    for (const BlockEntry& entry : index_) compressed_size_ += entry.header.CompressedSize;
    descriptor_.UncompressedSize = size_;
    descriptor_.BlockCount = static_cast<std::int64_t>(index_.size());
    compression_ratio_ =
        (Compressed() && size_ > 0)
            ? (1.0 - static_cast<double>(compressed_size_) / static_cast<double>(size_)) * 100.0
            : 0.0;
}

// Fills only the header fields of entry; its position is left for the caller. Output too large to
// fit in a uint32 together with its header is refused.
std::unique_ptr<std::uint8_t[]> TZEBCompressedBLOBStream::CompressBlock(const std::uint8_t* data,
                                                                        std::int64_t n,
                                                                        BlockEntry& entry) {
    std::unique_ptr<std::uint8_t[]> out;
    std::int64_t out_size = 0;
    if (!CompressBuffer(algorithm_, mode_, data, n, out, out_size) ||
        out_size > static_cast<std::int64_t>(UINT32_MAX) - kHeaderSize) {
        throw EZEBException(core_error::kBlobBlockNotCompressed,
                            {static_cast<int>(algorithm_), mode_, n, out_size});
    }
    entry.header.UncompressedSize = static_cast<std::uint32_t>(n);
    // The checksum covers the plain bytes, and DecompressBlock checks it after decompressing.
    entry.header.Crc32 = CRC32(0, data, n);
    entry.header.CompressedSize = static_cast<std::uint32_t>(out_size);
    entry.header.BlockLength = out_size + kHeaderSize;
    return out;
}

// Writes at the base's current position, so the caller must seek first.
void TZEBCompressedBLOBStream::WriteCompressedBlock(const BlockEntry& entry,
                                                    const std::uint8_t* compressed,
                                                    std::int32_t header_code,
                                                    std::int32_t data_code, bool plain_message) {
    std::uint8_t raw[kHeaderSize];
    entry.header.Store(raw);
    WriteFully(*base_, raw, kHeaderSize, header_code, plain_message);
    WriteFully(*base_, compressed, entry.header.CompressedSize, data_code, plain_message);
}

void TZEBCompressedBLOBStream::WriteBlock(std::size_t k, const std::uint8_t* data, std::int64_t n) {
    // The index keeps the old header until the new block is on the base, so a
    // failure leaves a block that reads as damaged rather than a wrong size.
    BlockEntry entry = index_[k];
    // Compresses before seeking, so a compression failure leaves the base untouched.
    auto compressed = CompressBlock(data, n, entry);
    SetStreamPosition(*base_, core_error::kBlobBlockPositionNotSet, entry.position);
    WriteCompressedBlock(entry, compressed.get(), 10100, 10101, false);
    index_[k] = entry;
}

// Validates the header, seeks past it, and checks that the base holds the claimed compressed
// bytes. It then reads, decompresses, and checks both the size and the CRC before returning the
// plain bytes.
std::unique_ptr<std::uint8_t[]> TZEBCompressedBLOBStream::DecompressBlock(std::size_t k) {
    const BlockEntry& entry = index_[k];
    CheckHeader(entry.header, k + 1 == index_.size());
    SetStreamPosition(*base_, core_error::kBlobBlockNotRead, entry.position + kHeaderSize);
    // Guards against a buffer sized by a damaged header for bytes the base
    // does not hold.
    const std::int64_t base_size = base_->Size();
    if (base_size - (entry.position + kHeaderSize) < entry.header.CompressedSize) {
        throw EZEBException(core_error::kBlobBlockNotRead, kReadMessage,
                            {entry.position + kHeaderSize, base_size, entry.header.CompressedSize,
                             std::max<std::int64_t>(base_size - entry.position - kHeaderSize, 0)});
    }
    auto compressed = std::make_unique_for_overwrite<std::uint8_t[]>(entry.header.CompressedSize);
    ReadFully(*base_, compressed.get(), entry.header.CompressedSize, core_error::kBlobBlockNotRead);
    std::unique_ptr<std::uint8_t[]> plain;
    // Passed in as the expected size and returned as the size actually produced.
    std::int64_t out_size = entry.header.UncompressedSize;
    if (!DecompressBuffer(algorithm_, compressed.get(), entry.header.CompressedSize, out_size,
                          plain)) {
        throw EZEBException(core_error::kBlobBlockNotDecompressed,
                            {static_cast<int>(algorithm_), entry.header.CompressedSize, out_size});
    }
    if (out_size != entry.header.UncompressedSize) {
        throw EZEBException(core_error::kBlobBlockSizeMismatch,
                            {out_size, entry.header.UncompressedSize});
    }
    const std::uint32_t crc = CRC32(0, plain.get(), out_size);
    if (crc != entry.header.Crc32) {
        throw EZEBException(core_error::kBlobBlockChecksumFailed, {crc, entry.header.Crc32});
    }
    return plain;
}

std::int32_t TZEBCompressedBLOBStream::Read(void* buffer, std::int32_t count) {
    // A position at or past the end reads nothing rather than throwing.
    if (count <= 0 || buffer == nullptr || position_ < 0 || position_ >= size_) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (!Compressed()) {
        // Never past the BLOB's end, even when the base holds more bytes.
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size_ - position_));
        // Seeks on every call, since other calls may have moved the base. position_ is then taken
        // from the base, so a short read advances only by the bytes read.
        base_->Seek(start_position_ + position_, rtl::soBeginning);
        if (base_->Position() != start_position_ + position_) return 0;
        const std::int32_t read = base_->Read(out, n);
        position_ = base_->Position() - start_position_;
        return read;
    }
    const std::int64_t block_size = block_size_;
    // With 524288-byte blocks, position 600000 lies in block 1 at offset 75712.
    current_block_ = position_ / block_size;
    std::int64_t read = 0;
    while (position_ < size_ && read < count) {
        if (current_block_ >= static_cast<std::int64_t>(index_.size())) {
            throw EZEBException(core_error::kBlobReadBeyondSize, {read});
        }
        const auto k = static_cast<std::size_t>(current_block_);
        auto plain = DecompressBlock(k);
        const std::int64_t offset = position_ % block_size;
        // Bounded by what is left of this block and by what the caller still wants.
        std::int64_t n = std::min(block_size - offset, count - read);
        if (position_ + n >= size_) n = size_ - position_;
        if (n <= 0) throw EZEBException(core_error::kBlobReadBeyondSize, {n});
        // Guards against copying past the plain bytes of the block.
        if (offset + n > index_[k].header.UncompressedSize) {
            throw EZEBException(core_error::kBlobBlockSizeMismatch,
                                {offset + n, index_[k].header.UncompressedSize});
        }
        std::memcpy(out + read, plain.get() + offset, static_cast<std::size_t>(n));
        read += n;
        // Advances only while more bytes are wanted. Read recomputes the block from position_ on
        // entry anyway.
        if (read < count) ++current_block_;
        position_ += n;
    }
    return static_cast<std::int32_t>(read);
}

std::int32_t TZEBCompressedBLOBStream::Write(const void* buffer, std::int32_t count) {
    if (count <= 0 || buffer == nullptr) return 0;
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    if (!Compressed()) {
        // The base stream's size decides the BLOB's size after a plain write.
        std::int64_t target = 0;
        if (__builtin_add_overflow(start_position_, position_, &target)) return 0;
        base_->Seek(target, rtl::soBeginning);
        if (base_->Position() != target) return 0;
        const std::int32_t written = base_->Write(data, count);
        size_ = base_->Size() - start_position_;
        position_ = base_->Position() - start_position_;
        UpdateTotals();
        return written;
    }
    // Only the end of a compressed BLOB can be written.
    if (position_ < size_) return 0;
    if (position_ > size_) {
        // The gap after a seek past the end becomes zeros.
        const std::int64_t target = position_;
        // SetSize fills the gap by calling Write with position_ at the old end, so that inner call
        // takes the append path below.
        SetSize(target);
        position_ = target;
        if (size_ != target) {
            throw EZEBException(core_error::kBlobStreamSizeInvalidOnWrite, {size_, target});
        }
    }

    const std::int64_t block_size = block_size_;
    std::int64_t written = 0;
    current_block_ = index_.empty() ? 0 : static_cast<std::int64_t>(index_.size()) - 1;
    // Bytes already in the last block. With 524288-byte blocks and size 600000, fill is 75712, and
    // up to 448576 new bytes go into that block.
    const std::int64_t fill = position_ % block_size;
    bool rewrote_last = false;
    if (fill > 0) {
        // The last block is partial: it is rewritten with the new bytes behind its own.
        const auto k = static_cast<std::size_t>(current_block_);
        auto plain = DecompressBlock(k);
        // Holds only if size_ and the index agree.
        if (index_[k].header.UncompressedSize != fill) {
            throw EZEBException(core_error::kBlobBlockSizeMismatch,
                                {fill, index_[k].header.UncompressedSize});
        }
        // Only as much as the block will hold after this write, not a whole
        // block size up front.
        const std::int64_t m = std::min<std::int64_t>(count, block_size - fill);
        auto block =
            std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(fill + m));
        std::memcpy(block.get(), plain.get(), static_cast<std::size_t>(fill));
        std::memcpy(block.get() + fill, data, static_cast<std::size_t>(m));
        WriteBlock(k, block.get(), fill + m);
        written = m;
        ++current_block_;
        rewrote_last = true;
    }

    std::int64_t remaining = count - written;
    if (remaining > 0) {
        // Steps back to the block just rewritten, so the new chain starts right after its new
        // length.
        if (rewrote_last && current_block_ > 0) --current_block_;
        std::int64_t next_position = start_position_;
        if (!index_.empty()) {
            const BlockEntry& last = index_[static_cast<std::size_t>(current_block_)];
            // With an empty index, the first block goes at the BLOB's start.
            next_position = last.position + last.header.BlockLength;
        }
        const std::size_t first_new = index_.size();
        // Rounds up: 1100000 bytes with 524288-byte blocks give 3 blocks of 524288, 524288 and
        // 51424 bytes.
        const auto new_blocks = static_cast<std::size_t>((remaining + block_size - 1) / block_size);
        index_.resize(first_new + new_blocks);
        current_block_ = static_cast<std::int64_t>(first_new);
        std::size_t done_blocks = 0;
        // Keep the blocks that are complete, so the chain stays readable.
        auto keep_complete = rtl::OnFailure([&] {
            index_.resize(first_new + done_blocks);
            size_ += written;
            position_ += written;
            UpdateTotals();
        });
        SetStreamPosition(*base_, core_error::kBlobNextPositionNotSet, next_position);
        while (remaining > 0) {
            const std::int64_t n = std::min(remaining, block_size);
            const auto k = static_cast<std::size_t>(current_block_);
            // Recorded before WriteBlock, which seeks to this position and writes there.
            index_[k].position = base_->Position();
            WriteBlock(k, data + written, n);
            ++done_blocks;
            written += n;
            remaining -= n;
            ++current_block_;
        }
        keep_complete.Dismiss();
    }
    size_ += written;
    position_ += written;
    UpdateTotals();
    return static_cast<std::int32_t>(written);
}

void TZEBCompressedBLOBStream::SetSize(std::int64_t new_size) {
    // A negative size is treated as 0.
    new_size = std::max<std::int64_t>(new_size, 0);
    if (!Compressed()) {
        base_->SetSize(start_position_ + new_size);
    } else if (new_size > size_) {
        // Growing appends zeros through Write, which requires position_ at the end.
        position_ = size_;
        const std::int64_t extension = new_size - size_;
        if (extension <= 0) {
            throw EZEBException(core_error::kBlobExtensionSizeInvalid,
                                {new_size, size_, extension});
        }
        // A copy block size of 0 or less would give empty pieces and no end.
        const std::int64_t piece =
            CopyBlockSize() > 0 ? CopyBlockSize() : std::min<std::int64_t>(block_size_, kMaxPiece);
        // Extending by 100 bytes with a 524288-byte copy size makes one 100-byte write.
        const std::int64_t chunk = std::min<std::int64_t>(piece, extension);
        std::vector<std::uint8_t> zeros(static_cast<std::size_t>(chunk), 0);
        std::int64_t rest = extension;
        while (rest > 0) {
            const auto n = static_cast<std::int32_t>(std::min(chunk, rest));
            const std::int64_t position = position_;
            const std::int32_t written = Write(zeros.data(), n);
            if (written != n)
                throw EZEBException(core_error::kBlobBlockNotWritten, kWriteMessage,
                                    {position, size_, n, written});
            rest -= n;
        }
    } else if (new_size < size_) {
        // With 524288-byte blocks, a new size of 600000 keeps one full block plus 75712 bytes of
        // block 1. A new size of 524288 keeps exactly one block and cuts nothing from the base.
        const std::int64_t block_size = block_size_;
        const std::int64_t kept = new_size / block_size;
        const std::int64_t rest = new_size % block_size;
        const auto new_count = static_cast<std::size_t>(kept + (rest > 0 ? 1 : 0));
        std::unique_ptr<std::uint8_t[]> compressed;
        BlockEntry cut;
        if (rest > 0) {
            const auto k = static_cast<std::size_t>(kept);
            // Done before the index shrinks, because DecompressBlock needs entry k and the index
            // size.
            auto plain = DecompressBlock(k);
            cut = index_[k];
            compressed = CompressBlock(plain.get(), rest, cut);
        }
        index_.resize(new_count);
        if (rest > 0) {
            // The base is cut where the shortened block starts and the block
            // is written again there.
            const std::int64_t cut_position = cut.position;
            // Cuts the base where the shortened block starts, dropping it and every later block.
            base_->SetSize(cut_position);
            if (base_->Size() != cut_position) {
                throw EZEBException(core_error::kBlobStreamSizeInvalidOnResize,
                                    {base_->Size(), cut_position});
            }
            SetStreamPosition(*base_, core_error::kBlobEndNotReachedOnResize, base_->Size());
            cut.position = base_->Position();
            index_[static_cast<std::size_t>(kept)] = cut;
            // Written at the new end of the base, so the chain ends with this block.
            WriteCompressedBlock(cut, compressed.get(), 10095, 10096, true);
        }
    }
    size_ = new_size;
    // A position past the new end is pulled back to it.
    if (position_ > size_) position_ = size_;
    UpdateTotals();
}

std::int64_t TZEBCompressedBLOBStream::Seek(std::int64_t offset, rtl::TSeekOrigin origin) {
    bool valid = false;
    const std::int64_t base = SeekBase(origin, position_, size_, valid);
    std::int64_t target = 0;
    // An unknown origin or an overflowing target leaves the position unchanged. A negative target
    // becomes 0.
    if (!valid || __builtin_add_overflow(base, offset, &target)) return position_;
    if (target < 0) target = 0;
    if (!Compressed()) {
        std::int64_t base_target = 0;
        if (__builtin_add_overflow(start_position_, target, &base_target)) return position_;
        base_->Seek(base_target, rtl::soBeginning);
        // For a plain BLOB the position follows wherever the base actually landed.
        position_ = base_->Position() - start_position_;
        return position_;
    }
    // No block is touched until the next Read or Write.
    position_ = target;
    return position_;
}

}  // namespace zeb
