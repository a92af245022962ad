#pragma once
// A workbook of one sheet, written with libxlsxwriter: column titles in one
// row, the data rows below them, each cell a number (with the column's number
// format), a truth value or a text.
//
// A workbook is never written in place: it is built in a new file of its own
// beside the chosen name and renamed over it only once libxlsxwriter has
// closed it completely, so a failed write leaves the chosen name as it was
// (a file that stood there before stays whole, none is left half-written).
//
// Texts are 8-bit (Windows-1252), as the datasets hold them; the file holds
// UTF-8. Paths are file-system paths (UTF-8).

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

namespace xls {

// A workbook that could not be built or stored; the message says why.
RTL_DECLARE_EXCEPTION(EExcelError, rtl::Exception);

// One cell: empty, a number, a truth value or a text.
using TCell = std::variant<std::monostate, double, bool, std::string>;

struct TSheetColumn {
    std::string Title;
    // Excel's number format code of the column's numbers ("0.00",
    // "dd.mm.yyyy"); empty is Excel's General.
    std::string NumberFormat;
};

struct TSheet {
    std::string Name;
    // Rows and columns count from 1, as Excel shows them.
    int TitleRow = 1;
    int FirstDataRow = 2;
    int FirstColumn = 1;
    bool ShowTitles = true;
    std::vector<TSheetColumn> Columns;
    // One entry per column; a shorter row leaves its last cells empty.
    std::vector<std::vector<TCell>> Rows;
};

// Excel's limits.
inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384;
inline constexpr int kMaxSheetNameLength = 31;
inline constexpr std::size_t kMaxTextLength = 32767;

// A sheet name Excel accepts: each of []:*?/\ becomes "_", a leading or
// trailing apostrophe is dropped, at most 31 characters; an empty name
// becomes "Sheet1".
std::string ValidSheetName(std::string_view name);

// Writes a new workbook holding the sheet under path (see above). Raises
// EExcelError when the sheet does not fit Excel's limits or the file cannot
// be written; path is then unchanged. The workbook's creation date is the
// clock's time.
void WriteWorkbook(const std::string& path, const TSheet& sheet,
                   rtl::Clock& clock = rtl::SystemClock::Instance());

}  // namespace xls
