/*
 * Helpers for a series' readings: the range filter text, bulk deletion, renumbering, the export
 * workbook name and visible columns, a tab-separated export line, the limit colour of a reading
 * and the editor window size kept between uses. Each works on the datasets it is given and has no
 * state of its own.
 */
#include "app/testplans/readings/series_readings.h"

#include <algorithm>
#include <vector>

#include "app/base/state/helpers.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/scope_guard.h"

namespace app {

// The bounds are inserted unquoted, exactly as given. For example, from "5" with an empty to gives
// "(LaufendeNr >= 5) and MainID >= 0".
std::string RangeFilterText(std::string_view from, std::string_view to) {
    std::string filter;
    if (!from.empty()) filter += "(LaufendeNr >= " + std::string(from) + ") and ";
    if (!to.empty()) filter += "(LaufendeNr <= " + std::string(to) + ") and ";
    return filter + "MainID >= 0";
}

int DeleteShownRows(db::TDataSet& dataset) {
    int deleted = 0;
    dataset.First();
    // Deleting the current row always until the dataset shows none removes every row that passes
    // the current filter and returns their count.
    while (!dataset.IsEmpty()) {
        dataset.Delete();
        ++deleted;
    }
    return deleted;
}

void NumberReadings(db::TDataSet& readings) {
    readings.DisableControls();
    auto enable = rtl::OnExit([&readings] { readings.EnableControls(); });
    std::vector<db::TBookmark> rows;
    // Bookmarks are taken before any number changes, so each row is numbered once even if a new
    // number moves it in the shown order.
    for (readings.First(); !readings.Eof(); readings.Next()) rows.push_back(readings.GetBookmark());
    int number = 0;
    for (const db::TBookmark& row : rows) {
        readings.GotoBookmark(row);
        readings.Edit();
        readings.FieldByName("LaufendeNr")->SetAsInteger(++number);
        readings.Post();
    }
    // After the refresh the dataset is back on its first row.
    readings.Refresh();
    readings.First();
}

void NumberSeries(db::TDataSet& series) {
    int number = 0;
    for (series.First(); !series.Eof(); series.Next()) {
        series.Edit();
        series.FieldByName("MessungNr")->SetAsInteger(++number);
        series.Post();
    }
}

std::string ReadingsWorkbookName(std::string_view sample_id, std::string_view series_number) {
    std::string number;
    for (char c : series_number) {
        if (c != ' ') number += c;
    }
    // Spaces are dropped from the series number only. For example, "S7" with " 12 " gives
    // CleanFileName("S7_12") + ".XLS".
    return CleanFileName(std::string(sample_id) + "_" + number) + ".XLS";
}

void ShowReadingsForExport(db::TDataSet& readings) {
    // Every field is hidden first; FindField then skips any of the listed names the dataset does
    // not have.
    for (int i = 0; i < readings.FieldCount(); ++i) readings.Fields()[i]->SetVisible(false);
    for (const char* name : {"LaufendeNr", "Haerte", "Datum", "Zeit", "LookupPruefer", "Urteil"}) {
        if (db::TField* field = readings.FindField(name)) field->SetVisible(true);
    }
}

void WriteReadingsLine(std::ostream& out, const SampleExportTables& tables) {
    const int x_decimals = tables.MessArt.FieldByName("LookScalXDec")->AsInteger();
    const int y_decimals = tables.MessArt.FieldByName("LookScalY1Dec")->AsInteger();
    auto fixed = [](const db::TField& field, int decimals) {
        return rtl::FloatToStrFAsShown(field.AsFloat(), rtl::TFloatFormat::ffFixed, 10, decimals);
    };
    // One line holds the scale id, date and time, then the readings of each StatMat row in turn,
    // tab-separated and formatted with the plan's X and Y decimals.
    out << tables.skalen.FieldByName("SkalaID")->AsString() << '\t'
        << tables.StatMat.FieldByName("Datum")->AsString() << '\t'
        << tables.StatMat.FieldByName("Zeit")->AsString() << '\t';
    db::TDataSet& readings = tables.WerteStat;
    for (tables.StatMat.First(); !tables.StatMat.Eof(); tables.StatMat.Next()) {
        for (readings.First(); !readings.Eof(); readings.Next()) {
            // Tiefe is written only for readings numbered past 21, each time just before that
            // reading's Haerte.
            if (readings.FieldByName("LaufendeNr")->AsInteger() > 21)
                out << fixed(*readings.FieldByName("Tiefe"), x_decimals) << '\t';
            out << fixed(*readings.FieldByName("Haerte"), y_decimals) << '\t';
        }
    }
    out << "\r\n";
    // StatMat is left on its first row, while the readings stay wherever the loop ended.
    tables.StatMat.First();
}

ReadingColour ColourOfReading(double haerte, double max_l, double max_u) {
    // Both tests are made, the upper one last: with crossed limits it wins.
    if (haerte > max_u) return ReadingColour::AboveLimit;
    if (haerte < max_l) return ReadingColour::BelowLimit;
    return ReadingColour::Plain;
}

EditorSize KeptEditorSize(int width, int height, int room_height) {
    // A width outside 540 to 550 becomes 550, and the height must reach at least 600 or the room,
    // whichever is smaller. For example, width 800, height 400 and room 500 give {550, 500}.
    const int least = std::min(600, room_height);
    return {width < 540 || width > 550 ? 550 : width, height < least ? least : height};
}

}  // namespace app
