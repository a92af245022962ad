// The measured-value editor on a temporary program folder: a reading deleted
// and the series' statistics and verdict recomputed; the change bracket
// closed when the change fails; the range delete through its filter; manual
// entry in the grid and through the value edit; the series workbook read
// back by another program's reader; the text line of all readings; the
// bookmarks, the series renumbering, the follow-up measurement and the close.
//
// The graph window's statistics are built elsewhere: a stand-in of the
// named routine (count, extremes, mean, range from the readings) shows that
// the closing half of the bracket runs them before the judgement.

#include "app/windows/readings/form_messwerte.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/testplans/plans/plan_options.h"
#include "app/windows/dialogs/ok_right_dlg.h"
#include "app/windows/dialogs/program_messages.h"
#include "app/windows/readings/values_frame.h"
#include "platform/dataset/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/variant.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_grid_model.h"
#include "platform/widgets/db_text.h"
#include "tests/support/app/started_run.h"
#include "tests/support/app/station_fixture.h"
#include "tests/support/qt/qt_application.h"
#include "tests/support/qt/window_picture.h"
#include "tests/support/qt/xlsx_reader.h"

namespace {

using app::TFormMesswerte;
using testing_support::ShowActive;
using testing_support::XlsxCell;

// Each test gets sample "A/1", tied to the current plan, with series 3 holding the readings 10 to
// 50 (mean 30, inside 26 to 31, so UrteilCode 1). The graph window's hooks only append to calls_,
// which is cleared at the end of the setup, so a test sees only the calls its own actions cause.
class ValueEditor : public testing_support::StationFixture {
  protected:
    ValueEditor() {
        testing_support::StandInViews& views = views_;
        // The hook answers a reference to plan_options_, so the CheckMid switch set below and any
        // later change reach the editor without a new installation.
        views.PlanOptions = [this]() -> const app::TPlanOptions& { return plan_options_; };
        // The entry is logged before the recomputation, so calls_ shows where the statistics run
        // relative to the auto refresh switches and the redraw.
        views.MakeStat = [this] {
            calls_.push_back("statistics");
            StandInStatistics();
        };
        views.ShowGraph = [this] { calls_.push_back("redraw"); };
        views.SetGraphAutoRefresh = [this](bool on) {
            calls_.push_back(on ? "auto refresh on" : "auto refresh off");
        };
        views.EnableSeriesGrid = [this] { calls_.push_back("series grid"); };
        // The mean is judged: 26 to 31.
        db::TDataSet& plan = T("MessArt");
        plan.Edit();
        plan.FieldByName("MidL")->SetAsFloat(26);
        plan.FieldByName("MidU")->SetAsFloat(31);
        plan.Post();
        // Only the mean is checked, so the verdict follows the mean alone: 30 gives 1, and 32.5 or
        // 35 give 2.
        plan_options_.CheckMid.Checked = true;
        // New series are stamped with date, time and tester, as during a run.
        started_run_.started = true;
        // The data module keeps a pointer to started_run_, and the destructor resets it before the
        // member is destroyed.
        dm_->SetRunActivity(&started_run_);

        db::TDataSet& sample = T("skalen");
        sample.Append();
        sample.FieldByName("SkalaID")->SetAsString("A/1");
        sample.FieldByName("PrueferCode")->SetAsInteger(1);
        // Without a plan code the sample cannot take a typed-in reading (see
        // AReadingTypedInNeedsAPlanAndGetsASeries).
        sample.FieldByName("MessArtCode")->Assign(*plan.FieldByName("Code"));
        sample.Post();
        AddSeries(3, {10, 20, 30, 40, 50});
        // Setting up series 3 must leave no entries behind that a test's expected call list would
        // have to include.
        calls_.clear();
    }
    ~ValueEditor() override { dm_->SetRunActivity(nullptr); }

