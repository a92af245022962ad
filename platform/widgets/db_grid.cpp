/*
 * Shows the records of a data source in a QTableView whose rows are the records of the model's
 * window, so the view itself never scrolls vertically. Every move (keys, wheel, clicks, the record
 * bar) goes to the dataset through RunMove, after which SyncCurrentFromDataSet puts the view's
 * current cell back on the model's current row; the syncing flag keeps that from turning into
 * another move. Cell edits use a QLineEdit from the delegate: the first typed character calls the
 * link's Edit, and the typed text is committed when the model asks for its controls' changes. A
 * separate vertical scroll bar stands for the position in the whole dataset and is refreshed once
 * per burst of changes through a zero-delay timer.
 */
#include "platform/widgets/db_grid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

#include "platform/dataset/data_link.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/message_service.h"
#include "platform/widgets/db_grid_model.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"

namespace ui {

namespace {

// True in edit and insert state; decides whether Esc has changes to cancel and whether typing
// still needs an Edit call.
bool IsEditState(const db::TDataSet& dataset) {
    return dataset.State() == db::TDataSetState::dsEdit ||
           dataset.State() == db::TDataSetState::dsInsert;
}

}  // namespace

// The table view inside the grid: it hands keys, clicks, focus and resizes
// to the grid, which moves the dataset.
class TDBGridView final : public QTableView {
  public:
    explicit TDBGridView(TDBGrid& grid) : QTableView(&grid), grid_(grid) {}

    // Set by the delegate when it creates a cell editor and cleared in destroyEditor; the QPointer
    // also turns null if the editor is deleted some other way, so the two helpers below are
    // harmless without one.
    QPointer<QLineEdit> editor;
    // True while the grid sets the view's current index itself, so that currentChanged does not
    // take that as a user move and move the dataset again.
    bool syncing = false;

    // Runs when the model asks for pending changes (OnUpdateData), so typed cell text reaches the
    // field before a post or a move.
    void CommitOpenEditor() {
        if (editor) commitData(editor);
    }
    void CloseOpenEditor() {
        if (editor) closeEditor(editor, QAbstractItemDelegate::NoHint);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The grid sees each key first; whatever it leaves (Left, Right, Tab, plain Home and End,
        // keys that open a cell editor) goes to the table view.
        if (grid_.HandleKey(*event)) {
            event->accept();
            return;
        }
        QTableView::keyPressEvent(event);
    }

    void wheelEvent(QWheelEvent* event) override {
        // One wheel notch is 120 units of angleDelta: 240 gives 2 steps and MoveBy(-2), two
        // records back. Less than a notch, or any horizontal part, goes to the view, which scrolls
        // columns.
        const int steps = event->angleDelta().y() / 120;
        if (steps == 0 || event->angleDelta().x() != 0) {
            QTableView::wheelEvent(event);
            return;
        }
        grid_.MoveBy(-steps);
        event->accept();
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // The base runs first so a double-click edit trigger opens the editor before OnDblClick
        // runs.
        QTableView::mouseDoubleClickEvent(event);
        if (grid_.OnDblClick) grid_.OnDblClick();
    }

    bool viewportEvent(QEvent* event) override {
        const bool result = QTableView::viewportEvent(event);
        // A resized viewport holds a different number of rows; checked after the base has handled
        // the resize.
        if (event->type() == QEvent::Resize) grid_.UpdateVisibleRows();
        return result;
    }

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        QTableView::currentChanged(current, previous);
        // A click or arrow key in the view makes another row current; the dataset moves by the row
        // difference, and SyncCurrentFromDataSet then puts the view where the dataset really
        // landed.
        if (!syncing && current.isValid() && current.row() != grid_.Model().CurrentRow())
            grid_.MoveToRow(current.row());
    }

