#pragma once
// TscExcelExport: the export component that writes the visible fields of a
// dataset into a new workbook and saves it under a given name. It stands
// where the station once drove Excel itself; here the workbook is built with
// libxlsxwriter (workbook.h), and "visible" is left to the caller, who may
// open the saved file.
//
//   export.ResetToDefaults();
//   export.WorksheetName = "Statistik";
//   export.SetDataSet(&readings);
//   export.ExportDataset();        // every row, visible fields in field order
//   export.SaveAs("/data/A_1_3.XLS");
//   export.Disconnect();
//
// Cells by field type: numbers (with the field's display format where Excel
// reads it the same), dates and times as Excel dates (in the format of the
// locale's short date and long time), truth values, texts (lookup results
// included); an empty field stays an empty cell; binary fields stay empty.

#include <string>
#include <string_view>

#include "platform/excel/workbook.h"

namespace db {
class TDataSet;
class TField;
}  // namespace db

namespace xls {

// Excel's number format for a date/time format of the platform (d, m, y,
// h, n, s, "/" and ":" for the separators, AMPM).
std::string ExcelDateTimeFormat(std::string_view format, char date_separator, char time_separator);

// The cell of the field's value in the current record, and the number format
// of its column.
TCell CellOf(const db::TField& field);
std::string NumberFormatOf(const db::TField& field);

class TscExcelExport {
  public:
    // The designed settings: titles in row 1, data from row 2, column 1, titles shown,
    // not visible.
    void ResetToDefaults();

    db::TDataSet* DataSet() const { return dataset_; }
    void SetDataSet(db::TDataSet* dataset) { dataset_ = dataset; }

    std::string WorksheetName;
    int TitleRow = 1;
    int FirstDataRow = 2;
    int FirstColumn = 1;
    bool ShowTitles = true;
    // The saved workbook is to be shown to the user (the caller opens it).
    bool Visible = false;

    // Reads every row of the dataset into a new workbook: the titles are the
    // visible fields' display labels. The dataset is walked with its display
    // controls off and left on the record it was on. Raises EExcelError
    // without a dataset.
    void ExportDataset();
    // Saves the workbook (WriteWorkbook); raises EExcelError when nothing was
    // exported or the file cannot be written. The workbook is dated by the
    // clock.
    void SaveAs(const std::string& path, rtl::Clock& clock = rtl::SystemClock::Instance());
    // Drops the workbook.
    void Disconnect();
    bool Connected() const { return connected_; }
    // The workbook read by ExportDataset.
    const TSheet& Sheet() const { return sheet_; }

  private:
    db::TDataSet* dataset_ = nullptr;
    TSheet sheet_;
    bool connected_ = false;
};

}  // namespace xls
