#pragma once
// KurveNach: the option string of a plan and of each of its steps, 80
// characters with one option per position (counted from 1). A check box is
// "0" or "1"; a radio group is the digit of its item index.
//
// TKurveNach maps the option controls of the plan editor (TPlanOptions) to
// and from the strings of the current plan row and step row: the writers in
// their fixed orders, the load order with its abort on a damaged string, and
// the save sequence. Rows are put into edit state by the writers and posted
// where the save sequence posts them.
//
// Stored strings are never shortened or lengthened by more than the writes
// need: positions without an option keep what they hold.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/testplans/plans/plan_options.h"

namespace db {
class TDataSet;
}

namespace app {

struct AppState;

// Line break inside a message text.
inline constexpr std::string_view kLineBreak = "\n";

class TKurveNach {
  public:
    static constexpr int kLength = 80;

    // ---- The string itself ------------------------------------------------------------------
    // The string with value at position. A string shorter than 80 characters is first
    // padded with "0" to 80, so an option never lands at another position than its own.
    static std::string Write(std::string_view options, int position, char value);
    // The digit at position; nothing when that character is not a decimal
    // digit or lies past the end.
    static std::optional<int> Read(std::string_view options, int position);
    // Every "-" (left by an item index of -1 written earlier) becomes "0".
    static std::string RepairMinus(std::string_view options);
    // "1" checked, "0" not.
    static char Char(const TOptionCheck& option);
    // The item index as one digit; no item chosen gives "0".
    static char Char(const TOptionRadio& option);

    // ---- Option controls by position --------------------------------------------------------
    struct TPositionOption {
        int Position;
        TOptionCheck TPlanOptions::*Check = nullptr;
        TOptionRadio TPlanOptions::*Radio = nullptr;
    };
    // Every position that carries an option, in position order.
    static std::span<const TPositionOption> Positions();
    // nullptr for a position without an option.
    static const TPositionOption* Find(int position);

    // The orders in which the writers and the load walk the positions.
    static std::span<const int> PlanCheckBoxOrder();     // CBWegNullenExit, plan string
    static std::span<const int> StepCheckBoxOrder();     // CBWegNullenExit, step string
    static std::span<const int> ValueConversionOrder();  // WertumwandlungYExit
    static std::span<const int> SwitchOrder();           // StartS1Exit
    static std::span<const int> PlanJudgementOrder();    // CheckMAXExit, plan string
    static std::span<const int> StepJudgementOrder();    // CheckMAXExit, step string
    static std::span<const int> PlanLoadOrder();         // Load, plan string
    static std::span<const int> StepLoadOrder();         // Load, step string

    // ---- Controls and rows ------------------------------------------------------------------
    TKurveNach(TPlanOptions& options, db::TDataSet& plan, db::TDataSet& step)
        : options_(options), plan_(plan), step_(step) {}

    // The check boxes into both strings; posts the plan row, then the step row.
    void CBWegNullenExit();
    // The value conversions into the plan string; posts.
    void WertumwandlungYExit();
    // The switch states into the plan string; posts.
    void StartS1Exit();
    // The judgement and window check boxes into both strings; posts both.
    void CheckMAXExit();
    // The characteristic shown large into both strings; posts both.
    void ActiveFieldExit();
    // The save choice into both strings; both rows stay in edit state.
    void SaveEachLastClick();
    // The second half of a save: the "-" repair of both strings, the step's
    // clock, the curve count, then the value conversions, the judgement and
    // window check boxes and the characteristic shown large.
    void WritePart2();

    // Loads the controls and the hidden edits from the current plan and step
    // (nothing happens unless both tables are open and the plan has a step).
    // A damaged string ends the load at the first character that is no
    // digit: the controls after it keep their state, and the answer is the
    // message to show, in the state's language. Nothing on success.
    std::optional<std::string> Load(const AppState& state);
    // The message for a damaged string of the plan named name.
    static std::string DamagedMessage(const AppState& state, std::string_view name);

    // The curve count by the plan's sequence mode (KraftModus): modes 1, 9
    // and 10 record one curve (the choice and KraftFor2 disabled, the
    // return-curve percentage hidden), 2 and 3 let both be chosen, any other
    // leaves the choice as it stands.
    static void PrepareRadioGroupKurven(TPlanOptions& options, int kraft_modus);

  private:
    // Writes the options at positions into the row's string (edit state).
    void WriteOptions(db::TDataSet& row, std::span<const int> positions);
    void WriteOption(db::TDataSet& row, int position, char value);
    void WriteAutoZeroBack();

    TPlanOptions& options_;
    db::TDataSet& plan_;
    db::TDataSet& step_;
};

}  // namespace app
