#include "engine/storage/disk/disk_page_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/compression.h"
#include "engine/core/error_codes.h"
#include "engine/core/memory_manager.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/platform/trials.h"

namespace zeb {
namespace disk_page_manager_test {

using testing_support::EngineErrorCode;
using testing_support::FakeEnvironment;
using testing_support::FakeFileCall;

constexpr const char* kPath = "/db/test.zeb";
constexpr std::int32_t kSession = kSystemSessionId;
constexpr std::uint16_t kRecordPage = static_cast<std::uint16_t>(TZEBPageType::TableRecord);

using Bytes = std::vector<std::uint8_t>;

Bytes Text(std::string_view text) {
    return {text.begin(), text.end()};
}

// Writes a page of the given type whose data area starts with `text`, and
// commits it; answers the page number.
std::int32_t WriteNewPage(TZEBDiskPageManager& pm, std::string_view text) {
    TZEBPage* page = pm.NewPage(kSession, kRecordPage);
    std::memcpy(page->GetData(), text.data(), text.size());
    const std::int32_t page_no = page->GetPageNo();
    pm.ReleasePage(*page);
    pm.ApplyChanges(kSession);
    return page_no;
}

struct Opened {
    bool multi_user = false;
    bool repair_needed = false;
    bool read_only = false;
};

Opened Open(TZEBDiskPageManager& pm, const TZEBPassword& password = {}, bool read_only = false,
            bool multi_user = false) {
    Opened result;
    result.multi_user = multi_user;
    result.read_only = read_only;
    pm.OpenDatabaseFile(kPath, password, result.multi_user, false, result.repair_needed,
                        result.read_only);
    return result;
}

TEST(DiskPageManager, FreshDatabaseGoldenBytes) {
    FakeEnvironment env;
    {
        TZEBDiskPageManager pm(env.environment);
        pm.CreateDatabaseFile(kPath, TZEBPassword{});
        EXPECT_EQ(env.files.Contents(kPath).size(), 380u);
        // The system files of a new database: pages 2, 3 and 4.
        for (const char* text : {"directory", "sessions", "tables"}) WriteNewPage(pm, text);
        pm.CloseDatabaseFile();
    }
    const Bytes file = env.files.Contents(kPath);
    ASSERT_EQ(file.size(), 380u + 6 * 4096);
    struct Golden {
        std::size_t offset;
        Bytes bytes;
    };
    const std::vector<Golden> golden = {
        {0, Text("QUENDRILDATABASE")},
        {16, {0x4C, 0x00}},                                      // header size 76
        {18, {0xAE, 0x47, 0xE1, 0x7A, 0x14, 0xAE, 0x14, 0x40}},  // version 5.17
        {26, {0x00, 0x10, 0x08, 0x00}},                          // page size 4096, extent 8
        {30, {6, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0}},              // page count, last used, 3 commits
        {42, {0x02, 0x00}},                                      // write state 2, not encrypted
        // 44: the salt; no mark of unflushed commits after the close.
        {48, Bytes(28, 0)},
        {76, {0x18, 0x01, 0x00, 0x00}},  // encryption block: size 280, algorithm 0
        {80, Bytes(276, 0)},
        {356, {0x14, 0x00}},  // lock area size 20
        {358, Bytes(18, 0)},
        {376, {0, 0, 0, 0}},  // NextObjectID
        // PFS page 0: header, then pages 0 to 4 in use.
        {380, Text("ZEBP")},
        // Written 5 times; type 3; no next page; no CRC; no table.
        {384, {5,    0,    0,    0,    3,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,
               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0, 0, 0, 0, 0, 0, 0, 0}},
        {420, {0x1F, 0x00}},
        {422, Bytes(4054, 0)},
        // EAM page 1: extent 0 partly used.
        {4476, Text("ZEBP")},
        {4480, {1, 0, 0, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {4516, {0x01, 0x00}},
        {4518, Bytes(4054, 0)},
        // Page 2 holds the system directory's bytes, plain.
        {380 + 2 * 4096 + 40, Text("directory")},
        {380 + 2 * 4096 + 8, {static_cast<std::uint8_t>(kRecordPage), 0}},
    };
    EXPECT_NE(LoadU32(file.data() + 44), 0u);
    for (const Golden& g : golden) {
        ASSERT_LE(g.offset + g.bytes.size(), file.size());
        const Bytes actual(file.begin() + static_cast<std::ptrdiff_t>(g.offset),
                           file.begin() + static_cast<std::ptrdiff_t>(g.offset + g.bytes.size()));
        EXPECT_EQ(actual, g.bytes) << "at offset " << g.offset;
    }
}

TEST(DiskPageManager, OpenChecks) {
    struct Case {
        const char* name;
        std::size_t offset;
        Bytes bytes;
        bool encrypted;
        std::int32_t expected_error;
        bool repair_needed;
    };
    Bytes old_version(8);
    StoreF64(old_version.data(), 2.50);
    const std::vector<Case> cases = {
        {"consistent", 0, {}, false, 0, false},
        {"old version", 18, old_version, false, 0, true},
        {"write state 1", 42, {1}, false, 0, true},
        {"not a database", 0, Text("QUENDRILDATABASX"), false, 10470, false},
        {"block size not 280", 76, {0x19, 0x01}, false, 20237, false},
        {"page size too small", 26, {40, 0}, false, 20237, false},
        {"wrong password", 0, {}, true, 30445, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnvironment env;
        const TZEBPassword right("right", TZEBEncryptionAlgorithm::Twofish_128);
        {
            TZEBDiskPageManager pm(env.environment);
            pm.CreateDatabaseFile(kPath, c.encrypted ? right : TZEBPassword{});
            WriteNewPage(pm, "data");
        }
        Bytes file = env.files.Contents(kPath);
        std::copy(c.bytes.begin(), c.bytes.end(),
                  file.begin() + static_cast<std::ptrdiff_t>(c.offset));
        env.files.SetContents(kPath, file);
        const int reads_before = env.files.Calls(FakeFileCall::ReadAt);
        TZEBDiskPageManager pm(env.environment);
        Opened opened;
        const std::int32_t error = EngineErrorCode([&] {
            opened = Open(pm, TZEBPassword("wrong", TZEBEncryptionAlgorithm::Rijndael_128));
        });
        EXPECT_EQ(error, c.expected_error);
        if (error != 0) {
            EXPECT_FALSE(pm.IsOpen());
            // A wrong password is found from the fixed blocks alone: the
            // scan's first read, the header, the encryption block; no page.
            if (c.encrypted) {
                EXPECT_EQ(env.files.Calls(FakeFileCall::ReadAt) - reads_before, 3);
            }
            continue;
        }
        EXPECT_EQ(opened.repair_needed, c.repair_needed);
        // An unencrypted database opens with any password.
        TZEBPage* page = pm.GetPage(kSession, 2, kRecordPage, false);
        EXPECT_EQ(std::memcmp(page->GetData(), "data", 4), 0);
        pm.ReleasePage(*page);
    }
}

TEST(DiskPageManager, EmbeddedDatabaseLocksItsOwnHeader) {
    FakeEnvironment env;
    {
        TZEBDiskPageManager pm(env.environment);
        pm.CreateDatabaseFile(kPath, TZEBPassword{});
        WriteNewPage(pm, "embedded");
    }
    Bytes file(500, 0x5A);
    const Bytes database = env.files.Contents(kPath);
    file.insert(file.end(), database.begin(), database.end());
    env.files.SetContents(kPath, file);

    TZEBDatabaseFile other(env.environment);
    other.OpenFile(kPath, kFileAccessReadWrite, kFileShareReadWrite);
    // Offset 360 of the file is foreign data, not the header lock.
    ASSERT_TRUE(other.LockByte(1, 360));
    {
        TZEBDiskPageManager pm(env.environment);
        Open(pm);
        EXPECT_EQ(pm.DatabaseStart(), 500);
        TZEBPage* page = pm.GetPage(kSession, 2, kRecordPage, false);
        EXPECT_EQ(std::memcmp(page->GetData(), "embedded", 8), 0);
        pm.ReleasePage(*page);
        EXPECT_EQ(WriteNewPage(pm, "more"), 3);
    }
    const Bytes after = env.files.Contents(kPath);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 500), Bytes(500, 0x5A));
    // The header lock of this database is at 500 + 360.
    ASSERT_TRUE(other.LockByte(1, 860));
    TZEBDiskPageManager pm(env.environment);
    EXPECT_EQ(EngineErrorCode([&] { Open(pm); }), 20230);
    EXPECT_FALSE(pm.IsOpen());
}

// Finding a database embedded further on needs the file's size: when the
// system refuses it, that is the error, not a file without a database.
TEST(DiskPageManager, EmbeddedDatabaseSearchReportsAFailedSizeRead) {
    FakeEnvironment env;
    {
        TZEBDiskPageManager pm(env.environment);
        pm.CreateDatabaseFile(kPath, TZEBPassword{});
    }
    Bytes file(500, 0x5A);
    const Bytes database = env.files.Contents(kPath);
    file.insert(file.end(), database.begin(), database.end());
    env.files.SetContents(kPath, file);
    const int sizes_before = env.files.Calls(FakeFileCall::Size);
    {
        TZEBDiskPageManager pm(env.environment);
        Open(pm);
    }
    const int sizes_of_an_open = env.files.Calls(FakeFileCall::Size) - sizes_before;
    ASSERT_GT(sizes_of_an_open, 0);
    for (int i = 0; i < sizes_of_an_open + 2; ++i) env.files.FailNext(FakeFileCall::Size, EIO);
    TZEBDiskPageManager pm(env.environment);
    EXPECT_EQ(EngineErrorCode([&] { Open(pm); }), zeb::storage_error::kFileSizeNotRead.Code);
    EXPECT_FALSE(pm.IsOpen());
}

TEST(DiskPageManager, EncryptedPageRoundTrip) {
    FakeEnvironment env;
    const TZEBPassword password("geheim", TZEBEncryptionAlgorithm::Blowfish);
    std::int32_t page_no = -1;
    Bytes plain(4056);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
    {
        TZEBDiskPageManager pm(env.environment);
        pm.CreateDatabaseFile(kPath, password);
        EXPECT_TRUE(pm.IsEncrypted());
        TZEBPage* page = pm.NewPage(kSession, kRecordPage);
        std::memcpy(page->GetData(), plain.data(), plain.size());
        page_no = page->GetPageNo();
        pm.ReleasePage(*page);
        pm.ApplyChanges(kSession);
    }
    Bytes file = env.files.Contents(kPath);
    EXPECT_EQ(file[43], 0xFF);
    EXPECT_EQ(file[78], 4);  // the block's algorithm
    const std::size_t at = 380 + static_cast<std::size_t>(page_no) * 4096;
    EXPECT_EQ(file[at + 20], 4);
    EXPECT_EQ(LoadU32(file.data() + at + 14), CRC32(0, plain.data(), 4056));
    EXPECT_NE(Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 40),
                    file.begin() + static_cast<std::ptrdiff_t>(at + 4096)),
              plain);
    // Map pages stay plain.
    EXPECT_EQ(file[420], 0x07);
    {
        TZEBDiskPageManager pm(env.environment);
        Open(pm, TZEBPassword("geheim", TZEBEncryptionAlgorithm::Rijndael_128));
        TZEBPage* page = pm.GetPage(kSession, page_no, kRecordPage, false);
        EXPECT_EQ(Bytes(page->GetData(), page->GetData() + 4056), plain);
        pm.ReleasePage(*page);
    }
    file[at + 1000] ^= 0x01;
    env.files.SetContents(kPath, file);
    TZEBDiskPageManager pm(env.environment);
    Open(pm, password);
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { pm.GetPage(kSession, page_no, kRecordPage, false); }, &message),
              zeb::storage_error::kPageChecksumFailed.Code);
    EXPECT_NE(message.find("PageNo: " + std::to_string(page_no)), std::string::npos) << message;
    // The damaged page is not served later from the cache.
    EXPECT_EQ(EngineErrorCode([&] { pm.GetPage(kSession, page_no, kRecordPage, false); }),
              zeb::storage_error::kPageChecksumFailed.Code);
    EXPECT_EQ(pm.SharedCache().FindPage(page_no), nullptr);
}

