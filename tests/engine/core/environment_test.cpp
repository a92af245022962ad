/*
 * Runs one script of file operations against both the POSIX file system and the in-memory fake, so
 * that both give the same errno for opens, offset reads and writes, gathered writes, exclusive and
 * shared byte-range locks, lock probes, read-only marks and removal. A forked child checks that
 * the POSIX locks also hold against another process. Other tests drive the fake's fault injection
 * (short writes, failing calls, disconnection) and its separate record of synced contents. Calls
 * report failure as an errno return value, with 0 for success.
 */
#include "engine/core/environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/temp_dir.h"

namespace zeb {
namespace {

using testing_support::FakeFileCall;
using testing_support::FakeFileSystem;

constexpr auto kRW = TZEBFileAccess::ReadWrite;

std::vector<std::uint8_t> BytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// handle is preset to kInvalidFileHandle, so when Open fails the caller gets that value and the
// failure is recorded against the path.
TZEBFileHandle OpenOrFail(TZEBFileSystem& files, const std::string& path, TZEBFileAccess access,
                          TZEBFileCreation creation) {
    TZEBFileHandle handle = kInvalidFileHandle;
    EXPECT_EQ(files.Open(path, access, creation, handle), 0) << path;
    return handle;
}

// The real file system and the fake must answer the same script alike, or
// tests that inject faults through the fake test something the disk engine
// never meets.
class FileSystems : public testing::TestWithParam<bool> {
  protected:
    // true selects the process-wide POSIX instance, false the fake owned by this fixture; both are
    // given paths inside the fixture's temporary directory.
    TZEBFileSystem& Files() {
        if (GetParam()) return TZEBPosixFileSystem::Instance();
        return fake_;
    }
    std::string Path(const char* name) { return dir_.File(name); }

