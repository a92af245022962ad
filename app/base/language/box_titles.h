#pragma once
// The titles of the desktop's standard boxes ("Information", "Warning",
// "Error", "Confirm": the program's own boxes and the engine's carry them) in
// the program's language, as a desktop in that language titles them. Texts
// are 8-bit.

#include <cstdint>
#include <optional>
#include <string>

namespace app {

// The title in the language of the code (German for 1, English otherwise);
// any other title, and none, as it is.
std::optional<std::string> BoxTitleInLanguage(const std::optional<std::string>& title,
                                              std::int32_t language_code);

}  // namespace app
