/*
 * Builds the sample header. TFrameStart lays out data-aware controls bound to the current "skalen"
 * record, plus the plan's remark from "MessArt", and TFHeadText wraps the frame in a stay-on-top
 * window. Two field-change links drive the frame: a new SkalaID runs EditSkalaIDChange, which
 * updates the series list, the main window and the enabling rule, and a new MessungNr in "StatMat"
 * redraws the graph unless a run window is visible. Binding needs the data module, so setUpFrame
 * binds again if the constructor could not. Five captions act as links through the event filter.
 */
#include "app/windows/samples/sample_header.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/samples/sample_records.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/helpers.h"
#include "app/windows/views/window_helpers.h"
#include "app/windows/views/window_placement.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_lookup_combo_box.h"
#include "platform/widgets/db_memo.h"
#include "platform/widgets/db_text.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/field_change_link.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

namespace {

QLabel* Caption(QWidget* parent, const char* design_text) {
    auto* label = new QLabel(ui::ToQString(rtl::Utf8ToAnsi(design_text)), parent);
    // Plain text format keeps Qt from reading markup in a caption.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A row of the optional fields: its caption and edit on a panel of its own.
QWidget* OptionalPanel(QWidget* parent, QLabel*& caption, const char* design_text,
                       ui::TDBEdit** edit) {
    auto* panel = new QWidget(parent);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    caption = Caption(panel, design_text);
    // The shared minimum width lines up the captions of all optional rows.
    caption->setMinimumWidth(110);
    row->addWidget(caption);
    if (edit != nullptr) {
        *edit = new ui::TDBEdit(panel);
        row->addWidget(*edit, 1);
    } else {
        // With no edit the row ends in a stretch at index 1; the caller can insert its own widget
        // before it, as the constructor does for BoxBezeichnung.
        row->addStretch(1);
    }
    return panel;
}

// Copies the palette, changes one role and sets it back, so the other roles stay as they were.
void Paint(QWidget* widget, QPalette::ColorRole role, TColor colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, ui::ColorToQColor(colour));
    widget->setPalette(palette);
}

bool RunWindowShowing() {
    // True only while the run window exists and is visible; it blocks graph redraws and the plan
    // editor during a run.
    const QWidget* run = Views().FormComTest->Window();
    return run != nullptr && run->isVisible();
}

}  // namespace