    // The readings are appended to WerteStat right after the series row is posted, so they belong
    // to the new current series, numbered 1..n with Tiefe 0.1 per step. Then the series is
    // computed and judged. For {10, 20, 30, 40, 50} that gives Anzahl 5, Min 10, Max 50, mean 30
    // and Range 40.
    void AddSeries(int number, const std::vector<double>& readings) {
        db::TDataSet& series = T("StatMat");
        series.Append();
        series.FieldByName("MessungNr")->SetAsInteger(number);
        series.Post();
        db::TDataSet& rows = T("WerteStat");
        for (std::size_t i = 0; i < readings.size(); ++i) {
            rows.Append();
            rows.FieldByName("LaufendeNr")->SetAsInteger(static_cast<int>(i) + 1);
            rows.FieldByName("Haerte")->SetAsFloat(readings[i]);
            rows.FieldByName("Tiefe")->SetAsFloat(0.1 * static_cast<double>(i + 1));
            rows.Post();
        }
        StandInStatistics();
        // GetTolFrameOK judges the current series against the plan's limits with the fixture's
        // options and sets its verdict codes.
        app::GetTolFrameOK(app::State(), app::SeriesTablesOf(*dm_),
                           app::JudgementOptionsOf(plan_options_));
    }

    // Count, extremes, mean and range come from one pass over the current series' rows. An empty
    // series stores zeros instead of the ±1e300 starting values. Example after deleting reading 2:
    // 10+30+40+50 = 130 over 4 rows gives mean 32.5, Min 10, Max 50, Range 40. The series row is
    // left in edit.
    void StandInStatistics() {
        db::TDataSet& rows = T("WerteStat");
        int n = 0;
        double sum = 0;
        double low = 1e300;
        double high = -1e300;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            const double v = rows.FieldByName("Haerte")->AsFloat();
            ++n;
            sum += v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        db::TDataSet& series = T("StatMat");
        series.Edit();
        series.FieldByName("Anzahl")->SetAsFloat(n);
        series.FieldByName("Min")->SetAsFloat(n > 0 ? low : 0);
        series.FieldByName("Max")->SetAsFloat(n > 0 ? high : 0);
        series.FieldByName("Mittelwert")->SetAsFloat(n > 0 ? sum / n : 0);
        series.FieldByName("Range")->SetAsFloat(n > 0 ? high - low : 0);
    }

    // Both helpers walk WerteStat from First to Eof, so they leave the cursor past the last row. A
    // test that acts on a particular reading afterwards must Locate it again.
    std::vector<int> Numbers() { return Column<int>("LaufendeNr"); }
    std::vector<double> Values() { return Column<double>("Haerte"); }
    template <typename Value>
    std::vector<Value> Column(const char* field) {
        std::vector<Value> values;
        db::TDataSet& rows = T("WerteStat");
        for (rows.First(); !rows.Eof(); rows.Next()) {
            // The branch is chosen at compile time: int columns are read with AsInteger, all
            // others with AsFloat.
            if constexpr (std::is_same_v<Value, int>) {
                values.push_back(rows.FieldByName(field)->AsInteger());
            } else {
                values.push_back(rows.FieldByName(field)->AsFloat());
            }
        }
        return values;
    }
    // Integer codes such as UrteilCode are read as floats too; they compare exactly with small
    // whole numbers.
    double Series(const char* field) { return T("StatMat").FieldByName(field)->AsFloat(); }

    // The editor shown as the graph window shows it, but not modal, so that
    // a test can answer the questions it asks.
    void Show(TFormMesswerte& editor) {
        // The dialog must be non-modal before it is shown, or the test would block in its event
        // loop.
        editor.setModal(false);
        ShowActive(editor);
    }

