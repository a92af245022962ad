// The statistics routines on the data module's tables of a temporary
// program folder: a series' statistics stored in its row (from every
// reading, also past the value buffer), zeroed with their messages, the
// date stamps of series and sample, the case-hardening depth, and the
// sample statistics with the capability indices in the sample's StatAll row.

#include "app/evaluation/statistics/statistics_tables.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "app/testplans/plans/station_model.h"
#include "engine/frontend/components/database.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_time.h"
#include "tests/support/app/station.h"

namespace {

// The fixture gives every test a data module with one sample and one series already in place. The
// active user code 1 set here is the value the date stamping later writes as PrueferCode, and the
// sample's SkalaID "A-17" is checked to come through the stamping unchanged.
class StatisticsTables : public testing_support::StationModelFixture {
  protected:
    StatisticsTables() : tables_(app::StatisticsTablesOf(*dm_)) {
        db::TDataSet& station = T("SetUpSt");
        station.Edit();
        station.FieldByName("ActiveUserCode")->SetAsInteger(1);
        station.Post();
        db::TDataSet& sample = T("skalen");
        sample.Append();
        sample.FieldByName("SkalaID")->SetAsString("A-17");
        // The sample takes the Code of whichever MessArt row is current, so it belongs to that
        // measurement type, the same MessArt row the case-hardening test edits.
        sample.FieldByName("MessArtCode")->Assign(*T("MessArt").FieldByName("Code"));
        sample.Post();
        // One series exists from the start, so a test that never calls AddSeries works on that
        // first series row.
        AddSeries();
    }
    void AddSeries() {
        db::TDataSet& series = T("StatMat");
        series.Append();
        // The number comes from the row count read while the new row is being appended, so
        // successive calls give distinct MessungNr values.
        series.FieldByName("MessungNr")->SetAsInteger(series.RecordCount() + 1);
        series.Post();
    }
    // LaufendeNr restarts at 1 on each call. Tiefe is written only for a nonzero step, as step
    // times position: a step of 0.1 gives 0.1, 0.2 and 0.3.
    void AddReadings(const std::vector<double>& values, double depth_step = 0) {
        db::TDataSet& rows = T("WerteStat");
        int n = 0;
        for (double v : values) {
            rows.Append();
            rows.FieldByName("LaufendeNr")->SetAsInteger(++n);
            rows.FieldByName("Haerte")->SetAsFloat(v);
            if (depth_step != 0) rows.FieldByName("Tiefe")->SetAsFloat(depth_step * n);
            rows.Post();
        }
    }
    // Many readings at once, through a plain table component of the data
    // file (no lookups, no controls), in one transaction.
    void AddReadingsFast(const std::vector<double>& values) {
        zeb::TZEBDatabase& file = dm_->Database("a5");
        zeb::TZEBTable rows;
        rows.SetDatabaseName(file.DatabaseName());
        rows.SetTableName("WerteStat");
        rows.Open();
        // This component fills no key fields by itself, so each row gets MainID and LnrStatMat
        // from the current StatMat row.
        const double sample = T("StatMat").FieldByName("MainID")->AsFloat();
        const double series = T("StatMat").FieldByName("Lnr")->AsFloat();
        file.StartTransaction();
        int n = 0;
        for (double v : values) {
            rows.Append();
            rows.FieldByName("MainID")->SetAsFloat(sample);
            rows.FieldByName("LnrStatMat")->SetAsFloat(series);
            rows.FieldByName("LaufendeNr")->SetAsInteger(++n);
            rows.FieldByName("Haerte")->SetAsFloat(v);
            rows.Post();
        }
        // The appends happen inside the transaction opened above, and only this commit ends it.
        file.Commit(false);
        rows.Close();
        // The rows were written through a separate component, so the module's WerteStat dataset
        // must be refreshed before the routines can see them.
        T("WerteStat").Refresh();
    }
    double Stored(const char* table, const char* field) {
        // What the table holds, not what an edit buffer shows.
        EXPECT_EQ(T(table).State(), db::TDataSetState::dsBrowse) << table;
        return T(table).FieldByName(field)->AsFloat();
    }
    // A missing limit clears the field, leaving it null rather than 0, which is how the one-limit
    // and no-limit cases are set up.
    void SetLimits(std::optional<double> low, std::optional<double> high) {
        db::TDataSet& step = T("MessArtStep");
        step.Edit();
        if (low)
            step.FieldByName("MaxL")->SetAsFloat(*low);
        else
            step.FieldByName("MaxL")->Clear();
        if (high)
            step.FieldByName("MaxU")->SetAsFloat(*high);
        else
            step.FieldByName("MaxU")->Clear();
        step.Post();
    }

