#include "platform/rtl/exceptions.h"

#include <cerrno>
#include <cstring>

namespace rtl {

void RaiseLastOSError(const std::string& what) {
    int code = errno;
    std::string text = what.empty() ? std::string() : what + ": ";
    text += "System Error.  Code: " + std::to_string(code) + ".\n" + std::strerror(code);
    throw EOSError(std::move(text), code);
}

}  // namespace rtl
