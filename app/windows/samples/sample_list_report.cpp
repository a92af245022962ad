/*
 * Lays out a printed list over the samples table. The page header holds a frame with four firm
 * lines from the SetUpSt table and bold column titles. The detail band prints one line per record,
 * and the footer prints the page number. Header titles and detail fields share the millimetre
 * column constants, so they line up. The firm lines and the first two titles are filled by
 * QuickRepBeforePrint before every printing, through the BeforePrint hook.
 */
#include "app/windows/samples/sample_list_report.h"

#include "app/base/data/data_module.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"

namespace app {

namespace {

// Column left edges and widths (millimetres).
constexpr double kNumberX = 0, kNumberW = 45;
constexpr double kBatchX = 47, kBatchW = 30;
constexpr double kTesterX = 79, kTesterW = 32;
constexpr double kDateX = 113, kDateW = 24;
constexpr double kPlanX = 141, kPlanW = 42;
constexpr double kLine = 6;

// Returns an empty string while SetUpSt is inactive.
std::string FirmLine(TDM& dm, const char* field) {
    zeb::TZEBTable& station = dm.Table("SetUpSt");
    return station.Active() ? station.FieldByName(field)->AsString() : std::string();
}

}  // namespace

TListeAll::TListeAll(TDM& dm) : dm_(dm) {
    ReportTitle = "ListeAll";
    DataSet = &dm.Table("skalen");

    // The firm lines sit at y = 2, 8, 14 and 20, each 6 high, ending at 26 inside the 28-high
    // frame. The titles sit at 31, and the rule at 31 + 6 + 1 = 38, all within the 40 mm header.
    const double width = PageWidth();
    PageHeader.Height = 40;
    PageHeader.AddShape({0, 0, width, 28});
    double y = 2;
    for (const char* field : {"Firma1", "Firma2", "Strasse", "Stadt"}) {
        rpt::TQRItem& line = PageHeader.AddLabel({3, y, width - 6, kLine}, field);
        line.FieldName = field;  // the SetUpSt field the line shows
        y += kLine;
    }
    // Item 0 is the frame shape, so the firm lines are items 1 to 4 and item 1 is Firma1.
    // QuickRepBeforePrint depends on this order of AddShape and AddLabel calls.
    PageHeader.Items[1].Font.Bold = true;  // the firm name
    const double titles = 31;
    auto title = [this, titles](double x, double w, std::string text) -> rpt::TQRItem& {
        rpt::TQRItem& item = PageHeader.AddLabel({x, titles, w, kLine}, std::move(text));
        item.Font.Bold = true;
        return item;
    };
    // The texts of these first two titles are replaced before printing by the fields' display
    // labels.
    title(kNumberX, kNumberW, "SkalaID");
    title(kBatchX, kBatchW, "ChargenNr");
    // Titles with umlauts are converted with Utf8ToAnsi. The plain ASCII titles are passed as they
    // are.
    title(kTesterX, kTesterW, rtl::Utf8ToAnsi("Prüfer"));
    title(kDateX, kDateW, rtl::Utf8ToAnsi("Prüfdatum")).Alignment =
        Qt::AlignRight | Qt::AlignVCenter;
    title(kPlanX, kPlanW, rtl::Utf8ToAnsi("Prüfplan"));
    PageHeader.AddShape({0, titles + kLine + 1, width, 0}).PenWidth = 0.2;

    Detail.Height = kLine;
    Detail.AddDBText({kNumberX, 0, kNumberW, kLine}, "SkalaID");
    Detail.AddDBText({kBatchX, 0, kBatchW, kLine}, "ChargenNr");
    Detail.AddDBText({kTesterX, 0, kTesterW, kLine}, "LookupPruefer");
    Detail.AddDBText({kDateX, 0, kDateW, kLine}, "Datum").Alignment =
        Qt::AlignRight | Qt::AlignVCenter;
    Detail.AddDBText({kPlanX, 0, kPlanW, kLine}, "LookMessArt");

    PageFooter.Height = 8;
    PageFooter.AddSysData({0, 1, 60, kLine}, rpt::TQRSysData::PageNumber, "Seite: ");

    BeforePrint = [this] { QuickRepBeforePrint(); };
}

void TListeAll::QuickRepBeforePrint() {
    // Items 1 .. 4 are the firm lines, 5 and 6 the titles of number and batch.
    for (std::size_t i = 1; i <= 4; ++i) {
        rpt::TQRItem& line = PageHeader.Items[i];
        // Each firm line reads the SetUpSt field whose name was stored in FieldName when the line
        // was built.
        line.Text = FirmLine(dm_, line.FieldName.c_str());
    }
    // Items 5 and 6 are the number and batch titles, because they were the first two titles added
    // after the four firm lines.
    PageHeader.Items[5].Text = dm_.Field("skalen", "SkalaID").DisplayLabel();
    PageHeader.Items[6].Text = dm_.Field("skalen", "ChargenNr").DisplayLabel();
}

}  // namespace app
