#pragma once
// The texts the main window builds: the application title, its own
// caption, the tester item of its menu and the hints of a data navigator.
// Texts are 8-bit.

#include <string>
#include <string_view>
#include <vector>

namespace app {

struct AppState;

// "VelmoraL" + two blanks + " 18.2" + "L" + one blank.
std::string ApplicationTitleText();

// FirmName + " " + "VelmoraL" + " " + " 18.2" + "L" + " * " + the data
// file's caption text + ": " + the data file without its last four
// characters (its extension with the point; a shorter name gives nothing).
std::string MainWindowCaptionText(std::string_view firm_name, std::string_view data_file_text,
                                  std::string_view data_file);

// The logged-in tester's name followed by five blanks.
std::string OperatorCaptionText(std::string_view tester_name);

// A navigator's hints with ten entries put in front of the ones it had:
// first, prior, next, last, insert, delete, edit, post, cancel and refresh,
// from the interface texts 403 to 412 of the state's language.
std::vector<std::string> NavigatorHintsText(const AppState& state, std::vector<std::string> hints);

}  // namespace app