TEST(DiskPageManager, CommitOfPagesStillInUseIsRefusedBeforeTheHeaderChanges) {
    FakeEnvironment env;
    TZEBDiskPageManager pm(env.environment);
    pm.CreateDatabaseFile(kPath, TZEBPassword{});
    TZEBPage* page = pm.NewPage(kSession, kRecordPage);
    const Bytes before = env.files.Contents(kPath);
    EXPECT_EQ(EngineErrorCode([&] { pm.ApplyChanges(kSession); }),
              zeb::storage_error::kApplyPageInUse.Code);
    EXPECT_EQ(env.files.Contents(kPath), before);
    const std::int32_t stored = page->GetPageNo();
    pm.ReleasePage(*page);
    pm.ApplyChanges(kSession);
    EXPECT_EQ(env.files.Contents(kPath)[42], 2);
    // Also a stored page the session fetched from the cache and holds.
    TZEBPage* held = pm.GetPage(kSession, stored, kRecordPage, false);
    pm.ReleasePage(*pm.NewPage(kSession, kRecordPage));
    const Bytes committed = env.files.Contents(kPath);
    EXPECT_EQ(EngineErrorCode([&] { pm.ApplyChanges(kSession); }),
              zeb::storage_error::kSessionPagesNotReleased.Code);
    EXPECT_EQ(env.files.Contents(kPath), committed);
    pm.ReleasePage(*held);
    pm.ApplyChanges(kSession);
    EXPECT_NE(env.files.Contents(kPath), committed);
}

TEST(DiskPageManager, EmptyCommitLeavesTheHeaderAlone) {
    FakeEnvironment env;
    TZEBDiskPageManager pm(env.environment);
    pm.CreateDatabaseFile(kPath, TZEBPassword{});
    WriteNewPage(pm, "x");
    const Bytes before = env.files.Contents(kPath);
    const int locks = env.files.Calls(FakeFileCall::Lock);
    pm.ApplyChanges(kSession);
    pm.ApplyChanges(0);
    EXPECT_EQ(env.files.Contents(kPath), before);
    EXPECT_EQ(env.files.Calls(FakeFileCall::Lock), locks);
    EXPECT_EQ(LoadI32(before.data() + 38), 1);
}

// Prepares a database with one committed page and a session change pending:
// page 2 rewritten, page 3 removed, one page allocated.
void PrepareCommit(TZEBDiskPageManager& pm, const TZEBPassword& password = {}) {
    pm.CreateDatabaseFile(kPath, password);
    WriteNewPage(pm, "first");
    WriteNewPage(pm, "second");
    TZEBPage* page = pm.GetPage(kSession, 2, kRecordPage, false);
    std::memcpy(page->GetData(), "changed", 7);
    page->modified = true;
    pm.ReleasePage(*page);
    pm.RemovePage(kSession, 3);
    pm.ReleasePage(*pm.NewPage(kSession, kRecordPage));
}

// What an opening finds after PrepareCommit's commit: the state before it
// or after it, whole, never flagged, and no journal left beside the file.
enum class Committed { Before, After };

Committed ExpectWholeState(FakeEnvironment& env, const std::string& what,
                           const TZEBPassword& password = {}) {
    SCOPED_TRACE(what);
    TZEBDiskPageManager pm(env.environment);
    const Opened opened = Open(pm, password);
    EXPECT_FALSE(opened.repair_needed);
    EXPECT_EQ(pm.GetHeader().WriteState, 2);
    EXPECT_FALSE(env.files.Exists(pm.JournalPath()));
    TZEBPage* page = pm.GetPage(kSession, 2, kRecordPage, false);
    const bool changed = std::memcmp(page->GetData(), "changed", 7) == 0;
    EXPECT_TRUE(changed || std::memcmp(page->GetData(), "first", 5) == 0);
    pm.ReleasePage(*page);
    // The removed page 3 is in use exactly as long as page 2 is unchanged.
    EXPECT_EQ(pm.FreeSpaceManager()->IsPageUsed(3), !changed);
    if (!changed) {
        page = pm.GetPage(kSession, 3, kRecordPage, false);
        EXPECT_EQ(std::memcmp(page->GetData(), "second", 6), 0);
        pm.ReleasePage(*page);
    }
    return changed ? Committed::After : Committed::Before;
}

// Every write and every sync of a commit fails in turn, once (a failed write
// is tried once more on a healthy handle: the fault stays for that) or from
// there on: the commit raises, the file holds the state before it, and a
// manager whose undo failed with the file refuses changes until reopened.
TEST(DiskPageManager, FailedCommitIsUndoneAtEveryWriteAndSync) {
    struct Case {
        FakeFileCall call;
        bool lasting;
    };
    for (const Case c : {Case{FakeFileCall::WriteAt, false}, Case{FakeFileCall::WriteAt, true},
                         Case{FakeFileCall::Sync, false}, Case{FakeFileCall::Sync, true}}) {
        int calls = 0;
        {
            FakeEnvironment env;
            TZEBDiskPageManager pm(env.environment);
            PrepareCommit(pm);
            pm.SetFlushOnCommit(true);
            const int before = env.files.Calls(c.call);
            pm.ApplyChanges(kSession);
            calls = env.files.Calls(c.call) - before;
        }
        ASSERT_GE(calls, c.call == FakeFileCall::Sync ? 4 : 6);
        for (int failing = 0; failing < calls; ++failing) {
            const std::string what =
                std::string(c.call == FakeFileCall::Sync ? "sync " : "write ") +
                std::to_string(failing) + (c.lasting ? " on" : "");
            SCOPED_TRACE(what);
            FakeEnvironment env;
            {
                TZEBDiskPageManager pm(env.environment);
                PrepareCommit(pm);
                pm.SetFlushOnCommit(true);
                if (c.lasting) {
                    env.files.FailFrom(c.call, EIO, failing);
                } else {
                    env.files.FailNext(c.call, EIO, failing);
                    if (c.call == FakeFileCall::WriteAt) env.files.FailNext(c.call, EIO);
                }
                EXPECT_NE(EngineErrorCode([&] { pm.ApplyChanges(kSession); }), 0);
                env.files.ClearFaults();
                if (pm.RefusesChanges()) {
                    EXPECT_TRUE(c.lasting);
                    EXPECT_EQ(EngineErrorCode([&] { WriteNewPage(pm, "more"); }),
                              zeb::storage_error::kFailedCommitNotUndone.Code);
                } else {
                    // Undone in place: the same manager goes on.
                    TZEBPage* page = pm.GetPage(kSession, 2, kRecordPage, false);
                    EXPECT_EQ(std::memcmp(page->GetData(), "first", 5), 0)
                        << std::string(reinterpret_cast<const char*>(page->GetData()), 8)
                        << " counter " << page->GetWriteCounter();
                    pm.ReleasePage(*page);
                    WriteNewPage(pm, "more");
                }
                pm.DiscardSessionPages(kSession);
            }
            EXPECT_EQ(ExpectWholeState(env, what), Committed::Before);
        }
    }
}

// A power loss at any sync of a flushed commit: what the disk holds then
// (each file as its last sync left it) opens whole, before or after.
TEST(DiskPageManager, FlushedCommitSurvivesAPowerLossAtEverySync) {
    FakeEnvironment env;
    TZEBDiskPageManager pm(env.environment);
    PrepareCommit(pm);
    pm.SetFlushOnCommit(true);
    // Where the power loss tests start: everything before the commit on disk.
    pm.File().FlushFileBuffers();
    std::vector<std::map<std::string, Bytes>> losses{env.files.SyncedFiles()};
    env.files.OnSync([&] { losses.push_back(env.files.SyncedFiles()); });
    const int syncs = env.files.Calls(FakeFileCall::Sync);
    pm.ApplyChanges(kSession);
    env.files.OnSync(nullptr);
    // The journal and its folder entry, the WriteState 1 header, the pages,
    // the WriteState 2 header.
    EXPECT_EQ(env.files.Calls(FakeFileCall::Sync) - syncs, 4);
    EXPECT_EQ(env.files.Calls(FakeFileCall::SyncFolder), 1);
    ASSERT_EQ(losses.size(), 6u);
    for (std::size_t i = 0; i < losses.size(); ++i) {
        FakeEnvironment after;
        for (const auto& [path, bytes] : losses[i]) after.files.SetContents(path, bytes);
        const Committed state = ExpectWholeState(after, "loss at sync " + std::to_string(i));
        // Only the last sync makes the commit durable.
        EXPECT_EQ(state, i + 1 == losses.size() ? Committed::After : Committed::Before) << i;
    }
}

