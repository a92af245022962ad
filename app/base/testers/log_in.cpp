/*
 * Moves between the station row in SetUpSt and the tester table. It positions the tester cursor on
 * the stored active code, records a clicked tester, and on OK stores the current tester's code,
 * name and level, then posts.
 */
#include "app/base/testers/log_in.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/variant.h"

namespace app {

namespace {

std::int32_t CurrentCode(db::TDataSet& testers) {
    // Code 0 stands for "no tester" when the table has no rows.
    return testers.IsEmpty() ? 0 : testers.FieldByName("Code")->AsInteger();
}

}  // namespace

void LocateActiveTester(db::TDataSet& setup, db::TDataSet& testers) {
    const db::TField* code = setup.FieldByName("ActiveUserCode");
    // A null stored code leaves the cursor where it already is.
    if (code->IsNull()) return;
    testers.Locate("Code", rtl::Variant(code->AsInteger()), 0);
}

void PickTester(db::TDataSet& setup, db::TDataSet& testers) {
    // SetUpSt is left in edit state without Post, so nothing is stored until ApplyLogIn posts it.
    setup.Edit();
    setup.FieldByName("ActiveUserCode")->SetAsInteger(CurrentCode(testers));
}

std::string ApplyLogIn(db::TDataSet& setup, db::TDataSet& testers) {
    // SetUpSt's lookup of the name, asked now: the lookup field keeps the
    // name it found when the row was read, also of a tester deleted since.
    const db::TField* active = setup.FieldByName("ActiveUserCode");
    // The name is looked up before any field is changed, so it belongs to the code stored before
    // this log-in, not to the tester chosen now.
    const rtl::Variant found =
        active->IsNull() ? rtl::Variant::Null()
                         : testers.Lookup("Code", rtl::Variant(active->AsInteger()), "Pruefer");
    const std::string name = found.IsNullOrEmpty() ? std::string() : found.AsString();
    // Taken before Edit, and used to write 0, empty and 0 instead of reading fields of an empty
    // table.
    const bool none = testers.IsEmpty();
    setup.Edit();
    setup.FieldByName("ActiveUserCode")->SetAsInteger(CurrentCode(testers));
    setup.FieldByName("ActiveUserName")
        ->SetAsString(none ? std::string() : testers.FieldByName("Pruefer")->AsString());
    setup.FieldByName("ActiveLevel")
        ->SetAsInteger(none ? 0 : testers.FieldByName("Level")->AsInteger());
    setup.Post();
    return name;
}

}  // namespace app
