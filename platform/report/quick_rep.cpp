/*
 * Lays out a band report on a paged Qt device in millimetres, then writes it as a PDF or shows it
 * in a preview. Print sets an A4 page with no device margins, opens one QPainter and hands it,
 * wrapped in PageCanvas, to the local Printer. Printer walks the dataset, decides the page breaks
 * and draws each band's items at a running vertical offset. PageCanvas adds the report margins and
 * turns millimetres into device dots. ExportToPdf renders into memory and sets the PDF's creation
 * stamp before replacing the file; PreviewModal lets Qt's preview dialog call Print on each
 * redraw.
 */
#include "platform/report/quick_rep.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/file_replace.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/window_geometry.h"

namespace rpt {

namespace {

// A4 portrait in millimetres; PageWidth and the body height used for page breaks are both these
// minus the margins.
constexpr double kA4Width = 210.0;
constexpr double kA4Height = 297.0;

// Report texts are 8-bit code-page strings and reach Qt through UTF-8, so a byte such as 0xE9
// shows as é instead of being misread as broken UTF-8.
QString Text(std::string_view ansi) {
    return QString::fromStdString(rtl::AnsiToUtf8(ansi));
}

// Millimetres to device units, and the page's drawing.
class PageCanvas {
  public:
    PageCanvas(QPagedPaintDevice& device, QPainter& painter, double left, double top)
        : device_(device), painter_(painter), left_(left), top_(top) {
        // Density per millimetre from the device's logical DPI; at 300 dpi that is 300 / 25.4 ≈
        // 11.81 dots per mm.
        dots_per_mm_x_ = device.logicalDpiX() / 25.4;
        dots_per_mm_y_ = device.logicalDpiY() / 25.4;
    }

    // The item's box is relative to its band, the band to the body's top, and the body to the
    // page's top left margin corner. Example at 300 dpi with margins 15/12, band_top 20 and a box
    // at (0, 2): x = 15 × 11.81 ≈ 177 dots, y = (12 + 20 + 2) × 11.81 ≈ 402 dots.
    QRectF ToDevice(const QRectF& mm, double band_top) const {
        return QRectF((left_ + mm.left()) * dots_per_mm_x_,
                      (top_ + band_top + mm.top()) * dots_per_mm_y_, mm.width() * dots_per_mm_x_,
                      mm.height() * dots_per_mm_y_);
    }
    // Only the horizontal density; pen widths and unstretched pictures use it for both directions.
    double DotsPerMm() const { return dots_per_mm_x_; }
    QPainter& Painter() { return painter_; }
    QPagedPaintDevice& Device() { return device_; }

  private:
    QPagedPaintDevice& device_;
    QPainter& painter_;
    double left_;
    double top_;
    double dots_per_mm_x_;
    double dots_per_mm_y_;
};

bool IsMemo(const db::TField& field) {
    const db::TFieldType type = field.DataType();
    return type == db::TFieldType::ftMemo || type == db::TFieldType::ftFmtMemo;
}

// The item's Text is put before the value, and date and time come from the given clock. Example:
// prefix "Seite: " on page 3 gives "Seite: 3".
std::string SystemText(const TQRItem& item, int page, rtl::Clock& clock) {
    switch (item.Data) {
        case TQRSysData::PageNumber:
            return item.Text + std::to_string(page);
        case TQRSysData::Date:
            return item.Text + rtl::DateToStr(rtl::Now(clock));
        case TQRSysData::Time:
            return item.Text + rtl::TimeToStr(rtl::Now(clock));
        case TQRSysData::DateTime:
            return item.Text + rtl::DateTimeToStr(rtl::Now(clock));
    }
    // Reached only for a value outside the enumeration; then the prefix alone is printed.
    return item.Text;
}

// The PDF writer stamps its document with the system's time of day; the
// stamp is put to the report's clock, digit for digit, so that the same
// report at the same time gives the same bytes (the offsets after it stay).
void StampCreationDate(QByteArray& pdf, rtl::TDateTime now) {
    const QByteArray key = "/CreationDate (D:";
    const qsizetype at = pdf.indexOf(key);
    constexpr qsizetype kDigits = 14;  // YYYYMMDDHHMMSS
    // With no key, or with fewer than 14 bytes after it, the PDF is left untouched.
    if (at < 0 || at + key.size() + kDigits > pdf.size()) return;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    rtl::DecodeDate(now, year, month, day);
    rtl::DecodeTime(now, hour, minute, second, msec);
    char digits[32];
    // A year outside 0..9999 would make the string other than 14 characters; the stamp is then
    // left as the writer made it.
    if (std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d", year, month, day, hour,
                      minute, second) != kDigits)
        return;
    // All 14 bytes must be digits, so only a date literal in the expected form is overwritten.
    for (qsizetype i = 0; i < kDigits; ++i) {
        if (pdf[at + key.size() + i] < '0' || pdf[at + key.size() + i] > '9') return;
    }
    // Exactly 14 bytes replace 14 bytes, so the cross-reference offsets later in the file stay
    // correct.
    pdf.replace(at + key.size(), kDigits, digits, kDigits);
}

}  // namespace