// A file opened exclusively is committed with one sync less: its WriteState 1
// header is not waited for before the pages, since nobody else reads the
// file meanwhile and its journal is taken back at the next opening whatever
// the header shows. A power loss at any write or sync of such a commit (any
// of the writes since the last sync reached the disk or not, the header's
// among them) opens whole, before or after; an opening that may not write
// flags what it cannot take back and leaves the journal to the next one.
TEST(DiskPageManager, FlushedCommitOfAnOwnedFileSurvivesAPowerLossAtAnyWrite) {
    FakeEnvironment env;
    TZEBDiskPageManager pm(env.environment);
    pm.CreateDatabaseFile(kPath, TZEBPassword{});
    WriteNewPage(pm, "first");
    WriteNewPage(pm, "second");
    pm.CloseDatabaseFile();
    bool multi_user = false;
    bool repair_needed = false;
    bool read_only = false;
    pm.OpenDatabaseFile(kPath, TZEBPassword{}, multi_user, true, repair_needed, read_only);
    // The first commit of an opening draws the file's salt, which it waits
    // for: the one looked at is the next.
    pm.SetFlushOnCommit(true);
    WriteNewPage(pm, "third");
    TZEBPage* page = pm.GetPage(kSession, 2, kRecordPage, false);
    std::memcpy(page->GetData(), "changed", 7);
    page->modified = true;
    pm.ReleasePage(*page);
    pm.RemovePage(kSession, 3);
    pm.ReleasePage(*pm.NewPage(kSession, kRecordPage));
    pm.File().FlushFileBuffers();

    std::vector<std::map<std::string, Bytes>> seen;
    int flagged = 0;
    std::map<Committed, int> states;
    const auto lose_power = [&] {
        for (std::map<std::string, Bytes>& files : env.files.PowerLossImages()) {
            if (std::find(seen.begin(), seen.end(), files) != seen.end()) continue;
            seen.push_back(files);
            const std::string what = "picture " + std::to_string(seen.size());
            SCOPED_TRACE(what);
            FakeEnvironment lost;
            for (const auto& [path, bytes] : files) lost.files.SetContents(path, bytes);
            {
                TZEBDiskPageManager reader(lost.environment);
                Opened opened;
                ASSERT_EQ(EngineErrorCode([&] { opened = Open(reader, {}, true); }), 0);
                if (opened.repair_needed) {
                    ++flagged;
                } else {
                    TZEBPage* read = reader.GetPage(kSession, 2, kRecordPage, false);
                    const bool changed = std::memcmp(read->GetData(), "changed", 7) == 0;
                    EXPECT_TRUE(changed || std::memcmp(read->GetData(), "first", 5) == 0);
                    reader.ReleasePage(*read);
                    EXPECT_EQ(reader.FreeSpaceManager()->IsPageUsed(3), !changed);
                }
            }
            ++states[ExpectWholeState(lost, what)];
        }
    };
    env.files.OnWrite(lose_power);
    env.files.OnSync(lose_power);
    const int syncs = env.files.Calls(FakeFileCall::Sync);
    pm.ApplyChanges(kSession);
    env.files.OnWrite(nullptr);
    env.files.OnSync(nullptr);
    // The journal, the pages, the WriteState 2 header.
    EXPECT_EQ(env.files.Calls(FakeFileCall::Sync) - syncs, 3);
    EXPECT_GT(states[Committed::Before], 0);
    EXPECT_GT(states[Committed::After], 0);
    EXPECT_GT(flagged, 0);
}

// Two single-user connections share a file. A commit takes the file's size
// for its journal from its own last commit only while the header is the one
// that commit left: after the other connection grew the file and committed,
// a death in the first one's commit is rolled back without cutting the
// other's pages.
TEST(DiskPageManager, CommitAfterAnotherConnectionGrewTheFileKeepsItsPages) {
    // Pages so large that a commit rewriting all of them leaves its journal
    // behind instead of keeping it, so that the other connection may commit.
    constexpr std::uint16_t kLargePage = 32768;
    constexpr int kPages = 130;
    FakeEnvironment env;
    {
        TZEBDiskPageManager creator(env.environment);
        creator.CreateDatabaseFile(kPath, TZEBPassword{}, 8, kLargePage);
        WriteNewPage(creator, "first");
        creator.CloseDatabaseFile();
    }
    TZEBDiskPageManager dying(env.environment);
    Open(dying);
    std::vector<std::int32_t> own;
    for (int i = 0; i < kPages; ++i) {
        TZEBPage* page = dying.NewPage(kSession, kRecordPage);
        own.push_back(page->GetPageNo());
        dying.ReleasePage(*page);
    }
    dying.ApplyChanges(kSession);
    for (const std::int32_t page_no : own) {
        TZEBPage* page = dying.GetPage(kSession, page_no, kRecordPage, false);
        std::memcpy(page->GetData(), "own", 3);
        page->modified = true;
        dying.ReleasePage(*page);
    }
    dying.ApplyChanges(kSession);
    ASSERT_FALSE(env.files.Exists(dying.JournalPath()));
    std::vector<std::int32_t> grown;
    {
        TZEBDiskPageManager other(env.environment);
        Open(other);
        for (int i = 0; i < 12; ++i) grown.push_back(WriteNewPage(other, "grown"));
        other.CloseDatabaseFile();
    }
    TZEBPage* page = dying.GetPage(kSession, 2, kRecordPage, false);
    std::memcpy(page->GetData(), "changed", 7);
    page->modified = true;
    dying.ReleasePage(*page);
    // Dies once its journal, its WriteState 1 header and the page are written.
    env.files.CrashAfterWrites(3);
    EXPECT_NE(EngineErrorCode([&] { dying.ApplyChanges(kSession); }), 0);
    dying.DiscardSessionPages(kSession);
    dying.CloseDatabaseFile();
    env.files.CrashAfterWrites(-1);

    TZEBDiskPageManager pm(env.environment);
    const Opened opened = Open(pm);
    EXPECT_FALSE(opened.repair_needed);
    page = pm.GetPage(kSession, 2, kRecordPage, false);
    EXPECT_EQ(std::memcmp(page->GetData(), "first", 5), 0);
    pm.ReleasePage(*page);
    for (const std::int32_t page_no : grown) {
        page = pm.GetPage(kSession, page_no, kRecordPage, false);
        EXPECT_EQ(std::memcmp(page->GetData(), "grown", 5), 0) << page_no;
        pm.ReleasePage(*page);
    }
}

