// The band report written as a PDF and read back by other programs:
// pdftotext for the texts and their order, pdftoppm for a page picture.

#include "platform/report/quick_rep.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/rtl/codec.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/variant.h"
#include "tests/support/platform/array_dataset.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/qt/run_tool.h"
#include "tests/support/qt/window_picture.h"

namespace {

using testing_support::RunTool;

using testing_support::TArrayDataSet;
using testing_support::TempDir;

std::string PdfText(const std::string& path) {
    return RunTool("pdftotext", {"-layout", QString::fromStdString(path), "-"});
}

int PageCount(const std::string& text) {
    // pdftotext ends every page with a form feed.
    return static_cast<int>(std::count(text.begin(), text.end(), '\f'));
}

class QuickRepTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rows_.FieldDefs().Add("Nr", db::TFieldType::ftInteger);
        rows_.FieldDefs().Add("Name", db::TFieldType::ftString, 30);
        rows_.Open();
    }

    void Fill(int count) {
        for (int i = 1; i <= count; ++i)
            rows_.AppendRecord({rtl::Variant(i), rtl::Variant("Probe " + std::to_string(i))});
    }

    // A list of the rows: framed firm lines and column titles on every
    // page, a title on the first, one line per row, the page number below.
    void BuildList() {
        report_.ReportTitle = "Liste";
        report_.PageHeader.Height = 30;
        report_.PageHeader.AddShape({0, 0, report_.PageWidth(), 16});
        report_.PageHeader.AddLabel({2, 1, 120, 7}, rtl::Utf8ToAnsi("Labor Müller Nord"));
        report_.PageHeader.AddLabel({2, 8, 120, 7}, "Hafenstrasse 1");
        report_.Title.Height = 10;
        report_.Title.AddLabel({0, 0, 120, 8}, "Probenliste").Font.Bold = true;
        report_.ColumnHeader.Height = 8;
        report_.ColumnHeader.AddLabel({0, 0, 30, 7}, "Nummer");
        report_.ColumnHeader.AddLabel({40, 0, 60, 7}, "Bezeichnung");
        report_.Detail.Height = 6;
        report_.Detail.AddDBText({0, 0, 30, 6}, "Nr").Alignment = Qt::AlignRight | Qt::AlignVCenter;
        report_.Detail.AddDBText({40, 0, 60, 6}, "Name");
        report_.PageFooter.Height = 8;
        report_.PageFooter.AddSysData({0, 0, 60, 7}, rpt::TQRSysData::PageNumber, "Seite: ");
        report_.DataSet = &rows_;
    }

    TempDir dir_;
    TArrayDataSet rows_;
    rpt::TQuickRep report_;
};

TEST_F(QuickRepTest, ListOverSeveralPagesReadsBackInOrder) {
    Fill(90);
    BuildList();
    const std::string path = dir_.File("liste.pdf");
    const int pages = report_.ExportToPdf(path);

    const std::string text = PdfText(path);
    EXPECT_EQ(PageCount(text), pages);
    ASSERT_GE(pages, 2);
    // Every row once, in order, and the firm lines, titles and page number on every page.
    std::size_t at = 0;
    for (int i = 1; i <= 90; ++i) {
        const std::string row = "Probe " + std::to_string(i) + "\n";
        const std::size_t found = text.find(row, at);
        ASSERT_NE(found, std::string::npos) << row;
        at = found;
    }
    std::size_t page_start = 0;
    for (int page = 1; page <= pages; ++page) {
        const std::size_t page_end = text.find('\f', page_start);
        const std::string one = text.substr(page_start, page_end - page_start);
        EXPECT_NE(one.find("Labor Müller Nord"), std::string::npos) << page;
        EXPECT_NE(one.find("Nummer"), std::string::npos) << page;
        EXPECT_NE(one.find("Seite: " + std::to_string(page)), std::string::npos) << page;
        EXPECT_EQ(one.find("Probenliste") != std::string::npos, page == 1) << page;
        // The footer stays below the last row of its page.
        EXPECT_GT(one.rfind("Seite: "), one.rfind("Probe ")) << page;
        page_start = page_end + 1;
    }
    // The rows are walked with the controls off and the dataset comes back usable.
    EXPECT_FALSE(rows_.ControlsDisabled());
}