// ---- Bands -------------------------------------------------------------------------------------

TQRItem& TQRBand::AddLabel(const QRectF& bounds, std::string text) {
    // Like every Add method here, this returns a reference into Items, which becomes invalid once
    // another item added to the same band makes the vector grow.
    TQRItem& item = Items.emplace_back();
    item.Kind = TQRItemKind::Label;
    item.Bounds = bounds;
    item.Text = std::move(text);
    return item;
}

// The item gets no DataSet of its own, so at print time it reads from the report's dataset.
TQRItem& TQRBand::AddDBText(const QRectF& bounds, std::string field_name) {
    TQRItem& item = Items.emplace_back();
    item.Kind = TQRItemKind::DBText;
    item.Bounds = bounds;
    item.FieldName = std::move(field_name);
    return item;
}

TQRItem& TQRBand::AddSysData(const QRectF& bounds, TQRSysData data, std::string prefix) {
    TQRItem& item = Items.emplace_back();
    item.Kind = TQRItemKind::SysData;
    item.Bounds = bounds;
    item.Data = data;
    item.Text = std::move(prefix);
    return item;
}

TQRItem& TQRBand::AddShape(const QRectF& bounds) {
    TQRItem& item = Items.emplace_back();
    item.Kind = TQRItemKind::Shape;
    item.Bounds = bounds;
    return item;
}

TQRItem& TQRBand::AddImage(const QRectF& bounds, QImage picture) {
    TQRItem& item = Items.emplace_back();
    item.Kind = TQRItemKind::Image;
    item.Bounds = bounds;
    item.Picture = std::move(picture);
    return item;
}

TQRItem& TQRBand::AddPainter(const QRectF& bounds,
                             std::function<void(QPainter&, const QRectF&)> paint) {
    TQRItem& item = Items.emplace_back();
    item.Kind = TQRItemKind::Painter;
    item.Bounds = bounds;
    item.Paint = std::move(paint);
    return item;
}

// A DBText item matches by its field name and any other kind by its Text, so items without text
// (shapes, pictures, painters) match an empty argument.
TQRItem* TQRBand::FindItem(std::string_view text_or_field) {
    for (TQRItem& item : Items) {
        if ((item.Kind == TQRItemKind::DBText ? item.FieldName : item.Text) == text_or_field)
            return &item;
    }
    return nullptr;
}

// An empty name matches nothing, even though unnamed items have an empty Name.
TQRItem* TQRBand::ItemNamed(std::string_view name) {
    for (TQRItem& item : Items) {
        if (!name.empty() && item.Name == name) return &item;
    }
    return nullptr;
}

// ---- Report ------------------------------------------------------------------------------------

TQuickRep::TQuickRep() = default;

