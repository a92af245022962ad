/*
 * Turns a captured exception into its user text, and raises EOSError carrying errno and the
 * system's description of it.
 */
#include "platform/rtl/exceptions.h"

#include <cerrno>
#include <cstring>

#include "platform/rtl/codec.h"

namespace rtl {

std::string ExceptionMessage(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return Utf8ToAnsi(e.what());
    } catch (...) {
        return "Unknown error";
    }
    // Reached only for a null error, which yields an empty text.
    return {};
}

void RaiseLastOSError(const std::string& what) {
    // Read before any string building, which could change errno.
    int code = errno;
    std::string text = what.empty() ? std::string() : what + ": ";
    text += "System Error.  Code: " + std::to_string(code) + ".\n" + std::strerror(code);
    throw EOSError(std::move(text), code);
}

}  // namespace rtl
