#pragma once
// Compression algorithm 3: a PPM coder (context model of order 2-16 with
// secondary escape estimation, driving a carry-less range coder), variant G.
//
// The stored stream is a 4-byte little-endian header word
//   (order - 1) | ((memory in MB - 1) << 4) | (6 << 12)
// followed by the range coder's bytes. The plain length is not stored: the end
// of the data is coded as an escape out of the order-0 context.
//
// Every rule of the model is part of the stored format, the memory accounting
// included: the moment at which the model's memory runs out and the model
// restarts changes the bytes written. The model lives only for one call, so
// calls may run on several threads at once.

#include <cstdint>
#include <memory>

namespace zeb {

inline constexpr std::uint32_t kPPMHeaderSize = 4;
inline constexpr int kPPMMinOrder = 2;
inline constexpr int kPPMMaxOrder = 16;
inline constexpr int kPPMMaxMemoryMB = 256;

// The output space a compression needs: the input size plus a twentieth plus 50.
inline constexpr std::int64_t PPMOutputCapacity(std::int64_t in_size) {
    return in_size + in_size / 20 + 50;
}

// What a call did, for callers that want to watch the model (tests, benches).
struct PPMCodingInfo {
    std::int64_t Restarts = 0;  // model restarts after its memory ran out
};

// Writes the stream of in_size bytes into output (out_capacity bytes) with the
// given model order (2-16) and memory (1-256 MB). Answers the bytes written,
// header included; 0 when the arguments are out of range, the heap cannot be
// taken or the stream would not fit. Never raises.
std::int64_t PPMCompress(const void* input, std::int64_t in_size, void* output,
                         std::int64_t out_capacity, int order, int memory_mb,
                         PPMCodingInfo* info = nullptr) noexcept;

// Decodes a stream into output, which holds expected_size bytes. Answers the
// bytes produced; 0 for a header not of variant G, a heap that cannot be taken,
// a stream that would produce more than expected_size bytes, or any damage that
// makes the model inconsistent. Never raises.
std::int64_t PPMDecompress(const void* input, std::int64_t in_size, void* output,
                           std::int64_t expected_size, PPMCodingInfo* info = nullptr) noexcept;

// The same into a buffer of its own that grows (doubling) with the bytes the
// stream produces, never beyond expected_size: a damaged expected size costs
// no memory the stream does not fill. output may end larger than the bytes
// produced; on failure it is empty.
std::int64_t PPMDecompress(const void* input, std::int64_t in_size,
                           std::unique_ptr<std::uint8_t[]>& output, std::int64_t expected_size,
                           PPMCodingInfo* info = nullptr) noexcept;

}  // namespace zeb