    app::StatisticsTables tables_;
    // The boxes shown so far: the zeroing message under the caption
    // "Information", the warning under the program's name.
    std::vector<std::string> Shown() const {
        std::vector<std::string> shown;
        for (const auto& message : dialogs_.messages) {
            if (message.kind == rtl::TMessageKind::Information &&
                message.caption == std::optional<std::string>("Information")) {
                shown.push_back("message " + message.text);
            } else if (message.kind == rtl::TMessageKind::Warning && !message.caption) {
                shown.push_back("warning " + message.text);
            } else {
                shown.push_back("other box " + message.text);
            }
        }
        return shown;
    }
};

// For the readings 1, 2 and 4: the range is 4 - 1 = 3 and the mean is 7/3. The deviation is stored
// rounded to 1.53, and VarKoef is 1.53 / (7/3) * 100 = 65.571.... Max2 and Min2 keep their
// starting values -22220 and 22222.
TEST_F(StatisticsTables, SeriesStatisticsAreStoredInTheSeriesRow) {
    AddReadings({1.0, 2.0, 4.0});
    app::MakeStat(app::State(), tables_);
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(Stored("StatMat", "Anzahl"), 3);
    EXPECT_EQ(Stored("StatMat", "Max"), 4);
    EXPECT_EQ(Stored("StatMat", "Min"), 1);
    EXPECT_EQ(Stored("StatMat", "MaxP"), 0);
    EXPECT_EQ(Stored("StatMat", "Max2"), -22220);
    EXPECT_EQ(Stored("StatMat", "Min2"), 22222);
    EXPECT_EQ(Stored("StatMat", "Range"), 3);
    EXPECT_DOUBLE_EQ(Stored("StatMat", "Mittelwert"), 7.0 / 3);
    EXPECT_EQ(Stored("StatMat", "StAbweichung"), 1.53);
    EXPECT_NEAR(Stored("StatMat", "VarKoef"), 65.5714285714, 1e-9);
    EXPECT_EQ(app::State().StatFehler, app::kFlagOff);
    // The value buffer holds the readings, as the statistics always left it.
    EXPECT_EQ(app::State().CopyCount, 3);
    // The buffer is indexed from 1, so slot 3 holds the third reading, 4.
    EXPECT_EQ(app::State().CopyHaerte[3], 4.0);
    // The stored row survives a reopening of the data file.
    Reopen();
    // Reopening loses the current row, so the series row is found again with Last.
    T("StatMat").Last();
    EXPECT_EQ(T("StatMat").FieldByName("Anzahl")->AsFloat(), 3);
}

// The value buffer holds 10001 readings; the statistics take them all.
TEST_F(StatisticsTables, EveryReadingCountsAlsoPastTheValueBuffer) {
    std::vector<double> values(10050);
    // The readings are 1 to 10050, so Max is 10050 and the mean is (1 + 10050) / 2 = 5025.5. This
    // holds only if readings beyond the buffer count as well.
    std::iota(values.begin(), values.end(), 1.0);
    AddReadingsFast(values);
    app::MakeStat(app::State(), tables_);
    EXPECT_EQ(Stored("StatMat", "Anzahl"), 10050);
    EXPECT_EQ(Stored("StatMat", "Max"), 10050);
    EXPECT_DOUBLE_EQ(Stored("StatMat", "Mittelwert"), 5025.5);
    EXPECT_EQ(app::State().CopyCount, app::kCopySlots);
    // The buffer stops at kCopySlots entries. Indexed from 1, its last slot holds reading number
    // kCopySlots.
    EXPECT_EQ(app::State().CopyHaerte[app::kCopySlots], 10001.0);
}

TEST_F(StatisticsTables, TooFewReadingsOrAMeanOfZeroZeroTheStatistics) {
    struct Case {
        std::vector<double> readings;
        std::vector<std::string> shown;
        std::int32_t failed;
    };
    const std::string zeroed = "message " + app::UiText(51);
    // The cases are one reading, no readings, and -1 with 1. That last pair has a mean of 0, so
    // warning 52 comes before the zeroing message and StatFehler is set.
    const Case cases[] = {
        {{7.5}, {zeroed}, app::kFlagOff},
        {{}, {zeroed}, app::kFlagOff},
        {{-1.0, 1.0}, {"warning " + app::UiText(52), zeroed}, app::kFlagOn},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh series, so readings from earlier cases do not mix in.
        AddSeries();
        // Numbers of an earlier computation, to be zeroed.
        db::TDataSet& series = T("StatMat");
        series.Edit();
        series.FieldByName("Max")->SetAsFloat(99);
        series.FieldByName("Max2")->SetAsFloat(5);
        series.Post();
        AddReadings(c.readings);
        // Only the boxes of this case's computation are compared.
        dialogs_.messages.clear();
        app::MakeStat(app::State(), tables_);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(Stored("StatMat", "Max"), 0);
        EXPECT_EQ(Stored("StatMat", "Anzahl"), 0);
        EXPECT_EQ(Stored("StatMat", "Max2"), 5);  // not touched by the zeroing
        EXPECT_EQ(app::State().StatFehler, c.failed);
    }
}

// A second series is appended so the stamping must find the right row. The Lnr check shows that
// the current series row does not move.
TEST_F(StatisticsTables, SeriesAndSampleAreStampedWithDateTimeAndTester) {
    T("StatMat").Append();
    T("StatMat").FieldByName("MessungNr")->SetAsInteger(2);
    T("StatMat").Post();
    const int series_lnr = T("StatMat").FieldByName("Lnr")->AsInteger();
    clock_.SetNow(rtl::EncodeDate(2025, 6, 2) + rtl::EncodeTime(14, 5, 9, 0));
    app::PutDate(tables_);
    app::PutDateMain(tables_);
    EXPECT_EQ(T("StatMat").FieldByName("Lnr")->AsInteger(), series_lnr);
    // Datum keeps only the date part of the clock's time and drops the time of day.
    EXPECT_EQ(T("StatMat").FieldByName("Datum")->AsDateTime(), rtl::EncodeDate(2025, 6, 2));
    EXPECT_EQ(Stored("StatMat", "PrueferCode"), 1);
    EXPECT_EQ(T("skalen").FieldByName("SkalaID")->AsString(), "A-17");
    EXPECT_EQ(Stored("skalen", "PrueferCode"), 1);
    EXPECT_EQ(T("skalen").FieldByName("Zeit")->AsString(),
              T("StatMat").FieldByName("Zeit")->AsString());
    EXPECT_NE(T("skalen").FieldByName("Zeit")->AsString(), "");
}

// The target value 550 is the hardness limit. With 700, 600 and 500 at depths 0.1, 0.2 and 0.3,
// the limit falls between 600 and 500: 0.2 + 0.1 * (600 - 550) / (600 - 500) = 0.25. Ein stores
// the limit itself.
TEST_F(StatisticsTables, CaseHardeningDepthOfTheSeries) {
    db::TDataSet& plan = T("MessArt");
    plan.Edit();
    plan.FieldByName("Sollwert")->SetAsFloat(550);
    plan.Post();
    AddReadings({700, 600, 500}, 0.1);
    app::GetEHT(tables_);
    EXPECT_NEAR(Stored("StatMat", "Einx"), 0.25, 1e-12);
    EXPECT_EQ(Stored("StatMat", "Ein"), 550);

    AddSeries();
    // Here the first reading, 550, is not above the limit, so no depth is found and Einx stays
    // null.
    AddReadings({550, 500, 400}, 0.1);
    app::GetEHT(tables_);
    EXPECT_TRUE(T("StatMat").FieldByName("Einx")->IsNull());
}

// The capability table of the readings 4, 5, 9 against the step's limits:
// a StatAll row of the sample is made and holds them.
TEST_F(StatisticsTables, SampleStatisticsWithCapabilityInTheSamplesRow) {
    // The statistics work on magnitudes, so 4, 5 and -9 become 4, 5 and 9. The mean is 6, and the
    // squared deviations 4 + 1 + 9 = 14 over 2 give a variance of 7, so s = sqrt(7) ≈ 2.65. With
    // -10..10, CPK = (6 + 10) / (3s) ≈ 2.016 and CM = 20 / (6s). With only an upper limit nothing
    // counts as good, CPK is 0 and CM = 10 / (6s).
    AddReadings({4, 5, -9});
    struct Case {
        std::optional<double> L, U;
        double gut, schlecht, cpk, cm;
    };
    const double s = std::sqrt(7.0);
    const Case cases[] = {
        {-10, 10, 100, 0, 2.016, 20 / (6 * s)},
        {std::nullopt, 10, 0, 100, 0, 10 / (6 * s)},
        {std::nullopt, std::nullopt, 100, 0, 0, 0},
    };
    app::StationModel station;
    station.FaktorY = 100;
    app::SampleStatisticsRoutines routines(station);
    for (const Case& c : cases) {
        SetLimits(c.L, c.U);
        routines.MakeBarDataMemVar(tables_, 3, "haerte");
        routines.MakeStatMem(tables_);
        // The sample's StatAll row is reused on each run rather than appended again.
        EXPECT_EQ(T("StatAll").RecordCount(), 1);
        EXPECT_EQ(T("StatAll").FieldByName("MainID")->AsInteger(),
                  T("skalen").FieldByName("MainID")->AsInteger());
        EXPECT_EQ(Stored("StatAll", "Anzahl"), 3);
        EXPECT_EQ(Stored("StatAll", "Max"), 9);
        EXPECT_EQ(Stored("StatAll", "Mittelwert"), 6);
        EXPECT_EQ(Stored("StatAll", "StAbweichung"), 2.65);
        EXPECT_NEAR(Stored("StatAll", "Gut"), c.gut, 1e-9);
        EXPECT_NEAR(Stored("StatAll", "Schlecht"), c.schlecht, 1e-9);
        EXPECT_NEAR(Stored("StatAll", "CPK"), c.cpk, 5e-4);
        EXPECT_NEAR(Stored("StatAll", "CM"), c.cm, 1e-12);
    }
    const auto bars = routines.MakeGrafMem(tables_);
    ASSERT_EQ(bars.size(), 3u);
    // The bars are the classes 4, 5 and 9 of the magnitudes, so the third one sits at 9.
    EXPECT_EQ(bars[2].X, 9);

    // Three equal readings: the count 0 and zeros.
    AddSeries();
    AddReadings({5, 5, 5});
    routines.MakeBarDataMemVar(tables_, 3, "Haerte");
    routines.MakeStatMem(tables_);
    // Three equal readings give the count 0 and zeros, and they still write into the same single
    // StatAll row.
    EXPECT_EQ(Stored("StatAll", "Anzahl"), 0);
    EXPECT_EQ(Stored("StatAll", "Mittelwert"), 0);
    EXPECT_EQ(T("StatAll").RecordCount(), 1);
}

}  // namespace
