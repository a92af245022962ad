#pragma once
// A native error code of the engine together with its message text, as the
// list of codes by name (error_codes.h) holds them.

#include <cstdint>
#include <string_view>

namespace zeb {

struct TZEBErrorCode {
    std::int32_t Code;
    // The message as users and logs know it; a Format pattern when the raise
    // site gives arguments.
    std::string_view Text;
};

}  // namespace zeb
