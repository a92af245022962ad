// The one-series protocol printed from the graph window into a PDF and read
// back with pdftotext: its headings and texts, the customer address only
// with a customer, the reading lines over several pages with the title on
// the first page only, the statistics of the printed readings (not of the
// readings collected last), the logo, the black-and-white switch and the
// chart copied from the graph window. The pages are kept as pictures for a
// person to look at when TORVANE_SCREENSHOT_DIR names a folder.

#include "app/windows/protocol/series_protocol.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/state/app_state.h"
#include "app/base/state/helpers.h"
#include "app/evaluation/protocol/protocol_texts.h"
#include "app/windows/settings/get_address.h"
#include "platform/rtl/scope_guard.h"
#include "tests/app/windows/graph/graph_fixture.h"
#include "tests/support/qt/run_tool.h"
#include "tests/support/qt/window_picture.h"

namespace {

using namespace app;
using testing_support::RunTool;

// The PDF's text, page by page (pdftotext ends every page with a form feed).
std::vector<std::string> PdfPages(const std::string& path) {
    // CI installs poppler-utils; without pdftotext the protocol cannot be
    // read back, and that is a failure, not a skip.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) {
        ADD_FAILURE()
            << "pdftotext (poppler-utils) is missing: scripts/install_deps.sh installs it";
        return {};
    }
    const std::string text = RunTool("pdftotext", {"-layout", QString::fromStdString(path), "-"});
    std::vector<std::string> pages;
    std::size_t start = 0;
    for (std::size_t end = text.find('\f'); end != std::string::npos;
         start = end + 1, end = text.find('\f', start))
        pages.push_back(text.substr(start, end - start));
    return pages;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The first line of the text that holds the part (empty when none does).
std::string LineWith(const std::string& text, const std::string& part) {
    const std::size_t at = text.find(part);
    if (at == std::string::npos) return {};
    const std::size_t start = text.rfind('\n', at);
    const std::size_t begin = start == std::string::npos ? 0 : start + 1;
    return text.substr(begin, text.find('\n', at) - begin);
}

// How many lines of the page begin (after blanks) with a running number
// followed by a reading of the series.
int ReadingLines(const std::string& page) {
    int lines = 0;
    std::size_t start = 0;
    while (start < page.size()) {
        std::size_t end = page.find('\n', start);
        if (end == std::string::npos) end = page.size();
        const std::string line = page.substr(start, end - start);
        int nr = 0;
        char value[32] = {};
        if (std::sscanf(line.c_str(), " %d %31s", &nr, value) == 2 && Has(value, ",") &&
            std::string(value).size() >= 5)
            ++lines;
        start = end + 1;
    }
    return lines;
}

class SeriesProtocol : public testing_support::GraphFixture {
  protected:
    SeriesProtocol() {
        QCoreApplication::setApplicationName("Torvane");
        State().FirmName = "Torvane";
        address_ = std::make_unique<TGetAddress>(model_, app::State());
        Views().GetAddress = address_.get();
        rpt::TQuickRep::PreviewHandler() = [this](rpt::TQuickRep& report, QWidget*) {
            ++previews_;
            pages_ = report.ExportToPdf(pdf_);
        };
    }
    ~SeriesProtocol() override { rpt::TQuickRep::PreviewHandler() = nullptr; }

    void SetSample(const char* field, const std::string& value) {
        db::TDataSet& sample = T("skalen");
        sample.Edit();
        sample.FieldByName(field)->SetAsString(rtl::Utf8ToAnsi(value));
        sample.Post();
    }
    void SetPlanText(const std::string& text) {
        db::TDataSet& plan = T("MessArt");
        plan.Edit();
        plan.FieldByName("TextGraphY")->SetAsString(text);
        plan.Post();
    }
    // A customer row, left current in the customer table; answers its code.
    int AddCustomer(const char* firm, const char* line, const char* street, const char* town) {
        db::TDataSet& customers = T("Kunde");
        customers.Append();
        customers.FieldByName("Firma")->SetAsString(firm);
        customers.FieldByName("Textzeile")->SetAsString(line);
        customers.FieldByName("Strasse")->SetAsString(street);
        customers.FieldByName("Ort")->SetAsString(town);
        customers.Post();
        return customers.FieldByName("Code")->AsInteger();
    }
    void Readings(int count) {
        std::vector<double> values;
        for (int i = 0; i < count; ++i) values.push_back(200 + (i % 17) * 1.25);
        AddReadings(values);
        window_->MakeStat();
        window_->PutDate();
    }
    void SetPlanLimits() {
        db::TDataSet& plan = T("MessArt");
        plan.Edit();
        const std::pair<const char*, double> limits[] = {{"MaxL", 205}, {"MaxU", 215},
                                                         {"MidL", 202}, {"MidU", 208},
                                                         {"MinL", 195}, {"MinU", 201}};
        for (const auto& [field, value] : limits) plan.FieldByName(field)->SetAsFloat(value);
        plan.Post();
    }
    std::vector<std::string> Print(bool with_graph) {
        if (with_graph)
            window_->ButtonPrintGrClick();
        else
            window_->ButtonPrintNoGrClick();
        EXPECT_EQ(previews_, 1);
        previews_ = 0;
        return PdfPages(pdf_);
    }
    // The first page as a picture, kept for a person to look at.
    void KeepPage(int page, const std::string& name) {
        const std::string stem = dir_.File(name);
        RunTool("pdftoppm",
                {"-png", "-r", "60", "-f", QString::number(page), "-l", QString::number(page),
                 QString::fromStdString(pdf_), QString::fromStdString(stem)});
        QImage picture;
        for (const char* suffix : {"-1.png", "-01.png", "-2.png", "-02.png", "-6.png"}) {
            if (picture.load(QString::fromStdString(stem + suffix))) break;
        }
        testing_support::CheckAndKeepPicture(picture, name);
    }
    std::string Unit() { return InBrackets(editor_.YUnitText()); }