    void closeEditor(QWidget* closing, QAbstractItemDelegate::EndEditHint hint) override {
        const auto* line = qobject_cast<QLineEdit*>(closing);
        // Read before the base call closes the editor, so that Esc can tell typed text from none.
        const bool typed = line != nullptr && line->isModified();
        QTableView::closeEditor(closing, hint);
        // Esc in a cell: typed text is dropped; without typed text the
        // record's changes are cancelled.
        if (hint == QAbstractItemDelegate::RevertModelCache && !typed) grid_.CancelEdits();
    }

  private:
    TDBGrid& grid_;
};

class TDBGridDelegate final : public QStyledItemDelegate {
  public:
    TDBGridDelegate(TDBGrid& grid, TDBGridView& view)
        : QStyledItemDelegate(&view), grid_(grid), view_(view) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        // A frameless editor; string fields limit the length to the field's Size, at least one
        // character, and the alignment follows the cell's.
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        const TDBGridColumns& columns = grid_.Columns();
        if (index.column() < columns.Count()) {
            const db::TField* field = columns[index.column()].Field();
            if (field != nullptr && field->DataType() == db::TFieldType::ftString)
                editor->setMaxLength(std::max(1, field->Size()));
            editor->setAlignment(
                static_cast<Qt::Alignment>(index.data(Qt::TextAlignmentRole).toInt()));
        }
        // Connected with the editor as context, so the connection ends with the editor.
        TDBGrid* grid = &grid_;
        QObject::connect(editor, &QLineEdit::textEdited, editor,
                         [grid](const QString&) { grid->EditorTextEdited(); });
        view_.editor = editor;
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // A refresh of the row must not overwrite what the user typed.
        const auto* line = qobject_cast<QLineEdit*>(editor);
        // Without this a row refresh (for example the record entering edit state after the first
        // typed key) would replace the typed text.
        if (line != nullptr && line->isModified()) return;
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        // Leaving a cell without typing changes nothing (and starts no edit).
        const auto* line = qobject_cast<QLineEdit*>(editor);
        // The base would write the text back and so start an edit even when nothing was typed.
        if (line != nullptr && !line->isModified()) return;
        QStyledItemDelegate::setModelData(editor, model, index);
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        // Clears the pointer only when this is the tracked editor.
        if (view_.editor == editor) view_.editor = nullptr;
        QStyledItemDelegate::destroyEditor(editor, index);
    }

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // Applies the grid's colours, selection rule and OnDrawColumnCell after Qt's defaults.
        QStyledItemDelegate::initStyleOption(option, index);
        grid_.StyleCell(*option, index);
    }

  private:
    TDBGrid& grid_;
    TDBGridView& view_;
};