    app::TPlanOptions plan_options_;
    std::vector<std::string> calls_;
    testing_support::StartedRun started_run_;
};

// Deleting reading 2 (20) leaves 10, 30, 40 and 50, renumbered 1 to 4. Their mean of 32.5 lies
// above 31, so the verdict turns to 2.
TEST_F(ValueEditor, DeletingAReadingRenumbersTheRestAndRecomputesStatisticsAndVerdict) {
    EXPECT_EQ(Series("Mittelwert"), 30);
    EXPECT_EQ(Series("UrteilCode"), 1);
    TFormMesswerte editor{state_};
    Show(editor);
    EXPECT_EQ(editor.DBTextAnzahl->text(), "5");
    EXPECT_EQ(editor.DBTextMittelwert->text(), "30,00");
    // The delete button acts on the current reading, so reading 2 is made current first.
    ASSERT_TRUE(T("WerteStat").Locate("LaufendeNr", rtl::Variant(2), 0));

    // The program's question in its own dialog, as the program installs it,
    // answered with No first: nothing changes.
    app::ProgramMessageBoxes program_boxes(app::State());
    // The guard resets shown_by on every exit from the test, including a failed ASSERT, so later
    // tests do not route questions through this local object.
    dialogs_.shown_by = &program_boxes;
    auto hide_boxes = rtl::OnExit([this] { dialogs_.shown_by = nullptr; });
    QString question;
    // The handler reads the question from the dialog's first button and clicks the second button
    // for Yes or the third for No. An ASSERT inside the lambda only leaves the lambda.
    auto answer = [&question](bool yes) {
        testing_support::WhenModalShows([&question, yes](QWidget* window) {
            auto* dialog = qobject_cast<app::TOKRightDlg*>(window);
            ASSERT_NE(dialog, nullptr);
            question = dialog->dxButton1->text();
            EXPECT_TRUE(dialog->dxButton3->isVisible()) << "a question has its No picture";
            testing_support::CheckAndKeepPicture(dialog->grab().toImage(), "delete_question");
            QTest::mouseClick(yes ? dialog->dxButton2 : dialog->dxButton3, Qt::LeftButton);
        });
    };
    answer(false);
    QTest::mouseClick(editor.ToolButtonDelete, Qt::LeftButton);
    // The question consists of the prompt, two CRLF line breaks and the running number of the
    // current reading.
    EXPECT_EQ(question, QString::fromUtf8("Messwert löschen - Nr.\r\n\r\n2"));
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3, 4, 5}));
    // Answering No must not even open the refresh bracket: no hook is called.
    EXPECT_TRUE(calls_.empty());

    // Numbers() above moved the cursor to the end, so reading 2 is located again.
    ASSERT_TRUE(T("WerteStat").Locate("LaufendeNr", rtl::Variant(2), 0));
    answer(true);
    QTest::mouseClick(editor.ToolButtonDelete, Qt::LeftButton);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Values(), (std::vector<double>{10, 30, 40, 50}));
    EXPECT_EQ(Series("Anzahl"), 4);
    EXPECT_EQ(Series("Min"), 10);
    EXPECT_EQ(Series("Mittelwert"), 32.5);
    EXPECT_EQ(Series("UrteilCode2"), 2) << "the mean is now outside 26 .. 31";
    EXPECT_EQ(Series("UrteilCode"), 2);
    EXPECT_EQ(T("StatMat").State(), db::TDataSetState::dsBrowse) << "the verdict is stored";
    // The bracket turns auto refresh off before the recomputation and on after it, then redraws
    // and enables the series grid.
    EXPECT_EQ(calls_, (std::vector<std::string>{"auto refresh off", "statistics", "auto refresh on",
                                                "redraw", "series grid"}));
    EXPECT_TRUE(editor.FrameMesswerte1->DBGrid2->isVisible());
    // Controls disabled during the change must be enabled again on both tables.
    EXPECT_FALSE(T("StatMat").ControlsDisabled());
    EXPECT_FALSE(T("werte").ControlsDisabled());
    EXPECT_EQ(editor.DBTextAnzahl->text(), "4");
    EXPECT_EQ(editor.DBTextMittelwert->text(), "32,50");
    editor.accept();

    // After reopening, the current sample may differ, so "A/1" is located again. The renumbering
    // and the verdict must have been written to disk.
    Reopen();
    ASSERT_TRUE(T("skalen").Locate("SkalaID", rtl::Variant("A/1"), 0));
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Series("UrteilCode"), 2);
}

// Every post to WerteStat throws, so deleting reading 1 succeeds but storing its first renumbered
// row fails. The rows left are 20, 30, 40 and 50: mean 35, outside 26 to 31, verdict 2.
TEST_F(ValueEditor, TheBracketClosesWhenTheChangeFails) {
    TFormMesswerte editor{state_};
    Show(editor);
    // Renumbering fails at the first row it stores.
    T("WerteStat").BeforePost = [](db::TDataSet&) { throw rtl::Exception("disk full"); };
    ASSERT_TRUE(T("WerteStat").Locate("LaufendeNr", rtl::Variant(1), 0));
    EXPECT_THROW(editor.DeleteReadingClick(), rtl::Exception);
    // The hook is removed before the checks, so the closing accept can post again.
    T("WerteStat").BeforePost = nullptr;

    EXPECT_EQ(T("WerteStat").State(), db::TDataSetState::dsBrowse) << "the half change is dropped";
    EXPECT_EQ(Numbers(), (std::vector<int>{2, 3, 4, 5})) << "the delete itself is stored";
    EXPECT_EQ(Series("Anzahl"), 4) << "recomputed all the same";
    EXPECT_EQ(Series("Mittelwert"), 35);
    EXPECT_EQ(Series("UrteilCode"), 2);
    EXPECT_EQ(calls_, (std::vector<std::string>{"auto refresh off", "statistics", "auto refresh on",
                                                "redraw", "series grid"}));
    EXPECT_TRUE(editor.FrameMesswerte1->DBGrid2->isVisible());
    EXPECT_FALSE(T("StatMat").ControlsDisabled());
    EXPECT_FALSE(T("werte").ControlsDisabled());
    editor.accept();
}

