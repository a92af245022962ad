#pragma once
// The engine's components (sessions, databases, datasets) are platform
// components; these names keep the engine's spelling of them.

#include "platform/rtl/component.h"

namespace zeb {

using TZEBComponent = rtl::TComponent;
using TZEBOperation = rtl::TOperation;

}  // namespace zeb
