/*
 * Writes the current sample as tab-separated text. It writes the plan header fields from skalen
 * and MessArt, then one label row for the characteristics the caller selects, then for each
 * StatMat row its selected values followed by the WerteStat readings. The StatMat cursor is moved
 * through every series and put back on the first. The caller must position skalen and MessArt on
 * the sample beforehand.
 */
#include "app/windows/main/sample_text_export.h"

#include <string>
#include <string_view>

#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/number_text.h"

namespace app {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

struct Characteristic {
    const char* value;  // field of StatMat
    const char* label;  // field of MessArt
};
// Position i here pairs with selected[i], so this order must match ExportedCharacteristics.
constexpr std::array<Characteristic, 7> kCharacteristics = {{
    {"Max", "LabMax"},
    {"Mittelwert", "LabMid"},
    {"Min", "LabMin"},
    {"Ein", "LabEinY"},
    {"Aus", "LabAusY"},
    {"Einx", "LabEinX"},
    {"Ausx", "LabAusX"},
}};

// A field as it shows itself; the file holds UTF-8.
std::string Shown(db::TDataSet& dataset, const char* field) {
    // DisplayText is 8-bit and is converted, so the file holds UTF-8 only.
    return rtl::AnsiToUtf8(dataset.FieldByName(field)->DisplayText());
}

std::string Fixed(double value, int decimals) {
    return rtl::FloatToStrFAsShown(value, rtl::TFloatFormat::ffFixed, 10, decimals);
}

void WriteReadings(std::ostream& out, const SampleExportSource& source, int decimals) {
    db::TDataSet& readings = source.WerteStat;
    out << kLineEnd << "Nr.: " << Shown(source.StatMat, "MessungNr") << kLineEnd
        << Shown(source.StatMat, "Datum") << kLineEnd << Shown(source.StatMat, "Zeit") << kLineEnd;
    // Walks every row WerteStat holds while this series row is current, starting again from First
    // for each series.
    for (readings.First(); !readings.Eof(); readings.Next()) {
        out << readings.FieldByName("LaufendeNr")->AsString() << "\t\t"
            << Fixed(readings.FieldByName("Haerte")->AsFloat(), decimals) << '\t' << kLineEnd;
    }
}

}  // namespace

void WriteSampleExport(std::ostream& out, const SampleExportSource& source,
                       const ExportedCharacteristics& selected) {
    // Nine header lines; only the plan text comes from MessArt.
    for (auto [table, field] : {std::pair{&source.skalen, "SkalaID"},
                                {&source.skalen, "LookMessArt"},
                                {&source.MessArt, "Text"},
                                {&source.skalen, "Lieferant"},
                                {&source.skalen, "Abteilung"},
                                {&source.skalen, "Datum"},
                                {&source.skalen, "LookupPruefer"},
                                {&source.skalen, "LookUrteil"},
                                {&source.skalen, "Bemerk"}})
        out << Shown(*table, field) << kLineEnd;
    db::TDataSet& series = source.StatMat;
    series.First();
    out << kLineEnd;
    // The label row skips the same unselected characteristics as the value rows, so their columns
    // line up.
    for (std::size_t i = 0; i < kCharacteristics.size(); ++i)
        if (selected[i]) out << '\t' << Shown(source.MessArt, kCharacteristics[i].label);
    out << kLineEnd;
    // The plan's Y-scale decimals apply only to readings. With 2, Haerte 12.5 is written "12.50",
    // while characteristic values always get 4 decimals ("12.5000").
    const int decimals = source.MessArt.FieldByName("LookScalY1Dec")->AsInteger();
    for (; !series.Eof(); series.Next()) {
        for (std::size_t i = 0; i < kCharacteristics.size(); ++i) {
            if (selected[i])
                out << '\t' << Fixed(series.FieldByName(kCharacteristics[i].value)->AsFloat(), 4);
        }
        out << kLineEnd;
        WriteReadings(out, source, decimals);
    }
    // Rewinds so the first series is current afterwards, as the header promises.
    series.First();
}

}  // namespace app
