// What the station says when its files fail it, through the program as it
// starts, its boxes recorded: a full disk at a new sample, a data file
// another copy of the program holds, a data file or a station file it may
// not write (a damaged data file: start_up_test.cpp). Each is said once, in
// the tester's language, naming the file, with the engine's code; nothing
// is lost, and the program either asks for another data file or ends
// without writing anything. A program folder whose user may only read it
// is tried as that user, the program a process of its own; with
// TORVANE_SCREENSHOT_DIR set under xvfb-run the message is kept as a
// picture.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/windows/samples/new_sample_dialog.h"
#include "platform/rtl/codec.h"
#include "tests/app/program/program_copy.h"
#include "tests/app/program/program_fixture.h"
#include "tests/app/road/window_script.h"
#include "tests/support/engine/full_disk_file_system.h"

namespace file_faults_test {

namespace fs = std::filesystem;
using testing_support::FullDisk;

std::string Ansi(const std::string& utf8) {
    return rtl::Utf8ToAnsi(utf8);
}

// Whether some process holds a lock on the file (/proc/locks lists it by
// its inode).
bool Locked(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    while (std::getline(locks, line))
        if (line.find(inode) != std::string::npos) return true;
    return false;
}

class FileFaults : public testing_support::ProgramFixture {
  protected:
    FileFaults() { data_file_environment = &disk_environment_; }

    void SetLanguage(int language) {
        testing_support::WriteFile(File("userforms.ini"),
                                   "[LastDir]\r\nLanguage=" + std::to_string(language) + "\r\n");
    }

    // The texts of the boxes of a kind shown since the n-th box.
    std::vector<std::string> BoxesFrom(std::size_t n, rtl::TMessageKind kind) const {
        std::vector<std::string> texts;
        for (std::size_t i = n; i < dialogs.messages.size(); ++i)
            if (dialogs.messages[i].kind == kind) texts.push_back(dialogs.messages[i].text);
        return texts;
    }

    // A new sample by the menu's command and its dialog, as the tester
    // types it; a dialog the program kept open (the sample was not stored)
    // is left by its cancel.
    void NewSample(const std::string& number) {
        testing_support::WindowScript script;
        script.Leave("PasswordDlg");
        script.On("FormDialogNew", [number](QDialog& shown) {
            auto& dialog = static_cast<app::TFormDialogNew&>(shown);
            dialog.Edit1->setText(QString::fromStdString(number));
            dialog.BitBtn1->click();
            if (dialog.isVisible()) dialog.reject();
        });
        app::FormStart->Neu1->trigger();
        Settle();
    }

    std::vector<std::string> StoredSamples() {
        std::vector<std::string> samples;
        testing_support::FileTable table(DataFile(), "skalen");
        for (table->First(); !table->Eof(); table->Next())
            samples.push_back(table->FieldByName("SkalaID")->AsString());
        return samples;
    }

    // A chooser of data files that answers from a list, then cancels.
    app::FileChooser Answers(std::vector<std::string> answers) {
        return [this, answers](const app::FileChoice&) mutable -> std::optional<std::string> {
            ++choices;
            if (answers.empty()) return std::nullopt;
            std::string next = answers.front();
            answers.erase(answers.begin());
            return next;
        };
    }

    void FullDiskAtANewSample(int language, const char* full, const char* code);

