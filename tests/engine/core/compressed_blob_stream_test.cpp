/*
 * Checks TZEBCompressedBLOBStream, a stream over a base stream that holds a BLOB as a chain of
 * blocks. Each block is a 20-byte header followed by its compressed bytes, and a descriptor gives
 * block size, block count, plain size, start position, algorithm and mode. Tests write new BLOBs
 * in pieces, keep only the descriptor fields the storage layers keep, reopen over the same base
 * bytes and read back. They also check the stored byte layouts, appending, truncation, growth, and
 * the uncompressed form. Damaged or cut chains are fed in to check which engine error code each
 * raises and that sizes claimed by headers do not drive large allocations.
 */
#include "engine/core/compressed_blob_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/zeb_exception.h"
#include "tests/engine/core/compression_test_inputs.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/allocation_watch.h"
#include "tests/support/platform/temp_dir.h"

namespace zeb {
namespace compressed_blob_stream_test {

using namespace compression_test_inputs;
using Bytes = std::vector<std::uint8_t>;
using Alg = TZEBCompressionAlgorithm;
using Descriptor = TZEBCompressedBLOBDescriptor;
using Header = TZEBCompressedStreamBlockHeader;

// BlockCount and UncompressedSize keep their defaults. A block size of 0 lets a new BLOB take the
// size of its mode, as the block-size test shows.
Descriptor NewDescriptor(Alg alg, int mode, std::uint32_t block_size, std::int64_t start = 0) {
    Descriptor d;
    d.BlockSize = block_size;
    d.CompressionAlgorithm = alg;
    d.CompressionMode = static_cast<std::uint8_t>(mode);
    d.StartPosition = start;
    return d;
}

// What the storage layers keep of a BLOB: block count and size with the
// stored bytes; block size, algorithm and mode come from the field.
Descriptor Stored(const TZEBCompressedBLOBStream& blob) {
    // Only the kept fields are copied into a fresh descriptor, so a reopened stream cannot depend
    // on anything else a live stream had in its descriptor.
    Descriptor d = blob.Descriptor();
    Descriptor kept =
        NewDescriptor(d.CompressionAlgorithm, d.CompressionMode, d.BlockSize, d.StartPosition);
    kept.BlockCount = d.BlockCount;
    kept.UncompressedSize = d.UncompressedSize;
    return kept;
}

// Reads the whole base and restores its position afterwards, so a stream still open over the base
// finds it where it was. The size has to fit a 32-bit read count.
Bytes BaseBytes(rtl::TStream& base) {
    Bytes out(static_cast<std::size_t>(base.Size()));
    const std::int64_t position = base.Position();
    base.SetPosition(0);
    if (!out.empty()) base.Read(out.data(), static_cast<std::int32_t>(out.size()));
    base.SetPosition(position);
    return out;
}

// Truncates before writing, so shorter contents leave no old bytes behind, and leaves the position
// at 0.
void SetBaseBytes(rtl::TStream& base, const Bytes& bytes) {
    base.SetSize(0);
    base.SetPosition(0);
    if (!bytes.empty()) base.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    base.SetPosition(0);
}

// The default piece reads these test sizes in one call. Each read must return the full count, and
// the loop stops on a read of 0 or less instead of looping forever.
Bytes ReadBlob(TZEBCompressedBLOBStream& blob, std::int32_t piece = 1 << 30) {
    Bytes out(static_cast<std::size_t>(blob.Size()));
    blob.SetPosition(0);
    std::size_t done = 0;
    while (done < out.size()) {
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(piece, out.size() - done));
        const std::int32_t read = blob.Read(out.data() + done, n);
        EXPECT_EQ(read, n);
        if (read <= 0) break;
        done += static_cast<std::size_t>(read);
    }
    return out;
}

// A piece larger than the data gives a single write. The loop does not run at all for empty data.
void WriteBlob(TZEBCompressedBLOBStream& blob, const Bytes& data, std::size_t piece) {
    for (std::size_t done = 0; done < data.size(); done += piece) {
        const auto n = static_cast<std::int32_t>(std::min(piece, data.size() - done));
        ASSERT_EQ(blob.Write(data.data() + done, n), n);
    }
}

using testing_support::EngineErrorCode;

// Stored headers of a chain, read from the base as the loader does.
std::vector<std::pair<Header, std::int64_t>> Chain(const Bytes& base, std::int64_t start,
                                                   std::int64_t count) {
    // Walks the chain as the loader does, moving forward by BlockLength, which covers the 20-byte
    // header and the compressed bytes. The caller gives the count, usually the descriptor's block
    // count.
    std::vector<std::pair<Header, std::int64_t>> chain;
    std::int64_t position = start;
    for (std::int64_t i = 0; i < count; ++i) {
        Header h = Header::Load(base.data() + position);
        chain.emplace_back(h, position);
        position += h.BlockLength;
    }
    return chain;
}

TEST(CompressedBLOBStream, StoredFormsAreLittleEndian) {
    // Four distinct multi-byte values show each field's offset and byte order: 32-bit fields at 0,
    // 4 and 8, and the 64-bit BlockLength at 12, each low byte first.
    Header h{0x11223344, 0x55667788, 0x99AABBCC, 0x0102030405060708};
    std::uint8_t raw[20];
    h.Store(raw);
    const std::uint8_t expected_header[20] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66,
                                              0x55, 0xCC, 0xBB, 0xAA, 0x99, 0x08, 0x07,
                                              0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(Bytes(raw, raw + 20), Bytes(expected_header, expected_header + 20));
    const Header back = Header::Load(raw);
    EXPECT_EQ(back.CompressedSize, h.CompressedSize);
    EXPECT_EQ(back.BlockLength, h.BlockLength);

    // A start position above 32 bits checks that the 64-bit field is stored whole.
    Descriptor d = NewDescriptor(Alg::PPM, 7, 1572864, 0x100000000LL);
    d.BlockCount = 3;
    d.UncompressedSize = 4000000;
    std::uint8_t stored[32];
    // The 0xEE fill shows that bytes 30 and 31 are written as zeros rather than left as they were.
    std::memset(stored, 0xEE, sizeof stored);
    d.Store(stored);
    EXPECT_EQ(LoadU32(stored), 1572864u);
    EXPECT_EQ(LoadI64(stored + 4), 3);
    EXPECT_EQ(LoadI64(stored + 12), 4000000);
    EXPECT_EQ(LoadI64(stored + 20), 0x100000000LL);
    EXPECT_EQ(stored[28], 3);
    EXPECT_EQ(stored[29], 7);
    EXPECT_EQ(LoadU16(stored + 30), 0);
    const Descriptor loaded = Descriptor::Load(stored);
    EXPECT_EQ(loaded.StartPosition, d.StartPosition);
    EXPECT_EQ(loaded.CompressionAlgorithm, Alg::PPM);
}

TEST(CompressedBLOBStream, NewBlobTakesTheBlockSizeOfItsMode) {
    // Pairs of mode and the block size a new BLOB takes when its descriptor gives block size 0.
    // CopyBlockSize follows the same size.
    const std::pair<int, std::uint32_t> cases[] = {{0, 102400},  {1, 524288},  {3, 524288},
                                                   {4, 1048576}, {5, 1048576}, {6, 1048576},
                                                   {7, 1572864}, {9, 1572864}};
    for (const auto& [mode, size] : cases) {
        EXPECT_EQ(GetBLOBBlockSize(static_cast<std::uint8_t>(mode)), size);
        TZEBTemporaryStream base(true);
        TZEBCompressedBLOBStream blob(base, false, true, NewDescriptor(Alg::ZLIB, mode, 0));
        EXPECT_EQ(blob.Descriptor().BlockSize, size) << mode;
        EXPECT_EQ(blob.CopyBlockSize(), static_cast<std::int32_t>(size)) << mode;
    }
}

// Writes data into a new BLOB over base in pieces, checks it, and answers what
// the storage layers would keep.
Descriptor WriteNewBlob(rtl::TStream& base, Alg alg, int level, std::uint32_t block_size,
                        const Bytes& data, std::size_t piece) {
    TZEBCompressedBLOBStream blob(base, false, true, NewDescriptor(alg, level, block_size));
    WriteBlob(blob, data, piece);
    EXPECT_EQ(blob.Size(), static_cast<std::int64_t>(data.size()));
    // The block count is the size divided by the block size, rounded up: 3 * 4096 + 7 bytes make 4
    // blocks, and 0 bytes make none.
    EXPECT_EQ(blob.Descriptor().BlockCount,
              static_cast<std::int64_t>((data.size() + block_size - 1) / block_size));
    return Stored(blob);
}

// Every algorithm and level with sizes around the block boundaries, read back
// through a stream opened over the stored bytes.
TEST(CompressedBLOBStream, RoundTripsAroundBlockBoundariesAtEveryLevel) {
    constexpr std::uint32_t kBlock = 4096;
    const std::size_t sizes[] = {0, 1, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 7};
    const Bytes source = MeasurementText(3 * kBlock + 7);
    for (Alg alg : {Alg::ZLIB, Alg::BZIP, Alg::PPM}) {
        // ZLIB is tried from level 0 and the others from level 1, since bzip2 takes no level 0
        // (see the test expecting 10085).
        for (int level = alg == Alg::ZLIB ? 0 : 1; level <= 9; ++level) {
            for (std::size_t size : sizes) {
                SCOPED_TRACE(testing::Message()
                             << "alg " << int(alg) << " level " << level << " size " << size);
                const Bytes data(source.begin(),
                                 source.begin() + static_cast<std::ptrdiff_t>(size));
                TZEBTemporaryStream base(true);
                const Descriptor stored =
                    WriteNewBlob(base, alg, level, kBlock, data, data.size() + 1);
                // The reopened stream gets nothing from the writer but the base bytes and the kept
                // descriptor.
                base.SetPosition(0);
                TZEBCompressedBLOBStream reopened(base, false, false, stored);
                EXPECT_EQ(reopened.Size(), static_cast<std::int64_t>(size));
                EXPECT_EQ(ReadBlob(reopened), data);
            }
        }
    }
}

// Small writes append to a partial last block again and again; small reads
// cross block boundaries.
TEST(CompressedBLOBStream, RoundTripsInSmallPiecesAcrossBlockBoundaries) {
    constexpr std::uint32_t kBlock = 4096;
    const Bytes data = MeasurementText(3 * kBlock + 7);
    for (Alg alg : {Alg::ZLIB, Alg::BZIP, Alg::PPM}) {
        SCOPED_TRACE(int(alg));
        TZEBTemporaryStream base(true);
        // Pieces of 1000 do not line up with 4096, so most writes append to a partial last block
        // that must be rewritten.
        const Descriptor stored = WriteNewBlob(base, alg, 2, kBlock, data, 1000);
        base.SetPosition(0);
        TZEBCompressedBLOBStream reopened(base, false, false, stored);
        EXPECT_EQ(ReadBlob(reopened, 777), data);
        // The position may be set anywhere before reading.
        Bytes piece(300);
        // The read from 3996 to 4296 crosses the end of block 0.
        reopened.SetPosition(kBlock - 100);
        EXPECT_EQ(reopened.Read(piece.data(), 300), 300);
        EXPECT_EQ(piece, Bytes(data.begin() + kBlock - 100, data.begin() + kBlock + 200));
        EXPECT_EQ(reopened.Position(), kBlock + 200);
    }
}

TEST(CompressedBLOBStream, AppendingRewritesOnlyTheLastBlock) {
    // 1048577 bytes in blocks of 1048576: two blocks of 1048576 and 1 bytes.
    const Bytes data = MeasurementText(1048577 + 10);
    TZEBTemporaryStream base(true);
    TZEBCompressedBLOBStream blob(base, false, true, NewDescriptor(Alg::ZLIB, 1, 1048576));
    ASSERT_EQ(blob.Write(data.data(), 1048577), 1048577);
    ASSERT_EQ(blob.Descriptor().BlockCount, 2);
    const Bytes before = BaseBytes(base);
    // The headers before the append fix where block 1 starts and how much it holds.
    auto chain = Chain(before, 0, 2);
    EXPECT_EQ(chain[0].first.UncompressedSize, 1048576u);
    EXPECT_EQ(chain[1].first.UncompressedSize, 1u);

    // Ten more bytes grow block 1 from 1 to 11 plain bytes. Everything before block 1 must stay
    // byte for byte, and block 1 must start where it did.
    ASSERT_EQ(blob.Write(data.data() + 1048577, 10), 10);
    const Bytes after = BaseBytes(base);
    EXPECT_EQ(blob.Descriptor().BlockCount, 2);
    EXPECT_EQ(blob.Size(), 1048587);
    const auto second = static_cast<std::size_t>(chain[1].second);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + second),
              Bytes(before.begin(), before.begin() + second));
    chain = Chain(after, 0, 2);
    EXPECT_EQ(chain[1].second, static_cast<std::int64_t>(second));
    EXPECT_EQ(chain[1].first.UncompressedSize, 11u);
    EXPECT_EQ(ReadBlob(blob), data);
}