    testing_support::TempDir dir_;
    FakeFileSystem fake_;
};

TEST_P(FileSystems, OpenCreatesOnlyWhatTheModeAllows) {
    TZEBFileSystem& files = Files();
    // Preset to a bogus value to show that a failed open resets the handle to kInvalidFileHandle.
    TZEBFileHandle handle = 123;
    EXPECT_EQ(files.Open(Path("missing"), kRW, TZEBFileCreation::OpenExisting, handle), ENOENT);
    EXPECT_EQ(handle, kInvalidFileHandle);
    handle = OpenOrFail(files, Path("db"), kRW, TZEBFileCreation::CreateNew);
    TZEBFileHandle again = kInvalidFileHandle;
    // CreateNew refuses a file that already exists, even while another handle has it open.
    EXPECT_EQ(files.Open(Path("db"), kRW, TZEBFileCreation::CreateNew, again), EEXIST);
    EXPECT_EQ(files.Close(handle), 0);
    handle = OpenOrFail(files, Path("db"), kRW, TZEBFileCreation::OpenAlways);
    EXPECT_EQ(files.Close(handle), 0);
}

TEST_P(FileSystems, ReadsAndWritesAtOffsets) {
    TZEBFileSystem& files = Files();
    const TZEBFileHandle h = OpenOrFail(files, Path("db"), kRW, TZEBFileCreation::CreateNew);
    std::size_t done = 99;
    ASSERT_EQ(files.WriteAt(h, "abcdef", 6, 0, done), 0);
    EXPECT_EQ(done, 6u);
    // Writing at offset 10 past the 6-byte end leaves bytes 6 to 9 as zeros, which gives a size of
    // 12.
    ASSERT_EQ(files.WriteAt(h, "XY", 2, 10, done), 0);  // leaves a hole of zeros
    std::int64_t size = 0;
    ASSERT_EQ(files.Size(h, size), 0);
    EXPECT_EQ(size, 12);

    char buffer[16] = {};
    // 16 bytes requested from offset 4 yield only 8: "ef", four zero bytes, then "XY".
    ASSERT_EQ(files.ReadAt(h, buffer, 16, 4, done), 0);
    EXPECT_EQ(done, 8u);  // short at the end of the file
    EXPECT_EQ(std::string(buffer, done), std::string("ef\0\0\0\0XY", 8));
    // Reading past the end is not an error; it just transfers 0 bytes.
    ASSERT_EQ(files.ReadAt(h, buffer, 4, 100, done), 0);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(files.ReadAt(h, buffer, 4, -1, done), EINVAL);

    // Truncating to 3 keeps "abc", which the read-only handle reads back below.
    ASSERT_EQ(files.Truncate(h, 3), 0);
    ASSERT_EQ(files.Size(h, size), 0);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(files.Sync(h), 0);
    EXPECT_EQ(files.Close(h), 0);

    // A file opened for reading refuses writes.
    const TZEBFileHandle ro =
        OpenOrFail(files, Path("db"), TZEBFileAccess::Read, TZEBFileCreation::OpenExisting);
    EXPECT_EQ(files.WriteAt(ro, "z", 1, 0, done), EBADF);
    ASSERT_EQ(files.ReadAt(ro, buffer, 16, 0, done), 0);
    EXPECT_EQ(std::string(buffer, done), "abc");
    EXPECT_EQ(files.Close(ro), 0);
}

// A gathered write lands as its spans joined, also with more spans than one
// system call takes; a handle for reading refuses it as it refuses WriteAt.
TEST_P(FileSystems, GatheredWritesLandAsTheirSpansJoined) {
    TZEBFileSystem& files = Files();
    const TZEBFileHandle h = OpenOrFail(files, Path("db"), kRW, TZEBFileCreation::CreateNew);
    std::string expected(5, '\0');
    std::vector<std::string> texts;
    // 100 texts of varying lengths; every third one has no dash, so the span lengths differ.
    for (int i = 0; i < 100; ++i) texts.push_back(std::to_string(i * 7) + (i % 3 == 0 ? "" : "-"));
    for (const std::size_t count : {std::size_t{3}, texts.size()}) {
        std::vector<TZEBWriteSpan> spans;
        std::string joined;
        for (std::size_t i = 0; i < count; ++i) {
            spans.push_back({texts[i].data(), texts[i].size()});
            joined += texts[i];
        }
        std::size_t done = 0;
        // Both passes write at offset 5. The first 5 bytes are never written, so they read back as
        // zeros, which is why expected starts with five zero bytes.
        ASSERT_EQ(files.WriteGatherAt(h, spans.data(), spans.size(), 5, done), 0);
        EXPECT_EQ(done, joined.size());
        // The 100-span pass starts with the same three texts and is longer, so it overwrites
        // everything from offset 5.
        expected.replace(5, std::string::npos, joined);
        // Asking for 4 bytes more than expected shows that the file ends exactly where the joined
        // spans end.
        std::string back(expected.size() + 4, 'x');
        ASSERT_EQ(files.ReadAt(h, back.data(), back.size(), 0, done), 0);
        EXPECT_EQ(back.substr(0, done), expected) << count << " spans";
    }
    EXPECT_EQ(files.Close(h), 0);

    const TZEBFileHandle ro =
        OpenOrFail(files, Path("db"), TZEBFileAccess::Read, TZEBFileCreation::OpenExisting);
    const TZEBWriteSpan span{"z", 1};
    std::size_t done = 0;
    EXPECT_EQ(files.WriteGatherAt(ro, &span, 1, 0, done), EBADF);
    // A lock on a handle for reading is taken all the same (shared, which
    // still keeps every writing handle out).
    EXPECT_EQ(files.Lock(ro, 100, 1), 0);
    const TZEBFileHandle rw = OpenOrFail(files, Path("db"), kRW, TZEBFileCreation::OpenExisting);
    // The shared lock from the read handle keeps out an exclusive lock from a writing handle.
    EXPECT_EQ(files.Lock(rw, 100, 1), EAGAIN);
    EXPECT_EQ(files.Close(rw), 0);
    EXPECT_EQ(files.Close(ro), 0);
}

TEST_P(FileSystems, ByteRangeLocksExcludeEveryOtherHandleAndTheOwner) {
    TZEBFileSystem& files = Files();
    const TZEBFileHandle a = OpenOrFail(files, Path("db"), kRW, TZEBFileCreation::CreateNew);
    const TZEBFileHandle b = OpenOrFail(files, Path("db"), kRW, TZEBFileCreation::OpenExisting);

    ASSERT_EQ(files.Lock(a, 100, 10), 0);
    // Byte 105 lies inside a's range [100, 110).
    EXPECT_EQ(files.Lock(b, 105, 1), EAGAIN);
    // [90, 101) overlaps a's range at byte 100.
    EXPECT_EQ(files.Lock(b, 90, 11), EAGAIN);
    // Locks do not nest: the owner itself is refused a second time.
    EXPECT_EQ(files.Lock(a, 100, 10), EAGAIN);  // the owner too
    // [109, 114) overlaps a's range only at its last byte, 109, which is enough to refuse it.
    EXPECT_EQ(files.Lock(a, 109, 5), EAGAIN);
    EXPECT_EQ(files.Lock(b, 110, 5), 0);  // ranges that only touch do not overlap
    // A zero length and a negative offset are both rejected as EINVAL.
    EXPECT_EQ(files.Lock(a, 100, 0), EINVAL);
    EXPECT_EQ(files.Lock(a, -1, 5), EINVAL);

    EXPECT_EQ(files.Unlock(b, 100, 10), ENOLCK);  // held by a, not by b
    EXPECT_EQ(files.Unlock(a, 100, 5), ENOLCK);   // only as it was locked
    EXPECT_EQ(files.Unlock(a, 100, 10), 0);
    EXPECT_EQ(files.Lock(b, 100, 10), 0);

    // Closing a handle releases its locks.
    EXPECT_EQ(files.Close(b), 0);
    // Once b is closed its lock on [110, 115) is gone, so a can take the whole range [100, 115).
    EXPECT_EQ(files.Lock(a, 100, 15), 0);
    EXPECT_EQ(files.Close(a), 0);
}

TEST_P(FileSystems, SharedLocksProbesRemovalAndReadOnlyMarks) {
    TZEBFileSystem& files = Files();
    const TZEBFileHandle a = OpenOrFail(files, Path("db"), kRW, TZEBFileCreation::CreateNew);
    const TZEBFileHandle b = OpenOrFail(files, Path("db"), kRW, TZEBFileCreation::OpenExisting);
    const TZEBFileHandle c = OpenOrFail(files, Path("db"), kRW, TZEBFileCreation::OpenExisting);

    // Shared locks go together and keep exclusive ones out.
    ASSERT_EQ(files.LockShared(a, 1000, 1), 0);
    EXPECT_EQ(files.LockShared(b, 1000, 1), 0);
    EXPECT_EQ(files.Lock(c, 1000, 1), EAGAIN);
    ASSERT_EQ(files.Lock(c, 2000, 1), 0);
    // c holds an exclusive lock on 2000, which keeps out even a shared lock.
    EXPECT_EQ(files.LockShared(a, 2000, 1), EAGAIN);

    // A probe sees every lock, the asking handle's own included, and takes
    // or releases nothing.
    bool locked = false;
    // The probe reports c's own lock as taken.
    ASSERT_EQ(files.TestLock(c, 2000, 1, locked), 0);
    EXPECT_TRUE(locked);
    // [1999, 2001) overlaps c's lock at byte 2000.
    ASSERT_EQ(files.TestLock(a, 1999, 2, locked), 0);
    EXPECT_TRUE(locked);
    // Shared locks count as taken too.
    ASSERT_EQ(files.TestLock(a, 1000, 1, locked), 0);
    EXPECT_TRUE(locked);
    ASSERT_EQ(files.TestLock(a, 3000, 1, locked), 0);
    EXPECT_FALSE(locked);
    // The probe on 3000 took nothing, so a can still lock that byte.
    EXPECT_EQ(files.Lock(a, 3000, 1), 0);
    EXPECT_EQ(files.Lock(a, 2000, 1), EAGAIN);
    EXPECT_EQ(files.Unlock(c, 2000, 1), 0);
    EXPECT_EQ(files.Unlock(a, 1000, 1), 0);
    EXPECT_EQ(files.Unlock(b, 1000, 1), 0);
    // Only after both shared holders release byte 1000 can the exclusive lock go through.
    EXPECT_EQ(files.Lock(c, 1000, 1), 0);

    for (const TZEBFileHandle h : {a, b, c}) EXPECT_EQ(files.Close(h), 0);

    bool read_only = true;
    ASSERT_EQ(files.ReadOnly(Path("db"), read_only), 0);
    EXPECT_FALSE(read_only);
    // The real file is marked read-only through its mode bits, the fake one through its own
    // setter.
    if (GetParam()) {
        ASSERT_EQ(chmod(Path("db").c_str(), 0444), 0);
    } else {
        fake_.SetReadOnly(Path("db"), true);
    }
    ASSERT_EQ(files.ReadOnly(Path("db"), read_only), 0);
    EXPECT_TRUE(read_only);
    EXPECT_EQ(files.ReadOnly(Path("missing"), read_only), ENOENT);
    // Removal succeeds even though the file is marked read-only; a second remove then reports
    // ENOENT.
    EXPECT_EQ(files.Remove(Path("db")), 0);
    EXPECT_EQ(files.Remove(Path("db")), ENOENT);
    TZEBFileHandle gone = kInvalidFileHandle;
    EXPECT_EQ(files.Open(Path("db"), kRW, TZEBFileCreation::OpenExisting, gone), ENOENT);
}

// The suffixes Posix and Fake name each instantiation in test output.
INSTANTIATE_TEST_SUITE_P(PosixAndFake, FileSystems, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Posix" : "Fake";
                         });

TEST(PosixFileSystem, LocksExcludeAnotherProcess) {
    testing_support::TempDir dir;
    TZEBFileSystem& files = TZEBPosixFileSystem::Instance();
    const std::string path = dir.File("shared");
    const TZEBFileHandle h = OpenOrFail(files, path, kRW, TZEBFileCreation::CreateNew);
    // The parent holds bytes [0, 4) while the child probes.
    ASSERT_EQ(files.Lock(h, 0, 4), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The child opens its own handle; exit code 0 means the lock was refused.
        TZEBFileHandle own = kInvalidFileHandle;
        if (files.Open(path, kRW, TZEBFileCreation::OpenExisting, own) != 0) _exit(2);
        // Byte 2 lies inside the parent's range and byte 4 just past it, so one lock must fail and
        // the other succeed.
        const int held = files.Lock(own, 2, 1);
        const int free = files.Lock(own, 4, 1);
        // _exit skips atexit handlers and static destructors, so the child never runs the test
        // framework's shutdown code.
        _exit(held == EAGAIN && free == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A nonzero status means either that the child could not open the file (2) or that a lock
    // answered wrongly (1).
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(files.Close(h), 0);
}

TEST(FakeFileSystem, InjectsFaultsWhereTheTestAsks) {
    testing_support::FakeEnvironment env;
    FakeFileSystem& files = env.files;
    TZEBFileSystem& seen = env.environment.GetFileSystem();
    // The environment hands out the fake itself, so faults injected on files reach every caller
    // that uses the environment.
    EXPECT_EQ(&seen, &files);
    const TZEBFileHandle h = OpenOrFail(seen, "db", kRW, TZEBFileCreation::CreateNew);
    std::size_t done = 0;

    // A disk filling up: the first bytes land, then ENOSPC.
    files.ShortWriteNext(3);
    // The short write reports how many bytes landed (3) along with ENOSPC.
    EXPECT_EQ(seen.WriteAt(h, "abcdef", 6, 0, done), ENOSPC);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(files.Contents("db"), BytesOf("abc"));

    // The second sync fails; only what the first one saw survives a crash.
    files.FailNext(FakeFileCall::Sync, EIO, 1);
    EXPECT_EQ(seen.Sync(h), 0);
    ASSERT_EQ(seen.WriteAt(h, "XYZ", 3, 3, done), 0);
    EXPECT_EQ(seen.Sync(h), EIO);
    EXPECT_EQ(seen.Sync(h), 0);  // a fault fires once
    // The failed sync is counted along with the two successful ones.
    EXPECT_EQ(files.Calls(FakeFileCall::Sync), 3);

    // Without a count to skip, the very next WriteAt fails and writes nothing.
    files.FailNext(FakeFileCall::WriteAt, EIO);
    EXPECT_EQ(seen.WriteAt(h, "q", 1, 0, done), EIO);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(files.Contents("db"), BytesOf("abcXYZ"));

    // A share that went away answers every call until it comes back.
    files.Disconnect();
    char buffer[4];
    EXPECT_EQ(seen.ReadAt(h, buffer, 4, 0, done), EIO);
    EXPECT_EQ(seen.Lock(h, 0, 1), EIO);
    files.Reconnect();
    EXPECT_EQ(seen.ReadAt(h, buffer, 4, 0, done), 0);
    EXPECT_EQ(seen.Close(h), 0);
    // The handle count is back to zero, so no handle opened in this test is left behind.
    EXPECT_EQ(files.OpenHandles(), 0);
}

TEST(FakeFileSystem, SyncedContentsAreWhatSurvivesACrash) {
    FakeFileSystem files;
    const TZEBFileHandle h = OpenOrFail(files, "db", kRW, TZEBFileCreation::CreateNew);
    std::size_t done = 0;
    ASSERT_EQ(files.WriteAt(h, "old", 3, 0, done), 0);
    ASSERT_EQ(files.Sync(h), 0);
    ASSERT_EQ(files.WriteAt(h, "new", 3, 0, done), 0);
    EXPECT_EQ(files.Contents("db"), BytesOf("new"));
    // SyncedContents keeps the state as of the last Sync, while Contents shows the latest writes.
    EXPECT_EQ(files.SyncedContents("db"), BytesOf("old"));
    EXPECT_EQ(files.Close(h), 0);
}

TEST(Environment, DefaultHandsOutTheSystemServices) {
    const TZEBEnvironment& env = DefaultEnvironment();
    // Each service is compared by address with its system singleton, so the default environment
    // must hand out those instances and not copies.
    EXPECT_EQ(&env.GetClock(), &rtl::SystemClock::Instance());
    EXPECT_EQ(&env.GetSleeper(), &rtl::SystemSleeper::Instance());
    EXPECT_EQ(&env.GetRandom(), &rtl::SystemRandom::Instance());
    EXPECT_EQ(&env.GetFileSystem(), &TZEBPosixFileSystem::Instance());
}

}  // namespace
}  // namespace zeb
