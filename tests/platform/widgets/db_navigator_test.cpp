/*
 * Tests the data-aware navigator bar: which of its ten buttons are enabled in each dataset state,
 * how caller-supplied hints map onto the buttons by index, and what each click does to the
 * dataset. Each test builds StationTables with five readings and attaches the navigator through
 * the readings data source, then either drives the dataset directly or clicks buttons with QTest.
 * Enabled reads the buttons in TNavigateBtn order, so every expected vector follows that enum
 * order. A RecordedMessages object answers the delete question, so it has to exist before the
 * first delete click.
 */
#include "platform/widgets/db_navigator.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/qt_text.h"
#include "tests/platform/widgets/station_tables.h"
#include "tests/support/platform/recorded_messages.h"

namespace {

using testing_support::StationTables;
using ui::TDBNavigator;

// Casts 0..kNavigateButtonCount-1 to TNavigateBtn, so the vector's order is the enum order given
// in the column header below.
std::vector<bool> Enabled(const TDBNavigator& navigator) {
    std::vector<bool> enabled;
    for (int i = 0; i < ui::kNavigateButtonCount; ++i)
        enabled.push_back(navigator.Button(static_cast<ui::TNavigateBtn>(i)).isEnabled());
    return enabled;
}

TEST(DbNavigator, ButtonsAreEnabledByWhatTheyCanDo) {
    StationTables tables;
    TDBNavigator navigator;
    // With no data source every button is off; the count of ten matches kNavigateButtonCount,
    // which all later vectors assume.
    EXPECT_EQ(Enabled(navigator), std::vector<bool>(10, false));
    navigator.SetDataSource(&tables.readings_source);
    //                          first  prior  next  last  ins   del   edit  post   cancel refresh
    EXPECT_EQ(Enabled(navigator),
              (std::vector<bool>{false, false, true, true, true, true, true, false, false, true}));
    // The dataset itself moves, not the navigator, so the buttons follow the dataset's own
    // changes: next and last go off and first and prior come on.
    tables.readings->Last();
    EXPECT_EQ(Enabled(navigator),
              (std::vector<bool>{true, true, false, false, true, true, true, false, false, true}));
    // In edit state the edit button goes off and post and cancel come on; insert, delete and
    // refresh stay on.
    tables.readings->Edit();
    EXPECT_EQ(Enabled(navigator),
              (std::vector<bool>{true, true, false, false, true, true, false, true, true, true}));
    tables.readings->Cancel();
    tables.readings->Close();
    tables.readings->SetReadOnly(true);
    tables.readings->Open();
    // Last is repeated after reopening so the position matches the previous check, and only the
    // read-only change differs: insert, delete and edit go off.
    tables.readings->Last();
    EXPECT_EQ(Enabled(navigator), (std::vector<bool>{true, true, false, false, false, false, false,
                                                     false, false, true}));
}

TEST(DbNavigator, HintsComeFromTheCallerByButtonNumber) {
    TDBNavigator navigator;
    EXPECT_EQ(navigator.Hint(ui::nbFirst), "First record");
    EXPECT_EQ(navigator.Hint(ui::nbRefresh), "Refresh data");
    // The main window's way: ten blanks in front, then entries 0 to 9.
    std::vector<std::string> hints(10, " ");
    const std::vector<std::string> texts{"Erster Datensatz",
                                         "Vorheriger",
                                         "N\xE4"
                                         "chster",
                                         "Letzter",
                                         "Einf\xFCgen",
                                         "L\xF6schen",
                                         "Bearbeiten",
                                         "Speichern",
                                         "Abbrechen",
                                         "Aktualisieren"};
    // Entries 0 to 9 overwrite the ten blanks one for one, so hints[i] is the hint for button
    // number i.
    for (std::size_t i = 0; i < texts.size(); ++i) hints[i] = texts[i];
    // The three extra blanks make the list longer than the button count; the checks below show the
    // extra entries do no harm.
    hints.insert(hints.end(), 3, " ");
    navigator.SetHints(hints);
    EXPECT_EQ(navigator.Hint(ui::nbNext),
              "N\xE4"
              "chster");
    // The tooltip follows the hint, and the comparison with UTF-8 text shows the navigator turns
    // the hint's bytes into the matching Qt string.
    EXPECT_EQ(navigator.Button(ui::nbNext).toolTip(), QString::fromUtf8("Nächster"));
    EXPECT_EQ(navigator.Button(ui::nbDelete).toolTip(), QString::fromUtf8("Löschen"));
    // A blank hint is a hint; an empty one keeps the built-in text.
    navigator.SetHints({" ", ""});
    EXPECT_EQ(navigator.Hint(ui::nbFirst), " ");
    EXPECT_EQ(navigator.Hint(ui::nbPrior), "Prior record");
    // Buttons past the end of the two-entry list show their built-in text again, not the hints set
    // earlier, so each SetHints call starts over from the built-in texts.
    EXPECT_EQ(navigator.Hint(ui::nbLast), "Last record");
}

TEST(DbNavigator, ButtonsActOnTheDatasetAndPostWhatAnEditHolds) {
    StationTables tables;
    TDBNavigator navigator;
    navigator.SetDataSource(&tables.readings_source);
    ui::TDBEdit edit;
    edit.SetDataSource(&tables.readings_source);
    edit.SetDataField("Name");
    testing_support::ShowActive(edit);
    navigator.show();
    std::vector<ui::TNavigateBtn> before;
    std::vector<ui::TNavigateBtn> after;
    // BeforeAction is called before the dataset acts and OnClick after it; both only record the
    // button here.
    navigator.BeforeAction = [&](ui::TNavigateBtn button) { before.push_back(button); };
    navigator.OnClick = [&](ui::TNavigateBtn button) { after.push_back(button); };

    QTest::mouseClick(&navigator.Button(ui::nbNext), Qt::LeftButton);
    QTest::mouseClick(&navigator.Button(ui::nbLast), Qt::LeftButton);
    // Next and then Last leave the cursor on the fifth record in INr order, whose Nr is 5.
    EXPECT_EQ(tables.Nr(), 5);
    QTest::mouseClick(&navigator.Button(ui::nbPrior), Qt::LeftButton);
    EXPECT_EQ(tables.Nr(), 4);
    QTest::mouseClick(&navigator.Button(ui::nbFirst), Qt::LeftButton);
    EXPECT_EQ(tables.Nr(), 1);
    EXPECT_EQ(before,
              (std::vector<ui::TNavigateBtn>{ui::nbNext, ui::nbLast, ui::nbPrior, ui::nbFirst}));
    EXPECT_EQ(after, before);

    // The buttons take no focus: the edit's typed text goes with the post.
    edit.setFocus();
    // Selecting all makes the typed text replace the current name, R1 after the First click,
    // instead of adding to it.
    edit.selectAll();
    QTest::keyClicks(&edit, "Neu");
    QTest::mouseClick(&navigator.Button(ui::nbPost), Qt::LeftButton);
    EXPECT_TRUE(edit.hasFocus());
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(tables.readings->FieldByName("Name")->AsString(), "Neu");

    QTest::mouseClick(&navigator.Button(ui::nbEdit), Qt::LeftButton);
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsEdit);
    QTest::mouseClick(&navigator.Button(ui::nbCancel), Qt::LeftButton);
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsBrowse);

    // Delete asks first through the program's message service; a refusal
    // keeps the record.
    testing_support::RecordedMessages messages;
    messages.answers = {rtl::TMessageAnswer::Cancel, rtl::TMessageAnswer::Ok};
    QTest::mouseClick(&navigator.Button(ui::nbDelete), Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].Text, "Delete record?");
    EXPECT_EQ(messages.shown[0].Buttons, rtl::TMessageButtons::OkCancel);
    EXPECT_EQ(tables.readings->RecordCount(), 5);
    QTest::mouseClick(&navigator.Button(ui::nbDelete), Qt::LeftButton);
    EXPECT_EQ(tables.readings->RecordCount(), 4);
    // Without the question the delete is at once.
    navigator.SetConfirmDelete(false);
    QTest::mouseClick(&navigator.Button(ui::nbDelete), Qt::LeftButton);
    // The shown count stays at the two earlier questions, so the third delete asked nothing.
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(tables.readings->RecordCount(), 3);

    // A BeforeAction that aborts stops the action silently.
    navigator.BeforeAction = [](ui::TNavigateBtn) { throw rtl::EAbort("stop"); };
    QTest::mouseClick(&navigator.Button(ui::nbInsert), Qt::LeftButton);
    // Insert would leave the dataset in insert state; staying in browse shows that the EAbort
    // stopped the action, and no exception left the click.
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsBrowse);
}

}  // namespace
