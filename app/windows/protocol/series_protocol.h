#pragma once
// TFQRProtStat: the printed protocol of one measurement series. The page
// header carries the firm, the report title, the series' date, time, tester
// and verdict, the sample and series number, the instrument and the
// customer; the title band (QRBand4, first page only) the sample data, the
// plan's limits beside the series' own extremes and mean, a copy of the
// graph window's chart and the sample statistics (StatAll); then one line
// per reading of the series (WerteStat) under a column header, and a page
// footer with the page number and the firm.
//
// The form lives for one command: made, run, freed. Its preparation
// (QRProtStatBeforePrint) runs every time the pages are drawn, so a preview
// that redraws reads the tables again.
//
// What it expects of the program: the current StatMat row is the series to
// print and WerteStat shows its readings; MessArt stands on the sample's
// plan; the graph window's chart shows the series. The commands below put
// the statistics of those readings into StatAll before they print, so the
// protocol never shows the statistics of other readings that were collected
// last (another series' histogram, a filtered view of the value editor).
//
// The graph window's print button runs ShowSeriesProtocol. A scripted run
// writes the PDF without a dialog: WriteSeriesProtocolPdf, or the print
// button with rpt::TQuickRep::PreviewHandler() set to write the report
// (report.ExportToPdf(path)).

#include <QImage>
#include <memory>
#include <string>

#include "platform/report/quick_rep.h"

class QWidget;

namespace chart {
class TChart;
}

namespace app {

struct AppState;
class TDM;
struct StationModel;

class TFQRProtStat {
  public:
    // The logo and black-and-white switches are read from the model.
    TFQRProtStat(TDM& dm, const StationModel& station, const AppState& state);
    ~TFQRProtStat();
    TFQRProtStat(const TFQRProtStat&) = delete;
    TFQRProtStat& operator=(const TFQRProtStat&) = delete;

    // The report and its title band, which a caller may switch off for a run.
    rpt::TQuickRep QRProtStat;
    rpt::TQRBand& QRBand4;
    // The chart of the title band, copied from the graph window's chart.
    chart::TChart& QRDBChart1() { return *chart_; }

    // The preparation before the pages are drawn.
    void QRProtStatBeforePrint();

    // Whether the last preparation loaded the logo picture.
    bool LogoLoaded() const { return !logo_.isNull(); }

  private:
    void BuildPageHeader();
    void BuildTitle();
    void BuildColumnHeader();
    void BuildDetail();
    void BuildPageFooter();
    void SetLabels();
    void LoadLogo();
    void SetCustomerAddress();
    void CopyChart();

    TDM& dm_;
    const StationModel& station_;
    const AppState& state_;
    std::unique_ptr<chart::TChart> chart_;
    QImage chart_picture_;
    QImage logo_;
};

// The sample statistics (StatAll) of the readings WerteStat shows, that is
// of the readings the protocol lists.
void ComputeProtocolStatistics(TDM& dm, const StationModel& station);

// The protocol of the current series previewed modally (printing is done
// from the preview), with the title band or without it. Nothing without a
// data module.
void ShowSeriesProtocol(const StationModel& station, const AppState& state, bool with_title,
                        QWidget* parent = nullptr);

// The same protocol written to a PDF file, without a dialog; answers the
// number of pages. Raises rpt::EReportError when the file cannot be written.
int WriteSeriesProtocolPdf(const StationModel& station, const AppState& state,
                           const std::string& path, bool with_title);

}  // namespace app
