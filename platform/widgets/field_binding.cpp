#include "platform/widgets/field_binding.h"

#include "platform/widgets/error_handling.h"

namespace ui {

TFieldBinding::~TFieldBinding() {
    // The control is half gone: no event may reach it while the link leaves.
    link_.OnDataChange = nullptr;
    link_.OnEditingChange = nullptr;
    link_.OnUpdateData = nullptr;
    link_.OnActiveChange = nullptr;
    link_.OnFocusControl = nullptr;
    GuardedCall([this] { link_.SetDataSource(nullptr); });
}

}  // namespace ui
