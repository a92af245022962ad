/*
 * Builds and throws EDatabaseError messages, putting a component name in front when one is given.
 * It also sends exceptions that must not escape to one process-wide handler, which
 * SetApplicationExceptionHandler replaces.
 */
#include "platform/dataset/database_error.h"

#include <utility>

namespace db {

namespace {

ApplicationExceptionHandler& Handler() {
    // A function-local static is built on first use, so the handler exists before any caller,
    // whatever order other files initialize in.
    static ApplicationExceptionHandler handler;
    return handler;
}

}  // namespace

void DatabaseError(std::string_view message, std::string_view component_name) {
    if (component_name.empty()) throw EDatabaseError(std::string(message));
    std::string text(component_name);
    text += ": ";
    text += message;
    throw EDatabaseError(std::move(text));
}

void DatabaseErrorFmt(std::string_view fmt, rtl::FormatArgs args, std::string_view component_name) {
    DatabaseError(rtl::Format(fmt, args), component_name);
}

void SetApplicationExceptionHandler(ApplicationExceptionHandler handler) {
    Handler() = std::move(handler);
}

void HandleApplicationException() noexcept {
    try {
        if (Handler()) Handler()(std::current_exception());
    } catch (...) {
        // A failing handler must not turn a contained error into a crash.
    }
}

}  // namespace db