TEST(CompressedBLOBStream, WriteInsideTheBlobWritesNothing) {
    const Bytes data = MeasurementText(5000);
    TZEBTemporaryStream base(true);
    TZEBCompressedBLOBStream blob(base, false, true, NewDescriptor(Alg::BZIP, 3, 1024));
    WriteBlob(blob, data, data.size());
    const Bytes before = BaseBytes(base);
    blob.SetPosition(4999);
    // Any write that starts before the end writes nothing and returns 0, even one that would run
    // past the end, and the base is left unchanged.
    EXPECT_EQ(blob.Write(data.data(), 10), 0);
    blob.SetPosition(0);
    EXPECT_EQ(blob.Write(data.data(), 1), 0);
    EXPECT_EQ(BaseBytes(base), before);
    EXPECT_EQ(blob.Size(), 5000);
    EXPECT_EQ(ReadBlob(blob), data);
}

TEST(CompressedBLOBStream, SeekPastTheEndThenWriteLeavesZeros) {
    const Bytes data = MeasurementText(100);
    for (Alg alg : {Alg::None, Alg::ZLIB, Alg::PPM}) {
        TZEBTemporaryStream base(true);
        TZEBCompressedBLOBStream blob(base, false, true, NewDescriptor(alg, 2, 1000));
        WriteBlob(blob, data, data.size());
        // Seeking 5000 past the end of 100 bytes gives 5100. The next write fills the gap with
        // zeros, for the uncompressed form as well.
        EXPECT_EQ(blob.Seek(5000, rtl::soEnd), 5100);
        const std::uint8_t one = 0xA5;
        EXPECT_EQ(blob.Write(&one, 1), 1);
        EXPECT_EQ(blob.Size(), 5101);
        Bytes expected = data;
        expected.resize(5100, 0);
        expected.push_back(one);
        EXPECT_EQ(ReadBlob(blob, 333), expected) << int(alg);
        // A seek before the start stops at 0.
        EXPECT_EQ(blob.Seek(-10, rtl::soBeginning), 0);
    }
}

