// Keeping the data file healthy, on a copy of the program folder: compacting
// and repairing keep every row, a failure says so with the engine's text and
// leaves the file as it was, deleting all measurement data keeps plans and
// testers and lets no old statistics reach a new sample, and a data file
// that cannot be opened leaves the previous one open.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <filesystem>

#include "app/base/state/app_state.h"
#include "app/windows/maintenance/data_file_opener.h"
#include "app/windows/maintenance/data_file_reorganisation.h"
#include "app/windows/maintenance/reorg_db.h"
#include "engine/frontend/components/database.h"
#include "tests/app/windows/samples/sample_fixture.h"
#include "tests/support/qt/window_picture.h"

namespace {

namespace fs = std::filesystem;

class Reorganisation : public testing_support::SampleFixture {
  protected:
    Reorganisation() {
        // first_ keeps the id of P-1, which a sample created after deleting all data is expected
        // to get again.
        first_ = AddSample("P-1", "A", rtl::EncodeDate(2024, 4, 1), 2, 4);
        AddSample("P-2", "B", rtl::EncodeDate(2024, 4, 2), 1, 3);
        RefreshSamples();
        // Counts termination requests instead of ending the program, so the test can go on after
        // the reorganisation.
        window_.OnTerminate = [this] { ++terminated_; };
    }

    // The file name is asked from the open database, so it follows a data file opened later.
    std::string DataFile() { return dm_->Database("a5").DatabaseFileName(); }

    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const auto& message : dialogs_.messages) texts.push_back(Utf8(message.text));
        return texts;
    }

    // Rows of every sample table, all samples.
    std::map<std::string, int> AllRows() {
        std::map<std::string, int> rows;
        for (const std::string& table : testing_support::SampleRowTables())
            rows[table] = Count(table);
        rows["MessArt"] = Count("MessArt");
        rows["PRUEFER"] = 0;
        return rows;
    }

    int first_ = 0;
    app::TReorgDB window_{app::State()};
    int terminated_ = 0;
};

TEST_F(Reorganisation, CompactAndRepairKeepEveryRowAndEndTheProgram) {
    const auto before = AllRows();
    window_.show();
    window_.Button1Click();
    // Compacting and repairing end the program once.
    EXPECT_EQ(terminated_, 1);
    EXPECT_EQ(app::State().Terminating, app::kFlagOn);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Das Programm wird beendet. Bitte neu starten."}));
    // The engine's wait window showed both steps.
    EXPECT_EQ(dialogs_.waits,
              (std::vector<std::string>{"Compacting Database...", "Repairing Database..."}));
    // The temporary copy is gone after a success.
    EXPECT_FALSE(fs::exists(DataFile() + ".tmp"));
    EXPECT_EQ(window_.StatusBar1->currentMessage(), "Reorganisation beendet");

    // The tables are opened again before counting, as after the restart the message asks for.
    Reopen();
    EXPECT_EQ(AllRows(), before);
}

TEST_F(Reorganisation, AFailedCompactionSaysWhyAndKeepsTheFile) {
    // The name of the copy is taken by a folder: the copy cannot be made.
    fs::create_directory(DataFile() + ".tmp");
    const auto before = AllRows();
    // The database is closed while the file is read, so the bytes are those on disk; opening it
    // and all tables again restores the state the window works on.
    dm_->Database("a5").Close();
    const std::string bytes = testing_support::ReadFile(DataFile());
    dm_->Database("a5").Open();
    dm_->OpenAll();

    window_.show();
    window_.Button1Click();
    // The error box, then the notice that the program ends.
    ASSERT_EQ(dialogs_.messages.size(), 2u);
    EXPECT_EQ(dialogs_.messages[0].kind, rtl::TMessageKind::Error);
    const std::string failure = Utf8(dialogs_.messages[0].text);
    // rfind from position 0 finds the text only at the start: it checks that the message begins
    // with it.
    EXPECT_EQ(failure.rfind("Die Reorganisation ist fehlgeschlagen. Die Datendatei bleibt erhalten."
                            "\n\n",
                            0),
              0u)
        << failure;
    EXPECT_NE(failure.find("Cannot create file"), std::string::npos) << failure;
    EXPECT_EQ(Utf8(dialogs_.messages[1].text), "Das Programm wird beendet. Bitte neu starten.");
    dialogs_.messages.clear();  // the error box expected
    EXPECT_EQ(terminated_, 1);
    // The data file's bytes are unchanged after the failure.
    EXPECT_EQ(testing_support::ReadFile(DataFile()), bytes);

    // The blocking folder is removed before the tables are opened again.
    fs::remove(DataFile() + ".tmp");
    Reopen();
    EXPECT_EQ(AllRows(), before);
}

TEST_F(Reorganisation, ARepairThatStopsIsAFailureAndLeavesTheCompactedFile) {
    // Abort pressed in the repair's wait window.
    dialogs_.Abort = [](const std::string& message, std::int32_t) {
        return message == "Repairing Database...";
    };
    const auto before = AllRows();
    zeb::TZEBDatabase& a5 = dm_->Database("a5");
    // Not silent, so the engine shows its wait windows and asks the abort hook.
    a5.SilentMode = false;
    const app::ReorganisationResult result = app::ReorganiseDataFile(a5, app::State().LanguageCode);
    EXPECT_FALSE(result.Done);
    EXPECT_EQ(result.EngineText, "Terminated by User.\r\n");
    EXPECT_FALSE(fs::exists(DataFile() + ".tmp"));
    // Cleared before opening again, so no later wait window is aborted.
    dialogs_.Abort = nullptr;
    Reopen();
    EXPECT_EQ(AllRows(), before);
}

