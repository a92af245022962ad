/*
 * Builds a row of ten tool buttons, one for each TNavigateBtn, each with a painted icon and a
 * tooltip, and keeps them enabled in step with the data source's dataset. TNavigatorLink passes
 * the link's active, change, scroll and editing notices to UpdateButtons. BtnClick runs a button's
 * action inside GuardedCall, between BeforeAction and OnClick, and then refreshes the buttons.
 * buttons_ is indexed by the enum value, so the enum order, kDefaultHints and the enabled table in
 * UpdateButtons must stay aligned.
 */
#include "platform/widgets/db_navigator.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPolygonF>
#include <QToolButton>

#include "platform/dataset/data_link.h"
#include "platform/dataset/dataset.h"
#include "platform/rtl/message_service.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"

namespace ui {

// Holds a reference to its navigator. The navigator owns it through link_, so the navigator always
// outlives it.
class TNavigatorLink final : public db::TDataLink {
  public:
    explicit TNavigatorLink(TDBNavigator& navigator) : navigator_(navigator) {}

  protected:
    void ActiveChanged() override { navigator_.UpdateButtons(); }
    void DataSetChanged() override { navigator_.UpdateButtons(); }
    void DataSetScrolled(int) override { navigator_.UpdateButtons(); }
    void EditingChanged() override { navigator_.UpdateButtons(); }

