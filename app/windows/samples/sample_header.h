#pragma once
// TFHeadText: the sample header, a stay-on-top window without title-bar
// icons that shows and edits the current sample in its frame TFrameStart:
// the sample number in a large line, the comment, customer and scale,
// batch number, the plan's remark, the test plan, the judgement and the
// optional fields. The main window shows it at start-up and sets the
// frame's captions after every log-in and language change; its position is
// kept in the settings file (section ST).
//
// The plan of a sample can be chosen until the sample has been tested;
// choosing one copies the plan step's limits into the sample's plan values
// and stamps the logged-in tester. The captions of the sample number,
// customer, scale, judgement and plan open their editors.

#include <QWidget>
#include <memory>

class QLabel;

namespace ui {
class TDBEdit;
class TDBLookupComboBox;
class TDBMemo;
class TDBText;
class TFieldChangeLink;
}  // namespace ui

namespace app {

struct AppState;

class TFrameStart : public QWidget {
    Q_OBJECT

  public:
    explicit TFrameStart(AppState& state, QWidget* parent = nullptr);
    ~TFrameStart() override;

    QLabel* Label1 = nullptr;  // sample number
    QLabel* Label2 = nullptr;  // customer
    QLabel* Label3 = nullptr;  // scale
    QLabel* Label4 = nullptr;  // date (never shown)
    QLabel* Label5 = nullptr;  // remark (never shown)
    QLabel* Label6 = nullptr;  // tester (never shown)
    QLabel* Label7 = nullptr;  // supplier
    QLabel* Label8 = nullptr;  // test plan
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;  // treatment
    QLabel* Label11 = nullptr;  // "(B)"
    QLabel* Label12 = nullptr;  // designation
    QLabel* Label13 = nullptr;
    QLabel* Label14 = nullptr;  // department (second row, never shown)
    QLabel* Label15 = nullptr;
    QLabel* Label21 = nullptr;  // department
    QLabel* Label22 = nullptr;  // batch number
    QLabel* Label23 = nullptr;  // delivery note
    QLabel* Label27 = nullptr;  // judgement
    QLabel* LabelMemoBem = nullptr;
    ui::TDBText* DBText1 = nullptr;        // the sample number, large
    ui::TDBMemo* MemoBemerkung = nullptr;  // Komentar
    ui::TDBMemo* MemoPlan = nullptr;       // the plan's remark, read-only
    ui::TDBLookupComboBox* BoxKunde = nullptr;
    ui::TDBLookupComboBox* BoxSkala = nullptr;
    ui::TDBLookupComboBox* DBLookupComboBox5 = nullptr;  // the test plan
    ui::TDBLookupComboBox* BoxUrteil = nullptr;
    ui::TDBLookupComboBox* BoxBezeichnung = nullptr;
    ui::TDBEdit* EditChargenNr = nullptr;
    ui::TDBEdit* EditAbteilung = nullptr;
    ui::TDBEdit* EditLieferant = nullptr;
    ui::TDBEdit* EditLieferschein = nullptr;
    ui::TDBEdit* EditBehandlung = nullptr;
    // The optional sample fields.
    QWidget* PanelAbteilung = nullptr;
    QWidget* PanelLieferant = nullptr;
    QWidget* PanelLieferschein = nullptr;
    QWidget* PanelBehandlung = nullptr;
    QWidget* PanelLookBezeichnung = nullptr;

    // Colours and hints; the data-aware controls find their datasets.
    void setUpFrame();
    // The current sample changed.
    void EditSkalaIDChange();
    // The plan box is enabled until the sample has a test date; the main
    // window's tool buttons follow.
    void ApplyEnablingRule();
    // The current series changed.
    void DBEdit2Change();
    // A plan was chosen in the plan box.
    void DBLookupComboBox5CloseUp();
    // A click on one of the link captions.
    void CaptionClick(QLabel* caption);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BindData();

    AppState& state_;
    std::unique_ptr<ui::TFieldChangeLink> sample_change_;
    std::unique_ptr<ui::TFieldChangeLink> series_change_;
    bool bound_ = false;
};

class TFHeadText : public QWidget {
    Q_OBJECT

  public:
    explicit TFHeadText(AppState& state, QWidget* parent = nullptr);
    ~TFHeadText() override;

    TFrameStart* FrameStart1 = nullptr;

    void FormShow();
    // Keeps the window at least 600 x 200 pixels.
    void FormResize();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormCreate();

    AppState& state_;
};

}  // namespace app