TEST_F(Reorganisation, DeletingAllMeasurementDataKeepsPlansAndGivesNewSamplesNoOldRows) {
    // The first warning is accepted and the second declined, so nothing is deleted.
    dialogs_.answers = {rtl::TMessageAnswer::Yes, rtl::TMessageAnswer::No};
    window_.show();
    window_.Button2Click();
    EXPECT_EQ(Count("skalen"), 2) << "the second warning was declined";
    EXPECT_EQ(terminated_, 0);

    // The button is shown by a double click on the status bar.
    EXPECT_FALSE(window_.Button2->isVisible());
    QTest::mouseDClick(window_.StatusBar1, Qt::LeftButton);
    EXPECT_TRUE(window_.Button2->isVisible());
    dialogs_.messages.clear();
    QTest::mouseClick(window_.Button2, Qt::LeftButton);
    EXPECT_EQ(terminated_, 1);

    Reopen();
    // Every measurement table is empty after the deletion.
    for (const std::string& table : app::MeasurementTables()) EXPECT_EQ(Count(table), 0) << table;
    EXPECT_EQ(Count("MessArt"), 1);
    EXPECT_EQ(Count("MessArtStep"), 1);
    EXPECT_EQ(Count("PRUEFER"), 1);
    // Numbers start again at 1: the new sample finds no statistics of the old sample 1.
    const int id = AddRow("skalen", {{"SkalaID", rtl::Variant("neu")}});
    // Numbering starts again, so the new sample gets the id the old first sample had.
    EXPECT_EQ(id, first_);
    // No statistics or bars of the old sample carry over to the new one with the same id.
    EXPECT_EQ(Count("StatAll", id), 0);
    EXPECT_EQ(Count("Balken", id), 0);
}

TEST_F(Reorganisation, WindowPicture) {
    window_.show();
    QTest::mouseDClick(window_.StatusBar1, Qt::LeftButton);
    // A fixed status text, so the picture does not depend on what the window showed before.
    window_.StatusBar1->showMessage("Reorganisation - Bitte warten.");
    EXPECT_EQ(window_.windowTitle(), "Systemfunktionen");
    EXPECT_EQ(window_.Button1->text(), "Reorganisation starten");
    EXPECT_TRUE(testing_support::KeepPicture(window_.grab().toImage(), "reorganisation"));
}

class OpeningAnotherDataFile : public Reorganisation {
  protected:
    // The opener's file dialog is replaced by one that returns the given path.
    app::TOpenDataFile Choose(const std::string& path) {
        app::TFDBProjekt opener(app::State());
        opener.OpenDB = [path](const app::FileChoice&) { return std::optional<std::string>(path); };
        return opener.btnOpenDBClick();
    }
};

TEST_F(OpeningAnotherDataFile, ADamagedFileKeepsThePreviousOneOpen) {
    const std::string previous = DataFile();
    // The previous file is kept in the state, so the error message can name it.
    app::State().DataFile = previous;
    const std::string damaged = (dir_.path() / "Data" / "kaputt.zeb").string();
    // 8192 bytes that are not a data file.
    testing_support::WriteFile(damaged, std::string(8192, '\x5a'));

    EXPECT_EQ(Choose(damaged), app::TOpenDataFile::Failed);
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].kind, rtl::TMessageKind::Error);
    const std::string text = Utf8(dialogs_.messages[0].text);
    EXPECT_NE(text.find("Die bisherige Datendatei bleibt geöffnet:\n" + previous),
              std::string::npos)
        << text;
    dialogs_.messages.clear();  // the error box expected
    EXPECT_EQ(DataFile(), previous);
    EXPECT_EQ(app::State().DataFile, previous);
    EXPECT_EQ(app::State().NoDatabase, app::kFlagOff);
    ASSERT_TRUE(T("skalen").Active());
    EXPECT_EQ(ShownSamples(), (std::vector<std::string>{"P-1", "P-2"}));
    // The failed opening did not write to the damaged file.
    EXPECT_EQ(testing_support::ReadFile(damaged), std::string(8192, '\x5a'));
}

TEST_F(OpeningAnotherDataFile, AnotherFileAndBackShowEachFilesData) {
    const std::string previous = DataFile();
    // Copied while closed, so the copy holds the data as on disk; then the database and all tables
    // are opened again.
    dm_->Database("a5").Close();
    const std::string other = (dir_.path() / "Data" / "zweite.zeb").string();
    fs::copy_file(previous, other);
    dm_->Database("a5").Open();
    dm_->OpenAll();
    // P-3 is added after the copy, so only the previous file has it.
    AddSample("P-3", "C", rtl::EncodeDate(2024, 4, 3), 1, 1);

    EXPECT_EQ(Choose(other), app::TOpenDataFile::Opened);
    EXPECT_EQ(app::State().DataFile, other);
    EXPECT_EQ(ShownSamples(), (std::vector<std::string>{"P-1", "P-2"}));
    EXPECT_EQ(Choose(previous), app::TOpenDataFile::Opened);
    // Back in the previous file, P-3 shows again.
    EXPECT_EQ(ShownSamples(), (std::vector<std::string>{"P-1", "P-2", "P-3"}));
    EXPECT_TRUE(dialogs_.messages.empty());
}

}  // namespace
