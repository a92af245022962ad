#pragma once
// TFMessArt: the test-plan editor, and the holder of the current plan's
// options for the whole program.
//
// The window lists the plans and lets the tester make a new plan as a copy,
// delete one, and change the current plan's Y unit, Y axis text and remark
// and the name and limits of the current step's first frame row. Everything
// else of a plan (steps, windows, limits of other rows, options) is loaded
// with the plan and saved with it but not shown.
//
// The editor edits the plan's options that the station model it is given
// holds (StationModel::PlanOptions), and sets the model's class factor
// FaktorY from the plan's units. Other windows read the unit
// texts from the unit lookups (YUnitText(), XUnitText()), and call Prepare
// whenever a plan or step becomes current. The editor works on the data module's tables
// MessArt, MessArtStep (detail of the plan) and PPFrames (detail of the
// step); it binds its controls to them once the data module exists.

#include <QDialog>
#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/testplans/plans/field_helpers.h"
#include "app/testplans/plans/plan_options.h"
#include "app/testplans/plans/plan_save.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

namespace db {
class TDataSet;
}
namespace ui {
class TDBEdit;
class TDBGrid;
class TDBLookupComboBox;
class TDBMemo;
class TDBNavigator;
class TDBText;
class TFieldChangeLink;
}  // namespace ui

namespace app {

struct AppState;

class TDM;

struct StationModel;

class TFMessArt : public QDialog {
    Q_OBJECT

  public:
    TFMessArt(StationModel& station, AppState& state, QWidget* parent = nullptr);
    ~TFMessArt() override;

    // ---- What other windows call ------------------------------------------------------------
    // Loads the option controls and hidden edits from the current plan and
    // step (LoadPlanOptions), then shows them (OptionsLoaded). A damaged
    // option string shows its message once; the same damage is not reported
    // again until the editor is shown anew.
    void Prepare();
    // The options were loaded: the unit captions and formats follow the
    // plan's units and, while the editor is shown, the X channel.
    void OptionsLoaded();
    // Modes: browse (plan list usable, the plan's fields not), edit (only the
    // current plan changes), free (everything enabled).
    void ForBrowse();
    void ForEdit();
    void FreeForm();
    // Formats, decimals and FaktorY from the plan's units.
    void ChangeDispFormat();
    // The unit captions (and formats) from the plan's X and Y unit.
    void DBLookupComboBox4CloseUp();
    // The plan's units into the current step.
    void WriteUnits();
    // Opens the Y-unit editor, then the captions follow the units.
    void N661Click();
    // Unit captions and direction texts and pictures for the test stand.
    void SetWinklelMM();
    // The current sensor into the station settings (channel 1 or 2).
    void WriteSensor(int channel);
    // Frame rows 1 to 9 into the current step.
    void ReadPPFrames();
    // The curve count by the plan's sequence mode.
    void prepareRadioGroupKurven();
    // Writes the check-box options into the current plan and step.
    void CBWegNullenExit();

    int ShowModal() { return exec(); }

    // The options it edits: the station model's.
    TPlanOptions& Options() { return options_; }
    const TPlanOptions& Options() const { return options_; }

    // ---- What other windows read ------------------------------------------------------------
    // The text of the plan's Y unit lookup (DBLookupComboBox2), of its X unit
    // (DBLookupComboBox4), of its Y2 unit (DBLookupComboBox9) and Y3 type
    // (DBLookupComboBox20), of its Y and X type (DBLookupComboBox1, DBLookupComboBox3)
    // and of the step's sequence mode (DBLookupComboBox7).
    std::string YUnitText() const;
    std::string XUnitText() const;
    std::string Y2UnitText() const;
    std::string Y3TypeText() const;
    std::string YTypeText() const;
    std::string XTypeText() const;
    std::string SequenceModeText() const;
    // The class factor of the sample statistics (10 to the power of the Y
    // decimals, 1000 when they are past 4) goes into the station model.
    static constexpr std::uint16_t kDefaultFaktorY = 1000;
    // The second channel's panel: never shown, so the run never loads its
    // limits (the station model's SecondChannelShown follows it).
    bool Panel17Visible = false;
    // X-unit captions (Label11 goes into the frame rows) and Y-unit captions
    // (Label106 goes into the frame rows), the unit texts in brackets.
    std::string Label11, Label108, Label43, Label208, Label308;
    std::string Label25, Label109, Label106, Label206, Label306;
    // The step's drive panel: unit captions and the direction choice
    // (RadioGroupMessRichtung items, read by the motor window) with its
    // pictures.
    TDirectionTexts Direction;
    QImage DirectionPicture1;
    QImage DirectionPicture2;
    // The step fields the hidden travel start and stop edits show.
    TTravelFields TravelFields;
    // Captions of the hidden force and travel groups, hints of the hidden
    // step and frame navigators.
    std::string ForceGroupCaption;
    std::string TravelGroupCaption;
    std::vector<std::string> StepNavigatorHints;
    std::vector<std::string> FrameNavigatorHints;

