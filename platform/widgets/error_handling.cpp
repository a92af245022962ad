/*
 * Runs callbacks with every exception caught and handed to the dataset layer's application
 * handler, and installs a handler that shows failures in an error box.
 */
#include "platform/widgets/error_handling.h"

#include <utility>

#include "platform/dataset/database_error.h"
#include "platform/rtl/message_service.h"

namespace ui {

bool GuardedCall(const std::function<void()>& work) noexcept {
    try {
        work();
        return true;
    } catch (...) {
        db::HandleApplicationException();
        return false;
    }
}

void InstallErrorMessageBox() {
    InstallErrorMessageBox(rtl::ExceptionMessage);
}

void InstallErrorMessageBox(ExceptionTextFunction text) {
    db::SetApplicationExceptionHandler([text = std::move(text)](std::exception_ptr error) {
        try {
            // Rethrowing picks out EAbort, which returns with no box; any other failure, or a null
            // pointer, reaches the box.
            if (error) std::rethrow_exception(error);
        } catch (const rtl::EAbort&) {
            return;
        } catch (...) {
        }
        rtl::ShowMessageBox(rtl::TMessageKind::Error,
                            text ? text(error) : rtl::ExceptionMessage(error));
    });
}

}  // namespace ui
