#pragma once
// The graph window on a temporary program folder: the starter plan (one
// step, 30 frame rows) with the limits 180 and 230, the sample A-17 with
// its series 4 measured with that step, the plan editor made (its units and
// class factor), the window made as the program makes it and installed in
// Views(), beside the stand-ins of the other windows.

#include <QApplication>
#include <memory>
#include <optional>
#include <vector>

#include "app/program/plan_editor_link.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/graph/graph_series.h"
#include "app/windows/graph/graph_window.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/statistics/sample_statistics_window.h"
#include "platform/chart/chart.h"
#include "platform/dataset/field.h"
#include "tests/support/app/station_fixture.h"

namespace testing_support {

// What a series of the chart holds, for comparing two drawings.
struct SeriesPicture {
    QString name;
    bool active = false;
    bool marks = false;
    std::vector<chart::TChartPoint> points;
    friend bool operator==(const SeriesPicture&, const SeriesPicture&) = default;
};

inline std::vector<SeriesPicture> PictureOf(const chart::TChart& chart) {
    std::vector<SeriesPicture> picture;
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        const chart::TChartSeries& series = chart.Series(i);
        picture.push_back(
            {series.Name(), series.Active(), series.Marks().Visible, series.Points()});
    }
    return picture;
}

inline std::ostream& operator<<(std::ostream& out, const SeriesPicture& series) {
    out << series.name.toStdString() << (series.active ? " active" : " off") << " "
        << series.points.size() << " points";
    return out;
}

class GraphFixture : public StationFixture {
  protected:
    GraphFixture() {
        SetLimits(180, 230);
        db::TDataSet& sample = T("skalen");
        sample.Append();
        sample.FieldByName("SkalaID")->SetAsString("A-17");
        sample.FieldByName("MessArtCode")->Assign(*T("MessArt").FieldByName("Code"));
        sample.FieldByName("PrueferCode")->SetAsInteger(1);
        sample.Post();
        AddSeries(4);
        editor_.Prepare();
        app::Views().FMessArt = &editor_view_;
        window_ = std::make_unique<app::TFormMain>(model_, state_);
        app::Views().FormMain = window_.get();
        views_.RebuildSampleStatistics = [this] { app::RebuildSampleStatistics(model_); };
        window_->resize(900, 600);
    }
    ~GraphFixture() override { window_.reset(); }

    void SetLimits(std::optional<double> low, std::optional<double> high) {
        db::TDataSet& step = T("MessArtStep");
        step.Edit();
        for (auto [field, value] : {std::pair{"MaxL", low}, std::pair{"MaxU", high}}) {
            if (value)
                step.FieldByName(field)->SetAsFloat(*value);
            else
                step.FieldByName(field)->Clear();
        }
        step.Post();
    }
    // A new series of the sample with the plan's step, made current.
    void AddSeries(int number) {
        db::TDataSet& series = T("StatMat");
        series.Append();
        series.FieldByName("MessungNr")->SetAsInteger(number);
        series.FieldByName("StepCode")->Assign(*T("MessArtStep").FieldByName("Code"));
        series.Post();
    }
    // Readings numbered on from first; the table stands on the last one.
    void AddReadings(const std::vector<double>& values, int first = 1) {
        db::TDataSet& rows = T("WerteStat");
        int n = first;
        for (double v : values) {
            rows.Append();
            rows.FieldByName("LaufendeNr")->SetAsInteger(n++);
            rows.FieldByName("Haerte")->SetAsFloat(v);
            rows.Post();
        }
    }
    void Show() {
        ShowActive(*window_);
        QApplication::processEvents();
    }
    chart::TChartSeries& S(int index) { return window_->Series(index); }
    std::vector<double> Ys(int index) {
        std::vector<double> ys;
        for (const chart::TChartPoint& p : S(index).Points()) ys.push_back(p.Y);
        return ys;
    }
    std::vector<double> Xs(int index) {
        std::vector<double> xs;
        for (const chart::TChartPoint& p : S(index).Points()) xs.push_back(p.X);
        return xs;
    }

    // The warning boxes shown so far.
    std::vector<std::string> Warnings() const { return station_.Shown(rtl::TMessageKind::Warning); }

    app::TFMessArt editor_{model_, state_};
    app::PlanEditorLink editor_view_{editor_};
    std::unique_ptr<app::TFormMain> window_;
};

}  // namespace testing_support
