// Building the program folder from the authored sources: what it writes,
// what it keeps of a station's own changes, and how a fault in a source
// stops it.

#include "app/data/program_folder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/data/tsv_table.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "platform/dataset/field.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using app::data::AuthoredDataError;

std::string Contents(const fs::path& file) {
    return testing_support::ReadFile(file.string());
}

void Write(const fs::path& file, const std::string& text) {
    // The parent folders are made first, so a path under a folder that does not exist yet, such as
    // Data/, can be written.
    fs::create_directories(file.parent_path());
    testing_support::WriteFile(file.string(), text);
}

bool Holds(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Every file below dir, by its path from dir, sorted.
std::vector<std::string> FilesBelow(const fs::path& dir) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        // Only regular files are listed, as paths relative to dir. The list is sorted, so two
        // listings can be compared with ==.
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ProgramFolder, BuildsTheDataFilesAndPicturesBesideTheProgram) {
    testing_support::TempDir dir;
    const app::data::ProgramFolderReport report =
        app::data::BuildProgramFolder(testing_support::AuthoredDataDir(), dir.path());
    // A fresh folder holds nothing of the station's, so nothing is kept.
    EXPECT_TRUE(report.Kept.empty());
    for (const char* file : {"stdat/stsys.zeb", "stdat/StDev.zeb", "stdat/StDict.zeb",
                             "Data/standard.zeb", "logo.bmp", "splash.png", "about.png"}) {
        // Each file must exist on disk and also be named in the report's Written list.
        EXPECT_TRUE(fs::is_regular_file(dir.path() / file)) << file;
        EXPECT_TRUE(Holds(report.Written, file)) << file;
    }
    // The direction pictures the plan editor loads by name, and the menu icons.
    for (const char* picture : {"r.bmp", "l.bmp", "u.bmp", "d.bmp"}) {
        // The four direction pictures must load as images and be 32 by 32 pixels.
        QImage image(QString::fromStdString((dir.path() / picture).string()));
        EXPECT_FALSE(image.isNull()) << picture;
        EXPECT_EQ(image.size(), QSize(32, 32)) << picture;
    }
    int icons = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 only matches at the start, so this keeps names that begin with
        // "menu_". At least ten such icons must load.
        if (name.rfind("menu_", 0) != 0) continue;
        ++icons;
        EXPECT_FALSE(QImage(QString::fromStdString(entry.path().string())).isNull()) << name;
    }
    EXPECT_GE(icons, 10);
    EXPECT_FALSE(QImage(QString::fromStdString((dir.path() / "splash.png").string())).isNull());
    EXPECT_FALSE(QImage(QString::fromStdString((dir.path() / "logo.bmp").string())).isNull());
    // Nothing of the build is left behind but the record of what it wrote.
    std::vector<std::string> expected = report.Written;
    // The build also writes .built-files but does not name it in Written, so it is added before
    // the listing is compared.
    expected.push_back(".built-files");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesBelow(dir.path()), expected);
}