TEST_F(QuickRepTest, PagePictureShowsTheFrameAndTheText) {
    Fill(3);
    BuildList();
    const std::string path = dir_.File("bild.pdf");
    report_.ExportToPdf(path);
    const std::string stem = dir_.File("seite");
    RunTool("pdftoppm", {"-png", "-r", "50", "-f", "1", "-l", "1", QString::fromStdString(path),
                         QString::fromStdString(stem)});
    QImage page(QString::fromStdString(stem + "-1.png"));
    ASSERT_FALSE(page.isNull());
    ASSERT_TRUE(testing_support::KeepPicture(page, "report_list_page"));
    // A4 at 50 dpi: about 413 x 585 pixels.
    EXPECT_NEAR(page.width(), 413, 3);
    EXPECT_NEAR(page.height(), 585, 3);
    // The frame's top line runs at the top margin (12 mm) from the left margin (15 mm).
    const int frame_y = static_cast<int>(12 / 25.4 * 50 + 0.5);
    int dark = 0;
    for (int x = 40; x < 380; ++x) {
        for (int y = frame_y - 1; y <= frame_y + 1; ++y)
            if (qGray(page.pixel(x, y)) < 128) {
                ++dark;
                break;
            }
    }
    EXPECT_GT(dark, 300);
    // Below the footer the page is blank.
    for (int x = 0; x < page.width(); x += 3)
        EXPECT_GT(qGray(page.pixel(x, page.height() - 5)), 200);
}

// The dark pixels of a row of a page picture, from the left.
int DarkRun(const QImage& page, int y, int from) {
    int run = 0;
    for (int x = from; x < page.width() && qGray(page.pixel(x, y)) < 128; ++x) ++run;
    return run;
}

TEST_F(QuickRepTest, APictureIsFittedIntoItsBoxOrDrawnAtItsOwnSizeAndCut) {
    // 96 by 48 screen pixels: an inch by half an inch at its own size.
    QImage picture(96, 48, QImage::Format_RGB32);
    picture.fill(Qt::black);
    rpt::TQuickRep report;
    report.LeftMargin = 0;
    report.TopMargin = 0;
    report.PageHeader.Height = 120;
    report.PageHeader.AddImage({0, 0, 100, 100}, picture).Name = "Fitted";
    rpt::TQRItem& own = report.PageHeader.AddImage({0, 105, 100, 10}, picture);
    own.Name = "Own";
    own.Stretch = false;
    EXPECT_EQ(&report.Item("Own"), &own);
    EXPECT_THROW(report.Item("Kein"), rpt::EReportError);

    const std::string path = dir_.File("bild.pdf");
    report.ExportToPdf(path);
    const std::string stem = dir_.File("bild");
    RunTool("pdftoppm", {"-png", "-r", "100", "-f", "1", "-l", "1", QString::fromStdString(path),
                         QString::fromStdString(stem)});
    QImage page(QString::fromStdString(stem + "-1.png"));
    ASSERT_FALSE(page.isNull());
    auto px = [](double mm) { return static_cast<int>(mm / 25.4 * 100 + 0.5); };
    // Fitted: 100 mm wide (and 50 mm high); at its own size: an inch wide,
    // cut at its box's height of 10 mm.
    EXPECT_NEAR(DarkRun(page, px(25), 0), px(100), 2);
    EXPECT_GT(qGray(page.pixel(px(10), px(60))), 200);
    EXPECT_NEAR(DarkRun(page, px(108), 0), 100, 2);
    EXPECT_LT(qGray(page.pixel(px(10), px(114))), 128);
    EXPECT_GT(qGray(page.pixel(px(10), px(117))), 200);
}