// Bands are searched in this order, and the first item of that name wins when several bands use
// it.
TQRItem& TQuickRep::Item(std::string_view name) {
    for (TQRBand* band : {&PageHeader, &Title, &ColumnHeader, &Detail, &PageFooter}) {
        if (TQRItem* item = band->ItemNamed(name)) return *item;
    }
    throw EReportError("The report has no item \"" + std::string(name) + "\".");
}

// With the default margins: 210 − 15 − 12 = 183 mm.
double TQuickRep::PageWidth() const {
    return kA4Width - LeftMargin - RightMargin;
}

// One function-local handler shared by every report in the process; it stays empty until a caller
// assigns it.
std::function<void(TQuickRep&, QWidget*)>& TQuickRep::PreviewHandler() {
    static std::function<void(TQuickRep&, QWidget*)> handler;
    return handler;
}

namespace {

// Holds the state of one printing: the page counter, y_ in millimetres from the body's top, and
// the number of detail bands on the current page. Print makes a new one for each call.
class Printer {
  public:
    Printer(TQuickRep& report, PageCanvas& canvas, double body_height)
        : report_(report), canvas_(canvas), body_height_(body_height) {}

    // The first page is started before any record is read, and the last page gets its footer after
    // the last record. Returns the page count.
    int Run(const std::function<void(int)>& set_page) {
        set_page_ = set_page;
        StartPage(true);
        db::TDataSet* data = report_.DataSet;
        if (data == nullptr) {
            PrintBand(report_.Detail, true);
        } else {
            // The guard re-enables the controls even when a band callback or a drawing step
            // throws.
            data->DisableControls();
            auto enable = rtl::OnExit([data] { data->EnableControls(); });
            for (data->First(); !data->Eof(); data->Next()) PrintBand(report_.Detail, true);
        }
        EndPage();
        return page_;
    }

  private:
    // BeforePrint runs each time a band is considered, so a page header's callback runs once per
    // page; it starts from print = true.
    static bool Wanted(TQRBand& band) {
        if (!band.Enabled) return false;
        bool print = true;
        if (band.BeforePrint) band.BeforePrint(band, print);
        return print;
    }

    // The room kept for the footer depends on Enabled alone, not on what its BeforePrint answers.
    double FooterHeight() const {
        return report_.PageFooter.Enabled ? report_.PageFooter.Height : 0;
    }

    // The page counter is raised and reported before the headers are drawn, so a header's page
    // number item and its callback both see the new page.
    void StartPage(bool first) {
        ++page_;
        set_page_(page_);
        // The device already stands on its first page when painting begins, so only later pages
        // need newPage.
        if (!first) canvas_.Device().newPage();
        y_ = 0;
        if (Wanted(report_.PageHeader)) Draw(report_.PageHeader);
        if (first && Wanted(report_.Title)) Draw(report_.Title);
        if (Wanted(report_.ColumnHeader)) Draw(report_.ColumnHeader);
    }

    void EndPage() {
        if (!Wanted(report_.PageFooter)) return;
        // The footer is anchored to the foot of the body, not placed after the last band. Example:
        // 297 − 12 − 12 = 273 mm of body and a 10 mm footer give y_ = 263.
        y_ = body_height_ - report_.PageFooter.Height;
        Draw(report_.PageFooter);
    }

    void PrintBand(TQRBand& band, bool detail) {
        if (!Wanted(band)) return;
        // A band that does not fit goes to a new page, unless the page holds
        // nothing of the body yet (a band taller than a page is cut).
        if (detail && details_on_page_ > 0 && y_ + band.Height > body_height_ - FooterHeight()) {
            // Example: body 273 mm, footer 10 mm, y_ at 260 and a 6 mm band give 266 > 263, so the
            // page is closed and the band goes below the next page's headers.
            EndPage();
            StartPage(false);
            details_on_page_ = 0;
        }
        Draw(band);
        if (detail) ++details_on_page_;
    }

