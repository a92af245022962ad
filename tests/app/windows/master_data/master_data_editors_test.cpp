// The master-data editors on a temporary program folder: rows added, edited,
// cancelled and deleted through each editor's own controls and found again
// by the next start; what each editor adds to the common pattern (the
// customer without a company, the scale's length, the verdict texts without
// delete, the X units without navigator, the field captions applied at
// once); made on their command, modal and freed.

#include "app/windows/master_data/master_data_editors.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/windows/master_data/field_captions_editor.h"
#include "platform/dataset/field.h"
#include "platform/rtl/variant.h"
#include "platform/widgets/db_check_box.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "tests/support/app/station_fixture.h"
#include "tests/support/qt/qt_application.h"

namespace {

using app::TMasterDataEditor;
using testing_support::ShowActive;
using testing_support::TypeText;

// Fixture for the editor tests; it adds two helpers to the station fixture: reading a whole table
// column, and replacing an edit's text by typing.
class MasterDataEditors : public testing_support::StationFixture {
  protected:
    // Refreshes first so rows that an editor posted are seen. A multiset is used because rows can
    // repeat and their order does not matter. The walk leaves the cursor past the last row, so a
    // test must Locate a row before it edits through an editor.
    std::multiset<std::string> Texts(std::string_view table, std::string_view field) {
        std::multiset<std::string> texts;
        db::TDataSet& data = T(table);
        data.Refresh();
        for (data.First(); !data.Eof(); data.Next())
            texts.insert(Utf8(data.FieldByName(field)->AsString()));
        return texts;
    }
    // Focus and a select-all come before typing, so the typed text replaces the whole value
    // instead of being added to it.
    static void Retype(ui::TDBEdit& edit, const QString& text) {
        edit.setFocus();
        edit.selectAll();
        TypeText(edit, text);
    }
};

// One editor under test: a factory for it, the table and text field it edits, and its expected
// window title. An empty title skips the title check.
struct EditorCase {
    const char* name;
    std::function<std::unique_ptr<TMasterDataEditor>()> make;
    const char* table;
    const char* field;
    QString caption;
};

// Runs the same insert, edit, cancel and delete sequence through each editor's navigator. It
// records each table's expected rows, then reopens the station and checks every table again.
TEST_F(MasterDataEditors, RowsAddedEditedCancelledAndDeletedStayForTheNextStart) {
    const EditorCase cases[] = {
        {"scales", [] { return std::make_unique<app::TFormSkala>(app::State()); }, "SKALLIST",
         "Skalatext", "Skala"},
        {"customers", [] { return std::make_unique<app::TFormKunde>(app::State()); }, "Kunde",
         "Firma", "Kunde"},
        {"Y units", [] { return std::make_unique<app::TGetYUnit>(app::State()); }, "ScaleY",
         "ScaleYTxt", "Y-Einheiten"},
        {"designations", [] { return std::make_unique<app::TFBezeichnung>(app::State()); },
         "Bezeichnung", "name", "Bezeichnung"},
        {"strength classes", [] { return std::make_unique<app::TFFestigkeit>(app::State()); },
         "RFS", "Beschreibung", ""},
        {"screws", [] { return std::make_unique<app::TFSchrauben>(app::State()); }, "RMX",
         "Bezeichnung", ""},
    };
    // Keyed by table name; each case uses a different table, so no case overwrites another's
    // entry.
    std::map<std::string, std::multiset<std::string>> expected;
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows before the editor opens, used as the base for every later comparison.
        std::multiset<std::string> rows = Texts(c.table, c.field);
        std::unique_ptr<TMasterDataEditor> editor = c.make();
        ShowActive(*editor);
        if (!c.caption.isEmpty()) {
            EXPECT_EQ(editor->windowTitle(), c.caption);
        }
        EXPECT_EQ(editor->BitBtn1->text(), "Zurück");
        ui::TDBNavigator& navigator = *editor->DBNavigator1;
        // The common pattern shows the delete button and hides the next button.
        EXPECT_TRUE(navigator.Button(ui::nbDelete).isVisibleTo(&navigator));
        EXPECT_FALSE(navigator.Button(ui::nbNext).isVisibleTo(&navigator));

        // Added: typed into the edit, stored by the next move.
        navigator.BtnClick(ui::nbInsert);
        EXPECT_EQ(QApplication::focusWidget(), editor->DBEdit1) << "the edit takes the focus";
        TypeText(*editor->DBEdit1, QString::fromUtf8("Neuer Eintrag"));
        navigator.BtnClick(ui::nbFirst);
        rows.insert("Neuer Eintrag");
        EXPECT_EQ(Texts(c.table, c.field), rows);

        // Edited.
        ASSERT_TRUE(T(c.table).Locate(c.field, rtl::Variant("Neuer Eintrag"), 0));
        Retype(*editor->DBEdit1, QString::fromUtf8("Geändert"));
        navigator.BtnClick(ui::nbLast);
        rows.erase("Neuer Eintrag");
        rows.insert("Geändert");
        EXPECT_EQ(Texts(c.table, c.field), rows);

        // Cancelled: nothing stays.
        navigator.BtnClick(ui::nbInsert);
        TypeText(*editor->DBEdit1, "Verworfen");
        navigator.BtnClick(ui::nbCancel);
        EXPECT_EQ(Texts(c.table, c.field), rows);

        // Deleted: one more is added and the edited one goes.
        navigator.BtnClick(ui::nbInsert);
        TypeText(*editor->DBEdit1, "Bleibt");
        navigator.BtnClick(ui::nbFirst);
        rows.insert("Bleibt");
        // The search text holds an umlaut, so it is converted with rtl::Utf8ToAnsi before the
        // Locate. The plain ASCII text searched earlier is passed as it is.
        ASSERT_TRUE(T(c.table).Locate(c.field, rtl::Variant(rtl::Utf8ToAnsi("Geändert")), 0));
        // The navigator's question, answered OK.
        dialogs_.messages.clear();
        navigator.BtnClick(ui::nbDelete);
        EXPECT_EQ(dialogs_.Texts(rtl::TMessageKind::Question),
                  std::vector<std::string>{"Delete record?"});
        rows.erase("Geändert");
        EXPECT_EQ(Texts(c.table, c.field), rows);
        // Accepting closes the editor. The rows that reach this point are what the reopened
        // station must show.
        editor->accept();
        expected[c.table] = rows;
    }

