#pragma once
// Copies of a stored value's bytes on the hot paths of reading and filling
// records.

#include <cstddef>
#include <cstring>

namespace zeb {

// size bytes from from to to; the common widths as fixed copies, without a
// call.
inline void CopyValueBytes(void* to, const void* from, std::size_t size) {
    if (size == 8) {
        std::memcpy(to, from, 8);
    } else if (size == 4) {
        std::memcpy(to, from, 4);
    } else {
        std::memcpy(to, from, size);
    }
}

}  // namespace zeb
