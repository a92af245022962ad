/*
 * Turns the plan's decimal-count texts into display formats and scale numbers, and puts the
 * formats on a fixed list of dataset fields. ComputePlanFormats parses each count, using a
 * fallback when the text is empty, maps it through DecimalsFormat and derives DezimalenX,
 * DezimalenY and FaktorY. FormatTargets picks one of two joined field lists, depending on whether
 * the second port is in use. ApplyPlanFormats walks that list in order, finds each table through
 * the caller's function and sets the format of the field's axis.
 */
#include "app/testplans/plans/display_formats.h"

#include <array>
#include <limits>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/rtl/number_text.h"

namespace app {

namespace {

using enum TAxis;

// A count that is no number lands past 4 like any other odd count.
constexpr std::uint16_t kNoCount = std::numeric_limits<std::uint16_t>::max();

// For example, "-1" gives 65535 and "x" gives kNoCount; both are past 4, so both show four
// decimals.
std::uint16_t CountOf(std::string_view text, std::uint16_t when_empty) {
    if (text.empty()) return when_empty;
    std::int32_t value = 0;
    if (!rtl::TryStrToInt(text, value)) return kNoCount;
    // Taken as an unsigned 16-bit number: -1 is 65535.
    return static_cast<std::uint16_t>(value);
}

constexpr TFormatTarget kFirst[] = {
    {"MessArtStep", "MaxL", Y1},
    {"MessArtStep", "MaxU", Y1},
    {"MessArtStep", "MidL", Y1},
    {"MessArtStep", "MidU", Y1},
    {"MessArtStep", "MinL", Y1},
    {"MessArtStep", "MinU", Y1},
    {"MessArtStep", "F4x1", Y1},
    {"MessArtStep", "F4x2", Y1},
    {"MessArtStep", "F4y1", Y1},
    {"MessArtStep", "F4y2", Y1},
    {"MessArtStep", "StartKraft", Y1},
    {"MessArtStep", "StopKraft", Y1},
    {"MessArtStep", "StopWeg", X},
    {"PPFrames", "UTOL", Y1},
    {"PPFrames", "OTOL", Y1},
    {"PPFrames", "Suchwert", Y1},
    {"MessArtStatMat", "StopWeg", X},
    {"MessArtStatMat", "StartKraft", Y1},
    {"MessArtStatMat", "StopKraft", Y1},
    {"TolWerte", "ObenY", Y1},
    {"TolWerte", "UntenY", Y1},
    {"TolWerte", "ObenX", X},
    {"TolWerte", "UntenX", X},
    {"werteSt", "Haerte", Y1},
    {"WerteStat", "Haerte", Y1},
    {"StatMat", "Range", Y1},
};

// These entries follow kFirst, so for a field named in both lists the later axis wins.
// MessArtStep.MidL is Y1 in kFirst but ends as Y2 when two ports are in use.
constexpr TFormatTarget kTwoPorts[] = {
    {"StatMat", "Max", Y1},      {"StatMat", "MaxP", X},      {"StatMat", "Mittelwert", Y2},
    {"werte", "Haerte", Y1},     {"werte", "Tiefe", X},       {"werte", "Haerte2", Y2},
    {"werte", "Tiefe2", Y2},     {"MessArt", "MaxL", Y1},     {"MessArt", "MaxU", Y1},
    {"MessArt", "MidL", Y2},     {"MessArt", "MidU", Y2},     {"MessArt", "MinL", Y2},
    {"MessArt", "MinU", Y2},     {"MessArtStep", "MaxL", Y1}, {"MessArtStep", "MaxU", Y1},
    {"MessArtStep", "MidL", Y2}, {"MessArtStep", "MidU", Y2}, {"MessArtStep", "MinL", Y2},
    {"MessArtStep", "MinU", Y2},
};

// No entry here or in the common lists uses Y2, so with one port the Y2 format is shown nowhere.
constexpr TFormatTarget kOnePort[] = {
    {"werte", "Haerte", Y1},       {"werte", "Tiefe", X},       {"werte", "Haerte2", Y1},
    {"werte", "Tiefe2", X},        {"StatMat", "Max", Y1},      {"StatMat", "MaxP", X},
    {"StatMat", "Mittelwert", Y1}, {"StatMat", "Min", Y1},      {"StatMat", "Range", Y1},
    {"MessArt", "MaxL", Y1},       {"MessArt", "MaxU", Y1},     {"MessArt", "MidL", Y1},
    {"MessArt", "MidU", Y1},       {"MessArtStep", "MaxL", Y1}, {"MessArtStep", "MaxU", Y1},
    {"MessArtStep", "MidL", Y1},   {"MessArtStep", "MidU", Y1}, {"MessArtStep", "MinL", Y1},
    {"MessArtStep", "MinU", Y1},
};

constexpr TFormatTarget kLast[] = {
    {"StatAll", "Max", Y1},      {"StatAll", "Mittelwert", Y1}, {"StatAll", "Min", Y1},
    {"StatAll", "Range", Y1},    {"WerteStat", "Tiefe", Y1},    {"WerteStat", "Haerte", Y1},
    {"WerteStat", "Tiefe2", Y1}, {"WerteStat", "Haerte2", Y1},
};

// The order is common, then port-specific, then last. A field named twice is set twice, and its
// later entry decides.
std::vector<TFormatTarget> Join(std::span<const TFormatTarget> middle) {
    std::vector<TFormatTarget> all(std::begin(kFirst), std::end(kFirst));
    all.insert(all.end(), middle.begin(), middle.end());
    all.insert(all.end(), std::begin(kLast), std::end(kLast));
    return all;
}

}  // namespace

// Counts 0 to 4 have their own format. Any larger count, including 65535 from an odd text, takes
// the four-decimal default.
std::string DecimalsFormat(std::uint16_t decimals) {
    switch (decimals) {
        case 0:
            return "0";
        case 1:
            return "0.0";
        case 2:
            return "0.00";
        case 3:
            return "0.000";
        default:
            return "0.0000";
    }
}

TPlanFormats ComputePlanFormats(std::string_view x_decimals, std::string_view y1_decimals,
                                std::string_view y2_decimals, std::uint16_t dezimalen_y_before) {
    TPlanFormats formats;
    formats.FaktorY = 1000;
    // Example with all texts empty: X is 2 and gives "0.00", Y1 is 3 and gives "0.000", Y2 follows
    // Y1. The result is DezimalenX 2, DezimalenY 3 and FaktorY 1000.
    const std::uint16_t x = CountOf(x_decimals, 2);
    const std::uint16_t y1 = CountOf(y1_decimals, 3);
    // The Y2 fallback is the parsed Y1 count, so an odd Y1 text also makes an empty Y2 odd.
    const std::uint16_t y2 = CountOf(y2_decimals, y1);
    formats.X = DecimalsFormat(x);
    formats.Y1 = DecimalsFormat(y1);
    formats.Y2 = DecimalsFormat(y2);
    formats.DezimalenX = x <= 4 ? x : 4;
    formats.DezimalenY = dezimalen_y_before;
    // FaktorY is 10 to the power of the Y1 decimals and is set only for 0 to 4, which also keeps
    // the index in bounds. A count past 4 keeps 1000 and the earlier DezimalenY.
    static constexpr std::array<std::uint16_t, 5> kFactors = {1, 10, 100, 1000, 10000};
    if (y1 <= 4) {
        formats.DezimalenY = y1;
        formats.FaktorY = kFactors[y1];
    }
    return formats;
}

std::span<const TFormatTarget> FormatTargets(bool second_port_in_use) {
    // Built once on the first call. The span points at these statics, so it stays valid after the
    // function returns.
    static const std::vector<TFormatTarget> two = Join(kTwoPorts);
    static const std::vector<TFormatTarget> one = Join(kOnePort);
    return second_port_in_use ? two : one;
}

void ApplyPlanFormats(const TPlanFormats& formats, bool second_port_in_use,
                      const std::function<db::TDataSet*(std::string_view)>& find_table) {
    for (const TFormatTarget& target : FormatTargets(second_port_in_use)) {
        db::TDataSet* table = find_table(target.Table);
        if (table == nullptr) continue;
        // A missing field gives null, and so does a field that is not numeric once cast; both are
        // skipped.
        auto* field = dynamic_cast<db::TNumericField*>(table->FindField(target.Field));
        if (field == nullptr) continue;
        // Any axis other than X or Y1 takes the Y2 format.
        const std::string& format = target.Axis == X    ? formats.X
                                    : target.Axis == Y1 ? formats.Y1
                                                        : formats.Y2;
        // A format change tells the dataset's controls and details, and a
        // detail then stores the row it is editing: only a real change is made.
        if (field->DisplayFormat() != format) field->SetDisplayFormat(format);
    }
}

}  // namespace app
