#pragma once
// Clean-up that must run when a scope is left early. A guard made with
// OnFailure runs its action only when an exception leaves the scope (undoing a
// half-done step); one made with OnExit runs it however the scope is left.
// Dismiss() cancels the action, for the normal path that does its own clean-up
// and may report a failure of it. The action of a guard runs from a
// destructor, so a failure of the action itself is dropped: the exception
// that is already on its way wins, and nothing throws out of a destructor.

#include <exception>
#include <type_traits>
#include <utility>

namespace rtl {

template <typename Action>
class ScopeGuard {
  public:
    ScopeGuard(Action action, bool only_on_failure)
        : action_(std::move(action)),
          exceptions_(only_on_failure ? std::uncaught_exceptions() : -1) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    ~ScopeGuard() {
        if (dismissed_) return;
        if (exceptions_ >= 0 && std::uncaught_exceptions() <= exceptions_) return;
        try {
            action_();
        } catch (...) {  // the failure already unwinding is the one to report
        }
    }

    void Dismiss() noexcept { dismissed_ = true; }

  private:
    Action action_;
    int exceptions_;  // -1: always; else the count when the guard was made
    bool dismissed_ = false;
};

template <typename Action>
[[nodiscard]] ScopeGuard<std::decay_t<Action>> OnFailure(Action&& action) {
    return ScopeGuard<std::decay_t<Action>>(std::forward<Action>(action), true);
}

template <typename Action>
[[nodiscard]] ScopeGuard<std::decay_t<Action>> OnExit(Action&& action) {
    return ScopeGuard<std::decay_t<Action>>(std::forward<Action>(action), false);
}

}  // namespace rtl
