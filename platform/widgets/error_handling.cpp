#include "platform/widgets/error_handling.h"

#include "platform/dataset/database_error.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/exceptions.h"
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

std::string ExceptionText(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const rtl::Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        // The library's own texts (a path in a file error) are UTF-8.
        return rtl::Utf8ToAnsi(e.what());
    } catch (...) {
        return "Unknown error";
    }
    return {};
}

void InstallErrorMessageBox() {
    db::SetApplicationExceptionHandler([](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const rtl::EAbort&) {
            return;
        } catch (...) {
        }
        rtl::ShowMessageBox(rtl::TMessageKind::Error, ExceptionText(error));
    });
}

}  // namespace ui
