/*
 * Copies the visible fields of a dataset into an in-memory sheet and writes that sheet as an Excel
 * workbook. ExportDataset reads each record into a row of TCell values through CellOf. It gives
 * each column a number format through NumberFormatOf, which turns the platform's date and time
 * patterns into Excel's with ExcelDateTimeFormat. The finished sheet stays in the exporter until
 * SaveAs writes it or Disconnect drops it, so SaveAs needs a successful ExportDataset first.
 */
#include "platform/excel/excel_export.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/date_time_fields.h"
#include "platform/dataset/field.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/scope_guard.h"

namespace xls {

namespace {

using db::TFieldType;

bool IsNumber(TFieldType type) {
    switch (type) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftAutoInc:
        case TFieldType::ftLargeint:
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
        case TFieldType::ftFMTBcd:
            return true;
        default:
            return false;
    }
}

bool IsDateTime(TFieldType type) {
    return type == TFieldType::ftDate || type == TFieldType::ftTime ||
           type == TFieldType::ftDateTime || type == TFieldType::ftTimeStamp;
}

bool IsText(TFieldType type) {
    return type == TFieldType::ftString || type == TFieldType::ftFixedChar ||
           type == TFieldType::ftWideString || type == TFieldType::ftMemo ||
           type == TFieldType::ftFmtMemo || type == TFieldType::ftGuid;
}

// Excel counts days from the same day as the platform, but it cannot show a
// day before 1900-03-01 the same way (its calendar holds a 29 February 1900).
constexpr double kFirstSharedDay = 61;

// A display format of the platform that Excel reads alike: digits,
// separators, sections, sign, per cent and exponent only.
bool ExcelReadsAlike(std::string_view format) {
    if (format.empty()) return false;
    for (char c : format) {
        // E.g. "#,##0.00" and "0.0%" pass, while "$#,##0" fails and leaves the column without a
        // format.
        if (std::string_view("0#.,;-+%Ee ").find(c) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

std::string ExcelDateTimeFormat(std::string_view format, char date_separator, char time_separator) {
    std::string excel;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (format.substr(i, 4) == "AMPM" || format.substr(i, 4) == "ampm") {
            excel += c == 'A' ? "AM/PM" : "am/pm";
            i += 3;
        } else if (c == 'n' || c == 'N') {
            // The platform's minutes n become Excel's m, so "hh:nn:ss.zzz" with ':' as the
            // separator becomes "hh:mm:ss.000".
            excel += 'm';  // minutes
        } else if (c == '/') {
            // The platform's '/' and ':' stand for the configured separators and are replaced by
            // them: "dd/mm/yyyy" with '.' gives "dd.mm.yyyy".
            excel += date_separator;
        } else if (c == ':') {
            excel += time_separator;
        } else if (c == 'z' || c == 'Z') {
            excel += '0';  // milliseconds
        } else if (c == '"' || c == '\'') {
            // A quoted literal of the platform is a quoted literal in Excel.
            const std::size_t end = format.find(c, i + 1);
            const std::size_t stop = end == std::string_view::npos ? format.size() : end;
            excel += '"';
            excel += format.substr(i + 1, stop - i - 1);
            excel += '"';
            i = stop;
        } else {
            excel += c;
        }
    }
    return excel;
}

TCell CellOf(const db::TField& field) {
    // Null values and types outside the three groups and booleans become empty cells.
    if (field.IsNull()) return std::monostate{};
    const TFieldType type = field.DataType();
    if (type == TFieldType::ftBoolean) return field.AsBoolean();
    if (IsNumber(type)) return field.AsFloat();
    if (IsDateTime(type)) {
        const double value = field.AsDateTime();
        // Time values are fractions of a day and stay numbers; a date or timestamp before day 61
        // is written as its display text instead, so 30.5 becomes text and 45000.25 stays a
        // number.
        if (type != TFieldType::ftTime && value < kFirstSharedDay) return field.DisplayText();
        return value;
    }
    if (IsText(type)) return field.AsString();
    return std::monostate{};
}

std::string NumberFormatOf(const db::TField& field) {
    const TFieldType type = field.DataType();
    if (IsNumber(type)) {
        const auto* numeric = dynamic_cast<const db::TNumericField*>(&field);
        if (numeric != nullptr && ExcelReadsAlike(numeric->DisplayFormat()))
            return numeric->DisplayFormat();
        return {};
    }
    if (!IsDateTime(type)) return {};
    // Without a format of its own, a field uses the global short date and long time settings;
    // ftDateTime and ftTimeStamp get both, joined by a blank.
    const rtl::FormatSettings& settings = rtl::GlobalFormatSettings();
    std::string format;
    if (const auto* dated = dynamic_cast<const db::TDateTimeField*>(&field);
        dated != nullptr && !dated->DisplayFormat().empty()) {
        format = dated->DisplayFormat();
    } else if (type == TFieldType::ftDate) {
        format = settings.ShortDateFormat;
    } else if (type == TFieldType::ftTime) {
        format = settings.LongTimeFormat;
    } else {
        format = settings.ShortDateFormat + " " + settings.LongTimeFormat;
    }
    return ExcelDateTimeFormat(format, settings.DateSeparator, settings.TimeSeparator);
}

void TscExcelExport::ResetToDefaults() {
    WorksheetName.clear();
    TitleRow = 1;
    FirstDataRow = 2;
    FirstColumn = 1;
    ShowTitles = true;
    Visible = false;
}

void TscExcelExport::ExportDataset() {
    if (dataset_ == nullptr) throw EExcelError("No dataset to export.");
    db::TDataSet& data = *dataset_;
    TSheet sheet;
    sheet.Name = WorksheetName;
    sheet.TitleRow = TitleRow;
    sheet.FirstDataRow = FirstDataRow;
    sheet.FirstColumn = FirstColumn;
    sheet.ShowTitles = ShowTitles;
    std::vector<db::TField*> fields;
    for (int i = 0; i < data.FieldCount(); ++i) {
        db::TField* field = data.Fields()[i];
        // Hidden fields get no column; the columns keep the fields' order and take their display
        // labels as titles.
        if (!field->Visible()) continue;
        fields.push_back(field);
        sheet.Columns.push_back({field->DisplayLabel(), NumberFormatOf(*field)});
    }
    data.DisableControls();
    auto enable = rtl::OnExit([&data] { data.EnableControls(); });
    const db::TBookmark where = data.GetBookmark();
    // The guards run in reverse order on any exit, an exception included: the cursor first goes
    // back to the saved record, then controls are enabled. An empty or no longer valid bookmark
    // leaves the cursor where the walk ended.
    auto back = rtl::OnExit([&data, &where] {
        if (!where.empty() && data.BookmarkValid(where)) data.GotoBookmark(where);
    });
    for (data.First(); !data.Eof(); data.Next()) {
        std::vector<TCell>& row = sheet.Rows.emplace_back();
        row.reserve(fields.size());
        for (const db::TField* field : fields) row.push_back(CellOf(*field));
    }
    // The new sheet replaces the previous one only after every row is read, so an exception during
    // the walk keeps the earlier export and its connected state.
    sheet_ = std::move(sheet);
    connected_ = true;
}

void TscExcelExport::SaveAs(const std::string& path, rtl::Clock& clock) {
    if (!connected_) throw EExcelError("Nothing was exported to save as \"" + path + "\".");
    WriteWorkbook(path, sheet_, clock);
}

void TscExcelExport::Disconnect() {
    sheet_ = TSheet{};
    connected_ = false;
}

}  // namespace xls
