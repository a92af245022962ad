/*
 * Bridges a dataset's data link to a Qt table model. TGridDataLink turns each dataset notification
 * into a model call: dataset and scroll events refresh the window as rebuilt, a record change
 * refreshes only values, activation and layout changes reset everything. rows_ is the row count Qt
 * was last told of; RefreshWindow brings it to the link's record count with insert or remove
 * notifications before announcing changed data. Cells are read by briefly pointing the link's
 * active record at their row, and written only on the current row through the dataset's edit
 * state.
 */
#include "platform/widgets/db_grid_model.h"

#include "platform/dataset/data_link.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/field_control.h"
#include "platform/widgets/qt_text.h"

namespace ui {

class TGridDataLink final : public db::TDataLink {
  public:
    explicit TGridDataLink(TDBGridModel& model) : model_(model) {}

  protected:
    void ActiveChanged() override { model_.LinkActiveChanged(); }
    void DataSetChanged() override { model_.RefreshWindow(true); }
    void DataSetScrolled(int) override { model_.RefreshWindow(true); }
    // False: the window holds the same records, only values changed.
    void RecordChanged(db::TField*) override { model_.RefreshWindow(false); }
    void LayoutChanged() override { model_.LinkLayoutChanged(); }
    void EditingChanged() override { model_.LinkEditingChanged(); }
    void FieldsDestroying() override { model_.LinkFieldsDestroying(); }
    void UpdateData() override { model_.LinkUpdateData(); }

  private:
    TDBGridModel& model_;
};

namespace {

// In both states the current record already takes field writes, so setData need not call Edit
// first.
bool IsEditState(db::TDataSetState state) {
    return state == db::TDataSetState::dsEdit || state == db::TDataSetState::dsInsert;
}

}  // namespace

TDBGridModel::TDBGridModel(QObject* parent)
    : QAbstractTableModel(parent), link_(std::make_unique<TGridDataLink>(*this)) {
    columns_.OnChanged = [this](int column, TColumnChange change) {
        ColumnChanged(column, change);
    };
}

TDBGridModel::~TDBGridModel() {
    // Clearing the callbacks first means whatever the detaching below sets off reaches neither
    // ColumnChanged nor the grid's handler.
    columns_.OnChanged = nullptr;
    OnUpdateData = nullptr;
    // The link goes first: no notification may reach a half-destroyed model.
    GuardedCall([this] { link_->SetDataSource(nullptr); });
    link_.reset();
}

db::TDataSource* TDBGridModel::DataSource() const {
    return link_->DataSource();
}

void TDBGridModel::SetDataSource(db::TDataSource* source) {
    link_->SetDataSource(source);
    // Columns and rows are rebuilt for the new source.
    ResetAll();
}

db::TDataLink& TDBGridModel::DataLink() const {
    return *link_;
}

db::TDataSet* TDBGridModel::DataSet() const {
    return link_->Active() ? link_->DataSet() : nullptr;
}

void TDBGridModel::SetVisibleRowCount(int rows) {
    // At least one row: a grid with room for none still asks for one. A failing SetBufferCount is
    // handled by GuardedCall, and the window is refreshed either way.
    if (rows < 1) rows = 1;
    if (rows == link_->BufferCount()) return;
    GuardedCall([&] { link_->SetBufferCount(rows); });
    RefreshWindow(true);
}

int TDBGridModel::VisibleRowCount() const {
    return link_->BufferCount();
}

int TDBGridModel::CurrentRow() const {
    if (!link_->Active()) return -1;
    return link_->ActiveRecord();
}

void TDBGridModel::SetEditingAllowed(bool allowed) {
    if (editing_allowed_ == allowed) return;
    editing_allowed_ = allowed;
    RefreshWindow(true);
}

void TDBGridModel::SetReadOnly(bool read_only) {
    if (read_only_ == read_only) return;
    read_only_ = read_only;
    RefreshWindow(true);
}

bool TDBGridModel::CanEditColumn(int column) const {
    // Checked in order: grid and model switches, an active and writable link, then the column
    // index.
    if (!editing_allowed_ || read_only_ || !link_->Active() || link_->ReadOnly()) return false;
    if (column < 0 || column >= columns_.Count()) return false;
    const TColumn& col = columns_[column];
    const db::TField* field = col.Field();
    // Lookup and BLOB values are not typed into a cell.
    return !col.ReadOnly() && field != nullptr && field->CanModify() && !field->IsBlob() &&
           !field->Lookup();
}

void TDBGridModel::SetTitleColors(const QColor& background, const QColor& text) {
    title_color_ = background;
    title_font_color_ = text;
    // Skipped without columns, where the range would be 0 to -1.
    if (columns_.Count() > 0) emit headerDataChanged(Qt::Horizontal, 0, columns_.Count() - 1);
}

void TDBGridModel::WithRow(int row, const std::function<void()>& work) const {
    // The scope guard restores the saved row even when work throws, so data()'s catch runs after
    // the dataset is back on its record. Example: current row 2, reading row 4 sets the active
    // record to 4, reads, then returns to 2.
    const int saved = link_->ActiveRecord();
    link_->SetActiveRecord(row);
    const auto restore = rtl::OnExit([&] { link_->SetActiveRecord(saved); });
    work();
}

int TDBGridModel::rowCount(const QModelIndex& parent) const {
    // Returns rows_, not the link's live count, so Qt always sees the count it was notified of.
    return parent.isValid() ? 0 : rows_;
}

int TDBGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_.Count();
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
    // Checked against the link's live count, since rows_ can briefly exceed the records the link
    // still holds.
    if (!index.isValid() || index.row() >= WindowRows() || index.column() >= columns_.Count())
        return {};
    const TColumn& column = columns_[index.column()];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: {
            db::TField* field = column.Field();
            if (field == nullptr) return {};
            QString text;
            try {
                WithRow(index.row(), [&] {
                    // The editor gets Text, the painted cell DisplayText with its display format.
                    text = ToQString(role == Qt::EditRole ? field->Text() : field->DisplayText());
                });
            } catch (...) {
                // A value that cannot be shown leaves its cell empty; painting
                // is no place for an error box.
                return {};
            }
            return text;
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(QtAlignment(column.Alignment()));
        default:
            return {};
    }
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        if (role != Qt::DisplayRole || section != CurrentRow()) return {};
        const db::TDataSet* dataset = DataSet();
        if (dataset != nullptr && dataset->State() == db::TDataSetState::dsInsert)
            return QStringLiteral("*");
        if (dataset != nullptr && dataset->State() == db::TDataSetState::dsEdit)
            return QStringLiteral("I");
        return QString(QChar(0x25B6));
    }
    if (section < 0 || section >= columns_.Count()) return {};
    const TColumn& column = columns_[section];
    switch (role) {
        case Qt::DisplayRole:
            return ToQString(column.TitleCaption());
        case Qt::BackgroundRole: {
            // The column's own colour, else the model's; if neither is valid an empty QVariant
            // leaves the style's default.
            const QColor color = column.TitleColor().isValid() ? column.TitleColor() : title_color_;
            return color.isValid() ? QVariant(color) : QVariant();
        }
        case Qt::ForegroundRole: {
            const QColor color =
                column.TitleFontColor().isValid() ? column.TitleFontColor() : title_font_color_;
            return color.isValid() ? QVariant(color) : QVariant();
        }
        default:
            return {};
    }
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (CanEditColumn(index.column())) result |= Qt::ItemIsEditable;
    return result;
}

bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the current row: every other row is only shown through WithRow, and a field write there
    // would land in the current record.
    if (role != Qt::EditRole || !index.isValid() || index.row() != CurrentRow() ||
        !CanEditColumn(index.column()))
        return false;
    db::TField* field = columns_[index.column()].Field();
    bool stored = false;
    GuardedCall([&] {
        // Outside dsEdit and dsInsert the link must enter edit state; if Edit refuses, or SetText
        // throws, stored stays false.
        if (!IsEditState(link_->DataSet()->State()) && !link_->Edit()) return;
        field->SetText(FromQString(value.toString()));
        stored = true;
    });
    return stored;
}

int TDBGridModel::WindowRows() const {
    // The records the link holds, at most its buffer count; 0 while inactive.
    return link_->Active() ? link_->RecordCount() : 0;
}

void TDBGridModel::ResetAll() {
    beginResetModel();
    // Rebuilt between begin and end of the reset so views never see the old column count with new
    // columns.
    columns_.Rebuild(DataSet());
    rows_ = WindowRows();
    endResetModel();
    emit ColumnsChanged(true);
    emit WindowChanged(true);
}

void TDBGridModel::RefreshWindow(bool rebuilt) {
    // Example: rows_ is 5 and the link now holds 3 records, so rows 3 and 4 are removed, then the
    // 3 remaining rows are announced as changed.
    const int now = WindowRows();
    if (now > rows_) {
        beginInsertRows(QModelIndex(), rows_, now - 1);
        rows_ = now;
        endInsertRows();
    } else if (now < rows_) {
        beginRemoveRows(QModelIndex(), now, rows_ - 1);
        rows_ = now;
        endRemoveRows();
    }
    if (rows_ > 0 && columns_.Count() > 0) {
        emit dataChanged(index(0, 0), index(rows_ - 1, columns_.Count() - 1));
        // The vertical headers are refreshed so the current-row mark follows the dataset.
        emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
    }
    emit WindowChanged(rebuilt);
}

void TDBGridModel::LinkActiveChanged() {
    ResetAll();
}

void TDBGridModel::LinkLayoutChanged() {
    // Field visibility, labels or the field list changed: default columns
    // follow the fields, and every column finds its field again.
    ResetAll();
}

void TDBGridModel::LinkEditingChanged() {
    // The current row's mark switches between I, * and the browse marker.
    if (rows_ > 0) emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
    emit EditingStateChanged();
}

void TDBGridModel::LinkFieldsDestroying() {
    // Only the pointers are dropped; columns stay until a later Rebuild looks their fields up.
    columns_.ForgetFields();
}

void TDBGridModel::LinkUpdateData() {
    if (OnUpdateData) OnUpdateData();
}

void TDBGridModel::ColumnChanged(int column, TColumnChange change) {
    switch (change) {
        // Binding may change the column count and every field, so the whole model is reset.
        case TColumnChange::Binding:
            ResetAll();
            break;
        case TColumnChange::Visibility:
            // Visibility and width concern only the grid's layout; cell data is unchanged.
            emit ColumnsChanged(false);
            break;
        case TColumnChange::Look:
            // A Look change for the whole list (-1) updates nothing here.
            if (column >= 0) {
                emit headerDataChanged(Qt::Horizontal, column, column);
                if (rows_ > 0) emit dataChanged(index(0, column), index(rows_ - 1, column));
            }
            break;
    }
}

}  // namespace ui
