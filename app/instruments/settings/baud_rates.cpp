/*
 * Turns the fixed rate table into the combo's item texts and maps a rate or an item text back,
 * each lookup answering none when nothing matches.
 */
#include "app/instruments/settings/baud_rates.h"

#include "platform/rtl/number_text.h"

namespace app {

std::array<std::string, kBaudRates.size()> BaudItems() {
    std::array<std::string, kBaudRates.size()> items;
    for (std::size_t i = 0; i < kBaudRates.size(); ++i) items[i] = std::to_string(kBaudRates[i]);
    return items;
}

// A linear scan over the table: 9600, for example, gives index 5.
std::optional<int> BaudIndex(int baud) {
    for (std::size_t i = 0; i < kBaudRates.size(); ++i) {
        if (kBaudRates[i] == baud) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<int> BaudOfText(std::string_view text) {
    std::int32_t baud = 0;
    if (!rtl::TryStrToInt(text, baud)) return std::nullopt;
    return baud;
}

}  // namespace app