// The curve rows in "werte" share the running numbers 1 to 5, so the range delete has rows to
// remove there as well.
TEST_F(ValueEditor, ARangeOfRunningNumbersIsDeletedThroughItsFilter) {
    // Curve rows of the series, numbered as its readings.
    db::TDataSet& curve = T("werte");
    for (int nr = 1; nr <= 5; ++nr) {
        curve.Append();
        curve.FieldByName("LaufendeNr")->SetAsInteger(nr);
        curve.FieldByName("Haerte")->SetAsFloat(nr);
        curve.Post();
    }
    TFormMesswerte editor{state_};
    Show(editor);
    // The spin box's maximum is taken from the series' count.
    EXPECT_EQ(editor.UpDownTo->maximum(), 5) << "the series' count";
    // The answers are used in order: No for the first question that is asked and Yes for the
    // second. The 3-to-3 click asks nothing, so it uses neither.
    dialogs_.answers = {rtl::TMessageAnswer::No, rtl::TMessageAnswer::Yes};
    auto questions = [this] { return dialogs_.Texts(rtl::TMessageKind::Question); };
    editor.UpDownFrom->setValue(3);
    editor.UpDownTo->setValue(3);
    QTest::mouseClick(editor.ButtonRange, Qt::LeftButton);
    EXPECT_TRUE(questions().empty()) << "from must be less than to";

    editor.UpDownFrom->setValue(2);
    editor.UpDownTo->setValue(4);
    QTest::mouseClick(editor.ButtonRange, Qt::LeftButton);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3, 4, 5})) << "answered no";
    // The second click gets Yes. Deleting 2 to 4 removes 20, 30 and 40 and renumbers the readings
    // to 1 and 2 (10, 50, mean 30). The curve rows lose 2 to 4 but keep their numbers 1 and 5.
    QTest::mouseClick(editor.ButtonRange, Qt::LeftButton);
    ASSERT_EQ(questions().size(), 2u);
    EXPECT_EQ(Utf8(questions()[1]), "Messwerte in diesem Bereich löschen?\r\n\r\n\r\n2 - 4");
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Values(), (std::vector<double>{10, 50}));
    std::vector<int> curve_numbers;
    for (curve.First(); !curve.Eof(); curve.Next())
        curve_numbers.push_back(curve.FieldByName("LaufendeNr")->AsInteger());
    EXPECT_EQ(curve_numbers, (std::vector<int>{1, 5}));
    // The filter that selected the range must be gone from both tables afterwards, or the editor
    // would go on showing only part of the series.
    for (const char* table : {"werte", "WerteStat"}) {
        EXPECT_FALSE(T(table).Filtered()) << table;
        EXPECT_EQ(T(table).Filter(), "") << table;
    }
    EXPECT_EQ(Series("Anzahl"), 2);
    EXPECT_EQ(Series("Mittelwert"), 30);
    EXPECT_TRUE(editor.ButtonRange->isVisible());
    EXPECT_FALSE(T("werte").ControlsDisabled());
    editor.accept();
}