// A power loss at any write or sync of a flushed commit whose transaction
// grows the file, counted from the last sync before its first allocation:
// each file as its last sync left it, with any of the writes and size
// changes made since reached the disk or not (the system writes its cache
// back in any order). The growth writes the new page counts into the header
// at once, outside the commit, so a picture may hold a header that counts
// pages the file does not have, or map marks the header does not count.
// Every picture opens unflagged with the state before the commit or after
// it, takes three commits that fill the pages a lost growth counted and grow
// the file further, and opens again whole: one growth, two in one
// transaction, one that begins a new map span, and on a file several
// connections share.
TEST(DiskPageManager, FlushedCommitThatGrowsTheFileSurvivesAPowerLossAtAnyWrite) {
    struct Case {
        const char* name;
        std::uint16_t page_size;
        // Pages the commit adds.
        int added;
        bool exclusive;
        bool multi_user;
        // Whether some pictures count pages the file does not hold: not
        // where each growth is synced before its header counts it (several
        // connections, a new map span).
        bool short_pictures;
    };
    // With 512-byte pages and extents of one page an EAM page describes
    // 1888 pages: the file is filled up to a count from which the next
    // growth passes that page.
    constexpr std::int32_t kSpan = (512 - page_header::kSize) * 4;
    const Case cases[] = {
        {"one growth, shared", 4096, 4, false, false, true},
        {"one growth, exclusive", 4096, 4, true, false, true},
        {"two growths, shared", 4096, 14, false, false, true},
        {"two growths, exclusive", 4096, 14, true, false, true},
        {"two growths, multi-user", 4096, 14, false, true, false},
        {"a new map span, shared", 512, 6, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnvironment env;
        const auto open = [&c](TZEBDiskPageManager& pm) {
            bool multi_user = c.multi_user;
            bool repair_needed = false;
            bool read_only = false;
            pm.OpenDatabaseFile(kPath, TZEBPassword{}, multi_user, c.exclusive, repair_needed,
                                read_only);
            return repair_needed;
        };
        TZEBDiskPageManager pm(env.environment);
        pm.CreateDatabaseFile(kPath, TZEBPassword{}, c.page_size == 512 ? 1 : 8, c.page_size);
        // Pages 2 to 4 of the first six; page 5 is the last free one.
        for (const char* text : {"first", "second", "third"}) WriteNewPage(pm, text);
        if (c.page_size == 512) {
            // Full, at a count from which a growth adds the span's next PFS page.
            while (pm.GetHeader().PageCount < kSpan * 10 / 11 ||
                   pm.GetHeader().LastUsedPage + 1 < pm.GetHeader().PageCount) {
                pm.ReleasePage(*pm.NewPage(kSession, kRecordPage));
            }
            pm.ApplyChanges(kSession);
            ASSERT_LT(pm.GetHeader().PageCount, kSpan);
        }
        pm.CloseDatabaseFile();
        open(pm);
        pm.SetFlushOnCommit(true);
        pm.File().FlushFileBuffers();
        const std::int32_t pages_before = pm.GetHeader().PageCount;
        const std::int32_t first_added = pm.GetHeader().LastUsedPage + 1;

        int pictures = 0;
        int after = 0;
        int short_files = 0;
        std::set<std::size_t> seen;
        const auto lose_power = [&] {
            // Fewer combinations of the writes since the last sync where the
            // files are large.
            for (std::map<std::string, Bytes>& files :
                 env.files.PowerLossImages(c.page_size == 512 ? 4 : 8)) {
                if (!seen.insert(testing_support::FilesHash(files)).second) continue;
                const std::string what = "picture " + std::to_string(seen.size());
                SCOPED_TRACE(what);
                FakeEnvironment lost;
                for (const auto& [path, bytes] : files) lost.files.SetContents(path, bytes);
                const Bytes& bytes = files[kPath];
                short_files += LoadI32(bytes.data() + 30) * static_cast<std::int64_t>(c.page_size) >
                               static_cast<std::int64_t>(bytes.size()) - 380;
                TZEBDiskPageManager reopened(lost.environment);
                bool repair_needed = true;
                ASSERT_EQ(EngineErrorCode([&] { repair_needed = open(reopened); }), 0);
                ++pictures;
                EXPECT_FALSE(repair_needed);
                EXPECT_EQ(reopened.GetHeader().WriteState, 2);
                const auto holds = [&reopened](std::int32_t page_no, const std::string& text) {
                    TZEBPage* page = reopened.GetPage(kSession, page_no, kRecordPage, false);
                    const bool equal = std::memcmp(page->GetData(), text.data(), text.size()) == 0;
                    reopened.ReleasePage(*page);
                    return equal;
                };
                const bool changed = holds(2, "changed");
                EXPECT_TRUE(changed || holds(2, "first"));
                if (changed) {
                    ++after;
                    EXPECT_GT(reopened.GetHeader().PageCount, pages_before);
                }
                // Three commits of a page each: the pages they take lie below
                // the count, where a lost growth left none.
                std::vector<std::pair<std::int32_t, std::string>> later;
                for (int commit = 0; commit < 3; ++commit) {
                    const std::string text = "later " + std::to_string(commit);
                    std::int32_t page_no = -1;
                    ASSERT_EQ(EngineErrorCode([&] { page_no = WriteNewPage(reopened, text); }), 0);
                    later.emplace_back(page_no, text);
                }
                reopened.CloseDatabaseFile();
                ASSERT_EQ(EngineErrorCode([&] { repair_needed = open(reopened); }), 0);
                EXPECT_FALSE(repair_needed);
                EXPECT_EQ(holds(2, "changed"), changed);
                for (int i = 0; changed && i < c.added; ++i)
                    EXPECT_TRUE(holds(first_added + i, "added")) << first_added + i;
                for (const auto& [page_no, text] : later) EXPECT_TRUE(holds(page_no, text)) << text;
                // And grows on.
                for (int i = 0; i < 3; ++i)
                    ASSERT_EQ(EngineErrorCode([&] { WriteNewPage(reopened, "more"); }), 0) << i;
                if (::testing::Test::HasFailure()) return;
            }
        };
        env.files.OnWrite(lose_power);
        env.files.OnSync(lose_power);
        TZEBPage* page = pm.GetPage(kSession, 2, kRecordPage, false);
        std::memcpy(page->GetData(), "changed", 7);
        page->modified = true;
        pm.ReleasePage(*page);
        for (int i = 0; i < c.added; ++i) {
            page = pm.NewPage(kSession, kRecordPage);
            ASSERT_EQ(page->GetPageNo(), first_added + i);
            std::memcpy(page->GetData(), "added", 5);
            pm.ReleasePage(*page);
        }
        pm.ApplyChanges(kSession);
        env.files.OnWrite(nullptr);
        env.files.OnSync(nullptr);
        EXPECT_GT(pm.GetHeader().PageCount, pages_before);
        if (c.page_size == 512) {
            EXPECT_GT(pm.GetHeader().PageCount, kSpan);
        }
        EXPECT_GT(pictures, 20);
        EXPECT_GT(after, 0);
        EXPECT_EQ(short_files > 0, c.short_pictures);
        std::printf("[ growth power loss ] %s: %d pictures, %d short\n", c.name, pictures,
                    short_files);
        if (::testing::Test::HasFailure()) return;
    }
}

// A file an earlier build left short: its last growth reached the header
// but not the file's size, and began a new map span whose map page went with
// it. The opening writes that map page as the growth did and grows the file
// to its count; the commits after it land, and the file opens again whole.
TEST(DiskPageManager, ShortFileGetsTheMapPagesOfItsLostGrowthBack) {
    // With 512-byte pages and extents of one page an EAM page describes 1888 pages.
    constexpr std::int32_t kSpan = (512 - page_header::kSize) * 4;
    constexpr std::int64_t kFirstPage = 380;
    FakeEnvironment env;
    Bytes cut;
    std::int32_t held = 0;
    std::int32_t counted = 0;
    {
        TZEBDiskPageManager pm(env.environment);
        pm.CreateDatabaseFile(kPath, TZEBPassword{}, 1, 512);
        WriteNewPage(pm, "first");
        while (pm.GetHeader().PageCount + pm.GetHeader().PageCount / 10 < kSpan ||
               pm.GetHeader().LastUsedPage + 1 < pm.GetHeader().PageCount) {
            pm.ReleasePage(*pm.NewPage(kSession, kRecordPage));
        }
        pm.ApplyChanges(kSession);
        held = pm.GetHeader().PageCount;
        ASSERT_LT(held, kSpan);
        // The growth: its header and maps are written at once.
        pm.ReleasePage(*pm.NewPage(kSession, kRecordPage));
        counted = pm.GetHeader().PageCount;
        ASSERT_GT(counted, kSpan);
        cut = env.files.Contents(kPath);
        pm.DiscardSessionPages(kSession);
    }
    cut.resize(static_cast<std::size_t>(kFirstPage + std::int64_t{held} * 512));
    FakeEnvironment lost;
    lost.files.SetContents(kPath, cut);
    TZEBDiskPageManager pm(lost.environment);
    EXPECT_FALSE(Open(pm).repair_needed);
    EXPECT_EQ(lost.files.Contents(kPath).size(),
              static_cast<std::size_t>(kFirstPage + std::int64_t{counted} * 512));
    std::vector<std::pair<std::int32_t, std::string>> later;
    for (int commit = 0; commit < 3; ++commit) {
        const std::string text = "later " + std::to_string(commit);
        std::int32_t page_no = -1;
        ASSERT_EQ(EngineErrorCode([&] { page_no = WriteNewPage(pm, text); }), 0) << commit;
        later.emplace_back(page_no, text);
    }
    pm.CloseDatabaseFile();
    EXPECT_FALSE(Open(pm).repair_needed);
    for (const auto& [page_no, text] : later) {
        TZEBPage* page = pm.GetPage(kSession, page_no, kRecordPage, false);
        EXPECT_EQ(std::memcmp(page->GetData(), text.data(), text.size()), 0) << text;
        pm.ReleasePage(*page);
        EXPECT_TRUE(pm.FreeSpaceManager()->IsPageUsed(page_no)) << page_no;
    }
    for (int i = 0; i < 200; ++i) ASSERT_EQ(EngineErrorCode([&] { WriteNewPage(pm, "more"); }), 0);
}

// Two files cut in the middle of a commit at the same ChangeCounter, the
// journal of the one put beside the other: it is not that file's, and is
// never rolled into it. The file takes the repair road, untouched by the
// foreign pages; its own journal still rolls it back.
TEST(DiskPageManager, JournalOfAnotherDatabaseIsNotRolledIn) {
    struct Case {
        bool other_encrypted;
        std::int32_t changed_page;
        const char* text;
    };
    for (const Case c :
         {Case{false, 2, "first"}, Case{false, 3, "second"}, Case{true, 2, "first"}}) {
        const bool other_encrypted = c.other_encrypted;
        SCOPED_TRACE(std::string(other_encrypted ? "the other encrypted" : "both plain") +
                     ", page " + std::to_string(c.changed_page) + " changed");
        FakeEnvironment env;
        const std::string other_path = "/db/other.zeb";
        const TZEBPassword secret("geheim", TZEBEncryptionAlgorithm::Rijndael_128);
        const auto cut_commit = [&](const std::string& path, const TZEBPassword& password) {
            TZEBDiskPageManager pm(env.environment);
            pm.CreateDatabaseFile(path, password);
            WriteNewPage(pm, "first");
            WriteNewPage(pm, "second");
            TZEBPage* page = pm.GetPage(kSession, c.changed_page, kRecordPage, false);
            std::memcpy(page->GetData(), "changed", 7);
            page->modified = true;
            pm.ReleasePage(*page);
            // Dies once the journal (one write: header and copies), the
            // WriteState 1 header and the page are written.
            env.files.CrashAfterWrites(3);
            EXPECT_NE(EngineErrorCode([&] { pm.ApplyChanges(kSession); }), 0);
            env.files.CrashAfterWrites(-1);
            pm.DiscardSessionPages(kSession);
        };
        cut_commit(kPath, {});
        cut_commit(other_path, other_encrypted ? secret : TZEBPassword{});
        const std::string journal = TZEBRollbackJournal::PathFor(kPath);
        const std::string other_journal = TZEBRollbackJournal::PathFor(other_path);
        const Bytes own_journal = env.files.Contents(journal);
        ASSERT_FALSE(own_journal.empty());
        ASSERT_FALSE(env.files.Contents(other_journal).empty());
        const Bytes cut = env.files.Contents(kPath);
        const Bytes other_cut = env.files.Contents(other_path);
        ASSERT_EQ(cut[42], 1);
        ASSERT_EQ(LoadI32(cut.data() + 38), LoadI32(other_cut.data() + 38));

        env.files.SetContents(journal, env.files.Contents(other_journal));
        {
            TZEBDiskPageManager pm(env.environment);
            const Opened opened = Open(pm);
            EXPECT_TRUE(opened.repair_needed);
        }
        EXPECT_EQ(env.files.Contents(kPath), cut);

        // Its own journal is taken.
        env.files.SetContents(journal, own_journal);
        TZEBDiskPageManager pm(env.environment);
        const Opened opened = Open(pm);
        EXPECT_FALSE(opened.repair_needed);
        TZEBPage* page = pm.GetPage(kSession, c.changed_page, kRecordPage, false);
        EXPECT_EQ(std::memcmp(page->GetData(), c.text, std::strlen(c.text)), 0);
        pm.ReleasePage(*page);
    }
}

// An encrypted database's pages go to the journal as they are stored: the
// journal holds none of their plain text. A commit cut short at any write
// (also in the middle of one) is rolled back to pages that decrypt.
TEST(DiskPageManager, EncryptedPagesGoToTheJournalAsStored) {
    const TZEBPassword password("geheim", TZEBEncryptionAlgorithm::Rijndael_128);
    int writes = 0;
    {
        FakeEnvironment env;
        TZEBDiskPageManager pm(env.environment);
        PrepareCommit(pm, password);
        const int before = env.files.Calls(FakeFileCall::WriteAt);
        pm.ApplyChanges(kSession);
        writes = env.files.Calls(FakeFileCall::WriteAt) - before;
    }
    for (const bool torn : {false, true}) {
        for (int k = 0; k < writes; ++k) {
            const std::string what =
                "died " + std::string(torn ? "in" : "after") + " write " + std::to_string(k);
            FakeEnvironment env;
            {
                TZEBDiskPageManager pm(env.environment);
                PrepareCommit(pm, password);
                env.files.CrashAfterWrites(k, torn);
                EXPECT_NE(EngineErrorCode([&] { pm.ApplyChanges(kSession); }), 0) << what;
                const Bytes journal = env.files.Contents(pm.JournalPath());
                for (const std::string_view plain : {"first", "second"}) {
                    EXPECT_EQ(
                        std::search(journal.begin(), journal.end(), plain.begin(), plain.end()),
                        journal.end())
                        << what;
                }
            }
            // The process that died is gone; the next one writes again.
            env.files.CrashAfterWrites(-1);
            EXPECT_EQ(ExpectWholeState(env, what, password), Committed::Before);
        }
    }
}

// A commit of neighbouring record pages on an exclusively opened file (its
// neighbours are written together), cut by a death at every write (also
// inside one, at a memory page boundary): wherever a page's first part (its
// header and bitmap) has reached the file, the rest of that page has too.
// A repair trusts the bitmap, so a new bitmap over old slots would bring
// back rows that were never stored.
TEST(DiskPageManager, CutCommitNeverLeavesARecordPageHeaderOverItsOldSlots) {
    constexpr int kPages = 6;
    const auto open_exclusive = [](FakeEnvironment& env, TZEBDiskPageManager& pm) {
        {
            TZEBDiskPageManager creator(env.environment);
            creator.CreateDatabaseFile(kPath, TZEBPassword{});
        }
        bool multi_user = false;
        bool repair_needed = false;
        bool read_only = false;
        pm.OpenDatabaseFile(kPath, TZEBPassword{}, multi_user, true, repair_needed, read_only);
    };
    const auto fill = [](TZEBDiskPageManager& pm, std::vector<std::int32_t>& pages) {
        for (int i = 0; i < kPages; ++i) {
            TZEBPage* page = pm.NewPage(kSession, kRecordPage);
            for (std::int32_t b = 0; b < page->GetDataSize(); ++b) {
                page->GetData()[b] = static_cast<std::uint8_t>(1 + (b + 31 * i) % 251);
            }
            pages.push_back(page->GetPageNo());
            pm.ReleasePage(*page);
        }
    };
    std::vector<std::int32_t> pages;
    Bytes done;
    int writes = 0;
    {
        FakeEnvironment env;
        TZEBDiskPageManager pm(env.environment);
        open_exclusive(env, pm);
        fill(pm, pages);
        ASSERT_EQ(pages.back() - pages.front(), kPages - 1) << "the pages are not neighbours";
        const int before = env.files.Calls(FakeFileCall::WriteAt);
        pm.ApplyChanges(kSession);
        writes = env.files.Calls(FakeFileCall::WriteAt) - before;
        done = env.files.Contents(kPath);
    }
    for (const bool torn : {false, true}) {
        for (int k = 0; k < writes; ++k) {
            const std::string what =
                "died " + std::string(torn ? "in" : "after") + " write " + std::to_string(k);
            FakeEnvironment env;
            TZEBDiskPageManager pm(env.environment);
            open_exclusive(env, pm);
            std::vector<std::int32_t> again;
            fill(pm, again);
            env.files.CrashAfterWrites(k, torn);
            EXPECT_NE(EngineErrorCode([&] { pm.ApplyChanges(kSession); }), 0) << what;
            Bytes file = env.files.Contents(kPath);
            file.resize(std::max(file.size(), done.size()));
            for (const std::int32_t page_no : pages) {
                const std::size_t at = 380 + static_cast<std::size_t>(page_no) * 4096;
                const std::size_t head = 4096 - at % 4096;
                const auto part = [&](const Bytes& bytes, std::size_t from, std::size_t to) {
                    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at + from),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + to));
                };
                if (part(file, 0, head) != part(done, 0, head)) continue;
                EXPECT_EQ(part(file, head, 4096), part(done, head, 4096))
                    << what << ": page " << page_no << " has its new header over old slots";
            }
        }
    }
}

