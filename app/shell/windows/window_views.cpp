#include "app/shell/windows/window_views.h"

#include "platform/widgets/modal_result.h"

namespace app {

namespace {

// Stand-ins for windows not created: they hold nothing and change nothing.
class NoGraphWindow final : public GraphWindowView {
  public:
    QWidget* Window() override { return nullptr; }
    void ShowGraph() override {}
    void InitGraphData(bool) override {}
    void ShowAxisGrids() override {}
    void BarOff() override {}
    void showRightText() override {}
    void SetToolButtonVisible(std::string_view, bool) override {}
    void SetToolButtonDown(std::string_view, bool) override {}
    void SetChartVisible(bool) override {}
    void RepaintToolBar() override {}
};

class NoSettingsWindow final : public SettingsWindowView {
  public:
    QWidget* Window() override { return nullptr; }
    int ShowModal() override { return ui::mrCancel; }
    void Prepare() override {}
    void Refresh() override {}
    bool HintsYN() const override { return false; }
    bool AutoExportYN() const override { return false; }
};

class NoInterfaceWindow final : public InterfaceWindowView {
  public:
    QWidget* Window() override { return nullptr; }
    int ShowModal() override { return ui::mrCancel; }
    void Prepare() override {}
    void GetMMWinkel() override {}
    bool MotorYN() const override { return false; }
};

class NoPlanEditor final : public PlanEditorView {
  public:
    QWidget* Window() override { return nullptr; }
    void Prepare() override {}
    void ForBrowse() override {}
    int ShowModal() override { return ui::mrCancel; }
    void SetToleranceCaptions(const std::string&, const std::string&) override {}
};

class NoValueEditor final : public ValueEditorView {
  public:
    QWidget* Window() override { return nullptr; }
    void setUpFrame() override {}
};

class NoRunWindow final : public RunWindowView {
  public:
    QWidget* Window() override { return nullptr; }
};

class NoMotorDriver final : public MotorDriverView {
  public:
    int ControllerType() const override { return type_; }
    void SetControllerType(int type) override { type_ = type; }
    bool MotorConnected() const override { return false; }
    void StoPCom() override {}

  private:
    int type_ = kNoMotorController;
};

class NoMotorWindow final : public MotorWindowView {
  public:
    QWidget* Window() override { return nullptr; }
    int ShowModal() override { return ui::mrCancel; }
};

class NoSampleStatistics final : public SampleStatisticsView {
  public:
    QWidget* Window() override { return nullptr; }
};

WindowViews& Installed() {
    static WindowViews views;
    return views;
}

}  // namespace

WindowViews::WindowViews() {
    static NoGraphWindow graph;
    static NoSettingsWindow settings;
    static NoInterfaceWindow interface;
    static NoPlanEditor plan_editor;
    static NoValueEditor value_editor;
    static NoRunWindow run_window;
    static NoMotorDriver motor_driver;
    static NoMotorWindow motor_window;
    static NoSampleStatistics statistics;
    motor_driver.SetControllerType(kNoMotorController);
    FormMain = &graph;
    GetAddress = &settings;
    FormComDev = &interface;
    FMessArt = &plan_editor;
    FormMesswerte = &value_editor;
    FormComTest = &run_window;
    Motor1 = &motor_driver;
    FormMotor = &motor_window;
    FChargen = &statistics;
}

WindowViews& Views() {
    return Installed();
}

void ResetWindowViews() {
    Installed() = WindowViews();
}

}  // namespace app