    // Each table is read again after the restart. Only posted rows can match the recorded sets.
    Reopen();
    for (const EditorCase& c : cases)
        EXPECT_EQ(Texts(c.table, c.field), expected[c.table]) << c.name;
}

// WhenModalShows runs its callback while the modal editor is up. The QPointer becomes null once
// the editor is destroyed, so a null pointer after ShowEditor returns means the editor was freed.
TEST_F(MasterDataEditors, MadeOnTheirCommandModalAndFreedAfterClosing) {
    QPointer<TMasterDataEditor> shown;
    bool modal = false;
    testing_support::WhenModalShows([&](QWidget* window) {
        shown = qobject_cast<TMasterDataEditor*>(window);
        modal = window->isModal();
        QTest::keyClick(window, Qt::Key_Escape);
    });
    app::ShowEditor<app::TFormSkala>(app::State());
    EXPECT_TRUE(modal);
    EXPECT_TRUE(shown.isNull()) << "the editor is freed";

    testing_support::WhenModalShows([&](QWidget* window) {
        shown = qobject_cast<TMasterDataEditor*>(window);
        // Closing through the editor's own button must free it too, just as Escape did.
        QTest::mouseClick(shown->BitBtn1, Qt::LeftButton);
    });
    app::ShowEditor<app::TGetYUnit>(app::State());
    EXPECT_TRUE(shown.isNull());
}

