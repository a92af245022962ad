/*
 * Rewrites bytes for logs: CR and LF by name, other control characters and DEL as hex, everything
 * else unchanged.
 */
#include "platform/rtl/visible_bytes.h"

#include <cstdio>

namespace rtl {

std::string VisibleBytes(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "<CR>";
        } else if (c == '\n') {
            out += "<LF>";
        } else if (c < 0x20 || c == 0x7F) {
            // Eight bytes hold "<0x1B>" (six characters) plus the terminator.
            char hex[8];
            std::snprintf(hex, sizeof hex, "<0x%02X>", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace rtl
