/*
 * Keeps the grid's column list and reports every change through Notify, which passes the column's
 * index, or -1 for a change of the whole list, to OnChanged. Column setters store their value and
 * report it as a change of look, visibility or binding; the setters that compare first report
 * nothing when the value is unchanged. Rebuild refills the default one-per-field columns from the
 * dataset and looks up every column's field again, with reports muted while it runs.
 */
#include "platform/widgets/db_grid_columns.h"

#include <algorithm>

#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/text_case.h"

namespace ui {

int TColumn::Index() const {
    return owner_.IndexOf(this);
}

void TColumn::SetFieldName(std::string name) {
    if (field_name_ == name) return;
    field_name_ = std::move(name);
    // The old pointer belongs to the old name; it stays nullptr until Rebuild looks the new name
    // up.
    field_ = nullptr;
    Changed(TColumnChange::Binding);
}

std::string TColumn::TitleCaption() const {
    if (!title_caption_.empty()) return title_caption_;
    if (field_ != nullptr) return field_->DisplayLabel();
    return field_name_;
}

void TColumn::SetTitleCaption(std::string caption) {
    if (title_caption_ == caption) return;
    title_caption_ = std::move(caption);
    Changed(TColumnChange::Look);
}

void TColumn::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    Changed(TColumnChange::Visibility);
}

void TColumn::SetWidth(int width) {
    if (width_ == width) return;
    width_ = width;
    // A width change is reported as Visibility, the same kind as showing or hiding.
    Changed(TColumnChange::Visibility);
}

db::TAlignment TColumn::Alignment() const {
    if (alignment_) return *alignment_;
    return field_ != nullptr ? field_->Alignment() : db::TAlignment::taLeftJustify;
}

void TColumn::SetAlignment(db::TAlignment alignment) {
    alignment_ = alignment;
    Changed(TColumnChange::Look);
}

void TColumn::SetReadOnly(bool read_only) {
    read_only_ = read_only;
    Changed(TColumnChange::Look);
}

void TColumn::SetColor(const QColor& color) {
    color_ = color;
    Changed(TColumnChange::Look);
}

void TColumn::SetFontColor(const QColor& color) {
    font_color_ = color;
    Changed(TColumnChange::Look);
}

void TColumn::SetTitleColor(const QColor& color) {
    title_color_ = color;
    Changed(TColumnChange::Look);
}

void TColumn::SetTitleFontColor(const QColor& color) {
    title_font_color_ = color;
    Changed(TColumnChange::Look);
}

void TColumn::Changed(TColumnChange change) {
    owner_.Notify(this, change);
}

TDBGridColumns::TDBGridColumns() = default;
TDBGridColumns::~TDBGridColumns() = default;

TColumn* TDBGridColumns::FindColumn(std::string_view field_name) const {
    for (const auto& column : columns_) {
        if (rtl::SameText(column->FieldName(), field_name)) return column.get();
    }
    return nullptr;
}

int TDBGridColumns::IndexOf(const TColumn* column) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].get() == column) return static_cast<int>(i);
    }
    return -1;
}

TColumn& TDBGridColumns::Add(std::string field_name) {
    // The first Add drops the default one-per-field columns, so the program's list starts empty;
    // later Adds only append.
    if (!customized_) columns_.clear();
    customized_ = true;
    // The constructor is private and only this class is a friend, so std::make_unique cannot call
    // it; new is used instead.
    columns_.push_back(std::unique_ptr<TColumn>(new TColumn(*this)));
    TColumn& column = *columns_.back();
    // Set directly rather than through SetFieldName, so only the list-wide Binding below is
    // reported.
    column.field_name_ = std::move(field_name);
    Notify(nullptr, TColumnChange::Binding);
    return column;
}

void TDBGridColumns::Clear() {
    columns_.clear();
    customized_ = false;
    Notify(nullptr, TColumnChange::Binding);
}

void TDBGridColumns::Rebuild(const db::TDataSet* dataset) {
    // While rebuilding_ is set, Notify passes nothing on.
    rebuilding_ = true;
    if (!customized_) {
        columns_.clear();
        if (dataset != nullptr) {
            for (db::TField* field : dataset->Fields()) {
                columns_.push_back(std::unique_ptr<TColumn>(new TColumn(*this)));
                columns_.back()->field_name_ = field->FieldName();
                columns_.back()->visible_ = field->Visible();
            }
        }
    }
    // Program-added columns keep their entries and only get their field pointers refreshed; an
    // empty name or a closed dataset gives nullptr.
    for (const auto& column : columns_) {
        column->field_ = dataset != nullptr && !column->field_name_.empty()
                             ? dataset->FindField(column->field_name_)
                             : nullptr;
    }
    rebuilding_ = false;
}

void TDBGridColumns::ForgetFields() {
    // Columns are kept; without a field, TitleCaption falls back to the name and Alignment to
    // left.
    for (const auto& column : columns_) column->field_ = nullptr;
}

void TDBGridColumns::Notify(const TColumn* column, TColumnChange change) {
    // Without a listener, or during a rebuild, a change is dropped.
    if (rebuilding_ || !OnChanged) return;
    OnChanged(column != nullptr ? IndexOf(column) : -1, change);
}

}  // namespace ui