TEST_F(QuickRepTest, BandsLeftOutTakeNoRoomAndItemsFollowTheirChanges) {
    Fill(4);
    BuildList();
    report_.Title.Enabled = false;
    // Rows with an even number are left out; the title text is changed before printing.
    report_.Detail.BeforePrint = [this](rpt::TQRBand&, bool& print) {
        print = rows_.FieldByName("Nr")->AsInteger() % 2 == 1;
    };
    report_.BeforePrint = [this] { report_.ColumnHeader.FindItem("Nummer")->Text = "Probe Nr."; };
    const std::string path = dir_.File("ohne.pdf");
    report_.ExportToPdf(path);
    const std::string text = PdfText(path);
    EXPECT_EQ(text.find("Probenliste"), std::string::npos);
    EXPECT_NE(text.find("Probe Nr."), std::string::npos);
    EXPECT_NE(text.find("Probe 1\n"), std::string::npos);
    EXPECT_EQ(text.find("Probe 2\n"), std::string::npos);
    EXPECT_NE(text.find("Probe 3\n"), std::string::npos);
    EXPECT_EQ(text.find("Probe 4\n"), std::string::npos);
}

TEST_F(QuickRepTest, WithoutRowsTheDetailPrintsOnceAndAnEmptyDatasetGivesOnePage) {
    rpt::TQuickRep plain;
    plain.Detail.Height = 10;
    plain.Detail.AddLabel({0, 0, 80, 8}, "Nur einmal");
    const std::string once = dir_.File("einmal.pdf");
    EXPECT_EQ(plain.ExportToPdf(once), 1);
    const std::string text = PdfText(once);
    EXPECT_EQ(text.find("Nur einmal"), text.rfind("Nur einmal"));

    BuildList();  // over the empty dataset
    const std::string empty = dir_.File("leer.pdf");
    EXPECT_EQ(report_.ExportToPdf(empty), 1);
    EXPECT_NE(PdfText(empty).find("Seite: 1"), std::string::npos);
}

TEST_F(QuickRepTest, DateItemsAndThePdfsCreationDateFollowTheReportsClock) {
    testing_support::FakeClock clock;  // 2004-05-06 12:00:00
    clock.Advance(7000);
    report_.ReportClock = &clock;
    report_.Detail.Height = 10;
    report_.Detail.AddSysData({0, 0, 80, 8}, rpt::TQRSysData::Date, "Datum: ");
    const std::string first = dir_.File("erste.pdf");
    const std::string second = dir_.File("zweite.pdf");
    report_.ExportToPdf(first);
    EXPECT_NE(PdfText(first).find("Datum: " + rtl::DateToStr(clock.Now())), std::string::npos);
    const std::string bytes = testing_support::ReadFile(first);
    EXPECT_NE(bytes.find("/CreationDate (D:20040506120007"), std::string::npos);
    // The same report at the same time is the same file.
    report_.ExportToPdf(second);
    EXPECT_EQ(testing_support::ReadFile(second), bytes);
}

TEST_F(QuickRepTest, FailedWriteRaisesAndKeepsTheOldFile) {
    Fill(2);
    BuildList();
    EXPECT_THROW(report_.ExportToPdf(dir_.File("kein/ordner.pdf")), rpt::EReportError);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("kein")));

    // A failure while drawing leaves the file that stood under the name as it was.
    const std::string path = dir_.File("alt.pdf");
    testing_support::WriteFile(path, "old");
    report_.Detail.BeforePrint = [](rpt::TQRBand&, bool&) { throw rpt::EReportError("kaputt"); };
    EXPECT_THROW(report_.ExportToPdf(path), rpt::EReportError);
    EXPECT_EQ(testing_support::ReadFile(path), "old");
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename(), "alt.pdf");
}

TEST_F(QuickRepTest, PreviewGoesThroughTheProgramsHandler) {
    BuildList();
    int shown = 0;
    rpt::TQuickRep::PreviewHandler() = [&](rpt::TQuickRep& report, QWidget*) {
        EXPECT_EQ(&report, &report_);
        ++shown;
    };
    report_.PreviewModal();
    rpt::TQuickRep::PreviewHandler() = nullptr;
    EXPECT_EQ(shown, 1);
}

}  // namespace
