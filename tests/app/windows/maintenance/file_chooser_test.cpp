// The folder the open dialog of a data file starts in, found whatever the
// case of its letters.

#include "app/windows/maintenance/file_chooser.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/platform/temp_dir.h"

namespace {

TEST(DataFolder, IsFoundWhateverTheCaseOfItsName) {
    testing_support::TempDir dir;
    const std::string parent = dir.path().string() + "/";
    // None there: the name as asked.
    EXPECT_EQ(app::FolderIgnoringCase(parent, "data"), parent + "data/");
    std::filesystem::create_directory(dir.path() / "Data");
    EXPECT_EQ(app::FolderIgnoringCase(parent, "data"), parent + "Data/");
    EXPECT_EQ(app::FolderIgnoringCase(dir.path().string(), "DATA"), parent + "Data/");
    // The exact name wins where both are there.
    std::filesystem::create_directory(dir.path() / "data");
    EXPECT_EQ(app::FolderIgnoringCase(parent, "data"), parent + "data/");
}

}  // namespace
