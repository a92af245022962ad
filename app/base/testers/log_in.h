#pragma once
// What the log-in does to the station table SetUpSt and the tester table
// PRUEFER, apart from its window. SetUpSt's lookup LookupPruefer names the
// tester whose Code is SetUpSt.ActiveUserCode.

#include <string>

namespace db {
class TDataSet;
}

namespace app {

// The name PrueferName takes when the log-in is left by its exit button.
inline constexpr const char* kQuitLogIn = "99999";

// Makes the current tester row the last active tester, so that the log-in
// opens on it: PRUEFER located on SetUpSt.ActiveUserCode (the first row
// stays current when there is none).
void LocateActiveTester(db::TDataSet& setup, db::TDataSet& testers);

// A click on a tester: SetUpSt in edit state with ActiveUserCode := the
// current tester's Code.
void PickTester(db::TDataSet& setup, db::TDataSet& testers);

// OK: answers the name of ActiveUserCode as the lookup finds it at this
// moment (empty when no tester has that code), then stores the current
// tester as the active one (ActiveUserCode, ActiveUserName, ActiveLevel; 0,
// empty and 0 without testers) and posts SetUpSt, so the choice survives
// the program's end.
std::string ApplyLogIn(db::TDataSet& setup, db::TDataSet& testers);

}  // namespace app
