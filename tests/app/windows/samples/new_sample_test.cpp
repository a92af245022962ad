// New samples through the new-sample dialog on a temporary program folder:
// a number in use refused (also while the sample list's selection hides
// it), one differing only in letter case accepted, an empty row given the
// number, a copy with the source's header, plan and plan values but no
// test date and no series; and the plan chosen in the sample header.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "app/windows/samples/new_sample_dialog.h"
#include "app/windows/samples/sample_header.h"
#include "platform/dataset/field.h"
#include "platform/rtl/variant.h"
#include "platform/widgets/db_lookup_combo_box.h"
#include "tests/app/windows/series/series_fixture.h"

namespace {

class NewSample : public testing_support::SeriesFixture {
  protected:
    NewSample() { dialog_ = std::make_unique<app::TFormDialogNew>(state_); }

    // Types the number and presses a command; true when a sample was made.
    bool Create(const std::string& number, bool copy) {
        dialog_->Edit1->setText(QString::fromStdString(number));
        const int before = Samples();
        (copy ? dialog_->BitBtn2 : dialog_->BitBtn1)->click();
        return Samples() == before + 1;
    }
    // Every sample in the file, the current one left current.
    int Samples() { return Rows("skalen", -1); }
    std::string Text(const char* table, const char* field) {
        return T(table).FieldByName(field)->AsString();
    }

    std::unique_ptr<app::TFormDialogNew> dialog_;
};

TEST_F(NewSample, ANumberInUseIsRefusedWhateverTheListShows) {
    EXPECT_FALSE(Create("P-1", false));
    EXPECT_EQ(Messages(), (std::vector<std::string>{app::UiText(257)}));
    EXPECT_EQ(dialog_->Edit1->text(), "P-1");  // stays for correcting
    // Letter case makes another number.
    EXPECT_TRUE(Create("p-1", false));
    EXPECT_EQ(Text("skalen", "SkalaID"), "p-1");
    // The first sample hidden by a selection still holds its number.
    T("skalen").SetFilterText("SkalaID = 'p-1'");
    T("skalen").SetFiltered(true);
    EXPECT_FALSE(Create("P-1", true));
    EXPECT_EQ(Messages().size(), 2u);
    EXPECT_TRUE(T("skalen").Filtered());
    EXPECT_EQ(Text("skalen", "SkalaID"), "p-1");
    // Nothing typed: nothing happens, nothing is said.
    EXPECT_FALSE(Create("", false));
    EXPECT_FALSE(Create("", true));
    EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(NewSample, ARowWithoutNumberIsGivenTheNumber) {
    T("skalen").Append();
    T("skalen").Post();
    const int rows = Samples();
    const int empty_row = MainID();
    dialog_->Edit1->setText("P-2");
    dialog_->BitBtn1->click();
    EXPECT_EQ(Samples(), rows);
    EXPECT_EQ(MainID(), empty_row);
    EXPECT_EQ(Text("skalen", "SkalaID"), "P-2");
}

TEST_F(NewSample, ACopyTakesHeaderPlanAndPlanValuesButNoTestOrSeries) {
    db::TDataSet& source = T("skalen");
    source.Edit();
    source.FieldByName("ChargenNr")->SetAsString("Charge 7");
    source.FieldByName("Abteilung")->SetAsString("Labor");
    source.FieldByName("Bemerk")->SetAsString("Riss an der Kante");
    source.FieldByName("Beurteilung")->SetAsString("2");
    source.FieldByName("Sollwert")->SetAsFloat(0.1 + 0.2);
    source.FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2025, 3, 1));
    source.FieldByName("Zeit")->SetAsDateTime(rtl::EncodeTime(8, 0, 0, 0));
    source.Post();
    db::TDataSet& plan_values = T("MArtSkal");
    plan_values.Append();
    plan_values.FieldByName("SkalaID")->SetAsString("P-1");
    plan_values.FieldByName("StopKraft")->SetAsFloat(250.5);
    plan_values.FieldByName("TextGraphY")->SetAsString("Kraft");
    plan_values.Post();
    AddSeries(1, 1);
    const std::string plan = Text("skalen", "MessArtCode");

