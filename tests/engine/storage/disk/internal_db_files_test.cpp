/*
 * Tests the two kinds of internal file a TZEBDiskPageManager keeps in chains of typed pages:
 * transacted files, written and read whole, maybe compressed, with removed pages tracked per
 * session; and direct files, addressed by byte position, with byte and region locks seen across
 * processes. Each test builds a fresh database in a FakeEnvironment, or on a temp directory for
 * the lock tests. It writes through a file object, commits with ApplyChanges, and then either
 * opens the file again from its start page or inspects the page chain and raw page bytes. The
 * first page gives 10 bytes to a file header, so it holds D - 10 data bytes and every later page
 * holds D.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/internal_db_direct_access_file.h"
#include "engine/storage/disk/internal_db_transacted_access_file.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/temp_dir.h"

namespace zeb {
namespace internal_db_files_test {

using testing_support::EngineErrorCode;
using testing_support::FakeEnvironment;

constexpr const char* kPath = "/db/internal.zeb";
constexpr std::int32_t kSys = kSystemSessionId;
constexpr std::uint16_t kTableList = static_cast<std::uint16_t>(TZEBPageType::TableList);
constexpr std::uint16_t kTableLocks = static_cast<std::uint16_t>(TZEBPageType::TableLocks);
constexpr std::int32_t D = 4056;  // data size of a 4096-byte page

using Bytes = std::vector<std::uint8_t>;

// Half text that compresses, half noise that does not.
Bytes Pattern(std::size_t size, std::uint32_t seed = 1) {
    Bytes bytes(size);
    std::uint32_t x = seed * 2654435761u + 7;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = (i / 64) % 2 == 0 ? static_cast<std::uint8_t>('a' + i % 7)
                                     : static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

// Owns the environment and the page manager together, so a test can swap the manager and still
// reach the same stored database.
struct Database {
    FakeEnvironment env;
    std::unique_ptr<TZEBDiskPageManager> pm;

    Database() {
        pm = std::make_unique<TZEBDiskPageManager>(env.environment);
        pm->CreateDatabaseFile(kPath, TZEBPassword{});
    }
    // Builds a new page manager and opens the existing file. Later reads then come from stored
    // pages and not from the previous manager's state.
    void Reopen() {
        pm = std::make_unique<TZEBDiskPageManager>(env.environment);
        bool multi_user = true;
        bool repair = false;
        bool read_only = false;
        pm->OpenDatabaseFile(kPath, TZEBPassword{}, multi_user, false, repair, read_only);
    }
    // Page numbers of a chain, read through the system session.
    std::vector<std::int32_t> Chain(std::int32_t start, std::uint16_t type) {
        std::vector<std::int32_t> pages;
        // The 100-page cap ends the walk if a damaged chain loops back on itself.
        for (std::int32_t p = start; p != -1 && pages.size() < 100;) {
            pages.push_back(p);
            TZEBPage* page = pm->GetPage(kSys, p, type, true);
            p = page->GetNextPage();
            pm->ReleasePage(*page);
        }
        return pages;
    }
};

// Creates, writes and commits a whole transacted file in the system session. It returns the start
// page, which is the only handle the tests use to reopen the file.
std::int32_t WriteTransacted(Database& db, const Bytes& bytes, std::uint8_t algorithm) {
    TZEBInternalDBTransactedAccessFile file(*db.pm, kTableList);
    file.CreateFile(kSys);
    file.WriteFile(kSys, bytes.data(), 6, algorithm, static_cast<std::uint32_t>(bytes.size()));
    db.pm->ApplyChanges(kSys);
    return file.GetStartPage();
}

TEST(InternalTransactedFile, StoredSizeDecidesThePageCount) {
    // With algorithm 0 the page count follows the raw size. The first page holds D - 10 = 4046
    // bytes and the rest hold D each, so 2 * D - 10 = 8102 fills two pages exactly and one byte
    // more needs a third.
    struct Case {
        std::uint32_t size;
        std::size_t pages;
    } const cases[] = {{0, 1}, {4046, 1}, {4047, 2}, {2 * D - 10, 2}, {2 * D - 9, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Database db;
        const std::int32_t start = WriteTransacted(db, Pattern(c.size), 0);
        EXPECT_EQ(db.Chain(start, kTableList).size(), c.pages);
    }
}

TEST(InternalTransactedFile, RoundTripsThroughTheFile) {
    for (std::uint8_t algorithm : {0, 1}) {
        // Sizes 0 and 1, the first-page capacity D - 10 and one past it, and a three-page file,
        // each with and without compression.
        for (std::uint32_t size :
             {0u, 1u, std::uint32_t{D - 10}, std::uint32_t{D - 9}, std::uint32_t{3 * D}}) {
            SCOPED_TRACE(testing::Message() << "algorithm " << int(algorithm) << " size " << size);
            Database db;
            const Bytes bytes = Pattern(size, size);
            const std::int32_t start = WriteTransacted(db, bytes, algorithm);
            db.Reopen();
            TZEBInternalDBTransactedAccessFile file(*db.pm, kTableList);
            file.OpenFile(start);
            EXPECT_EQ(file.GetDataSize(kSys), size);
            // The buffer has one extra 0xEE byte at the end. The check on back[size] proves the
            // read stops at exactly size bytes.
            Bytes back(size + 1, 0xEE);
            file.ReadFile(kSys, back.data(), true, size);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin()));
            EXPECT_EQ(back[size], 0xEE);
        }
    }
}

TEST(InternalTransactedFile, ShrinkGivesCutPagesBackAndGrowKeepsTheContent) {
    Database db;
    const Bytes bytes = Pattern(3 * D);
    const std::int32_t start = WriteTransacted(db, bytes, 0);
    const std::vector<std::int32_t> chain = db.Chain(start, kTableList);
    // 3 * D bytes is 4046 on the first page, plus two full pages, plus the 10 bytes left over,
    // which gives four pages.
    ASSERT_EQ(chain.size(), 4u);

    TZEBInternalDBTransactedAccessFile file(*db.pm, kTableList);
    file.OpenFile(start);
    file.SetSize(kSys, 100, 0, 100);
    const std::vector<std::int32_t> removed = db.pm->SessionRemovedPages(kSys);
    // Shrinking to 100 bytes keeps only the first page. The pages cut off are reported for the
    // session in chain order, before ApplyChanges commits the change.
    EXPECT_EQ(removed, std::vector<std::int32_t>(chain.begin() + 1, chain.end()));
    db.pm->ApplyChanges(kSys);
    EXPECT_EQ(db.Chain(start, kTableList).size(), 1u);

    // Growing to 2 * D needs three pages again. The first 100 bytes written before the shrink must
    // survive the grow.
    file.SetSize(kSys, 2 * D, 0, 2 * D);
    Bytes back(100);
    file.ReadFile(kSys, back.data(), true, 100);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin()));
    db.pm->ApplyChanges(kSys);
    EXPECT_EQ(db.Chain(start, kTableList).size(), 3u);
}

TEST(InternalTransactedFile, Errors) {
    Database db;
    // Every operation on a file that was never opened fails with the same closed error. The
    // message names the method that failed.
    TZEBInternalDBTransactedAccessFile closed(*db.pm, kTableList);
    std::uint8_t byte = 0;
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { closed.ReadFile(kSys, &byte, true, 1); }, &message),
              zeb::storage_error::kTransactedFileClosed.Code);
    EXPECT_NE(message.find("(ReadFile)"), std::string::npos) << message;
    EXPECT_EQ(EngineErrorCode([&] { closed.WriteFile(kSys, &byte, 0, 0, 1); }),
              zeb::storage_error::kTransactedFileClosed.Code);
    EXPECT_EQ(EngineErrorCode([&] { closed.SetSize(kSys, 1, 0, 1); }),
              zeb::storage_error::kTransactedFileClosed.Code);
    EXPECT_EQ(EngineErrorCode([&] { closed.GetDataSize(kSys); }),
              zeb::storage_error::kTransactedFileClosed.Code);

    // A 272-byte file read for 300 bytes is refused. The message reports both sizes.
    const std::int32_t start = WriteTransacted(db, Pattern(272), 0);
    TZEBInternalDBTransactedAccessFile file(*db.pm, kTableList);
    file.OpenFile(start);
    EXPECT_EQ(EngineErrorCode([&] { file.CreateFile(kSys); }),
              zeb::storage_error::kTransactedFileExists.Code);
    Bytes back(300);
    EXPECT_EQ(EngineErrorCode([&] { file.ReadFile(kSys, back.data(), true, 300); }, &message),
              zeb::storage_error::kTransactedFileReadBeyondEnd.Code);
    EXPECT_NE(message.find("FileSize=272. ReadSize=300"), std::string::npos) << message;
}

TEST(InternalTransactedFile, ChainEndingEarlyKeepsThePercentOfItsMessage) {
    Database db;
    const std::int32_t start = WriteTransacted(db, Pattern(2 * D), 0);
    TZEBPage* first = db.pm->GetPage(kSys, start, kTableList, true);
    // Cuts the chain after the first page while the header still claims 2 * D = 8112 bytes. The
    // read then collects only the first page's 4046 bytes before the chain runs out.
    first->SetNextPage(-1);
    first->modified = true;
    db.pm->ReleasePage(*first);
    db.pm->ApplyChanges(kSys);

    TZEBInternalDBTransactedAccessFile file(*db.pm, kTableList);
    file.OpenFile(start);
    Bytes back(2 * D);
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { file.ReadFile(kSys, back.data(), true, 2 * D); }, &message),
              zeb::storage_error::kTransactedFileReadBeyondSize.Code);
    // The expected text includes the literal % character, so the message must keep it unchanged.
    EXPECT_NE(message.find("Cannot Read % bytes from internal file. FileSize=8112. ReadSize=4046, "
                           "Count=8112"),
              std::string::npos)
        << message;
}

TEST(InternalTransactedFile, DamagedCompressedBytesLeaveTheBufferAlone) {
    Database db;
    const Bytes bytes = Pattern(3000);
    const std::int32_t start = WriteTransacted(db, bytes, 1);
    TZEBPage* first = db.pm->GetPage(kSys, start, kTableList, true);
    // Flips bytes 20 to 59 of the first page's data, past the 10-byte header, so the compressed
    // stream itself is damaged.
    for (int i = 20; i < 60; ++i) first->GetData()[i] ^= 0x5A;
    first->modified = true;
    db.pm->ReleasePage(*first);
    db.pm->ApplyChanges(kSys);

    TZEBInternalDBTransactedAccessFile file(*db.pm, kTableList);
    file.OpenFile(start);
    Bytes back(3000, 0xC3);
    EXPECT_EQ(EngineErrorCode([&] { file.ReadFile(kSys, back.data(), true, 3000); }),
              zeb::storage_error::kTableFileNotDecompressed.Code);
    // The caller's buffer is still all 0xC3 after the failed decompression, so nothing was copied
    // into it.
    EXPECT_EQ(back, Bytes(3000, 0xC3));
}

TEST(InternalTransactedFile, SizesBeyondWhatTheDatabaseHoldsAreRefused) {
    // Callers allocate what the header claims before reading: a damaged claim
    // must be refused first. Offsets 1 and 5 hold the stored and data sizes.
    for (const std::uint8_t algorithm : {0, 1}) {
        // Writes an oversized value over each header size field in turn, for both algorithms.
        // GetDataSize must refuse it rather than report it.
        for (const int offset : {1, 5}) {
            Database db;
            const std::int32_t start = WriteTransacted(db, Pattern(3000), algorithm);
            TZEBPage* first = db.pm->GetPage(kSys, start, kTableList, true);
            StoreU32(first->GetData() + offset, 0xFFFFFF00u);
            first->modified = true;
            db.pm->ReleasePage(*first);
            db.pm->ApplyChanges(kSys);

            TZEBInternalDBTransactedAccessFile file(*db.pm, kTableList);
            file.OpenFile(start);
            EXPECT_EQ(EngineErrorCode([&] { file.GetDataSize(kSys); }),
                      zeb::storage_error::kTableFileNotDecompressed.Code)
                << int(algorithm) << " " << offset;
        }
    }
}

TEST(InternalDirectFile, BytePositionsAcrossThePageBorder) {
    Database db;
    TZEBInternalDBDirectAccessFile created(*db.pm, kTableLocks);
    created.CreateFile(6000);
    db.pm->ApplyChanges(kSys);

    TZEBInternalDBDirectAccessFile file(*db.pm, kTableLocks);
    file.OpenFile(created.GetStartPage());
    ASSERT_EQ(file.PageList().Count(), 2);
    EXPECT_EQ(file.GetSize(), 6000);
    std::int32_t page = 0;
    std::int32_t offset = 0;
    // Position 4045 is the last data byte of the first page. Its offset is 40 for the page header,
    // plus 10 for the file header, plus 4045, which equals 40 + 4055.
    file.Seek(4045, page, offset);
    EXPECT_EQ(page, file.PageList()[0]);
    EXPECT_EQ(offset, 40 + 4055);
    // Position 4046 is the first byte of the second page, which has no file header, so it sits
    // right after the 40-byte page header.
    file.Seek(4046, page, offset);
    EXPECT_EQ(page, file.PageList()[1]);
    EXPECT_EQ(offset, 40);

    const Bytes bytes = Pattern(20);
    // 20 bytes at position 4036 put bytes 0 to 9 on the first page and bytes 10 to 19 on the
    // second.
    file.DirectWriteBuffer(bytes.data(), 20, 4036);
    Bytes back(20);
    file.DirectReadBuffer(back.data(), 20, 4036);
    EXPECT_EQ(back, bytes);
    std::uint8_t at_border = 0;
    // Reads the raw second page at offset 40 to confirm that bytes[10] landed at the start of its
    // data.
    db.pm->ReadPageBytes(&at_border, file.PageList()[1], 1, 40);
    EXPECT_EQ(at_border, bytes[10]);

    std::string message;
    // 5990 + 20 = 6010 passes the 6000-byte end, so the whole write is refused.
    EXPECT_EQ(EngineErrorCode([&] { file.DirectWriteBuffer(bytes.data(), 20, 5990); }, &message),
              zeb::storage_error::kInternalFileWriteBeyondEnd.Code);
    EXPECT_NE(message.find("FileSize=6000. Position=5990, Count=20"), std::string::npos);
    EXPECT_EQ(EngineErrorCode([&] { file.Seek(6001, page, offset); }),
              zeb::storage_error::kInternalFileSeekBeyondEnd.Code);
    EXPECT_EQ(EngineErrorCode([&] { file.CreateFile(1); }),
              zeb::storage_error::kInternalFileExists.Code);

    // A one-page file works with the whole first page.
    TZEBInternalDBDirectAccessFile small(*db.pm, kTableLocks);
    small.CreateFile(500);
    db.pm->ApplyChanges(kSys);
    TZEBInternalDBDirectAccessFile reopened(*db.pm, kTableLocks);
    reopened.OpenFile(small.GetStartPage());
    EXPECT_EQ(reopened.GetSize(), 500);
    // Although only 500 bytes are asked for, the size in memory is the full first-page capacity of
    // D - 10 = 4046.
    EXPECT_EQ(reopened.GetSizeInMemory(), D - 10);

    TZEBInternalDBDirectAccessFile wrong_type(*db.pm, kTableList);
    // Opening with the wrong page type fails and leaves the file closed, so the following LockByte
    // reports the closed error.
    EXPECT_EQ(EngineErrorCode([&] { wrong_type.OpenFile(small.GetStartPage()); }),
              zeb::storage_error::kInternalFilePageTypeUnexpected.Code);
    EXPECT_EQ(EngineErrorCode([&] { wrong_type.LockByte(0); }, &message),
              zeb::storage_error::kInternalFileClosed.Code);
    EXPECT_NE(message.find("(LockByte)"), std::string::npos);
}

TEST(InternalFiles, DeleteRemovesTheWholeChainForTheSession) {
    Database db;
    const std::int32_t transacted = WriteTransacted(db, Pattern(2 * D), 0);
    const std::vector<std::int32_t> transacted_chain = db.Chain(transacted, kTableList);
    TZEBInternalDBDirectAccessFile direct(*db.pm, kTableLocks);
    direct.CreateFile(3 * D);
    db.pm->ApplyChanges(kSys);
    const std::vector<std::int32_t> direct_chain = db.Chain(direct.GetStartPage(), kTableLocks);
    // 3 * D bytes in a direct file take four pages, by the same arithmetic as the transacted file.
    ASSERT_EQ(direct_chain.size(), 4u);

    TZEBInternalDBTransactedAccessFile file(*db.pm, kTableList);
    file.OpenFile(transacted);
    file.DeleteFile(kSys);
    // DeleteFile closes the file and queues its whole chain, start page included, as removed pages
    // for the session.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(db.pm->SessionRemovedPages(kSys), transacted_chain);
    db.pm->ApplyChanges(kSys);

    direct.DeleteFile();
    EXPECT_FALSE(direct.IsOpen());
    EXPECT_EQ(db.pm->SessionRemovedPages(kSys), direct_chain);
    db.pm->ApplyChanges(kSys);
}

TEST(InternalDirectFile, DirectPagesStayPlainInAnEncryptedDatabase) {
    FakeEnvironment env;
    TZEBDiskPageManager pm(env.environment);
    pm.CreateDatabaseFile(kPath, TZEBPassword("secret", TZEBEncryptionAlgorithm::Rijndael_128));
    TZEBInternalDBDirectAccessFile file(pm, kTableLocks);
    file.CreateFile(100);
    pm.ApplyChanges(kSys);
    std::uint8_t header[10] = {};
    // Reads the raw first page of a direct file after its 40-byte page header. In an encrypted
    // database the value 10 and the stored size 100 are still readable as plain bytes.
    pm.ReadPageBytes(header, file.GetStartPage(), 10, 40);
    EXPECT_EQ(header[0], 10);
    EXPECT_EQ(LoadI32(header + 1), 100);
}

// A new database holding a direct-access file of 6 000 bytes (two pages);
// answers the file's start page.
std::int32_t CreateDirectFileOfTwoPages(const std::string& path) {
    // Uses a default-constructed page manager on a real path. The manager goes out of scope on
    // return, after ApplyChanges has committed the file.
    TZEBDiskPageManager pm;
    pm.CreateDatabaseFile(path, TZEBPassword{});
    TZEBInternalDBDirectAccessFile file(pm, kTableLocks);
    file.CreateFile(6000);
    pm.ApplyChanges(kSys);
    return file.GetStartPage();
}

void OpenMultiUser(TZEBDiskPageManager& pm, const std::string& path) {
    bool multi_user = true;
    bool repair = false;
    bool read_only = false;
    pm.OpenDatabaseFile(path, TZEBPassword{}, multi_user, false, repair, read_only);
}

TEST(InternalDirectFile, RegionAcrossThePageBorderSeesAnotherProcesssLock) {
    testing_support::TempDir dir;
    const std::string path = dir.File("locks.zeb");
    const std::int32_t start = CreateDirectFileOfTwoPages(path);
    auto open = [&](TZEBDiskPageManager& pm) { OpenMultiUser(pm, path); };
    // ready carries the child's lock result to the parent, and done tells the child when to let
    // go. The child's lock is held while the parent probes.
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    // After fork, each process opens the database with its own page manager. The locks the parent
    // sees must come from the other process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            TZEBDiskPageManager pm;
            open(pm);
            TZEBInternalDBDirectAccessFile file(pm, kTableLocks);
            file.OpenFile(start);
            // 4046 is the first byte of the second page, right at the page border.
            const char ok = file.LockByte(4046) ? 'y' : 'n';
            // Exit codes 2 to 4 tell apart an exception, a failed write and a failed read. _exit
            // keeps the child from going on to run the rest of the test program.
            if (write(ready[1], &ok, 1) != 1) _exit(3);
            char c = 0;
            if (read(done[0], &c, 1) != 1) _exit(4);
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    {
        TZEBDiskPageManager pm;
        open(pm);
        TZEBInternalDBDirectAccessFile file(pm, kTableLocks);
        file.OpenFile(start);
        // The region 4040 to 4046 reaches the child's byte, but 4040 to 4045 stops one byte short.
        EXPECT_TRUE(file.IsRegionLocked(4040, 7));
        EXPECT_FALSE(file.IsRegionLocked(4040, 6));
        EXPECT_TRUE(file.IsRegionLocked(4046, 1));
        EXPECT_TRUE(file.IsRegionLocked(10, 5000));
        // The parent cannot take the byte the child holds, but the neighbouring byte 4045 on the
        // first page is free.
        EXPECT_FALSE(file.LockByte(4046));
        EXPECT_TRUE(file.LockByte(4045));
    }
    // The parent's manager has gone out of scope before the child is released. The exit status
    // shows whether every step in the child succeeded.
    ASSERT_EQ(write(done[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A region locked as one lock per page: another process meets every byte of
// it, on both sides of the page border, as locked, and none beyond it.
TEST(InternalDirectFile, RegionLockAcrossThePageBorderHoldsEveryByte) {
    testing_support::TempDir dir;
    const std::string path = dir.File("region.zeb");
    const std::int32_t start = CreateDirectFileOfTwoPages(path);
    auto open = [&](TZEBDiskPageManager& pm) { OpenMultiUser(pm, path); };
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            TZEBDiskPageManager pm;
            open(pm);
            TZEBInternalDBDirectAccessFile file(pm, kTableLocks);
            file.OpenFile(start);
            // The region 4000 to 4099 spans the page border at 4046.
            const char ok = file.LockRegion(4000, 100) ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1) _exit(3);
            char c = 0;
            if (read(done[0], &c, 1) != 1) _exit(4);
            if (!file.UnlockRegion(4000, 100)) _exit(5);
            if (write(ready[1], &ok, 1) != 1) _exit(3);
            if (read(done[0], &c, 1) != 1) _exit(4);
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    {
        TZEBDiskPageManager pm;
        open(pm);
        TZEBInternalDBDirectAccessFile file(pm, kTableLocks);
        file.OpenFile(start);
        // Probes each byte from 3995 to 4104 one at a time. Exactly the 100 locked bytes must
        // report as locked.
        for (std::int32_t at = 3995; at < 4105; ++at) {
            EXPECT_EQ(file.IsRegionLocked(at, 1), at >= 4000 && at < 4100) << at;
        }
        // 3990 to 4009 overlaps the child's region, so it is refused, while 3999, just before the
        // region, can still be locked.
        EXPECT_FALSE(file.LockRegion(3990, 20));
        EXPECT_TRUE(file.LockByte(3999));
        // Lets the child unlock the region, then waits for its second signal before checking that
        // the whole region is free and can be locked here.
        ASSERT_EQ(write(done[1], "x", 1), 1);
        ASSERT_EQ(read(ready[0], &ok, 1), 1);
        EXPECT_FALSE(file.IsRegionLocked(4000, 100));
        EXPECT_TRUE(file.LockRegion(4000, 100));
    }
    ASSERT_EQ(write(done[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace internal_db_files_test
}  // namespace zeb
