/*
 * Tests TZEBDatabaseFile and the on-disk header helpers, mostly against FakeEnvironment. Its file
 * layer can hold file contents, fail chosen calls with an errno, cut writes short, and drop and
 * restore the connection. Its clock and sleeper let timed retries run without real waiting. Locks
 * are checked against the engine's own rules: they are held per object, refused even within one
 * process, and exclusive against a forked process on a real file. The share-mode test runs once on
 * the fake environment and once on the real default one.
 */
#include "engine/storage/disk/database_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/storage/disk/database_file_format.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/temp_dir.h"

namespace zeb {
namespace {

using testing_support::EngineErrorCode;
using testing_support::FakeEnvironment;
using testing_support::FakeFileCall;

// A path in the fake file system; tests that use it touch no real file.
constexpr const char* kPath = "/db/test.zeb";

TEST(DatabaseFileLocks, FollowTheEngineProtocolNotPosixRecordLocks) {
    FakeEnvironment env;
    // 100 zero bytes; the locked offsets lie past the end, and the locks still work there.
    env.files.SetContents(kPath, std::vector<std::uint8_t>(100, 0));
    TZEBDatabaseFile a(env.environment);
    TZEBDatabaseFile b(env.environment);
    a.OpenFile(kPath, kFileAccessReadWrite, kFileShareReadWrite);
    b.OpenFile(kPath, kFileAccessReadWrite, kFileShareReadWrite);

    // The same object twice: the second lock is refused.
    EXPECT_TRUE(a.LockByte(1, 360));
    EXPECT_FALSE(a.LockByte(1, 360));
    // Four bytes from 358 cover 358 to 361 and overlap 360, so this is refused too.
    EXPECT_FALSE(a.LockByte(4, 358));
    // A probe sees the caller's own lock and keeps it.
    EXPECT_TRUE(a.IsByteLocked(360));
    EXPECT_TRUE(a.IsByteLocked(360));
    EXPECT_FALSE(b.LockByte(1, 360));
    // A probe of a free byte leaves it free.
    EXPECT_FALSE(a.IsByteLocked(361));
    EXPECT_TRUE(b.LockByte(1, 361));
    // Ten bytes from 355 cover 355 to 364, which takes in both held bytes.
    EXPECT_TRUE(a.IsRegionLocked(10, 355));
    // Unlock of a range not held, or not held by this object.
    EXPECT_FALSE(a.UnlockByte(1, 500));
    EXPECT_FALSE(a.UnlockByte(1, 361));
    EXPECT_TRUE(a.UnlockByte(1, 360));
    // Once a has released 360, the other object can take it.
    EXPECT_TRUE(b.LockByte(1, 360));
    EXPECT_FALSE(a.IsConnectionLost());
}

TEST(DatabaseFileLocks, RefusedLockIsNeverALostConnection) {
    FakeEnvironment env;
    env.files.SetContents(kPath, std::vector<std::uint8_t>(100, 0));
    TZEBDatabaseFile file(env.environment);
    file.OpenFile(kPath, kFileAccessReadWrite, kFileShareReadWrite);

    // EAGAIN and EACCES are what a lock call reports for a byte held elsewhere, so they mean a
    // refusal.
    for (const int error : {EAGAIN, EACCES}) {
        env.files.FailNext(FakeFileCall::Lock, error);
        EXPECT_FALSE(file.LockByte(1, 360)) << error;
        EXPECT_FALSE(file.IsConnectionLost()) << error;
    }
    // A single failure that the handle check survives is retried.
    env.files.FailNext(FakeFileCall::Lock, EIO);
    // Nothing else is queued after the one EIO, so the retry succeeds.
    EXPECT_TRUE(file.LockByte(1, 360));
    EXPECT_TRUE(file.UnlockByte(1, 360));

    // A lost connection is an error, and stays one: a failing lock never
    // reports success, or two writers would commit together.
    env.files.Disconnect(ENETRESET);
    std::string message;
    // After Disconnect the lock call throws kFileConnectionLost instead of returning false.
    EXPECT_EQ(EngineErrorCode([&] { file.LockByte(1, 360); }, &message),
              zeb::storage_error::kFileConnectionLost.Code);
    EXPECT_NE(message.find("Lost connection"), std::string::npos) << message;
    EXPECT_TRUE(file.IsConnectionLost());
    // Later lock calls and probes keep throwing while the connection stays lost.
    EXPECT_EQ(EngineErrorCode([&] { file.LockByte(1, 900); }),
              zeb::storage_error::kFileConnectionLost.Code);
    EXPECT_EQ(EngineErrorCode([&] { file.IsByteLocked(900); }),
              zeb::storage_error::kFileConnectionLost.Code);
    // Nothing waited: the recovery runs inside the database's lock, so it
    // tries a reopen at once and then no more than once a second.
    EXPECT_EQ(env.sleeper.TotalMilliseconds(), 0u);
    // Two opens: the first OpenFile and the single reopen tried at once, with none added by the
    // later calls.
    EXPECT_EQ(env.files.Calls(FakeFileCall::Open), 2);

    env.files.Reconnect();
    // Reconnected, but the fake clock has not moved, so no reopen is tried yet and the error
    // stands.
    EXPECT_EQ(EngineErrorCode([&] { file.LockByte(1, 360); }),
              zeb::storage_error::kFileConnectionLost.Code);
    env.clock.Advance(1000);
    // After 1000 ms of fake time the reopen is tried and succeeds, and the lock is granted.
    EXPECT_TRUE(file.LockByte(1, 360));
    EXPECT_FALSE(file.IsConnectionLost());

    // A file whose handle could not be recovered still closes.
    env.files.Disconnect();
    EXPECT_EQ(EngineErrorCode([&] { file.LockByte(1, 700); }),
              zeb::storage_error::kFileConnectionLost.Code);
    // CloseFile on a lost handle throws nothing; code 0 means no engine error.
    EXPECT_EQ(EngineErrorCode([&] { file.CloseFile(); }), 0);
    EXPECT_FALSE(file.IsOpen());
}

TEST(DatabaseFileLocks, ForkedProcessHoldsAByte) {
    testing_support::TempDir dir;
    // A real file, since the child has to reach it through its own descriptor.
    const std::string path = dir.File("shared.zeb");
    {
        TZEBDatabaseFile creator;
        creator.CreateFile(path);
        creator.WriteBuffer("0123456789", 1, 0, 10);
        creator.CloseFile();
    }
    TZEBDatabaseFile parent;
    parent.OpenFile(path, kFileAccessReadWrite, kFileShareReadWrite);
    // ready tells the parent that the child holds its lock; release tells the child to exit.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c = 0;
        int code = 0;
        try {
            TZEBDatabaseFile own;
            own.OpenFile(path, kFileAccessReadWrite, kFileShareReadWrite);
            // Exit code 0 means the lock was taken, 1 refused, 2 an exception.
            code = own.LockByte(1, 5) ? 0 : 1;
            (void)!write(ready[1], &c, 1);
            (void)!read(release[0], &c, 1);
        } catch (...) {
            code = 2;
        }
        // _exit skips the test framework's cleanup and static destructors in the forked copy.
        _exit(code);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // The parent's probe sees the child's lock and leaves it in place.
    EXPECT_TRUE(parent.IsByteLocked(5));
    EXPECT_FALSE(parent.LockByte(1, 5));
    EXPECT_FALSE(parent.IsByteLocked(6));
    ASSERT_EQ(write(release[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child's exit released its lock, so the byte is free for the parent.
    EXPECT_FALSE(parent.IsByteLocked(5));
    EXPECT_TRUE(parent.LockByte(1, 5));
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST(DatabaseFileLocks, ShareModesExcludeAsOpensDo) {
    // The same steps run on the fake and on the real default environment, and both must agree.
    for (const bool real : {false, true}) {
        SCOPED_TRACE(real ? "posix" : "fake");
        testing_support::TempDir dir;
        FakeEnvironment env;
        const TZEBEnvironment& environment = real ? DefaultEnvironment() : env.environment;
        const std::string path = real ? dir.File("x.zeb") : std::string(kPath);
        TZEBDatabaseFile exclusive(environment);
        // CreateFile leaves its object holding the file exclusively.
        exclusive.CreateFile(path);
        TZEBDatabaseFile other(environment);
        // Even a shared open is refused while the exclusive holder is open, and the object stays
        // closed.
        EXPECT_EQ(EngineErrorCode([&] { other.OpenFile(path, 1, kFileShareReadWrite); }),
                  zeb::storage_error::kFileNotOpened.Code);
        EXPECT_FALSE(other.IsOpen());
        exclusive.CloseFile();
        TZEBDatabaseFile second(environment);
        other.OpenFile(path, kFileAccessReadWrite, kFileShareReadWrite);
        second.OpenFile(path, kFileAccessRead, kFileShareReadWrite);
        // With two shared holders open, an exclusive open is refused; this object's own handle was
        // closed above.
        EXPECT_EQ(EngineErrorCode([&] { exclusive.OpenFile(path, 1, kFileShareExclusive); }),
                  zeb::storage_error::kFileNotOpened.Code);
        // Nor is a file in use replaced by a new one of its name.
        other.WriteBuffer("database", 1, 0, 8);
        TZEBDatabaseFile creator(environment);
        // Create fails with kFileNotCreated and leaves the file intact: second still sees eight
        // bytes.
        EXPECT_EQ(EngineErrorCode([&] { creator.CreateFile(path); }),
                  zeb::storage_error::kFileNotCreated.Code);
        EXPECT_FALSE(creator.IsOpen());
        EXPECT_EQ(second.GetSize(), 8);
        // Byte locks of data never touch the share lock.
        EXPECT_TRUE(other.LockByte(1, 0));
        EXPECT_FALSE(second.IsByteLocked(1));
    }
}

TEST(DatabaseFile, OpenAndCreateChecks) {
    FakeEnvironment env;
    TZEBDatabaseFile file(env.environment);
    // A name made only of blanks counts as blank.
    EXPECT_EQ(EngineErrorCode([&] { file.CreateFile("  "); }),
              zeb::storage_error::kFileNameBlank.Code);
    EXPECT_EQ(EngineErrorCode([&] { file.OpenFile("/missing", 1, 1); }),
              zeb::storage_error::kFileNotOpened.Code);
    // kPath does not exist yet, so both mode errors are raised before the file is looked up.
    EXPECT_EQ(EngineErrorCode([&] { file.OpenFile(kPath, 1, 3); }),
              zeb::storage_error::kFileShareModeUnknown.Code);
    EXPECT_EQ(EngineErrorCode([&] { file.OpenFile(kPath, 2, 1); }),
              zeb::storage_error::kFileAccessModeUnknown.Code);
    EXPECT_FALSE(file.IsOpen());
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { file.GetSize(); }, &message),
              zeb::storage_error::kFileClosed.Code);
    // The closed-file message names the method that was called.
    EXPECT_NE(message.find("(GetSize)"), std::string::npos);
    // Creating over an existing read-only file replaces it.
    env.files.SetContents(kPath, {1, 2, 3});
    env.files.SetReadOnly(kPath, true);
    // Replaces the three read-only bytes with an empty file and leaves the object open.
    file.CreateFile(kPath);
    EXPECT_EQ(file.GetSize(), 0);
    // OpenFile on an object that is already open is refused with kFileOpen.
    EXPECT_EQ(EngineErrorCode([&] { file.OpenFile(kPath, 1, 1); }),
              zeb::storage_error::kFileOpen.Code);
}

TEST(DatabaseFile, CreateNeverWritesThroughAPlantedLink) {
    testing_support::TempDir dir;
    const std::string victim = dir.File("victim");
    const std::string name = dir.File("new.zeb");
    { std::ofstream(victim) << "keep me"; }
    // name is a link to victim before the create.
    std::filesystem::create_symlink(victim, name);
    TZEBDatabaseFile file;
    file.CreateFile(name);
    file.WriteBuffer("database", 1, 0, 8);
    file.CloseFile();
    // The link itself was replaced by a new file, and its target kept its text.
    EXPECT_FALSE(std::filesystem::is_symlink(name));
    std::string kept;
    std::getline(std::ifstream(victim), kept);
    EXPECT_EQ(kept, "keep me");
    struct stat info {};
    ASSERT_EQ(stat(name.c_str(), &info), 0);
    // New database files get owner-only read and write permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DatabaseFile, ShortTransfers) {
    FakeEnvironment env;
    env.files.SetContents(kPath, std::vector<std::uint8_t>(50, 7));
    TZEBDatabaseFile file(env.environment);
    file.OpenFile(kPath, kFileAccessReadWrite, kFileShareReadWrite);
    // A read across the end succeeds short, the rest zero-filled.
    std::vector<std::uint8_t> buffer(100, 0xAA);
    std::size_t done = 0;
    // Reads 100 bytes from position 0 of a 50-byte file: 50 bytes of 7 arrive, done reports 50 and
    // the rest is set to 0.
    EXPECT_TRUE(file.ReadBuffer(buffer.data(), 0, buffer.size(), &done));
    EXPECT_EQ(done, 50u);
    EXPECT_EQ(buffer[49], 7);
    EXPECT_EQ(buffer[50], 0);
    EXPECT_EQ(buffer[99], 0);
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    // Arguments are buffer, error code, position and count. 20 bytes from 40 give 10 bytes of 7 in
    // buffer[0..9] and zeros after, with no error.
    file.ReadBufferStrict(buffer.data(), 1234, 40, 20);
    EXPECT_EQ(buffer[9], 7);
    EXPECT_EQ(buffer[10], 0);
    // A write that stops short is an error with the caller's code.
    // (Twice: a failed write is tried once more after the handle check.)
    env.files.ShortWriteNext(3, ENOSPC);
    env.files.ShortWriteNext(2, ENOSPC);
    std::string message;
    // The thrown code is the one the caller passed, which the test matches to kPageNotEncrypted,
    // and the message names the requested count.
    EXPECT_EQ(EngineErrorCode([&] { file.WriteBuffer("abcdefgh", 10469, 0, 8); }, &message),
              zeb::storage_error::kPageNotEncrypted.Code);
    EXPECT_NE(message.find("Count = 8"), std::string::npos) << message;
    // Four queued read failures make the strict read fail, and it throws the caller's code, 10464.
    env.files.FailNext(FakeFileCall::ReadAt, EIO);
    env.files.FailNext(FakeFileCall::ReadAt, EIO);
    env.files.FailNext(FakeFileCall::ReadAt, EIO);
    env.files.FailNext(FakeFileCall::ReadAt, EIO);
    EXPECT_EQ(EngineErrorCode([&] { file.ReadBufferStrict(buffer.data(), 10464, 0, 10); }), 10464);
    // A negative position fails with the caller's code, and the message names the position.
    EXPECT_EQ(EngineErrorCode([&] { file.WriteBuffer("x", 10469, -5, 1); }, &message),
              zeb::storage_error::kPageNotEncrypted.Code);
    EXPECT_NE(message.find("Cannot Set File Position to -5"), std::string::npos) << message;
}

TEST(DatabaseFile, RetryBooleanMethodWaitsThroughTheSleeper) {
    FakeEnvironment env;
    int calls = 0;
    // Every call fails here: the test pins 4500 tries and 90000 ms slept in all, 20 ms per try,
    // all through the fake sleeper.
    EXPECT_FALSE(RetryBooleanMethod(kLockRetryTries, kLockRetryDelay, env.sleeper, [&] {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 4500);
    EXPECT_EQ(env.sleeper.TotalMilliseconds(), 90000u);
    calls = 0;
    // Stops at the first true result, here the third call, leaving the remaining tries unused.
    EXPECT_TRUE(RetryBooleanMethod(10, 20, env.sleeper, [&] { return ++calls == 3; }));
    EXPECT_EQ(calls, 3);
}

// ---- Header scan -------------------------------------------------------------

std::vector<std::uint8_t> HeaderBytes(std::uint16_t header_size = kFileHeaderSize) {
    // A default header with only its size field changed, used to plant valid signatures or decoys.
    TZEBDatabaseFileHeader header = TZEBDatabaseFileHeader::Defaults();
    header.HeaderSize = header_size;
    // Always kFileHeaderSize bytes, whatever size field is written into it.
    std::vector<std::uint8_t> bytes(kFileHeaderSize);
    header.Store(bytes.data());
    return bytes;
}

void Put(std::vector<std::uint8_t>& file, std::size_t at, const std::vector<std::uint8_t>& bytes) {
    // Grows the file with 0x20 bytes, the same filler used for the rest of each test file.
    if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), 0x20);
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(DatabaseFileFormat, HeaderScanFindsTheDatabaseStart) {
    struct Case {
        const char* name;
        std::size_t file_size;
        std::vector<std::pair<std::size_t, std::uint16_t>> headers;  // position, size field
        std::int64_t expected;
    };
    // A header at 0 or after foreign bytes is found at its offset, and one across a window border
    // is still found. A signature whose size field is 77 rather than 76 is skipped. No header, a
    // file shorter than a header, or a header cut off by the file end all give 0.
    const std::vector<Case> cases = {
        {"at 0", 2000, {{0, 76}}, 0},
        {"after 500 foreign bytes", 2000, {{500, 76}}, 500},
        {"signature across a window border", 12000, {{9990, 76}}, 9990},
        {"decoy signature with another size", 30000, {{100, 77}, {25000, 76}}, 25000},
        {"none", 25000, {}, 0},
        {"file shorter than a header", 40, {}, 0},
        {"signature whose size field is cut off", 3017, {{3000, 76}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnvironment env;
        std::vector<std::uint8_t> bytes(c.file_size, 0x20);
        for (const auto& [at, size] : c.headers) Put(bytes, at, HeaderBytes(size));
        // Cuts off any header that ran past file_size, as in the cut-off case.
        bytes.resize(c.file_size);
        env.files.SetContents(kPath, bytes);
        TZEBDatabaseFile file(env.environment);
        // Read access is enough for the scan.
        file.OpenFile(kPath, kFileAccessRead, kFileShareReadWrite);
        EXPECT_EQ(FindDatabaseStart(file), c.expected);
    }
}

TEST(DatabaseFileFormat, BlocksStoreFieldByField) {
    TZEBDatabaseFileHeader header = TZEBDatabaseFileHeader::Defaults();
    header.PageSize = 4096;
    header.ExtentSize = 8;
    header.PageCount = 0x01020304;
    std::uint8_t bytes[kFileHeaderSize];
    header.Store(bytes);
    // Pins the exact stored bytes of the field at offset 18, so any change to its encoding shows.
    EXPECT_EQ(std::memcmp(bytes + 18, "\xAE\x47\xE1\x7A\x14\xAE\x14\x40", 8), 0);
    // LoadI32 at offset 30 reads back PageCount, fixing its place in the block.
    EXPECT_EQ(LoadI32(bytes + 30), 0x01020304);
    // Loading the stored block gives back the signature and the fields, including LastUsedPage and
    // WriteState, which only Defaults set.
    const TZEBDatabaseFileHeader back = TZEBDatabaseFileHeader::Load(bytes);
    EXPECT_TRUE(back.HasSignature());
    EXPECT_EQ(back.PageSize, 4096);
    EXPECT_EQ(back.LastUsedPage, -1);
    EXPECT_EQ(back.WriteState, 2);
}

}  // namespace
}  // namespace zeb