    ASSERT_TRUE(Create("P-1 Kopie", true));
    EXPECT_EQ(Text("skalen", "SkalaID"), "P-1 Kopie");
    EXPECT_EQ(Text("skalen", "MessArtCode"), plan);
    EXPECT_EQ(Text("skalen", "ChargenNr"), "Charge 7");
    EXPECT_EQ(Text("skalen", "Abteilung"), "Labor");
    // Verdict and remarks go with the copy.
    EXPECT_EQ(Text("skalen", "Beurteilung"), "2");
    EXPECT_EQ(Text("skalen", "Bemerk"), "Riss an der Kante");
    EXPECT_EQ(T("skalen").FieldByName("Sollwert")->AsFloat(), 0.3);  // as text
    EXPECT_TRUE(T("skalen").FieldByName("Datum")->IsNull());
    EXPECT_TRUE(T("skalen").FieldByName("Zeit")->IsNull());
    EXPECT_TRUE(T("StatMat").IsEmpty());
    EXPECT_NE(MainID(), 0);
    EXPECT_EQ(T("MArtSkal").RecordCount(), 1);
    EXPECT_EQ(T("MArtSkal").FieldByName("StopKraft")->AsFloat(), 250.5);
    EXPECT_EQ(Text("MArtSkal", "TextGraphY"), "Kraft");
    // The plan values keep the source's number.
    EXPECT_EQ(Text("MArtSkal", "SkalaID"), "P-1");
    // The source is as it was.
    T("skalen").Locate("SkalaID", rtl::Variant(std::string("P-1")), {});
    EXPECT_FALSE(T("skalen").FieldByName("Datum")->IsNull());
    EXPECT_EQ(T("StatMat").RecordCount(), 1);
}

TEST_F(NewSample, ClosingWithoutASampleEmptiesTheNumber) {
    dialog_->Edit1->setText("P-9");
    dialog_->reject();
    EXPECT_TRUE(dialog_->Edit1->text().isEmpty());
    ASSERT_TRUE(Create("P-9", false));
    EXPECT_EQ(dialog_->Edit1->text(), "P-9");
}

TEST_F(NewSample, ChoosingAPlanInTheHeaderCopiesTheStepLimits) {
    app::TFHeadText header{state_};
    db::TDataSet& step = T("MessArtStep");
    step.Edit();
    step.FieldByName("StopKraft")->SetAsFloat(812.25);
    step.FieldByName("MaxWerte")->SetAsInteger(77);
    step.FieldByName("OTolB")->SetAsFloat(-0.125);
    step.Post();
    T("SetUpSt").Edit();
    T("SetUpSt").FieldByName("ActiveUserCode")->SetAsInteger(1);
    T("SetUpSt").Post();
    header.FrameStart1->DBLookupComboBox5CloseUp();
    EXPECT_EQ(T("MArtSkal").FieldByName("StopKraft")->AsFloat(), 812.25);
    EXPECT_EQ(T("MArtSkal").FieldByName("MaxWerte")->AsInteger(), 77);
    EXPECT_EQ(T("MArtSkal").FieldByName("OTolB")->AsFloat(), -0.125);
    EXPECT_EQ(Text("MArtSkal", "TextGraphY"), Text("MessArt", "TextGraphY"));
    EXPECT_EQ(T("skalen").FieldByName("PrueferCode")->AsInteger(), 1);

    // An untested sample may change its plan; a tested one not.
    header.FrameStart1->ApplyEnablingRule();
    EXPECT_TRUE(header.FrameStart1->DBLookupComboBox5->isEnabled());
    T("skalen").Edit();
    T("skalen").FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2025, 3, 14));
    T("skalen").Post();
    header.FrameStart1->ApplyEnablingRule();
    EXPECT_FALSE(header.FrameStart1->DBLookupComboBox5->isEnabled());

    // Without any sample the choice is refused with the fixed message.
    while (!T("skalen").IsEmpty()) T("skalen").Delete();
    header.FrameStart1->DBLookupComboBox5CloseUp();
    EXPECT_EQ(Messages().back(), app::kNoSampleMessage);
}

}  // namespace
