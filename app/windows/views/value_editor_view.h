#pragma once
// The measured-value editor TFormMesswerte as the other windows reach it.
// The editor is built with the test plans; the program installs it in
// WindowViews when it creates it.

class QWidget;

namespace app {

class ValueEditorView {
  public:
    virtual ~ValueEditorView() = default;

    // The window; its position is kept in the settings file (section Mes).
    virtual QWidget* Window() { return nullptr; }
    // Shown modally.
    virtual void ShowModal() {}
    // Prepares the editor's values frame (colours, columns, texts).
    virtual void setUpFrame() {}
    // Bookmark slot n (1 to 4): the current series remembered, and located
    // again. Slot 1 is the one other windows use (StoreMyMessNrTStatMat).
    virtual void StoreMyMessNr(int) {}
    virtual void ReadMyMessNr(int) {}
    // The editor's value grid made visible (after a follow-up measurement),
    // or hidden (during one).
    virtual void ShowValueGrid() {}
    virtual void HideValueGrid() {}
    // The series workbook (ToolButton20Click).
    virtual void ToolButton20Click() {}
    // The editor's change bracket around a correction the run makes of the
    // current series: the editor hides its values before, and afterwards
    // recomputes statistics and verdict and shows them again.
    virtual void BeforeTableChange() {}
    virtual void AfterTableChange() {}
    // The bracket's end where the run recomputes statistics and verdict
    // itself: the editor only shows them again.
    virtual void ShowChangedTables() {}
};

}  // namespace app