TEST(CompressedBLOBStream, TruncationDropsWholeBlocksOrRewritesTheLastKeptOne) {
    const Bytes data = MeasurementText(5000);
    TZEBTemporaryStream base(true);
    // The stream is held by pointer so it can be destroyed before the same base is reopened.
    auto blob = std::make_unique<TZEBCompressedBLOBStream>(base, false, true,
                                                           NewDescriptor(Alg::PPM, 4, 1000));
    WriteBlob(*blob, data, data.size());
    ASSERT_EQ(blob->Descriptor().BlockCount, 5);
    const Bytes before = BaseBytes(base);

    // The position lies past the new size and moves back to it. Cutting at 3000 drops blocks 3 and
    // 4 whole, so the base bytes stay as they were.
    blob->SetPosition(4500);
    blob->SetSize(3000);  // a multiple of the block size: nothing is rewritten
    EXPECT_EQ(BaseBytes(base), before);
    EXPECT_EQ(blob->Descriptor().BlockCount, 3);
    EXPECT_EQ(blob->Position(), 3000);

    // Cutting at 2500 falls inside block 2 (bytes 2000 to 2999), so that block is rewritten with
    // 500 bytes and the base ends right after it.
    blob->SetSize(2500);  // block 2 keeps 500 bytes and is written again
    EXPECT_EQ(blob->Descriptor().BlockCount, 3);
    const Bytes after = BaseBytes(base);
    const auto chain = Chain(after, 0, 3);
    EXPECT_EQ(chain[2].first.UncompressedSize, 500u);
    EXPECT_EQ(after.size(), static_cast<std::size_t>(chain[2].second + chain[2].first.BlockLength));
    EXPECT_EQ(Bytes(after.begin(), after.begin() + chain[2].second),
              Bytes(before.begin(), before.begin() + chain[2].second));

    const Descriptor stored = Stored(*blob);
    blob.reset();
    base.SetPosition(0);
    TZEBCompressedBLOBStream reopened(base, false, false, stored);
    EXPECT_EQ(reopened.Size(), 2500);
    EXPECT_EQ(reopened.Descriptor().BlockCount, 3);
    EXPECT_EQ(ReadBlob(reopened), Bytes(data.begin(), data.begin() + 2500));

    // Growing again reads zeros from 2500 up to 4100.
    reopened.SetSize(4100);  // and grows again with zeros
    Bytes expected(data.begin(), data.begin() + 2500);
    expected.resize(4100, 0);
    EXPECT_EQ(ReadBlob(reopened), expected);
}

