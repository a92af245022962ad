#pragma once
// TQuickRep: a band report drawn with QPainter on any paged device (a PDF
// file through QPdfWriter, a printer or the preview through QPrinter).
//
// The page is laid out in millimetres from its top left margin corner:
//   PageHeader    at the top of every page;
//   Title         once, below the page header of the first page;
//   ColumnHeader  below those on every page;
//   Detail        once per record of DataSet (once when there is none),
//                 as many as fit above the page footer, then a new page;
//   PageFooter    at the foot of every page.
// A band that is not Enabled takes no room. A band's BeforePrint may change
// its items (texts from the record about to be printed) or refuse the band
// for this time.
//
// Items are placed within their band in millimetres: fixed texts, texts of a
// field of the current record (its display text), system data (the page
// number, today's date), rectangles, pictures, and a painter hook for what
// the layer does not know (a chart).
//
//   rpt::TQuickRep report;
//   report.PageHeader.Height = 30;
//   report.PageHeader.AddLabel({0, 0, 80, 6}, "Firma");
//   report.Detail.Height = 6;
//   report.Detail.AddDBText({0, 0, 40, 6}, "SkalaID");
//   report.DataSet = &samples;
//   report.ExportToPdf("/tmp/list.pdf");
//
// Texts are 8-bit (Windows-1252), as the datasets hold them.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QWidget;

namespace db {
class TDataSet;
}

namespace rpt {

// A report that could not be written; the message says why.
RTL_DECLARE_EXCEPTION(EReportError, rtl::Exception);

enum class TQRItemKind { Label, DBText, SysData, Shape, Image, Painter };
enum class TQRSysData { PageNumber, Date, Time, DateTime };

struct TQRFont {
    std::string Family = "Sans Serif";
    double PointSize = 10;
    bool Bold = false;
    bool Italic = false;
};

struct TQRItem {
    TQRItemKind Kind = TQRItemKind::Label;
    // The name the report's code finds the item by ("QRLabel12"); may be empty.
    std::string Name;
    // Millimetres from the band's top left corner.
    QRectF Bounds;
    bool Enabled = true;
    // Label: the text; SysData: a text put before the value ("Seite: ").
    std::string Text;
    // DBText: the field of the report's dataset (or of DataSet when set).
    std::string FieldName;
    db::TDataSet* DataSet = nullptr;
    TQRSysData Data = TQRSysData::PageNumber;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
    TQRFont Font;
    QColor FontColor = Qt::black;
    // Shape: the frame's pen width in millimetres (0: none) and its filling
    // (invalid: none).
    double PenWidth = 0.3;
    QColor Brush;
    QImage Picture;
    // Image: fitted into the box (keeping its proportions), or drawn at its
    // own size (a screen pixel a 96th of an inch) from the box's top left
    // corner and cut at the box.
    bool Stretch = true;
    // Painter: draws into the item's rectangle (device units).
    std::function<void(QPainter& painter, const QRectF& rect)> Paint;
};

class TQuickRep;

class TQRBand {
  public:
    double Height = 0;  // millimetres
    bool Enabled = true;
    std::vector<TQRItem> Items;
    // Runs before the band is printed; setting print to false leaves it out
    // this time (it then takes no room).
    std::function<void(TQRBand& band, bool& print)> BeforePrint;

    TQRItem& AddLabel(const QRectF& bounds, std::string text);
    TQRItem& AddDBText(const QRectF& bounds, std::string field_name);
    TQRItem& AddSysData(const QRectF& bounds, TQRSysData data, std::string prefix = {});
    TQRItem& AddShape(const QRectF& bounds);
    TQRItem& AddImage(const QRectF& bounds, QImage picture);
    TQRItem& AddPainter(const QRectF& bounds, std::function<void(QPainter&, const QRectF&)> paint);
    // The first item of the band showing this text or field (nullptr when
    // none), to be changed before printing.
    TQRItem* FindItem(std::string_view text_or_field);
    // The item of that name; nullptr when the band has none.
    TQRItem* ItemNamed(std::string_view name);
};

class TQuickRep {
  public:
    TQuickRep();

    TQRBand PageHeader;
    TQRBand Title;
    TQRBand ColumnHeader;
    TQRBand Detail;
    TQRBand PageFooter;

    // The rows of the detail band; nullptr prints it once.
    db::TDataSet* DataSet = nullptr;
    // The window title of the preview and the PDF's title.
    std::string ReportTitle;
    // A4 portrait with these margins (millimetres).
    double LeftMargin = 15;
    double TopMargin = 12;
    double RightMargin = 12;
    double BottomMargin = 12;

    // Runs once before every printing (a preview prints once per redraw).
    std::function<void()> BeforePrint;
    // The time the report's date items and its PDF's creation date show;
    // the system clock when none is given. Borrowed.
    rtl::Clock* ReportClock = nullptr;

    // Lays the report out on a device whose page layout it sets itself.
    // Answers the number of pages. The dataset is walked with its controls
    // off from its first record and left after its last.
    int Print(QPagedPaintDevice& device);
    // Writes the report as a PDF file, replacing one that was there only
    // when the new one is complete. Raises EReportError when it cannot.
    int ExportToPdf(const std::string& path);
    // Shows the report in a modal preview from which it can be printed.
    void PreviewModal(QWidget* parent = nullptr);

    // The item of that name in any band; raises EReportError when there is
    // none (a report's code names only items it made).
    TQRItem& Item(std::string_view name);

    // The page being printed (from 1).
    int PageNumber() const { return page_number_; }
    // Usable page width in millimetres.
    double PageWidth() const;

    // Replaces the preview dialog for the whole program (tests record or
    // write the report instead of showing a dialog); unset, the platform's
    // print preview is shown.
    static std::function<void(TQuickRep& report, QWidget* parent)>& PreviewHandler();

  private:
    int page_number_ = 0;
};

}  // namespace rpt
