#pragma once
// The judgement, curve evaluation and corrections of the current series on
// the data module's tables: what the measured-value editor TFormMesswerte
// publishes under these names. Each reads its inputs from the tables, runs
// the plain functions of this folder and writes the results back.
//
// Every caller has the series as the current StatMat row, its plan as the
// current MessArt row and its step as the current MessArtStep row. Without
// a current series row the routines change nothing (an edit of an empty
// series table would append a row).

#include "app/testplans/evaluation/curve_evaluation.h"
#include "app/testplans/evaluation/path_corrections.h"
#include "app/testplans/evaluation/series_judgement.h"

namespace db {
class TDataSet;
}

namespace app {

struct AppState;
class TDM;
struct TPlanOptions;

// The data module's datasets these routines use.
struct SeriesTables {
    db::TDataSet& StatMat;
    db::TDataSet& MessArt;
    db::TDataSet& MessArtStatMat;
    db::TDataSet& MessArtStep;
    db::TDataSet& PPFrames;
    db::TDataSet& werte;
    db::TDataSet& WerteStat;
    db::TDataSet& RRZ;
};

// The data module's tables of those names.
SeriesTables SeriesTablesOf(TDM& dm);

// The judgement's options from the plan editor's option controls.
JudgementOptions JudgementOptionsOf(const TPlanOptions& options);

// The measured-value editor's change bracket around a change of the curve.
class SeriesChangeBracket {
  public:
    virtual ~SeriesChangeBracket() = default;
    virtual void BeforeTableChange() = 0;
    virtual void AfterTableChange() = 0;
};

// The frame check of the current series; sets the state's TolFrameOK and
// returns it.
// The curve is the series' rows of werte. A series recorded by a run has no
// such rows (the run stores its readings in WerteStat only), so such a
// series is checked on its readings instead, in their order, X being the
// running number as the graph draws them.
bool GetFirstTolFrameOK(AppState& state, const SeriesTables& tables);

// Judges the current series: UrteilCode1, Bruchwahrscheinlichkeit,
// UrteilCode2, UrteilCode3, UrteilCode and TolFrameOK. The series row is
// posted, so a later cancel of the table cannot lose the verdict.
void GetTolFrameOK(AppState& state, const SeriesTables& tables, const JudgementOptions& options);

// Clears entries 1 .. 30 of MatFunkWert1 and MatFunkText (run preparation).
void MATFunktionenClear(AppState& state);

// Evaluates the curve of the current series into MatFunkWert1/2 (entries 6
// .. 30) and, for a curve of at least 3 points, Ein, Aus, Einx and Ausx of
// the series row (posted). Leaves the reading buffers holding the curve.
// The off-line checks move MessArtStep to the step the series' snapshot
// names.
void GetXYfromGraph(AppState& state, const SeriesTables& tables);

// Subtracts x from the path of every curve row (and of the return curve when
// the plan has one) and numbers the rows 1 .. n.
void NewOffset(const SeriesTables& tables, double x);

// The deformation in mm at a force, from the deformation table RRZ.
double GetVervormungsMM(const SeriesTables& tables, double force);

// The deformation correction of the current series, once: the corrected
// mark StatMat.Reserve = 1 is set (and posted) and stops a second run.
void Korrigieren(const SeriesTables& tables, SeriesChangeBracket& bracket);

}  // namespace app
