#pragma once
// TDBCtrlGrid: records shown as tiles, ColCount tiles a line and RowCount
// lines (the log-in's grid of testers: two columns of name panels). Each
// tile shows the DisplayText of DataField, or what OnPaintPanel draws, for
// its record; the current record's tile is drawn in SelectedColor. Like the
// data grid it reads the records of its link's window, so painting never
// moves the current record.
//
// A click on a tile makes its record current, then OnClick runs. Keys:
// Left and Right move by one record, Up and Down by a line, Page Up and Page
// Down by a page, Home and End to the first and last record; Insert and
// Delete only when AllowInsert / AllowDelete. Other keys (Enter, Esc,
// letters) are left to the window.

#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QScrollBar;

namespace db {
class TDataSet;
class TDataSource;
class TDataLink;
}  // namespace db

namespace ui {

class TCtrlGridLink;

class TDBCtrlGrid : public QWidget {
    Q_OBJECT

  public:
    explicit TDBCtrlGrid(QWidget* parent = nullptr);
    ~TDBCtrlGrid() override;

    db::TDataSource* DataSource() const;
    void SetDataSource(db::TDataSource* source);
    db::TDataSet* DataSet() const;

    int ColCount() const { return col_count_; }
    int RowCount() const { return row_count_; }
    // Tiles per line and lines; the link's window holds ColCount x RowCount records.
    void SetLayout(int col_count, int row_count);
    QSize PanelSize() const { return panel_size_; }
    void SetPanelSize(const QSize& size);
    const std::string& DataField() const { return data_field_; }
    void SetDataField(std::string name);
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    QColor SelectedColor() const { return selected_color_; }
    void SetSelectedColor(const QColor& color);
    bool AllowInsert() const { return allow_insert_; }
    void SetAllowInsert(bool allow) { allow_insert_ = allow; }
    bool AllowDelete() const { return allow_delete_; }
    void SetAllowDelete(bool allow) { allow_delete_ = allow; }

    // The tile of the current record within the window; -1 without records.
    int PanelIndex() const;
    // The tile under a point; -1 outside the records.
    int PanelAt(const QPoint& point) const;
    QRect PanelRect(int panel) const;

    // Draws a tile's content (the dataset's fields show its record).
    std::function<void(QPainter&, const QRect&, bool current)> OnPaintPanel;
    // A click on a tile, after its record became current.
    std::function<void()> OnClick;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class TCtrlGridLink;
    void RunMove(const std::function<void(db::TDataSet&)>& move);
    void MoveBy(int distance);
    void Changed();
    void UpdateBar();

    std::unique_ptr<TCtrlGridLink> link_;
    QScrollBar* bar_ = nullptr;
    int col_count_ = 1;
    int row_count_ = 3;
    QSize panel_size_{200, 72};
    std::string data_field_;
    QColor color_;
    QColor selected_color_;
    bool allow_insert_ = false;
    bool allow_delete_ = false;
};

}  // namespace ui
