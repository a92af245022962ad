// The station's statistics beside Python's statistics module over seeded
// readings: the mean, the standard deviation and the variance of a series,
// the same of the magnitudes with the process capability (CM is Cp), the
// share inside the limits and the histogram classes. The reference runs as
// its own program (reference_statistics.py) on the readings written to a
// file, so nothing of the station's code takes part in it.
//
// The station's CPK picks its side by |L|; for limits at or above 0 that is
// the usual smaller side, which the reference computes.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/evaluation/statistics/histogram_classes.h"
#include "app/evaluation/statistics/sample_statistics.h"
#include "app/evaluation/statistics/series_statistics.h"
#include "tests/support/platform/temp_dir.h"

namespace {

// Holds the figures the script prints, by name, and its histogram classes as pairs of class value
// and count, in the order printed.
struct Reference {
    std::map<std::string, double> figures;
    std::vector<std::pair<double, int>> classes;
};

// Writes the factor and the lower and upper limits on one line, with "-" for a missing limit, then
// one reading per line. It then runs the script with python3 and reads back "name value" lines, or
// "class value count" lines for the histogram.
Reference RunReference(const std::filesystem::path& dir, const std::vector<double>& readings,
                       double factor, const app::StepLimits& limits) {
    const auto input = dir / "readings.txt";
    const auto output = dir / "reference.txt";
    {
        std::ofstream out(input);
        // Seventeen significant digits let each double be read back exactly.
        out.precision(17);
        auto limit = [](const std::optional<double>& v) {
            std::ostringstream text;
            text.precision(17);
            if (v)
                text << *v;
            else
                text << "-";
            return text.str();
        };
        out << factor << ' ' << limit(limits.L) << ' ' << limit(limits.U) << '\n';
        for (const double v : readings) out << v << '\n';
    }
    const QString script = QStringLiteral(
        TORVANE_SOURCE_DIR "/tests/app_model/evaluation/statistics/reference_statistics.py");
    QProcess python;
    python.start("python3", {script, QString::fromStdString(input.string()),
                             QString::fromStdString(output.string())});
    // The script gets up to 60 seconds. A non-zero exit shows its error output.
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    Reference reference;
    std::ifstream in(output);
    std::string name;
    while (in >> name) {
        if (name == "class") {
            double value = 0;
            int count = 0;
            in >> value >> count;
            reference.classes.emplace_back(value, count);
        } else {
            double value = 0;
            in >> value;
            reference.figures[name] = value;
        }
    }
    return reference;
}

void ExpectClose(double ours, double theirs, const char* what) {
    // The tolerance is relative, 1e-9 of the reference value, but never below 1e-9. For a mean of
    // 210 it is 2.1e-7.
    EXPECT_NEAR(ours, theirs, 1e-9 * std::max(1.0, std::abs(theirs))) << what;
}

TEST(StatisticsReference, AgreesWithPythonsStatisticsModule) {
    struct Data {
        const char* what;
        unsigned seed;
        double mean;
        double spread;
        int decimals;
        int count;
        app::StepLimits limits;
    };
    // Fixed seeds give the same readings on every run.
    const Data sets[] = {
        {"hardness HV, 1 decimal", 11, 210, 14, 1, 250, {180, 235}},
        {"force N, 2 decimals", 12, 48.5, 0.8, 2, 1000, {46, 50}},
        {"path mm, 3 decimals", 13, 2.25, 0.04, 3, 600, {2.1, 2.4}},
        {"whole numbers, many ties", 14, 60, 3, 0, 400, {55, 66}},
        {"signed readings around 0", 15, 0.5, 2, 2, 300, {0, 4}},
        {"long series, 4 decimals", 16, 12.3456, 0.0123, 4, 12000, {12.3, 12.39}},
    };
    testing_support::TempDir dir;
    for (const Data& data : sets) {
        SCOPED_TRACE(data.what);
        std::mt19937 random(data.seed);
        std::normal_distribution<double> draw(data.mean, data.spread);
        // Readings are rounded to the set's number of decimals. With 2 decimals, 48.537 gives
        // 4853.7, which rounds to 4854 and so to 48.54.
        const double scale = std::pow(10.0, data.decimals);
        std::vector<double> readings;
        for (int i = 0; i < data.count; ++i)
            readings.push_back(std::nearbyint(draw(random) * scale) / scale);
        const Reference reference = RunReference(dir.path(), readings, scale, data.limits);
        const auto& r = reference.figures;

        const app::SeriesStatistics series = app::ComputeSeriesStatistics(readings);
        ExpectClose(series.Mittelwert, r.at("series_mean"), "series mean");
        ExpectClose(series.Varianz, r.at("series_variance"), "series variance");
        // The standard deviation is checked against a fixed 0.005 rather than the relative
        // tolerance.
        EXPECT_NEAR(series.StAbweichung, r.at("series_stdev"), 0.005 + 1e-9) << "series deviation";
        // Max and Min must match exactly, because each is one of the readings, written in a form
        // that reads back exactly.
        EXPECT_EQ(series.Max, r.at("series_max"));
        EXPECT_EQ(series.Min, r.at("series_min"));

        std::vector<double> magnitudes;
        // The sample figures are taken over absolute values, which only changes the set of signed
        // readings around 0.
        for (const double v : readings) magnitudes.push_back(std::abs(v));
        const app::SampleStatistics sample = app::ComputeSampleStatistics(magnitudes, data.limits);
        ExpectClose(sample.Mittelwert, r.at("sample_mean"), "sample mean");
        ExpectClose(sample.Varianz, r.at("sample_variance"), "sample variance");
        EXPECT_NEAR(sample.StAbweichung, r.at("sample_stdev"), 0.005 + 1e-9) << "sample deviation";
        ExpectClose(sample.CM, r.at("cp"), "Cp");
        ExpectClose(sample.CPK, r.at("cpk"), "Cpk");
        ExpectClose(sample.Gut, r.at("good_percent"), "share inside");

        app::ReadingClasses classes;
        classes.Collect(readings, scale);
        const app::ClassList& list = classes.Classes();
        // KlassenLetzter is the index of the last class, so the number of classes is one more than
        // it.
        ASSERT_EQ(static_cast<std::size_t>(list.KlassenLetzter + 1), reference.classes.size());
        for (std::size_t i = 0; i < reference.classes.size(); ++i) {
            EXPECT_EQ(list.KlassenWert[i], reference.classes[i].first) << i;
            EXPECT_EQ(list.KlassenAnzahl[i], reference.classes[i].second) << i;
        }
    }
}

}  // namespace
