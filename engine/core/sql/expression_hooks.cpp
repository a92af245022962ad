/*
 * Keeps the process's single set of expression hooks in an atomic pointer that is set and read
 * without a lock; a null pointer means no hooks are installed.
 */
#include "engine/core/sql/expression_hooks.h"

#include <atomic>

#include "engine/core/core_error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {
std::atomic<TZEBExpressionHooks*> g_expression_hooks{nullptr};
}  // namespace

void SetExpressionHooks(TZEBExpressionHooks* hooks) noexcept {
    g_expression_hooks.store(hooks);
}

TZEBExpressionHooks* GetExpressionHooks() noexcept {
    return g_expression_hooks.load();
}

TZEBExpressionHooks& InstalledExpressionHooks() {
    TZEBExpressionHooks* hooks = g_expression_hooks.load();
    // Raising here instead of returning null turns a missing installation into a kNotImplemented
    // error.
    if (hooks == nullptr) throw EZEBException(core_error::kNotImplemented);
    return *hooks;
}

}  // namespace zeb