// Rewrites each page's data to start with the text, in one commit.
void RewritePages(TZEBDiskPageManager& pm, const std::vector<std::int32_t>& pages,
                  std::string_view text) {
    for (const std::int32_t page_no : pages) {
        TZEBPage* page = pm.GetPage(kSession, page_no, kRecordPage, false);
        std::memset(page->GetData(), 0, 16);
        std::memcpy(page->GetData(), text.data(), text.size());
        page->modified = true;
        pm.ReleasePage(*page);
    }
    pm.ApplyChanges(kSession);
}

// A new file with `count` pages written as `first` in commits of their own,
// then rewritten as `then` in one commit.
std::vector<std::int32_t> RewrittenPages(TZEBDiskPageManager& pm, int count, std::string_view first,
                                         std::string_view then, const TZEBPassword& password = {}) {
    pm.CreateDatabaseFile(kPath, password);
    std::vector<std::int32_t> pages;
    for (int i = 0; i < count; ++i) pages.push_back(WriteNewPage(pm, first));
    RewritePages(pm, pages, then);
    return pages;
}

// What a fresh opening of the files finds: the text of each page ("" for a
// page no longer in use), whether it asks for a repair, and no journal left.
std::vector<std::string> TextsAfterOpening(FakeEnvironment& env,
                                           const std::vector<std::int32_t>& pages,
                                           const TZEBPassword& password = {}) {
    TZEBDiskPageManager pm(env.environment);
    const Opened opened = Open(pm, password);
    EXPECT_FALSE(opened.repair_needed);
    EXPECT_EQ(pm.GetHeader().WriteState, 2);
    EXPECT_FALSE(env.files.Exists(pm.JournalPath()));
    std::vector<std::string> texts;
    for (const std::int32_t page_no : pages) {
        if (!pm.FreeSpaceManager()->IsPageUsed(page_no)) {
            texts.emplace_back();
            continue;
        }
        TZEBPage* page = pm.GetPage(kSession, page_no, kRecordPage, false);
        texts.emplace_back(reinterpret_cast<const char*>(page->GetData()));
        pm.ReleasePage(*page);
    }
    return texts;
}

// A file to itself keeps its journal open between commits, stale, and writes
// the next commit's copies over the old ones. A crash between commits finds
// nothing to roll back; a crash inside the next commit rolls back exactly
// that commit, though copies of the larger commit before it still follow in
// the file.
TEST(DiskPageManager, KeptJournalRollsBackOnlyTheCommitThatWroteIt) {
    const auto prepare = [](TZEBDiskPageManager& pm) { return RewrittenPages(pm, 6, "a", "b"); };
    const std::vector<std::string> all_b(6, "b");
    int writes = 0;
    {
        FakeEnvironment env;
        TZEBDiskPageManager pm(env.environment);
        const std::vector<std::int32_t> pages = prepare(pm);
        ASSERT_TRUE(env.files.Exists(pm.JournalPath()));
        FakeEnvironment crashed;
        for (const std::string& path : {std::string(kPath), pm.JournalPath()})
            crashed.files.SetContents(path, env.files.Contents(path));
        EXPECT_EQ(TextsAfterOpening(crashed, pages), all_b);
        const int before = env.files.Calls(FakeFileCall::WriteAt);
        RewritePages(pm, {pages[3]}, "c");
        writes = env.files.Calls(FakeFileCall::WriteAt) - before;
        pm.CloseDatabaseFile();
        EXPECT_FALSE(env.files.Exists(pm.JournalPath()));
    }
    ASSERT_GE(writes, 4);
    for (int k = 0; k < writes; ++k) {
        SCOPED_TRACE("died after write " + std::to_string(k));
        FakeEnvironment env;
        std::vector<std::int32_t> pages;
        {
            TZEBDiskPageManager pm(env.environment);
            pages = prepare(pm);
            env.files.CrashAfterWrites(k);
            EXPECT_NE(EngineErrorCode([&] { RewritePages(pm, {pages[3]}, "c"); }), 0);
        }
        env.files.CrashAfterWrites(-1);
        EXPECT_EQ(TextsAfterOpening(env, pages), all_b);
    }
}

// A commit copies the pages the last commit wrote into its journal as that
// commit wrote them (encrypted as stored), without reading them back. A
// commit that failed and was undone leaves the file as it was before it: the
// next commit's journal holds those bytes, not the undone ones, so that
// killed at any write it rolls back to them.
TEST(DiskPageManager, JournalCopiesOfPagesTheLastCommitWroteAreWhatTheFileHolds) {
    for (const TZEBPassword& password :
         {TZEBPassword{}, TZEBPassword("geheim", TZEBEncryptionAlgorithm::Rijndael_128)}) {
        const bool encrypted = !password.Password.empty();
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const auto prepare = [&password](TZEBDiskPageManager& pm) {
            return RewrittenPages(pm, 3, "first", "before", password);
        };
        const std::vector<std::string> before(3, "before");
        int writes = 0;
        {
            FakeEnvironment env;
            TZEBDiskPageManager pm(env.environment);
            const std::vector<std::int32_t> pages = prepare(pm);
            int reads = env.files.Calls(FakeFileCall::ReadAt);
            RewritePages(pm, pages, "before");
            const int reads_kept = env.files.Calls(FakeFileCall::ReadAt) - reads;
            pm.CloseDatabaseFile();
            Open(pm, password);
            reads = env.files.Calls(FakeFileCall::ReadAt);
            const int written = env.files.Calls(FakeFileCall::WriteAt);
            RewritePages(pm, pages, "before");
            writes = env.files.Calls(FakeFileCall::WriteAt) - written;
            EXPECT_LT(reads_kept, env.files.Calls(FakeFileCall::ReadAt) - reads);
        }
        ASSERT_GE(writes, 4);
        for (int failing = 0; failing < writes; ++failing) {
            for (int k = 0; k < writes; ++k) {
                SCOPED_TRACE("write " + std::to_string(failing) + " of the undone commit failed, " +
                             "died after write " + std::to_string(k) + " of the next");
                FakeEnvironment env;
                std::vector<std::int32_t> pages;
                {
                    TZEBDiskPageManager pm(env.environment);
                    pages = prepare(pm);
                    env.files.FailNext(FakeFileCall::WriteAt, EIO, failing);
                    env.files.FailNext(FakeFileCall::WriteAt, EIO);
                    EXPECT_NE(EngineErrorCode([&] { RewritePages(pm, pages, "undone"); }), 0);
                    env.files.ClearFaults();
                    ASSERT_FALSE(pm.RefusesChanges());
                    env.files.CrashAfterWrites(k);
                    EXPECT_NE(EngineErrorCode([&] { RewritePages(pm, pages, "after"); }), 0);
                    if (encrypted && env.files.Exists(pm.JournalPath())) {
                        const Bytes journal = env.files.Contents(pm.JournalPath());
                        const std::string_view plain = "before";
                        EXPECT_EQ(
                            std::search(journal.begin(), journal.end(), plain.begin(), plain.end()),
                            journal.end());
                    }
                }
                env.files.CrashAfterWrites(-1);
                EXPECT_EQ(TextsAfterOpening(env, pages, password), before);
            }
        }
    }
}

