#pragma once
// The engine's dialogs as Qt windows: its wait window and password prompt.
// The program makes one after its QApplication and installs it with
// SetEngineDialogs; without a QApplication it stays as silent as the engine's
// own defaults. The engine's message boxes are the program's message service
// (the engine's default), as every other box of the program.

#include <memory>
#include <string>
#include <string_view>

#include "engine/frontend/components/engine_dialogs.h"

namespace zeb {

class TZEBQtEngineDialogs : public TZEBEngineDialogs {
  public:
    std::unique_ptr<TZEBWaitWindow> CreateWaitWindow(std::string_view message) override;
    bool AskPassword(std::string& password, std::string_view text) override;
    void ProcessMessages() override;
};

}  // namespace zeb
