#pragma once
// The place of the test-plan editor among the program's windows until the
// editor itself (app/testplans) joins the program: a window that holds no
// plan, loads nothing and shows nothing of a plan.

#include <QDialog>

#include "app/shell/windows/plan_editor_view.h"

namespace app {

class PlanEditorStandIn : public QDialog, public PlanEditorView {
    Q_OBJECT

  public:
    explicit PlanEditorStandIn(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName("FMessArt");
        setModal(true);
    }

    QWidget* Window() override { return this; }
    void Prepare() override {}
    void ForBrowse() override {}
    int ShowModal() override { return exec(); }
    void SetToleranceCaptions(const std::string&, const std::string&) override {}
};

}  // namespace app
