#pragma once
// TDBNavigator: the row of buttons that moves and edits the dataset of a
// data source: first, prior, next, last, insert, delete, edit, post, cancel
// and refresh, in this order. Which are shown is VisibleButtons. A button is
// enabled when its action makes sense (no "next" on the last record, "post"
// only while editing, no changes on a dataset that cannot be modified). The
// buttons take no focus, so an edit keeps its typed text until the dataset
// asks for it. Hints: the caller's texts by button number (Hints()[0] is
// "first"); a missing or empty text keeps the built-in hint.

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QToolButton;

namespace db {
class TDataSource;
class TDataLink;
}  // namespace db

namespace ui {

enum TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh,
};
inline constexpr int kNavigateButtonCount = 10;

using TButtonSet = std::uint32_t;  // bit (1 << button)
constexpr TButtonSet ButtonBit(TNavigateBtn button) {
    return TButtonSet{1} << button;
}
inline constexpr TButtonSet kAllNavigateButtons = (TButtonSet{1} << kNavigateButtonCount) - 1;

class TNavigatorLink;

class TDBNavigator : public QWidget {
    Q_OBJECT

  public:
    explicit TDBNavigator(QWidget* parent = nullptr);
    ~TDBNavigator() override;

    db::TDataSource* DataSource() const;
    void SetDataSource(db::TDataSource* source);

    TButtonSet VisibleButtons() const { return visible_; }
    void SetVisibleButtons(TButtonSet buttons);
    // Hint texts by button number (8-bit text).
    const std::vector<std::string>& Hints() const { return hints_; }
    void SetHints(std::vector<std::string> hints);
    // The hint a button shows.
    std::string Hint(TNavigateBtn button) const;
    // Delete asks first (default).
    bool ConfirmDelete() const { return confirm_delete_; }
    void SetConfirmDelete(bool confirm) { confirm_delete_ = confirm; }

    QToolButton& Button(TNavigateBtn button) const { return *buttons_[button]; }
    // Runs the button's action as a click does (when it is enabled).
    void BtnClick(TNavigateBtn button);

    // Before the action of a clicked button; may raise rtl::EAbort to stop it.
    std::function<void(TNavigateBtn)> BeforeAction;
    // After the action.
    std::function<void(TNavigateBtn)> OnClick;

  private:
    friend class TNavigatorLink;
    void UpdateButtons();
    void ApplyHints();

    std::unique_ptr<TNavigatorLink> link_;
    std::array<QToolButton*, kNavigateButtonCount> buttons_{};
    TButtonSet visible_ = kAllNavigateButtons;
    std::vector<std::string> hints_;
    bool confirm_delete_ = true;
};

}  // namespace ui
