/*
 * Gives the text of an error: an rtl::Exception yields Message(), any other what(). CurrentMessage
 * rethrows the exception in flight, so outside a catch block it terminates.
 */
#include "engine/core/exception_message.h"

#include "platform/rtl/exceptions.h"

namespace zeb {

std::string MessageOf(const std::exception& error) {
    if (const auto* rtl_error = dynamic_cast<const rtl::Exception*>(&error))
        return rtl_error->Message();
    return error.what();
}

std::string CurrentMessage() {
    try {
        throw;
    } catch (const std::exception& error) {
        return MessageOf(error);
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace zeb
