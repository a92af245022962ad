/*
 * Exercises the engine's streams. For the memory stream it covers ownership of MemoryManager
 * blocks, growth and position rules. For the file stream it covers open and create errors, sizing
 * and delete-on-close. For the temporary stream it covers the move from memory to an unnamed file.
 * It also tests the shared block copies with progress, reads and writes at a position, and the
 * helpers that raise a caller's code. Shared helpers give comparable data (Pattern), whole
 * contents (ReadAll), code and message checks (ExpectEngineError) and a per-test temporary folder
 * (ScopedTmpDir).
 */
#include "engine/core/zeb_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/memory_manager.h"
#include "engine/core/zeb_exception.h"
#include "tests/support/platform/temp_dir.h"

namespace zeb {
namespace {

using ByteVector = std::vector<std::uint8_t>;

// Byte i is seed + 7i + (i >> 8), cut to 8 bits. The shift term stops the data repeating every 256
// bytes: with seed 1, byte 0 is 1, and byte 256 is 1 + 1792 + 1 = 1794, which cuts to 2.
ByteVector Pattern(std::size_t size, std::uint8_t seed = 1) {
    ByteVector out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return out;
}

ByteVector ReadAll(rtl::TStream& stream) {
    // Sizes the result from Size() and reads from position 0, leaving the position at the end, so
    // tests check positions before calling this.
    ByteVector out(static_cast<std::size_t>(stream.Size()));
    stream.SetPosition(0);
    if (!out.empty()) {
        // A short read fails the test here, but the vector is still returned with zeros in the
        // unread tail.
        EXPECT_EQ(stream.Read(out.data(), static_cast<std::int32_t>(out.size())),
                  std::int32_t(out.size()));
    }
    return out;
}

// Expects an EZEBException with the code and a message that starts as given.
template <typename F>
void ExpectEngineError(F&& f, std::int32_t code, const std::string& message_start = "") {
    // Exceptions of any other type escape and fail the test; with an empty message_start the
    // prefix check always passes.
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << code;
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), code) << e.Message();
        EXPECT_EQ(e.Message().substr(0, message_start.size()), message_start);
    }
}