TDBGrid::TDBGrid(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    model_ = new TDBGridModel(this);
    view_ = new TDBGridView(*this);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setModel(model_);
    delegate_ = new TDBGridDelegate(*this, *view_);
    view_->setItemDelegate(delegate_);
    // No Qt selection: StyleCell paints the current cell or row itself.
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    // The records are the rows of the model's window; vertical scrolling moves the dataset, and
    // record_bar_ shows the position instead.
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Fixed row heights let UpdateVisibleRows find the row count by dividing the viewport height
    // by the section size.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    view_->verticalHeader()->setFixedWidth(14);
    view_->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view_->horizontalHeader()->setSectionsClickable(true);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Focus given to the grid goes to the table view.
    setFocusProxy(view_);

    record_bar_ = new QScrollBar(Qt::Vertical, this);
    // Shown only when UpdateRecordBar finds more records than rows, or cannot count them.
    record_bar_->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_, 1);
    layout->addWidget(record_bar_);

    // The model calls this when the dataset collects its controls' changes.
    model_->OnUpdateData = [this] { view_->CommitOpenEditor(); };
    connect(model_, &TDBGridModel::WindowChanged, this,
            [this](bool rebuilt) { WindowChanged(rebuilt); });
    // The indicator column shows the editing state, so only its viewport repaints.
    connect(model_, &TDBGridModel::EditingStateChanged, this,
            [this] { view_->verticalHeader()->viewport()->update(); });
    connect(model_, &TDBGridModel::ColumnsChanged, this,
            [this](bool reset) { ColumnsChanged(reset); });
    connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        // Sections past the column list (when the model has more) call no handler.
        if (OnTitleClick && section >= 0 && section < Columns().Count())
            OnTitleClick(Columns()[section]);
    });
    connect(view_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (OnCellClick && index.isValid() && index.column() < Columns().Count())
            OnCellClick(Columns()[index.column()]);
    });
    // Arrow, page and end actions move at once; a dragged thumb is applied only on release, in
    // RecordBarReleased.
    connect(record_bar_, &QScrollBar::actionTriggered, this,
            [this](int action) { RecordBarAction(action); });
    connect(record_bar_, &QScrollBar::sliderReleased, this, [this] { RecordBarReleased(); });
    // The grid is entered and left as a whole: moving between the view and
    // its cell editor is neither.
    focus_connection_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            // Inside means the view or any of its children, such as the cell editor, so moving
            // between those changes nothing.
            const bool was_inside = old != nullptr && (old == view_ || view_->isAncestorOf(old));
            const bool is_inside = now != nullptr && (now == view_ || view_->isAncestorOf(now));
            if (was_inside != is_inside) FocusChanged(is_inside);
        });
    // Last, once the view, header and model all exist, because SetOptions configures every one of
    // them.
    SetOptions(kDefaultGridOptions);
}

TDBGrid::~TDBGrid() {
    // Done first so a focus change during teardown does not reach the grid's handlers; the
    // callbacks are cleared before the link is cut.
    disconnect(focus_connection_);
    OnDrawColumnCell = nullptr;
    model_->OnUpdateData = nullptr;
    // Cut the link before the view goes: the dataset may outlive the grid.
    GuardedCall([this] { model_->SetDataSource(nullptr); });
}

db::TDataSource* TDBGrid::DataSource() const {
    return model_->DataSource();
}

void TDBGrid::SetDataSource(db::TDataSource* source) {
    model_->SetDataSource(source);
    // A new source may need the row count recomputed from the current viewport height.
    UpdateVisibleRows();
}

db::TDataSet* TDBGrid::DataSet() const {
    return model_->DataSet();
}

QTableView& TDBGrid::View() const {
    return *view_;
}

TDBGridColumns& TDBGrid::Columns() const {
    return model_->Columns();
}

void TDBGrid::SetOptions(TDBGridOptions options) {
    options_ = options;
    view_->horizontalHeader()->setVisible((options & dgTitles) != 0);
    view_->verticalHeader()->setVisible((options & dgIndicator) != 0);
    view_->horizontalHeader()->setSectionResizeMode(
        (options & dgColumnResize) != 0 ? QHeaderView::Interactive : QHeaderView::Fixed);
    // QTableView has one setting for all grid lines, so either option turns on both kinds.
    view_->setShowGrid((options & (dgColLines | dgRowLines)) != 0);
    view_->setTabKeyNavigation((options & dgTabs) != 0);
    view_->setSelectionBehavior((options & dgRowSelect) != 0 ? QAbstractItemView::SelectRows
                                                             : QAbstractItemView::SelectItems);
    // Editing is switched both in the model and in the triggers; AnyKeyPressed lets a printable
    // key open a cell editor, which HandleKey allows by returning false for editable cells.
    model_->SetEditingAllowed((options & dgEditing) != 0);
    view_->setEditTriggers((options & dgEditing) != 0 ? QAbstractItemView::DoubleClicked |
                                                            QAbstractItemView::EditKeyPressed |
                                                            QAbstractItemView::AnyKeyPressed
                                                      : QAbstractItemView::NoEditTriggers);
    view_->viewport()->update();
}

