// What a newcomer meets on a fresh program folder, through the program as it
// starts, by clicks and keys, with the program's own message boxes: the
// sample header invites a plan before any sample exists, and choosing one
// then is refused with the program's own message (no engine error, no
// unsaved row left behind), START without a stored sample measures nothing
// and says why, and the sample made afterwards takes the plan. The boxes
// carry titles in the program's language. With TORVANE_SCREENSHOT_DIR set
// (under xvfb-run with QT_QPA_PLATFORM=xcb and a window manager) the road is
// kept as pictures.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/samples/sample_records.h"
#include "app/base/state/app_state.h"
#include "app/windows/dialogs/program_messages.h"
#include "app/windows/main/form_start.h"
#include "app/windows/run/run_window.h"
#include "app/windows/samples/new_sample_dialog.h"
#include "app/windows/samples/sample_header.h"
#include "app/windows/series/series_list.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "platform/widgets/db_lookup_combo_box.h"
#include "platform/widgets/message_service.h"
#include "tests/app/program/program_fixture.h"
#include "tests/app/road/road_outputs.h"
#include "tests/app/road/window_script.h"

namespace newcomer_road_test {

using testing_support::FileTable;

constexpr const char* kPlan = "Kraftmessung Standard";

// A box as the tester saw it.
struct BoxSeen {
    std::string title;
    std::string text;
};

class NewcomerRoad : public testing_support::ProgramFixture {
  protected:
    NewcomerRoad() {
        dialogs.shown_by = &boxes_;
        script_.Leave("PasswordDlg");
    }
    ~NewcomerRoad() override {
        program.reset();
        dialogs.shown_by = nullptr;
    }

    // The next box the program shows, kept and pictured, then closed by a
    // click on `button` as a tester closes it.
    void CloseNextBox(const std::string& picture,
                      QMessageBox::StandardButton button = QMessageBox::Ok) {
        script_.On(ui::kMessageBoxName, [this, picture, button](QDialog& shown) {
            auto& box = static_cast<QMessageBox&>(shown);
            boxes_seen_.push_back({box.windowTitle().toStdString(), box.text().toStdString()});
            pictures_.Take(box, picture);
            QAbstractButton* answer = box.button(button);
            ASSERT_NE(answer, nullptr) << box.text().toStdString();
            QTest::mouseClick(answer, Qt::LeftButton);
        });
    }

    // The plan picked from the header's plan box as the tester picks it: a
    // click opens the list, a click on the plan's line chooses it.
    void ClickPlan(const char* plan) {
        ui::TDBLookupComboBox& box = *app::FHeadText->FrameStart1->DBLookupComboBox5;
        ASSERT_TRUE(box.isEnabled());
        QTest::mouseClick(&box, Qt::LeftButton);
        QAbstractItemView* list = box.view();
        ASSERT_TRUE(WaitFor([list] { return list->isVisible(); })) << "the plan list did not open";
        const int row = box.findText(QString::fromUtf8(plan));
        ASSERT_GE(row, 0) << plan;
        pictures_.Take(*list, "plan_list_open");
        const QRect line = list->visualRect(list->model()->index(row, 0));
        // A person's click comes later than the list takes to open (a
        // release at once belongs to the click that opened it), over the
        // line the pointer moved to.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QTest::mouseMove(list->viewport(), line.center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line.center());
        Settle();
    }

    static zeb::TZEBTable& T(const char* table) { return app::DM->Table(table); }

    // The rows a table of the data file holds, as another program reads it.
    int StoredRows(const char* table) const {
        FileTable rows(DataFile(), table);
        int count = 0;
        for (rows->First(); !rows->Eof(); rows->Next()) ++count;
        return count;
    }

