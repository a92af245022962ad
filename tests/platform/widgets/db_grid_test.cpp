// The data grid over an engine table: what it shows, that painting never
// moves the current record, how clicks and keys move it, and how a cell edit
// is posted or cancelled.

#include "platform/widgets/db_grid.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/widgets/db_grid_model.h"
#include "platform/widgets/incremental_search.h"
#include "tests/platform/widgets/station_tables.h"
#include "tests/support/platform/recorded_messages.h"

namespace {

using testing_support::ShowActive;
using testing_support::StationTables;
using ui::TDBGrid;

// Returns -1 when the grid has no column for the field. The model index built from it is then
// invalid, so Cell yields an empty string.
int ColumnOf(const TDBGrid& grid, const char* field_name) {
    const ui::TColumn* column = grid.Columns().FindColumn(field_name);
    return column != nullptr ? column->Index() : -1;
}

QString Cell(const TDBGrid& grid, int row, const char* field_name) {
    return grid.Model().index(row, ColumnOf(grid, field_name)).data().toString();
}

// The rectangle is in viewport coordinates, which is why the callers click on the view's viewport.
QPoint CellCentre(const TDBGrid& grid, int row, const char* field_name) {
    return grid.View().visualRect(grid.Model().index(row, ColumnOf(grid, field_name))).center();
}

class DbGrid : public ::testing::Test {
  protected:
    // Five records by default; DbGridOfMany passes 60 to get more rows than fit.
    explicit DbGrid(int count = 5) : tables(count) {
        grid.resize(520, 260);
        grid.SetDataSource(&tables.readings_source);
        ShowActive(grid);
        grid.View().setFocus();
        QApplication::processEvents();
    }

    // Keys go to whichever widget has the focus, so an open cell editor receives them; otherwise
    // the view does.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target != nullptr ? target : &grid.View(), static_cast<Qt::Key>(key),
                        modifiers);
        QApplication::processEvents();
    }

    // Opens the cell editor of the current cell and types text over its content.
    QLineEdit* TypeIntoCell(const char* field_name, const QString& text) {
        grid.SetSelectedIndex(ColumnOf(grid, field_name));
        // F2 opens the editor of the current cell. If none took the focus, the cast fails and
        // nullptr is returned, which callers assert against.
        Key(Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (editor == nullptr) return nullptr;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    }

    // Reads from the table, not the grid, to show what was actually stored. It restores the record
    // number so later checks see the same current record.
    std::string StoredName(int nr) {
        zeb::TZEBTable& t = *tables.readings;
        const int saved = t.RecNo();
        t.SetRecNo(nr);
        std::string name = t.FieldByName("Name")->AsString();
        t.SetRecNo(saved);
        return name;
    }

    StationTables tables;
    TDBGrid grid;
};

