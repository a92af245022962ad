#pragma once
// TFieldChangeLink: a window's hook on a field of another dataset's current
// record, where the window would keep a hidden edit bound to the field only
// to be told when it shows another text: OnChange runs whenever the field's
// DisplayText differs from the text it had last (another record, an edited
// value, the dataset opened or closed, which shows an empty text). Nothing
// is drawn; no Qt is needed.

#include <functional>
#include <string>

#include "platform/dataset/field_data_link.h"

namespace db {
class TDataSource;
}

namespace ui {

class TFieldChangeLink {
  public:
    TFieldChangeLink();
    ~TFieldChangeLink();
    TFieldChangeLink(const TFieldChangeLink&) = delete;
    TFieldChangeLink& operator=(const TFieldChangeLink&) = delete;

    void SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }
    db::TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataField(std::string name) { link_.SetFieldName(std::move(name)); }
    const std::string& DataField() const { return link_.FieldName(); }

    // The text the hook saw last.
    const std::string& Text() const { return text_; }

    std::function<void()> OnChange;

  private:
    void Check();

    db::TFieldDataLink link_;
    std::string text_;
};

}  // namespace ui
