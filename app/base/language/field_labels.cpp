/*
 * Labels the fields of many data-module tables in the current language and returns a few captions
 * that windows outside the data module show. GetLabels first moves `texte` to the record numbered
 * by the state's LanguageCode. Labeller then reads that record's user-named columns Feld1…Feld20
 * or the interface texts from UiText, and hands each label to the field that FieldFinder returns.
 * Some labels copy the label another field already got, so the order of the calls matters. A field
 * the finder does not return is skipped without notice.
 */
#include "app/base/language/field_labels.h"

#include <string>

#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"

namespace app {

namespace {

// Wraps the dataset, finder and state so each label is one short call. Feld reads whatever record
// `texte_` is on, so the record must be set before the first call.
class Labeller {
  public:
    Labeller(db::TDataSet& texte, const FieldFinder& field, const AppState& state)
        : texte_(texte), field_(field), state_(state) {}

    // Reads column "Feld" plus n of the current record; for example, Feld(17) reads column
    // "Feld17".
    std::string Feld(int n) const {
        return texte_.FieldByName("Feld" + std::to_string(n))->AsString();
    }

    // Does nothing when the finder returns null, so a table or field that the data module lacks is
    // passed over.
    void Set(std::string_view table, std::string_view field, const std::string& label) const {
        if (db::TField* f = field_(table, field)) f->SetDisplayLabel(label);
    }
    // Interface text `entry` of the state's language.
    const std::string& Text(int entry) const { return UiText(state_, entry); }
    void SetText(std::string_view table, std::string_view field, int entry) const {
        Set(table, field, Text(entry));
    }
    // The label a field shows now (its name when the label is empty), or
    // `fallback` when the data module has no such field.
    std::string LabelOf(std::string_view table, std::string_view field,
                        const std::string& fallback) const {
        db::TField* f = field_(table, field);
        return f != nullptr ? f->DisplayLabel() : fallback;
    }

