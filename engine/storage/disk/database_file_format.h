#pragma once
// The fixed blocks at the start of a database file and where they lie.
//
// A database may start at an offset H inside a larger file; every position
// below is relative to H. A file the engine creates has H = 0:
//
//    H +   0   76  file header
//    H +  76  280  encryption block (password check)
//    H + 356   20  lock area; its bytes 3 and 4 are lock targets only
//    H + 376    4  NextObjectID counter (u32); its first byte is a lock target
//    H + 380 + n x page size: page n
//
// On opening the positions after the header are taken from the size fields
// (header size, lock-area size), not assumed. Each block is read and written
// field by field, little-endian.
//
// Two words of the header's reserved bytes are this program's own; other
// programs and older builds read them as reserved and write them back as
// they found them:
//   44 u32 FileSalt: a random value drawn anew by the first commit of each
//      opening, so that copies of one file that are written apart tell
//      their rollback journals apart (0: never drawn);
//   48 u32 UnflushedRun: commits without flushing were made, during the
//      run of the system this tag names, that no sync has yet brought to
//      the disk (0: none). Set and synced before such a commit writes a
//      page; cleared only after a sync (a commit with flushing, a clean
//      close).

#include <array>
#include <cstdint>
#include <string_view>

namespace zeb {

class TZEBDatabaseFile;

inline constexpr std::string_view kDatabaseSignature = "QUENDRILDATABASE";
inline constexpr int kDatabaseSignatureSize = 16;
inline constexpr int kFileHeaderSize = 76;
inline constexpr int kEncryptionBlockSize = 280;
inline constexpr int kLockAreaSize = 20;
inline constexpr int kNextObjectIDSize = 4;
inline constexpr double kDatabaseVersion = 5.17;
// Files of an older format are opened but flagged for conversion.
inline constexpr double kLowestCurrentVersion = 2.99;
inline constexpr std::uint8_t kWriteStateWriting = 1;
inline constexpr std::uint8_t kWriteStateConsistent = 2;
inline constexpr std::uint8_t kEncryptedFlag = 0xFF;
// Where the header keeps its two words of this program's own.
inline constexpr int kFileSaltOffset = 44;
inline constexpr int kUnflushedRunOffset = 48;
// UnflushedRun of commits made while the system could not tell its run.
inline constexpr std::uint32_t kUnknownSystemRun = 0xFFFFFFFFu;
// Lock bytes inside the lock area.
inline constexpr int kTablesLockOffset = 3;
inline constexpr int kHeaderLockOffset = 4;
inline constexpr int kCheckBytesCount = 256;
// The geometry the engine creates files with, and so the only geometry it
// trusts in a header: a damaged page size or extent size would otherwise
// size buffers and growth steps (an extent of 65535 pages grows a file by
// hundreds of megabytes at the first allocation).
inline constexpr int kMinPageSize = 512;
inline constexpr int kMaxPageSize = 65535;
inline constexpr int kMaxExtentSize = 256;
// The header scan reads the file in windows of this many bytes.
inline constexpr int kHeaderScanWindow = 10000;

struct TZEBDatabaseFileHeader {
    std::array<char, kDatabaseSignatureSize> Signature{};
    std::uint16_t HeaderSize = kFileHeaderSize;
    double Version = kDatabaseVersion;
    std::uint16_t PageSize = 0;
    std::uint16_t ExtentSize = 0;
    std::int32_t PageCount = 0;
    std::int32_t LastUsedPage = -1;
    std::int32_t ChangeCounter = 0;
    std::uint8_t WriteState = kWriteStateConsistent;
    std::uint8_t EncryptedFlag = 0;
    std::uint32_t FileSalt = 0;
    std::uint32_t UnflushedRun = 0;
    std::array<std::uint8_t, 24> Reserved{};

    // The header of a new file: signature, sizes and version set, all else 0.
    static TZEBDatabaseFileHeader Defaults();
    void Store(std::uint8_t* out) const;  // 76 bytes
    static TZEBDatabaseFileHeader Load(const std::uint8_t* in);
    bool HasSignature() const;
    std::string_view SignatureText() const { return {Signature.data(), Signature.size()}; }
};

struct TZEBEncryptionBlock {
    std::uint16_t BlockSize = kEncryptionBlockSize;
    std::uint8_t Algorithm = 0;
    std::uint8_t Reserved3 = 0;
    std::array<std::uint8_t, kCheckBytesCount> CheckBytes{};
    std::uint32_t CheckCRC = 0;
    std::array<std::uint8_t, 16> Reserved264{};

    void Store(std::uint8_t* out) const;  // 280 bytes
    static TZEBEncryptionBlock Load(const std::uint8_t* in);
};

struct TZEBLockArea {
    std::uint16_t AreaSize = kLockAreaSize;
    std::array<std::uint8_t, kLockAreaSize - 2> Reserved{};

    void Store(std::uint8_t* out) const;  // 20 bytes
    static TZEBLockArea Load(const std::uint8_t* in);
};

// Where the database starts inside the file: 0 when the file starts with a
// header, else the first place where the signature is followed by the header
// size 76, else 0 (the signature check then refuses the file). Reads through
// the file object and never raises for a short or unreadable file.
std::int64_t FindDatabaseStart(TZEBDatabaseFile& file);

}  // namespace zeb
