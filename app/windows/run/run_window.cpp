/*
 * Builds and runs the compact window shown during a measurement run, and shows the run's values
 * through the RunDisplay calls. The constructor builds every control and places the window from
 * the settings. Each show then reapplies captions, colours and the compact layout, and pulls the
 * title bar onto the screen. The STOP buttons, the delete button, Esc and closing the window are
 * passed to run_, and each does nothing while run_ is null. Text and colour setters keep per-label
 * caches, so the same value sent with every reading does not redo the label's text or palette.
 */
#include "app/windows/run/run_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/helpers.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/views/window_placement.h"
#include "app/windows/views/window_views.h"
#include "platform/dataset/field.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/live_paint.h"
#include "platform/widgets/qt_text.h"

namespace app {

namespace {

constexpr QPalette::ColorGroup kColorGroups[] = {QPalette::Active, QPalette::Inactive,
                                                 QPalette::Disabled};

// Sets one colour role in all three colour groups. It returns early only when every group already
// has that exact brush. For example, a palette with the colour set for Active but not for Disabled
// is still updated.
void Paint(QWidget& widget, QPalette::ColorRole role, ui::TColor color) {
    const QColor wanted = ui::ColorToQColor(color);
    // The run sets the same colours with every reading; a palette handed to
    // a widget again costs as much as a new one.
    const QPalette& current = widget.palette();
    const bool already = std::all_of(
        std::begin(kColorGroups), std::end(kColorGroups), [&](QPalette::ColorGroup group) {
            return current.isBrushSet(group, role) && current.brush(group, role) == QBrush(wanted);
        });
    if (already) return;
    QPalette palette = current;
    palette.setColor(role, wanted);
    widget.setPalette(palette);
}

QLabel* NewLabel(QWidget* parent, const char* name, const char* text = "") {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(name);
    return label;
}

QFrame* NewPanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::StyledPanel);
    return panel;
}

// Tight margins: the compact window is 240 pixels high.
template <typename Layout>
Layout* Tight(Layout* layout) {
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);
    return layout;
}

}  // namespace

