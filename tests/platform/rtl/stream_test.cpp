/*
 * Tests TMemoryStream, TFileStream and the TStream base methods. FixedStream supplies only Read,
 * Write and Seek, so the base class's ReadBuffer, WriteBuffer, Size and CopyFrom can be checked
 * against short transfers. The ReadAll and WriteText helpers go through those raising forms. Error
 * cases check the exception type and message, and that position and size are left unchanged.
 */
#include "platform/rtl/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/rtl/exceptions.h"
#include "tests/support/platform/temp_dir.h"

namespace rtl {
namespace {

using testing_support::TempDir;

// Rewinds first and reads exactly Size bytes, so a short read raises instead of returning
// truncated data; the position ends at the end.
std::string ReadAll(TStream& stream) {
    stream.SetPosition(0);
    std::string data(static_cast<std::size_t>(stream.Size()), '\0');
    stream.ReadBuffer(data.data(), static_cast<std::int32_t>(data.size()));
    return data;
}

void WriteText(TStream& stream, const std::string& text) {
    stream.WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
}

std::string FileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A stream of fixed capacity that takes only what fits, and which leaves its
// size to the base class (found by seeking).
class FixedStream : public TStream {
  public:
    explicit FixedStream(std::size_t capacity) : data_(capacity, '\0') {}
    void SetSize(std::int64_t) override {}
    // n is the number of bytes left before the capacity. It is zero or negative when the position
    // is at or past the end, or when count is negative, and then nothing moves.
    std::int32_t Read(void* buffer, std::int32_t count) override {
        const auto n =
            std::min<std::int64_t>(count, static_cast<std::int64_t>(data_.size()) - position_);
        if (n <= 0) return 0;
        std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
        position_ += n;
        return static_cast<std::int32_t>(n);
    }
    // Writes only what fits and reports the shorter count, so WriteBuffer must treat the shortfall
    // as an error.
    std::int32_t Write(const void* buffer, std::int32_t count) override {
        const auto n =
            std::min<std::int64_t>(count, static_cast<std::int64_t>(data_.size()) - position_);
        if (n <= 0) return 0;
        std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(n));
        position_ += n;
        return static_cast<std::int32_t>(n);
    }
    // Any target is accepted, even one before the start. soEnd measures from the capacity, which
    // is how the base class finds a size of 4.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        const std::int64_t base = origin == soBeginning ? 0
                                  : origin == soCurrent ? position_
                                                        : static_cast<std::int64_t>(data_.size());
        position_ = base + offset;
        return position_;
    }

  private:
    std::string data_;
    std::int64_t position_ = 0;
};

TEST(TMemoryStream, WritesReadsAndSeeks) {
    TMemoryStream stream;
    WriteText(stream, "Hello, world");
    EXPECT_EQ(stream.Size(), 12);
    EXPECT_EQ(stream.Position(), 12);

    // 12 - 5 = 7.
    EXPECT_EQ(stream.Seek(-5, soEnd), 7);
    char buffer[16] = {};
    EXPECT_EQ(stream.Read(buffer, 16), 5);  // only what is left
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(stream.Read(buffer, 16), 0);
    // Going back 12 from 12 reaches the start, and overwriting one byte keeps the size at 12.
    EXPECT_EQ(stream.Seek(-12, soCurrent), 0);
    WriteText(stream, "J");
    EXPECT_EQ(ReadAll(stream), "Jello, world");
    // A negative count reads nothing instead of raising.
    EXPECT_EQ(stream.Read(buffer, -1), 0);
}

TEST(TMemoryStream, WritingPastTheEndFillsTheGapWithZeros) {
    TMemoryStream stream;
    // Setting a position past the end does not grow the stream; only the write does, and it fills
    // bytes 0 to 99 with zeros.
    stream.SetPosition(100);
    EXPECT_EQ(stream.Size(), 0);
    char buffer[4];
    EXPECT_EQ(stream.Read(buffer, 4), 0);  // nothing to read beyond the end
    WriteText(stream, "0123456789");
    EXPECT_EQ(stream.Size(), 110);
    EXPECT_EQ(ReadAll(stream), std::string(100, '\0') + "0123456789");

    // Shrinking and growing again shows zeros, not the old bytes.
    stream.SetSize(102);
    // Bytes cut off by shrinking are not kept: growing back to 110 zero-fills bytes 102 to 109.
    stream.SetSize(110);
    EXPECT_EQ(ReadAll(stream), std::string(100, '\0') + "01" + std::string(8, '\0'));
}