    app::ProgramMessageBoxes boxes_{state.state()};
    // The wall clock fixed, so the pictures show the same dates each time.
    testing_support::RoadOutputs outputs_;
    testing_support::WindowScript script_;
    testing_support::RoadPictures pictures_;
    std::vector<BoxSeen> boxes_seen_;
};

std::string Utf8(const std::string& ansi) {
    return rtl::AnsiToUtf8(ansi);
}

TEST_F(NewcomerRoad, APlanChosenBeforeAnySampleIsRefusedAndStartMeasuresNoSampleNeverStored) {
    ASSERT_EQ(StoredRows("skalen"), 0) << "the program folder is a fresh one";
    StartLoggedIn();
    ASSERT_NE(app::FormStart, nullptr);
    pictures_.Take(*app::FHeadText, "fresh_header");

    // The plan first: refused with the program's own words, and nothing is
    // left half-made behind the header.
    CloseNextBox("plan_refused");
    ClickPlan(kPlan);
    ASSERT_EQ(boxes_seen_.size(), 1u);
    EXPECT_EQ(boxes_seen_[0].text, Utf8(app::kNoSampleMessage));
    EXPECT_EQ(T("skalen").State(), db::TDataSetState::dsBrowse);
    EXPECT_TRUE(T("skalen").IsEmpty());
    EXPECT_EQ(app::FHeadText->FrameStart1->DBLookupComboBox5->currentText().toStdString(), "");
    pictures_.Take(*app::FHeadText, "header_after_refusal");

    // START without a stored sample: the designed message (its first check
    // finds no plan for the sample); no run window, no series.
    CloseNextBox("start_without_sample");
    QTest::mouseClick(app::FAuflistMessungen->LMDButtonStart, Qt::LeftButton);
    Settle();
    ASSERT_EQ(boxes_seen_.size(), 2u);
    EXPECT_EQ(boxes_seen_[1].text, Utf8(app::UiText(app::text::kNoTestPlanForSample)));
    EXPECT_FALSE(app::FormComTest->isVisible());
    EXPECT_TRUE(app::FAuflistMessungen->isEnabled());
    EXPECT_EQ(T("StatMat").RecordCount(), 0);

    // No engine text reached the tester on this road.
    for (const BoxSeen& seen : boxes_seen_) {
        EXPECT_EQ(seen.text.find("Engine Error"), std::string::npos) << seen.text;
        EXPECT_EQ(seen.text.find("Constraint"), std::string::npos) << seen.text;
    }

    // The sample made as the README says, then the plan: taken.
    script_.On("FormDialogNew", [this](QDialog& shown) {
        auto& dialog = static_cast<app::TFormDialogNew&>(shown);
        QTest::keyClicks(dialog.Edit1, QStringLiteral("N-1"));
        pictures_.Take(dialog, "new_sample");
        QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    });
    app::FormStart->Neu1->trigger();
    Settle();
    ClickPlan(kPlan);
    EXPECT_EQ(boxes_seen_.size(), 2u) << boxes_seen_.back().text;
    EXPECT_EQ(T("skalen").FieldByName("LookMessArt")->AsString(), kPlan);
    const int plan_code = T("skalen").FieldByName("MessArtCode")->AsInteger();
    pictures_.Take(*app::FHeadText, "header_with_plan");
    Exit();

    // The file holds the one sample with its plan, and no series.
    FileTable samples(DataFile(), "skalen");
    ASSERT_FALSE(samples->IsEmpty());
    EXPECT_EQ(samples->FieldByName("SkalaID")->AsString(), "N-1");
    EXPECT_EQ(samples->FieldByName("MessArtCode")->AsInteger(), plan_code);
    EXPECT_EQ(StoredRows("skalen"), 1);
    EXPECT_EQ(StoredRows("StatMat"), 0);
}

TEST_F(NewcomerRoad, BoxTitlesFollowTheProgramsLanguage) {
    StartLoggedIn();
    ASSERT_NE(app::FormStart, nullptr);
    // The warning before all data is deleted, answered No.
    const auto warn = [this](const std::string& picture) {
        script_.On("ReorgDB", [this, picture](QDialog& shown) {
            // The window pumps events while it is being shown: the tester
            // acts once it is up.
            QTimer::singleShot(0, &shown, [this, picture, &shown] {
                CloseNextBox(picture, QMessageBox::No);
                QTest::mouseClick(shown.findChild<QPushButton*>("Button2"), Qt::LeftButton);
                shown.reject();
            });
        });
        app::FormStart->Datenbankreorganisation1->trigger();
        Settle();
    };
    warn("warning_german");
    app::FormStart->English2->trigger();
    Settle();
    warn("warning_english");
    ASSERT_EQ(boxes_seen_.size(), 2u);
    EXPECT_EQ(boxes_seen_[0].title, "Warnung");
    EXPECT_EQ(boxes_seen_[1].title, "Warning");
    EXPECT_NE(boxes_seen_[0].text, boxes_seen_[1].text) << "the text changed language as well";
    Exit();
}

}  // namespace newcomer_road_test
