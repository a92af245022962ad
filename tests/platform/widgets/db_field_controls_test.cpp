// Edit, text, memo and check box bound to a field of an engine table, and
// the field-changed hook: what they show, when they put the record into edit
// state, when their value reaches the field, and Esc.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <string>

#include "platform/dataset/dataset.h"
#include "platform/widgets/db_check_box.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_memo.h"
#include "platform/widgets/db_text.h"
#include "platform/widgets/field_change_link.h"
#include "tests/platform/widgets/station_tables.h"

namespace {

using testing_support::ShowActive;
using testing_support::StationTables;

// The form holds two edits, a label of the lookup field, a memo, and a plain line edit that only
// serves to take the focus away from the bound controls.
class FieldControls : public ::testing::Test {
  protected:
    FieldControls() {
        auto* layout = new QVBoxLayout(&form);
        for (QWidget* control : {static_cast<QWidget*>(&edit), static_cast<QWidget*>(&number),
                                 static_cast<QWidget*>(&text), static_cast<QWidget*>(&memo),
                                 static_cast<QWidget*>(&other)})
            layout->addWidget(control);
        edit.SetDataSource(&tables.readings_source);
        edit.SetDataField("Name");
        number.SetDataSource(&tables.readings_source);
        number.SetDataField("Haerte");
        text.SetDataSource(&tables.readings_source);
        text.SetDataField("LookupPruefer");
        memo.SetDataSource(&tables.readings_source);
        memo.SetDataField("Bemerk");
        // Focus changes only take effect in an active window, so the form is shown and activated
        // after all bindings are set.
        ShowActive(form);
    }

    db::TDataSetState State() const { return tables.readings->State(); }