// Growing by zeros goes in pieces of the copy block size; one of 0 (which the
// bulk copies refuse) must not make the pieces empty and the growth endless.
TEST(CompressedBLOBStream, GrowingEndsWhateverTheCopyBlockSize) {
    // The copy block size sets the piece size for growing by zeros. Both 0 and a negative value
    // must still produce the 2500 zero bytes.
    for (std::int32_t copy_block_size : {0, -5}) {
        TZEBTemporaryStream base(true);
        TZEBCompressedBLOBStream blob(base, false, true, NewDescriptor(Alg::ZLIB, 6, 1000));
        blob.SetCopyBlockSize(copy_block_size);
        blob.SetSize(2500);
        EXPECT_EQ(blob.Size(), 2500) << copy_block_size;
        EXPECT_EQ(blob.Descriptor().BlockCount, 3) << copy_block_size;
        EXPECT_EQ(ReadBlob(blob), Bytes(2500, 0)) << copy_block_size;
    }
}

TEST(CompressedBLOBStream, KeepsItsDescriptorAndRatioCurrent) {
    // Repetitive data compresses well, and the ratio is 0 before anything has been written.
    const Bytes data = Repetitive(10000);
    TZEBTemporaryStream base(true);
    TZEBCompressedBLOBStream blob(base, false, true, NewDescriptor(Alg::ZLIB, 9, 4000));
    EXPECT_EQ(blob.CompressionRatio(), 0.0);
    WriteBlob(blob, data, data.size());
    EXPECT_EQ(blob.Descriptor().UncompressedSize, 10000);
    EXPECT_EQ(blob.Descriptor().BlockCount, 3);
    EXPECT_GT(blob.CompressionRatio(), 90.0);
    const auto chain = Chain(BaseBytes(base), 0, 3);
    std::int64_t compressed = 0;
    for (const auto& [h, position] : chain) compressed += h.CompressedSize;
    EXPECT_EQ(blob.CompressedSize(), compressed);
    // The base holds each block's compressed bytes plus a 20-byte header, for three blocks here.
    EXPECT_EQ(blob.GetBaseStreamSize(), compressed + 3 * 20);
    // Whole-stream copies move the plain bytes one block at a time.
    TZEBMemoryStream copy;
    blob.SaveToStream(copy);
    copy.SetPosition(0);
    Bytes copied(10000);
    copy.Read(copied.data(), 10000);
    EXPECT_EQ(copied, data);
}

