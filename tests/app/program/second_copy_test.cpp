// A second copy of the station program started on a program folder while
// one runs there says so, naming the folder, in the language of its
// settings, and goes no further: whether it comes with another runtime
// folder or none, from a program file of another name, by another path to
// the folder or as another user. It opens no data file and changes no file.
// A station with a program folder of its own runs beside it.
//
// Each copy is the program as it starts, a process of its own; with
// TORVANE_SCREENSHOT_DIR set under xvfb-run (QT_QPA_PLATFORM=xcb, a window
// manager running) the message is kept as a picture.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/widgets/single_instance.h"
#include "tests/app/program/program_copy.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/platform/temp_dir.h"

namespace second_copy_test {

namespace fs = std::filesystem;
using testing_support::CopyStart;
using testing_support::ProgramCopy;

constexpr const char* kGermanMessage = "Torvane l\xc3\xa4uft bereits auf diesem Programmordner:";
constexpr const char* kEnglishMessage = "Torvane is already running on this program folder:";

QString Q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// The files a process has open below a folder.
std::vector<std::string> OpenFilesBelow(qint64 pid, const fs::path& folder) {
    std::vector<std::string> open;
    std::error_code error;
    const std::string prefix = fs::canonical(folder).string() + "/";
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().rfind(prefix, 0) == 0) open.push_back(target.string());
    }
    return open;
}

// A runtime folder of the user's own, or one everybody may write to.
struct RuntimeFolder {
    testing_support::TempDir dir;
    QString path = Q(dir.path());
    explicit RuntimeFolder(mode_t mode = 0700) { ::chmod(dir.path().c_str(), mode); }
};

// A program folder built from the authored data, below a folder every user
// may pass.
struct Station {
    testing_support::TempDir base;
    fs::path folder = base.path() / "station";
    QString home = Q(folder);
    Station() {
        ::chmod(base.path().c_str(), 0755);
        testing_support::CopyProgramFolder(folder);
    }
    // The folder and its files given to nobody, so that nobody runs on it as
    // well as its owner does.
    void GiveToNobody() const {
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            (void)::lchown(entry.path().c_str(), testing_support::kNobody,
                           testing_support::kNobody);
        (void)::chown(folder.c_str(), testing_support::kNobody, testing_support::kNobody);
    }
};

TEST(SecondCopy, SaysThatAnotherCopyRunsAndTouchesNothing) {
    Station station;
    testing_support::WriteFile((station.folder / "userforms.ini").string(),
                               "[AM]\r\nHeight=444\r\nTop=361\r\n");
    // The first copy: this process holds the guard of the program folder.
    ui::TSingleInstanceGuard first(station.home);
    ASSERT_EQ(first.Check(), ui::TInstanceCheck::FirstCopy);
    const auto before = testing_support::FolderContents(station.folder);

    ProgramCopy second{CopyStart(station.home)};
    ASSERT_TRUE(second.WaitForErrorText(kGermanMessage)) << second.ErrorText();
    // The folder is named, and the box waits for the tester.
    EXPECT_NE(second.ErrorText().find(station.home.toStdString()), std::string::npos);
    testing_support::KeepScreen("second_copy_message");
    EXPECT_TRUE(second.Running());
    EXPECT_EQ(OpenFilesBelow(second.Pid(), station.folder), std::vector<std::string>());
    second.End();
    EXPECT_EQ(testing_support::FolderContents(station.folder), before);
}

// The first copy and the second started the ways a station's users start
// them; the second always finds the first.
struct TwoStarts {
    const char* name;
    bool second_without_runtime;
    bool second_in_shared_runtime;  // a runtime folder everybody may write to
    bool second_renamed;
    bool second_by_link;
    bool first_as_nobody;
    bool second_as_nobody;
};

TEST(SecondCopy, FindsTheFirstWhateverEnvironmentNamePathOrUserItComesWith) {
    const TwoStarts cases[] = {
        {"runtime_folder_then_none", true, false, false, false, false, false},
        {"runtime_folder_everybody_writes", false, true, false, false, false, false},
        {"program_file_of_another_name", false, false, true, false, false, false},
        {"link_to_the_folder", false, false, false, true, false, false},
        {"owner_then_another_user", false, false, false, false, false, true},
        {"another_user_then_owner", true, false, true, true, true, false},
    };
    const bool nobody_can_run = testing_support::CanRunAsNobody(TORVANE_PROGRAM_PATH);
    testing_support::TempDir programs;
    ::chmod(programs.path().c_str(), 0755);
    const QString renamed = Q(programs.path() / "station-copy");
    ASSERT_TRUE(QFile::copy(TORVANE_PROGRAM_PATH, renamed));
    ::chmod(QFile::encodeName(renamed).constData(), 0755);

    for (const TwoStarts& two : cases) {
        SCOPED_TRACE(two.name);
        if ((two.first_as_nobody || two.second_as_nobody) && !nobody_can_run) {
            std::printf("[ SKIPPED  ] %s: another user's copy needs root\n", two.name);
            continue;
        }
        Station station;
        if (two.first_as_nobody || two.second_as_nobody) station.GiveToNobody();
        RuntimeFolder own;
        RuntimeFolder shared(0777);
        const fs::path link = station.base.path() / "link";
        fs::create_directory_symlink(station.folder, link);

        CopyStart first_start(station.home);
        first_start.runtime = own.path;
        first_start.as_nobody = two.first_as_nobody;
        ProgramCopy first(first_start);
        ASSERT_TRUE(testing_support::HoldsTheGuard(first, station.home)) << first.ErrorText();

        CopyStart start(two.second_by_link ? Q(link) : station.home);
        start.runtime = own.path;
        start.as_nobody = two.second_as_nobody;
        if (two.second_without_runtime) start.runtime.clear();
        if (two.second_in_shared_runtime) start.runtime = shared.path;
        if (two.second_renamed) start.program = renamed;
        ProgramCopy second(start);
        EXPECT_TRUE(second.WaitForErrorText(kGermanMessage)) << second.ErrorText();
        EXPECT_EQ(testing_support::GuardHolder(station.home), first.Pid());
        EXPECT_EQ(OpenFilesBelow(second.Pid(), station.folder), std::vector<std::string>());
        EXPECT_TRUE(first.Running());
        second.End();
        first.End();
    }
}

TEST(SecondCopy, SpeaksTheLanguageOfTheFoldersSettings) {
    Station station;
    testing_support::WriteFile((station.folder / "userforms.ini").string(),
                               "[LastDir]\r\nLanguage=2\r\n");
    ui::TSingleInstanceGuard first(station.home);
    ASSERT_EQ(first.Check(), ui::TInstanceCheck::FirstCopy);
    ProgramCopy second{CopyStart(station.home)};
    EXPECT_TRUE(second.WaitForErrorText(kEnglishMessage)) << second.ErrorText();
}

TEST(SecondCopy, AStationWithAFolderOfItsOwnRunsBeside) {
    Station one;
    Station two;
    ProgramCopy first{CopyStart(one.home)};
    ASSERT_TRUE(testing_support::HoldsTheGuard(first, one.home)) << first.ErrorText();
    ProgramCopy second{CopyStart(two.home)};
    EXPECT_TRUE(testing_support::HoldsTheGuard(second, two.home)) << second.ErrorText();
    EXPECT_EQ(second.ErrorText().find(kGermanMessage), std::string::npos);
    EXPECT_TRUE(first.Running());
}

}  // namespace second_copy_test
