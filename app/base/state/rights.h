#pragma once
// The rights of the logged-in tester, asked by number (1 to 12) before the
// commands that need them. The station grants every right without a
// message; every command still asks, so that real checks can be switched on
// here in one place.

namespace app {

// The rights by number: right n is the n-th right flag of a tester's row in
// PRUEFER (the field named beside it).
namespace rights {
inline constexpr int kMeasure = 1;         // YNMessen: START
inline constexpr int kPrint = 2;           // YNDrucken
inline constexpr int kNewSample = 3;       // YNNeueProbe
inline constexpr int kChangeTestPlan = 4;  // YNPruefplanChange: open the plan editor
inline constexpr int kNewTestPlan = 5;     // YNNeuerPruefplan
inline constexpr int kManageTesters = 6;   // YNBenutzerverwaltung
inline constexpr int kDeleteSeries = 7;    // YNMessreiheDel
inline constexpr int kEditReadings = 8;    // YNMesswerteBearbeiten
inline constexpr int kDeleteSamples = 9;   // YNProbennummerDel: samples, all data, plans
inline constexpr int kAuditView = 10;      // YNAuditansicht
inline constexpr int kExportData = 11;     // YNDatenExport: text, workbook and picture exports
inline constexpr int kMarkAsDeleted = 12;  // YNMarkAsDel
}  // namespace rights

// True when the tester may use the command guarded by right.
bool CheckRight(int right);

}  // namespace app