    // Declared before form and the controls, so the tables are destroyed last and no control
    // outlives its data source.
    StationTables tables;
    QWidget form;
    // Declared after form, so each control is destroyed first and removes itself from the form's
    // children; the form then never deletes these members.
    ui::TDBEdit edit{nullptr};
    ui::TDBEdit number{nullptr};
    ui::TDBText text{nullptr};
    ui::TDBMemo memo{nullptr};
    QLineEdit other;
};

TEST_F(FieldControls, ShowTheCurrentRecordAndFollowIt) {
    EXPECT_EQ(edit.text(), "R1");
    EXPECT_EQ(number.text(), "101.50");  // the display format
    EXPECT_EQ(text.text(), "Anna");      // the lookup
    EXPECT_EQ(edit.maxLength(), 20);
    // Numeric fields are shown right-aligned.
    EXPECT_TRUE(number.alignment() & Qt::AlignRight);
    tables.readings->Next();
    tables.readings->Next();
    EXPECT_EQ(edit.text(), "R3");
    EXPECT_EQ(text.text(), "");  // no tester with code 9
    // With the focus the edit shows the value for editing, without the format.
    number.setFocus();
    QApplication::processEvents();
    EXPECT_EQ(number.text(), "103.5");
    // Closing the table blanks every bound control.
    tables.readings->Close();
    EXPECT_EQ(edit.text(), "");
    EXPECT_EQ(text.text(), "");
}

TEST_F(FieldControls, TypingEditsTheRecordAndTheTextIsPostedWithIt) {
    edit.setFocus();
    QApplication::processEvents();
    // Focus alone keeps the edit read-only while the record is browsed; the first typed key puts
    // the record into edit state and lifts read-only.
    EXPECT_TRUE(edit.isReadOnly());
    edit.selectAll();
    QTest::keyClicks(&edit, "Zed");
    EXPECT_EQ(State(), db::TDataSetState::dsEdit);
    EXPECT_FALSE(edit.isReadOnly());
    EXPECT_EQ(tables.readings->FieldByName("Name")->AsString(), "R1");  // not yet
    // Moving on takes the text from the edit and posts it.
    tables.readings->Next();
    EXPECT_EQ(State(), db::TDataSetState::dsBrowse);
    tables.readings->Prior();
    EXPECT_EQ(tables.readings->FieldByName("Name")->AsString(), "Zed");

    // Leaving the edit writes the text into the field; the record stays edited.
    edit.setFocus();
    edit.selectAll();
    QTest::keyClicks(&edit, "Yves");
    other.setFocus();
    QApplication::processEvents();
    EXPECT_EQ(tables.readings->FieldByName("Name")->AsString(), "Yves");
    EXPECT_EQ(State(), db::TDataSetState::dsEdit);
    // Leaving the edit wrote "Yves" into the field without posting, so Cancel falls back to "Zed",
    // the last posted value.
    tables.readings->Cancel();
    EXPECT_EQ(edit.text(), "Zed");
}

TEST_F(FieldControls, EscDropsTheTypedTextAndReadOnlyTakesNone) {
    edit.setFocus();
    edit.selectAll();
    QTest::keyClicks(&edit, "Q");
    QTest::keyClick(&edit, Qt::Key_Escape);
    // Esc puts the field's value back into the edit, so the Post stores R1 unchanged.
    EXPECT_EQ(edit.text(), "R1");
    tables.readings->Post();
    EXPECT_EQ(tables.readings->FieldByName("Name")->AsString(), "R1");

    // Read-only takes no keys and leaves the record in browse state.
    edit.SetReadOnly(true);
    edit.selectAll();
    QTest::keyClicks(&edit, "Q");
    EXPECT_EQ(edit.text(), "R1");
    EXPECT_EQ(State(), db::TDataSetState::dsBrowse);

    // Without AutoEdit the record must be put into edit state first.
    edit.SetReadOnly(false);
    // With AutoEdit off, typing in browse state changes nothing. Only after Edit() does the typed
    // "P" reach the field on Post.
    tables.readings_source.SetAutoEdit(false);
    QTest::keyClicks(&edit, "Q");
    EXPECT_EQ(State(), db::TDataSetState::dsBrowse);
    tables.readings->Edit();
    edit.selectAll();
    QTest::keyClicks(&edit, "P");
    tables.readings->Post();
    EXPECT_EQ(tables.readings->FieldByName("Name")->AsString(), "P");
}

TEST_F(FieldControls, AValueTheFieldRefusesKeepsTheFocus) {
    number.setFocus();
    number.selectAll();
    QTest::keyClicks(&number, "abc");
    other.setFocus();
    // Events are processed twice, so a focus move queued during the first pass also happens before
    // the checks.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(number.hasFocus());
    EXPECT_EQ(number.text(), "abc");
    // The Float field refused "abc": the focus stays on the edit, the text is kept, and the stored
    // value is unchanged.
    EXPECT_EQ(tables.readings->FieldByName("Haerte")->AsFloat(), 101.5);
}

TEST_F(FieldControls, MemoKeepsLinesWithCarriageReturns) {
    memo.setFocus();
    QTest::keyClicks(&memo, "eins");
    QTest::keyClick(&memo, Qt::Key_Return);
    QTest::keyClicks(&memo, "zwei");
    EXPECT_EQ(State(), db::TDataSetState::dsEdit);
    tables.readings->Post();
    // The memo stores line breaks as CR LF in the field and shows them as LF in the widget.
    EXPECT_EQ(tables.readings->FieldByName("Bemerk")->AsString(), "eins\r\nzwei");
    tables.readings->Next();
    EXPECT_EQ(memo.toPlainText(), "");
    tables.readings->Prior();
    EXPECT_EQ(memo.toPlainText(), "eins\nzwei");
}

TEST(DbCheckBox, BooleanAndTextFieldsAndRefusedClicks) {
    StationTables tables;
    ui::TDBCheckBox box;
    box.SetDataSource(&tables.readings_source);
    box.SetDataField("Secret");
    // Several texts per state are separated by semicolons; the first unchecked text, "n", is the
    // one written on a click.
    box.SetValueChecked("s;ja");
    box.SetValueUnchecked("n;nein");
    box.show();
    EXPECT_TRUE(box.isChecked());  // "s" is one of the checked texts
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsEdit);
    tables.readings->Post();
    EXPECT_EQ(tables.readings->FieldByName("Secret")->AsString(), "n");

    // Read-only ignores the click, so the record stays in the browse state the Post left it in.
    box.SetReadOnly(true);
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsBrowse);
}

// Trace: binding reports "1"; the three Next calls report "2", "9", "1". Refresh, Edit and setting
// 1 again report nothing. Setting 3 reports "3", and Cancel reports "1": six in all. While
// controls are disabled, First and Next report nothing. EnableControls then reports only the final
// "2", and Close reports "".
TEST(FieldChangeLink, FiresWhenTheShownTextChangesOnly) {
    StationTables tables;
    ui::TFieldChangeLink hook;
    std::vector<std::string> seen;
    hook.OnChange = [&] { seen.push_back(hook.Text()); };
    hook.SetDataSource(&tables.readings_source);
    hook.SetDataField("PrueferCode");
    EXPECT_EQ(seen, (std::vector<std::string>{"1"}));
    tables.readings->Next();  // code 2
    tables.readings->Next();  // code 9
    tables.readings->Next();  // code 1
    tables.readings->Refresh();
    tables.readings->Edit();
    tables.readings->FieldByName("PrueferCode")->SetAsInteger(1);  // the same text
    tables.readings->FieldByName("PrueferCode")->SetAsInteger(3);
    tables.readings->Cancel();
    tables.readings->DisableControls();
    tables.readings->First();
    tables.readings->Next();
    EXPECT_EQ(seen.size(), 6u);
    tables.readings->EnableControls();  // the change while disabled is seen now
    tables.readings->Close();
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "9", "1", "3", "1", "2", ""}));
}

}  // namespace
