#pragma once
// The option controls of the plan editor and its hidden edits, as state.
//
// The editor's layout never shows these controls, but they hold the options
// of the current plan and step for the whole program run. The station model
// owns them (StationModel::PlanOptions): the editor loads them from the
// option strings when a plan or step becomes current and writes them back at
// every save; the run and the judgement read them from the model it is given
// (PlanOptionsOf(station).WegNullen.Checked), the windows through the
// editor's view. Options that are written but never
// read back keep the state they were given here (or last set to) for the
// whole run, and every save writes that state again.

#include <string>
#include <vector>

namespace app {

struct StationModel;

// The options of the current plan the shell's windows show: the series
// columns, the large value field, the graph's switch-contact bars and
// whether the graph is hidden during a run.
struct PlanDisplayOptions {
    bool GraphSave = false;
    bool CheckMid = false;
    bool CheckMin = false;
    bool CheckEinY = false;
    bool CheckEinX = false;
    bool CheckAusY = false;
    bool CheckAusX = false;
    bool ShowMaxX = false;
    bool ShowMinX = false;
    bool Schaltkontakt = false;
    bool ProzentMax1YN = false;
    bool ProzentMax2YN = false;
    int ActiveField = -1;  // the main result, item 0 to 6; -1 none
};

// A check box.
struct TOptionCheck {
    bool Checked = false;
    bool Visible = true;
    bool Enabled = true;
};

// A radio group: the 0-based index of the chosen item, -1 for none.
class TOptionRadio {
  public:
    TOptionRadio(int item_index, std::vector<std::string> items)
        : items_(std::move(items)), item_index_(item_index) {}

    int ItemIndex() const { return item_index_; }
    // A value past the last item chooses the last item; below -1 chooses none.
    void SetItemIndex(int value);
    int Count() const { return static_cast<int>(items_.size()); }
    const std::vector<std::string>& Items() const { return items_; }
    void SetItems(std::vector<std::string> items);

    bool Visible = true;
    bool Enabled = true;
    std::string Hint;

  private:
    std::vector<std::string> items_;
    int item_index_;
};

// An edit with an up-down beside it: the text as loaded or typed, and the
// range the up-down allows.
struct TUpDownEdit {
    std::string Text;
    int Min = 0;
    int Max = 100;
    bool Visible = true;

    // The text as a whole number; 0 for a text that is none.
    int Number() const;
    // The number put into the up-down's range (the nearer bound outside it).
    int Clamped() const;
};

struct TPlanOptions {
    // ---- Plan options (option string of the plan) -------------------------------------------
    TOptionCheck WegNullen;                                // 1
    TOptionRadio WertumwandlungX{1, ValueConversions()};   // 2
    TOptionRadio WertumwandlungY{1, ValueConversions()};   // 3
    TOptionCheck GraphSave;                                // 4
    TOptionRadio StartS1{0, SwitchStates()};               // 5
    TOptionRadio StartS2{0, SwitchStates()};               // 6
    TOptionRadio StopS1{0, SwitchStates()};                // 7
    TOptionRadio StopS2{0, SwitchStates()};                // 8
    TOptionCheck SchalterTesten;                           // 9
    TOptionCheck UseOffset;                                // 10
    TOptionCheck Show3s;                                   // 14
    TOptionCheck Showhistogram;                            // 15
    TOptionCheck Schaltkontakt;                            // 16
    TOptionCheck CheckMid;                                 // 19
    TOptionCheck CheckMin;                                 // 20
    TOptionCheck CheckEinY;                                // 21
    TOptionCheck CheckEinX;                                // 22
    TOptionCheck CheckAusY;                                // 23
    TOptionCheck CheckAusX;                                // 24
    TOptionRadio WertumwandlungY2{1, ValueConversions()};  // 31
    TOptionCheck ProzentMax1YN;                            // 34
    TOptionCheck ProzentMax2YN;                            // 35
    TOptionCheck ResetKraft2;                              // 36
    TOptionCheck KraftFor2;                                // 37
    TOptionCheck SetLimitsInDevice;                        // 38
    TOptionRadio SaveEachLast{0, SaveChoices()};           // 39
    TOptionCheck StopZyklus;                               // 40
    TOptionCheck ShowMaxX;                                 // 41
    TOptionCheck WegNullenImmer;                           // 42
    TOptionCheck ShowMinX;                                 // 43

    // ---- Options of both strings or of the step string --------------------------------------
    TOptionCheck UseLimitFrame;                    // 11
    TOptionCheck Notest;                           // 12
    TOptionCheck AutoZeroBack;                     // 13
    TOptionRadio ActiveField{-1, ActiveFields()};  // 17
    TOptionCheck CheckMAX;                         // 18
    TOptionCheck CheckF1;                          // 26
    TOptionCheck CheckF2;                          // 27
    TOptionCheck CheckF3;                          // 28
    TOptionCheck CheckF4;                          // 29

    // ---- Hidden edits -----------------------------------------------------------------------
    // The measurement number within the cycle: saved into the plan's Int2, never
    // loaded.
    TUpDownEdit Edit1{"1", 1, 1000};
    // The number of curves of the multi-curve view: loaded from the plan's Num1.
    TUpDownEdit Edit2{"1", 1, 40};
    // The step's handling speed (Num4): loaded, not saved.
    TUpDownEdit Edit3{"", 1, 100};
    // The step's measuring clock (MessTakt).
    TUpDownEdit Edit4{"", 1, 5};
    // The step's speed (Speed).
    TUpDownEdit Edit5{"", 1, 100};
    // The step's percentages (ProzentMax1, ProzentMax2): loaded, not saved.
    TUpDownEdit Edit7{"", 0, 100};
    TUpDownEdit Edit8{"", 0, 100};
    // The curve count: item 0 one curve, item 1 two.
    TOptionRadio RadioGroupKurven{0, {"1", "2"}};
    // The percentage edit of a return curve and its label.
    bool EditProzentVisible = true;

    // The labels of the radio groups' items.
    static std::vector<std::string> ValueConversions();
    static std::vector<std::string> SwitchStates();
    static std::vector<std::string> SaveChoices();
    static std::vector<std::string> ActiveFields();
};

// The options the shell's windows read, taken from the controls.
PlanDisplayOptions DisplayOptionsOf(const TPlanOptions& options);

// The current plan's options as the station model has them (every option
// off while there is no plan editor).
const TPlanOptions& PlanOptionsOf(const StationModel& station);

}  // namespace app