TEST(CompressedBLOBStream, DamagedBlocksAreReportedWithTheirCodes) {
    const Bytes data = MeasurementText(6000);
    for (Alg alg : {Alg::ZLIB, Alg::BZIP, Alg::PPM}) {
        SCOPED_TRACE(int(alg));
        TZEBTemporaryStream base(true);
        Descriptor stored;
        {
            // The scope ends the writer before its base bytes are read and damaged.
            TZEBCompressedBLOBStream blob(base, false, true, NewDescriptor(alg, 5, 2000));
            WriteBlob(blob, data, data.size());
            stored = Stored(blob);
        }
        const Bytes good = BaseBytes(base);
        const auto chain = Chain(good, 0, 3);
        // Each attempt replaces the base contents and opens a fresh stream over them with the same
        // kept descriptor.
        const auto open_and_read = [&](const Bytes& bytes) {
            SetBaseBytes(base, bytes);
            TZEBCompressedBLOBStream blob(base, false, false, stored);
            ReadBlob(blob);
        };

        // A flipped byte in the compressed data of block 1.
        Bytes flipped = good;
        // The offset is block 1's start, plus its 20-byte header, plus half its compressed size,
        // which lands in the middle of its compressed data. Which of the three codes appears
        // depends on where the decoder notices.
        flipped[static_cast<std::size_t>(chain[1].second + 20 +
                                         chain[1].first.CompressedSize / 2)] ^= 0x04;
        const std::int32_t code = EngineErrorCode([&] { open_and_read(flipped); });
        EXPECT_TRUE(code == 10089 || code == 10087 || code == 10088) << code;

        // A changed CRC alone.
        Bytes crc = good;
        crc[static_cast<std::size_t>(chain[0].second + 8)] ^= 0x01;
        EXPECT_EQ(EngineErrorCode([&] { open_and_read(crc); }), 10089);

        // Header sizes that do not fit the block size fail before any allocation.
        Bytes plain_size = good;
        // Offset 4 is the claimed plain size. A huge claim is refused, and so is a claim of 10 for
        // a block that is not the last.
        StoreU32(plain_size.data() + chain[1].second + 4, 0x7FFFFFFF);
        EXPECT_EQ(EngineErrorCode([&] { open_and_read(plain_size); }), 10088);
        Bytes short_middle = good;
        StoreU32(short_middle.data() + chain[1].second + 4, 10);
        EXPECT_EQ(EngineErrorCode([&] { open_and_read(short_middle); }), 10088);
        Bytes packed_size = good;
        // Offset 0 is the compressed size and offset 12 is BlockLength, so an oversized compressed
        // size and a negative length are both refused.
        StoreU32(packed_size.data() + chain[2].second, 0xFFFFFFF0u);
        EXPECT_EQ(EngineErrorCode([&] { open_and_read(packed_size); }), 10087);
        Bytes length = good;
        StoreI64(length.data() + chain[0].second + 12, -20);
        EXPECT_EQ(EngineErrorCode([&] { open_and_read(length); }), 10087);

        // A chain cut short.
        EXPECT_EQ(EngineErrorCode([&] {
                      // One cut ends inside block 2's header and the other drops only the last
                      // compressed byte, and each gives its own code.
                      open_and_read(Bytes(good.begin(), good.begin() + chain[2].second + 10));
                  }),
                  10082);
        EXPECT_EQ(EngineErrorCode([&] { open_and_read(Bytes(good.begin(), good.end() - 1)); }),
                  10086);
    }
}