TEST_F(DbGrid, ShowsRecordsInIndexOrderWithLabelsFormatsLookupsAndHiddenFields) {
    ASSERT_EQ(grid.Model().rowCount(), 5);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(Cell(grid, row, "Nr"), QString::number(row + 1));
        // Rows follow index order: row 0 is Nr 1 with hardness 101.5, shown with two decimals as
        // "101.50".
        EXPECT_EQ(Cell(grid, row, "Haerte"), QString::number(101 + row) + ".50");
    }
    // The testers' names looked up; code 9 has no tester: an empty cell.
    EXPECT_EQ(Cell(grid, 0, "LookupPruefer"), "Anna");
    EXPECT_EQ(Cell(grid, 1, "LookupPruefer"), "Bernd");
    EXPECT_EQ(Cell(grid, 2, "LookupPruefer"), "");
    EXPECT_EQ(Cell(grid, 3, "LookupPruefer"), "Anna");
    // Titles are the display labels (8-bit text shown as Unicode).
    const int haerte = ColumnOf(grid, "Haerte");
    EXPECT_EQ(grid.Model().headerData(haerte, Qt::Horizontal).toString(),
              QString::fromUtf8("Härte [HV]"));
    EXPECT_EQ(grid.Model().headerData(ColumnOf(grid, "Nr"), Qt::Horizontal).toString(), "Nr");
    // Secret is a field that is hidden by default.
    EXPECT_TRUE(grid.View().isColumnHidden(ColumnOf(grid, "Secret")));
    EXPECT_FALSE(grid.View().isColumnHidden(ColumnOf(grid, "Name")));

    // A field hidden later hides its column; a label changed later is shown.
    tables.readings->FieldByName("Name")->SetVisible(false);
    tables.readings->FieldByName("Nr")->SetDisplayLabel("Nummer");
    EXPECT_TRUE(grid.View().isColumnHidden(ColumnOf(grid, "Name")));
    EXPECT_EQ(grid.Model().headerData(ColumnOf(grid, "Nr"), Qt::Horizontal).toString(), "Nummer");

    // Columns of the program's own: only those, with their titles and visibility.
    grid.Columns().Add("Nr").SetTitleCaption("Lfd. Nr");
    grid.Columns().Add("Secret");
    grid.Columns().Add("LookupPruefer").SetVisible(false);
    ASSERT_EQ(grid.Model().columnCount(), 3);
    EXPECT_EQ(grid.Model().headerData(0, Qt::Horizontal).toString(), "Lfd. Nr");
    EXPECT_FALSE(grid.View().isColumnHidden(1));
    EXPECT_TRUE(grid.View().isColumnHidden(2));
    EXPECT_EQ(Cell(grid, 4, "Secret"), "s");
}

TEST_F(DbGrid, ColumnsFittedToContentShowEveryTextWhole) {
    // Columns narrower than their texts (as a form's widths in a larger font).
    grid.Columns().Add("Nr").SetWidth(8);
    grid.Columns().Add("Haerte").SetWidth(10);
    grid.Columns().Add("LookupPruefer").SetWidth(5);
    grid.SetFitColumnsToContent(true);
    QApplication::processEvents();
    QFont bold = grid.View().font();
    bold.setBold(true);
    // Cell texts are measured in bold, so the fitted widths must hold even bold-drawn cells whole.
    const QFontMetrics cells(bold);
    const QFontMetrics titles(grid.View().horizontalHeader()->font());
    for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE(column);
        const int width = grid.View().columnWidth(column);
        EXPECT_GT(width, titles.horizontalAdvance(
                             grid.Model().headerData(column, Qt::Horizontal).toString()));
        for (int row = 0; row < grid.Model().rowCount(); ++row)
            EXPECT_GT(width,
                      cells.horizontalAdvance(grid.Model().index(row, column).data().toString()));
    }
    // A wide column keeps its own width.
    grid.Columns()[0].SetWidth(300);
    QApplication::processEvents();
    // Fitting only widens: a column already wider than its content keeps 300.
    EXPECT_EQ(grid.View().columnWidth(0), 300);
}

TEST_F(DbGrid, TitleClickNamesTheColumn) {
    std::string clicked;
    grid.OnTitleClick = [&](ui::TColumn& column) { clicked = column.FieldName(); };
    QHeaderView& header = *grid.View().horizontalHeader();
    const int section = ColumnOf(grid, "Name");
    // Centre of the Name section in header-viewport coordinates, where the click must land.
    const QPoint at(header.sectionViewportPosition(section) + header.sectionSize(section) / 2,
                    header.height() / 2);
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(clicked, "Name");
    EXPECT_EQ(tables.RecNo(), 1);  // a title click moves nothing by itself
}

class DbGridOfMany : public DbGrid {
  protected:
    // Sixty records, more than the visible rows, as the first test asserts.
    DbGridOfMany() : DbGrid(60) {}
};

