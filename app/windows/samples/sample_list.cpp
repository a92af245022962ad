/*
 * Builds the sample list: a frame with a search edit, a navigator and a read-only grid with a
 * delete popup, and a stay-on-top window that holds the frame. The frame relays grid title clicks
 * to the window, which turns the column's field name into an index of the samples table. Every
 * show of the window recolours it and calls setUpFrame. setUpFrame shows or hides the optional
 * columns by the caption row's switches and relinks the grid to the samples data source. Placement
 * is read from the settings on construction and written when the window is deactivated and when it
 * is destroyed.
 */
#include "app/windows/samples/sample_list.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>
#include <array>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/windows/samples/sample_selection.h"
#include "app/windows/views/window_placement.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/incremental_search.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

namespace {

// The grid's columns in order; the last five are optional.
constexpr std::array<const char*, 11> kColumns = {
    "SkalaID",   "Datum",     "LookupPruefer", "ChargenNr",  "LookMessArt",     "LookKunde",
    "Abteilung", "Lieferant", "Lieferschein",  "Behandlung", "LookBezeichnung",
};
// The switch of the field caption row that shows column 6 + i.
constexpr std::array<const char*, 5> kColumnSwitches = {"F5CB", "F6CB", "F7CB", "F8CB", "F9CB"};

// The list colour of the grid ($BBGGRR).
constexpr ui::TColor kListColor = 0xFDE2DF;

}  // namespace

// Colours only the columns the grid already has, so it must run after the columns are added. Both
// grid and navigator bind to the same "skalen" data source, so navigating moves the grid's row.
void LinkSampleGrid(const AppState& state, ui::TDBGrid& grid, ui::TDBNavigator& navigator) {
    for (int i = 0; i < grid.Columns().Count(); ++i) {
        grid.Columns()[i].SetTitleColor(ui::ColorToQColor(state.ColorForm));
        grid.Columns()[i].SetTitleFontColor(ui::ColorToQColor(state.ColorFont));
    }
    // Without a data module the grid and navigator keep whatever data source they had.
    if (DM != nullptr) {
        grid.SetDataSource(&DM->DataSource("skalen"));
        navigator.SetDataSource(&DM->DataSource("skalen"));
    }
}

// ---- Frame --------------------------------------------------------------------------------------

TFrameAuflist::TFrameAuflist(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("FrameAuflist1");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* search = new QHBoxLayout;
    Label1 = new QLabel(this);
    Label1->setTextFormat(Qt::PlainText);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    // The frame watches the edit's events so that eventFilter can rerun the search when the edit
    // gains focus.
    Edit1->installEventFilter(this);
    DBNavigator1 = new ui::TDBNavigator(this);
    DBNavigator1->SetVisibleButtons(ui::ButtonBit(ui::nbFirst) | ui::ButtonBit(ui::nbPrior) |
                                    ui::ButtonBit(ui::nbNext) | ui::ButtonBit(ui::nbLast));
    search->addWidget(Label1);
    search->addWidget(Edit1, 1);
    search->addWidget(DBNavigator1);
    layout->addLayout(search);

    DBGrid2 = new ui::TDBGrid(this);
    DBGrid2->setObjectName("DBGrid2");
    // Editing is masked out of the default options and row selection is added, so a click selects
    // the whole sample row.
    DBGrid2->SetOptions((ui::kDefaultGridOptions & ~ui::dgEditing) | ui::dgRowSelect |
                        ui::dgAlwaysShowSelection);
    DBGrid2->SetReadOnly(true);
    // Widths that show the usual lengths (a sample number may hold 50 characters).
    constexpr std::array<int, 11> kWidths = {110, 80, 90, 90, 150, 120, 100, 100, 100, 100, 100};
    // kColumns and kWidths are paired by index, so a new column needs a width too. Columns 6 to 10
    // are the optional ones that setUpFrame hides or shows.
    for (std::size_t i = 0; i < kColumns.size(); ++i)
        DBGrid2->Columns().Add(kColumns[i]).SetWidth(kWidths[i]);
    // Index 1 is the "Datum" column.
    DBGrid2->Columns()[1].SetAlignment(db::TAlignment::taRightJustify);
    // The click is passed on only when the owner has set OnTitleClick, and it runs inside
    // GuardedCall.
    DBGrid2->OnTitleClick = [this](ui::TColumn& column) {
        if (OnTitleClick) ui::GuardedCall([&] { OnTitleClick(column); });
    };
    layout->addWidget(DBGrid2, 1);

    PopupMenu1 = new QMenu(this);
    IDlschen1 = PopupMenu1->addAction(QString::fromUtf8("ID löschen"));
    connect(IDlschen1, &QAction::triggered, this,
            [this] { ui::GuardedCall([this] { IDlschen1Click(); }); });
    // With the custom policy the view emits customContextMenuRequested with a position in view
    // coordinates, so the position is mapped to global coordinates for the popup.
    DBGrid2->View().setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&DBGrid2->View(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(DBGrid2->View().mapToGlobal(at)); });

    // Every text change reruns the incremental search.
    connect(Edit1, &QLineEdit::textChanged, this,
            [this] { ui::GuardedCall([this] { Edit1Change(); }); });
}

bool TFrameAuflist::eventFilter(QObject* watched, QEvent* event) {
    // The search runs again whenever the edit gets the focus.
    if (watched == Edit1 && event->type() == QEvent::FocusIn)
        ui::GuardedCall([this] { Edit1Change(); });
    // The focus event is never consumed, so the edit still receives its focus-in.
    return QWidget::eventFilter(watched, event);
}