bool TDBGrid::ReadOnly() const {
    return model_->ReadOnly();
}

void TDBGrid::SetReadOnly(bool read_only) {
    model_->SetReadOnly(read_only);
}

void TDBGrid::SetColor(const QColor& color) {
    color_ = color;
    QPalette palette = view_->palette();
    // An invalid colour restores the application palette's base colour.
    palette.setColor(QPalette::Base,
                     color.isValid() ? color : QApplication::palette().base().color());
    view_->setPalette(palette);
    view_->viewport()->update();
}

void TDBGrid::SetFontColor(const QColor& color) {
    font_color_ = color;
    view_->viewport()->update();
}

void TDBGrid::SetFixedColor(const QColor& color) {
    fixed_color_ = color;
    // Title colours are handed to the model along with the title font colour.
    model_->SetTitleColors(fixed_color_, title_font_color_);
}

void TDBGrid::SetTitleFontColor(const QColor& color) {
    title_font_color_ = color;
    model_->SetTitleColors(fixed_color_, title_font_color_);
}

void TDBGrid::SetTitleFont(const QFont& font) {
    view_->horizontalHeader()->setFont(font);
    // Columns sized by default fit their titles in the new font.
    ColumnsChanged(true);
}

int TDBGrid::SelectedIndex() const {
    const QModelIndex current = view_->currentIndex();
    return current.isValid() ? current.column() : -1;
}

void TDBGrid::SetSelectedIndex(int column) {
    const int row = model_->CurrentRow();
    // Nothing happens when the current row lies outside the window or the column is out of range;
    // NoUpdate because the selection is unused.
    if (row < 0 || column < 0 || column >= Columns().Count() || row >= model_->rowCount()) return;
    view_->syncing = true;
    view_->selectionModel()->setCurrentIndex(model_->index(row, column),
                                             QItemSelectionModel::NoUpdate);
    view_->syncing = false;
}

TColumn* TDBGrid::SelectedColumn() const {
    const int column = SelectedIndex();
    return column >= 0 && column < Columns().Count() ? &Columns()[column] : nullptr;
}

db::TField* TDBGrid::SelectedField() const {
    const TColumn* column = SelectedColumn();
    return column != nullptr ? column->Field() : nullptr;
}

int TDBGrid::VisibleRowCount() const {
    return model_->VisibleRowCount();
}

void TDBGrid::SetIncrementalSearchField(std::string field_name) {
    search_field_ = std::move(field_name);
    search_text_.Reset();
}

