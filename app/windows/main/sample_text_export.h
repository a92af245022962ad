#pragma once
// The text export of a sample: its details, then every series with its
// characteristic values and its readings, tab-separated, lines ended by
// CR LF, texts in UTF-8.
//
//   SkalaID, plan name, plan text, supplier, department, date, tester,
//   verdict, remark                      one per line
//   (empty line)
//   \tMax label\tMean label ...          the characteristics the plan selects
//   \t12.5000\t10.0000 ...               per series: its values, 4 decimals
//   (empty line)
//   Nr.: 3                               the series number, date and time
//   14.03.2025
//   09:26:53
//   1\t\t12.50\t                         per reading: number, value with the
//                                        decimals of the plan's Y scale
//
// Numbers use the decimal separator of the format settings in force.

#include <array>
#include <ostream>

namespace db {
class TDataSet;
}

namespace app {

// The characteristics in the order they are written: Max, mean, Min, Ein,
// Aus, Einx, Ausx; true where the plan selects one.
using ExportedCharacteristics = std::array<bool, 7>;

struct SampleExportSource {
    db::TDataSet& skalen;
    db::TDataSet& MessArt;
    db::TDataSet& StatMat;    // the series of the sample
    db::TDataSet& WerteStat;  // the readings of the current series
};

// Writes the export of the current sample; the first series is current
// afterwards.
void WriteSampleExport(std::ostream& out, const SampleExportSource& source,
                       const ExportedCharacteristics& selected);

}  // namespace app