    std::unique_ptr<TGetAddress> address_;
    std::string pdf_ = dir_.File("protokoll.pdf");
    int previews_ = 0;
    int pages_ = 0;
};

TEST_F(SeriesProtocol, PrintsTheHeadingsTextsAndDataOfTheSeries) {
    SetSample("ChargenNr", "CH-0815");
    SetSample("Lieferant", "Stahlwerk Süd");
    SetSample("Bemerk", "Stichprobe");
    const int customer = AddCustomer("Werft Nord", "Einkauf", "Hafenweg 3", "24103 Kiel");
    // Another customer is current in its table: the address is still the sample's.
    AddCustomer("Reederei Ost", "Technik", "Kaistraße 9", "18055 Rostock");
    db::TDataSet& sample = T("skalen");
    sample.Edit();
    sample.FieldByName("KundeCode")->SetAsInteger(customer);
    sample.FieldByName("Komentar")->SetAsString("Zweite Lieferung");
    sample.Post();
    SetPlanText("Kraft");
    SetPlanLimits();
    Readings(9);
    Show();

    const std::vector<std::string> pages = Print(true);
    ASSERT_EQ(pages.size(), 1u);
    const std::string& page = pages[0];
    auto label = [this](const char* table, const char* field) {
        return Utf8(DM->Field(table, field).DisplayLabel());
    };
    const std::vector<std::string> expected = {
        // The page header: firm, title, series, instrument, customer, signature.
        "Torvane Prüftechnik", "Prüflabor", "Prüffeldstraße 1", "12345 Musterstadt",
        "Prüfprotokoll", label("skalen", "Datum") + ":", "14.03.2025", "09:26:53",
        label("skalen", "SkalaID") + ":", "A-17", "/", label("SetUpSt", "Messgeraet") + ":",
        "Kraftsensor 1 kN", label("skalen", "LookKunde") + ":", "Werft Nord", "Einkauf",
        "Hafenweg 3", "24103 Kiel", Utf8(UiText(101)) + ":",
        // The title band: sample block, tolerance block, statistics list.
        label("skalen", "ChargenNr") + ":", "CH-0815", "Stahlwerk Süd", "Stichprobe",
        "Zweite Lieferung", Utf8(UiText(684)), label("StatMat", "Max") + ":",
        label("StatMat", "Mittelwert") + ":", label("StatMat", "Min") + ":", Utf8(Unit()),
        Utf8(UiText(503)), Utf8(UiText(505)), Utf8(UiText(506)), Utf8(UiText(507)),
        Utf8(UiText(508)), Utf8(UiText(509)), "%",
        // The column header, the readings and the footer.
        "Kraft " + Utf8(Unit()), label("skalen", "Zeit"), label("skalen", "LookupPruefer"),
        "201,25", Utf8(UiText(803)) + ":1", "Torvane * Torvane"};
    for (const std::string& part : expected) EXPECT_TRUE(Has(page, part)) << part << "\n" << page;
    EXPECT_FALSE(Has(page, "Kaistraße 9")) << page;
    // Each tolerance row: the plan's limits as their fields show them, the
    // series' own value.
    const std::array<std::array<const char*, 3>, 3> rows = {
        {{"Max", "MaxL", "MaxU"}, {"Mittelwert", "MidL", "MidU"}, {"Min", "MinL", "MinU"}}};
    for (const auto& [own, low, high] : rows) {
        const std::string line = LineWith(page, label("StatMat", own) + ":");
        for (const std::string& value :
             {DM->Field("MessArt", low).DisplayText(), DM->Field("MessArt", high).DisplayText(),
              DM->Field("StatMat", own).DisplayText()})
            EXPECT_TRUE(Has(line, value)) << value << " in " << line;
    }
    EXPECT_EQ(ReadingLines(page), 9) << page;
    KeepPage(1, "series_protocol");
}

TEST_F(SeriesProtocol, AnEmptyAxisTextHeadsTheReadingsWithTheUnitAndNoCustomerPrintsNoAddress) {
    // A customer is current in its table, but the sample names none.
    AddCustomer("Werft Nord", "Einkauf", "Hafenweg 3", "24103 Kiel");
    SetPlanText("");
    Readings(5);
    const std::vector<std::string> pages = Print(true);
    ASSERT_EQ(pages.size(), 1u);
    const std::string& page = pages[0];
    EXPECT_FALSE(Has(page, "Hafenweg 3")) << page;
    EXPECT_FALSE(Has(page, "Einkauf")) << page;
    EXPECT_FALSE(Has(page, "Werft Nord")) << page;
    // The reading heading is the bracketed unit alone, in the column header
    // line right after the running number's heading.
    const std::string heading = Utf8(DM->Field("StatMat", "MessungNr").DisplayLabel());
    const std::string line = LineWith(page, heading + " ");
    ASSERT_FALSE(line.empty()) << page;
    const std::string rest = line.substr(line.find(heading) + heading.size());
    const std::string unit = Utf8(Unit());
    EXPECT_EQ(rest.substr(rest.find_first_not_of(' '), unit.size() + 1), unit + " ") << line;
}

TEST_F(SeriesProtocol, FourHundredReadingsRunOverPagesWithTheTitleOnTheFirstOnly) {
    Readings(400);
    Show();
    const std::vector<int> lines = ProtocolLinesPerPage(400, true);
    const std::vector<std::string> pages = Print(true);
    ASSERT_EQ(pages.size(), lines.size());
    EXPECT_EQ(pages_, 6);
    const std::string tolerance = Utf8(UiText(684));
    const std::string statistics = Utf8(UiText(503));
    const std::string running = Utf8(DM->Field("StatMat", "MessungNr").DisplayLabel());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string& page = pages[i];
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_TRUE(Has(page, "Prüfprotokoll")) << page;  // page header
        EXPECT_TRUE(Has(page, running)) << page;          // column header
        EXPECT_TRUE(Has(page, Utf8(UiText(803)) + ":" + std::to_string(i + 1))) << page;
        EXPECT_TRUE(Has(page, "Torvane * Torvane")) << page;  // page footer
        EXPECT_EQ(Has(page, tolerance), i == 0);
        EXPECT_EQ(Has(page, statistics), i == 0);
        EXPECT_EQ(ReadingLines(page), lines[i]) << page;
    }
    KeepPage(2, "series_protocol_page2");

