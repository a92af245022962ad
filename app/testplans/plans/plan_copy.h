#pragma once
// A new test plan is made as a copy of the current one: the plan row, all of
// its steps and their frame rows under a new name. Values move as their
// text form (the one float-to-text rule of the platform, 15 significant
// digits); an empty text gives an empty field.

#include <string>

namespace db {
class TDataSet;
}

namespace app {

enum class TPlanNameCheck {
    Accepted,
    Empty,  // refused without a message
    InUse,  // a plan of exactly this name exists; it is now the current plan
};

// IDTest: the name is accepted when it is not empty and no plan has exactly
// this name (letter case counts).
TPlanNameCheck CheckPlanName(db::TDataSet& plans, const std::string& name);

struct TPlanCopy {
    int Code = 0;    // the new plan's Code
    int Steps = 0;   // steps copied
    int Frames = 0;  // frame rows copied
};

// ButtonSuchNeuClick: copies the current plan of plans, with the steps shows
// for it and the frame rows frames shows for each step, into a new plan
// named name, which becomes the current plan. plans is the master of steps,
// and steps of frames.
//
// Every step is copied (there is no limit on their number), and of each step
// the frame rows it has, at most 30. Each new step is stored under the new
// plan before its frame rows are added, so the cap on frames per step only
// ever counts the new step's rows and leaves the source plan as it was.
TPlanCopy CopyPlan(db::TDataSet& plans, db::TDataSet& steps, db::TDataSet& frames,
                   const std::string& name);

}  // namespace app