// Sets TMPDIR for one test.
class ScopedTmpDir {
  public:
    // Records whether TMPDIR was set and its old value, so the destructor can restore it or remove
    // it; an overwrite flag of 1 replaces any current value.
    explicit ScopedTmpDir(const std::string& dir) {
        const char* old = std::getenv("TMPDIR");
        had_old_ = old != nullptr;
        if (had_old_) old_ = old;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (had_old_) {
            setenv("TMPDIR", old_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

  private:
    bool had_old_ = false;
    std::string old_;
};

bool FolderIsEmpty(const std::filesystem::path& dir) {
    // A default-constructed directory_iterator is the end iterator, so equality means the folder
    // has no first entry.
    return std::filesystem::directory_iterator(dir) == std::filesystem::directory_iterator();
}

// --- memory stream ---------------------------------------------------------

TEST(ZEBMemoryStream, AdoptsABlockAndFreesItWhenDestroyed) {
    // The 500 bytes must be counted while the stream holds the block and gone after it is
    // destroyed; a total of exactly before + 500 shows the block is adopted, not copied.
    const std::int64_t before = MemoryManager().AllocatedBytes();
    {
        MemBlock block(500);
        std::memset(block.get(), 0x5A, 500);
        TZEBMemoryStream stream(std::move(block));
        EXPECT_EQ(stream.Size(), 500);
        EXPECT_EQ(stream.Capacity(), 500);
        EXPECT_EQ(stream.Position(), 0);
        EXPECT_EQ(ReadAll(stream), ByteVector(500, 0x5A));
        EXPECT_EQ(MemoryManager().AllocatedBytes(), before + 500);
    }
    EXPECT_EQ(MemoryManager().AllocatedBytes(), before);
}

TEST(ZEBMemoryStream, GrowsToTwiceTheSizeAndZeroFillsAGapLeftBySeeking) {
    TZEBMemoryStream stream;
    EXPECT_EQ(stream.Memory(), nullptr);
    const ByteVector ten = Pattern(10);
    // Seeking past the end is allowed and returns the new position. The write at 100 grows the
    // empty stream to exactly 110, and the next write, needing 120, grows capacity to twice that,
    // 240.
    EXPECT_EQ(stream.Seek(100, rtl::soBeginning), 100);
    EXPECT_EQ(stream.Write(ten.data(), 10), 10);
    EXPECT_EQ(stream.Size(), 110);
    EXPECT_EQ(stream.Capacity(), 110);
    EXPECT_EQ(stream.Write(ten.data(), 10), 10);
    EXPECT_EQ(stream.Size(), 120);
    EXPECT_EQ(stream.Capacity(), 240);

    const ByteVector all = ReadAll(stream);
    // Bytes 0 to 99 were skipped by the seek and must read back as zeros.
    EXPECT_EQ(ByteVector(all.begin(), all.begin() + 100), ByteVector(100, 0));
    EXPECT_EQ(ByteVector(all.begin() + 100, all.begin() + 110), ten);
}

TEST(ZEBMemoryStream, SetSizeZeroFreesAndALaterWriteTakesExactlyWhatItNeeds) {
    // An empty block with a capacity of 1000: space is reserved while Size stays 0.
    TZEBMemoryStream stream(MemBlock(), 1000);
    EXPECT_EQ(stream.Capacity(), 1000);
    EXPECT_EQ(stream.Size(), 0);
    const ByteVector data = Pattern(300);
    stream.Write(data.data(), 300);
    // Size 0 frees the buffer entirely, so the following 7-byte write allocates exactly 7.
    stream.SetSize(0);
    EXPECT_EQ(stream.Memory(), nullptr);
    EXPECT_EQ(stream.Capacity(), 0);
    EXPECT_EQ(stream.Position(), 0);
    stream.Write(data.data(), 7);
    EXPECT_EQ(stream.Capacity(), 7);
    EXPECT_EQ(stream.Size(), 7);
}

TEST(ZEBMemoryStream, ShrinkingKeepsTheBufferButOldBytesNeverComeBack) {
    TZEBMemoryStream stream;
    const ByteVector data = Pattern(200, 9);
    stream.Write(data.data(), 200);
    const std::int64_t capacity = stream.Capacity();
    // Shrinking keeps the capacity and pulls the position from 200 back to the new end, 50.
    stream.SetSize(50);
    EXPECT_EQ(stream.Capacity(), capacity);
    EXPECT_EQ(stream.Position(), 50);  // moved back to the end
    // Growing again within the capacity must expose zeros, not the earlier pattern bytes.
    stream.SetSize(200);
    const ByteVector all = ReadAll(stream);
    EXPECT_EQ(ByteVector(all.begin(), all.begin() + 50),
              ByteVector(data.begin(), data.begin() + 50));
    EXPECT_EQ(ByteVector(all.begin() + 50, all.end()), ByteVector(150, 0));
}

TEST(ZEBMemoryStream, RefusesPositionsBeforeTheStart) {
    TZEBMemoryStream stream;
    const ByteVector data = Pattern(10);
    stream.Write(data.data(), 10);
    stream.SetPosition(3);
    // A seek that would land before 0 is refused and returns the unchanged position 3. Seeking -10
    // from an end of 10 lands exactly on 0 and is accepted.
    EXPECT_EQ(stream.Seek(-1, rtl::soBeginning), 3);
    EXPECT_EQ(stream.Seek(-4, rtl::soCurrent), 3);
    EXPECT_EQ(stream.Seek(-11, rtl::soEnd), 3);
    EXPECT_EQ(stream.Seek(-10, rtl::soEnd), 0);
    // INT64_MAX is a legal position, but one more step would overflow and is refused. A one-byte
    // write there fails because its end would pass INT64_MAX, so the size stays 10.
    EXPECT_EQ(stream.Seek(INT64_MAX, rtl::soBeginning), INT64_MAX);
    EXPECT_EQ(stream.Seek(1, rtl::soCurrent), INT64_MAX);  // would overflow: refused
    std::uint8_t byte = 0;
    EXPECT_EQ(stream.Write(&byte, 1), 0);  // the end would overflow
    EXPECT_EQ(stream.Read(&byte, 1), 0);
    EXPECT_EQ(stream.Size(), 10);
}

TEST(ZEBMemoryStream, ReadsNothingAtOrPastTheEnd) {
    TZEBMemoryStream stream;
    const ByteVector data = Pattern(10);
    stream.Write(data.data(), 10);
    ByteVector out(20);
    stream.SetPosition(10);
    // Reads at or past the end return 0. From position 4, a request for 20 is cut to the 6 bytes
    // left, and the position ends at 10.
    EXPECT_EQ(stream.Read(out.data(), 5), 0);
    stream.SetPosition(50);
    EXPECT_EQ(stream.Read(out.data(), 5), 0);
    stream.SetPosition(4);
    EXPECT_EQ(stream.Read(out.data(), 0), 0);
    EXPECT_EQ(stream.Read(out.data(), 20), 6);
    EXPECT_EQ(stream.Position(), 10);
}

// --- file stream -----------------------------------------------------------

TEST(ZEBFileStream, ReportsCreateAndOpenFailuresWithTheirCodes) {
    testing_support::TempDir dir;
    const std::string missing = dir.File("missing.dat");
    // Open failures raise 10105 with the file name and the mode as a decimal number; a create
    // failure, here in a missing folder, raises 10104.
    ExpectEngineError([&] { TZEBFileStream s(missing, false, rtl::fmOpenRead); }, 10105,
                      "Cannot open file. FileName = " + missing + ", Mode = 0");
    ExpectEngineError([&] { TZEBFileStream s(missing, false, rtl::fmOpenReadWrite | 0x10); }, 10105,
                      "Cannot open file. FileName = " + missing + ", Mode = 18");
    const std::string nowhere = dir.File("no/such/folder.dat");
    ExpectEngineError([&] { TZEBFileStream s(nowhere, false, kFileModeCreate); }, 10104,
                      "Cannot create file. FileName = " + nowhere);
}

TEST(ZEBFileStream, CreatesReadsWritesAndReopens) {
    testing_support::TempDir dir;
    const std::string name = dir.File("data.bin");
    const ByteVector data = Pattern(5000);
    {
        TZEBFileStream stream(name, false, kFileModeCreate);
        // A new file stream starts with the default copy block size that SaveToStream and the load
        // calls use.
        EXPECT_EQ(stream.CopyBlockSize(), DefaultFileStreamBlockSize);
        EXPECT_EQ(stream.Write(data.data(), 5000), 5000);
        // The file is closed before the destructor runs, and the reopen below must read back
        // exactly what was written.
        stream.Close();
    }
    TZEBFileStream stream(name, false, rtl::fmOpenRead);
    EXPECT_EQ(stream.Size(), 5000);
    EXPECT_EQ(ReadAll(stream), data);
    std::uint8_t byte = 1;
    // Opened read-only, a failed write returns 0. A seek before the start returns -1 here, unlike
    // the memory stream, which reports its unchanged position.
    EXPECT_EQ(stream.Write(&byte, 1), 0);  // opened for reading: a failing write moves nothing
    EXPECT_EQ(stream.Seek(-1, rtl::soBeginning), -1);
}

TEST(ZEBFileStream, SetSizeKeepsAPositionInsideAndMovesOneBeyond) {
    testing_support::TempDir dir;
    TZEBFileStream stream(dir.File("size.bin"), false, kFileModeCreate);
    const ByteVector data = Pattern(100);
    stream.Write(data.data(), 100);
    stream.SetPosition(40);
    // Shrinking to 60 keeps position 40. With position 60, shrinking to 10 moves it to the new
    // end. Extending to 30 leaves it at 10, with bytes 10 to 29 zero.
    stream.SetSize(60);
    EXPECT_EQ(stream.Size(), 60);
    EXPECT_EQ(stream.Position(), 40);
    stream.SetPosition(60);
    stream.SetSize(10);
    EXPECT_EQ(stream.Position(), 10);
    stream.SetSize(30);  // extended with zeros
    EXPECT_EQ(stream.Position(), 10);
    const ByteVector all = ReadAll(stream);
    EXPECT_EQ(ByteVector(all.begin() + 10, all.end()), ByteVector(20, 0));
    // A negative size surfaces as rtl::EOSError rather than as EZEBException.
    EXPECT_THROW(stream.SetSize(-1), rtl::EOSError);
}

// Reads and writes at a position (the spill file's pages) agree with a seek
// followed by a read or write, for a file and for the default of other
// streams; a file stream's own position stays where it was.
TEST(ZEBStream, ReadsAndWritesAtAPositionAsASeekThenTheCall) {
    testing_support::TempDir dir;
    TZEBFileStream file(dir.File("at.bin"), false, kFileModeCreate);
    TZEBMemoryStream memory;
    const ByteVector page = Pattern(4096, 3);
    // The same expectations run through the base pointer for each stream, so both implementations
    // must agree.
    for (TZEBStream* stream :
         {static_cast<TZEBStream*>(&file), static_cast<TZEBStream*>(&memory)}) {
        SCOPED_TRACE(stream == &file ? "file" : "memory");
        // Past the end: the gap reads as zeros.
        EXPECT_EQ(stream->WriteAt(page.data(), 4096, 8192), 4096);
        // Writing 4096 bytes at 8192 gives a size of 8192 + 4096 = 12288; the 100-byte write at 10
        // then lands inside the zero gap.
        EXPECT_EQ(stream->Size(), 12288);
        EXPECT_EQ(stream->WriteAt(page.data(), 100, 10), 100);
        ByteVector back(4096);
        EXPECT_EQ(stream->ReadAt(back.data(), 4096, 8192), 4096);
        EXPECT_EQ(back, page);
        EXPECT_EQ(stream->ReadAt(back.data(), 4096, 0), 4096);
        EXPECT_EQ(ByteVector(back.begin(), back.begin() + 10), ByteVector(10, 0));
        EXPECT_EQ(ByteVector(back.begin() + 10, back.begin() + 110),
                  ByteVector(page.begin(), page.begin() + 100));
        // Short at the end, nothing beyond it or before the start.
        EXPECT_EQ(stream->ReadAt(back.data(), 4096, 12000), 288);
        // Only 12288 - 12000 = 288 bytes exist from 12000. Past the end or at a negative offset,
        // ReadAt and WriteAt return 0 without raising.
        EXPECT_EQ(stream->ReadAt(back.data(), 10, 20000), 0);
        EXPECT_EQ(stream->ReadAt(back.data(), 10, -1), 0);
        EXPECT_EQ(stream->WriteAt(page.data(), 10, -1), 0);
    }
    // The positional read below must leave the file's own position at 5.
    file.SetPosition(5);
    ByteVector byte(1);
    EXPECT_EQ(file.ReadAt(byte.data(), 1, 8192), 1);
    EXPECT_EQ(file.Position(), 5);
    std::uint8_t buffer[8] = {};
    // ReadStreamBufferAt raises the caller's code when fewer bytes come back: from 12284 only
    // 12288 - 12284 = 4 of the 8 exist.
    ExpectEngineError([&] { ReadStreamBufferAt(buffer, 8, file, 12284, 10396); }, 10396,
                      "Cannot read from stream. Position = 12284, Stream size = 12288, Block size "
                      "= 8, Bytes Read = 4");
}

TEST(ZEBFileStream, DeleteOnCloseRemovesTheNameAndNeverTakesOverAnExistingFile) {
    testing_support::TempDir dir;
    const std::string name = dir.File("scratch.tmp");
    {
        // With delete-on-close the name is gone as soon as the stream is created, yet the data
        // stays readable through the open stream.
        TZEBFileStream stream(name, true, kFileModeCreate);
        EXPECT_FALSE(std::filesystem::exists(name));
        const ByteVector data = Pattern(300);
        stream.Write(data.data(), 300);
        EXPECT_EQ(ReadAll(stream), data);
    }
    {
        std::ofstream existing(name);
        existing << "keep me";
    }
    // An existing file is refused with 10104 and keeps its 7 bytes. A symlink to a missing target
    // is refused too, and the target is never created.
    ExpectEngineError([&] { TZEBFileStream s(name, true, kFileModeCreate); }, 10104);
    EXPECT_EQ(std::filesystem::file_size(name), 7u);
    std::filesystem::create_symlink(dir.File("target"), dir.File("link.tmp"));
    ExpectEngineError([&] { TZEBFileStream s(dir.File("link.tmp"), true, kFileModeCreate); },
                      10104);
    EXPECT_FALSE(std::filesystem::exists(dir.File("target")));
}

TEST(ZEBFileStream, TemporaryFilesHaveNoNameInTheTemporaryFolder) {
    testing_support::TempDir dir;
    ScopedTmpDir tmp(dir.path().string());
    // GetTemporaryFolder follows TMPDIR, which ScopedTmpDir points at this test's folder.
    EXPECT_EQ(GetTemporaryFolder(), dir.path().string());
    auto stream = TZEBFileStream::CreateTemporary();
    const ByteVector data = Pattern(20000);
    EXPECT_EQ(stream->Write(data.data(), 20000), 20000);
    // Even with 20000 bytes written the folder lists nothing, so the temporary file leaves no
    // entry there.
    EXPECT_TRUE(FolderIsEmpty(dir.path()));
    EXPECT_EQ(ReadAll(*stream), data);
    // CreateTemporary turns on delete-on-close.
    EXPECT_TRUE(stream->DeleteOnClose());
}

// --- temporary stream ------------------------------------------------------

TEST(ZEBTemporaryStream, MovesToAFileOnTheWriteThatPassesTheLimit) {
    testing_support::TempDir dir;
    ScopedTmpDir tmp(dir.path().string());
    TZEBTemporaryStream stream;
    // A temporary stream has its own default copy block size, different from the file stream's
    // constant.
    EXPECT_EQ(stream.CopyBlockSize(), DefaultTemporaryStreamBlockSize);
    const ByteVector data = Pattern(1048570, 3);
    ASSERT_EQ(stream.Write(data.data(), static_cast<std::int32_t>(data.size())), 1048570);
    EXPECT_TRUE(stream.InMemory());
    // Raising the size alone keeps the data in memory.
    stream.SetSize(2000000);  // only a Write moves the data
    EXPECT_TRUE(stream.InMemory());
    stream.SetSize(1048570);
    stream.SetPosition(1000);
    const ByteVector ten = Pattern(10, 200);
    // This write lands inside the existing data, yet it is the one that moves the stream to a
    // file. The ten bytes go at position 1000, and the earlier contents carry over.
    EXPECT_EQ(stream.Write(ten.data(), 10), 10);
    EXPECT_FALSE(stream.InMemory());
    // The file the stream moved to leaves no entry in the temporary folder.
    EXPECT_TRUE(FolderIsEmpty(dir.path()));
    EXPECT_EQ(stream.Position(), 1010);  // the write happened where the position was
    ByteVector expected = data;
    std::copy(ten.begin(), ten.end(), expected.begin() + 1000);
    EXPECT_EQ(ReadAll(stream), expected);
}

TEST(ZEBTemporaryStream, KeepInMemoryNeverMovesToAFile) {
    // Passing true keeps the stream in memory, even after two writes of 1048570 bytes.
    TZEBTemporaryStream stream(true);
    const ByteVector data = Pattern(1048570);
    stream.Write(data.data(), static_cast<std::int32_t>(data.size()));
    stream.Write(data.data(), static_cast<std::int32_t>(data.size()));
    EXPECT_TRUE(stream.InMemory());
    EXPECT_EQ(stream.Size(), 2 * 1048570);
}

// --- bulk copies -----------------------------------------------------------

TEST(ZEBStream, SaveToStreamCopiesBlockByBlockAndRestoresBothPositions) {
    TZEBMemoryStream source;
    const ByteVector data = Pattern(250000);
    source.Write(data.data(), static_cast<std::int32_t>(data.size()));
    source.SetPosition(1234);
    std::vector<double> progress;
    // OnProgress receives the stream itself and the percent done so far.
    source.OnProgress = [&](TZEBStream& sender, double percent) {
        EXPECT_EQ(&sender, &source);
        progress.push_back(percent);
    };
    TZEBMemoryStream dest;
    const ByteVector head = Pattern(5, 77);
    dest.Write(head.data(), 5);
    // The whole source is copied from its start, regardless of its position 1234, and appended at
    // dest's position 5; both positions are then put back.
    source.SaveToStream(dest);
    EXPECT_EQ(source.Position(), 1234);
    EXPECT_EQ(dest.Position(), 5);
    ByteVector expected = head;
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(ReadAll(dest), expected);
    // 0, one step per block of 102400 bytes, 100.
    ASSERT_EQ(progress.size(), 5u);
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_NEAR(progress[1], 102400.0 / 250000 * 100, 1e-9);
    EXPECT_EQ(progress.back(), 100.0);
}

TEST(ZEBStream, LoadFromStreamPartReplacesTheContentWithThePart) {
    TZEBMemoryStream source;
    const ByteVector data = Pattern(300000);
    source.Write(data.data(), static_cast<std::int32_t>(data.size()));
    source.SetPosition(17);
    TZEBTemporaryStream target(true);
    const ByteVector old = Pattern(999, 5);
    target.Write(old.data(), 999);
    std::vector<double> progress;
    target.OnProgress = [&](TZEBStream&, double percent) { progress.push_back(percent); };
    // Copies 150000 bytes from offset 100000 of the source. They replace the 999 old bytes rather
    // than being appended, and the source position 17 is restored.
    target.LoadFromStreamPart(source, 150000, 100000);
    EXPECT_EQ(ReadAll(target), ByteVector(data.begin() + 100000, data.begin() + 250000));
    EXPECT_EQ(source.Position(), 17);
    // Percent of the whole source: after the first block 202400 of 300000.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_NEAR(progress[1], 202400.0 / 300000 * 100, 1e-9);
    EXPECT_EQ(progress.back(), 100.0);

    // LoadFromStream copies the whole source and again replaces the content.
    target.LoadFromStream(source);
    EXPECT_EQ(ReadAll(target), data);
}

TEST(ZEBStream, CopiesWithBlockSizeZeroFailBeforeAnythingChanges) {
    TZEBMemoryStream source;
    const ByteVector data = Pattern(100);
    source.Write(data.data(), 100);
    TZEBMemoryStream other;
    other.Write(data.data(), 50);
    // With a block size of 0 both copies raise before writing: SaveToStream with 10418 and
    // LoadFromStreamPart with 10419. The sizes 50 and 100 stay unchanged.
    source.SetCopyBlockSize(0);
    ExpectEngineError([&] { source.SaveToStream(other); }, 10418,
                      "Stream block size = 0 is not allowed");
    EXPECT_EQ(other.Size(), 50);
    ExpectEngineError([&] { source.LoadFromStreamPart(other, 10, 0); }, 10419,
                      "Stream block size = 0 is not allowed");
    EXPECT_EQ(source.Size(), 100);
}

TEST(ZEBStream, LoadFromStreamPartRaisesWhenTheSourceCannotDeliver) {
    TZEBMemoryStream source;
    const ByteVector data = Pattern(100);
    source.Write(data.data(), 100);
    TZEBMemoryStream target;
    // From offset 80 only 20 of the 50 bytes exist, so the load raises 10148 with the counts; a
    // negative offset raises the same code.
    ExpectEngineError([&] { target.LoadFromStreamPart(source, 50, 80); }, 10148,
                      "Cannot read from stream. Position = 80, Stream size = 100, Block size = 50, "
                      "Bytes Read = 20");
    ExpectEngineError([&] { target.LoadFromStreamPart(source, 10, -5); }, 10148);
}

// --- helpers ---------------------------------------------------------------

TEST(StreamHelpers, RaiseTheCallersCodeWithPositionsAndCounts) {
    testing_support::TempDir dir;
    const std::string name = dir.File("ro.bin");
    {
        TZEBFileStream create(name, false, kFileModeCreate);
        const ByteVector data = Pattern(10);
        create.Write(data.data(), 10);
    }
    TZEBFileStream stream(name, false, rtl::fmOpenRead);
    stream.SetPosition(4);
    std::uint8_t buffer[20] = {};
    // The stream is read-only, so writing 3 bytes at position 4 moves none; the helper raises the
    // code passed in, with position, size and counts.
    ExpectEngineError(
        [&] { WriteStreamBuffer(buffer, 3, stream, 12345); }, 12345,
        "Cannot write to stream. Position = 4, Stream size = 10, Block size = 3, Bytes Write = 0");
    ExpectEngineError(
        [&] { ReadStreamBuffer(buffer, 20, stream, 23456); }, 23456,
        "Cannot read from stream. Position = 4, Stream size = 10, Block size = 20, Bytes Read = 6");
    stream.SetPosition(3);
    // A negative target raises with the caller's code, the current position 3 and the size.
    ExpectEngineError([&] { SetStreamPosition(stream, 30001, -1); }, 30001,
                      "Cannot set stream position to -1. Position = 3, Size = 10");
    // Position 8 is valid, and reading 2 bytes then returns bytes 8 and 9, checked against the
    // same pattern.
    EXPECT_NO_THROW(SetStreamPosition(stream, 1, 8));
    EXPECT_NO_THROW(ReadStreamBuffer(buffer, 2, stream, 1));
    EXPECT_EQ(buffer[0], Pattern(10)[8]);
}

}  // namespace
}  // namespace zeb
