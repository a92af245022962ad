#pragma once
// The stream every BLOB value is read and written through. It shows the
// BLOB's plain bytes and keeps them in a base stream, either as they are
// (algorithm None) or as a chain of separately compressed blocks:
//
//   block 0, block 1, ... block N-1, each = 20-byte header + compressed bytes
//   header: compressed size u32, uncompressed size u32, CRC32 u32 (of the
//           plain bytes, from 0), block length i64 (= compressed size + 20)
//
// Every block but the last holds exactly block-size plain bytes. A compressed
// BLOB is written only at its end: appending rewrites the last block when it
// is partial and adds new ones; a Write inside the BLOB writes nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/compression.h"
#include "engine/core/zeb_stream.h"

namespace zeb {

inline constexpr std::int32_t DefaultBLOBBlockSize = 102400;
// Largest BLOB block: every Read and Write handles one whole block in memory
// (twice, plain and compressed), so a block size read from a damaged
// definition or descriptor must not reach gigabytes. Ten times the largest
// default block (1.5 MiB at modes 7-9).
inline constexpr std::int32_t kMaxBLOBBlockSize = 16 * 1024 * 1024;

// Plain bytes per block for a new BLOB whose descriptor has block size 0.
std::uint32_t GetBLOBBlockSize(std::uint8_t compression_mode);

struct TZEBCompressedStreamBlockHeader {
    static constexpr std::int32_t kStoredSize = 20;

    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint32_t Crc32 = 0;
    std::int64_t BlockLength = 0;

    void Store(void* destination) const;
    static TZEBCompressedStreamBlockHeader Load(const void* source);
};

// What the stream is opened with and keeps current (block count and
// uncompressed size). Stored form: 32 bytes.
struct TZEBCompressedBLOBDescriptor {
    static constexpr std::int32_t kStoredSize = 32;

    std::uint32_t BlockSize = 0;
    std::int64_t BlockCount = 0;
    std::int64_t UncompressedSize = 0;
    std::int64_t StartPosition = 0;
    TZEBCompressionAlgorithm CompressionAlgorithm = TZEBCompressionAlgorithm::None;
    std::uint8_t CompressionMode = 0;

    void Store(void* destination) const;
    static TZEBCompressedBLOBDescriptor Load(const void* source);
};

class TZEBCompressedBLOBStream : public TZEBStream {
  public:
    // base is borrowed and must outlive the stream. new_blob: the field had no
    // stored value. Raises kBlobStartPositionNotSet when the base cannot be positioned at the
    // start, kBlobStreamTooSmallOnOpen when an uncompressed BLOB's base is too short, and the
    // loading errors 10080, 10082, 10083 (short or broken chain) and kBlobBlockNotDecompressed /
    // kBlobBlockSizeMismatch (a block header whose sizes do not fit the block size);
    // kBlobBlockSizeTooLarge "Invalid BLOB block size = %d. Should be at most %d" for a compressed
    // BLOB whose block size is above kMaxBLOBBlockSize.
    TZEBCompressedBLOBStream(rtl::TStream& base, bool tolerate_short_data, bool new_blob,
                             const TZEBCompressedBLOBDescriptor& descriptor);
    ~TZEBCompressedBLOBStream() override = default;

    std::int64_t GetSize() override { return size_; }
    void SetSize(std::int64_t new_size) override;
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;

    std::int64_t GetBaseStreamSize() { return base_->Size(); }
    const TZEBCompressedBLOBDescriptor& Descriptor() const { return descriptor_; }
    // Sum of the blocks' compressed sizes, headers not counted.
    std::int64_t CompressedSize() const { return compressed_size_; }
    // (1 - compressed / uncompressed) x 100; 0 when uncompressed or empty.
    double CompressionRatio() const { return compression_ratio_; }

  private:
    struct BlockEntry {
        TZEBCompressedStreamBlockHeader header;
        std::int64_t position = 0;
    };

    bool Compressed() const { return algorithm_ != TZEBCompressionAlgorithm::None; }
    void LoadBlockIndex(std::int64_t block_count);
    void CheckHeader(const TZEBCompressedStreamBlockHeader& header, bool last) const;
    // Compresses n plain bytes into entry k (header sizes and CRC); the
    // compressed bytes are returned.
    std::unique_ptr<std::uint8_t[]> CompressBlock(const std::uint8_t* data, std::int64_t n,
                                                  BlockEntry& entry);
    void WriteBlock(std::size_t k, const std::uint8_t* data, std::int64_t n);
    void WriteCompressedBlock(const BlockEntry& entry, const std::uint8_t* compressed,
                              std::int32_t header_code, std::int32_t data_code, bool plain_message);
    // The plain bytes of block k, exactly its uncompressed size.
    std::unique_ptr<std::uint8_t[]> DecompressBlock(std::size_t k);
    void UpdateTotals();

    rtl::TStream* base_;
    bool tolerate_short_data_;
    std::vector<BlockEntry> index_;
    std::int64_t size_ = 0;
    std::int64_t compressed_size_ = 0;
    std::int64_t start_position_ = 0;
    std::int64_t current_block_ = 0;
    std::int64_t position_ = 0;
    std::uint32_t block_size_ = 0;
    std::uint8_t mode_ = 0;
    TZEBCompressionAlgorithm algorithm_ = TZEBCompressionAlgorithm::None;
    double compression_ratio_ = 0;
    TZEBCompressedBLOBDescriptor descriptor_;
};

}  // namespace zeb
