/*
 * Walks a series dataset to collect the keys of one multi-step measurement and to look for a
 * failed verdict. Fields are read by name, and a null integer reads as 0.
 */
#include "app/base/series/measurement_result.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"

namespace app {

namespace {

// A null step number therefore reads as 0, so that series is never treated as a first step.
int IntegerOf(const db::TDataSet& rows, const char* name) {
    const db::TField* field = rows.FieldByName(name);
    return field->IsNull() ? 0 : field->AsInteger();
}

}  // namespace

std::optional<TMeasurementSeries> CollectMeasurement(db::TDataSet& series) {
    if (series.IsEmpty()) return std::nullopt;
    while (IntegerOf(series, "LnrMessung") != 1 && !series.Bof()) series.Prior();
    if (IntegerOf(series, "LnrMessung") != 1) return std::nullopt;
    TMeasurementSeries found;
    found.FirstLnr = found.LastLnr = IntegerOf(series, "Lnr");
    found.ResultLnr[1] = found.FirstLnr;
    found.ResultLnrCount = 1;
    series.Next();
    while (!series.Eof() && IntegerOf(series, "LnrMessung") != 1) {
        found.LastLnr = IntegerOf(series, "Lnr");
        // The count stops at 30: with 35 series the first 30 keys are kept, while LastLnr still
        // reaches the 35th.
        if (found.ResultLnrCount < kResultLnrSlots)
            found.ResultLnr[++found.ResultLnrCount] = found.LastLnr;
        series.Next();
    }
    return found;
}

std::string RangeFilter(const std::string& field, int first, int last) {
    // For example, ("Lnr", 12, 15) gives "Lnr >=12 and Lnr <=15".
    return field + " >=" + std::to_string(first) + " and " + field + " <=" + std::to_string(last);
}

bool MeasurementFailed(db::TDataSet& series) {
    // Moves the dataset: on true it rests on the failed row, otherwise at Eof.
    for (; !series.Eof(); series.Next())
        if (IntegerOf(series, "UrteilCode") == 2) return true;
    return false;
}

}  // namespace app