// A commit that takes a new page writes the page counts into the header
// before its journal; that header is the manager's own, so the pages the
// last commit wrote still go into the journal from memory, not read back.
// Killed at any write, the commit rolls back to them.
TEST(DiskPageManager, CommitThatTakesAPageCopiesTheLastCommitsPagesFromMemory) {
    const auto take_page = [](TZEBDiskPageManager& pm) {
        TZEBPage* fresh = pm.NewPage(kSession, kRecordPage);
        std::memcpy(fresh->GetData(), "new", 3);
        pm.ReleasePage(*fresh);
    };
    const auto commit = [&take_page](TZEBDiskPageManager& pm,
                                     const std::vector<std::int32_t>& pages) {
        take_page(pm);
        RewritePages(pm, pages, "after");
    };
    const std::vector<std::string> before(3, "before");
    int writes = 0;
    {
        FakeEnvironment env;
        TZEBDiskPageManager pm(env.environment);
        const std::vector<std::int32_t> pages = RewrittenPages(pm, 3, "first", "before");
        // A commit of the same pages alone reads what a commit reads besides
        // them (the header, page 2's header).
        int reads = env.files.Calls(FakeFileCall::ReadAt);
        RewritePages(pm, pages, "before");
        const int reads_alone = env.files.Calls(FakeFileCall::ReadAt) - reads;
        const int written = env.files.Calls(FakeFileCall::WriteAt);
        take_page(pm);
        reads = env.files.Calls(FakeFileCall::ReadAt);
        RewritePages(pm, pages, "after");
        writes = env.files.Calls(FakeFileCall::WriteAt) - written;
        EXPECT_EQ(env.files.Calls(FakeFileCall::ReadAt) - reads, reads_alone);
    }
    ASSERT_GE(writes, 4);
    for (int k = 0; k < writes; ++k) {
        SCOPED_TRACE("died after write " + std::to_string(k));
        FakeEnvironment env;
        std::vector<std::int32_t> pages;
        {
            TZEBDiskPageManager pm(env.environment);
            pages = RewrittenPages(pm, 3, "first", "before");
            env.files.CrashAfterWrites(k);
            EXPECT_NE(EngineErrorCode([&] { commit(pm, pages); }), 0);
        }
        env.files.CrashAfterWrites(-1);
        EXPECT_EQ(TextsAfterOpening(env, pages), before);
    }
}

// Every other page of the front and the whole tail, so that the file is cut
// as well.
bool Removed(std::size_t i) {
    return i % 2 == 1 || i >= 6;
}

void RemoveSome(TZEBDiskPageManager& pm, const std::vector<std::int32_t>& pages) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (Removed(i)) pm.RemovePage(kSession, pages[i]);
    }
}

// A commit frees its removed pages together, each map page written once. Cut
// by a failing write anywhere (once, or for good), it leaves every removed
// page in use with its contents and the maps whole; repeated on a healthy
// file, the pages are free.
TEST(DiskPageManager, FailedBatchFreeIsUndoneAtEveryWrite) {
    const auto prepare = [](TZEBDiskPageManager& pm) {
        pm.CreateDatabaseFile(kPath, TZEBPassword{});
        std::vector<std::int32_t> pages;
        for (int i = 0; i < 14; ++i) {
            TZEBPage* page = pm.NewPage(kSession, kRecordPage);
            const std::string text = "page " + std::to_string(i);
            std::memcpy(page->GetData(), text.c_str(), text.size() + 1);
            pages.push_back(page->GetPageNo());
            pm.ReleasePage(*page);
        }
        pm.ApplyChanges(kSession);
        RemoveSome(pm, pages);
        return pages;
    };
    std::vector<std::string> texts;
    std::vector<std::string> freed;
    int writes = 0;
    {
        FakeEnvironment env;
        TZEBDiskPageManager pm(env.environment);
        const std::vector<std::int32_t> pages = prepare(pm);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            texts.push_back("page " + std::to_string(i));
            freed.push_back(Removed(i) ? "" : texts.back());
        }
        const std::int32_t count = pm.GetPageCount();
        const int before = env.files.Calls(FakeFileCall::WriteAt);
        pm.ApplyChanges(kSession);
        writes = env.files.Calls(FakeFileCall::WriteAt) - before;
        EXPECT_LT(pm.GetPageCount(), count) << "the file was not cut";
        pm.CloseDatabaseFile();
        EXPECT_EQ(TextsAfterOpening(env, pages), freed);
    }
    for (const bool lasting : {false, true}) {
        for (int k = 0; k < writes; ++k) {
            SCOPED_TRACE("write " + std::to_string(k) + (lasting ? " on" : ""));
            FakeEnvironment env;
            std::vector<std::int32_t> pages;
            bool retried = false;
            {
                TZEBDiskPageManager pm(env.environment);
                pages = prepare(pm);
                if (lasting) {
                    env.files.FailFrom(FakeFileCall::WriteAt, EIO, k);
                } else {
                    env.files.FailNext(FakeFileCall::WriteAt, EIO, k);
                    env.files.FailNext(FakeFileCall::WriteAt, EIO);
                }
                EXPECT_NE(EngineErrorCode([&] { pm.ApplyChanges(kSession); }), 0);
                env.files.ClearFaults();
                // Undone in place, the manager reads the old state and goes on;
                // else the opening below rolls the commit back.
                retried = !pm.RefusesChanges();
                if (retried) {
                    EXPECT_TRUE(pm.FreeSpaceManager()->IsPageUsed(pages.back()));
                    TZEBPage* page = pm.GetPage(kSession, pages[1], kRecordPage, false);
                    EXPECT_STREQ(reinterpret_cast<const char*>(page->GetData()), "page 1");
                    pm.ReleasePage(*page);
                    RemoveSome(pm, pages);
                    pm.ApplyChanges(kSession);
                }
            }
            EXPECT_EQ(TextsAfterOpening(env, pages), retried ? freed : texts);
        }
    }
}

TEST(DiskPageManager, NextObjectIds) {
    FakeEnvironment env;
    {
        TZEBDiskPageManager pm(env.environment);
        pm.CreateDatabaseFile(kPath, TZEBPassword{});
        EXPECT_EQ(pm.GetNextObjectID(), 1);
        EXPECT_EQ(pm.GetNextObjectID(), 2);
        EXPECT_EQ(LoadU32(env.files.Contents(kPath).data() + 376), 2u);
    }
    const Bytes before = env.files.Contents(kPath);
    const int writes = env.files.Calls(FakeFileCall::WriteAt);
    TZEBDiskPageManager pm(env.environment);
    const Opened opened = Open(pm, {}, true);
    EXPECT_TRUE(opened.read_only);
    for (int i = 0; i < 20; ++i) {
        const std::int32_t id = pm.GetNextObjectID();
        EXPECT_GE(id, 3);
        EXPECT_LT(id, 3 + 10000);
    }
    EXPECT_EQ(env.files.Contents(kPath), before);
    EXPECT_EQ(env.files.Calls(FakeFileCall::WriteAt), writes);
    pm.CloseDatabaseFile();
    EXPECT_EQ(EngineErrorCode([&] { pm.GetNextObjectID(); }),
              zeb::storage_error::kObjectIdReadNotOpen.Code);
}

TEST(DiskPageManager, WriteProbeNeverWrites) {
    FakeEnvironment env;
    {
        TZEBDiskPageManager pm(env.environment);
        pm.CreateDatabaseFile(kPath, TZEBPassword{});
    }
    const int writes = env.files.Calls(FakeFileCall::WriteAt);
    {
        TZEBDiskPageManager pm(env.environment);
        const Opened opened = Open(pm, {}, false, true);
        EXPECT_FALSE(opened.read_only);
        EXPECT_TRUE(opened.multi_user);
        EXPECT_TRUE(pm.IsMultiUser());
    }
    EXPECT_EQ(env.files.Calls(FakeFileCall::WriteAt), writes);
    // A file marked read-only opens read-only and single-user.
    env.files.SetReadOnly(kPath, true);
    TZEBDiskPageManager pm(env.environment);
    const Opened opened = Open(pm, {}, false, true);
    EXPECT_TRUE(opened.read_only);
    EXPECT_FALSE(opened.multi_user);
    EXPECT_EQ(pm.File().AccessMode(), kFileAccessRead);
}

TEST(DiskPageManager, ReadOnlyModeBitsCountEvenForTheSuperuser) {
    testing_support::TempDir dir;
    const std::string path = dir.File("ro.zeb");
    {
        TZEBDiskPageManager pm;
        pm.CreateDatabaseFile(path, TZEBPassword{});
    }
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    TZEBDiskPageManager pm;
    bool multi_user = true;
    bool repair = false;
    bool read_only = false;
    pm.OpenDatabaseFile(path, TZEBPassword{}, multi_user, false, repair, read_only);
    EXPECT_TRUE(read_only);
    EXPECT_FALSE(multi_user);
}

