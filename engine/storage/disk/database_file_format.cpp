/*
 * Lays out the database file header, the encryption block and the lock area at fixed byte offsets,
 * with each Store and Load pair mirroring each other field for field through the byte-order
 * helpers. FindDatabaseStart locates the header: it checks offset 0 first, then scans the file in
 * overlapping windows for the signature followed by a header-size field equal to kFileHeaderSize,
 * answering the offset of the first match.
 */
#include "engine/storage/disk/database_file_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/storage/disk/database_file.h"

namespace zeb {

// Only the signature is filled in; every other field keeps its member default.
TZEBDatabaseFileHeader TZEBDatabaseFileHeader::Defaults() {
    TZEBDatabaseFileHeader header;
    std::memcpy(header.Signature.data(), kDatabaseSignature.data(), kDatabaseSignatureSize);
    return header;
}

// Signature at 0, HeaderSize at 16, the 8-byte Version at 18, page fields from 26, counters from
// 30; out must hold bytes up to 52 plus the reserved tail.
void TZEBDatabaseFileHeader::Store(std::uint8_t* out) const {
    std::memcpy(out, Signature.data(), kDatabaseSignatureSize);
    StoreU16(out + 16, HeaderSize);
    StoreF64(out + 18, Version);
    StoreU16(out + 26, PageSize);
    StoreU16(out + 28, ExtentSize);
    StoreI32(out + 30, PageCount);
    StoreI32(out + 34, LastUsedPage);
    StoreI32(out + 38, ChangeCounter);
    StoreU8(out + 42, WriteState);
    StoreU8(out + 43, EncryptedFlag);
    StoreU32(out + kFileSaltOffset, FileSalt);
    StoreU32(out + kUnflushedRunOffset, UnflushedRun);
    std::memcpy(out + 52, Reserved.data(), Reserved.size());
}

// Reads exactly the offsets Store writes, so a stored header loads back unchanged; nothing here
// checks the signature, which is HasSignature's job.
TZEBDatabaseFileHeader TZEBDatabaseFileHeader::Load(const std::uint8_t* in) {
    TZEBDatabaseFileHeader header;
    std::memcpy(header.Signature.data(), in, kDatabaseSignatureSize);
    header.HeaderSize = LoadU16(in + 16);
    header.Version = LoadF64(in + 18);
    header.PageSize = LoadU16(in + 26);
    header.ExtentSize = LoadU16(in + 28);
    header.PageCount = LoadI32(in + 30);
    header.LastUsedPage = LoadI32(in + 34);
    header.ChangeCounter = LoadI32(in + 38);
    header.WriteState = LoadU8(in + 42);
    header.EncryptedFlag = LoadU8(in + 43);
    header.FileSalt = LoadU32(in + kFileSaltOffset);
    header.UnflushedRun = LoadU32(in + kUnflushedRunOffset);
    std::memcpy(header.Reserved.data(), in + 52, header.Reserved.size());
    return header;
}

bool TZEBDatabaseFileHeader::HasSignature() const {
    return SignatureText() == kDatabaseSignature;
}

// Same mirrored layout as the file header: CheckCRC sits at 260 and the reserved tail at 264.
void TZEBEncryptionBlock::Store(std::uint8_t* out) const {
    StoreU16(out, BlockSize);
    StoreU8(out + 2, Algorithm);
    StoreU8(out + 3, Reserved3);
    std::memcpy(out + 4, CheckBytes.data(), CheckBytes.size());
    StoreU32(out + 260, CheckCRC);
    std::memcpy(out + 264, Reserved264.data(), Reserved264.size());
}

TZEBEncryptionBlock TZEBEncryptionBlock::Load(const std::uint8_t* in) {
    TZEBEncryptionBlock block;
    block.BlockSize = LoadU16(in);
    block.Algorithm = LoadU8(in + 2);
    block.Reserved3 = LoadU8(in + 3);
    std::memcpy(block.CheckBytes.data(), in + 4, block.CheckBytes.size());
    block.CheckCRC = LoadU32(in + 260);
    std::memcpy(block.Reserved264.data(), in + 264, block.Reserved264.size());
    return block;
}

void TZEBLockArea::Store(std::uint8_t* out) const {
    StoreU16(out, AreaSize);
    std::memcpy(out + 2, Reserved.data(), Reserved.size());
}

TZEBLockArea TZEBLockArea::Load(const std::uint8_t* in) {
    TZEBLockArea area;
    area.AreaSize = LoadU16(in);
    std::memcpy(area.Reserved.data(), in + 2, area.Reserved.size());
    return area;
}

namespace {

// Reads 18 bytes; a signature whose following size field differs from kFileHeaderSize is passed
// over, so stray signature bytes in data do not match.
bool IsHeaderAt(const std::uint8_t* bytes) {
    return std::memcmp(bytes, kDatabaseSignature.data(), kDatabaseSignatureSize) == 0 &&
           LoadU16(bytes + kDatabaseSignatureSize) == kFileHeaderSize;
}

}  // namespace

std::int64_t FindDatabaseStart(TZEBDatabaseFile& file) {
    constexpr int kFirst = kDatabaseSignatureSize + kFileHeaderSize;
    std::uint8_t first[kFirst] = {};
    std::size_t got = 0;
    // The common case: a header at the very start needs no scan.
    if (file.ReadBuffer(first, 0, kFirst, &got) && got >= kDatabaseSignatureSize + 2 &&
        IsHeaderAt(first)) {
        return 0;
    }
    // A size the system refuses is its error, never a file without a header.
    const std::int64_t size = file.GetSize();
    // A candidate needs its 16 signature bytes and the 2 size bytes after
    // them inside the file.
    constexpr int kCandidate = kDatabaseSignatureSize + 2;
    std::vector<std::uint8_t> window(kHeaderScanWindow + 2);
    for (std::int64_t start = 0; start < size;
         start += kHeaderScanWindow - kDatabaseSignatureSize) {
        // Two bytes more than the window, so the size field of a candidate at
        // the window's end is read too.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(kHeaderScanWindow + 2, size - start));
        std::size_t read = 0;
        // A read error ends the search with 0, the same answer as when nothing matches.
        if (!file.ReadBuffer(window.data(), start, want, &read)) return 0;
        if (read < static_cast<std::size_t>(kCandidate)) break;
        // A full window of kHeaderScanWindow plus 2 bytes checks offsets 0 to kHeaderScanWindow
        // minus 16, and the next window starts exactly there, so no offset is skipped.
        const std::size_t last = std::min<std::size_t>(kHeaderScanWindow, read - kCandidate + 1);
        for (std::size_t i = 0; i < last; ++i) {
            if (window[i] == static_cast<std::uint8_t>(kDatabaseSignature[0]) &&
                IsHeaderAt(window.data() + i)) {
                return start + static_cast<std::int64_t>(i);
            }
        }
    }
    // No header found: 0, as for a header at the start.
    return 0;
}

}  // namespace zeb
