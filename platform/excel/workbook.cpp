/*
 * Turns one TSheet into an .xlsx file with libxlsxwriter. WriteWorkbook checks the sheet against
 * Excel's limits, switches printf to C number formatting, and hands rtl::ReplaceFile a callback in
 * which a Builder creates the workbook in the new file. The Builder dates the workbook, writes
 * widths, titles and cells, and closes it, in that order. It owns the lxw_workbook until Close or
 * its destructor and keeps one format object per number format code. Every library error goes
 * through Check and Fail and is raised as EExcelError naming the chosen path.
 */
#include "platform/excel/workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>

#include "platform/rtl/c_numbers.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/file_replace.h"

namespace xls {

namespace {

// The message names the path the caller chose, never the new file being built beside it.
[[noreturn]] void Fail(const std::string& path, const std::string& why) {
    throw EExcelError("Cannot write the workbook \"" + path + "\". " + why);
}

// lxw_strerror turns the library's error code into the reason text of the message.
void Check(lxw_error error, const std::string& path) {
    if (error != LXW_NO_ERROR) Fail(path, lxw_strerror(error));
}

std::string Utf8Text(std::string_view text) {
    // The text is cut while it is still 8-bit, one byte per character, so the limit counts
    // characters and not the longer UTF-8 bytes.
    if (text.size() > kMaxTextLength) text = text.substr(0, kMaxTextLength);
    return rtl::AnsiToUtf8(text);
}

// Column width in characters from the longest text the column shows.
double ColumnWidth(const TSheet& sheet, std::size_t column) {
    // A title counts only when it is written. Example: a title "Temperatur" (10 characters) and
    // cells "12,5" and "ok" give a longest of 10, so a width of 11.
    std::size_t longest = sheet.ShowTitles ? sheet.Columns[column].Title.size() : 0;
    for (const auto& row : sheet.Rows) {
        // A row shorter than the columns has no cell here, so it adds nothing.
        if (column >= row.size()) continue;
        if (const auto* text = std::get_if<std::string>(&row[column])) {
            longest = std::max(longest, text->size());
        } else if (std::holds_alternative<double>(row[column])) {
            // A number's printed length is not known here, so it is counted as 10 characters.
            longest = std::max<std::size_t>(longest, 10);
        }
    }
    // The width is kept between 8.43 (Excel's default width) and 60. An untitled column of truth
    // values gives 0 + 1 = 1, which becomes 8.43.
    return std::clamp(static_cast<double>(longest) + 1.0, 8.43, 60.0);
}

class Builder {
  public:
    // file is the new file libxlsxwriter writes; shown_path is kept only for error messages.
    Builder(const std::string& file, const std::string& shown_path)
        : path_(shown_path), book_(workbook_new(file.c_str())) {
        if (book_ == nullptr) Fail(path_, "The workbook could not be started.");
    }
    ~Builder() {
        // A workbook given up on is closed all the same: libxlsxwriter frees
        // it only there. What it wrote goes with the file being built.
        if (book_ != nullptr) workbook_close(book_);
    }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    void Write(const TSheet& sheet) {
        // The name is made valid while it is still 8-bit, then converted, so ValidSheetName's
        // 31-character cut counts characters.
        const std::string name = rtl::AnsiToUtf8(ValidSheetName(sheet.Name));
        lxw_worksheet* worksheet = workbook_add_worksheet(book_, name.c_str());
        if (worksheet == nullptr) Fail(path_, "The sheet name \"" + name + "\" is not allowed.");
        // libxlsxwriter counts rows and columns from 0, the sheet from 1, hence the -1 here and at
        // the title and data rows.
        const auto first_column = static_cast<lxw_col_t>(sheet.FirstColumn - 1);
        for (std::size_t c = 0; c < sheet.Columns.size(); ++c) {
            const auto column = static_cast<lxw_col_t>(first_column + c);
            // The width is set even when titles are hidden.
            Check(worksheet_set_column(worksheet, column, column, ColumnWidth(sheet, c), nullptr),
                  path_);
            if (sheet.ShowTitles) {
                Check(worksheet_write_string(worksheet, static_cast<lxw_row_t>(sheet.TitleRow - 1),
                                             column, Utf8Text(sheet.Columns[c].Title).c_str(),
                                             nullptr),
                      path_);
            }
        }
        auto row_number = static_cast<lxw_row_t>(sheet.FirstDataRow - 1);
        for (const auto& row : sheet.Rows) {
            // Cells beyond the last column are not written; missing cells stay empty.
            const std::size_t cells = std::min(row.size(), sheet.Columns.size());
            for (std::size_t c = 0; c < cells; ++c) {
                WriteCell(worksheet, row_number, static_cast<lxw_col_t>(first_column + c), row[c],
                          sheet.Columns[c].NumberFormat);
            }
            // An empty row still takes its sheet row, so later rows keep their places.
            ++row_number;
        }
    }

