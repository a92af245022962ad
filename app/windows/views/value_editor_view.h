#pragma once
// The measured-value editor TFormMesswerte as the shell's windows reach it.
// The editor is built with the test plans (app/testplans); the program
// installs it in WindowViews when it creates it.

class QWidget;

namespace app {

class ValueEditorView {
  public:
    virtual ~ValueEditorView() = default;

    // The window; its position is kept in the settings file (section Mes).
    virtual QWidget* Window() { return nullptr; }
    // Prepares the editor's values frame (colours, columns, texts).
    virtual void setUpFrame() {}
    // Bookmark slot n (1 to 4): the current series remembered, and located
    // again.
    virtual void StoreMyMessNr(int) {}
    virtual void ReadMyMessNr(int) {}
    // The editor's value grid made visible (after a follow-up measurement).
    virtual void ShowValueGrid() {}
};

}  // namespace app