TEST(CompressedBLOBStream, TolerateShortDataKeepsTheBlocksThatArePresent) {
    const Bytes data = MeasurementText(5000);
    TZEBTemporaryStream base(true);
    Descriptor stored;
    {
        TZEBCompressedBLOBStream blob(base, false, true, NewDescriptor(Alg::ZLIB, 6, 2000));
        WriteBlob(blob, data, data.size());
        stored = Stored(blob);
    }
    const Bytes good = BaseBytes(base);
    const auto chain = Chain(good, 0, 3);
    // Block 2 is cut 5 bytes after its start, so it is incomplete.
    SetBaseBytes(base, Bytes(good.begin(), good.begin() + chain[2].second + 5));
    // With the second argument true, the stream keeps the two whole blocks and their 4000 bytes
    // instead of failing.
    TZEBCompressedBLOBStream blob(base, true, false, stored);
    EXPECT_EQ(blob.Descriptor().BlockCount, 2);
    EXPECT_EQ(ReadBlob(blob), Bytes(data.begin(), data.begin() + 4000));
}

TEST(CompressedBLOBStream, UncompressedBlobNeedsItsBytesInTheBase) {
    TZEBMemoryStream base;
    const Bytes data = MeasurementText(300);
    base.Write(data.data(), 300);
    // With no compression, the BLOB's bytes lie in the base itself from StartPosition on. 100 +
    // 201 needs 301 bytes, but the base holds 300.
    Descriptor d = NewDescriptor(Alg::None, 0, 0, 100);
    d.UncompressedSize = 201;
    try {
        TZEBCompressedBLOBStream blob(base, false, false, d);
        ADD_FAILURE() << "opened";
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), 10081);
        // Only the fixed start of the message is compared.
        EXPECT_EQ(e.Message().substr(0, 48), "Stream size = 300 too small. Should be at least ");
    }
    d.UncompressedSize = 150;
    TZEBCompressedBLOBStream blob(base, false, false, d);
    // Reads stop at the BLOB's end although the base holds more.
    EXPECT_EQ(ReadBlob(blob), Bytes(data.begin() + 100, data.begin() + 250));
    Bytes buffer(100);
    blob.SetPosition(140);
    // From 140, only 10 of the 150 bytes remain.
    EXPECT_EQ(blob.Read(buffer.data(), 100), 10);

    // Writing inside an uncompressed BLOB overwrites in place.
    blob.SetPosition(0);
    const Bytes xs(5, 'x');
    EXPECT_EQ(blob.Write(xs.data(), 5), 5);
    EXPECT_EQ(blob.Position(), 5);
    // Truncating also cuts the base to the start plus the new size: 100 + 20 = 120.
    blob.SetSize(20);
    EXPECT_EQ(base.Size(), 120);
    EXPECT_EQ(blob.Size(), 20);
    Bytes expected(data.begin() + 100, data.begin() + 120);
    std::fill(expected.begin(), expected.begin() + 5, 'x');
    EXPECT_EQ(ReadBlob(blob), expected);
}

