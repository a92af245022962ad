#include "engine/core/compression.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "engine/core/ppm_coder.h"

namespace zeb {
namespace {

// zlib and bzip2 count in unsigned int; larger buffers are fed in pieces.
constexpr std::int64_t kChunk = UINT_MAX;

unsigned int Piece(std::int64_t remaining) {
    return static_cast<unsigned int>(std::min<std::int64_t>(remaining, kChunk));
}

std::unique_ptr<std::uint8_t[]> NewBuffer(std::int64_t size) {
    return std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
}

// The output cut to its length: callers get a buffer holding exactly the stream.
std::unique_ptr<std::uint8_t[]> Exact(const std::uint8_t* data, std::int64_t size) {
    auto out = NewBuffer(size);
    std::memcpy(out.get(), data, static_cast<std::size_t>(size));
    return out;
}

// Ends a library stream on every way out, exceptions included.
template <typename Stream, int (*End)(Stream*)>
struct StreamEnd {
    Stream* stream;
    ~StreamEnd() { End(stream); }
};

// Output of a library coder, grown (doubling) as the output needs, never
// beyond a limit. A decoder's expected size may come from a damaged header, so
// it takes memory as the output grows, never for the whole claim at once, and
// stops at expected + 1 bytes: filling the extra byte proves that the stream
// holds more than expected, which then fails.
class OutputBuffer {
  public:
    OutputBuffer(std::int64_t first_capacity, std::int64_t limit)
        : limit_(limit),
          capacity_(std::min(first_capacity, limit)),
          buffer_(NewBuffer(capacity_)) {}
    // A decoder's buffer: a first guess from the input size, up to expected + 1.
    static OutputBuffer ForDecoder(std::int64_t in_size, std::int64_t expected) {
        constexpr std::int64_t kFirst = 1 << 16;
        const std::int64_t limit = expected + 1;
        const std::int64_t guess = in_size > limit / 4 ? limit : in_size * 4;
        return OutputBuffer(std::max(guess, kFirst), limit);
    }
    // Grows a full buffer while it is below the limit.
    void MakeRoom(std::int64_t used) {
        if (used < capacity_ || capacity_ == limit_) return;
        const std::int64_t grown = capacity_ > limit_ / 2 ? limit_ : capacity_ * 2;
        auto bigger = NewBuffer(grown);
        std::memcpy(bigger.get(), buffer_.get(), static_cast<std::size_t>(used));
        buffer_ = std::move(bigger);
        capacity_ = grown;
    }
    std::uint8_t* At(std::int64_t used) const { return buffer_.get() + used; }
    std::int64_t Room(std::int64_t used) const { return capacity_ - used; }
    std::unique_ptr<std::uint8_t[]> Release() { return std::move(buffer_); }

  private:
    std::int64_t limit_;
    std::int64_t capacity_;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

// Compressed output has no size of its own to trust or fear.
constexpr std::int64_t kNoLimit = INT64_MAX / 2;

// One deflate stream per thread, kept between calls and reset for each:
// setting one up takes about 270 KB, which the heap hands back and the system
// maps and faults in again when many small buffers are compressed one after
// another (a compaction stores every table's definition anew).
class KeptDeflateStream {
  public:
    ~KeptDeflateStream() {
        if (ready_) deflateEnd(&stream_);
    }
    // The stream for the level, reset; nullptr when zlib cannot set one up.
    z_stream* For(int level) {
        if (ready_ && level_ == level && deflateReset(&stream_) == Z_OK) return &stream_;
        if (ready_) deflateEnd(&stream_);
        ready_ = false;
        stream_ = z_stream{};
        if (deflateInit(&stream_, level) != Z_OK) return nullptr;
        ready_ = true;
        level_ = level;
        return &stream_;
    }
    // After a failure the stream's state is not trusted again.
    void Drop() {
        if (ready_) deflateEnd(&stream_);
        ready_ = false;
    }