TEST_F(DbGridOfMany, PaintingLeavesTheCurrentRecordWhereItWas) {
    const int rows = grid.VisibleRowCount();
    ASSERT_GT(rows, 3);
    ASSERT_LT(rows, 60);
    // MoveBy(20) from record 1 makes record 21 current before the scroll counter is set.
    tables.readings->MoveBy(20);
    QApplication::processEvents();
    int scrolls = 0;
    tables.readings->BeforeScroll = [&](db::TDataSet&) { ++scrolls; };
    std::set<int> painted;
    grid.OnDrawColumnCell = [&](ui::TDrawCellInfo& cell) {
        // The hook reads Nr from the table while each row is drawn, so the set collects the record
        // behind each painted row.
        painted.insert(tables.readings->FieldByName("Nr")->AsInteger());
        (void)cell;
    };

    const QImage picture = grid.grab().toImage();
    // The grab paints into an image, and the repaint also drives the viewport's own painting with
    // the same rules.
    grid.View().viewport()->repaint();
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(tables.RecNo(), 21);
    EXPECT_EQ(tables.Nr(), 21);
    // Every painted row read its own record, the current one among them.
    EXPECT_EQ(static_cast<int>(painted.size()), rows);
    EXPECT_TRUE(painted.count(21));
    const int current = grid.Model().CurrentRow();
    EXPECT_EQ(grid.View().currentIndex().row(), current);
    EXPECT_EQ(Cell(grid, current, "Name"), "R21");
    // The record bar follows the current record through its number.
    QScrollBar& bar = grid.RecordBar();
    EXPECT_TRUE(bar.isVisible());
    // The bar is zero-based by record: 60 records give a maximum of 59, and record 21 gives 20.
    EXPECT_EQ(bar.maximum(), 59);
    EXPECT_EQ(bar.value(), 20);
}

TEST_F(DbGridOfMany, ClicksKeysWheelAndBarMoveTheCurrentRecord) {
    ASSERT_EQ(grid.Model().CurrentRow(), 0);
    QTest::mouseClick(grid.View().viewport(), Qt::LeftButton, {}, CellCentre(grid, 3, "Name"));
    EXPECT_EQ(tables.RecNo(), 4);
    EXPECT_EQ(grid.Model().CurrentRow(), 3);

    const int rows = grid.VisibleRowCount();
    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    // From record 4: Down 5, Up 4, Ctrl+End 60, and Down stays at the last. PageUp goes back one
    // visible page, Ctrl+Home 1, and Up stays at 1. PageDown goes forward one page to 1 + rows.
    const Step steps[] = {
        {Qt::Key_Down, Qt::NoModifier, 5},
        {Qt::Key_Up, Qt::NoModifier, 4},
        {Qt::Key_End, Qt::ControlModifier, 60},
        {Qt::Key_Down, Qt::NoModifier, 60},
        {Qt::Key_PageUp, Qt::NoModifier, 60 - rows},
        {Qt::Key_Home, Qt::ControlModifier, 1},
        {Qt::Key_Up, Qt::NoModifier, 1},
        {Qt::Key_PageDown, Qt::NoModifier, 1 + rows},
    };
    for (const Step& step : steps) {
        Key(step.key, step.modifiers);
        EXPECT_EQ(tables.RecNo(), step.expected) << "key " << step.key;
        // The current record is always a row of the grid, under the cursor.
        EXPECT_EQ(Cell(grid, grid.View().currentIndex().row(), "Nr"),
                  QString::number(step.expected));
    }

    // A delta of -240 is two standard 120 notches downwards; the grid moves two records, from 1 +
    // rows to 3 + rows.
    QWheelEvent wheel(QPointF(20, 20), grid.View().viewport()->mapToGlobal(QPointF(20, 20)),
                      QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(grid.View().viewport(), &wheel);
    EXPECT_EQ(tables.RecNo(), 3 + rows);

    QScrollBar& bar = grid.RecordBar();
    bar.setSliderPosition(29);
    // Releasing at position 29 makes record 30 current, position plus one. The bar then keeps 29
    // after the grid updates.
    emit bar.sliderReleased();
    EXPECT_EQ(tables.RecNo(), 30);
    QApplication::processEvents();
    EXPECT_EQ(bar.value(), 29);
    bar.triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(tables.RecNo(), 60);
}

TEST_F(DbGrid, CellEditIsPostedWhenTheRowChanges) {
    QLineEdit* editor = TypeIntoCell("Name", "Zed");
    ASSERT_NE(editor, nullptr);
    // Typing put the record into edit state; nothing is stored yet.
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsEdit);
    // While the current record is edited, its row header shows "I".
    EXPECT_EQ(grid.Model().headerData(0, Qt::Vertical).toString(), "I");
    Key(Qt::Key_Down);
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(tables.RecNo(), 2);
    EXPECT_EQ(StoredName(1), "Zed");
    EXPECT_EQ(Cell(grid, 0, "Name"), "Zed");

    // A click on another row posts too.
    ASSERT_NE(TypeIntoCell("Name", "Yves"), nullptr);
    // Return moves the text into the field but keeps the record in edit state; only the click on
    // another row posts it.
    Key(Qt::Key_Return);
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsEdit);
    QTest::mouseClick(grid.View().viewport(), Qt::LeftButton, {}, CellCentre(grid, 3, "Nr"));
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(tables.RecNo(), 4);
    EXPECT_EQ(StoredName(2), "Yves");

    // A value the field refuses is not stored, and the record stays.
    ASSERT_NE(TypeIntoCell("Haerte", "abc"), nullptr);
    Key(Qt::Key_Return);
    // The current record is now 4, whose hardness 104.5 stays because the Float field refused
    // "abc".
    EXPECT_EQ(tables.readings->FieldByName("Haerte")->AsFloat(), 104.5);
}