TEST(TMemoryStream, ShrinkingMovesThePositionToTheEnd) {
    TMemoryStream stream;
    WriteText(stream, "abcdef");
    stream.SetSize(3);
    // Position 6 lies past the new end 3 and is pulled back to it. Growing later leaves position 1
    // as it is.
    EXPECT_EQ(stream.Position(), 3);
    stream.SetPosition(1);
    stream.SetSize(5);
    EXPECT_EQ(stream.Position(), 1);
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
}

TEST(TMemoryStream, RefusesPositionsBeforeTheStartAndSizesOutOfRange) {
    TMemoryStream stream;
    WriteText(stream, "abc");
    stream.SetPosition(2);
    // From position 2 in 3 bytes, each target lands before the start: -1 three times, then an
    // overflowing sum for INT64_MIN. The stream must raise and keep position 2.
    for (auto seek : {std::pair<std::int64_t, TSeekOrigin>{-1, soBeginning},
                      {-3, soCurrent},
                      {-4, soEnd},
                      {INT64_MIN, soEnd}}) {
        try {
            stream.Seek(seek.first, seek.second);
            ADD_FAILURE() << "no error for " << seek.first;
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message(), "Invalid stream position");
        }
        EXPECT_EQ(stream.Position(), 2);
    }
    EXPECT_THROW(stream.SetSize(-1), EStreamError);
    EXPECT_EQ(stream.Size(), 3);
}

TEST(TMemoryStream, RefusesToGrowBeyondItsLimitWithoutAllocating) {
    TMemoryStream stream;
    try {
        stream.SetSize(std::int64_t{1} << 40);
        ADD_FAILURE() << "no error";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), "Out of memory while expanding memory stream");
    }
    // A position beyond kMaxSize is allowed; the limit is checked when a write would grow the
    // stream.
    stream.SetPosition(TMemoryStream::kMaxSize);
    EXPECT_THROW(stream.Write("x", 1), EStreamError);
    stream.SetPosition(INT64_MAX);
    EXPECT_THROW(stream.Write("x", 1), EStreamError);  // position + count overflows
    EXPECT_EQ(stream.Size(), 0);
}

TEST(TStream, ReadBufferAndWriteBufferRaiseWhenShort) {
    FixedStream stream(4);
    EXPECT_EQ(stream.Size(), 4);  // the default size, found by seeking
    try {
        // Five bytes into capacity 4: Write stores four, and WriteBuffer raises on the shortfall.
        WriteText(stream, "12345");
        ADD_FAILURE() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "Stream write error");
    }
    stream.SetPosition(1);
    char buffer[8];
    try {
        // From position 1, only three of the four requested bytes remain.
        stream.ReadBuffer(buffer, 4);
        ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
    // The buffer forms raise on a negative count, although Read itself returns 0 for one.
    EXPECT_THROW(stream.ReadBuffer(buffer, -1), EReadError);
    EXPECT_THROW(stream.WriteBuffer(buffer, -1), EWriteError);
    stream.SetPosition(4);
    EXPECT_NO_THROW(stream.ReadBuffer(buffer, 0));
}

