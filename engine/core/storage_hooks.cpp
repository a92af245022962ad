/*
 * Holds the process-wide storage hooks in one atomic pointer. SetStorageHooks stores it,
 * GetStorageHooks returns it or null, and InstalledStorageHooks raises kNotImplemented while
 * nothing is installed.
 */
#include "engine/core/storage_hooks.h"

#include <atomic>

#include "engine/core/core_error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {
std::atomic<TZEBStorageHooks*> g_storage_hooks{nullptr};
}  // namespace

void SetStorageHooks(TZEBStorageHooks* hooks) noexcept {
    g_storage_hooks.store(hooks);
}

TZEBStorageHooks* GetStorageHooks() noexcept {
    return g_storage_hooks.load();
}

TZEBStorageHooks& InstalledStorageHooks() {
    TZEBStorageHooks* hooks = g_storage_hooks.load();
    if (hooks == nullptr) throw EZEBException(core_error::kNotImplemented);
    return *hooks;
}

}  // namespace zeb
