#pragma once
// The reading buffers of the state (CopyLaufendeNr, CopyTiefe, CopyHaerte,
// CopyTiefe2, CopyHaerte2 with CopyCount) filled from the rows of one
// series, cleared, and turned into the points of a tolerance limit curve.
//
// The buffers have slots 1 .. kCopySlots (10001) and a 16-bit count. A fill
// stops at the last slot: the rows of a longer series after the 10001st are
// not read, so nothing is ever written past the buffers and the count never
// wraps.

#include <string_view>

namespace db {
class TDataSet;
}

namespace app {

struct AppState;

// Every slot of the five buffers 0; the count stays, so a paste after a
// clear still knows how many slots the last copy filled.
void ClearForCopy(AppState& state);

// The main window's copy commands (TFormStart::Button1KopierenClick from
// werte, KopierenWerteStat from WerteStat): the buffers cleared, the source refreshed, and its
// rows from the first on copied into slots 1, 2, ... (an empty or missing
// field gives 0); CopyCount := the number of rows copied. The source's
// display controls stay on, so a grid bound to it follows the rows.
void CopyRowsToBuffers(db::TDataSet& source, AppState& state);

// CopyHaerte filled with the named field of werte
// (kind 1) or WerteStat (kind 2, its display controls off meanwhile); any
// other kind leaves the buffers cleared and CopyCount 0.
void ReadFieldVar(int kind, std::string_view field_name, db::TDataSet& werte,
                  db::TDataSet& werte_stat, AppState& state);

// v cut towards zero to four decimals.
double TruncateTo4Decimals(double v);

// Shows CopyCount in a message box, then appends one point of
// the current limit curve per filled slot to tol_werte (Y +- 1 around the
// reading, X the reading's X, LNr its running number). Appending the next
// point stores the one before; the last stays for the caller to post.
void EinfugenGrenzKurven(db::TDataSet& tol_werte, const AppState& state);

}  // namespace app
