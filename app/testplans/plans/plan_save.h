#pragma once
// The save and close check of the plan editor, without the window.
//
// Closing the editor always stores the first half of the save (the frame
// rows into the step, the check-box options, the step's speed, the plan's
// Max limits and the step's labels), then runs the checks in their fixed
// order. The first check that fails refuses the close and names the control
// to blink; when all pass, the second half stores the switch options, the
// measurement number, the curve count of the multi-curve view and the rest
// of the option strings.

#include <optional>
#include <string>

#include "app/base/language/dictionary_entries.h"
#include "app/testplans/plans/plan_options.h"

namespace db {
class TDataSet;
}

namespace app {

struct AppState;

// Why the editor stays open.
struct TCloseRefusal {
    int Entry = 0;        // the interface text of the message
    std::string Message;  // the message shown
    std::string Control;  // the control to blink and focus; empty for none
    int Blinks = 0;       // hidden and shown again this many times
    bool Focus = false;   // the control gets the focus when it can take it
};

// The entry of the refusal the editor offers a way out of (see TFMessArt).
inline constexpr int kNoSequenceModeEntry = text::kChooseTestSequence;

class TPlanSave {
  public:
    // The texts it stores and refuses with are those of the state's language.
    TPlanSave(TPlanOptions& options, db::TDataSet& plan, db::TDataSet& step, db::TDataSet& frames,
              const AppState& state)
        : options_(options), plan_(plan), step_(step), frames_(frames), state_(state) {}

    // WritePart1: stored whether or not the close goes on. The unit captions
    // go into the frame rows.
    void WritePart1(const std::string& x_unit_caption, const std::string& y_unit_caption);
    // The checks in their order; nothing when all pass. A plan without a
    // cycle count gets 1 on the way.
    std::optional<TCloseRefusal> Check();
    // What a close that passed the checks stores.
    void Finish();
    // The whole close check: part 1, the checks, and the finish when they pass.
    std::optional<TCloseRefusal> CloseQuery(const std::string& x_unit_caption,
                                            const std::string& y_unit_caption);
    // Drops the changes not yet stored in plan, step and frame row.
    void CancelEdits();

  private:
    TPlanOptions& options_;
    db::TDataSet& plan_;
    db::TDataSet& step_;
    db::TDataSet& frames_;
    const AppState& state_;
};

}  // namespace app
