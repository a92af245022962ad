// Pictures of the windows of this folder as the tester sees them: the
// measured-value editor with a series whose readings cross the step's limits,
// the firm address window, and a master-data editor. Each is drawn and must
// show something; with TORVANE_SCREENSHOT_DIR set (a run under xvfb-run with
// QT_QPA_PLATFORM=xcb) the pictures are saved there as PNG files to look at.

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QSet>
#include <string>

#include "app/testplans/plans/plan_options.h"
#include "app/windows/master_data/master_data_editors.h"
#include "app/windows/readings/form_messwerte.h"
#include "app/windows/settings/get_address.h"
#include "platform/dataset/field.h"
#include "platform/rtl/scope_guard.h"
#include "tests/support/app/started_run.h"
#include "tests/support/app/station_fixture.h"
#include "tests/support/qt/window_picture.h"

namespace {

using testing_support::ShowActive;

// Adds one helper to the station fixture: show a window, let Qt run its pending events, then check
// the drawing under a file name.
class TestPlanWindowPictures : public testing_support::StationFixture {
  protected:
    void Take(QWidget& window, const char* name) {
        ShowActive(window);
        // Pending show, layout and paint events run here, before the drawing is checked.
        QApplication::processEvents();
        testing_support::ExpectDrawnWindow(window, name);
    }
};

// The step's limits become 180 and 230, so the series below has one reading under the lower limit
// (176.2) and one over the upper (233.1).
TEST_F(TestPlanWindowPictures, MeasuredValueEditor) {
    db::TDataSet& step = T("MessArtStep");
    step.Edit();
    step.FieldByName("MaxL")->SetAsFloat(180);
    step.FieldByName("MaxU")->SetAsFloat(230);
    step.Post();
    testing_support::StartedRun run;
    run.started = true;
    dm_->SetRunActivity(&run);
    // Detaches the local run from the data module when the test ends, so dm_ never keeps a pointer
    // to it after it is destroyed.
    const auto take_back = rtl::OnExit([this] { dm_->SetRunActivity(nullptr); });
    T("skalen").Append();
    T("skalen").FieldByName("SkalaID")->SetAsString("Welle 4711");
    T("skalen").FieldByName("PrueferCode")->SetAsInteger(1);
    T("skalen").Post();
    T("StatMat").Append();
    T("StatMat").FieldByName("MessungNr")->SetAsInteger(1);
    T("StatMat").Post();
    const double readings[] = {201.4, 198.7, 176.2, 205.9, 233.1, 210.0, 199.5, 203.3};
    double sum = 0;
    int n = 0;
    // Each reading gets the next running number, 1 to 8, and is added to the sum.
    for (double value : readings) {
        T("WerteStat").Append();
        T("WerteStat").FieldByName("LaufendeNr")->SetAsInteger(++n);
        T("WerteStat").FieldByName("Haerte")->SetAsFloat(value);
        T("WerteStat").Post();
        sum += value;
    }
    // The series statistics are written by hand from the readings: Anzahl 8, Min 176.2, Max 233.1,
    // Mittelwert 1628.1 / 8 = 203.5125, Range 56.9.
    db::TDataSet& series = T("StatMat");
    series.Edit();
    series.FieldByName("Anzahl")->SetAsFloat(n);
    series.FieldByName("Min")->SetAsFloat(176.2);
    series.FieldByName("Max")->SetAsFloat(233.1);
    series.FieldByName("Mittelwert")->SetAsFloat(sum / n);
    series.FieldByName("Range")->SetAsFloat(233.1 - 176.2);
    series.Post();
    T("MessArtStatMat").Append();
    T("MessArtStatMat").FieldByName("YaxScaleCode")->SetAsInteger(7);  // HV
    T("MessArtStatMat").Post();

    app::TFormMesswerte editor{state_};
    editor.setModal(false);
    Take(editor, "measured_value_editor");
    // accept() closes the dialog before it is destroyed at the end of the test.
    editor.accept();
}

TEST_F(TestPlanWindowPictures, FirmAddressWindow) {
    app::TGetAddress window{model_, app::State()};
    window.Prepare();
    window.setModal(false);
    Take(window, "firm_address");
    window.accept();
}

TEST_F(TestPlanWindowPictures, CustomerEditor) {
    // The literals are UTF-8, one with an umlaut, so the firm name goes through Utf8ToAnsi before
    // it is stored; the ASCII town needs no conversion.
    for (const char* firm : {"Walzwerk Ost", "Federnfabrik Süd", "Getriebebau Nord"}) {
        T("Kunde").Append();
        T("Kunde").FieldByName("Firma")->SetAsString(rtl::Utf8ToAnsi(firm));
        T("Kunde").FieldByName("Ort")->SetAsString("Musterstadt");
        T("Kunde").Post();
    }
    app::TFormKunde editor(app::State());
    editor.setModal(false);
    Take(editor, "customer_editor");
    editor.accept();
}

}  // namespace
