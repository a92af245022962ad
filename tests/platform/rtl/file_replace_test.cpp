// The atomic file replacement: the new content arrives whole with the old
// file's access rights, whether it is written into a file made for it or the
// builder makes the file itself, and a writer or builder that fails or raises
// leaves the old file and no half-built file beside it.

#include "platform/rtl/file_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/rtl/exceptions.h"
#include "tests/support/platform/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// Counts the entries in the folder. A result of 1 after a replacement shows that no temporary file
// was left beside the target.
int FilesIn(const testing_support::TempDir& dir) {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                          std::filesystem::directory_iterator()));
}

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // Masking with 07777 keeps the permission and special bits and drops the file-type bits, so
    // results compare with plain modes such as 0640.
    return st.st_mode & 07777;
}

// A builder as the database engine is one: it creates its file itself, and
// only where none is.
rtl::FileBuilder CreatingExclusively(std::string content, int result = 0) {
    // The content and the result are copied into the builder, which outlives this call.
    return [content, result](const std::string& new_file) {
        // O_EXCL makes the open fail if anything already has this name, and the errno becomes the
        // builder's result. The mode 0600 is narrowed further by the umask.
        const int fd = ::open(new_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return errno;
        const auto size = static_cast<ssize_t>(content.size());
        EXPECT_EQ(::write(fd, content.data(), content.size()), size);
        ::close(fd);
        // The content is written before the throw, so a raising builder leaves a half-built file
        // behind for ReplaceFileBuiltByName to handle.
        if (result < 0) throw std::runtime_error("builder failed");
        return result;
    };
}

TEST(FileReplace, NewContentKeepsTheAccessRightsOfTheOldFile) {
    testing_support::TempDir dir;
    const std::string path = dir.File("export.txt");
    // The target does not exist yet, so this first call creates it.
    rtl::ReplaceFileContents(path, "first\r\n");
    EXPECT_EQ(ReadFile(path), "first\r\n");
    ::chmod(path.c_str(), 0640);
    // The length of 9 keeps the embedded NUL, so the bytes after it must arrive too.
    rtl::ReplaceFileContents(path, std::string("zwei\0drei", 9));
    EXPECT_EQ(ReadFile(path), std::string("zwei\0drei", 9));
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(FilesIn(dir), 1);
}

TEST(FileReplace, ABuilderMakesTheNewFileItselfWhichTakesTheOldRights) {
    testing_support::TempDir dir;
    const std::string path = dir.File("standard.zeb");
    EXPECT_EQ(rtl::ReplaceFileBuiltByName(path, CreatingExclusively("first")), 0);
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_EQ(ModeOf(path), 0600u);  // nothing replaced: the builder's own
    ::chmod(path.c_str(), 0640);
    // This builder again creates its file with 0600, so the 0640 seen afterwards was taken over
    // from the replaced file.
    EXPECT_EQ(rtl::ReplaceFileBuiltByName(path, CreatingExclusively("second")), 0);
    EXPECT_EQ(ReadFile(path), "second");
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(FilesIn(dir), 1);
}

TEST(FileReplace, AWriterByNameFillsTheNewFile) {
    testing_support::TempDir dir;
    const std::string path = dir.File("book.xlsx");
    WriteFile(path, "old");
    std::string seen;
    // The writer gets a descriptor and the new file's name; this one ignores the descriptor and
    // writes by name.
    EXPECT_EQ(rtl::ReplaceFile(path,
                               [&](int, const std::string& new_file) {
                                   seen = new_file;
                                   WriteFile(new_file, "new by name");
                                   return 0;
                               }),
              0);
    EXPECT_EQ(ReadFile(path), "new by name");
    // The new file is made in the target's folder.
    EXPECT_EQ(std::filesystem::path(seen).parent_path(), std::filesystem::path(path).parent_path());
    EXPECT_EQ(FilesIn(dir), 1);
}

TEST(FileReplace, AFailingOrRaisingWriterLeavesTheOldFile) {
    testing_support::TempDir dir;
    const std::string path = dir.File("userforms.ini");
    WriteFile(path, "[Mes]\nHeight=1\n");
    auto half_then = [](int result) {
        // Writes part of a line to the descriptor, then returns result as the error code, or
        // throws when result is negative.
        return [result](int fd, const std::string&) {
            EXPECT_EQ(::write(fd, "[Mes", 4), 4);
            if (result < 0) throw std::runtime_error("writer failed");
            return result;
        };
    };
    // A positive error from the writer comes back unchanged.
    EXPECT_EQ(rtl::ReplaceFile(path, half_then(ENOSPC)), ENOSPC);
    EXPECT_THROW((void)rtl::ReplaceFile(path, half_then(-1)), std::runtime_error);
    EXPECT_EQ(rtl::ReplaceFileBuiltByName(path, CreatingExclusively("[Mes", ENOSPC)), ENOSPC);
    EXPECT_THROW((void)rtl::ReplaceFileBuiltByName(path, CreatingExclusively("[Mes", -1)),
                 std::runtime_error);
    // A builder that reports success without making the file.
    EXPECT_EQ(rtl::ReplaceFileBuiltByName(path, [](const std::string&) { return 0; }), ENOENT);
    // After every failure the old content is intact and no leftover file remains.
    EXPECT_EQ(ReadFile(path), "[Mes]\nHeight=1\n");
    EXPECT_EQ(FilesIn(dir), 1);
}

TEST(FileReplace, AMissingFolderIsReportedWithTheSystemsReason) {
    testing_support::TempDir dir;
    const std::string path = dir.File("kein/ordner.txt");
    // The Try form returns the errno. The other form raises EWriteError, whose text adds the
    // system's description of that errno.
    EXPECT_EQ(rtl::TryReplaceFileContents(path, "x"), ENOENT);
    try {
        rtl::ReplaceFileContents(path, "x");
        FAIL() << "no error";
    } catch (const rtl::EWriteError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot write the file \"" + path + "\". No such file or directory");
    }
    // Nothing is created, not even a temporary file.
    EXPECT_EQ(FilesIn(dir), 0);
}

}  // namespace
