#pragma once
// TMasterDataEditor: what the small editors of master tables share. A label
// and a data-aware edit for the text field, a grid of the table (read-only
// unless an editor says otherwise), a navigator with the editor's buttons and
// a back button. The edit takes the focus before every navigator action, so
// its typed text goes with the action; Esc and the back button close.
//
// The editors are made when their command is chosen, shown modally and freed
// afterwards (ShowEditor); the table is the data module's, open all along.

#include <QDialog>
#include <memory>
#include <string>
#include <utility>

#include "platform/widgets/db_navigator.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace db {
class TDataSet;
class TDataSource;
}  // namespace db
namespace ui {
class TDBEdit;
class TDBGrid;
}  // namespace ui

namespace app {

struct AppState;

struct MasterDataEditorSpec {
    std::string Table;           // the data module's table
    std::string TextField;       // the field of the edit
    ui::TButtonSet Buttons = 0;  // 0: no navigator
    bool StayOnTop = false;
    bool Centred = true;
    bool GridEditable = false;
};

class TMasterDataEditor : public QDialog {
    Q_OBJECT

  public:
    ~TMasterDataEditor() override;

    QLabel* Label1 = nullptr;
    ui::TDBEdit* DBEdit1 = nullptr;
    ui::TDBGrid* DBGrid1 = nullptr;
    ui::TDBNavigator* DBNavigator1 = nullptr;
    QPushButton* BitBtn1 = nullptr;  // back: text::kBack

    db::TDataSet& Table() const;
    db::TDataSource& Source() const;

  public slots:
    // Closes when FormCloseQuery allows it, after FormClose.
    void done(int result) override;

  protected:
    TMasterDataEditor(AppState& state, MasterDataEditorSpec spec, QWidget* parent);

    // The caption and the label of the edit; the grid's columns (all of them
    // unless an editor adds its own).
    virtual void FormShow() {}
    virtual bool FormCloseQuery() { return true; }
    virtual void FormClose() {}
    // Below the edit, above the grid: the place for more edits.
    QVBoxLayout& Body() const { return *body_; }
    // Posts the current row when it is being edited (a table without rows
    // gets none).
    void PostRow();

    void showEvent(QShowEvent* event) override;

    // The station's state, the program's own.
    AppState& state_;
    MasterDataEditorSpec spec_;

  private:
    void CommonShow();

    QVBoxLayout* body_ = nullptr;
};

// Posts the row the dataset is editing or inserting; a dataset in browse
// state (an empty table included) is left alone.
void PostWhenEditing(db::TDataSet& dataset);

// Makes the editor, shows it modally and frees it; answers the modal result.
template <typename Editor, typename... Args>
int ShowEditor(Args&&... args) {
    auto editor = std::make_unique<Editor>(std::forward<Args>(args)...);
    return editor->exec();
}

}  // namespace app
