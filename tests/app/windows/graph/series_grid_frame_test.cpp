// The series grid: its columns, the red bold rows of series judged outside,
// the colour scheme, the remembered series located on focus and the
// measuring conditions shown on a double click.

#include "app/windows/graph/series_grid_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTableView>

#include "app/windows/readings/form_messwerte.h"
#include "app/windows/views/window_views.h"
#include "platform/dataset/field.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_grid_model.h"
#include "tests/app/windows/graph/graph_fixture.h"
#include "tests/support/qt/qt_application.h"

namespace {

using app::TFrMReihen;

class SeriesGridFrame : public testing_support::GraphFixture {
  protected:
    // Series 4 (from the fixture) and 5, 6 with the verdicts given.
    void ThreeJudgedSeries(std::optional<int> four, std::optional<int> five,
                           std::optional<int> six) {
        // The loop below walks three rows from First() and pairs them with four, five and six in
        // that order, so series 5 and 6 must follow the fixture's series 4 in the table.
        AddSeries(5);
        AddSeries(6);
        db::TDataSet& series = T("StatMat");
        series.First();
        // Each optional gives one row's verdict; an empty one clears UrteilCode, so that row
        // counts as not judged at all rather than judged with some default.
        for (std::optional<int> verdict : {four, five, six}) {
            series.Edit();
            if (verdict)
                series.FieldByName("UrteilCode")->SetAsInteger(*verdict);
            else
                series.FieldByName("UrteilCode")->Clear();
            // Every row gets the same Max, so the rows differ only in their verdict, and the Max
            // cell that CellColour samples has a value in each row.
            series.FieldByName("Max")->SetAsFloat(200);
            // Post commits the row before Next moves on; moving with the edit still open would
            // leave the verdict unsaved.
            series.Post();
            series.Next();
        }
        // Leaves the cursor on series 4, the first of the three.
        series.First();
    }
    // The background of a cell of the grid's row as drawn, and whether
    // its text was drawn bold.
    QColor CellColour(TFrMReihen& frame, int row) {
        // Returns only the colour: the pixel is taken from a grab of the viewport, not from the
        // model's data.
        ui::TDBGrid& grid = *frame.DBGrid2;
        // A synchronous repaint first, so the grab shows the rows as they are now and not a stale
        // picture.
        grid.View().viewport()->repaint();
        const QImage picture = grid.View().viewport()->grab().toImage();
        // The Max column is found by field name, so the sampled cell stays in the same column
        // whatever the column order or the hidden columns before it.
        const int column = grid.Columns().IndexOf(grid.Columns().FindColumn("Max"));
        const QRect cell = grid.View().visualRect(grid.Model().index(row, column));
        // Two pixels in from the cell's top-left corner, so the sample lands inside the cell and
        // off its edge.
        return picture.pixelColor(cell.topLeft() + QPoint(2, 2));
    }
};

TEST_F(SeriesGridFrame, ColumnsInTheirOrderWithTheirVisibilityAndWidths) {
    TFrMReihen frame{state_};
    const ui::TDBGridColumns& columns = frame.DBGrid2->Columns();
    struct Expected {
        const char* field;
        bool visible;
        int width;
    };
    // Compared by index, so the entries must follow the grid's order exactly (19 of them). A width
    // of -1 is what the grid reports for each column without a width of its own.
    const Expected expected[] = {
        {"MessungNr", true, 27},
        {"Max", true, 71},
        {"Mittelwert", true, -1},
        {"Min", true, -1},
        {"Ein", true, -1},
        {"Einx", false, -1},
        {"Ausx", false, -1},
        {"Aus", true, -1},
        {"Range", false, -1},
        {"MaxP", false, -1},
        {"Min2", false, -1},
        {"LookUrteil", true, 54},
        {"Datum", true, 68},
        {"Zeit", true, 55},
        {"LookupPruefer", true, -1},
        {"IDNummer", true, 89},
        {"Bruchwahrscheinlichkeit", false, -1},
        {"Reserve2", false, -1},
        {"Reserve1", false, -1},
    };
    // Asserted first so that the loop, which runs over the grid's count, cannot index past the end
    // of expected.
    ASSERT_EQ(columns.Count(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < columns.Count(); ++i) {
        // Tags every failure inside the loop with the field's name, since the index alone says
        // little.
        SCOPED_TRACE(expected[i].field);
        EXPECT_EQ(columns[i].FieldName(), expected[i].field);
        EXPECT_EQ(columns[i].Visible(), expected[i].visible);
        EXPECT_EQ(columns[i].Width(), expected[i].width);
        // Titles are the fields' display labels.
        ASSERT_NE(columns[i].Field(), nullptr);
        EXPECT_EQ(columns[i].TitleCaption(), columns[i].Field()->DisplayLabel());
        // The column has no caption of its own, so its title follows the field's display label.
        EXPECT_FALSE(columns[i].HasOwnTitleCaption());
    }
    EXPECT_TRUE(frame.DBGrid2->ReadOnly());
    EXPECT_TRUE(frame.DBGrid2->Options() & ui::dgRowSelect);
    // The graph window keeps one that is never shown.
    ASSERT_NE(window_->FrMReihen1, nullptr);
    // The visibility check only means something once the window is shown; before that every child
    // reads as invisible.
    Show();
    EXPECT_FALSE(window_->FrMReihen1->isVisible());
}

TEST_F(SeriesGridFrame, SeriesJudgedOutsideAreRedAndBoldTheOthersPlain) {
    // The red is set to a known value so drawn pixels can be compared with it; the plain
    // background is white so it cannot match the red.
    app::State().ColorRed = 0x004040F0;
    app::State().ColorField = ui::clWhite;
    // Series 4 gets verdict 1, series 5 verdict 2, series 6 none; only verdict 2 is expected to
    // mark a row as outside.
    ThreeJudgedSeries(1, 2, std::nullopt);
    TFrMReihen frame{state_};
    // setUpFrame applies the colour scheme before the frame is shown.
    frame.setUpFrame();
    frame.resize(700, 300);
    testing_support::ShowActive(frame);
    // Lets the show and layout events run, so the viewport has its size and rows before CellColour
    // grabs it.
    QApplication::processEvents();
    const QColor red = ui::ColorToQColor(0x004040F0);
    EXPECT_NE(CellColour(frame, 0), red);  // judged inside
    EXPECT_EQ(CellColour(frame, 1), red);  // outside
    EXPECT_NE(CellColour(frame, 2), red);  // not judged
    // The hook itself: the row being drawn decides, bold with the colour.
    db::TDataSet& series = T("StatMat");
    // Row 1 to 3 stand for series 4 to 6. From First(), MoveBy(row - 1) puts the cursor on that
    // series, e.g. row 2 moves by 1 to series 5, verdict 2, so bold and red; the hook reads the
    // current record, not the cell's row number.
    for (auto [row, outside] : {std::pair{1, false}, {2, true}, {3, false}}) {
        series.First();
        series.MoveBy(row - 1);
        // The cell starts on a white background with black, so a red background or bold text can
        // only come from the hook.
        ui::TDrawCellInfo cell{0,        frame.DBGrid2->Columns()[1], nullptr, false, Qt::white,
                               Qt::black};
        frame.DBGrid2DrawColumnCell(cell);
        EXPECT_EQ(cell.Bold, outside) << row;
        EXPECT_EQ(cell.Background == red, outside) << row;
    }
}

TEST_F(SeriesGridFrame, SetUpPaintsGridAndTitlesInTheColourScheme) {
    app::AppState& state = app::State();
    // Three distinct colours, so a mix-up of field, form and font colour would show.
    state.ColorField = 0x00E0FFFF;
    state.ColorForm = 0x00C08080;
    state.ColorFont = 0x00000080;
    TFrMReihen frame{state_};
    frame.setUpFrame();
    EXPECT_EQ(frame.DBGrid2->Color(), ui::ColorToQColor(state.ColorField));
    const ui::TDBGridColumns& columns = frame.DBGrid2->Columns();
    // Every column, visible or not, carries the scheme.
    for (int i = 0; i < columns.Count(); ++i) {
        EXPECT_EQ(columns[i].Color(), ui::ColorToQColor(state.ColorField));
        EXPECT_EQ(columns[i].TitleColor(), ui::ColorToQColor(state.ColorForm));
        EXPECT_EQ(columns[i].TitleFontColor(), ui::ColorToQColor(state.ColorFont));
    }
}

TEST_F(SeriesGridFrame, FocusLocatesTheRememberedSeriesOnlyWhenAsked) {
    // All three verdicts are alike; the series only give the cursor three rows to move between.
    ThreeJudgedSeries(1, 1, 1);
    app::ScopedWindowViews views;
    app::TFormMesswerte editor{state_};
    // Registers the editor in the views, where the frame finds the remembered series.
    app::Views().FormMesswerte = &editor;
    db::TDataSet& series = T("StatMat");
    series.Last();  // series 6 remembered
    // Remembers the current record, series 6.
    editor.StoreMyMessNrTStatMat();
    // Back to series 4, so a move to 6 on focus can be seen.
    series.First();
    TFrMReihen frame{state_};
    // With ReselectSeries not switched on, entering the grid leaves the cursor where it is.
    frame.DBGrid2Enter();
    EXPECT_EQ(series.FieldByName("MessungNr")->AsInteger(), 4);
    app::State().ReselectSeries = app::kFlagOn;
    frame.DBGrid2Enter();
    EXPECT_EQ(series.FieldByName("MessungNr")->AsInteger(), 6);
    // The flag is switched off by the enter that used it, so the next focus leaves the cursor
    // alone again.
    EXPECT_EQ(app::State().ReselectSeries, app::kFlagOff);
}

TEST_F(SeriesGridFrame, DoubleClickShowsTheMeasuringConditionsOfTheSeries) {
    app::SeriesDetails d;
    d.Heading = "Messbedingungen";
    d.SequenceLabel = "Ablauf";
    d.Sequence = "Kraft";
    d.XUnit = "mm";
    d.StartWeg = "0,00";
    d.StopWeg = "12,50";
    d.YUnit = "N";
    d.StartKraft = "1,00";
    d.StopKraft = "999991,00";
    d.Num3Label = "Punkte";
    d.Num3 = "3";
    d.SpeedLabel = "Geschwindigkeit";
    d.Speed = "20";
    // The lines are separated by a single \r; the heading is upper-cased and followed by an empty
    // line, and X and Y each carry their unit and then an indented Start and Stop.
    const std::string fixed =
        "MESSBEDINGUNGEN\r\rAblauf : Kraft\rX mm\r  Start: 0,00\r  Stop: 12,50\rY N\r"
        "  Start: 1,00\r  Stop: 999991,00\r\rPunkte : 3\r\r";
    EXPECT_EQ(app::SeriesDetailsText(d), fixed);
    d.MotorOn = true;
    // The speed line is appended after the rest only while MotorOn is set.
    EXPECT_EQ(app::SeriesDetailsText(d), fixed + "Geschwindigkeit : 20\r\r");

    // From the tables: without a snapshot the values are empty; with one,
    // its values as shown; the speed line only while the motor is on.
    TFrMReihen frame{state_};
    // The snapshot table has no row yet, so every value in the message is empty.
    frame.DBGrid2DblClick();
    ASSERT_EQ(Messages().size(), 1u);
    const std::string empty = Messages()[0];
    // The heading line is followed by an empty one, so the sequence line starts two characters
    // after the first \r.
    EXPECT_EQ(empty.find(app::UiText(93) + " : "), empty.find('\r') + 2);
    EXPECT_NE(empty.find("  Start: \r  Stop: \r"), std::string::npos);
    EXPECT_EQ(empty.find(app::UiText(426)), std::string::npos);
    // The tooltip carries the same text as the message, converted from the ANSI string to UTF-8.
    EXPECT_EQ(frame.DBGrid2->toolTip().toStdString(), rtl::AnsiToUtf8(empty));

    db::TDataSet& snapshot = T("MessArtStatMat");
    snapshot.Append();
    snapshot.FieldByName("StartKraft")->SetAsFloat(1);
    snapshot.FieldByName("StopKraft")->SetAsFloat(250);
    snapshot.FieldByName("Num3")->SetAsFloat(3);
    snapshot.FieldByName("Speed")->SetAsInteger(20);
    snapshot.Post();
    // Switched on so the speed line is expected in this second message.
    app::State().MotorOn = app::kFlagOn;
    frame.DBGrid2DblClick();
    ASSERT_EQ(Messages().size(), 2u);
    const std::string text = Messages()[1];
    // Compared with each field's DisplayText, so the check holds under whatever number format is
    // in force.
    EXPECT_NE(text.find("  Start: " + snapshot.FieldByName("StartKraft")->DisplayText() +
                        "\r  Stop: " + snapshot.FieldByName("StopKraft")->DisplayText() + "\r\r"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(app::UiText(287) + " : " + snapshot.FieldByName("Num3")->DisplayText()),
              std::string::npos);
    EXPECT_NE(text.find(app::UiText(426) + " : 20\r\r"), std::string::npos);
}

}  // namespace
