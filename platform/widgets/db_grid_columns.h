#pragma once
// The columns of a data grid. A grid whose program added no columns shows
// one column per field of the dataset, hidden where the field is not
// Visible, rebuilt whenever the dataset's fields change. Columns the program
// added stay as given: their own visibility, titles, widths and colours.
// A title without a caption of its own is the field's display label.

#include <QColor>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataset/field_types.h"

namespace db {
class TDataSet;
class TField;
}  // namespace db

namespace ui {

class TDBGridColumns;

// What changed in a column, for the grid that shows it.
enum class TColumnChange { Look, Visibility, Binding };

class TColumn {
  public:
    int Index() const;

    const std::string& FieldName() const { return field_name_; }
    void SetFieldName(std::string name);
    // The field shown; nullptr while the dataset is closed or lacks it.
    db::TField* Field() const { return field_; }

    // The caption of the title: the own caption, else the field's display
    // label, else the field name.
    std::string TitleCaption() const;
    void SetTitleCaption(std::string caption);
    bool HasOwnTitleCaption() const { return !title_caption_.empty(); }

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    // Pixels; -1 lets the grid size it from the field's display width.
    int Width() const { return width_; }
    void SetWidth(int width);
    // The column's own alignment, else the field's.
    db::TAlignment Alignment() const;
    void SetAlignment(db::TAlignment alignment);
    bool ReadOnly() const { return read_only_; }
    void SetReadOnly(bool read_only);

    // Colours; an invalid colour takes the grid's.
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    QColor FontColor() const { return font_color_; }
    void SetFontColor(const QColor& color);
    QColor TitleColor() const { return title_color_; }
    void SetTitleColor(const QColor& color);
    QColor TitleFontColor() const { return title_font_color_; }
    void SetTitleFontColor(const QColor& color);

  private:
    friend class TDBGridColumns;
    explicit TColumn(TDBGridColumns& owner) : owner_(owner) {}
    void Changed(TColumnChange change);

    TDBGridColumns& owner_;
    std::string field_name_;
    db::TField* field_ = nullptr;
    std::string title_caption_;
    bool visible_ = true;
    int width_ = -1;
    std::optional<db::TAlignment> alignment_;
    bool read_only_ = false;
    QColor color_;
    QColor font_color_;
    QColor title_color_;
    QColor title_font_color_;
};

class TDBGridColumns {
  public:
    TDBGridColumns();
    ~TDBGridColumns();
    TDBGridColumns(const TDBGridColumns&) = delete;
    TDBGridColumns& operator=(const TDBGridColumns&) = delete;

    int Count() const { return static_cast<int>(columns_.size()); }
    TColumn& operator[](int index) const { return *columns_.at(static_cast<std::size_t>(index)); }
    // The first column showing the field (by name, any case); nullptr when none.
    TColumn* FindColumn(std::string_view field_name) const;
    int IndexOf(const TColumn* column) const;

    // Adds a column of the program's own; the grid stops following the
    // dataset's field list.
    TColumn& Add(std::string field_name = {});
    // Back to one column per field.
    void Clear();
    // True once the program added columns.
    bool Customized() const { return customized_; }

    // For the grid: the default columns of the dataset's fields, and the
    // fields of all columns looked up again (nullptr for a closed dataset).
    void Rebuild(const db::TDataSet* dataset);
    // The dataset is about to destroy its fields.
    void ForgetFields();
    // Told of every change of a column or of the list (column -1).
    std::function<void(int column, TColumnChange change)> OnChanged;

  private:
    friend class TColumn;
    void Notify(const TColumn* column, TColumnChange change);

    std::vector<std::unique_ptr<TColumn>> columns_;
    bool customized_ = false;
    bool rebuilding_ = false;
};

}  // namespace ui
