#pragma once
// Reads a workbook back the way another program would, without
// libxlsxwriter: the file is unpacked with the unzip tool and the XML of its
// first sheet, its shared texts and its sheet names are parsed with Qt's XML
// reader. Cells are keyed by Excel's 1-based row and column.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct XlsxCell {
    enum class Kind { Number, Text, Boolean };
    Kind kind = Kind::Text;
    double number = 0;
    std::string text;  // UTF-8; the number as the file holds it for numbers
    int style = 0;     // the cell's style index (0: no number format)
};

struct XlsxSheet {
    std::vector<std::string> sheet_names;
    std::map<std::pair<int, int>, XlsxCell> cells;
    // The number format codes of the file's styles, by style index.
    std::vector<std::string> style_formats;

    const XlsxCell* At(int row, int column) const;
    int LastRow() const;
    // The number format code of a cell's style ("" for General).
    std::string FormatOf(const XlsxCell& cell) const;
};

// Raises std::runtime_error when the file cannot be unpacked or parsed.
XlsxSheet ReadFirstSheet(const std::string& path);

// "A1" style reference: row and column from 1.
std::pair<int, int> CellReference(const std::string& reference);

// The workbook as openpyxl (Debian's python3-openpyxl) reads it: a reader of
// spreadsheets that shares nothing with the program's writer nor with the
// reader above, and refuses a number it cannot read (a "50,345") as Excel
// and LibreOffice misread it.
struct ReadBackCell {
    enum class Kind { Number, Text, Boolean, DateTime, Time, Date };
    Kind kind = Kind::Text;
    double number = 0;
    // Texts; dates and times in ISO form ("2025-03-14T09:26:53").
    std::string text;
    std::string format;
};

struct ReadBackWorkbook {
    std::vector<std::string> sheet_names;
    // The first sheet's cells, by 1-based row and column.
    std::map<std::pair<int, int>, ReadBackCell> cells;
    // Column widths by column letter, where the sheet sets one.
    std::map<std::string, double> widths;

    const ReadBackCell* At(int row, int column) const;
};

// Raises std::runtime_error with the reader's complaint when it cannot read
// the file.
ReadBackWorkbook ReadWithOpenpyxl(const std::string& path);

}  // namespace testing_support