    // Each item is placed at the band's current y_; afterwards y_ moves down by the band's Height,
    // whatever its items cover.
    void Draw(TQRBand& band) {
        QPainter& painter = canvas_.Painter();
        for (const TQRItem& item : band.Items) {
            if (!item.Enabled) continue;
            // A disabled item is skipped, but its band still takes its full height.
            const QRectF rect = canvas_.ToDevice(item.Bounds, y_);
            switch (item.Kind) {
                case TQRItemKind::Label:
                case TQRItemKind::DBText:
                case TQRItemKind::SysData:
                    DrawText(item, rect);
                    break;
                case TQRItemKind::Shape: {
                    painter.save();
                    QPen pen(Qt::black);
                    if (item.PenWidth > 0) {
                        // Example: at 11.81 dots per mm, the default 0.3 mm pen becomes about 3.5
                        // dots.
                        pen.setWidthF(item.PenWidth * canvas_.DotsPerMm());
                        painter.setPen(pen);
                    } else {
                        painter.setPen(Qt::NoPen);
                    }
                    // An invalid colour gives an empty brush, so the rectangle is framed only.
                    painter.setBrush(item.Brush.isValid() ? QBrush(item.Brush) : QBrush());
                    painter.drawRect(rect);
                    painter.restore();
                    break;
                }
                case TQRItemKind::Image:
                    if (!item.Picture.isNull()) DrawPicture(item, rect);
                    break;
                case TQRItemKind::Painter:
                    if (item.Paint) {
                        // save and restore keep the hook's changes to pen, brush or transform away
                        // from later items.
                        painter.save();
                        item.Paint(painter, rect);
                        painter.restore();
                    }
                    break;
            }
        }
        y_ += band.Height;
    }

    void DrawPicture(const TQRItem& item, const QRectF& rect) {
        QPainter& painter = canvas_.Painter();
        // The picture is scaled to the box, keeping its proportions, and placed at the top left,
        // so room may stay empty on the right or at the bottom.
        if (item.Stretch) {
            const QImage scaled = item.Picture.scaled(rect.size().toSize(), Qt::KeepAspectRatio,
                                                      Qt::SmoothTransformation);
            painter.drawImage(rect.topLeft(), scaled);
            return;
        }
        constexpr double kScreenDotsPerMm = 96 / 25.4;
        // Example at 300 dpi: 11.81 / 3.78 ≈ 3.125 dots per screen pixel, so a picture 96 pixels
        // wide prints 300 dots, one inch.
        const double scale = canvas_.DotsPerMm() / kScreenDotsPerMm;
        const QSizeF own(item.Picture.width() * scale, item.Picture.height() * scale);
        painter.save();
        painter.setClipRect(rect);
        painter.drawImage(QRectF(rect.topLeft(), own), item.Picture);
        painter.restore();
    }

    void DrawText(const TQRItem& item, const QRectF& rect) {
        // Texts print on a single line; only the memo branch below replaces these flags with word
        // wrap.
        int flags = static_cast<int>(item.Alignment) | Qt::TextSingleLine;
        std::string text;
        if (item.Kind == TQRItemKind::Label) {
            text = item.Text;
        } else if (item.Kind == TQRItemKind::SysData) {
            text = SystemText(item, page_,
                              report_.ReportClock != nullptr ? *report_.ReportClock
                                                             : rtl::SystemClock::Instance());
        } else {
            // The item's own dataset takes precedence over the report's.
            db::TDataSet* data = item.DataSet != nullptr ? item.DataSet : report_.DataSet;
            db::TField* field = data != nullptr ? data->FindField(item.FieldName) : nullptr;
            // With no dataset, no such field or an inactive dataset, the text stays empty and the
            // item prints nothing.
            if (field != nullptr && data->Active()) {
                // A memo prints its text, over as many lines as its box holds.
                if (IsMemo(*field)) {
                    text = field->AsString();
                    flags = static_cast<int>(item.Alignment) | Qt::TextWordWrap;
                } else {
                    text = field->DisplayText();
                }
            }
        }
        QPainter& painter = canvas_.Painter();
        painter.save();
        // Font and colour are set inside save/restore, so they do not carry over to the next item.
        QFont font(QString::fromStdString(item.Font.Family));
        font.setPointSizeF(item.Font.PointSize);
        font.setBold(item.Font.Bold);
        font.setItalic(item.Font.Italic);
        // No ligatures: a PDF that holds "ﬂ" for "fl" cannot be searched
        // or read back for the words it shows.
        font.setStyleStrategy(QFont::PreferNoShaping);
        painter.setFont(font);
        painter.setPen(item.FontColor);
        painter.drawText(rect, flags, Text(text));
        painter.restore();
    }

