#pragma once
// Compression of buffers by algorithm number, the level tables, and the
// engine's CRC32.
//
// The stored bytes of algorithms 1 and 2 are exactly zlib's and bzip2's
// streams, with no framing of ours; a PPM stream carries only its coder's
// 4-byte header. The plain length is never stored inside: callers keep it and
// pass it back as the expected size.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace zeb {

// One byte, stored in field definitions, BLOB descriptors and internal-file
// headers. A byte read from a file may hold any value; the calls below reject
// values above 3.
enum class TZEBCompressionAlgorithm : std::uint8_t {
    None = 0,
    ZLIB = 1,
    BZIP = 2,
    PPM = 3,
};

constexpr int kCompressionAlgorithmCount = 4;

inline constexpr std::array<std::string_view, kCompressionAlgorithmCount>
    CompressionAlgorithmNames = {"NONE", "ZLIB", "BZIP", "PPM"};

// PPM model order and memory (MB) of levels 1-9 (index 0 unused).
inline constexpr std::array<std::uint8_t, 10> PPMModelOrders = {0, 2, 3, 4, 5, 7, 8, 10, 13, 16};
inline constexpr std::array<std::uint8_t, 10> PPMModelMemory = {0,  2,  3,  7,   16,
                                                                22, 25, 40, 100, 100};

// The algorithm whose name equals name in any letter case; None when there is none.
TZEBCompressionAlgorithm GetCompressionAlgorithmByName(std::string_view name);

// Compresses in_size bytes at the level (0-9; zlib takes 0 as its stored mode,
// bzip2 and PPM take 1-9 only). On success out_buffer holds exactly out_size
// compressed bytes. Answers false, with out_size 0 and no buffer, for
// algorithm None or above 3, in_size 0 (or negative, or above 4 GiB - 1), a
// level the algorithm does not take, or any failure inside. Never raises.
bool CompressBuffer(TZEBCompressionAlgorithm algorithm, std::uint8_t level, const void* in_buffer,
                    std::int64_t in_size, std::unique_ptr<std::uint8_t[]>& out_buffer,
                    std::int64_t& out_size) noexcept;

// Decompresses one stream. out_size comes in as the expected plain size and
// leaves as the size produced; the output never grows beyond the expected size,
// so a damaged stream cannot make it balloon: a stream that would produce more
// fails. Answers true when out_size > 0 afterwards; on failure out_size is 0
// and there is no buffer. Never raises.
bool DecompressBuffer(TZEBCompressionAlgorithm algorithm, const void* in_buffer,
                      std::int64_t in_size, std::int64_t& out_size,
                      std::unique_ptr<std::uint8_t[]>& out_buffer) noexcept;

// The reflected CRC-32 (polynomial 0xEDB88320) continued from crc, with no
// inversion at either end: the engine starts from 0, so "abc" gives 0xCA6598D0
// (the usual CRC-32 is ~CRC32(~0, ...)). A missing buffer or size <= 0 answers
// crc unchanged.
std::uint32_t CRC32(std::uint32_t crc, const void* buffer, std::int64_t size) noexcept;

}  // namespace zeb
