#pragma once
// The baud rates of the interface window's combo boxes: the settings store
// the item index (SetUpSt.CodeBaud, CodeBaud2), the ports take the rate.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::array<int, 10> kBaudRates = {300,  600,   1200,  2400,  4800,
                                                   9600, 19200, 38400, 57600, 115200};

// The combo's items, in index order.
std::array<std::string, kBaudRates.size()> BaudItems();
// The index of a rate; none for a rate the combo does not offer.
std::optional<int> BaudIndex(int baud);
// The rate an item text names; none for a text that is not a number (no item chosen).
std::optional<int> BaudOfText(std::string_view text);

}  // namespace app
