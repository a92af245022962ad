/*
 * Shows the verdict and readings of a whole measurement in a modal dialog. On showing, FormShow
 * hides the series list and graph windows, colours the top bar from the verdict and relinks
 * WerteStat from the current series to the current sample before attaching the grid. On closing,
 * done runs FormClose once, which detaches the grid, links the readings back to the series and
 * shows the two windows again. The font size passes through SetFontSize, is written into
 * SetUpSt.K2 by the buttons and is posted on close.
 */
#include "app/windows/series/result_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/series/measurement_result.h"
#include "app/base/state/app_state.h"
#include "app/testplans/evaluation/series_judgement.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_grid_columns.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

namespace {

// The background of the readings at the step's first active frame.
constexpr ui::TColor kFrameReadingColour = 0x9FDCFD;

// A palette's Window colour paints only when the widget fills its own background, so autofill is
// switched on.
void SetBar(QWidget* bar, ui::TColor colour) {
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, ui::ColorToQColor(colour));
    bar->setPalette(palette);
    bar->setAutoFillBackground(true);
}

// Relinks the readings: to the current sample (all series of the
// measurement) or back to the current series.
void LinkReadings(bool to_sample) {
    zeb::TZEBTable& readings = DM->Table("WerteStat");
    // The index and master link are changed only while the table is closed, and the table is
    // opened again after both are set.
    readings.Close();
    readings.SetExclusive(true);
    if (to_sample) {
        // Linked by MainID alone to the sample, the table holds the readings of every series of
        // that sample; linked by MainID and Lnr to the series, it holds only the current series'
        // readings.
        readings.SetIndexName("IAllStatMat");
        readings.SetMasterFields("MainID");
        readings.SetMasterSource(&DM->DataSource("skalen"));
    } else {
        readings.SetIndexName("IMainIDLnrStatMat");
        readings.SetMasterSource(&DM->DataSource("StatMat"));
        readings.SetMasterFields("MainID;Lnr");
    }
    readings.Open();
}

}  // namespace

TFResults::TFResults(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setObjectName("FResults");
    setModal(true);
    ui::KeepDialogInFront(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Panel2 = new QWidget(this);
    Panel2->setAutoFillBackground(true);
    auto* bar = new QHBoxLayout(Panel2);
    Label1 = new QLabel(Panel2);
    Label2 = new QLabel(Panel2);
    QFont big = Label1->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 8);
    Label1->setFont(big);
    Label2->setFont(big);
    bar->addWidget(Label2);
    bar->addSpacing(24);
    bar->addWidget(Label1, 1);
    SpeedButton14 = new QToolButton(Panel2);
    SpeedButton14->setText(QStringLiteral("A-"));
    SpeedButton13 = new QToolButton(Panel2);
    SpeedButton13->setText(QStringLiteral("A+"));
    BtBack = new QPushButton(Panel2);
    // Right edge of the top bar.
    bar->addWidget(SpeedButton14);
    bar->addWidget(SpeedButton13);
    bar->addWidget(BtBack);
    layout->addWidget(Panel2);
    fsDBGrid1 = new ui::TDBGrid(this);
    fsDBGrid1->SetReadOnly(true);
    for (const char* field : {"LaufendeNr", "Bemerk", "Haerte"}) fsDBGrid1->Columns().Add(field);
    // Each cell takes its colour from its row: a reading whose UrteilCode equals kVerdictOutside
    // is red and bold, any other reading is green, and one whose remark equals ActiveFrameName
    // also gets the frame background.
    fsDBGrid1->OnDrawColumnCell = [this](ui::TDrawCellInfo& cell) {
        const db::TDataSet* readings = cell.Field != nullptr ? cell.Field->DataSet() : nullptr;
        if (readings == nullptr) return;
        const db::TField* verdict = readings->FindField("UrteilCode");
        if (verdict != nullptr && !verdict->IsNull() && verdict->AsInteger() == kVerdictOutside) {
            cell.FontColor = ui::ColorToQColor(state_.ColorRed);
            cell.Bold = true;
        } else {
            cell.FontColor = ui::ColorToQColor(ui::clGreen);
        }
        const db::TField* remark = readings->FindField("Bemerk");
        if (remark != nullptr && remark->AsString() == ActiveFrameName)
            cell.Background = ui::ColorToQColor(kFrameReadingColour);
    };
    layout->addWidget(fsDBGrid1, 1);
    resize(600, 420);
    connect(BtBack, &QPushButton::clicked, this, [this] { accept(); });
    connect(SpeedButton13, &QToolButton::clicked, this,
            [this] { ui::GuardedCall([this] { SpeedButton13Click(); }); });
    connect(SpeedButton14, &QToolButton::clicked, this,
            [this] { ui::GuardedCall([this] { SpeedButton14Click(); }); });
}

