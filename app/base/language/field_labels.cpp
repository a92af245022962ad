#include "app/base/language/field_labels.h"

#include <string>

#include "app/base/state/app_state.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"

namespace app {

namespace {

class Labeller {
  public:
    Labeller(db::TDataSet& texte, const FieldFinder& field) : texte_(texte), field_(field) {}

    std::string Feld(int n) const {
        return texte_.FieldByName("Feld" + std::to_string(n))->AsString();
    }

    void Set(std::string_view table, std::string_view field, const std::string& label) const {
        if (db::TField* f = field_(table, field)) f->SetDisplayLabel(label);
    }
    void SetText(std::string_view table, std::string_view field, int entry) const {
        Set(table, field, UiText(entry));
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
};

}  // namespace

FieldLabelCaptions GetLabels(db::TDataSet& texte, const FieldFinder& field) {
    texte.SetRecNo(State().LanguageCode);
    const Labeller l(texte, field);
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
    l.Set("skalen", "LookBezeichnung", l.LabelOf("skalen", "Bezeichnung", l.Feld(9)));
    l.Set("skalen", "TeileNr", l.Feld(13));

    l.SetText("StatMat", "MessungNr", 77);
    l.SetText("StatMat", "IDNummer", 92);
    l.SetText("WerteStat", "LaufendeNr", 77);
    l.SetText("werte", "LaufendeNr", 77);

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
    captions.LabelOtol = l.Feld(17);
    captions.LabelUtol = l.Feld(16);
    l.Set("skalen", "UtolA", captions.LabelUtol);
    l.Set("skalen", "OtolA", captions.LabelOtol);
    l.Set("MessArt", "Sollwert", l.Feld(20));

    l.Set("MArtLog", "LookYScale", "YScale");
    l.Set("MArtLog", "LookXScale", "XScale");
    l.Set("MArtLog", "LookYType", "YType");
    l.Set("MArtLog", "LookXType", "XType");
    l.SetText("MArtLog", "LookAblauf", 93);
    l.SetText("MArtLog", "Reihen", 276);

    const std::string datum = l.LabelOf("skalen", "Datum", l.Feld(14));
    l.Set("WerteStat", "Datum", datum);
    l.Set("StatMat", "Datum", datum);
    for (const char* table : {"WerteStat", "StatMat", "skalen"}) l.SetText(table, "Zeit", 79);
    l.SetText("TolList", "TolText", 170);
    l.SetText("StatMat", "Reserve1", 191);
    l.SetText("StatMat", "Anzahl", 76);
    l.SetText("StatMat", "Reserve2", 543);
    l.SetText("StatMat", "Mittelwert", 107);
    l.SetText("StatMat", "MaxP", 710);
    l.SetText("StatMat", "Min2", 765);
    l.SetText("SetUpSt", "Messgeraet", 237);

    const std::string pruefer = l.LabelOf("skalen", "LookupPruefer", l.Feld(11));
    l.Set("StatMat", "LookupPruefer", pruefer);
    l.Set("PRUEFER", "Pruefer", pruefer);
    l.SetText("MessArt", "Bezeichnung", 92);
    l.SetText("TolWerte", "UntenY", 366);
    l.SetText("TolWerte", "ObenY", 367);
    l.SetText("TolWerte", "UntenX", 368);
    l.SetText("TolWerte", "ObenX", 369);
    l.SetText("skalen", "LookupGeraet", 2);
    l.Set("skalen", "LookMessArt", l.LabelOf("skalen", "LookupGeraet", UiText(2)));
    for (const char* table : {"ScaleX", "ScaleY", "ScaleY2"}) l.SetText(table, "Dezimalzahl", 695);

    captions.AuswahlLabel8 = l.LabelOf("skalen", "SkalaID", l.Feld(1));
    captions.AuswahlLabel1 = l.LabelOf("skalen", "ChargenNr", l.Feld(2));
    captions.AuswahlLabel5 = datum;

    l.SetText("RFS", "Beschreibung", 92);
    l.SetText("RFS", "Festigkeit", 600);
    l.SetText("RFS", "Bem", 288);
    l.SetText("RMX", "Bezeichnung", 92);
    l.SetText("Sensor", "Sensorname", 671);
    l.SetText("Sensor", "Kanal", 672);
    l.SetText("Sensor", "Max. Wert", 673);
    l.SetText("RMX", "ADurchmess", 675);
    l.SetText("RMX", "FDurchmess", 676);
    l.SetText("RMX", "KDurchmess", 677);
    l.SetText("RMX", "Steigung", 592);
    l.SetText("RMX", "FWinkel", 678);
    l.SetText("RMX", "InnAuflage", 679);
    l.SetText("RMX", "AussAuflage", 680);
    l.SetText("RMX", "BemSchraube", 594);
    l.SetText("RMX", "BemMutter", 595);
    l.SetText("RRZ", "Klemmdicke", 598);

    l.Set("Kunde", "Firma", l.LabelOf("skalen", "LookKunde", l.Feld(3)));
    l.SetText("Kunde", "Textzeile", 129);
    l.SetText("Kunde", "Strasse", 130);
    l.SetText("Kunde", "Ort", 131);

    // The step's start and stop values: force (99) and travel (630).
    l.Set("MessArtStep", "StartKraft", "Start" + UiText(99));
    l.Set("MessArtStep", "StartWeg", "Start" + UiText(630));
    l.Set("MessArtStep", "StopKraft", "Stop" + UiText(99));
    l.Set("MessArtStep", "StopWeg", "Stop" + UiText(630));
    l.SetText("MessArtStep", "Brightness", 718);
    l.SetText("MessArtStep", "LookMessrichtung", 279);
    l.SetText("MessArtStep", "LookBezeichnung", 92);
    l.Set("MessArtStep", "LookSpeed", "Speed");
    l.SetText("MessArtStep", "LookAblauf", 93);
    l.SetText("MessArtStep", "Int3", 705);

    l.SetText("WerteStat", "Bemerk", 753);
    l.Set("WerteStat", "LookUrteil", l.Feld(12));
    l.SetText("WerteStat", "Haerte", 754);
    l.SetText("WerteStat", "Tiefe", 755);
    l.SetText("PPFrames", "Suchwert", 755);

    l.Set("PPFrames", "UTOL", captions.LabelUtol);
    l.Set("PPFrames", "OTOL", captions.LabelOtol);
    l.Set("PPFrames", "FrameVal1", "X1");
    l.Set("PPFrames", "FrameVal2", "X2");
    l.SetText("PPFrames", "Bezeichnung", 92);
    l.SetText("PPFrames", "Unit", 188);
    l.SetText("PPFrames", "Function", 756);
    l.SetText("PPFrames", "Aktiv", 517);
    return captions;
}

}  // namespace app