TEST(DiskPageManager, PageAddressingAndFreedCounter) {
    FakeEnvironment env;
    TZEBDiskPageManager pm(env.environment);
    pm.CreateDatabaseFile(kPath, TZEBPassword{});
    EXPECT_EQ(pm.GetPageOffset(3), 380 + 3 * 4096);
    EXPECT_EQ(EngineErrorCode([&] { pm.GetPageOffset(-1); }),
              zeb::storage_error::kPageNumberInvalid.Code);
    std::string message;
    std::uint8_t buffer[16];
    EXPECT_EQ(EngineErrorCode([&] { pm.ReadPageBytes(buffer, 2, 10, 4090); }, &message), 10476);
    EXPECT_NE(message.find("offset = 4100, page size = 4096"), std::string::npos) << message;
    EXPECT_EQ(EngineErrorCode([&] { pm.WritePageBytes(buffer, 2, 10, 4090); }), 10477);
    EXPECT_EQ(EngineErrorCode([&] { pm.GetPage(kSession, 1, kAnyPageType, false); }),
              zeb::storage_error::kMapPageFreed.Code);
    EXPECT_EQ(EngineErrorCode([&] { pm.RemovePage(kSession, 0); }),
              zeb::storage_error::kMapPageFreed.Code);
    const std::int32_t page_no = WriteNewPage(pm, "doomed");
    WriteNewPage(pm, "keeps the file long");
    pm.RemovePage(kSession, page_no);
    pm.ApplyChanges(kSession);
    EXPECT_EQ(LoadI32(env.files.Contents(kPath).data() + pm.GetPageOffset(page_no) + 4),
              0x7FFFFFFF);
    EXPECT_EQ(pm.GetPageCount(), 6);
    const std::size_t size = env.files.Contents(kPath).size();
    EXPECT_EQ(EngineErrorCode([&] { pm.FreePage(6); }),
              zeb::storage_error::kPageNotAddressable.Code);
    EXPECT_EQ(EngineErrorCode([&] { pm.FreePage(1); }), zeb::storage_error::kMapPageFreed.Code);
    EXPECT_EQ(env.files.Contents(kPath).size(), size);
}

TEST(DiskPageManager, HeaderLockIsReentrantAndExcludesOthers) {
    FakeEnvironment env;
    TZEBDiskPageManager pm(env.environment);
    pm.CreateDatabaseFile(kPath, TZEBPassword{});
    pm.CloseDatabaseFile();
    bool multi = true;
    bool repair = false;
    bool read_only = false;
    pm.OpenDatabaseFile(kPath, {}, multi, false, repair, read_only);
    TZEBDiskPageManager other(env.environment);
    other.OpenDatabaseFile(kPath, {}, multi, false, repair, read_only);
    EXPECT_TRUE(pm.LockHeader());
    EXPECT_TRUE(pm.LockHeader());
    EXPECT_FALSE(other.LockHeader());
    EXPECT_EQ(EngineErrorCode([&] { other.GetPageCount(); }), 20236);
    EXPECT_EQ(EngineErrorCode([&] { WriteNewPage(other, "x"); }), 20231);
    other.DiscardSessionPages(kSession);
    EXPECT_TRUE(pm.UnlockHeader());
    EXPECT_FALSE(other.LockHeader());
    EXPECT_TRUE(pm.UnlockHeader());
    EXPECT_TRUE(other.LockHeader());
    EXPECT_TRUE(other.UnlockHeader());
    // Allocation by one connection is seen by the other at once.
    EXPECT_EQ(WriteNewPage(pm, "a"), 2);
    EXPECT_EQ(WriteNewPage(other, "b"), 3);
    EXPECT_TRUE(pm.LockTables());
    EXPECT_FALSE(other.LockTables());
}

TEST(DiskPageManager, MultiUserPagesAreCheckedAgainstTheFile) {
    FakeEnvironment env;
    {
        TZEBDiskPageManager pm(env.environment);
        pm.CreateDatabaseFile(kPath, TZEBPassword{});
        WriteNewPage(pm, "old");
    }
    TZEBDiskPageManager reader(env.environment);
    TZEBDiskPageManager writer(env.environment);
    Open(reader, {}, false, true);
    Open(writer, {}, false, true);
    reader.SetCacheLimit(100);
    const std::int32_t session = 0;
    auto read = [&](bool refresh) {
        TZEBPage* page = reader.GetPage(session, 2, kRecordPage, refresh);
        std::string text(reinterpret_cast<const char*>(page->GetData()), 3);
        reader.ReleasePage(*page);
        return text;
    };
    auto write = [&](const char* text) {
        TZEBPage* page = writer.GetPage(session, 2, kRecordPage, true);
        std::memcpy(page->GetData(), text, 3);
        page->modified = true;
        writer.ReleasePage(*page);
        writer.ApplyChanges(session);
    };
    // Reading table 9 under a lock whose state (change value 5) was read.
    TZEBDiskTablePagesCacheManager& cache = reader.TablePagesCache();
    cache.EnterTable(session, 9);
    cache.AddReadLock(session, 9);
    cache.SetTableStateCached(session, 9, 5);
    EXPECT_EQ(read(true), "old");
    write("new");
    // Stamped with the table's current change value: served without a look
    // at the file.
    const int reads = env.files.Calls(FakeFileCall::ReadAt);
    EXPECT_EQ(read(true), "old");
    EXPECT_EQ(env.files.Calls(FakeFileCall::ReadAt), reads);
    // A new lock, a new state: the page's write counter is checked and the
    // page read again because it changed.
    cache.RemoveReadLock(session, 9);
    cache.AddReadLock(session, 9);
    cache.SetTableStateCached(session, 9, 6);
    EXPECT_EQ(read(true), "new");
    cache.LeaveTable(session, 9);
}

// A peek hands out only the bytes GetPage would: never the shared copy of
// a page the session has changed (in memory or spilled), nor one of a page
// another session is using or of a file other programs share; and it takes
// no use count, so nothing is left to release.
TEST(DiskPageManager, PeekServesOnlyTheVersionGetPageWould) {
    FakeEnvironment env;
    {
        TZEBDiskPageManager pm(env.environment);
        pm.CreateDatabaseFile(kPath, TZEBPassword{});
        WriteNewPage(pm, "p2");
        WriteNewPage(pm, "p3");
    }
    auto text = [](const TZEBPage* page) {
        return page ? std::string(reinterpret_cast<const char*>(page->GetData()), 2)
                    : std::string("--");
    };
    auto fetched = [&](TZEBDiskPageManager& pm, std::int32_t session, std::int32_t page_no) {
        TZEBPage* page = pm.GetPage(session, page_no, kAnyPageType, true);
        const std::string result = text(page);
        pm.ReleasePage(*page);
        return result;
    };
    auto change = [&](TZEBDiskPageManager& pm, std::int32_t session, std::int32_t page_no,
                      const char* bytes) {
        TZEBPage* page = pm.GetPage(session, page_no, kAnyPageType, true);
        std::memcpy(page->GetData(), bytes, 2);
        page->modified = true;
        pm.ReleasePage(*page);
    };

    TZEBDiskPageManager pm(env.environment);
    Open(pm);
    // Not cached yet: nothing to peek.
    EXPECT_EQ(pm.PeekCleanPage(0, 2), nullptr);
    EXPECT_EQ(fetched(pm, 0, 2), "p2");
    TZEBPage* peeked = pm.PeekCleanPage(0, 2);
    ASSERT_NE(peeked, nullptr);
    EXPECT_EQ(text(peeked), "p2");
    EXPECT_EQ(peeked->use_count, 0);

    // Session 0 changes page 2; session 1 reads it again from the file, so
    // the shared cache holds the stored version beside session 0's own.
    change(pm, 0, 2, "n2");
    EXPECT_EQ(fetched(pm, 1, 2), "p2");
    EXPECT_EQ(text(pm.PeekCleanPage(1, 2)), "p2");
    EXPECT_EQ(pm.PeekCleanPage(0, 2), nullptr);
    EXPECT_EQ(fetched(pm, 0, 2), "n2");

    // The same with the change spilled to the spill file: a second changed
    // page sends page 2, the older one, there.
    pm.SetSessionPageLimit(1);
    change(pm, 0, 3, "n3");
    ASSERT_FALSE(pm.SessionSpilledPages(0).empty());
    for (const std::int32_t page_no : pm.SessionSpilledPages(0)) {
        EXPECT_EQ(fetched(pm, 1, page_no), page_no == 2 ? "p2" : "p3");
        EXPECT_NE(pm.PeekCleanPage(1, page_no), nullptr);
        EXPECT_EQ(pm.PeekCleanPage(0, page_no), nullptr) << page_no;
    }
    pm.DiscardSessionPages(0);
    pm.SetSessionPageLimit(-1);

    // A page another session holds is not lent.
    TZEBPage* held = pm.GetPage(1, 2, kAnyPageType, true);
    EXPECT_EQ(pm.PeekCleanPage(0, 2), nullptr);
    EXPECT_EQ(pm.PeekCleanPage(1, 2), held);
    pm.ReleasePage(*held);

    // A map page is refused as GetPage refuses it.
    EXPECT_NE(EngineErrorCode([&] { pm.GetPage(0, 0, kAnyPageType, true); }), 0);
    EXPECT_EQ(EngineErrorCode([&] { pm.PeekCleanPage(0, 0); }),
              EngineErrorCode([&] { pm.GetPage(0, 0, kAnyPageType, true); }));
    pm.CloseDatabaseFile();

    // A file other programs share: cached pages are checked by GetPage only.
    TZEBDiskPageManager shared(env.environment);
    Open(shared, {}, false, true);
    EXPECT_EQ(fetched(shared, 0, 2), "p2");
    EXPECT_EQ(shared.PeekCleanPage(0, 2), nullptr);
}

