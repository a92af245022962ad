#pragma once
// The product's name and version as the program shows them: in the title and
// caption of the main window, on the splash window and in the about window.

#include <string>

namespace app {

inline constexpr const char* kProductText = "VelmoraL";
inline constexpr const char* kProductVersion = " 18.2";
inline constexpr const char* kProductEdition = "L";

// The product label with its version number: "VelmoraL" + " " + " 18.2" + "L".
inline std::string ProductVersionLabel() {
    return std::string(kProductText) + " " + kProductVersion + kProductEdition;
}

}  // namespace app