// Return in the read-only, row-selecting grid switches it to cell editing. F2 then opens the line
// editor on the Haerte cell of reading 5. The value is typed with a decimal comma.
TEST_F(ValueEditor, EnterMakesTheGridEditableAndItsEditsAreStoredWithoutRecomputing) {
    TFormMesswerte editor{state_};
    Show(editor);
    ui::TDBGrid& grid = *editor.FrameMesswerte1->DBGrid2;
    EXPECT_TRUE(grid.ReadOnly());
    EXPECT_FALSE(editor.FrameMesswerte1->PanelInput->isVisible()) << "the manual entry is hidden";
    grid.View().setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(grid.ReadOnly());
    EXPECT_TRUE(grid.Options() & ui::dgEditing);
    EXPECT_FALSE(grid.Options() & ui::dgRowSelect);
    EXPECT_TRUE(editor.isVisible());

    ASSERT_TRUE(T("WerteStat").Locate("LaufendeNr", rtl::Variant(5), 0));
    grid.SetSelectedIndex(grid.Columns().FindColumn("Haerte")->Index());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    auto* cell = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(cell, nullptr);
    cell->selectAll();
    QTest::keyClicks(cell, "55,5");
    QTest::keyClick(cell, Qt::Key_Return);
    // Moving to another row posts the edited row.
    T("WerteStat").First();  // leaving the row stores it
    EXPECT_EQ(Values(), (std::vector<double>{10, 20, 30, 40, 55.5}));
    EXPECT_EQ(Series("Mittelwert"), 30) << "an edit in the grid recomputes nothing by itself";
    EXPECT_TRUE(std::find(calls_.begin(), calls_.end(), "statistics") == calls_.end());
    // Escape closes the editor itself, not just the cell.
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_FALSE(editor.isVisible());
}

// Each appended reading calls PutDateMain and GetEHT once. The new reading 12.5 takes number 6,
// and the mean becomes (150 + 12.5) / 6, about 27.08, still inside 26 to 31.
TEST_F(ValueEditor, AReadingTypedInIsAppendedAndTheSeriesRecomputed) {
    int stamped = 0;
    int hardening_depths = 0;
    views_.PutDateMain = [&] { ++stamped; };
    views_.GetEHT = [&] { ++hardening_depths; };
    TFormMesswerte editor{state_};
    Show(editor);
    app::TFrameMesswerte& frame = *editor.FrameMesswerte1;

    // An empty edit is ignored: no row, no hook call.
    frame.InputValue();  // an empty edit: nothing
    EXPECT_EQ(Numbers().size(), 5u);
    frame.EditValue->setText("12,5");
    frame.InputValue();
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Values().back(), 12.5);
    EXPECT_EQ(Series("Anzahl"), 6);
    EXPECT_EQ(Series("Mittelwert"), 162.5 / 6);
    EXPECT_EQ(Series("UrteilCode"), 1) << "27.08 lies in 26 .. 31";
    EXPECT_EQ(stamped, 1);
    EXPECT_EQ(hardening_depths, 1);
    EXPECT_TRUE(frame.EditValue->text().isEmpty());

    // Text that is not a number throws, and no reading is appended.
    frame.EditValue->setText("zwölf");
    EXPECT_THROW(frame.InputValue(), rtl::Exception);
    EXPECT_EQ(Numbers().size(), 6u);
    editor.accept();
}

// Sample "B-2" has no plan, so the reading is refused with a message and no series is made.
TEST_F(ValueEditor, AReadingTypedInNeedsAPlanAndGetsASeries) {
    db::TDataSet& sample = T("skalen");
    sample.Append();
    sample.FieldByName("SkalaID")->SetAsString("B-2");
    sample.Post();
    TFormMesswerte editor{state_};
    Show(editor);
    editor.FrameMesswerte1->EditValue->setText("7");
    editor.FrameMesswerte1->InputValue();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Utf8(Messages()[0]), "Der Probe ist kein Prüfplan zugeordnet.");
    EXPECT_TRUE(T("StatMat").IsEmpty());

    // The edit still holds "7" after the refusal, so the second InputValue uses it. With a plan
    // but no series, the NeueMessung hook supplies series 1 and the reading is appended as number
    // 1.
    sample.Edit();
    sample.FieldByName("MessArtCode")->Assign(*T("MessArt").FieldByName("Code"));
    sample.Post();
    views_.NeueMessung = [this] {
        T("StatMat").Append();
        T("StatMat").FieldByName("MessungNr")->SetAsInteger(1);
        T("StatMat").Post();
    };
    editor.FrameMesswerte1->InputValue();
    EXPECT_EQ(T("StatMat").RecordCount(), 1);
    EXPECT_EQ(Numbers(), std::vector<int>{1});
    EXPECT_EQ(Values(), std::vector<double>{7});
    editor.accept();
}

