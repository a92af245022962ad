#pragma once
// TDBGridModel: a Qt table model over a data source. Its rows are the records
// of its data link's window of the dataset (as many as the grid shows at
// once), so painting reads record buffers the dataset already holds and
// never moves the dataset's current record: a cell is read by pointing the
// link's active row at it for the moment of the read and back. The current
// record is the row CurrentRow(); the grid moves the dataset itself (MoveBy,
// RecNo) and the window follows.
//
// Cells show the field's DisplayText (display formats, lookup fields); the
// editor gets its Text. Editing works on the current record only: the cell's
// text goes to the field as Field.Text, putting the dataset into edit state
// through the source (AutoEdit), and the record is posted when the dataset
// leaves it, as the dataset model does for every control.

#include <QAbstractTableModel>
#include <QColor>
#include <functional>
#include <memory>

#include "platform/widgets/db_grid_columns.h"

namespace db {
class TDataSet;
class TDataSource;
class TDataLink;
}  // namespace db

namespace ui {

class TGridDataLink;

class TDBGridModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit TDBGridModel(QObject* parent = nullptr);
    ~TDBGridModel() override;

    db::TDataSource* DataSource() const;
    void SetDataSource(db::TDataSource* source);
    db::TDataLink& DataLink() const;
    // The dataset while the link is active, else nullptr.
    db::TDataSet* DataSet() const;
    TDBGridColumns& Columns() { return columns_; }
    const TDBGridColumns& Columns() const { return columns_; }

    // Records the window holds: the rows the grid shows at once.
    void SetVisibleRowCount(int rows);
    int VisibleRowCount() const;
    // The row of the dataset's current record; -1 without an active dataset.
    int CurrentRow() const;
    // Cells accept edits only while editing is allowed and the model is not
    // read-only (and the column and field can be modified).
    void SetEditingAllowed(bool allowed);
    bool EditingAllowed() const { return editing_allowed_; }
    void SetReadOnly(bool read_only);
    bool ReadOnly() const { return read_only_; }
    // Can the cell's field take an edit now (ignoring the dataset's state)?
    bool CanEditColumn(int column) const;

    // Title colours of columns without their own.
    void SetTitleColors(const QColor& background, const QColor& text);
    QColor TitleColor() const { return title_color_; }
    QColor TitleFontColor() const { return title_font_color_; }

    // Runs work while the fields show the record of row (a row of the
    // window); the dataset's current record is the same before and after.
    void WithRow(int row, const std::function<void()>& work) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Asked to write pending cell text into the field: the dataset is about
    // to post or leave the record.
    std::function<void()> OnUpdateData;

  signals:
    // The records of the window or the current record changed (rebuilt), or
    // only values of the records shown.
    void WindowChanged(bool rebuilt);
    // The dataset entered or left an edit state.
    void EditingStateChanged();
    // Columns were added, removed or rebound (reset), or shown, hidden or
    // given a width.
    void ColumnsChanged(bool reset);

  private:
    friend class TGridDataLink;

    void LinkActiveChanged();
    void LinkLayoutChanged();
    void LinkEditingChanged();
    void LinkFieldsDestroying();
    void LinkUpdateData();
    void ColumnChanged(int column, TColumnChange change);
    void ResetAll();
    void RefreshWindow(bool rebuilt);
    int WindowRows() const;

    std::unique_ptr<TGridDataLink> link_;
    TDBGridColumns columns_;
    int rows_ = 0;
    bool editing_allowed_ = true;
    bool read_only_ = false;
    QColor title_color_;
    QColor title_font_color_;
};

}  // namespace ui