    // Without the graph: no title band at all, and more lines per page.
    const std::vector<std::string> plain = Print(false);
    ASSERT_EQ(plain.size(), ProtocolLinesPerPage(400, false).size());
    for (const std::string& page : plain) {
        EXPECT_FALSE(Has(page, tolerance));
        EXPECT_TRUE(Has(page, running));
    }
    EXPECT_TRUE(T("StatMat").FieldByName("Anzahl")->AsFloat() == 400);
}

TEST_F(SeriesProtocol, PrintsTheStatisticsOfItsOwnReadingsNotThoseCollectedLast) {
    // Series 4's histogram fills StatAll with its nine readings ...
    AddReadings({201.4, 198.7, 176.2, 205.9, 233.1, 210.0, 199.5, 203.3, 201.4});
    window_->MakeStat();
    window_->BarOn();
    ASSERT_EQ(T("StatAll").FieldByName("Anzahl")->AsFloat(), 9);
    // ... then series 5 with three readings becomes current, the graph in
    // curve mode (which collects nothing).
    window_->BarOff();
    AddSeries(5);
    AddReadings({190.0, 195.0, 200.0});
    window_->MakeStat();
    ASSERT_EQ(T("StatAll").FieldByName("Anzahl")->AsFloat(), 9);

    const std::vector<std::string> pages = Print(true);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(T("StatAll").FieldByName("Anzahl")->AsFloat(), 3);
    EXPECT_EQ(T("StatAll").FieldByName("Mittelwert")->AsFloat(), 195);
    // The mean of series 5 is printed in the statistics list; the one of
    // series 4 (203,28) is not.
    EXPECT_TRUE(Has(pages[0], "195,00")) << pages[0];
    EXPECT_FALSE(Has(pages[0], "203,28")) << pages[0];
}

