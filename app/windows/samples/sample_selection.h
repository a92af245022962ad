#pragma once
// TFormAuswahl: the selection window, where samples are found by ranges of
// their test date, number and batch. The main menu's search shows it
// modally. The filter it sets on the samples table (selection_filter.h)
// stays while it is open and goes when it closes. From the selection it
// prints the list (TListeAll), writes it into a workbook, and deletes the
// current sample or every selected one with their series and readings
// (sample_deletion.h); Esc stops a deletion after the sample being deleted.

#include <QDialog>
#include <functional>
#include <string>

#include "app/base/samples/selection_filter.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QStatusBar;
class QToolButton;

namespace ui {
class TColumn;
class TDBGrid;
class TDBNavigator;
}  // namespace ui

namespace app {

struct AppState;

class TFormAuswahl : public QDialog {
    Q_OBJECT

  public:
    explicit TFormAuswahl(AppState& state, QWidget* parent = nullptr);
    ~TFormAuswahl() override;

    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label5 = nullptr;             // test date
    QLabel* Label8 = nullptr;             // sample number
    QLabel* Label1 = nullptr;             // batch number
    QLabel* Label6 = nullptr;             // from
    QLabel* Label7 = nullptr;             // to
    QLineEdit* Edit1 = nullptr;           // test date from
    QLineEdit* Edit2 = nullptr;           // test date to
    QLineEdit* Edit3 = nullptr;           // sample number from
    QLineEdit* Edit4 = nullptr;           // sample number to
    QLineEdit* Edit5 = nullptr;           // batch from
    QLineEdit* Edit6 = nullptr;           // batch to
    QLabel* Label2 = nullptr;             // samples shown before / after the filter
    QToolButton* ToolButton1 = nullptr;   // filter
    QToolButton* ToolButton4 = nullptr;   // print
    QToolButton* ToolButton5 = nullptr;   // delete all selected
    QToolButton* ToolButton6 = nullptr;   // delete the current sample
    QToolButton* ToolButton13 = nullptr;  // workbook ("Excel")
    QToolButton* BtBack = nullptr;
    ui::TDBGrid* DBGrid2 = nullptr;
    ui::TDBNavigator* DBNavigator = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;

    // A deletion is running / the user asked to stop it (0 or -1).
    int SelectionBusy = 0;
    int SelectionCancel = 0;

    // The captions of the three criteria labels (8-bit).
    void SetCaptions(const std::string& label8, const std::string& label1,
                     const std::string& label5);

    void FormShow();
    // Builds the filter of the six criteria and applies it.
    void ButtAuswahlClick();
    // Deletes the current sample with its dependent rows (after a question).
    void ToolButton6Click();
    // Deletes every selected sample (after two questions), then closes.
    void Button1DeleteClick();
    // Applies the filter and previews the list report.
    void ButtonListeDruckenClick();
    // The selected samples into a workbook the user names.
    void ToolButton13Click();
    // Esc: stops a running deletion, else closes the window.
    void EscapePressed();
    // The grid's title click: by date (newest first) or by number.
    void DBGrid2TitleClick(ui::TColumn& column);
    // A click on a cell fills the criteria.
    void DBGrid2CellClick(ui::TColumn& column);
    // The criteria as typed.
    SelectionCriteria Criteria() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BeforeDelete();
    void AfterFinally();
    void Step();
    void FormClose();

    AppState& state_;
};

}  // namespace app