TEST_F(DbGrid, EscCancelsTheEdit) {
    // Esc after the cell's text went to the field: the record's change goes.
    ASSERT_NE(TypeIntoCell("Name", "Zed"), nullptr);
    // Return writes "Zed" into the field, so the next Esc has a record change to cancel, not just
    // typed text.
    Key(Qt::Key_Return);
    EXPECT_EQ(tables.readings->FieldByName("Name")->AsString(), "Zed");
    Key(Qt::Key_Escape);
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(tables.readings->FieldByName("Name")->AsString(), "R1");
    EXPECT_EQ(Cell(grid, 0, "Name"), "R1");

    // Esc in a cell with typed text drops the text; the second Esc cancels.
    QLineEdit* editor = TypeIntoCell("Name", "Q");
    ASSERT_NE(editor, nullptr);
    // The first Esc, inside the editor, drops only the typed text; the record stays in edit state
    // until the grid's own Esc.
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(tables.readings->FieldByName("Name")->AsString(), "R1");
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsEdit);
    Key(Qt::Key_Escape);
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsBrowse);

    // Moving away after Esc stores nothing.
    Key(Qt::Key_Down);
    EXPECT_EQ(StoredName(1), "R1");
}

TEST_F(DbGrid, InsertAndConfirmedDelete) {
    // The question goes through the program's message service: Cancel keeps
    // the record, OK deletes it.
    testing_support::RecordedMessages messages;
    // Answers are used in order: Cancel for the first question, OK for the second.
    messages.answers = {rtl::TMessageAnswer::Cancel, rtl::TMessageAnswer::Ok};
    Key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].Text, "Delete record?");
    EXPECT_EQ(messages.shown[0].Buttons, rtl::TMessageButtons::OkCancel);
    EXPECT_EQ(tables.readings->RecordCount(), 5);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(tables.readings->RecordCount(), 4);
    // With record 1 deleted, the first row now shows Nr 2.
    EXPECT_EQ(Cell(grid, 0, "Nr"), "2");

    Key(Qt::Key_Insert);
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsInsert);
    // The row of a record being inserted shows "*" in its header.
    EXPECT_EQ(grid.Model().headerData(grid.Model().CurrentRow(), Qt::Vertical).toString(), "*");
    // Leaving the grid drops an insert without changes.
    QLineEdit outside;
    outside.show();
    outside.setFocus();
    QApplication::processEvents();
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(tables.readings->RecordCount(), 4);

    // A read-only grid neither inserts nor deletes.
    grid.SetReadOnly(true);
    grid.View().setFocus();
    Key(Qt::Key_Insert);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(tables.readings->RecordCount(), 4);
}