  private:
    db::TDataSet& texte_;
    const FieldFinder& field_;
    const AppState& state_;
};

}  // namespace

FieldLabelCaptions GetLabels(db::TDataSet& texte, const FieldFinder& field, const AppState& state) {
    // This must come before any Feld call, because every user-named label is read from the record
    // chosen here.
    texte.SetRecNo(state.LanguageCode);
    const Labeller l(texte, field, state);
    FieldLabelCaptions captions;

    // The free sample fields, named by the user.
    l.Set("skalen", "SkalaID", l.Feld(1));
    l.Set("skalen", "ChargenNr", l.Feld(2));
    l.Set("skalen", "LookKunde", l.Feld(3));
    l.Set("skalen", "LookupSkala", l.Feld(4));
    l.Set("SKALLIST", "Skalatext", l.Feld(4));
    l.Set("skalen", "Abteilung", l.Feld(5));
    l.Set("skalen", "Lieferant", l.Feld(6));
    l.Set("skalen", "Lieferschein", l.Feld(7));
    l.Set("skalen", "Behandlung", l.Feld(8));
    l.Set("skalen", "Bezeichnung", l.Feld(9));
    // LookBezeichnung copies the label that Bezeichnung got just above. That is Feld9's text, or
    // the field's name when that text is empty, so the lookup and its source field show the same
    // caption.
    l.Set("skalen", "LookBezeichnung", l.LabelOf("skalen", "Bezeichnung", l.Feld(9)));
    l.Set("skalen", "TeileNr", l.Feld(13));

    l.SetText("StatMat", "MessungNr", text::kNumberShort);
    l.SetText("StatMat", "IDNummer", text::kName);
    l.SetText("WerteStat", "LaufendeNr", text::kNumberShort);
    l.SetText("werte", "LaufendeNr", text::kNumberShort);

    l.Set("skalen", "LookupPruefer", l.Feld(11));
    l.Set("WerteStat", "LookupPruefer", l.Feld(11));
    l.Set("skalen", "Beurteilung", l.Feld(12));
    l.Set("skalen", "LookUrteil", l.Feld(12));
    l.Set("StatMat", "LookUrteil", l.Feld(12));
    l.Set("skalen", "Datum", l.Feld(14));
    l.Set("skalen", "Bemerk", l.Feld(15));

    // Tolerances of plans and steps.
    for (const char* table : {"MessArt", "MessArtStep"}) {
        l.Set(table, "UTolA", l.Feld(16));
        l.Set(table, "OTolA", l.Feld(17));
        l.Set(table, "UTolB", l.Feld(18));
        l.Set(table, "OTolB", l.Feld(19));
    }
    // Kept in the result and reused below for skalen's UtolA/OtolA and PPFrames' UTOL/OTOL, so all
    // of them show the same tolerance captions as the plan tables.
    captions.LabelOtol = l.Feld(17);
    captions.LabelUtol = l.Feld(16);
    l.Set("skalen", "UtolA", captions.LabelUtol);
    l.Set("skalen", "OtolA", captions.LabelOtol);
    l.Set("MessArt", "Sollwert", l.Feld(20));

    // These four labels are fixed literals and stay the same in every language.
    l.Set("MArtLog", "LookYScale", "YScale");
    l.Set("MArtLog", "LookXScale", "XScale");
    l.Set("MArtLog", "LookYType", "YType");
    l.Set("MArtLog", "LookXType", "XType");
    l.SetText("MArtLog", "LookAblauf", text::kTestSequence);
    l.SetText("MArtLog", "Reihen", text::kCurves);

    // Read after skalen's Datum was labelled on the line with Feld(14). The text it copies is then
    // used for WerteStat, StatMat and the selection caption AuswahlLabel5.
    const std::string datum = l.LabelOf("skalen", "Datum", l.Feld(14));
    l.Set("WerteStat", "Datum", datum);
    l.Set("StatMat", "Datum", datum);
    for (const char* table : {"WerteStat", "StatMat", "skalen"})
        l.SetText(table, "Zeit", text::kTime);
    l.SetText("TolList", "TolText", text::kToleranceCurve);
    l.SetText("StatMat", "Reserve1", text::kExtra1);
    l.SetText("StatMat", "Anzahl", text::kCount);
    l.SetText("StatMat", "Reserve2", text::kExtra2);
    l.SetText("StatMat", "Mittelwert", text::kMean);
    l.SetText("StatMat", "MaxP", text::kPositionOfMax);
    l.SetText("StatMat", "Min2", text::kMin2);
    l.SetText("SetUpSt", "Messgeraet", text::kInstrument);

    // Read after skalen's LookupPruefer was labelled from Feld(11), so StatMat and PRUEFER show
    // the same tester caption.
    const std::string pruefer = l.LabelOf("skalen", "LookupPruefer", l.Feld(11));
    l.Set("StatMat", "LookupPruefer", pruefer);
    l.Set("PRUEFER", "Pruefer", pruefer);
    l.SetText("MessArt", "Bezeichnung", text::kName);
    l.SetText("TolWerte", "UntenY", text::kLowerY);
    l.SetText("TolWerte", "ObenY", text::kUpperY);
    l.SetText("TolWerte", "UntenX", text::kLowerX);
    l.SetText("TolWerte", "ObenX", text::kUpperX);
    l.SetText("skalen", "LookupGeraet", text::kTestPlan);
    // Copies the label LookupGeraet got on the line before. The test-plan text is only the
    // fallback, for when skalen has no such field.
    l.Set("skalen", "LookMessArt", l.LabelOf("skalen", "LookupGeraet", l.Text(text::kTestPlan)));
    for (const char* table : {"ScaleX", "ScaleY", "ScaleY2"})
        l.SetText(table, "Dezimalzahl", text::kDecimals);

    // Read after the labels of SkalaID and ChargenNr were set near the top, so the selection
    // captions match what the fields now show.
    captions.AuswahlLabel8 = l.LabelOf("skalen", "SkalaID", l.Feld(1));
    captions.AuswahlLabel1 = l.LabelOf("skalen", "ChargenNr", l.Feld(2));
    captions.AuswahlLabel5 = datum;

    l.SetText("RFS", "Beschreibung", text::kName);
    l.SetText("RFS", "Festigkeit", text::kStrength);
    l.SetText("RFS", "Bem", text::kRemark);
    l.SetText("RMX", "Bezeichnung", text::kName);
    l.SetText("Sensor", "Sensorname", text::kSensorName);
    l.SetText("Sensor", "Kanal", text::kChannel);
    l.SetText("Sensor", "Max. Wert", text::kMaxValue);
    l.SetText("RMX", "ADurchmess", text::kOuterDiameter);
    l.SetText("RMX", "FDurchmess", text::kPitchDiameter);
    l.SetText("RMX", "KDurchmess", text::kCoreDiameter);
    l.SetText("RMX", "Steigung", text::kPitch);
    l.SetText("RMX", "FWinkel", text::kFlankAngle);
    l.SetText("RMX", "InnAuflage", text::kInnerBearing);
    l.SetText("RMX", "AussAuflage", text::kOuterBearing);
    l.SetText("RMX", "BemSchraube", text::kScrew);
    l.SetText("RMX", "BemMutter", text::kNut);
    l.SetText("RRZ", "Klemmdicke", text::kClampLength);

    // The customer's company field takes the caption of the sample's customer lookup, which comes
    // from user field 3.
    l.Set("Kunde", "Firma", l.LabelOf("skalen", "LookKunde", l.Feld(3)));
    l.SetText("Kunde", "Textzeile", text::kAdditionalLine);
    l.SetText("Kunde", "Strasse", text::kStreet);
    l.SetText("Kunde", "Ort", text::kTown);

    // The step's start and stop values: force (99) and travel (630).
    l.Set("MessArtStep", "StartKraft", "Start" + l.Text(text::kForce));
    l.Set("MessArtStep", "StartWeg", "Start" + l.Text(text::kTravel));
    l.Set("MessArtStep", "StopKraft", "Stop" + l.Text(text::kForce));
    l.Set("MessArtStep", "StopWeg", "Stop" + l.Text(text::kTravel));
    l.SetText("MessArtStep", "Brightness", text::kFactor);
    l.SetText("MessArtStep", "LookMessrichtung", text::kDirection);
    l.SetText("MessArtStep", "LookBezeichnung", text::kName);
    l.Set("MessArtStep", "LookSpeed", "Speed");
    l.SetText("MessArtStep", "LookAblauf", text::kTestSequence);
    l.SetText("MessArtStep", "Int3", text::kPauseSeconds);

    l.SetText("WerteStat", "Bemerk", text::kReadingRemark);
    l.Set("WerteStat", "LookUrteil", l.Feld(12));
    l.SetText("WerteStat", "Haerte", text::kReadingValue);
    l.SetText("WerteStat", "Tiefe", text::kPosition);
    l.SetText("PPFrames", "Suchwert", text::kPosition);

    // The frame limits reuse the tolerance captions kept in the result, which come from Feld16 and
    // Feld17.
    l.Set("PPFrames", "UTOL", captions.LabelUtol);
    l.Set("PPFrames", "OTOL", captions.LabelOtol);
    l.Set("PPFrames", "FrameVal1", "X1");
    l.Set("PPFrames", "FrameVal2", "X2");
    l.SetText("PPFrames", "Bezeichnung", text::kName);
    l.SetText("PPFrames", "Unit", text::kUnit);
    l.SetText("PPFrames", "Function", text::kFunction);
    l.SetText("PPFrames", "Aktiv", text::kActive);
    return captions;
}

}  // namespace app
