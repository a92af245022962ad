#include "app/instruments/run/run_links.h"

#include <memory>

#include "app/base/data/data_module.h"
#include "app/base/series/reading_buffers.h"
#include "app/base/state/app_state.h"
#include "app/testplans/evaluation/series_tables.h"
#include "app/testplans/plans/plan_options.h"
#include "app/windows/dialogs/ok_right_dlg.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/readings/form_messwerte.h"
#include "app/windows/readings/values_frame.h"
#include "app/windows/views/window_views.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/message_service.h"
#include "platform/widgets/platform_shell.h"
#include "platform/widgets/qt_text.h"

namespace app {

namespace {

// The change bracket of a correction made without the editor's window: the
// run computes statistics, verdict and graph itself afterwards.
class QuietBracket final : public SeriesChangeBracket {
  public:
    void BeforeTableChange() override {}
    void AfterTableChange() override {}
};

void ShowGeneralMessage(const std::string& text) {
    std::unique_ptr<TOKRightDlg> own;
    TOKRightDlg* dialog = OKRightDlg;
    if (dialog == nullptr) {
        own = std::make_unique<TOKRightDlg>();
        dialog = own.get();
    }
    dialog->SetMessage(text);
    dialog->ShowModal();
}

// The run's boxes have no caption.
ui::TMessageAnswer ShowRunBox(ui::TMessageKind kind, const std::string& text,
                              ui::TMessageButtons buttons = ui::TMessageButtons::Ok) {
    ui::TMessage message;
    message.Kind = kind;
    message.Text = ui::ToQString(text);
    message.Buttons = buttons;
    return ui::Messages().Show(message);
}

}  // namespace

RunLinks DefaultRunLinks() {
    RunLinks links;
    links.GraphShowing = [] { return Views().FormMain->Showing(); };
    links.GraphLiveReading = [](std::int32_t laufende_nr, double y) {
        Views().FormMain->LiveReading(laufende_nr, y);
    };
    links.SetGraphAutoRefresh = [](bool on) { Views().FormMain->SetGraphAutoRefresh(on); };
    links.RefreshGraph = [] { Views().FormMain->RefreshGraphChart(); };
    links.ShowGraph = [] { Views().FormMain->ShowGraph(); };
    links.ResetGraphForRun = [] { Views().FormMain->ResetGraphForRun(); };
    links.MakeStat = [] { Views().FormMain->MakeStat(); };
    links.PutDate = [] { Views().FormMain->PutDate(); };
    links.PutDateMain = [] { Views().FormMain->PutDateMain(); };
    links.CloseGraph = [] {
        if (QWidget* window = Views().FormMain->Window()) window->close();
    };

    links.SetSeriesFrameEnabled = [](bool on) {
        if (on) Views().FAuflistMessungen->EnableSeriesGrid();
    };
    links.WriteMessArtStatMat = [] { Views().FAuflistMessungen->WriteMessArtStatMat(); };
    links.NachDerMessung = [] { Views().FAuflistMessungen->NachDerMessung(); };

    links.NeueMessung = [] { Views().FormStart->NeueMessung(); };
    links.ClearForCopy = [] { ClearForCopy(State()); };
    links.MainStatus = [](const std::optional<std::string>&, std::optional<ui::TColor>) {};
    links.EnableTaskBar = [] { ui::PlatformShell().EnableTaskBar(true); };

    links.NewOffset = [](double x) {
        if (FormMesswerte != nullptr) {
            FormMesswerte->NewOffset(x);
        } else {
            NewOffset(SeriesTablesOf(*DM), x);
        }
    };
    links.Korrigieren = [] {
        if (FormMesswerte != nullptr) {
            FormMesswerte->Korrigieren();
        } else {
            QuietBracket bracket;
            Korrigieren(SeriesTablesOf(*DM), bracket);
        }
    };
    links.GetVervormungsMM = [](double force) {
        return GetVervormungsMM(SeriesTablesOf(*DM), force);
    };
    links.GetTolFrameOK = [] {
        GetTolFrameOK(SeriesTablesOf(*DM), JudgementOptionsOf(CurrentPlanOptions()));
    };
    links.GetFirstTolFrameOK = [] { return GetFirstTolFrameOK(SeriesTablesOf(*DM)); };
    links.GetXYfromGraph = [] { GetXYfromGraph(SeriesTablesOf(*DM)); };
    links.HideValueGrid = [] {
        if (FormMesswerte != nullptr && FormMesswerte->FrameMesswerte1 != nullptr &&
            FormMesswerte->FrameMesswerte1->DBGrid2 != nullptr) {
            FormMesswerte->FrameMesswerte1->DBGrid2->hide();
        }
    };
    links.WriteAutoExportLine = [] {};

    links.PreparePlanEditor = [] {
        if (FMessArt != nullptr) FMessArt->Prepare();
    };

    links.Confirm = [](const std::string& text) {
        ShowRunBox(ui::TMessageKind::Information, text);
    };
    links.GeneralMessage = ShowGeneralMessage;
    links.Warning = [](const std::string& text) { ShowRunBox(ui::TMessageKind::Warning, text); };
    links.AskYesNo = [](const std::string& text) {
        return ShowRunBox(ui::TMessageKind::Question, text, ui::TMessageButtons::YesNo) !=
               ui::TMessageAnswer::No;
    };
    return links;
}

const TPlanOptions& CurrentPlanOptions() {
    static const TPlanOptions none;
    const TPlanOptions* options = Views().FMessArt->PlanOptions();
    return options != nullptr ? *options : none;
}

RunLinks& RunLinksInForce() {
    static RunLinks links = DefaultRunLinks();
    return links;
}

ScopedRunLinks::ScopedRunLinks() : saved_(RunLinksInForce()) {
    RunLinksInForce() = DefaultRunLinks();
}

ScopedRunLinks::~ScopedRunLinks() {
    RunLinksInForce() = saved_;
}

}  // namespace app