    // Writes the file; the workbook is gone afterwards, also on failure.
    // The workbook's creation date (its document properties), from the
    // caller's clock rather than the library's own reading of the time.
    void SetCreated(rtl::TDateTime now) {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
        rtl::DecodeDate(now, year, month, day);
        rtl::DecodeTime(now, hour, minute, second, msec);
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        // -1 lets mktime decide for itself whether daylight saving time applies on that date.
        local.tm_isdst = -1;
        const std::time_t created = std::mktime(&local);
        // When mktime cannot convert the time, the properties are left unset and the workbook is
        // still written.
        if (created == static_cast<std::time_t>(-1)) return;
        lxw_doc_properties properties{};
        properties.created = created;
        Check(workbook_set_properties(book_, &properties), path_);
    }

    void Close() {
        // book_ is cleared first, so the destructor does not close the workbook a second time when
        // Check throws.
        lxw_workbook* book = std::exchange(book_, nullptr);
        Check(workbook_close(book), path_);
    }

  private:
    lxw_format* NumberFormat(const std::string& code) {
        // An empty code means Excel's General, which needs no format object.
        if (code.empty()) return nullptr;
        // One format per distinct code: a column of 10000 numbers in "0.00" shares a single
        // lxw_format.
        auto [it, added] = formats_.try_emplace(code, nullptr);
        if (added) {
            it->second = workbook_add_format(book_);
            if (it->second == nullptr) Fail(path_, "A number format could not be made.");
            format_set_num_format(it->second, code.c_str());
        }
        return it->second;
    }

    void WriteCell(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t column, const TCell& cell,
                   const std::string& number_format) {
        if (const auto* number = std::get_if<double>(&cell)) {
            // A value Excel cannot hold stays an empty cell.
            if (!std::isfinite(*number)) return;
            Check(worksheet_write_number(worksheet, row, column, *number,
                                         NumberFormat(number_format)),
                  path_);
        } else if (const auto* truth = std::get_if<bool>(&cell)) {
            Check(worksheet_write_boolean(worksheet, row, column, *truth ? 1 : 0, nullptr), path_);
        } else if (const auto* text = std::get_if<std::string>(&cell)) {
            // An empty text is left as no cell at all, like an empty variant.
            if (text->empty()) return;
            Check(worksheet_write_string(worksheet, row, column, Utf8Text(*text).c_str(), nullptr),
                  path_);
        }
    }

    std::string path_;
    lxw_workbook* book_;
    std::map<std::string, lxw_format*> formats_;
};

// The sums are taken in long long so a large FirstColumn or row count cannot overflow int.
// Example: FirstColumn 2 with 16384 columns gives 16385 > 16384 and fails.
void CheckLimits(const TSheet& sheet, const std::string& path) {
    if (sheet.TitleRow < 1 || sheet.FirstDataRow < 1 || sheet.FirstColumn < 1)
        Fail(path, "Rows and columns count from 1.");
    if (sheet.TitleRow > kMaxRows || static_cast<long long>(sheet.FirstColumn) - 1 +
                                             static_cast<long long>(sheet.Columns.size()) >
                                         kMaxColumns)
        Fail(path, "The columns do not fit on a sheet.");
    if (static_cast<long long>(sheet.FirstDataRow) - 1 + static_cast<long long>(sheet.Rows.size()) >
        kMaxRows)
        Fail(path, "The rows do not fit on a sheet.");
}

}  // namespace

std::string ValidSheetName(std::string_view name) {
    std::string valid(name);
    for (char& c : valid) {
        // strchr also matches the string's terminating '\0', so the c != '\0' test keeps a NUL
        // byte from being turned into "_".
        if (std::strchr("[]:*?/\\", c) != nullptr && c != '\0') c = '_';
    }
    while (!valid.empty() && valid.front() == '\'') valid.erase(valid.begin());
    // The cut comes before trailing apostrophes are dropped, so an apostrophe left at the end by
    // the cut goes too.
    if (valid.size() > kMaxSheetNameLength) valid.resize(kMaxSheetNameLength);
    while (!valid.empty() && valid.back() == '\'') valid.pop_back();
    // A name that was only apostrophes, or empty, becomes "Sheet1".
    return valid.empty() ? "Sheet1" : valid;
}

void WriteWorkbook(const std::string& path, const TSheet& sheet, rtl::Clock& clock) {
    // The limits are checked before any file is created, so a sheet that does not fit leaves
    // nothing on disk.
    CheckLimits(sheet, path);
    // libxlsxwriter writes its numbers (cell values, column widths) with
    // printf, which follows the process's LC_NUMERIC: under a locale with a
    // decimal comma a sheet would hold "50,345", which Excel and LibreOffice
    // read as 50.
    const rtl::ScopedCNumbers c_numbers;
    // The library writes the new file by its name; the chosen file is replaced
    // only once the workbook is complete.
    const int error = rtl::ReplaceFile(path, [&](int, const std::string& new_file) {
        // The Builder writes to new_file, while errors name path, the file the user chose.
        Builder builder(new_file, path);
        builder.SetCreated(rtl::Now(clock));
        builder.Write(sheet);
        builder.Close();
        return 0;
    });
    // ReplaceFile reports failure as an errno value, which strerror turns into the reason.
    if (error != 0) Fail(path, std::strerror(error));
}

}  // namespace xls