    // ---- Links to other windows ----------------------------------------------------------------
    // Through Views(): the interface window's UseCom2 (a second instrument
    // port is in use), the motor driver's controller type (99 without one),
    // and whether the main window shows (unit captions are set only then, or
    // when there is none).
    bool SecondPort() const;
    int ControllerType() const;
    // Opens the Y-unit editor modally; unset, TGetYUnit (master_data).
    std::function<void()> OpenYUnitEditor;
    // Shows a message in a plain message box.
    void ShowText(const std::string& text);

    // ---- Controls ---------------------------------------------------------------------------
    QWidget* PanelLeft = nullptr;
    QWidget* PanelRight = nullptr;
    ui::TDBGrid* DBGrid1 = nullptr;
    QPushButton* BtBack = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    ui::TDBNavigator* DBNavigator = nullptr;
    QToolButton* ToolButton3 = nullptr;
    ui::TDBText* DBText1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabX = nullptr;
    QWidget* TabY1 = nullptr;
    QWidget* TabY2 = nullptr;
    QWidget* TabOffset = nullptr;
    QLabel* LabelS2 = nullptr;
    ui::TDBLookupComboBox* DBLookupComboBox1 = nullptr;  // Y type (hidden)
    ui::TDBLookupComboBox* DBLookupComboBox2 = nullptr;  // Y unit
    ui::TDBLookupComboBox* DBLookupComboBox3 = nullptr;  // X type (hidden)
    ui::TDBLookupComboBox* DBLookupComboBox4 = nullptr;  // X unit (hidden)
    ui::TDBEdit* EditTextGraphY = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label16 = nullptr;
    ui::TDBMemo* MemoBemerkung = nullptr;
    QLabel* Label38 = nullptr;
    QLabel* LabelUtol = nullptr;
    QLabel* LabelOtol = nullptr;
    ui::TDBEdit* DBEdit26 = nullptr;  // frame row name
    ui::TDBEdit* DBEdit22 = nullptr;  // lower limit
    ui::TDBEdit* DBEdit23 = nullptr;  // upper limit
    // Hidden: the step panel with the sequence mode, the limits page control
    // with the four tolerance windows' coordinates.
    QWidget* PanelStep = nullptr;
    ui::TDBLookupComboBox* DBLookupComboBox7 = nullptr;
    QWidget* PageControlLimits = nullptr;

    // ---- Events -----------------------------------------------------------------------------
    void FormShow();
    void ShowDataStat();
    void FormActivate();
    // The close check and save; true lets the window close.
    bool FormCloseQuery();
    void FormClose();
    void BtBackClick();
    void BitBtn1Click();
    void BitBtn3Click();
    void ToolButton3Click();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void reject() override;

  private:
    StationModel& station_;
    AppState& state_;
    TPlanOptions& options_;

    void BuildControls();
    // Binds the controls to the data module's tables (again after another
    // data module was made).
    bool BindData();
    void PlanChanged();
    void StepChanged();
    void ApplyTexts();
    void ApplyColours();
    void XChannelCloseUp();
    bool Ask(const std::string& text);
    void Blink(const TCloseRefusal& refusal);
    std::string LookupText(const char* table, const char* field) const;

    TDM* bound_ = nullptr;
    std::unique_ptr<ui::TFieldChangeLink> plan_code_link_;
    std::unique_ptr<ui::TFieldChangeLink> step_number_link_;
    bool closing_ = false;
};

}  // namespace app
