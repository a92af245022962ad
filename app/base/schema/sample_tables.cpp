// Samples, series and readings: the tables that grow with every test.

#include "app/base/schema/table_groups.h"

namespace app::schema {
namespace {

using enum FieldType;

// One field, lookup or index per line, in the order of the table.
// clang-format off
constexpr Field kSkalenFields[] = {
    {"MainID", AutoInc},
    {"SkalaID", String, 50},
    {"Bezeichnung", String, 20},
    {"ChargenNr", String, 20},
    {"TeileNr", String, 20},
    {"GeraetCode", Int16},
    {"SkalaCode", Int16},
    {"Datum", Date},
    {"Bemerk", String, 80},
    {"Horizontal", Float},
    {"Vertikal", Float},
    {"I1", Float},
    {"I2", Float},
    {"PrueferCode", Int16},
    {"UtolA", Float},
    {"UtolB", Float},
    {"OtolA", Float},
    {"OtolB", Float},
    {"Sollwert", Float},
    {"KundeCode", Int16},
    {"Werkstoff", String, 20},
    {"Abteilung", String, 20},
    {"Lieferant", String, 20},
    {"Lieferschein", String, 20},
    {"Behandlung", String, 20},
    {"Zeit", Time},
    {"Komentar", Memo},
    {"Beurteilung", String, 6},
    {"MessArtCode", Int16},
    {"Weg63", Float},
    {"Kraft63", Float},
    {"Anzahl", Int16},
    {"MittelKraft", Float},
    {"M", Float},
    {"B", Float},
};
// Each lookup names its field, type and size, then the table it reads, the result field there,
// that table's key field, and the key field in skalen. For example, LookupGeraet shows
// GERLIST.Geraettext from the GERLIST row whose Code equals this row's GeraetCode. A trailing true
// sets Hidden. "Kunde" on LookKunde is a fixed Label. LookBezeichnung keys on Sollwert, a Float
// field, against the code of table Bezeichnung.
constexpr Lookup kSkalenLookups[] = {
    {"LookupGeraet", String, 20, "GERLIST", "Geraettext", "Code", "GeraetCode", {}, true},
    {"LookKunde", String, 30, "Kunde", "Firma", "Code", "KundeCode", "Kunde"},
    {"LookupSkala", String, 20, "SKALLIST", "Skalatext", "Code", "SkalaCode"},
    {"LookUrteil", String, 20, "UrteilTxt", "Text", "Code", "Beurteilung"},
    {"LookupPruefer", String, 20, "PRUEFER", "Pruefer", "Code", "PrueferCode"},
    {"LookMessArt", String, 40, "MessArt", "Bezeichnung", "Code", "MessArtCode", {}, true},
    {"LookBezeichnung", String, 20, "Bezeichnung", "name", "code", "Sollwert"},
};
// Most secondary indexes put a search field first and SkalaID second, so rows with the same value
// come out sorted by SkalaID. Datup is the only descending index here, giving the newest date
// first. ISkalaID is the index skalen opens on in kTables; within equal SkalaIDs it orders rows by
// MainID.
constexpr Index kSkalenIndexes[] = {
    {"idxPrimaryKey", "MainID", kPrimary},
    {"ILieferschein", "Lieferschein;SkalaID"},
    {"ILieferant", "Lieferant;SkalaID"},
    {"IAbteilung", "Abteilung;SkalaID"},
    {"IChargen", "ChargenNr;SkalaID"},
    {"IPruefer", "PrueferCode;SkalaID"},
    {"IKunde", "KundeCode;SkalaID"},
    {"Skala", "SkalaCode;SkalaID"},
    {"Datup", "Datum;SkalaID", kDescending},
    {"ISkalaID", "SkalaID;MainID"},
};

// A StatMat row is one series of a sample. Its MainID is the value the master link in kTables
// matches against skalen.MainID. Its Lnr is what the readings tables match through LnrStatMat.
// Lnr, LnrMessung and UrteilCode are the fields CollectMeasurement and MeasurementFailed read from
// a series dataset. The fourth member is the DisplayFormat, which only numeric fields take (see
// AddPersistentFields). CPK shows three decimals and the other formatted values two.
constexpr Field kStatMatFields[] = {
    {"Lnr", AutoInc},
    {"MainID", Float},
    {"MessungNr", Int16},
    {"LnrMessung", Int16},
    {"Anzahl", Float},
    {"Min", Float, 0, "0.00"},
    {"Max", Float, 0, "0.00"},
    {"Mittelwert", Float, 0, "0.00"},
    {"Bemerkung", Memo},
    {"StAbweichung", Float, 0, "0.00"},
    {"Varianz", Float, 0, "0.00"},
    {"VarKoef", Float, 0, "0.00"},
    {"MaxP", Float, 0, "0.00"},
    {"ZCalMin", Float, 0, "0.00"},
    {"ZCalMax", Float, 0, "0.00"},
    {"CPK", Float, 0, "0.000"},
    {"Range", Float, 0, "0.00"},
    {"Reserve", Float},
    {"Bruchwahrscheinlichkeit", Float},
    {"Reserve1", String, 20},
    {"Reserve2", String, 20},
    {"Datum", Date},
    {"Zeit", Time},
    {"IDNummer", String, 30},
    {"PrueferCode", Int16},
    {"Horizontal", Float},
    {"Vertikal", Float},
    {"UrteilCode", Int16},
    {"Ein", Float, 0, "0.00"},
    {"Aus", Float, 0, "0.00"},
    {"Einx", Float, 0, "0.00"},
    {"Ausx", Float, 0, "0.00"},
    {"UrteilCode2", Int16},
    {"UrteilCode3", Int16},
    {"Min2", Float, 0, "0.00"},
    {"Max2", Float, 0, "0.00"},
    {"Mid2", Float, 0, "0.00"},
    {"UrteilCode1", Int16},
    {"Bild", Graphic},
    {"StepCode", Int16},
};
// Operator name from PRUEFER by PrueferCode, and verdict text from UrteilTxt by UrteilCode.
// UrteilCode1 to UrteilCode3 get no text of their own.
constexpr Lookup kStatMatLookups[] = {
    {"LookupPruefer", String, 20, "PRUEFER", "Pruefer", "Code", "PrueferCode"},
    {"LookUrteil", String, 20, "UrteilTxt", "Text", "Code", "UrteilCode"},
};
// iKraftMax orders a sample's series by Max, with Lnr breaking ties. IMainID supplies the
// MainID;Lnr order that StatMat is opened with through IndexFieldNames in kTables.
constexpr Index kStatMatIndexes[] = {
    {"idxPrimaryKey", "Lnr", kPrimary},
    {"iKraftMax", "MainID;Max;Lnr"},
    {"IMainID", "MainID;Lnr"},
};

// StatAll keeps per-series statistics like StatMat, plus SkalaID and the values CM, Gut and
// Schlecht. In kTables it follows skalen by MainID, has no lookups and no named data source, and
// has no primary index.
constexpr Field kStatAllFields[] = {
    {"Lnr", AutoInc},
    {"MainID", Float},
    {"SkalaID", String, 20},
    {"MessungNr", Int16},
    {"LnrMessung", Int16},
    {"Anzahl", Float},
    {"Min", Float},
    {"Max", Float},
    {"Mittelwert", Float},
    {"StAbweichung", Float, 0, "0.00"},
    {"Varianz", Float, 0, "0.00"},
    {"VarKoef", Float, 0, "0.00"},
    {"MaxP", Float, 0, "0.00"},
    {"ZCalMin", Float, 0, "0.00"},
    {"ZCalMax", Float, 0, "0.00"},
    {"CPK", Float, 0, "0.00"},
    {"Range", Float, 0, "0.00"},
    {"Reserve", Float},
    {"Bruchwahrscheinlichkeit", Float, 0, "0.00"},
    {"Reserve1", String, 20},
    {"Reserve2", String, 20},
    {"Datum", Date},
    {"Zeit", Time},
    {"IDNummer", String, 30},
    {"Bemerkung", String, 80},
    {"PrueferCode", Int16},
    {"Horizontal", Float},
    {"Vertikal", Float},
    {"UrteilCode", Int16},
    {"CM", Float, 0, "0.00"},
    {"Gut", Float, 0, "0.00"},
    {"Schlecht", Float, 0, "0.00"},
};
// StatAll opens with IndexFieldNames "MainID", and this is the only index that has MainID as its
// leading field.
constexpr Index kStatAllIndexes[] = {
    {"IMainID", "MainID;Lnr"},  // added: no other index serves the table's order
};

// Each werte row is one reading. MainID and LnrStatMat pick its StatMat series (that row's MainID
// and Lnr), and LaufendeNr numbers the readings within the series. None of these fields has a
// display format.
constexpr Field kWerteFields[] = {
    {"Nummer", AutoInc},
    {"Tiefe", Float},
    {"Haerte", Float},
    {"Tiefe2", Float},
    {"Haerte2", Float},
    {"MainID", Float},
    {"LnrStatMat", Float},
    {"LaufendeNr", Int16},
};
// kPrimary | kUnique becomes both ixPrimary and ixUnique in DataSetIndexOptions. The first two
// fields of IMainIDLnrStatMat match the master fields MainID;Lnr from StatMat, and LaufendeNr then
// orders the readings of one series.
constexpr Index kWerteIndexes[] = {
    {"idxPrimaryKey", "Nummer", kPrimary | kUnique},
    {"IMainIDLnrStatMat", "MainID;LnrStatMat;LaufendeNr"},
};

// WerteStat keeps the same keys as werte, plus date, time, operator, remark and verdict for each
// reading, with two-decimal display. Unit fills the Field members by position: empty DisplayFormat
// and Label, Hidden false and Centered true, so its column is centred.
constexpr Field kWerteStatFields[] = {
    {"Nummer", AutoInc},
    {"MainID", Float},
    {"LnrStatMat", Float},
    {"LaufendeNr", Int16},
    {"Tiefe", Float, 0, "0.00"},
    {"Haerte", Float, 0, "0.00"},
    {"Tiefe2", Float, 0, "0.00"},
    {"Haerte2", Float, 0, "0.00"},
    {"Datum", Date},
    {"Zeit", Time},
    {"OperatorCode", Int16},
    {"Bemerk", String, 100},
    {"Urteil", String, 20},
    {"UrteilCode", Int16},
    {"Unit", String, 20, {}, {}, false, true},
};
// Here the operator lookup keys on OperatorCode rather than PrueferCode.
constexpr Lookup kWerteStatLookups[] = {
    {"LookupPruefer", String, 20, "PRUEFER", "Pruefer", "Code", "OperatorCode"},
    {"LookUrteil", String, 20, "UrteilTxt", "Text", "Code", "UrteilCode"},
};
// WerteStat opens on IMainIDLnrStatMat by name. IAllStatMat has the same two leading fields
// without LaufendeNr.
constexpr Index kWerteStatIndexes[] = {
    {"idxPrimaryKey", "Nummer", kPrimary},
    {"IMainIDLnrStatMat", "MainID;LnrStatMat;LaufendeNr"},
    {"IAllStatMat", "MainID;LnrStatMat"},
};

// werteSt keeps one Haerte value per reading and has no display formats.
constexpr Field kWerteStFields[] = {
    {"Nummer", AutoInc},
    {"MainID", Float},
    {"LnrStatMat", Float},
    {"LaufendeNr", Int16},
    {"Haerte", Float},
    {"Datum", Date},
    {"Zeit", Time},
    {"OperatorCode", Int16},
    {"Bemerk", String, 100},
};
// In kTables, werteSt names StatMat as its master but gives no master fields, which filters
// nothing. With neither an index name nor index fields it opens in natural order.
constexpr Index kWerteStIndexes[] = {
    {"idxPrimaryKey", "Nummer", kPrimary},
};

// werte2 has the keys of werte plus MessungNr.
constexpr Field kWerte2Fields[] = {
    {"Nummer", AutoInc},
    {"MainID", Float},
    {"LnrStatMat", Float},
    {"Tiefe", Float},
    {"Haerte", Float},
    {"LaufendeNr", Int16},
    {"MessungNr", Int16},
};
// Same layout as the werte indexes, so werte2 follows StatMat on MainID;Lnr in the same way.
constexpr Index kWerte2Indexes[] = {
    {"idxPrimaryKey", "Nummer", kPrimary | kUnique},
    {"IMainIDLnrStatMat", "MainID;LnrStatMat;LaufendeNr"},
};

// Balken rows belong to a sample through MainID and follow skalen on that field.
constexpr Field kBalkenFields[] = {
    {"Nummer", AutoInc},
    {"MainID", Float},
    {"SkalaID", String, 20},
    {"Klasse", Float},
    {"XText", Float},
    {"Normal", Float},
};
// INummer orders a sample's rows by Nummer, the AutoInc key the engine assigns on insert, which
// gives insertion order.
constexpr Index kBalkenIndexes[] = {
    {"idxPrimaryKey", "Nummer", kPrimary | kUnique},
    {"INummer", "MainID;Nummer"},
};

// Message has no master. From and To are stored text, while codeFrom and codeTo are the codes its
// lookups resolve.
constexpr Field kMessageFields[] = {
    {"Nummer", AutoInc},
    {"Text", String, 30},
    {"From", String, 30},
    {"To", String, 30},
    {"Date", Date},
    {"Message", Memo},
    {"Time", Time},
    {"message2", Memo},
    {"Check", Bool},
    {"codeFrom", Int16},
    {"codeTo", Int16},
};
// Both lookups read PRUEFER.Pruefer: one is keyed on codeFrom, the other on codeTo.
constexpr Lookup kMessageLookups[] = {
    {"LookFrom", String, 20, "PRUEFER", "Pruefer", "Code", "codeFrom"},
    {"LookTo", String, 20, "PRUEFER", "Pruefer", "Code", "codeTo"},
};
// Orders by Date, then Time within a date. Message opens on this index by name in kTables.
constexpr Index kMessageIndexes[] = {
    {"IDate", "Date;Time"},  // added: no other index serves the table's order
};

// clang-format on

}  // namespace

// The array is a function-local static, so the returned span stays valid for the rest of the
// program. All nine tables name database "a5", the UserData entry in kDatabases. Only skalen,
// StatMat and werte are opened exclusive. The current-index column is used ahead of the order
// column, as ConfigureTable applies them.
std::span<const Table> SampleTables() {
    // clang-format off
    // name, component, database, fields, lookups, indexes, current index,
    // order (index fields), master, master fields, data source, exclusive,
    // filtered
    static constexpr Table kTables[] = {
        {"skalen", "Table1", "a5", kSkalenFields, kSkalenLookups, kSkalenIndexes, "ISkalaID", {}, {}, {}, "DataSource1", true, false},
        {"StatMat", "TStatMat", "a5", kStatMatFields, kStatMatLookups, kStatMatIndexes, {}, "MainID;Lnr", "skalen", "MainID", "DataSource7", true, false},
        {"StatAll", "TStatAll", "a5", kStatAllFields, {}, kStatAllIndexes, {}, "MainID", "skalen", "MainID", {}, false, false},
        {"werte", "Table2", "a5", kWerteFields, {}, kWerteIndexes, {}, "MainID;LnrStatMat", "StatMat", "MainID;Lnr", "DataSource2", true, false},
        {"WerteStat", "TWerteStat", "a5", kWerteStatFields, kWerteStatLookups, kWerteStatIndexes, "IMainIDLnrStatMat", {}, "StatMat", "MainID;Lnr", "DSTWerteStat", false, false},
        {"werteSt", "TWerteSt", "a5", kWerteStFields, {}, kWerteStIndexes, {}, {}, "StatMat", {}, {}, false, false},
        {"werte2", "TabWerte2", "a5", kWerte2Fields, {}, kWerte2Indexes, {}, "MainID;LnrStatMat", "StatMat", "MainID;Lnr", {}, false, false},
        {"Balken", "TabBalken", "a5", kBalkenFields, {}, kBalkenIndexes, {}, "MainID", "skalen", "MainID", {}, false, false},
        {"Message", "TMessage", "a5", kMessageFields, kMessageLookups, kMessageIndexes, "IDate", {}, {}, {}, {}, false, false},
    };
    // clang-format on
    return kTables;
}

}  // namespace app::schema
