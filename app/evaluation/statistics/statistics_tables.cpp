/*
 * Binds the statistics routines to the data module's tables. Readings are read from a dataset into
 * a vector and computed by the pure series and sample routines. The results are written field by
 * field into the current StatMat or StatAll row, and each edit is posted. A failed series
 * computation becomes a warning, zeroed statistics and StatFehler set. SampleStatisticsRoutines
 * keeps the classes of its last collection, so MakeStatMem and MakeGrafMem always describe what
 * MakeBarDataMemVar collected last.
 */
#include "app/evaluation/statistics/statistics_tables.h"

#include <algorithm>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/base/state/message_box.h"
#include "app/base/state/services.h"
#include "app/evaluation/statistics/series_statistics.h"
#include "app/testplans/plans/station_model.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/message_service.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/variant.h"

namespace app {

namespace {

// An edit of an empty table would append a row: a routine for the current
// row does nothing without one.
bool HasCurrentRow(const db::TDataSet& table) {
    return table.Active() && !table.IsEmpty();
}

void SetFloat(db::TDataSet& table, const char* field, double value) {
    table.FieldByName(field)->SetAsFloat(value);
}

void StampNow(db::TDataSet& table, const db::TDataSet& station) {
    // The clock is read once, so the date and time fields describe the same moment.
    const double now = AppClock().Now();
    table.FieldByName("Datum")->SetAsDateTime(now);
    table.FieldByName("Zeit")->SetAsDateTime(now);
    // The tester is whoever is active in the station's SetUpSt row, not a user of the stamped
    // table.
    table.FieldByName("PrueferCode")
        ->SetAsInteger(station.FieldByName("ActiveUserCode")->AsInteger());
}

// Fills the value buffer as the statistics always have: slots 1..n of
// CopyHaerte, the other buffers cleared; a series longer than the buffer
// fills it and leaves the rest out (the statistics use every reading).
void FillValueBuffer(AppState& state, const std::vector<double>& values) {
    // All five buffers are cleared, so nothing from an earlier series survives beside the new
    // readings.
    state.CopyLaufendeNr.fill(0);
    state.CopyTiefe.fill(0);
    state.CopyHaerte.fill(0);
    state.CopyTiefe2.fill(0);
    state.CopyHaerte2.fill(0);
    const std::size_t held = std::min<std::size_t>(values.size(), kCopySlots);
    // Slot 0 stays 0. Three values land in CopyHaerte[1..3].
    for (std::size_t i = 0; i < held; ++i) state.CopyHaerte[i + 1] = values[i];
    // CopyCount records the filled slots, which can be fewer than the series length.
    state.CopyCount = static_cast<std::uint16_t>(held);
}

void WriteSeriesStatistics(db::TDataSet& series, const SeriesStatistics& s) {
    series.EnableControls();
    series.Edit();
    SetFloat(series, "Anzahl", s.Anzahl);
    SetFloat(series, "Max", s.Max);
    SetFloat(series, "MaxP", s.MaxP);
    SetFloat(series, "Min", s.Min);
    SetFloat(series, "Max2", s.Max2);
    SetFloat(series, "Min2", s.Min2);
    SetFloat(series, "Range", s.Range);
    SetFloat(series, "Mittelwert", s.Mittelwert);
    SetFloat(series, "StAbweichung", s.StAbweichung);
    SetFloat(series, "Varianz", s.Varianz);
    SetFloat(series, "VarKoef", s.VarKoef);
    series.Post();
}

void SeriesStatisticsOf(AppState& state, const StatisticsTables& tables,
                        const std::vector<double>& values) {
    // Reset first, so a failure of an earlier series does not linger when this one succeeds or has
    // no row.
    state.StatFehler = kFlagOff;
    FillValueBuffer(state, values);
    // Without a current row the buffer is still filled, but nothing is computed or written.
    if (!HasCurrentRow(tables.StatMat)) return;
    try {
        // The buffer's X values stay 0: a run stores no X per reading.
        const std::span<const double> beside(state.CopyTiefe.data() + 1, state.CopyCount);
        WriteSeriesStatistics(tables.StatMat, ComputeSeriesStatistics(values, beside));
    } catch (const StatisticsError&) {
        rtl::ShowMessageBox(rtl::TMessageKind::Warning,
                            UiText(state, text::kStatisticsNotComputed));
        SetStatToZero(state, tables);
        state.StatFehler = kFlagOn;
    } catch (const rtl::Exception&) {
        // A failed write can leave the row in edit. Cancelling stops a later move from posting the
        // half-written row again.
        if (tables.StatMat.State() != db::TDataSetState::dsBrowse) tables.StatMat.Cancel();
        rtl::ShowMessageBox(rtl::TMessageKind::Warning,
                            UiText(state, text::kStatisticsNotComputed));
        SetStatToZero(state, tables);
        state.StatFehler = kFlagOn;
    }
}

}  // namespace

StatisticsTables StatisticsTablesOf(TDM& dm) {
    // The braced list fills the members in declaration order, so this order must match
    // StatisticsTables.
    return {dm.Table("StatMat"),     dm.Table("WerteStat"), dm.Table("werte"),
            dm.Table("skalen"),      dm.Table("StatAll"),   dm.Table("MessArt"),
            dm.Table("MessArtStep"), dm.Table("SetUpSt")};
}

std::vector<double> FieldValues(db::TDataSet& dataset, std::string_view field) {
    std::vector<double> values;
    // A closed dataset gives an empty vector: MakeStat then zeroes the statistics, and
    // MakeStatMVar fails into the warning.
    if (!dataset.Active()) return values;
    const db::TField* source = dataset.FieldByName(field);
    dataset.DisableControls();
    // Re-enabled on every exit, a throwing field read included.
    auto enable = rtl::OnExit([&dataset] { dataset.EnableControls(); });
    // Starts at First and leaves the cursor at Eof.
    for (dataset.First(); !dataset.Eof(); dataset.Next())
        values.push_back(source->IsNull() ? 0 : source->AsFloat());
    return values;
}

void MakeStat(AppState& state, const StatisticsTables& tables) {
    state.StatFehler = kFlagOff;
    const std::vector<double> values = FieldValues(tables.WerteStat, "Haerte");
    if (values.size() >= 2) {
        // Passes the values already read instead of reading WerteStat a second time.
        SeriesStatisticsOf(state, tables, values);
        return;
    }
    SetStatToZero(state, tables);
    tables.WerteStat.EnableControls();
}

void MakeStatMVar(AppState& state, const StatisticsTables& tables, int kind,
                  std::string_view field) {
    std::vector<double> values;
    // Any kind other than 1 or 2 leaves the vector empty. The computation then fails, which shows
    // the warning and zeroes the statistics.
    if (kind == 1) values = FieldValues(tables.werte, field);
    if (kind == 2) values = FieldValues(tables.WerteStat, field);
    SeriesStatisticsOf(state, tables, values);
}

void SetStatToZero(const AppState& state, const StatisticsTables& tables) {
    db::TDataSet& series = tables.StatMat;
    if (HasCurrentRow(series)) {
        series.DisableControls();
        auto enable = rtl::OnExit([&series] { series.EnableControls(); });
        series.Edit();
        series.FieldByName("Anzahl")->SetAsInteger(0);
        // Only these fields are zeroed; MaxP, Max2, Min2, Gut and Schlecht keep their values.
        for (const char* field :
             {"Max", "Min", "Mittelwert", "StAbweichung", "Varianz", "VarKoef", "CPK", "Range"})
            SetFloat(series, field, 0.0);
        series.Post();
    }
    // The message is shown even when no row was there to zero.
    ShowInfoMessage(UiText(state, text::kSeriesStatisticsSetToZero));
}

void PutDate(const StatisticsTables& tables) {
    db::TDataSet& series = tables.StatMat;
    if (!HasCurrentRow(series)) return;
    series.Edit();
    StampNow(series, tables.SetUpSt);
    series.Post();
}

void PutDateMain(const StatisticsTables& tables) {
    db::TDataSet& sample = tables.skalen;
    if (!HasCurrentRow(sample)) return;
    // The key is read before the edit, so the same sample can be located again after the post,
    // wherever the cursor stands then.
    const rtl::Variant remembered = sample.FieldByName("MainID")->AsVariant();
    {
        sample.DisableControls();
        auto enable = rtl::OnExit([&sample] { sample.EnableControls(); });
        sample.Edit();
        StampNow(sample, tables.SetUpSt);
        sample.Post();
    }
    sample.Locate("Mainid", remembered, {});
}

void GetEHT(const StatisticsTables& tables) {
    // The Sollwert of the current MessArt row is the hardness limit; 0 means there is none and
    // nothing changes.
    const double limit = tables.MessArt.FieldByName("Sollwert")->AsFloat();
    if (limit == 0 || !HasCurrentRow(tables.StatMat)) return;
    db::TDataSet& readings = tables.WerteStat;
    std::vector<DepthHardness> rows;
    if (readings.Active()) {
        const db::TField* depth = readings.FieldByName("Tiefe");
        const db::TField* hardness = readings.FieldByName("Haerte");
        for (readings.First(); !readings.Eof(); readings.Next())
            rows.push_back({depth->AsFloat(), hardness->AsFloat()});
    }
    const std::optional<double> found = CaseHardeningDepth(rows, limit);
    // No depth found leaves StatMat untouched.
    if (!found) return;
    db::TDataSet& series = tables.StatMat;
    series.EnableControls();
    series.Edit();
    // Einx gets the interpolated depth and Ein the limit it was found at; the single Post stores
    // both.
    SetFloat(series, "Einx", *found);
    series.Edit();
    SetFloat(series, "Ein", limit);
    series.Post();
}

StepLimits StepLimitsOf(const db::TDataSet& step) {
    StepLimits limits;
    // A closed or empty step table gives both limits empty.
    if (!step.Active() || step.IsEmpty()) return limits;
    // Only a null field means no limit; a stored 0 is a limit of 0.
    if (const db::TField* low = step.FieldByName("MaxL"); !low->IsNull()) limits.L = low->AsFloat();
    if (const db::TField* high = step.FieldByName("MaxU"); !high->IsNull())
        limits.U = high->AsFloat();
    return limits;
}

// ---- Sample statistics ----------------------------------------------------------------------

SampleStatisticsRoutines::SampleStatisticsRoutines(const StationModel& station)
    : ClassFactor([&station] { return static_cast<double>(station.FaktorY); }) {}

void SampleStatisticsRoutines::MakeBarDataMemVar(const StatisticsTables& tables, int kind,
                                                 std::string_view field) {
    // Counted even when the collection turns out empty.
    ++collections_;
    // Any other kind gives no dataset and falls through to CollectNothing.
    db::TDataSet* dataset = kind == 1   ? &tables.StatMat
                            : kind == 2 ? &tables.werte
                            : kind == 3 ? &tables.WerteStat
                                        : nullptr;
    if (dataset == nullptr || !dataset->Active() || dataset->IsEmpty()) {
        // An absent, closed or empty dataset calls CollectNothing rather than leaving the earlier
        // classes untouched.
        classes_.CollectNothing();
        return;
    }
    // ClassFactor is called at each collection, so the current FaktorY is used.
    classes_.Collect(FieldValues(*dataset, field), ClassFactor());
}

void SampleStatisticsRoutines::MakeStatMem(const StatisticsTables& tables) {
    // Computed before the row checks, so the computation runs even when nothing gets written.
    const SampleStatistics s =
        ComputeSampleStatistics(classes_.StatWerte(), StepLimitsOf(tables.MessArtStep));
    db::TDataSet& row = tables.StatAll;
    // A new row belongs to the current sample (the link fills its MainID).
    if (!row.Active() || !HasCurrentRow(tables.skalen)) return;
    // The first row of StatAll is written, as the table's link to the sample presents it.
    row.First();
    row.Edit();
    // A row the data file did not take (a full disk) leaves no edit behind:
    // the next move of this table or of its sample would write it again and
    // fail there, at the program's end too.
    auto cancel = rtl::OnFailure([&row] {
        try {
            // Cancel can itself throw on a failed data file; that error is swallowed below.
            row.Cancel();
        } catch (...) {
            // The failure of the write is the one reported.
        }
    });
    SetFloat(row, "Anzahl", s.Anzahl);
    SetFloat(row, "Max", s.Max);
    SetFloat(row, "Min", s.Min);
    SetFloat(row, "Range", s.Range);
    SetFloat(row, "Mittelwert", s.Mittelwert);
    SetFloat(row, "StAbweichung", s.StAbweichung);
    SetFloat(row, "Gut", s.Gut);
    SetFloat(row, "Schlecht", s.Schlecht);
    SetFloat(row, "Varianz", s.Varianz);
    SetFloat(row, "VarKoef", s.VarKoef);
    SetFloat(row, "CPK", s.CPK);
    SetFloat(row, "CM", s.CM);
    row.Post();
    // Re-reads the posted row, so its stored values are what the table shows.
    row.Refresh();
}

std::vector<ClassBar> SampleStatisticsRoutines::MakeGrafMem(const StatisticsTables& tables) const {
    // The limits are read at each call, so a changed step recolours the bars without a new
    // collection.
    return ClassBars(classes_.Classes(), StepLimitsOf(tables.MessArtStep));
}

}  // namespace app
