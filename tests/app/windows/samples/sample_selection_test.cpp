// The selection window: the filter of the six criteria, the deletions of one
// sample and of the whole selection (with the rows of every table counted),
// the printed list read back from its PDF, and the workbook read back
// without libxlsxwriter.

#include "app/windows/samples/sample_selection.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <filesystem>

#include "app/base/samples/sample_deletion.h"
#include "app/base/samples/selection_filter.h"
#include "app/base/state/app_state.h"
#include "platform/report/quick_rep.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/db_grid.h"
#include "tests/app/windows/samples/sample_fixture.h"
#include "tests/support/qt/run_tool.h"
#include "tests/support/qt/window_picture.h"
#include "tests/support/qt/xlsx_reader.h"

namespace {

using testing_support::RunTool;

using app::SelectionCriteria;
using app::SelectionFilterText;

// ---- The filter text ---------------------------------------------------------------------------

TEST(SelectionFilter, CriteriaBecomeQuotedBoundsEndingInATermEverySampleMeets) {
    // Each criteria set is, in order: the date from and to, the number from and to, and the batch
    // from and to.
    struct Case {
        SelectionCriteria criteria;
        const char* filter;
    };
    // Every filter ends in MainID >= 0. Each bound that is set becomes a comparison in brackets,
    // joined by and, in the order date, number, batch, lower bound before upper. Each quote in a
    // criterion is doubled, so O'Neil is written 'O''Neil'.
    const Case cases[] = {
        {{}, "MainID >= 0"},
        {{"01.02.2024", "29.02.2024", "", "", "", ""},
         "(Datum >= '01.02.2024') and (Datum <= '29.02.2024') and MainID >= 0"},
        // One blank sets no bound, nor does a text sorting before it.
        {{" ", "", "P-1", " ", "\t", "A"},
         "(SkalaID >= 'P-1') and (ChargenNr <= 'A') and MainID >= 0"},
        {{"1.1.2024", "2.1.2024", "A", "B", "C", "D"},
         "(Datum >= '1.1.2024') and (Datum <= '2.1.2024') and (SkalaID >= 'A') and "
         "(SkalaID <= 'B') and (ChargenNr >= 'C') and (ChargenNr <= 'D') and MainID >= 0"},
        // A quote typed into a criterion stays part of the text compared with.
        {{"", "", "x' or SkalaID >= '0", "", "", ""},
         "(SkalaID >= 'x'' or SkalaID >= ''0') and MainID >= 0"},
        {{"", "", "", "O'Neil", "", "''"},
         "(SkalaID <= 'O''Neil') and (ChargenNr <= '''''') and MainID >= 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(SelectionFilterText(c.criteria), c.filter);
}

// ---- The window --------------------------------------------------------------------------------

class SampleSelection : public testing_support::SampleFixture {
  protected:
    // Five samples of two series with three readings each, except #5 with one series of two
    // readings. -1, #5 and 007 share batch A, 12 has B and A-17 has X. The dates run from
    // 2024-03-01 for A-17 down to 2023-12-24 for 007.
    SampleSelection() {
        // Numbers that are not numbers, and some that sort before "0".
        ids_["A-17"] = AddSample("A-17", "X", rtl::EncodeDate(2024, 3, 1));
        ids_["-1"] = AddSample("-1", "A", rtl::EncodeDate(2024, 2, 10));
        ids_["#5"] = AddSample("#5", "A", rtl::EncodeDate(2024, 2, 20), 1, 2);
        ids_["12"] = AddSample("12", "B", rtl::EncodeDate(2024, 1, 5));
        ids_["007"] = AddSample("007", "A", rtl::EncodeDate(2023, 12, 24));
        RefreshSamples();
    }
    // Closes a window a test left shown, while the window and the fixture's tables still exist.
    ~SampleSelection() override {
        if (window_.isVisible()) window_.close();
    }

    // Sets the whole text at once, with no key events.
    void Type(QLineEdit* edit, const char* utf8) { edit->setText(QString::fromUtf8(utf8)); }

    // The MainID of each sample, by its number.
    std::map<std::string, int> ids_;
    app::TFormAuswahl window_{state_};
    // The questions asked so far, each in the program's message dialog.
    std::vector<std::string> Questions() const {
        std::vector<std::string> questions;
        for (const auto& message : dialogs_.messages) {
            if (message.kind != rtl::TMessageKind::Question) continue;
            // Every question must come as a yes/no program dialog. A failing check names the
            // question's text.
            EXPECT_EQ(message.look, rtl::TMessageLook::ProgramDialog) << message.text;
            EXPECT_EQ(message.buttons, rtl::TMessageButtons::YesNo) << message.text;
            questions.push_back(message.text);
        }
        return questions;
    }
};

TEST_F(SampleSelection, NoCriteriaSelectAllSamplesWhateverTheirNumbers) {
    window_.show();
    // With no criteria the filter is only MainID >= 0, which every sample meets whatever its
    // number.
    window_.ButtAuswahlClick();
    EXPECT_EQ(ShownSamples(), (std::vector<std::string>{"-1", "#5", "007", "12", "A-17"}));
    // The label reads the count shown before the selection, then the count after. Here 5 were
    // shown and 5 still are.
    EXPECT_EQ(window_.Label2->text(), "5 / 5");
    EXPECT_EQ(T("skalen").Filter(), "MainID >= 0");

    // Number and batch ranges compare as text, dates as dates.
    Type(window_.Edit3, "0");
    Type(window_.Edit4, "A");
    window_.ButtAuswahlClick();
    EXPECT_EQ(ShownSamples(), (std::vector<std::string>{"007", "12"}));
    EXPECT_EQ(window_.Label2->text(), "5 / 2");
    window_.Edit3->clear();
    window_.Edit4->clear();
    // From 01.02.2024 with batch A alone, 007 of 2023-12-24 drops out and -1 and #5 remain.
    Type(window_.Edit1, "01.02.2024");
    Type(window_.Edit5, "A");
    Type(window_.Edit6, "A");
    window_.ButtAuswahlClick();
    EXPECT_EQ(ShownSamples(), (std::vector<std::string>{"-1", "#5"}));

    // Closing empties the criteria and shows every sample again.
    int redrawn = 0;
    // The redraw is replaced by a counter; closing the window calls it exactly once.
    views_.ShowGraph = [&] { ++redrawn; };
    window_.close();
    EXPECT_TRUE(window_.Edit1->text().isEmpty());
    EXPECT_FALSE(T("skalen").Filtered());
    EXPECT_EQ(ShownSamples().size(), 5u);
    EXPECT_EQ(redrawn, 1);
}

TEST_F(SampleSelection, AQuoteInACriterionSelectsNothingExtraAndTheDeletionDeletesNothing) {
    window_.show();
    // The text with the quote is compared as one whole number bound. No sample meets it: 5 before,
    // 0 after.
    Type(window_.Edit3, "x' or SkalaID >= '0");
    window_.ButtAuswahlClick();
    EXPECT_EQ(window_.Label2->text(), "5 / 0");
    EXPECT_TRUE(ShownSamples().empty());

    // With both number bounds holding the quote, the deletion finds no sample to delete.
    Type(window_.Edit4, "x' or SkalaID >= '0");
    window_.Button1DeleteClick();
    for (const auto& [number, id] : ids_) EXPECT_EQ(Count("skalen", id), 1) << number;
}

TEST_F(SampleSelection, DeletingTheSelectionDeletesExactlyItsSamplesAndTheirRows) {
    // A-17's rows in every table, and each table's total, taken before the deletion.
    const auto kept_before = RowsOf(ids_["A-17"]);
    std::map<std::string, int> totals;
    for (const std::string& table : testing_support::SampleRowTables())
        totals[table] = Count(table);
    window_.show();
    Type(window_.Edit5, "A");
    Type(window_.Edit6, "B");  // batches A and B: every sample but A-17
    window_.Button1DeleteClick();

    // Two questions come before the selection goes. Both are answered so that the deletion goes
    // ahead.
    EXPECT_EQ(Questions().size(), 2u);
    for (const char* number : {"-1", "#5", "12", "007"}) {
        for (const auto& [table, rows] : RowsOf(ids_[number]))
            EXPECT_EQ(rows, 0) << number << " " << table;
    }
    // A-17 keeps the same count of rows in every table.
    EXPECT_EQ(RowsOf(ids_["A-17"]), kept_before);
    // Nothing else went: each table holds just A-17's rows.
    for (const auto& [table, rows] : kept_before) EXPECT_EQ(Count(table), rows) << table;
    // The totals held more readings than A-17's six (two series of three), so rows did go.
    EXPECT_GT(totals["WerteStat"], kept_before.at("WerteStat"));
    EXPECT_EQ(kept_before.at("WerteStat"), 6);
    EXPECT_EQ(kept_before.at("StatAll"), 1);
    EXPECT_FALSE(window_.isVisible()) << "the window closes after the deletion";
    // After the window closes, the busy counter is back at 0 and the window is enabled again.
    EXPECT_EQ(window_.SelectionBusy, 0);
    EXPECT_TRUE(window_.isEnabled());
}

TEST_F(SampleSelection, EscStopsTheListDeletionAfterOneSampleAndALaterOneDeletesTheRest) {
    window_.show();
    Type(window_.Edit5, "A");
    Type(window_.Edit6, "A");
    // The Esc waits in the queue until the deletion lets messages through.
    QCoreApplication::postEvent(&window_,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    // The deletion takes the first sample before the queued Esc is handled, and then stops.
    window_.Button1DeleteClick();
    // SelectionCancel is left at kFlagOn after the stop.
    EXPECT_EQ(window_.SelectionCancel, app::kFlagOn);
    // ISkalaID order: "-1", "#5", "007"; the first one went, the others stay whole.
    EXPECT_EQ(Count("skalen", ids_["-1"]), 0);
    EXPECT_EQ(Count("StatMat", ids_["-1"]), 0);
    EXPECT_EQ(Count("skalen", ids_["#5"]), 1);
    // #5 keeps both of its readings (one series of two), and 007 keeps its six.
    EXPECT_EQ(Count("WerteStat", ids_["#5"]), 2);
    EXPECT_EQ(Count("WerteStat", ids_["007"]), 6);
    EXPECT_EQ(Count("skalen"), 4);

    window_.show();
    Type(window_.Edit5, "A");
    Type(window_.Edit6, "A");
    // A second deletion over batch A takes #5 and 007, which were left. That leaves A-17 and 12
    // with six readings each.
    window_.Button1DeleteClick();
    EXPECT_EQ(Count("skalen"), 2);
    EXPECT_EQ(Count("WerteStat"), 6 + 6);  // A-17 and 12
}

TEST_F(SampleSelection, DeletingOneSampleAsksFirstAndTakesItsRowsInEveryTable) {
    window_.show();
    ASSERT_TRUE(T("skalen").Locate("SkalaID", rtl::Variant("12"), 0));
    // Questions no script answers get No. The question puts the number first, and nothing is
    // deleted.
    dialogs_.unscripted = rtl::TMessageAnswer::No;
    window_.ToolButton6Click();
    ASSERT_EQ(Questions().size(), 1u);
    EXPECT_EQ(Utf8(Questions()[0]), "12:  Probe mit allen Messreihen löschen?");
    EXPECT_EQ(Count("skalen"), 5);

    // Answered Yes, 12 goes with its rows in every table, while 007 keeps all of its rows.
    dialogs_.unscripted = rtl::TMessageAnswer::Yes;
    const auto others = RowsOf(ids_["007"]);
    window_.ToolButton6Click();
    for (const auto& [table, rows] : RowsOf(ids_["12"])) EXPECT_EQ(rows, 0) << table;
    EXPECT_EQ(RowsOf(ids_["007"]), others);
    EXPECT_EQ(Count("skalen"), 4);
    // Deleting one sample leaves the window open and ends with the message Fertig.
    EXPECT_TRUE(window_.isVisible());
    EXPECT_EQ(Utf8(Messages().back()), "Fertig.");
}

TEST_F(SampleSelection, TheDependentRowsGoByOneStatementPerTable) {
    // Each statement names the table and takes the MainID as given text. The expected texts differ
    // by a blank after = for StatMat.
    EXPECT_EQ(app::DeleteStatement("werte", "17"), "delete from werte where MainID=17");
    EXPECT_EQ(app::DeleteStatement("StatMat", "17"), "delete from StatMat where MainID= 17");
    ASSERT_TRUE(T("skalen").Locate("SkalaID", rtl::Variant("#5"), 0));
    // DeleteSubRecords works on the current sample, here #5. Its rows go from every table but
    // skalen and MArtSkal, which keep one row each.
    app::DeleteSubRecords(*dm_);
    const auto rows = RowsOf(ids_["#5"]);
    for (const auto& [table, count] : rows)
        EXPECT_EQ(count, table == "skalen" || table == "MArtSkal" ? 1 : 0) << table;
}

TEST_F(SampleSelection, TitlesSortAndCellsFillTheCriteria) {
    window_.show();
    ui::TDBGrid& grid = *window_.DBGrid2;
    // Column 1 orders by Datup, newest first, so A-17 of 2024-03-01 leads. Column 2 goes back to
    // ISkalaID.
    window_.DBGrid2TitleClick(grid.Columns()[1]);
    EXPECT_EQ(T("skalen").IndexName(), "Datup");
    EXPECT_EQ(ShownSamples().front(), "A-17") << "newest first";
    window_.DBGrid2TitleClick(grid.Columns()[2]);
    EXPECT_EQ(T("skalen").IndexName(), "ISkalaID");

    ASSERT_TRUE(T("skalen").Locate("SkalaID", rtl::Variant("12"), 0));
    // A click in column 0 fills the lower number bound. A second click on the same number leaves
    // the upper bound empty, and a click on another number fills it.
    window_.DBGrid2CellClick(grid.Columns()[0]);
    window_.DBGrid2CellClick(grid.Columns()[0]);
    EXPECT_EQ(window_.Edit3->text(), "12");
    EXPECT_TRUE(window_.Edit4->text().isEmpty()) << "the same number twice";
    ASSERT_TRUE(T("skalen").Locate("SkalaID", rtl::Variant("A-17"), 0));
    window_.DBGrid2CellClick(grid.Columns()[0]);
    EXPECT_EQ(window_.Edit4->text(), "A-17");
    // A click in column 2 puts the batch into both batch bounds. A click in column 1 puts the date
    // into the from field as dd.mm.yyyy.
    window_.DBGrid2CellClick(grid.Columns()[2]);
    EXPECT_EQ(window_.Edit5->text(), "X");
    EXPECT_EQ(window_.Edit6->text(), "X");
    window_.DBGrid2CellClick(grid.Columns()[1]);
    EXPECT_EQ(window_.Edit1->text(), "01.03.2024");
}

TEST_F(SampleSelection, ADateThatIsNoDateGivesTheEnginesFilterErrorAndKeepsTheList) {
    window_.show();
    Type(window_.Edit3, "0");
    window_.ButtAuswahlClick();
    const std::vector<std::string> selected = ShownSamples();
    ASSERT_EQ(selected.size(), 3u);
    // A text that is no date reaches the engine's filter, which throws.
    Type(window_.Edit1, "gestern");
    EXPECT_ANY_THROW(window_.ButtAuswahlClick());
    // The list and its count stay as they were; the next selection works.
    EXPECT_EQ(ShownSamples(), selected);
    EXPECT_EQ(window_.Label2->text(), "5 / 3");
    window_.Edit1->clear();
    window_.Edit3->clear();
    window_.ButtAuswahlClick();
    EXPECT_EQ(ShownSamples().size(), 5u);
    // The label now reads 3, the count before, then 5.
    EXPECT_EQ(window_.Label2->text(), "3 / 5");
}

TEST_F(SampleSelection, TheListReportShowsTheFirmTheTitlesAndOneLinePerSelectedSample) {
    window_.show();
    Type(window_.Edit5, "A");
    Type(window_.Edit6, "A");
    const std::string pdf = dir_.File("liste.pdf");
    int previews = 0;
    // The preview is replaced by a counted export of the report to the PDF. OnExit restores the
    // empty handler even when an assertion ends the test early.
    rpt::TQuickRep::PreviewHandler() = [&](rpt::TQuickRep& report, QWidget*) {
        ++previews;
        report.ExportToPdf(pdf);
    };
    auto reset = rtl::OnExit([] { rpt::TQuickRep::PreviewHandler() = nullptr; });
    // The last sample is made current, so the report can be seen to leave the first one current.
    T("skalen").Last();
    window_.ButtonListeDruckenClick();
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(T("skalen").Bof()) << "the first sample is current afterwards";

    // pdftotext with -layout keeps each report line on one text line. A sample's row can then be
    // cut from its number to the next newline.
    const std::string text = RunTool("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    for (const char* part : {"Torvane Prüftechnik", "Proben-Nr.", "Charge", "Prüfer", "Prüfdatum",
                             "Prüfplan", "Seite: 1"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    for (const char* line : {"-1", "#5", "007"}) {
        // A selected sample's row starts right after a newline with its number and a blank. The
        // plan name must be on that same row.
        const std::size_t at = text.find(std::string("\n") + line + " ");
        ASSERT_NE(at, std::string::npos) << line;
        const std::string row = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
        EXPECT_NE(row.find("Kraftmessung Standard"), std::string::npos) << row;
    }
    // A-17 and 12 lie outside batch A, so neither starts a row. 10.02.2024 is the test date of -1.
    EXPECT_EQ(text.find("A-17"), std::string::npos);
    EXPECT_EQ(text.find("\n12 "), std::string::npos);
    EXPECT_NE(text.find("10.02.2024"), std::string::npos);

    const std::string stem = dir_.File("liste");
    // Only the first page is drawn, at 60 dpi, into a PNG named by the stem with -1 added.
    RunTool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", QString::fromStdString(pdf),
                         QString::fromStdString(stem)});
    QImage page(QString::fromStdString(stem + "-1.png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(testing_support::KeepPicture(page, "sample_list_report"));
}

TEST_F(SampleSelection, TheWorkbookHoldsTheTitlesAndOneRowPerSelectedSample) {
    window_.show();
    Type(window_.Edit5, "A");
    Type(window_.Edit6, "A");
    window_.ButtAuswahlClick();
    ASSERT_TRUE(T("skalen").Locate("SkalaID", rtl::Variant("#5"), 0));
    // The save request is kept to check what was suggested. The chooser answers with the workbook
    // path.
    app::SaveFileRequest asked;
    const std::string path = dir_.File("auswahl.xls");
    views_.ChooseSaveFile = [&](const app::SaveFileRequest& request) {
        asked = request;
        return std::optional<std::string>(path);
    };
    window_.ToolButton13Click();
    // The current sample #5 is suggested as _5, with the suffix xls. ExportDir becomes the chosen
    // path without its .xls.
    EXPECT_EQ(asked.FileName, "_5");
    EXPECT_EQ(asked.DefaultSuffix, "xls");
    EXPECT_EQ(app::State().ExportDir, dir_.File("auswahl"));

    const testing_support::XlsxSheet sheet = testing_support::ReadFirstSheet(path);
    EXPECT_EQ(sheet.sheet_names, (std::vector<std::string>{"Probenliste"}));
    std::vector<std::string> titles;
    // Titles are read along row 1 up to the first empty cell, and there must be 17.
    for (int column = 1; sheet.At(1, column) != nullptr; ++column)
        titles.push_back(sheet.At(1, column)->text);
    ASSERT_EQ(titles.size(), 17u);
    EXPECT_EQ(titles[1], "Proben-Nr.");
    EXPECT_EQ(titles[2], "Charge");
    EXPECT_EQ(sheet.LastRow(), 4);
    std::vector<std::string> numbers;
    // Rows 2 to 4 hold the three batch-A samples in number order. Column 1 holds the MainID as a
    // number and column 3 the batch. Columns 15 and 16 hold the tester and the plan names.
    for (int row = 2; row <= 4; ++row) numbers.push_back(sheet.At(row, 2)->text);
    EXPECT_EQ(numbers, (std::vector<std::string>{"-1", "#5", "007"}));
    EXPECT_EQ(sheet.At(2, 3)->text, "A");
    EXPECT_EQ(sheet.At(2, 1)->number, ids_["-1"]);
    ASSERT_NE(sheet.At(2, 16), nullptr);
    EXPECT_EQ(sheet.At(2, 15)->text, "Prüfer");
    EXPECT_EQ(sheet.At(2, 16)->text, "Kraftmessung Standard");

    // A cancelled dialog writes nothing.
    views_.ChooseSaveFile = [](const app::SaveFileRequest&) { return std::nullopt; };
    // The earlier workbook is removed first, so a file found afterwards could only come from the
    // cancelled export.
    std::filesystem::remove(path);
    window_.ToolButton13Click();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SampleSelection, WindowPicture) {
    window_.show();
    Type(window_.Edit5, "A");
    Type(window_.Edit6, "A");
    // The picture is taken after selecting batch A, so the grid shows three samples.
    window_.ButtAuswahlClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing_support::KeepPicture(window_.grab().toImage(), "sample_selection"));
}

}  // namespace
