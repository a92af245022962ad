/*
 * Shows a dataset's records as a grid of col_count_ by row_count_ panels, one buffered record per
 * panel. TCtrlGridLink turns every dataset notification into Changed, which repaints and resets
 * the vertical scroll bar. Keys, clicks and the scroll bar move the current record through the
 * link or the dataset, and painting switches the link's active record to each panel in turn so a
 * field reads that panel's record. A panel's content comes from OnPaintPanel when set, else from
 * the DataField's display text.
 */
#include "platform/widgets/db_ctrl_grid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "platform/dataset/data_link.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"

namespace ui {

// Forwards each link notification to the grid's Changed, so a scroll, edit or layout change
// repaints the panels and resets the bar alike.
class TCtrlGridLink final : public db::TDataLink {
  public:
    explicit TCtrlGridLink(TDBCtrlGrid& grid) : grid_(grid) {}

  protected:
    void ActiveChanged() override { grid_.Changed(); }
    void DataSetChanged() override { grid_.Changed(); }
    void DataSetScrolled(int) override { grid_.Changed(); }
    void RecordChanged(db::TField*) override { grid_.Changed(); }
    void LayoutChanged() override { grid_.Changed(); }

  private:
    TDBCtrlGrid& grid_;
};

TDBCtrlGrid::TDBCtrlGrid(QWidget* parent)
    : QWidget(parent),
      link_(std::make_unique<TCtrlGridLink>(*this)),
      selected_color_(ColorToQColor(clActiveBorder)) {
    setFocusPolicy(Qt::StrongFocus);
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->hide();
    // A line step moves a whole row of panels, col_count_ records; a page step moves all the
    // panels at once.
    connect(bar_, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
            case QAbstractSlider::SliderSingleStepAdd:
                MoveBy(col_count_);
                break;
            case QAbstractSlider::SliderSingleStepSub:
                MoveBy(-col_count_);
                break;
            case QAbstractSlider::SliderPageStepAdd:
                MoveBy(col_count_ * row_count_);
                break;
            case QAbstractSlider::SliderPageStepSub:
                MoveBy(-col_count_ * row_count_);
                break;
            default:
                break;
        }
    });
    connect(bar_, &QScrollBar::sliderReleased, this, [this] {
        const int position = bar_->sliderPosition();
        // The bar counts from 0 while RecNo counts from 1, hence the +1; the move is made only
        // when the slider is let go.
        RunMove([&](db::TDataSet& dataset) { dataset.SetRecNo(position + 1); });
    });
    // The link buffers one record per panel.
    link_->SetBufferCount(col_count_ * row_count_);
}

TDBCtrlGrid::~TDBCtrlGrid() {
    // The handlers are emptied before the link is detached, so nothing run during the detach calls
    // them.
    OnPaintPanel = nullptr;
    OnClick = nullptr;
    GuardedCall([this] { link_->SetDataSource(nullptr); });
}

db::TDataSource* TDBCtrlGrid::DataSource() const {
    return link_->DataSource();
}

void TDBCtrlGrid::SetDataSource(db::TDataSource* source) {
    link_->SetDataSource(source);
    Changed();
}

db::TDataSet* TDBCtrlGrid::DataSet() const {
    // Null while the link is inactive; RunMove and UpdateBar rely on this to do nothing.
    return link_->Active() ? link_->DataSet() : nullptr;
}

void TDBCtrlGrid::SetLayout(int col_count, int row_count) {
    // Both counts are kept at least 1, so PanelRect never divides by zero; SetLayout(0, 3) gives
    // one column of three panels and a buffer of 3.
    col_count_ = std::max(1, col_count);
    row_count_ = std::max(1, row_count);
    GuardedCall([this] { link_->SetBufferCount(col_count_ * row_count_); });
    updateGeometry();
    Changed();
}

void TDBCtrlGrid::SetPanelSize(const QSize& size) {
    panel_size_ = size;
    updateGeometry();
    update();
}

void TDBCtrlGrid::SetDataField(std::string name) {
    data_field_ = std::move(name);
    update();
}

void TDBCtrlGrid::SetColor(const QColor& color) {
    color_ = color;
    update();
}

void TDBCtrlGrid::SetSelectedColor(const QColor& color) {
    selected_color_ = color;
    update();
}

int TDBCtrlGrid::PanelIndex() const {
    if (!link_->Active() || link_->RecordCount() == 0) return -1;
    return link_->ActiveRecord();
}

QRect TDBCtrlGrid::PanelRect(int panel) const {
    const int column = panel % col_count_;
    const int line = panel / col_count_;
    return QRect(QPoint(column * panel_size_.width(), line * panel_size_.height()), panel_size_);
}

int TDBCtrlGrid::PanelAt(const QPoint& point) const {
    if (point.x() < 0 || point.y() < 0) return -1;
    // max(1, ...) keeps an empty panel size from dividing by zero.
    const int column = point.x() / std::max(1, panel_size_.width());
    const int line = point.y() / std::max(1, panel_size_.height());
    if (column >= col_count_ || line >= row_count_) return -1;
    const int panel = line * col_count_ + column;
    // A panel past the last buffered record gives -1, as do points right of or below the layout.
    return panel < (link_->Active() ? link_->RecordCount() : 0) ? panel : -1;
}

QSize TDBCtrlGrid::sizeHint() const {
    // The bar's width is counted even while the bar is hidden.
    return QSize(panel_size_.width() * col_count_ + bar_->sizeHint().width(),
                 panel_size_.height() * row_count_);
}

void TDBCtrlGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor base = color_.isValid() ? color_ : palette().color(QPalette::Window);
    painter.fillRect(rect(), base);
    if (!link_->Active()) return;
    const db::TDataSet* dataset = link_->DataSet();
    db::TField* field = data_field_.empty() ? nullptr : dataset->FindField(data_field_);
    const int count = link_->RecordCount();
    const int current = link_->ActiveRecord();
    for (int panel = 0; panel < count; ++panel) {
        const QRect box = PanelRect(panel);
        const bool is_current = panel == current;
        painter.fillRect(box, is_current && selected_color_.isValid() ? selected_color_ : base);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        // Each tile reads its own record's buffer; the current record stays.
        const int saved = link_->ActiveRecord();
        link_->SetActiveRecord(panel);
        // The restore runs on leaving each loop pass, also when the handler or the field read
        // throws.
        const auto restore = rtl::OnExit([&] { link_->SetActiveRecord(saved); });
        try {
            if (OnPaintPanel) {
                // save and restore keep the pen and brush changes a handler makes out of the
                // following tiles.
                painter.save();
                OnPaintPanel(painter, box, is_current);
                painter.restore();
            } else if (field != nullptr) {
                painter.setPen(palette().color(QPalette::WindowText));
                painter.drawText(box.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                 ToQString(field->DisplayText()));
            }
        } catch (...) {
            // A tile whose value cannot be read stays empty; no error box while painting.
        }
    }
    // The dotted focus frame sits 2 pixels inside the current panel.
    if (hasFocus() && current >= 0 && current < count) {
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        painter.drawRect(PanelRect(current).adjusted(2, 2, -3, -3));
    }
}

void TDBCtrlGrid::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const int panel = PanelAt(event->position().toPoint());
    if (panel < 0 || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The move is the distance from the active record to the clicked panel; clicking the current
    // panel makes no move but counts as moved, so OnClick still runs.
    const int distance = panel - link_->ActiveRecord();
    bool moved = true;
    if (distance != 0) moved = GuardedCall([&] { link_->MoveBy(distance); });
    update();
    if (moved && OnClick) GuardedCall([this] { OnClick(); });
}

void TDBCtrlGrid::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is dropped so keypad arrows act like the plain keys; only plain or Ctrl
    // presses move, and any other modifier passes the key on.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier && mods != Qt::ControlModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int page = col_count_ * row_count_;
    switch (event->key()) {
        case Qt::Key_Left:
            MoveBy(-1);
            break;
        case Qt::Key_Right:
            MoveBy(1);
            break;
        case Qt::Key_Up:
            MoveBy(-col_count_);
            break;
        case Qt::Key_Down:
            MoveBy(col_count_);
            break;
        case Qt::Key_PageUp:
            MoveBy(-page);
            break;
        case Qt::Key_PageDown:
            MoveBy(page);
            break;
        case Qt::Key_Home:
            RunMove([](db::TDataSet& dataset) { dataset.First(); });
            break;
        case Qt::Key_End:
            RunMove([](db::TDataSet& dataset) { dataset.Last(); });
            break;
        case Qt::Key_Insert:
            // When inserting or deleting is not allowed the key is ignored, so Qt passes it to the
            // parent.
            if (!allow_insert_) {
                event->ignore();
                return;
            }
            RunMove([](db::TDataSet& dataset) { dataset.Insert(); });
            break;
        case Qt::Key_Delete:
            if (!allow_delete_) {
                event->ignore();
                return;
            }
            RunMove([](db::TDataSet& dataset) { dataset.Delete(); });
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void TDBCtrlGrid::resizeEvent(QResizeEvent*) {
    const int width = bar_->sizeHint().width();
    // The bar is pinned to the right edge at full height.
    bar_->setGeometry(this->width() - width, 0, width, height());
}

void TDBCtrlGrid::RunMove(const std::function<void(db::TDataSet&)>& move) {
    db::TDataSet* dataset = DataSet();
    if (dataset == nullptr) return;
    // update runs after a failed move too, so the grid shows where the dataset stands.
    GuardedCall([&] { move(*dataset); });
    update();
}

void TDBCtrlGrid::MoveBy(int distance) {
    // Moves through the link rather than the dataset argument, counting in records.
    RunMove([&](db::TDataSet&) { link_->MoveBy(distance); });
}

void TDBCtrlGrid::Changed() {
    update();
    UpdateBar();
}

void TDBCtrlGrid::UpdateBar() {
    db::TDataSet* dataset = DataSet();
    int count = -1;
    int number = -1;
    if (dataset != nullptr) {
        try {
            // Both stay -1 when the dataset cannot give them, which hides the bar below.
            count = dataset->RecordCount();
            number = dataset->RecNo();
        } catch (...) {
            // Without numbers there is no bar.
        }
    }
    const int page = col_count_ * row_count_;
    // The bar shows only when the records exceed a page and the current number is known; 50
    // records in 3 by 2 panels give range 0 to 49, page step 6, line step 3, and record 10 sets
    // value 9.
    if (count <= page || number < 1) {
        bar_->hide();
        return;
    }
    // The bar emits none of its change signals while its range and value are set.
    const QSignalBlocker block(bar_);
    bar_->setRange(0, count - 1);
    bar_->setPageStep(page);
    bar_->setSingleStep(col_count_);
    bar_->setValue(number - 1);
    bar_->show();
}

}  // namespace ui
