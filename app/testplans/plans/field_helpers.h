#pragma once
// The plan editor's small helpers on the data: the plan's units into the
// current step, a sensor into the station settings, the X channel's effect
// on the step's travel limits, and the texts of the direction choice of a
// rotary or linear test stand.

#include <cstdint>
#include <string>
#include <vector>

namespace db {
class TDataSet;
}

namespace app {

struct AppState;

// WriteUnits: the step takes the plan's units, types and axis texts; posted.
void WriteUnits(db::TDataSet& plan, db::TDataSet& step);

// WriteSensor: the current sensor row into the station settings. Channel 1
// always; channel 2 only while the second instrument port is in use; any
// other channel writes nothing. The sensor's values arrive as numbers (an
// empty one as 0). Answers whether it wrote.
bool WriteSensor(db::TDataSet& sensor, db::TDataSet& setup, int channel, bool second_port_in_use);

// The step fields the hidden travel start and stop edits show.
struct TTravelFields {
    std::string Start = "StartWeg";
    std::string Stop = "StopWeg";
};

// DBLookupComboBox12CloseUp: by the plan's X channel (x_channel_code, when
// the channel list shows a text for it): channel 5 shows the time limits,
// channel 6 the point counts, both setting the travel start and stop of plan
// and step to 0 and 10000 (rows left in edit state); any other channel the
// travel limits.
TTravelFields XChannelCloseUp(db::TDataSet& plan, db::TDataSet& step, bool channel_shown,
                              int x_channel_code);

// The direction choice and unit captions of the step's hidden drive panel.
struct TDirectionTexts {
    std::string Label27;   // angle or travel unit
    std::string Label31;   // acceleration
    std::string Label110;  // speed unit
    std::string Label111;  // angle unit
    std::string Label133;  // handling-speed unit
    bool Label31Visible = true;
    bool Label111Visible = true;
    bool ClockVisible = true;  // the clock edit and its up-down
    // RadioGroupMessRichtung: item 0 stores 1, item 1 stores -1.
    std::vector<std::string> DirectionItems;
    std::string DirectionHint;
    // The pictures beside the two directions, in the program folder.
    std::string PictureFirst;
    std::string PictureSecond;
};

// SetWinklelMM: the texts for a rotary stand (winkel_modus set) or a linear
// one, by the motor controller type, in the state's language; fields that
// the stand does not change keep the values texts holds.
void SetWinklelMMTexts(const AppState& state, TDirectionTexts& texts, bool winkel_modus,
                       std::int32_t controller_type);

}  // namespace app