TFrameStart::TFrameStart(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("FrameStart1");
    auto* grid = new QGridLayout(this);
    DBText1 = new ui::TDBText(this);
    DBText1->setAlignment(Qt::AlignCenter);
    QFont big = DBText1->font();
    big.setPointSize(big.pointSize() + 10);
    big.setBold(true);
    DBText1->setFont(big);
    Label1 = Caption(this, "Skala  ID");
    grid->addWidget(Label1, 0, 0);
    // Row 0 holds the caption and the large sample number across columns 1 to 3. Below it, column
    // 0 holds captions, 1 fields, 2 the "(B)" note and 3 the memos.
    grid->addWidget(DBText1, 0, 1, 1, 3, Qt::AlignCenter);

    Label22 = Caption(this, "ChargenNr");
    EditChargenNr = new ui::TDBEdit(this);
    Label11 = Caption(this, "(B)");
    Label2 = Caption(this, "Kunde");
    BoxKunde = new ui::TDBLookupComboBox(this);
    Label3 = Caption(this, "Skala");
    BoxSkala = new ui::TDBLookupComboBox(this);
    Label8 = Caption(this, "Prüfplan");
    QFont bold = Label8->font();
    bold.setBold(true);
    Label8->setFont(bold);
    DBLookupComboBox5 = new ui::TDBLookupComboBox(this);
    Label27 = Caption(this, "Urteil");
    BoxUrteil = new ui::TDBLookupComboBox(this);
    int row = 1;
    // Each call fills the current row and moves on: batch number row 1, customer 2, scale 3, plan
    // 4, judgement 5, leaving row at 6.
    auto add_row = [&](QLabel* caption, QWidget* field) {
        grid->addWidget(caption, row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    };
    add_row(Label22, EditChargenNr);
    // row - 1 is the batch number's row, because add_row has already advanced.
    grid->addWidget(Label11, row - 1, 2);
    add_row(Label2, BoxKunde);
    add_row(Label3, BoxSkala);
    add_row(Label8, DBLookupComboBox5);
    add_row(Label27, BoxUrteil);

    PanelAbteilung = OptionalPanel(this, Label21, "Abteilung", &EditAbteilung);
    PanelLieferant = OptionalPanel(this, Label7, "Lieferant", &EditLieferant);
    PanelLieferschein = OptionalPanel(this, Label23, "Lieferschein", &EditLieferschein);
    PanelBehandlung = OptionalPanel(this, Label10, "Behandlung", &EditBehandlung);
    PanelLookBezeichnung = OptionalPanel(this, Label12, "Bezeichnung", nullptr);
    BoxBezeichnung = new ui::TDBLookupComboBox(PanelLookBezeichnung);
    auto* designation_row = static_cast<QHBoxLayout*>(PanelLookBezeichnung->layout());
    // Inserted at index 1, between the caption and the stretch, with stretch 1 so the box takes
    // the spare width.
    designation_row->insertWidget(1, BoxBezeichnung, 1);
    // The five panels take rows 6 to 10 across columns 0 and 1, leaving row at 11.
    for (QWidget* panel :
         {PanelAbteilung, PanelLieferant, PanelLieferschein, PanelBehandlung, PanelLookBezeichnung})
        grid->addWidget(panel, row++, 0, 1, 2);

    // Right column: the plan's remark over the comment.
    MemoPlan = new ui::TDBMemo(this);
    // Both the data-aware read-only flag and the widget's own are set.
    MemoPlan->SetReadOnly(true);
    MemoPlan->setReadOnly(true);
    MemoPlan->setMinimumHeight(60);
    LabelMemoBem = Caption(this, "Bemerkung 2");
    MemoBemerkung = new ui::TDBMemo(this);
    MemoBemerkung->installEventFilter(this);
    auto* right = new QVBoxLayout();
    right->addWidget(MemoPlan, 1);
    right->addWidget(LabelMemoBem);
    right->addWidget(MemoBemerkung, 1);
    // The right column starts at row 1 and spans row - 1 = 10 rows, beside every field row; the
    // stretch on the empty row 11 pushes the rows up.
    grid->addLayout(right, 1, 3, row - 1, 1);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // Rows the header never shows: tester and date, the second department
    // row and the remark row.
    Label4 = Caption(this, "Datum");
    Label5 = Caption(this, "Bemerkung");
    Label6 = Caption(this, "Prüfer");
    Label9 = Caption(this, "");
    Label13 = Caption(this, "");
    Label14 = Caption(this, "Abteilung");
    Label15 = Caption(this, "");
    // Created so setUpFrame can paint and caption them, but never shown.
    for (QLabel* hidden : {Label4, Label5, Label6, Label9, Label13, Label14, Label15})
        hidden->hide();

    // These five captions act as links: the event filter underlines them on hover and runs
    // CaptionClick on release.
    for (QLabel* link : {Label1, Label2, Label3, Label27, Label8}) {
        link->installEventFilter(this);
        link->setAttribute(Qt::WA_Hover);
    }
    DBLookupComboBox5->OnCloseUp = [this] {
        ui::GuardedCall([this] { DBLookupComboBox5CloseUp(); });
    };
    // SkalaID of the sample source will call EditSkalaIDChange, MessungNr of "StatMat"
    // DBEdit2Change, once BindData attaches the links.
    sample_change_ = std::make_unique<ui::TFieldChangeLink>();
    sample_change_->OnChange = [this] { ui::GuardedCall([this] { EditSkalaIDChange(); }); };
    series_change_ = std::make_unique<ui::TFieldChangeLink>();
    series_change_->OnChange = [this] { ui::GuardedCall([this] { DBEdit2Change(); }); };
    // Without a data module yet this returns unbound; setUpFrame tries again.
    BindData();
}

TFrameStart::~TFrameStart() = default;

void TFrameStart::BindData() {
    // bound_ makes binding happen once; it stays false while DM is missing, so a later call still
    // binds.
    if (bound_ || DM == nullptr) return;
    db::TDataSource* sample = &DM->DataSource("skalen");
    DBText1->SetDataSource(sample);
    DBText1->SetDataField("SkalaID");
    struct Bound {
        ui::TFieldBinding* control;
        const char* field;
    };
    // Every data-aware control except MemoPlan reads the current "skalen" record; the boxes use
    // its lookup fields.
    const Bound bound[] = {{MemoBemerkung, "Komentar"},        {BoxKunde, "LookKunde"},
                           {BoxSkala, "LookupSkala"},          {EditChargenNr, "ChargenNr"},
                           {DBLookupComboBox5, "LookMessArt"}, {BoxUrteil, "LookUrteil"},
                           {EditAbteilung, "Abteilung"},       {EditLieferant, "Lieferant"},
                           {EditLieferschein, "Lieferschein"}, {EditBehandlung, "Behandlung"},
                           {BoxBezeichnung, "LookBezeichnung"}};
    for (const Bound& b : bound) {
        b.control->SetDataSource(sample);
        b.control->SetDataField(b.field);
    }
    MemoPlan->SetDataSource(&DM->DataSource("MessArt"));
    MemoPlan->SetDataField("Bemerkung");
    sample_change_->SetDataSource(sample);
    sample_change_->SetDataField("SkalaID");
    series_change_->SetDataSource(&DM->DataSource("StatMat"));
    series_change_->SetDataField("MessungNr");
    bound_ = true;
}

void TFrameStart::setUpFrame() {
    const AppState& state = state_;
    BindData();
    for (QWidget* field : std::initializer_list<QWidget*>{
             MemoBemerkung, BoxKunde, BoxSkala, EditChargenNr, DBLookupComboBox5, BoxUrteil,
             EditAbteilung, EditLieferant, EditLieferschein, EditBehandlung, BoxBezeichnung})
        Paint(field, QPalette::Base, state.ColorField);
    // The read-only plan memo takes the form colour, not the field colour, so it stands apart from
    // the editable fields.
    Paint(MemoPlan, QPalette::Base, state.ColorForm);
    for (QLabel* label :
         {LabelMemoBem, Label8, Label22, Label2, Label3, Label7, Label21, Label5, Label6, Label27,
          Label23, Label10, Label14, Label11, Label12, Label1, Label4, Label9})
        Paint(label, QPalette::WindowText, state.ColorLabel);
    BoxBezeichnung->setToolTip(ui::ToQString(UiText(state_, text::kUnit) + "\n" +
                                             UiText(state_, text::kRightClickToEdit)));
    Label15->setText(ui::ToQString(UiText(state_, text::kTravel)));
    Label13->setText(ui::ToQString(UiText(state_, text::kNotesOnTestPlan) + ":"));
    Label14->hide();
}

void TFrameStart::EditSkalaIDChange() {
    // The series list drops its selection before the main window follows the new sample; the
    // enabling rule runs last, on the new current record.
    Views().FAuflistMessungen->DeselectStatMat();
    Views().FormStart->EditSkalaIDChange();
    ApplyEnablingRule();
}

void TFrameStart::ApplyEnablingRule() {
    if (DM == nullptr) return;
    const db::TDataSet& samples = DM->Table("skalen");
    const std::string plan = samples.Active() ? DM->Field("skalen", "LookMessArt").AsString() : "";
    // Tested means open dataset, Datum set and a non-blank plan: Datum set with plan "   " still
    // counts as untested and leaves the plan box enabled.
    const bool tested = samples.Active() && !DM->Field("skalen", "Datum").IsNull() &&
                        plan.find_first_not_of(' ') != std::string::npos;
    MainWindowView& main = *Views().FormStart;
    if (tested) {
        // Buttons 4 and 6 keep whatever state they had.
        for (int i : {1, 2, 8}) main.EnableToolButton(i, true);
        DBLookupComboBox5->setEnabled(false);
    } else {
        // Untested: buttons 1, 2, 4 and 8 go off, 6 comes on, and a plan can be chosen.
        for (int i : {1, 2, 4, 8}) main.EnableToolButton(i, false);
        main.EnableToolButton(6, true);
        DBLookupComboBox5->setEnabled(true);
    }
}

void TFrameStart::DBEdit2Change() {
    const AppState& state = state_;
    // No redraw while the program terminates, while NoGraphUpdate is set or while the run window
    // is visible.
    if (state.Terminating != 0 || state.NoGraphUpdate != 0 || RunWindowShowing()) return;
    Views().FormMain->ShowGraph();
}

void TFrameStart::DBLookupComboBox5CloseUp() {
    db::TDataSet& samples = DM->Table("skalen");
    // A sample not stored yet gets a message and its plan values stay untouched.
    if (NoStoredSample(samples)) {
        Views().Desktop->ShowMessage(kNoSampleMessage);
        return;
    }
    // Copies the chosen plan's values from these five tables into the sample; the main window and
    // series list are then refreshed for the changed plan.
    AssignPlanValues(samples, DM->Table("MArtSkal"), DM->Table("MessArtStep"), DM->Table("MessArt"),
                     DM->Table("SetUpSt"));
    Views().FormStart->EditSkalaIDChange();
    Views().FAuflistMessungen->ColorMAx();
}

void TFrameStart::CaptionClick(QLabel* caption) {
    MainWindowView& main = *Views().FormStart;
    // Without a main window no caption does anything.
    if (main.Window() == nullptr) return;
    if (caption == Label1) {
        main.Neu1Click();
    } else if (caption == Label2) {
        main.Kundenanschriffteingeben1Click();
    } else if (caption == Label3) {
        main.SkalaEingebenClick();
    } else if (caption == Label27) {
        main.TextefrBeurteilungbearbeiten1Click();
    } else if (caption == Label8 && !RunWindowShowing()) {
        PlanEditorView& editor = *Views().FMessArt;
        editor.ForEdit();
        editor.ShowModal();
        EditSkalaIDChange();
        Views().FAuflistMessungen->ColorMAx();
    }
}

bool TFrameStart::eventFilter(QObject* watched, QEvent* event) {
    auto* caption = qobject_cast<QLabel*>(watched);
    const bool link =
        caption != nullptr && (caption == Label1 || caption == Label2 || caption == Label3 ||
                               caption == Label27 || caption == Label8);
    if (link) {
        // A copy of the caption's font is changed and set back, so only the underline differs.
        QFont font = caption->font();
        switch (event->type()) {
            case QEvent::Enter:
                SetCursorHand();
                font.setUnderline(true);
                caption->setFont(font);
                Paint(caption, QPalette::WindowText, ui::clBlue);
                break;
            case QEvent::Leave:
                SetCursorArrow();
                font.setUnderline(false);
                caption->setFont(font);
                Paint(caption, QPalette::WindowText, state_.ColorLabel);
                break;
            case QEvent::MouseButtonRelease:
                // The release is consumed after CaptionClick; Enter and Leave fall through to the
                // base filter.
                ui::GuardedCall([this, caption] { CaptionClick(caption); });
                return true;
            default:
                break;
        }
    } else if (watched == MemoBemerkung && event->type() == QEvent::MouseButtonDblClick) {
        // Toggles both scroll bars together: any policy other than always-off, as-needed included,
        // becomes always-off, and always-off becomes always-on.
        const bool none = MemoBemerkung->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
        const Qt::ScrollBarPolicy policy = none ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        MemoBemerkung->setVerticalScrollBarPolicy(policy);
        MemoBemerkung->setHorizontalScrollBarPolicy(policy);
    }
    return QWidget::eventFilter(watched, event);
}

// A top-level window of its own that stays on top; CustomizeWindowHint with only WindowTitleHint
// keeps the title bar without its buttons.
TFHeadText::TFHeadText(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint),
      state_(state) {
    setObjectName("FHeadText");
    FrameStart1 = new TFrameStart(state_, this);
    auto* layout = new QHBoxLayout(this);
    // Zero margins let the frame fill the window.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FrameStart1);
    FormCreate();
}

TFHeadText::~TFHeadText() {}

void TFHeadText::FormCreate() {
    WindowBounds bounds;
    // Position and size come from the settings file before the minimum size and the off-screen
    // centring are installed.
    ReadIniST(state_, bounds);
    ApplyWindowBounds(*this, bounds);
    ui::KeepWindowMinimumSize(*this, 600, 200);
    ui::InstallCentreWhenFarOffScreen(*this);
}

void TFHeadText::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only non-spontaneous shows run FormShow, so a show sent by the window system does not
    // repaint and rebind.
    if (!event->spontaneous()) ui::GuardedCall([this] { FormShow(); });
}

void TFHeadText::FormShow() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ui::ColorToQColor(state_.ColorForm));
    setPalette(palette);
    // A plain QWidget paints its Window role only with autoFillBackground, so without it the form
    // colour would not show.
    setAutoFillBackground(true);
    // setUpFrame binds and paints before the title reads the SkalaID label and the rule reads the
    // current record.
    FrameStart1->setUpFrame();
    if (DM != nullptr) setWindowTitle(ui::ToQString(DM->Field("skalen", "SkalaID").DisplayLabel()));
    FrameStart1->ApplyEnablingRule();
}

void TFHeadText::FormResize() {
    // Each side is raised to its minimum on its own: a 500 x 300 window becomes 600 x 300.
    const ui::TWindowBounds kept = ui::KeepMinimumSize(ui::BoundsOf(*this), 600, 200);
    resize(kept.Width, kept.Height);
}

}  // namespace app