TEST_F(SeriesProtocol, TheChartIsTheGraphWindowsWithItsActiveSeriesAndColours) {
    Readings(12);
    Show();
    window_->BarOff();
    TFQRProtStat form(*DM, model_, state_);
    // An inactive series of the graph window stays inactive, an active one
    // prints with its points.
    form.QRProtStatBeforePrint();
    for (int i = 0; i < 36; ++i) {
        EXPECT_EQ(form.QRDBChart1().Series(i).Active(), S(i).Active()) << i;
        EXPECT_EQ(form.QRDBChart1().Series(i).Points(), S(i).Points()) << i;
    }
    EXPECT_TRUE(form.QRDBChart1().Series(kSeriesReadings).Active());
    EXPECT_EQ(form.QRDBChart1().Series(kSeriesReadings).Count(), 12);
    EXPECT_EQ(form.QRDBChart1().Title().value(0), "A-17 / 4");
    EXPECT_EQ(form.QRDBChart1().LeftAxis().Title(), window_->DBChart1->LeftAxis().Title());
    EXPECT_NE(form.QRDBChart1().Series(0).Color(), QColor(Qt::black));

    // Black and white: every series black, the histogram's coloured classes too.
    window_->BarOn();
    address_->PrintBW->setChecked(true);
    form.QRProtStatBeforePrint();
    for (int i = 0; i < 36; ++i) {
        EXPECT_EQ(form.QRDBChart1().Series(i).Color(), QColor(Qt::black)) << i;
        for (const chart::TChartPoint& p : form.QRDBChart1().Series(i).Points())
            EXPECT_FALSE(p.Color.isValid() && p.Color != QColor(Qt::black)) << i;
    }
    EXPECT_GT(form.QRDBChart1().Series(kSeriesHistogram).Count(), 0);
    // The graph window keeps its colours.
    EXPECT_NE(S(0).Color(), QColor(Qt::black));
}

TEST_F(SeriesProtocol, TheCommandMinimisesTheGraphMeanwhileAndKeepsTheSeries) {
    // Nothing without readings.
    window_->ButtonPrintGrClick();
    EXPECT_EQ(previews_, 0);

    Readings(4);
    Show();
    bool minimised = false;
    bool title = false;
    window_->PrintProtocol = [&](bool with_graph) {
        minimised = window_->isMinimized();
        title = with_graph;
    };
    window_->ButtonPrintGrClick();
    EXPECT_TRUE(minimised);
    EXPECT_TRUE(title);
    EXPECT_FALSE(window_->isMinimized());
    EXPECT_TRUE(window_->isVisible());
    window_->ButtonPrintNoGrClick();
    EXPECT_FALSE(title);
    EXPECT_EQ(T("skalen").FieldByName("SkalaID")->AsString(), "A-17");
}

TEST_F(SeriesProtocol, ThePlatformsPreviewDrawsTheProtocol) {
    Readings(50);
    Show();
    rpt::TQuickRep::PreviewHandler() = nullptr;
    std::string shown;
    testing_support::WhenModalShows([&shown](QWidget* preview) {
        shown = preview->metaObject()->className();
        testing_support::CheckAndKeepPicture(preview->grab().toImage(), "series_protocol_preview");
        preview->close();
    });
    ShowSeriesProtocol(model_, state_, true, window_.get());
    EXPECT_EQ(shown, "QPrintPreviewDialog");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(SeriesProtocol, TheLogoComesFromTheProgramFolderAndAMissingOneIsReported) {
    Readings(3);
    TFQRProtStat form(*DM, model_, state_);
    form.QRProtStatBeforePrint();
    EXPECT_FALSE(form.LogoLoaded());
    EXPECT_FALSE(form.QRProtStat.Item("Logo").Enabled);

    address_->LogoYN->setChecked(true);
    form.QRProtStatBeforePrint();
    EXPECT_TRUE(form.LogoLoaded());
    EXPECT_TRUE(form.QRProtStat.Item("Logo").Enabled);
    EXPECT_TRUE(Messages().empty());
    Print(true);
    KeepPage(1, "series_protocol_logo");

    std::filesystem::remove(dir_.path() / "logo.bmp");
    const std::vector<std::string> pages = Print(true);
    EXPECT_EQ(Messages(), (std::vector<std::string>{UiText(391)}));
    ASSERT_EQ(pages.size(), 1u);  // the report goes on without the logo
    EXPECT_TRUE(Has(pages[0], "Prüfprotokoll"));
}

}  // namespace