// The save request is recorded and answered with a path in the test folder. With
// ExcelShowYNChecked true, the written file is also handed to OpenDocument.
TEST_F(ValueEditor, TheSeriesWorkbookReadsBackWithOneRowPerReading) {
    std::optional<app::SaveFileRequest> asked;
    const std::string path = dir_.File("A_1_3.XLS");
    views_.ChooseSaveFile = [&](const app::SaveFileRequest& request) {
        asked = request;
        return std::optional<std::string>(path);
    };
    std::vector<std::string> opened;
    views_.ExcelShowYNChecked = [] { return true; };
    views_.OpenDocument = [&](const std::string& file) { opened.push_back(file); };
    // The stored export folder is "older/export", and the dialog offers its parent "older". After
    // the export the settings hold the chosen path without its suffix.
    app::State().ExportDir = dir_.File("older/export");
    app::WriteIniDir1(app::State());

    TFormMesswerte editor{state_};
    Show(editor);
    QTest::mouseClick(editor.ToolButton20, Qt::LeftButton);
    ASSERT_TRUE(asked);
    EXPECT_EQ(Utf8(asked->Title), "Excel-Datei speichern");
    // The file name joins the sample ID with "/" replaced by "_" and the series number: "A/1" and
    // series 3 give A_1_3.XLS.
    EXPECT_EQ(asked->FileName, "A_1_3.XLS");
    EXPECT_EQ(asked->Folder, dir_.File("older"));
    EXPECT_EQ(asked->DefaultSuffix, "XLS");
    EXPECT_EQ(opened, std::vector<std::string>{path});
    app::State().ExportDir.clear();
    app::ReadIniDir1(app::State());
    EXPECT_EQ(app::State().ExportDir, dir_.File("A_1_3"));

    // Sheet coordinates are 1-based. Row 12 holds the six field labels with nothing in column 7,
    // and rows 13 to 17 hold one reading each. The Urteil column (5) is not checked cell by cell.
    const testing_support::XlsxSheet sheet = testing_support::ReadFirstSheet(path);
    EXPECT_EQ(sheet.sheet_names, std::vector<std::string>{"Statistik"});
    db::TDataSet& readings = T("WerteStat");
    const char* fields[] = {"LaufendeNr", "Haerte", "Datum", "Zeit", "Urteil", "LookupPruefer"};
    for (int c = 0; c < 6; ++c) {
        const XlsxCell* title = sheet.At(12, c + 1);
        ASSERT_NE(title, nullptr) << fields[c];
        EXPECT_EQ(title->text, Utf8(readings.FieldByName(fields[c])->DisplayLabel()));
    }
    EXPECT_EQ(sheet.At(12, 7), nullptr);
    EXPECT_EQ(sheet.LastRow(), 17) << "one row per reading, from row 13";
    const double values[] = {10, 20, 30, 40, 50};
    for (int i = 0; i < 5; ++i) {
        const int row = 13 + i;
        ASSERT_TRUE(sheet.At(row, 1) && sheet.At(row, 2) && sheet.At(row, 3) && sheet.At(row, 4));
        EXPECT_EQ(sheet.At(row, 1)->kind, XlsxCell::Kind::Number);
        EXPECT_EQ(sheet.At(row, 1)->number, i + 1);
        EXPECT_EQ(sheet.At(row, 2)->kind, XlsxCell::Kind::Number);
        EXPECT_EQ(sheet.At(row, 2)->number, values[i]);
        EXPECT_EQ(sheet.FormatOf(*sheet.At(row, 2)), "0.00");
        EXPECT_EQ(sheet.At(row, 3)->number, rtl::EncodeDate(2025, 3, 14));
        EXPECT_EQ(sheet.FormatOf(*sheet.At(row, 3)), "dd.mm.yyyy");
        EXPECT_NEAR(sheet.At(row, 4)->number, rtl::EncodeTime(9, 26, 53, 0), 1e-8);
        ASSERT_NE(sheet.At(row, 6), nullptr);
        EXPECT_EQ(sheet.At(row, 6)->text, Utf8(T("PRUEFER").FieldByName("Pruefer")->AsString()));
    }
    editor.accept();
}

