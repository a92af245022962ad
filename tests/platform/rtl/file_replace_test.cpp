// The atomic file replacement: the new content arrives whole with the old
// file's access rights, and a writer that fails or raises leaves the old file
// and no half-built file beside it.

#include "platform/rtl/file_replace.h"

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

int FilesIn(const testing_support::TempDir& dir) {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                          std::filesystem::directory_iterator()));
}

TEST(FileReplace, NewContentKeepsTheAccessRightsOfTheOldFile) {
    testing_support::TempDir dir;
    const std::string path = dir.File("export.txt");
    rtl::ReplaceFileContents(path, "first\r\n");
    EXPECT_EQ(ReadFile(path), "first\r\n");
    ::chmod(path.c_str(), 0640);
    rtl::ReplaceFileContents(path, std::string("zwei\0drei", 9));
    EXPECT_EQ(ReadFile(path), std::string("zwei\0drei", 9));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FilesIn(dir), 1);
}

TEST(FileReplace, AWriterByNameFillsTheNewFile) {
    testing_support::TempDir dir;
    const std::string path = dir.File("book.xlsx");
    WriteFile(path, "old");
    std::string seen;
    EXPECT_EQ(rtl::ReplaceFile(path,
                               [&](int, const std::string& new_file) {
                                   seen = new_file;
                                   WriteFile(new_file, "new by name");
                                   return 0;
                               }),
              0);
    EXPECT_EQ(ReadFile(path), "new by name");
    EXPECT_EQ(std::filesystem::path(seen).parent_path(), std::filesystem::path(path).parent_path());
    EXPECT_EQ(FilesIn(dir), 1);
}

TEST(FileReplace, AFailingOrRaisingWriterLeavesTheOldFile) {
    testing_support::TempDir dir;
    const std::string path = dir.File("userforms.ini");
    WriteFile(path, "[Mes]\nHeight=1\n");
    auto half_then = [](int result) {
        return [result](int fd, const std::string&) {
            EXPECT_EQ(::write(fd, "[Mes", 4), 4);
            if (result < 0) throw std::runtime_error("writer failed");
            return result;
        };
    };
    EXPECT_EQ(rtl::ReplaceFile(path, half_then(ENOSPC)), ENOSPC);
    EXPECT_THROW((void)rtl::ReplaceFile(path, half_then(-1)), std::runtime_error);
    EXPECT_EQ(ReadFile(path), "[Mes]\nHeight=1\n");
    EXPECT_EQ(FilesIn(dir), 1);
}

TEST(FileReplace, AMissingFolderIsReportedWithTheSystemsReason) {
    testing_support::TempDir dir;
    const std::string path = dir.File("kein/ordner.txt");
    EXPECT_EQ(rtl::TryReplaceFileContents(path, "x"), ENOENT);
    try {
        rtl::ReplaceFileContents(path, "x");
        FAIL() << "no error";
    } catch (const rtl::EWriteError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot write the file \"" + path + "\". No such file or directory");
    }
    EXPECT_EQ(FilesIn(dir), 0);
}

}  // namespace