  private:
    z_stream stream_{};
    bool ready_ = false;
    int level_ = 0;
};

std::int64_t ZlibCompress(int level, const std::uint8_t* in, std::int64_t in_size,
                          std::unique_ptr<std::uint8_t[]>& out) {
    thread_local KeptDeflateStream kept;
    z_stream* stream = kept.For(level);
    if (stream == nullptr) return 0;
    z_stream& zs = *stream;
    // Anything but a finished stream (an error, an exception) leaves it out.
    bool finished = false;
    struct DropUnlessFinished {
        KeptDeflateStream& kept;
        const bool& finished;
        ~DropUnlessFinished() {
            if (!finished) kept.Drop();
        }
    } drop{kept, finished};
    // deflateBound is enough for one pass; the loop still copes with more.
    OutputBuffer buffer(
        static_cast<std::int64_t>(deflateBound(&zs, static_cast<uLong>(in_size))) + 64, kNoLimit);
    std::int64_t in_done = 0;
    std::int64_t out_done = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        buffer.MakeRoom(out_done);
        zs.next_in = const_cast<Bytef*>(in + in_done);
        zs.avail_in = Piece(in_size - in_done);
        zs.next_out = buffer.At(out_done);
        zs.avail_out = Piece(buffer.Room(out_done));
        const unsigned int avail_in = zs.avail_in;
        const unsigned int avail_out = zs.avail_out;
        const bool last = in_size - in_done <= kChunk;
        rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
        in_done += avail_in - zs.avail_in;
        out_done += avail_out - zs.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return 0;
    }
    // The output refers to nothing of the stream's: it is kept for the next call.
    zs.next_in = nullptr;
    zs.next_out = nullptr;
    out = Exact(buffer.At(0), out_done);
    finished = true;
    return out_done;
}

std::int64_t BzipCompress(int level, const std::uint8_t* in, std::int64_t in_size,
                          std::unique_ptr<std::uint8_t[]>& out) {
    bz_stream bs{};
    if (BZ2_bzCompressInit(&bs, level, 0, 0) != BZ_OK) return 0;
    StreamEnd<bz_stream, BZ2_bzCompressEnd> end{&bs};
    OutputBuffer buffer(in_size + in_size / 100 + 600, kNoLimit);
    std::int64_t in_done = 0;
    std::int64_t out_done = 0;
    int rc = BZ_RUN_OK;
    while (rc != BZ_STREAM_END) {
        buffer.MakeRoom(out_done);
        bs.next_in = const_cast<char*>(reinterpret_cast<const char*>(in + in_done));
        bs.avail_in = Piece(in_size - in_done);
        bs.next_out = reinterpret_cast<char*>(buffer.At(out_done));
        bs.avail_out = Piece(buffer.Room(out_done));
        const unsigned int avail_in = bs.avail_in;
        const unsigned int avail_out = bs.avail_out;
        const bool last = in_size - in_done <= kChunk;
        rc = BZ2_bzCompress(&bs, last ? BZ_FINISH : BZ_RUN);
        in_done += avail_in - bs.avail_in;
        out_done += avail_out - bs.avail_out;
        if (rc != BZ_RUN_OK && rc != BZ_FINISH_OK && rc != BZ_STREAM_END) return 0;
    }
    out = Exact(buffer.At(0), out_done);
    return out_done;
}

std::int64_t PPMCompressBuffer(int level, const std::uint8_t* in, std::int64_t in_size,
                               std::unique_ptr<std::uint8_t[]>& out) {
    const std::int64_t capacity = PPMOutputCapacity(in_size);
    auto buffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(capacity));
    std::int64_t n = PPMCompress(in, in_size, buffer.get(), capacity, PPMModelOrders[level],
                                 PPMModelMemory[level]);
    if (n <= 0) return 0;
    out = Exact(buffer.get(), n);
    return n;
}

std::int64_t ZlibDecompress(const std::uint8_t* in, std::int64_t in_size, std::int64_t expected,
                            std::unique_ptr<std::uint8_t[]>& out) {
    OutputBuffer buffer = OutputBuffer::ForDecoder(in_size, expected);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return 0;
    StreamEnd<z_stream, inflateEnd> end{&zs};
    std::int64_t in_done = 0;
    std::int64_t out_done = 0;
    for (;;) {
        buffer.MakeRoom(out_done);
        zs.next_in = const_cast<Bytef*>(in + in_done);
        zs.avail_in = Piece(in_size - in_done);
        zs.next_out = buffer.At(out_done);
        zs.avail_out = Piece(buffer.Room(out_done));
        const unsigned int avail_in = zs.avail_in;
        const unsigned int avail_out = zs.avail_out;
        int rc = inflate(&zs, Z_NO_FLUSH);
        in_done += avail_in - zs.avail_in;
        out_done += avail_out - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        const bool progress = avail_in != zs.avail_in || avail_out != zs.avail_out;
        // Damaged, truncated (no input left) or longer than expected.
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || !progress || out_done > expected) return 0;
    }
    if (out_done > expected) return 0;
    out = buffer.Release();
    return out_done;
}

