#pragma once
// The main window's controls that are never shown: its tool bar, the
// button and picture of its hidden side panel, and the run panel with the
// START and STOP controls, the live labels, the current limits and a status
// bar. Nothing shows them, but the program still writes into them, so they
// are kept as state: the tool buttons' hints, visibility and enabling, the
// hidden button's caption and picture, and the texts the run and the graph
// window write into the run panel.

#include <QPixmap>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace app {

struct THiddenToolButton {
    std::string Hint;  // 8-bit
    bool Visible = true;
    bool Enabled = true;
};

struct THiddenControls {
    // ToolButton1 .. ToolButton18 by their number; element 0 is unused.
    std::array<THiddenToolButton, 19> ToolButton;
    std::string LMDSpeedButton1Caption;
    QPixmap Image1;
    // The run panel's start controls, hidden while a measurement runs.
    bool StartPanelVisible = true;
};

// The never-shown run panel: a sink for the labels and the status bar the
// run and the graph window write. Texts are 8-bit.
class TRunPanel {
  public:
    void SetLabel(std::string_view label, std::string text) {
        labels_.insert_or_assign(std::string(label), std::move(text));
    }
    // The text last written into the label; empty when none was.
    std::string Label(std::string_view label) const {
        const auto found = labels_.find(label);
        return found == labels_.end() ? std::string() : found->second;
    }
    void SetStatusText(std::string text) { status_ = std::move(text); }
    const std::string& StatusText() const { return status_; }

  private:
    std::map<std::string, std::string, std::less<>> labels_;
    std::string status_;
};

}  // namespace app