    TQuickRep& report_;
    PageCanvas& canvas_;
    double body_height_;
    std::function<void(int)> set_page_;
    int page_ = 0;
    int details_on_page_ = 0;
    double y_ = 0;
};

}  // namespace

int TQuickRep::Print(QPagedPaintDevice& device) {
    // With zero device margins, PageCanvas places everything from the paper's corner using the
    // report's own margins.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    // Runs before the painter opens the device, once per call; a preview calls Print again on
    // every redraw.
    if (BeforePrint) BeforePrint();
    QPainter painter;
    if (!painter.begin(&device)) throw EReportError("The report cannot be drawn on this device.");
    auto end = rtl::OnExit([&painter] { painter.end(); });
    PageCanvas canvas(device, painter, LeftMargin, TopMargin);
    Printer printer(*this, canvas, kA4Height - TopMargin - BottomMargin);
    // PageNumber() is reset here and follows the Printer's page counter while it runs; afterwards
    // it holds the last page.
    page_number_ = 0;
    return printer.Run([this](int page) { page_number_ = page; });
}

int TQuickRep::ExportToPdf(const std::string& path) {
    // The report is drawn whole before it replaces the file under the name:
    // a failure while drawing or writing leaves the old file as it was.
    QByteArray pdf;
    int pages = 0;
    {
        // The writer and the buffer live only inside this block, so both are gone before the bytes
        // are stamped and written.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle(Text(ReportTitle));
        writer.setCreator(QStringLiteral("Torvane"));
        // At 300 dpi each millimetre is about 11.81 dots, the scale used for every item and pen.
        writer.setResolution(300);
        pages = Print(writer);
    }
    // This is the same clock the date items use, so they and the PDF stamp agree.
    StampCreationDate(
        pdf, rtl::Now(ReportClock != nullptr ? *ReportClock : rtl::SystemClock::Instance()));
    // TryReplaceFileContents returns 0 on success or an errno value, which strerror turns into
    // text.
    if (const int error =
            rtl::TryReplaceFileContents(path, std::string_view(pdf.constData(), pdf.size()));
        error != 0)
        throw EReportError("Cannot write the report \"" + path + "\". " + std::strerror(error));
    return pages;
}

void TQuickRep::PreviewModal(QWidget* parent) {
    // A handler set for the whole program takes over fully; no printer or dialog is made.
    if (PreviewHandler()) {
        PreviewHandler()(*this, parent);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(Text(ReportTitle));
    // The preview belongs to the window that asked for it and shows above
    // the windows that stay on top.
    QPrintPreviewDialog dialog(&printer, ui::DialogOwner(parent));
    dialog.setWindowTitle(Text(ReportTitle));
    ui::KeepDialogInFront(dialog);
    // A failure while drawing must not reach the dialog's event loop: the
    // preview closes and the failure goes to the caller.
    std::exception_ptr failure;
    // The dialog emits paintRequested whenever it needs the pages again, so Print may run several
    // times during one exec.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this, &dialog, &failure](QPrinter* target) {
                         try {
                             Print(*target);
                         } catch (...) {
                             // Only the first failure is kept; a later redraw that fails again
                             // does not overwrite it.
                             if (!failure) failure = std::current_exception();
                             // Queued, so the dialog closes after this slot has returned to the
                             // event loop rather than inside its own paint request.
                             QMetaObject::invokeMethod(&dialog, &QDialog::reject,
                                                       Qt::QueuedConnection);
                         }
                     });
    dialog.exec();
    // The dialog has closed by now, so the failure reaches the caller as if Print had been called
    // directly.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace rpt
