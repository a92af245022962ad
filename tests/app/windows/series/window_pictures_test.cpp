// Pictures of the series list, the sample header and the result window as
// the tester sees them after a measurement of three series: each is drawn
// and must show something; with TORVANE_SCREENSHOT_DIR set (a run under
// xvfb-run with QT_QPA_PLATFORM=xcb) the pictures are kept there.

#include <gtest/gtest.h>

#include "app/base/state/firm_data.h"
#include "app/testplans/plans/plan_options.h"
#include "app/windows/samples/sample_header.h"
#include "app/windows/series/result_window.h"
#include "platform/rtl/codec.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_text.h"
#include "tests/app/windows/series/series_fixture.h"
#include "tests/support/qt/window_picture.h"

namespace {

using testing_support::ShowActive;

// Builds one sample with a batch, comment and department, a Fmax step with limits 180 to 230, and
// three measured series, so each picture has real content to draw.
class SeriesWindowPictures : public testing_support::SeriesFixture {
  protected:
    SeriesWindowPictures() {
        options_.ActiveField.SetItemIndex(0);
        options_.CheckMid.Checked = true;
        options_.CheckMin.Checked = true;
        // The plan options view hands back this fixture's own options_, so the active field and
        // the mid and min checks set above are what the windows read.
        views_.PlanOptions = [this]() -> const app::TPlanOptions& { return options_; };
        db::TDataSet& sample = T("skalen");
        sample.Edit();
        sample.FieldByName("ChargenNr")->SetAsString("CH-2025-114");
        sample.FieldByName("Komentar")
            ->SetAsString(rtl::Utf8ToAnsi("Federn aus der Frühschicht, Los 3"));
        sample.FieldByName("Abteilung")->SetAsString("Wareneingang");
        sample.Post();
        db::TDataSet& step = T("MessArtStep");
        step.Edit();
        step.FieldByName("LabMax")->SetAsString("Fmax");
        step.FieldByName("MaxL")->SetAsFloat(180);
        step.FieldByName("MaxU")->SetAsFloat(230);
        step.Post();
        const double maxima[] = {201.4, 233.1, 210.0};
        int step_number = 1;
        for (double max : maxima) {
            // Step numbers run 1, 2, 3; only 233.1 lies above MaxU 230, so only the second series
            // is added with 2 instead of 1.
            AddSeries(step_number++, max > 230 ? 2 : 1, 6);
            T("StatMat").Edit();
            T("StatMat").FieldByName("Max")->SetAsFloat(max);
            // For 201.4 this stores a mean of 189.15 and, on the next line, a minimum of 170.9.
            T("StatMat").FieldByName("Mittelwert")->SetAsFloat(max - 12.25);
            T("StatMat").FieldByName("Min")->SetAsFloat(max - 30.5);
            // step_number was already incremented in the AddSeries call, so the three IDs come out
            // as F-2, F-3 and F-4.
            T("StatMat").FieldByName("IDNummer")->SetAsString("F-" + std::to_string(step_number));
            T("StatMat").Post();
        }
    }

    void Take(QWidget& window, const char* name) {
        ShowActive(window);
        // Processing events lets the pending show and paint run before the drawn picture is
        // checked.
        QApplication::processEvents();
        testing_support::ExpectDrawnWindow(window, name);
    }

    app::TPlanOptions options_;
};

TEST_F(SeriesWindowPictures, SeriesListAfterAMeasurement) {
    struct Settings final : app::SettingsWindowView {
        bool ShowMaxChecked() const override { return true; }
    } settings;
    // The settings view lives on this test's stack, so the address stays valid only until the test
    // returns.
    app::Views().GetAddress = &settings;
    list_->resize(620, 520);
    Take(*list_, "series_list");
    // The plan's main result is the maximum; the newest series passed.
    EXPECT_EQ(list_->DBText1->DataField(), "Max");
    // The newest maximum, 210.0, lies inside 180 to 230.
    EXPECT_EQ(list_->DBText1->palette().color(QPalette::Window), ui::ColorToQColor(ui::clLime));
}

TEST_F(SeriesWindowPictures, SampleHeader) {
    app::TFHeadText header{state_};
    header.resize(760, 300);
    Take(header, "sample_header");
}

TEST_F(SeriesWindowPictures, ResultWindow) {
    app::TFResults results{state_};
    // The result window starts at the first result record.
    T("StatMat").First();
    // The list's result hook is replaced, so the button click below takes the picture instead of
    // showing the window by itself.
    list_->ShowResults = [&] { Take(results, "result_window"); };
    list_->LMDButton2Click();
    results.close();
}

}  // namespace