    int choices = 0;
    testing_support::FullDiskFileSystem disk_;
    zeb::TZEBEnvironment disk_environment_{zeb::DefaultEnvironment().GetClock(),
                                           zeb::DefaultEnvironment().GetSleeper(),
                                           zeb::DefaultEnvironment().GetRandom(), disk_};
};

// A new sample on a full disk: one box in the tester's language, naming
// the journal the commit could not write beside the data file, with the
// engine's code; the sample before is kept, and with room again the tester
// goes on.
void FileFaults::FullDiskAtANewSample(int language, const char* full, const char* code) {
    SetLanguage(language);
    StartLoggedIn();
    NewSample("S-0");
    const std::size_t before = dialogs.messages.size();

    disk_.Fill(FullDisk::NoGrowth);
    NewSample("S-1");
    disk_.Fill(FullDisk::Room);
    const std::vector<std::string> errors = BoxesFrom(before, rtl::TMessageKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(BoxesFrom(before, rtl::TMessageKind::Warning).size(), 0u);
    EXPECT_EQ(errors[0], Ansi(full) + "\n\n" + DataFile() + ".rollback\n\n" + code);

    NewSample("S-2");
    Exit();
    EXPECT_EQ(StoredSamples(), (std::vector<std::string>{"S-0", "S-2"}));
}

TEST_F(FileFaults, AFullDiskAtANewSampleIsSaidInGerman) {
    FullDiskAtANewSample(
        1, "Der Datenträger ist voll, die Datei kann nicht geschrieben werden:", "Fehler 20252");
}

TEST_F(FileFaults, AFullDiskAtANewSampleIsSaidInEnglish) {
    FullDiskAtANewSample(2, "The disk is full, the file cannot be written:", "Error 20252");
}

TEST_F(FileFaults, ADataFileAnotherCopyHoldsIsNamedAndAnotherIsAskedFor) {
    // Another station runs on a folder of its own; this station's settings
    // point at the data file that station works on.
    testing_support::TempDir other;
    ::chmod(other.path().c_str(), 0755);
    testing_support::CopyProgramFolder(other.path());
    const std::string held = other.File("Data/standard.zeb");
    testing_support::ProgramCopy first{
        testing_support::CopyStart(QString::fromStdString(other.path().string()))};
    for (int i = 0; i < 600 && first.Running() && !Locked(held); ++i)
        first.Process().waitForFinished(100);
    ASSERT_TRUE(Locked(held)) << first.ErrorText();
    testing_support::WriteFile(File("userforms.ini"), "[LastDir]\r\nDataDir=" + held + "\r\n");

    Start(Answers({}));
    ASSERT_TRUE(WaitFor([this] { return ended; }));
    const std::vector<std::string> errors = BoxesFrom(0, rtl::TMessageKind::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0],
              Ansi("Die Datei wird von einem anderen Torvane-Programm benutzt:\n\n" + held +
                   "\n\nFehler 30364\n\nWählen Sie bitte eine andere Datendatei."));
    // The open dialog asked for another, and its cancel ended the program
    // as it always has.
    EXPECT_EQ(choices, 1);
    EXPECT_EQ(errors[1].rfind("Keine Datenbank gefunden.", 0), 0u) << errors[1];
    for (const auto& message : dialogs.messages)
        EXPECT_EQ(message.text.find("Daten nicht gefunden"), std::string::npos) << message.text;
    EXPECT_TRUE(first.Running());
}

TEST_F(FileFaults, ADataFileMarkedReadOnlyIsRefusedAtTheStartAndWhenChosen) {
    ::chmod(DataFile().c_str(), 0444);
    // The tester picks the same file again, then a copy the station may write.
    const std::string writable = File("Data/copy.zeb");
    fs::copy_file(DataFile(), writable);
    ::chmod(writable.c_str(), 0644);
    log_in.answers.push_back(testing_support::ClickTester(0));
    Start(Answers({DataFile(), writable}));
    ASSERT_TRUE(WaitFor([] { return !app::State().PrueferName.empty(); }));
    const std::string refused = Ansi("Die Datei ist schreibgeschützt:\n\n" + DataFile());
    const std::vector<std::string> errors = BoxesFrom(0, rtl::TMessageKind::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], refused + Ansi("\n\nWählen Sie bitte eine andere Datendatei."));
    EXPECT_EQ(errors[1], refused);
    EXPECT_EQ(choices, 2);
    EXPECT_EQ(app::DM->Database("a5").DatabaseFileName(), writable);
    EXPECT_FALSE(app::DM->Database("a5").ReadOnly);
    Exit();
}

TEST_F(FileFaults, AStationFileMarkedReadOnlyEndsTheProgramWithOneMessageAndNoWrite) {
    const std::string station_file = File("stdat/stsys.zeb");
    ::chmod(station_file.c_str(), 0444);
    const auto before = testing_support::FolderContents(dir.path());
    Start();
    Settle();
    EXPECT_TRUE(program->EndedAtStart());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, rtl::TMessageKind::Error);
    EXPECT_EQ(dialogs.messages[0].text,
              Ansi("Die Datei ist schreibgeschützt:\n\n" + station_file +
                   "\n\nOhne Schreibrecht auf seine Dateien kann die Station nicht messen. Das "
                   "Programm wird beendet."));
    EXPECT_FALSE(app::FormStart->isVisible());
    EXPECT_EQ(app::DM, nullptr) << "no data file was opened";
    program.reset();
    EXPECT_EQ(testing_support::FolderContents(dir.path()), before);
    ::chmod(station_file.c_str(), 0644);
}

TEST(ReadOnlyProgramFolder, AUserWhoMayOnlyReadItIsToldOnceWhichFileAndEnds) {
    if (!testing_support::CanRunAsNobody(TORVANE_PROGRAM_PATH))
        GTEST_SKIP() << "a user without the write right needs root to start the program as "
                        "nobody";
    // Owned by root, folders 0755 and files 0644, as an installation leaves
    // a folder; the program runs as nobody.
    testing_support::TempDir base;
    ::chmod(base.path().c_str(), 0755);
    const fs::path folder = base.path() / "station";
    testing_support::CopyProgramFolder(folder);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    ::chmod(folder.c_str(), 0755);
    const auto before = testing_support::FolderContents(folder);

    testing_support::CopyStart start(QString::fromStdString(folder.string()));
    start.as_nobody = true;
    testing_support::ProgramCopy copy(start);
    const std::string station_file = (folder / "stdat/stsys.zeb").string();
    ASSERT_TRUE(copy.WaitForErrorText(
        "Das Programm hat kein Schreibrecht f\xc3\xbcr die Datei:\n\n" + station_file +
        "\n\nOhne Schreibrecht auf seine Dateien kann die Station "
        "nicht messen. Das Programm wird beendet."))
        << copy.ErrorText();
    testing_support::KeepScreen("read_only_folder_message");
    // One message, waiting for the tester; nothing else was said.
    EXPECT_TRUE(copy.Running());
    EXPECT_EQ(copy.ErrorText().find("read-only dataset"), std::string::npos) << copy.ErrorText();
    copy.End();
    EXPECT_EQ(testing_support::FolderContents(folder), before);
}

}  // namespace file_faults_test