bool TDBGrid::HandleKey(QKeyEvent& event) {
    // The keypad modifier is dropped so keypad arrows and page keys count as plain keys.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    switch (event.key()) {
        case Qt::Key_Up:
            if (!plain) return false;
            MoveBy(-1);
            return true;
        case Qt::Key_Down:
            if (!plain) return false;
            MoveBy(1);
            return true;
        case Qt::Key_PageUp:
            if (!plain) return false;
            // A page is the window's row count: with 12 visible rows, Page Down is MoveBy(12).
            MoveBy(-VisibleRowCount());
            return true;
        case Qt::Key_PageDown:
            if (!plain) return false;
            MoveBy(VisibleRowCount());
            return true;
        case Qt::Key_Home:
            // Plain Home and End go to the view (first and last column); Ctrl moves to the first
            // and last record.
            if (!ctrl) return false;
            RunMove([](db::TDataSet& dataset) { dataset.First(); });
            return true;
        case Qt::Key_End:
            if (!ctrl) return false;
            RunMove([](db::TDataSet& dataset) { dataset.Last(); });
            return true;
        case Qt::Key_Escape: {
            const db::TDataSet* dataset = DataSet();
            // Without changes to cancel, Esc belongs to the window (a dialog closes).
            if (dataset == nullptr || !IsEditState(*dataset)) return false;
            CancelEdits();
            return true;
        }
        case Qt::Key_Insert:
            // Plain Insert inserts; Delete needs Ctrl, so plain Delete stays with the view or the
            // cell editor.
            if (!plain || !CanModifyData()) return false;
            RunMove([](db::TDataSet& dataset) { dataset.Insert(); });
            return true;
        case Qt::Key_Delete:
            if (!ctrl || !CanModifyData()) return false;
            DeleteRecord();
            return true;
        default:
            break;
    }
    // Ctrl and Alt combinations are left to the window as shortcuts.
    if ((mods & (Qt::ControlModifier | Qt::AltModifier)) != 0) return false;
    QString text = event.text();
    const bool backspace = event.key() == Qt::Key_Backspace;
    // Backspace goes on to shorten the search text even though it has no printable text.
    if (!backspace && (text.isEmpty() || !text.at(0).isPrint())) return false;
    // A key that starts editing a cell goes to the view.
    const QModelIndex current = view_->currentIndex();
    if (!backspace && current.isValid() && (model_->flags(current) & Qt::ItemIsEditable))
        return false;
    if (!backspace && OnKeyPress) {
        OnKeyPress(text);
        // OnKeyPress takes the key by clearing the text.
        if (text.isEmpty()) return true;
    }
    // Without a search field, a printable key is swallowed and Backspace is passed on.
    if (search_field_.empty() || DataSet() == nullptr) return !backspace;
    const auto now = TTypedSearchText::Clock::now();
    // search_text_ builds the search text from this key and the time; an empty result moves
    // nothing.
    const std::string& typed =
        backspace ? search_text_.Erase(now) : search_text_.Type(FromQString(text), now);
    if (!typed.empty()) {
        RunMove([&](db::TDataSet& dataset) { LocateIncremental(dataset, search_field_, typed); });
    }
    return true;
}

// Each dataset move goes through here: a failure is caught by GuardedCall, and the view is synced
// afterwards either way, so it shows where the dataset actually is.
void TDBGrid::RunMove(const std::function<void(db::TDataSet&)>& move) {
    db::TDataSet* dataset = DataSet();
    if (dataset == nullptr) return;
    GuardedCall([&] { move(*dataset); });
    SyncCurrentFromDataSet();
}

void TDBGrid::MoveBy(int distance) {
    if (distance == 0) return;
    // Moves through the model's data link by a relative distance; a zero distance is skipped
    // above.
    RunMove([&](db::TDataSet&) { model_->DataLink().MoveBy(distance); });
}

void TDBGrid::MoveToRow(int row) {
    // Rows are relative to the window: current row 2 and a click on row 5 give MoveBy(3).
    MoveBy(row - model_->CurrentRow());
}

void TDBGrid::CancelEdits() {
    db::TDataSet* dataset = DataSet();
    // Cancelling only applies in edit or insert state, so Esc in browse state leaves the dataset
    // untouched.
    if (dataset == nullptr || !IsEditState(*dataset)) return;
    RunMove([](db::TDataSet& data) { data.Cancel(); });
}

bool TDBGrid::CanModifyData() const {
    db::TDataSet* dataset = DataSet();
    // The grid option, the grid's and the link's read-only settings and the dataset must all allow
    // changes.
    return dataset != nullptr && model_->EditingAllowed() && !model_->ReadOnly() &&
           !model_->DataLink().ReadOnly() && dataset->CanModify();
}

void TDBGrid::DeleteRecord() {
    db::TDataSet* dataset = DataSet();
    // An empty dataset has nothing to delete; with dgConfirmDelete, cancelling the question leaves
    // the record.
    if (dataset == nullptr || dataset->IsEmpty()) return;
    if ((options_ & dgConfirmDelete) != 0) {
        if (!rtl::AskOkCancel("Delete record?")) return;
    }
    RunMove([](db::TDataSet& data) { data.Delete(); });
}

