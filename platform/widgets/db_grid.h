#pragma once
// TDBGrid: the data grid. It shows the dataset of its data source through a
// TDBGridModel, one row per record of the link's window (as many as fit), so
// the current record is always on screen and painting never moves it. The
// grid moves the dataset: a click on a row, the arrow and page keys, the
// mouse wheel and the record bar at its right (whose position follows the
// current record through RecNo). Ctrl+Home and Ctrl+End go to the first and
// last record.
//
// Editing (dgEditing, not ReadOnly): typing into a cell puts the dataset into
// edit state, the cell's text goes to the field when the cell is left or the
// dataset asks its controls for their changes, and the record is posted when
// the dataset leaves it (another row, a navigator button). Esc in a changed
// cell drops the typed text; Esc otherwise cancels the record's changes.
// Insert inserts a record, Ctrl+Delete deletes one (after a question under
// dgConfirmDelete). With dgCancelOnExit an inserted record without changes is
// dropped when the grid loses the focus.
//
// Cells draw in the column's colours (else the grid's); OnDrawColumnCell may
// change background, font colour and weight per cell, reading the fields of
// the row being drawn as the current record's fields.

#include <QFrame>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/widgets/db_grid_columns.h"
#include "platform/widgets/incremental_search.h"

class QKeyEvent;
class QModelIndex;
class QScrollBar;
class QStyleOptionViewItem;
class QTableView;

namespace db {
class TDataSet;
class TDataSource;
class TField;
}  // namespace db

namespace ui {

class TDBGridModel;
class TDBGridView;
class TDBGridDelegate;

enum TDBGridOption : std::uint32_t {
    dgEditing = 0x1,
    dgAlwaysShowEditor = 0x2,
    dgTitles = 0x4,
    dgIndicator = 0x8,
    dgColumnResize = 0x10,
    dgColLines = 0x20,
    dgRowLines = 0x40,
    dgTabs = 0x80,
    dgRowSelect = 0x100,
    dgAlwaysShowSelection = 0x200,
    dgConfirmDelete = 0x400,
    dgCancelOnExit = 0x800,
};
using TDBGridOptions = std::uint32_t;
inline constexpr TDBGridOptions kDefaultGridOptions = dgEditing | dgTitles | dgIndicator |
                                                      dgColumnResize | dgColLines | dgRowLines |
                                                      dgTabs | dgConfirmDelete | dgCancelOnExit;

// One cell about to be drawn. While OnDrawColumnCell runs, the dataset's
// fields show the record of Row.
struct TDrawCellInfo {
    int Row;
    TColumn& Column;
    db::TField* Field;
    bool Selected;
    QColor Background;
    QColor FontColor;
    bool Bold = false;
};

class TDBGrid : public QFrame {
    Q_OBJECT

  public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    db::TDataSource* DataSource() const;
    void SetDataSource(db::TDataSource* source);
    // The dataset while the grid's link is active, else nullptr.
    db::TDataSet* DataSet() const;
    TDBGridModel& Model() const { return *model_; }
    QTableView& View() const;
    TDBGridColumns& Columns() const;

    TDBGridOptions Options() const { return options_; }
    void SetOptions(TDBGridOptions options);
    bool ReadOnly() const;
    void SetReadOnly(bool read_only);

    // Colours of cells and titles; an invalid colour is the platform's.
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    QColor FontColor() const { return font_color_; }
    void SetFontColor(const QColor& color);
    void SetFixedColor(const QColor& color);
    void SetTitleFontColor(const QColor& color);
    void SetTitleFont(const QFont& font);

    // Columns widen to the texts of their title and of the rows shown, so no
    // text is cut; a column is never narrower than its own width.
    void SetFitColumnsToContent(bool fit);

    // The column of the current cell.
    int SelectedIndex() const;
    void SetSelectedIndex(int column);
    TColumn* SelectedColumn() const;
    db::TField* SelectedField() const;
    int VisibleRowCount() const;
    // The bar at the right that shows and moves the current record.
    QScrollBar& RecordBar() const { return *record_bar_; }

    // Characters typed into the grid while it is not edited locate the
    // first record whose field begins with them (a pause starts anew).
    void SetIncrementalSearchField(std::string field_name);

    std::function<void(TDrawCellInfo&)> OnDrawColumnCell;
    std::function<void(TColumn&)> OnTitleClick;
    std::function<void(TColumn&)> OnCellClick;
    std::function<void()> OnDblClick;
    std::function<void()> OnEnter;
    std::function<void()> OnExit;
    // A printable key typed while no cell is edited; clearing text swallows it.
    std::function<void(QString& text)> OnKeyPress;

  private:
    friend class TDBGridView;
    friend class TDBGridDelegate;

    bool HandleKey(QKeyEvent& event);
    void MoveBy(int distance);
    void MoveToRow(int row);
    void RunMove(const std::function<void(db::TDataSet&)>& move);
    void CancelEdits();
    bool CanModifyData() const;
    void DeleteRecord();
    void EditorTextEdited();
    void UpdateVisibleRows();
    void WindowChanged(bool rebuilt);
    void SyncCurrentFromDataSet();
    void ColumnsChanged(bool reset);
    int DefaultColumnWidth(const TColumn& column) const;
    void ScheduleRecordBarUpdate();
    void UpdateRecordBar();
    void RecordBarAction(int action);
    void RecordBarReleased();
    void StyleCell(QStyleOptionViewItem& option, const QModelIndex& index) const;
    void FocusChanged(bool focused);

    TDBGridModel* model_ = nullptr;
    TDBGridView* view_ = nullptr;
    TDBGridDelegate* delegate_ = nullptr;
    QScrollBar* record_bar_ = nullptr;
    TDBGridOptions options_ = 0;
    QColor color_;
    QColor font_color_;
    QColor fixed_color_;
    QColor title_font_color_;
    std::string search_field_;
    TTypedSearchText search_text_;
    QMetaObject::Connection focus_connection_;
    bool bar_update_pending_ = false;
    bool fit_columns_ = false;
    void FitColumnsToContent();
    int record_count_for_bar_ = -1;
};

}  // namespace ui