TEST_F(DbGrid, DrawHookColoursCellsOfTheRowItReads) {
    // Row select is added to the default options.
    grid.SetOptions(ui::kDefaultGridOptions | ui::dgRowSelect);
    const QColor red(255, 0, 0);
    grid.OnDrawColumnCell = [&](ui::TDrawCellInfo& cell) {
        // The tester code of the row being drawn, not of the current record.
        if (tables.readings->FieldByName("PrueferCode")->AsInteger() == 9) {
            cell.Background = red;
            cell.Bold = true;
        }
    };
    grid.View().viewport()->repaint();
    const QImage picture = grid.View().viewport()->grab().toImage();
    const auto pixel = [&](int row) {
        const QRect cell =
            grid.View().visualRect(grid.Model().index(row, ColumnOf(grid, "Haerte")));
        return picture.pixelColor(cell.topLeft() + QPoint(3, 3));
    };
    EXPECT_EQ(pixel(2), red);  // Nr 3: tester code 9
    EXPECT_NE(pixel(1), red);
    EXPECT_NE(pixel(3), red);
    // Drawing every row leaves record 1 current.
    EXPECT_EQ(tables.RecNo(), 1);
}

TEST_F(DbGrid, TypingInAReadOnlyGridSearchesIncrementally) {
    grid.SetReadOnly(true);
    grid.SetIncrementalSearchField("Name");
    std::vector<QString> keys;
    // The hook sees each typed character and may change it before the search.
    grid.OnKeyPress = [&](QString& text) { keys.push_back(text); };
    QTest::keyClicks(&grid.View(), "r4");
    EXPECT_EQ(tables.Nr(), 4);
    EXPECT_EQ((std::vector<QString>{"r", "4"}), keys);
    Key(Qt::Key_Backspace);
    // Backspace shortens the text to "r"; the first name starting with it is R1.
    EXPECT_EQ(tables.Nr(), 1);  // "r" is left: the first name beginning with it
    // Clearing the text in the hook swallows the key, so "5" is never added to the search.
    grid.OnKeyPress = [](QString& text) { text.clear(); };
    QTest::keyClicks(&grid.View(), "5");
    EXPECT_EQ(tables.Nr(), 1);  // swallowed: "r5" was not searched
}

TEST(IncrementalSearch, APauseStartsANewText) {
    using Clock = ui::TTypedSearchText::Clock;
    ui::TTypedSearchText search(std::chrono::milliseconds(1000));
    const Clock::time_point start{};
    // Pauses are measured from the last key or erase. At 900 ms the gap is 890, so "b" is
    // appended. The erase at 1200 ms is 300 after that. At 2300 ms the gap is 1100, over the 1000
    // ms limit, so "x" starts a new text.
    EXPECT_EQ(search.Type("A", start + std::chrono::milliseconds(10)), "A");
    EXPECT_EQ(search.Type("b", start + std::chrono::milliseconds(900)), "Ab");
    EXPECT_EQ(search.Erase(start + std::chrono::milliseconds(1200)), "A");
    EXPECT_EQ(search.Type("x", start + std::chrono::milliseconds(2300)), "x");
}

TEST(IncrementalSearch, LocatesByPrefixInEitherCase) {
    StationTables tables(12);
    // "r1" matches R1 before R10 to R12, since the search runs in record order and ignores case.
    EXPECT_TRUE(ui::LocateIncremental(*tables.readings, "Name", "r1"));
    EXPECT_EQ(tables.Nr(), 1);
    EXPECT_TRUE(ui::LocateIncremental(*tables.readings, "Name", "R11"));
    EXPECT_EQ(tables.Nr(), 11);
    // A text no name starts with, and an empty text, both fail and leave record 11 current.
    EXPECT_FALSE(ui::LocateIncremental(*tables.readings, "Name", "X"));
    EXPECT_EQ(tables.Nr(), 11);
    EXPECT_FALSE(ui::LocateIncremental(*tables.readings, "Name", ""));
    EXPECT_EQ(tables.Nr(), 11);
}

}  // namespace