TFResults::~TFResults() {}

void TFResults::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only shows the program asks for run FormShow, not those the window system sends when a
    // minimized window comes back.
    if (!event->spontaneous()) ui::GuardedCall([this] { FormShow(); });
}

void TFResults::FormShow() {
    if (DM == nullptr) return;
    // Cleared so that the next close runs FormClose again.
    closing_ = false;
    db::TDataSet& series = DM->Table("StatMat");
    Label2->setText(ui::ToQString(series.FieldByName("MessungNr")->AsString()));
    setWindowTitle(ui::ToQString(DM->Field("skalen", "Beurteilung").DisplayLabel()));
    BtBack->setText(ui::ToQString(UiText(state_, text::kBack)));
    for (QWidget* window : {Views().FAuflistMessungen->Window(), Views().FormMain->Window()})
        if (window != nullptr) window->hide();
    GetResultStatMat();
    const double stored = DM->Table("SetUpSt").FieldByName("K2")->AsFloat();
    // A stored size below 9 gives 8, and larger values are truncated: 0 gives 8, and 12.7 gives
    // 12.
    SetFontSize(stored < 9 ? 8 : static_cast<int>(stored));
    LinkReadings(true);
    fsDBGrid1->SetDataSource(&DM->DataSource("WerteStat"));
    // The grid starts on the last reading.
    DM->Table("WerteStat").Last();
    db::TDataSet& frames = DM->Table("PPFrames");
    // Only the first frame with Aktiv set is taken; when no frame is active, ActiveFrameName keeps
    // the name from the window's previous showing.
    for (frames.First(); !frames.Eof(); frames.Next()) {
        if (frames.FieldByName("Aktiv")->AsBoolean()) {
            ActiveFrameName = frames.FieldByName("Bezeichnung")->AsString();
            break;
        }
    }
}

bool TFResults::GetResultStatMat() {
    db::TDataSet& series = DM->Table("StatMat");
    db::TDataSet& texts = DM->Table("UrteilTxt");
    const bool failed = MeasurementFailed(series);
    // The first judgement text is the pass text, the second the fail text.
    std::string text;
    // Row numbers start at 1; when there are fewer judgement texts than the row needs, the text
    // stays empty while the bar is still coloured.
    const int row = failed ? 2 : 1;
    if (texts.RecordCount() >= row) {
        texts.SetRecNo(row);
        text = texts.FieldByName("Text")->AsString();
    }
    SetBar(Panel2, failed ? ui::clRed : ui::clLime);
    Label1->setText(ui::ToQString(text));
    return failed;
}

void TFResults::SetFontSize(int size) {
    font_size_ = size;
    QFont font = this->font();
    font.setPointSize(size);
    fsDBGrid1->setFont(font);
}

void TFResults::StoreFontSize() {
    db::TDataSet& station = DM->Table("SetUpSt");
    station.Edit();
    // The row is left in edit state, and FormClose posts it.
    station.FieldByName("K2")->SetAsFloat(font_size_);
}

void TFResults::SpeedButton13Click() {
    SetFontSize(font_size_ + 1);
    StoreFontSize();
}

void TFResults::SpeedButton14Click() {
    // 8 is the lower bound: at 8 the smaller button keeps 8 and stores it again.
    SetFontSize(std::max(font_size_ - 1, 8));
    StoreFontSize();
}

void TFResults::done(int result) {
    // QDialog routes accept, reject and close through done, so this flag makes FormClose run once
    // per showing however the window closes.
    if (!closing_) {
        closing_ = true;
        // A failure in FormClose is reported by GuardedCall and does not stop the dialog from
        // closing.
        ui::GuardedCall([this] { FormClose(); });
    }
    QDialog::done(result);
}

void TFResults::FormClose() {
    if (DM == nullptr) return;
    WindowViews& views = Views();
    // The windows come back even when the readings cannot be relinked.
    auto back = rtl::OnExit([&views] {
        for (QWidget* window : {views.FAuflistMessungen->Window(), views.FormMain->Window()})
            if (window != nullptr) window->show();
    });
    // The grid is detached before the readings table is closed and reopened under the series link.
    fsDBGrid1->SetDataSource(nullptr);
    LinkReadings(false);
    db::TDataSet& station = DM->Table("SetUpSt");
    // Posts the font size that StoreFontSize left in edit state.
    station.Edit();
    station.Post();
    DM->Table("StatMat").First();
}

}  // namespace app
