/*
 * Builds and runs the printed series protocol of a sample: a page header with logo, firm, customer
 * and series data, a title band with the sample block, tolerance table, chart picture and
 * statistics list, then one detail row per reading of WerteStat and a page-number footer. The
 * constructor lays out every band with named but mostly empty items. Just before printing,
 * QRProtStatBeforePrint fills those items by name from the data module, the station model and the
 * UI texts, copies the main window's chart and snapshots it into the picture that the title band
 * paints. ShowSeriesProtocol and WriteSeriesProtocolPdf first compute the statistics tables, then
 * build the form and preview or export it.
 */
#include "app/windows/protocol/series_protocol.h"

#include <QCoreApplication>
#include <QPainter>
#include <QString>

#include "app/base/data/data_module.h"
#include "app/base/state/app_state.h"
#include "app/base/state/helpers.h"
#include "app/base/state/services.h"
#include "app/evaluation/protocol/protocol_texts.h"
#include "app/evaluation/statistics/statistics_tables.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/statistics/sample_statistics_window.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/chart/chart.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "platform/widgets/colors.h"

namespace app {

namespace {

using L = ProtocolLayout;

constexpr const char* kFont = "Arial";
// Default point size of every item made through Named, unless a caller passes another size or
// changes it afterwards.
constexpr double kTextSize = 8;
constexpr double kLineSize = 6;  // the reading lines and their headings
constexpr double kListSize = 7;  // the statistics list beside the chart
constexpr double kRow = 4.3;     // a text row of the header and title bands
constexpr double kRule = 0.2;    // pen of the rules, millimetres

// The report chart's frame in the title band and its picture's resolution.
constexpr QRectF kChartBox(40.8, 45.4, 133.2, 58.8);
// The chart is rendered at this many pixels per millimetre, so the 133.2 by 58.8 mm box becomes a
// 732 by 323 pixel picture after truncation to int.
constexpr double kChartDotsPerMm = 5.5;

// Gives an item its lookup name and the report font and returns the same item, so callers can
// chain a further setting such as alignment.
rpt::TQRItem& Named(rpt::TQRItem& item, std::string name, double size = kTextSize) {
    item.Name = std::move(name);
    item.Font.Family = kFont;
    item.Font.PointSize = size;
    return item;
}

// Adds a named label; the text is usually left empty here and set by name in the before-print
// step.
rpt::TQRItem& Label(rpt::TQRBand& band, std::string name, const QRectF& box,
                    std::string text = {}) {
    return Named(band.AddLabel(box, std::move(text)), std::move(name));
}

// A text of a field of one of the data module's tables, named "table.field".
rpt::TQRItem& Data(rpt::TQRBand& band, const QRectF& box, TDM& dm, std::string_view table,
                   std::string field, bool bold = false) {
    // The item is named "table.field", for example "StatMat.Anzahl"; the before-print step enables
    // items by name prefix and relies on this pattern.
    rpt::TQRItem& item = band.AddDBText(box, field);
    Named(item, std::string(table) + "." + field);
    item.DataSet = &dm.Table(table);
    item.Font.Bold = bold;
    return item;
}

// A horizontal line of zero height across the band's top edge.
void Rule(rpt::TQRBand& band, double width) {
    band.AddShape({0, 0, width, 0}).PenWidth = kRule;
}

const Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

// The report chart's own series: kind and colour ($BBGGRR).
struct ReportSeriesLook {
    // first and last are an inclusive range of series indices that share one kind and colour.
    int first;
    int last;
    chart::TSeriesKind kind;
    ui::TColor colour;
};
// The ranges run without gaps from 0 to 35, so CreateReportSeries adds the series in index order
// and index i ends up as "Series(i+1)".
constexpr ReportSeriesLook kReportSeries[] = {
    {0, 0, chart::TSeriesKind::Line, 0xA00000},
    {1, 2, chart::TSeriesKind::FastLine, ui::clGreen},
    {3, 5, chart::TSeriesKind::Line, ui::clGreen},
    {6, 7, chart::TSeriesKind::Line, ui::clGreen},  // coloured as the graph window's
    {8, 8, chart::TSeriesKind::Line, ui::clRed},
    {9, 9, chart::TSeriesKind::Bar, 0x404080},
    {10, 10, chart::TSeriesKind::Line, 0x404080},
    {11, 26, chart::TSeriesKind::Line, ui::clGreen},
    {27, 27, chart::TSeriesKind::Bar, ui::clSilver},
    {28, 28, chart::TSeriesKind::Line, ui::clGreen},
    {29, 29, chart::TSeriesKind::Line, 0xFF8080},
    {30, 34, chart::TSeriesKind::Line, ui::clGreen},
    {35, 35, chart::TSeriesKind::Line, ui::clBlack},
};
// Must equal the last index in kReportSeries plus one; CopyChart copies at most this many series
// from the graph window.
constexpr int kReportSeriesCount = 36;

void CreateReportSeries(chart::TChart& chart) {
    for (const ReportSeriesLook& look : kReportSeries) {
        for (int i = look.first; i <= look.last; ++i) {
            chart::TChartSeries& series =
                chart.AddSeries(QStringLiteral("Series%1").arg(i + 1), look.kind);
            series.SetColor(ui::ColorToQColor(look.colour));
        }
    }
    // These per-index settings depend on the series having been added in table order above.
    chart.Series(9).SetBarWidthPercent(1);
    chart.Series(27).SetBarWidthPercent(100);
    chart.Series(35).SetPointerVisible(true);
    chart.SetLegendVisible(false);
    chart.SetBackColor(Qt::white);
}

std::string DisplayLabel(TDM& dm, std::string_view table, std::string_view field) {
    // The field's display label is used as caption text, so captions follow the data module's
    // field definitions.
    return dm.Field(table, field).DisplayLabel();
}

std::string ApplicationTitle() {
    // Qt gives the name as UTF-8; it is converted because the report texts are ANSI strings, as
    // with the logo path in LoadLogo.
    return rtl::Utf8ToAnsi(QCoreApplication::applicationName().toStdString());
}

}  // namespace

// QRBand4 refers to the title band; RunProtocol switches it on or off as a whole.
TFQRProtStat::TFQRProtStat(TDM& dm, const StationModel& station, const AppState& state)
    : QRBand4(QRProtStat.Title),
      dm_(dm),
      station_(station),
      state_(state),
      chart_(std::make_unique<chart::TChart>()) {
    // The preview's caption and the PDF's title: the station's protocol title.
    if (dm.Table("SetUpSt").Active())
        QRProtStat.ReportTitle = dm.Field("SetUpSt", "MessprotokollTitel").AsString();
    QRProtStat.TopMargin = L::TopMargin;
    QRProtStat.BottomMargin = L::BottomMargin;
    QRProtStat.LeftMargin = L::LeftMargin;
    QRProtStat.RightMargin = L::RightMargin;
    // The report runs over WerteStat, so the detail band prints once for each of its rows.
    QRProtStat.DataSet = &dm.Table("WerteStat");
    CreateReportSeries(*chart_);
    // Sizes the off-screen chart to the picture resolution, so the picture is not rescaled a
    // second time beyond fitting the box.
    chart_->resize(static_cast<int>(kChartBox.width() * kChartDotsPerMm),
                   static_cast<int>(kChartBox.height() * kChartDotsPerMm));
    // The before-print step looks up items by the names these builders give, so every builder must
    // run before the report prints.
    BuildPageHeader();
    BuildTitle();
    BuildColumnHeader();
    BuildDetail();
    BuildPageFooter();
    // The handler captures this, so the form must outlive the report run; RunProtocol keeps it
    // alive until the preview or export returns.
    QRProtStat.BeforePrint = [this] { QRProtStatBeforePrint(); };
}

TFQRProtStat::~TFQRProtStat() = default;

// ---- Bands -------------------------------------------------------------------------------------

void TFQRProtStat::BuildPageHeader() {
    rpt::TQRBand& band = QRProtStat.PageHeader;
    band.Height = L::PageHeader;
    const double width = QRProtStat.PageWidth();
    Rule(band, width);

    // Starts with no picture; LoadLogo sets or clears it on each run, and Stretch off keeps the
    // bitmap at its own scale.
    rpt::TQRItem& logo = band.AddImage({0, 0.5, 58.4, 23.2}, {});
    logo.Name = "Logo";
    logo.Stretch = false;

    // The firm block under the logo.
    double y = 25;
    // Four rows from y 25 to 42.2 mm; only the first firm line is bold.
    for (const char* field : {"Firma1", "Firma2", "Strasse", "Stadt"}) {
        Data(band, {0, y, 60, kRow}, dm_, "SetUpSt", field, field == std::string_view("Firma1"));
        y += kRow;
    }

    // The report title, centred beside the logo.
    rpt::TQRItem& title =
        Data(band, {60, 2, width - 60, 7}, dm_, "SetUpSt", "MessprotokollTitel", true);
    title.Font.PointSize = 13;
    title.Alignment = Qt::AlignCenter;

    // The customer and the instrument in the middle.
    constexpr double kMidLabel = 62, kMidValue = 84, kMidWidth = 42;
    y = 12;
    Label(band, "LabelLookKunde", {kMidLabel, y, 22, kRow});
    Data(band, {kMidValue, y, kMidWidth, kRow}, dm_, "skalen", "LookKunde", true);
    // The three address lines are plain labels named after the customer fields; SetCustomerAddress
    // fills them or switches them off.
    for (const char* line : {"KundeTextzeile", "KundeStrasse", "KundeOrt"}) {
        y += kRow;
        Label(band, line, {kMidValue, y, kMidWidth, kRow});
    }
    y += kRow + 1;
    Label(band, "LabelMessgeraet", {kMidLabel, y, 22, kRow});
    Data(band, {kMidValue, y, kMidWidth, kRow}, dm_, "SetUpSt", "Messgeraet");
    y += kRow + 2;
    Label(band, "LabelSignature", {kMidLabel, y, 22, kRow});
    // The signature line is a zero-height shape one row below the label, so the label text sits
    // above it.
    band.AddShape({kMidValue, y + kRow, kMidWidth, 0}).PenWidth = kRule;

    // The series on the right: date, time, sample / series, tester, verdict.
    constexpr double kRightLabel = 128, kRightValue = 148, kRightWidth = 27;
    y = 12;
    Label(band, "LabelDatum", {kRightLabel, y, 20, kRow});
    Data(band, {kRightValue, y, kRightWidth, kRow}, dm_, "StatMat", "Datum", true);
    y += kRow;
    Label(band, "LabelZeit", {kRightLabel, y, 20, kRow});
    Data(band, {kRightValue, y, kRightWidth, kRow}, dm_, "StatMat", "Zeit", true);
    y += kRow;
    Label(band, "LabelSkalaID", {kRightLabel, y, 20, kRow});
    Data(band, {kRightValue, y, 16, kRow}, dm_, "skalen", "SkalaID", true);
    // Sample number, a slash and series number share the 27 mm value column: 16 plus 3 plus the
    // remaining 8 mm.
    Label(band, "Separator", {kRightValue + 16, y, 3, kRow}, "/").Alignment = Qt::AlignCenter;
    Data(band, {kRightValue + 19, y, kRightWidth - 19, kRow}, dm_, "StatMat", "MessungNr", true);
    y += kRow;
    Label(band, "LabelLookupPruefer", {kRightLabel, y, 20, kRow});
    Data(band, {kRightValue, y, kRightWidth, kRow}, dm_, "StatMat", "LookupPruefer");
    y += kRow;
    Label(band, "LabelLookUrteil", {kRightLabel, y, 20, kRow});
    Data(band, {kRightValue, y, kRightWidth, kRow}, dm_, "StatMat", "LookUrteil", true);
}

void TFQRProtStat::BuildTitle() {
    rpt::TQRBand& band = QRProtStat.Title;
    band.Height = L::Title;

    // The sample block.
    double y = 1;
    // Each label is named "Label" plus the field, for example "LabelChargenNr", which is the name
    // SetLabels fills; six rows reach y 26.8 mm.
    for (const char* field :
         {"LookupSkala", "ChargenNr", "Abteilung", "Lieferant", "Lieferschein", "Bemerk"}) {
        Label(band, std::string("Label") + field, {0, y, 26, kRow});
        Data(band, {26, y, 60, kRow}, dm_, "skalen", field);
        y += kRow;
    }
    // The series remark takes one full-width row, and the sample comment below it gets two rows.
    Data(band, {0, y, 92, kRow}, dm_, "StatMat", "Bemerkung");
    y += kRow;
    Data(band, {0, y, 92, 2 * kRow}, dm_, "skalen", "Komentar");

    // The series count and the tolerance block on the right.
    constexpr double kLabelX = 98, kLowX = 121, kHighX = 136, kOwnX = 151, kUnitX = 166;
    constexpr double kNumberW = 14;
    Label(band, "TolLabelAnzahl", {kLabelX, 1, 23, kRow});
    // Renamed from "StatMat.Anzahl" so that the "Tol" prefix in the before-print step enables it.
    rpt::TQRItem& count = Data(band, {kOwnX, 1, kNumberW, kRow}, dm_, "StatMat", "Anzahl", true);
    count.Alignment = kRight;
    count.Name = "TolAnzahl";
    Label(band, "TolHeading", {kLabelX, 7, 60, kRow}).Font.Bold = true;
    struct ToleranceRow {
        const char* own;
        const char* low;
        const char* high;
    };
    // Each row shows the plan's lower and upper limit from MessArt and the series' own value from
    // StatMat, and only the own value is bold.
    constexpr ToleranceRow kRows[] = {
        {"Max", "MaxL", "MaxU"}, {"Mittelwert", "MidL", "MidU"}, {"Min", "MinL", "MinU"}};
    y = 7 + kRow;
    for (const ToleranceRow& row : kRows) {
        Label(band, std::string("TolLabel") + row.own, {kLabelX, y, 23, kRow});
        const std::pair<double, std::pair<const char*, const char*>> cells[] = {
            {kLowX, {"MessArt", row.low}},
            {kHighX, {"MessArt", row.high}},
            {kOwnX, {"StatMat", row.own}},
        };
        for (const auto& [x, source] : cells) {
            rpt::TQRItem& cell =
                Data(band, {x, y, kNumberW, kRow}, dm_, source.first, source.second, x == kOwnX);
            cell.Alignment = kRight;
            // For example "MessArt.MaxL" becomes "TolMessArt.MaxL", which brings the cell under
            // the "Tol" enabling rule.
            cell.Name = "Tol" + cell.Name;
        }
        y += kRow;
    }
    // One unit label beside the first tolerance row stands for all three rows.
    Label(band, "TolUnit", {kUnitX, 7 + kRow, 9, kRow});

    // The chart, with a frame line on its left side only.
    rpt::TQRItem& chart = band.AddPainter(kChartBox, [this](QPainter& painter, const QRectF& rect) {
        if (!chart_picture_.isNull()) painter.drawImage(rect, chart_picture_);
    });
    chart.Name = "QRChart1";
    // A zero-width shape on the box's left edge gives the single frame line.
    band.AddShape({kChartBox.left(), kChartBox.top(), 0, kChartBox.height()}).PenWidth = kRule;

    // The statistics list beside the chart: italic labels, bold values.
    y = kChartBox.top();
    // The list is spread evenly over the chart's height; with twelve lines, for example, each row
    // would be 4.9 mm.
    const double row = kChartBox.height() / static_cast<double>(kProtocolStatisticsLines.size());
    for (const ProtocolStatisticsLine& line : kProtocolStatisticsLines) {
        // Labels are named "StatLabel" plus the field and values "StatAll." plus the field; both
        // prefixes are enabled and the labels' texts set before printing.
        rpt::TQRItem& label = Label(band, std::string("StatLabel") + line.Field, {0, y, 26, row});
        label.Font.Italic = true;
        label.Font.PointSize = kListSize;
        rpt::TQRItem& value = Data(band, {26, y, 11, row}, dm_, "StatAll", line.Field, true);
        value.Alignment = kRight;
        value.Font.PointSize = kListSize;
        // The percent sign is a separate narrow label right of the value, added only for lines
        // flagged as percentages.
        if (line.Percent) {
            Label(band, std::string("StatPercent") + line.Field, {37.4, y, 3.2, row}, "%")
                .Font.PointSize = kListSize;
        }
        y += row;
    }
}

namespace {

// The reading columns: the WerteStat field, the heading over it (the remark
// has QRLabel12, which the preparation switches off), where they stand; the
// running number and the reading are right-aligned, the reading bold, and its
// heading may run on to the date column.
struct ReadingColumn {
    const char* field;
    const char* heading;
    double x;
    double width;
    // heading_width can exceed width: the reading's heading is 42 mm wide over an 18 mm column and
    // ends at 62 mm, before the date at 64 mm.
    double heading_width;
};
constexpr ReadingColumn kReadingColumns[] = {
    {"LaufendeNr", "HeadingLaufendeNr", 0, 18, 18},
    {"Haerte", "HeadingHaerte", 20, 18, 42},
    {"Datum", "HeadingDatum", 64, 20, 20},
    {"Zeit", "HeadingZeit", 86, 16, 16},
    {"LookupPruefer", "HeadingLookupPruefer", 104, 30, 30},
    {"Bemerk", "QRLabel12", 136, 39, 39},
};

// The running number is right-aligned in both bands, while the reading is right-aligned only in
// the detail row; its heading stays left so it can run on to the right. The reading is bold in
// both bands.
void StyleReadingColumn(rpt::TQRItem& item, std::string_view field, bool heading) {
    item.Font.PointSize = kLineSize;
    if (field == "LaufendeNr" || (field == "Haerte" && !heading)) item.Alignment = kRight;
    if (field == "Haerte") item.Font.Bold = true;
}

}  // namespace

// Headings start 0.2 mm down so they sit below the rule drawn at the band's top.
void TFQRProtStat::BuildColumnHeader() {
    rpt::TQRBand& band = QRProtStat.ColumnHeader;
    band.Height = L::ColumnHeader;
    Rule(band, QRProtStat.PageWidth());
    for (const ReadingColumn& column : kReadingColumns) {
        rpt::TQRItem& item = Label(band, column.heading,
                                   {column.x, 0.2, column.heading_width, L::ColumnHeader - 0.2});
        StyleReadingColumn(item, column.field, true);
    }
}

// Detail items are named "Detail" plus the field, which lets the before-print step reach the
// running-number column by name.
void TFQRProtStat::BuildDetail() {
    rpt::TQRBand& band = QRProtStat.Detail;
    band.Height = L::Detail;
    for (const ReadingColumn& column : kReadingColumns) {
        rpt::TQRItem& item = band.AddDBText({column.x, 0, column.width, L::Detail}, column.field);
        Named(item, std::string("Detail") + column.field);
        StyleReadingColumn(item, column.field, false);
    }
}

void TFQRProtStat::BuildPageFooter() {
    rpt::TQRBand& band = QRProtStat.PageFooter;
    band.Height = L::PageFooter;
    const double width = QRProtStat.PageWidth();
    Rule(band, width);
    // The page number item gets its "Page:" prefix text in the before-print step.
    Named(band.AddSysData({0, 0.3, 40, 4}, rpt::TQRSysData::PageNumber), "PageNumber");
    Label(band, "FooterText", {50, 0.3, width - 50, 4}).Alignment = kRight;
}

// ---- Preparation -------------------------------------------------------------------------------

void TFQRProtStat::QRProtStatBeforePrint() {
    // Runs once before printing or export, so every text reflects the data current at that moment.
    rpt::TQuickRep& r = QRProtStat;
    // Dated by the program's clock, as the series it shows are.
    r.ReportClock = &AppClock();
    r.Item("PageNumber").Text = UiText(state_, text::kPage) + ":";
    // Hides only the remark's heading; the remark column in the detail rows still prints.
    r.Item("QRLabel12").Enabled = false;
    r.Item("TolHeading").Text = UiText(state_, text::kTolerance);
    r.Item("DetailLaufendeNr").FieldName = "LaufendeNr";
    // QRBand4 is the title band; any of its items whose name begins with one of these prefixes is
    // switched on, which covers the tolerance block and the statistics list.
    for (rpt::TQRItem& item : QRBand4.Items) {
        for (const char* group : {"Tol", "StatLabel", "StatPercent", "StatAll."}) {
            if (item.Name.starts_with(group)) item.Enabled = true;
        }
    }

    // The Y unit comes from the plan editor's unit lookup in brackets and is shared by the
    // tolerance block and the reading heading.
    const std::string unit = InBrackets(Views().FMessArt->YUnitText());
    r.Item("HeadingLaufendeNr").Text = DisplayLabel(dm_, "StatMat", "MessungNr");
    r.Item("TolUnit").Text = unit;
    r.Item("HeadingHaerte").Text =
        ProtocolReadingHeading(dm_.Field("MessArt", "TextGraphY").AsString(), unit);

    // CopyChart must finish before the picture is taken, otherwise the report would show the
    // previous chart state.
    LoadLogo();
    SetLabels();
    SetCustomerAddress();
    CopyChart();
    r.Item("FooterText").Text = ProtocolFooterText(state_.FirmName, ApplicationTitle());
    chart_picture_ = chart_->Picture();
}

void TFQRProtStat::LoadLogo() {
    rpt::TQRItem& image = QRProtStat.Item("Logo");
    // Cleared on every run, so a logo that fails to load leaves an empty picture rather than the
    // one from the last run.
    logo_ = QImage();
    // With the logo option off, the image item is disabled and its picture cleared.
    if (!station_.LogoYN) {
        image.Enabled = false;
        image.Picture = QImage();
        return;
    }
    const std::string path = state_.ExeDir + "logo.bmp";
    // A failed load shows a message but still enables the item, which then has no picture.
    if (!logo_.load(QString::fromStdString(rtl::AnsiToUtf8(path))))
        Views().Desktop->ShowMessage(UiText(state_, text::kLogoNotLoaded));
    image.Picture = logo_;
    image.Enabled = true;
}

void TFQRProtStat::SetLabels() {
    rpt::TQuickRep& r = QRProtStat;
    // The statistics list labels use UI texts, while the other labels below use field display
    // labels followed by a colon.
    for (const ProtocolStatisticsLine& line : kProtocolStatisticsLines)
        r.Item(std::string("StatLabel") + line.Field).Text = UiText(state_, line.UiTextEntry);

    struct FieldLabel {
        const char* item;
        const char* table;
        const char* field;
    };
    constexpr FieldLabel kLabels[] = {
        {"LabelSkalaID", "skalen", "SkalaID"},
        {"LabelDatum", "skalen", "Datum"},
        {"LabelZeit", "skalen", "Zeit"},
        {"LabelLookupPruefer", "skalen", "LookupPruefer"},
        {"LabelLookUrteil", "skalen", "LookUrteil"},
        {"LabelLookupSkala", "skalen", "LookupSkala"},
        {"LabelChargenNr", "skalen", "ChargenNr"},
        {"LabelLieferant", "skalen", "Lieferant"},
        {"LabelLieferschein", "skalen", "Lieferschein"},
        {"LabelAbteilung", "skalen", "Abteilung"},
        {"LabelMessgeraet", "SetUpSt", "Messgeraet"},
        {"LabelBemerk", "skalen", "Bemerk"},
        {"TolLabelAnzahl", "StatMat", "Anzahl"},
        {"TolLabelMittelwert", "StatMat", "Mittelwert"},
        {"TolLabelMin", "StatMat", "Min"},
        {"TolLabelMax", "StatMat", "Max"},
        {"LabelLookKunde", "skalen", "LookKunde"},
    };
    for (const FieldLabel& label : kLabels)
        r.Item(label.item).Text = DisplayLabel(dm_, label.table, label.field) + ":";
    r.Item("LabelSignature").Text = UiText(state_, text::kSignature) + ":";
    // Column headings use display labels without the trailing colon that the block labels get.
    r.Item("HeadingDatum").Text = DisplayLabel(dm_, "skalen", "Datum");
    r.Item("HeadingZeit").Text = DisplayLabel(dm_, "skalen", "Zeit");
    r.Item("HeadingLookupPruefer").Text = DisplayLabel(dm_, "skalen", "LookupPruefer");
}

void TFQRProtStat::SetCustomerAddress() {
    // The address is the sample's customer's: the customer table is not
    // linked to the sample, so its current row may be any customer.
    const std::string name = dm_.Field("skalen", "LookKunde").AsString();
    CustomerAddress address;
    // With no customer name the address stays empty and no lookup is made.
    if (!name.empty()) {
        const rtl::Variant code = dm_.Field("skalen", "KundeCode").AsVariant();
        db::TDataSet& customers = dm_.Table("Kunde");
        auto read = [&](const char* field) {
            // Looks the customer up by the sample's code; a field with no match or a null value
            // becomes an empty string.
            const rtl::Variant value = customers.Lookup("Code", code, field);
            return value.IsNull() ? std::string() : value.AsString();
        };
        address = {read("Textzeile"), read("Strasse"), read("Ort")};
    }
    const std::vector<std::string> lines = ProtocolCustomerLines(name, address);
    const char* items[] = {"KundeTextzeile", "KundeStrasse", "KundeOrt"};
    // Only as many address items as lines returned are enabled; with two lines, the third is
    // disabled and blanked.
    for (std::size_t i = 0; i < std::size(items); ++i) {
        rpt::TQRItem& item = QRProtStat.Item(items[i]);
        item.Enabled = i < lines.size();
        item.Text = i < lines.size() ? lines[i] : std::string();
    }
}

void TFQRProtStat::CopyChart() {
    chart::TChart& target = *chart_;
    const chart::TChart* source = Views().FormMain->Chart();
    // Without a main-window chart, the report keeps its own series looks and no points; only the
    // black-and-white step below still applies.
    if (source != nullptr) {
        target.LeftAxis().Assign(source->LeftAxis());
        target.BottomAxis().Assign(source->BottomAxis());
        for (int i : {0, 8}) target.Series(i).SetMarksVisible(source->Series(i).Marks().Visible);
        for (int i : {0, 8, 29})
            target.Series(i).SetPointerVisible(source->Series(i).PointerVisible());
        target.SetTitleLine(0, source->Title().value(0));
        // The limit curves keep the graph window's colours.
        for (int i : {6, 7}) target.Series(i).SetColor(source->Series(i).Color());
        // If the graph window has 40 series only the first 36 are copied; if it has 20, series 20
        // to 35 keep what they had.
        const int count = std::min(kReportSeriesCount, source->SeriesCount());
        for (int i = 0; i < count; ++i) {
            chart::TChartSeries& to = target.Series(i);
            const chart::TChartSeries& from = source->Series(i);
            // Cleared first so the copied points replace any earlier ones instead of being added
            // to them.
            to.Clear();
            to.AssignPoints(from);
            to.SetMarks(from.Marks());
            to.SetActive(from.Active());
        }
    }
    // Setting the series colour alone would leave points that carry their own colour, so every
    // point is re-added without a colour.
    if (station_.PrintBW) {
        // Black and white: the series and the points that carry a colour of
        // their own (the histogram's classes) alike.
        for (int i = 0; i < target.SeriesCount(); ++i) {
            chart::TChartSeries& series = target.Series(i);
            series.SetColor(Qt::black);
            // The points are copied out before Clear, and null points are re-added as null so gaps
            // stay gaps.
            std::vector<chart::TChartPoint> points = series.Points();
            series.Clear();
            for (const chart::TChartPoint& p : points) {
                if (p.Null)
                    series.AddNullXY(p.X, p.Label);
                else
                    series.AddXY(p.X, p.Y, p.Label);
            }
        }
    }
}

// ---- Commands ----------------------------------------------------------------------------------

void ComputeProtocolStatistics(TDM& dm, const StationModel& station) {
    // Fills the statistics tables the report reads (StatAll and the chart data); the bar data is
    // made before the summary statistics.
    const StatisticsTables tables = StatisticsTablesOf(dm);
    SampleStatisticsRoutines& statistics = ChargenRoutines(station);
    statistics.MakeBarDataMemVar(tables, 3, "haerte");
    statistics.MakeStatMem(tables);
}

namespace {

// Builds the form on the stack, so run must complete its use of the report before returning; the
// form and its chart are destroyed afterwards.
template <typename Run>
auto RunProtocol(const StationModel& station, const AppState& state, bool with_title, Run run) {
    ComputeProtocolStatistics(*DM, station);
    TFQRProtStat form(*DM, station, state);
    // Turning the title band off drops the sample block, tolerance table, chart and statistics
    // list from the output.
    form.QRBand4.Enabled = with_title;
    return run(form.QRProtStat);
}

}  // namespace

void ShowSeriesProtocol(const StationModel& station, const AppState& state, bool with_title,
                        QWidget* parent) {
    // With no data module the preview is skipped silently, whereas the PDF path throws.
    if (DM == nullptr) return;
    RunProtocol(station, state, with_title, [parent](rpt::TQuickRep& report) {
        report.PreviewModal(parent);
        return 0;
    });
}

int WriteSeriesProtocolPdf(const StationModel& station, const AppState& state,
                           const std::string& path, bool with_title) {
    // Throws rather than returning a code, so callers of the export must handle the report error.
    if (DM == nullptr) throw rpt::EReportError("No data file is open.");
    return RunProtocol(station, state, with_title,
                       [&path](rpt::TQuickRep& report) { return report.ExportToPdf(path); });
}

}  // namespace app