// A cancelled choice writes nothing, and the export folder is read back from the settings, so
// "kept" is dropped.
TEST_F(ValueEditor, ACancelledWorkbookWritesNothingAndAFailedOneKeepsTheOldFile) {
    const std::string path = dir_.File("A_1_3.XLS");
    testing_support::WriteFile(path, "yesterday");
    std::optional<std::string> choice;
    views_.ChooseSaveFile = [&](const app::SaveFileRequest&) { return choice; };
    app::State().ExportDir = "kept";
    TFormMesswerte editor{state_};
    editor.ToolButton20Click();
    EXPECT_EQ(app::State().ExportDir, "") << "the export folder as the settings hold it";
    EXPECT_EQ(testing_support::ReadFile(path), "yesterday");

    // A folder under the chosen name cannot be replaced: the error surfaces
    // and nothing is left behind.
    choice = dir_.File("Ordner.XLS");
    // A folder under the chosen name makes the write fail. No entry starting with ".Ordner" may
    // remain in the folder; rfind(..., 0) == 0 tests for that prefix.
    std::filesystem::create_directory(*choice);
    EXPECT_THROW(editor.ToolButton20Click(), rtl::Exception);
    EXPECT_TRUE(std::filesystem::is_directory(*choice));
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        files += entry.path().filename().string().rfind(".Ordner", 0) == 0 ? 1 : 0;
    EXPECT_EQ(files, 0);
}

// Series 4 adds 1.25 and 2.5, so the line must carry the readings of every series of the sample in
// order: sample ID, date and time first, each value ended by a tab, the line by CRLF.
TEST_F(ValueEditor, TheLineOfAllReadingsGoesIntoTheOpenExportFile) {
    AddSeries(4, {1.25, 2.5});
    int hidden = 0;
    // Hiding counts +1 and showing counts −1, so a count of 0 means every hide was matched by a
    // show.
    views_.ShowSeriesGrid = [&](bool visible) { hidden += visible ? -1 : 1; };
    TFormMesswerte editor{state_};
    // Without an open export file the export throws.
    EXPECT_THROW(editor.ExportTXTMatFuncSteps(), rtl::Exception) << "no export file is open";
    const std::string path = dir_.File("export.txt");
    app::State().ExportFile.open(path, std::ios::binary);
    editor.ExportTXTMatFuncSteps();
    app::State().ExportFile.close();
    // The starter plan's units: X with 3 decimals (mm), Y with 2 (N).
    EXPECT_EQ(testing_support::ReadFile(path),
              "A/1\t14.03.2025\t09:26:53\t"
              "10,00\t20,00\t30,00\t40,00\t50,00\t1,25\t2,50\t\r\n");
    EXPECT_EQ(T("StatMat").FieldByName("MessungNr")->AsInteger(), 3) << "the first series";
    EXPECT_EQ(hidden, 0) << "the series grid is shown again";
}

// The sample has series 3, 7 and 9. Slot 1 stores the first (3) and slot 2 the last (9). The slots
// hold the series' Lnr, not its MessungNr, as the check of MyMessNr(2) shows.
TEST_F(ValueEditor, BookmarksFindTheirSeriesAndSeriesAreRenumbered) {
    AddSeries(7, {1, 2});
    AddSeries(9, {3, 4});
    TFormMesswerte editor{state_};
    db::TDataSet& series = T("StatMat");
    series.First();
    editor.StoreMyMessNrTStatMat();
    series.Last();
    editor.StoreMyMessNrTStatMat2();
    EXPECT_EQ(editor.MyMessNr(2), series.FieldByName("Lnr")->AsFloat());
    editor.ReadMyMessNrTStatMat();
    EXPECT_EQ(series.FieldByName("MessungNr")->AsInteger(), 3);
    editor.ReadMyMessNrTStatMat2();
    EXPECT_EQ(series.FieldByName("MessungNr")->AsInteger(), 9);
    EXPECT_EQ(Values(), (std::vector<double>{3, 4})) << "its readings follow";

    // CopyChargenNr renumbers the sample's series 1, 2, 3 in their table order.
    editor.CopyChargenNr();
    std::vector<int> numbers;
    for (series.First(); !series.Eof(); series.Next())
        numbers.push_back(series.FieldByName("MessungNr")->AsInteger());
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));

    // A sample without series stays as it is.
    T("skalen").Append();
    T("skalen").FieldByName("SkalaID")->SetAsString("leer");
    T("skalen").Post();
    editor.CopyChargenNr();
    EXPECT_TRUE(series.IsEmpty());
}