void TDBGrid::EditorTextEdited() {
    db::TDataSet* dataset = DataSet();
    // Once the record is in edit or insert state, further typing needs no new Edit call.
    if (dataset == nullptr || IsEditState(*dataset)) return;
    bool editing = false;
    GuardedCall([&] { editing = model_->DataLink().Edit(); });
    // A record that cannot be edited takes no typing.
    if (!editing) view_->CloseOpenEditor();
}

void TDBGrid::UpdateVisibleRows() {
    // Both values are at least 1: a 230-pixel viewport with 23-pixel rows gives 10 rows, and a
    // collapsed one still gives 1.
    const int row_height = std::max(1, view_->verticalHeader()->defaultSectionSize());
    const int rows = std::max(1, view_->viewport()->height() / row_height);
    if (rows == model_->VisibleRowCount()) return;
    model_->SetVisibleRowCount(rows);
    SyncCurrentFromDataSet();
}

void TDBGrid::WindowChanged(bool rebuilt) {
    // Other records under the rows: an open cell editor belongs to none of them.
    if (rebuilt) view_->CloseOpenEditor();
    // A rebuilt window shows other records, whose texts may need wider columns.
    FitColumnsToContent();
    SyncCurrentFromDataSet();
}

void TDBGrid::SetFitColumnsToContent(bool fit) {
    fit_columns_ = fit;
    // Turning fitting off leaves the current widths as they are.
    if (fit) ColumnsChanged(false);
}

void TDBGrid::FitColumnsToContent() {
    if (!fit_columns_) return;
    const TDBGridColumns& columns = Columns();
    // Rows may be drawn bold (the current one, a verdict's colour): measured
    // in bold, a text fits either way.
    QFont bold = view_->font();
    bold.setBold(true);
    const QFontMetrics cells(bold);
    const QFontMetrics title(view_->horizontalHeader()->font());
    // Room for the cell's margins and the grid line.
    constexpr int kPadding = 14;
    // Widths only grow: each starts from the column's set width or the view's width and is raised
    // to fit the title and each row of the window, not of the whole dataset.
    for (int i = 0; i < columns.Count() && i < model_->columnCount(); ++i) {
        if (view_->isColumnHidden(i)) continue;
        const TColumn& column = columns[i];
        int width = column.Width() > 0 ? column.Width() : view_->columnWidth(i);
        if ((options_ & dgTitles) != 0)
            width = std::max(width,
                             title.horizontalAdvance(ToQString(column.TitleCaption())) + kPadding);
        for (int row = 0; row < model_->rowCount(); ++row) {
            const QString text = model_->data(model_->index(row, i), Qt::DisplayRole).toString();
            width = std::max(width, cells.horizontalAdvance(text) + kPadding);
        }
        // The width is set only when it changed, which keeps header resizes and repaints down.
        if (width != view_->columnWidth(i)) view_->setColumnWidth(i, width);
    }
}

void TDBGrid::SyncCurrentFromDataSet() {
    const int row = model_->CurrentRow();
    const QModelIndex current = view_->currentIndex();
    // No current record in the window: the view's current index is cleared.
    if (row < 0 || row >= model_->rowCount()) {
        if (current.isValid()) {
            view_->syncing = true;
            view_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
            view_->syncing = false;
        }
    } else {
        int column = current.isValid() ? current.column() : -1;
        // Without a current column the first visible one is used; if every column is hidden, none
        // is made current.
        if (column < 0) {
            for (int i = 0; i < Columns().Count(); ++i) {
                if (!view_->isColumnHidden(i)) {
                    column = i;
                    break;
                }
            }
        }
        if (column >= 0 && (current.row() != row || current.column() != column)) {
            view_->syncing = true;
            view_->selectionModel()->setCurrentIndex(model_->index(row, column),
                                                     QItemSelectionModel::NoUpdate);
            view_->syncing = false;
        }
    }
    // The rows are the whole window: the view itself never scrolls vertically.
    view_->verticalScrollBar()->setValue(0);
    view_->viewport()->update();
    view_->verticalHeader()->viewport()->update();
    // Deferred, because counting records is work for the dataset.
    ScheduleRecordBarUpdate();
}