  private:
    TDBNavigator& navigator_;
};

namespace {

// Built-in tooltips in button order; Hint falls back to these by index.
constexpr std::array<const char*, kNavigateButtonCount> kDefaultHints{
    "First record",  "Prior record", "Next record", "Last record", "Insert record",
    "Delete record", "Edit record",  "Post edit",   "Cancel edit", "Refresh data",
};

// The buttons' pictures, drawn for the platform's text colour.
QIcon ButtonPicture(TNavigateBtn button, const QColor& colour) {
    // Each picture is a transparent 16 by 16 pixmap. Filled shapes use the brush with no pen; the
    // post, cancel and refresh strokes switch to a pen.
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const auto triangle = [&](QPointF a, QPointF b, QPointF c) {
        painter.drawPolygon(QPolygonF({a, b, c}));
    };
    QPen line(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (button) {
        case nbFirst:
            painter.drawRect(QRectF(3, 3, 2, 10));
            triangle({13, 3}, {13, 13}, {6, 8});
            break;
        case nbPrior:
            triangle({11, 3}, {11, 13}, {4, 8});
            break;
        case nbNext:
            triangle({5, 3}, {5, 13}, {12, 8});
            break;
        case nbLast:
            triangle({3, 3}, {3, 13}, {10, 8});
            painter.drawRect(QRectF(11, 3, 2, 10));
            break;
        case nbInsert:
            painter.drawRect(QRectF(7, 3, 2, 10));
            painter.drawRect(QRectF(3, 7, 10, 2));
            break;
        case nbDelete:
            painter.drawRect(QRectF(3, 7, 10, 2));
            break;
        case nbEdit:
            triangle({3, 11}, {13, 11}, {8, 4});
            break;
        case nbPost:
            painter.setPen(line);
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(QPolygonF({{3, 8.5}, {6.5, 12}, {13, 4}}));
            break;
        case nbCancel:
            painter.setPen(line);
            painter.drawLine(QPointF(4, 4), QPointF(12, 12));
            painter.drawLine(QPointF(12, 4), QPointF(4, 12));
            break;
        case nbRefresh:
            painter.setPen(QPen(colour, 1.8));
            painter.setBrush(Qt::NoBrush);
            // Qt angles count sixteenths of a degree. The arc starts at the top and runs 270
            // degrees counter-clockwise to the right side, leaving the top-right quarter open; the
            // triangle at the top points into that gap.
            painter.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            triangle({8, 0.5}, {8, 5.5}, {11.5, 3});
            break;
    }
    painter.end();
    return QIcon(picture);
}

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent)
    : QWidget(parent), link_(std::make_unique<TNavigatorLink>(*this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (int i = 0; i < kNavigateButtonCount; ++i) {
        auto* button = new QToolButton(this);
        // The icon colour is read from the palette once, here; a later palette change does not
        // redraw the icons.
        button->setIcon(
            ButtonPicture(static_cast<TNavigateBtn>(i), palette().color(QPalette::ButtonText)));
        // With no focus, a click leaves a bound edit focused, so its typed text is not sent early
        // by a focus-out.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(false);
        button->setMinimumSize(25, 25);
        const auto which = static_cast<TNavigateBtn>(i);
        connect(button, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
        layout->addWidget(button);
        // Every slot is filled before ApplyHints and UpdateButtons, which dereference all of them.
        buttons_[static_cast<std::size_t>(i)] = button;
    }
    ApplyHints();
    UpdateButtons();
}

TDBNavigator::~TDBNavigator() {
    // The callbacks are cleared before the link detaches, so no notice raised while leaving the
    // source reaches them. GuardedCall keeps a failure from escaping the destructor.
    BeforeAction = nullptr;
    OnClick = nullptr;
    GuardedCall([this] { link_->SetDataSource(nullptr); });
}

db::TDataSource* TDBNavigator::DataSource() const {
    return link_->DataSource();
}

void TDBNavigator::SetDataSource(db::TDataSource* source) {
    link_->SetDataSource(source);
    UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(TButtonSet buttons) {
    visible_ = buttons;
    // Bit i shows button i. Example: ButtonBit(nbNext) | ButtonBit(nbPost) is 4 + 128 = 132, which
    // shows only next and post.
    for (int i = 0; i < kNavigateButtonCount; ++i)
        buttons_[static_cast<std::size_t>(i)]->setVisible((visible_ & (TButtonSet{1} << i)) != 0);
}

void TDBNavigator::SetHints(std::vector<std::string> hints) {
    hints_ = std::move(hints);
    ApplyHints();
}

std::string TDBNavigator::Hint(TNavigateBtn button) const {
    const auto index = static_cast<std::size_t>(button);
    // Example: with hints {"", "Back"}, nbFirst keeps "First record", nbPrior shows "Back", and
    // nbNext onward use the built-in texts.
    if (index < hints_.size() && !hints_[index].empty()) return hints_[index];
    return kDefaultHints[index];
}

void TDBNavigator::ApplyHints() {
    for (int i = 0; i < kNavigateButtonCount; ++i)
        buttons_[static_cast<std::size_t>(i)]->setToolTip(
            ToQString(Hint(static_cast<TNavigateBtn>(i))));
}

void TDBNavigator::UpdateButtons() {
    // A missing or closed dataset counts as inactive. bof and eof start true, so an inactive
    // navigator is treated like an empty dataset.
    db::TDataSet* dataset = link_->Active() ? link_->DataSet() : nullptr;
    const bool active = dataset != nullptr;
    const bool editing = link_->Editing();
    bool can_modify = false;
    bool bof = true;
    bool eof = true;
    if (active) {
        // If CanModify raises, can_modify stays false and the error is reported.
        GuardedCall([&] { can_modify = dataset->CanModify() && !link_->ReadOnly(); });
        bof = dataset->Bof();
        eof = dataset->Eof();
    }
    // The code treats Bof and Eof together as no record, which turns delete off.
    const bool empty = bof && eof;
    // Follows TNavigateBtn order. First and prior need not-Bof; next and last need not-Eof. Insert
    // needs a modifiable dataset, and delete also needs a record. Edit is enabled only outside
    // editing, post and cancel only while editing, and refresh whenever the dataset is active.
    const std::array<bool, kNavigateButtonCount> enabled{
        active && !bof,
        active && !bof,
        active && !eof,
        active && !eof,
        can_modify,
        can_modify && !empty,
        can_modify && !editing,
        can_modify && editing,
        can_modify && editing,
        active,
    };
    for (std::size_t i = 0; i < enabled.size(); ++i) buttons_[i]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
    db::TDataSet* dataset = link_->Active() ? link_->DataSet() : nullptr;
    // A programmatic call obeys the same enabled rules as a click; a disabled button does nothing.
    if (dataset == nullptr || !buttons_[static_cast<std::size_t>(button)]->isEnabled()) return;
    GuardedCall([&] {
        // An exception here, EAbort included, skips both the action and OnClick; GuardedCall
        // reports it.
        if (BeforeAction) BeforeAction(button);
        switch (button) {
            case nbFirst:
                dataset->First();
                break;
            case nbPrior:
                dataset->Prior();
                break;
            case nbNext:
                dataset->Next();
                break;
            case nbLast:
                dataset->Last();
                break;
            case nbInsert:
                dataset->Insert();
                break;
            case nbDelete: {
                // Refusing the question returns from the lambda only: OnClick is skipped, but the
                // buttons are still refreshed below.
                if (confirm_delete_ && !rtl::AskOkCancel("Delete record?")) return;
                dataset->Delete();
                break;
            }
            case nbEdit:
                dataset->Edit();
                break;
            case nbPost:
                dataset->Post();
                break;
            case nbCancel:
                dataset->Cancel();
                break;
            case nbRefresh:
                dataset->Refresh();
                break;
        }
        if (OnClick) OnClick(button);
    });
    // Runs after success, failure or refusal alike, so the buttons match wherever the dataset now
    // stands.
    UpdateButtons();
}

}  // namespace ui