TEST(ProgramFolder, RebuildKeepsWhatTheStationChangedAndRenewsTheRest) {
    zeb::StartupEngine();
    testing_support::TempDir dir;
    const fs::path sources = testing_support::AuthoredDataDir();
    app::data::BuildProgramFolder(sources, dir.path());

    // Untouched files are built again.
    app::data::ProgramFolderReport report = app::data::BuildProgramFolder(sources, dir.path());
    // A second build over its own untouched output writes every file again and keeps none.
    EXPECT_TRUE(report.Kept.empty());
    EXPECT_TRUE(Holds(report.Written, "stdat/stsys.zeb"));
    EXPECT_TRUE(Holds(report.Written, "Data/standard.zeb"));

    // The station changes its settings, its data and its logo.
    {
        zeb::TZEBDatabase database;
        database.SetDatabaseName("StationAtWork");
        database.SetDatabaseFileName((dir.path() / "stdat/stsys.zeb").string());
        zeb::TZEBTable settings;
        settings.SetDatabaseName("StationAtWork");
        settings.SetTableName("SetUpSt");
        settings.Open();
        settings.Edit();
        // Changing CodeCOM in SetUpSt makes stsys.zeb differ from what the build wrote.
        settings.FieldByName("CodeCOM")->SetAsInteger(7);
        settings.Post();
        settings.Close();
        database.Close();
    }
    // The file is written again with the same bytes. It must still count as Written, so a file is
    // judged changed by its content, not by being rewritten.
    Write(dir.path() / "Data/standard.zeb",
          Contents(dir.path() / "Data/standard.zeb"));  // same bytes: not a change
    Write(dir.path() / "logo.bmp", "the station's own logo");
    // The changed bytes are kept here to show that the rebuild leaves them untouched.
    const std::string station_settings = Contents(dir.path() / "stdat/stsys.zeb");

    // Changed files are kept; unchanged and untouched ones, such as StDict.zeb, are renewed.
    report = app::data::BuildProgramFolder(sources, dir.path());
    EXPECT_TRUE(Holds(report.Kept, "stdat/stsys.zeb"));
    EXPECT_TRUE(Holds(report.Kept, "logo.bmp"));
    EXPECT_TRUE(Holds(report.Written, "Data/standard.zeb"));
    EXPECT_TRUE(Holds(report.Written, "stdat/StDict.zeb"));
    EXPECT_EQ(Contents(dir.path() / "stdat/stsys.zeb"), station_settings);
    EXPECT_EQ(Contents(dir.path() / "logo.bmp"), "the station's own logo");

    // A data file the builds never wrote (a station's own) is kept as well.
    testing_support::TempDir other;
    // In a folder no build has written to, a file already standing at a build path is kept, not
    // overwritten.
    Write(other.path() / "Data/standard.zeb", "a station's data file");
    report = app::data::BuildProgramFolder(sources, other.path());
    EXPECT_TRUE(Holds(report.Kept, "Data/standard.zeb"));
    EXPECT_EQ(Contents(other.path() / "Data/standard.zeb"), "a station's data file");
}

// One faulty source: the file it is in, its text, and a piece of the message.
struct FaultCase {
    // Path of the faulty source below the sources folder, such as "stsys/BaudTxt.tsv".
    const char* File;
    // Whole text of the faulty source file.
    const char* Text;
    // Piece of text the error message must contain.
    const char* Message;
};

class AuthoredSourceFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(AuthoredSourceFault, StopsTheBuildNamingFileAndLine) {
    zeb::StartupEngine();
    testing_support::TempDir sources;
    // Only the faulty source is written, into an otherwise empty sources folder.
    Write(sources.path() / GetParam().File, GetParam().Text);
    // The data file whose sources hold the faulty one.
    const std::string folder = fs::path(GetParam().File).parent_path().string();
    const app::data::DataFileSource* source = nullptr;
    // Picks the DataFileSource whose SourceFolder equals the faulty file's folder, for example
    // "stsys". If several match, the last one wins.
    for (const app::data::DataFileSource& candidate : app::data::DataFileSources()) {
        if (candidate.SourceFolder == folder) source = &candidate;
    }
    ASSERT_NE(source, nullptr) << folder;
    testing_support::TempDir out;
    try {
        // BuildDataFile must throw AuthoredDataError. Reaching FAIL means it returned normally.
        app::data::BuildDataFile(sources.path(), *source, out.path() / "built.zeb");
        FAIL() << "no error";
    } catch (const AuthoredDataError& error) {
        const std::string message = error.what();
        // The message must name the source file and contain the expected piece.
        EXPECT_NE(message.find(GetParam().File), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().Message), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AuthoredSourceFault,
    ::testing::Values(
        FaultCase{"stsys/BaudTxt.tsv", "Code\tBaudrate\n1\t300\n", "has no field Baudrate"},
        FaultCase{"stsys/BaudTxt.tsv", "Code\tBaud\n1\t115200\n",
                  ":2: \"115200\" is longer than the 5"},
        FaultCase{"stsys/TypeX.tsv", "Code\tTypeXTxt\n1\t\xE2\x82\xAC\xE2\x88\x9E\n",
                  "no Windows-1252 form"},
        FaultCase{"stsys/ScaleY.tsv", "Code\tDezimalzahl\n1\tzwei\n", ":2: not a whole number"},
        FaultCase{"stsys/ScaleY.tsv", "Code\tDezimalzahl\n1\t40000\n", "does not fit the field"},
        FaultCase{"stsys/ScaleY.tsv", "Code\tPKraft\n1\t1,5\n", "not a number"},
        FaultCase{"stsys/MOTLIST.tsv", "Code\tautocode\n1\t1\n2\t1\n",
                  ":3: the codes of autocode must rise"},
        FaultCase{"stsys/SetUpSt.tsv", "CodeGeraet\tReserve\n1\n",
                  "the row has 1 cells, the header 2"},
        FaultCase{"stsys/Zoom.tsv", "code\tBemerk\n1\tC:\\q\n", "unknown escape"},
        FaultCase{"stsys/Unbekannt.tsv", "Code\n1\n", "no table of that name"},
        // The dictionary: both languages, once per entry, entries 0 to 999.
        FaultCase{"stdict/dictionary.tsv", "entry\tD\tE\n5\tText\t\n",
                  "needs a German and an English text"},
        FaultCase{"stdict/dictionary.tsv", "entry\tD\tE\n5\tA\tA\n5\tB\tB\n",
                  ":3: entry 5 is given twice"},
        FaultCase{"stdict/dictionary.tsv", "entry\tD\tE\n1000\tText\tText\n", "from 0 to 999"},
        FaultCase{"stdict/dictionary.tsv", "entry\tD\n5\tText\n",
                  "the columns are entry, D and E"}));

TEST(AuthoredSourceFaults, AFaultLeavesTheProgramFolderAsItWas) {
    testing_support::TempDir sources;
    // A full copy of the authored sources is built once, and the output is recorded before one
    // source is spoiled.
    fs::copy(testing_support::AuthoredDataDir(), sources.path(), fs::copy_options::recursive);
    testing_support::TempDir program;
    app::data::BuildProgramFolder(sources.path(), program.path());
    const std::string data = Contents(program.path() / "Data/standard.zeb");
    const std::vector<std::string> files = FilesBelow(program.path());
    // The user data file is built last, so its fault comes after the others.
    Write(sources.path() / "standard/UrteilTxt.tsv",
          "Code\tText\n1\tin Ordnung, ganz und gar in Ordnung\n");
    // The faulty row in UrteilTxt.tsv must make the whole build throw.
    EXPECT_THROW(app::data::BuildProgramFolder(sources.path(), program.path()), AuthoredDataError);
    // After the failure, the earlier user data file is still there byte for byte and the file list
    // is unchanged.
    EXPECT_EQ(Contents(program.path() / "Data/standard.zeb"), data);
    EXPECT_TRUE(fs::is_regular_file(program.path() / "stdat/stsys.zeb"));
    EXPECT_EQ(FilesBelow(program.path()), files);  // nothing half-built is left beside them
}

TEST(AuthoredTsv, ReadsCommentsEscapesNullsAndWindowsLineEnds) {
    const app::data::TsvTable table = app::data::ParseTsv(
        "# a comment\r\n\r\nA\tB\tC\r\n1\ta\\tb\\nc\\\\\t\r\n#\n2\t\t x \n", "test.tsv");
    ASSERT_EQ(table.Header, (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(table.Rows.size(), 2u);
    EXPECT_EQ(table.Rows[0].Line, 4u);
    EXPECT_EQ(*table.Rows[0].Cells[1], "a\tb\nc\\");
    // An empty cell is read as no value, not as an empty string.
    EXPECT_FALSE(table.Rows[0].Cells[2].has_value());
    EXPECT_EQ(table.Rows[1].Line, 6u);
    EXPECT_FALSE(table.Rows[1].Cells[1].has_value());
    // Blanks inside a cell are kept as they are.
    EXPECT_EQ(*table.Rows[1].Cells[2], " x ");
    // These must throw: a repeated header name, a row with fewer cells than the header, a
    // backslash at the end of a cell, and a source with no header.
    EXPECT_THROW(app::data::ParseTsv("A\tA\n", "t"), AuthoredDataError);
    EXPECT_THROW(app::data::ParseTsv("A\tB\n1\n", "t"), AuthoredDataError);
    EXPECT_THROW(app::data::ParseTsv("A\nx\\\n", "t"), AuthoredDataError);
    EXPECT_THROW(app::data::ParseTsv("# only a comment\n", "t"), AuthoredDataError);
}

}  // namespace
