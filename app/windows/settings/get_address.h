#pragma once
// TGetAddress: the firm address and program settings window. It edits the
// firm lines and protocol titles of the one SetUpSt row and the logo switch;
// it also edits every program settings switch as a check box, loaded from
// and written to SetUpSt.Reserve (settings_switches.h). The station model
// follows the boxes (StationModel::KorrekturYN, ...), and the others read the
// switches there. The user sees the address block, the logo switch with its
// picture and the back button; the other switches sit in a hidden block and
// keep their stored values.
//
// Made at start-up and kept to the end; shown modally from the main window.
// Prepare loads the switches (on every activation, and when other windows
// ask); HintsYNExit writes the model's switches back (when a switch loses the
// focus, and when the window closes). The other windows reach it through
// SettingsWindowView.

#include <QDialog>

#include "app/windows/views/settings_window_view.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {
class TDBEdit;
}

namespace app {

struct AppState;

struct StationModel;

class TGetAddress : public QDialog, public SettingsWindowView {
    Q_OBJECT

  public:
    // The switches are mirrored into the model, which outlives the window.
    explicit TGetAddress(StationModel& station, AppState& state, QWidget* parent = nullptr);
    ~TGetAddress() override;

    // ---- Address block ---------------------------------------------------------------------
    QGroupBox* GroupBoxAddress = nullptr;  // heading: text::kAddress
    QLabel* LabelFirma = nullptr;
    QLabel* LabelFirma2 = nullptr;
    QLabel* LabelStrasse = nullptr;
    QLabel* LabelStadt = nullptr;
    QLabel* LabelTitel = nullptr;
    QLabel* LabelTitel2 = nullptr;
    QLabel* LabelMessgeraet = nullptr;                // hidden
    ui::TDBEdit* EditFirma = nullptr;                 // Firma1
    ui::TDBEdit* EditFirma2 = nullptr;                // Firma2
    ui::TDBEdit* EditStrasse = nullptr;               // Strasse
    ui::TDBEdit* EditStadt = nullptr;                 // Stadt
    ui::TDBEdit* DBEditMessprotokollTitel = nullptr;  // MessprotokollTitel
    ui::TDBEdit* DBEdit2 = nullptr;                   // MessprotokollTitel2
    ui::TDBEdit* DBEdit1 = nullptr;                   // Messgeraet (hidden)

    // ---- Logo ------------------------------------------------------------------------------
    QCheckBox* LogoYN = nullptr;  // position 5
    QLabel* Image1 = nullptr;     // the picture logo.bmp of the program folder

    // ---- Settings block (hidden; the switches keep their stored values) -------------------
    QGroupBox* GroupBoxSettings = nullptr;  // heading: text::kSettingsGroup
    QCheckBox* HintsYN = nullptr;           // 1
    QCheckBox* AutoExportYN = nullptr;      // 2 (never read back)
    QCheckBox* MotorYN = nullptr;           // 3
    QCheckBox* AutoZipYN = nullptr;         // 4
    QCheckBox* ShowMax = nullptr;           // 6
    QCheckBox* InvertX = nullptr;           // 7
    QCheckBox* StartSortDate = nullptr;     // 8
    QCheckBox* KorrekturYN = nullptr;       // 12, only with the setting Korr
    QCheckBox* laborfunktionen = nullptr;   // 13
    QCheckBox* LineYN = nullptr;            // 15
    QCheckBox* ResultYN = nullptr;          // 16
    QCheckBox* PrintBW = nullptr;           // 17
    QCheckBox* ExcelShowYN = nullptr;       // neither stored nor read
    QWidget* PanelAutoZip = nullptr;
    QWidget* PanelInvertX = nullptr;
    QWidget* PanelStartSortDate = nullptr;
    QWidget* PanelKorrektur = nullptr;
    QWidget* PanelLabor = nullptr;
    // The data file's path (hidden, read-only).
    QLineEdit* Edit1 = nullptr;
    QPushButton* BitBtnBack = nullptr;  // text::kBack

    // ---- The view ----------------------------------------------------------------------------
    QWidget* Window() override { return this; }
    int ShowModal() override { return exec(); }
    void Refresh() override { update(); }
    bool HintsYNChecked() const override;
    bool AutoExportYNChecked() const override;
    bool ShowMaxChecked() const override;
    bool ResultYNChecked() const override;

    // Loads the switches from SetUpSt.Reserve (a string shorter than 10
    // characters is replaced by thirty "0" and posted first).
    void Prepare() override;
    // Writes the switches into SetUpSt.Reserve and posts the row (with the
    // address texts typed so far).
    void HintsYNExit();
    // Shows logo.bmp of the program folder while LogoYN is set; a picture
    // that does not load is reported (text::kLogoNotLoaded) and switches the logo off.
    void ShowLogo();

    // The box of a position of the string; nullptr for one it does not write.
    QCheckBox* SwitchAt(int position) const;

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  public slots:
    // Closes when the close check allows it (see FormCloseQuery).
    void done(int result) override;

  private:
    void FormShow();
    bool FormCloseQuery();
    void FormClose();

    StationModel& station_;

    AppState& state_;
};

}  // namespace app
