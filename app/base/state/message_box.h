#pragma once
// The message boxes of the program's own windows, with the captions they
// have always had. They go through the program's one message service
// (rtl::Messages), so a test records them instead of waiting on a window.
// Texts are 8-bit.

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

struct AppState;

// A plain message with an OK button.
void ShowInfoMessage(std::string_view text);
// A warning with an OK button.
void ShowWarningMessage(std::string_view text);
// An error box with an OK button.
void ShowErrorMessage(std::string_view text);
// A warning box with Yes and No; false only for No.
bool WarningNotDeclined(std::string_view text);
// A message in the program's general message dialog (TOKRightDlg), with
// its OK button.
void ShowGeneralMessage(std::string_view text);
// A question in that dialog, with OK and its No picture; true for OK.
bool AskGeneralYesNo(std::string_view question);
// The text also on the error output (as UTF-8), for a message that ends the
// program before its windows show: seen in a terminal and kept in the
// desktop's log.
void WriteToErrorOutput(std::string_view text);
// The text of the exception being handled: the station's words for what
// happened to a file where it knows them (FailureText), else its own text
// ("Unknown error" for one that carries none), in the language of the code.
std::string CurrentExceptionText(std::int32_t language_code);
// That text as an error box; for the handlers that must not let a failure
// out of a window event.
void ShowCurrentException(std::int32_t language_code);
// The text of a message that a data file did not take what was written:
// the dictionary's text of that number in the state's language, the data
// file (a UTF-8 path) and why.
std::string NotStoredText(const AppState& state, int text, const std::string& data_file,
                          const std::string& why);

}  // namespace app
