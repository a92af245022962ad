/*
 * Tests the tiled record grid over an 11-record readings table. The fixture builds six tiles, two
 * per line and three lines, binds them to the Name field, and gives the grid the focus. The tests
 * check that keys move the current record by one, by a line or by a page. They check that Insert
 * and Delete act only when allowed, while other keys are left to the enclosing window. They check
 * that a click makes a tile current before OnClick runs, and that painting reads each tile's
 * record without moving the current one.
 */
#include "platform/widgets/db_ctrl_grid.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "platform/dataset/dataset.h"
#include "tests/platform/widgets/station_tables.h"

namespace {

using testing_support::StationTables;
using ui::TDBCtrlGrid;

class CtrlGrid : public ::testing::Test {
  protected:
    // Eleven records fill one six-tile window and most of a second, so paging and End can be told
    // apart from single steps.
    CtrlGrid() : tables(11) {
        // This yields two tiles per line and six per window: in the key test Down goes from 2 to 4
        // and PageDown from 1 to 7.
        grid.SetLayout(2, 3);
        grid.SetPanelSize(QSize(173, 39));
        grid.SetDataField("Name");
        grid.resize(grid.sizeHint());
        grid.SetDataSource(&tables.readings_source);
        testing_support::ShowActive(grid);
        grid.setFocus();
    }

    StationTables tables;
    TDBCtrlGrid grid;
};

TEST_F(CtrlGrid, KeysMoveByRecordLineAndPage) {
    struct Step {
        Qt::Key key;
        int expected;
    };
    // Traced from record 1: Right 2, Down 4, Left 3, Up 1, and Up again stays at 1. PageDown 7
    // (six on), End 11, and Right stays at the last. PageUp 5 (11 minus 6), Home 1, and Left stays
    // at the first.
    const Step steps[] = {
        {Qt::Key_Right, 2},  {Qt::Key_Down, 4},     {Qt::Key_Left, 3}, {Qt::Key_Up, 1},
        {Qt::Key_Up, 1},     {Qt::Key_PageDown, 7}, {Qt::Key_End, 11}, {Qt::Key_Right, 11},
        {Qt::Key_PageUp, 5}, {Qt::Key_Home, 1},     {Qt::Key_Left, 1},
    };
    for (const Step& step : steps) {
        QTest::keyClick(&grid, step.key);
        EXPECT_EQ(tables.Nr(), step.expected) << "key " << step.key;
    }
}

TEST_F(CtrlGrid, InsertDeleteOnlyWhenAllowedAndOtherKeysAreTheWindows) {
    // By default neither key acts, so the record stays in browse state and all 11 records remain.
    QTest::keyClick(&grid, Qt::Key_Insert);
    QTest::keyClick(&grid, Qt::Key_Delete);
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(tables.readings->RecordCount(), 11);
    grid.SetAllowDelete(true);
    QTest::keyClick(&grid, Qt::Key_Delete);
    EXPECT_EQ(tables.readings->RecordCount(), 10);

    // Enter, Esc and letters go on to the window that holds the grid.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_A}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString());
        // The event starts accepted, so a false result means the grid ignored it, which is what
        // lets Qt hand it on to the parent.
        press.setAccepted(true);
        QApplication::sendEvent(&grid, &press);
        EXPECT_FALSE(press.isAccepted()) << key;
    }
}

TEST_F(CtrlGrid, ClickMakesTheTileCurrentThenRunsOnClick) {
    int clicked_nr = 0;
    // The hook copies the record number at the moment it runs, proving the clicked tile was
    // already current.
    grid.OnClick = [&] { clicked_nr = tables.Nr(); };
    // Second line, second column: the fourth record of the window.
    QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.PanelRect(3).center());
    EXPECT_EQ(clicked_nr, 4);
    // PanelIndex counts tiles from zero within the window, so the fourth tile is 3.
    EXPECT_EQ(grid.PanelIndex(), 3);
    // Painting shows every tile's own record and leaves the current one.
    int scrolls = 0;
    // BeforeScroll fires on every record move, so zero after the grab shows that drawing each tile
    // read its record without scrolling the table.
    tables.readings->BeforeScroll = [&](db::TDataSet&) { ++scrolls; };
    const QImage picture = grid.grab().toImage();
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(tables.Nr(), 4);
    EXPECT_EQ(picture.pixelColor(grid.PanelRect(3).topLeft() + QPoint(4, 4)), grid.SelectedColor());
    EXPECT_NE(picture.pixelColor(grid.PanelRect(2).topLeft() + QPoint(4, 4)), grid.SelectedColor());
    // A click outside the records does nothing.
    clicked_nr = 0;
    // This point lies below the widget's bottom edge, outside every tile.
    QTest::mouseClick(&grid, Qt::LeftButton, {}, QPoint(grid.width() - 2, grid.height() + 50));
    EXPECT_EQ(clicked_nr, 0);
}

}  // namespace
