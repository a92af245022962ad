// Master data of the user data file (testers, customers, captions, scales,
// verdict texts, designations, strength and screw tables, sensors) and the
// station tables of the system files (settings, ports, motors, devices, units,
// channels, sequence modes, zoom factors, the text dictionary).

#include "app/base/schema/table_groups.h"

namespace app::schema {
namespace {

using enum FieldType;

// One field, lookup or index per line, in the order of the table.
// clang-format off
constexpr Field kPRUEFERFields[] = {
    {"Code", AutoInc},
    {"Pruefer", String, 20},
    {"Level", Int16},
    // Stored with the tester, set by nothing; never shown or logged.
    {"Passwort", String, 20, {}, {}, true},
    {"YNMessen", Bool},
    {"YNDrucken", Bool},
    {"YNNeueProbe", Bool},
    {"YNPruefplanChange", Bool},
    {"YNNeuerPruefplan", Bool},
    {"YNBenutzerverwaltung", Bool},
    {"YNMessreiheDel", Bool},
    {"YNMesswerteBearbeiten", Bool},
    {"YNProbennummerDel", Bool},
    {"YNAuditansicht", Bool},
    {"YNDatenExport", Bool},
    {"YNMarkAsDel", Bool},
    {"YNActiv", Bool},
    {"Bemerk", String, 20},
};
// Each secondary index ends in Code, so rows with equal names keep a fixed order; IPruefer is the
// current index, giving tester-name order.
constexpr Index kPRUEFERIndexes[] = {
    {"idxPrimaryKey", "Code", kPrimary | kUnique},
    {"IPruefer", "Pruefer;Code"},
};

// Customers: an autoincrement Code and four 30-character address lines.
constexpr Field kKundeFields[] = {
    {"Code", AutoInc},
    {"Firma", String, 30},
    {"Textzeile", String, 30},
    {"Strasse", String, 30},
    {"Ort", String, 30},
};
// IFirma orders by company name, with ties ordered by Code.
constexpr Index kKundeIndexes[] = {
    {"idxPrimaryKey", "Code", kPrimary | kUnique},
    {"IFirma", "Firma;Code"},
};

// TEXTE has no key field and no index. The field order here fixes the positions of the flags F5CB
// to F10CB, between Feld15 and Feld16.
constexpr Field kTEXTEFields[] = {
    {"Feld1", String, 20},
    {"Feld2", String, 20},
    {"Feld3", String, 20},
    {"Feld4", String, 20},
    {"Feld5", String, 20},
    {"Feld6", String, 20},
    {"Feld7", String, 20},
    {"Feld8", String, 20},
    {"Feld9", String, 20},
    {"Feld10", String, 20},
    {"Feld11", String, 20},
    {"Feld12", String, 20},
    {"Feld13", String, 20},
    {"Feld14", String, 20},
    {"Feld15", String, 20},
    {"F5CB", Bool},
    {"F6CB", Bool},
    {"F7CB", Bool},
    {"F8CB", Bool},
    {"F9CB", Bool},
    {"F10CB", Bool},
    {"Feld16", String, 20},
    {"Feld17", String, 20},
    {"Feld18", String, 20},
    {"Feld19", String, 20},
    {"Feld20", String, 20},
    {"T1", String, 20},
    {"T2", String, 20},
    {"T3", String, 20},
    {"T4", String, 20},
    {"T5", String, 20},
    {"T6", String, 20},
    {"T7", String, 20},
    {"T8", String, 20},
    {"T9", String, 20},
    {"T10", String, 20},
};

// Scale texts, each with an autoincrement code.
constexpr Field kSKALLISTFields[] = {
    {"Code", AutoInc},
    {"Skalatext", String, 20},
};
// skattxt, the current index, orders by Skalatext and then Code.
constexpr Index kSKALLISTIndexes[] = {
    {"idxPrimaryKey", "Code", kPrimary | kUnique},
    {"skattxt", "Skalatext;Code"},
};

// Verdict texts; the table is opened without a current index.
constexpr Field kUrteilTxtFields[] = {
    {"Code", AutoInc},
    {"Text", String, 20},
};
// IUrteilText orders by Text and then Code.
constexpr Index kUrteilTxtIndexes[] = {
    {"idxPrimaryKey", "Code", kPrimary | kUnique},
    {"IUrteilText", "Text;Code"},
};

// The designation field is the lower-case name.
constexpr Field kBezeichnungFields[] = {
    {"Code", AutoInc},
    {"name", String, 20},
};
// ICode is primary without kUnique, and IName has no Code tie-breaker, unlike IPruefer or IFirma.
constexpr Index kBezeichnungIndexes[] = {
    // The data module creates the table with these two when a data file lacks it.
    {"ICode", "Code", kPrimary},
    {"IName", "name"},
};

// Sixteen floats, N1 to N16, with no key and no index.
constexpr Field kA1Fields[] = {
    {"N1", Float},
    {"N2", Float},
    {"N3", Float},
    {"N4", Float},
    {"N5", Float},
    {"N6", Float},
    {"N7", Float},
    {"N8", Float},
    {"N9", Float},
    {"N10", Float},
    {"N11", Float},
    {"N12", Float},
    {"N13", Float},
    {"N14", Float},
    {"N15", Float},
    {"N16", Float},
};

// Strength classes: a description, a strength value, a remark and one number, N1.
constexpr Field kRFSFields[] = {
    {"Code", AutoInc},
    {"Beschreibung", String, 20},
    {"Festigkeit", Float},
    {"Bem", String, 30},
    {"N1", Float},
};
// In spite of its name, IBeschreibung orders by Festigkeit and then Code, so the current order is
// by strength value.
constexpr Index kRFSIndexes[] = {
    {"idxPrimaryKey", "Code", kPrimary | kUnique},
    {"IBeschreibung", "Festigkeit;Code"},
};

// Screw data. Several Float fields carry a fourth value, "0.00" or "0.000", after the size 0 that
// Float fields take. FestigkeitCode is a 16-bit integer.
constexpr Field kRMXFields[] = {
    {"Code", AutoInc},
    {"Bezeichnung", String, 20},
    {"ADurchmess", Float, 0, "0.00"},
    {"FDurchmess", Float, 0, "0.000"},
    {"KDurchmess", Float, 0, "0.000"},
    {"Steigung", Float, 0, "0.00"},
    {"FWinkel", Float, 0, "0.00"},
    {"InnAuflage", Float, 0, "0.00"},
    {"AussAuflage", Float, 0, "0.00"},
    {"FestigkeitCode", Int16},
    {"BemSchraube", String, 30},
    {"BemMutter", String, 30},
    {"P1", Float, 0, "0.00"},
    {"P2", Float, 0, "0.00"},
    {"P3", Float, 0, "0.00"},
    {"P4", Float, 0, "0.00"},
    {"T1", String, 30},
    {"T2", String, 30},
    {"T3", String, 30},
};
// IBezeichnung orders by Bezeichnung and then Code.
constexpr Index kRMXIndexes[] = {
    {"idxPrimaryKey", "Code", kPrimary | kUnique},
    {"IBezeichnung", "Bezeichnung;Code"},
};

// The field "Max. Wert" has a period and a blank in its name, so it must be addressed by exactly
// that text.
constexpr Field kSensorFields[] = {
    {"Code", AutoInc},
    {"Sensorname", String, 30},
    {"Kanal", Int16},
    {"Max. Wert", Float},
    {"Kalibrierwert", Float},
    {"ResN", Float},
    {"ResS", Int16},
    {"ResA", String, 30},
};
// The primary index lacks kUnique; ISensorname is the current index.
constexpr Index kSensorIndexes[] = {
    {"idxPrimaryKey", "Code", kPrimary},
    {"ISensorname", "Sensorname;Code"},
};

// Settings of the station. Devices, ports, baud rates and scales appear twice, the second set with
// the suffix 2. Beside them are firm and report texts, sensor values, the factors K1 to K5 and the
// logged-in user.
constexpr Field kSetUpStFields[] = {
    {"CodeGeraet", Int16},
    {"CodeGeraet2", Int16},
    {"CodeCOM", Int16},
    {"CodeCOM2", Int16},
    {"CodeBaud", Int16},
    {"CodeBaud2", Int16},
    {"CodeSkala", Int16},
    {"CodeSkala2", Int16},
    {"MotorCom", Int16},
    {"MotorTyp", Int16},
    {"Korrekturfaktor", Float},
    // Neither read nor written by the program; kept so that the fields after
    // it stay at their positions.
    {"SpareText", String, 4},
    {"AutomaticRun", String, 4},
    {"HelpMessageJN", String, 4},
    {"Firma1", String, 30},
    {"Firma2", String, 30},
    {"Strasse", String, 30},
    {"Stadt", String, 30},
    {"Messgeraet", String, 30},
    {"Reserve", String, 30},
    {"MaxKraft", Float},
    {"Scale", String, 10},
    {"MessprotokollTitel", String, 40},
    {"MessprotokollTitel2", String, 40},
    {"Programm", Int16},
    {"SensorKanal1", Int16},
    {"SensorKanal2", Int16},
    {"SensorMaxWert1", Float},
    {"SensorMaxWert2", Float},
    {"SensorKalibrierwert1", Float},
    {"SensorKalibrierwert2", Float},
    {"K1", Float},
    {"K2", Float},
    {"K3", Float},
    {"K4", Float},
    {"K5", Float},
    {"ActiveUserCode", Int16},
    {"ActiveUserName", String, 20},
    {"ActiveLevel", Int16},
    {"Ger1CodeShow", Int16},
    {"Ger2CodeShow", Int16},
};
// Each lookup shows a field of another table for a key field of this row. For example, LookGeraet
// shows GERLIST.Geraettext of the row whose autocode equals Ger1CodeShow. LookMotorTyp takes its
// key from K1, and LookupPruefer shows PRUEFER.Pruefer for ActiveUserCode.
constexpr Lookup kSetUpStLookups[] = {
    {"LookGeraet", String, 20, "GERLIST", "Geraettext", "autocode", "Ger1CodeShow"},
    {"LookBoud", String, 20, "BaudTxt", "Baud", "Code", "CodeBaud"},
    {"LooCom", String, 20, "ComTxt", "Schnittstelle am PC", "Code", "CodeCOM"},
    {"LookBaud2", String, 20, "BaudTxt", "Baud", "Code", "CodeBaud2"},
    {"LooGer2", String, 20, "GERLIST", "Geraettext", "autocode", "Ger2CodeShow"},
    {"LookCom2", String, 20, "ComTxt", "Schnittstelle am PC", "Code", "CodeCOM2"},
    {"LookMotorTyp", String, 20, "MOTLIST", "Geraettext", "Code", "K1"},
    {"LookMotorCom", String, 20, "ComTxt", "Schnittstelle am PC", "Code", "MotorCom"},
    {"ScaleLookUp", String, 20, "ScaleY", "ScaleYTxt", "Code", "Scale"},
    {"LookupPruefer", String, 20, "PRUEFER", "Pruefer", "Code", "ActiveUserCode"},
    {"LookSensorA", String, 20, "Sensor", "Sensorname", "Code", "CodeSkala"},
    {"LookSensorB", String, 20, "Sensor", "Sensorname", "Code", "CodeSkala2"},
};
// The primary index is on CodeGeraet; the settings table is opened without a current index.
constexpr Index kSetUpStIndexes[] = {
    {"idxPrimaryKey", "CodeGeraet", kPrimary},
};

// Baud rates as five-character texts, which SetUpSt looks up by Code.
constexpr Field kBaudTxtFields[] = {
    {"Code", AutoInc},
    {"Baud", String, 5},
};
// Only the primary index, unique on Code.
constexpr Index kBaudTxtIndexes[] = {
    {"idxPrimaryKey", "Code", kPrimary | kUnique},
};

// The port field's name "Schnittstelle am PC" contains blanks; the port lookups of SetUpSt name it
// as their result field.
constexpr Field kComTxtFields[] = {
    {"Code", AutoInc},
    {"Schnittstelle am PC", String, 20},
};
constexpr Index kComTxtIndexes[] = {
    {"idxPrimaryKey", "Code", kPrimary | kUnique},
};

// Motor types. Code is a plain 16-bit integer, while autocode is the autoincrement; the primary
// key is Code, which is the field LookMotorTyp matches.
constexpr Field kMOTLISTFields[] = {
    {"Code", Int16},
    {"Geraettext", String, 30},
    {"Type", String, 1},
    {"BaudCode", Int16},
    {"ParityCode", String, 1},
    {"HomeSpeed", Int16},
    {"EndRichtung", String, 1},
    {"Richtung", Int16},
    {"StepPerMy", Float},
    {"HandlingSpeed", Int16},
    {"Ministep", Float},
    {"JoystickSpeed", String, 10},
    {"Strom", String, 10},
    {"Rampen", String, 10},
    {"Mode", String, 10},
    {"DivideRes", String, 10},
    {"autocode", AutoInc},
};
// idxPrimaryKey is also the current index of MOTLIST.
constexpr Index kMOTLISTIndexes[] = {
    {"idxPrimaryKey", "Code", kPrimary | kUnique},
};

// Devices. Here BaudCode is a 64-bit integer, unlike the 16-bit one of MOTLIST; the table also has
// three 30-character texts d, e and f and three memos infoD, infoE and infoF.
constexpr Field kGERLISTFields[] = {
    {"Code", Int16},
    {"Geraettext", String, 30},
    {"Type", String, 1},
    {"ParityCode", String, 1},
    {"BaudCode", Int64},
    {"autocode", AutoInc},
    {"d", String, 30},
    {"e", String, 30},
    {"f", String, 30},
    {"infoD", Memo},
    {"infoE", Memo},
    {"infoF", Memo},
};
// The primary key is autocode, the field that the device lookups of SetUpSt match. Igeraet, the
// current index, orders by Geraettext and then Code.
constexpr Index kGERLISTIndexes[] = {
    {"idxPrimaryKey", "autocode", kPrimary},
    {"Igeraet", "Geraettext;Code"},
};

// ScaleX rows: a text, Dezimalzahl and three texts d, e and f.
constexpr Field kScaleXFields[] = {
    {"Code", AutoInc},
    {"ScaleXTxt", String, 20},
    {"Dezimalzahl", Int16},
    {"d", String, 20},
    {"e", String, 20},
    {"f", String, 20},
};
// IScaleX, the current index, orders by ScaleXTxt and then Code.
constexpr Index kScaleXIndexes[] = {
    {"idxPrimaryKey", "Code", kPrimary},
    {"IScaleX", "ScaleXTxt;Code"},
};

// ScaleY2 has the same five fields as this table.
constexpr Field kScaleYFields[] = {
    {"Code", AutoInc},
    {"ScaleYTxt", String, 20},
    {"Dezimalzahl", Int16},
    {"PKraft", Float},
    {"ScaleType", Int16},
};
// LookVerfahren shows the Sensorname of the Sensor row whose Code equals ScaleType.
constexpr Lookup kScaleYLookups[] = {
    {"LookVerfahren", String, 20, "Sensor", "Sensorname", "Code", "ScaleType", "Verfahren"},
};
// IScaleY is the current index of ScaleY.
constexpr Index kScaleYIndexes[] = {
    {"idxPrimaryKey", "Code", kPrimary},
    {"IScaleY", "ScaleYTxt;Code"},
};

// The same fields as ScaleY, but with no lookup and no current index.
constexpr Field kScaleY2Fields[] = {
    {"Code", AutoInc},
    {"ScaleYTxt", String, 20},
    {"Dezimalzahl", Int16},
    {"PKraft", Float},
    {"ScaleType", Int16},
};
// The same index name as the one in ScaleY, over the same fields.
constexpr Index kScaleY2Indexes[] = {
    {"idxPrimaryKey", "Code", kPrimary},
    {"IScaleY", "ScaleYTxt;Code"},
};

// TypeX: a text and three texts d, e and f.
constexpr Field kTypeXFields[] = {
    {"Code", AutoInc},
    {"TypeXTxt", String, 20},
    {"d", String, 20},
    {"e", String, 20},
    {"f", String, 20},
};
// Named IScaleX, like the index of ScaleX, but over TypeXTxt; the current-index entry of TypeX
// names it.
constexpr Index kTypeXIndexes[] = {
    {"idxPrimaryKey", "Code", kPrimary},
    {"IScaleX", "TypeXTxt;Code"},
};

// TypeY mirrors TypeX, with TypeYTxt.
constexpr Field kTypeYFields[] = {
    {"Code", AutoInc},
    {"TypeYTxt", String, 20},
    {"d", String, 20},
    {"e", String, 20},
    {"f", String, 20},
};
// Named IScaleY, over TypeYTxt and then Code; it is the current index of TypeY.
constexpr Index kTypeYIndexes[] = {
    {"idxPrimaryKey", "Code", kPrimary},
    {"IScaleY", "TypeYTxt;Code"},
};

// The fields D, E and F of KanalX are upper case, unlike d, e and f in KanalY.
constexpr Field kKanalXFields[] = {
    {"Code", AutoInc},
    {"Kanal", String, 20},
    {"D", String, 20},
    {"E", String, 20},
    {"F", String, 20},
};
// The only index, without kPrimary.
constexpr Index kKanalXIndexes[] = {
    {"IKanalTxt", "Kanal;Code"},  // added: no other index serves the table's order
};

// KanalY has no index at all and no current index.
constexpr Field kKanalYFields[] = {
    {"Code", AutoInc},
    {"Kanal", String, 20},
    {"d", String, 20},
    {"e", String, 20},
    {"f", String, 20},
};

// Sequence modes: Ablaufmodus and three texts d, e and f.
constexpr Field kAblaufFields[] = {
    {"Code", AutoInc},
    {"Ablaufmodus", String, 20},
    {"d", String, 20},
    {"e", String, 20},
    {"f", String, 20},
};
// alfa, the current index, orders by Ablaufmodus and then Code.
constexpr Index kAblaufIndexes[] = {
    {"idxPrimaryKey", "Code", kPrimary},
    {"alfa", "Ablaufmodus;Code"},
};

// The autoincrement field here is the lower-case code.
constexpr Field kZoomFields[] = {
    {"code", AutoInc},
    {"ZoomFaktor", Float},
    {"DeviceCode", Int16},
    {"ZoomKorrektur", Float},
    {"Bemerk", String, 80},
};
// The primary index is on the Float ZoomFaktor, not on code, and the table is opened without a
// current index.
constexpr Index kZoomIndexes[] = {
    {"IZoomFaktor", "ZoomFaktor", kPrimary},
};

// The dictionary texts D, E and F of up to 100 characters each, and a 33-character alt.
constexpr Field kDictionaryFields[] = {
    {"code", AutoInc},
    {"D", String, 100},
    {"E", String, 100},
    {"F", String, 100},
    {"alt", String, 33},
};
// ICODE, the primary index on code, is also the current index.
constexpr Index kDictionaryIndexes[] = {
    {"ICODE", "code", kPrimary},
};

// clang-format on

}  // namespace

// Returns a span over one static constexpr array, so each call gives the same tables in the same
// order. Database a5 holds the user data; StSys, Stdev and stdict hold the system tables. GERLIST
// is the only entry with filtered set, and no entry is exclusive. The master column names skalen
// for PRUEFER, Kunde, SKALLIST and GERLIST, each with no master fields.
std::span<const Table> MasterTables() {
    // clang-format off
    // name, component, database, fields, lookups, indexes, current index,
    // order (index fields), master, master fields, data source, exclusive,
    // filtered
    static constexpr Table kTables[] = {
        {"PRUEFER", "TPruef", "a5", kPRUEFERFields, {}, kPRUEFERIndexes, "IPruefer", {}, "skalen", {}, {}, false, false},
        {"Kunde", "TabKunde", "a5", kKundeFields, {}, kKundeIndexes, "IFirma", {}, "skalen", {}, {}, false, false},
        {"TEXTE", "TabTexte", "a5", kTEXTEFields, {}, {}, {}, {}, {}, {}, {}, false, false},
        {"SKALLIST", "TSkallist", "a5", kSKALLISTFields, {}, kSKALLISTIndexes, "skattxt", {}, "skalen", {}, {}, false, false},
        {"UrteilTxt", "TabUrteilTxT", "a5", kUrteilTxtFields, {}, kUrteilTxtIndexes, {}, {}, {}, {}, {}, false, false},
        {"Bezeichnung", "TBezeichnung", "a5", kBezeichnungFields, {}, kBezeichnungIndexes, "IName", {}, {}, {}, {}, false, false},
        {"A1", "TUmwert", "a5", kA1Fields, {}, {}, {}, {}, {}, {}, {}, false, false},
        {"RFS", "TFestigkeit", "a5", kRFSFields, {}, kRFSIndexes, "IBeschreibung", {}, {}, {}, {}, false, false},
        {"RMX", "TSchrauben", "a5", kRMXFields, {}, kRMXIndexes, "IBezeichnung", {}, {}, {}, {}, false, false},
        {"Sensor", "TabSensor", "a5", kSensorFields, {}, kSensorIndexes, "ISensorname", {}, {}, {}, {}, false, false},
        {"SetUpSt", "TabSetUp", "StSys", kSetUpStFields, kSetUpStLookups, kSetUpStIndexes, {}, {}, {}, {}, {}, false, false},
        {"BaudTxt", "Tabbaud", "StSys", kBaudTxtFields, {}, kBaudTxtIndexes, {}, {}, {}, {}, {}, false, false},
        {"ComTxt", "TabCom", "StSys", kComTxtFields, {}, kComTxtIndexes, {}, {}, {}, {}, {}, false, false},
        {"MOTLIST", "TMotlist", "StSys", kMOTLISTFields, {}, kMOTLISTIndexes, "idxPrimaryKey", {}, {}, {}, {}, false, false},
        {"GERLIST", "TGeraet", "Stdev", kGERLISTFields, {}, kGERLISTIndexes, "Igeraet", {}, "skalen", {}, {}, false, true},
        {"ScaleX", "TabScaleX", "StSys", kScaleXFields, {}, kScaleXIndexes, "IScaleX", {}, {}, {}, {}, false, false},
        {"ScaleY", "TabScaleY", "StSys", kScaleYFields, kScaleYLookups, kScaleYIndexes, "IScaleY", {}, {}, {}, {}, false, false},
        {"ScaleY2", "TabScaleY2", "StSys", kScaleY2Fields, {}, kScaleY2Indexes, {}, {}, {}, {}, {}, false, false},
        {"TypeX", "TabTypeX", "StSys", kTypeXFields, {}, kTypeXIndexes, "IScaleX", {}, {}, {}, {}, false, false},
        {"TypeY", "TabTypeY", "StSys", kTypeYFields, {}, kTypeYIndexes, "IScaleY", {}, {}, {}, {}, false, false},
        {"KanalX", "TabKanalX", "StSys", kKanalXFields, {}, kKanalXIndexes, "IKanalTxt", {}, {}, {}, {}, false, false},
        {"KanalY", "TabKanalY", "StSys", kKanalYFields, {}, {}, {}, {}, {}, {}, {}, false, false},
        {"Ablauf", "TabAlauf", "StSys", kAblaufFields, {}, kAblaufIndexes, "alfa", {}, {}, {}, {}, false, false},
        {"Zoom", "TZoom", "StSys", kZoomFields, {}, kZoomIndexes, {}, {}, {}, {}, {}, false, false},
        {"dictionary", "TDictionary", "stdict", kDictionaryFields, {}, kDictionaryIndexes, "ICODE", {}, {}, {}, {}, false, false},
    };
    // clang-format on
    return kTables;
}

}  // namespace app::schema
