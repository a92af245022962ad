#pragma once
// The engine's dialogs as Qt windows. The program makes one after its
// QApplication and installs it with SetEngineDialogs; without a QApplication
// it stays as silent as the engine's own defaults.

#include <memory>
#include <string>
#include <string_view>

#include "engine/frontend/components/engine_dialogs.h"

namespace zeb {

class TZEBQtEngineDialogs : public TZEBEngineDialogs {
  public:
    std::unique_ptr<TZEBWaitWindow> CreateWaitWindow(std::string_view message) override;
    bool AskPassword(std::string& password, std::string_view text) override;
    TZEBMessageAnswer ShowMessage(TZEBMessageKind kind, std::string_view text,
                                  TZEBMessageButtons buttons) override;
    void ProcessMessages() override;
};

}  // namespace zeb