TEST(CompressedBLOBStream, CompressionFailureOfABlockIs10085) {
    // bzip2 takes no level 0: such a field cannot store data.
    TZEBTemporaryStream base(true);
    TZEBCompressedBLOBStream blob(base, false, true, NewDescriptor(Alg::BZIP, 0, 1000));
    const Bytes data = MeasurementText(10);
    // The failed write changes neither the size nor the block count.
    EXPECT_EQ(EngineErrorCode([&] { blob.Write(data.data(), 10); }), 10085);
    EXPECT_EQ(blob.Size(), 0);
    EXPECT_EQ(blob.Descriptor().BlockCount, 0);
}

TEST(CompressedBLOBStream, WorksAtOffsetsBeyondFourGigabytes) {
    testing_support::TempDir dir;
    TZEBFileStream base(dir.File("big.bin"), false, kFileModeCreate);
    // A start 5 GiB past the beginning needs 64-bit offsets all the way. SetSize extends the file
    // without writing that far.
    const std::int64_t start = (std::int64_t{5} << 30) + 3;
    base.SetSize(start);  // sparse
    const Bytes data = MeasurementText(9000);
    Descriptor stored;
    {
        TZEBCompressedBLOBStream blob(base, false, true, NewDescriptor(Alg::ZLIB, 6, 4000, start));
        // Pieces of 2500 against blocks of 4000 make several writes append to a partial block.
        WriteBlob(blob, data, 2500);
        stored = Stored(blob);
    }
    EXPECT_GT(base.Size(), start);
    TZEBCompressedBLOBStream reopened(base, false, false, stored);
    EXPECT_EQ(ReadBlob(reopened), data);
}

// A block size and a block header from damaged definitions: the sizes the
// header claims are not taken as buffer sizes before the base shows that the
// block's bytes are there and the decoder shows what they hold.
TEST(CompressedBLOBStream, ClaimedBlockSizesAreNotTakenOnTrust) {
    // A block size beyond the bound is refused when the stream opens, for a
    // new BLOB and a stored one alike.
    for (bool new_blob : {true, false}) {
        TZEBMemoryStream base;
        // A block size past the bound is refused when the stream is constructed, before any read
        // or write.
        const Descriptor d = NewDescriptor(Alg::ZLIB, 6, 0x7FFFFFFF);
        std::string message;
        EXPECT_EQ(EngineErrorCode([&] { TZEBCompressedBLOBStream blob(base, false, new_blob, d); },
                                  &message),
                  10196);
        EXPECT_NE(message.find("Invalid BLOB block size = 2147483647"), std::string::npos)
            << message;
    }

    const std::uint32_t block = kMaxBLOBBlockSize;
    const Bytes plain = MeasurementText(100);
    std::unique_ptr<std::uint8_t[]> compressed;
    std::int64_t compressed_size = 0;
    // Real compressed bytes for 100 plain bytes go behind each forged header.
    ASSERT_TRUE(CompressBuffer(Alg::ZLIB, 6, plain.data(), 100, compressed, compressed_size));

    struct Case {
        std::uint32_t claimed_compressed;
        std::uint32_t claimed_plain;
        std::int32_t code;
    };
    const Case cases[] = {
        // Far more compressed bytes than the base holds.
        {block, 100, 10086},
        // The bytes are there, but they hold 100 plain bytes, not a whole block.
        {static_cast<std::uint32_t>(compressed_size), block, 10088},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Header h;
        h.CompressedSize = c.claimed_compressed;
        h.UncompressedSize = c.claimed_plain;
        // BlockLength covers the 20-byte header plus the claimed compressed size, as in real
        // headers.
        h.BlockLength = std::int64_t{c.claimed_compressed} + 20;
        Bytes stored(20);
        h.Store(stored.data());
        stored.insert(stored.end(), compressed.get(), compressed.get() + compressed_size);
        TZEBMemoryStream base;
        SetBaseBytes(base, stored);
        Descriptor d = NewDescriptor(Alg::ZLIB, 6, block);
        d.BlockCount = 1;
        TZEBCompressedBLOBStream blob(base, false, false, d);
        // The watch starts after opening, so it sees only what the read allocates. The largest
        // allocation must stay far below the claimed sizes.
        testing_support::AllocationWatch watch;
        Bytes out(100);
        EXPECT_EQ(EngineErrorCode([&] { blob.Read(out.data(), 100); }), c.code);
        EXPECT_LT(watch.Largest(), std::size_t{4} << 20);
    }
}