// Series 3 is current when both slots are stored, so both point at it. The run appends reading 60
// as number 6. Closing clears Folgemessung and recomputes series 3: 210 over 6 readings gives mean
// 35, outside 26 to 31.
TEST_F(ValueEditor, AFollowUpMeasurementIsFinishedWhenTheEditorCloses) {
    AddSeries(4, {5, 6});
    T("StatMat").First();
    TFormMesswerte editor{state_};
    // The main window's follow-up: it remembers the series, the run adds
    // readings to it, and the editor is closed.
    views_.LMDSpeedButton3Click = [&] {
        app::State().Folgemessung = app::kFlagOn;
        editor.StoreMyMessNrTStatMat2();
        editor.StoreMyMessNrTStatMat();
        db::TDataSet& rows = T("WerteStat");
        rows.Append();
        rows.FieldByName("LaufendeNr")->SetAsInteger(6);
        rows.FieldByName("Haerte")->SetAsFloat(60);
        rows.Post();
        editor.reject();
    };
    Show(editor);
    editor.FrameMesswerte1->PanelInput->show();
    QTest::mouseClick(editor.FrameMesswerte1->ButtonFolge, Qt::LeftButton);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(app::State().Folgemessung, app::kFlagOff);
    EXPECT_EQ(T("StatMat").FieldByName("MessungNr")->AsInteger(), 3) << "the series of slot 2";
    EXPECT_EQ(Series("Anzahl"), 6) << "recomputed as the editor closed";
    EXPECT_EQ(Series("Mittelwert"), 35);
    EXPECT_EQ(Series("UrteilCode"), 2);
}

// A resize to 700 by 400 still leaves the editor at 550 by 600. These bounds are written to the
// settings when it closes.
TEST_F(ValueEditor, ClosingAFilteredSeriesRebuildsItsStatistics) {
    int sample_statistics = 0;
    views_.RebuildSampleStatistics = [&] { ++sample_statistics; };
    TFormMesswerte editor{state_};
    Show(editor);
    editor.resize(700, 400);
    EXPECT_EQ(editor.width(), 550);
    EXPECT_EQ(editor.height(), 600);
    // A filter of Haerte <= 20 would leave two readings. Closing removes it before the
    // recomputation, so Anzahl is 5 again. The sample's statistics are also rebuilt once, followed
    // by "statistics" and "redraw".
    T("WerteStat").SetFilterText("Haerte <= 20");
    T("WerteStat").SetFiltered(true);
    editor.accept();
    EXPECT_FALSE(T("WerteStat").Filtered());
    EXPECT_EQ(sample_statistics, 1);
    EXPECT_EQ(calls_, (std::vector<std::string>{"statistics", "redraw"}));
    EXPECT_EQ(Series("Anzahl"), 5);

    app::WindowBounds kept;
    app::ReadIniMes(app::State(), kept);
    EXPECT_EQ(kept.Width, 550);
    EXPECT_EQ(kept.Height, 600);
}

TEST_F(ValueEditor, TheOtherCommandsHandOverToTheirWindows) {
    TFormMesswerte editor{state_};
    // OpenFormMesswerte opens the editor registered here.
    app::Views().FormMesswerte = &editor;
    std::vector<std::string> handed;
    testing_support::StandInViews& views = views_;
    views.DatenExportAllClick = [&] {
        handed.push_back(editor.FrameMesswerte1->DBGrid2->isVisible() ? "export, grid shown"
                                                                      : "export, grid hidden");
    };
    views.EditSkalaIDChange = [&] { handed.push_back("sample"); };
    Show(editor);

    // The export button hides the series grid while DatenExportAllClick runs and shows it again
    // afterwards.
    QTest::mouseClick(editor.ToolButton21, Qt::LeftButton);
    EXPECT_TRUE(editor.FrameMesswerte1->DBGrid2->isVisible());
    // The Y format: the unit editor, modal and freed, then the windows follow the sample.
    testing_support::WhenModalShows([&](QWidget* window) {
        handed.push_back(window->objectName().toStdString());
        QTest::keyClick(window, Qt::Key_Escape);
    });
    editor.ItemYFormat->trigger();
    EXPECT_EQ(handed, (std::vector<std::string>{"export, grid hidden", "GetYUnit", "sample"}));
    editor.accept();

    // The graph window's button opens it modally.
    handed.clear();
    // The modal handler closes the editor with its back button, so OpenFormMesswerte returns.
    testing_support::WhenModalShows([&](QWidget* window) {
        handed.push_back(window->objectName().toStdString());
        QTest::mouseClick(editor.BitBtnBack, Qt::LeftButton);
    });
    app::OpenFormMesswerte();
    EXPECT_EQ(handed, std::vector<std::string>{"FormMesswerte"});
    EXPECT_FALSE(editor.isVisible());
}

}  // namespace
