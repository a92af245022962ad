/*
 * Writes plan settings into related dataset rows and fills unit and direction texts. Each dataset
 * routine puts its rows into edit before writing. WriteUnits and WriteSensor post what they
 * change; XChannelCloseUp leaves its rows in edit. SetWinklelMMTexts only fills a text struct,
 * choosing between angle and linear mode.
 */
#include "app/testplans/plans/field_helpers.h"

#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/base/state/helpers.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"

namespace app {

// Both rows must be the current ones. The six unit and axis fields are copied as field values in
// one edit and then posted.
void WriteUnits(db::TDataSet& plan, db::TDataSet& step) {
    step.Edit();
    for (const char* name : {"YaxScaleCode", "XaxScaleCode", "XaxTypeCode", "YaxTypeCode",
                             "TextGraphX", "TextGraphY"}) {
        step.FieldByName(name)->Assign(*plan.FieldByName(name));
    }
    step.Post();
}

// The sensor is read for any channel. The setup row changes only for channel 1, or for channel 2
// when the second port is in use; in any other case the function returns false and leaves setup
// untouched. Channel 1 also sets MaxKraft to the sensor maximum and Korrekturfaktor to its
// calibration value.
bool WriteSensor(db::TDataSet& sensor, db::TDataSet& setup, int channel, bool second_port_in_use) {
    // Read as numbers: a sensor without a maximum gives the limit 0, which
    // the overload warning then names, rather than no limit at all.
    const double calibration = sensor.FieldByName("Kalibrierwert")->AsFloat();
    const double maximum = sensor.FieldByName("Max. Wert")->AsFloat();
    const std::int32_t input = sensor.FieldByName("Kanal")->AsInteger();
    if (channel == 1) {
        setup.Edit();
        setup.FieldByName("SensorKalibrierwert1")->SetAsFloat(calibration);
        setup.FieldByName("SensorMaxWert1")->SetAsFloat(maximum);
        setup.FieldByName("MaxKraft")->SetAsFloat(maximum);
        setup.FieldByName("SensorKanal1")->SetAsInteger(input);
        setup.FieldByName("Korrekturfaktor")->SetAsFloat(calibration);
        // The name the interface window's sensor box shows for the station's sensor.
        setup.FieldByName("Messgeraet")
            ->SetAsString(setup.FieldByName("LookSensorA")->DisplayText());
        setup.Post();
        return true;
    }
    if (channel == 2 && second_port_in_use) {
        setup.Edit();
        setup.FieldByName("SensorKalibrierwert2")->SetAsFloat(calibration);
        setup.FieldByName("SensorMaxWert2")->SetAsFloat(maximum);
        setup.FieldByName("SensorKanal2")->SetAsInteger(input);
        setup.Post();
        return true;
    }
    return false;
}

// Code 5 names the time fields and code 6 the min/max fields. A hidden channel, or any other code,
// returns empty fields and touches no row.
TTravelFields XChannelCloseUp(db::TDataSet& plan, db::TDataSet& step, bool channel_shown,
                              int x_channel_code) {
    TTravelFields fields;
    if (!channel_shown) return fields;
    if (x_channel_code == 5) {
        fields = {"StartZeit", "StopZeit"};
    } else if (x_channel_code == 6) {
        fields = {"MinWerte", "MaxWerte"};
    } else {
        return fields;
    }
    // Plan and step both get the path 0 .. 10000 and are left in edit, without a post.
    for (db::TDataSet* row : {&plan, &step}) {
        row->Edit();
        row->FieldByName("StartWeg")->SetAsFloat(0);
        row->FieldByName("StopWeg")->SetAsFloat(10000);
    }
    return fields;
}

// Only the members written here change. In angle mode, type 0 takes the dictionary's acceleration
// and degrees-per-second texts, types 4 and 6 put a fixed "deg/s" on two labels, and other types
// change no labels. Linear mode writes no DirectionHint, and type 1 hides three controls.
void SetWinklelMMTexts(const AppState& state, TDirectionTexts& texts, bool winkel_modus,
                       std::int32_t controller_type) {
    if (winkel_modus) {
        if (controller_type == 0) {
            texts.Label31 = UiText(state, text::kAcceleration);
            texts.Label110 = InBrackets(UiText(state, text::kDegreesPerSecond));
            texts.Label133 = InBrackets(UiText(state, text::kDegreesPerSecond));
            texts.Label111 = InBrackets(UiText(state, text::kDegreesPerSecond));
        } else if (controller_type == 4 || controller_type == 6) {
            texts.Label110 = InBrackets("deg/s");
            texts.Label133 = InBrackets("deg/s");
        }
        texts.PictureFirst = "r.bmp";
        texts.PictureSecond = "l.bmp";
        texts.DirectionItems = {UiText(state, text::kClockwise),
                                UiText(state, text::kAnticlockwise)};
        texts.DirectionHint = UiText(state, text::kDirectionOfRotation);
        return;
    }
    texts.Label27 = InBrackets(UiText(state, text::kMillimetre));
    texts.DirectionItems = {UiText(state, text::kUp), UiText(state, text::kDown)};
    if (controller_type == 1) {
        texts.Label31Visible = false;
        texts.ClockVisible = false;
        texts.Label111Visible = false;
        texts.Label110 = InBrackets(UiText(state, text::kMillimetresPerMinute));
    }
    texts.PictureFirst = "u.bmp";
    texts.PictureSecond = "d.bmp";
}

}  // namespace app