TEST(TStream, CopyFromCopiesPartsOrTheWholeSource) {
    TMemoryStream source;
    // Several copy blocks; a period of 251 shows a block copied to the wrong place.
    std::string data(300000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    WriteText(source, data);

    TMemoryStream whole;
    WriteText(whole, "head:");
    source.SetPosition(123);  // ignored: count 0 copies from the start
    EXPECT_EQ(whole.CopyFrom(source, 0), 300000);
    EXPECT_EQ(ReadAll(whole), "head:" + data);

    TMemoryStream part;
    source.SetPosition(1000);
    // A positive count copies from the current position and advances it by that count, here from
    // 1000 to 71000.
    EXPECT_EQ(part.CopyFrom(source, 70000), 70000);
    EXPECT_EQ(ReadAll(part), data.substr(1000, 70000));
    EXPECT_EQ(source.Position(), 71000);

    source.SetPosition(299990);
    // Only 10 bytes remain, so asking for 11 raises, and so does a negative count.
    EXPECT_THROW(part.CopyFrom(source, 11), EReadError);
    EXPECT_THROW(part.CopyFrom(source, -1), EReadError);
}

TEST(TMemoryStream, LoadsFromAndSavesToOtherStreams) {
    TMemoryStream source;
    WriteText(source, "payload");
    TMemoryStream copy;
    WriteText(copy, "old content that is longer");
    // The whole source is loaded even though its position was left at the end, and the longer old
    // content is dropped. SaveToStream then writes all of copy at target's current position, after
    // the ">".
    copy.LoadFromStream(source);
    EXPECT_EQ(ReadAll(copy), "payload");

    TMemoryStream target;
    WriteText(target, ">");
    copy.SaveToStream(target);
    EXPECT_EQ(ReadAll(target), ">payload");
    ASSERT_NE(copy.Memory(), nullptr);
    EXPECT_EQ(std::memcmp(copy.Memory(), "payload", 7), 0);
}

TEST(TFileStream, CreatesWritesAndReopens) {
    TempDir dir;
    const std::string path = dir.File("data.bin");
    {
        TFileStream stream(path, fmCreate);
        WriteText(stream, "first version, long");
        stream.FlushBuffers();
        // Close is called explicitly, so the destructor then runs on an already closed stream.
        stream.Close();
    }
    {
        TFileStream stream(path, fmCreate);  // truncates
        WriteText(stream, "second");
        EXPECT_EQ(stream.Size(), 6);
    }
    EXPECT_EQ(FileContents(path), "second");

    TFileStream reader(path, fmOpenRead);
    EXPECT_EQ(reader.FileName(), path);
    EXPECT_EQ(reader.Seek(2, soBeginning), 2);
    char buffer[10];
    // From position 2 in a 6-byte file, only four bytes remain.
    EXPECT_EQ(reader.Read(buffer, 10), 4);  // short at the end of the file
    EXPECT_EQ(std::string(buffer, 4), "cond");
    EXPECT_EQ(reader.Read(buffer, 10), 0);
}

TEST(TFileStream, ResizesSeeksAndFillsGaps) {
    TempDir dir;
    const std::string path = dir.File("data.bin");
    { TFileStream create(path, fmCreate); }
    TFileStream stream(path, fmOpenReadWrite);
    WriteText(stream, "abcdef");
    stream.SetSize(3);
    EXPECT_EQ(stream.Position(), 3);
    EXPECT_EQ(stream.Size(), 3);
    stream.SetPosition(1);
    stream.SetSize(8);
    EXPECT_EQ(stream.Position(), 1);
    // Seeking 2 past the new end of 8 is allowed and gives 10.
    EXPECT_EQ(stream.Seek(2, soEnd), 10);
    // Writing at 10 fills bytes 8 and 9 with zeros; bytes 3 to 7 are already zero from growing
    // with SetSize.
    WriteText(stream, "Z");
    EXPECT_EQ(ReadAll(stream), std::string("abc") + std::string(7, '\0') + "Z");

    stream.SetPosition(4);
    try {
        // 4 - 5 = -1 is refused, and the position stays 4.
        stream.Seek(-5, soCurrent);
        ADD_FAILURE() << "no error";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), "Invalid stream position");
    }
    EXPECT_EQ(stream.Position(), 4);
}

TEST(TFileStream, ReportsCreateAndOpenFailuresWithTheReason) {
    TempDir dir;
    // The UTF-8 file name appears in the message as Windows-1252.
    const std::string missing = dir.File("m\xC3\xA4ssig.bin");
    const std::string shown = dir.File("m\xE4ssig.bin");
    try {
        TFileStream stream(missing, fmOpenRead);
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
        // The message has the form Cannot open file "name". reason, where the reason is the
        // system's text for the error.
        EXPECT_EQ(e.Message(), "Cannot open file \"" + shown + "\". No such file or directory");
    }
    const std::string in_missing_folder = dir.File("no/such.bin");
    try {
        // A missing parent folder makes creation fail, reported as EFCreateError rather than
        // EFOpenError.
        TFileStream stream(in_missing_folder, fmCreate);
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(),
                  "Cannot create file \"" + in_missing_folder + "\". No such file or directory");
    }
    for (TFileMode mode : {fmOpenRead, fmOpenWrite}) {
        try {
            // Opening a directory fails for both reading and writing, with the same message.
            TFileStream stream(dir.path().string(), mode);
            ADD_FAILURE() << "no error for mode " << mode;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(),
                      "Cannot open file \"" + dir.path().string() + "\". Is a directory");
        }
    }
}

TEST(TFileStream, OperatingSystemFailuresRaiseInsteadOfLookingLikeTheEnd) {
    TempDir dir;
    const std::string path = dir.File("data.bin");
    { TFileStream create(path, fmCreate); }
    TFileStream reader(path, fmOpenRead);
    try {
        // Writing to a stream opened with fmOpenRead raises EOSError carrying the system code
        // EBADF.
        WriteText(reader, "x");
        ADD_FAILURE() << "no error";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), EBADF);
    }

    TFileStream closed(path, fmOpenReadWrite);
    closed.Close();
    closed.Close();  // a second close does nothing
    char buffer[1];
    // On a closed stream, Read and Size raise instead of returning 0, which would look like an
    // empty file.
    EXPECT_THROW(closed.Read(buffer, 1), EOSError);
    EXPECT_THROW(closed.Size(), EOSError);
}

}  // namespace
}  // namespace rtl
