/*
 * Connects the dataset tables of a series to the evaluation, judgement and correction functions.
 * Each entry point reads its inputs from the tables gathered in SeriesTables into plain structs,
 * calls the function, and writes the results back to the tables or into AppState. The tables are
 * the series row, the plan, the plan snapshot, the step, the frame rows, the curve rows, the
 * readings and the deformation table. Datasets are walked with their display controls off. Curve
 * rows are kept with their bookmarks, so that only the changed rows are written back. Korrigieren
 * wraps its change in a SeriesChangeScope so that the bracket closes even when the change fails.
 */
#include "app/testplans/evaluation/series_tables.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/state/app_state.h"
#include "app/testplans/evaluation/series_change_scope.h"
#include "app/testplans/plans/plan_options.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/dataset.h"

namespace app {

namespace {

// Runs work with the dataset's display controls off, and switches them on
// again however the work ends.
template <class Work>
void WithControlsOff(db::TDataSet& dataset, Work&& work) {
    dataset.DisableControls();
    try {
        work();
    } catch (...) {
        // The controls are switched back on before the exception leaves, so a failed walk does not
        // leave them off.
        dataset.EnableControls();
        throw;
    }
    dataset.EnableControls();
}

// Visits every row of the dataset from the first, controls off.
template <class Visit>
void ForEachRow(db::TDataSet& dataset, Visit&& visit) {
    WithControlsOff(dataset, [&] {
        // The walk moves the dataset's cursor, which stands at Eof afterwards.
        for (dataset.First(); !dataset.Eof(); dataset.Next()) visit();
    });
}

OptionalValue ValueOf(const db::TDataSet& dataset, std::string_view name) {
    const db::TField* field = dataset.FieldByName(name);
    // A null field becomes an empty value rather than 0; NumberOf is the variant that counts it as
    // 0.
    if (field->IsNull()) return std::nullopt;
    return field->AsFloat();
}

double NumberOf(const db::TDataSet& dataset, std::string_view name) {
    return ValueOf(dataset, name).value_or(0);
}

std::int32_t IntegerOf(const db::TDataSet& dataset, std::string_view name) {
    const db::TField* field = dataset.FieldByName(name);
    // A null field counts as 0.
    return field->IsNull() ? 0 : field->AsInteger();
}

bool BooleanOf(const db::TDataSet& dataset, std::string_view name) {
    const db::TField* field = dataset.FieldByName(name);
    // A null field counts as false.
    return !field->IsNull() && field->AsBoolean();
}

void SetValue(db::TDataSet& dataset, std::string_view name, const OptionalValue& value) {
    db::TField* field = dataset.FieldByName(name);
    if (value) {
        field->SetAsFloat(*value);
    } else {
        // An empty value clears the field to null instead of writing 0.
        field->Clear();
    }
}

bool HasSeries(db::TDataSet& series) {
    // An inactive or empty series table makes the callers write nothing.
    return series.Active() && !series.IsEmpty();
}

LimitPair LimitsOf(const db::TDataSet& dataset, std::string_view lower, std::string_view upper) {
    return {ValueOf(dataset, lower), ValueOf(dataset, upper)};
}

// One row of the curve table as read.
struct StoredCurveRow {
    PathRow Path;
    OptionalValue Haerte2;
    db::TBookmark Bookmark;
};

std::vector<StoredCurveRow> ReadCurveRows(db::TDataSet& werte) {
    std::vector<StoredCurveRow> rows;
    ForEachRow(werte, [&] {
        StoredCurveRow row;
        row.Path.Tiefe = ValueOf(werte, "Tiefe");
        row.Path.Tiefe2 = ValueOf(werte, "Tiefe2");
        row.Path.Haerte = ValueOf(werte, "Haerte");
        row.Path.LaufendeNr = IntegerOf(werte, "LaufendeNr");
        row.Haerte2 = ValueOf(werte, "Haerte2");
        // The bookmark lets WriteChangedRows return to this row after the walk.
        row.Bookmark = werte.GetBookmark();
        rows.push_back(std::move(row));
    });
    return rows;
}

// Writes back the rows a correction changed, each found by its bookmark:
// renumbering moves rows within the table's order, so a plain walk could
// meet a row twice or pass one by.
void WriteChangedRows(db::TDataSet& werte, const std::vector<StoredCurveRow>& before,
                      std::span<const PathRow> after) {
    WithControlsOff(werte, [&] {
        for (std::size_t i = 0; i < before.size(); ++i) {
            const PathRow& old_row = before[i].Path;
            const PathRow& new_row = after[i];
            // Unchanged rows get no Edit or Post.
            if (old_row.Tiefe == new_row.Tiefe && old_row.Tiefe2 == new_row.Tiefe2 &&
                old_row.LaufendeNr == new_row.LaufendeNr) {
                continue;
            }
            // before and after are index-aligned: after[i] is the corrected form of before[i].
            werte.GotoBookmark(before[i].Bookmark);
            werte.Edit();
            SetValue(werte, "Tiefe", new_row.Tiefe);
            SetValue(werte, "Tiefe2", new_row.Tiefe2);
            werte.FieldByName("LaufendeNr")->SetAsInteger(new_row.LaufendeNr);
            werte.Post();
        }
    });
}

std::vector<PathRow> PathsOf(const std::vector<StoredCurveRow>& rows) {
    std::vector<PathRow> paths;
    paths.reserve(rows.size());
    for (const StoredCurveRow& row : rows) paths.push_back(row.Path);
    return paths;
}

// The reading buffers hold the curve after an evaluation, as the copy
// routine leaves them: every slot cleared, then the rows from slot 1 on.
void FillReadingBuffers(AppState& state, const std::vector<StoredCurveRow>& rows) {
    // Clearing first makes the slots past the curve read as 0 instead of holding values from an
    // earlier series.
    state.CopyLaufendeNr.fill(0);
    state.CopyTiefe.fill(0);
    state.CopyHaerte.fill(0);
    state.CopyTiefe2.fill(0);
    state.CopyHaerte2.fill(0);
    // At most kCopySlots rows are copied, and rows beyond that are left out of the buffers.
    const std::size_t count = std::min<std::size_t>(rows.size(), kCopySlots);
    for (std::size_t i = 1; i <= count; ++i) {
        const StoredCurveRow& row = rows[i - 1];
        state.CopyLaufendeNr[i] = row.Path.LaufendeNr;
        state.CopyTiefe[i] = row.Path.Tiefe.value_or(0);
        state.CopyHaerte[i] = row.Path.Haerte.value_or(0);
        state.CopyTiefe2[i] = row.Path.Tiefe2.value_or(0);
        state.CopyHaerte2[i] = row.Haerte2.value_or(0);
    }
    state.CopyCount = static_cast<std::uint16_t>(count);
}

// The curve the frame check walks: the series' curve rows, or its readings
// (X the running number) when it has none.
std::vector<CurveXY> FrameCheckCurve(const SeriesTables& tables) {
    std::vector<CurveXY> curve;
    db::TDataSet& rows = tables.werte;
    // An empty path or force counts as 0.
    ForEachRow(rows, [&] { curve.push_back({NumberOf(rows, "Tiefe"), NumberOf(rows, "Haerte")}); });
    // The readings are used only when the series has no curve rows.
    if (!curve.empty()) return curve;
    db::TDataSet& readings = tables.WerteStat;
    ForEachRow(readings, [&] {
        curve.push_back(
            {static_cast<double>(IntegerOf(readings, "LaufendeNr")), NumberOf(readings, "Haerte")});
    });
    return curve;
}

ToleranceWindow FirstWindowOf(const db::TDataSet& plan) {
    return {ValueOf(plan, "F1x1"), ValueOf(plan, "F1x2"), ValueOf(plan, "F1y1"),
            ValueOf(plan, "F1y2")};
}

// Inputs read from the field of the member's name.
template <class Inputs>
struct NamedValue {
    OptionalValue Inputs::*member;
    std::string_view field;
};

template <class Inputs, std::size_t N>
void ReadValues(const db::TDataSet& dataset, const NamedValue<Inputs> (&fields)[N],
                Inputs& inputs) {
    // Each entry pairs a member pointer with its field name, so one loop fills every listed
    // member; an empty field stays empty.
    for (const NamedValue<Inputs>& f : fields) inputs.*f.member = ValueOf(dataset, f.field);
}

constexpr NamedValue<FrameRowInputs> kFrameRowFields[] = {{&FrameRowInputs::Suchwert, "Suchwert"},
                                                          {&FrameRowInputs::FrameVal1, "FrameVal1"},
                                                          {&FrameRowInputs::FrameVal2, "FrameVal2"},
                                                          {&FrameRowInputs::UTOL, "UTOL"},
                                                          {&FrameRowInputs::OTOL, "OTOL"}};

constexpr NamedValue<StepPositions> kStepFields[] = {
    {&StepPositions::F4x1, "F4x1"}, {&StepPositions::F4x2, "F4x2"}, {&StepPositions::F4y1, "F4y1"},
    {&StepPositions::F4y2, "F4y2"}, {&StepPositions::F1x1, "F1x1"}, {&StepPositions::F1x2, "F1x2"},
    {&StepPositions::F1y1, "F1y1"}, {&StepPositions::F2x1, "F2x1"}, {&StepPositions::F2x2, "F2x2"},
    {&StepPositions::F2y1, "F2y1"}, {&StepPositions::F3x1, "F3x1"}, {&StepPositions::F3x2, "F3x2"},
    {&StepPositions::F3y1, "F3y1"}};

// Frame row r of the current step, reached by record number. A step with
// fewer rows has none: its inputs are all empty.
FrameRowInputs ReadFrameRow(db::TDataSet& frames, int r) {
    // Frame rows are addressed by record number, so row r is the r-th record; SetRecNo moves the
    // cursor of the frames dataset.
    if (!frames.Active() || r > frames.RecordCount()) return {};
    frames.SetRecNo(r);
    FrameRowInputs row;
    ReadValues(frames, kFrameRowFields, row);
    row.Switch1 = BooleanOf(frames, "Switch1");
    return row;
}

StepPositions PositionsOf(const db::TDataSet& step) {
    StepPositions positions;
    ReadValues(step, kStepFields, positions);
    return positions;
}

std::vector<DeformationRow> DeformationTable(db::TDataSet& rrz) {
    std::vector<DeformationRow> table;
    ForEachRow(rrz, [&] { table.push_back({NumberOf(rrz, "P2"), NumberOf(rrz, "P1")}); });
    return table;
}

bool HasReturnCurve(const SeriesTables& tables) {
    // More than one Reihen counts as a return curve, and an empty field counts as 0.
    return NumberOf(tables.MessArt, "Reihen") > 1;
}

}  // namespace

SeriesTables SeriesTablesOf(TDM& dm) {
    return {dm.Table("StatMat"),     dm.Table("MessArt"),  dm.Table("MessArtStatMat"),
            dm.Table("MessArtStep"), dm.Table("PPFrames"), dm.Table("werte"),
            dm.Table("WerteStat"),   dm.Table("RRZ")};
}

JudgementOptions JudgementOptionsOf(const TPlanOptions& options) {
    JudgementOptions judged;
    judged.CheckEinY = options.CheckEinY.Checked;
    judged.CheckMAX = options.CheckMAX.Checked;
    judged.CheckEinX = options.CheckEinX.Checked;
    judged.CheckAusX = options.CheckAusX.Checked;
    judged.CheckAusY = options.CheckAusY.Checked;
    judged.CheckMid = options.CheckMid.Checked;
    judged.CheckMin = options.CheckMin.Checked;
    judged.UseLimitFrame = options.UseLimitFrame.Checked;
    return judged;
}

bool GetFirstTolFrameOK(AppState& state, const SeriesTables& tables) {
    const std::vector<CurveXY> curve = FrameCheckCurve(tables);
    // Unlike GetTolFrameOK, this check ignores UseLimitFrame and always reads the curve.
    const bool ok = FirstTolFrameOK(curve, FirstWindowOf(tables.MessArt));
    state.TolFrameOK = Flag(ok);
    return ok;
}

void GetTolFrameOK(AppState& state, const SeriesTables& tables, const JudgementOptions& options) {
    db::TDataSet& series = tables.StatMat;
    // Without a series row nothing is written, and TolFrameOK in AppState keeps its old value.
    if (!HasSeries(series)) return;
    JudgementInputs in;
    in.Values.Ein = ValueOf(series, "Ein");
    in.Values.Max = ValueOf(series, "Max");
    in.Values.Einx = ValueOf(series, "Einx");
    in.Values.Ausx = ValueOf(series, "Ausx");
    in.Values.Aus = ValueOf(series, "Aus");
    in.Values.Mittelwert = ValueOf(series, "Mittelwert");
    in.Values.Min = ValueOf(series, "Min");
    const db::TDataSet& plan = tables.MessArt;
    in.EinY = LimitsOf(plan, "EinYL", "EinYU");
    in.EinX = LimitsOf(plan, "EinXL", "EinXU");
    in.AusX = LimitsOf(plan, "AusXL", "AusXU");
    in.AusY = LimitsOf(plan, "AusYL", "AusYU");
    in.Mid = LimitsOf(plan, "MidL", "MidU");
    in.Min = LimitsOf(plan, "MinL", "MinU");
    // The Max limits come from the snapshot table, all other limits from the plan row.
    in.Max = LimitsOf(tables.MessArtStatMat, "MaxL", "MaxU");
    in.Window = FirstWindowOf(plan);
    in.Options = options;

    std::vector<CurveXY> curve;
    // The curve is read only when the frame is checked; otherwise JudgeSeries gets an empty span,
    // which it does not read.
    if (options.UseLimitFrame) curve = FrameCheckCurve(tables);
    const SeriesVerdict verdict = JudgeSeries(in, curve);

    // All five verdict fields are set in one Edit and Post.
    series.Edit();
    series.FieldByName("Bruchwahrscheinlichkeit")->SetAsFloat(verdict.Bruchwahrscheinlichkeit);
    series.FieldByName("UrteilCode1")->SetAsInteger(verdict.UrteilCode1);
    series.FieldByName("UrteilCode2")->SetAsInteger(verdict.UrteilCode2);
    series.FieldByName("UrteilCode3")->SetAsInteger(verdict.UrteilCode3);
    series.FieldByName("UrteilCode")->SetAsInteger(verdict.UrteilCode);
    series.Post();
    state.TolFrameOK = Flag(verdict.TolFrameOK);
}

void MATFunktionenClear(AppState& state) {
    // Entries from 1 on are cleared in MatFunkWert1 and MatFunkText only; MatFunkWert2 is left as
    // it is.
    for (int i = 1; i < kMatFunkCount; ++i) {
        state.MatFunkWert1[static_cast<std::size_t>(i)] = 0;
        state.MatFunkText[static_cast<std::size_t>(i)].clear();
    }
}

void GetXYfromGraph(AppState& state, const SeriesTables& tables) {
    // The evaluated entries are cleared before reading, so a curve too short to evaluate leaves
    // them 0.
    for (std::size_t i = kFirstEvaluationEntry; i < kMatFunkCount; ++i) {
        state.MatFunkWert1[i] = 0;
        state.MatFunkWert2[i] = 0;
        state.MatFunkText[i].clear();
    }
    const std::vector<StoredCurveRow> rows = ReadCurveRows(tables.werte);
    // The reading buffers are filled even when the curve is too short to evaluate.
    FillReadingBuffers(state, rows);
    // This return also skips reading the step and frame rows.
    if (rows.size() < 3) return;

    CurveEvaluationInputs in;
    in.Step = PositionsOf(tables.MessArtStep);
    for (int r : {8, 9, 22, 23, 24, 25, 26}) {
        in.Rows[static_cast<std::size_t>(r)] = ReadFrameRow(tables.PPFrames, r);
    }
    // The off-line checks read the rows of the step the series was measured
    // with: the step of that number becomes the current one.
    if (const OptionalValue step = ValueOf(tables.MessArtStatMat, "Contrast")) {
        // The step cursor stays on this record after the evaluation.
        tables.MessArtStep.SetRecNo(static_cast<int>(*step));
        std::array<FrameRowInputs, 2> off_line;
        off_line[0] = ReadFrameRow(tables.PPFrames, 27);
        off_line[1] = ReadFrameRow(tables.PPFrames, 28);
        in.OffLineRows = off_line;
    }

    std::vector<CurvePoint> points;
    points.reserve(std::min<std::size_t>(rows.size(), CurveBuffer::kCapacity));
    for (const StoredCurveRow& row : rows) {
        // The buffer holds at most kCapacity points, so later rows are not evaluated.
        if (points.size() == CurveBuffer::kCapacity) break;
        points.push_back(
            {row.Path.Tiefe.value_or(0), row.Path.Haerte.value_or(0), row.Path.LaufendeNr});
    }
    const CurveBuffer curve(points);
    const CurveEvaluationResult result = EvaluateCurve(curve, in);
    // Only the evaluated entries are copied, leaving entries below kFirstEvaluationEntry
    // untouched.
    for (std::size_t i = kFirstEvaluationEntry; i < kMatFunkCount; ++i) {
        state.MatFunkWert1[i] = result.Wert1[i];
        state.MatFunkWert2[i] = result.Wert2[i];
    }

    db::TDataSet& series = tables.StatMat;
    // An empty result clears its series field rather than writing kNotFound.
    if (!result.Evaluated || !HasSeries(series)) return;
    series.Edit();
    SetValue(series, "Ein", result.Ein);
    SetValue(series, "Aus", result.Aus);
    SetValue(series, "Einx", result.Einx);
    SetValue(series, "Ausx", result.Ausx);
    series.Post();
}

void NewOffset(const SeriesTables& tables, double x) {
    const std::vector<StoredCurveRow> rows = ReadCurveRows(tables.werte);
    std::vector<PathRow> paths = PathsOf(rows);
    // The offset renumbers every row, so most rows are usually written back.
    ApplyOffset(paths, x, HasReturnCurve(tables));
    WriteChangedRows(tables.werte, rows, paths);
}

double GetVervormungsMM(const SeriesTables& tables, double force) {
    // The whole RRZ table is read again on each call.
    return DeformationAt(DeformationTable(tables.RRZ), force);
}

void Korrigieren(const SeriesTables& tables, SeriesChangeBracket& bracket) {
    db::TDataSet& series = tables.StatMat;
    if (!HasSeries(series)) return;
    // A Reserve of 1 marks an already corrected curve, so a second call does nothing.
    if (NumberOf(series, "Reserve") == 1) return;
    // Opening the scope runs BeforeTableChange; an early exit after this point still closes the
    // bracket.
    SeriesChangeScope change(bracket);
    const std::vector<StoredCurveRow> rows = ReadCurveRows(tables.werte);
    std::vector<PathRow> paths = PathsOf(rows);
    CorrectDeformation(paths, DeformationTable(tables.RRZ), HasReturnCurve(tables));
    WriteChangedRows(tables.werte, rows, paths);
    // Posted at once: a lost mark would let the next run correct the curve again.
    series.Edit();
    series.FieldByName("Reserve")->SetAsFloat(1);
    series.Post();
    // Close raises any failure of the closing half. Reaching it means the corrected rows and the
    // mark were already posted.
    change.Close();
}

}  // namespace app