void TFrameAuflist::setUpFrame() {
    const AppState& state = state_;
    // Without the TEXTE table, or when it is inactive or empty, every optional column stays
    // hidden. A missing switch field also hides its column.
    db::TDataSet* captions = DM != nullptr ? DM->FindTable("TEXTE") : nullptr;
    for (std::size_t i = 0; i < kColumnSwitches.size(); ++i) {
        bool shown = false;
        if (captions != nullptr && captions->Active() && !captions->IsEmpty()) {
            if (db::TField* flag = captions->FindField(kColumnSwitches[i]))
                shown = flag->AsBoolean();
        }
        // Switch i governs grid column 6 + i. For example, i = 2 reads "F7CB" and shows or hides
        // column 8, "Lieferschein".
        DBGrid2->Columns()[static_cast<int>(6 + i)].SetVisible(shown);
    }
    const QColor form = ui::ColorToQColor(state.ColorForm);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, form);
    setPalette(palette);
    setAutoFillBackground(true);
    // The list colour is fixed and does not follow the colour scheme.
    DBGrid2->SetColor(ui::ColorToQColor(kListColor));
    Label1->setText(ui::ToQString(UiText(state_, text::kSearch)));
    QPalette label = Label1->palette();
    label.setColor(QPalette::WindowText, ui::ColorToQColor(state.ColorLabel));
    Label1->setPalette(label);
    QPalette edit = Edit1->palette();
    edit.setColor(QPalette::Base, ui::ColorToQColor(state.ColorField));
    Edit1->setPalette(edit);
    // Relinking on every setup makes the column titles follow a changed scheme.
    LinkSampleGrid(state_, *DBGrid2, *DBNavigator1);
}

void TFrameAuflist::Edit1Change() {
    // An empty text returns before locating, so clearing the edit leaves the current row where it
    // is.
    if (DM == nullptr || Edit1->text().isEmpty()) return;
    ui::LocateIncremental(DM->Table("skalen"), "SkalaID", ui::FromQString(Edit1->text()));
}

void TFrameAuflist::IDlschen1Click() {
    // The selection window's ToolButton6Click performs the right check, the question and the
    // deletion. If that window does not exist, nothing happens.
    if (TFormAuswahl* selection = Views().FormAuswahl; selection != nullptr)
        selection->ToolButton6Click();
}

// ---- Window -------------------------------------------------------------------------------------

TFormAuflistfenster::TFormAuflistfenster(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::WindowTitleHint),
      state_(state) {
    setObjectName("FormAuflistfenster");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FrameAuflist1 = new TFrameAuflist(state_, this);
    // Title clicks in the frame reach the window's sort through this callback.
    FrameAuflist1->OnTitleClick = [this](ui::TColumn& column) { DBGrid2TitleClick(column); };
    layout->addWidget(FrameAuflist1);
    // The placement is read right after the widgets are built, before the first show.
    FormCreate();
}

TFormAuflistfenster::~TFormAuflistfenster() {
    // Destroying the window saves its placement, and a failed write is swallowed in
    // WritePlacement.
    FormDestroy();
}

void TFormAuflistfenster::ReshowSampleList() {
    // A hidden window stays hidden. For a visible one, close followed by show reruns showEvent, so
    // FormShow refreshes the colours, hints and columns.
    if (!isVisible()) return;
    close();
    show();
}

void TFormAuflistfenster::FormCreate() {
    WindowBounds bounds;
    ReadIniAF(state_, bounds);
    // Saved bounds are clipped to 630 x 600 before they are applied. For example, a saved 800 x
    // 500 becomes 630 x 500.
    ApplyWindowBounds(*this, ToSectionBounds(ui::ClipSize(ToScreenBounds(bounds), 630, 600)));
    ui::KeepWindowMinimumSize(*this, 300, 200);
}

void TFormAuflistfenster::WritePlacement() {
    try {
        // The maximised flag goes to WriteIniAF with the bounds. Any exception is swallowed, so
        // neither closing nor deactivation fails over the settings file.
        WriteIniAF(state_, WindowBoundsOf(*this), isMaximized());
    } catch (...) {
        // A settings file that cannot be written keeps the position it had.
    }
}

void TFormAuflistfenster::FormDestroy() {
    WritePlacement();
}

void TFormAuflistfenster::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ui::GuardedCall([this] { FormShow(); });
}

void TFormAuflistfenster::changeEvent(QEvent* event) {
    // Leaving the window keeps its place, as closing it does. The exit
    // writes it again, so a file that cannot take it is told of there.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) {
        // This guard stays in scope for the write below, so the write runs under
        // QuietSettingsWrites.
        QuietSettingsWrites kept_again_at_exit;
        WritePlacement();
    }
    QWidget::changeEvent(event);
}

void TFormAuflistfenster::FormShow() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ui::ColorToQColor(state_.ColorForm));
    setPalette(palette);
    // This assumes the start window exists. The navigator's hints come from it.
    Views().FormStart->SetNavigatorHints(*FrameAuflist1->DBNavigator1);
    FrameAuflist1->setUpFrame();
}

// Maps an exact field name to an index. For example, "Datum" gives "Datup". Every other name,
// including "SkalaID" and the optional columns, falls back to "ISkalaID".
std::string TFormAuflistfenster::IndexForColumn(const std::string& field_name) {
    if (field_name == "Datum") return "Datup";
    if (field_name == "LookupPruefer") return "IPruefer";
    if (field_name == "ChargenNr") return "IChargen";
    return "ISkalaID";
}

void TFormAuflistfenster::DBGrid2TitleClick(ui::TColumn& column) {
    if (DM == nullptr) return;
    // Without a data module a title click does nothing.
    DM->Table("skalen").SetIndexName(IndexForColumn(column.FieldName()));
}

}  // namespace app
