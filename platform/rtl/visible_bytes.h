#pragma once
// Bytes as one readable line for logs and traces: CR and LF as <CR> and
// <LF>, other control characters (and DEL) as <0x02> and so on.

#include <string>
#include <string_view>

namespace rtl {

std::string VisibleBytes(std::string_view bytes);

}  // namespace rtl
