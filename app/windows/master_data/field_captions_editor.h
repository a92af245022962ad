#pragma once
// TFTexte: the editor of the captions of the free sample fields, in the row
// of TEXTE that belongs to the interface language. "übernehmen" stores the
// row and has the data module and the windows take the new captions at once.
// Made on its command, modal, freed after closing; closing stores the row.

#include <QDialog>
#include <map>
#include <string>

class QLabel;
class QPushButton;

namespace ui {
class TDBCheckBox;
class TDBEdit;
}  // namespace ui

namespace app {

struct AppState;

class TFTexte : public QDialog {
    Q_OBJECT

  public:
    explicit TFTexte(AppState& state, QWidget* parent = nullptr);
    ~TFTexte() override;

    QLabel* Label1 = nullptr;        // heading: text::kMeasurementSeries and text::kAndSampleFields
    QLabel* LabelUse = nullptr;      // over the use boxes: text::kUse
    QPushButton* Button1 = nullptr;  // "übernehmen": text::kApply
    QPushButton* BitBtn1 = nullptr;  // back: text::kBack

    // The edit of a TEXTE field ("Feld1", "T1"); nullptr for another name.
    ui::TDBEdit* Edit(const std::string& field) const;
    // The use box of a field ("F5CB").
    ui::TDBCheckBox* Box(const std::string& field) const;

    // Stores the row and applies the captions everywhere.
    void Button1Click();

  public slots:
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();

    std::map<std::string, ui::TDBEdit*> edits_;
    std::map<std::string, ui::TDBCheckBox*> boxes_;
    AppState& state_;
};

}  // namespace app
