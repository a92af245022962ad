#pragma once
// What the measured-value editor computes on the readings of a series,
// without its window: the running numbers and series numbers renumbered,
// the filter of a range of running numbers, the file name of the series
// workbook and the fields it shows, the export line of all readings of a
// sample, the colour of a reading against the step's limits and the size
// the window keeps.

#include <ostream>
#include <string>
#include <string_view>

#include "app/base/state/helpers.h"

namespace db {
class TDataSet;
}

namespace app {

// The filter of the rows from..to: "(LaufendeNr >= from) and " when from is
// given, "(LaufendeNr <= to) and " when to is given, then "MainID >= 0".
std::string RangeFilterText(std::string_view from, std::string_view to);

// Deletes every row the dataset shows (its filter and master in force);
// answers how many.
int DeleteShownRows(db::TDataSet& dataset);

// NewLaufNr: the readings of the series numbered 1, 2, ... in the order they
// stand, refreshed, the first one current. Rows are taken by bookmark, so a
// row that moves in the index as it is renumbered is neither skipped nor
// numbered twice.
void NumberReadings(db::TDataSet& readings);

// CopyChargenNr: the series of the sample numbered 1, 2, ... in their order
// (MessungNr); a sample without series stays as it is.
void NumberSeries(db::TDataSet& series);

// The workbook of a series: CleanFileName(sample + "_" + series number
// without blanks) + ".XLS" ("A/1" and "3" give "A_1_3.XLS").
std::string ReadingsWorkbookName(std::string_view sample_id, std::string_view series_number);
// ExportFolderOf and ExportDirAfter: app/base/state/helpers.h.

// The fields of the readings the workbook shows, in field order: every field
// hidden, then LaufendeNr, Haerte, Datum, Zeit, LookupPruefer and Urteil
// visible (they stay so afterwards).
void ShowReadingsForExport(db::TDataSet& readings);

// The tables of the export line of all readings of a sample.
struct SampleExportTables {
    db::TDataSet& skalen;
    db::TDataSet& StatMat;
    db::TDataSet& WerteStat;
    db::TDataSet& MessArt;
};
// ExportTXTMatFuncSteps: the sample number, the current series' date and
// time, then for every series from the first every reading in order, its X
// (when its running number is past 21) and its Y in fixed form with the
// plan's decimals, each followed by a TAB; CR LF at the end. The first
// series is current afterwards.
void WriteReadingsLine(std::ostream& out, const SampleExportTables& tables);

// A reading against the current step's limits.
enum class ReadingColour { Plain, BelowLimit, AboveLimit };
ReadingColour ColourOfReading(double haerte, double max_l, double max_u);

// The window keeps a width of 540 to 550 pixels (any other becomes 550) and
// a height of at least 600, or of the room the screen has for it when that
// is less (a small or scaled screen): the window never runs off the screen.
struct EditorSize {
    int Width;
    int Height;
};
EditorSize KeptEditorSize(int width, int height, int room_height = 1 << 30);

}  // namespace app