void TDBGrid::ColumnsChanged(bool reset) {
    const TDBGridColumns& columns = Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        const TColumn& column = columns[i];
        // A column's own width is always applied; a column without one gets a default width only
        // on reset, otherwise it keeps the view's width.
        view_->setColumnHidden(i, !column.Visible());
        if (column.Width() > 0) {
            view_->setColumnWidth(i, column.Width());
        } else if (reset) {
            view_->setColumnWidth(i, DefaultColumnWidth(column));
        }
    }
    FitColumnsToContent();
    SyncCurrentFromDataSet();
}

int TDBGrid::DefaultColumnWidth(const TColumn& column) const {
    const QFontMetrics metrics = view_->fontMetrics();
    int width = 64;
    if (const db::TField* field = column.Field()) {
        // DisplayWidth is clamped to 1..40 characters of '0' plus 8 pixels: 10 characters at 7
        // pixels give 78. Without a field the width is 64.
        const int characters = std::clamp(field->DisplayWidth(), 1, 40);
        width = characters * metrics.horizontalAdvance(QLatin1Char('0')) + 8;
    }
    if ((options_ & dgTitles) != 0) {
        const QFontMetrics title(view_->horizontalHeader()->font());
        width = std::max(width, title.horizontalAdvance(ToQString(column.TitleCaption())) + 12);
    }
    return width;
}

void TDBGrid::ScheduleRecordBarUpdate() {
    // Repeated calls before the timer fires collapse into one update.
    if (bar_update_pending_) return;
    bar_update_pending_ = true;
    // Counting and numbering records is dataset work: once per burst of
    // changes, after them, never while painting.
    QTimer::singleShot(0, this, [this] { UpdateRecordBar(); });
}

void TDBGrid::UpdateRecordBar() {
    bar_update_pending_ = false;
    db::TDataSet* dataset = DataSet();
    if (dataset == nullptr) {
        record_bar_->hide();
        return;
    }
    int count = -1;
    int number = -1;
    // If either call throws, count stays -1 and the bar falls back to showing only the position.
    try {
        count = dataset->RecordCount();
        number = dataset->RecNo();
    } catch (...) {
        // Without numbers the bar shows only where the current record lies.
    }
    record_count_for_bar_ = count;
    // All records fit in the window, so the bar hides; an unknown count (-1) keeps it shown.
    if (count >= 0 && count <= VisibleRowCount()) {
        record_bar_->hide();
        return;
    }
    // Setting the range and value must not emit the bar's signals.
    const QSignalBlocker block(record_bar_);
    // With known numbers the bar spans the records: 250 records with RecNo 40 give range 0..249
    // and value 39.
    if (count > 0 && number >= 1) {
        record_bar_->setRange(0, count - 1);
        record_bar_->setPageStep(VisibleRowCount());
        record_bar_->setValue(number - 1);
    } else {
        // Without numbers the bar has five positions: 0 at the start, 4 at the end, 2 anywhere
        // else; -1 here makes a release use First and Last only.
        record_count_for_bar_ = -1;
        record_bar_->setRange(0, 4);
        record_bar_->setPageStep(1);
        record_bar_->setValue(dataset->Bof() ? 0 : dataset->Eof() ? 4 : 2);
    }
    record_bar_->show();
}

void TDBGrid::RecordBarAction(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            MoveBy(1);
            break;
        case QAbstractSlider::SliderSingleStepSub:
            MoveBy(-1);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            MoveBy(VisibleRowCount());
            break;
        case QAbstractSlider::SliderPageStepSub:
            MoveBy(-VisibleRowCount());
            break;
        case QAbstractSlider::SliderToMinimum:
            RunMove([](db::TDataSet& dataset) { dataset.First(); });
            break;
        case QAbstractSlider::SliderToMaximum:
            RunMove([](db::TDataSet& dataset) { dataset.Last(); });
            break;
        // Dragging the thumb triggers no move here; it is applied on release.
        default:
            break;
    }
}