// Checks the scale editor's length limit and its storing on close. The limit is 20 characters, so
// the 28-character text "HRC 150 kp Diamant Kegel 120" is cut to "HRC 150 kp Diamant K".
TEST_F(MasterDataEditors, ScalesTakeTwentyCharactersAndAreStoredWhenTheEditorCloses) {
    app::TFormSkala editor(app::State());
    ShowActive(editor);
    EXPECT_EQ(editor.Label1->text(), "Skala");
    EXPECT_TRUE(editor.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(editor.DBEdit1->maxLength(), 20);
    editor.DBNavigator1->BtnClick(ui::nbInsert);
    TypeText(*editor.DBEdit1, "HRC 150 kp Diamant Kegel 120");
    EXPECT_EQ(editor.DBEdit1->text(), "HRC 150 kp Diamant K");
    // Nothing moved the navigator after the insert, so this row is stored only by accept.
    editor.accept();
    EXPECT_EQ(Texts("SKALLIST", "Skalatext"), std::multiset<std::string>{"HRC 150 kp Diamant K"});
    // Closing an editor of an empty table stores no row.
    ASSERT_TRUE(T("SKALLIST").Locate("Skalatext", rtl::Variant("HRC 150 kp Diamant K"), 0));
    // Deleting the one row empties the table, so the next editor opens on an empty table.
    T("SKALLIST").Delete();
    app::TFormSkala empty(app::State());
    ShowActive(empty);
    empty.accept();
    EXPECT_TRUE(T("SKALLIST").IsEmpty());
}

// Checks the customer editor. A row with a company name survives the close button; a row with only
// a town is removed when the editor closes.
TEST_F(MasterDataEditors, ACustomerWithoutACompanyNameIsDeletedWhenTheEditorCloses) {
    app::TFormKunde editor(app::State());
    ShowActive(editor);
    EXPECT_EQ(editor.Label1->text(), "Kunde");
    EXPECT_EQ(editor.DBGrid1->Columns().Count(), 4);
    editor.DBNavigator1->BtnClick(ui::nbInsert);
    TypeText(*editor.DBEdit1, "Walzwerk Ost");
    editor.DBEdit3->setFocus();
    TypeText(*editor.DBEdit3, "Hafenstr. 2");
    QTest::mouseClick(editor.BitBtn1, Qt::LeftButton);  // stores the row
    EXPECT_FALSE(editor.isVisible());
    ASSERT_TRUE(T("Kunde").Locate("Firma", rtl::Variant("Walzwerk Ost"), 0));
    EXPECT_EQ(T("Kunde").FieldByName("Strasse")->AsString(), "Hafenstr. 2");

    app::TFormKunde again(app::State());
    ShowActive(again);
    again.DBNavigator1->BtnClick(ui::nbInsert);
    again.DBEdit4->setFocus();
    TypeText(*again.DBEdit4, "Irgendwo");  // a town, but no company
    QTest::mouseClick(again.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(Texts("Kunde", "Firma"), std::multiset<std::string>{"Walzwerk Ost"});
    // The single remaining row, "Walzwerk Ost", never had a town typed, so its town text is empty.
    EXPECT_EQ(Texts("Kunde", "Ort"), std::multiset<std::string>{""});
}

// Checks the verdict texts. Code 2 is retyped and a new row is cancelled. After the restart
// exactly two texts remain: the untouched "in Ordnung" and the retyped "Ausschuss".
TEST_F(MasterDataEditors, VerdictTextsHaveNoDeleteAndAreStoredWhenTheEditorCloses) {
    app::TFormUrteil editor(app::State());
    ShowActive(editor);
    EXPECT_EQ(editor.windowTitle(), "Urteilstexte");
    EXPECT_FALSE(editor.DBNavigator1->Button(ui::nbDelete).isVisibleTo(editor.DBNavigator1));
    EXPECT_FALSE(editor.DBGrid1->ReadOnly());
    // Only the first grid column is read only, while the grid as a whole stays editable.
    EXPECT_TRUE(editor.DBGrid1->Columns()[0].ReadOnly()) << "the code";
    ASSERT_TRUE(T("UrteilTxt").Locate("Code", rtl::Variant(2), 0));
    Retype(*editor.DBEdit1, "Ausschuss");
    editor.DBNavigator1->BtnClick(ui::nbInsert);
    TypeText(*editor.DBEdit1, "Nacharbeit");
    editor.DBNavigator1->BtnClick(ui::nbCancel);
    editor.accept();
    Reopen();
    EXPECT_EQ(Texts("UrteilTxt", "Text"), (std::multiset<std::string>{"in Ordnung", "Ausschuss"}));
}

// Checks the X units. There is no navigator here, so only the current row's text can change. An
// unchanged record count shows that no row was added.
TEST_F(MasterDataEditors, XUnitsChangeOnlyTheCurrentRowsText) {
    app::TGetXUnit editor(app::State());
    ShowActive(editor);
    EXPECT_EQ(editor.windowTitle(), "X-Einheiten");
    EXPECT_EQ(editor.Label1->text(), "Einheit");
    EXPECT_FALSE(editor.DBNavigator1->isVisible()) << "no rows are added or deleted";
    const int rows = T("ScaleX").RecordCount();
    Retype(*editor.DBEdit1, "Millimeter");
    // Focus leaves the edit before accept, so the typed text has left the edit before the window
    // closes.
    editor.DBEdit1->clearFocus();
    editor.accept();
    EXPECT_EQ(T("ScaleX").RecordCount(), rows);
    EXPECT_EQ(T("ScaleX").FieldByName("ScaleXTxt")->AsString(), "Millimeter");
}

// Checks the field captions. Button1 applies the captions at once: both tables' display labels
// change, each list's reshow hook runs once, and the editor stays open. Accept then stores the
// TEXTE row for the next start.
TEST_F(MasterDataEditors, FieldCaptionsAreAppliedAtOnce) {
    int sample_lists = 0;
    int series_lists = 0;
    // Counters stand in for the sample and series lists, so the test can count how often each one
    // is reshown.
    views_.ReshowSampleList = [&] { ++sample_lists; };
    views_.ReshowSeriesList = [&] { ++series_lists; };
    app::TFTexte editor(app::State());
    ShowActive(editor);
    EXPECT_EQ(editor.windowTitle(), "Beschriftung der Felder");
    EXPECT_EQ(editor.Label1->text(), "Messreihen und Probenfelder");
    EXPECT_EQ(editor.LabelUse->text(), "verwenden");
    EXPECT_TRUE(editor.Edit("Feld4")->isVisible());
    EXPECT_FALSE(editor.Edit("Feld9")->isVisible());
    EXPECT_FALSE(editor.Box("F9CB")->isVisible());
    EXPECT_EQ(editor.Edit("Feld4")->text(), "Skala");

    Retype(*editor.Edit("Feld4"), QString::fromUtf8("Prüfskala"));
    QTest::mouseClick(editor.Box("F8CB"), Qt::LeftButton);
    QTest::mouseClick(editor.Button1, Qt::LeftButton);
    EXPECT_EQ(Utf8(dm_->Field("skalen", "LookupSkala").DisplayLabel()), "Prüfskala");
    EXPECT_EQ(Utf8(dm_->Field("SKALLIST", "Skalatext").DisplayLabel()), "Prüfskala");
    EXPECT_EQ(sample_lists, 1);
    EXPECT_EQ(series_lists, 1);
    EXPECT_TRUE(editor.isVisible()) << "the editor goes on";
    // Changed after applying, so this value is stored only by the accept below.
    Retype(*editor.Edit("T1"), "Los");
    editor.accept();

    Reopen();
    // The values are read from the first TEXTE row, which is the row the editor edited.
    ASSERT_EQ(T("TEXTE").RecNo(), 1) << "the German row";
    EXPECT_EQ(Utf8(T("TEXTE").FieldByName("Feld4")->AsString()), "Prüfskala");
    EXPECT_EQ(T("TEXTE").FieldByName("T1")->AsString(), "Los");
    EXPECT_TRUE(T("TEXTE").FieldByName("F8CB")->AsBoolean());
}

// Checks the screw copy. A row is appended with a name, diameter, pitch and T3. The copy leaves
// the name empty and carries over the other three values.
TEST_F(MasterDataEditors, TheScrewCopyTakesEveryFieldFromTheThirdOn) {
    db::TDataSet& screws = T("RMX");
    screws.Append();
    screws.FieldByName("Bezeichnung")->SetAsString("M8");
    screws.FieldByName("ADurchmess")->SetAsFloat(8);
    screws.FieldByName("Steigung")->SetAsFloat(1.25);
    screws.FieldByName("T3")->SetAsString("verzinkt");
    screws.Post();
    app::TFSchrauben editor(app::State());
    // Called directly, without showing the window. The test posts the copy itself before it counts
    // the rows.
    editor.NeuCopyClick();
    screws.Post();
    ASSERT_EQ(screws.RecordCount(), 2);
    EXPECT_TRUE(screws.FieldByName("Bezeichnung")->IsNull());
    EXPECT_EQ(screws.FieldByName("ADurchmess")->AsFloat(), 8);
    EXPECT_EQ(screws.FieldByName("Steigung")->AsFloat(), 1.25);
    EXPECT_EQ(screws.FieldByName("T3")->AsString(), "verzinkt");
}

}  // namespace
