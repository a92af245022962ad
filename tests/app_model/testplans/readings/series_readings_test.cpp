// The measured-value editor's computations on the station's tables: the
// range filter, renumbering that survives rows moving in the index, the
// workbook's name and fields, the export line's X and Y, the colour of a
// reading and the window's size.

#include "app/testplans/readings/series_readings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/dataset/field.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/variant.h"
#include "tests/support/app/station.h"

namespace {

// Fixture over the station's tables; readings appended to WerteStat belong to the series that is
// current in StatMat, as the range test shows by switching between two series.
class SeriesReadings : public testing_support::StationModelFixture {
  protected:
    // The single scale row "S 7" is the text the export line starts with; the series row with
    // MessungNr 1 is current for the readings added first.
    SeriesReadings() {
        T("skalen").Append();
        T("skalen").FieldByName("SkalaID")->SetAsString("S 7");
        T("skalen").Post();
        T("StatMat").Append();
        T("StatMat").FieldByName("MessungNr")->SetAsInteger(1);
        T("StatMat").Post();
    }
    // A reading numbered n gets Haerte 100 + n and Tiefe n / 8, so reading 22 gives 122 and 2.75,
    // which the export line writes as 122,00 and 2,750.
    void AddReadings(const std::vector<int>& numbers) {
        db::TDataSet& rows = T("WerteStat");
        for (int number : numbers) {
            rows.Append();
            rows.FieldByName("LaufendeNr")->SetAsInteger(number);
            rows.FieldByName("Haerte")->SetAsFloat(100 + number);
            rows.FieldByName("Tiefe")->SetAsFloat(number / 8.0);
            rows.Post();
        }
    }
    // Walks only the rows WerteStat currently shows, so the result follows both the filter and the
    // current series.
    std::vector<double> Column(const char* field) {
        std::vector<double> values;
        db::TDataSet& rows = T("WerteStat");
        for (rows.First(); !rows.Eof(); rows.Next())
            values.push_back(rows.FieldByName(field)->AsFloat());
        return values;
    }
};

TEST_F(SeriesReadings, TheRangeFilterShowsTheRunningNumbersFromTo) {
    // An empty bound is left out of the text; "MainID >= 0" is always appended, so both bounds
    // empty still give a filter.
    EXPECT_EQ(app::RangeFilterText("2", "4"),
              "(LaufendeNr >= 2) and (LaufendeNr <= 4) and MainID >= 0");
    EXPECT_EQ(app::RangeFilterText("", "4"), "(LaufendeNr <= 4) and MainID >= 0");
    EXPECT_EQ(app::RangeFilterText("2", ""), "(LaufendeNr >= 2) and MainID >= 0");
    EXPECT_EQ(app::RangeFilterText("", ""), "MainID >= 0");

    AddReadings({1, 2, 3, 4, 5, 6});
    // Another series of the sample with the same numbers stays untouched.
    T("StatMat").Append();
    T("StatMat").Post();
    // The second series holds readings 2 and 3, inside the range, to show that the filter only
    // reaches the current series.
    AddReadings({2, 3});
    T("StatMat").First();
    db::TDataSet& rows = T("WerteStat");
    rows.SetFilterText(app::RangeFilterText("2", "4"));
    rows.SetFiltered(true);
    EXPECT_EQ(Column("LaufendeNr"), (std::vector<double>{2, 3, 4}));
    // The count is of the rows the filter shows; 1, 5 and 6 remain.
    EXPECT_EQ(app::DeleteShownRows(rows), 3);
    rows.SetFiltered(false);
    EXPECT_EQ(Column("LaufendeNr"), (std::vector<double>{1, 5, 6}));
    T("StatMat").Last();
    EXPECT_EQ(Column("LaufendeNr"), (std::vector<double>{2, 3}));
}

TEST_F(SeriesReadings, RenumberingTakesEveryReadingOnceWhereverItMoves) {
    // Numbers below their place move behind the others in the index as they
    // are renumbered; gaps move nothing.
    AddReadings({0, 0, 0, 7, 7, 12});
    const std::vector<double> before = Column("Haerte");
    app::NumberReadings(T("WerteStat"));
    EXPECT_EQ(T("WerteStat").FieldByName("LaufendeNr")->AsInteger(), 1) << "the first one current";
    EXPECT_FALSE(T("WerteStat").ControlsDisabled());
    EXPECT_EQ(Column("LaufendeNr"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // Haerte gives each reading's identity, so an unchanged column shows that none was skipped or
    // taken twice.
    EXPECT_EQ(Column("Haerte"), before) << "in the order they stood";
}

TEST_F(SeriesReadings, WorkbookNameFolderAndFields) {
    // "/" and "." become "_", the series text is trimmed (" 7" gives "7"), sample and series are
    // joined by "_" and ".XLS" is added; an empty sample leaves a leading "_".
    const std::tuple<const char*, const char*, const char*> names[] = {
        {"A/1", "3", "A_1_3.XLS"},
        {"Probe 12.4", " 7", "Probe_12_4_7.XLS"},
        {"", "1", "_1.XLS"},
    };
    for (const auto& [sample, series, name] : names)
        EXPECT_EQ(app::ReadingsWorkbookName(sample, series), name) << sample;

    // A folder is returned as it is, a name inside it gives the folder, and an empty path stays
    // empty.
    EXPECT_EQ(app::ExportFolderOf(dir_.path().string()), dir_.path().string());
    EXPECT_EQ(app::ExportFolderOf(dir_.File("A_1_3")), dir_.path().string());
    EXPECT_EQ(app::ExportFolderOf(""), "");
    // The ".XLS" ending is dropped; ".XLS" alone leaves an empty name.
    EXPECT_EQ(app::ExportDirAfter("/data/A_1_3.XLS"), "/data/A_1_3");
    EXPECT_EQ(app::ExportDirAfter(".XLS"), "");

    db::TDataSet& rows = T("WerteStat");
    // Only these six fields stay visible, in this order.
    app::ShowReadingsForExport(rows);
    std::vector<std::string> visible;
    for (int i = 0; i < rows.FieldCount(); ++i) {
        if (rows.Fields()[i]->Visible()) visible.push_back(rows.Fields()[i]->FieldName());
    }
    EXPECT_EQ(visible, (std::vector<std::string>{"LaufendeNr", "Haerte", "Datum", "Zeit", "Urteil",
                                                 "LookupPruefer"}));
}

TEST_F(SeriesReadings, TheExportLineWritesXOnlyPastTheTwentyFirstReading) {
    std::vector<int> numbers;
    for (int nr = 1; nr <= 25; ++nr) numbers.push_back(nr);
    AddReadings(numbers);
    // The plan's X unit with 3 decimals (mm), its Y unit with 2 (N).
    db::TDataSet& plan = T("MessArt");
    plan.Edit();
    plan.FieldByName("XaxScaleCode")->SetAsInteger(1);
    plan.Post();
    std::ostringstream line;
    app::WriteReadingsLine(line, {T("skalen"), T("StatMat"), T("WerteStat"), T("MessArt")});
    // The line opens with the scale text and two empty columns, then per reading an X value only
    // past the 21st reading and always a Y value with two decimals and a comma; it ends with
    // "\r\n".
    std::string expected = "S 7\t\t\t";
    for (int nr = 1; nr <= 25; ++nr) {
        if (nr > 21)
            expected += rtl::FloatToStrF(nr / 8.0, rtl::TFloatFormat::ffFixed, 10, 3) + "\t";
        expected += std::to_string(100 + nr) + ",00\t";
    }
    EXPECT_EQ(line.str(), expected + "\r\n");
    EXPECT_NE(line.str().find("\t2,750\t122,00\t"), std::string::npos);
}

TEST(SeriesReadingsPlain, ColourOfAReadingAndTheSizeTheWindowKeeps) {
    using app::ReadingColour;
    // Limits count as inside (10 and 20 are Plain); with crossed limits (low 20, high 10) 15 is
    // AboveLimit, so the upper test is made first.
    const std::tuple<double, double, double, ReadingColour> readings[] = {
        {5, 10, 20, ReadingColour::BelowLimit}, {10, 10, 20, ReadingColour::Plain},
        {20, 10, 20, ReadingColour::Plain},     {21, 10, 20, ReadingColour::AboveLimit},
        {-1, 0, 0, ReadingColour::BelowLimit},  {15, 20, 10, ReadingColour::AboveLimit},
    };
    for (const auto& [value, low, high, colour] : readings)
        EXPECT_EQ(app::ColourOfReading(value, low, high), colour) << value;

    // The width is kept only from 540 to 550, else it becomes 550 (539 and 700 alike); the height
    // is at least 600.
    const std::tuple<int, int, int, int> sizes[] = {
        {700, 400, 550, 600}, {539, 800, 550, 800}, {540, 600, 540, 600},
        {545, 599, 545, 600}, {551, 900, 550, 900},
    };
    for (const auto& [width, height, kept_width, kept_height] : sizes) {
        const app::EditorSize kept = app::KeptEditorSize(width, height);
        EXPECT_EQ(kept.Width, kept_width) << width;
        EXPECT_EQ(kept.Height, kept_height) << height;
    }
    // A screen with less room (a scale factor of 2): the height it has.
    EXPECT_EQ(app::KeptEditorSize(550, 400, 430).Height, 430);
    // The lowest height is the smaller of 600 and the room given: 430 keeps 430 even for a wish of
    // 300, while 800 gives the usual 600.
    EXPECT_EQ(app::KeptEditorSize(550, 300, 430).Height, 430);
    EXPECT_EQ(app::KeptEditorSize(550, 300, 800).Height, 600);
}

}  // namespace
