#pragma once
// The editors of the master tables that samples, plans and reports refer to
// by lookup: scales, customers, X and Y units, designations, verdict texts,
// and the two never-offered tables of strength classes and screws.
//
//   ShowEditor<TFormSkala>();          // the main window's "Skala eingeben"
//
// Each is made on its command, modal, and freed when it closes.

#include "app/windows/master_data/master_data_editor.h"

class QLabel;

namespace ui {
class TDBEdit;
}

namespace app {

// Scales (SKALLIST.Skalatext); stays on top; closing posts the row.
class TFormSkala : public TMasterDataEditor {
    Q_OBJECT
  public:
    explicit TFormSkala(AppState& state, QWidget* parent = nullptr);

  protected:
    void FormShow() override;
    void FormClose() override;
};

// Customers (Kunde): company, text line, street and town. The back button
// posts the row; a row without a company is deleted when the editor closes.
class TFormKunde : public TMasterDataEditor {
    Q_OBJECT
  public:
    explicit TFormKunde(AppState& state, QWidget* parent = nullptr);

    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    ui::TDBEdit* DBEdit2 = nullptr;  // Textzeile
    ui::TDBEdit* DBEdit3 = nullptr;  // Strasse
    ui::TDBEdit* DBEdit4 = nullptr;  // Ort

  protected:
    void FormShow() override;
    bool FormCloseQuery() override;

  private:
    void BackClick();
};

// X units (ScaleX.ScaleXTxt): no navigator, only the current row's text.
class TGetXUnit : public TMasterDataEditor {
    Q_OBJECT
  public:
    explicit TGetXUnit(AppState& state, QWidget* parent = nullptr);

  protected:
    void FormShow() override;
};

// Y units (ScaleY.ScaleYTxt, or ScaleY2 for the second Y axis, which the
// editor opens when it is closed).
class TGetYUnit : public TMasterDataEditor {
    Q_OBJECT
  public:
    explicit TGetYUnit(AppState& state, bool second_axis = false, QWidget* parent = nullptr);

  protected:
    void FormShow() override;
};

// Designations (Bezeichnung.name); not centred.
class TFBezeichnung : public TMasterDataEditor {
    Q_OBJECT
  public:
    explicit TFBezeichnung(AppState& state, QWidget* parent = nullptr);

  protected:
    void FormShow() override;
};

// Verdict texts (UrteilTxt): code (read-only) and text in an editable grid;
// stays on top; closing posts the row. The navigator offers no delete.
class TFormUrteil : public TMasterDataEditor {
    Q_OBJECT
  public:
    explicit TFormUrteil(AppState& state, QWidget* parent = nullptr);

    QLabel* Label2 = nullptr;

  protected:
    void FormShow() override;
    void FormClose() override;
};

// Strength classes (RFS): made at start-up, offered by nothing.
class TFFestigkeit : public TMasterDataEditor {
    Q_OBJECT
  public:
    explicit TFFestigkeit(AppState& state, QWidget* parent = nullptr);
};

// Screw dimensions (RMX): made at start-up, offered by nothing. "neu Copy"
// appends a copy of the current row.
class TFSchrauben : public TMasterDataEditor {
    Q_OBJECT
  public:
    explicit TFSchrauben(AppState& state, QWidget* parent = nullptr);

    void NeuCopyClick();
};

// Appends a row holding the current row's fields from the third on (the
// first two are the key and the name); the new row is left to be posted.
void AppendCopyFromThirdField(db::TDataSet& table);

}  // namespace app
