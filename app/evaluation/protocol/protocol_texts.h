#pragma once
// What the one-series protocol computes before it prints, apart from any
// window: the heading of the reading column, the footer text, the customer
// address lines, the labels of the statistics list, and how the reading
// lines fall on the pages (the bands' heights on an A4 page).

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/language/dictionary_entries.h"

namespace app {

// The heading over the readings: the plan's TextGraphY, a blank and the
// bracketed unit when the text compares (byte by byte) greater than a single
// blank; otherwise the bracketed unit alone (an empty text or one blank).
std::string ProtocolReadingHeading(std::string_view text_graph_y,
                                   std::string_view unit_in_brackets);

// The page footer's right text: the firm's name, " * ", the program's title.
std::string ProtocolFooterText(std::string_view firm_name, std::string_view application_title);

// The customer address under the customer's name: its text line, street
// and town, and nothing at all when the sample names no customer.
struct CustomerAddress {
    std::string Textzeile;
    std::string Strasse;
    std::string Ort;
};
std::vector<std::string> ProtocolCustomerLines(std::string_view customer_name,
                                               const CustomerAddress& address);

// One line of the statistics list: the StatAll field, the interface text
// that labels it, and whether a "%" follows the value.
struct ProtocolStatisticsLine {
    const char* Field;
    int UiTextEntry;
    bool Percent;
};
inline constexpr std::array<ProtocolStatisticsLine, 12> kProtocolStatisticsLines = {{
    {"Anzahl", text::kCount, false},
    {"Min", text::kMin, false},
    {"Max", text::kMax, false},
    {"Gut", text::kGood, true},
    {"Schlecht", text::kBad, true},
    {"Range", text::kRange, false},
    {"Mittelwert", text::kMean, false},
    {"StAbweichung", text::kStdDeviation, false},
    {"Varianz", text::kVariance, false},
    {"VarKoef", text::kCoeffVariation, false},
    {"CPK", text::kCpk, false},
    {"CM", text::kCm, false},
}};

// The page and its bands, in millimetres.
struct ProtocolLayout {
    static constexpr double PageHeight = 297;
    static constexpr double TopMargin = 10;
    static constexpr double BottomMargin = 19;
    static constexpr double LeftMargin = 25;
    static constexpr double RightMargin = 10;
    static constexpr double PageHeader = 46.7;
    static constexpr double Title = 104.1;
    static constexpr double ColumnHeader = 4.3;
    static constexpr double Detail = 2.6;
    static constexpr double PageFooter = 4.3;
};

// How many reading lines each page of the protocol holds, for a series of
// `readings` lines, with the title band on the first page or without it.
// Every page holds at least one line; no readings still give one page.
std::vector<int> ProtocolLinesPerPage(int readings, bool with_title);

}  // namespace app