std::int64_t BzipDecompress(const std::uint8_t* in, std::int64_t in_size, std::int64_t expected,
                            std::unique_ptr<std::uint8_t[]>& out) {
    OutputBuffer buffer = OutputBuffer::ForDecoder(in_size, expected);
    bz_stream bs{};
    if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK) return 0;
    StreamEnd<bz_stream, BZ2_bzDecompressEnd> end{&bs};
    std::int64_t in_done = 0;
    std::int64_t out_done = 0;
    for (;;) {
        buffer.MakeRoom(out_done);
        bs.next_in = const_cast<char*>(reinterpret_cast<const char*>(in + in_done));
        bs.avail_in = Piece(in_size - in_done);
        bs.next_out = reinterpret_cast<char*>(buffer.At(out_done));
        bs.avail_out = Piece(buffer.Room(out_done));
        const unsigned int avail_in = bs.avail_in;
        const unsigned int avail_out = bs.avail_out;
        int rc = BZ2_bzDecompress(&bs);
        in_done += avail_in - bs.avail_in;
        out_done += avail_out - bs.avail_out;
        if (rc == BZ_STREAM_END) break;
        const bool progress = avail_in != bs.avail_in || avail_out != bs.avail_out;
        if (rc != BZ_OK || !progress || out_done > expected) return 0;
    }
    if (out_done > expected) return 0;
    out = buffer.Release();
    return out_done;
}

std::int64_t PPMDecompressBuffer(const std::uint8_t* in, std::int64_t in_size,
                                 std::int64_t expected, std::unique_ptr<std::uint8_t[]>& out) {
    std::unique_ptr<std::uint8_t[]> buffer;
    std::int64_t n = PPMDecompress(in, in_size, buffer, expected);
    if (n <= 0) return 0;
    out = std::move(buffer);
    return n;
}

}  // namespace

TZEBCompressionAlgorithm GetCompressionAlgorithmByName(std::string_view name) {
    std::string upper(name);
    for (char& ch : upper) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    for (int i = 0; i < kCompressionAlgorithmCount; ++i) {
        if (CompressionAlgorithmNames[i] == upper) return static_cast<TZEBCompressionAlgorithm>(i);
    }
    return TZEBCompressionAlgorithm::None;
}

bool CompressBuffer(TZEBCompressionAlgorithm algorithm, std::uint8_t level, const void* in_buffer,
                    std::int64_t in_size, std::unique_ptr<std::uint8_t[]>& out_buffer,
                    std::int64_t& out_size) noexcept {
    out_size = 0;
    out_buffer.reset();
    const auto* in = static_cast<const std::uint8_t*>(in_buffer);
    // Blocks are stored with 32-bit sizes, so larger inputs are never asked for.
    if (in == nullptr || in_size <= 0 || in_size > static_cast<std::int64_t>(UINT32_MAX))
        return false;
    try {
        switch (algorithm) {
            case TZEBCompressionAlgorithm::ZLIB:
                if (level > 9) return false;
                out_size = ZlibCompress(level, in, in_size, out_buffer);
                break;
            case TZEBCompressionAlgorithm::BZIP:
                if (level < 1 || level > 9) return false;
                out_size = BzipCompress(level, in, in_size, out_buffer);
                break;
            case TZEBCompressionAlgorithm::PPM:
                if (level < 1 || level > 9) return false;
                out_size = PPMCompressBuffer(level, in, in_size, out_buffer);
                break;
            default:
                return false;
        }
    } catch (...) {
        out_size = 0;
    }
    if (out_size <= 0) {
        out_size = 0;
        out_buffer.reset();
        return false;
    }
    return true;
}

bool DecompressBuffer(TZEBCompressionAlgorithm algorithm, const void* in_buffer,
                      std::int64_t in_size, std::int64_t& out_size,
                      std::unique_ptr<std::uint8_t[]>& out_buffer) noexcept {
    const std::int64_t expected = out_size;
    out_size = 0;
    out_buffer.reset();
    const auto* in = static_cast<const std::uint8_t*>(in_buffer);
    if (in == nullptr || in_size <= 0 || expected <= 0 ||
        expected > static_cast<std::int64_t>(UINT32_MAX)) {
        return false;
    }
    try {
        switch (algorithm) {
            case TZEBCompressionAlgorithm::ZLIB:
                out_size = ZlibDecompress(in, in_size, expected, out_buffer);
                break;
            case TZEBCompressionAlgorithm::BZIP:
                out_size = BzipDecompress(in, in_size, expected, out_buffer);
                break;
            case TZEBCompressionAlgorithm::PPM:
                out_size = PPMDecompressBuffer(in, in_size, expected, out_buffer);
                break;
            default:
                return false;
        }
    } catch (...) {
        out_size = 0;
    }
    if (out_size <= 0) {
        out_size = 0;
        out_buffer.reset();
        return false;
    }
    return true;
}

std::uint32_t CRC32(std::uint32_t crc, const void* buffer, std::int64_t size) noexcept {
    if (buffer == nullptr || size <= 0) return crc;
    // zlib inverts on entry and exit; inverting around it leaves the plain
    // register arithmetic the engine stores.
    const uLong r = crc32_z(static_cast<uLong>(~crc), static_cast<const Bytef*>(buffer),
                            static_cast<z_size_t>(size));
    return ~static_cast<std::uint32_t>(r);
}

}  // namespace zeb