// The shared cache of a file held by one program grows to the file's size,
// within an eighth of the memory there was when the manager was made; a limit
// set by the caller, and the cache of a file other programs share, stay.
TEST(DiskPageManager, CacheGrowsWithTheFileWithinItsAllowance) {
    struct Case {
        const char* name;
        std::int32_t pages;
        bool multi_user;
        std::int32_t set_limit;  // -1: none
        std::int32_t least_limit;
        std::int32_t most_limit;
        bool second_pass_reads;
    };
    // 32 MB of memory: a cache of 512 pages at first, 4 MB (1 024 pages) to
    // grow into. The file holds a few pages of its own besides.
    const Case cases[] = {
        {"grows to the file", 800, false, -1, 800, 820, false},
        {"stops at the allowance", 1300, false, -1, 1024, 1024, true},
        {"a limit set stays", 800, false, 300, 300, 300, true},
        {"shared file keeps its limit", 800, true, -1, 512, 512, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnvironment env;
        {
            TZEBDiskPageManager pm(env.environment);
            pm.CreateDatabaseFile(kPath, TZEBPassword{});
            std::vector<TZEBPage*> pages;
            for (std::int32_t i = 0; i < c.pages; ++i)
                pages.push_back(pm.NewPage(kSession, kRecordPage));
            for (TZEBPage* page : pages) pm.ReleasePage(*page);
            pm.ApplyChanges(kSession);
        }
        const std::int64_t memory_limit = MemoryManager().MemoryLimit();
        MemoryManager().SetMemoryLimit(std::int64_t{32} << 20);
        TZEBDiskPageManager pm(env.environment);
        MemoryManager().SetMemoryLimit(memory_limit);
        Open(pm, {}, false, c.multi_user);
        ASSERT_EQ(pm.GetCacheLimit(), 512);
        if (c.set_limit >= 0) pm.SetCacheLimit(c.set_limit);
        const std::int32_t session = 0;
        auto read_all = [&] {
            const int reads = env.files.Calls(FakeFileCall::ReadAt);
            for (std::int32_t page_no = 2; page_no < c.pages + 2; ++page_no)
                pm.ReleasePage(*pm.GetPage(session, page_no, kRecordPage, false));
            return env.files.Calls(FakeFileCall::ReadAt) - reads;
        };
        EXPECT_GE(read_all(), c.pages);
        EXPECT_EQ(read_all() > 0, c.second_pass_reads);
        EXPECT_GE(pm.GetCacheLimit(), c.least_limit);
        EXPECT_LE(pm.GetCacheLimit(), c.most_limit);
        EXPECT_LE(pm.SharedCache().Count(), pm.GetCacheLimit());
    }
}

// Page objects and buffers the manager keeps for reuse fit the pages of the
// file it has open, also after a file of another page size was open before.
TEST(DiskPageManager, ReusedPagesFitTheOpenFilesPageSize) {
    FakeEnvironment env;
    TZEBDiskPageManager pm(env.environment);
    pm.SetCacheLimit(0);
    for (const std::uint16_t page_size : {1024, 8192, 1024}) {
        SCOPED_TRACE(page_size);
        pm.CreateDatabaseFile(kPath, TZEBPassword{}, 8, page_size);
        std::vector<std::int32_t> numbers;
        for (int i = 0; i < 4; ++i) numbers.push_back(WriteNewPage(pm, "page"));
        for (const std::int32_t page_no : numbers) {
            TZEBPage* page = pm.GetPage(kSession, page_no, kRecordPage, true);
            EXPECT_EQ(page->GetPageSize(), page_size);
            EXPECT_EQ(page->GetBufferSize(), page_size);
            EXPECT_EQ(std::memcmp(page->GetData(), "page", 4), 0);
            page->GetData()[page->GetDataSize() - 1] = 1;  // the last byte is there
            pm.ReleasePage(*page);
        }
        pm.CloseDatabaseFile();
        env.files.Remove(kPath);
    }
}

// Buffers of pages read the first time come from blocks: a cache that shrank
// gives the blocks of the pages it let go back, and slots taken again, while
// the cache evicts and many pages are held at once, each hold their own page.
// Whatever the blocks took is given back with the manager.
TEST(DiskPageManager, PageBuffersOfACacheThatShrankAreGivenBackAndReusedSoundly) {
    FakeEnvironment env;
    constexpr int kPages = 600;
    const auto text_of = [](int i) { return "page " + std::to_string(i); };
    std::vector<std::int32_t> numbers;
    {
        TZEBDiskPageManager pm(env.environment);
        pm.CreateDatabaseFile(kPath, TZEBPassword{});
        for (int i = 0; i < kPages; ++i) numbers.push_back(WriteNewPage(pm, text_of(i)));
    }
    const std::int64_t allocated = MemoryManager().AllocatedBytes();
    {
        TZEBDiskPageManager pm(env.environment);
        Open(pm);
        const auto page_reads = [&](int i) {
            TZEBPage* page =
                pm.GetPage(kSession, numbers[static_cast<std::size_t>(i)], kRecordPage, false);
            const std::string text = text_of(i);
            const bool own = std::memcmp(page->GetData(), text.data(), text.size()) == 0 &&
                             page->GetData()[text.size()] == 0;
            pm.ReleasePage(*page);
            return own;
        };
        for (int i = 0; i < kPages; ++i) ASSERT_TRUE(page_reads(i)) << i;
        const std::size_t grown = pm.PageBufferBlocks();
        EXPECT_GE(grown, static_cast<std::size_t>(kPages / 16));

        // The cache shrinks to 16 pages at the next release; the pages read
        // last stay, in the last blocks.
        pm.SetCacheLimit(16);
        ASSERT_TRUE(page_reads(kPages - 1));
        EXPECT_LE(pm.PageBufferBlocks(), 4U) << "grown to " << grown;

        // Reads into slots taken again, each evicting another page.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < kPages; i += 1 + round) ASSERT_TRUE(page_reads(i)) << i;
        }
        // Many pages held at once: a slot each, none shared. A page whose
        // buffer grows (as before a split) leaves its slot for a buffer of
        // its own.
        std::vector<TZEBPage*> held;
        for (int i = 0; i < 200; ++i) {
            held.push_back(
                pm.GetPage(kSession, numbers[static_cast<std::size_t>(i)], kRecordPage, false));
        }
        for (int i = 0; i < 200; i += 10)
            held[static_cast<std::size_t>(i)]->ResizeBuffer(2 * pm.GetPageSize());
        for (int i = 0; i < 200; ++i) {
            const std::string text = text_of(i);
            EXPECT_EQ(
                std::memcmp(held[static_cast<std::size_t>(i)]->GetData(), text.data(), text.size()),
                0)
                << i;
        }
        for (TZEBPage* page : held) pm.ReleasePage(*page);
        EXPECT_LE(pm.PageBufferBlocks(), 4U);
        EXPECT_TRUE(page_reads(7));
    }
    EXPECT_EQ(MemoryManager().AllocatedBytes(), allocated);
}

// A process killed at a random moment of its commits leaves either the last
// acknowledged commit (or the one after it) complete, or a file that the next
// opening flags for repair; never an undetected half commit.
TEST(DiskPageManagerCrash, KilledCommitIsCompleteOrFlaggedForRepair) {
    const int trials = testing_support::Trials(4);
    std::mt19937 random(20261212);
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(trial);
        testing_support::TempDir dir;
        const std::string path = dir.File("crash.zeb");
        {
            TZEBDiskPageManager pm;
            pm.CreateDatabaseFile(path, TZEBPassword{});
            TZEBPage* page = pm.NewPage(kSession, kRecordPage);
            StoreU32(page->GetData(), 0);
            pm.ReleasePage(*page);
            pm.ApplyChanges(kSession);
        }
        int acks[2];
        ASSERT_EQ(pipe(acks), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(acks[0]);
            try {
                TZEBDiskPageManager pm;
                bool multi_user = false;
                bool repair = false;
                bool read_only = false;
                pm.OpenDatabaseFile(path, TZEBPassword{}, multi_user, false, repair, read_only);
                for (std::uint32_t value = 1;; ++value) {
                    TZEBPage* page = pm.GetPage(kSession, 2, kRecordPage, false);
                    // The value at both ends of the data area: a torn page shows.
                    StoreU32(page->GetData(), value);
                    StoreU32(page->GetData() + page->GetDataSize() - 4, value);
                    page->modified = true;
                    pm.ReleasePage(*page);
                    if (value % 3 == 0) pm.ReleasePage(*pm.NewPage(kSession, kRecordPage));
                    pm.ApplyChanges(kSession);
                    if (write(acks[1], &value, sizeof value) != sizeof value) _exit(3);
                }
            } catch (...) {
                _exit(2);
            }
        }
        close(acks[1]);
        const int wanted = std::uniform_int_distribution<int>(1, 40)(random);
        std::uint32_t last = 0;
        for (int i = 0; i < wanted; ++i) {
            if (read(acks[0], &last, sizeof last) != sizeof last) break;
        }
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << status;
        std::uint32_t more = 0;
        while (read(acks[0], &more, sizeof more) == sizeof more) last = more;
        close(acks[0]);

        TZEBDiskPageManager pm;
        bool multi_user = false;
        bool repair = false;
        bool read_only = false;
        pm.OpenDatabaseFile(path, TZEBPassword{}, multi_user, false, repair, read_only);
        TZEBPage* page = pm.GetPage(kSession, 2, kRecordPage, false);
        const std::uint32_t stored = LoadU32(page->GetData());
        const std::uint32_t tail = LoadU32(page->GetData() + page->GetDataSize() - 4);
        pm.ReleasePage(*page);
        EXPECT_TRUE(stored == last || stored == last + 1) << stored << " after ack " << last;
        EXPECT_TRUE(tail == last || tail == last + 1) << tail << " after ack " << last;
        if (!repair) {
            // Only a file not flagged for repair promises whole pages: a kill
            // during the page write may cut it where it crosses a file page.
            EXPECT_EQ(stored, tail);
            EXPECT_EQ(pm.GetHeader().WriteState, 2);
            EXPECT_EQ(pm.GetHeader().ChangeCounter, static_cast<std::int32_t>(stored) + 1);
        }
    }
}

TEST(DiskTablePagesCache, CurrentTableState) {
    TZEBDiskTablePagesCacheManager cache;
    std::int32_t value = 0;
    EXPECT_FALSE(cache.GetCurrentTableState(0, value));
    cache.EnterTable(0, 7);
    EXPECT_FALSE(cache.GetCurrentTableState(0, value));
    cache.AddReadLock(0, 7);
    cache.SetTableStateCached(0, 7, 41);
    cache.SetTableStateCached(0, 7, 99);  // cached already: unchanged
    EXPECT_TRUE(cache.GetCurrentTableState(0, value));
    EXPECT_EQ(value, 41);
    EXPECT_FALSE(cache.GetCurrentTableState(3, value));
    cache.RemoveReadLock(0, 7);
    cache.RemoveReadLock(0, 7);
    EXPECT_FALSE(cache.IsTableStateCached(0, 7));
    EXPECT_FALSE(cache.GetCurrentTableState(0, value));
    EXPECT_EQ(value, -1);
    cache.LeaveTable(0, 7);
    EXPECT_FALSE(cache.GetCurrentTableState(0, value));
    EXPECT_EQ(EngineErrorCode([&] { cache.EnterTable(-3, 1); }),
              zeb::storage_error::kSessionIdInvalid.Code);
}

}  // namespace disk_page_manager_test
}  // namespace zeb