TFormComTest::TFormComTest(const StationModel& station, AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      station_(station),
      state_(state) {
    setObjectName("FormComTest");
    // These starting values are what Color and FontColor return for a label that has not been
    // painted yet.
    colors_.fill(ui::clDefault);
    font_colors_.fill(ui::clBlack);
    BuildControls();
    FormCreate();
    // During the acquisition loop the window paints at most 25 times a
    // second, never per reading.
    new ui::WindowPaintPacer(*this);
}

TFormComTest::~TFormComTest() = default;

void TFormComTest::StartRun() {
    // These run wrappers do nothing and return neutral values while run_ is null: no start, false,
    // and an overload limit of 0.
    if (run_ != nullptr) run_->Start();
}

void TFormComTest::MarkStarted(bool started) {
    if (run_ != nullptr) run_->MarkStarted(started);
}

bool TFormComTest::FollowUpAddedReadings() const {
    if (run_ == nullptr) return false;
    const TRunState& run = run_->Variables();
    // Worked example: with PunktNr 6 and LastLaufendeNr 4, 5 > 4 gives true. With PunktNr 5, 4 > 4
    // gives false.
    return run.PunktNr - 1 > run.LastLaufendeNr;
}

double TFormComTest::OverloadLimit() const {
    return run_ != nullptr ? run_->Variables().UeberlastGrenze : 0;
}

void TFormComTest::CompleteUnfinishedSeries() {
    if (run_ != nullptr) run_->CompleteUnfinishedSeries();
}

void TFormComTest::BuildControls() {
    resize(537, 468);
    Paint(*this, QPalette::Window, ui::clGray);
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Panel1 = NewPanel(this, "Panel1");
    Panel1->setAutoFillBackground(true);
    outer->addWidget(Panel1);
    auto* column = Tight(new QVBoxLayout(Panel1));

    // The value with its unit and the " C" button.
    Panel2 = NewPanel(Panel1, "Panel2");
    auto* value_row = Tight(new QHBoxLayout(Panel2));
    Label5 = NewLabel(Panel2, "Label5");
    Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label5->setAutoFillBackground(true);
    StaticText6 = NewLabel(Panel2, "StaticText6");
    LabelY1 = NewLabel(Panel2, "LabelY1");
    StaticText10 = NewLabel(Panel2, "StaticText10");
    StaticText10->hide();
    StaticText1 = NewLabel(Panel2, "StaticText1", "maxKr");
    // The " C" button starts hidden. FormShow shows it as the delete button for the last reading.
    LMDShapeButton1 = new QPushButton(" C", Panel2);
    LMDShapeButton1->setObjectName("LMDShapeButton1");
    LMDShapeButton1->hide();
    value_row->addWidget(LabelY1);
    value_row->addWidget(Label5, 1);
    value_row->addWidget(StaticText6);
    value_row->addWidget(StaticText10);
    value_row->addWidget(StaticText1);
    value_row->addWidget(LMDShapeButton1);
    column->addWidget(Panel2);

    // X, time and cycle: kept, but the compact layout hides them.
    Panel4 = NewPanel(Panel1, "Panel4");
    auto* x_row = Tight(new QHBoxLayout(Panel4));
    LabelX = NewLabel(Panel4, "LabelX");
    Label6 = NewLabel(Panel4, "Label6");
    Label6->setAutoFillBackground(true);
    StaticText8 = NewLabel(Panel4, "StaticText8");
    StaticText9 = NewLabel(Panel4, "StaticText9", "X");
    StaticText3 = NewLabel(Panel4, "StaticText3", "MaxWeg");
    ShowTimeLabel = NewLabel(Panel4, "ShowTimeLabel");
    for (QLabel* label : {LabelX, Label6, StaticText8, StaticText9, StaticText3, ShowTimeLabel})
        x_row->addWidget(label);
    column->addWidget(Panel4);
    Panel5 = NewPanel(Panel1, "Panel5");
    auto* time_row = Tight(new QHBoxLayout(Panel5));
    LabelZeit = NewLabel(Panel5, "LabelZeit");
    Label2 = NewLabel(Panel5, "Label2");
    Label2->setAutoFillBackground(true);
    StaticText7 = NewLabel(Panel5, "StaticText7");
    for (QLabel* label : {LabelZeit, Label2, StaticText7}) time_row->addWidget(label);
    column->addWidget(Panel5);
    Panel6 = NewPanel(Panel1, "Panel6");
    auto* cycle_row = Tight(new QHBoxLayout(Panel6));
    LabelZyklus = NewLabel(Panel6, "LabelZyklus");
    Label3 = NewLabel(Panel6, "Label3");
    cycle_row->addWidget(LabelZyklus);
    cycle_row->addWidget(Label3);
    column->addWidget(Panel6);

    // The point number and STOP.
    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(3);
    Panel7 = NewPanel(Panel1, "Panel7");
    auto* number_row = Tight(new QHBoxLayout(Panel7));
    LabelNr = NewLabel(Panel7, "LabelNr");
    Label1 = NewLabel(Panel7, "Label1");
    Label1->setAutoFillBackground(true);
    SpStopButtOLD = new QPushButton("STOP", Panel7);
    SpStopButtOLD->setObjectName("SpStopButtOLD");
    SpStopButtOLD->hide();
    SpeedButton1 = new QPushButton("start", Panel7);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->hide();
    number_row->addWidget(LabelNr);
    number_row->addWidget(Label1, 1);
    bottom->addWidget(Panel7, 1);
    Panel8 = NewPanel(Panel1, "Panel8");
    auto* stop_row = Tight(new QVBoxLayout(Panel8));
    SpStopButt = new QPushButton("  STOP", Panel8);
    SpStopButt->setObjectName("SpStopButt");
    // A minimum height of 40 keeps the STOP button a large target in the compact layout.
    SpStopButt->setMinimumHeight(40);
    StaticText2 = NewLabel(Panel8, "StaticText2", "Step");
    stop_row->addWidget(SpStopButt);
    stop_row->addWidget(StaticText2);
    bottom->addWidget(Panel8);
    column->addLayout(bottom);

    Panel9 = NewPanel(Panel1, "Panel9");
    auto* stop_text_row = Tight(new QHBoxLayout(Panel9));
    Label4 = NewLabel(Panel9, "Label4", "Stop");
    Label7 = NewLabel(Panel9, "Label7");
    stop_text_row->addWidget(Label4);
    stop_text_row->addWidget(Label7);
    column->addWidget(Panel9);

    Panel10 = NewPanel(Panel1, "Panel10");
    auto* pictures = Tight(new QHBoxLayout(Panel10));
    const char* names[] = {"ImageL", "ImageR", "ImageU", "ImageD", "ImageDL", "ImageDR"};
    // The image at index i stands for DirectionPicture value i + 1, which is how ShowDirection
    // matches them.
    for (std::size_t i = 0; i < DirectionImages.size(); ++i) {
        DirectionImages[i] = NewLabel(Panel10, names[i]);
        DirectionImages[i]->hide();
        pictures->addWidget(DirectionImages[i]);
    }
    column->addWidget(Panel10);

    Panel3 = NewPanel(this, "Panel3");
    auto* status_row = Tight(new QHBoxLayout(Panel3));
    StatusBar1 = NewLabel(Panel3, "StatusBar1");
    StatusBar1->setAutoFillBackground(true);
    status_row->addWidget(StatusBar1);
    outer->addWidget(Panel3);

    // The new and the old STOP button both call Stop, so either one ends the run.
    connect(SpStopButt, &QPushButton::clicked, this, [this] {
        if (run_ != nullptr) run_->Stop();
    });
    connect(SpStopButtOLD, &QPushButton::clicked, this, [this] {
        if (run_ != nullptr) run_->Stop();
    });
    connect(LMDShapeButton1, &QPushButton::clicked, this, [this] {
        if (run_ != nullptr) run_->TakeBackLastReading();
    });
}

void TFormComTest::FormCreate() {
    WindowBounds bounds = WindowBoundsOf(*this);
    ReadIniCT(state_, bounds);
    // The position read from the settings is replaced with (1, 1). Only the other bounds ReadIniCT
    // sets are kept.
    bounds.Top = 1;
    bounds.Left = 1;
    ApplyWindowBounds(*this, bounds);
}

void TFormComTest::FormShow() {
    const AppState& state = state_;
    // The run prepares first, before the captions and layout below are set.
    if (run_ != nullptr) run_->FormShowPrepare();
    // 1
    if (station_.WinkelModus != kFlagOff) Panel10->setFixedHeight(88);
    // The panel's palette is reset before painting, so colours from an earlier show do not carry
    // over.
    Panel1->setPalette(QPalette());
    Paint(*Panel1, QPalette::Window, state.ColorForm);
    // Captions in the current language and the plan's units.
    const QString caption = ui::ToQString(UiText(state_, text::kMeasurement));
    Label7->setText(caption);
    setWindowTitle(caption);
    LabelZeit->setText(ui::ToQString(UiText(state_, text::kTime)));
    LabelNr->setText(ui::ToQString(UiText(state_, text::kRunningNo)));
    LabelZyklus->setText(ui::ToQString(UiText(state_, text::kCycle)));
    // The unit and axis texts come from the plan editor only while its window exists. Otherwise
    // the labels keep their earlier texts.
    if (PlanEditorView& plan_editor = *Views().FMessArt; plan_editor.Window() != nullptr) {
        StaticText6->setText(ui::ToQString(InBrackets(plan_editor.YUnitText())));
        LabelX->setText(ui::ToQString(plan_editor.XTypeText()));
        LabelY1->setText(ui::ToQString(plan_editor.YTypeText()));
    }
    StaticText7->setText("[s]");
    LabelY1->clear();
    // The compact layout: the big reading, the stop button and the delete
    // button for the last reading; the detail panels stay hidden.
    for (QWidget* widget : {static_cast<QWidget*>(Panel4), static_cast<QWidget*>(Panel5),
                            static_cast<QWidget*>(Panel6), static_cast<QWidget*>(Panel10),
                            static_cast<QWidget*>(StaticText2), static_cast<QWidget*>(Panel3),
                            static_cast<QWidget*>(StaticText1), static_cast<QWidget*>(Label4)}) {
        widget->hide();
    }
    // A fixed 80-pixel height for the value row, a 40-point reading and a 20-point unit fit inside
    // the 240-pixel window height set below.
    Panel2->setFixedHeight(80);
    QFont big = Label5->font();
    big.setPointSize(40);
    Label5->setFont(big);
    QFont unit = StaticText6->font();
    unit.setPointSize(20);
    StaticText6->setFont(unit);
    resize(width(), 240);
    SpStopButt->setFixedWidth(220);
    LMDShapeButton1->show();
    LMDShapeButton1->setToolTip(ui::ToQString(UiText(state_, text::kDeleteLastReading)));
    SpStopButt->setToolTip(ui::ToQString(UiText(state_, text::kEndMeasurementEsc)));
    // Label1 goes through SetColor and SetFontColor, not Paint, so its caches in colors_ and
    // font_colors_ match what it shows.
    SetColor(RunLabel::Label1, state.ColorForm);
    SetFontColor(RunLabel::Label1, ui::clBlack);
    Paint(*LabelNr, QPalette::WindowText, ui::clBlack);
    // The X reading is shown only for an X axis an instrument measures
    // (travel or angle, types 2 and 4), not for time or the point number.
    if (DM != nullptr) {
        // The plan's X axis type is read from MessArt every time the window is shown.
        const std::int32_t type = DM->Field("MessArt", "XaxTypeCode").AsInteger();
        if (type == 2 || type == 4) {
            LabelX->setVisible(true);
            StaticText8->setVisible(true);
            Label6->setVisible(true);
        }
    }
}

void TFormComTest::showEvent(QShowEvent* event) {
    // FormShow runs on every show, before the base handler, so captions and layout are up to date
    // whenever the window appears.
    FormShow();
    QWidget::showEvent(event);
    // The window manager frames the window after it shows: once the frame
    // is known, a title bar above the screen's top comes down onto it.
    for (int ms : {50, 300}) QTimer::singleShot(ms, this, [this] { KeepFrameOnScreen(); });
}

void TFormComTest::KeepFrameOnScreen() {
    const QScreen* shown_on = screen();
    if (shown_on == nullptr || !isVisible()) return;
    const QRect area = shown_on->availableGeometry();
    const QRect frame = frameGeometry();
    // The window only moves right or down, never left or up. For example, with an available top of
    // 0 and a frame top of -20, dy is 20 and the window moves 20 pixels down.
    const int dx = std::max(0, area.left() - frame.left());
    const int dy = std::max(0, area.top() - frame.top());
    if (dx != 0 || dy != 0) move(pos() + QPoint(dx, dy));
}

void TFormComTest::closeEvent(QCloseEvent* event) {
    // The run is told the window is closing, and the close is always accepted.
    if (run_ != nullptr) run_->FormClose();
    event->accept();
}

void TFormComTest::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Esc stops the run and is consumed here, so the base handler never sees it.
        if (run_ != nullptr) run_->Stop();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- RunDisplay
// ----------------------------------------------------------------------------------

QLabel* TFormComTest::LabelOf(RunLabel label) const {
    switch (label) {
        case RunLabel::Label1:
            return Label1;
        case RunLabel::Label2:
            return Label2;
        case RunLabel::Label3:
            return Label3;
        case RunLabel::Label5:
            return Label5;
        case RunLabel::Label6:
            return Label6;
        case RunLabel::StaticText1:
            return StaticText1;
        case RunLabel::StaticText2:
            return StaticText2;
        case RunLabel::StaticText3:
            return StaticText3;
        case RunLabel::StaticText6:
            return StaticText6;
    }
    // Only a value outside the listed enumerators reaches this line.
    return nullptr;
}

void TFormComTest::SetText(RunLabel label, const std::string& text) {
    const auto i = static_cast<std::size_t>(label);
    QLabel* shown = LabelOf(label);
    // The run sets the same texts again with every reading (the seconds, the
    // second channel). The label's text shares the given text's data until
    // anything else sets it.
    if (!shown_texts_[i].isNull() && shown->text().constData() == shown_texts_[i].constData() &&
        texts_[i] == text)
        return;
    const QString wanted = ui::ToQString(text);
    // setText is called only when the text actually changes. The stored copy then shares its data
    // with the label's text, which the check above relies on.
    if (shown->text() != wanted) shown->setText(wanted);
    texts_[i] = text;
    shown_texts_[i] = shown->text();
}

std::string TFormComTest::Text(RunLabel label) const {
    return ui::FromQString(LabelOf(label)->text());
}

void TFormComTest::SetColor(RunLabel label, ui::TColor color) {
    PaintLabel(label, QPalette::Window, color, colors_, color_keys_);
}

void TFormComTest::SetFontColor(RunLabel label, ui::TColor color) {
    PaintLabel(label, QPalette::WindowText, color, font_colors_, font_color_keys_);
}

void TFormComTest::PaintLabel(RunLabel label, QPalette::ColorRole role, ui::TColor color,
                              std::array<ui::TColor, kLabels>& colors,
                              std::array<qint64, kLabels>& keys) {
    const auto i = static_cast<std::size_t>(label);
    QLabel& shown = *LabelOf(label);
    // The run sets the same colour with every reading: a palette that has not
    // changed since it was given this colour has it still.
    if (colors[i] == color && keys[i] == shown.palette().cacheKey()) return;
    // The requested colour is cached even though Paint may return without changing anything. Color
    // and FontColor report this cached value.
    colors[i] = color;
    Paint(shown, role, color);
    keys[i] = shown.palette().cacheKey();
}

ui::TColor TFormComTest::Color(RunLabel label) const {
    return colors_[static_cast<std::size_t>(label)];
}

ui::TColor TFormComTest::FontColor(RunLabel label) const {
    return font_colors_[static_cast<std::size_t>(label)];
}

void TFormComTest::SetStatus(const std::optional<std::string>& text,
                             std::optional<ui::TColor> color) {
    // A part left as nullopt keeps the current status text or colour. status_color_ records the
    // last colour set.
    if (text) StatusBar1->setText(ui::ToQString(*text));
    if (color) {
        status_color_ = *color;
        Paint(*StatusBar1, QPalette::Window, *color);
    }
}

void TFormComTest::ShowDirection(DirectionPicture picture) {
    for (std::size_t i = 0; i < DirectionImages.size(); ++i) {
        // Value 0 hides every image, and value k shows only the image at index k - 1. For example,
        // value 2 shows ImageR.
        DirectionImages[i]->setVisible(static_cast<std::size_t>(picture) == i + 1);
    }
}

void TFormComTest::SetBusyCursor(bool busy) {
    if (busy) {
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
}

void TFormComTest::ShowWindow() {
    show();
    raise();
    // Esc reaches the run from the keyboard: the window takes the focus
    // from the windows the START has disabled.
    activateWindow();
}

void TFormComTest::RefreshWindow() {
    // update() only schedules a repaint. The paint itself comes from the event loop, paced by the
    // WindowPaintPacer created in the constructor.
    update();
}

void TFormComTest::CloseWindow() {
    // close() goes through closeEvent, so the run is also told through FormClose.
    close();
}

}  // namespace app