TEST(CompressedBLOBStream, AppendingTakesMemoryForTheBytesNotForTheBlockSize) {
    // Appending to a partial last block rewrites it; the buffer for that is
    // as large as the block becomes, not the block size.
    for (Alg alg : {Alg::ZLIB, Alg::PPM}) {
        SCOPED_TRACE(static_cast<int>(alg));
        TZEBMemoryStream base;
        // With the largest allowed block size, the second write must rewrite the 300-byte block
        // using memory sized by its 500 bytes.
        TZEBCompressedBLOBStream blob(base, false, true, NewDescriptor(alg, 1, kMaxBLOBBlockSize));
        const Bytes first = MeasurementText(300);
        const Bytes second = MeasurementText(200);
        ASSERT_EQ(blob.Write(first.data(), static_cast<std::int32_t>(first.size())),
                  static_cast<std::int32_t>(first.size()));
        testing_support::AllocationWatch watch;
        ASSERT_EQ(blob.Write(second.data(), static_cast<std::int32_t>(second.size())),
                  static_cast<std::int32_t>(second.size()));
        EXPECT_LT(watch.Largest(), std::size_t{1} << 20);
        EXPECT_EQ(blob.Descriptor().BlockCount, 1);

        Bytes back(first.size() + second.size());
        blob.Seek(0, rtl::soBeginning);
        ASSERT_EQ(blob.Read(back.data(), static_cast<std::int32_t>(back.size())),
                  static_cast<std::int32_t>(back.size()));
        Bytes expected = first;
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(back, expected);
    }
}

// A damaged chain of any algorithm ends in an engine error or in data, never
// in a crash or another kind of exception.
TEST(CompressedBLOBStream, SurvivesRandomDamageToItsStoredBytes) {
    const Bytes data = MeasurementText(2500);
    // A fixed seed makes the damage the same on every run.
    Sequence seq(4242);
    for (Alg alg : {Alg::ZLIB, Alg::BZIP, Alg::PPM}) {
        TZEBTemporaryStream base(true);
        Descriptor stored;
        {
            TZEBCompressedBLOBStream blob(base, false, true, NewDescriptor(alg, 1, 1000));
            WriteBlob(blob, data, data.size());
            stored = Stored(blob);
        }
        const Bytes good = BaseBytes(base);
        int errors = 0;
        for (int round = 0; round < 700; ++round) {
            Bytes damaged = good;
            // Each round overwrites one to four random bytes.
            for (std::uint32_t k = seq.Below(4) + 1; k > 0; --k) {
                damaged[seq.Below(static_cast<std::uint32_t>(damaged.size()))] =
                    static_cast<std::uint8_t>(seq.Next());
            }
            // About one round in five also cuts the bytes to a random length.
            if (seq.Below(5) == 0)
                damaged.resize(seq.Below(static_cast<std::uint32_t>(damaged.size())));
            SetBaseBytes(base, damaged);
            try {
                // Any EZEBException counts as a detected error. Any other exception escapes and
                // fails the test, and a read that succeeds must return the full size.
                TZEBCompressedBLOBStream blob(base, false, false, stored);
                const Bytes back = ReadBlob(blob, 600);
                EXPECT_EQ(back.size(), data.size());
            } catch (const EZEBException&) {
                ++errors;
            }
        }
        // Most rounds have to be caught: more than 500 of the 700 must end in an engine error.
        EXPECT_GT(errors, 500) << int(alg);
    }
}

}  // namespace compressed_blob_stream_test
}  // namespace zeb
