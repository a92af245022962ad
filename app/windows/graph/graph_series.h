#pragma once
// The 44 series of the graph window's chart DBChart1, in the chart's order
// (the index is what index-based loops and the protocol's copy use), with
// their kinds, colours, titles and the tables they read.

#include <string>

namespace chart {
class TChart;
}

namespace app {

class TDM;

inline constexpr int kGraphSeriesCount = 44;

// Series by their index in the chart.
enum GraphSeries : int {
    kSeriesForward = 0,        // Series1: werte Tiefe/Haerte, "vor"
    kSeriesLowerTol = 1,       // Series2
    kSeriesUpperTol = 2,       // Series3
    kSeriesLimitCurveLow = 6,  // Series8: TolWerte UntenX/UntenY
    kSeriesLimitCurveUp = 7,   // Series7: TolWerte ObenX/ObenY
    kSeriesReturn = 8,         // Series9: werte Tiefe2/Haerte2, "zurück"
    kSeriesSwitchBars = 9,     // Series10: werte2 Tiefe/Haerte
    kSeriesThird = 10,         // Series11: werte Tiefe/Tiefe2, top axis, "y3"
    kSeriesHistogram = 27,     // Series28
    kSeriesMean = 28,          // Series29
    kSeriesReadingsDots = 29,  // Series30: WerteStat, X chosen by BChangeXF
    kSeriesReadings = 35,      // Series36: WerteStat LaufendeNr/Haerte
    kSeriesBreakFirst = 36,    // Series37 .. Series42
    kSeriesBreakLast = 41,
    kSeriesLimitLine = 42,  // Series43: frame row 27
};

// Adds the series to an empty chart with their look.
void CreateGraphSeries(chart::TChart& chart);
// Binds the data-bound series to the data module's tables (none without one).
void BindGraphSeries(chart::TChart& chart, TDM* dm);

}  // namespace app