void TDBGrid::RecordBarReleased() {
    const int position = record_bar_->sliderPosition();
    // With counted records the thumb position becomes a record number: position 39 sets RecNo 40.
    if (record_count_for_bar_ > 0) {
        RunMove([&](db::TDataSet& dataset) { dataset.SetRecNo(position + 1); });
    } else if (position <= record_bar_->minimum()) {
        RunMove([](db::TDataSet& dataset) { dataset.First(); });
    } else if (position >= record_bar_->maximum()) {
        RunMove([](db::TDataSet& dataset) { dataset.Last(); });
    } else {
        // A release in the middle of an uncounted bar moves nothing; the update puts the thumb
        // back where the current record lies.
        ScheduleRecordBarUpdate();
    }
}

void TDBGrid::StyleCell(QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.column() >= Columns().Count()) return;
    TColumn& column = Columns()[index.column()];
    const QPalette& palette = view_->palette();
    // The cell editor having focus counts as the grid having it.
    const bool focused = view_->hasFocus() || (view_->editor && view_->editor->hasFocus());
    const bool row_select = (options_ & dgRowSelect) != 0;
    // Only the current row is highlighted, and only with focus or dgAlwaysShowSelection; without
    // dgRowSelect, only its current column.
    const bool selected = index.row() == model_->CurrentRow() &&
                          (focused || (options_ & dgAlwaysShowSelection) != 0) &&
                          (row_select || index.column() == view_->currentIndex().column());
    // The colour chosen first is the column's, then the grid's, then the palette's; the highlight
    // replaces both colours for the selected cell.
    QColor background = column.Color().isValid() ? column.Color()
                        : color_.isValid()       ? color_
                                                 : palette.color(QPalette::Base);
    QColor font = column.FontColor().isValid() ? column.FontColor()
                  : font_color_.isValid()      ? font_color_
                                               : palette.color(QPalette::Text);
    if (selected) {
        background = palette.color(QPalette::Highlight);
        font = palette.color(QPalette::HighlightedText);
    }
    // The handler may change the colours and boldness in info; it runs through the model's WithRow
    // for this cell's row.
    TDrawCellInfo info{index.row(), column, column.Field(), selected, background, font};
    if (OnDrawColumnCell) {
        try {
            model_->WithRow(index.row(), [&] { OnDrawColumnCell(info); });
        } catch (...) {
            // A handler that fails draws the cell in its plain colours.
        }
    }
    option.backgroundBrush = info.Background;
    option.palette.setColor(QPalette::Text, info.FontColor);
    option.palette.setColor(QPalette::HighlightedText, info.FontColor);
    if (info.Bold) option.font.setBold(true);
    // Qt's selected and focus states are cleared so that only the colours chosen above show; with
    // row selection, no single cell shows a focus frame.
    option.state &= ~QStyle::State_Selected;
    if (row_select) option.state &= ~QStyle::State_HasFocus;
}

void TDBGrid::FocusChanged(bool focused) {
    view_->viewport()->update();
    if (focused) {
        if (OnEnter) OnEnter();
        return;
    }
    // Leaving the grid starts a new search; with dgCancelOnExit, an inserted record nothing was
    // typed into is cancelled.
    search_text_.Reset();
    db::TDataSet* dataset = DataSet();
    if ((options_ & dgCancelOnExit) != 0 && dataset != nullptr &&
        dataset->State() == db::TDataSetState::dsInsert && !dataset->Modified()) {
        CancelEdits();
    }
    if (OnExit) OnExit();
}

}  // namespace ui
